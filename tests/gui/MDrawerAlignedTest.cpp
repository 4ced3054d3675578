// Aligned blits and text output through the software drawer: placement rules, and text pixels against the glyph
// run FreeType renders from Python (every text test also checks that ink lies inside the expected box).
#include "gui/MDrawerAligned.h"
#include "gui/MFont.h"
#include "gui/MFontProcessor.h"
#include "gui/MRenderer.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include "kernel/system/MException.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
  // The drawer under test and the Python oracle both load this one file, so their glyphs are
  // comparable. The path is absolute, so the font has to be installed there.
  char const* const DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

  // Ties MFont's global start-up and shutdown to a scope that owns one loaded font. One test holds
  // two of these at once, so Init and Close are also called in nested pairs.
  struct FontScope
  {
    explicit FontScope(int pixels = 16)
    {
      MFont::Init();
      MFontDescriptor d;
      d.SetPath(MString(DejaVu));
      d.SetFaceName(MString("DejaVu Sans Book"));
      // The height is passed negated; the oracle's "face" line carries the same -16, and the two
      // must agree for the pixels to match.
      font.Load(d, -pixels, 0);
    }
    ~FontScope()
    {
      // A member is destroyed after the destructor's body, so without this call the font would
      // still be loaded when Close runs.
      font.Clear();
      MFont::Close();
    }
    MFont font;
  };

  /// Records each text call it is asked to draw: rectangle and colour; throws when told to.
  struct TextRecorder : MDrawer
  {
    // Receives the rectangle after the forwarding drawers have added their origins, so the log
    // shows final coordinates. The font, text, alignment and operation are not recorded.
    void AlignedTextOutCore(MFont&, MRectT<int> r, MStringT<60> const&, MSet<char>, MColor c, MColorOp::Enum) override
    {
      // Throws before logging, so a call that fails leaves no entry. 1 throws the library's own
      // exception, 2 a standard one, and any other number records.
      if (throwWhat == 1)
        throw MException(MStringT<60>(), MStringT<60>("stop"), 0);
      if (throwWhat == 2)
        throw std::runtime_error("foreign");
      // The longest line has four coordinates of 11 characters and four channels of 3 digits, 65
      // characters with the punctuation, so it fits.
      char line[96];
      std::snprintf(line, sizeof line, "{%d,%d,%d,%d} %d %d %d %d", r.left, r.top, r.right, r.bottom, c.R, c.G, c.B,
                    c.A);
      log.emplace_back(line);
    }
    std::vector<std::string> log;
    int throwWhat = 0;
  };

  // Global because Record is installed as a plain function and has no object to write to. Its
  // content outlasts a test, so it has to be cleared before use.
  std::vector<std::string> Reports;
  void Record(MStringT<60> const& report)
  {
    std::string text;
    // Narrows character by character, which keeps the text intact for ASCII reports such as the
    // one expected here.
    for (int i = 0; i < report.GetLength(); ++i)
      text += static_cast<char>(report[i]);
    Reports.push_back(text);
  }

  /// The box of pixels that differ from `background`.
  MRectT<int> InkBox(MBitmap const& b, MColor background)
  {
    // Starts inside out, so the first differing pixel sets all four sides. The sides are
    // inclusive: a single pixel at (3, 4) gives {3,4,3,4}. With no ink the box keeps right == -1,
    // which the tests use as the sign of a blank image.
    MRectT<int> box(1 << 30, 1 << 30, -1, -1);
    for (int y = 0; y < b.GetHeight(); ++y)
      for (int x = 0; x < b.GetWidth(); ++x)
        if (!(b.GetPixel(x, y) == background))
        {
          box.left = std::min(box.left, x);
          box.top = std::min(box.top, y);
          box.right = std::max(box.right, x);
          box.bottom = std::max(box.bottom, y);
        }
    return box;
  }
}

