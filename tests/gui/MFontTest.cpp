// Fonts over FreeType: the glyph cache against FreeType's own rendering called from Python (the same load flags,
// sizes and transforms; exact bytes), the shared processors, sizes, and text measuring.
#include "data/streams/MMemoryStream.h"
#include "gui/MFont.h"
#include "gui/MFontProcessor.h"
#include "gui/MRenderingDrawer.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "kernel/system/MException.h"
#include "runtime/MGlobals.h"
#include "support/MAllocationCounter.h"
#include "support/MHexText.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  // The same path goes to the C++ loader and to the Python side, so both draw from identical
  // outlines.
  char const* const DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

  using MTestSupport::Hex;

  // Each test runs between one Init and one Close, so the system font list and the shared
  // processors do not carry over into the next one; the exact GetSharedCount checks below rely on
  // this. Fonts local to a test body are destroyed before TearDown, so they give back their
  // references while the engine is still up.
  class MFontTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      MFont::Init();
      // Opening the file first turns a missing package into one clear message. A failed ASSERT
      // here makes GoogleTest skip the test body but still call TearDown, so the Init above stays
      // paired with its Close.
      std::FILE* file = std::fopen(DejaVu, "rb");
      ASSERT_NE(file, nullptr) << "the test font (fonts-dejavu-core) is missing: " << DejaVu;
      std::fclose(file);
    }
    void TearDown() override { MFont::Close(); }

    static MFontDescriptor Regular()
    {
      // The descriptor is filled in by hand, so these tests need no scan of the installed fonts.
      MFontDescriptor d;
      d.SetPath(MString(DejaVu));
      d.SetFaceName(MString("DejaVu Sans Book"));
      return d;
    }
  };
}

TEST_F(MFontTest, TheSameFaceStyleAndSizeShareOneProcessor)
{
  MFontDescriptor const d = Regular();
  // Each call hands its caller one reference, even when the processor already exists, and must be
  // matched by one Release.
  MFontProcessor* a = MFontProcessor::GetFontProcessor(d, 12, 0);
  MFontProcessor* b = MFontProcessor::GetFontProcessor(d, 12, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->GetReferenceCount(), 2);
  EXPECT_EQ(a->GetFaceName(), MString("DejaVu Sans Book")) << "a style name other than regular, italic or bold is kept";
  // The size is part of the key: 13 instead of 12 gives a second processor and a shared count of
  // 2.
  MFontProcessor* other = MFontProcessor::GetFontProcessor(d, 13, 0);
  EXPECT_NE(other, a);
  EXPECT_EQ(MFontProcessor::GetSharedCount(), 2);
  other->Release();
  a->Release();
  // a and b are the same object with two references. Releasing 13 removed its entry, while
  // releasing a only lowered the count, so one entry is left until b goes too.
  EXPECT_EQ(MFontProcessor::GetSharedCount(), 1);
  b->Release();
  EXPECT_EQ(MFontProcessor::GetSharedCount(), 0) << "the last release deletes the processor";

  // A font copied shares the reference.
  MFont font;
  font.Load(d, 12, 0);
  {
    // The copy adds a reference instead of a second processor, and gives it back at the end of
    // this block, which is why the count reads 2 inside and 1 after it.
    MFont copy(font);
    EXPECT_EQ(copy.GetProcessor(), font.GetProcessor());
    EXPECT_EQ(font.GetProcessor()->GetReferenceCount(), 2);
  }
  EXPECT_EQ(font.GetProcessor()->GetReferenceCount(), 1);
}

TEST_F(MFontTest, ItalicOfARegularFaceIsShearedAndFlagged)
{
  MFontDescriptor d = Regular();
  // The path still names the upright file, so the italic flag can come only from the style asked
  // for here.
  d.SetStyles(true, false);
  MFontProcessor* p = MFontProcessor::GetFontProcessor(d, 12, 0);
  EXPECT_TRUE(p->IsItalic());
  EXPECT_FALSE(p->IsBold());
  p->Release();
}

