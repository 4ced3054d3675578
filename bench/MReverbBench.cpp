// Reverb settings generation: Generate for two channels of a network that takes 256 delays and 256 + 256
// coefficients, with every pool ordered and the second channel drawn afresh and blended (the most work a
// regeneration does), beside the 64-sample block period at 48 kHz it must fit in and a plain -O3 loop of as many
// draws with a std::stable_sort of 256 ints (/1), and the same loop sorting as many pools as Generate orders (/6:
// three pools on each channel). "allocations" counts heap allocations per regeneration after Reserve (0 expected).
// Target: under 50 µs, at most 3 × the plain loop.

#include "MReverbPlain.h"
#include "modules/reverb/MRSProcessor.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
  constexpr int Lines = 256;
  constexpr double BlockPeriodMicroseconds = 64.0 / 48000.0 * 1e6;

  class Needing final : public MRS::Processor
  {
  public:
    void UpdateRequirements(MRS::GeneratorSettings const&, MRS::Requirements& r) override
    {
      r.delayCount += Lines;
      r.coefficientACount += Lines;
      r.coefficientBCount += Lines;
    }
    void ProcessChannel(int, float*, float*, int) override {}
    void ProcessMultiChannel(float**, float**, int, int) override {}
  };

  void BM_Generate(benchmark::State& state)
  {
    Needing network;
    MRS::Settings channels[2];
    for (MRS::Settings& s : channels)
      s.Reserve(Lines, Lines, Lines);
    MRS::GeneratorSettings gs;
    gs.sampleRate = 48000;
    gs.size = 0.6;
    gs.spareValue = 0;
    gs.independentDelays = 1;
    gs.delayWidth = gs.coefficientAWidth = gs.coefficientBWidth = 0.5;
    gs.delayOrder = MRS::Order::Up2Sets;
    gs.coefficientAOrder = MRS::Order::Down;
    gs.coefficientBOrder = MRS::Order::Up4Sets;
    long long allocations = 0;
    int seed = 0;
    for (auto _ : state)
    {
      gs.seed = ++seed & 1; // a changed seed: every call regenerates
      MAllocationCounter counter;
      benchmark::DoNotOptimize(channels[0].Generate(network, gs, 0, nullptr));
      benchmark::DoNotOptimize(channels[1].Generate(network, gs, 1024, &channels[0]));
      allocations += counter.GetCount();
    }
    state.counters["allocations"] = double(allocations) / double(state.iterations());
    state.counters["block_period_us"] = BlockPeriodMicroseconds;
  }

  void BM_PlainDrawsAndStableSort(benchmark::State& state)
  {
    std::vector<int> values(Lines);
    unsigned seed = 0;
    int const sorts = int(state.range(0));
    for (auto _ : state)
    {
      benchmark::DoNotOptimize(ReverbPlain::DrawsAndSort(++seed, 2 * 3 * Lines, values.data(), Lines, sorts));
      benchmark::ClobberMemory();
    }
    state.counters["block_period_us"] = BlockPeriodMicroseconds;
  }
} // namespace

BENCHMARK(BM_Generate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainDrawsAndStableSort)->Arg(1)->Arg(6)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
