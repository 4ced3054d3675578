// Hard-edged polygon and triangle fill: the filler's pixels for convex, concave, self-intersecting, degenerate and
// clipped polygons, the front ends' records, hostile coordinates, and the drawer's three dispatchers over all 26
// operations.

#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "gui/raster/MRasterPolygon.h"
#include "kernel/system/MDebugCheck.h"
#include "kernel/system/MException.h"
#include "MRasterTestOps.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace
{
  using P = MVector2DT<int>;
  using Pixels = std::set<std::pair<int, int>>; // (y, x)

  // Builds the integer polygon from a braced list, keeping point order and repeated points, since
  // both decide the direction and number of the edge records.
  MPolygonT<P> Polygon(std::vector<P> const& points)
  {
    MPolygonT<P> p;
    for (P q : points)
      p.Add(q);
    return p;
  }

  /// Fills through the member with the recording operation; fails the test on a pixel processed twice or
  /// outside the clip, or a coverage other than 255.
  template<class Point>
  Pixels Fill(MPolygonT<Point> const& polygon, MRectT<int> clip, int w = 64, int h = 64, P offset = P())
  {
    // The surface is as wide as its pitch, and the recording operation gets the same base pointer
    // and width. Callers must keep shapes inside w by h when their clip is larger than that, as
    // the clip alone bounds the Contains check below.
    std::vector<MColor> storage(std::size_t(w) * std::size_t(h));
    std::vector<MRasterTest::Touch> log;
    MRasterSurface s{storage.data(), w, h, w, clip};
    MRasterTest::RecordingOp op{MColor(), storage.data(), w, &log};
    MRaster::FillPolygon(s, polygon, offset, op);
    Pixels out;
    for (auto const& t : log)
    {
      EXPECT_EQ(t.coverage, 255);
      EXPECT_TRUE(s.Contains(t.x, t.y)) << t.x << "," << t.y;
      // A set refuses a second copy of a pair, so a failed insert is how a pixel processed twice
      // is noticed. Without this check an overlap would vanish in the returned set.
      EXPECT_TRUE(out.insert({t.y, t.x}).second) << "twice: " << t.x << "," << t.y;
    }
    return out;
  }
  Pixels Fill(std::vector<P> const& points, MRectT<int> clip = MRectT<int>(0, 0, 63, 63), int w = 64, int h = 64)
  {
    return Fill(Polygon(points), clip, w, h);
  }

  /// The pixels of one row as x ranges "a-b a-b".
  std::vector<std::pair<int, int>> Runs(Pixels const& p, int y)
  {
    // Relies on the set's (y, x) order: within a row x only rises, so a pixel either extends the
    // last run or starts a new one. Columns 0, 1, 2, 5 give {0, 2} and {5, 5}.
    std::vector<std::pair<int, int>> runs;
    for (auto [py, x] : p)
    {
      if (py != y)
        continue;
      if (!runs.empty() && runs.back().second == x - 1)
        runs.back().second = x;
      else
        runs.push_back({x, x});
    }
    return runs;
  }
  // All four borders are inclusive, as in the fill itself: Rect(0, 0, 10, 10) holds 11 * 11 = 121
  // pixels. A right or bottom below its partner gives an empty set.
  Pixels Rect(int l, int t, int r, int b)
  {
    Pixels p;
    for (int y = t; y <= b; ++y)
      for (int x = l; x <= r; ++x)
        p.insert({y, x});
    return p;
  }
  // Takes points as x, y and stores them as y, x, so tables can be written in the usual order and
  // still compare with what Fill returns.
  Pixels List(std::vector<P> const& points)
  {
    Pixels p;
    for (P q : points)
      p.insert({q.y, q.x});
    return p;
  }
  // Models clipping on a finished pixel set, with inclusive borders like those of the clip
  // rectangle. Comparing it with a clipped fill shows whether the clip changed which pixels belong
  // to the shape.
  Pixels Restrict(Pixels const& p, MRectT<int> c)
  {
    Pixels out;
    for (auto [y, x] : p)
      if (x >= c.left && x <= c.right && y >= c.top && y <= c.bottom)
        out.insert({y, x});
    return out;
  }
  std::vector<P> Reversed(std::vector<P> v)
  {
    std::reverse(v.begin(), v.end());
    return v;
  }

  /// The operation's pixel rule one pixel at a time (the fill's span loops must give the same).
  template<class Op>
  struct PerPixel
  {
    // The wrapper forwards just the single pixel call and reports None instead of the wrapped
    // operation's value, so it offers the filler no span form of that operation.
    static constexpr MColorOp::Enum Value = MColorOp::None;
    Op op;
    void ProcessShapePixel(MColor& p, unsigned char c) const { op.ProcessShapePixel(p, c); }
  };

  std::vector<P> const Square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  std::vector<P> const Star = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
  // The two diagonals cross at (5, 5) and split the shape into a left and a right triangle with
  // opposite winding, so a rule that accepted one sign would lose half of it.
  std::vector<P> const BowTie = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
  std::vector<P> const U = {{0, 0}, {3, 0}, {3, 6}, {7, 6}, {7, 0}, {10, 0}, {10, 9}, {0, 9}};
} // namespace

