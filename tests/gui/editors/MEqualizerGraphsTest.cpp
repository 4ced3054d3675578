// The equalizer's response curves against scipy's freqz of independently designed filters (cookbook peaks and
// Butterworth global filters), the curves' channel and band rules, and preparation without a usable lock.
#include "gui/editors/MEqualizerGraphs.h"

#include "gui/MDrawer.h"
#include "gui/MSystemEventParams.h"
#include "gui/editors/MGraphEditor.h"
#include "gui/support/MRecordingDrawer.h"
#include "kernel/system/MDebugCheck.h"
#include "kernel/threads/MLock.h"
#include "runtime/MModule.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  struct CurvesFixture : ::testing::Test
  {
    MModule module;
    MEqualizerProcessor eq;
    MLock lock;
    double hp = MEqualizerBase::MINEQFREQUENCYLOG, lp = MEqualizerBase::MAXEQFREQUENCYLOG;
    int hpType = 2, lpType = 2;

    void Make(double sampleRate, bool globals)
    {
      if (globals)
      {
        eq.HighPassFrequency = &hp;
        eq.HighPassType = &hpType;
        eq.LowPassFrequency = &lp;
        eq.LowPassType = &lpType;
      }
      eq.Create(module, 6, 0);
      eq.Setup(2, sampleRate);
      eq.Lock = &lock;
    }
    void SetBand(int i, double hz, double db, bool enabled = true)
    {
      MEqualizerBase::BandPoint& b = eq.GetBand(i);
      b.X = std::log10(hz);
      b.Y = db;
      b.Enabled = enabled;
      b.Type = MFilterType::Peak;
      b.RefreshProcessingCopy();
      eq.UpdateNeeded = true;
    }
    /// The columns of a 1000-pixel curve over 20 Hz … 20 kHz, as the painter samples them.
    static std::vector<double> Columns()
    {
      std::vector<double> x;
      for (int px = 0; px <= 1000; ++px)
        x.push_back(MEqualizerBase::MINEQFREQUENCYLOG +
                    px * (MEqualizerBase::MAXEQFREQUENCYLOG - MEqualizerBase::MINEQFREQUENCYLOG) / 1000);
      return x;
    }
  };

  std::string Num(double v)
  {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
  }

  /// scipy's dB response at every x: the product of the cookbook peaks "peak gain hz q" and the Butterworth filters
  /// "butter kind order hz" given, 20·log10 at least −200, and −200 at and above half the sample rate.
  std::vector<double> OracleCurve(double fs, std::vector<std::string> const& filters, std::vector<double> const& xs)
  {
    std::ostringstream in;
    in << Num(fs) << "\n" << filters.size() << "\n";
    for (auto const& f : filters)
      in << f << "\n";
    for (double x : xs)
      in << Num(x) << "\n";
    MPythonOracle oracle =
        MPythonOracle::Inline("import os, sys\n"
                              "import numpy as np, scipy.signal as sg\n"
                              "sys.path.insert(0, os.environ['VH_SOURCE_DIR'] + '/tests/audio')\n"
                              "from equalizer_oracle import cookbook\n"
                              "lines = sys.stdin.read().split('\\n')\n"
                              "fs = float(lines[0]); n = int(lines[1])\n"
                              "specs = [l.split() for l in lines[2:2 + n]]\n"
                              "xs = np.array([float(l) for l in lines[2 + n:] if l])\n"
                              "f = 10 ** xs\n"
                              "h = np.ones(len(f), dtype=complex)\n"
                              "for s in specs:\n"
                              "    if s[0] == 'peak':\n"
                              "        b, a = cookbook(0, float(s[1]), float(s[2]), fs, float(s[3]))\n"
                              "    else:\n"
                              "        b, a = sg.butter(int(s[2]), float(s[3]), s[1], fs=fs)\n"
                              "    h *= sg.freqz(b, a, worN=f, fs=fs)[1]\n"
                              "db = 20 * np.log10(np.maximum(np.abs(h), 1e-10))\n"
                              "db[xs >= np.log10(fs / 2)] = -200\n"
                              "print('\\n'.join(repr(float(v)) for v in db))\n");
    oracle.Input(in.str());
    std::vector<double> out;
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    std::istringstream lines(oracle.Output());
    for (double v; lines >> v;)
      out.push_back(v);
    return out;
  }

  void ExpectCurve(EqShapeGraph const& graph, std::vector<double> const& xs, std::vector<double> const& expected,
                   double tolerance, char const* what)
  {
    ASSERT_EQ(expected.size(), xs.size()) << what;
    double worst = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < xs.size(); ++i)
    {
      double const d = std::fabs(graph.GetValue(xs[i]) - expected[i]);
      if (d > worst)
      {
        worst = d;
        at = i;
      }
    }
    EXPECT_LT(worst, tolerance) << what << " at column " << at << ": " << graph.GetValue(xs[at]) << " against "
                                << expected[at];
  }
} // namespace

