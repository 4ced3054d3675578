// The equalizer's summed curve at its most sections (6 bands × 17 sections plus "HP 120" and "LP 120", 122
// sections, 48 kHz) painted over 1000 columns: MEqualizerCurveGraph::Paint (the copy under the lock, then one
// evaluation per section and column, the fill and line calls to a drawer that draws nothing) beside the same
// evaluations in a plain -O3 std::complex<double> loop, same run (time per paint in ms). Counters: "allocations"
// inside the timed loop after the first paint (must be 0); "longest_copy_us", the longest hold of the equalizer's
// lock by a curve's copy. The figure to meet: at most 2× the plain loop and under 2.5 ms (a tenth of a 25 ms frame).
#include "MEqualizerGraphsPlain.h"
#include "MLoadedEqualizer.h"
#include "gui/editors/MEqualizerGraphs.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{
  constexpr int Columns = 1000;

  struct SilentDrawer : MDrawer
  {
    MRectT<int> Clip = MRectT<int>(0, 0, Columns - 1, 399);
    MColor GetColor(MStdColor::Enum) override { return MColor(1, 2, 3, 255); }
    int ConvertStandardX(int v) override { return v; }
    MRectT<int> GetClipRect() const override { return Clip; }
    void SetClipRect(MRectT<int> const& c) override { Clip = c; }
    void PaintHorizontalGraph(MPolygonT<MVector2DT<double>>& p, int, MGraphColors&, MColorOp::Enum,
                              MVector2DT<int> const&) override
    {
      benchmark::DoNotOptimize(p.GetCount());
    }
    void PaintHorizontalPolyLine(MPolygonT<MVector2DT<double>>& p, MLineParams const&, MVector2DT<int> const&) override
    {
      benchmark::DoNotOptimize(p.GetCount());
    }
  };

  void SummedCurvePaint(benchmark::State& state)
  {
    MBench::LoadedEqualizer l(true);
    if (l.eq.GetFilterCount() != 102 || l.eq.HighPassCount != 10 || l.eq.LowPassCount != 10)
      state.SkipWithError("the equalizer did not design its most sections");
    MGraphEditor editor;
    editor.MappingRect = MRectT<int>(0, 0, Columns - 1, 399);
    MEqualizerCurveGraph sum(l.eq, 0);
    SilentDrawer drawer;
    sum.Paint(editor, drawer);
    MAllocationCounter counter;
    for (auto _ : state)
    {
      sum.Paint(editor, drawer);
      benchmark::ClobberMemory();
    }
    state.counters["allocations"] = double(counter.GetCount());
    // The copy under the lock on its own, its longest hold over many runs.
    double longest = 0;
    for (int i = 0; i < 2000; ++i)
    {
      auto const t0 = std::chrono::steady_clock::now();
      sum.Prepare();
      longest =
          std::max(longest, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["longest_copy_us"] = longest;
  }

  void PlainComplexLoop(benchmark::State& state)
  {
    MBench::LoadedEqualizer l(true);
    std::vector<MEqualizerGraphsPlain::Section> sections;
    auto add = [&](MFilter const& f) { sections.push_back({f.B0, f.B1, f.B2, f.A1, f.A2}); };
    for (int i = 0; i < l.eq.GetFilterCount(); ++i)
      add(l.eq.GetFilter(i).Section);
    for (int i = 0; i < l.eq.HighPassCount; ++i)
      add(l.eq.HighPassSections[i]);
    for (int i = 0; i < l.eq.LowPassCount; ++i)
      add(l.eq.LowPassSections[i]);
    std::vector<double> x(Columns), out(Columns);
    for (int c = 0; c < Columns; ++c)
      x[std::size_t(c)] = MEqualizerBase::MINEQFREQUENCYLOG +
                          c * (MEqualizerBase::MAXEQFREQUENCYLOG - MEqualizerBase::MINEQFREQUENCYLOG) / (Columns - 1);
    for (auto _ : state)
    {
      MEqualizerGraphsPlain::Curve(sections, 48000, x.data(), out.data(), Columns);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
} // namespace

BENCHMARK(SummedCurvePaint)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainComplexLoop)->Unit(benchmark::kMillisecond);
