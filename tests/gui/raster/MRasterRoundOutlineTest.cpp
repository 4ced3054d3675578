// The rounded-rectangle outline: the arcs' coverages and order for the worked radii, the sides and closing pixels,
// clipping (the steps skipped outside the clip change nothing), far rectangles and radii, the dispatch of every
// operation, and a single-precision oracle that walks every step.

#include "gui/raster/MRasterRoundOutline.h"

#include "MRasterTestOps.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <limits>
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

  struct Canvas
  {
    Canvas(int w, int h) : pixels(std::size_t(w) * h), surface{pixels.data(), w, h, w, MRectT<int>(0, 0, w - 1, h - 1)}
    {
    }
    std::vector<MColor> pixels;
    MRasterSurface surface;

    Trace Draw(MRectT<int> r, int radius)
    {
      Trace log;
      MRaster::RoundRectangle(surface, r, radius, RecordingOp{MColor(), pixels.data(), surface.Stride, &log});
      return log;
    }
  };

  /// The touches strictly right of and below (cx, cy), as offsets from it.
  Trace Quadrant(Trace const& t, int cx, int cy)
  {
    Trace q;
    for (Touch const& p : t)
      if (p.x > cx && p.y > cy)
        q.push_back({p.x - cx, p.y - cy, p.coverage});
    return q;
  }

  std::string Text(Trace const& t)
  {
    std::string s;
    for (Touch const& p : t)
      s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")=" + std::to_string(p.coverage) + " ";
    return s;
  }
} // namespace

TEST(MRasterRoundOutline, ArcsShareCoverageAcrossTheCircle)
{
  struct Case
  {
    int radius;
    Trace bottomRight;
  };
  Case const cases[] = {
      {2, {{1, 2, 186}, {2, 1, 186}, {1, 1, 69}}},
      {3, {{1, 3, 211}, {3, 1, 211}, {1, 2, 44}, {2, 1, 44}, {2, 3, 60}, {3, 2, 60}, {2, 2, 195}}},
      {5,
       {{1, 5, 229},
        {5, 1, 229},
        {1, 4, 26},
        {4, 1, 26},
        {2, 5, 148},
        {5, 2, 148},
        {2, 4, 107},
        {4, 2, 107},
        {3, 5, 0},
        {5, 3, 0},
        {3, 4, 255},
        {4, 3, 255},
        {4, 4, 0}}},
  };
  for (Case const& c : cases)
  {
    Canvas canvas(40, 40);
    MRectT<int> const r(4, 6, 30, 25);
    Trace const t = canvas.Draw(r, c.radius);
    Trace const q = Quadrant(t, r.right - c.radius, r.bottom - c.radius);
    EXPECT_EQ(q, c.bottomRight) << "radius " << c.radius << ": " << Text(q);
    // The other arcs are reflections: the top-left one mirrored in both axes carries the same coverages.
    Trace mirrored;
    for (Touch const& p : t)
      if (p.x < r.left + c.radius && p.y < r.top + c.radius)
        mirrored.push_back({r.left + c.radius - p.x, r.top + c.radius - p.y, p.coverage});
    EXPECT_EQ(mirrored, c.bottomRight) << "radius " << c.radius;
  }
}