TEST_F(CurvesFixture, SummedAndBandCurvesEqualScipyOfTheDesignedFiltersPerColumn)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
  hp = std::log10(60.0);
  lp = std::log10(9000.0);
  hpType = MHighPassType::HP24;
  lpType = MLowPassType::LP12;
  Make(48000, true);
  SetBand(1, 200, -4);
  SetBand(3, 1000, 6);
  SetBand(4, 5000, 9);
  eq.GetBand(4).R = false;
  SetBand(5, 12000, 3);
  eq.GetBand(5).Mute = true;
  EqShapeGraph left(eq, 0), right(eq, 1), band1(eq, 0, 1), muted(eq, 0, 5), off(eq, 0, 2);
  for (EqShapeGraph* g : {&left, &right, &band1, &muted, &off})
    ASSERT_TRUE(g->Prepare());
  EXPECT_FALSE(eq.UpdateNeeded);

  std::vector<double> const xs = Columns();
  std::string const q = Num(1 / std::sqrt(2.0));
  std::vector<std::string> common = {"peak -4 200 " + q, "peak 6 1000 " + q, "butter highpass 4 60",
                                     "butter lowpass 2 9000"};
  std::vector<std::string> withLeftOnly = common;
  withLeftOnly.push_back("peak 9 5000 " + q);
  // Peaks agree to rounding (1e-7 dB); the global sections take their Q values from a table of limited precision,
  // which deep in the high-pass's stop band (−37 dB at 21 Hz) moves the curve by about 6e-5 dB.
  ExpectCurve(left, xs, OracleCurve(48000, withLeftOnly, xs), 2e-4, "left sum");
  ExpectCurve(right, xs, OracleCurve(48000, common, xs), 2e-4, "right sum");
  ExpectCurve(band1, xs, OracleCurve(48000, {"peak -4 200 " + q}, xs), 1e-7, "band 1");
  // A muted or disabled band's own curve is flat; a band curve leaves the global filters out.
  for (double x : xs)
  {
    ASSERT_EQ(muted.GetValue(x), 0);
    ASSERT_EQ(off.GetValue(x), 0);
  }
  EXPECT_EQ(muted.GetCopyCount(), 0);
}

TEST_F(CurvesFixture, DefaultBandsAreFlatAndHalfTheSampleRateIsTheFloor)
{
  Make(32000, false);
  EqShapeGraph sum(eq, 0);
  ASSERT_TRUE(sum.Prepare());
  // Only the middle band is on, a peak at 0 dB.
  EXPECT_EQ(sum.GetCopyCount(), 1);
  for (double x : Columns())
  {
    if (x >= std::log10(16000.0))
    {
      ASSERT_EQ(sum.GetValue(x), -200) << x;
    }
    else
    {
      ASSERT_NEAR(sum.GetValue(x), 0, 1e-9) << x;
    }
  }
  EXPECT_EQ(sum.GetValue(std::log10(16000.0)), -200);
}

namespace
{
  struct Refusing : MSynchronizer
  {
    bool Enter(bool, int, bool) override { return false; }
    void Exit(int) override {}
  };
  int debugChecks = 0;
  void CountCheck(char const*)
  {
    ++debugChecks;
  }
} // namespace

