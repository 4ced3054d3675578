// What controls show: contents measured and painted through the style drawer into the raster drawer. Rectangles
// are checked on a recording drawer, pixels by ink inside the expected boxes (so a blank image never passes), and
// definitions through item trees. A label and a button are written as PNG files for people to look at when
// VH_GUI_SCREENSHOTS names a folder.
#include "data/xml/MXmlItem.h"
#include "gui/MContentStyle.h"
#include "gui/MFont.h"
#include "gui/MFontProcessor.h"
#include "gui/MRenderer.h"
#include "gui/MSTML.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "values/MContent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
  // Widths and line heights are asked of this font at run time, so the expectations on exact sizes
  // contain no glyph measurements of their own.
  char const* const DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

  /// A style of fixed answers: one font, black text, metrics settable, a 16 × 16 icon.
  class TestStyle : public MContentStyle
  {
  public:
    // MFont::Init comes before the font is loaded. The icon is filled with 255 throughout, so its
    // ink covers its full 16 × 16 square and can be compared with the drawn rectangle exactly.
    TestStyle()
    {
      MFont::Init();
      MFontDescriptor d;
      d.SetPath(MString(DejaVu));
      d.SetFaceName(MString("DejaVu Sans Book"));
      font.Load(d, -14, 0);
      icon.Create(MVector2DT<int>(16, 16));
      icon.Fill(255);
      icon.SetScalable(false);
    }
    // Members are destroyed after this body has run, which would be after MFont::Close. Clearing
    // the font here releases it while the font system is still open.
    ~TestStyle() override
    {
      font.Clear();
      MFont::Close();
    }
    // The counter shows from outside whether a paint measured its text first: measuring asks for
    // the font again.
    MFont* GetFont(int) override
    {
      ++FontQueries;
      return &font;
    }
    // Anything but the text colour comes back red, so a lookup of the wrong colour would be
    // visible in the pixels.
    MColor GetColor(MStdColor::Enum color) override
    {
      return color == MStdColor::Text ? MColor(0, 0, 0, 255) : MColor(200, 30, 30, 255);
    }
    int GetMetrics(Metric metric) override { return Metrics[metric]; }
    MAlphaMask* GetIcon(MStdIcon::Enum) override { return &icon; }
    MBitmap* GetBitmap(MStdBitmap::Enum) override { return nullptr; }

    MFont font;
    MAlphaMask icon;
    // Indexed by Metric. Both border metrics start at 0 and the space between image and text at 4,
    // which is the 4 in the size sums of the tests below.
    int Metrics[4] = {4, 4, 0, 0};
    int FontQueries = 0;
  };

  /// Records the rectangles of the blits (the text's visible rectangle, the image's drawn one) and their largest
  /// source alpha, and forwards them to a raster drawer.
  class RecordingDrawer : public MDrawer
  {
  public:
    explicit RecordingDrawer(MBitmap& target) : m_raster(target) {}
    MRectT<int> GetClipRect() const override { return m_raster.GetClipRect(); }
    void SetClipRect(MRectT<int> const& clip) override { m_raster.SetClipRect(clip); }
    // Fills are forwarded without a record, so the lists hold only the blits of text and images.
    void FillRectangle(MRectT<int> r, MColor color, MColorOp::Enum op) override
    {
      m_raster.FillRectangle(r, color, op);
    }
    void BitBlt(MRectT<int> r, MBitmap& source, MVector2DT<int> from, unsigned char alpha, MColorOp::Enum op) override
    {
      Record(r, source);
      m_raster.BitBlt(r, source, from, alpha, op);
    }
    void StretchBlt(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha, MColorOp::Enum op) override
    {
      Record(r, source);
      m_raster.StretchBlt(r, source, from, alpha, op);
    }
    std::vector<MRectT<int>> Rects;
    std::vector<int> MaxAlpha;

  private:
    // Adds one entry to each list per blit, so the same index in both refers to the same blit. The
    // alpha is the maximum over the whole source bitmap, because text leaves many of its pixels
    // transparent. The blit's own alpha argument is not included.
    void Record(MRectT<int> const& r, MBitmap const& source)
    {
      Rects.push_back(r);
      int most = 0;
      for (int y = 0; y < source.GetHeight(); ++y)
        for (int x = 0; x < source.GetWidth(); ++x)
          most = std::max(most, static_cast<int>(source.GetPixel(x, y).A));
      MaxAlpha.push_back(most);
    }
    MDrawerToMBitmap m_raster;
  };

  // Finds the smallest box around pixels that differ from the background. All edges are inclusive,
  // so a bitmap 100 wide is searched from 0 to 99. A blank area returns the inverted start box,
  // with left at 1 << 30 and right at -1, so its width comes out negative.
  MRectT<int> InkBox(MBitmap const& b, MColor background, MRectT<int> within)
  {
    MRectT<int> box(1 << 30, 1 << 30, -1, -1);
    for (int y = within.top; y <= within.bottom; ++y)
      for (int x = within.left; x <= within.right; ++x)
        if (!(b.GetPixel(x, y) == background))
        {
          box.left = std::min(box.left, x);
          box.top = std::min(box.top, y);
          box.right = std::max(box.right, x);
          box.bottom = std::max(box.bottom, y);
        }
    return box;
  }

  // Compares edges only, and touching edges count as inside. The inverted box that InkBox returns
  // for a blank area also passes, so a test that uses it on ink needs a separate check on the
  // width.
  bool Inside(MRectT<int> const& inner, MRectT<int> const& outer)
  {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
  }

  MColor const White(255, 255, 255, 255);
}

