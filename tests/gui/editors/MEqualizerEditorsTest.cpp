// The equalizer's editor set: its band images and colours, the axes' mappings and marks, the lines that follow the
// owner's global filter frequencies, the curve repaint after a design, the colour rule of graph layers, and the
// layers the set owns.
#include "gui/editors/MEqualizerEditors.h"

#include "audio/equalizer/MEqualizerProcessor.h"
#include "gui/MControl.h"
#include "gui/editors/MGraphEditor.h"
#include "runtime/MModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(MEqualizerEditorSet, RepaintsItsCurveOncePerDesignAndLeavesTheEqualizer)
{
  MModule module;
  MEqualizerProcessor eq;
  double hp = std::log10(100.0);
  // The equalizer gets a pointer, not a value, so the later change of hp shows in the line without
  // another call. No low-pass pointer is given, which keeps that line hidden.
  eq.HighPassFrequency = &hp;
  eq.Create(module, 6, 0);
  eq.Setup(1, 48000);
  MControl curve;
  {
    MEqualizerEditorSet set(eq);
    set.CurveControl = &curve;
    EXPECT_EQ(eq.CurveControl, &set);
    EXPECT_TRUE(set.HighPassLine.IsShown());
    EXPECT_FALSE(set.LowPassLine.IsShown()) << "no low-pass supplied";
    EXPECT_NEAR(set.HighPassLine.GetFrequency(), 100, 1e-9);
    hp = 2.5;
    EXPECT_NEAR(set.HighPassLine.GetFrequency(), std::pow(10.0, 2.5), 1e-9) << "the line shows the owner's value";

    // One Initialize leads to one design: the second ProcessUpdate has nothing new to report, so
    // the count stays at 1.
    eq.Initialize();
    eq.ProcessUpdate();
    eq.ProcessUpdate();
    EXPECT_EQ(curve.GetInvalidateCount(), 1);

    EXPECT_EQ(set.GetBandBitmap(0), &set.BandBitmaps[0]);
    EXPECT_EQ(set.GetBandBitmap(31), &set.BandBitmaps[31]);
    // Valid indices run from 0 to 31; on either side the answer is null.
    EXPECT_EQ(set.GetBandBitmap(32), nullptr);
    EXPECT_EQ(set.GetBandBitmap(-1), nullptr);
    EXPECT_EQ(MEqualizerEditorSet::GetBandColor(13).GetWord(), MEqualizerBase::MEqualizerBandColors[3].GetWord());
  }
  // The set clears this back pointer when it is destroyed, so the next design calls no dead object
  // and the curve's count stays at 1.
  EXPECT_EQ(eq.CurveControl, nullptr);
  eq.Initialize();
  eq.ProcessUpdate();
  EXPECT_EQ(curve.GetInvalidateCount(), 1);
}

TEST(MEqualizerEditorSet, AxesMapTheirRanges)
{
  MAxisRendererFrequencyLn f(20, 20000);
  EXPECT_DOUBLE_EQ(f.Position(20), 0);
  EXPECT_DOUBLE_EQ(f.Position(20000), 1);
  // The axis is logarithmic, so its middle is the geometric mean, 632.46 Hz: log10 gives 2.801,
  // halfway between 1.301 and 4.301.
  EXPECT_NEAR(f.Position(std::sqrt(20.0 * 20000.0)), 0.5, 1e-12);
  EXPECT_NEAR(f.Frequency(0.5), std::sqrt(20.0 * 20000.0), 1e-9);
  // Zero and negative frequencies have no logarithm and land on the left edge.
  EXPECT_EQ(f.Position(0), 0);
  EXPECT_EQ(f.Position(-5), 0);
  EXPECT_EQ(f.Marks(), (std::vector<double>{20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000}));
  EXPECT_TRUE(MAxisRendererFrequencyLn(0, 100).Marks().empty());

  MAxisRendererVolumedBValues g(-24, 24, 6, "dB");
  EXPECT_DOUBLE_EQ(g.Position(0), 0.5);
  EXPECT_DOUBLE_EQ(g.Position(-24), 0);
  EXPECT_EQ(g.Marks(), (std::vector<double>{-24, -18, -12, -6, 0, 6, 12, 18, 24}));
  EXPECT_TRUE(MAxisRendererVolumedBValues(-24, 24, 0, "dB").Marks().empty());
  // A step this small would ask for about 48 billion marks over the 48 dB range.
  EXPECT_TRUE(MAxisRendererVolumedBValues(-24, 24, 1e-9, "dB").Marks().empty()) << "no runaway mark lists";
  // Equal ends leave a span of zero to divide by; the position is then 0.
  EXPECT_EQ(MAxisRendererVolumedBValues(3, 3, 1, "dB").Position(3), 0);
}

