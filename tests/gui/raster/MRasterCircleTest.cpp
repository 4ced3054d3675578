// The circle outline: the coverage tables of the small radii, the pixel counts and single processing of every
// radius up to 2048 and beyond, the documented duplicates at 24765, symmetry and the coverage split, clipping and a
// canary border, hostile centres and radii near the int limits, every operation through the dispatcher, and two
// Python models (float32 traces, exact coverage maps).

#include "gui/raster/MRasterCircle.h"

#include "MRasterTestOps.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using MRasterTest::RecordingOp;
using MRasterTest::Touch;

namespace
{
  using Trace = std::vector<Touch>;
  using Map = std::map<std::pair<int, int>, int>; // offset → coverage

  struct Canvas
  {
    Canvas(int w, int h) : pixels(std::size_t(w) * h), surface{pixels.data(), w, h, w, MRectT<int>(0, 0, w - 1, h - 1)}
    {
    }
    std::vector<MColor> pixels;
    MRasterSurface surface;

    Trace Draw(MVector2DT<int> centre, int radius)
    {
      Trace log;
      MRaster::Circle(surface, centre, radius, RecordingOp{MColor(), pixels.data(), surface.Stride, &log});
      return log;
    }
  };

  /// The unclipped trace of `radius` as a map of offsets (the last coverage where a pixel comes twice).
  Map Offsets(int radius)
  {
    Canvas canvas(2 * radius + 1, 2 * radius + 1);
    Map m;
    for (Touch const& t : canvas.Draw({radius, radius}, radius))
      m[{t.x - radius, t.y - radius}] = t.coverage;
    return m;
  }

  std::string Text(Trace const& t)
  {
    std::string s;
    for (Touch const& p : t)
      s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")=" + std::to_string(p.coverage) + " ";
    return s;
  }

  /// Counts how often each pixel is processed; remembers the pixels so they can be reset.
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

  struct Census
  {
    long long processed = 0;
    long long twice = 0;
  };

  /// The whole circle seen through 1024-pixel tiles of one canvas (only tiles that meet the ring r ± 2).
  Census Count(int radius, Canvas& tile)
  {
    int const n = tile.surface.Width;
    Census census;
    std::vector<MColor*> touched;
    // Near the axes float32 rounding can put an outer pixel at ±(r + 1), just outside the square of side 2r + 1.
    for (long long ty = -radius - 2; ty <= radius + 2; ty += n)
      for (long long tx = -radius - 2; tx <= radius + 2; tx += n)
      {
        // Nearest and farthest points of the tile from the centre.
        auto nearest = [&](long long a) { return a > 0 ? a : (a + n - 1 < 0 ? a + n - 1 : 0); };
        auto farthest = [&](long long a) { return std::max(std::llabs(a), std::llabs(a + n - 1)); };
        double const dn = std::hypot(double(nearest(tx)), double(nearest(ty)));
        double const df = std::hypot(double(farthest(tx)), double(farthest(ty)));
        if (dn > radius + 2 || df < radius - 2)
          continue;
        MRaster::Circle(tile.surface, MVector2DT<int>(int(-tx), int(-ty)), radius, CountingOp{MColor(), &touched});
        for (MColor* p : touched)
        {
          census.processed += p->R;
          census.twice += p->R > 1;
          p->R = 0;
        }
        touched.clear();
      }
    return census;
  }
} // namespace

