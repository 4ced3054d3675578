// The rounded-rectangle outline under the lightness, difference and contrast operations (Lighten to
// DarkenByContrast): the geometry table through each operation's own instance (every pixel it hands its rule is
// recorded, and the bitmap equals that trace replayed through the rule), the properties of the arc walk over every
// radius to 1024 and seeded ones to 24764, clipping against a canary border, the pixel rules at their edges and
// against the stdlib model of the colour operations.

#include "gui/raster/MRasterRoundOutline.h"

#include "MRasterTestOps.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "support/MPythonOracle.h"
#include "support/MTestRequirements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using MRasterTest::Touch;

namespace
{
  using Trace = std::vector<Touch>;
  using Counts = std::map<std::pair<int, int>, int>;

  /// The operation `Op` that also logs every pixel it is handed, so the trace is that of `Op`'s own instance.
  template<class Op>
  struct Recorded : Op
  {
    Recorded(MColor c, MColor const* base, int stride, Trace* log) : Op(c), Base(base), Stride(stride), Log(log) {}
    MColor const* Base;
    int Stride;
    Trace* Log;
    void ProcessShapePixel(MColor& pixel, unsigned char coverage) const
    {
      long const i = long(&pixel - Base);
      Log->push_back(Touch{int(i % Stride), int(i / Stride), coverage});
      Op::ProcessShapePixel(pixel, coverage);
    }
  };

  /// Random pixels, a canvas of `w` × `h` (clip given), the outline drawn with `Op`'s instance; the trace is kept
  /// and the result checked against the trace replayed through `Op`'s rule on the untouched copy.
  template<class Op>
  struct Drawn
  {
    Drawn(int w, int h, MRectT<int> r, int radius, MColor colour, MRectT<int> clip, unsigned seed = 1)
      : before(std::size_t(w) * h), after(std::size_t(w) * h)
    {
      std::mt19937 random(seed);
      MRasterTest::Randomise(before.data(), w * h, random);
      after = before;
      MRasterSurface const surface{after.data(), w, h, w, clip};
      MRaster::RoundRectangle(surface, r, radius, Recorded<Op>(colour, after.data(), w, &trace));
      std::vector<MColor> replay = before;
      for (Touch const& t : trace)
        Op(colour).ProcessShapePixel(replay[std::size_t(t.y) * w + t.x], static_cast<unsigned char>(t.coverage));
      replayed = replay == after;
      for (Touch const& t : trace)
        ++counts[{t.x, t.y}];
      for (Touch const& t : trace)
        coverage[{t.x, t.y}] = t.coverage;
    }
    std::vector<MColor> before, after;
    Trace trace;
    bool replayed = false;
    Counts counts;
    std::map<std::pair<int, int>, int> coverage;

    int Count(int x, int y) const
    {
      auto const i = counts.find({x, y});
      return i == counts.end() ? 0 : i->second;
    }
    int Coverage(int x, int y) const
    {
      auto const i = coverage.find({x, y});
      return i == coverage.end() ? -1 : i->second;
    }
  };

  MColor const Strong(200, 90, 40, 255);
  MRectT<int> const Whole(0, 0, 63, 63);

  template<class Op>
  Drawn<Op> Draw(MRectT<int> r, int radius, MColor colour = Strong, MRectT<int> clip = Whole)
  {
    return Drawn<Op>(64, 64, r, radius, colour, clip);
  }

  template<class T>
  class MRasterRoundOutlineOps : public ::testing::Test
  {
  };
  using Seven = ::testing::Types<MColorOp::LightenOp, MColorOp::DarkenOp, MColorOp::DifferenceOp,
                                 MColorOp::IncContrastOp, MColorOp::DecContrastOp, MColorOp::LightenByContrastOp,
                                 MColorOp::DarkenByContrastOp>;
  TYPED_TEST_SUITE(MRasterRoundOutlineOps, Seven);
} // namespace

