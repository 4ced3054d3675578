// The product on its default graph with each blend mode selected in turn (as vornhelm-host --mode does: the "Mode"
// host parameter), stereo at 48 kHz, 10,000 blocks each of 64, 256 and 1024 samples of pink noise with transients
// on both inputs: the median and the worst block (thread CPU time) and their ratio (worst_over_median: ≤ 2), with
// the spectral modules' staggered frame schedules and with every one of them on the plain schedule (stagger 0).

#include "MAdapterBenchSupport.h"
#include "kernel/events/MEvent.h"
#include "kernel/events/MRealtimeThread.h"
#include "modular/MAudioPluginModular.h"
#include "modules/eqsplit/MEqSplitPlugin.h"
#include "modules/spectral/MSpectralPlugins.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace
{
  constexpr int MaxBlock = 1024;
  constexpr int ModeCount = 16;

  double ThreadNanoseconds()
  {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
  }

  /// One second of pink noise (Paul Kellet's filter over white noise) with a decaying burst every 250 ms, per
  /// channel, read in a loop.
  struct Input
  {
    Input() : samples(4, std::vector<float>(48000 + MaxBlock))
    {
      std::mt19937 random(17);
      std::normal_distribution<float> white(0.0f, 1.0f);
      for (std::size_t c = 0; c < samples.size(); ++c)
      {
        float b0 = 0, b1 = 0, b2 = 0;
        for (std::size_t i = 0; i < samples[c].size(); ++i)
        {
          float const w = white(random);
          b0 = 0.99765f * b0 + w * 0.0990460f;
          b1 = 0.96300f * b1 + w * 0.2965164f;
          b2 = 0.57000f * b2 + w * 1.0526913f;
          float const burst = (i % 12000) < 600 ? 2.0f * std::exp(-float(i % 12000) / 120.0f) * w : 0.0f;
          samples[c][i] = 0.05f * (b0 + b1 + b2 + 0.1848f * w) + 0.2f * burst;
        }
      }
    }
    std::vector<std::vector<float>> samples;
  };

  /// The stagger index of every spectral module in the graph, nested grids included, set to 0.
  void PlainSchedules(MAudioPlugin& plugin)
  {
    auto* grid = dynamic_cast<MAudioPluginModular*>(&plugin);
    if (!grid)
      return;
    for (int l = 0; l < grid->GetGridLineCount(); ++l)
      for (int c = 0; c < MAudioPluginModular::SlotsPerLine; ++c)
        if (auto* cell = grid->GetCell(l, c); cell && cell->plugin)
        {
          if (auto* t = dynamic_cast<MAudioPluginSpectralT<MS_TransformerPlugin, 1, 11, 25>*>(cell->plugin))
            t->StaggerIndex = 0;
          if (auto* m = dynamic_cast<MAudioPluginSpectralT<MS_MorphPlugin, 0, 11, 25>*>(cell->plugin))
            m->StaggerIndex = 0;
          if (auto* e = dynamic_cast<MEqSplitPlugin*>(cell->plugin))
            e->StaggerIndex = 0;
          PlainSchedules(*cell->plugin);
        }
  }

  void BM_ProductModes(benchmark::State& state)
  {
    int const mode = int(state.range(0));
    int const n = int(state.range(1));
    bool const staggered = state.range(2) != 0;
    MAdapterBench::Product product(MaxBlock);
    MAudioPlugin& plugin = product.Plugin();
    if (!staggered)
    {
      PlainSchedules(plugin);
      product.iface.Setup(false);
    }
    Input input;
    std::vector<std::vector<float>> out(2, std::vector<float>(MaxBlock));
    float* outs[2] = {out[0].data(), out[1].data()};
    // "Mode" is the product's second host parameter; its banks enable one mode.
    plugin.ProcessHostAutomationRequest(0, 1, double(mode) / double(ModeCount - 1));
    MRealtimeThread::Scope realtime;
    int at = 0;
    auto next = [&] {
      float* ins[4] = {input.samples[0].data() + at, input.samples[1].data() + at, input.samples[2].data() + at,
                       input.samples[3].data() + at};
      product.iface.ProcessAudio(ins, outs, n);
      at = (at + n) % 48000;
      benchmark::DoNotOptimize(out[0][0]);
      benchmark::ClobberMemory();
    };
    // Awake and settled past the longest latency (8192 samples), the main thread's queue served as a host's idle
    // time does (the mode's change reaches its grid from there).
    for (int i = 0; i < 16384 / n + 64; ++i)
    {
      next();
      MEventProcessor::Global.ExecuteEvents();
    }
    std::vector<double> times(10000);
    for (auto _ : state)
      for (double& t : times)
      {
        double const t0 = ThreadNanoseconds();
        next();
        t = ThreadNanoseconds() - t0;
      }
    std::sort(times.begin(), times.end());
    double const median = times[times.size() / 2];
    state.counters["median_ns"] = median;
    state.counters["p999_ns"] = times[times.size() * 999 / 1000];
    state.counters["worst_ns"] = times.back();
    state.counters["worst_over_median"] = times.back() / median;
    static char const* const names[ModeCount] = {"Filter", "Spectrum", "Morph", "Stereo", "Pan", "Transients",
                                                 "Dynamics", "Follower", "Liquid", "Multi", "Diffuser", "Wash",
                                                 "Blur", "Pitch", "Shift", "Redux"};
    state.SetLabel(std::string(names[mode]) + (staggered ? ", staggered" : ", plain schedules"));
  }

  void Modes(benchmark::internal::Benchmark* b)
  {
    for (int mode = 0; mode < ModeCount; ++mode)
      for (int n : {64, 256, 1024})
        for (int staggered : {1, 0})
          b->Args({mode, n, staggered});
  }
} // namespace

BENCHMARK(BM_ProductModes)->Apply(Modes)->Iterations(1);
