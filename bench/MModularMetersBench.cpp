// A module slot's input and output meter feed (ProcessMetersSrc, ProcessMetersDst: the peak scan over every channel
// and the two meter updates) in samples per second, both channels counted, at 2 × 64 and 2 × 1024 samples, beside a
// plain scalar -O3 loop of the same scan.

#include "MModularMetersPlain.h"
#include "kernel/events/MEvent.h"
#include "modular/MAudioPluginModular.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
  // Adds no processing of its own, since the benchmarks call the slot's meter methods directly and
  // never run the grid's block.
  class BenchModule : public MAudioPlugin
  {
  public:
    explicit BenchModule(MPluginCreateParams const& params) : MAudioPlugin(params) { StructureFlags |= Basic; }
  };

  MAudioPlugin& MakeModule(MPluginCreateParams& params)
  {
    return *new BenchModule(params);
  }

  // A host with one module in cell (0, 0) plus a stereo test signal. Setup runs once the slot is
  // filled and the sample rate is set.
  struct Grid
  {
    explicit Grid(int n)
        : host(MPluginCreateParams("BenchModule", "")),
          kind(MStringT<60>("Bench"), MStringT<60>(), MStringT<60>(), MStringT<60>("Bench"), MakeModule, 1, 1, 0),
          left(std::size_t(n)), right(std::size_t(n))
    {
      host.InitializePlugin();
      host.fxOptions |= MAudioPluginWithFX::fxMeters;
      slot = host.PutPlugin(MVector2DT<int>(0, 0), kind, 0);
      host.HostSampleRate = 48000.0;
      host.Setup();
      for (int i = 0; i < n; ++i)
      {
        // Over 64 samples the sine is still rising and ends near 0.5 × sin(0.63), about 0.29; over
        // 1024 it passes its full 0.5. The right channel starts at its 0.25 peak, so the left one
        // holds the larger peak at both sizes.
        left[std::size_t(i)] = 0.5f * std::sin(0.01f * float(i));
        right[std::size_t(i)] = 0.25f * std::cos(0.013f * float(i));
      }
    }
    // The destructor body runs before members are destroyed, so the descriptor and buffers still
    // exist while the host shuts down.
    ~Grid() { host.DestroyPlugin(); }
    MAudioPluginModular host;
    MPluginDescriptor kind;
    std::vector<float> left, right;
    // Initialised after left and right because it is declared below them; moving it above would
    // read vectors not yet constructed.
    float* channels[2] = {left.data(), right.data()};
    MAudioPluginModular::MModularSubPlugin* slot = nullptr;
  };

  // Callers increment first, so the queue runs at iterations 1024, 2048 and so on, inside the
  // timed loop, with its cost spread over 1024 passes.
  void Drain(int iteration)
  {
    // The meters queue one refresh each; the GUI tick would run them.
    if ((iteration & 1023) == 0)
      MEventProcessor::Global.ExecuteEvents();
  }

  void BM_ProcessMetersSrc(benchmark::State& state)
  {
    int const n = int(state.range(0));
    Grid g(n);
    int iteration = 0;
    for (auto _ : state)
    {
      g.slot->ProcessMetersSrc(g.channels, n, 2);
      benchmark::ClobberMemory();
      Drain(++iteration);
    }
    state.SetItemsProcessed(state.iterations() * 2 * n);
  }

  void BM_ProcessMetersDst(benchmark::State& state)
  {
    int const n = int(state.range(0));
    Grid g(n);
    int iteration = 0;
    for (auto _ : state)
    {
      g.slot->ProcessMetersDst(g.channels, n, 2);
      benchmark::ClobberMemory();
      Drain(++iteration);
    }
    state.SetItemsProcessed(state.iterations() * 2 * n);
  }

  void BM_PlainPeakScan(benchmark::State& state)
  {
    int const n = int(state.range(0));
    std::vector<float> left(static_cast<std::size_t>(n)), right(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
    {
      // The same signal as in Grid, so both scans read equal data.
      left[std::size_t(i)] = 0.5f * std::sin(0.01f * float(i));
      right[std::size_t(i)] = 0.25f * std::cos(0.013f * float(i));
    }
    float* channels[2] = {left.data(), right.data()};
    for (auto _ : state)
    {
      // Reset on every pass so that no scan starts from the previous result.
      double level = 0.0, db = 0.0;
      ModularMetersPlain::PeakScan(channels, 2, n, level, db);
      benchmark::DoNotOptimize(level);
      benchmark::DoNotOptimize(db);
    }
    // Counts samples over both channels: n = 64 gives 128 items per iteration.
    state.SetItemsProcessed(state.iterations() * 2 * n);
  }
}

BENCHMARK(BM_ProcessMetersSrc)->Arg(64)->Arg(1024);
BENCHMARK(BM_ProcessMetersDst)->Arg(64)->Arg(1024);
BENCHMARK(BM_PlainPeakScan)->Arg(64)->Arg(1024);
