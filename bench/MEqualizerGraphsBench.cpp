// The equalizer's summed curve at its most sections (6 bands × 17 sections plus "HP 120" and "LP 120", 122
// sections, 48 kHz) painted over 1000 columns: MEqualizerCurveGraph::Paint (the copy under the lock, then one
// evaluation per section and column, the fill and line calls to a drawer that draws nothing) beside the same
// evaluations in a plain -O3 std::complex<double> loop, same run (time per paint in ms). Counters: "allocations"
// inside the timed loop after the first paint (must be 0); "longest_copy_us", the longest hold of the equalizer's
// lock by a curve's copy. The figure to meet: at most 2× the plain loop and under 2.5 ms (a tenth of a 25 ms frame).
// BandDrag drags band 3 through the band graph's events (press, 41 moves, release), each move reporting the edit
// to the processing copy as the editor does; "longest_drag_us" is the longest single hold of the equalizer's lock
// over 2000 drags, the time the audio thread could find it taken (with "p99_drag_us" beside it).
#include "MEqualizerGraphsPlain.h"
#include "MLoadedEqualizer.h"
#include "gui/editors/MEqualizerEditors.h"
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

  /// An exclusive lock that, while recording, times each outermost hold into storage reserved beforehand
  /// (single-threaded use: the benchmark's own thread).
  class TimedLock final : public MSynchronizer
  {
  public:
    bool Enter(bool wait, int mode, bool spinOnly) override
    {
      if (!m_lock.Enter(wait, mode, spinOnly))
        return false;
      if (m_depth++ == 0)
        m_start = std::chrono::steady_clock::now();
      return true;
    }
    void Exit(int mode) override
    {
      if (--m_depth == 0 && Recording && Holds.size() < Holds.capacity())
        Holds.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - m_start).count());
      m_lock.Exit(mode);
    }
    bool Recording = false;
    std::vector<double> Holds;

  private:
    MLock m_lock;
    int m_depth = 0;
    std::chrono::steady_clock::time_point m_start;
  };

  void BandDrag(benchmark::State& state)
  {
    MBench::LoadedEqualizer l(true);
    TimedLock timed;
    l.eq.Lock = &timed;
    MEqualizerEditorSet set(l.eq);
    MGraphEditor editor;
    constexpr int W = 1000, H = 480;
    editor.MappingRect = editor.GraphArea = editor.ClientArea = MRectT<int>(0, 0, W, H);
    set.ShowIn(editor);
    MEqualizerBase::BandPoint& band = l.eq.GetBand(3);
    band.X = std::log10(1000.0);
    band.Y = 0;
    band.RefreshProcessingCopy();
    auto send = [&](int kind, MVector2DT<int> p)
    {
      MSystemEventParams e;
      e.Kind = kind;
      e.Position = p;
      set.BandGraph.Event(editor, e);
    };
    // The band's pixel: 3 decades over the width, 48 dB over the height.
    auto at = [&]
    {
      double const x = (band.X - MEqualizerBase::MINEQFREQUENCYLOG) /
                       (MEqualizerBase::MAXEQFREQUENCYLOG - MEqualizerBase::MINEQFREQUENCYLOG) * W;
      return MVector2DT<int>(int(std::lround(x)), int(std::lround(H - (band.Y + 24) / 48.0 * H)));
    };
    int moved = 0;
    auto drag = [&]
    {
      MVector2DT<int> const p = at();
      send(MSystemEventParams::LeftDown, p);
      for (int i = 1; i <= 40; ++i)
        send(9, MVector2DT<int>(p.x + (i % 2 ? 3 : -3), p.y + (i % 4 < 2 ? -2 : 2)));
      moved += band.Y != 0;
      // Back to the start, so every drag begins at the same place.
      send(9, p);
      send(MSystemEventParams::LeftUp, p);
    };
    for (auto _ : state)
    {
      drag();
      benchmark::ClobberMemory();
    }
    if (moved == 0)
      state.SkipWithError("the drags did not move the band");
    // The holds of 2000 drags, as the copy's above: the longest, and the 99th percentile beside it (the longest
    // also catches a preemption of this thread while it holds the lock).
    timed.Holds.reserve(2000 * 45);
    timed.Recording = true;
    for (int i = 0; i < 2000; ++i)
      drag();
    timed.Recording = false;
    std::vector<double>& h = timed.Holds;
    if (h.empty())
    {
      state.SkipWithError("the drags took no lock");
      return;
    }
    std::sort(h.begin(), h.end());
    state.counters["longest_drag_us"] = h.back();
    state.counters["p99_drag_us"] = h[h.size() * 99 / 100];
    state.counters["drag_holds"] = double(h.size());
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
BENCHMARK(BandDrag)->Unit(benchmark::kMicrosecond);
