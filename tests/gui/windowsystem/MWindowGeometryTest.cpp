#include "gui/windowsystem/MWindowGeometry.h"

#include <gtest/gtest.h>

#include <limits>

using MPlatform::PointRect;

namespace
{
  // A 1440 × 900-point main screen with a 25-point menu bar and a 70-point dock at the bottom.
  constexpr PointRect MainFrame{0, 0, 1440, 900};
  constexpr PointRect Visible{0, 70, 1440, 805};

  MWindowGeometry At(double g, double r)
  {
    return MWindowGeometry{g, r, MWindowGeometry::BottomOf(MainFrame)};
  }
}

TEST(MWindowGeometry, ScreenRectanglesScaleEveryEdgeByTheGlobalFactor)
{
  EXPECT_EQ(MWindowGeometry::BottomOf(MainFrame), 899.0);
  struct Case
  {
    double G, R;
    PointRect Frame;
    MRectT<int> Screen, Control;
  } const cases[] = {
    // The right and bottom edges are the scaled last point: 1440 points at G = 2 end at 2878.
    {2, 2, Visible, {0, 50, 2878, 1658}, {0, 50, 2879, 1659}},
    {1, 1, Visible, {0, 25, 1439, 829}, {0, 25, 1439, 829}},
    // A window factor below G: the place by G, the extent by R.
    {2, 1, Visible, {0, 50, 2878, 1658}, {0, 50, 1439, 854}},
    // A second screen to the right of the main one, above its top.
    {1, 1, PointRect{1440, 900, 1280, 1024}, {1440, -1024, 2719, -1}, {1440, -1024, 2719, -1}},
    // No screen at all: the frame (0, 0, 0, 0).
    {1, 1, PointRect{}, {0, 900, -1, 899}, {0, 900, -1, 899}},
  };
  for (Case const& c : cases)
  {
    MWindowGeometry const g = At(c.G, c.R);
    EXPECT_EQ(g.ScreenRect(c.Frame), c.Screen) << c.G << " " << c.Frame.X << "," << c.Frame.Y;
    EXPECT_EQ(g.ControlScreenRect(c.Frame), c.Control) << c.G << "/" << c.R << " " << c.Frame.X;
  }
}

TEST(MWindowGeometry, FramesRoundTripThroughPositionAndSize)
{
  MWindowGeometry const one = At(1, 1);
  PointRect const frame = one.FrameOf(MRectT<int>(100, 200, 499, 399));
  EXPECT_EQ(frame, (PointRect{100, 500, 400, 200}));
  EXPECT_EQ(one.PositionAndSize(frame), MRectT<int>(100, 200, 499, 399));
  // Moving keeps the top edge that PositionAndSize reads back: the frame's top y is 500 + 200.
  EXPECT_EQ(one.TopLeftOf(MVector2DT<int>(100, 200)), MVector2DT<double>(100, 700));

  struct Case
  {
    double G, R;
    MRectT<int> Rect;
  } const cases[] = {
    {2, 2, {100, 200, 499, 399}}, {2, 1, {100, 200, 299, 299}}, {1, 2, {7, 9, 206, 108}},
    {1.5, 1.5, {30, 60, 329, 209}}, {1, 1, {-1440, 0, -1, 767}},
  };
  for (Case const& c : cases)
  {
    MWindowGeometry const g = At(c.G, c.R);
    PointRect const f = g.FrameOf(c.Rect);
    EXPECT_EQ(g.PositionAndSize(f), c.Rect) << c.G << "/" << c.R << " " << c.Rect.left;
    MVector2DT<double> const topLeft = g.TopLeftOf(MVector2DT<int>(c.Rect.left, c.Rect.top));
    EXPECT_EQ(topLeft, MVector2DT<double>(f.X, f.Y + f.H)) << c.G << "/" << c.R << " " << c.Rect.left;
  }
}