TEST(MRasterCircle, TheSmallRadiiGiveTheirTables)
{
  // Radius 0: the centre four times at 255; a centre outside the clip changes nothing.
  Canvas canvas(21, 21);
  EXPECT_EQ(canvas.Draw({10, 10}, 0), (Trace{{10, 10, 255}, {10, 10, 255}, {10, 10, 255}, {10, 10, 255}}));
  canvas.surface.Clip = MRectT<int>(0, 0, 9, 20);
  EXPECT_TRUE(canvas.Draw({10, 10}, 0).empty());

  // Quadrant p ≥ 0, q ≥ 0 of each radius (symmetry is checked below), and the pixel count.
  struct Case
  {
    int radius;
    Map quadrant;
    std::size_t pixels;
  };
  Case const cases[] = {
      {1, {{{0, 1}, 255}, {{1, 0}, 255}, {{1, 1}, 0}}, 8},
      {2, {{{0, 2}, 255}, {{2, 0}, 255}, {{1, 2}, 186}, {{2, 1}, 186}, {{1, 1}, 69}}, 16},
      {4,
       {{{0, 4}, 255},
        {{4, 0}, 255},
        {{1, 4}, 222},
        {{4, 1}, 222},
        {{1, 3}, 33},
        {{3, 1}, 33},
        {{2, 4}, 118},
        {{4, 2}, 118},
        {{2, 3}, 137},
        {{3, 2}, 137},
        {{3, 3}, 164}},
       40},
      {5,
       {{{0, 5}, 255},
        {{5, 0}, 255},
        {{1, 5}, 229},
        {{5, 1}, 229},
        {{1, 4}, 26},
        {{4, 1}, 26},
        {{2, 5}, 148},
        {{5, 2}, 148},
        {{2, 4}, 107},
        {{4, 2}, 107},
        {{3, 5}, 0},
        {{5, 3}, 0},
        {{3, 4}, 255},
        {{4, 3}, 255},
        {{4, 4}, 0}},
       56},
  };
  for (Case const& c : cases)
  {
    Canvas big(21, 21);
    Trace const t = big.Draw({10, 10}, c.radius);
    EXPECT_EQ(t.size(), c.pixels) << "radius " << c.radius;
    Map q;
    for (Touch const& p : t)
      if (p.x >= 10 && p.y >= 10)
        q[{p.x - 10, p.y - 10}] = p.coverage;
    EXPECT_EQ(q, c.quadrant) << "radius " << c.radius << ": " << Text(t);
  }

  // Radius 3 with Copy at alpha 255: the worked table of alphas (-1: untouched), each pixel written once.
  int const table[7][7] = {{-1, 60, 211, 255, 211, 60, -1}, {60, 195, 44, -1, 44, 195, 60},
                           {211, 44, -1, -1, -1, 44, 211},  {255, -1, -1, -1, -1, -1, 255},
                           {211, 44, -1, -1, -1, 44, 211},  {60, 195, 44, -1, 44, 195, 60},
                           {-1, 60, 211, 255, 211, 60, -1}};
  MBitmap b(MVector2DT<int>(9, 9));
  b.Fill(MColor(1, 2, 3, 77));
  MDrawerToMBitmap(b).Circle({4, 4}, 3, MColor(200, 100, 50, 255), MColorOp::Copy);
  for (int q = -3; q <= 3; ++q)
    for (int p = -3; p <= 3; ++p)
    {
      int const a = table[q + 3][p + 3];
      EXPECT_EQ(b.GetPixel(4 + p, 4 + q), a < 0 ? MColor(1, 2, 3, 77) : MColor(200, 100, 50, (unsigned char)a))
          << p << ", " << q;
    }
  Canvas three(9, 9);
  EXPECT_EQ(three.Draw({4, 4}, 3).size(), 32u);
}

