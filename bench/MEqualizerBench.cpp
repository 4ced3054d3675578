// The equalizer at its most sections: 6 bands of 17 sections each plus the global "HP 120" and "LP 120" (122
// sections), one channel at 48 kHz in blocks of 512: MEqualizerProcessor::ProcessSamples (ns per sample) beside
// MFilterPlain::ProcessChain over the same sections in plain -O3 loops, and one Initialize (the whole redesign, in
// µs) beside the textbook design of as many sections in a plain loop. The "allocations" counter counts heap use inside the timed loops after Setup; it must stay 0.
#include "MFilterPlain.h"
#include "MLoadedEqualizer.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
  constexpr int Block = 512;

  std::vector<float> Signal()
  {
    std::vector<float> x(Block);
    for (int i = 0; i < Block; ++i)
      x[std::size_t(i)] = float(0.5 * std::sin(0.031 * i) + 0.2 * std::sin(0.57 * i));
    return x;
  }

  void Report(benchmark::State& state, MAllocationCounter const& counter)
  {
    state.counters["allocations"] = double(counter.GetCount());
    state.counters["ns/sample"] = benchmark::Counter(
        double(Block) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  }

  void ProcessSamples(benchmark::State& state)
  {
    MBench::LoadedEqualizer l;
    if (l.eq.GetFilterCount() != 102 || l.eq.HighPassCount != 10 || l.eq.LowPassCount != 10)
      state.SkipWithError("the equalizer did not design its most sections");
    MEqualizerProcessor::State s;
    l.eq.ResetState(s);
    std::vector<float> x = Signal(), y(x.size());
    MAllocationCounter counter;
    for (auto _ : state)
    {
      l.eq.ProcessSamples(0, s, x.data(), y.data(), Block);
      benchmark::DoNotOptimize(y.data());
      benchmark::ClobberMemory();
    }
    Report(state, counter);
  }

  void PlainChain(benchmark::State& state)
  {
    MBench::LoadedEqualizer l;
    std::vector<MFilterPlain::Section> sections;
    auto add = [&](MFilter const& f) { sections.push_back({f.B0, f.B1, f.B2, f.A1, f.A2}); };
    for (int i = 0; i < l.eq.GetFilterCount(); ++i)
      add(l.eq.GetFilter(i).Section);
    for (int i = 0; i < l.eq.HighPassCount; ++i)
      add(l.eq.HighPassSections[i]);
    for (int i = 0; i < l.eq.LowPassCount; ++i)
      add(l.eq.LowPassSections[i]);
    std::vector<MFilterPlain::History> histories(sections.size(), MFilterPlain::History{});
    std::vector<double> scratch(Block);
    std::vector<float> x = Signal(), y(x.size());
    MAllocationCounter counter;
    for (auto _ : state)
    {
      MFilterPlain::ProcessChain(sections.data(), histories.data(), int(sections.size()), x.data(), y.data(),
                                 scratch.data(), Block);
      benchmark::DoNotOptimize(y.data());
      benchmark::ClobberMemory();
    }
    Report(state, counter);
  }

  void Initialize(benchmark::State& state)
  {
    MBench::LoadedEqualizer l;
    MAllocationCounter counter;
    for (auto _ : state)
    {
      l.eq.Initialize();
      benchmark::ClobberMemory();
    }
    state.counters["allocations"] = double(counter.GetCount());
    state.counters["sections"] = double(l.eq.GetFilterCount() + l.eq.HighPassCount + l.eq.LowPassCount);
  }

  // The same number of sections designed by the textbook formulas in a plain loop: 6 bands of 17 peaking sections
  // and the two 120 dB-per-octave Butterworth filters of 10 sections each.
  void PlainDesign(benchmark::State& state)
  {
    std::vector<MFilterPlain::Section> sections(6 * 17 + 20);
    for (auto _ : state)
    {
      std::size_t s = 0;
      for (int band = 0; band < 6; ++band)
        for (int k = 0; k < 17; ++k)
          sections[s++] = MFilterPlain::DesignPeak(25.0 + 3 * band + k, 2.0 + 0.01 * k, 6.0, 48000.0);
      for (int k = 0; k < 10; ++k)
      {
        sections[s++] = MFilterPlain::DesignHighPass(30.0, MFilterPlain::ButterworthQ(k, 10), 48000.0);
        sections[s++] = MFilterPlain::DesignLowPass(16000.0, MFilterPlain::ButterworthQ(k, 10), 48000.0);
      }
      benchmark::DoNotOptimize(sections.data());
      benchmark::ClobberMemory();
    }
    state.counters["sections"] = double(sections.size());
  }
} // namespace

BENCHMARK(ProcessSamples)->Name("Equalizer6x17_HP120_LP120/ProcessSamples");
BENCHMARK(PlainChain)->Name("Equalizer6x17_HP120_LP120/PlainProcessChain");
BENCHMARK(Initialize)->Name("Equalizer6x17_HP120_LP120/Initialize")->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainDesign)->Name("Equalizer6x17_HP120_LP120/PlainDesign")->Unit(benchmark::kMicrosecond);