TEST(MDrawerAligned, PlacementFollowsTheAlignmentBits)
{
  struct Case
  {
    MRectT<int> from;
    int align;
    MVector2DT<int> size;
    MRectT<int> expected;
  };
  // Sides are inclusive, so this is 100 × 50 pixels, while the placement reckons with the extents
  // 99 and 49.
  MRectT<int> const dest(0, 0, 99, 49);
  // The bits are 1 left, 2 right, 4 fill the width, 8 top, 16 bottom, 32 fill the height; no bit
  // on an axis centres, and {-1, -1} asks for no particular size. Centred, an extent of 15 in 99
  // starts at (99 - 15) / 2 = 42. In the shrunk case the height limits: 199 × 49 / 99 gives a
  // width of 98, and the spare 1 halves to 0.5, which rounds up to left = 1.
  Case const cases[] = {
    {MRectT<int>(0, 0, 15, 15), 0, {-1, -1}, MRectT<int>(42, 17, 57, 32)},
    {MRectT<int>(0, 0, 15, 15), 1 | 8, {-1, -1}, MRectT<int>(0, 0, 15, 15)},
    {MRectT<int>(0, 0, 15, 15), 2 | 16, {-1, -1}, MRectT<int>(84, 34, 99, 49)},
    {MRectT<int>(0, 0, 15, 15), 4 | 32, {-1, -1}, dest},
    {MRectT<int>(0, 0, 199, 99), 0, {-1, -1}, MRectT<int>(1, 0, 99, 49)}, // shrunk keeping the aspect
    {MRectT<int>(5, 5, 5, 5), 1 | 8, {10, 20}, MRectT<int>(0, 0, 9, 19)}, // the wanted size in pixels wins
    {MRectT<int>(0, 0, 15, 15), 1 | 2 | 8 | 16, {-1, -1}, MRectT<int>(0, 0, 15, 15)}, // left and top come first
    {MRectT<int>(0, 0, 15, 15), 1 | 4 | 16 | 32, {-1, -1}, dest},                     // a fill bit before both
  };
  for (Case const& c : cases)
    EXPECT_EQ(MDrawerAligned::GetRect(dest, c.from, MSet<unsigned char>::FromBits(static_cast<unsigned char>(c.align)),
                                      c.size),
              c.expected)
      << c.align;
  // An image 101 × 51 in a tall destination: shrunk to the destination's width, centred vertically.
  EXPECT_EQ(MDrawerAligned::GetRect(MRectT<int>(0, 0, 50, 100), MRectT<int>(0, 0, 100, 50), MSet<unsigned char>{}),
            (MRectT<int>(0, 38, 50, 63)));
  // Extents of 0 or less are never drawn: a one-pixel image or wanted size, a one-column or one-row destination.
  MRectT<int> const none(0, 0, -1, -1);
  EXPECT_EQ(MDrawerAligned::GetRect(dest, MRectT<int>(3, 3, 3, 3), MSet<unsigned char>{}), none);
  EXPECT_EQ(MDrawerAligned::GetRect(dest, MRectT<int>(0, 0, 9, 0), MSet<unsigned char>{}), none);
  // The wanted size counts pixels, so {1, 5} becomes the extents 0 and 4, and the zero width rules
  // it out.
  EXPECT_EQ(MDrawerAligned::GetRect(dest, MRectT<int>(0, 0, 9, 9), MSet<unsigned char>{}, {1, 5}), none);
  EXPECT_EQ(MDrawerAligned::GetRect(MRectT<int>(4, 0, 4, 49), MRectT<int>(0, 0, 9, 9), MSet<unsigned char>{}), none);
  EXPECT_EQ(MDrawerAligned::GetRect(MRectT<int>(0, 7, 99, 7), MRectT<int>(0, 0, 9, 9), MSet<unsigned char>{}), none);
  // Extents past 32 bits keep their aspect and place without overflow.
  MRectT<int> const huge = MDrawerAligned::GetRect(MRectT<int>(-2147483647 - 1, 0, 2147483647, 99),
                                                   MRectT<int>(-2147483647 - 1, 0, 2147483647, 1),
                                                   MSet<unsigned char>{});
  // The width extent is 4294967295, too large for a 32-bit int. It already fits the destination,
  // so nothing is scaled and the top is (99 - 1) / 2 = 49. The lowest int is written as a
  // subtraction because 2147483648 does not fit an int literal.
  EXPECT_EQ(huge, (MRectT<int>(-2147483647 - 1, 49, 2147483647, 50)));
  // For an image or destination that is empty from the start, just the emptiness of the result is
  // required, not particular coordinates.
  EXPECT_TRUE(MDrawerAligned::GetRect(dest, MRectT<int>(0, 0, -1, -1), MSet<unsigned char>{}).IsEmpty());
  EXPECT_TRUE(MDrawerAligned::GetRect(MRectT<int>(0, 0, -1, 5), MRectT<int>(0, 0, 3, 3), MSet<unsigned char>{})
                .IsEmpty());
}

