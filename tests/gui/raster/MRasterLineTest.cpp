// The antialiased lines: coverage traces of the integer walk and of the fractional splats (worked cases by hand and
// random segments against an outside oracle), the clipper's far points, the line-to protocol, the poly-lines and
// the dispatch of all 26 operations.

#include "gui/raster/MRasterLine.h"

#include "MRasterTestOps.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/bitmaps/MGeometry2D.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "kernel/system/MException.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using MRasterTest::RecordingOp;
using MRasterTest::Touch;

namespace
{
  using Trace = std::vector<Touch>;

  // A bare pixel buffer with a surface over it, used to call the line primitive without a drawer
  // and to log its touches in order. The surface points into the buffer, so a copied Canvas would
  // still refer to the buffer of its source.
  struct Canvas
  {
    Canvas(int w, int h) : pixels(std::size_t(w) * h), surface{pixels.data(), w, h, w, MRectT<int>(0, 0, w - 1, h - 1)}
    {
    }
    // Must stay declared before the surface: members are initialised in declaration order, and the
    // surface takes the address of these pixels.
    std::vector<MColor> pixels;
    MRasterSurface surface;

    // The point type picks the walk: int points take the integer walk, double points the
    // fractional splats. The log is new for each call, while a clip changed by a test stays in
    // force for later calls.
    template<class Point>
    Trace Draw(Point a, Point b)
    {
      Trace log;
      MRaster::Line(surface, a, b, RecordingOp{MColor(), pixels.data(), surface.Stride, &log});
      return log;
    }
  };

  std::string Text(Trace const& t)
  {
    std::ostringstream s;
    for (Touch const& p : t)
      s << '(' << p.x << ',' << p.y << ")=" << p.coverage << ' ';
    return s.str();
  }

  // Reads whole triples until one fails, so an empty line gives an empty trace, which is how a
  // segment that draws nothing compares equal.
  Trace Parse(std::string const& line)
  {
    Trace t;
    std::istringstream s(line);
    Touch p;
    while (s >> p.x >> p.y >> p.coverage)
      t.push_back(p);
    return t;
  }

  /// One touch per step at 255 from `a` by `step`, `n` + 1 pixels.
  Trace Straight(int x, int y, int sx, int sy, int n)
  {
    Trace t;
    for (int i = 0; i <= n; ++i)
      t.push_back({x + i * sx, y + i * sy, 255});
    return t;
  }

  MLineParams Params(MColor c, MColorOp::Enum op, int width = 1)
  {
    return MLineParams{c, width, op};
  }
} // namespace

// Traces are compared as lists, so the order of the touches counts as well as their coverage.
TEST(MRasterLine, IntegerTracesFollowTheWalk)
{
  struct Case
  {
    MVector2DT<int> a, b;
    Trace expected;
  };
  // Slope 1/2 puts the line exactly between two rows at x = 1 and x = 3. The 255 is then split
  // into 127 and 128, with the pixel of the higher row number first.
  Trace const midway = {{0, 0, 255}, {1, 1, 127}, {1, 0, 128}, {2, 1, 255}, {3, 2, 127}, {3, 1, 128}, {4, 2, 255}};
  // In the first case y rises by 0.4 per column. At x = 1 row 1 gets 0.4 × 255 = 102 and row 0 the
  // other 153; at x = 2, y = 0.8 gives row 1 204 and row 0 51. The nearer pixel comes first, and
  // each pair adds up to 255. The steep case is the same with x and y exchanged.
  Case const cases[] = {
      {{0, 0},
       {5, 2},
       {{0, 0, 255},
        {1, 0, 153},
        {1, 1, 102},
        {2, 1, 204},
        {2, 0, 51},
        {3, 1, 204},
        {3, 2, 51},
        {4, 2, 153},
        {4, 1, 102},
        {5, 2, 255}}},
      {{0, 0}, {4, 2}, midway},
      {{4, 2}, {0, 0}, midway}, // the clipper orders the ends by x
      {{0, 0},
       {2, 5},
       {{0, 0, 255},
        {0, 1, 153},
        {1, 1, 102},
        {1, 2, 204},
        {0, 2, 51},
        {1, 3, 204},
        {2, 3, 51},
        {2, 4, 153},
        {1, 4, 102},
        {2, 5, 255}}},
      {{0, 0}, {6, 0}, Straight(0, 0, 1, 0, 6)},
      {{2, 19}, {2, 0}, Straight(2, 19, 0, -1, 19)},
      {{0, 0}, {10, 10}, Straight(0, 0, 1, 1, 10)},
      {{10, 0}, {0, 10}, Straight(0, 10, 1, -1, 10)},
      {{3, 3}, {3, 3}, {{3, 3, 255}}},
  };
  for (Case const& c : cases)
  {
    // Row 19 is the last one of this canvas, so the vertical case starts right on the clip's edge.
    Canvas canvas(24, 20);
    Trace const got = canvas.Draw(c.a, c.b);
    EXPECT_EQ(got, c.expected) << "(" << c.a.x << "," << c.a.y << ")-(" << c.b.x << "," << c.b.y << "): " << Text(got);
  }
}