TEST(MRasterPolygon, ExamplesPaintTheirPixels)
{
  // The bottom bar starts at row 6 because the notch's lower edge counts as painted. Above it, in
  // rows 0 to 5, columns 4 to 6 stay open between the legs.
  Pixels const u = [] {
    Pixels p = Rect(0, 6, 10, 9);
    for (auto q : Rect(0, 0, 3, 5))
      p.insert(q);
    for (auto q : Rect(7, 0, 10, 5))
      p.insert(q);
    return p;
  }();
  // The slanted side is at x = 0.1 in row 1, and a span's start rounds up, so column 0 is painted
  // in row 0 alone and column 1 in all eleven rows.
  Pixels const thin = [] {
    Pixels p = Rect(1, 0, 1, 10);
    p.insert({0, 0});
    return p;
  }();
  // The table also fixes the degenerate rules. Two points at different heights paint a line,
  // because the edge is walked down and back up, while points that all share one row paint
  // nothing, since horizontal edges leave no record. In "two spikes" both spans of row 0 start at
  // column 1; the second moves on to column 2 so that no pixel is processed twice.
  struct Case
  {
    char const* name;
    std::vector<P> points;
    MRectT<int> clip;
    Pixels expected;
  } const cases[] = {
    {"square", Square, {0, 0, 63, 63}, Rect(0, 0, 10, 10)},
    {"square reversed", Reversed(Square), {0, 0, 63, 63}, Rect(0, 0, 10, 10)},
    {"square clipped", Square, {3, 2, 6, 5}, Rect(3, 2, 6, 5)},
    {"segment", {{0, 0}, {3, 6}}, {0, 0, 63, 63}, List({{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}, {3, 5}, {3, 6}})},
    {"thin triangle", {{0, 0}, {1, 10}, {1, 0}}, {0, 0, 63, 63}, thin},
    {"U", U, {0, 0, 63, 63}, u},
    {"two spikes", {{1, 0}, {6, 3}, {1, 0}, {4, 3}}, {0, 0, 63, 63},
     List({{1, 0}, {2, 0}, {2, 1}, {3, 1}, {3, 2}, {5, 2}, {4, 3}, {6, 3}})},
    {"spans left of the clip", Square, {20, 0, 30, 30}, {}},
    {"first row below the clip", {{0, 70}, {5, 70}, {5, 80}}, {0, 0, 63, 63}, {}},
    {"wholly above the clip", Square, {0, 20, 63, 63}, {}},
    {"no point", {}, {0, 0, 63, 63}, {}},
    {"one point", {{5, 5}}, {0, 0, 63, 63}, {}},
    {"one row", {{1, 5}, {9, 5}, {4, 5}}, {0, 0, 63, 63}, {}},
  };
  for (Case const& c : cases)
    EXPECT_EQ(Fill(c.points, c.clip), c.expected) << c.name;
}

TEST(MRasterPolygon, SelfIntersectingShapesFollowNonZeroWinding)
{
  Pixels const star = Fill(Star);
  // Row 7 holds the star's horizontal stroke from (0, 7) to (20, 7), hence the full run below, and
  // the centre pixel would be a hole under an even-odd rule.
  EXPECT_EQ(star.size(), 137u);
  EXPECT_TRUE(star.count({10, 10})) << "the centre, wound twice";
  EXPECT_EQ(Runs(star, 7), (std::vector<std::pair<int, int>>{{0, 20}}));
  EXPECT_EQ(Runs(star, 12), (std::vector<std::pair<int, int>>{{7, 13}}));
  // Reversing the points flips the sign of every winding number, which a non-zero test must not
  // notice.
  EXPECT_EQ(Fill(Reversed(Star)), star);

  Pixels const bow = Fill(BowTie);
  // Rows 0 to 4 paint 2, 4, 6, 8 and 10 pixels, row 5 paints 11, and rows 6 to 10 mirror the first
  // five: 30 + 11 + 30 = 71.
  EXPECT_EQ(bow.size(), 71u);
  auto const row5 = Runs(bow, 5); // two spans that touch: 0..5 and 6..10
  EXPECT_EQ(row5, (std::vector<std::pair<int, int>>{{0, 10}}));
}