TEST(MContentPaint, CopiesShareUntilOneChanges)
{
  // The set holds bit numbers, not values: member 3 is read back below as 1 << 3 = 8.
  MContent a(MString("One"), MSet<char>{3});
  MContent b = a;
  EXPECT_EQ(a.GetReferenceCount(), 2);
  // Changing a shared content first gives b a state of its own. That is why a keeps "One" and its
  // count falls from 2 back to 1.
  b.SetTextValue(MString("Two"));
  EXPECT_TRUE(a.GetText() == "One") << "the other holder keeps its text";
  EXPECT_TRUE(b.GetText() == "Two");
  EXPECT_EQ(a.GetReferenceCount(), 1);
  EXPECT_EQ(b.GetTextFlagsBits(), 8) << "every other setting stays";
  // A default content has no text part. Setting a text must also turn on the HasText bit, or the
  // text would be stored without counting as content.
  MContent empty;
  empty.SetTextValue(MString("New"));
  EXPECT_TRUE(empty.GetText() == "New");
  EXPECT_EQ(empty.GetKind() & MContent::HasText, MContent::HasText);

  // Works in place and turns each " # " into one blank, at the start of the text as well: " # x #
  // y" becomes " x" and then " x y".
  MString text(" # x # y");
  MContent::ProcessText(text);
  EXPECT_TRUE(text == " x y");
}

