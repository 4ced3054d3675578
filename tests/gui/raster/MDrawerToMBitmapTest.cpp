/*
 * Paints into small bitmaps through the drawer and reads the pixels back, covering solid fills,
 * the clip, blits and a stretch. The drawer writes straight into the bitmap it was built on, so
 * each test fills the bitmap, draws, then checks it with GetPixel. Rectangles include their right
 * and bottom edges, and a clip set on a drawer holds for its later calls until it is replaced.
 * Expected colours are worked out by hand, except for the blend sweep, which compares with a
 * Python script and is skipped when no interpreter is configured.
 */
#include "gui/raster/MDrawerToMBitmap.h"

#include "gui/bitmaps/MBitmap.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <vector>

namespace
{
  // Expects `inner` inside the rectangle, edges included, and `c` everywhere else, so a result of
  // 0 proves both that the fill is complete and that nothing leaked outside it.
  int CountNot(MBitmap const& b, MColor c, MRectT<int> const& inside, MColor inner)
  {
    int wrong = 0;
    for (int y = 0; y < b.GetHeight(); ++y)
      for (int x = 0; x < b.GetWidth(); ++x)
      {
        bool in = x >= inside.left && x <= inside.right && y >= inside.top && y <= inside.bottom;
        wrong += !(b.GetPixel(x, y) == (in ? inner : c));
      }
    return wrong;
  }
}

TEST(MDrawerToMBitmap, FilledRectanglesAreExactAndClipped)
{
  MBitmap b(MVector2DT<int>(20, 10));
  b.Fill(MColor(1, 2, 3, 4));
  MDrawerToMBitmap drawer(b);
  EXPECT_EQ(drawer.GetClipRect(), (MRectT<int>(0, 0, 19, 9)));
  // Cut against the 20 × 10 surface: left -5 becomes 0 and bottom 50 becomes 9, while top 2 and
  // right 15 already lie inside.
  drawer.SetClipRect(MRectT<int>(-5, 2, 15, 50));
  EXPECT_EQ(drawer.GetClipRect(), (MRectT<int>(0, 2, 15, 9))) << "the clip stays inside the surface";
  drawer.FillRectangle(MRectT<int>(-10, -10, 100, 100), MColor(200, 100, 50, 77), MColorOp::Copy);
  EXPECT_EQ(CountNot(b, MColor(1, 2, 3, 4), MRectT<int>(0, 2, 15, 9), MColor(200, 100, 50, 77)), 0)
      << "Copy takes the colour and its alpha";
  drawer.SetClipRect(MRectT<int>(0, 0, 19, 9));
  b.Fill(MColor(10, 20, 30, 40));
  drawer.FillRectangle(MRectT<int>(3, 3, 5, 4), MColor(9, 8, 7, 255), MColorOp::AlphaBlend);
  EXPECT_EQ(CountNot(b, MColor(10, 20, 30, 40), MRectT<int>(3, 3, 5, 4), MColor(9, 8, 7, 255)), 0)
      << "an opaque blend is the plain fill: the alpha is overwritten too";
  // These four calls run on the picture left by the blend above. All but the first use opaque
  // white, so a pixel wrongly drawn would show up in the repeated count below.
  drawer.FillRectangle(MRectT<int>(0, 0, 19, 9), MColor(255, 255, 255, 0), MColorOp::AlphaBlend);
  drawer.FillRectangle(MRectT<int>(0, 0, 19, 9), MColor(255, 255, 255, 255), MColorOp::None);
  drawer.FillRectangle(MRectT<int>(0, 0, 19, 9), MColor(255, 255, 255, 255), static_cast<MColorOp::Enum>(40));
  drawer.FillRectangle(MRectT<int>(30, 30, 20, 20), MColor(255, 255, 255, 255), MColorOp::Copy);
  EXPECT_EQ(CountNot(b, MColor(10, 20, 30, 40), MRectT<int>(3, 3, 5, 4), MColor(9, 8, 7, 255)), 0)
      << "alpha 0, operation 0, an unknown operation and a rectangle outside the clip draw nothing";
  // White at alpha 128 over opaque black: (127, 127, 127, 255).
  MBitmap black(MVector2DT<int>(1, 1));
  black.Fill(MColor(0, 0, 0, 255));
  // 255 × 128 = 32640, and 32640 / 256 = 127.5, which the shift cuts to 127; rounding would give
  // 128.
  MDrawerToMBitmap(black).FillRectangle(MRectT<int>(0, 0, 0, 0), MColor(255, 255, 255, 128), MColorOp::AlphaBlend);
  EXPECT_EQ(black.GetPixel(0, 0), MColor(127, 127, 127, 255));
}