TEST(MRasterLine, ClippedSegmentsAreDrawnBetweenTheirClippedEnds)
{
  Canvas canvas(24, 20);
  Trace const clipped = canvas.Draw(MVector2DT<int>(-5, 3), MVector2DT<int>(30, 12));
  // Each end moves from its own position by an amount cut off to a whole number. The left end
  // crosses 5 of 35 columns, 9 × 5 / 35 gives 1, so y = 3 + 1 = 4. The right end goes back 7
  // columns, 9 × 7 / 35 gives 1, so y = 12 - 1 = 11, although the line itself is near 10.2 there.
  EXPECT_EQ(clipped, canvas.Draw(MVector2DT<int>(0, 4), MVector2DT<int>(23, 11)));
  ASSERT_FALSE(clipped.empty());
  EXPECT_EQ(clipped.front(), (Touch{0, 4, 255}));
  EXPECT_EQ(clipped.back(), (Touch{23, 11, 255}));

  // Bounds are inclusive, so a right edge of 0 would still hold one column; -1 makes the clip
  // empty.
  canvas.surface.Clip = MRectT<int>(0, 0, -1, -1);
  EXPECT_TRUE(canvas.Draw(MVector2DT<int>(0, 0), MVector2DT<int>(5, 2)).empty()) << "an empty clip draws nothing";
  // The segment stays within rows 0 and 1 while the clip begins at row 5.
  canvas.surface.Clip = MRectT<int>(5, 5, 10, 10);
  EXPECT_TRUE(canvas.Draw(MVector2DT<int>(0, 0), MVector2DT<int>(20, 1)).empty()) << "a segment outside";

  // Far points: the clipper's products leave 32 bits (and 64 for the farthest) yet clip exactly.
  struct Far
  {
    MVector2DT<int> a, b, ca, cb;
  };
  // The difference of these two is 2^32 - 1, too large for an int, and the product of two such
  // differences is close to 2^64, beyond a signed 64-bit integer.
  int const big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
  Far const far[] = {
      // 10 × 2e9 / 4e9 = 5; 10 × (2e9 − 99) / 4e9 truncates to 4.
      {{-2000000000, 5}, {2000000000, 15}, {0, 10}, {99, 11}},
      // From corner to corner of the integers: the line y = x through the clip.
      {{small, small}, {big, big}, {0, 0}, {99, 99}},
      {{small, 50}, {big, 50}, {0, 50}, {99, 50}},
  };
  for (Far const& f : far)
  {
    // ClipLine moves the points it is given, so it works on copies and the table keeps the
    // original ends.
    MVector2DT<int> a = f.a, b = f.b;
    ASSERT_TRUE(MGeometry2D::ClipLine(MRectT<int>(0, 0, 99, 99), a, b));
    EXPECT_EQ(a, f.ca) << f.a.x;
    EXPECT_EQ(b, f.cb) << f.a.x;
  }
}

TEST(MRasterLine, IntegerWalkAgreesWithTheExactRationalClosedForm)
{
  std::mt19937 random(124);
  std::vector<std::pair<MVector2DT<int>, MVector2DT<int>>> segments;
  std::ostringstream input;
  for (int i = 0; i < 300; ++i)
  {
    // The compiler may evaluate the two random() arguments in either order, so the segments can
    // differ between builds. They are stored, so that the loop below draws the very points the
    // oracle was sent.
    MVector2DT<int> a(int(random() % 48), int(random() % 40)), b(int(random() % 48), int(random() % 40));
    segments.emplace_back(a, b);
    input << "I " << a.x << ' ' << a.y << ' ' << b.x << ' ' << b.y << '\n';
  }
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MPythonOracle oracle("tests/gui/raster/line_oracle.py");
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  // The oracle answers one line per segment in the order sent. A missing line fails the ASSERT, so
  // a short output cannot pass as agreement.
  for (auto const& [a, b] : segments)
  {
    std::string line;
    ASSERT_TRUE(static_cast<bool>(std::getline(lines, line)));
    Canvas canvas(48, 40);
    Trace const got = canvas.Draw(a, b);
    ASSERT_EQ(got, Parse(line)) << "(" << a.x << "," << a.y << ")-(" << b.x << "," << b.y << "): " << Text(got);
  }
}

