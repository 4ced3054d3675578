// The areas layer's painting through a recording drawer: box geometry over the axis and in rows (from the bottom,
// from the top, inverted, stretched), fill and outline alphas and colours, labels, skipped areas and the clip.
#include "gui/editors/MAreasGraph.h"

#include "gui/support/MRecordingDrawer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
  struct AreasFixture : ::testing::Test
  {
    MFrequencyAreas areas;
    MFrequencyAreasGraph graph{areas};
    MGraphEditor editor;
    MRecordingDrawer drawer;
    MColor const shape = MColor(10, 20, 30, 200);

    AreasFixture()
    {
      editor.MappingRect = MRectT<int>(0, 0, 999, 199);
      editor.AddGraph(graph);
      drawer.Colors[MStdColor::Shape] = shape;
      areas.MaximizeRows = false;
    }
    MFrequencyAreas::Area& Add(double lowHz, double highHz, int row, int height, char const* name = "Area")
    {
      auto* a = new MFrequencyAreas::Area;
      a->Minimum.SetValue(std::log10(lowHz));
      a->Maximum.SetValue(std::log10(highHz));
      a->Row = row;
      a->Height = height;
      a->Name = name;
      areas.Add(a);
      return *a;
    }
    void Paint()
    {
      drawer.Calls.clear();
      graph.Paint(editor, drawer);
    }
  };

  ::testing::AssertionResult Box(MRectT<int> r, int l, int t, int rr, int b)
  {
    if (r == MRectT<int>(l, t, rr, b))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "box " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
}

TEST_F(AreasFixture, BoxesSpanTheAxisAndTheirRowsWithTheirAlphasAndOutlines)
{
  Add(20, 20000, 0, 1, "Low end"); // dark red at alpha 100, the default
  MFrequencyAreas::Area& white = Add(20000, 20, 1, 2, "Top");
  white.Color = MColor(255, 255, 255, 255);
  Paint();
  auto fills = drawer.Of("fill"), rects = drawer.Of("rect"), texts = drawer.Of("text");
  ASSERT_EQ(fills.size(), 2u);
  // Row 0 from the bottom, 20 pixels; ends swapped still give the box from the smaller x.
  EXPECT_TRUE(Box(fills[0].Rect, 0, 179, 999, 199));
  EXPECT_TRUE(Box(fills[1].Rect, 0, 139, 999, 179));
  // Alpha 0.5: a8 = 127; fill ((100 + 1) × 127) / 256 = 50, so the shape colour outlines, its alpha scaled by
  // the border alpha 1: ((200 + 1) × 255) / 256 = 200.
  EXPECT_EQ(fills[0].Color.GetWord(), MColor(255, 0, 0, 50).GetWord());
  EXPECT_EQ(rects[0].Color.GetWord(), MColor(10, 20, 30, 200).GetWord());
  EXPECT_EQ(fills[0].Op, int(MColorOp::AlphaBlend));
  // White at 0.5: fill ((255 + 1) × 127) / 256 = 127, below 128: still the shape colour.
  EXPECT_EQ(fills[1].Color.A, 127);
  EXPECT_EQ(rects[1].Color.GetWord(), MColor(10, 20, 30, 200).GetWord());

  areas.Alpha = 1;
  areas.BorderAlpha = 0.5;
  Paint();
  fills = drawer.Of("fill");
  rects = drawer.Of("rect");
  texts = drawer.Of("text");
  // Dark red at alpha 1: fill 100, shape outline ((200 + 1) × 127) / 256 = 99; the label keeps the base alpha.
  EXPECT_EQ(fills[0].Color.A, 100);
  EXPECT_EQ(rects[0].Color.GetWord(), MColor(10, 20, 30, 99).GetWord());
  EXPECT_EQ(texts[0].Color.GetWord(), MColor(10, 20, 30, 200).GetWord());
  // Opaque white at alpha 1: fill 255, a black outline of base alpha 255, scaled to ((255 + 1) × 127) / 256.
  EXPECT_EQ(fills[1].Color.A, 255);
  EXPECT_EQ(rects[1].Color.GetWord(), MColor(0, 0, 0, 127).GetWord());
  EXPECT_EQ(texts[1].Color.GetWord(), MColor(0, 0, 0, 255).GetWord());
  EXPECT_EQ(drawer.FontsAsked.back(), int(MStdFont::Small));

  // Labels: a name with a blank whose first word fits goes inside the box shrunk by one; a one-word name goes on
  // in a box widened by 999 each way; left and bottom alignment.
  EXPECT_EQ(texts[0].Text, "Low end");
  EXPECT_TRUE(Box(texts[0].Rect, 1, 180, 998, 198));
  EXPECT_EQ(texts[0].Alignment, 9);
  EXPECT_EQ(texts[1].Text, "Top");
  EXPECT_TRUE(Box(texts[1].Rect, -999, 140, 999 + 999, 178));
}

