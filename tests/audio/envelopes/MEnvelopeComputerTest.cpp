// The envelope computer: builds, edge cases, the block forms against single values (once per forced kernel level),
// rebuilds without allocation, and every segment kind against an independent numpy/scipy evaluation.
#include "audio/envelopes/MEnvelopeComputer.h"

#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "kernel/threads/MSynchronizer.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  using Kind = MEnvelopeComputer::ItemKind;

  // One control point as the tests write it. It is an aggregate, so braces fill x, y, type, c, cx
  // and whole in that order and trailing members keep their defaults. The type and c of a point
  // shape the segment to its right, so on the last point of a list they start no segment.
  struct P
  {
    double x, y;
    int type = MEnvelopeItemType::Mode2;
    double c = 0.0;
    double cx = 0.0;
    bool whole = true;
  };

  // Replaces the points of e, keeping the given order without sorting. The closing Bump is what
  // makes a computer that already built from e build again at its next Initialize. The lock of e
  // is not taken here.
  void Fill(MEnvelope& e, std::vector<P> const& points)
  {
    e.Points.Clear();
    for (P const& p : points)
    {
      auto* item = new MEnvelopeItem(p.x, p.y, p.c);
      item->cx = p.cx;
      item->Type = p.type;
      // The ~ operator works on int, so the cast narrows the mask back to one byte; every flag
      // except WholeCounts stays as the constructor set it.
      if (!p.whole)
        item->flags &= static_cast<unsigned char>(~MEnvelopeItem::WholeCounts);
      e.Points.Add(item);
    }
    e.Bump();
  }

  // Counts instead of locking. held returns to 0 only when each Enter has had its Exit, while
  // entries only grows, so a test can compare it before and after a call. The counters are plain
  // ints, which suits tests on a single thread.
  class CountingLock final : public MSynchronizer
  {
  public:
    int held = 0;
    int entries = 0;
    bool Enter(bool, int, bool) override
    {
      ++held;
      ++entries;
      return true;
    }
    void Exit(int) override { --held; }
  };

  /// Envelopes that together hold every segment kind, both signs of curvature and a few degenerate segments.
  std::vector<std::vector<P>> KindEnvelopes()
  {
    using T = MEnvelopeItemType;
    // The order matters: the numpy comparison gives the envelope at index 4, the one with the
    // "Smooth 1" segment, a wider tolerance, so a new envelope belongs at the end.
    return {
        {{0.0, 0.0, T::Mode1, 0.6}, {0.3, 1.0, T::Mode2, -0.7}, {0.6, 0.2, T::Mode3, 0.8}, {1.0, 0.9}},
        {{0.0, 0.1, T::Free1, 0.4, -0.6}, {0.4, 0.9, T::Double1, 0.9}, {0.7, 0.0, T::Double2, -0.5}, {1.0, 0.6}},
        {{0.0, 0.2, T::Stairs, 0.3}, {0.25, 0.8, T::Pulses, -0.4}, {0.5, 0.1, T::Saw, 0.35}, {0.75, 0.7}},
        {{0.0, 0.5, T::Triangles, 0.45}, {0.5, 0.0, T::Sines, -0.33, 0.0, false}, {1.0, 1.0}},
        {{0.0, 0.3, T::Smooth2}, {0.3, 0.9, T::Smooth2}, {0.6, 0.2, T::Smooth1}, {0.8, 0.7, T::Free1, 0.0, 0.7},
         {1.0, 0.1}},
        {{0.0, 0.0, T::Mode2, 1.0}, {0.5, 1.0, T::Mode2, -1.0}, {0.5, 0.5, T::Double2, 1.0}, {1.0, 0.0}},
    };
  }
}

TEST(MEnvelopeComputer, EdgeCasesOfBuilding)
{
  MEnvelope e;
  e.MinY = 1.0;
  e.MaxY = 3.0;
  MEnvelopeComputer empty(e);
  // Without points the curve is a constant halfway between MinY and MaxY, here (1 + 3) / 2 = 2, on
  // both sides of the range.
  EXPECT_EQ(empty.Get(-5.0), 2.0);
  EXPECT_EQ(empty.Get(5.0), 2.0);

  Fill(e, {{0.4, 0.7}});
  EXPECT_TRUE(empty.Initialize(e, 0, 0));
  // A single point gives its own level everywhere, also left of its x of 0.4.
  EXPECT_EQ(empty.Get(0.0), 0.7);

  Fill(e, {{0.0, 0.0}, {1.0, 1.0}});
  MEnvelopeComputer line(e);
  // Item 0 covers the stretch before the first point, so the segment that starts at point 0 is
  // item 1.
  EXPECT_EQ(line.GetItem(1).kind, Kind::Linear);
  EXPECT_EQ(line.Get(-1.0), 0.0);
  EXPECT_EQ(line.Get(0.25), 0.25);
  EXPECT_EQ(line.Get(2.0), 1.0);
  EXPECT_FALSE(line.Initialize(e, 0, 0));
  // Whatever the drawn counter, an edit leaves one that a second Initialize recognises.
  for (std::int32_t drawn : {-7, -1, 0, 5})
  {
    e.ChangeCount = drawn;
    e.RepairFull();
    MEnvelopeComputer fresh;
    // A computer that has built nothing must build at its first call for every one of these
    // counters, -1 and 0 included.
    EXPECT_TRUE(fresh.Initialize(e, 0, 0));
    EXPECT_FALSE(fresh.Initialize(e, 0, 0)) << drawn;
  }
  e.RepairFull();
  EXPECT_TRUE(line.Initialize(e, 0, 0));
  // The counter has not moved since the previous call; the different last argument alone is enough
  // to force a build.
  EXPECT_TRUE(line.Initialize(e, 0, 1));

  // Two points at one x: a constant, then the jump.
  Fill(e, {{0.0, 0.0}, {0.5, 0.2}, {0.5 + 1e-9, 0.8}, {1.0, 0.8}});
  MEnvelopeComputer jump(e);
  // The gap of 1e-9 between points 1 and 2 is too narrow for a line of its own and becomes a
  // Constant item, so just beyond it the curve is already at 0.8.
  EXPECT_EQ(jump.GetItem(2).kind, Kind::Constant);
  EXPECT_EQ(jump.GetTwoWay(0.5 + 2e-9), 0.8);
  EXPECT_DOUBLE_EQ(jump.GetTwoWay(0.25), 0.1);
}

