#include "gui/editors/MFunctionGraph.h"
#include "gui/support/MRecordingDrawer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
  /// A layer whose value is a straight line from −10 at x = 0 to +10 at x = 1, or not a number when asked.
  struct LineBase : MGraph
  {
    double GetValue(double x) const { return Nan ? std::numeric_limits<double>::quiet_NaN() : 20 * x - 10; }
    bool Nan = false;
  };

  struct FunctionGraphFixture : ::testing::Test
  {
    FunctionGraphFixture()
    {
      // 100 columns for X 0 … 1, rows 200 (−10) to 0 (+10): row = 100 − 10 v.
      editor.MappingRect = MRectT<int>(0, 0, 99, 200);
      graph.XMinimum = 0;
      graph.XMaximum = 1;
      graph.YMinimum = -10;
      graph.YMaximum = 10;
      drawer.Colors[MStdColor::Shape] = MColor(10, 20, 30, 200);
    }
    MGraphEditor editor;
    MFunctionGraphT<LineBase> graph;
    MRecordingDrawer drawer;
  };
} // namespace

TEST_F(FunctionGraphFixture, SplitModeFillsBetweenThePositiveAndNegativePartsAndDrawsTheUpperLine)
{
  graph.Flags = graph.SplitFlag;
  graph.FillAlpha = 0.5f;
  graph.Paint(editor, drawer);
  EXPECT_TRUE(drawer.Of("graph").empty());
  auto interval = drawer.Of("interval");
  ASSERT_EQ(interval.size(), 1u);
  // The constant source's base colour at the fill alpha.
  EXPECT_EQ(interval[0].Color.GetWord(), MColor(10, 20, 30, 100).GetWord());
  EXPECT_EQ(interval[0].Op, int(MColorOp::AlphaBlend));
  ASSERT_EQ(drawer.Points.size(), 100u);
  ASSERT_EQ(drawer.LowerPoints.size(), 100u);
  for (std::size_t i = 0; i < 100; ++i)
  {
    double const v = 20.0 * double(i) / 99 - 10;
    ASSERT_NEAR(drawer.Points[i].y, 100 - 10 * std::max(v, 0.0), 1e-9) << i;
    ASSERT_NEAR(drawer.LowerPoints[i].y, 100 - 10 * std::min(v, 0.0), 1e-9) << i;
    ASSERT_EQ(drawer.Points[i].x, double(i));
  }
  // The line follows the upper list, at the line alpha of the colour.
  EXPECT_EQ(drawer.LinePoints.size(), 100u);
  EXPECT_EQ(drawer.LinePoints[0].y, 100);
  auto line = drawer.Of("polyline");
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0].Color.GetWord(), MColor(10, 20, 30, 200).GetWord());
}

TEST_F(FunctionGraphFixture, BarsSpanTheirShareOfXTwoPixelsApartAndFadeDownToTheBaseline)
{
  graph.Bars = 4;
  graph.Paint(editor, drawer);
  EXPECT_TRUE(drawer.Of("graph").empty());
  EXPECT_TRUE(drawer.Of("polyline").empty());
  auto bars = drawer.Of("gradient");
  ASSERT_EQ(bars.size(), 4u);
  // Ends at trunc(k / 4 × 99); values at the centres −7.5, −2.5, 2.5, 7.5; the baseline (0) on row 100.
  MRectT<int> const expected[4] = {MRectT<int>(0, 100, 24, 175), MRectT<int>(26, 100, 49, 125),
                                   MRectT<int>(51, 75, 74, 100), MRectT<int>(76, 25, 99, 100)};
  for (int k = 0; k < 4; ++k)
  {
    EXPECT_EQ(bars[k].Rect, expected[k]) << k;
    EXPECT_EQ(bars[k].Alignment, int(MOrientation::Vertical));
    EXPECT_EQ(bars[k].Op, int(MColorOp::AlphaBlend));
    EXPECT_EQ(bars[k].Color.GetWord(), MColor(10, 20, 30, 200).GetWord());
    EXPECT_EQ(drawer.SecondColors[k].GetWord(), MColor(10, 20, 30, 201 * 100 / 256).GetWord());
  }
  EXPECT_EQ(drawer.Calls.back().Name, "clip");
  EXPECT_EQ(drawer.Clip, MRectT<int>(-10000, -10000, 10000, 10000));

  // A baseline above the bars and values that are not numbers: every bar from the bottom row up to the baseline.
  drawer.Calls.clear();
  graph.Nan = true;
  graph.Baseline = 5;
  graph.Paint(editor, drawer);
  bars = drawer.Of("gradient");
  ASSERT_EQ(bars.size(), 4u);
  for (auto const& b : bars)
  {
    EXPECT_EQ(b.Rect.top, 50);
    EXPECT_EQ(b.Rect.bottom, 200);
  }
}