TEST_F(MFontTest, FaceNamesKeepStyleNamesButRegularItalicAndBold)
{
  struct Case
  {
    char const* file;
    char const* face;
    bool italic, bold;
  };
  // A style name is dropped only when it is exactly one of the three plain ones: Bold disappears
  // from the face name and survives as a flag, while Bold Oblique stays in the name although it
  // sets both flags.
  Case const cases[] = {{"DejaVuSans-Bold.ttf", "DejaVu Sans", false, true},
                        {"DejaVuSans-ExtraLight.ttf", "DejaVu Sans ExtraLight", false, false},
                        {"DejaVuSans-BoldOblique.ttf", "DejaVu Sans Bold Oblique", true, true},
                        {"DejaVuSans.ttf", "DejaVu Sans Book", false, false}};
  for (Case const& c : cases)
  {
    // A processor made directly, not through GetFontProcessor, simply ends with the scope. Its
    // names and flags are readable without a SetSize.
    MFontProcessor p;
    MString path("/usr/share/fonts/truetype/dejavu/");
    path << c.file;
    p.Load(path);
    EXPECT_EQ(p.GetFaceName(), MString(c.face)) << c.file;
    EXPECT_EQ(p.IsItalic(), c.italic) << c.file;
    EXPECT_EQ(p.IsBold(), c.bold) << c.file;
    EXPECT_EQ(p.GetPath(), path);
  }
}

TEST_F(MFontTest, SizesThatCannotBeAcceptedThrow)
{
  MFontProcessor p;
  p.Load(MString(DejaVu));
  // Infinity, NaN and 1e300 fit no integer type. 4e7 would fit a 32-bit integer as it stands, but
  // FreeType counts sizes in 64ths: 4e7 · 64 = 2,560,000,000, above 2,147,483,647.
  double const bad[] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1e300,
                        -1e300, 4e7};
  for (double size : bad)
  {
    try
    {
      p.SetSize(size, 0);
      ADD_FAILURE() << "size " << size << " was accepted";
    }
    catch (MException const& e)
    {
      EXPECT_EQ(e.GetMessage(), MString("Unable to accept required font size.")) << size;
    }
  }
  // The same processor takes an ordinary size after five refusals, so a refused size must not
  // spoil the open face.
  p.SetSize(12, 0);
  EXPECT_EQ(p.GetVerticalSize(), 12);
  EXPECT_GT(p.GetLineHeight(), 0);
}

TEST_F(MFontTest, BadFontBytesAreRejected)
{
  // The buffer repeats the letters x, y, z and so begins with no font signature that FreeType
  // knows.
  unsigned char junk[4096];
  for (unsigned i = 0; i < sizeof junk; ++i)
    junk[i] = static_cast<unsigned char>('x' + i % 3);
  MFontProcessor p;
  try
  {
    p.Load(junk, sizeof junk);
    ADD_FAILURE() << "junk opened as a font";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(e.GetMessage(), MString("Invalid file contents. Unknown font file format."));
    EXPECT_EQ(e.GetCode(), 256);
  }
  // A refused load must leave a null face behind, not a half-opened one.
  EXPECT_EQ(p.GetFace(), nullptr);
}

TEST_F(MFontTest, CodesWithoutAGlyphAndTheTwoTables)
{
  MFont font;
  font.Load(Regular(), 12, 0);
  MFontProcessor& p = *font.GetProcessor();
  // Index 0 is FreeType's answer for a code the face does not map. The record still counts as
  // loaded, but without mask or advance, so such a code takes no room in a line and shows no
  // missing-glyph box.
  MFontCharacter const& none = p.GetCharacter(0xE000);
  EXPECT_TRUE(none.Loaded);
  EXPECT_EQ(none.GlyphIndex, 0u);
  EXPECT_EQ(none.Mask, nullptr);
  EXPECT_EQ(none.Advance, 0);
  // The table (255) and the map (256 up) give stable records.
  MFontCharacter const& y = p.GetCharacter(255);
  MFontCharacter const& omega = p.GetCharacter(0x3A9);
  // This adds 128 more codes to the map while y and omega are still held as references. Growing
  // the map must therefore not move existing records; the address checks below would catch a
  // container that relocates its elements.
  for (unsigned short code = 0x400; code < 0x480; ++code)
    p.GetCharacter(code); // fills the buckets around the earlier record
  EXPECT_EQ(&p.GetCharacter(255), &y);
  EXPECT_EQ(&p.GetCharacter(0x3A9), &omega);
  EXPECT_NE(omega.GlyphIndex, 0u);
  EXPECT_NE(omega.Mask, nullptr);
  // A space also has no mask, but unlike a missing code it has an advance. Callers must not take a
  // null mask to mean that there is nothing to measure.
  MFontCharacter const& blank = p.GetCharacter(' ');
  EXPECT_EQ(blank.Mask, nullptr);
  EXPECT_GT(blank.Advance, 0);
}