TEST(MRasterLine, FractionalSplatsByHand)
{
  Canvas canvas(24, 24);
  Trace expected;
  // Each sample lies halfway between two columns: 0.5 × 255 is cut off to 127 for the right pixel,
  // and the left one gets 128. As y is whole, the row below would get nothing and is not touched.
  for (int ix = 0; ix <= 4; ++ix) // samples x = 0.5 … 4.5, fx = 127
  {
    expected.push_back({ix + 1, 2, 127});
    expected.push_back({ix, 2, 128});
  }
  EXPECT_EQ(canvas.Draw(MVector2DT<double>(0.5, 2), MVector2DT<double>(4.5, 2)), expected);
  // A quarter and three quarters of 255, cut off, are 63 and 191. The order is right lower, right
  // upper, left lower, left upper. The shares add up to 47 + 16 + 143 + 48 = 254, so a splat can
  // fall one short of 255.
  EXPECT_EQ(canvas.Draw(MVector2DT<double>(10.25, 20.75), MVector2DT<double>(10.25, 20.75)),
            (Trace{{11, 21, 47}, {11, 20, 16}, {10, 21, 143}, {10, 20, 48}}))
      << "zero length: one splat, fx 63 and fy 191";
  // Whole coordinates leave no fraction, so a single pixel is touched at full coverage.
  EXPECT_EQ(canvas.Draw(MVector2DT<double>(3, 4), MVector2DT<double>(3, 4)), (Trace{{3, 4, 255}}));
  // Given from the bottom up, but the trace starts at row 0: a vertical line is walked from its
  // smaller y.
  Trace const vertical = canvas.Draw(MVector2DT<double>(2, 3), MVector2DT<double>(2, 0));
  EXPECT_EQ(vertical, (Trace{{2, 0, 255}, {2, 1, 255}, {2, 2, 255}, {2, 3, 255}})) << Text(vertical);
  // The length is 5, so there are six samples, stepping by (0.8, 0.6) from the left end at (0, 0).
  Trace const sloped = canvas.Draw(MVector2DT<double>(4, 3), MVector2DT<double>(0, 0));
  ASSERT_FALSE(sloped.empty());
  EXPECT_EQ(sloped.back(), (Touch{4, 3, 255})) << "the sixth sample lands on the end";
  Trace const steep = canvas.Draw(MVector2DT<double>(0, 0), MVector2DT<double>(3, 4));
  ASSERT_FALSE(steep.empty());
  // The sample near (2.4, 3.2) leaves its upper left pixel 0.6 × 0.8 of 255, which is 122.4 and is
  // cut off to 122.
  EXPECT_EQ(steep.back(), (Touch{2, 3, 122}))
      << "five samples, the last near (2.4, 3.2) (fx 102, fy 51); the end is not reached";

  // Near vertical, walked by y from the smaller y: equal both ways.
  Canvas tall(8, 1000);
  Trace const down = tall.Draw(MVector2DT<double>(2.0, 999.0), MVector2DT<double>(2.9, 0.5));
  EXPECT_EQ(down, tall.Draw(MVector2DT<double>(2.9, 0.5), MVector2DT<double>(2.0, 999.0)));
  // The segment is about 998 long and takes roughly a thousand samples; nearly all lie between two
  // columns and so touch at least two pixels.
  EXPECT_GT(down.size(), 1900u);

  // The segment does cross column 5, so the empty result comes from the width of the clip and not
  // from a miss.
  canvas.surface.Clip = MRectT<int>(5, 0, 5, 23);
  EXPECT_TRUE(canvas.Draw(MVector2DT<double>(0.5, 2), MVector2DT<double>(9.5, 7)).empty())
      << "a one-column clip draws no fractional line";
  canvas.surface.Clip = MRectT<int>(0, 0, 3, 2);
  Trace const cut = canvas.Draw(MVector2DT<double>(0.5, 2), MVector2DT<double>(4.5, 2));
  // A sample also touches the pixel to its right and the row below, so one on the clip's last
  // column could spill over. The bounds have to hold for the touched pixels, not just for the
  // samples.
  for (Touch const& t : cut)
    EXPECT_TRUE(t.x <= 3 && t.y <= 2) << Text(cut);
}

TEST(MRasterLine, FractionalPointsThatAreNotFiniteDrawNothing)
{
  double const nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // The last point is finite, and its line to (5, 5) would even cross the canvas, but 5 × 1e308
  // overflows a double to infinity. The 1e300 pair further down leaves room for such products.
  MVector2DT<double> const bad[] = {{nan, 1}, {1, nan}, {inf, 3}, {-inf, 3}, {2, inf}, {1e308, -1e308}};
  for (MVector2DT<double> const& p : bad)
  {
    Canvas canvas(16, 16);
    EXPECT_TRUE(canvas.Draw(p, MVector2DT<double>(5, 5)).empty()) << p.x << ", " << p.y;
    // Both orders are tried, since the ends may be exchanged before they are used.
    EXPECT_TRUE(canvas.Draw(MVector2DT<double>(5, 5), p).empty()) << p.x << ", " << p.y;
  }
  Canvas canvas(16, 16);
  EXPECT_FALSE(canvas.Draw(MVector2DT<double>(-1e300, 8), MVector2DT<double>(1e300, 8)).empty())
      << "huge but finite ends clip to the row";
}