TEST(MRasterCircle, RadiusZeroOneAndTransparentPixelsThroughTheOperations)
{
  MColor const base(10, 20, 30, 200);
  auto draw = [&](MColor start, int radius, MColor colour, MColorOp::Enum op)
  {
    MBitmap b(MVector2DT<int>(7, 7));
    b.Fill(start);
    MDrawerToMBitmap(b).Circle({3, 3}, radius, colour, op);
    return b;
  };
  // Add four times, Invert at full strength twice over (unchanged), Copy as once.
  EXPECT_EQ(draw(base, 0, MColor(9, 9, 9, 255), MColorOp::Add).GetPixel(3, 3), MColor(46, 56, 66, 200));
  EXPECT_EQ(draw(base, 0, MColor(0, 0, 0, 255), MColorOp::Invert).GetPixel(3, 3), base);
  EXPECT_EQ(draw(base, 0, MColor(5, 6, 7, 255), MColorOp::Copy).GetPixel(3, 3), MColor(5, 6, 7, 255));
  EXPECT_EQ(draw(base, 0, MColor(5, 6, 7, 255), MColorOp::Copy).GetPixel(3, 4), base);

  // Radius 1: the diagonals at coverage 0. Copy writes alpha 0; Overlay and Average colour alpha-0 pixels and keep
  // alpha 0; AlphaBlend leaves them.
  MColor const clear(10, 20, 30, 0), colour(200, 150, 100, 255);
  EXPECT_EQ(draw(base, 1, colour, MColorOp::Copy).GetPixel(2, 2), MColor(200, 150, 100, 0));
  EXPECT_EQ(draw(base, 1, colour, MColorOp::Copy).GetPixel(3, 2), colour);
  for (MColorOp::Enum op : {MColorOp::Overlay, MColorOp::Average})
  {
    MBitmap const b = draw(clear, 1, colour, op);
    EXPECT_EQ(b.GetPixel(4, 4), MColor(200, 150, 100, 0)) << int(op);
    EXPECT_EQ(b.GetPixel(3, 3), clear) << int(op);
  }
  EXPECT_EQ(draw(base, 1, colour, MColorOp::AlphaBlend).GetPixel(4, 2), base);
  // Colour alpha 0: AlphaBlend changes nothing at all; Copy makes every processed pixel the colour at alpha 0.
  MBitmap const none = draw(base, 3, MColor(200, 150, 100, 0), MColorOp::AlphaBlend);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x)
      EXPECT_EQ(none.GetPixel(x, y), base);
  EXPECT_EQ(draw(base, 3, MColor(200, 150, 100, 0), MColorOp::Copy).GetPixel(3, 0), MColor(200, 150, 100, 0));
  // A negative radius and the operations outside 1 … 26 draw nothing.
  for (auto [radius, op] : {std::pair{-1, MColorOp::Copy}, std::pair{-3, MColorOp::Add},
                            std::pair{2, MColorOp::Enum(0)}, std::pair{2, MColorOp::Enum(27)}})
  {
    MBitmap const b = draw(base, radius, colour, op);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 7; ++x)
        EXPECT_EQ(b.GetPixel(x, y), base) << radius << " " << int(op);
  }
}

TEST(MRasterCircle, SymmetricWithOuterAndInnerCoverageAddingTo255)
{
  for (int radius = 1; radius <= 300; radius += (radius < 40 ? 1 : 13))
  {
    Map const m = Offsets(radius);
    for (auto const& [o, c] : m)
    {
      auto [p, q] = o;
      for (std::pair<int, int> s : {std::pair{-p, q}, std::pair{p, -q}, std::pair{q, p}, std::pair{-q, -p}})
      {
        auto const it = m.find(s);
        ASSERT_TRUE(it != m.end() && it->second == c) << "radius " << radius << " at " << p << ", " << q;
      }
    }
    // Column p (1 ≤ p, rows q ≥ p): the outer and inner pixel of a step, consecutive, adding to 255; a lone diagonal
    // pixel ends the octant.
    for (int p = 1;; ++p)
    {
      std::vector<std::pair<int, int>> column;
      for (int q = p; q <= radius; ++q)
        if (auto const it = m.find({p, q}); it != m.end())
          column.push_back({q, it->second});
      if (column.empty())
        break;
      if (column.size() == 1)
      {
        EXPECT_EQ(column[0].first, p) << "radius " << radius;
        EXPECT_TRUE(m.find({p + 1, p + 1}) == m.end()) << "radius " << radius;
        break;
      }
      ASSERT_EQ(column.size(), 2u) << "radius " << radius << " column " << p;
      EXPECT_EQ(column[1].first, column[0].first + 1) << "radius " << radius << " column " << p;
      EXPECT_EQ(column[0].second + column[1].second, 255) << "radius " << radius << " column " << p;
    }
  }
}

