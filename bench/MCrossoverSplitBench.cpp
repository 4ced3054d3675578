// The level crossover per band count beside a plain expf loop, the panorama crossover per band beside a plain
// multiply loop. (The FFT-convolved FIR beside its bare overlap-add is in MFIRFFTBench.cpp.)
#include "audio/crossovers/MCrossoverLevel.h"
#include "audio/crossovers/MCrossoverPanorama.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
  constexpr int Block = 512;

  // The generator is seeded afresh on each call, so equal arguments give equal samples: runs are
  // repeatable, and l and r in the stereo benchmarks carry the same signal.
  std::vector<float> Noise(int n, float low = -1, float high = 1)
  {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> d(low, high);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v)
      x = d(random);
    return v;
  }

  // All bands of a level split; items are samples × bands.
  void LevelCrossover(benchmark::State& state)
  {
    int const bands = int(state.range(0));
    std::vector<double> thresholds;
    // One threshold fewer than bands, rising from -60 in steps of 50 / bands: 4 bands give -60,
    // -47.5 and -35.
    for (int k = 0; k < bands - 1; ++k)
      thresholds.push_back(-60 + 50.0 * k / bands);
    MCrossoverLevel level;
    level.Initialize(bands, thresholds.data(), int(thresholds.size()), 1);
    // The levels run from -80 to 0, past the thresholds on both sides, so samples fall into every
    // band.
    std::vector<float> in = Noise(Block), levels = Noise(Block, -80, 0), out(Block);
    for (auto _ : state)
    {
      // Each band reads the same input and overwrites out; the bands are not summed.
      for (int b = 0; b < bands; ++b)
        level.Process(b, in.data(), out.data(), Block, levels.data());
      benchmark::ClobberMemory();
    }
    // With 4 bands a pass counts 2048 items, so the rate is per band and compares directly with
    // the plain loop's 512.
    state.SetItemsProcessed(state.iterations() * Block * bands);
  }

  void PlainExpfLoop(benchmark::State& state)
  {
    std::vector<float> in = Noise(Block), levels = Noise(Block, -80, 0), out(Block);
    for (auto _ : state)
    {
      // The factor is ln(10) / 20, which turns decibels into a linear gain: -20 gives
      // exp(-2.3026), about 0.1.
      for (int i = 0; i < Block; ++i)
        out[std::size_t(i)] = in[std::size_t(i)] * std::exp(levels[std::size_t(i)] * 0.115129255f);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Block);
  }

  // All bands of a panorama split (stereo); items are samples × bands.
  void PanoramaCrossover(benchmark::State& state)
  {
    int const bands = int(state.range(0));
    bool const midSide = state.range(1) != 0;
    std::vector<double> positions;
    // Evenly spaced split points strictly between 0 and 1: 2 bands give 0.5, 8 bands give 0.125 to
    // 0.875.
    for (int k = 0; k < bands - 1; ++k)
      positions.push_back(double(k + 1) / bands);
    MCrossoverPanorama pan;
    pan.Initialize(bands, positions.data(), midSide);
    std::vector<float> l = Noise(Block), r = Noise(Block), ol(Block), orr(Block);
    for (auto _ : state)
    {
      for (int b = 0; b < bands; ++b)
        pan.Process(b, l.data(), r.data(), ol.data(), orr.data(), Block);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Block * bands);
  }

  void PlainStereoMultiplyLoop(benchmark::State& state)
  {
    std::vector<float> l = Noise(Block), r = Noise(Block), ol(Block), orr(Block);
    float g1 = 0.4f, g2 = 0.6f;
    for (auto _ : state)
    {
      for (int i = 0; i < Block; ++i)
      {
        ol[std::size_t(i)] = l[std::size_t(i)] * g1;
        orr[std::size_t(i)] = r[std::size_t(i)] * g2;
      }
      benchmark::ClobberMemory();
    }
    // An item is a stereo frame, as in PanoramaCrossover.
    state.SetItemsProcessed(state.iterations() * Block);
  }
} // namespace

BENCHMARK(LevelCrossover)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(PlainExpfLoop);
// Each pair is the band count, then the midSide switch.
BENCHMARK(PanoramaCrossover)->Args({2, 0})->Args({8, 0})->Args({2, 1})->Args({8, 1});
BENCHMARK(PlainStereoMultiplyLoop);