// A segment far shorter than a pixel crossing the top edge (found by the raster_primitives fuzz target): moving its
// lower end onto the edge carried that end's x a rounding left of the other end, and the walks along x (the
// drawer's, the bitmap's and the alpha mask's) then stepped left without end. The clipper keeps a left of b.
TEST(MRasterLine, ClippedEndsCrossedByARoundingStillEnd)
{
  MVector2DT<double> const from(1.7030307875145709e-22, 1.4744258530158682e-289), to(1, -1.5157614746685866e-12);
  MVector2DT<double> a = from, b = to;
  ASSERT_TRUE(MGeometry2D::ClipLine(MRectT<double>(0, 0, 38, 39), a, b));
  // The walks along x rely on this: they step to the right until they pass b, so an a beyond b
  // would break their end condition.
  EXPECT_LE(a.x, b.x);
  Canvas canvas(39, 40);
  // Room for two splats of at most four pixels each.
  EXPECT_LE(canvas.Draw(from, to).size(), 8u);
  // The bitmap's and the mask's walks have no expectation of their own: the check is that these
  // calls return at all.
  MBitmap target(MVector2DT<int>(39, 40));
  MDrawerToMBitmap(target).LineF(from, to, MLineParams{MColor(255, 255, 255, 255), 1, MColorOp::AlphaBlend});
  MAlphaMask mask;
  mask.Create(MVector2DT<int>(39, 40));
  mask.Fill(0);
  mask.LineF(from, to, MAlphaOp::Add{255});
}

TEST(MRasterLine, FractionalWalkAgreesWithTheFloat64Oracle)
{
  std::mt19937 random(1240);
  std::uniform_real_distribution<double> x(0, 47), y(0, 39);
  std::vector<std::pair<MVector2DT<double>, MVector2DT<double>>> segments = {
      {{0, 0}, {4, 3}}, {{0, 0}, {3, 4}}, {{2.0, 39}, {2.9, 0.5}}, {{1, 1}, {1, 1}}, {{10.25, 20.75}, {30.5, 20.75}}};
  for (int i = 0; i < 300; ++i)
  {
    MVector2DT<double> a(x(random), y(random)), b(x(random), y(random));
    // Shrinks the x difference to a ten-thousandth, below 0.005 of a pixel over the whole height,
    // so each fifth segment takes the walk along y.
    if (i % 5 == 0)
      b.x = a.x + (b.x - a.x) * 1e-4; // near vertical: walked by y
    segments.emplace_back(a, b);
  }
  std::ostringstream input;
  // Hexadecimal floats carry the doubles bit for bit. Rounded decimals could shift a fraction
  // across a whole step of 1/255 and change a coverage by one. The four numbers at the end are the
  // inclusive clip of the 48 × 40 canvas.
  for (auto const& [a, b] : segments)
    input << "F " << MOracleFormat::HexFloat(a.x) << ' ' << MOracleFormat::HexFloat(a.y) << ' '
          << MOracleFormat::HexFloat(b.x) << ' ' << MOracleFormat::HexFloat(b.y) << " 0 0 47 39\n";
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MPythonOracle oracle("tests/gui/raster/line_oracle.py");
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  for (auto const& [a, b] : segments)
  {
    std::string line;
    ASSERT_TRUE(static_cast<bool>(std::getline(lines, line)));
    Canvas canvas(48, 40);
    Trace const got = canvas.Draw(a, b);
    ASSERT_EQ(got, Parse(line)) << "(" << a.x << "," << a.y << ")-(" << b.x << "," << b.y << ")";
  }
}

TEST(MRasterLine, CopyKeepsTheCoverageOfTheLastTouch)
{
  MBitmap b(MVector2DT<int>(8, 8));
  b.Fill(MColor(0, 0, 0, 0));
  MDrawerToMBitmap drawer(b);
  drawer.Line({0, 0}, {5, 2}, Params(MColor(10, 20, 30, 255), MColorOp::Copy));
  // With a colour alpha of 255, Copy leaves the coverage itself as the pixel's alpha, so these are
  // the 153 and 102 of the worked (0,0)-(5,2) trace.
  EXPECT_EQ(b.GetPixel(1, 0), MColor(10, 20, 30, 153));
  EXPECT_EQ(b.GetPixel(1, 1), MColor(10, 20, 30, 102));
  EXPECT_TRUE(b.IsChanged());

  // Samples x = 0.5 … 3.5 on row 1: pixel (x, 1) is last touched at 128 (after 127 from its left neighbour).
  b.Fill(MColor(0, 0, 0, 0));
  drawer.LineF({0.5, 1}, {3.5, 1}, Params(MColor(10, 20, 30, 255), MColorOp::Copy, 5));
  EXPECT_EQ(b.GetPixel(1, 1).A, 128);
  // Column 4 is reached only as the right neighbour of the last sample at 3.5, so its 127 is not
  // overwritten. The width of 5 given above does not change these values.
  EXPECT_EQ(b.GetPixel(4, 1).A, 127);
}