TEST(MDrawerToMBitmap, AlphaBlendAgreesWithNumpyOverCompositing)
{
  // Every 17th destination and source value with 18 alphas: the >> 8 blend (a division by 256 that truncates)
  // stays within 2 of exact compositing.
  std::ostringstream input;
  // Kept in the order of the input lines, because the script's output is matched to the cases by
  // position alone.
  std::vector<std::pair<MColor, MColor>> cases;
  // 16 × 16 × 18 = 4608 cases; both ends of each range are reached, so alpha 0 and alpha 255 are
  // among them.
  for (int d = 0; d < 256; d += 17)
    for (int s = 0; s < 256; s += 17)
      for (int a = 0; a < 256; a += 15)
      {
        MColor dst(static_cast<unsigned char>(d), static_cast<unsigned char>(255 - d), static_cast<unsigned char>(d / 2), 200);
        MColor src(static_cast<unsigned char>(s), static_cast<unsigned char>(s / 3), static_cast<unsigned char>(255 - s),
                   static_cast<unsigned char>(a));
        cases.emplace_back(dst, src);
        input << int(dst.R) << ' ' << int(dst.G) << ' ' << int(dst.B) << ' ' << int(dst.A) << ' ' << int(src.R) << ' '
              << int(src.G) << ' ' << int(src.B) << ' ' << int(src.A) << '\n';
      }
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MPythonOracle oracle("tests/gui/raster/drawer_oracle.py");
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  int worst = 0;
  for (auto const& [dst, src] : cases)
  {
    int r, g, b, a;
    // One line of four numbers is taken for every case; output that is too short or not numeric
    // stops the test here instead of comparing stale values.
    ASSERT_TRUE(static_cast<bool>(lines >> r >> g >> b >> a));
    MBitmap px(MVector2DT<int>(1, 1));
    px.Fill(dst);
    MDrawerToMBitmap(px).FillRectangle(MRectT<int>(0, 0, 0, 0), src, MColorOp::AlphaBlend);
    MColor got = px.GetPixel(0, 0);
    // Only the colour channels share the tolerance; alpha must match exactly and is checked on its
    // own.
    worst = std::max({worst, std::abs(got.R - r), std::abs(got.G - g), std::abs(got.B - b)});
    EXPECT_EQ(got.A, src.A == 255 ? 255 : a) << "an opaque blend is the plain fill, alpha included";
  }
  EXPECT_LE(worst, 2) << "tolerance: 2 per channel";
}

TEST(MDrawerToMBitmap, BlitsCutToTheSourceAndTheClip)
{
  MBitmap source(MVector2DT<int>(4, 3));
  // The colour encodes the position, R = 60x and G = 100y, so a pixel read back tells which source
  // pixel it came from: (180, 200, 7) can only be column 3, row 2.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      source.GetPixels()[y * 4 + x] = MColor(static_cast<unsigned char>(x * 60), static_cast<unsigned char>(y * 100), 7, 255);
  source.GetPixels()[0].A = 0; // a transparent source pixel leaves the destination
  MBitmap b(MVector2DT<int>(10, 10));
  b.Fill(MColor(1, 1, 1, 255));
  MDrawerToMBitmap drawer(b);
  drawer.SetClipRect(MRectT<int>(0, 0, 5, 9));
  // Source (0, 0) lands on (2, 2), so (5, 4) shows source (3, 2), the last pixel of the 4 × 3
  // bitmap, although the destination rectangle goes on to (9, 9).
  drawer.BitBlt(MRectT<int>(2, 2, 9, 9), source, MVector2DT<int>(0, 0), 255, MColorOp::AlphaBlend);
  EXPECT_EQ(b.GetPixel(2, 2), MColor(1, 1, 1, 255));
  EXPECT_EQ(b.GetPixel(3, 2), MColor(60, 0, 7, 255));
  EXPECT_EQ(b.GetPixel(5, 4), MColor(180, 200, 7, 255));
  EXPECT_EQ(b.GetPixel(6, 4), MColor(1, 1, 1, 255)) << "beyond the clip";
  EXPECT_EQ(b.GetPixel(3, 5), MColor(1, 1, 1, 255)) << "beyond the source";
  // From an offset into the source, at half opacity: weight ((255 + 1) × 128) >> 8 = 128.
  drawer.SetClipRect(MRectT<int>(0, 0, 9, 9));
  // From offset (1, 2) the source has three columns and a single row left, so only (0, 8) to (2,
  // 8) are painted; (3, 8) and (0, 9) must keep the background.
  drawer.BitBlt(MRectT<int>(0, 8, 9, 9), source, MVector2DT<int>(1, 2), 128, MColorOp::AlphaBlend);
  // Comes to (30, 100, 3): 7807, 25727 and 1023, each divided by 256 and truncated.
  EXPECT_EQ(b.GetPixel(0, 8), MColor((1 * 127 + 60 * 128) >> 8, (1 * 127 + 200 * 128) >> 8, (1 * 127 + 7 * 128) >> 8, 255));
  EXPECT_EQ(b.GetPixel(3, 8), MColor(1, 1, 1, 255));
  EXPECT_EQ(b.GetPixel(0, 9), MColor(1, 1, 1, 255));

  // Stretch of 4 × 3 onto 8 × 6, sampled bilinearly: the corners map onto the source's corners.
  MBitmap big(MVector2DT<int>(8, 6));
  big.Fill(MColor(0, 0, 0, 255));
  // Undoes the transparent corner set for the first blit, so that the whole source is opaque for
  // the stretch.
  source.GetPixels()[0].A = 255;
  MDrawerToMBitmap(big).StretchBlt(MRectT<int>(0, 0, 7, 5), source, MRectT<int>(0, 0, 3, 2), 255, MColorOp::Copy);
  EXPECT_EQ(big.GetPixel(0, 0), source.GetPixel(0, 0));
  EXPECT_EQ(big.GetPixel(7, 5), source.GetPixel(3, 2)) << "the last column and row map onto the source's edges";
  // The step is (last - first) of the source over (last - first) of the destination, 3/7 across
  // and 2/5 down, so (4, 3) samples near (1.71, 1.2), between pixels on both axes.
  EXPECT_EQ(big.GetPixel(4, 3), source.GetItemf(4.0f * (3.0f / 7.0f), 3.0f * (2.0f / 5.0f)));
}
