// Graph areas and bands: the closed polygon they fill (against the drawer's own polygon fill and the exact winding
// oracle), one uniform base colour, the caller's lists restored on every path (an exception included), one list as
// both curves, the constant colour source, and single pixels at the clip's bounds.

#include "MRasterTestOps.h"

#include "gui/MDrawingTypes.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "support/MPythonOracle.h"
#include "support/MTestRequirements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
  using MRasterTest::Filled;
  using P = MVector2DT<double>;
  using Curve = MPolygonT<P>;

  // The hook is a plain function with no object to write to, so its reports land in this
  // namespace-level list. It is shared by the whole file and is emptied only when a CollectReports
  // is built.
  std::vector<std::string> Reports;
  void CollectReport(MStringT<60> const& report) { Reports.push_back(MStringDetail::EncodeUtf8(report)); }

  // Scope guard for the fatal-exception hook. The destructor puts the previous hook back even when
  // a failed ASSERT leaves the test early. A second guard built inside the first would clear the
  // reports gathered so far.
  struct CollectReports
  {
    CollectReports() : previous(MSetFatalExceptionHook(CollectReport)) { Reports.clear(); }
    ~CollectReports() { MSetFatalExceptionHook(previous); }
    MFatalExceptionHook previous;
  };

  /// A colour source whose value colours vary; the base colour is fixed, or throws when asked.
  struct VaryingColors : MGraphColors
  {
    mutable int baseCalls = 0;
    // Starts at a value the graph is not expected to pass, so reading 0 afterwards proves that 0
    // was really handed in.
    mutable float lastArgument = -1;
    bool throwing = false;
    bool throwMException = false;
    bool IsConstant() const override { return false; }
    MColor GetColor(float v) const override { return MColor(static_cast<unsigned char>(v * 7), 1, 2, 255); }
    MColor GetColorBase(float v) const override
    {
      // Counted before the throws below, so a call that fails is counted too.
      ++baseCalls;
      lastArgument = v;
      // Tested first, so this flag wins when both are set.
      if (throwMException)
        throw MException("test", "no colour", 0);
      if (throwing)
        throw std::runtime_error("no colour");
      return MColor(10, 200, 30, 255);
    }
    void SetAlpha(float) override {}
  };


  // Walks the size of a, so b must be at least as large.
  bool Same(MBitmap const& a, MBitmap const& b)
  {
    for (int y = 0; y < a.GetHeight(); ++y)
      for (int x = 0; x < a.GetWidth(); ++x)
        if (!(a.GetPixel(x, y) == b.GetPixel(x, y)))
          return false;
    return true;
  }

  std::vector<P> Points(Curve const& c) { return std::vector<P>(c.begin(), c.end()); }

  // Adds point by point, so two lists made from the same points grow the same way and their
  // capacities can be compared.
  Curve Make(std::vector<P> const& points)
  {
    Curve c;
    for (P const& p : points)
      c.Add(p);
    return c;
  }

  // Differs from the paint colours in this file, alpha included, so "not Background" can stand for
  // "painted".
  MColor const Background(1, 2, 3, 4);
} // namespace

// Draws each area twice, once by the graph and once as a polygon closed by hand, and wants the two
// bitmaps equal pixel for pixel.
TEST(MRasterGraph, TheAreaIsTheCurveClosedAtTheBaseLineInTheBaseColour)
{
  struct Case
  {
    std::vector<P> curve;
    int base;
    MVector2DT<int> offset;
  };
  Case const cases[] = {
      {{{2, 10}, {20, 4}}, 25, {0, 0}},                            // two points: a quadrilateral
      {{{2, 10}, {20, 4}}, 1, {0, 0}},                             // base line above the curve
      {{{1, 5}, {6, 20}, {12, 3}, {18, 22}, {26, 9}}, 14, {0, 0}}, // the curve crosses its base line
      {{{1.5, 5.25}, {9.75, 18.5}, {28.1, 7.9}}, 28, {2, -1}},     // fractions and an offset
      {{{-10, 5}, {40, 12}}, 31, {0, 0}},                          // beyond the bitmap
  };
  for (Case const& c : cases)
  {
    MBitmap ours = Filled(32, 32, Background), reference = Filled(32, 32, Background);
    Curve curve = Make(c.curve);
    VaryingColors colors;
    MDrawerToMBitmap(ours).PaintHorizontalGraph(curve, c.base, colors, MColorOp::Copy, c.offset);
    EXPECT_EQ(Points(curve), c.curve) << "the list holds its points again";
    EXPECT_EQ(colors.baseCalls, 1);
    EXPECT_EQ(colors.lastArgument, 0.0f);
    EXPECT_TRUE(ours.IsChanged());

    Curve closed = Make(c.curve);
    // The order matters: first the foot under the last point, then the one under the first.
    // (2,10), (20,4) with base 25 continues to (20,25) and (2,25), a plain quadrilateral; swapped
    // feet would make the outline cross itself.
    closed.Add(P(c.curve.back().x, c.base));
    closed.Add(P(c.curve.front().x, c.base));
    // The offset is given to the fill as well, so the base line moves with the curve: base 28 with
    // offset (2, -1) lies on row 27.
    MDrawerToMBitmap(reference).FillPolygonF(closed, MColor(10, 200, 30, 255), MColorOp::Copy, c.offset);
    EXPECT_TRUE(Same(ours, reference)) << "base " << c.base;
    int painted = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
      {
        MColor const p = ours.GetPixel(x, y);
        ASSERT_TRUE(p == Background || p == MColor(10, 200, 30, 255)) << "one uniform colour, " << x << "," << y;
        painted += p == Background ? 0 : 1;
      }
    // Two untouched bitmaps would also be equal, so a minimum of painted pixels is required.
    EXPECT_GT(painted, 20);
  }
}