TEST(MDrawerAligned, MasksAreDrawnUnscaledOrStretched)
{
  MAlphaMask icon;
  icon.Create(MVector2DT<int>(4, 4));
  // Full coverage everywhere makes each drawn pixel take the plain colour, so the ink box is
  // exactly the drawn rectangle.
  icon.Fill(255);
  MBitmap target(MVector2DT<int>(20, 20));
  target.Fill(MColor(0, 0, 0, 255));
  MDrawerToMBitmap drawer(target);
  MRectT<int> const drawn = MDrawerAligned::Blt(drawer, MRectT<int>(0, 0, 9, 9), icon, MRectT<int>(0, 0, 3, 3),
                                                MSet<unsigned char>{}, MColor(255, 0, 0, 255), MColorOp::AlphaBlend);
  // The extents are 9 and 3, so the margin is (9 - 3) / 2 = 3 and the 4 × 4 icon keeps its size.
  EXPECT_EQ(drawn, (MRectT<int>(3, 3, 6, 6)));
  EXPECT_EQ(InkBox(target, MColor(0, 0, 0, 255)), drawn);
  EXPECT_EQ(target.GetPixel(4, 4).R, 255);
  // The first icon has to go, or the next ink box would enclose both.
  target.Fill(MColor(0, 0, 0, 255));
  // A set built from numbers holds bit positions: 2 and 5 are the masks 4 and 32, so both axes are
  // filled.
  MRectT<int> const stretched =
    MDrawerAligned::Blt(drawer, MRectT<int>(10, 10, 19, 19), icon, MRectT<int>(0, 0, 3, 3),
                        MSet<unsigned char>{2, 5}, MColor(0, 255, 0, 255), MColorOp::AlphaBlend);
  EXPECT_EQ(stretched, (MRectT<int>(10, 10, 19, 19)));
  EXPECT_EQ(InkBox(target, MColor(0, 0, 0, 255)), stretched);
}