TEST_F(AreasFixture, RowsFromTheTopInvertedAndStretchedAndTheAxisZoom)
{
  MFrequencyAreas::Area& a = Add(20, std::sqrt(20.0 * 20000), 2, 1, "Two words");
  Add(20, 20000, 3, 1);
  // From the top: row 2 lies 40 … 60 pixels down.
  areas.FromTop = true;
  Paint();
  EXPECT_TRUE(Box(drawer.Of("fill")[0].Rect, 0, 40, 499, 60));
  areas.FromTop = false;
  // Inverted: lo 2, hi 4, so row 2 becomes row 3 and the other row 2.
  areas.InvertRows = true;
  Paint();
  EXPECT_TRUE(Box(drawer.Of("fill")[0].Rect, 0, 119, 499, 139));
  EXPECT_TRUE(Box(drawer.Of("fill")[1].Rect, 0, 139, 999, 159));
  areas.InvertRows = false;
  // Stretched: rows 2 and 3 fill the 199-pixel height in two rows of 99.5.
  areas.MaximizeRows = true;
  Paint();
  EXPECT_TRUE(Box(drawer.Of("fill")[0].Rect, 0, 99, 499, 199));
  EXPECT_TRUE(Box(drawer.Of("fill")[1].Rect, 0, 0, 999, 99));
  areas.MaximizeRows = false;
  // The visible half of the axis from the middle on: the middle frequency lands at the left edge.
  editor.SetZoom(0.5, 1, 0, 1);
  Paint();
  EXPECT_TRUE(Box(drawer.Of("fill")[0].Rect, -999, 139, 0, 159));
  // A zero-width box cannot hold the first word: the name goes word by word in the widened box.
  a.Maximum.SetValue(std::log10(20.0));
  editor.SetZoom(0, 1, 0, 1);
  Paint();
  EXPECT_EQ(drawer.Of("text")[0].Text, "Two\nwords");
  EXPECT_TRUE(Box(drawer.Of("text")[0].Rect, -999, 140, 999, 158));
}

TEST_F(AreasFixture, SkippedAreasNothingToDrawAndTheClip)
{
  MFrequencyAreas::Area& off = Add(20, 200, 5, 1);
  off.Enabled = false;
  Add(20, 200, 1, 1);
  // An area whose check is off is neither drawn nor counted: stretching sees row 1 alone, the whole height.
  areas.MaximizeRows = true;
  Paint();
  ASSERT_EQ(drawer.Of("fill").size(), 1u);
  EXPECT_EQ(drawer.Of("fill")[0].Rect.top, 0);
  EXPECT_EQ(drawer.Of("fill")[0].Rect.bottom, 199);
  // The clip: the mapping rectangle within the current clip, given back afterwards.
  ASSERT_EQ(drawer.Of("clip").size(), 2u);
  EXPECT_TRUE(Box(drawer.Calls.front().Rect, 0, 0, 999, 199));
  EXPECT_TRUE(Box(drawer.Calls.back().Rect, -10000, -10000, 10000, 10000));

  // Every check off with maximize rows, or every shown area 0 rows high: nothing drawn, the clip given back.
  areas.GetItem(1).Enabled = false;
  Paint();
  EXPECT_TRUE(drawer.Of("fill").empty());
  EXPECT_TRUE(Box(drawer.Clip, -10000, -10000, 10000, 10000));
  areas.GetItem(1).Enabled = true;
  areas.GetItem(1).Height = 0;
  Paint();
  EXPECT_TRUE(drawer.Of("fill").empty());
  EXPECT_TRUE(Box(drawer.Clip, -10000, -10000, 10000, 10000));

  // A clip outside the mapping rectangle: nothing drawn, nothing clipped.
  areas.GetItem(1).Height = 1;
  drawer.Clip = MRectT<int>(2000, 0, 3000, 100);
  Paint();
  EXPECT_TRUE(drawer.Calls.empty());
  // No areas: nothing at all.
  areas.Clear();
  drawer.Clip = MRectT<int>(-10000, -10000, 10000, 10000);
  Paint();
  EXPECT_TRUE(drawer.Calls.empty());
}

TEST_F(AreasFixture, StoreForwardsToTheAreas)
{
  Add(20, 200, 1, 1, "Kept");
  MXmlItem saved;
  MXmlStore save(MXmlStore::Saving, saved);
  graph.Store(save);
  areas.Clear();
  MXmlStore load(0, saved);
  graph.Store(load);
  ASSERT_EQ(areas.GetCount(), 1);
  EXPECT_EQ(areas.GetItem(0).Name, MStringT<60>("Kept"));
}