TEST(MEnvelopeComputer, PeriodicKinds)
{
  using T = MEnvelopeItemType;
  MEnvelope e;
  Fill(e, {{0.0, 0.0, T::Stairs, 0.25}, {1.0, 1.0}});
  MEnvelopeComputer stairs(e);
  EXPECT_EQ(stairs.GetItem(1).kind, Kind::Stairs);
  std::vector<double> steps;
  for (double x : {0.1, 0.3, 0.6, 0.9})
    steps.push_back(stairs.Get(x));
  // A c of 0.25 makes four steps, each holding the level at its left edge: 0.3 lies in the second
  // quarter and gives 0.25, and 0.9 gives 0.75. The level 1 is not reached inside the segment.
  // Quarters are exact in binary, so the comparison can be exact.
  EXPECT_EQ(steps, (std::vector<double>{0.0, 0.25, 0.5, 0.75}));

  Fill(e, {{0.0, 0.0, T::Stairs, 0.1}, {1.0, 1.0}});
  stairs.Initialize(e, 0, 0);
  // With c lowered from 0.25 to 0.1 the same segment is no longer built as Stairs.
  EXPECT_EQ(stairs.GetItem(1).kind, Kind::Constant);

  Fill(e, {{0.0, 0.0, T::Pulses, 0.25}, {1.0, 1.0}});
  MEnvelopeComputer pulses(e);
  std::vector<double> levels;
  for (double x : {0.05, 0.17, 0.3, 0.4, 0.55})
    levels.push_back(pulses.Get(x));
  // The samples fit a period of 0.25 that is high in its first half: 0.05 is high, 0.17 is low,
  // 0.3 lies 0.05 into the second period and is high, 0.4 lies 0.15 into it and is low, and 0.55
  // is high again.
  EXPECT_EQ(levels, (std::vector<double>{1.0, 0.0, 1.0, 0.0, 1.0}));

  // c = 0.125 gives m = 1: half a period of a sine, from 0 to 1.
  Fill(e, {{0.0, 0.0, T::Sines, 0.125}, {2.0, 1.0}});
  MEnvelopeComputer sines(e);
  EXPECT_NEAR(sines.Get(0.0), 0.0, 1e-15);
  EXPECT_NEAR(sines.Get(1.0), 0.5, 1e-15);
  // Sampled just short of the end, so that the sine itself is evaluated and not the item after it.
  EXPECT_NEAR(sines.Get(2.0 - 1e-12), 1.0, 1e-12);

  Fill(e, {{0.0, 0.2, T::Triangles, 0.125}, {1.0, 0.6}});
  MEnvelopeComputer triangles(e);
  EXPECT_NEAR(triangles.Get(0.0), 0.2, 1e-15);
  // With c = 0.125 the triangle is a single rising flank, so halfway it passes the mean of 0.2 and
  // 0.6.
  EXPECT_NEAR(triangles.Get(0.5), 0.4, 1e-15);
  EXPECT_NEAR(triangles.Get(1.0 - 1e-12), 0.6, 1e-11);

  // Positions far outside a stairs segment saturate the truncation instead of overflowing it.
  Fill(e, {{0.0, 0.0, T::Stairs, 0.5}, {1.0, 1.0}});
  stairs.Initialize(e, 0, 0);
  // Calling the item directly skips the search by position, so the stairs formula really receives
  // -1e12. Its step index is then far outside a 32-bit int, and converting such a double to int is
  // undefined in C++. Only a finite result is asked for, no particular level.
  double far = stairs.GetItem(1).Get(-1e12);
  EXPECT_TRUE(std::isfinite(far));
}

TEST(MEnvelopeComputer, SmoothingAndZeroFrom)
{
  MEnvelope e;
  Fill(e, {{0.0, 0.0}, {0.5, 1.0}, {1.0, 0.0}});
  // No Bump is needed after these two writes, because the computer is constructed only afterwards
  // and has no earlier build to keep.
  e.GetPoint(1).SmoothX1 = 0.5;
  e.GetPoint(1).SmoothX2 = 0.5;
  MEnvelopeComputer c(e);
  // Five items: the stretch before the first point, the rising line, the smoothing window, the
  // falling line and the stretch after the last point.
  ASSERT_EQ(c.GetItemCount(), 5);
  EXPECT_EQ(c.GetItem(2).kind, Kind::Bezier);
  // A width of 0.5 takes a quarter of each neighbouring segment. Both are 0.5 long, so the window
  // reaches 0.125 to either side of x = 0.5.
  EXPECT_DOUBLE_EQ(c.GetItem(1).end, 0.375);
  EXPECT_DOUBLE_EQ(c.GetItem(2).end, 0.625);
  // The window joins the lines at their values and tangents; the peak is rounded off.
  EXPECT_NEAR(c.GetTwoWay(0.375), 0.75, 1e-12);
  EXPECT_LT(c.GetTwoWay(0.5), 1.0);
  EXPECT_NEAR(c.GetTwoWay(0.625 - 1e-12), 0.75, 1e-9);

  e.GetPoint(1).SmoothingType = MEnvelopeSmoothingType::Mode2;
  // The computer has already built this envelope, so without the Bump the next Initialize would
  // keep the Bezier window.
  e.Bump();
  c.Initialize(e, 0, 0);
  EXPECT_EQ(c.GetItem(2).kind, Kind::Cubic);

  Fill(e, {{0.0, 0.0}, {1.0, 0.5}, {2.0, 0.0}, {3.0, 0.0}});
  c.Initialize(e, 0, 0);
  // ZeroFrom is the x from which the curve stays at 0 to the end: the points at 2 and 3 are both
  // 0, so it is 2. The zero at x = 0 does not count, since the curve rises after it. A curve that
  // ends above 0 gets 1.7e308, which no ordinary position reaches.
  EXPECT_EQ(c.ZeroFrom, 2.0);
  Fill(e, {{0.0, 0.0}, {1.0, 0.5}});
  c.Initialize(e, 0, 0);
  EXPECT_EQ(c.ZeroFrom, 1.7e308);
}