TYPED_TEST(MRasterRoundOutlineOps, TheGeometryTableThroughTheOperationsOwnInstance)
{
  using Op = TypeParam;
  // Effective radius: half the shorter side, truncated.
  for (int radius : {4, 7, 100})
    EXPECT_EQ(Draw<Op>({0, 0, 10, 6}, radius).trace, Draw<Op>({0, 0, 10, 6}, 3).trace) << radius;
  EXPECT_EQ(Draw<Op>({0, 0, 12, 10}, 100).trace, Draw<Op>({0, 0, 12, 10}, 5).trace);

  // Radius 0: the plain border at 255, the corners twice, everything else once; a negative radius draws the same.
  {
    auto const d = Draw<Op>({2, 3, 9, 8}, 0);
    EXPECT_TRUE(d.replayed);
    Counts expected;
    for (int x = 2; x <= 9; ++x)
      for (int y = 3; y <= 8; ++y)
        if (x == 2 || x == 9 || y == 3 || y == 8)
          expected[{x, y}] = ((x == 2 || x == 9) && (y == 3 || y == 8)) ? 2 : 1;
    EXPECT_EQ(d.counts, expected);
    for (Touch const& t : d.trace)
      EXPECT_EQ(t.coverage, 255);
    EXPECT_EQ(Draw<Op>({2, 3, 9, 8}, -5).trace, d.trace);
  }

  // Radius 1: the corners at coverage 0, which leaves them as they were.
  {
    auto const d = Draw<Op>({2, 3, 9, 8}, 1);
    EXPECT_TRUE(d.replayed);
    for (auto [x, y] : {std::pair{2, 3}, std::pair{9, 3}, std::pair{2, 8}, std::pair{9, 8}})
    {
      EXPECT_EQ(d.Coverage(x, y), 0);
      EXPECT_EQ(d.after[std::size_t(y) * 64 + x], d.before[std::size_t(y) * 64 + x]) << x << ", " << y;
    }
    for (auto const& [p, n] : d.counts)
      EXPECT_EQ(n, 1);
  }

  // Radius 2, bottom-right corner of (1, 1)–(9, 8).
  {
    auto const d = Draw<Op>({1, 1, 9, 8}, 2);
    EXPECT_TRUE(d.replayed);
    EXPECT_EQ(d.Coverage(8, 8), 186);
    EXPECT_EQ(d.Coverage(9, 7), 186);
    EXPECT_EQ(d.Coverage(8, 7), 69);
    EXPECT_EQ(d.Coverage(9, 8), -1);
    EXPECT_EQ(d.Coverage(7, 8), 255);
    EXPECT_EQ(d.Coverage(9, 6), 255);
  }

  // Radius 3 on (0, 0)–(12, 10), top-left corner.
  {
    auto const d = Draw<Op>({0, 0, 12, 10}, 3);
    EXPECT_TRUE(d.replayed);
    int const row0[] = {-1, 60, 211, 255, 255}, row1[] = {60, 195, 44, -1}, row2[] = {211, 44, -1};
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(d.Coverage(x, 0), row0[x]) << x;
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(d.Coverage(x, 1), row1[x]) << x;
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(d.Coverage(x, 2), row2[x]) << x;
    for (int y = 3; y <= 7; ++y)
      EXPECT_EQ(d.Coverage(0, y), 255) << y;
  }

  // Radius 8 on (0, 0)–(30, 30): the steps (I: H, c) with their inner pixels, then only the four diagonals at 74.
  {
    auto const d = Draw<Op>({0, 0, 30, 30}, 8);
    EXPECT_TRUE(d.replayed);
    int const xL = 8, xR = 22, yT = 8, yB = 22;
    int const steps[][3] = {{1, 8, 238}, {2, 8, 190}, {3, 8, 106}, {4, 7, 236}, {5, 7, 62}};
    for (auto const& s : steps)
    {
      int const i = s[0], h = s[1], c = s[2];
      for (auto [x, y] : {std::pair{xR + i, yB + h}, std::pair{xL - i, yT - h}, std::pair{xR + h, yT - i},
                          std::pair{xL - h, yB + i}})
        EXPECT_EQ(d.Coverage(x, y), c) << "step " << i;
      for (auto [x, y] : {std::pair{xR + i, yB + h - 1}, std::pair{xL - i, yT - h + 1},
                          std::pair{xR + h - 1, yT - i}, std::pair{xL - h + 1, yB + i}})
        EXPECT_EQ(d.Coverage(x, y), 255 - c) << "step " << i;
    }
    Trace const tail(d.trace.end() - 4, d.trace.end());
    EXPECT_EQ(tail, (Trace{{xR + 6, yB + 6, 74}, {xR + 6, yT - 6, 74}, {xL - 6, yB + 6, 74}, {xL - 6, yT - 6, 74}}));
    EXPECT_EQ(d.trace[d.trace.size() - 5].coverage, 255 - 62);
  }

  // Radius 5, the arc through pixel centres.
  {
    auto const d = Draw<Op>({0, 0, 12, 10}, 5);
    EXPECT_EQ(d.Coverage(10, 10), 0);
    EXPECT_EQ(d.Coverage(10, 9), 255);
  }

  // An even width with a large radius: xL = xR, empty top and bottom runs, nothing twice.
  {
    auto const d = Draw<Op>({4, 2, 14, 40}, 30);
    EXPECT_TRUE(d.replayed);
    for (auto const& [p, n] : d.counts)
      EXPECT_EQ(n, 1) << p.first << ", " << p.second;
    EXPECT_EQ(d.Coverage(9, 2), 255);
    EXPECT_EQ(d.Coverage(9, 40), 255);
    Trace middle;
    for (Touch const& t : d.trace)
      if (t.x == 9)
        middle.push_back(t);
    EXPECT_EQ(middle, (Trace{{9, 40, 255}, {9, 2, 255}})); // only the end pixels (xR, y2), (xR, y1)
  }

  // One pixel wide: the inner column twice, the ends three times; one high likewise; a single pixel four times;
  // two pixels wide as radius 0.
  {
    auto const d = Draw<Op>({7, 3, 7, 9}, 4);
    EXPECT_TRUE(d.replayed);
    for (int y = 3; y <= 9; ++y)
      EXPECT_EQ(d.Count(7, y), y == 3 || y == 9 ? 3 : 2) << y;
    EXPECT_EQ(d.counts.size(), 7u);
    auto const h = Draw<Op>({3, 7, 9, 7}, 4);
    for (int x = 3; x <= 9; ++x)
      EXPECT_EQ(h.Count(x, 7), x == 3 || x == 9 ? 3 : 2) << x;
    auto const one = Draw<Op>({5, 5, 5, 5}, 9);
    EXPECT_TRUE(one.replayed);
    EXPECT_EQ(one.Count(5, 5), 4);
    EXPECT_EQ(one.counts.size(), 1u);
    EXPECT_EQ(Draw<Op>({3, 3, 4, 12}, 6).trace, Draw<Op>({3, 3, 4, 12}, 0).trace);
  }
}

