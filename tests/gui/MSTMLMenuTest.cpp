// Menu mark-up: the rows GetMenuSTML makes (icon, bold, plain text back), "<hline>" items among paragraphs, and a
// divider painted as one line across the width with its height in the measures.

#include "gui/MFont.h"
#include "gui/MSTML.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "kernel/strings/MStringUtf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
  std::string Text(MStringT<60> const& s)
  {
    return MStringDetail::EncodeUtf8(s);
  }

  // Flattens a loaded document into one string: items joined by "|", with "--" for an item whose
  // Line is set and the item's own text otherwise. One string compare then checks the number, kind
  // and order of the items.
  std::string Items(char const* markup)
  {
    MSTML document;
    document.Load(MStringT<60>(markup));
    std::string text;
    for (MSTML::Item const& item : document.GetItems())
      text += (text.empty() ? "" : "|") + (item.Line ? std::string("--") : Text(item.Text));
    return text;
  }
} // namespace

TEST(MSTMLMenu, MenuRowsCarryTheIconAndBoldAndKeepTheirText)
{
  struct Case
  {
    char const* Title;
    int Icon;
    char Bold;
    char const* Markup;
    char const* Plain;
  };
  // Both -1 and MStdIcon::Count give no icon tag, while 0 is a real icon, "left"; the rows sit on
  // either side of that range. The last title already holds mark-up, which passes through
  // unescaped and is gone only from the plain text.
  Case const cases[] = {
      {"Open", int(MStdIcon::Save), 0, "<icon name=\"save\"/>Open", "Open"},
      {"Open", -1, 1, "<b>Open</b>", "Open"},
      {"Open", 0, 1, "<icon name=\"left\"/><b>Open</b>", "Open"},
      {"Open", MStdIcon::Count, 0, "Open", "Open"},
      {"<i>Mixed</i> title", -1, 0, "<i>Mixed</i> title", "Mixed title"},
  };
  for (Case const& c : cases)
  {
    MStringT<60> const markup = MSTML::GetMenuSTML(MStringT<60>(c.Title), c.Icon, c.Bold);
    EXPECT_EQ(Text(markup), c.Markup);
    MSTML document;
    // The generated mark-up is loaded again, so each row also shows that the parser reads what
    // GetMenuSTML writes.
    document.Load(markup);
    EXPECT_EQ(Text(document.GetPlainText()), c.Plain);
  }
}

TEST(MSTMLMenu, LinesStandAmongTheParagraphs)
{
  EXPECT_EQ(Items("<hline>"), "--");
  EXPECT_EQ(Items("<hline/>"), "--");
  EXPECT_EQ(Items("A<hline>B"), "A|--|B");
  // Empty and blank paragraphs leave no item, so the five paragraph marks and two spaces here add
  // nothing between A, the line and B.
  EXPECT_EQ(Items("<p>A<p><hline><p>  <p>B"), "A|--|B");
  EXPECT_EQ(Items("A<hline"), "A|--") << "an unclosed tag ends the text";
  EXPECT_EQ(Items("plain"), "plain");
}

TEST(MSTMLMenu, ALinePaintsAcrossTheWidthAndCountsInTheHeights)
{
  MFont::Init();
  {
    // The inner block ends the life of the font and the documents before MFont::Close runs.
    MFont font;
    MFontDescriptor d;
    d.SetPath(MStringT<60>("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    d.SetFaceName(MStringT<60>("DejaVu Sans Book"));
    font.Load(d, -14, 0);
    MSTML line;
    line.Load(MStringT<60>("<hline>"));
    int used = -1;
    EXPECT_EQ(line.ComputeMinimalHeight(font, 50, used), MSTML::LineItemHeight);
    EXPECT_EQ(line.ComputeTotallyMinimalHeight(font), MSTML::LineItemHeight);
    // A line asks for no width of its own; it fills the rectangle it is painted into.
    EXPECT_EQ(line.ComputeTotallyMinimalWidth(font), 0);
    MSTML text;
    text.Load(MStringT<60>("Word"));
    MSTML both;
    both.Load(MStringT<60>("Word<hline>"));
    EXPECT_EQ(both.ComputeTotallyMinimalHeight(font), text.ComputeTotallyMinimalHeight(font) + MSTML::LineItemHeight);

    MBitmap target(MVector2DT<int>(20, 10));
    std::fill(target.GetPixels(), target.GetPixels() + 200, MColor(255, 255, 255, 255));
    MDrawerToMBitmap drawer(target);
    line.Paint(drawer, font, MRectT<int>(3, 2, 16, 8), MColor(0, 0, 0, 255));
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x)
      {
        // The line lies two rows below the rectangle's top, 2 + 2 = 4, not on its middle row 5.
        // Columns 3 and 16 are both painted, as the right edge is inclusive. Comparing all 200
        // pixels also catches paint outside the rectangle.
        bool const on = y == 4 && x >= 3 && x <= 16;
        EXPECT_EQ(target.GetPixel(x, y) == MColor(0, 0, 0, 255), on) << x << "," << y;
      }
    font.Clear();
  }
  MFont::Close();
}
