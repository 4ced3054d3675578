// The spectrum analyzer's display work on the editor thread (40 frames per second: a 25 ms frame) beside plain -O3
// loops doing the same mapping and blend on the same values: one refresh of 9 graphs (four kinds of two signals and
// the comparison) at 1000 px width plus 300 new sonogram rows, and the full re-render of a 300-row sonogram after a
// ResolutiondB change. Counters: "us" ours, "plain_us", "ratio" = plain / ours (goal ≥ 0.5) and "frame_share" of the
// 25 ms frame; "peak_refresh_us" is the ComputePeakMax that precedes a paint (reading and post-processing the 9
// results), shown for the frame's budget. On the audio thread: BlockProcessed per stage-0 frame beside that frame's
// own cost (median and worst of 2000 frames), with the allocations it made. "longest_lock_us" is the longest time
// the sonogram's paints held the lock BlockProcessed only tries (a frame meeting it is dropped).

#include "MAnalyzerGraphsPlain.h"
#include "MTimeInTurn.h"
#include "gui/editors/MSpectralAnalyzerView.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

using Advanced = MSpectralAnalyzerAdvancedT<float, 1024>;
using Engine = MSpectralAnalyzerT<float, 1024>;

namespace
{
  constexpr double Rate = 48000;
  constexpr int Width = 1000, Rows = 300;
  constexpr double FrameUs = 25000;

  // Two signals, all four kinds, the comparison and the sonogram, fed with a second of two tone mixtures.
  struct Shown
  {
    Shown()
    {
      MSpectralAnalyzerGraphView::Install();
      a.Features = Engine::InputCapability | Engine::SideChainCapability;
      a.AnalyzerChannelMode = MSpectralAnalyzerChannelMode::LeftAndRight;
      for (bool& k : a.KindEnabled)
        k = true;
      a.ComparisonEnable = true;
      a.SonogramEnabled = true;
      a.SetAttachedEditorCount(1);
      a.Initialize(Rate, 1);
      view = static_cast<MSpectralAnalyzerGraphView*>(a.EnsureView());
      Feed(48000);
      for (int i = 0; i < 1024; ++i)
        a.Comparison[i] = float(std::pow(10.0, -3.0 * i / 1023.0));
      view->Sonogram.Update(Width, Rows, 0, 1); // sizes the ring
    }

    void Feed(int samples)
    {
      std::vector<float> l(static_cast<std::size_t>(samples)), r(static_cast<std::size_t>(samples));
      for (int i = 0; i < samples; ++i)
      {
        l[std::size_t(i)] = float(0.5 * std::sin(i * 0.0613) + 0.1 * std::sin(i * 0.71));
        r[std::size_t(i)] = float(0.4 * std::sin(i * 0.0377) + 0.1 * std::sin(i * 1.3));
      }
      float* channels[2] = {l.data(), r.data()};
      a.ProcessChannels(channels, samples, 2, 0);
    }

    std::vector<MSpectralAnalyzerFunctionGraph*> FunctionGraphs()
    {
      std::vector<MSpectralAnalyzerFunctionGraph*> g;
      for (auto& pair : view->Graphs.StateGraphs)
        for (auto& s : pair)
          g.push_back(&s);
      g.push_back(&view->Graphs.ComparisonGraph);
      return g;
    }

    Advanced a;
    MSpectralAnalyzerGraphView* view = nullptr;
  };

  void Report(benchmark::State& state, double ours, double plain, double extra = -1)
  {
    double const n = double(state.iterations());
    ReportTimeBeside(state, "us", ours, "plain_us", plain, n, 1e6);
    state.counters["frame_share"] = ours / n * 1e6 / FrameUs;
    if (extra >= 0)
      state.counters["peak_refresh_us"] = extra / n * 1e6;
  }

  void Refresh(benchmark::State& state)
  {
    Shown s;
    std::vector<MSpectralAnalyzerFunctionGraph*> const graphs = s.FunctionGraphs();
    MSpectralAnalyzerSonogram& sonogram = s.view->Sonogram;
    sonogram.ResetLongestLockHold();
    int const floor = s.a.GetSanitized().ResolutiondB;
    MColor const* stops = s.a.Colors.Colors;
    std::vector<float> column(Width);
    std::vector<MColor> pixels(std::size_t(Width) * Rows);
    float sink = 0;
    // 300 new rows: two paints of 150 (at most 256 wait between two paints); queueing is the audio thread's.
    auto queue = [&]
    {
      for (int i = 0; i < 150; ++i)
        sonogram.BlockProcessed(s.a.States[0]);
    };
    auto const [peak, queued, graphsAndRows, queuedAgain, rows, plain] = TimeInTurn(
        state, [&] { s.a.ComputePeakMax(s.view->Graphs); }, queue,
        [&]
        {
          for (MSpectralAnalyzerFunctionGraph* g : graphs)
          {
            g->PrepareLevels(floor, 1.0, Width);
            for (int x = 0; x < Width; ++x)
              sink += g->GetLevel(double(x) / (Width - 1));
          }
          benchmark::DoNotOptimize(sink);
          sonogram.Update(Width, Rows, 0, 1);
        },
        queue, [&] { sonogram.Update(Width, Rows, 0, 1); },
        [&]
        {
          for (MSpectralAnalyzerFunctionGraph* g : graphs)
          {
            MAnalyzerGraphsPlain::Levels(g->Values.Values, floor, Width, column.data());
            benchmark::DoNotOptimize(column.data());
          }
          for (int row = 0; row < Rows; ++row)
            MAnalyzerGraphsPlain::Row(sonogram.GetRow(row % sonogram.GetRowCount()).Values, floor, Width, stops,
                                      pixels.data() + std::size_t(row) * Width);
          benchmark::DoNotOptimize(pixels.data());
        });
    (void)queued;
    (void)queuedAgain;
    Report(state, graphsAndRows + rows, plain, peak);
    state.counters["longest_lock_us"] = sonogram.GetLongestLockHold();
    state.SetLabel("9 graphs x 1000 px + 300 sonogram rows");
  }