TEST(MRasterCircle, ClippingKeepsEveryCoverageAndTouchesNothingOutside)
{
  // A clip through the outline: the clipped trace is the unclipped one without the pixels outside, same order.
  std::mt19937 random(25102);
  for (int i = 0; i < 300; ++i)
  {
    Canvas canvas(96, 96);
    MVector2DT<int> const centre(int(random() % 140) - 22, int(random() % 140) - 22);
    int const radius = int(random() % 70);
    Trace const all = canvas.Draw(centre, radius);
    int const cl = int(random() % 96), ct = int(random() % 96);
    MRectT<int> const clip(cl, ct, std::min(95, cl + int(random() % 50) - 3),
                           std::min(95, ct + int(random() % 50) - 3)); // some empty
    Trace expected;
    for (Touch const& p : all)
      if (p.x >= clip.left && p.x <= clip.right && p.y >= clip.top && p.y <= clip.bottom)
        expected.push_back(p);
    canvas.surface.Clip = clip;
    ASSERT_EQ(canvas.Draw(centre, radius), expected) << centre.x << ", " << centre.y << " r " << radius;
  }
  // A circle whose square holds the whole clip while the outline passes outside it, and one whose square misses.
  Canvas canvas(40, 40);
  canvas.surface.Clip = MRectT<int>(15, 15, 24, 24);
  EXPECT_TRUE(canvas.Draw({20, 20}, 12).empty());
  EXPECT_TRUE(canvas.Draw({60, 20}, 35).empty());

  // A canary border round the clip stays as it was, whatever the operation writes inside.
  MBitmap b(MVector2DT<int>(40, 40));
  b.Fill(MColor(7, 8, 9, 10));
  MDrawerToMBitmap drawer(b);
  b.SetClipRect(MRectT<int>(4, 4, 35, 35));
  for (int radius : {3, 10, 17, 25, 40})
    for (MColorOp::Enum op : {MColorOp::Copy, MColorOp::Add, MColorOp::Invert})
      drawer.Circle({20, 12}, radius, MColor(250, 0, 120, 255), op);
  int changed = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
    {
      bool const inside = x >= 4 && x <= 35 && y >= 4 && y <= 35;
      if (!inside)
        EXPECT_EQ(b.GetPixel(x, y), MColor(7, 8, 9, 10)) << x << ", " << y;
      else
        changed += !(b.GetPixel(x, y) == MColor(7, 8, 9, 10));
    }
  EXPECT_GT(changed, 100);
}

TEST(MRasterCircle, HostileCentresAndRadiiStayBoundedAndInsideTheClip)
{
  int const big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
  Canvas canvas(64, 64);
  auto const start = std::chrono::steady_clock::now();
  struct Case
  {
    MVector2DT<int> centre;
    int radius;
  };
  Case const cases[] = {{{32, 32}, big},       {{small, small}, big},
                        {{big, big}, big},     {{32 - big, 32}, big},
                        {{32, 32 - big}, big}, {{small, 32}, big},
                        {{big, 10}, 1000},     {{small + 5, 20}, 30},
                        {{40, 40}, 46341},     {{-1000000 + 30, 30}, 1000000},
                        {{30, 30}, small},     {{big, big}, 0}};
  std::size_t drawn = 0;
  for (Case const& c : cases)
  {
    Trace const t = canvas.Draw(c.centre, c.radius);
    drawn += t.size();
    for (Touch const& p : t)
      ASSERT_TRUE(p.x >= 0 && p.x < 64 && p.y >= 0 && p.y < 64);
  }
  EXPECT_GT(drawn, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)); // the plain walk takes minutes
  // The largest radius seen at its rightmost point and at its lowest: one is the other reflected in the diagonal.
  Trace const right = canvas.Draw({32 - big, 32}, big), low = canvas.Draw({32, 32 - big}, big);
  Map a, b;
  for (Touch const& p : right)
    a[{p.x, p.y}] = p.coverage;
  for (Touch const& p : low)
    b[{p.y, p.x}] = p.coverage;
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  // Wholly left of the bitmap near the int limit: nothing.
  EXPECT_TRUE(canvas.Draw({small + 5, 20}, 30).empty());
}