TEST(MEnvelopeComputer, ShadowIsEvaluatedUnlessIgnored)
{
  MEnvelope e;
  Fill(e, {{0.0, 0.0}, {0.5, 1.0}, {1.0, 0.0}});
  e.RefreshShadow();
  // Only the shadow of point 0 moves; the point itself stays at (0, 0), which is what tells the
  // two builds below apart.
  e.Shadow[0].x = 0.75;
  e.Shadow[0].y = 0.5;
  e.EnvelopeFlags |= MEnvelope::ShadowActive;
  MEnvelopeComputer c(e);
  // Sorted copy: (0.5, 1), (0.75, 0.5), (1, 0).
  EXPECT_EQ(c.Points.GetPoint(1).x, 0.75);
  // Left of the first sorted point, (0.5, 1), the curve holds that point's level. With both
  // arguments 1 the build reads the real points instead, and 0.25 lies halfway up the line from
  // (0, 0) to (0.5, 1).
  EXPECT_EQ(c.Get(0.2), 1.0);
  EXPECT_TRUE(c.Initialize(e, 1, 1));
  EXPECT_EQ(c.Get(0.25), 0.5);
}

TEST(MEnvelopeComputer, InvalidKindThrowsReleasesTheLockAndLeavesAConstant)
{
  // Declared before the envelope that keeps its address, so it is destroyed after it.
  CountingLock lock;
  MEnvelope e;
  e.Lock = &lock;
  // 13 names no segment kind; the allocation test below runs through the kinds 0 to 12.
  Fill(e, {{0.0, 0.0, 13}, {1.0, 1.0}});
  MEnvelopeComputer c;
  try
  {
    c.Initialize(e, 0, 0);
    // FAIL returns from the test body, so the checks after the catch run only when the exception
    // did come.
    FAIL() << "no exception";
  }
  catch (MException const& error)
  {
    EXPECT_EQ(MStringDetail::EncodeUtf8(error.GetMessage()), "Invalid control point type.");
  }
  EXPECT_EQ(lock.held, 0);
  ASSERT_EQ(c.GetItemCount(), 1);
  // The failed build leaves one constant item in the middle of the range 0 to 1, so both the
  // single and the block form still give a defined value.
  EXPECT_EQ(c.Get(0.3), 0.5);
  float out[3];
  c.GetIncreasing(out, 0.0, 0.1, 3);
  EXPECT_EQ(out[2], 0.5f);
  // The next build is not skipped although the counter is unchanged.
  e.GetPoint(0).Type = MEnvelopeItemType::Mode2;
  EXPECT_TRUE(c.Initialize(e, 0, 0));
  EXPECT_EQ(c.Get(0.25), 0.25);
  EXPECT_GE(lock.entries, 2);
}

// An unchanged Initialize reads only the atomic counter: no lock, the cursor back at the range's start. Each bound
// set through SetRange to a new value bumps and rebuilds with the new start; setting the same range keeps the build.
TEST(MEnvelopeComputer, UnchangedInitializeTakesNoLockAndEveryNewBoundRebuilds)
{
  CountingLock lock;
  MEnvelope e;
  e.Lock = &lock;
  Fill(e, {{0.0, 0.0}, {1.0, 1.0}});
  MEnvelopeComputer c;
  EXPECT_TRUE(c.Initialize(e, 0, 0));
  int const entries = lock.entries;
  // Moves the cursor off the start; otherwise the checks that the unchanged Initialize puts it
  // back would pass without any reset.
  EXPECT_EQ(c.Get(0.75), 0.75);
  EXPECT_FALSE(c.Initialize(e, 0, 0));
  EXPECT_EQ(lock.entries, entries);
  EXPECT_EQ(c.Position, 0.0);
  EXPECT_EQ(c.ItemIndex, 0);

  e.SetRange(e.MinX, e.MaxX, e.MinY, e.MaxY);
  EXPECT_FALSE(c.Initialize(e, 0, 0));
  EXPECT_EQ(lock.entries, entries);

  struct Case
  {
    char const* name;
    double minX, maxX, minY, maxY;
  };
  // Each case keeps the bounds of the one before and changes just the named one, so a rebuild can
  // be put down to a single bound. Reordering the cases would lose that.
  for (Case k : {Case{"MinX", -0.5, 1.0, 0.0, 1.0}, Case{"MaxX", -0.5, 2.0, 0.0, 1.0},
                 Case{"MinY", -0.5, 2.0, -1.0, 1.0}, Case{"MaxY", -0.5, 2.0, -1.0, 3.0}})
  {
    int const before = lock.entries;
    e.SetRange(k.minX, k.maxX, k.minY, k.maxY);
    EXPECT_TRUE(c.Initialize(e, 0, 0)) << k.name;
    // Greater rather than one more: the test does not fix how often a build enters the lock.
    EXPECT_GT(lock.entries, before) << k.name;
    EXPECT_EQ(c.MinX, k.minX) << k.name;
    EXPECT_EQ(c.MaxX, k.maxX) << k.name;
    EXPECT_EQ(c.Position, k.minX) << k.name;
    EXPECT_FALSE(c.Initialize(e, 0, 0)) << k.name;
  }
  // Another envelope with the same counter is not taken for this one.
  MEnvelope other;
  Fill(other, {{0.0, 1.0}, {1.0, 1.0}});
  // With equal counters only the identity of the envelope can tell the two apart. The load is
  // needed because one atomic cannot be assigned from another.
  other.ChangeCount = e.ChangeCount.load();
  EXPECT_TRUE(c.Initialize(other, 0, 0));
  EXPECT_EQ(c.Get(0.5), 1.0);
}