// Glyph bytes, advances, offsets and size metrics against FreeType called from Python with the same flags (0x24),
// sizes and transforms: exact.
TEST_F(MFontTest, GlyphsMatchFreeTypeRenderingExactly)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  struct Case
  {
    double v, h;
    bool italic, bold;
  };
  Case const cases[] = {{12, 0, false, false}, {20, 0, false, false}, {-16, 0, false, false},
                        {11, 14, false, false}, {12, 0, true, false},  {12, 0, true, true},
                        {15, 0, false, true}};
  std::vector<unsigned short> const codes = {'A', 'g', 'j', 'W', '@', ' ', 0xE9, 0x3A9, 0x20AC, 0xE000};
  for (Case const& c : cases)
  {
    MFontDescriptor d = Regular();
    d.SetStyles(c.italic, c.bold);
    MFont font;
    font.Load(d, c.v, c.h);
    MFontProcessor& p = *font.GetProcessor();
    // FreeType matrices are 16.16 fixed point, where 65536 is 1. Synthetic bold therefore widens
    // by 81920 / 65536 = 1.25, and synthetic italic shears by 0x4000 / 65536 = 0.25 of the height.
    long const xx = c.bold ? 81920 : 65536;
    long const xy = c.italic ? 0x4000 : 0;
    std::ostringstream input;
    // After the path and the two sizes come the four matrix entries in the order xx, xy, yx, yy;
    // the last two stay at 0 and 1, so heights are never changed.
    input << "face " << DejaVu << " " << c.v << " " << c.h << " " << xx << " " << xy << " 0 65536\n";
    for (unsigned short code : codes)
      input << "glyph " << code << "\n";
    MPythonOracle oracle("tests/gui/font_oracle.py");
    oracle.Input(input.str());
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::istringstream out(oracle.Output());
    std::string word;
    int ascent, descent, lineHeight;
    // The answer is read strictly in order: one metrics line, then one glyph line per code as
    // sent. Both loops over codes must keep the same order.
    out >> word >> ascent >> descent >> lineHeight;
    ASSERT_EQ(word, "metrics");
    SCOPED_TRACE(testing::Message() << "size " << c.v << "/" << c.h << " italic " << c.italic << " bold " << c.bold);
    EXPECT_EQ(p.GetAscent(), ascent);
    EXPECT_EQ(p.GetDescent(), descent);
    EXPECT_EQ(p.GetLineHeight(), lineHeight);
    int inked = 0;
    for (unsigned short code : codes)
    {
      unsigned index;
      long advance;
      int left, top, width, rows;
      std::string bytes;
      // The script has to print some token for the bytes even when a glyph is blank: >> skips line
      // ends, so an empty field would swallow the first word of the next line and the check on
      // "glyph" would fail.
      out >> word >> index >> advance >> left >> top >> width >> rows >> bytes;
      ASSERT_EQ(word, "glyph");
      MFontCharacter const& g = p.GetCharacter(code);
      SCOPED_TRACE(testing::Message() << "code " << code);
      EXPECT_EQ(g.GlyphIndex, index);
      EXPECT_EQ(g.Advance, advance);
      // Zero width covers both the space and the unmapped code. There is no bitmap to place, so
      // the offsets are not compared.
      if (width == 0)
      {
        EXPECT_EQ(g.Mask, nullptr);
        continue;
      }
      ASSERT_NE(g.Mask, nullptr);
      EXPECT_EQ(g.Left, left);
      EXPECT_EQ(g.Top, top);
      ASSERT_EQ(g.Mask->GetWidth(), width);
      ASSERT_EQ(g.Mask->GetHeight(), rows);
      // Reading width * rows bytes from the start requires the mask's rows to follow one another
      // without padding.
      EXPECT_EQ(Hex(g.Mask->GetBytes(), width * rows), bytes);
      ++inked;
    }
    // Ten codes are sent, and two of them, the space and 0xE000, have no ink, which leaves eight.
    EXPECT_GE(inked, 8) << "the oracle must have rendered glyphs, not blanks";
  }
}