TEST(MRasterLine, LineToCountsRecordsAndDrawsFromTheCurrentPoint)
{
  MBitmap b(MVector2DT<int>(16, 16));
  b.Fill(MColor(0, 0, 0, 255));
  MDrawerToMBitmap drawer(b);
  MLineParams const add = Params(MColor(10, 10, 10, 255), MColorOp::Add);
  MLineParams const none = Params(MColor(10, 10, 10, 255), MColorOp::None);

  // With the counter at 0 there is no open line, so this call only records where the line begins.
  drawer.LineTo({2, 2}, none);
  EXPECT_EQ(b.GetPenPosition(), (MVector2DT<int>(2, 2))) << "the first call records even with operation 0";
  EXPECT_EQ(drawer.GetLineCounter(), 1);
  // The call is counted although it neither draws nor moves the pen; the counter tells calls, not
  // segments.
  drawer.LineTo({9, 9}, none);
  EXPECT_EQ(b.GetPenPosition(), (MVector2DT<int>(2, 2))) << "operation 0 while open keeps the point";
  EXPECT_EQ(drawer.GetLineCounter(), 2);
  // The pen is still at (2, 2), since the call before did not move it, so this is a segment from a
  // point to itself.
  drawer.LineTo({2, 2}, add);
  EXPECT_EQ(drawer.GetLineCounter(), 3);
  EXPECT_EQ(b.GetPixel(2, 2), MColor(0, 0, 0, 255)) << "a repeated point draws nothing";
  drawer.LineTo({2, 6}, add);
  drawer.LineTo({6, 6}, add);
  EXPECT_EQ(drawer.GetLineCounter(), 5);
  EXPECT_EQ(b.GetPixel(2, 2), MColor(10, 10, 10, 255));
  EXPECT_EQ(b.GetPixel(2, 4), MColor(10, 10, 10, 255));
  EXPECT_EQ(b.GetPixel(2, 6), MColor(20, 20, 20, 255)) << "the joint is processed twice at 255";
  EXPECT_EQ(b.GetPixel(6, 6), MColor(10, 10, 10, 255));

  // An exception leaves the counter and the point unchanged.
  MDrawerToMBitmap::TestFaultHook = [](char const*) { throw MException("test", "test", 0); };
  drawer.LineTo({12, 12}, add);
  drawer.LineToF({12.5, 12.5}, add);
  MDrawerToMBitmap::TestFaultHook = nullptr;
  EXPECT_EQ(drawer.GetLineCounter(), 5);
  EXPECT_EQ(b.GetPenPosition(), (MVector2DT<int>(6, 6)));
  EXPECT_EQ(b.GetPixel(12, 12), MColor(0, 0, 0, 255));

  // The fractional point is apart: (0, 0) until set, and LineTo after LineToF draws from the integer point.
  EXPECT_EQ(b.GetPenPositionF(), (MVector2DT<double>(0, 0)));
  // The counter is shared by both kinds of line-to and already stands at 5, so this is no first
  // call: it draws, starting from the fractional point (0, 0) that was never set.
  drawer.LineToF({6.5, 10}, add);
  EXPECT_EQ(b.GetPenPositionF(), (MVector2DT<double>(6.5, 10)));
  EXPECT_EQ(drawer.GetLineCounter(), 6);
  drawer.LineTo({6, 8}, add);
  EXPECT_EQ(b.GetPixel(6, 7), MColor(10, 10, 10, 255)) << "from the integer point (6, 6)";
  // Both coordinates differ by only half of the 1e-10 tolerance. The call is still counted, which
  // with the LineTo before it makes 8.
  drawer.LineToF({6.5 + 0.5e-10, 10 - 0.5e-10}, add);
  EXPECT_EQ(b.GetPenPositionF(), (MVector2DT<double>(6.5, 10))) << "within 1e-10: nothing drawn, point kept";
  EXPECT_EQ(drawer.GetLineCounter(), 8);
  drawer.LineFinish();
  drawer.LineToF({1, 14}, add);
  EXPECT_EQ(b.GetPenPositionF(), (MVector2DT<double>(1, 14)));
  EXPECT_EQ(b.GetPixel(1, 14), MColor(0, 0, 0, 255)) << "the first LineToF after LineFinish only records";
}