// Every block form equals the single values: double within double rounding (the kernels' builds fuse, group their
// polynomials and sum their positions their own way), float within float rounding. ctest runs this once per forced
// kernel level.
TEST(MEnvelopeComputer, BlockFormsEqualSingleValues)
{
  // The fixed seed gives the same positions on every run with a given standard library; the
  // distributions themselves may differ between libraries.
  std::mt19937 random(7);
  for (auto const& points : KindEnvelopes())
  {
    MEnvelope e;
    Fill(e, points);
    MEnvelopeComputer c(e);
    // The counts lie below, at and just above 4 and 8, and 31 and 1025 leave remainders for either
    // width, so a loop working in blocks runs its full blocks, its leftover and both together. 0
    // must write nothing that the test would miss the room for.
    for (int count : {0, 1, 3, 4, 7, 8, 9, 31, 1025})
    {
      // A dyadic grid: positions start + i·step are exact, so the split series meet the same positions.
      double const start = -0.125;
      // The step is 5/4096 and the start -1/8. With 1025 samples the last position is -0.125 +
      // 1.25 = 1.125, so the long block runs from before the first point to past the last.
      double const step = 1.25 / 1024.0;
      // One element more than count, so that data() points at real storage even for a count of 0.
      std::vector<double> d(std::size_t(count) + 1);
      std::vector<float> f(std::size_t(count) + 1);
      c.GetIncreasing(d.data(), start, step, count);
      c.GetIncreasing(f.data(), start, step, count);
      if (count > 0)
      {
        // The block form leaves the cursor one step past its last sample, where a following block
        // would start. For 8 samples that is -0.125 + 40/4096 = -0.115234375, exact on this grid,
        // hence the exact comparison.
        EXPECT_EQ(c.Position, start + count * step);
      }
      for (int i = 0; i < count; ++i)
      {
        double x = start + i * step;
        // GetTwoWay rather than Get, because the blocks have left the cursor beyond x and Get does
        // not go back.
        double expected = c.GetTwoWay(x);
        ASSERT_NEAR(d[std::size_t(i)], expected, 1e-13) << "count " << count << " x " << x;
        ASSERT_NEAR(f[std::size_t(i)], expected, 2e-5) << "count " << count << " x " << x;
      }


      // Positions out of order, as floats and doubles, evaluated in place.
      std::vector<double> xd(std::size_t(count) + 1);
      std::vector<float> xf(std::size_t(count) + 1);
      std::uniform_real_distribution<double> where(-0.2, 1.2);
      for (int i = 0; i < count; ++i)
      {
        // Every fifth position lies on the grid used above and the rest are random, reaching past
        // both ends of the curve.
        xd[std::size_t(i)] = (i % 5 == 0) ? start + (i % 97) * step : where(random);
        xf[std::size_t(i)] = float(xd[std::size_t(i)]);
      }
      std::vector<double> outD(std::size_t(count) + 1);
      c.GetByIndices(outD.data(), xd.data(), count);
      std::vector<double> inPlace = xd;
      c.GetByIndices(inPlace.data(), inPlace.data(), count);
      std::vector<float> outF = xf;
      c.GetByIndices(outF.data(), outF.data(), count);
      for (int i = 0; i < count; ++i)
      {
        double expected = c.GetTwoWay(xd[std::size_t(i)]);
        ASSERT_NEAR(outD[std::size_t(i)], expected, 1e-13) << xd[std::size_t(i)];
        // Exact on purpose: writing over the positions must not change a single result, so no
        // position may be overwritten before it is read.
        ASSERT_EQ(inPlace[std::size_t(i)], outD[std::size_t(i)]);
        // The expected value is taken at the rounded float position, not at the double it came
        // from. Next to a jump the rounding can move a position to the other side, where the level
        // is quite different.
        ASSERT_NEAR(outF[std::size_t(i)], c.GetTwoWay(double(xf[std::size_t(i)])), 2e-5) << xf[std::size_t(i)];
      }
    }
  }
}

TEST(MEnvelopeComputer, SplitSeriesMatchSingleValuesOnAnyGrid)
{
  using T = MEnvelopeItemType;
  MEnvelope e;
  Fill(e, {{0.0, 0.0, T::Double1, 0.8}, {0.3, 1.0, T::Double2, -0.6}, {0.9, 0.1}});
  MEnvelopeComputer c(e);
  std::vector<double> out(997);
  // This step is not exact in binary, so a series that sums its positions drifts slightly from
  // start + i * step; the tolerance is therefore 1e-12 instead of the 1e-13 used on the dyadic
  // grid.
  double const start = -0.01, step = 0.001003;
  c.GetIncreasing(out.data(), start, step, 997);
  for (int i = 0; i < 997; ++i)
    ASSERT_NEAR(out[std::size_t(i)], c.GetTwoWay(start + i * step), 1e-12) << i;
}

TEST(MEnvelopeComputer, GetNeverMovesBackGetTwoWayDoes)
{
  MEnvelope e;
  Fill(e, {{0.0, 0.0}, {0.5, 1.0}, {1.0, 0.0}});
  MEnvelopeComputer c(e);
  EXPECT_EQ(c.Get(0.75), 0.5);
  // Get keeps the falling line's formula left of its start.
  EXPECT_EQ(c.Get(0.25), 1.5);
  EXPECT_EQ(c.GetTwoWay(0.2), 0.4);
}