TEST_F(MFontTest, TextLengthToFitBreaksAtWords)
{
  MFont font;
  font.Load(Regular(), 12, 0);
  int const hello = font.GetTextWidth(MString("hello"));
  ASSERT_GT(hello, 0);
  int used = -1;
  // The limit has room for "hello wo", but the break goes back to the last space. Six characters
  // are consumed, the space included, while the width reported is that of "hello" alone.
  EXPECT_EQ(font.GetTextLengthToFit(MString("hello world"), font.GetTextWidth(MString("hello wo")), &used), 6);
  EXPECT_EQ(used, hello);
  // With no space to go back to, the word itself is cut. The limit equals the width of "hello"
  // exactly and five characters still fit, so the limit is inclusive.
  EXPECT_EQ(font.GetTextLengthToFit(MString("helloworld"), hello, &used), 5);
  EXPECT_EQ(used, hello);
  MString const lines("ab\ncd");
  // A line feed ends the fit however wide the limit is. This variant counts it as consumed, giving
  // 3, while the NWA variant stops in front of it, giving 2, and leaves it to the caller; the
  // width excludes it in both.
  EXPECT_EQ(font.GetTextLengthToFit(lines, 10000, &used), 3);
  EXPECT_EQ(used, font.GetTextWidth(MString("ab")));
  EXPECT_EQ(font.GetTextLengthToFitNWA(lines, 10000, &used), 2);
  EXPECT_EQ(used, font.GetTextWidth(MString("ab")));
  EXPECT_EQ(font.GetTextLengthToFitNWA(MString(""), 100, &used), 0);
  EXPECT_EQ(used, 0);
  // Without word alignment the walk stops inside the word.
  EXPECT_EQ(font.GetTextLengthToFitNWA(MString("helloworld"), hello, &used), 5);
  EXPECT_EQ(font.GetTextLengthToFit(MString("hello"), 10000, nullptr), 5);
}

TEST_F(MFontTest, MeasuringFollowsCapitalsSpacingAndLines)
{
  MFont font;
  font.Load(Regular(), 12, 0);
  int const upper = font.GetTextWidth(MString("ABC"));
  // Without this difference the check with Capitals set would prove nothing.
  EXPECT_NE(font.GetTextWidth(MString("abc")), upper);
  font.Capitals = true;
  EXPECT_EQ(font.GetTextWidth(MString("abc")), upper);
  font.Capitals = false;
  font.LetterSpacing = 64 * 3;
  // Spacing counts once per character, the last one included, so both sides carry three of them.
  // Spacing put only between letters would give two on the left and none on the right.
  EXPECT_EQ(font.GetTextWidth(MString("abc")), font.GetTextWidth(MString("a")) + font.GetTextWidth(MString("b")) +
                                                  font.GetTextWidth(MString("c")));
  font.LetterSpacing = 0;
  MFontProcessor& p = *font.GetProcessor();
  MVector2DT<int> const one = font.GetTextSize(MString("wide line"));
  EXPECT_EQ(one.x, font.GetTextWidth(MString("wide line")));
  EXPECT_EQ(one.y, p.GetLineHeight());
  // The width is that of the widest line, here the first, and the height grows by one line height
  // per line. Empty text has no line at all, so its height is 0 and not one line height.
  MVector2DT<int> const two = font.GetTextSize(MString("wide line\nab"));
  EXPECT_EQ(two.x, one.x);
  EXPECT_EQ(two.y, 2 * p.GetLineHeight());
  EXPECT_EQ(font.GetTextSize(MString("")).x, 0);
  EXPECT_EQ(font.GetTextSize(MString("")).y, 0);
}

