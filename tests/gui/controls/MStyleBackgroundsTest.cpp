// The base style's placeholder backgrounds, checked by the pixels of a painted window: buttons framed in the text
// colour and filled in shape, in blue while clicked (switched) and in their colourisation colour (a coloured
// switch's green or red); progress bars filled in shape with their done part in blue, kept to the track.
#include "gui/controls/MStyle.h"

#include "gui/support/MGuiTestBed.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MProgressBar.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
  MColor const& Shape = MTestStyle::LooksShape;
  MColor const& Blue = MTestStyle::LooksBlue;
  MColor const& Text = MTestStyle::LooksText;

  /// The test bed's style, but buttons and progress bars painted by the base style, in its three known colours.
  struct PlaceholderStyle : MTestStyle
  {
    PlaceholderStyle()
    {
      BaseLooks = [this](int t)
      {
        return t == MControlType::Button || t == MControlType::Progressbar ||
               (AllButTheWindow && t != MControlType::Window);
      };
    }
    /// Every control but the window painted by the base style.
    bool AllButTheWindow = false;
  };

  MContent Plain(char const* text) { return MContent(MStringT<60>(text), MContent::TextOptions()); }

  template<class T>
  T& Place(T* control, MRectT<int> r)
  {
    control->SetPosition({r.left, r.top});
    control->SetSize({r.right - r.left + 1, r.bottom - r.top + 1});
    return *control;
  }

  std::uint32_t Word(MColor c) { return c.GetWord(); }
} // namespace

TEST(MStyleBackgrounds, ButtonsAreFramedAndFilledByTheirState)
{
  MGuiTestBed bed;
  PlaceholderStyle style;
  std::unique_ptr<MControl> window = bed.NewWindow({200, 100});
  window->SetStyle(&style);
  char off = 0, on = 1, coloredOn = 1, coloredOff = 0;
  Place(new MButton(*window, MStringT<60>("Rest"), Plain(""), &off), MRectT<int>(10, 10, 49, 29));
  Place(new MButton(*window, MStringT<60>("Switched"), Plain(""), &on), MRectT<int>(60, 10, 99, 29));
  MButton& green = Place(new MButton(*window, MStringT<60>("Green"), Plain(""), &coloredOn), MRectT<int>(10, 40, 49, 59));
  MButton& red = Place(new MButton(*window, MStringT<60>("Red"), Plain(""), &coloredOff), MRectT<int>(60, 40, 99, 59));
  for (MButton* b : {&green, &red})
  {
    b->SetButtonFlag(MButton::ButtonFlag::Switchable, true);
    b->SetButtonFlag(MButton::ButtonFlag::ButtonColored, true);
  }
  // Without a background the style paints nothing: the window shows through.
  MButton& bare = Place(new MButton(*window, MStringT<60>("Bare"), Plain("")), MRectT<int>(110, 10, 149, 29));
  bare.ControlType = MControlType::Nobackground;
  bed.Open(*window);
  bed.Paint(*window);

  std::uint32_t const background = Word(MTestStyle::ColorOf(MControlType::Window));
  std::vector<MGuiTestBed::ColorBlock> const scene = {
      {MRectT<int>(0, 0, 199, 99), background},
      {MRectT<int>(10, 10, 49, 29), Word(Text)},
      {MRectT<int>(11, 11, 48, 28), Word(Shape)},
      {MRectT<int>(60, 10, 99, 29), Word(Text)},
      {MRectT<int>(61, 11, 98, 28), Word(Blue)},
      {MRectT<int>(10, 40, 49, 59), Word(Text)},
      {MRectT<int>(11, 41, 48, 58), Word(MColor(0, 255, 0, 255))},
      {MRectT<int>(60, 40, 99, 59), Word(Text)},
      {MRectT<int>(61, 41, 98, 58), Word(MColor(255, 0, 0, 255))},
  };
  EXPECT_EQ(bed.CountWrongPixels(*window, 200, 100, scene), 0);
  bed.SaveScreenshotIfAsked(*window, "style_placeholder_buttons");
}

TEST(MStyleBackgrounds, AProgressBarFillsItsDonePartKeptToTheTrack)
{
  struct BarCase
  {
    double Min, Max, Value;
    int Done; // pixels of the 100-pixel track
  };
  double const nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<BarCase> const cases = {
      {0, 100, 25, 25},   {0, 100, 150, 100}, {0, 100, -5, 0},  {10, 30, 25, 75},
      {5, 5, 0, 100},     {0, 100, 12.5, 12}, {0, 100, nan, 0}, {0, 100, 99.6, 100},
      {0, 100, 0.4, 0},   {0, std::numeric_limits<double>::infinity(), 5, 0},
  };
  MGuiTestBed bed;
  PlaceholderStyle style;
  int const height = 12 * int(cases.size()) + 10;
  std::unique_ptr<MControl> window = bed.NewWindow({200, height});
  window->SetStyle(&style);
  std::vector<MGuiTestBed::ColorBlock> scene = {
      {MRectT<int>(0, 0, 199, height - 1), Word(MTestStyle::ColorOf(MControlType::Window))}};
  for (std::size_t k = 0; k < cases.size(); ++k)
  {
    BarCase const& c = cases[k];
    int const top = 5 + 12 * int(k);
    MProgressBar& bar = Place(new MProgressBar(*window), MRectT<int>(20, top, 119, top + 9));
    bar.Min = c.Min;
    bar.Max = c.Max;
    bar.Value = c.Value;
    scene.push_back({MRectT<int>(20, top, 119, top + 9), Word(Shape)});
    if (c.Done > 0)
      scene.push_back({MRectT<int>(20, top, 20 + c.Done - 1, top + 9), Word(Blue)});
  }
  bed.Open(*window);
  bed.Paint(*window);
  EXPECT_EQ(bed.CountWrongPixels(*window, 200, height, scene), 0);
  for (std::size_t k = 0; k < cases.size(); ++k)
  {
    int const y = 5 + 12 * int(k) + 4;
    int const done = cases[k].Done;
    EXPECT_EQ(bed.Pixel(*window, 20 + done, y), done < 100 ? Shape : MTestStyle::ColorOf(MControlType::Window))
        << "case " << k;
    if (done > 0)
    {
      EXPECT_EQ(bed.Pixel(*window, 20 + done - 1, y), Blue) << "case " << k;
    }
  }
  bed.SaveScreenshotIfAsked(*window, "style_placeholder_progress_bars");
}

// Only buttons and progress bars get a placeholder: a static, a panel and a plain control that merely carries the
// progress-bar type (it has no ratio to show) leave the window showing through.
TEST(MStyleBackgrounds, OtherTypesAndAProgressBarTypeOnAnotherControlPaintNothing)
{
  MGuiTestBed bed;
  PlaceholderStyle style;
  style.AllButTheWindow = true;
  std::unique_ptr<MControl> window = bed.NewWindow({90, 40});
  window->SetStyle(&style);
  int left = 5;
  for (int type : {int(MControlType::Progressbar), int(MControlType::Static), int(MControlType::Panel)})
  {
    MControl& c = Place(new MControl(*window, MStringT<60>("C")), MRectT<int>(left, 5, left + 19, 24));
    c.ControlType = type;
    left += 28;
  }
  bed.Open(*window);
  bed.Paint(*window);
  EXPECT_EQ(bed.CountWrongPixels(*window, 90, 40,
                                 {{MRectT<int>(0, 0, 89, 39), Word(MTestStyle::ColorOf(MControlType::Window))}}),
            0);
}