TEST(MRasterRoundOutline, SidesClosingPixelsAndSmallRadii)
{
  Canvas canvas(16, 16);
  // (0, 0, 10, 6) with radius 100: effective radius 3; top and bottom sides 3 … 7, left and right sides row 3 only
  // (their runs are empty, the closing pixels give the row).
  Trace const t = canvas.Draw(MRectT<int>(0, 0, 10, 6), 100);
  Trace const head(t.begin(), t.begin() + 12);
  EXPECT_EQ(head, (Trace{{3, 0, 255},
                         {4, 0, 255},
                         {5, 0, 255},
                         {6, 0, 255},
                         {3, 6, 255},
                         {4, 6, 255},
                         {5, 6, 255},
                         {6, 6, 255},
                         {7, 6, 255},
                         {7, 0, 255},
                         {10, 3, 255},
                         {0, 3, 255}}))
      << Text(t);
  EXPECT_EQ(t, canvas.Draw(MRectT<int>(0, 0, 10, 6), 3));

  // (5, 5, 7, 7) radius 1: the four side pixels at 255, then the corners at 0; the centre untouched.
  EXPECT_EQ(canvas.Draw(MRectT<int>(5, 5, 7, 7), 1),
            (Trace{{6, 7, 255}, {6, 5, 255}, {7, 6, 255}, {5, 6, 255}, {7, 7, 0}, {7, 5, 0}, {5, 7, 0}, {5, 5, 0}}));
  // Radius 0, and a negative radius counted as 0: the sides meet at the corners, processed twice.
  Trace const square = canvas.Draw(MRectT<int>(1, 1, 3, 3), 0);
  EXPECT_EQ(square, (Trace{{1, 1, 255},
                           {2, 1, 255},
                           {1, 3, 255},
                           {2, 3, 255},
                           {1, 1, 255},
                           {1, 2, 255},
                           {3, 1, 255},
                           {3, 2, 255},
                           {3, 3, 255},
                           {3, 1, 255},
                           {3, 3, 255},
                           {1, 3, 255}}));
  EXPECT_EQ(canvas.Draw(MRectT<int>(1, 1, 3, 3), -7), square);

  // With an effective radius of 1 or more no pixel is processed twice.
  for (int radius : {1, 2, 3, 4, 5, 8, 13, 30})
    for (MRectT<int> r : {MRectT<int>(0, 0, 15, 15), MRectT<int>(2, 3, 14, 8), MRectT<int>(0, 0, 9, 15)})
    {
      Canvas big(16, 16);
      Trace const all = big.Draw(r, radius);
      std::set<std::pair<int, int>> seen;
      for (Touch const& p : all)
        EXPECT_TRUE(seen.insert({p.x, p.y}).second) << "radius " << radius << " at " << p.x << ", " << p.y;
    }
}

TEST(MRasterRoundOutline, ClippingSkipsPixelsAndStepsWithoutChangingTheRest)
{
  // The clipped trace is the unclipped one without the pixels outside, in the same order: also when whole arc
  // steps are skipped (a large radius seen through a small window) and for the right-edge straddle.
  struct Case
  {
    MRectT<int> r;
    int radius;
    MRectT<int> clip;
  };
  Case const cases[] = {
      {{2, 2, 50, 30}, 9, {0, 0, 40, 63}},         // straddling the right edge
      {{0, 0, 700, 600}, 280, {500, 30, 540, 70}}, // a window on the top-right arc
      {{0, 0, 700, 600}, 280, {10, 520, 60, 560}},   {{0, 0, 700, 600}, 280, {690, 250, 700, 300}},
      {{0, 0, 700, 600}, 280, {300, 200, 320, 240}}, // inside: nothing
  };
  for (Case const& c : cases)
  {
    Canvas canvas(701, 601);
    Trace const all = canvas.Draw(c.r, c.radius);
    Trace expected;
    for (Touch const& p : all)
      if (p.x >= c.clip.left && p.x <= c.clip.right && p.y >= c.clip.top && p.y <= c.clip.bottom)
        expected.push_back(p);
    canvas.surface.Clip = c.clip;
    EXPECT_EQ(canvas.Draw(c.r, c.radius), expected) << c.clip.left << ", " << c.clip.top;
  }

  // Far rectangles and the largest radius: defined, quick, and only the clip is touched.
  int const big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
  Canvas canvas(64, 64);
  for (MRectT<int> r : {MRectT<int>(small, small, big, big), MRectT<int>(-100000, 10, 100000, 200000),
                        MRectT<int>(10, 10, 53, 2000000000)})
  {
    Trace const t = canvas.Draw(r, big);
    for (Touch const& p : t)
      ASSERT_TRUE(p.x >= 0 && p.x < 64 && p.y >= 0 && p.y < 64);
  }
  // Two thousand million rows high, radius cut to 21: what the canvas shows is the top of a short one.
  EXPECT_EQ(canvas.Draw(MRectT<int>(10, 10, 53, 2000000000), big), canvas.Draw(MRectT<int>(10, 10, 53, 100), 21));
}