TEST(MEnvelopeComputer, RebuildingWithNoMorePointsAllocatesNothing)
{
  // Without working counting a count of 0 would prove nothing, so the test stops here instead of
  // passing.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MEnvelope e;
  std::vector<P> points;
  for (int i = 0; i < 40; ++i)
    points.push_back({i / 39.0, (i % 3) / 2.0, i % 13, 0.3, 0.2});
  Fill(e, points);
  for (int i = 0; i < e.GetCount(); ++i)
    e.GetPoint(i).SmoothX1 = 0.4;
  MEnvelopeComputer c;
  c.Reserve(40);
  // The first build runs before any counter exists, so it may still allocate; only the rebuilds
  // are held to 0.
  c.Initialize(e, 0, 0);
  e.GetPoint(3).y = 0.9;
  e.Bump();
  {
    MAllocationCounter counter;
    EXPECT_TRUE(c.Initialize(e, 0, 0));
    EXPECT_EQ(counter.GetCount(), 0);
  }
  // Fewer points allocate nothing either.
  e.Points.Delete(5);
  e.Bump();
  MAllocationCounter counter;
  EXPECT_TRUE(c.Initialize(e, 0, 0));
  EXPECT_EQ(counter.GetCount(), 0);
}

namespace
{
  /// A curve with every dependency a rebuild must follow: "Smooth 1" chains (slopes read from both neighbours),
  /// "Smooth 2" segments (positions two points back and one ahead), smoothing at most points in both forms and
  /// window modes, a shared x, periodic kinds and a tail at 0.
  void FillDependent(MEnvelope& e, int count)
  {
    using T = MEnvelopeItemType;
    // The edit list in the test below addresses points by index and relies on this order: "Smooth
    // 1" at 1 to 3, 9 and 16, "Smooth 2" at 5, 6 and 13, Stairs at 7. Changing an entry changes
    // what those edits exercise.
    int const kinds[] = {T::Mode2,   T::Smooth1, T::Smooth1, T::Smooth1, T::Mode3,  T::Smooth2, T::Smooth2,
                         T::Stairs,  T::Free1,   T::Smooth1, T::Mode1,   T::Sines,  T::Double1, T::Smooth2,
                         T::Double2, T::Saw,     T::Smooth1, T::Mode2};
    e.Points.Clear();
    std::mt19937 random(5);
    std::uniform_real_distribution<double> level(0.05, 1.0);
    for (int i = 0; i < count; ++i)
    {
      double const y = i >= count - 2 ? 0.0 : level(random);
      auto* p = new MEnvelopeItem(double(i) / (count - 1), y, (i % 3 == 1) ? -0.45 : 0.35);
      p->Type = kinds[i % 18];
      p->cx = 0.3;
      // Points 3, 7, 11 and so on get no width, which lets an edit add smoothing at point 3. The
      // others get widths from 0.3 to 0.5.
      if (i % 4 != 3)
        p->SmoothX1 = 0.3 + 0.05 * (i % 5);
      if (i % 5 == 2)
      {
        p->flags &= static_cast<unsigned char>(~(MEnvelopeItem::SameWidths | MEnvelopeItem::SymmetricWindow));
        p->SmoothX2 = 0.6;
      }
      if (i % 3 == 2)
        p->SmoothingType = MEnvelopeSmoothingType::Mode2;
      e.Points.Add(p);
    }
    e.GetPoint(10).x = e.GetPoint(11).x; // a vertical step
    e.Bump();
  }

  /// The item's bytes, with the Bezier record's padding after its int (copied from a local, so undefined) zeroed.
  MEnvelopeComputer::ItemSlot ItemBytes(MEnvelopeComputer const& c, int i)
  {
    // Works on a copy, so the build under test keeps its bytes.
    MEnvelopeComputer::ItemSlot slot = c.Items[i];
    if (c.GetItem(i).kind == Kind::Bezier)
    {
      auto const* curve = static_cast<MInterpolation::BezierQuadratic const*>(c.GetItem(i).GetRecord());
      // The offset of the first byte after the int linear, counted from the start of the slot. The
      // bytes from there up to tOffset are the padding; if tOffset lies 8 bytes after linear and
      // an int takes 4, four bytes are zeroed. Other kinds keep different records in the slot, so
      // this applies to Bezier only.
      auto const at = reinterpret_cast<unsigned char const*>(&curve->linear) - c.Items[i].bytes + sizeof(int);
      std::memset(slot.bytes + at, 0, offsetof(MInterpolation::BezierQuadratic, tOffset) -
                                         offsetof(MInterpolation::BezierQuadratic, linear) - sizeof(int));
    }
    return slot;
  }