TEST(MRasterGraph, AreasAgreeWithTheExactWindingOracle)
{
  // The standard fixes the output of mt19937 for a given seed, and plain remainders are taken from
  // it, so a failing round can be repeated.
  std::mt19937 random(1321);
  std::ostringstream input;
  int const rounds = 40;
  for (int round = 0; round < rounds; ++round)
  {
    Curve curve;
    int x = int(random() % 6) - 3;
    int const n = 2 + int(random() % 12);
    // Each x lies 1 to 5 beyond the one before, so the curve runs strictly to the right. With up
    // to 13 points it can end at x = 62, and y spans -2 to 33, so areas also leave the 32 × 32
    // bitmap on several sides.
    for (int i = 0; i < n; ++i, x += 1 + int(random() % 5))
      curve.Add(P(x, int(random() % 36) - 2));
    int const base = int(random() % 36) - 2;
    std::vector<P> const before = Points(curve);
    MBitmap b = Filled(32, 32, Background);
    VaryingColors colors;
    MDrawerToMBitmap(b).PaintHorizontalGraph(curve, base, colors, MColorOp::Copy, {0, 0});
    ASSERT_EQ(Points(curve), before);
    for (P const& p : before)
      input << int(p.x) << ' ' << int(p.y) << ' ';
    // The oracle gets two lines per round: the polygon, closed in the same order as in the test
    // above, then the pixels that were painted.
    input << int(before.back().x) << ' ' << base << ' ' << int(before.front().x) << ' ' << base << '\n';
    for (int py = 0; py < 32; ++py)
      for (int px = 0; px < 32; ++px)
        if (!(b.GetPixel(px, py) == Background))
          input << px << ' ' << py << ' ';
    // Written also when no pixel was painted; without the empty line the next polygon would be
    // taken for this round's pixel list.
    input << '\n';
  }
  // Drawing and the check that the list is restored have already run for all rounds; only the
  // comparison of the filled pixels depends on Python.
  if (!MPythonOracle::IsConfigured())
    VH_SKIP_OR_FAIL("Python oracle not configured");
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
  // The loop above simply stops at the end of the answers or at text it cannot read, so the count
  // must show that each round was answered.
  EXPECT_EQ(round, rounds);
}

TEST(MRasterGraph, ShortCurvesBadOperationsAndPalettesLeaveEverythingAlone)
{
  VaryingColors colors;
  // No point and one point: both are too short to bound an area.
  for (std::vector<P> const& points : {std::vector<P>{}, std::vector<P>{{3, 3}}})
  {
    MBitmap b = Filled(16, 16, Background);
    Curve curve = Make(points), other = Make({{0, 9}, {15, 9}});
    MDrawerToMBitmap drawer(b);
    drawer.PaintHorizontalGraph(curve, 12, colors, MColorOp::Copy, {0, 0});
    // The second curve has two points here and still nothing is drawn, so the length of the first
    // curve decides.
    drawer.PaintHorizontalIntervalGraph(curve, other, MColor(9, 9, 9, 255), MColorOp::Copy, {0, 0});
    EXPECT_EQ(Points(curve), points);
    // Equal count alone would not show a list that was grown and cut back; the capacity does.
    EXPECT_EQ(curve.GetCapacity(), Make(points).GetCapacity());
    EXPECT_TRUE(Same(b, Filled(16, 16, Background)));
    EXPECT_FALSE(b.IsChanged());
  }
  EXPECT_EQ(colors.baseCalls, 0);
  // The values just below and just above the 26 operations, 1 to 26.
  for (int op : {0, 27})
  {
    MBitmap b = Filled(16, 16, Background);
    Curve curve = Make({{0, 3}, {15, 5}});
    MDrawerToMBitmap(b).PaintHorizontalGraph(curve, 12, colors, MColorOp::Enum(op), {0, 0});
    EXPECT_TRUE(Same(b, Filled(16, 16, Background)));
    EXPECT_EQ(curve.GetCount(), 2);
  }
  // On a palettised bitmap the call must return and leave the list at its two points.
  MBitmap palettised;
  palettised.CreatePalletized(MVector2DT<int>(10, 10));
  Curve curve = Make({{0, 3}, {9, 5}});
  MDrawerToMBitmap(palettised).PaintHorizontalGraph(curve, 8, colors, MColorOp::Copy, {0, 0});
  EXPECT_EQ(curve.GetCount(), 2);
}