TYPED_TEST(MRasterRoundOutlineOps, ColourAlphaZeroLeavesTheBitmapAsItWas)
{
  using Op = TypeParam;
  for (int radius : {0, 1, 3, 8})
  {
    auto const d = Draw<Op>({1, 2, 40, 30}, radius, MColor(17, 240, 99, 0));
    EXPECT_FALSE(d.trace.empty());
    EXPECT_TRUE(d.after == d.before) << radius;
  }
}

TYPED_TEST(MRasterRoundOutlineOps, ClippedEqualsUnclippedRestrictedAndTheCanaryStays)
{
  using Op = TypeParam;
  // A 1-px canary frame around a 62 × 62 clip, shapes reaching past it; clips through corners, runs starting or
  // ending outside, rows and columns outside (left and top runs skipped whole).
  struct Case
  {
    MRectT<int> r;
    int radius;
    MRectT<int> clip;
  };
  Case const cases[] = {
      {{-5, -4, 70, 68}, 9, {1, 1, 62, 62}},  {{3, 3, 50, 40}, 8, {1, 1, 6, 6}},   {{3, 3, 50, 40}, 8, {40, 30, 62, 62}},
      {{3, 3, 50, 40}, 12, {10, 1, 30, 62}},  {{3, 3, 50, 40}, 12, {4, 4, 49, 39}}, {{3, 3, 50, 40}, 0, {5, 2, 20, 20}},
      {{3, 3, 50, 40}, 5, {20, 10, 30, 20}},  {{3, 3, 50, 40}, 30, {45, 1, 62, 10}}, {{0, 0, 63, 63}, 31, {2, 2, 61, 61}},
  };
  for (Case const& c : cases)
  {
    Drawn<Op> const all(64, 64, c.r, c.radius, Strong, Whole, 7);
    Drawn<Op> const part(64, 64, c.r, c.radius, Strong, c.clip, 7);
    EXPECT_TRUE(part.replayed);
    Trace expected;
    for (Touch const& t : all.trace)
      if (t.x >= c.clip.left && t.x <= c.clip.right && t.y >= c.clip.top && t.y <= c.clip.bottom)
        expected.push_back(t);
    EXPECT_EQ(part.trace, expected) << c.clip.left << ", " << c.clip.top << ", " << c.clip.right << ", " << c.clip.bottom;
    int wrong = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
      {
        bool const inside = x >= c.clip.left && x <= c.clip.right && y >= c.clip.top && y <= c.clip.bottom;
        std::size_t const i = std::size_t(y) * 64 + x;
        wrong += !(part.after[i] == (inside ? all.after[i] : all.before[i]));
      }
    EXPECT_EQ(wrong, 0) << c.clip.left << ", " << c.clip.top;
  }
}