TEST(MDrawerAligned, TextPixelsFollowTheGlyphRunOfFreeType)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  FontScope scope;
  MFont& font = scope.font;
  MBitmap target(MVector2DT<int>(160, 40));
  MColor const white(255, 255, 255, 255);
  target.Fill(white);
  // The style drawer below holds just a pointer to this one, so it has to be declared first and
  // outlive it.
  MDrawerToMBitmap raster(target);
  // Through the style drawer with an origin, as controls paint.
  MDrawerUsingStyle<MDrawer> drawer;
  drawer.Drawer = &raster;
  // The text rectangle covers 140 × 30 pixels and lands at (10, 5), which leaves a white margin on
  // every side of the 160 × 40 target where stray ink would show.
  drawer.Origin = MVector2DT<int>(10, 5);
  MString const text("Quartz fjord");
  MDrawerAligned::TextOut(drawer, font, MRectT<int>(0, 0, 139, 29), text, MSet<char>{}, MColor(0, 0, 0, 255),
                          MColorOp::AlphaBlend);

  MPythonOracle oracle("tests/gui/font_oracle.py");
  std::ostringstream input;
  // The request has two lines, one choosing the face and one asking for a run. The size 140 × 30
  // must equal the text rectangle above, since the pixels are compared one to one.
  input << "face " << DejaVu << " -16 0 65536 0 0 65536\nrun 140 30 ";
  for (int i = 0; i < text.GetLength(); ++i)
  {
    char digits[8];
    // Going through unsigned short limits each unit to 16 bits, so it prints as exactly four hex
    // digits ('Q' is 0051) and fits the buffer with its terminator.
    std::snprintf(digits, sizeof digits, "%04x", static_cast<unsigned>(static_cast<unsigned short>(text[i])));
    input << digits;
  }
  input << "\n";
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream out(oracle.Output());
  std::string word, bytes;
  // Skips the four words that come before the run's answer; the fifth must be "run", and the pixel
  // text follows it. A longer or shorter reply to the "face" line would shift this reading.
  out >> word >> word >> word >> word >> word >> bytes;
  ASSERT_EQ(word, "run");
  // Each pixel is two hex digits. The length is asserted first because the loop below cuts out
  // pieces by position.
  ASSERT_EQ(bytes.size(), 140u * 30u * 2u);
  // Black over white with alpha blending: each channel is 255 - coverage, within the blend's rounding.
  int worst = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 140; ++x)
    {
      // Rows follow each other without padding: pixel (3, 1) starts at (140 + 3) × 2 = 286. On the
      // target the same pixel lies further along by the drawer's origin.
      int const coverage = std::stoi(bytes.substr(static_cast<std::size_t>((y * 140 + x) * 2), 2), nullptr, 16);
      worst = std::max(worst, std::abs((255 - target.GetPixel(x + 10, y + 5).R) - coverage));
    }
  EXPECT_LE(worst, 2) << "tolerance: 2 levels for the blend's rounding";
  MRectT<int> const ink = InkBox(target, white);
  EXPECT_GE(ink.left, 10);
  EXPECT_GE(ink.top, 5);
  // The ink may not reach past the measured text width and, below, past one line height, which
  // ties the font's measurements to what is really drawn.
  EXPECT_LE(ink.right, 10 + font.GetTextWidth(text));
  EXPECT_LE(ink.bottom, 5 + font.GetProcessor()->GetLineHeight() - 1);
  // If the oracle and the target were both blank, they would agree perfectly; requiring wide ink
  // rules that out.
  EXPECT_GT(ink.right - ink.left, 60) << "a blank image never passes";
}

TEST(MDrawerAligned, ShadowAndTransparentText)
{
  FontScope scope;
  // Mid grey separates the two layers: black text makes pixels darker, while its inverted shadow
  // is white and makes them brighter, so counting R above 128 counts shadow pixels.
  MColor const grey(128, 128, 128, 255);
  MBitmap target(MVector2DT<int>(100, 30));
  target.Fill(grey);
  MDrawerToMBitmap drawer(target);
  // The shadow alpha is at its maximum here, so a blank result shows that a transparent text
  // colour suppresses the shadow as well.
  MDrawerAligned::TextOut(drawer, scope.font, MRectT<int>(0, 0, 99, 29), MString("Text"), MSet<char>{},
                          MColor(0, 0, 0, 0), MColorOp::AlphaBlend, 255);
  EXPECT_EQ(InkBox(target, grey).right, -1) << "alpha 0 draws nothing";
  MDrawerAligned::TextOut(drawer, scope.font, MRectT<int>(0, 0, 99, 29), MString("Text"), MSet<char>{},
                          MColor(0, 0, 0, 255), MColorOp::AlphaBlend, 0);
  int brighter = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 100; ++x)
      brighter += target.GetPixel(x, y).R > 128;
  EXPECT_EQ(brighter, 0) << "no shadow without shadow alpha";
  // Measured before the refill, as the reference for the box with a shadow.
  MRectT<int> const plain = InkBox(target, grey);
  target.Fill(grey);
  MDrawerAligned::TextOut(drawer, scope.font, MRectT<int>(0, 0, 99, 29), MString("Text"), MSet<char>{},
                          MColor(0, 0, 0, 255), MColorOp::AlphaBlend, 255);
  // The count is still 0 from the check above, so adding to it is the same as starting afresh.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 100; ++x)
      brighter += target.GetPixel(x, y).R > 128;
  EXPECT_GT(brighter, 10) << "the inverted shadow";
  MRectT<int> const shadowed = InkBox(target, grey);
  EXPECT_EQ(shadowed.right, plain.right + 1) << "one pixel right and down";
  EXPECT_EQ(shadowed.bottom, plain.bottom + 1);
}