TEST(MRasterRoundOutline, TheDispatcherNormalisesAndSendsEveryOperationToItsRule)
{
  std::mt19937 random(24101);
  MColor const colour(220, 40, 160, 150);
  MRasterTest::ForEachOperation(
      [&](auto prototype)
      {
        using Op = decltype(prototype);
        MBitmap a(MVector2DT<int>(32, 28)), b(MVector2DT<int>(32, 28));
        MRasterTest::Randomise(a.GetPixels(), 32 * 28, random);
        std::copy(a.GetPixels(), a.GetPixels() + 32 * 28, b.GetPixels());
        MDrawerToMBitmap(a).RoundRectangle(MRectT<int>(30, 24, 2, 4), 6, colour, Op::Value);
        Canvas canvas(32, 28);
        Trace log;
        MRaster::RoundRectangle(canvas.surface, MRectT<int>(2, 4, 30, 24), 6,
                                RecordingOp{MColor(), canvas.pixels.data(), 32, &log});
        for (Touch const& t : log)
          Op(colour).ProcessShapePixel(b.GetPixels()[t.y * 32 + t.x], static_cast<unsigned char>(t.coverage));
        int wrong = 0;
        for (int i = 0; i < 32 * 28; ++i)
          wrong += !(a.GetPixels()[i] == b.GetPixels()[i]);
        EXPECT_EQ(wrong, 0) << "operation " << int(Op::Value);
      });

  // Radius 1 with Copy: the corners take the colour at alpha 0.
  MBitmap t(MVector2DT<int>(10, 10));
  t.Fill(MColor(1, 2, 3, 200));
  MDrawerToMBitmap(t).RoundRectangle(MRectT<int>(5, 5, 7, 7), 1, MColor(90, 80, 70, 255), MColorOp::Copy);
  EXPECT_EQ(t.GetPixel(5, 5), MColor(90, 80, 70, 0));
  EXPECT_EQ(t.GetPixel(6, 5), MColor(90, 80, 70, 255));
  EXPECT_EQ(t.GetPixel(6, 6), MColor(1, 2, 3, 200));
}

TEST(MRasterRoundOutline, AgreesWithTheSinglePrecisionOracle)
{
  struct Case
  {
    MRectT<int> r;
    int radius;
    MRectT<int> clip;
  };
  std::vector<Case> cases = {{{0, 0, 40, 40}, 2, {0, 0, 79, 79}},  {{0, 0, 40, 40}, 3, {0, 0, 79, 79}},
                             {{0, 0, 40, 40}, 5, {0, 0, 79, 79}},  {{0, 0, 40, 40}, 8, {0, 0, 79, 79}},
                             {{3, 7, 70, 50}, 30, {0, 0, 79, 79}}, {{3, 7, 70, 50}, 17, {20, 0, 60, 30}},
                             {{0, 0, 12, 10}, 3, {0, 0, 79, 79}},  {{0, 0, 12, 10}, 5, {0, 0, 79, 79}},
                             {{0, 0, 30, 30}, 8, {0, 0, 79, 79}},  {{0, 0, 10, 40}, 60, {0, 0, 79, 79}}};
  std::mt19937 random(242);
  for (int i = 0; i < 150; ++i)
  {
    int const x1 = int(random() % 80) - 10, y1 = int(random() % 80) - 10;
    int const x2 = x1 + int(random() % 70), y2 = y1 + int(random() % 70);
    int const cl = int(random() % 40), ct = int(random() % 40);
    cases.push_back(
        {{x1, y1, x2, y2}, int(random() % 40) - 3, {cl, ct, cl + int(random() % 40), ct + int(random() % 40)}});
  }
  std::ostringstream input;
  for (Case const& c : cases)
    input << c.r.left << ' ' << c.r.top << ' ' << c.r.right << ' ' << c.r.bottom << ' ' << c.radius << ' '
          << c.clip.left << ' ' << c.clip.top << ' ' << c.clip.right << ' ' << c.clip.bottom << '\n';
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MPythonOracle oracle("tests/gui/raster/round_outline_oracle.py");
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  for (Case const& c : cases)
  {
    std::string line;
    ASSERT_TRUE(static_cast<bool>(std::getline(lines, line)));
    Trace expected;
    std::istringstream s(line);
    Touch p;
    while (s >> p.x >> p.y >> p.coverage)
      expected.push_back(p);
    Canvas canvas(80, 80);
    canvas.surface.Clip = c.clip;
    ASSERT_EQ(canvas.Draw(c.r, c.radius), expected)
        << c.r.left << ", " << c.r.top << ", " << c.r.right << ", " << c.r.bottom << " radius " << c.radius;
  }
}