TEST(MRasterPolygon, WideTriangleKeepsTheEdgeOrder)
{
  // Each slanted side moves 2000 columns per row, far more than the surface is wide. In row 9 they
  // are still at -2000 and 2000, so the row is full; in row 10 both arrive at column 0 and leave
  // one pixel.
  Pixels const p = Fill({{-20000, 0}, {20000, 0}, {0, 10}}, {0, 0, 39, 29}, 40, 30);
  Pixels expected = Rect(0, 0, 39, 9);
  expected.insert({10, 0});
  EXPECT_EQ(p, expected);
}

TEST(MRasterPolygon, TrianglesPaintTheSamePixelsInEveryOrder)
{
  // An empty exact set means that only the count is compared. The first count is 11 + 10 + ... + 1
  // = 66. With the clip, rows 3 to 8 keep 4, 4, 4, 3, 2 and 1 pixels, which makes 18.
  struct Case
  {
    std::vector<P> points;
    MRectT<int> clip;
    std::size_t count;
    Pixels exact;
  } const cases[] = {
    {{{0, 0}, {10, 0}, {0, 10}}, {0, 0, 63, 63}, 66, {}},
    {{{0, 0}, {10, 0}, {0, 10}}, {2, 3, 5, 20}, 18, {}},
    {{{0, 0}, {0, 0}, {3, 6}}, {0, 0, 63, 63}, 7, List({{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}, {3, 5}, {3, 6}})},
    {{{0, 0}, {4, 4}, {8, 8}}, {0, 0, 63, 63}, 9,
     List({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}})},
    {{{0, 0}, {8, 2}, {4, 1}}, {0, 0, 63, 63}, 3, List({{0, 0}, {4, 1}, {8, 2}})},
    {{{3, 3}, {3, 3}, {3, 3}}, {0, 0, 63, 63}, 0, {}},
  };
  for (Case const& c : cases)
  {
    std::vector<P> order = c.points;
    // next_permutation visits every order only when it starts from the sorted one, and it must use
    // the same comparison as the sort. Repeated points count as equal, so three equal points give
    // a single round.
    std::sort(order.begin(), order.end(), [](P a, P b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    Pixels first;
    bool haveFirst = false;
    do
    {
      // The bitmap starts with alpha 0 and the triangle is copied in opaque white, so a non-zero
      // alpha below marks a painted pixel.
      MBitmap bitmap(P(64, 64));
      bitmap.Fill(MColor(0, 0, 0, 0));
      bitmap.SetClipRect(c.clip);
      MDrawerToMBitmap drawer(bitmap);
      drawer.FillTriangle(order[0], order[1], order[2], MColor(255, 255, 255, 255), MColorOp::Copy);
      Pixels painted;
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
          if (bitmap.GetPixels()[y * 64 + x].A)
            painted.insert({y, x});
      EXPECT_EQ(painted.size(), c.count);
      if (!c.exact.empty())
      {
        EXPECT_EQ(painted, c.exact);
      }
      // The first order's result becomes the reference for the later ones, so cases without an
      // exact set are still held to the same pixels in every order.
      if (!haveFirst)
        first = painted;
      haveFirst = true;
      EXPECT_EQ(painted, first);
    } while (std::next_permutation(order.begin(), order.end(),
                                   [](P a, P b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }));
  }
}

TEST(MRasterPolygon, FrontEndsMakeTheirRecords)
{
  using MRaster::PolygonEdge;
  // Flattens each record to currentX, upperX, upperY, lowerX, lowerY, direction. currentX carries
  // 16 fraction bits, so column 10 reads 655360. The direction is 1 when the edge runs down the
  // rows in point order and -1 when it runs up; upper and lower are stored by height, whichever
  // point came first.
  auto records = [](auto const& polygon, P offset = P()) {
    MRaster::PolygonEdgeList edges;
    MRaster::AppendPolygonEdges(edges, polygon, offset);
    std::vector<std::vector<long long>> out;
    for (PolygonEdge const& e : edges)
      out.push_back({e.currentX, e.upperX, e.upperY, e.lowerX, e.lowerY, e.direction});
    return out;
  };
  using R = std::vector<std::vector<long long>>;
  // Closing edge first; the horizontal edge and the repeated point give nothing.
  EXPECT_EQ(records(Polygon({{0, 0}, {10, 0}, {10, 0}, {4, 7}})),
            (R{{0, 0, 0, 4, 7, -1}, {10 * 65536, 10, 0, 4, 7, 1}}));
  EXPECT_EQ(records(Polygon({{4, 7}, {10, 0}, {10, 0}, {0, 0}})),
            (R{{0, 0, 0, 4, 7, 1}, {10 * 65536, 10, 0, 4, 7, -1}}));
  // Two points give the same edge twice with opposite directions: the closing edge from (3, 6) up
  // to (0, 0), then the way down. The offset (2, -1) moves the ends to (2, -1) and (5, 5).
  EXPECT_EQ(records(Polygon({{0, 0}, {3, 6}}), P(2, -1)), (R{{2 * 65536, 2, -1, 5, 5, -1}, {2 * 65536, 2, -1, 5, 5, 1}}));
  EXPECT_TRUE(records(Polygon({})).empty());
  EXPECT_TRUE(records(Polygon({{5, 5}})).empty());

  // Double points: truncated after the offset, non-finite points left out, the rest saturated.
  auto doubles = [](std::vector<MVector2DT<double>> const& v) {
    MPolygonT<MVector2DT<double>> p;
    for (auto q : v)
      p.Add(q);
    return p;
  };
  // -0.5 + 1 = 0.5 becomes column 0. Truncating before the offset would give 0 + 1 = 1 instead.
  EXPECT_EQ(records(doubles({{-0.5, 0.0}, {-0.5, 5.0}, {3.0, 5.0}}), P(1, 0)),
            (R{{0, 0, 0, 4, 5, -1}, {0, 0, 0, 0, 5, 1}}));
  // The three heights differ as doubles but all become row 10, so every edge is horizontal and
  // leaves no record.
  EXPECT_TRUE(records(doubles({{0.0, 10.1}, {5.0, 10.9}, {9.0, 10.5}})).empty());
  // Truncation goes towards zero, so -0.9 and 0.9 both land on row 0. Rounding down would put them
  // on rows -1 and 0 and create edges.
  EXPECT_TRUE(records(doubles({{0.0, -0.9}, {5.0, 0.9}})).empty());
  double const nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // The points with a NaN or an infinity drop out and their neighbours are joined directly, which
  // leaves three points. 1e300 becomes INT_MAX and -1e300 becomes INT_MIN; the latter times 65536
  // needs the 64-bit currentX.
  EXPECT_EQ(records(doubles({{0.0, 0.0}, {nan, 3.0}, {2.0, inf}, {4.0, 1e300}, {-1e300, 2.0}})),
            (R{{0, 0, 0, -2147483648LL, 2, -1},
               {0, 0, 0, 4, INT_MAX, 1},
               {-2147483648LL * 65536, -2147483648LL, 2, 4, INT_MAX, -1}}));
}

TEST(MRasterPolygon, FillPolygonFTruncatesAfterTheOffset)
{
  MPolygonT<MVector2DT<double>> p;
  for (auto q : {MVector2DT<double>(-0.5, 0.2), MVector2DT<double>(2.9, 0.7), MVector2DT<double>(2.9, 3.5),
                 MVector2DT<double>(-0.5, 3.99)})
    p.Add(q);
  // With the offset, x runs from 0.5 to 3.9 and y from 1.2 to 4.99, which truncates to columns 0
  // to 3 and rows 1 to 4. The two upper points, at 1.2 and 1.7, share row 1.
  EXPECT_EQ(Fill(p, {0, 0, 63, 63}, 64, 64, P(1, 1)), Rect(0, 1, 3, 4));
}

TEST(MRasterPolygon, ClippedFillIsTheWholeFillRestricted)
{
  std::mt19937 random(131);
  // The range reaches past the 40 by 40 surface on all sides, so the unclipped reference fill also
  // has edges that enter and leave at its borders.
  std::uniform_int_distribution<int> coordinate(-8, 48), count(2, 9);
  for (int round = 0; round < 1500; ++round)
  {
    std::vector<P> points(std::size_t(count(random)));
    for (P& q : points)
      q = P(coordinate(random), coordinate(random));
    // The masks keep the corner within 0 to 31 for negative draws too (-8 & 31 is 24) and the
    // extent within 0 to 15. The clip therefore has at least one pixel and stays on the surface.
    int const l = coordinate(random) & 31, t = coordinate(random) & 31;
    MRectT<int> const clip(l, t, std::min(39, l + (coordinate(random) & 15)), std::min(39, t + (coordinate(random) & 15)));
    Pixels const whole = Fill(points, {0, 0, 39, 39}, 40, 40);
    ASSERT_EQ(Fill(points, clip, 40, 40), Restrict(whole, clip)) << "round " << round;
    ASSERT_EQ(Fill(Reversed(points), {0, 0, 39, 39}, 40, 40), whole) << "round " << round;
  }
  // The sub-pixel span whose start is the clip's left column.
  std::vector<P> const segment = {{21, -1}, {7, 40}};
  // In row 32 the segment is at 21 - 14 * 33 / 41, about 9.73, which lies left of the clip but
  // rounds up to column 10. Dropping spans by their unrounded position would lose this pixel.
  EXPECT_TRUE(Fill(segment, {10, 25, 25, 32}, 40, 40).count({32, 10}));
}

TEST(MRasterPolygon, RowsFarAboveTheClipStartOneRowAbove)
{
  // Random polygons over a tall range: the short cut (limit 0) must paint what the row-by-row walk paints.
  std::mt19937 random(7);
  // Heights start at -400 while the clip starts at row 10, so many edges have hundreds of rows to
  // pass before their first visible one.
  std::uniform_int_distribution<int> x(-10, 50), y(-400, 60), count(3, 8);
  long long const saved = MRaster::PolygonWalkLimit;
  int differ = 0;
  for (int round = 0; round < 500; ++round)
  {
    std::vector<P> points(std::size_t(count(random)));
    for (P& q : points)
      q = P(x(random), y(random));
    // The limit is far above the few hundred rows these polygons span, so this fill takes the
    // row-by-row walk. The same points are then filled with limit 0 for comparison.
    MRaster::PolygonWalkLimit = 1 << 30;
    Pixels const walked = Fill(points, {0, 10, 39, 39}, 40, 40);
    MRaster::PolygonWalkLimit = 0;
    Pixels const jumped = Fill(points, {0, 10, 39, 39}, 40, 40);
    // Differences are counted, not asserted here: a fatal assertion would leave the loop before
    // the shared limit is restored and change how later tests fill.
    differ += walked != jumped;
  }
  MRaster::PolygonWalkLimit = saved;
  EXPECT_EQ(differ, 0);
}

TEST(MRasterPolygon, HostileCoordinatesStayInsideAndFinish)
{
  // Near the int limits: nothing outside the clip, nothing twice (Fill checks), and no row walk of 2^31 rows.
  std::vector<std::vector<P>> const cases = {
    {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}},
    {{0, INT_MIN}, {30, 30}, {-5, INT_MAX}},
    {{INT_MAX, 0}, {INT_MIN, 1}, {INT_MAX, 2}},
    {{-40000, -3}, {40000, 5}, {0, 70000}},
    {{5, INT_MIN}, {6, INT_MIN + 1}, {5, INT_MAX}, {6, INT_MAX - 1}},
  };
  // The sides are 2^32 - 1 long, more than an int can hold, so a difference taken in int would
  // overflow. The square still has to cover the whole clip.
  EXPECT_EQ(Fill(cases[0]), Rect(0, 0, 63, 63));
  // The result is dropped on purpose, as the checks for stray and repeated pixels run inside Fill.
  for (auto const& c : cases)
    Fill(c);
  Pixels const tall = Fill(cases[1]);
  EXPECT_FALSE(tall.empty());
  // Huge offsets saturate instead of wrapping.
  EXPECT_EQ(Fill(Polygon(Square), {0, 0, 63, 63}, 64, 64, P(INT_MAX, 0)), Pixels());
  // The NaN point drops out, 1e30 becomes INT_MAX and -1e300 becomes INT_MIN. What remains is a
  // box from row 0 to 20 with a spike of no width going up column 0, which stays above the clip.
  MPolygonT<MVector2DT<double>> d;
  double const nan = std::numeric_limits<double>::quiet_NaN();
  for (auto q : {MVector2DT<double>(nan, 0), MVector2DT<double>(0, 0), MVector2DT<double>(1e30, 0),
                 MVector2DT<double>(1e30, 20), MVector2DT<double>(0, 20), MVector2DT<double>(0, -1e300)})
    d.Add(q);
  EXPECT_EQ(Fill(d, {0, 0, 63, 63}), Rect(0, 0, 63, 20));
}