TEST_F(MFontTest, StylesResolveAgainstTheSystemList)
{
  MFontDescriptor* regular = new MFontDescriptor(Regular());
  MFont::SystemFonts.Add(regular);
  // Marking the list as scanned makes the single entry above the whole system, so the results do
  // not depend on which fonts are installed.
  MFont::SystemFontsScanned = true;
  MFontDescriptor d;
  // The name is given in lower case on purpose: matching ignores case.
  MFont::GetSystemFontDescriptor(MString("dejavu sans book"), 0, 0, 0, d);
  EXPECT_EQ(d.GetPath(), MString(DejaVu));
  try
  {
    MFont::GetSystemFontDescriptor(MString("Nope"), 0, 0, 1, d);
    ADD_FAILURE();
  }
  catch (MException const& e)
  {
    EXPECT_EQ(e.GetMessage(), MString("Font Nope was not found in the system."));
  }
  try
  {
    // Here the name is known but no entry has the style asked for, which is reported with a
    // message of its own. Loading by MFontStyle below accepts the same face and synthesises the
    // slant.
    MFont::GetSystemFontDescriptor(MString("DejaVu Sans Book"), 1, 0, 0, d);
    ADD_FAILURE();
  }
  catch (MException const& e)
  {
    EXPECT_EQ(e.GetMessage(), MString("Font DejaVu Sans Book was not found in the system with correct styles."));
  }
  MFont font;
  MFontStyle style;
  style.Name = MString("DejaVu Sans Book");
  style.Italic = true;
  style.VerticalSize = 14;
  font.Load(style);
  ASSERT_NE(font.GetProcessor(), nullptr);
  EXPECT_TRUE(font.GetProcessor()->IsItalic()) << "the missing style is synthesised";
  MFontProcessor* before = font.GetProcessor();
  font.Load(style);
  EXPECT_EQ(font.GetProcessor(), before) << "the same style again does nothing";
}

namespace
{
  // The box is inclusive and starts inside out, so the first inked pixel sets all four sides. A
  // blank mask keeps right at -1 and left at 2^30, which fails the width check instead of passing
  // as a small box.
  struct Ink
  {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    long long sum = 0;
  };

  Ink InkOf(MAlphaMask const& mask)
  {
    Ink ink;
    for (int y = 0; y < mask.GetHeight(); ++y)
      for (int x = 0; x < mask.GetWidth(); ++x)
        if (int const v = mask.GetItem(x, y))
        {
          ink.left = std::min(ink.left, x);
          ink.right = std::max(ink.right, x);
          ink.top = std::min(ink.top, y);
          ink.bottom = std::max(ink.bottom, y);
          ink.sum += v;
        }
    return ink;
  }

  std::string Utf16Hex(MString const& text)
  {
    std::string hex;
    char digits[8];
    for (int i = 0; i < text.GetLength(); ++i)
    {
      // The cast to unsigned short keeps a signed unit from being sign-extended to eight digits,
      // which the buffer could not hold with its terminator. The letter \xE9 becomes 00e9.
      std::snprintf(digits, sizeof digits, "%04x", static_cast<unsigned>(static_cast<unsigned short>(text[i])));
      hex += digits;
    }
    return hex;
  }
}