TEST(MWindowGeometry, ThePointerOnTheScreenAndBack)
{
  MWindowGeometry const g = At(2, 2);
  EXPECT_EQ(g.ScreenPosition(100, 800), MVector2DT<int>(200, 198));
  EXPECT_EQ(g.PointsOf(MVector2DT<int>(200, 198)), MVector2DT<double>(100, 800));
  // Ties go to the even neighbour.
  MWindowGeometry const half = At(0.5, 0.5);
  EXPECT_EQ(half.ScreenPosition(5, 899), MVector2DT<int>(2, 0));
  EXPECT_EQ(half.ScreenPosition(7, 896), MVector2DT<int>(4, 2));
}

TEST(MWindowGeometry, ScaleChangesAndHostileValues)
{
  EXPECT_TRUE(MWindowGeometry::IsScaleChange(1.0, 2.0));
  EXPECT_TRUE(MWindowGeometry::IsScaleChange(2.0, 1.0));
  EXPECT_FALSE(MWindowGeometry::IsScaleChange(2.0, 2.0 + 5e-11));
  EXPECT_TRUE(MWindowGeometry::IsScaleChange(2.0, 2.0 + 1e-9));

  double const nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(MWindowGeometryMath::Round(nan), 0);
  EXPECT_EQ(MWindowGeometryMath::Round(1e300), 2147483647);
  EXPECT_EQ(MWindowGeometryMath::Trunc(-1e300), -2147483647 - 1);
  EXPECT_EQ(MWindowGeometryMath::Round(2.5), 2);
  EXPECT_EQ(MWindowGeometryMath::Round(-2.5), -2);
  EXPECT_EQ(MWindowGeometryMath::Trunc(-2.7), -2);
  // A frame far off every screen saturates instead of overflowing.
  MRectT<int> const r = At(2, 2).PositionAndSize(PointRect{1e12, -1e12, 1e12, 1e12});
  EXPECT_EQ(r.left, 2147483647);
  EXPECT_EQ(r.right, 2147483647);
}

TEST(MWindowGeometry, InvalidAreasOfAViewAndTheGpuDrawingScale)
{
  // (10, 20, 29, 39) of a 300-pixel-high window.
  EXPECT_EQ(At(1, 1).InvalidRect(MRectT<int>(10, 20, 29, 39), 300), (PointRect{10, 261, 20, 20}));
  EXPECT_EQ(At(2, 2).InvalidRect(MRectT<int>(10, 20, 29, 39), 300), (PointRect{5, 130, 10, 10}));
  EXPECT_EQ(At(1.5, 1.5).InvalidRect(MRectT<int>(10, 20, 29, 39), 300), (PointRect{10, 261, 20, 20}))
    << "the factor truncated";

  struct Case
  {
    bool Gpu;
    double G, S;
    bool PendingBefore;
    int Fix;
    double Scale;
    bool PendingAfter;
  } const cases[] = {
    {true, 2, 2, true, 1, 1.0, false},   {true, 2, 2, false, 0, 1.0, false}, {true, 2, 1, true, 1, 2.0, true},
    {true, 2, 1, true, 3, 2.0, true},    {true, 2, 1, true, 0, 1.0, true},   {true, 2, 1, true, 2, 1.0, true},
    {true, 2, 1, false, 1, 1.0, false},  {false, 2, 2, false, 0, 1.0, true}, {false, 2, 2, false, 1, 0.5, true},
    {false, 2, 2, true, 2, 0.5, true},   {false, 2, 1, true, 1, 1.0, false}, {false, 2, 1, false, 0, 1.0, false},
  };
  for (Case const& c : cases)
  {
    bool pending = c.PendingBefore;
    EXPECT_EQ(At(c.G, c.G).GpuDrawingScale(c.Gpu, c.S, pending, c.Fix), c.Scale)
      << c.Gpu << " " << c.S << " " << c.PendingBefore << " " << c.Fix;
    EXPECT_EQ(pending, c.PendingAfter) << c.Gpu << " " << c.S << " " << c.PendingBefore << " " << c.Fix;
  }
}