TYPED_TEST(MRasterRoundOutlineOps, TheDispatcherSendsItsValueToThisInstance)
{
  using Op = TypeParam;
  MColor const colour(120, 200, 30, 170);
  auto const d = Drawn<Op>(64, 64, {3, 5, 60, 44}, 11, colour, Whole, 3);
  MBitmap b(MVector2DT<int>(64, 64));
  std::copy(d.before.begin(), d.before.end(), b.GetPixels());
  MDrawerToMBitmap(b).RoundRectangle(MRectT<int>(60, 44, 3, 5), 11, colour, Op::Value);
  EXPECT_TRUE(std::equal(d.after.begin(), d.after.end(), b.GetPixels()));
  EXPECT_TRUE(d.replayed);
}

TEST(MRasterRoundOutlineOps, TheSevenRulesAtFullStrength)
{
  auto pixelAfter = [](auto op, MColor start, MRectT<int> r, int x, int y)
  {
    MBitmap b(MVector2DT<int>(16, 16));
    b.Fill(start);
    MRaster::RoundRectangle(MRasterSurface{b.GetPixels(), 16, 16, 16, MRectT<int>(0, 0, 15, 15)}, r, 0, op);
    return b.GetPixel(x, y);
  };
  MRectT<int> const r(2, 2, 9, 8);
  // (5, 2) is written once, the radius-0 corner (2, 2) twice.
  EXPECT_EQ(pixelAfter(MColorOp::LightenOp(200, 10, 10), MColor(0, 0, 0, 77), r, 5, 2), MColor(200, 200, 200, 77));
  EXPECT_EQ(pixelAfter(MColorOp::DarkenOp(200, 10, 10), MColor(0, 0, 0, 77), r, 5, 2), MColor(0, 0, 0, 77));
  EXPECT_EQ(pixelAfter(MColorOp::DifferenceOp(100, 100, 100), MColor(30, 150, 100, 9), r, 5, 2), MColor(70, 0, 0, 9));
  EXPECT_EQ(pixelAfter(MColorOp::DifferenceOp(100, 100, 100), MColor(30, 150, 100, 9), r, 2, 2),
            MColor(30, 100, 100, 9));

  // The rules at their edges (one write at coverage 255, alpha 255).
  auto once = [&](auto op, MColor start) { return pixelAfter(op, start, r, 5, 2); };
  // IncContrast: k = 0 gives the factor 17, the quotient clamped to −127 … 128.
  EXPECT_EQ(once(MColorOp::IncContrastOp(0, 0, 0), MColor(255, 0, 130, 1)), MColor(255, 0, 178, 1));
  EXPECT_EQ(once(MColorOp::IncContrastOp(255, 255, 255), MColor(255, 0, 130, 1)), MColor(255, 0, 130, 1));
  // DecContrast: k = 0 pulls every channel to 127, k = 255 changes nothing.
  EXPECT_EQ(once(MColorOp::DecContrastOp(0, 0, 0), MColor(255, 0, 130, 1)), MColor(127, 127, 127, 1));
  EXPECT_EQ(once(MColorOp::DecContrastOp(255, 255, 255), MColor(255, 0, 130, 1)), MColor(255, 0, 130, 1));
  // LightenByContrast: k = 255 stores 255 without dividing; k = 100 gives v = 100, d × 255 / 155.
  EXPECT_EQ(once(MColorOp::LightenByContrastOp(255, 255, 255), MColor(0, 10, 200, 1)), MColor(255, 255, 255, 1));
  EXPECT_EQ(once(MColorOp::LightenByContrastOp(100, 100, 100), MColor(0, 10, 200, 1)), MColor(0, 16, 255, 1));
  // DarkenByContrast with d < v: (d − v) × 255 / (255 − v) is negative, divided toward zero, clamped to 0;
  // k = 0 gives v = 255, which stores 0.
  EXPECT_EQ(once(MColorOp::DarkenByContrastOp(100, 100, 100), MColor(50, 200, 255, 1)), MColor(0, 114, 255, 1));
  EXPECT_EQ(once(MColorOp::DarkenByContrastOp(0, 0, 0), MColor(50, 200, 255, 1)), MColor(0, 0, 0, 1));
  // Lighten and Darken on P = 0: every channel becomes N; a black colour lightens by nothing, a full one to white.
  EXPECT_EQ(once(MColorOp::LightenOp(0, 0, 0), MColor(0, 0, 0, 1)), MColor(0, 0, 0, 1));
  EXPECT_EQ(once(MColorOp::LightenOp(0, 0, 255), MColor(0, 0, 0, 1)), MColor(255, 255, 255, 1));
  EXPECT_EQ(once(MColorOp::DarkenOp(0, 0, 0), MColor(0, 0, 0, 1)), MColor(0, 0, 0, 1));
}

