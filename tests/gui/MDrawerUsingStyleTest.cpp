/*
 * Checks that a drawer wrapped in MDrawerUsingStyle passes its icon, bitmap, font, colour and
 * metric queries to the Style object it points at, together with its current Control and state.
 * One template routine sets those fields, runs the queries against a style that logs them and
 * compares the log in order; it runs over a forwarding drawer and over a software drawer that
 * paints into a bitmap. A last test covers a null style and the plain base style, which give
 * neutral answers.
 */
#include "gui/MDrawerUsingStyle.h"

#include "gui/MControl.h"
#include "gui/MFont.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
  // A style that answers from its own objects and records each query with its control and state.
  class RecordingStyle : public MBaseStyle
  {
  public:
    MAlphaMask& GetIcon(MStdIcon::Enum id, MControl* c, MControlState::Set s) override
    {
      // The comma operator logs first and then yields the member itself, so the caller gets a
      // reference whose address the test can compare.
      return Record("icon", id, c, s), Mask;
    }
    MBitmap& GetBitmap(MStdBitmap::Enum id, MControl* c, MControlState::Set s) override
    {
      return Record("bitmap", id, c, s), Bitmap;
    }
    MFont& GetFont(MStdFont::Enum id, MControl* c, MControlState::Set s) override
    {
      return Record("font", id, c, s), Font;
    }
    MColor GetColor(MStdColor::Enum id, MControl* c, int s) override
    {
      return Record("color", id, c, s), MColor(static_cast<unsigned char>(id), 0, 0);
    }
    MColor AdjustColor(MColor color, MControl* c, MControlState::Set s) override
    {
      // Swapping red and blue makes a forwarded call visible: (1, 2, 3, 4) comes back as (3, 2, 1,
      // 4), and the log takes the input's red, 1, as its id.
      return Record("adjust", color.R, c, s), MColor(color.B, color.G, color.R, color.A);
    }
    // Const, so it cannot append to Log; metric queries leave no entry in the expected list.
    int GetMetrics(MStyleMetrics::Enum m) const override { return 100 + m; }

    void Record(char const* what, int id, MControl* c, int s)
    {
      Log.push_back(std::string(what) + " " + std::to_string(id) + (c ? " control " : " none ") + std::to_string(s));
    }

    MAlphaMask Mask;
    MBitmap Bitmap;
    MFont Font;
    std::vector<std::string> Log;
  };

  template<class D>
  void AnswersFromTheStyle(D& drawer)
  {
    RecordingStyle style;
    style.SetResizeFactor(2.0);
    MControl control(nullptr, MStringT<60>("Knob"));
    // A font id of -1 resolves to this one, which the log shows as 3.
    control.Font = MStdFont::Small;
    drawer.Style = &style;
    drawer.Control = &control;
    drawer.ControlState = MControlState::Enabled | MControlState::Focused;

    EXPECT_EQ(&drawer.GetIcon(MStdIcon::Enum(12)), &style.Mask);
    EXPECT_EQ(&drawer.GetBitmap(MStdBitmap::Enum(2)), &style.Bitmap);
    EXPECT_EQ(&drawer.GetFont(MStdFont::Bold), &style.Font);
    EXPECT_EQ(drawer.GetColor(MStdColor::Enum(4)), MColor(4, 0, 0));
    EXPECT_EQ(drawer.AdjustColor(MColor(1, 2, 3, 4)), MColor(3, 2, 1, 4));
    EXPECT_EQ(drawer.GetMetrics(MStyleMetrics::DefGridLayoutSpace), 105);
    EXPECT_EQ(drawer.ConvertStandardX(10), 20);
    EXPECT_EQ(drawer.ConvertStandardY(-3), -6);
    drawer.GetFont(MStdFont::Enum(-1));
    drawer.SetControlState(MControlState::Clicked);
    EXPECT_EQ(drawer.GetControlState(), MControlState::Clicked);
    drawer.GetColor(MStdColor::Enum(1));
    drawer.Control = nullptr;
    drawer.GetFont(MStdFont::Enum(-1));
    std::vector<std::string> const expected = {
      "icon 12 control 3", "bitmap 2 control 3", "font 1 control 3", "color 4 control 3", "adjust 1 control 3",
      "font 3 control 3",  // -1: the control's own font
      "color 1 control 8", // the state set last is what the style sees
      "font 0 none 8",     // -1 without a control: font 0, no control
    };
    EXPECT_EQ(style.Log, expected);
    // The style is a local of this routine while the drawer lives on in the caller, which may
    // still draw with it, so the pointer must not stay behind.
    drawer.Style = nullptr;
  }
} // namespace

TEST(MDrawerUsingStyle, OverTheForwardingDrawerAsksTheStyle)
{
  MDrawerUsingStyle<MDrawer> drawer;
  AnswersFromTheStyle(drawer);
}

TEST(MDrawerUsingStyle, OverTheSoftwareDrawerAsksTheStyle)
{
  MBitmap target(MVector2DT<int>(4, 4));
  MDrawerUsingStyle<MDrawerToMBitmap> drawer(target);
  AnswersFromTheStyle(drawer);
  // The drawing still goes to the software drawer.
  drawer.FillRectangle(MRectT<int>(0, 0, 3, 3), MColor(9, 8, 7, 255), MColorOp::Copy);
  EXPECT_EQ(target.GetPixel(2, 2), MColor(9, 8, 7, 255));
}

TEST(MDrawerUsingStyle, WithoutAStyleAnswersNeutrally)
{
  MDrawerUsingStyle<MDrawer> drawer; // a measuring drawer: no inner drawer, no style
  EXPECT_EQ(&drawer.GetIcon(MStdIcon::Enum(1)), &MDrawer::EmptyMask());
  EXPECT_EQ(&drawer.GetBitmap(MStdBitmap::Enum(1)), &MDrawer::EmptyBitmap());
  EXPECT_EQ(&drawer.GetFont(MStdFont::Enum(-1)), &MDrawer::PlainFont());
  EXPECT_EQ(drawer.GetColor(MStdColor::Enum(1)), MColor());
  EXPECT_EQ(drawer.AdjustColor(MColor(1, 2, 3)), MColor(1, 2, 3));
  // Without a style the metric is 0; the base style further down gives 1 for the same id, so the
  // two cases can be told apart.
  EXPECT_EQ(drawer.GetMetrics(MStyleMetrics::DefLayoutSpace), 0);
  EXPECT_EQ(drawer.ConvertStandardX(7), 7);
  drawer.SetControlState(4);
  EXPECT_EQ(drawer.GetControlState(), 4);
  // The base style's own answers are the neutral ones too.
  MBaseStyle base;
  drawer.Style = &base;
  EXPECT_EQ(&drawer.GetIcon(MStdIcon::Enum(1)), &MDrawer::EmptyMask());
  EXPECT_EQ(&drawer.GetFont(MStdFont::Enum(2)), &MDrawer::PlainFont());
  EXPECT_EQ(drawer.AdjustColor(MColor(1, 2, 3)), MColor(1, 2, 3));
  EXPECT_EQ(drawer.GetMetrics(MStyleMetrics::DefLayoutSpace), 1);
}
