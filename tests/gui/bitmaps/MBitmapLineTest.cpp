// The antialiased integer line with the average-and-alpha-maximum processor, and the clipper it runs on.

#include "gui/bitmaps/MBitmap.h"
#include "gui/bitmaps/MColorOp.h"
#include "gui/bitmaps/MGeometry2D.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace
{
  /// Colour alpha 255 and level 0 on transparent pixels: each touched pixel's alpha is its coverage.
  std::map<std::pair<int, int>, int> Coverages(MVector2DT<int> from, MVector2DT<int> to, MRectT<int> const* clip = nullptr)
  {
    MBitmap bitmap(MVector2DT<int>(24, 20));
    // Coverage can be read from alpha only because the bitmap starts fully transparent: anything
    // already there would mix into the result.
    bitmap.Fill(MColor(0, 0, 0, 0));
    if (clip)
      bitmap.SetClipRect(*clip);
    bitmap.Line(from, to, MAverageMaxProcessor{MColorOp::AverageOp{MColor(10, 20, 30, 255)}, MAlphaOp::Max{0}});
    std::map<std::pair<int, int>, int> touched;
    // The bounds repeat the 24 × 20 size above and must change with it. Pixels left at alpha 0
    // stay out of the map, so comparing maps also catches stray pixels.
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 24; ++x)
        if (bitmap.GetPixel(x, y).A != 0)
          touched[{x, y}] = bitmap.GetPixel(x, y).A;
    return touched;
  }
} // namespace

TEST(MBitmapLine, SharesCoverageBetweenTheWalkAndItsNeighbour)
{
  // The slope is 2/5, so at x = 1 the line is at y = 0.4: row 0 gets 0.6 × 255 = 153 and row 1
  // gets 0.4 × 255 = 102. The two shares of a column add up to 255.
  std::map<std::pair<int, int>, int> const expected = {{{0, 0}, 255}, {{1, 0}, 153}, {{1, 1}, 102}, {{2, 1}, 204},
                                                       {{2, 0}, 51},  {{3, 1}, 204}, {{3, 2}, 51},  {{4, 2}, 153},
                                                       {{4, 1}, 102}, {{5, 2}, 255}};
  EXPECT_EQ(Coverages({0, 0}, {5, 2}), expected);
  EXPECT_EQ(Coverages({5, 2}, {0, 0}), expected) << "drawn from the left end either way";
  // Horizontal, vertical and diagonal segments are solid; a point is one pixel.
  EXPECT_EQ(Coverages({2, 3}, {6, 3}).size(), 5u);
  EXPECT_EQ(Coverages({2, 3}, {2, 9}).size(), 7u);
  for (auto const& [p, c] : Coverages({1, 1}, {6, 6}))
    EXPECT_EQ(c, 255) << p.first << "," << p.second;
  EXPECT_EQ(Coverages({4, 4}, {4, 4}), (std::map<std::pair<int, int>, int>{{{4, 4}, 255}}));
}

TEST(MBitmapLine, ClipsToTheClipRectangle)
{
  MVector2DT<int> a(-5, 3), b(30, 12);
  // The rectangle's right and bottom are inclusive: 23 and 19 are the last column and row of a 24
  // × 20 bitmap.
  ASSERT_TRUE(MGeometry2D::ClipLine(MRectT<int>{0, 0, 23, 19}, a, b));
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 4);
  EXPECT_EQ(b.x, 23);
  // At x = 23 the exact line is at y = 10.2. The expected 11 fits stepping back from b: 7 × 9 / 35
  // = 1.8, cut to 1, and 12 - 1 = 11.
  EXPECT_EQ(b.y, 11);
  MVector2DT<int> c(-5, -5), d(-1, 40);
  EXPECT_FALSE(MGeometry2D::ClipLine(MRectT<int>{0, 0, 23, 19}, c, d));
  MVector2DT<int> e(0, 0), f(5, 5);
  EXPECT_FALSE(MGeometry2D::ClipLine(MRectT<int>{3, 3, 2, 8}, e, f)) << "an empty rectangle";

  // The clipped ends are whole pixels with full coverage, although the exact line crosses x = 0 at
  // about y = 4.29.
  auto whole = Coverages({-5, 3}, {30, 12});
  EXPECT_EQ(whole.at({0, 4}), 255);
  EXPECT_EQ(whole.at({23, 11}), 255);
  MRectT<int> clip{5, 0, 10, 19};
  for (auto const& [p, c] : Coverages({0, 0}, {23, 7}, &clip))
  {
    EXPECT_GE(p.first, 5);
    EXPECT_LE(p.first, 10);
  }
}

TEST(MBitmapLine, CompoundProcessorAveragesAndRaisesAlpha)
{
  struct Case
  {
    MColor pixel, color;
    int coverage;
    unsigned char level;
    MColor expected;
  };
  // A fully transparent pixel takes the colour unmixed; others are averaged with it. The level
  // scales with coverage: 240 × 128 / 255 gives 120, which lifts alpha 10 in the last case but
  // loses to 128 in the second.
  for (Case c : {Case{MColor(0, 0, 0, 0), MColor(1, 2, 3, 100), 255, 240, MColor(1, 2, 3, 240)},
                 Case{MColor(0, 0, 0, 0), MColor(1, 2, 3, 255), 128, 240, MColor(1, 2, 3, 128)},
                 Case{MColor(100, 100, 100, 255), MColor(200, 201, 0, 255), 255, 240, MColor(150, 150, 50, 255)},
                 Case{MColor(0, 0, 0, 0), MColor(200, 201, 0, 255), 128, 0, MColor(200, 201, 0, 128)},
                 Case{MColor(100, 100, 100, 10), MColor(200, 200, 200, 255), 128, 240, MColor(124, 124, 124, 120)}})
  {
    MColor pixel = c.pixel;
    MAverageMaxProcessor{MColorOp::AverageOp{c.color}, MAlphaOp::Max{c.level}}.ProcessShapePixel(
        pixel, static_cast<unsigned char>(c.coverage));
    // The casts make the channels print as numbers, not characters.
    EXPECT_EQ(pixel, c.expected) << int(pixel.R) << " " << int(pixel.G) << " " << int(pixel.B) << " " << int(pixel.A);
  }
}

TEST(MBitmapLine, PenPositionStartsUnset)
{
  MBitmap bitmap(MVector2DT<int>(4, 4));
  EXPECT_FALSE(bitmap.HasPenPosition());
  bitmap.SetPenPosition({2, 3});
  EXPECT_TRUE(bitmap.HasPenPosition());
  EXPECT_EQ(bitmap.GetPenPosition().x, 2);
  EXPECT_EQ(bitmap.GetPenPosition().y, 3);
}
