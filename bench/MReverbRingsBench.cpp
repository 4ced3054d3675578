// The random-matrix network "fdn" with N = 16, 64 and 256 lines at 48 kHz, one channel, lines of 1024 samples and
// more (chunks of 1024): ns per sample, beside the plain -O3 loop nest of its N² multiply-adds per sample over the
// same chunks in the same run (plain_ns; times_plain = fdn / plain). Goal: times_plain at most 1.5 at N = 64 and
// 256, near constant as N grows. The matrix is drawn in Initialize only, so the matrix product's speed does not
// reach this path.
//
// The vibrato "v" (1 ms, 0.7 Hz) at 48 kHz in blocks of 64 and 512 samples: ns per sample beside a plain -O3 loop
// of the same sine, cubic read and write over a ring of the same size (plain_ns). Goal: times_plain at most 2.
// "allocations" counts heap allocations per block (0 expected).

#include "MReverbRingsPlain.h"
#include "modules/reverb/MRSFDNRandom.h"
#include "modules/reverb/MRSVibrato.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace
{
  using Clock = std::chrono::steady_clock;

  std::vector<float> Noise(int n)
  {
    std::vector<float> v(static_cast<std::size_t>(n));
    unsigned seed = 12345;
    for (float& x : v)
    {
      seed = seed * 1664525u + 1013904223u;
      x = float(int(seed >> 9) - (1 << 22)) / float(1 << 22) * 0.25f;
    }
    return v;
  }

  void BM_FDNRandom(benchmark::State& state)
  {
    int const n = int(state.range(0));
    constexpr int Block = 1024;
    MRS::FDNT<0> fdn;
    fdn.LoadParameters(MStringT<60>(std::to_string(n).c_str()));
    MRS::Settings s;
    s.sampleRate = 48000;
    s.decayPerSample = std::log(0.001) / (2.0 * 48000);
    for (int j = 0; j < n; ++j)
    {
      s.delays.Add(MExtendedType<int>(1031 + 37 * j));
      s.coefficientsA.Add(j % 2 ? 0.5f : -0.7f);
      s.coefficientsB.Add(j % 3 ? 0.6f : -0.4f);
    }
    fdn.Initialize(0, s);
    std::vector<float> const input = Noise(48000);
    std::vector<float> buffer(Block);
    int const blocks = 200;
    auto fill = [&](int b) {
      for (int i = 0; i < Block; ++i)
        buffer[std::size_t(i)] = input[std::size_t(b * Block + i) % input.size()];
    };
    for (int b = 0; b < 20; ++b)
    {
      fill(b);
      fdn.ProcessChannel(0, buffer.data(), buffer.data(), Block);
    }
    double ns = 0;
    long long allocations = 0;
    for (auto _ : state)
      for (int b = 0; b < blocks; ++b)
      {
        fill(b);
        MAllocationCounter counter;
        auto const t0 = Clock::now();
        fdn.ProcessChannel(0, buffer.data(), buffer.data(), Block);
        ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        allocations += counter.GetCount();
        benchmark::DoNotOptimize(buffer.data());
      }
    double const perSample = ns / (double(state.iterations()) * blocks * Block);

    // The plain loop nest over as many chunks.
    int const stride = Block + 16;
    std::vector<float> y(std::size_t(n) * stride), mix(std::size_t(n) * stride);
    for (std::size_t i = 0; i < y.size(); ++i)
      y[i] = input[i % input.size()];
    double plainNs = 0;
    for (int b = 0; b < blocks; ++b)
    {
      auto const t0 = Clock::now();
      ReverbRingsPlain::MatrixMix(fdn.Matrix.data(), y.data(), mix.data(), n, Block, stride);
      plainNs += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
      benchmark::DoNotOptimize(mix.data());
      for (float& v : mix)
        v *= 0.5f; // keeps the sums bounded
    }
    plainNs /= double(blocks) * Block;
    state.counters["fdn_ns"] = perSample;
    state.counters["plain_ns"] = plainNs;
    state.counters["times_plain"] = perSample / plainNs;
    state.counters["allocations"] = double(allocations) / (double(state.iterations()) * blocks);
  }

  void BM_Vibrato(benchmark::State& state)
  {
    int const n = int(state.range(0));
    MRS::Vibrato v;
    v.LoadParameters(MStringT<60>("1;0.7"));
    MRS::Settings s;
    s.sampleRate = 48000;
    v.Initialize(0, s);
    std::vector<float> const input = Noise(48000);
    std::vector<float> buffer(static_cast<std::size_t>(n));
    int const blocks = 480000 / n;
    auto fill = [&](int b) {
      for (int i = 0; i < n; ++i)
        buffer[std::size_t(i)] = input[std::size_t(b * n + i) % input.size()];
    };
    double ns = 0;
    long long allocations = 0;
    for (auto _ : state)
      for (int b = 0; b < blocks; ++b)
      {
        fill(b);
        MAllocationCounter counter;
        auto const t0 = Clock::now();
        v.ProcessChannel(0, buffer.data(), buffer.data(), n);
        ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        allocations += counter.GetCount();
        benchmark::DoNotOptimize(buffer.data());
      }
    double const perSample = ns / (double(state.iterations()) * blocks * n);

    int const size = v.DelayLines[0].GetCount();
    std::vector<float> ring(static_cast<std::size_t>(size)), out(static_cast<std::size_t>(n));
    int write = 0;
    double phase = 0, plainNs = 0;
    double const step = 0.7 * 2 * std::numbers::pi / 48000;
    for (int b = 0; b < blocks; ++b)
    {
      fill(b);
      auto const t0 = Clock::now();
      phase = ReverbRingsPlain::CubicVibrato(ring.data(), size, write, buffer.data(), out.data(), n, phase, step,
                                             v.DepthSamples[0]);
      phase = std::fmod(phase, 2 * std::numbers::pi);
      plainNs += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
      benchmark::DoNotOptimize(out.data());
    }
    plainNs /= double(blocks) * n;
    state.counters["v_ns"] = perSample;
    state.counters["plain_ns"] = plainNs;
    state.counters["times_plain"] = perSample / plainNs;
    state.counters["allocations"] = double(allocations) / (double(state.iterations()) * blocks);
  }
} // namespace

BENCHMARK(BM_FDNRandom)->Arg(16)->Arg(64)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vibrato)->Arg(64)->Arg(512)->Iterations(1)->Unit(benchmark::kMillisecond);