  void ReRender(benchmark::State& state)
  {
    Shown s;
    MSpectralAnalyzerSonogram& sonogram = s.view->Sonogram;
    sonogram.ResetLongestLockHold();
    MColor const* stops = s.a.Colors.Colors;
    std::vector<MColor> pixels(std::size_t(Width) * Rows);
    int floor = -60;
    auto const [change, ours, plain] = TimeInTurn(
        state,
        [&]
        {
          floor = floor == -60 ? -90 : -60;
          s.a.ResolutiondB = floor;
        },
        [&] { benchmark::DoNotOptimize(sonogram.Update(Width, Rows, 0, 1)); },
        [&]
        {
          for (int row = 0; row < Rows; ++row)
            MAnalyzerGraphsPlain::Row(sonogram.GetRow(row).Values, floor, Width, stops,
                                      pixels.data() + std::size_t(row) * Width);
          benchmark::DoNotOptimize(pixels.data());
        });
    (void)change;
    Report(state, ours, plain);
    state.counters["longest_lock_us"] = sonogram.GetLongestLockHold();
    state.SetLabel("300 rows x 1000 px after a ResolutiondB change");
  }

  // One stage-0 frame (a hop of 1024 samples at N = 4096, overlap 4) with and without the sonogram listening.
  void BlockProcessedPerFrame(benchmark::State& state)
  {
    Shown with;
    Advanced plainAnalyzer;
    plainAnalyzer.Features = Engine::InputCapability | Engine::SideChainCapability;
    plainAnalyzer.AnalyzerChannelMode = MSpectralAnalyzerChannelMode::LeftAndRight;
    for (bool& k : plainAnalyzer.KindEnabled)
      k = true;
    plainAnalyzer.SetAttachedEditorCount(1);
    plainAnalyzer.Initialize(Rate, 1);
    std::vector<float> l(1024), r(1024);
    for (int i = 0; i < 1024; ++i)
    {
      l[std::size_t(i)] = float(0.5 * std::sin(i * 0.0613));
      r[std::size_t(i)] = float(0.4 * std::sin(i * 0.0377));
    }
    float* channels[2] = {l.data(), r.data()};
    using Clock = std::chrono::steady_clock;
    std::vector<double> withTimes, withoutTimes;
    long long allocations = 0;
    with.view->Sonogram.ResetLongestLockHold();
    for (auto _ : state)
    {
      withTimes.clear();
      withoutTimes.clear();
      for (int frame = 0; frame < 2000; ++frame)
      {
        if (frame % 200 == 0)
          with.view->Sonogram.Update(Width, Rows, 0, 1); // a paint takes the pending rows
        MAllocationCounter counter;
        auto const t0 = Clock::now();
        with.a.ProcessChannels(channels, 1024, 2, 0);
        auto const t1 = Clock::now();
        allocations += counter.GetCount();
        plainAnalyzer.ProcessChannels(channels, 1024, 2, 0);
        auto const t2 = Clock::now();
        withTimes.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        withoutTimes.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
      }
    }
    auto median = [](std::vector<double> v)
    {
      std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
      return v[v.size() / 2];
    };
    double const m = median(withTimes), m0 = median(withoutTimes);
    state.counters["frame_us_median"] = m;
    state.counters["frame_us_worst"] = *std::max_element(withTimes.begin(), withTimes.end());
    state.counters["plain_frame_us_median"] = m0;
    state.counters["plain_frame_us_worst"] = *std::max_element(withoutTimes.begin(), withoutTimes.end());
    state.counters["block_processed_us"] = m - m0;
    state.counters["allocations"] = double(allocations);
    state.counters["longest_lock_us"] = with.view->Sonogram.GetLongestLockHold();
    state.SetLabel("stage-0 frame with the sonogram listening vs without");
  }
} // namespace

BENCHMARK(Refresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReRender)->Unit(benchmark::kMicrosecond);
BENCHMARK(BlockProcessedPerFrame)->Iterations(3)->Unit(benchmark::kMillisecond);