TEST(MRasterCircle, EveryRadiusUpTo2048ProcessesItsPixelsOnceInTheModelsCount)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  std::vector<int> radii;
  for (int r = 0; r <= 2048; ++r)
    radii.push_back(r);
  std::mt19937 random(24764);
  for (int i = 0; i < 6; ++i)
    radii.push_back(2049 + int(random() % (24764 - 2049)));
  radii.push_back(24764);
  std::ostringstream input;
  for (int r : radii)
    input << "count " << r << ' ' << r << '\n';
  MPythonOracle oracle("tests/gui/raster/circle_model.py");
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  Canvas tile(1024, 1024);
  for (int r : radii)
  {
    long long mr = 0, pixels = 0, w = 0;
    ASSERT_TRUE(static_cast<bool>(lines >> mr >> pixels >> w));
    ASSERT_EQ(mr, r);
    Census const c = Count(r, tile);
    ASSERT_EQ(c.processed, pixels) << "radius " << r;
    ASSERT_EQ(c.twice, r == 0 ? 1 : 0) << "radius " << r;
  }

  // Radius 24765, as documented: (±17512, ±17511) twice (255, then 254), (±17512, ±17512) untouched.
  Canvas window(8, 8);
  for (int sx : {1, -1})
    for (int sy : {1, -1})
    {
      MVector2DT<int> const centre(4 - sx * 17512, 4 - sy * 17512); // (±17512, ±17512) lands on (4, 4)
      Trace const t = window.Draw(centre, 24765);
      Trace twice;
      for (Touch const& p : t)
      {
        EXPECT_FALSE(p.x == 4 && p.y == 4);
        if (p.x == 4 && p.y == 4 - sy)
          twice.push_back(p);
      }
      EXPECT_EQ(twice, (Trace{{4, 4 - sy, 255}, {4, 4 - sy, 254}})) << sx << " " << sy;
    }
}

