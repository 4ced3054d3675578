// The FFT-convolved FIR beside a bare FFTW overlap-add of the same size (the wrapper's cost), the level crossover
// per band count beside a plain expf loop, the panorama crossover per band beside a plain multiply loop.
#include "audio/crossovers/MCrossoverLevel.h"
#include "audio/crossovers/MCrossoverPanorama.h"
#include "audio/filters/MFIR.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
  constexpr int Block = 512;

  std::vector<float> Noise(int n, float low = -1, float high = 1)
  {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> d(low, high);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v)
      x = d(random);
    return v;
  }

  void FIRProcessSamplesFFT(benchmark::State& state)
  {
    int const taps = int(state.range(0));
    MFIRFFT<float> f;
    f.InitializeLowPass(3000, 48000, taps - 1, 0, true);
    f.InitializeFFT();
    MFIRFFT<float>::StateFFT s;
    f.Reserve(s, Block);
    std::vector<float> in = Noise(Block), out(Block);
    for (auto _ : state)
    {
      f.ProcessSamplesFFT(s, in.data(), out.data(), Block);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Block);
    state.counters["fft"] = f.GetFFTSize();
  }

  // The same convolution by bare FFTW: blocks of F/2 through r2c, the complex product and c2r, overlap added.
  void FIRBareFFTWOverlapAdd(benchmark::State& state)
  {
    int const taps = int(state.range(0));
    MFIRFFT<float> design;
    design.InitializeLowPass(3000, 48000, taps - 1, 0, true);
    design.InitializeFFT();
    int const f = design.GetFFTSize();
    int const half = f / 2;
    auto* block = static_cast<float*>(fftwf_malloc(sizeof(float) * std::size_t(f)));
    auto* spectrum = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * std::size_t(f / 2 + 1)));
    auto* kernel = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * std::size_t(f / 2 + 1)));
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(f, block, spectrum, FFTW_ESTIMATE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(f, spectrum, block, FFTW_ESTIMATE);
    std::memset(block, 0, sizeof(float) * std::size_t(f));
    std::memcpy(block, design.GetTaps(), sizeof(float) * std::size_t(design.GetTapCount()));
    fftwf_execute_dft_r2c(forward, block, kernel);
    float const scale = 1.0f / float(f);
    // A stream of F/2 blocks: the cost per sample matches the wrapper's on the same total.
    std::vector<float> in = Noise(half), out(static_cast<std::size_t>(half)), tail(static_cast<std::size_t>(half));
    for (auto _ : state)
    {
      std::memcpy(block, in.data(), sizeof(float) * std::size_t(half));
      std::memset(block + half, 0, sizeof(float) * std::size_t(half));
      fftwf_execute_dft_r2c(forward, block, spectrum);
      for (int k = 0; k <= f / 2; ++k)
      {
        float re = spectrum[k][0] * kernel[k][0] - spectrum[k][1] * kernel[k][1];
        float im = spectrum[k][0] * kernel[k][1] + spectrum[k][1] * kernel[k][0];
        spectrum[k][0] = re * scale;
        spectrum[k][1] = im * scale;
      }
      fftwf_execute_dft_c2r(inverse, spectrum, block);
      for (int i = 0; i < half; ++i)
        out[std::size_t(i)] = block[i] + tail[std::size_t(i)];
      std::memcpy(tail.data(), block + half, sizeof(float) * std::size_t(half));
      benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(block);
    fftwf_free(spectrum);
    fftwf_free(kernel);
    state.SetItemsProcessed(state.iterations() * half);
  }

  // All bands of a level split; items are samples × bands.
  void LevelCrossover(benchmark::State& state)
  {
    int const bands = int(state.range(0));
    std::vector<double> thresholds;
    for (int k = 0; k < bands - 1; ++k)
      thresholds.push_back(-60 + 50.0 * k / bands);
    MCrossoverLevel level;
    level.Initialize(bands, thresholds.data(), int(thresholds.size()), 1);
    std::vector<float> in = Noise(Block), levels = Noise(Block, -80, 0), out(Block);
    for (auto _ : state)
    {
      for (int b = 0; b < bands; ++b)
        level.Process(b, in.data(), out.data(), Block, levels.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Block * bands);
  }

  void PlainExpfLoop(benchmark::State& state)
  {
    std::vector<float> in = Noise(Block), levels = Noise(Block, -80, 0), out(Block);
    for (auto _ : state)
    {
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
    state.SetItemsProcessed(state.iterations() * Block);
  }
} // namespace

BENCHMARK(FIRProcessSamplesFFT)->Arg(2048)->Arg(4096)->Arg(8192);
BENCHMARK(FIRBareFFTWOverlapAdd)->Arg(2048)->Arg(4096)->Arg(8192);
BENCHMARK(LevelCrossover)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(PlainExpfLoop);
BENCHMARK(PanoramaCrossover)->Args({2, 0})->Args({8, 0})->Args({2, 1})->Args({8, 1});
BENCHMARK(PlainStereoMultiplyLoop);
