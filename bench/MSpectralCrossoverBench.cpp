// The spectral crossover beside its floor, in the same run (goal: ratio ≥ 0.5): N = 2048, r = 0.75, two channels,
// four bands, level (0) and transient (1) mode, 8 hops per iteration with every band read, beside bare FFTW r2c +
// c2r pairs of N points: five per frame, the ten transforms a frame of two channels and four bands runs (their data
// put back, untimed, before each iteration so it stays finite). Items are frames. A turn takes about a millisecond,
// the length of a time slice on a loaded machine: "ratio" is of the median batches of turns, "ratio_total" of the plain
// sums.
#include "MFFTWApi.h"
#include "MReferenceTiming.h"
#include "audio/crossovers/MCrossoverSpectral.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace
{
  constexpr int Hops = 8;
  constexpr int Bands = 4;

  std::vector<float> Noise(int n, unsigned seed)
  {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v)
      x = dist(random);
    return v;
  }

  void SpectralCrossoverBesideFFTW(benchmark::State& state)
  {
    MCrossoverSpectral::Settings s;
    s.Mode = int(state.range(0));
    s.Channels = 2;
    s.FFTSize = 2048;
    s.BandCount = Bands;
    s.SampleRate = 48000;
    s.Steepness = 1;
    for (double t : {-50.0, -35.0, -20.0})
      s.Thresholds.Add(s.Mode == 0 ? t : t / 5);
    MCrossoverSpectral x;
    x.Initialize(s);
    int const block = Hops * x.GetHop();
    x.Reserve(block);
    std::vector<float> const a = Noise(block, 5), b = Noise(block, 7);
    std::vector<float> c(static_cast<std::size_t>(block)), d(static_cast<std::size_t>(block));
    float const* in[] = {a.data(), b.data()};
    float* out[] = {c.data(), d.data()};

    std::vector<float> const frame = Noise(s.FFTSize, 6);
    std::vector<std::unique_ptr<MBench::FftwPair<float>>> pairs;
    for (int p = 0; p < 5; ++p)
      pairs.push_back(std::make_unique<MBench::FftwPair<float>>(s.FFTSize));
    auto const seconds = MBench::TimeInTurnSteady(
        state,
        [&]
        {
          for (int band = 0; band < Bands; ++band)
          {
            x.Process(band, const_cast<float* const*>(in), out, block);
            benchmark::DoNotOptimize(c[0]);
          }
        },
        [&]
        {
          for (auto& pair : pairs)
            std::copy(frame.begin(), frame.end(), pair->Data);
        },
        [&]
        {
          for (int f = 0; f < Hops; ++f)
            for (auto& pair : pairs)
            {
              pair->Forward();
              pair->Inverse();
            }
        });
    MBench::ReportSteadyBeside(state, seconds, 0, "ours_ns", 2, "fftw_ns", Hops, 0.5);
  }
} // namespace

BENCHMARK(SpectralCrossoverBesideFFTW)->Arg(0)->Arg(1);