// The software drawer's own text slot lays the text out and draws it: ink inside the rectangle, none outside.
TEST(MDrawerAligned, TheSoftwareDrawersTextSlotDrawsTheText)
{
  FontScope scope;
  MColor const grey(128, 128, 128, 255);
  MBitmap target(MVector2DT<int>(120, 40));
  target.Fill(grey);
  MDrawerToMBitmap drawer(target);
  MRectT<int> const r(10, 5, 109, 34);
  // Calls the core slot directly, without the origin and shadow handling of AlignedTextOut.
  drawer.AlignedTextOutCore(scope.font, r, MString("Text"), MSet<char>{}, MColor(0, 0, 0, 255),
                            MColorOp::AlphaBlend);
  MRectT<int> const ink = InkBox(target, grey);
  // A blank target gives right and bottom of -1 and huge left and top values, which would satisfy
  // all four bounds below, so ink is asserted first.
  ASSERT_GE(ink.right, ink.left) << "some ink";
  EXPECT_GE(ink.left, r.left);
  EXPECT_GE(ink.top, r.top);
  EXPECT_LE(ink.right, r.right);
  EXPECT_LE(ink.bottom, r.bottom);
  EXPECT_GT(ink.right - ink.left, 20) << "four letters wide";
}

// The member blit places by the same rule: at the image's own pixel size it copies unscaled; a one-pixel image is
// never drawn.
TEST(MDrawerAligned, TheDrawersAlignedBltCopiesAtTheImagesOwnSize)
{
  MBitmap image(MVector2DT<int>(4, 3));
  // Red grows by 40 per column and green by 60 per row, so all twelve pixels differ and a shifted
  // or blended copy is noticed. Blue 7 keeps pixel (0, 0) apart from the black background, so the
  // ink box spans the whole image.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      image.GetPixels()[y * 4 + x] =
        MColor(static_cast<unsigned char>(40 * x), static_cast<unsigned char>(60 * y), 7, 255);
  MColor const black(0, 0, 0, 255);
  MBitmap target(MVector2DT<int>(20, 20));
  target.Fill(black);
  MDrawerToMBitmap drawer(target);
  // The wanted size 4 × 3 is the image's own, and bit positions 0 and 3 mean left and top, so the
  // copy starts at (2, 2) and ends at (5, 4).
  MRectT<int> const drawn = drawer.AlignedBlt(MRectT<int>(2, 2, 17, 17), image, MRectT<int>(0, 0, 3, 2),
                                              MSet<unsigned char>{0, 3}, 255, MColorOp::Copy, MVector2DT<int>(4, 3));
  ASSERT_EQ(drawn, (MRectT<int>(2, 2, 5, 4)));
  EXPECT_EQ(InkBox(target, black), drawn);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(target.GetPixel(2 + x, 2 + y), image.GetPixel(x, y)) << x << "," << y;
  target.Fill(black);
  // No size is given, so the one-pixel source part has extents of 0 and the result is empty.
  EXPECT_TRUE(drawer.AlignedBlt(MRectT<int>(2, 2, 17, 17), image, MRectT<int>(1, 1, 1, 1), MSet<unsigned char>{},
                                255, MColorOp::Copy)
                .IsEmpty());
  EXPECT_EQ(InkBox(target, black).right, -1) << "a one-pixel image draws nothing";
}