TEST(MRasterGraph, TheListIsRestoredAlsoWhenTheColourSourceThrows)
{
  CollectReports reports;
  for (int n : {2, 31, 32, 100})
  {
    Curve curve;
    // Quarters and small whole numbers are exact in a double, so the restored points can be
    // compared for equality.
    for (int i = 0; i < n; ++i)
      curve.Add(P(i * 0.25, 3 + (i % 7)));
    std::vector<P> const before = Points(curve);
    int const capacity = curve.GetCapacity();
    MBitmap b = Filled(40, 20, Background);
    MDrawerToMBitmap drawer(b);

    VaryingColors colors;
    drawer.PaintHorizontalGraph(curve, 15, colors, MColorOp::AlphaBlend, {0, 0});
    EXPECT_EQ(Points(curve), before) << n;
    EXPECT_EQ(curve.GetCapacity(), capacity) << "the storage fitted back, " << n;

    // The drawer catches the exception itself: the call returns normally, and an exception that
    // got out would fail the test here.
    colors.throwing = true;
    drawer.PaintHorizontalGraph(curve, 15, colors, MColorOp::AlphaBlend, {0, 0});
    EXPECT_EQ(Points(curve), before) << "restored after the exception, " << n;
    colors.throwing = false;
    colors.throwMException = true;
    drawer.PaintHorizontalGraph(curve, 15, colors, MColorOp::AlphaBlend, {0, 0});
    EXPECT_EQ(Points(curve), before) << n;
  }
  // Four list lengths, each with one std::runtime_error and one MException, give eight failing
  // calls but four reports.
  ASSERT_EQ(Reports.size(), 4u) << "one report per failing call, MException dropped";
  for (std::string const& r : Reports)
    EXPECT_EQ(r, "SYSTEM EXCEPTION! MDrawerToMBitmap::PaintHorizontalGraph");
}

TEST(MRasterGraph, BandsAppendTheSecondCurveReversed)
{
  struct Case
  {
    std::vector<P> upper, lower;
  };
  Case const cases[] = {
      {{{1, 4}, {15, 2}, {30, 6}}, {{1, 20}, {15, 28}, {30, 18}}},
      {{{1, 4}, {15, 2}, {30, 6}}, {{2, 25}, {29, 20}}}, // lengths differ
      {{{1, 4}, {30, 6}, {16, 28}}, {}},                   // the first curve alone, closed
      {{{1, 20}, {30, 24}}, {{1, 4}, {12, 9}, {20, 3}, {30, 8}}},
  };
  // The reference outline runs out along the upper curve and back along the lower one. The first
  // case becomes (1,4), (15,2), (30,6), (30,18), (15,28), (1,20); appending the lower curve
  // forwards would make the outline cross itself.
  for (Case const& c : cases)
  {
    MBitmap ours = Filled(32, 32, Background), reference = Filled(32, 32, Background);
    Curve upper = Make(c.upper), lower = Make(c.lower);
    MDrawerToMBitmap(ours).PaintHorizontalIntervalGraph(upper, lower, MColor(200, 100, 50, 255), MColorOp::Copy,
                                                        {1, 0});
    EXPECT_EQ(Points(upper), c.upper);
    EXPECT_EQ(Points(lower), c.lower);
    Curve closed = Make(c.upper);
    for (auto it = c.lower.rbegin(); it != c.lower.rend(); ++it)
      closed.Add(*it);
    MDrawerToMBitmap(reference).FillPolygonF(closed, MColor(200, 100, 50, 255), MColorOp::Copy, {1, 0});
    EXPECT_TRUE(Same(ours, reference));
    // Rules out that both bitmaps are equal only because nothing was painted.
    EXPECT_FALSE(Same(ours, Filled(32, 32, Background)));
  }

  // One list as both curves, long enough that appending moves its storage: the count and each point are read
  // before appending (ASan watches the reads).
  Curve both;
  for (int i = 0; i < 30; ++i)
    both.Add(P(i, 5 + (i % 3) * 8));
  std::vector<P> const before = Points(both);
  Curve closed = both;
  // Reads from the saved points rather than from the list under test. The result has 60 points,
  // with the turning point i = 29 in it twice.
  for (int i = 29; i >= 0; --i)
    closed.Add(before[std::size_t(i)]);
  MBitmap ours = Filled(32, 32, Background), reference = Filled(32, 32, Background);
  // Add makes a pixel's value depend on how often it was processed, which Copy would hide.
  MDrawerToMBitmap(ours).PaintHorizontalIntervalGraph(both, both, MColor(200, 100, 50, 255), MColorOp::Add, {0, 0});
  MDrawerToMBitmap(reference).FillPolygonF(closed, MColor(200, 100, 50, 255), MColorOp::Add, {0, 0});
  EXPECT_EQ(Points(both), before);
  EXPECT_TRUE(Same(ours, reference));
}