TEST(MRasterRoundOutlineOps, EveryWriteAgreesWithTheModelOfTheColourOperations)
{
  // Outlines of radius ≥ 1 process each pixel once, so each written pixel's before, colour and coverage give its
  // after; the model recomputes all of them from the rule table.
  std::ostringstream input;
  std::vector<MColor> results;
  std::mt19937 random(24201);
  auto run = [&](auto prototype)
  {
    using Op = decltype(prototype);
    for (int i = 0; i < 6; ++i)
    {
      unsigned const w = random();
      MColor colour = MColor::FromWord(w);
      if (i == 0)
        colour.A = 255;
      if (i == 1)
        colour = MColor(0, 255, static_cast<unsigned char>(w & 255), 255);
      int const radius = 1 + int(random() % 20);
      Drawn<Op> const d(48, 48, {int(random() % 6), int(random() % 6), 40 + int(random() % 7), 30 + int(random() % 17)},
                        radius, colour, MRectT<int>(0, 0, 47, 47), unsigned(random()));
      for (Touch const& t : d.trace)
      {
        MColor const p = d.before[std::size_t(t.y) * 48 + t.x];
        input << "shape " << int(Op::Value) << ' ' << int(p.R) << ' ' << int(p.G) << ' ' << int(p.B) << ' '
              << int(p.A) << ' ' << int(colour.R) << ' ' << int(colour.G) << ' ' << int(colour.B) << ' '
              << int(colour.A) << ' ' << t.coverage << '\n';
        results.push_back(d.after[std::size_t(t.y) * 48 + t.x]);
      }
    }
  };
  run(MColorOp::LightenOp());
  run(MColorOp::DarkenOp());
  run(MColorOp::DifferenceOp());
  run(MColorOp::IncContrastOp());
  run(MColorOp::DecContrastOp());
  run(MColorOp::LightenByContrastOp());
  run(MColorOp::DarkenByContrastOp());
  if (!MPythonOracle::IsConfigured())
    VH_SKIP_OR_FAIL("Python oracle not configured");
  MPythonOracle oracle("tests/gui/raster/colorop_model.py");
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  std::size_t wrong = 0;
  for (MColor const& got : results)
  {
    int r = 0, g = 0, b = 0, a = 0;
    ASSERT_TRUE(static_cast<bool>(lines >> r >> g >> b >> a));
    wrong += !(got == MColor(static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                             static_cast<unsigned char>(b), static_cast<unsigned char>(a)));
  }
  EXPECT_EQ(wrong, 0u) << "of " << results.size();
}

namespace
{
  /// Counts the writes per pixel of one outline seen through tiles of one canvas (only those that can meet the
  /// outline); reports the writes, the pixels written twice and those outside the rectangle.
  struct Census
  {
    long long processed = 0, twice = 0, outside = 0;
  };

  struct CountingOp
  {
    MColor Color;
    std::vector<MColor*>* Touched = nullptr;
    void ProcessShapePixel(MColor& pixel, unsigned char) const
    {
      if (pixel.R++ == 0)
        Touched->push_back(&pixel);
    }
  };

