// The base style's capitals: a control gets its font in capitals only when the style writes capitals and the
// control carries the capitals flag; the capitals font is a copy kept up to date with the font, which stays as it is.
#include "gui/controls/MStyle.h"

#include "gui/MControl.h"
#include "gui/MFont.h"
#include "gui/controls/MControlContent.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
  char const* const DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

  /// A style over one loaded face, in capitals for the controls that want them, as a real style would do.
  class FaceStyle : public MBaseStyle
  {
  public:
    explicit FaceStyle(MFont& f) : font(f) {}
    MFont& GetFont(MStdFont::Enum, MControl* control, MControlState::Set) override
    {
      return WantsCapitals(control) ? CapitalsOf(font) : font;
    }
    MFont& font;
  };
} // namespace

TEST(MStyleFonts, CapitalsNeedTheStyleAndTheControlsFlag)
{
  struct Case
  {
    bool Style;
    bool Flag;
    bool Capitals;
  };
  MControl control;
  for (Case const& c : {Case{false, false, false}, Case{false, true, false}, Case{true, false, false},
                        Case{true, true, true}})
  {
    MBaseStyle style;
    EXPECT_FALSE(style.GetCapitals()) << "off at construction";
    style.SetCapitals(c.Style);
    control.SetFlag(MControlContent::CapitalsFlag, c.Flag);
    MFont& font = style.GetFont(MStdFont::Enum(0), &control, 0);
    EXPECT_EQ(font.Capitals, c.Capitals) << c.Style << c.Flag;
    EXPECT_EQ(&font == &style.MStyle::GetFont(MStdFont::Enum(0), &control, 0), !c.Capitals)
        << "without capitals the font itself";
    EXPECT_FALSE(style.MStyle::GetFont(MStdFont::Enum(0), &control, 0).Capitals) << "the font stays as it is";
    EXPECT_FALSE(style.GetFont(MStdFont::Enum(0), nullptr, 0).Capitals) << "no control, no capitals";
  }
}

TEST(MStyleFonts, ACapitalsFontMeasuresSmallLettersAsCapitalsAndFollowsItsFont)
{
  MFont::Init();
  {
    MFont face;
    MFontDescriptor d;
    d.SetPath(MString(DejaVu));
    d.SetFaceName(MString("DejaVu Sans Book"));
    face.Load(d, -14, 0);
    ASSERT_NE(face.GetProcessor(), nullptr) << "DejaVu Sans is part of the set-up";
    auto style = std::make_unique<FaceStyle>(face);
    style->SetCapitals(true);
    MControl label;
    label.SetFlag(MControlContent::CapitalsFlag, true);
    MControl value;
    value.SetFlag(MControlContent::CapitalsFlag, false);

    int const small = face.GetTextWidth(MStringT<60>("abc"));
    int const capitals = face.GetTextWidth(MStringT<60>("ABC"));
    ASSERT_NE(small, capitals);
    MFont& shown = style->GetFont(MStdFont::Enum(0), &label, 0);
    EXPECT_EQ(shown.GetTextWidth(MStringT<60>("abc")), capitals);
    EXPECT_EQ(shown.GetTextWidth(MStringT<60>("kHz")), face.GetTextWidth(MStringT<60>("KHZ")));
    EXPECT_EQ(style->GetFont(MStdFont::Enum(0), &value, 0).GetTextWidth(MStringT<60>("abc")), small)
        << "a value text keeps its case";
    EXPECT_EQ(face.GetTextWidth(MStringT<60>("abc")), small) << "the face itself is unchanged";

    // The copy follows its font: spacing changed on the face shows in the next capitals font.
    face.LetterSpacing = 64;
    MFont& again = style->GetFont(MStdFont::Enum(0), &label, 0);
    EXPECT_EQ(&again, &shown) << "one copy per font";
    EXPECT_EQ(again.GetTextWidth(MStringT<60>("abc")), capitals + 3);
    // The style releases its copies before the face list closes.
    style.reset();
    face.Clear();
  }
  MFont::Close();
}