TEST_F(CurvesFixture, WithoutAUsableLockTheCurveKeepsItsCopiesAndNothingIsDesigned)
{
  Make(48000, false);
  SetBand(3, 1000, 6);
  EqShapeGraph sum(eq, 0);
  ASSERT_TRUE(sum.Prepare());
  double const before = sum.GetValue(3);
  EXPECT_NEAR(before, 6, 1e-9);

  // A refusing lock: the design is left for later and the previous copies stay.
  SetBand(3, 1000, -12);
  Refusing refusing;
  eq.Lock = &refusing;
  EXPECT_FALSE(sum.Prepare());
  EXPECT_TRUE(eq.UpdateNeeded);
  EXPECT_EQ(sum.GetValue(3), before);

  // No lock at all: a broken contract, reported, and neither design nor copy.
  eq.Lock = nullptr;
  debugChecks = 0;
  MDebugCheckHook previous = MSetDebugCheckHook(&CountCheck);
  EXPECT_FALSE(sum.Prepare());
  MSetDebugCheckHook(previous);
  EXPECT_EQ(debugChecks, 1);
  EXPECT_TRUE(eq.UpdateNeeded);
  EXPECT_EQ(sum.GetValue(3), before);

  eq.Lock = &lock;
  ASSERT_TRUE(sum.Prepare());
  EXPECT_NEAR(sum.GetValue(3), -12, 1e-9);
}

namespace
{
  MSystemEventParams Mouse(int kind, int x, int y, std::uint8_t flags = 0)
  {
    MSystemEventParams e;
    e.Kind = kind;
    e.Position = MVector2DT<int>(x, y);
    e.Flags = flags;
    return e;
  }
} // namespace

TEST_F(CurvesFixture, AutoListenSweepsTheBandPassWhileTheLeftButtonIsHeld)
{
  Make(48000, false);
  MGraphEditor editor;
  editor.ClientArea = editor.MappingRect = MRectT<int>(0, 0, 400, 200);
  MAutoListenGraph listen(eq);
  std::uint32_t bandFlags = 0;
  listen.BandGraphFlags = &bandFlags;
  editor.AddGraph(listen);

  // Not enabled and no Shift, or outside the client area: not handled, nothing listens.
  EXPECT_EQ(editor.Event(Mouse(0, 0, 100)), 0);
  eq.AutoListenEnabled = true;
  EXPECT_EQ(editor.Event(Mouse(0, 401, 100)), 0);
  EXPECT_EQ(editor.Event(Mouse(9, 10, 10)), 0);
  EXPECT_FALSE(eq.AutoListenActive);

  // Left edge 20 Hz, right edge 20 kHz; the lower half narrow (ratio below 0.5), the top the widest.
  eq.UpdateNeeded = false;
  EXPECT_EQ(editor.Event(Mouse(0, 0, 150)), 1);
  EXPECT_TRUE(eq.AutoListenActive);
  EXPECT_TRUE(eq.UpdateNeeded);
  EXPECT_NEAR(eq.AutoListenFrequency, 20, 1e-9);
  EXPECT_NEAR(eq.AutoListenQ, 0.25, 1e-12);
  EXPECT_EQ(editor.Event(Mouse(9, 400, 0)), 1);
  EXPECT_NEAR(eq.AutoListenFrequency, 20000, 1e-6);
  EXPECT_EQ(eq.AutoListenQ, 1);
  // Zoomed in to the upper half of the axis: the left edge is 20·1000^0.5 Hz.
  editor.SetZoom(0.5, 1, 0, 1);
  EXPECT_EQ(editor.Event(Mouse(9, 0, 300)), 1);
  EXPECT_NEAR(eq.AutoListenFrequency, 20 * std::sqrt(1000.0), 1e-9);
  EXPECT_EQ(eq.AutoListenQ, 0);

  // While listening the summed curve shows the band-pass alone, and the cursor text names it.
  EqShapeGraph sum(eq, 0);
  ASSERT_TRUE(sum.Prepare());
  EXPECT_EQ(sum.GetCopyCount(), 1);
  EXPECT_NEAR(sum.GetValue(std::log10(eq.AutoListenFrequency)), 0, 1e-9);
  MDrawer drawer;
  editor.Paint(drawer);
  // 632.46 Hz lies 1200·log2(632.46 / 622.25) = 28.2 cents above D#5.
  EXPECT_EQ(editor.CursorText, MStringT<60>("632.5 Hz\nD#5 (+28 cents)"));
  EXPECT_EQ(bandFlags, 0u);

  // The release ends listening and designs the bands again under the lock.
  EXPECT_EQ(editor.Event(Mouse(3, 10, 10)), 1);
  EXPECT_FALSE(eq.AutoListenActive);
  EXPECT_FALSE(eq.UpdateNeeded);
  EXPECT_EQ(editor.Event(Mouse(3, 10, 10)), 0);
  ASSERT_TRUE(sum.Prepare());
  EXPECT_EQ(sum.GetCopyCount(), 1); // the default middle band
  editor.Paint(drawer);
  EXPECT_TRUE(editor.CursorText.IsEmpty());

  // Shift starts listening with auto-listen off; painting then lets the band graph's empty-space press select.
  eq.AutoListenEnabled = false;
  editor.Paint(drawer);
  EXPECT_EQ(bandFlags, MAutoListenGraph::RubberBandFlag);
  EXPECT_EQ(editor.Event(Mouse(0, 200, 100, MSystemEventParams::ShiftKey)), 1);
  EXPECT_TRUE(eq.AutoListenActive);
  // A refusing lock at the release leaves the design to the owner's next block.
  Refusing refusing;
  eq.Lock = &refusing;
  EXPECT_EQ(editor.Event(Mouse(3, 200, 100)), 1);
  EXPECT_FALSE(eq.AutoListenActive);
  EXPECT_TRUE(eq.UpdateNeeded);
  eq.Lock = &lock;
}

