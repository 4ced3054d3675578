// The IIR crossover as the multiband processing runs it: 6 bands × 2 channels at 120 dB per octave, 256-sample
// float blocks. ProcessOptimized beside Process (each band on its own) and beside plain -O3 direct form I loops
// (MFilterPlain::ProcessChain) over the very same band chains, in the same run. Items are input samples (one per
// channel and time step); "per_sample" is the time of all six bands of one such sample; "allocations" counts heap
// calls while blocks run, after set-up.
#include "MFilterPlain.h"
#include "audio/crossovers/MCrossoverGeneralized.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
  constexpr int Bands = 6;
  constexpr int Channels = 2;
  constexpr int Block = 256;
  constexpr double Splits[Bands - 1] = {120, 400, 1500, 5000, 12000};

  enum Form
  {
    Optimized,
    BandByBand,
    PlainLoops
  };

  // The sections of band J's chain in Process's order: all-passes of splits 0 … J − 2, both passes of the
  // high-pass of split J − 1, both passes of each low-pass from split J on.
  std::vector<MFilterPlain::Section> PlainChain(MCrossoverGeneralized const& x, int band)
  {
    std::vector<MFilterPlain::Section> chain;
    auto add = [&chain](MMultiFilter<5> const& set, int passes)
    {
      for (int p = 0; p < passes; ++p)
        for (int j = 0; j < set.Count; ++j)
        {
          MFilter const& f = set.Filters[j];
          chain.push_back({f.B0, f.B1, f.B2, f.A1, f.A2});
        }
    };
    for (int s = 0; s <= band - 2; ++s)
      add(x.GetAllPass(s), 1);
    if (band >= 1)
      add(x.GetHighPass(band - 1), 2);
    for (int s = band; s <= Bands - 2; ++s)
      add(x.GetLowPass(s), 2);
    return chain;
  }

  void Crossover(benchmark::State& state)
  {
    Form const form = Form(state.range(0));
    MCrossoverGeneralized x;
    x.Initialize(Bands, Splits, 48000, MCrossoverGeneralizedType::Slope120);
    std::vector<MCrossoverGeneralized::State> plainStates(Channels);
    std::vector<MCrossoverGeneralized::StateOptimized<float>> optimizedStates(Channels);
    for (int c = 0; c < Channels; ++c)
    {
      plainStates[std::size_t(c)].Reserve(Bands);
      optimizedStates[std::size_t(c)].Reserve(Bands, Block);
    }
    std::vector<std::vector<MFilterPlain::Section>> chains;
    for (int b = 0; b < Bands; ++b)
      chains.push_back(PlainChain(x, b));
    std::vector<std::vector<MFilterPlain::History>> histories;
    for (int c = 0; c < Channels; ++c)
      for (int b = 0; b < Bands; ++b)
        histories.emplace_back(chains[std::size_t(b)].size(), MFilterPlain::History{});
    std::vector<double> scratch(Block);
    std::vector<std::vector<float>> in(Channels, std::vector<float>(Block));
    for (int c = 0; c < Channels; ++c)
      for (int i = 0; i < Block; ++i)
        in[std::size_t(c)][std::size_t(i)] = float(std::sin(0.05 * i * (c + 1)) * 0.5);
    std::vector<float> out(Block);
    MAllocationCounter counter;
    for (auto _ : state)
      for (int c = 0; c < Channels; ++c)
        for (int b = 0; b < Bands; ++b)
        {
          float const* source = in[std::size_t(c)].data();
          if (form == Optimized)
            x.ProcessOptimized(optimizedStates[std::size_t(c)], b, source, out.data(), Block);
          else if (form == BandByBand)
            x.Process(plainStates[std::size_t(c)], b, source, out.data(), Block);
          else
          {
            std::vector<MFilterPlain::Section> const& chain = chains[std::size_t(b)];
            MFilterPlain::ProcessChain(chain.data(), histories[std::size_t(c * Bands + b)].data(), int(chain.size()),
                                       source, out.data(), scratch.data(), Block);
          }
          benchmark::DoNotOptimize(out[0]);
        }
    state.counters["allocations"] = double(counter.GetCount());
    state.counters["per_sample"] = benchmark::Counter(
        double(Block * Channels), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * Block * Channels);
  }
} // namespace

BENCHMARK(Crossover)->Arg(Optimized)->Name("Crossover6x2_120dB/ProcessOptimized");
BENCHMARK(Crossover)->Arg(BandByBand)->Name("Crossover6x2_120dB/Process");
BENCHMARK(Crossover)->Arg(PlainLoops)->Name("Crossover6x2_120dB/PlainLoopChains");
