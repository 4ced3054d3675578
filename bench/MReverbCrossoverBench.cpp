// The structure language's band crossovers, stereo at 48 kHz, blocks of 512 samples, 4 and 32 bands at 48 dB per
// octave with pass-through band processors, each beside its reference timed in the same run:
// - "cross" (IIR bands): ns per block per channel and per band, beside the same crossover's sections run as plain
//   -O3 direct-form loops through MFilterPlain::ProcessChain (each split's high-pass and low-pass sets twice, as the
//   squared Butterworth splits run them, and its all-pass set once: plain_ns). Target: times_plain <= 1.5.
// - "crosslp" (linear-phase FIR bands, 512 taps, transforms of 1024): ns per block per channel, beside bare FFTW
//   forward and inverse double transforms of 1024 points, as many pairs as the bands run per block (one per band
//   per 512 samples: fftw_ns). Target: times_fftw <= 2.
// "allocations" counts heap allocations over all timed blocks (0 expected).

#include "MFilterPlain.h"
#include "modules/reverb/MRSConstruct.h"
#include "modules/reverb/MRSCrossover.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
  constexpr int Block = 512;
  constexpr int Channels = 2;
  using Clock = std::chrono::steady_clock;

  std::unique_ptr<MRS::Processor> Tree(char const* token, int bands)
  {
    std::string text = std::string(token) + "(48)[";
    for (int i = 0; i < bands; ++i)
      text += i ? ";s" : "s";
    auto p = MRS::Construct(MStringT<60>((text + "]").c_str()), 1);
    MRS::GeneratorSettings g;
    g.channelCount = Channels;
    g.sampleRate = 48000;
    MRS::Requirements r;
    p->UpdateRequirements(g, r);
    for (int c = 0; c < Channels; ++c)
    {
      MRS::Settings s;
      s.sampleRate = 48000;
      s.channelCount = Channels;
      p->Initialize(c, s);
    }
    return p;
  }

  struct Signal
  {
    Signal() : data(Channels, std::vector<float>(Block))
    {
      for (int c = 0; c < Channels; ++c)
        for (int i = 0; i < Block; ++i)
          data[std::size_t(c)][std::size_t(i)] = float(std::sin(0.37 * i + c) * 0.5);
    }
    std::vector<std::vector<float>> data;
  };

  double Nanoseconds(Clock::duration d)
  {
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  }

  void BM_CrossoverIIR(benchmark::State& state)
  {
    int const bands = int(state.range(0));
    auto p = Tree("cross", bands);
    auto& crossover = dynamic_cast<MRS::CrossoverT<0>&>(*p).Crossover;
    std::vector<MFilterPlain::Section> sections;
    auto add = [&](MMultiFilter<5> const& set, int times)
    {
      for (int t = 0; t < times; ++t)
        for (int k = 0; k < set.Count; ++k)
        {
          MFilter const& f = set.Filters[k];
          sections.push_back({f.B0, f.B1, f.B2, f.A1, f.A2});
        }
    };
    for (int j = 0; j + 1 < bands; ++j)
    {
      add(crossover.GetHighPass(j), 2);
      add(crossover.GetLowPass(j), 2);
      add(crossover.GetAllPass(j), 1);
    }
    std::vector<MFilterPlain::History> histories(sections.size() * Channels, MFilterPlain::History{0, 0, 0, 0});
    std::vector<double> scratch(Block);
    Signal in;
    Signal out;
    double ours = 0, plain = 0;
    long long allocations = 0;
    for (auto _ : state)
    {
      auto const t0 = Clock::now();
      {
        MAllocationCounter counter;
        for (int c = 0; c < Channels; ++c)
          p->ProcessChannel(c, in.data[std::size_t(c)].data(), out.data[std::size_t(c)].data(), Block);
        allocations += counter.GetCount();
      }
      auto const t1 = Clock::now();
      for (int c = 0; c < Channels; ++c)
        MFilterPlain::ProcessChain(sections.data(), histories.data() + std::size_t(c) * sections.size(),
                                   int(sections.size()), in.data[std::size_t(c)].data(),
                                   out.data[std::size_t(c)].data(), scratch.data(), Block);
      auto const t2 = Clock::now();
      benchmark::DoNotOptimize(out.data[0].data());
      benchmark::ClobberMemory();
      ours += Nanoseconds(t1 - t0);
      plain += Nanoseconds(t2 - t1);
    }
    double const blocks = double(state.iterations()) * Channels;
    state.counters["ns_per_block"] = ours / blocks;
    state.counters["ns_per_band"] = ours / blocks / bands;
    state.counters["plain_ns"] = plain / blocks;
    state.counters["sections"] = double(sections.size());
    state.counters["times_plain"] = ours / plain;
    state.counters["allocations"] = double(allocations);
  }

  void BM_CrossoverFIR(benchmark::State& state)
  {
    int const bands = int(state.range(0));
    auto p = Tree("crosslp", bands);
    auto& fir = dynamic_cast<MRS::CrossoverT<1>&>(*p).LinearPhase;
    int const size = fir.GetFilter(0).GetFFTSize();
    int const pairs = bands * Block / (size / 2);
    auto* data = static_cast<double*>(fftw_malloc(sizeof(double) * std::size_t(size)));
    auto* spectrum = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * std::size_t(size / 2 + 1)));
    fftw_plan forward = fftw_plan_dft_r2c_1d(size, data, spectrum, FFTW_ESTIMATE);
    fftw_plan inverse = fftw_plan_dft_c2r_1d(size, spectrum, data, FFTW_ESTIMATE);
    for (int i = 0; i < size; ++i)
      data[i] = std::sin(double(i) * 0.01);
    Signal in;
    Signal out;
    double ours = 0, bare = 0;
    long long allocations = 0;
    for (auto _ : state)
    {
      auto const t0 = Clock::now();
      {
        MAllocationCounter counter;
        for (int c = 0; c < Channels; ++c)
          p->ProcessChannel(c, in.data[std::size_t(c)].data(), out.data[std::size_t(c)].data(), Block);
        allocations += counter.GetCount();
      }
      auto const t1 = Clock::now();
      for (int k = 0; k < pairs * Channels; ++k)
      {
        fftw_execute_dft_r2c(forward, data, spectrum);
        fftw_execute_dft_c2r(inverse, spectrum, data);
        for (int i = 0; i < size; ++i)
          data[i] *= 1.0 / size;
      }
      auto const t2 = Clock::now();
      benchmark::DoNotOptimize(out.data[0].data());
      benchmark::DoNotOptimize(data);
      benchmark::ClobberMemory();
      ours += Nanoseconds(t1 - t0);
      bare += Nanoseconds(t2 - t1);
    }
    double const blocks = double(state.iterations()) * Channels;
    state.counters["ns_per_block"] = ours / blocks;
    state.counters["fftw_ns"] = bare / blocks;
    state.counters["pairs_per_block"] = double(pairs);
    state.counters["times_fftw"] = ours / bare;
    state.counters["latency"] = p->GetDelay(0);
    state.counters["allocations"] = double(allocations);
    fftw_destroy_plan(forward);
    fftw_destroy_plan(inverse);
    fftw_free(spectrum);
    fftw_free(data);
  }
} // namespace

BENCHMARK(BM_CrossoverIIR)->Arg(4)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CrossoverFIR)->Arg(4)->Arg(32)->Unit(benchmark::kMicrosecond);