TEST(MRasterCircle, AgreesWithTheFloat32ModelAndTheExactOne)
{
  struct Case
  {
    MVector2DT<int> centre;
    int radius;
    MRectT<int> clip;
  };
  int const size = 150;
  std::vector<Case> cases;
  for (int r = 0; r <= 70; ++r)
  {
    cases.push_back({{75, 75}, r, {0, 0, size - 1, size - 1}});
    // The square r + 1 about the centre fits the clip exactly, and by one pixel it does not.
    cases.push_back({{r + 1, r + 1}, r, {0, 0, 2 * r + 2, 2 * r + 2}});
    cases.push_back({{r + 1, r + 1}, r, {0, 0, 2 * r + 1, 2 * r + 2}});
  }
  std::mt19937 random(128);
  for (int i = 0; i < 200; ++i)
  {
    int const cl = int(random() % size), ct = int(random() % size);
    cases.push_back(
        {{int(random() % 220) - 35, int(random() % 220) - 35},
         int(random() % 120) - 3,
         {cl, ct, std::min(size - 1, cl + int(random() % 90) - 2), std::min(size - 1, ct + int(random() % 90) - 2)}});
  }
  // Large radii seen through windows near the axes and the diagonal.
  cases.push_back({{75 - 46341, 75}, 46341, {0, 0, size - 1, size - 1}});
  cases.push_back({{75 - 70711, 75 - 70711}, 100000, {0, 0, size - 1, size - 1}});
  cases.push_back({{75, 75 - 1000000}, 1000000, {0, 0, size - 1, size - 1}});
  cases.push_back({{75 - 707106, 75 - 707107}, 1000000, {0, 0, size - 1, size - 1}});
  std::ostringstream input;
  for (Case const& c : cases)
    input << "trace " << c.centre.x << ' ' << c.centre.y << ' ' << c.radius << ' ' << c.clip.left << ' ' << c.clip.top
          << ' ' << c.clip.right << ' ' << c.clip.bottom << '\n';
  std::vector<int> const exactRadii = {1, 2, 3, 4, 5, 6, 7, 10, 17, 31, 64, 100, 257, 1000, 2048};
  for (int r : exactRadii)
    input << "exact " << r << '\n';
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MPythonOracle oracle("tests/gui/raster/circle_model.py");
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  std::size_t nonEmpty = 0;
  for (Case const& c : cases)
  {
    std::string line;
    ASSERT_TRUE(static_cast<bool>(std::getline(lines, line)));
    Trace expected;
    std::istringstream s(line);
    Touch p;
    while (s >> p.x >> p.y >> p.coverage)
      expected.push_back(p);
    nonEmpty += !expected.empty();
    Canvas canvas(size, size);
    canvas.surface.Clip = c.clip;
    ASSERT_EQ(canvas.Draw(c.centre, c.radius), expected) << c.centre.x << ", " << c.centre.y << " radius " << c.radius;
  }
  EXPECT_GT(nonEmpty, cases.size() / 3);
  // The exact coverage map within one level of ours, untouched pixels counting as 0.
  for (int r : exactRadii)
  {
    std::string line;
    ASSERT_TRUE(static_cast<bool>(std::getline(lines, line)));
    Map exact;
    std::istringstream s(line);
    int p = 0, q = 0, cov = 0;
    while (s >> p >> q >> cov)
      exact[{p, q}] = cov;
    Map const ours = Offsets(r);
    Map all = exact;
    all.insert(ours.begin(), ours.end());
    int worst = 0;
    for (auto const& entry : all)
    {
      std::pair<int, int> const& o = entry.first;
      int const a = ours.count(o) ? ours.at(o) : 0, b = exact.count(o) ? exact.at(o) : 0;
      worst = std::max(worst, std::abs(a - b));
    }
    EXPECT_LE(worst, 1) << "radius " << r;
  }
}

TEST(MRasterCircle, TheDispatcherSendsEveryOperationToItsRule)
{
  // The drawer's result equals the recorded trace replayed through the operation's own pixel rule.
  std::mt19937 random(2025);
  MColor const colour(220, 40, 160, 150);
  struct Case
  {
    MVector2DT<int> centre;
    int radius;
  };
  Case const cases[] = {{{16, 14}, 0}, {{16, 14}, 1}, {{16, 14}, 3}, {{16, 14}, 9}, {{30, 5}, 12}, {{-4, 20}, 18}};
  MRasterTest::ForEachOperation(
      [&](auto prototype)
      {
        using Op = decltype(prototype);
        for (Case const& c : cases)
        {
          MBitmap a(MVector2DT<int>(32, 28)), b(MVector2DT<int>(32, 28));
          MRasterTest::Randomise(a.GetPixels(), 32 * 28, random);
          std::copy(a.GetPixels(), a.GetPixels() + 32 * 28, b.GetPixels());
          MDrawerToMBitmap(a).Circle(c.centre, c.radius, colour, Op::Value);
          Canvas canvas(32, 28);
          for (Touch const& t : canvas.Draw(c.centre, c.radius))
            Op(colour).ProcessShapePixel(b.GetPixels()[t.y * 32 + t.x], static_cast<unsigned char>(t.coverage));
          int wrong = 0;
          for (int i = 0; i < 32 * 28; ++i)
            wrong += !(a.GetPixels()[i] == b.GetPixels()[i]);
          EXPECT_EQ(wrong, 0) << "operation " << int(Op::Value) << " radius " << c.radius;
        }
      });
}