TEST(MContentPaint, MeasuresTextImagesAndBorders)
{
  TestStyle style;
  MBitmap surface(MVector2DT<int>(10, 10));
  MDrawerToMBitmap drawer(surface);
  int const line = style.font.GetProcessor()->GetLineHeight();

  MContent empty(MString(""), MSet<char>{3});
  EXPECT_EQ(empty.GetSize(drawer, style).x, 0);
  // An empty text still measures one line high in GetSize, while GetHeight for a given width
  // answers 0.
  EXPECT_EQ(empty.GetSize(drawer, style).y, line);
  EXPECT_EQ(empty.GetHeight(drawer, style, 100, nullptr), 0);
  // The border applies at the top and at the bottom, so a metric of 2 adds 4 to the height.
  style.Metrics[MContentStyle::YBorderInMContent] = 2;
  EXPECT_EQ(empty.GetSize(drawer, style).y, line + 4);
  EXPECT_EQ(empty.GetSize(drawer, style).x, 0) << "a zero width gains no border";
  style.Metrics[MContentStyle::YBorderInMContent] = 0;

  MContent hash(MString(" # x"), MSet<char>{3});
  EXPECT_EQ(hash.GetSize(drawer, style).x, style.font.GetTextWidth(MString(" x"))) << "\" # \" is one blank";

  MContent word(MString("Word"), MSet<char>{3});
  int const plain = word.GetSize(drawer, style).x;
  // The style's 7 would give plain + 14. The explicit border of 3 gives plain + 6, which shows
  // that it replaces the style's value and is not added to it.
  style.Metrics[MContentStyle::XBorderInMContent] = 7;
  word.SetBorderSize(3, 0);
  EXPECT_EQ(word.GetSize(drawer, style).x, plain + 6) << "the explicit border wins over the style's";
  style.Metrics[MContentStyle::XBorderInMContent] = 0;

  // With 1 as the last argument the icon stands beside the text, so widths add up and the height
  // is the larger of the two. The sum is the icon's 16, the style's space of 4, and the text.
  MContent beside(MString("Word"), MStdIcon::Help, 1);
  EXPECT_EQ(beside.GetSize(drawer, style).x, 16 + 4 + plain);
  // The space used is the larger of the explicit and the style's: 2 against 4 stays 4, and 9
  // against 4 gives 9.
  beside.SetSpace(2);
  EXPECT_EQ(beside.GetSize(drawer, style).x, 16 + 4 + plain) << "a smaller explicit space has no effect";
  beside.SetSpace(9);
  EXPECT_EQ(beside.GetSize(drawer, style).x, 16 + 9 + plain);
  EXPECT_EQ(beside.GetSize(drawer, style).y, std::max(16, line));
  // With 3 the text goes under the icon, which swaps the roles: heights and the space add up, and
  // the width is the larger of 16 and the text.
  MContent below(MString("Word"), MStdIcon::Help, 3);
  EXPECT_EQ(below.GetSize(drawer, style).y, 16 + 4 + line);
  EXPECT_EQ(below.GetMinimalHeight(drawer, style), 16 + 4 + line);
  EXPECT_EQ(below.GetMinimalWidth(drawer, style), std::max(16, plain));

  MContent words(MString("two words"), MSet<char>{3});
  int used = 0;
  // The width offered is one pixel more than "words" needs, so both words cannot share a line.
  // "used" returns the width of the widest line, not the width that was offered.
  int const tall = words.GetHeight(drawer, style, style.font.GetTextWidth(MString("words")) + 1, &used);
  EXPECT_EQ(tall, 2 * line);
  EXPECT_EQ(used, style.font.GetTextWidth(MString("words")));
  EXPECT_EQ(words.GetMinimalWidth(drawer, style), style.font.GetTextWidth(MString("words")));
  // GetWidth answers the reverse question, which width keeps the text within a height. The result
  // is fed back into GetHeight to confirm it, and must be narrower than the text on a single line,
  // so a break was really used.
  int const w = words.GetWidth(drawer, style, 2 * line);
  EXPECT_LE(words.GetHeight(drawer, style, w, nullptr), 2 * line);
  EXPECT_LT(w, style.font.GetTextWidth(MString("two words")));
}

TEST(MContentPaint, TextBelowAnIconPaintsEachInItsPart)
{
  TestStyle style;
  MBitmap surface(MVector2DT<int>(100, 50));
  surface.Fill(White);
  RecordingDrawer recording(surface);
  // The content paints through the style drawer, which passes the calls on to the recorder, so the
  // rectangles are seen in surface coordinates.
  MDrawerUsingStyle<MDrawer> drawer;
  drawer.Drawer = &recording;
  MContent content(MString("Below"), MStdIcon::Help, 3);
  // With the text flags empty, the text starts at the left edge of its part. The check of its
  // right edge against the plain text width depends on that.
  content.SetTextFlags(MSet<char>{});
  content.Paint(drawer, style, MRectT<int>(0, 0, 99, 49), nullptr, 255);
  ASSERT_EQ(recording.Rects.size(), 2u) << "text, then icon";
  // The icon takes rows 0 to 15 and the space of 4 takes rows 16 to 19, so the text gets
  // everything from row 20 down, across the full width.
  EXPECT_EQ(recording.Rects[0], (MRectT<int>(0, 20, 99, 49))) << "the text's rectangle";
  EXPECT_TRUE(Inside(recording.Rects[1], MRectT<int>(0, 0, 99, 15)));
  // Centred in 100 columns: (100 - 16) / 2 = 42, and the sixteenth column is 57.
  EXPECT_EQ(recording.Rects[1], (MRectT<int>(42, 0, 57, 15))) << "the icon centred by its image flags";
  // The search starts at row 16 and not at 20, so ink that strayed into the gap would be caught by
  // the next check.
  MRectT<int> const text = InkBox(surface, White, MRectT<int>(0, 16, 99, 49));
  EXPECT_GE(text.top, 20);
  EXPECT_GT(text.right - text.left, 20) << "the text is inked";
  EXPECT_LE(text.right, style.font.GetTextWidth(MString("Below")));
  EXPECT_EQ(InkBox(surface, White, MRectT<int>(0, 0, 99, 15)), (MRectT<int>(42, 0, 57, 15)));
}