TEST_F(CurvesFixture, ADrawnCurveSamplesEveryColumnOfTheClipAndFillsToZeroDecibels)
{
  Make(32000, false);
  SetBand(3, 1000, 12);
  MGraphEditor editor;
  editor.MappingRect = MRectT<int>(10, 0, 1009, 480);
  MEqualizerCurveGraph sum(eq, 0);
  editor.AddGraph(sum);
  MRecordingDrawer drawer;
  drawer.Colors[MStdColor::Shape] = MColor(0, 100, 200, 255);
  drawer.Scale = 2;
  drawer.Clip = MRectT<int>(0, 0, 509, 1000); // the clip ends mid-way: columns 10 … 509
  sum.Paint(editor, drawer);
  ASSERT_EQ(drawer.Points.size(), 500u);
  // Column px stands for x = log10 20 + (px − 10) × span / 999; y = 480 − (v + 24) × 10.
  double const span = MEqualizerBase::MAXEQFREQUENCYLOG - MEqualizerBase::MINEQFREQUENCYLOG;
  for (std::size_t i = 0; i < drawer.Points.size(); ++i)
  {
    double const x = MEqualizerBase::MINEQFREQUENCYLOG + double(i) * span / 999;
    double const v = std::clamp(sum.GetValue(x), -24.0, 24.0);
    ASSERT_EQ(drawer.Points[i].x, 10.0 + double(i));
    ASSERT_NEAR(drawer.Points[i].y, 480 - (v + 24) * 10, 1e-9) << i;
  }
  // The fill reaches the 0 dB row, at 0.4 of the colour; the line is opaque, two standard pixels wide.
  auto graph = drawer.Of("graph");
  ASSERT_EQ(graph.size(), 1u);
  EXPECT_EQ(graph[0].Rect.top, 240);
  EXPECT_EQ(graph[0].Color.GetWord(), MColor(0, 100, 200, 102).GetWord());
  auto line = drawer.Of("polyline");
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0].Color.GetWord(), MColor(0, 100, 200, 255).GetWord());
  EXPECT_EQ(line[0].Alignment, 4); // the width
  EXPECT_TRUE(drawer.Calls.back().Name == "clip");
  EXPECT_EQ(drawer.Clip, MRectT<int>(0, 0, 509, 1000));

  // At and above half the sample rate the curve sits on the bottom row.
  drawer.Clip = MRectT<int>(0, 0, 2000, 1000);
  sum.Paint(editor, drawer);
  ASSERT_EQ(drawer.Points.size(), 1000u);
  EXPECT_EQ(drawer.Points.back().y, 480);
  EXPECT_NEAR(
      drawer.Points[std::size_t(std::lround((std::log10(1000.0) - MEqualizerBase::MINEQFREQUENCYLOG) / span * 999))].y,
      480 - 36 * 10, 0.5);
}