// Text through stacked forwarding drawers lands at the sum of their origins, its shadow first for line heights of
// 11 or more; exceptions end the call, a foreign one reported once.
TEST(MDrawerAligned, TextOutAddsEveryOriginAndDrawsTheShadowFirst)
{
  FontScope big(16), small(6);
  // The shadow cases below depend on one font on each side of the limit, so the line heights are
  // checked before they are relied on.
  ASSERT_GE(big.font.GetProcessor()->GetLineHeight(), 11);
  ASSERT_LT(small.font.GetProcessor()->GetLineHeight(), 11);
  TextRecorder target;
  MDrawer inner, outer;
  // Builds the chain outer, inner, target. The origins add up to (13, 9), so the rectangle
  // {0,0,50,20} arrives as {13,9,63,29}.
  inner.Drawer = &target;
  inner.Origin = MVector2DT<int>(3, 4);
  outer.Drawer = &inner;
  outer.Origin = MVector2DT<int>(10, 5);
  MRectT<int> const r(0, 0, 50, 20);
  MColor const c(10, 20, 30, 128);

  outer.AlignedTextOut(big.font, r, MString("Hi"), MSet<char>{}, c, MColorOp::AlphaBlend);
  EXPECT_EQ(target.log, (std::vector<std::string>{"{13,9,63,29} 10 20 30 128"})) << "no shadow alpha, no shadow";

  struct Case
  {
    MFont* font;
    unsigned char shadowAlpha;
    MColor color;
    std::vector<std::string> expected;
  };
  // The shadow comes one pixel right and down in the inverted colour: 255 - 10 = 245, and so on.
  // Its alpha is ((128 + 1) × shadow alpha) >> 8, which is 128 for 255 and 1 for 2; a result of 0
  // skips the shadow.
  Case const cases[] = {
    {&big.font, 255, c, {"{14,10,64,30} 245 235 225 128", "{13,9,63,29} 10 20 30 128"}},
    {&big.font, 1, c, {"{13,9,63,29} 10 20 30 128"}}, // ((128 + 1) × 1) >> 8 is 0
    {&big.font, 2, c, {"{14,10,64,30} 245 235 225 1", "{13,9,63,29} 10 20 30 128"}},
    {&small.font, 255, c, {"{13,9,63,29} 10 20 30 128"}},
    {&big.font, 255, MColor(10, 20, 30, 0), {}}, // a transparent colour draws nothing
  };
  for (Case const& k : cases)
  {
    target.log.clear();
    // The setting belongs to the drawer on which AlignedTextOut is called; the inner drawer keeps
    // its own and adds no second shadow.
    outer.TextShadowAlpha = k.shadowAlpha;
    outer.AlignedTextOut(*k.font, r, MString("Hi"), MSet<char>{}, k.color, MColorOp::AlphaBlend);
    EXPECT_EQ(target.log, k.expected) << int(k.shadowAlpha);
  }

  // A font that was not loaded has no processor to ask for a line height. The text call itself is
  // still forwarded.
  MFont none;
  target.log.clear();
  outer.AlignedTextOut(none, r, MString("Hi"), MSet<char>{}, c, MColorOp::AlphaBlend);
  EXPECT_EQ(target.log, (std::vector<std::string>{"{13,9,63,29} 10 20 30 128"})) << "no processor, no shadow";

  Reports.clear();
  // The hook is replaced for the two throwing calls, and the earlier one is kept so that it can be
  // put back.
  MFatalExceptionHook previous = MSetFatalExceptionHook(&Record);
  target.throwWhat = 1;
  outer.AlignedTextOut(big.font, r, MString("Hi"), MSet<char>{}, c, MColorOp::AlphaBlend);
  EXPECT_TRUE(Reports.empty()) << "an MException is quiet";
  // The shadow alpha is still 255 from the last case, so the shadow is the first call to throw.
  // Had the text been tried after it, there would be a second report.
  target.throwWhat = 2;
  outer.AlignedTextOut(big.font, r, MString("Hi"), MSet<char>{}, c, MColorOp::AlphaBlend);
  // Restored before the assertion, because a failing ASSERT leaves the function at once and Record
  // would stay installed for later tests.
  MSetFatalExceptionHook(previous);
  ASSERT_EQ(Reports.size(), 1u) << "the shadow's exception ends the call";
  EXPECT_EQ(Reports[0], "SYSTEM EXCEPTION! MDrawer::AlignedTextOut");
}