TEST(MRasterLine, PolyLinesSkipRepeatsAndMoveThePen)
{
  // Takes the list by value, so each run gets its own copy and the lists can be used again. The
  // bitmap is returned rather than just its pixels because the pen position lives in it.
  auto run = [](auto points, auto draw)
  {
    MBitmap b(MVector2DT<int>(12, 12));
    b.Fill(MColor(0, 0, 0, 255));
    MDrawerToMBitmap drawer(b);
    draw(drawer, points);
    return b;
  };
  MLineParams const add = Params(MColor(10, 10, 10, 255), MColorOp::Add);
  auto same = [](MBitmap const& a, MBitmap const& b)
  {
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x)
        if (!(a.GetPixel(x, y) == b.GetPixel(x, y)))
          return false;
    return true;
  };

  MPolygonT<MVector2DT<int>> aab, ab, equal, one;
  for (auto p : {MVector2DT<int>(1, 1), MVector2DT<int>(1, 1), MVector2DT<int>(7, 4)})
    aab.Add(p);
  ab.Add({1, 1});
  ab.Add({7, 4});
  equal.Add({3, 3});
  equal.Add({3, 3});
  one.Add({5, 5});
  auto poly = [&](int width)
  {
    // The width is captured by value: it is a parameter of the outer lambda and is gone by the
    // time the inner one runs.
    return [&, width](MDrawerToMBitmap& d, MPolygonT<MVector2DT<int>>& p) {
      d.PolyLine(p, Params(MColor(10, 10, 10, 255), MColorOp::Add, width), {1, 2});
    };
  };
  MBitmap const single = run(ab, poly(1));
  EXPECT_TRUE(same(run(aab, poly(3)), single)) << "A, A, B is one segment; width 3 draws width 1";
  MBitmap lines(MVector2DT<int>(12, 12));
  lines.Fill(MColor(0, 0, 0, 255));
  // The offset (1, 2) is added by hand here: (1, 1) becomes (2, 3) and (7, 4) becomes (8, 6).
  MDrawerToMBitmap(lines).Line({2, 3}, {8, 6}, add);
  EXPECT_TRUE(same(single, lines)) << "the origin moves every point";

  MBitmap pen = run(equal, poly(1));
  EXPECT_EQ(pen.GetPenPosition(), (MVector2DT<int>(4, 5))) << "all equal: the pen only";
  EXPECT_EQ(pen.GetPixel(4, 5), MColor(0, 0, 0, 255));
  MBitmap untouched = run(one, poly(1));
  EXPECT_FALSE(untouched.HasPenPosition()) << "one point: nothing, the pen unchanged";

  // 0.6e-10 is compared with the last point drawn: (0, 0) → (1.2e-10, 0) is one segment; a NaN point is skipped.
  MPolygonT<MVector2DT<double>> chain, nanChain;
  // The second point is within 1e-10 of the first and is skipped. The third is only 0.6e-10 from
  // the skipped one but 1.2e-10 from the first, so it is drawn; measured against the direct
  // predecessor, nothing would be drawn.
  for (double x : {0.0, 0.6e-10, 1.2e-10})
    chain.Add({x + 2, 5});
  nanChain.Add({2, 2});
  nanChain.Add({std::nan(""), 4});
  // Skipping the NaN point joins (2, 2) straight to (8, 2), so (5, 2) on the way is painted
  // exactly once.
  nanChain.Add({8, 2});
  MBitmap c = run(chain, [&](MDrawerToMBitmap& d, auto& p) { d.PolyLineF(p, add, {0, 0}); });
  EXPECT_EQ(c.GetPenPositionF(), (MVector2DT<double>(2 + 1.2e-10, 5)));
  EXPECT_EQ(c.GetPixel(2, 5), MColor(10, 10, 10, 255)) << "one splat";
  MBitmap n = run(nanChain, [&](MDrawerToMBitmap& d, auto& p) { d.PolyLineF(p, add, {0, 0}); });
  EXPECT_EQ(n.GetPenPositionF(), (MVector2DT<double>(8, 2)));
  EXPECT_EQ(n.GetPixel(5, 2), MColor(10, 10, 10, 255)) << "drawn on from the point before the NaN";

  // PaintHorizontalPolyLine reaches a derived drawer's PolyLineF.
  struct Derived : MDrawerToMBitmap
  {
    using MDrawerToMBitmap::MDrawerToMBitmap;
    int calls = 0;
    // Only counts the call, which shows that the paint method goes through the virtual function
    // instead of drawing by itself.
    void PolyLineF(MPolygonT<MVector2DT<double>>&, MLineParams const&, MVector2DT<int> const&) override { ++calls; }
  };
  MBitmap b(MVector2DT<int>(4, 4));
  Derived derived(b);
  derived.PaintHorizontalPolyLine(chain, add, {0, 0});
  EXPECT_EQ(derived.calls, 1);
}