TEST(MGraph, ColourFollowsTheStyleOrItsOwnWithTheAlphaFactor)
{
  struct Case
  {
    MColor own;
    float factor;
    MColor style;
    unsigned char alpha;
    unsigned char red;
  };
  // An own colour with alpha 0 counts as unset, so the style colour is used. The factor then
  // scales the alpha: 200 × 0.5 gives 100, while 200 × 4 = 800 stops at 255.
  Case const cases[] = {
      {MColor(0, 0, 0, 0), 1.0f, MColor(10, 20, 30, 200), 200, 10},    // the style colour as it is
      {MColor(0, 0, 0, 0), 0.5f, MColor(10, 20, 30, 200), 100, 10},    // scaled
      {MColor(0, 0, 0, 0), 4.0f, MColor(10, 20, 30, 200), 255, 10},    // at most 255
      {MColor(0, 0, 0, 0), 0.0f, MColor(10, 20, 30, 200), 1, 10},      // at least 1
      {MColor(90, 0, 0, 255), 1.0f, MColor(10, 20, 30, 128), 128, 90}, // own colour weighted by the style alpha
      {MColor(90, 0, 0, 100), 0.5f, MColor(10, 20, 30, 255), 50, 90},
  };
  for (Case const& c : cases)
  {
    MGraph g;
    g.OwnColor = c.own;
    g.AlphaFactor = c.factor;
    MColor const result = g.GetColor(c.style);
    EXPECT_EQ(result.A, c.alpha) << int(c.own.A) << " × " << c.factor;
    EXPECT_EQ(result.R, c.red);
  }
  double x0, x1, y0, y1;
  MGraph().GetRange(x0, x1, y0, y1);
  EXPECT_EQ(x0 + y0, 0);
  EXPECT_EQ(x1 + y1, 2);
  MLineGraphVerticalLogFrequency line;
  line.GetRange(x0, x1, y0, y1);
  EXPECT_NEAR(std::pow(10.0, x1), 20000, 1e-9);
  // Without a supplied frequency the line reports 0, though its range still covers the axis.
  EXPECT_EQ(line.GetFrequency(), 0);
}

TEST(MEqualizerEditorSet, ShowsItsLayersBottomToTopAndUnhooksThemWhenDestroyed)
{
  MModule module;
  MEqualizerProcessor eq;
  eq.Create(module, 4, 0);
  MGraphEditor editor;
  {
    MEqualizerEditorSet set(eq);
    set.ShowIn(editor);
    ASSERT_EQ(set.BandCurves.size(), 4u);
    // Nine layers: the areas, four band curves, two sums, auto-listen and the band points. A
    // change in the band count shifts every index after the band curves.
    ASSERT_EQ(editor.GetGraphCount(), 9);
    EXPECT_EQ(&editor.GetGraph(0), &set.AreasGraph);
    // The layer refers to the equalizer's own areas, not to a copy.
    EXPECT_EQ(&set.AreasGraph.AreasSet, &eq.Areas);
    for (int i = 0; i < 4; ++i)
    {
      EXPECT_EQ(&editor.GetGraph(1 + i), set.BandCurves[std::size_t(i)].get());
      EXPECT_EQ(set.BandCurves[std::size_t(i)]->Band, i);
      EXPECT_EQ(set.BandCurves[std::size_t(i)]->OwnColor.GetWord(), MEqualizerEditorSet::GetBandColor(i).GetWord());
    }
    EXPECT_EQ(&editor.GetGraph(5), &set.SumLeft);
    // Band −1 selects the sum instead of a single band.
    EXPECT_EQ(set.SumLeft.Band, -1);
    EXPECT_EQ(set.SumRight.Channel, 1);
    EXPECT_EQ(&editor.GetGraph(7), &set.AutoListen);
    EXPECT_EQ(&editor.GetGraph(8), &set.BandGraph) << "the band points on top";
  }
  // The editor outlives the set that owns the layers, so the set must take them out before they
  // are destroyed.
  EXPECT_EQ(editor.GetGraphCount(), 0);
}