TEST(MRasterPolygon, ManyRecordsSortOnTheHeap)
{
  // A comb of 5000 teeth: 10000 records, above the stack scratch of the merge sort.
  std::vector<P> points;
  // Each tooth adds an edge down and an edge back up to the next tooth. The heights cycle through
  // 1 to 7, so edges end on different rows while thousands of others stay active.
  for (int i = 0; i < 5000; ++i)
  {
    points.push_back(P(2 * i, 0));
    points.push_back(P(2 * i, 1 + (i % 7)));
  }
  points.push_back(P(9999, 10));
  points.push_back(P(0, 10));
  Pixels const p = Fill(points, {0, 0, 9999, 11}, 10000, 12);
  // Row 10 is the flat bottom of the comb, below all the teeth, so it must be one run without gaps
  // over the full width.
  EXPECT_EQ(Runs(p, 10), (std::vector<std::pair<int, int>>{{0, 9999}}));
  EXPECT_TRUE(p.count({0, 0}));
}

TEST(MRasterPolygon, EveryOperationTouchesEachPixelOnceInsideTheClip)
{
  // Invert at full strength: 255 - d wherever the star paints; a canary border outside the clip stays.
  std::vector<P> const star = {{12, 2}, {18, 21}, {2, 9}, {22, 9}, {6, 21}};
  // The star's tips reach column 2 and row 2, one pixel beyond the clip's left and top borders, so
  // the clip really cuts something off. The unclipped star fits the 30 by 30 surface.
  Pixels const expected = Restrict(Fill(star, {0, 0, 63, 63}, 30, 30), {3, 3, 26, 26});
  std::mt19937 random(3);
  MBitmap bitmap(P(30, 30));
  MRasterTest::Randomise(bitmap.GetPixels(), 900, random);
  std::vector<MColor> const before(bitmap.GetPixels(), bitmap.GetPixels() + 900);
  bitmap.SetClipRect(MRectT<int>(3, 3, 26, 26));
  MDrawerToMBitmap drawer(bitmap);
  MPolygonT<P> polygon = Polygon(star);
  drawer.FillPolygon(polygon, MColor(0, 0, 0, 255), MColorOp::Invert, P());
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
    {
      MColor const b = before[std::size_t(y * 30 + x)], a = bitmap.GetPixels()[y * 30 + x];
      if (expected.count({y, x}))
      {
        EXPECT_EQ(a.R, 255 - b.R);
        EXPECT_EQ(a.G, 255 - b.G);
        EXPECT_EQ(a.B, 255 - b.B);
      }
      else
      {
        // Outside the expected set the whole word is compared, alpha included, so a write that
        // changed nothing but alpha would show as well.
        EXPECT_EQ(a.GetWord(), b.GetWord()) << x << "," << y;
      }
    }

  // Every operation through all three dispatchers: exactly the member's pixels change, as the pixel rule changes them.
  MPolygonT<MVector2DT<double>> starF;
  // The fractions disappear in the truncation, so this star has the same whole points as the
  // integer one, also after a whole offset.
  for (P q : star)
    starF.Add(MVector2DT<double>(q.x + 0.25, q.y + 0.75));
  MRasterTest::ForEachOperation([&](auto o) {
    using Op = decltype(o);
    // The model is drawn with this wrapper and the target by the drawer, both in the same colour.
    // A span loop that departs from the pixel rule then shows up as a differing word.
    PerPixel<Op> const op{Op(MColor(200, 40, 90, 170))};
    for (int call = 0; call < 3; ++call)
    {
      // Both bitmaps start from identical noise, seeded by the operation's value. A failure can
      // thus be repeated for one operation without running those before it.
      MBitmap target(P(30, 30)), model(P(30, 30));
      std::mt19937 r{unsigned(Op::Value)};
      MRasterTest::Randomise(target.GetPixels(), 900, r);
      std::copy(target.GetPixels(), target.GetPixels() + 900, model.GetPixels());
      target.SetClipRect(MRectT<int>(3, 3, 26, 26));
      MDrawerToMBitmap d(target);
      MRasterSurface s{model.GetPixels(), 30, 30, 30, MRectT<int>(3, 3, 26, 26)};
      if (call == 0)
      {
        d.FillPolygon(polygon, MColor(200, 40, 90, 170), Op::Value, P(1, 0));
        MRaster::FillPolygon(s, polygon, P(1, 0), op);
      }
      else if (call == 1)
      {
        d.FillPolygonF(starF, MColor(200, 40, 90, 170), Op::Value, P(0, 1));
        MRaster::FillPolygon(s, starF, P(0, 1), op);
      }
      else
      {
        // The triangle has its own entry in the drawer but is held to the pixels of the general
        // fill for the same three points.
        d.FillTriangle(P(2, 2), P(27, 8), P(9, 28), MColor(200, 40, 90, 170), Op::Value);
        MRaster::FillPolygon(s, Polygon({{2, 2}, {27, 8}, {9, 28}}), P(), op);
      }
      int changed = 0;
      for (int i = 0; i < 900; ++i)
      {
        EXPECT_EQ(target.GetPixels()[i].GetWord(), model.GetPixels()[i].GetWord()) << int(Op::Value) << " " << i;
        changed += target.GetPixels()[i].GetWord() != before[std::size_t(i)].GetWord();
      }
      EXPECT_GT(changed, 0);
    }
  });
}