// A text run laid out and added into a mask against the same glyphs placed by the layout rules in Python (exact),
// and against Pillow's own text drawing (a different hinting path and rounding of advances: the ink box within 2
// pixels, its right edge within 4, and the total ink within 15 %).
TEST_F(MFontTest, TextOutputMatchesFreeTypeAndPillow)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MFont font;
  font.Load(Regular(), -16, 0);
  // The text ends in a control character that is left out of the string sent to Python, so the
  // exact comparison also shows that it draws nothing.
  MString const text("Hello, World \xE9\x01");
  MAlphaMask mask;
  mask.Create(MVector2DT<int>(200, 40));
  mask.Fill(0);
  mask.AlignedTextOut(MRectT<int>(0, 0, 199, 39), text, font, MSet<char>{}, MAlphaOp::Add{255});

  MPythonOracle oracle("tests/gui/font_oracle.py");
  std::ostringstream input;
  input << "face " << DejaVu << " -16 0 65536 0 0 65536\nrun 200 40 " << Utf16Hex(MString("Hello, World \xE9"))
        << "\n";
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream out(oracle.Output());
  std::string word, bytes;
  // The face line is answered first: "metrics" and its three numbers pass through word, and the
  // fifth read leaves "run" there.
  out >> word >> word >> word >> word >> word >> bytes;
  ASSERT_EQ(word, "run");
  EXPECT_EQ(Hex(mask.GetBytes(), 200 * 40), bytes);

  Ink const ink = InkOf(mask);
  int const width = font.GetTextWidth(MString("Hello, World \xE9"));
  EXPECT_GE(ink.left, 0);
  EXPECT_LE(ink.right, width);
  EXPECT_GE(ink.top, 0);
  // The box is inclusive, so the last row of a line is its height less one.
  EXPECT_LE(ink.bottom, font.GetProcessor()->GetLineHeight() - 1);
  EXPECT_GT(ink.right - ink.left, 80) << "the run must be inked, not blank";
  EXPECT_GT(ink.sum, 255 * 150);

  // getbbox gives an exclusive right and bottom edge; the script subtracts 1 from each to match
  // Ink.
  MPythonOracle pillow = MPythonOracle::Inline(
    "import sys\n"
    "from PIL import Image, ImageDraw, ImageFont\n"
    "f = ImageFont.truetype(sys.argv[1], 16)\n"
    "im = Image.new('L', (200, 40), 0)\n"
    "ImageDraw.Draw(im).text((0, 0), 'Hello, World \\u00e9', font=f, fill=255)\n"
    "b = im.getbbox()\n"
    "print(b[0], b[1], b[2] - 1, b[3] - 1, sum(im.getdata()))\n");
  pillow.Argument(DejaVu);
  ASSERT_TRUE(pillow.Run()) << pillow.Error();
  std::istringstream theirs(pillow.Output());
  Ink reference;
  theirs >> reference.left >> reference.top >> reference.right >> reference.bottom >> reference.sum;
  EXPECT_NEAR(ink.left, reference.left, 2);
  // Whole-pixel advances (truncated per glyph) drift against Pillow's by up to a pixel every four glyphs.
  EXPECT_NEAR(ink.right, reference.right, 4);
  EXPECT_NEAR(ink.top, reference.top, 2);
  EXPECT_NEAR(ink.bottom, reference.bottom, 2);
  EXPECT_NEAR(static_cast<double>(ink.sum), static_cast<double>(reference.sum), 0.15 * reference.sum);
}

TEST_F(MFontTest, VerticalLabelsAreTurnedRuns)
{
  MFont font;
  font.Load(Regular(), 12, 0);
  MAlphaMask mask;
  font.GetVerticalTextAlphaMask(MString(""), mask, 1);
  EXPECT_EQ(mask.GetWidth(), 0);
  EXPECT_EQ(mask.GetHeight(), 0);
  MVector2DT<int> const size = font.GetTextSize(MString("Label"));
  MAlphaMask flat;
  flat.Create(size);
  flat.Fill(0);
  flat.AlignedTextOut(MRectT<int>(0, 0, size.x - 1, size.y - 1), MString("Label"), font, MSet<char>::FromBits(25),
                      MAlphaOp::Add{255});
  font.GetVerticalTextAlphaMask(MString("Label"), mask, 1);
  ASSERT_EQ(mask.GetWidth(), size.y);
  ASSERT_EQ(mask.GetHeight(), size.x);
  Ink const ink = InkOf(mask);
  EXPECT_GT(ink.sum, 255 * 40);
  // With 1 the run reads upwards: the pixel at x, y moves to column y, row size.x - 1 - x, so the
  // top left corner lands at the bottom left. With 0 it reads downwards, and the same corner lands
  // at the top right.
  for (int y = 0; y < size.y; ++y)
    for (int x = 0; x < size.x; ++x)
      ASSERT_EQ(mask.GetItem(y, size.x - 1 - x), flat.GetItem(x, y));
  font.GetVerticalTextAlphaMask(MString("Label"), mask, 0);
  EXPECT_EQ(mask.GetItem(size.y - 1, 0), flat.GetItem(0, 0));
  EXPECT_EQ(InkOf(mask).sum, ink.sum);
}