  Census Count(long long w, long long h, int radius, std::vector<MColor>& tile, int n)
  {
    Census census;
    std::vector<MColor*> touched;
    MRasterSurface const surface{tile.data(), n, n, n, MRectT<int>(0, 0, n - 1, n - 1)};
    for (long long ty = -2; ty <= h + 2; ty += n)
      for (long long tx = -2; tx <= w + 2; tx += n)
      {
        // Only tiles reaching within 3 px of the border (the runs) or into a corner's square of side r + 3 (an arc).
        bool const nearX = tx <= 3 || tx + n - 1 >= w - 3, nearY = ty <= 3 || ty + n - 1 >= h - 3;
        bool const cornerX = tx <= radius + 3 || tx + n - 1 >= w - radius - 3;
        bool const cornerY = ty <= radius + 3 || ty + n - 1 >= h - radius - 3;
        if (!nearX && !nearY && !(cornerX && cornerY))
          continue;
        MRectT<int> const r(int(-tx), int(-ty), int(w - tx), int(h - ty));
        MRaster::RoundRectangle(surface, r, radius, CountingOp{MColor(), &touched});
        for (MColor* p : touched)
        {
          long long const i = p - tile.data(), x = tx + i % n, y = ty + i / n;
          census.processed += p->R;
          census.twice += p->R > 1;
          census.outside += x < 0 || y < 0 || x > w || y > h;
          p->R = 0;
        }
        touched.clear();
      }
    return census;
  }
} // namespace

TEST(MRasterRoundOutlineOps, ThePropertiesOfTheArcWalk)
{
  // No pixel twice and every pixel inside the rectangle, for every radius up to 1024 and seeded ones to 24764 (the
  // rectangle 2r + 37 wide and 2r + 23 high, so straight runs lie between the arcs).
  std::vector<int> radii;
  for (int r = 1; r <= 1024; ++r)
    radii.push_back(r);
  std::mt19937 random(24764);
  for (int i = 0; i < 4; ++i)
    radii.push_back(1025 + int(random() % (4095 - 1025)));
  for (int i = 0; i < 4; ++i)
    radii.push_back(4096 + int(random() % (24764 - 4096)));
  radii.push_back(4095);
  radii.push_back(24764);
  int const n = 1024;
  std::vector<MColor> tile(std::size_t(n) * n);
  for (int r : radii)
  {
    Census const c = Count(2LL * r + 37, 2LL * r + 23, r, tile, n);
    ASSERT_EQ(c.twice, 0) << "radius " << r;
    if (r < 4096)
    {
      ASSERT_EQ(c.outside, 0) << "radius " << r;
    }
    ASSERT_GT(c.processed, 8LL * r) << "radius " << r;
  }
  // From 4096 the first step's root rounds to r: its coverage-0 main pixels lie one pixel outside.
  EXPECT_EQ(MRaster::Detail::Arc(4096, 1).t, 4097);
  EXPECT_EQ(MRaster::Detail::Arc(4096, 1).c, 0u);

  // For 2 ≤ r < 4096 the first step continues the runs: H = r, its main pixel (xR + 1, y2) next to the run's end.
  for (int r = 2; r < 4096; ++r)
    ASSERT_EQ(MRaster::Detail::Arc(r, 1).t, r) << r;

  // Main and inner coverage of every step add to 255: the trace of each step is 8 main pixels and, unless the main
  // coverage is 255, 8 inner ones (4 at a closing step with I < H).
  for (int r = 2; r <= 300; ++r)
  {
    std::vector<MColor> pixels(std::size_t(2 * r + 1) * (2 * r + 1));
    Trace log;
    int const side = 2 * r + 1;
    MRaster::RoundRectangle(MRasterSurface{pixels.data(), side, side, side, MRectT<int>(0, 0, side - 1, side - 1)},
                            MRectT<int>(0, 0, 2 * r, 2 * r), r,
                            MRasterTest::RecordingOp{MColor(), pixels.data(), side, &log});
    ASSERT_GE(log.size(), 4u);
    std::size_t i = 4; // the end pixels; the runs are empty
    for (int u = 1; i < log.size(); ++u)
    {
      MRaster::Detail::ArcStep const a = MRaster::Detail::Arc(r, u);
      bool const closing = u + 1 >= a.t;
      std::size_t const mains = closing && u >= a.t ? 4 : 8;
      ASSERT_LE(i + mains, log.size()) << r;
      for (std::size_t k = 0; k < mains; ++k)
        ASSERT_EQ(unsigned(log[i + k].coverage), a.c) << r << " step " << u;
      i += mains;
      if (mains == 8 && a.c != 255)
      {
        std::size_t const inners = closing ? 4 : 8;
        ASSERT_LE(i + inners, log.size()) << r;
        for (std::size_t k = 0; k < inners; ++k)
          ASSERT_EQ(unsigned(log[i + k].coverage) + a.c, 255u) << r << " step " << u;
        i += inners;
      }
      if (closing)
      {
        ASSERT_EQ(i, log.size()) << r;
      }
    }
  }
}