TEST(MRasterPolygon, OperationsOutsideTheRangeAndPalettisedTargetsDrawNothing)
{
  MBitmap bitmap(P(16, 16));
  bitmap.Fill(MColor(1, 2, 3, 4));
  MDrawerToMBitmap drawer(bitmap);
  MPolygonT<P> square = Polygon(Square);
  MPolygonT<MVector2DT<double>> squareF;
  for (P q : Square)
    squareF.Add(MVector2DT<double>(q.x, q.y));
  // The 26 operations have the values 1 to 26, so 0 and 27 are the nearest values outside on
  // either side, and -1 covers a negative index.
  for (int op : {0, 27, -1})
  {
    drawer.FillPolygon(square, MColor(255, 0, 0, 255), MColorOp::Enum(op), P());
    drawer.FillPolygonF(squareF, MColor(255, 0, 0, 255), MColorOp::Enum(op), P());
    drawer.FillTriangle(P(0, 0), P(9, 0), P(0, 9), MColor(255, 0, 0, 255), MColorOp::Enum(op));
  }
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(bitmap.GetPixels()[i].GetWord(), MColor(1, 2, 3, 4).GetWord());
  // The size and clip are valid but there is no pixel memory. The call has to return before the
  // first write, and the test passes simply by surviving it.
  MRasterSurface none{nullptr, 16, 16, 16, MRectT<int>(0, 0, 15, 15)};
  MRaster::FillPolygon(none, square, P(), MColorOp::CopyOp(MColor(255, 0, 0, 255)));
}