TEST_F(MFontTest, AWarmTextOutputAllocatesNothing)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MFont font;
  font.Load(Regular(), 13, 0);
  MString const text("Every glyph of this run is rendered once and then only read from the cache.");
  MAlphaMask mask;
  mask.Create(MVector2DT<int>(300, 100));
  mask.Fill(0);
  // The source is built outside the counted block, so whatever it allocates is not charged to
  // drawing.
  MRenderingStringSource source(text, font);
  {
    // This pass renders the glyphs into the cache. It uses the same area and flags as the counted
    // one, so that one meets no glyph for the first time.
    MRenderingDrawer warm(MRectT<int>(0, 0, 299, 99), source, MSet<char>{0, 1});
    mask.TextOut(warm, MAlphaOp::Add{255});
  }
  mask.Fill(0);
  long long allocations = 0;
  {
    MAllocationCounter counter;
    MRenderingDrawer drawer(MRectT<int>(0, 0, 299, 99), source, MSet<char>{0, 1});
    mask.TextOut(drawer, MAlphaOp::Add{255});
    // The count is stored before any check runs, since the test macros may allocate themselves.
    allocations = counter.GetCount();
  }
  EXPECT_EQ(allocations, 0);
  long long ink = 0;
  // The mask was cleared after the warm pass, so this ink comes from the counted one; a drawer
  // that did nothing would also allocate nothing.
  for (int i = 0; i < 300 * 100; ++i)
    ink += mask.GetBytes()[i];
  EXPECT_GT(ink, 255 * 300) << "the run was drawn";
}

TEST_F(MFontTest, FontsLoadFromStreamsAndTruncatedFilesDoNotCrash)
{
  std::FILE* file = std::fopen(DejaVu, "rb");
  ASSERT_NE(file, nullptr);
  std::vector<unsigned char> bytes;
  unsigned char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);

  MMemoryStream stream;
  stream.Write(bytes.data(), static_cast<long long>(bytes.size()));
  // Writing leaves the position at the end, and the loader reads from the current one.
  stream.Seek(0, MStream::FromStart);
  auto* p = new MFontProcessor;
  p->Load(stream);
  p->SetSize(12, 0);
  MFont font;
  font.SetProcessor(p);
  // The same bytes opened by path and from a stream must measure alike.
  EXPECT_EQ(font.GetTextWidth(MString("Wide")), [&] {
    MFont named;
    named.Load(Regular(), 12, 0);
    return named.GetTextWidth(MString("Wide"));
  }());

  // Cut files: refused, or opened with glyphs that render or are missing, never a crash.
  for (std::size_t cut : {std::size_t(12), bytes.size() / 3, bytes.size() / 2, bytes.size() - 100})
  {
    // Twelve bytes hold just the header of a TrueType file, without its table directory; the
    // middle cuts lose whole tables, and the last one only the final 100 bytes.
    MMemoryStream part;
    part.Write(bytes.data(), static_cast<long long>(cut));
    part.Seek(0, MStream::FromStart);
    MFontProcessor q;
    try
    {
      q.Load(part);
      q.SetSize(12, 0);
      // Opening can succeed on a cut file, with the damage showing only when an outline is read,
      // so glyphs are fetched too.
      for (unsigned short code : {0x41, 0x7A, 0x30, 0x3A9, 0x20AC})
        q.GetCharacter(code);
    }
    catch (MException const& e)
    {
      EXPECT_FALSE(e.GetMessage().IsEmpty()) << cut;
    }
  }
}

TEST_F(MFontTest, AFaceThatCannotBeOpenedLeavesTheFontWithoutProcessor)
{
  MFont font;
  font.Load(Regular(), 12, 0);
  ASSERT_NE(font.GetProcessor(), nullptr);
  MFontDescriptor missing;
  missing.SetPath(MString("/nonexistent/font.ttf"));
  missing.SetFaceName(MString("Missing"));
  // The old processor is released before the new face is opened, so a failed load does not fall
  // back to the former font. Measuring and drawing must then cope with a null processor: the width
  // is 0 and the mask stays untouched.
  EXPECT_THROW(font.Load(missing, 12, 0), MException);
  EXPECT_EQ(font.GetProcessor(), nullptr);
  EXPECT_EQ(MFontProcessor::GetSharedCount(), 0) << "the released processor and the failed one are gone";
  EXPECT_EQ(font.GetTextWidth(MString("abc")), 0);
  MAlphaMask mask;
  mask.Create(MVector2DT<int>(10, 10));
  mask.Fill(0);
  mask.AlignedTextOut(MRectT<int>(0, 0, 9, 9), MString("abc"), font, MSet<char>{}, MAlphaOp::Add{255});
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(mask.GetBytes()[i], 0);
}