  /// Items, range and ZeroFrom byte for byte, and the evaluated curve sample by sample in both block forms.
  void ExpectSameBuild(MEnvelopeComputer& ours, MEnvelopeComputer& full, std::string const& what)
  {
    // An ASSERT in a helper leaves only the helper. A caller that must stop as well has to ask
    // HasFailure, as the random test does.
    ASSERT_EQ(ours.GetItemCount(), full.GetItemCount()) << what;
    for (int i = 0; i < full.GetItemCount(); ++i)
      EXPECT_EQ(0, std::memcmp(ItemBytes(ours, i).bytes, ItemBytes(full, i).bytes, sizeof(ours.Items[i].bytes)))
          << what << ": item " << i << " of " << full.GetItemCount() << " (kind " << int(full.GetItem(i).kind)
          << ", end " << full.GetItem(i).end << " beside " << ours.GetItem(i).end << ")";
    EXPECT_EQ(ours.ZeroFrom, full.ZeroFrom) << what;
    EXPECT_EQ(ours.MinX, full.MinX) << what;
    ASSERT_EQ(ours.Points.GetCount(), full.Points.GetCount()) << what;
    for (int i = 0; i < full.Points.GetCount(); ++i)
    {
      MEnvelopeItem const &a = ours.Points.GetPoint(i), &b = full.Points.GetPoint(i);
      EXPECT_TRUE(a.x == b.x && a.y == b.y && a.c == b.c && a.cx == b.cx && a.flags == b.flags &&
                  a.SmoothX1 == b.SmoothX1 && a.SmoothX2 == b.SmoothX2 && a.Type == b.Type &&
                  a.SmoothingType == b.SmoothingType)
          << what << ": point " << i;
    }
    // 3001 samples in steps of 0.00034 run from -0.01 to 1.01, so the stretches before the first
    // and after the last point are compared too.
    constexpr int Samples = 3001;
    std::vector<double> a(Samples), b(Samples);
    ours.GetIncreasing(a.data(), -0.01, 1.02 / (Samples - 1), Samples);
    full.GetIncreasing(b.data(), -0.01, 1.02 / (Samples - 1), Samples);
    std::vector<float> x(Samples), fa(Samples), fb(Samples);
    // 7919 and 3001 have no common factor, so each index comes up exactly once in scattered order:
    // 0, 1917, 833 and so on, giving positions 0, 0.639, 0.278. This makes the indexed form jump
    // between items.
    for (int i = 0; i < Samples; ++i)
      x[i] = float((i * 7919) % Samples) / float(Samples - 1);
    ours.GetByIndices(fa.data(), x.data(), Samples);
    full.GetByIndices(fb.data(), x.data(), Samples);
    int differing = 0;
    for (int i = 0; i < Samples; ++i)
      differing += (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) + (std::memcmp(&fa[i], &fb[i], sizeof(float)) != 0);
    // One expectation on the sum keeps a broken build from printing thousands of messages. The
    // byte comparison behind it also tells 0.0 from -0.0.
    EXPECT_EQ(differing, 0) << what;
  }
} // namespace

TEST(MEnvelopeComputer, AnEditRebuildsOnlyWhatReadsTheChangedPointsAndEqualsAFullBuild)
{
  using T = MEnvelopeItemType;
  struct Edit
  {
    char const* name;
    std::function<void(MEnvelope&)> apply;
    int scope; // 0: a few items rebuild; 1: the span between far edits; 2: count or order changed, all rebuild
  };
  // The return type is spelled out because a plain lambda would return a copy, and the edits would
  // then change nothing in the envelope.
  auto at = [](MEnvelope& e, int i) -> MEnvelopeItem& { return e.GetPoint(i); };
  std::vector<Edit> const edits = {
      {"first point moved", [&](MEnvelope& e) { at(e, 0).y += 0.2; }, 0},
      {"first point moved right", [&](MEnvelope& e) { at(e, 0).x += 0.01; }, 0},
      {"middle point moved", [&](MEnvelope& e) { at(e, 8).x += 0.013, at(e, 8).y = 0.91; }, 0},
      {"point inside a Smooth 1 chain moved", [&](MEnvelope& e) { at(e, 2).y -= 0.3; }, 0},
      {"point after a Smooth 1 chain moved", [&](MEnvelope& e) { at(e, 4).y += 0.1; }, 0},
      {"point before a Smooth 1 chain moved", [&](MEnvelope& e) { at(e, 0).y -= 0.02; }, 0},
      {"point two after a Smooth 2 start moved", [&](MEnvelope& e) { at(e, 7).y = 0.02; }, 0},
      {"point ahead of a Smooth 2 segment moved", [&](MEnvelope& e) { at(e, 3).y = 0.95; }, 0},
      {"point before the last moved", [&](MEnvelope& e) { at(e, 16).y = 0.4; }, 0},
      {"last point moved", [&](MEnvelope& e) { at(e, 17).y = 0.3; }, 0},
      {"last point back to 0", [&](MEnvelope& e) { at(e, 17).y = 0.0; }, 0},
      {"curvature", [&](MEnvelope& e) { at(e, 4).c = -0.8; }, 0},
      {"periodic count", [&](MEnvelope& e) { at(e, 7).c = 0.7; }, 0},
      {"horizontal curvature", [&](MEnvelope& e) { at(e, 8).cx = -0.5; }, 0},
      {"kind to Smooth 1", [&](MEnvelope& e) { at(e, 4).Type = T::Smooth1; }, 0},
      {"kind from Smooth 1", [&](MEnvelope& e) { at(e, 1).Type = T::Mode1; }, 0},
      {"kind Smooth 1 to Smooth 2", [&](MEnvelope& e) { at(e, 9).Type = T::Smooth2; }, 0},
      {"smoothing width", [&](MEnvelope& e) { at(e, 5).SmoothX1 = 0.9; }, 0},
      {"smoothing removed", [&](MEnvelope& e) { at(e, 6).SmoothX1 = 0.0; }, 0},
      {"smoothing added", [&](MEnvelope& e) { at(e, 3).SmoothX1 = 0.7; }, 0},
      {"smoothing form", [&](MEnvelope& e) { at(e, 12).SmoothingType ^= 1; }, 0},
      {"smoothing window", [&](MEnvelope& e) { at(e, 13).flags ^= MEnvelopeItem::SymmetricWindow; }, 0},
      {"right width", [&](MEnvelope& e) { at(e, 12).SmoothX2 = 0.2; }, 0},
      {"smoothing at the first and last", [&](MEnvelope& e) { at(e, 0).SmoothX1 = 0.8, at(e, 17).SmoothX1 = 0.8; },
       1},
      {"onto its neighbour's x", [&](MEnvelope& e) { at(e, 14).x = at(e, 15).x; }, 0},
      {"off its neighbour's x", [&](MEnvelope& e) { at(e, 10).x -= 0.02; }, 0},
      {"two far points", [&](MEnvelope& e) { at(e, 1).y = 0.5, at(e, 15).y = 0.5; }, 1},
      {"pinned point moved", [&](MEnvelope& e) { at(e, 5).flags |= MEnvelopeItem::PinnedX, at(e, 5).y = 0.6; },
       0},
      {"pinned point past its neighbour", [&](MEnvelope& e) { at(e, 5).x = at(e, 6).x + 0.01; }, 2},
      {"moved past its neighbour and sorted", [&](MEnvelope& e) { at(e, 8).x = at(e, 9).x + 0.01, e.Sort(); }, 0},
      {"selection only", [&](MEnvelope& e) { at(e, 3).flags ^= MEnvelopeItem::Selected; }, 0},
      {"nothing", [&](MEnvelope&) {}, 0},
      {"point added", [&](MEnvelope& e) { e.Points.Insert(4, new MEnvelopeItem(0.2, 0.5, 0.1)); }, 2},
      {"point deleted", [&](MEnvelope& e) { e.Points.Delete(9); }, 2},
  };

  // The first pass applies every edit to a fresh curve. The second lets them pile up on one
  // envelope, where their order counts: "last point back to 0", for instance, changes a level only
  // after "last point moved".
  for (bool const sequence : {false, true})
  {
    MEnvelope e;
    FillDependent(e, 18);
    MEnvelopeComputer ours;
    ours.Reserve(20);
    ours.Initialize(e, 0, 0);
    for (Edit const& edit : edits)
    {
      if (!sequence)
      {
        FillDependent(e, 18);
        // Builds the restored curve before the edit, so that RebuiltItems afterwards counts the
        // work of this edit alone and not of the restoring.
        ours.Initialize(e, 0, 0);
      }
      std::string const what = std::string(edit.name) + (sequence ? " (after the edits above)" : "");
      int const n = e.GetCount();
      edit.apply(e);
      // Bumps even for the edit that changes nothing, so Initialize has to compare the points and
      // returns true each time.
      e.Bump();
      ASSERT_TRUE(ours.Initialize(e, 0, 0)) << what;
      // A newly constructed computer has nothing to reuse, which makes it the full build to
      // compare with.
      MEnvelopeComputer full(e);
      ExpectSameBuild(ours, full, what);
      if (edit.scope == 0 && n == e.GetCount())
      {
        // Scope 1 has no branch here: such edits are checked for equality with the full build but
        // not for the amount of work.
        EXPECT_LT(ours.RebuiltItems, full.GetItemCount() / 2) << what;
      }
      else if (edit.scope == 2)
      {
        EXPECT_EQ(ours.RebuiltItems, full.GetItemCount()) << what;
      }
    }
  }
}