namespace
{
  // Counts down once per processed pixel and throws when the count reaches zero. The counter sits
  // behind a pointer, so the const call can change it and copies of the operation share it.
  struct ThrowingOp
  {
    static constexpr MColorOp::Enum Value = MColorOp::None;
    int* left;
    void ProcessShapePixel(MColor&, unsigned char) const
    {
      if (--*left == 0)
        throw std::runtime_error("operation failed");
    }
  };
} // namespace

TEST(MRasterPolygon, ExceptionsFreeTheStorageOnTheWay)
{
  // Under ASan a leak of the edge or active list fails the run.
  std::vector<MColor> pixels(64 * 64);
  MRasterSurface s{pixels.data(), 64, 64, 64, MRectT<int>(0, 0, 63, 63)};
  std::vector<P> comb;
  for (int i = 0; i < 40; ++i)
  {
    comb.push_back(P(i, 0));
    comb.push_back(P(i, 30 + i % 5));
  }
  // Throws at the first, the fiftieth and the four hundredth pixel, so the fill is abandoned at
  // its very start and further down the comb.
  for (int at : {1, 50, 400})
  {
    int left = at;
    EXPECT_THROW(MRaster::FillPolygon(s, Polygon(comb), P(), ThrowingOp{&left}), std::runtime_error);
  }
}