TEST(MContentPaint, OpacitiesAndAlignment)
{
  TestStyle style;
  MBitmap surface(MVector2DT<int>(120, 40));
  surface.Fill(White);
  RecordingDrawer drawer(surface);
  MContent content(MString("IIII"), MSet<char>{3});
  content.Paint(drawer, style, MRectT<int>(0, 0, 119, 39), nullptr, 255);
  ASSERT_EQ(drawer.MaxAlpha.size(), 1u);
  EXPECT_EQ(drawer.MaxAlpha[0], 255);
  // Halving gives 256 * 128 >> 8 = 128, plus 1 is 129, and 129 * 255 >> 8 = 128. Without the added
  // 1 the result would be 127. The entry at index 1 belongs to this second paint.
  content.SetTextAlpha(128);
  content.Paint(drawer, style, MRectT<int>(0, 0, 119, 39), nullptr, 255);
  ASSERT_EQ(drawer.MaxAlpha.size(), 2u);
  EXPECT_EQ(drawer.MaxAlpha[1], 128) << "((256 * 128 >> 8) + 1) * 255 >> 8";

  // "left,top" paints into the whole rectangle without measuring; any other alignment measures first.
  style.FontQueries = 0;
  content.Paint(drawer, style, MRectT<int>(0, 0, 119, 39), nullptr, 255);
  EXPECT_EQ(style.FontQueries, 1);
  // The alignment is passed by pointer so that null can mean the content's own alignment. The
  // value 0 stands for centred both ways.
  unsigned char const centre = 0;
  style.FontQueries = 0;
  // Earlier paints left their ink on the surface, so it must be white again before the ink of the
  // centred text can be measured.
  surface.Fill(White);
  drawer.Rects.clear();
  content.SetTextAlpha(255);
  content.Paint(drawer, style, MRectT<int>(0, 0, 119, 39), &centre, 255);
  EXPECT_GT(style.FontQueries, 1);
  int const width = style.font.GetTextWidth(MString("IIII"));
  MRectT<int> const ink = InkBox(surface, White, MRectT<int>(0, 0, 119, 39));
  // One pixel of slack on the left allows for rounding of the centred position and for glyph
  // edges.
  EXPECT_GE(ink.left, (120 - width) / 2 - 1);
  EXPECT_LE(ink.right, (120 - width) / 2 + width);
  EXPECT_GT(ink.top, 5) << "centred vertically as well";
}

TEST(MContentPaint, DefinitionsSetWhatIsShown)
{
  TestStyle style;
  MBitmap surface(MVector2DT<int>(10, 10));
  MDrawerToMBitmap drawer(surface);
  {
    MXmlItem item(MString("Label"));
    item.SetAttribute(MStringAndHashT<24>("alignment"), MVariant(MString("nowhere")));
    MContent content;
    content.LoadDefinition(item);
    EXPECT_EQ(content.GetAlignment(), 0) << "an unknown name gives center,center";
    // Names are matched without regard to case. The same content is loaded again, so the new
    // alignment must also replace the 0 from the first load.
    item.SetAttribute(MStringAndHashT<24>("alignment"), MVariant(MString("RIGHT,bottom")));
    content.LoadDefinition(item);
    EXPECT_EQ(content.GetAlignment(), 10);
  }
  {
    MXmlItem item(MString("Label"));
    item.SetAttribute(MStringAndHashT<24>("stml"), MVariant(MString("First<p>Second <b>bold</b>")));
    item.SetAttribute(MStringAndHashT<24>("text"), MVariant(MString("ignored")));
    item.SetAttribute(MStringAndHashT<24>("icon"), MVariant(MString("help")));
    item.SetAttribute(MStringAndHashT<24>("font"), MVariant(MString("bold")));
    item.SetAttribute(MStringAndHashT<24>("borderx"), MVariant(3));
    // The content starts with a text and with flag 4 (value 16). After loading, the text must be
    // gone and the flag still set, which could not be told apart on a default content.
    MContent content(MString("old"), MSet<char>{4});
    content.LoadDefinition(item);
    EXPECT_EQ(content.GetKind() & (MContent::HasText | MContent::HasImage), 0) << "stml wins over text and icon";
    ASSERT_NE(content.GetSTML(), nullptr);
    EXPECT_EQ(content.GetFont(), MStdFont::Bold) << "font is still read";
    EXPECT_EQ(content.GetBorderX(), 3);
    EXPECT_TRUE(content.GetTextFlagsBits() & 16) << "the single-line bit survives the reset";
    // The p tag starts a second paragraph, and the plain text of a paragraph leaves out its tags,
    // so "bold" follows as an ordinary word.
    std::vector<MString> const items = content.GetSTML()->GetParagraphs();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[1] == "Second bold");
    int const line = style.font.GetProcessor()->GetLineHeight();
    EXPECT_EQ(content.GetSize(drawer, style).y, 2 * line);
    EXPECT_EQ(content.GetMinimalHeight(drawer, style), 2 * line);
  }
  {
    MXmlItem item(MString("Label"));
    item.SetAttribute(MStringAndHashT<24>("text"), MVariant(MString("Go")));
    item.SetAttribute(MStringAndHashT<24>("icon"), MVariant(MString("controlitem")));
    // The bitmap attribute is set after the icon, so a rule in which the last attribute counts
    // would choose the bitmap and fail below.
    item.SetAttribute(MStringAndHashT<24>("bitmap"), MVariant(MString("no")));
    item.SetAttribute(MStringAndHashT<24>("spacebetweentextandbitmap"), MVariant(12));
    MContent content;
    content.LoadDefinition(item);
    EXPECT_EQ(content.GetImageKind(), MContent::ImageIcon) << "icon wins over bitmap";
    EXPECT_EQ(content.GetSpace(), 12);
    EXPECT_TRUE(content.GetText() == "Go");
  }
}