TEST(MRasterLine, EveryOperationIsDispatchedToItsOwnRule)
{
  // The drawer's result equals the operation's own rule applied along the recorded trace, for all 26 operations.
  std::mt19937 random(26);
  MColor const colour(200, 90, 40, 170);
  MRasterTest::ForEachOperation(
      [&](auto prototype)
      {
        using Op = decltype(prototype);
        for (bool fractional : {false, true})
        {
          MBitmap b(MVector2DT<int>(20, 12));
          MRasterTest::Randomise(b.GetPixels(), 20 * 12, random);
          // Copied before anything is drawn, so the rule and the drawer start from the same random
          // pixels.
          std::vector<MColor> expected(b.GetPixels(), b.GetPixels() + 20 * 12);
          // The same size as the bitmap, so both lines are clipped alike and the trace fits the
          // drawer's walk.
          Canvas canvas(20, 12);
          Trace const trace = fractional ? canvas.Draw(MVector2DT<double>(1.3, 2.6), MVector2DT<double>(17.2, 9.1))
                                         : canvas.Draw(MVector2DT<int>(1, 2), MVector2DT<int>(17, 9));
          Op op;
          op.Color = colour;
          // Applied touch by touch in the order of the trace: fractional splats overlap, and for
          // many operations the result at a pixel touched twice depends on which coverage came
          // first.
          for (Touch const& t : trace)
            op.ProcessShapePixel(expected[std::size_t(t.y) * 20 + t.x], static_cast<unsigned char>(t.coverage));
          MDrawerToMBitmap drawer(b);
          if (fractional)
            drawer.LineF({1.3, 2.6}, {17.2, 9.1}, Params(colour, Op::Value));
          else
            drawer.Line({1, 2}, {17, 9}, Params(colour, Op::Value));
          int wrong = 0;
          // Differences are counted, so a wrong rule gives one message for the operation instead
          // of up to 240.
          for (int i = 0; i < 20 * 12; ++i)
            wrong += !(b.GetPixels()[i] == expected[std::size_t(i)]);
          EXPECT_EQ(wrong, 0) << "operation " << int(Op::Value) << (fractional ? " LineF" : " Line");
        }
      });
}