TEST(MRasterPolygon, MalformedEdgeListsEndAtTheLastEdge)
{
  // Static, because the hook is a plain function pointer and its lambda cannot capture a local. It
  // is set to zero again below so that a repeated run starts fresh.
  static int checks = 0;
  checks = 0;
  // The hook is shared by the whole process, so the previous one is kept and put back before the
  // expectations run.
  MDebugCheckHook const previous = MSetDebugCheckHook([](char const*) { ++checks; });
  MRaster::PolygonEdgeList edges;
  edges.Add(MRaster::PolygonEdge{2 * 65536, 2, 0, 2, 3, 1}); // one edge: the sum never returns to zero
  std::vector<MColor> pixels(16 * 16);
  std::vector<MRasterTest::Touch> log;
  MRasterSurface s{pixels.data(), 16, 16, 16, MRectT<int>(0, 0, 15, 15)};
  MRaster::FillPolygonProcessing(s, edges, MRasterTest::RecordingOp{MColor(), pixels.data(), 16, &log});
  MSetDebugCheckHook(previous);
  // The edge covers rows 0 to 3, both ends included, and each row paints the single pixel at
  // column 2. A span that ran on to the clip's right border would log far more.
  EXPECT_EQ(log.size(), 4u);
#if VH_DEBUG_CHECKS
  // One check per row fires, as the winding sum is still 1 when that row's edges run out.
  EXPECT_EQ(checks, 4);
#endif
}

TEST(MRasterPolygon, PaintedPixelsFollowTheExactWinding)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  std::mt19937 random(4242);
  std::uniform_int_distribution<int> coordinate(-4, 35), count(2, 9);
  // Each round writes two lines, the vertices and then the painted pixels, both as x y pairs. The
  // set yields y before x, so the pairs are swapped when written.
  std::ostringstream input;
  int const rounds = 150;
  for (int round = 0; round < rounds; ++round)
  {
    std::vector<P> points(std::size_t(count(random)));
    for (P& q : points)
    {
      q = P(coordinate(random), coordinate(random));
      input << q.x << ' ' << q.y << ' ';
    }
    input << '\n';
    for (auto [y, x] : Fill(points, {0, 0, 31, 31}, 32, 32))
      input << x << ' ' << y << ' ';
    input << '\n';
  }
  MPythonOracle oracle("tests/gui/raster/polygon_winding_oracle.py");
  oracle.Argument("32").Argument("32").Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answers(oracle.Output());
  int round = 0, missing = 0, extra = 0;
  while (answers >> missing >> extra)
  {
    EXPECT_EQ(missing, 0) << "round " << round;
    EXPECT_EQ(extra, 0) << "round " << round;
    ++round;
  }
  // Without this count an oracle that printed nothing or stopped early would pass, because the
  // loop above would just end sooner.
  EXPECT_EQ(round, rounds);
}