TEST(MEnvelopeComputer, RandomEditsRebuildAsAFullBuild)
{
  // Many points (past the 32 the shadow covers), random kinds and edits, one computer kept across them all, with
  // the shadow driving the first points in the second half.
  std::mt19937 random(17);
  std::uniform_int_distribution<int> pick(0, 39), kind(0, MEnvelopeItemType::Count - 1), what(0, 6);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  MEnvelope e;
  FillDependent(e, 40);
  MEnvelopeComputer ours(e);
  for (int step = 0; step < 400; ++step)
  {
    if (step == 200)
    {
      e.RefreshShadow();
      e.EnvelopeFlags |= MEnvelope::ShadowActive;
    }
    // One to three edits go into a single rebuild, so changes far apart and changes close together
    // both occur.
    int const edits = 1 + step % 3;
    for (int j = 0; j < edits; ++j)
    {
      int const i = pick(random);
      // The shadow has entries only for indices below 32. In the second half the first edit of a
      // step goes there when it can; the cases that name e.GetPoint directly write the point
      // whatever p refers to.
      MEnvelopeItem& p = step >= 200 && i < 32 && j == 0 ? e.Shadow[i] : e.GetPoint(i);
      switch (what(random))
      {
      // A fifth of the levels become exactly 0, so that ZeroFrom moves as well.
      case 0: p.y = unit(random) < 0.2 ? 0.0 : unit(random); break;
      case 1:
      {
        // Within its neighbours, so the order stands.
        double const lo = i > 0 ? e.GetPoint(i - 1).x : 0.0, hi = i < 39 ? e.GetPoint(i + 1).x : 1.0;
        e.GetPoint(i).x = lo + (hi - lo) * unit(random);
        // The shadow gets the same x, so the order of the points stands there too.
        if (step >= 200 && i < 32)
          e.Shadow[i].x = e.GetPoint(i).x;
        break;
      }
      case 2: p.c = unit(random) * 2.0 - 1.0; break;
      case 3: e.GetPoint(i).Type = kind(random); break;
      case 4: p.SmoothX1 = unit(random) < 0.3 ? 0.0 : unit(random); break;
      case 5: e.GetPoint(i).SmoothingType ^= 1; break;
      default: e.GetPoint(i).cx = unit(random) - 0.5; break;
      }
    }
    e.Bump();
    ASSERT_TRUE(ours.Initialize(e, 0, 0));
    MEnvelopeComputer full(e);
    ExpectSameBuild(ours, full, "step " + std::to_string(step));
    // Stops at the first differing step; the computer is kept across steps, so later ones could
    // merely repeat the same failure.
    if (HasFailure())
      return;
  }
}