TEST(MContentPaint, ALabelAndAButtonAsPictures)
{
  TestStyle style;
  // The background is close to white but not equal to it, so the white pixels counted later can
  // only have been painted.
  MColor const face(230, 230, 235, 255);
  MBitmap surface(MVector2DT<int>(240, 40));
  surface.Fill(face);
  MDrawerToMBitmap raster(surface);
  MDrawerUsingStyle<MDrawer> drawer;
  drawer.Drawer = &raster;

  MContent label(MString("Decay time"), MSet<char>{3});
  label.Paint(drawer, style, MRectT<int>(4, 4, 99, 35), nullptr, 255);
  // From here on, coordinates are relative to the button's corner: its rectangle 0 to 111 by 0 to
  // 31 lands on columns 120 to 231 and rows 4 to 35.
  drawer.Origin = MVector2DT<int>(120, 4);
  // The second fill is one pixel smaller on each side, which leaves the first colour as a frame.
  drawer.FillRectangle(MRectT<int>(0, 0, 111, 31), MColor(90, 110, 160, 255), MColorOp::Copy);
  drawer.FillRectangle(MRectT<int>(1, 1, 110, 30), MColor(150, 170, 220, 255), MColorOp::Copy);
  MContent button(MString("Apply"), MStdIcon::Ok, 1);
  // The style answers black for the text colour, so white text can only come from the explicit
  // colour set on the next line.
  button.SetTextColor(-1);
  button.SetExplicitColor(0xFFFFFFFFu);
  button.SetTextFlags(MSet<char>{3, 4});
  unsigned char const centre = 0;
  button.Paint(drawer, style, MRectT<int>(1, 1, 110, 30), &centre, 255);

  // The search stops at column 115, short of the button at 120, so only the label's ink is boxed.
  MRectT<int> const labelInk = InkBox(surface, face, MRectT<int>(0, 0, 115, 39));
  EXPECT_TRUE(Inside(labelInk, MRectT<int>(4, 4, 4 + style.font.GetTextWidth(MString("Decay time")), 35)));
  // Also rejects a label that painted nothing, since a blank area would pass the check above.
  EXPECT_GT(labelInk.right - labelInk.left, 40);
  int white = 0;
  // These ranges are the button's inside in surface coordinates: 120 + 1 to 120 + 110 across and 4
  // + 1 to 4 + 30 down, without the frame.
  for (int y = 5; y < 35; ++y)
    for (int x = 121; x < 231; ++x)
      white += surface.GetPixel(x, y) == White;
  EXPECT_GT(white, 20) << "the button's text is drawn in its explicit colour";

  // An unset or empty variable writes no picture. The checks above have already run either way.
  if (char const* folder = std::getenv("VH_GUI_SCREENSHOTS"); folder && *folder)
  {
    std::string const path = std::string(folder) + "/content-label-and-button.png";
    surface.SavePNG(MString(path.c_str()));
  }
}