TEST(MRasterPolygon, AllocationsDoNotGrowWithTheRows)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  std::vector<MColor> pixels(64 * 2000);
  // The height leaves room for the largest star: at scale 30 the lowest point is at most at row 30
  // * 62 = 1860.
  MRasterSurface s{pixels.data(), 64, 2000, 64, MRectT<int>(0, 0, 63, 1999)};
  auto count = [&](int scale, int vertices) {
    MPolygonT<P> star;
    for (int i = 0; i < vertices; ++i)
    {
      // Stepping by three makes the outline cross itself. Neither 7 nor 40 is divisible by 3, so
      // each corner is still visited exactly once; seven corners come in the order 0, 3, 6, 2, 5,
      // 1, 4.
      double const a = 2 * 3.14159265358979 * (i * 3 % vertices) / vertices;
      star.Add(P(32 + int(30 * std::cos(a)), scale * (32 + int(30 * std::sin(a)))));
    }
    // Created after the polygon is built, so the points' own allocations stay out of the result.
    MAllocationCounter counter;
    MRaster::FillPolygon(s, star, P(), MColorOp::AddOp(MColor(1, 1, 1, 255)));
    return counter.GetCount();
  };
  // The two stars have the same edges but about thirty times the rows, so equal counts mean that
  // no row allocates anything of its own.
  EXPECT_EQ(count(30, 7), count(1, 7));
  EXPECT_EQ(count(30, 40), count(1, 40));
  EXPECT_GT(count(1, 7), 0);
  EXPECT_LE(count(1, 40), 3 * 40);
  // A polygon a million rows above the clip costs its visible part: the same as one just above it.
  MPolygonT<P> tall = Polygon({{0, -1000000}, {60, -1000000}, {30, 50}});
  MAllocationCounter counter;
  MRaster::FillPolygon(s, tall, P(), MColorOp::AddOp(MColor(1, 1, 1, 255)));
  EXPECT_LE(counter.GetCount(), 8);
}

TEST(MRasterPolygon, ReversedPointsGiveNegatedRecordsAndTheListEndsInEdgeOrder)
{
  std::mt19937 random(99);
  std::uniform_int_distribution<int> coordinate(-30, 30), count(1, 12);
  // The sort keys come first, in their order of importance, and lowerY last so that it can be cut
  // off for the order check below.
  auto key = [](MRaster::PolygonEdge const& e) {
    return std::vector<long long>{e.upperY, e.currentX, e.lowerX, e.upperX, e.lowerY};
  };
  for (int round = 0; round < 200; ++round)
  {
    std::vector<P> points(std::size_t(count(random)));
    for (P& q : points)
      q = P(coordinate(random), coordinate(random));
    MRaster::PolygonEdgeList forward, backward;
    MRaster::AppendPolygonEdges(forward, Polygon(points), P());
    MRaster::AppendPolygonEdges(backward, Polygon(Reversed(points)), P());
    // A multiset, because reversal also changes the order in which records are made, and random
    // points can produce the same record more than once. The backward directions are negated so
    // that equal contents mean exact mirror images.
    std::multiset<std::vector<long long>> a, b;
    for (auto const& e : forward)
    {
      auto k = key(e);
      k.push_back(e.direction);
      a.insert(k);
    }
    for (auto const& e : backward)
    {
      auto k = key(e);
      k.push_back(-e.direction);
      b.insert(k);
    }
    ASSERT_EQ(a, b) << "round " << round;

    std::vector<MColor> pixels(16 * 16);
    MRasterSurface s{pixels.data(), 16, 16, 16, MRectT<int>(0, 0, 15, 15)};
    // Comes after the comparison because the fill sorts the list it is given in place. The colour
    // result is not looked at; the call is made for the order it leaves behind.
    MRaster::FillPolygonProcessing(s, forward, MColorOp::AddOp(MColor(1, 1, 1, 255)));
    for (int i = 1; i < forward.GetCount(); ++i)
    {
      auto order = [&](int k) { // the edge order's four keys
        auto v = key(forward[k]);
        // Drops lowerY, which is not a sort key: records that differ in nothing else may stand in
        // either order.
        v.pop_back();
        return v;
      };
      ASSERT_LE(order(i - 1), order(i)) << "round " << round;
    }
  }
}