// Each segment is one call of the line primitive, so an inner vertex is painted by both its segments; bad
// operations and short lists leave the pen alone; the integer and the double pen are written by their own member;
// the origin is added in 64 bits and saturated.
TEST(MRasterLine, PolyLineSegmentsVerticesAndPens)
{
  // Adding a colour of 1 turns the bitmap into a counter: a pixel's value tells how often it was
  // painted at full coverage.
  MLineParams const one = Params(MColor(1, 1, 1, 255), MColorOp::Add);
  MBitmap poly(MVector2DT<int>(16, 16)), lines(MVector2DT<int>(16, 16)), polyF(MVector2DT<int>(16, 16)),
      linesF(MVector2DT<int>(16, 16));
  for (MBitmap* b : {&poly, &lines, &polyF, &linesF})
    b->Fill(MColor(0, 0, 0, 255));
  MPolygonT<MVector2DT<int>> corner;
  for (auto p : {MVector2DT<int>(2, 2), MVector2DT<int>(9, 2), MVector2DT<int>(9, 11), MVector2DT<int>(3, 6)})
    corner.Add(p);
  MDrawerToMBitmap(poly).PolyLine(corner, one, {1, 1});
  MDrawerToMBitmap l(lines);
  // Rebuilds the poly-line from single Line calls with the offset (1, 1) added by hand; the loop
  // at the end of this part compares the two bitmaps pixel by pixel.
  for (int i = 1; i < corner.GetCount(); ++i)
    l.Line({corner[i - 1].x + 1, corner[i - 1].y + 1}, {corner[i].x + 1, corner[i].y + 1}, one);
  EXPECT_EQ(poly.GetPixel(10, 3), MColor(2, 2, 2, 255)) << "the inner vertex by both segments";
  EXPECT_EQ(poly.GetPixel(3, 3), MColor(1, 1, 1, 255));
  MPolygonT<MVector2DT<double>> cornerF;
  for (auto p : {MVector2DT<double>(2.5, 2.25), MVector2DT<double>(9, 2), MVector2DT<double>(9.5, 11.75)})
    cornerF.Add(p);
  MDrawerToMBitmap(polyF).PolyLineF(cornerF, one, {0, 1});
  MDrawerToMBitmap lf(linesF);
  lf.LineF({2.5, 3.25}, {9, 3}, one);
  lf.LineF({9, 3}, {9.5, 12.75}, one);
  // Whole coordinates here, because the fractional corner above spreads its coverage over several
  // pixels and a colour of 1 would no longer count cleanly. The vertex (9, 2) lands on (9, 3)
  // through the offset.
  MBitmap whole(MVector2DT<int>(16, 16));
  whole.Fill(MColor(0, 0, 0, 255));
  MPolygonT<MVector2DT<double>> wholeF;
  for (auto p : {MVector2DT<double>(2, 2), MVector2DT<double>(9, 2), MVector2DT<double>(9, 11)})
    wholeF.Add(p);
  MDrawerToMBitmap(whole).PolyLineF(wholeF, one, {0, 1});
  EXPECT_EQ(whole.GetPixel(9, 3), MColor(2, 2, 2, 255)) << "the inner vertex by both segments";
  EXPECT_EQ(whole.GetPixel(5, 3), MColor(1, 1, 1, 255));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
    {
      ASSERT_EQ(poly.GetPixel(x, y), lines.GetPixel(x, y)) << x << "," << y;
      ASSERT_EQ(polyF.GetPixel(x, y), linesF.GetPixel(x, y)) << x << "," << y;
    }
  // The pen holds the last point with the offset already added: (3, 6) + (1, 1).
  EXPECT_EQ(poly.GetPenPosition(), (MVector2DT<int>(4, 7)));
  EXPECT_EQ(polyF.GetPenPositionF(), (MVector2DT<double>(9.5, 12.75)));

  // Pens: each member writes its own; bad operations and fewer than two points write neither.
  MBitmap b(MVector2DT<int>(16, 16));
  MDrawerToMBitmap d(b);
  // Two known and different positions, so a write to either pen by the calls below would show.
  b.SetPenPosition({13, 14});
  b.SetPenPositionF({1.5, 2.5});
  MPolygonT<MVector2DT<int>> single;
  single.Add({4, 4});
  MPolygonT<MVector2DT<double>> singleF;
  singleF.Add({4.5, 4.5});
  // These lists are long enough to draw, so it is the operation, just outside 1 to 26, that stops
  // the call before the pen is written.
  for (int op : {0, 27})
  {
    d.PolyLine(corner, Params(MColor(1, 1, 1, 255), MColorOp::Enum(op)), {0, 0});
    d.PolyLineF(cornerF, Params(MColor(1, 1, 1, 255), MColorOp::Enum(op)), {0, 0});
  }
  d.PolyLine(single, one, {0, 0});
  d.PolyLineF(singleF, one, {0, 0});
  EXPECT_EQ(b.GetPenPosition(), (MVector2DT<int>(13, 14)));
  EXPECT_EQ(b.GetPenPositionF(), (MVector2DT<double>(1.5, 2.5)));
  d.PolyLine(corner, one, {0, 0});
  EXPECT_EQ(b.GetPenPosition(), (MVector2DT<int>(3, 6)));
  EXPECT_EQ(b.GetPenPositionF(), (MVector2DT<double>(1.5, 2.5))) << "PolyLine leaves the double pen";
  d.PolyLineF(cornerF, one, {0, 0});
  EXPECT_EQ(b.GetPenPosition(), (MVector2DT<int>(3, 6))) << "PolyLineF leaves the integer pen";
  EXPECT_EQ(b.GetPenPositionF(), (MVector2DT<double>(9.5, 11.75)));

  // Points at the int range's ends with an offset: added in 64 bits and saturated, nothing drawn in view.
  MBitmap e(MVector2DT<int>(8, 8));
  e.Fill(MColor(0, 0, 0, 255));
  MPolygonT<MVector2DT<int>> far;
  // Adding 100 to these in 32 bits would be signed overflow, which is undefined. Saturated, the
  // first two points become the same one, at the largest int in x and -95 in y.
  far.Add({std::numeric_limits<int>::max() - 1, 5});
  far.Add({std::numeric_limits<int>::max(), 5});
  far.Add({std::numeric_limits<int>::min(), std::numeric_limits<int>::min()});
  MDrawerToMBitmap(e).PolyLine(far, one, {100, -100});
  // The x of the last point has room for its 100, while y - 100 falls below the range and stays at
  // the smallest int.
  EXPECT_EQ(e.GetPenPosition(),
            (MVector2DT<int>(std::numeric_limits<int>::min() + 100, std::numeric_limits<int>::min())));
  MPolygonT<MVector2DT<int>> high;
  high.Add({std::numeric_limits<int>::max() - 1, 5});
  // Here -50 + 100 still goes past the end, so both points get the same x, and only y tells the
  // pen's point from the first.
  high.Add({std::numeric_limits<int>::max() - 50, 6});
  MDrawerToMBitmap(e).PolyLine(high, one, {100, 0});
  EXPECT_EQ(e.GetPenPosition(), (MVector2DT<int>(std::numeric_limits<int>::max(), 6))) << "saturated";
  // Wrapped sums could have brought a segment across these 8 × 8 pixels; with saturation both
  // lines stay far outside.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(e.GetPixel(x, y), MColor(0, 0, 0, 255)) << x << "," << y;
}
