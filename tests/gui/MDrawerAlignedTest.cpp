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

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

namespace
{
  char const* const DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

  struct FontScope
  {
    FontScope()
    {
      MFont::Init();
      MFontDescriptor d;
      d.SetPath(MString(DejaVu));
      d.SetFaceName(MString("DejaVu Sans Book"));
      font.Load(d, -16, 0);
    }
    ~FontScope()
    {
      font.Clear();
      MFont::Close();
    }
    MFont font;
  };

  /// The box of pixels that differ from `background`.
  MRectT<int> InkBox(MBitmap const& b, MColor background)
  {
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
  MRectT<int> const dest(0, 0, 99, 49);
  Case const cases[] = {
    {MRectT<int>(0, 0, 15, 15), 0, {-1, -1}, MRectT<int>(42, 17, 57, 32)},
    {MRectT<int>(0, 0, 15, 15), 1 | 8, {-1, -1}, MRectT<int>(0, 0, 15, 15)},
    {MRectT<int>(0, 0, 15, 15), 2 | 16, {-1, -1}, MRectT<int>(84, 34, 99, 49)},
    {MRectT<int>(0, 0, 15, 15), 4 | 32, {-1, -1}, dest},
    {MRectT<int>(0, 0, 199, 99), 0, {-1, -1}, MRectT<int>(1, 0, 99, 49)}, // shrunk keeping the aspect
    {MRectT<int>(5, 5, 5, 5), 1 | 8, {10, 20}, MRectT<int>(0, 0, 10, 20)}, // the display size wins
  };
  for (Case const& c : cases)
    EXPECT_EQ(MDrawerAligned::GetRect(dest, c.from, MSet<unsigned char>::FromBits(static_cast<unsigned char>(c.align)),
                                      c.size),
              c.expected)
      << c.align;
  EXPECT_TRUE(MDrawerAligned::GetRect(dest, MRectT<int>(0, 0, -1, -1), MSet<unsigned char>{}).IsEmpty());
  EXPECT_TRUE(MDrawerAligned::GetRect(MRectT<int>(0, 0, -1, 5), MRectT<int>(0, 0, 3, 3), MSet<unsigned char>{})
                .IsEmpty());
}

TEST(MDrawerAligned, MasksAreDrawnUnscaledOrStretched)
{
  MAlphaMask icon;
  icon.Create(MVector2DT<int>(4, 4));
  icon.Fill(255);
  MBitmap target(MVector2DT<int>(20, 20));
  target.Fill(MColor(0, 0, 0, 255));
  MDrawerToMBitmap drawer(target);
  MRectT<int> const drawn = MDrawerAligned::Blt(drawer, MRectT<int>(0, 0, 9, 9), icon, MRectT<int>(0, 0, 3, 3),
                                                MSet<unsigned char>{}, MColor(255, 0, 0, 255), MColorOp::AlphaBlend);
  EXPECT_EQ(drawn, (MRectT<int>(3, 3, 6, 6)));
  EXPECT_EQ(InkBox(target, MColor(0, 0, 0, 255)), drawn);
  EXPECT_EQ(target.GetPixel(4, 4).R, 255);
  target.Fill(MColor(0, 0, 0, 255));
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
  MDrawerToMBitmap raster(target);
  // Through the style drawer with an origin, as controls paint.
  MDrawerUsingStyle<MDrawer> drawer;
  drawer.Drawer = &raster;
  drawer.Origin = MVector2DT<int>(10, 5);
  MString const text("Quartz fjord");
  MDrawerAligned::TextOut(drawer, font, MRectT<int>(0, 0, 139, 29), text, MSet<char>{}, MColor(0, 0, 0, 255),
                          MColorOp::AlphaBlend);

  MPythonOracle oracle("tests/gui/font_oracle.py");
  std::ostringstream input;
  input << "face " << DejaVu << " -16 0 65536 0 0 65536\nrun 140 30 ";
  for (int i = 0; i < text.GetLength(); ++i)
  {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04x", static_cast<unsigned>(static_cast<unsigned short>(text[i])));
    input << digits;
  }
  input << "\n";
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream out(oracle.Output());
  std::string word, bytes;
  out >> word >> word >> word >> word >> word >> bytes;
  ASSERT_EQ(word, "run");
  ASSERT_EQ(bytes.size(), 140u * 30u * 2u);
  // Black over white with alpha blending: each channel is 255 - coverage, within the blend's rounding.
  int worst = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 140; ++x)
    {
      int const coverage = std::stoi(bytes.substr(static_cast<std::size_t>((y * 140 + x) * 2), 2), nullptr, 16);
      worst = std::max(worst, std::abs((255 - target.GetPixel(x + 10, y + 5).R) - coverage));
    }
  EXPECT_LE(worst, 2) << "tolerance: 2 levels for the blend's rounding";
  MRectT<int> const ink = InkBox(target, white);
  EXPECT_GE(ink.left, 10);
  EXPECT_GE(ink.top, 5);
  EXPECT_LE(ink.right, 10 + font.GetTextWidth(text));
  EXPECT_LE(ink.bottom, 5 + font.GetProcessor()->GetLineHeight() - 1);
  EXPECT_GT(ink.right - ink.left, 60) << "a blank image never passes";
}

TEST(MDrawerAligned, ShadowAndTransparentText)
{
  FontScope scope;
  MColor const grey(128, 128, 128, 255);
  MBitmap target(MVector2DT<int>(100, 30));
  target.Fill(grey);
  MDrawerToMBitmap drawer(target);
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
  MRectT<int> const plain = InkBox(target, grey);
  target.Fill(grey);
  MDrawerAligned::TextOut(drawer, scope.font, MRectT<int>(0, 0, 99, 29), MString("Text"), MSet<char>{},
                          MColor(0, 0, 0, 255), MColorOp::AlphaBlend, 255);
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
  drawer.AlignedTextOutCore(scope.font, r, MString("Text"), MSet<char>{}, MColor(0, 0, 0, 255),
                            MColorOp::AlphaBlend);
  MRectT<int> const ink = InkBox(target, grey);
  ASSERT_GE(ink.right, ink.left) << "some ink";
  EXPECT_GE(ink.left, r.left);
  EXPECT_GE(ink.top, r.top);
  EXPECT_LE(ink.right, r.right);
  EXPECT_LE(ink.bottom, r.bottom);
  EXPECT_GT(ink.right - ink.left, 20) << "four letters wide";
}