TEST_F(FunctionGraphFixture, ValueColouredBarsTakeTheStopOfTheirStartAtTheScaledAlpha)
{
  graph.Bars = 9;
  graph.ValueColors = true;
  graph.ColorAlphaScale = 0.5f;
  graph.Paint(editor, drawer);
  auto bars = drawer.Of("gradient");
  ASSERT_EQ(bars.size(), 9u);
  for (int k = 0; k < 9; ++k)
  {
    // Stops at 255 × 0.5 = 127, then scaled again for the bar: 63, fading to 64 × 100 / 256 = 25.
    MColor first = MGraphValueColorStops[k];
    first.A = 63;
    MColor second = first;
    second.A = 25;
    EXPECT_EQ(bars[k].Color.GetWord(), first.GetWord()) << k;
    EXPECT_EQ(drawer.SecondColors[k].GetWord(), second.GetWord()) << k;
  }
}

TEST_F(FunctionGraphFixture, ValueColoursFillTheCurveAndTheAdjustFlagPassesTheColourThroughTheDrawer)
{
  graph.ValueColors = true;
  graph.FillAlpha = 0.5f;
  graph.Paint(editor, drawer);
  auto fill = drawer.Of("graph");
  ASSERT_EQ(fill.size(), 1u);
  // The map's colour at 0 (the recorder asks for it): the first stop at 255 × 0.5 of the fill alpha.
  MColor stop = MGraphValueColorStops[0];
  stop.A = 127;
  EXPECT_EQ(fill[0].Color.GetWord(), stop.GetWord());

  drawer.Calls.clear();
  drawer.Adjust = [](MColor c) { return MColor(c.B, c.G, c.R, c.A); };
  graph.ValueColors = false;
  graph.Paint(editor, drawer);
  EXPECT_EQ(drawer.Of("polyline").at(0).Color.GetWord(), MColor(10, 20, 30, 200).GetWord());
  drawer.Calls.clear();
  graph.Flags = graph.AdjustColorFlag;
  graph.Paint(editor, drawer);
  EXPECT_EQ(drawer.Of("polyline").at(0).Color.GetWord(), MColor(30, 20, 10, 200).GetWord());
  EXPECT_EQ(drawer.Of("graph").at(0).Color.GetWord(), MColor(30, 20, 10, 100).GetWord());
}

TEST_F(FunctionGraphFixture, ACurveThatDoesNotFollowTheHorizontalZoomSamplesItsWholeRange)
{
  editor.SetZoom(0.5, 1, 0, 1);
  graph.Paint(editor, drawer);
  ASSERT_EQ(drawer.Points.size(), 100u);
  EXPECT_NEAR(drawer.Points[0].y, 100, 1e-9) << "zoomed: the first column shows X = 0.5 (value 0)";
  graph.SetFollowsZoom(false, true);
  graph.Paint(editor, drawer);
  ASSERT_EQ(drawer.Points.size(), 100u);
  EXPECT_NEAR(drawer.Points[0].y, 200, 1e-9) << "whole range: the first column shows X = 0 (value -10)";
  EXPECT_NEAR(drawer.Points[99].y, 0, 1e-9);
}