TEST_F(CurvesFixture, TheCurvesSpanTheEqualizersCurveDisplayRange)
{
  Make(48000, false);
  SetBand(3, 1000, 12);
  double const six = 6, nan = std::nan(""), negative = -3;
  struct Case
  {
    double const* range;
    bool symmetric;
    int minimum, maximum;
    double lo, hi;
  } const cases[] = {
      {nullptr, true, -60, 20, -24, 24},   // the default
      {&six, true, -60, 20, -6, 6},        // the peak is clamped at the top row
      {&nan, true, -60, 20, -24, 24},      // not a number: as none
      {&negative, true, -60, 20, -24, 24}, // not above 0: as none
      {&six, false, -60, 20, -60, 20},     // the integer range, the pointer ignored
      {nullptr, false, -12, 36, -12, 36},
  };
  EXPECT_EQ(eq.CurveDisplay.Range, nullptr);
  EXPECT_TRUE(eq.CurveDisplay.Symmetric);
  EXPECT_EQ(eq.CurveDisplay.Minimum, -60);
  EXPECT_EQ(eq.CurveDisplay.Maximum, 20);
  MGraphEditor editor;
  editor.MappingRect = MRectT<int>(10, 0, 1009, 480);
  MEqualizerCurveGraph sum(eq, 0);
  editor.AddGraph(sum);
  double const span = MEqualizerBase::MAXEQFREQUENCYLOG - MEqualizerBase::MINEQFREQUENCYLOG;
  for (Case const& c : cases)
  {
    eq.CurveDisplay.Range = c.range;
    eq.CurveDisplay.Symmetric = c.symmetric;
    eq.CurveDisplay.Minimum = c.minimum;
    eq.CurveDisplay.Maximum = c.maximum;
    sum.Zoomed(editor);
    EXPECT_EQ(sum.VisibleYMinimum, c.lo);
    EXPECT_EQ(sum.VisibleYMaximum, c.hi);
    MRecordingDrawer drawer;
    sum.Paint(editor, drawer);
    ASSERT_EQ(drawer.Points.size(), 1000u);
    for (std::size_t i = 0; i < drawer.Points.size(); i += 37)
    {
      double const v = std::clamp(sum.GetValue(MEqualizerBase::MINEQFREQUENCYLOG + double(i) * span / 999), c.lo, c.hi);
      ASSERT_NEAR(drawer.Points[i].y, 480 - (v - c.lo) * 480 / (c.hi - c.lo), 1e-9) << c.lo << " " << i;
    }
    // The fill reaches the 0 dB row.
    EXPECT_EQ(drawer.Of("graph").at(0).Rect.top, int(std::lround(480 + c.lo * 480 / (c.hi - c.lo))));
  }
}

namespace
{
  /// Draws nothing and keeps a clip, so that only the curve's own work is counted.
  struct SilentDrawer : MDrawer
  {
    MRectT<int> Clip = MRectT<int>(0, 0, 999, 499);
    MColor GetColor(MStdColor::Enum) override { return MColor(1, 2, 3, 255); }
    int ConvertStandardX(int v) override { return v; }
    MRectT<int> GetClipRect() const override { return Clip; }
    void SetClipRect(MRectT<int> const& c) override { Clip = c; }
    void PaintHorizontalGraph(MPolygonT<MVector2DT<double>>&, int, MGraphColors&, MColorOp::Enum,
                              MVector2DT<int> const&) override
    {
    }
    void PaintHorizontalPolyLine(MPolygonT<MVector2DT<double>>&, MLineParams const&, MVector2DT<int> const&) override {}
  };
} // namespace

TEST_F(CurvesFixture, AfterTheFirstPaintDesignCopyAndSamplingAllocateNothing)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Make(48000, false);
  for (int i = 0; i < 6; ++i)
    SetBand(i, 100.0 * (i + 1), 3.0 * i - 6);
  MGraphEditor editor;
  editor.MappingRect = MRectT<int>(0, 0, 999, 499);
  MEqualizerCurveGraph sum(eq, 0), band(eq, 0, 2);
  SilentDrawer drawer;
  sum.Paint(editor, drawer);
  band.Paint(editor, drawer);
  SetBand(4, 2000, 9); // the next paint designs again
  MAllocationCounter counter;
  sum.Paint(editor, drawer);
  band.Paint(editor, drawer);
  EXPECT_EQ(counter.GetCount(), 0);
  EXPECT_EQ(sum.GetCopyCount(), 6);
  EXPECT_EQ(band.GetCopyCount(), 1);
  EXPECT_EQ(sum.Samples.GetCount(), 1000);
}