TEST(MRasterGraph, TheConstantColourSource)
{
  MGraphColorsConstant colors(MColor(10, 20, 30, 200), MColor(40, 50, 60, 101));
  // The two colours differ, so the source is not constant; the equal pair below is.
  EXPECT_FALSE(colors.IsConstant());
  EXPECT_EQ(colors.GetColor(3.5f), MColor(10, 20, 30, 200));
  EXPECT_EQ(colors.GetColorBase(-1e9f), MColor(40, 50, 60, 101));
  EXPECT_TRUE(MGraphColorsConstant(MColor(1, 2, 3, 4), MColor(1, 2, 3, 4)).IsConstant());
  struct Case
  {
    float factor;
    int color, base;
  };
  // Alpha times factor is cut off, not rounded, and held to 0 … 255: 0.5 × 101 = 50.5 gives 50,
  // 0.999 × 200 = 199.8 gives 199, 2 × 200 = 400 gives 255. NaN and negative factors give 0. The
  // limits must come before the cast, since converting a float beyond the integer's range is
  // undefined.
  Case const cases[] = {{0.5f, 100, 50},  {0.999f, 199, 100}, {2.0f, 255, 202},
                        {-1.0f, 0, 0},    {0.0f, 0, 0},       {std::numeric_limits<float>::quiet_NaN(), 0, 0},
                        {1e30f, 255, 255}};
  for (Case const& c : cases)
  {
    // A fresh source per case, so no factor acts on an alpha left by the case before.
    MGraphColorsConstant k(MColor(10, 20, 30, 200), MColor(40, 50, 60, 101));
    k.SetAlpha(c.factor);
    EXPECT_EQ(k.GetColor(0), MColor(10, 20, 30, static_cast<unsigned char>(c.color))) << c.factor;
    EXPECT_EQ(k.GetColorBase(0), MColor(40, 50, 60, static_cast<unsigned char>(c.base))) << c.factor;
  }
  // Through the graph: the area in the base colour.
  MBitmap b = Filled(16, 16, Background);
  Curve curve = Make({{0, 2}, {15, 2}});
  MDrawerToMBitmap(b).PaintHorizontalGraph(curve, 12, colors, MColorOp::Copy, {0, 0});
  // Copy stores the base colour with its own alpha of 101; (7, 7) lies well between the curve at 2
  // and the base line at 12.
  EXPECT_EQ(b.GetPixel(7, 7), MColor(40, 50, 60, 101));
}

TEST(MRasterGraph, SinglePixelsAtTheClipBounds)
{
  MBitmap b = Filled(30, 30, Background);
  MDrawerToMBitmap drawer(b);
  // Set only to show that SetPixel does not add it: with the origin, (20, 21) would land on (23,
  // 25), which is checked below to be untouched.
  drawer.Origin = {3, 4};
  // Right and bottom belong to the clip, so column 20 and row 21 can still be painted, and column
  // 21 and row 22 cannot.
  drawer.SetClipRect({5, 6, 20, 21});
  // Alpha 0 must be stored like any other value; a pixel skipped for being transparent would keep
  // the background.
  drawer.SetPixel({20, 21}, MColor(200, 100, 50, 0));
  drawer.SetPixel({21, 10}, MColor(200, 100, 50, 7));
  drawer.SetPixel({10, 22}, MColor(200, 100, 50, 7));
  drawer.SetPixel({5, 6}, MColor(9, 8, 7, 6));
  drawer.SetPixel({4, 6}, MColor(9, 8, 7, 6));
  EXPECT_EQ(b.GetPixel(20, 21), MColor(200, 100, 50, 0)) << "at the right and bottom bounds, alpha 0, no offset";
  EXPECT_EQ(b.GetPixel(5, 6), MColor(9, 8, 7, 6));
  EXPECT_EQ(b.GetPixel(21, 10), Background);
  EXPECT_EQ(b.GetPixel(10, 22), Background);
  EXPECT_EQ(b.GetPixel(4, 6), Background);
  EXPECT_EQ(b.GetPixel(23, 25), Background);
}