TEST(MInterpolationCurves, EdgeCases)
{
  MInterpolation::Cubic chord;
  // The chord from (1, 2) to (3, 3) has slope 0.5, the same as both end slopes, so the cubic must
  // shrink to a line.
  chord.InitializeByDerivatives({1.0, 2.0}, 0.5, {3.0, 3.0}, 0.5);
  EXPECT_NEAR(chord.a3, 0.0, 1e-15);
  EXPECT_NEAR(chord.a2, 0.0, 1e-15);

  MInterpolation::BezierQuadratic flat;
  flat.Initialize({1.0, 2.0}, {2.0, 7.0}, {3.0, 0.5});
  // The middle control point lies at the mean x of the ends, so the squared term of x(t) is 1 -
  // 2·2 + 3 = 0. Solving for t by the quadratic formula would divide by it, which is why this case
  // has its own flag.
  EXPECT_TRUE(flat.linear);
  EXPECT_NEAR(flat.Get(1.0), 2.0, 1e-14);
  EXPECT_NEAR(flat.Get(3.0), 0.5, 1e-14);

  for (double c : {0.0, 1.0, -1.0})
  {
    MInterpolation::FourthOrder f;
    f.Initialize({0.0, 0.0}, {1.0, 1.0}, c);
    for (double u : {0.1, 0.5, 0.9})
    {
      // 0 gives a line, 1 the fourth power and -1 its mirror image. At u = 0.5 these are 0.5,
      // 0.0625 and 0.9375.
      double expected = c == 0.0 ? u : c == 1.0 ? std::pow(u, 4) : 1.0 - std::pow(1.0 - u, 4);
      EXPECT_NEAR(f.Get(u), expected, 1e-15) << c << " " << u;
    }
  }

  MInterpolation::Exponential e;
  e.Initialize({1.0, 2.0}, {3.0, 6.0}, 1.0);
  double p = std::exp(3.0);
  // Halfway along x with p = exp(3), about 20.09, the curve has hardly left its start: the result
  // is about 2.0000002 on a rise from 2 to 6.
  EXPECT_NEAR(e.Get(2.0), 2.0 + 4.0 * (1.0 - std::pow(1.0 - std::pow(0.5, p), 1.0 / p)), 1e-14);

  MInterpolation::DoubleExponential d;
  d.Initialize({0.0, 0.0}, {1.0, 1.0}, 1.0);
  // Full curvature meets a limit of 1e-10 instead of 0, so the exponents stay finite: about 6.9e9
  // for the first and log10(2) / 10, about 0.0301, for the second.
  EXPECT_DOUBLE_EQ(d.first.p, std::log(2.0) / 1e-10);
  EXPECT_NEAR(d.second.p, std::log(2.0) / std::log(1e10), 1e-15);
  EXPECT_NEAR(d.second.p, 0.0301, 1e-4);

  MInterpolation::FourthOrder narrow;
  // The fourth power of 1 / 1e-9 is about 1e36, large but well inside the range of double, so all
  // five coefficients must come out finite.
  narrow.Initialize({0.5, 0.0}, {0.5 + 1e-9, 1.0}, 0.7);
  for (double a : {narrow.a4, narrow.a3, narrow.a2, narrow.a1, narrow.a0})
    EXPECT_TRUE(std::isfinite(a));

  // Positions before a curve's start, and NaN, take the start's value.
  EXPECT_EQ(e.Get(-5.0), 2.0);
  EXPECT_EQ(e.Get(std::nan("")), 2.0);
  MInterpolation::FourthOrder f;
  f.Initialize({1.0, 0.25}, {2.0, 1.0}, 0.5);
  EXPECT_EQ(f.Get(0.0), 0.25);
  EXPECT_EQ(f.Get(std::nan("")), 0.25);
}

// Every kind against an independent evaluation in numpy and scipy.
TEST(MEnvelopeComputer, ValuesAgreeWithNumpyAndScipy)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  std::ostringstream input;
  // 17 significant digits are enough for the other side to read back exactly the same doubles.
  input.precision(17);
  std::vector<std::vector<double>> mine;
  std::vector<double> positions;
  for (int i = 0; i <= 400; ++i)
    positions.push_back(-0.05 + i * 0.0027);
  for (auto const& points : KindEnvelopes())
  {
    MEnvelope e;
    Fill(e, points);
    MEnvelopeComputer c(e);
    // Each case is one line of JSON, and the answers are read back one line per case in the same
    // order. The fields of a point must keep the order x, y, type, c, cx, whole.
    input << "{\"points\": [";
    for (std::size_t k = 0; k < points.size(); ++k)
      input << (k ? ", " : "") << "[" << points[k].x << ", " << points[k].y << ", " << points[k].type << ", "
            << points[k].c << ", " << points[k].cx << ", " << (points[k].whole ? 1 : 0) << "]";
    input << "], \"positions\": [";
    std::vector<double> values;
    for (std::size_t i = 0; i < positions.size(); ++i)
    {
      input << (i ? ", " : "") << positions[i];
      values.push_back(c.GetTwoWay(positions[i]));
    }
    input << "]}\n";
    mine.push_back(values);
  }
  MInterpolation::Cubic cubic;
  // The six numbers in the JSON below repeat these arguments as x, y and slope of the start, then
  // of the end; the two must be changed together.
  cubic.InitializeByDerivatives({0.2, -1.0}, 3.0, {0.9, 2.0}, -4.0);
  input << "{\"hermite\": [0.2, -1.0, 3.0, 0.9, 2.0, -4.0], \"positions\": [";
  std::vector<double> cubicValues;
  for (std::size_t i = 0; i < positions.size(); ++i)
  {
    input << (i ? ", " : "") << positions[i];
    cubicValues.push_back(cubic.Get(positions[i]));
  }
  input << "]}\n";
  mine.push_back(cubicValues);

  MPythonOracle oracle("tests/audio/envelope_oracle.py");
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  for (std::size_t n = 0; n < mine.size(); ++n)
  {
    std::string line;
    ASSERT_TRUE(static_cast<bool>(std::getline(lines, line))) << n;
    std::istringstream values(line);
    for (std::size_t i = 0; i < positions.size(); ++i)
    {
      double expected;
      // A line with too few values stops the test here, before an unset expected could be
      // compared.
      ASSERT_TRUE(static_cast<bool>(values >> expected));
      // Case 4 holds a "Smooth 1" segment, whose end tangent the computer takes by a difference over 1e-10.
      EXPECT_NEAR(mine[n][i], expected, n == 4 ? 1e-6 : 1e-9) << "case " << n << " x " << positions[i];
    }
  }
}
