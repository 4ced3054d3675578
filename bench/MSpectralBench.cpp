// Spectral processing beside bare FFTW in the same run. Frames per second ("frames/s") of:
// - MAudioFFTProcessor (identity hook) and MAudioFFTProcessorMultiChannel (one bus of 2 channels, identity hook) at
//   N = 2048 and 4096, r = 0.75 and 0.875;
// - the spectral crossover at N = 2048, 4 bands, 2 channels (level and transient mode);
// - the pitch detector and the pitch shifter at N = 2048;
// - MFIRFFT<double> at T = 1024 and 4096 (a frame: one block of M/2 samples);
// - MCrossoverGeneralized::ProcessOptimized against Process at G = 4 (a frame: one block of 512 samples, all bands),
//   beside the bands' edge filters in plain -O3 direct form I loops;
// each beside "FFTW": a bare FFTW_ESTIMATE forward and inverse real transform of the same size and precision per
// frame (per channel where the block transforms several), the floor any frame processor stands on.
#include "MFilterPlain.h"
#include "audio/crossovers/MCrossoverGeneralized.h"
#include "audio/crossovers/MCrossoverSpectral.h"
#include "audio/pitch/MPitchDetector.h"
#include "audio/pitch/MPitchShifter.h"
#include "audio/spectral/MAudioFFTProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fftw3.h>
#include <random>
#include <vector>

namespace
{
  std::vector<float> Noise(int n)
  {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v)
      x = dist(random);
    return v;
  }

  void Frames(benchmark::State& state, double framesPerIteration)
  {
    state.counters["frames/s"] =
        benchmark::Counter(framesPerIteration * double(state.iterations()), benchmark::Counter::kIsRate);
  }

  // ---- The reference: bare FFTW forward and inverse --------------------------------------------------------------

  void FFTWFloat(benchmark::State& state)
  {
    int const n = int(state.range(0));
    int const transforms = int(state.range(1));
    auto* data = static_cast<float*>(fftwf_malloc(sizeof(float) * std::size_t(n)));
    auto* spectrum = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * std::size_t(n / 2 + 1)));
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, data, spectrum, FFTW_ESTIMATE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(n, spectrum, data, FFTW_ESTIMATE);
    std::vector<float> x = Noise(n);
    std::copy(x.begin(), x.end(), data);
    for (auto _ : state)
      for (int t = 0; t < transforms; ++t)
      {
        fftwf_execute_dft_r2c(forward, data, spectrum);
        fftwf_execute_dft_c2r(inverse, spectrum, data);
        benchmark::DoNotOptimize(data[0]);
      }
    Frames(state, 1);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(spectrum);
    fftwf_free(data);
  }

  void FFTWDouble(benchmark::State& state)
  {
    int const n = int(state.range(0));
    int const transforms = int(state.range(1));
    auto* data = static_cast<double*>(fftw_malloc(sizeof(double) * std::size_t(n)));
    auto* spectrum = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * std::size_t(n / 2 + 1)));
    fftw_plan forward = fftw_plan_dft_r2c_1d(n, data, spectrum, FFTW_ESTIMATE);
    fftw_plan inverse = fftw_plan_dft_c2r_1d(n, spectrum, data, FFTW_ESTIMATE);
    for (int i = 0; i < n; ++i)
      data[i] = std::sin(i * 0.1);
    for (auto _ : state)
      for (int t = 0; t < transforms; ++t)
      {
        fftw_execute_dft_r2c(forward, data, spectrum);
        fftw_execute_dft_c2r(inverse, spectrum, data);
        benchmark::DoNotOptimize(data[0]);
      }
    Frames(state, 1);
    fftw_destroy_plan(forward);
    fftw_destroy_plan(inverse);
    fftw_free(spectrum);
    fftw_free(data);
  }

  // ---- Frame processors ----------------------------------------------------------------------------------------

  // range(0) = N, range(1) = r in thousandths. One iteration = 16 hops.
  void Processor(benchmark::State& state)
  {
    MAudioFFTProcessor p;
    p.Size = int(state.range(0));
    p.OverlapRatio = double(state.range(1)) / 1000;
    p.Actualise();
    int const block = 16 * p.GetHop();
    std::vector<float> x = Noise(block), y(static_cast<std::size_t>(block));
    for (auto _ : state)
    {
      p.ProcessSamples(x.data(), y.data(), block);
      benchmark::DoNotOptimize(y[0]);
    }
    Frames(state, 16);
  }

  struct Copying : MAudioFFTProcessorMultiChannel
  {
    void ProcessFFT(float** in, float** out, int size) override
    {
      for (int c = 0; c < Channels; ++c)
        std::copy(in[c], in[c] + size, out[c]);
    }
  };

  void MultiChannel(benchmark::State& state)
  {
    Copying p;
    p.Size = int(state.range(0));
    p.OverlapRatio = double(state.range(1)) / 1000;
    p.Channels = 2;
    p.Actualise();
    int const block = 16 * p.GetHop();
    std::vector<float> a = Noise(block), b = Noise(block), c(static_cast<std::size_t>(block)),
                       d(static_cast<std::size_t>(block));
    float* in[] = {a.data(), b.data()};
    float* out[] = {c.data(), d.data()};
    for (auto _ : state)
    {
      p.Process(in, out, block);
      benchmark::DoNotOptimize(c[0]);
    }
    Frames(state, 16);
  }

  void SpectralCrossover(benchmark::State& state)
  {
    MCrossoverSpectral::Settings s;
    s.Mode = int(state.range(0));
    s.Channels = 2;
    s.FFTSize = 2048;
    s.BandCount = 4;
    s.SampleRate = 48000;
    s.Steepness = 1;
    for (double t : {-50.0, -35.0, -20.0})
      s.Thresholds.Add(s.Mode == 0 ? t : t / 5);
    MCrossoverSpectral x;
    x.Initialize(s);
    int const block = 16 * x.GetHop();
    x.Reserve(block);
    std::vector<float> a = Noise(block), b = Noise(block), c(static_cast<std::size_t>(block)),
                       d(static_cast<std::size_t>(block));
    float* in[] = {a.data(), b.data()};
    float* out[] = {c.data(), d.data()};
    for (auto _ : state)
      for (int band = 0; band < 4; ++band)
      {
        x.Process(band, in, out, block);
        benchmark::DoNotOptimize(c[0]);
      }
    Frames(state, 16);
  }

  void PitchDetector(benchmark::State& state)
  {
    MPitchDetectorFFT d;
    d.Size = 2048;
    d.Detector.SampleRate = 44100;
    d.Detector.HarmonicsCount = 8;
    d.Actualise();
    int const block = 16 * d.GetHop();
    std::vector<float> x(static_cast<std::size_t>(block));
    for (int i = 0; i < block; ++i)
      x[std::size_t(i)] = float(0.5 * std::sin(2 * M_PI * 220 * i / 44100.0));
    for (auto _ : state)
    {
      d.Process(x.data(), block);
      benchmark::DoNotOptimize(d.Detector.Pitch);
    }
    Frames(state, 16);
  }

  void PitchShifter(benchmark::State& state)
  {
    MPitchShifter s;
    s.Size = 2048;
    s.Actualise(44100.0);
    s.ShifterVoice.Clear(2048);
    s.PitchRatio = 1.25;
    s.KeepFormants = double(state.range(0));
    int const block = 16 * s.GetHop();
    std::vector<float> x = Noise(block), y(static_cast<std::size_t>(block));
    for (auto _ : state)
    {
      s.ProcessSamples(x.data(), y.data(), block);
      benchmark::DoNotOptimize(y[0]);
    }
    Frames(state, 16);
  }

  void FIRDouble(benchmark::State& state)
  {
    MFIRFFT<double> f;
    int const taps = int(state.range(0));
    f.SetTapCount(taps);
    for (int i = 0; i < taps; ++i)
      f.GetTaps()[i] = std::sin(i * 0.01) / (1 + i);
    f.InitializeFFT();
    int const half = f.GetFFTSize() / 2;
    MFIRFFT<double>::StateFFT s;
    f.Reserve(s, 16 * half);
    std::vector<double> x(static_cast<std::size_t>(16 * half)), y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
      x[i] = std::sin(double(i));
    for (auto _ : state)
    {
      f.ProcessSamplesFFT(s, x.data(), y.data(), 16 * half);
      benchmark::DoNotOptimize(y[0]);
    }
    Frames(state, 16);
  }

  void GeneralizedCrossover(benchmark::State& state)
  {
    bool const optimized = state.range(0) != 0;
    double const splits[] = {200, 1500, 6000};
    MCrossoverGeneralized x;
    x.Initialize(4, splits, 48000, MCrossoverGeneralizedType::Slope48);
    MCrossoverGeneralized::State plain;
    MCrossoverGeneralized::StateOptimized<double> fast;
    plain.SetBandCount(4);
    fast.SetBandCount(4);
    fast.Reserve(4, 512);
    std::vector<double> in(512), out(512);
    for (std::size_t i = 0; i < in.size(); ++i)
      in[i] = std::sin(double(i) * 0.37);
    for (auto _ : state)
      for (int band = 0; band < 4; ++band)
      {
        if (optimized)
          x.ProcessOptimized(fast, band, in.data(), out.data(), 512);
        else
          x.Process(plain, band, in.data(), out.data(), 512);
        benchmark::DoNotOptimize(out[0]);
      }
    Frames(state, 1);
    state.SetItemsProcessed(state.iterations() * 512);
  }

  // The bands' edge filters in plain -O3 loops over the same block: each edge an eighth-order Linkwitz-Riley
  // section pair (two fourth-order Butterworth filters, four direct form I sections) on each side it bounds, with
  // no phase compensation: the floor of a band split of this slope.
  void GeneralizedCrossoverPlainLoops(benchmark::State& state)
  {
    double const splits[] = {200, 1500, 6000};
    std::vector<std::vector<MFilterPlain::Section>> bands(4);
    for (int band = 0; band < 4; ++band)
      for (int k = 0; k < 4; ++k)
      {
        double const q = MFilterPlain::ButterworthQ(k % 2, 2);
        if (band > 0)
          bands[std::size_t(band)].push_back(MFilterPlain::DesignHighPass(splits[band - 1], q, 48000));
        if (band < 3)
          bands[std::size_t(band)].push_back(MFilterPlain::DesignLowPass(splits[band], q, 48000));
      }
    std::vector<std::vector<MFilterPlain::History>> histories(4);
    for (int band = 0; band < 4; ++band)
      histories[std::size_t(band)].resize(bands[std::size_t(band)].size());
    std::vector<float> in(512), out(512);
    for (std::size_t i = 0; i < in.size(); ++i)
      in[i] = float(std::sin(double(i) * 0.37));
    for (auto _ : state)
      for (std::size_t band = 0; band < 4; ++band)
      {
        float const* from = in.data();
        for (std::size_t k = 0; k < bands[band].size(); ++k, from = out.data())
          MFilterPlain::Process(bands[band][k], histories[band][k], from, out.data(), 512);
        benchmark::DoNotOptimize(out[0]);
      }
    Frames(state, 1);
    state.SetItemsProcessed(state.iterations() * 512);
  }
} // namespace

// The frame processors: one forward and one inverse per frame (per channel for the multichannel one).
BENCHMARK(Processor)->ArgsProduct({{2048, 4096}, {750, 875}});
BENCHMARK(MultiChannel)->ArgsProduct({{2048, 4096}, {750, 875}});
BENCHMARK(FFTWFloat)->ArgsProduct({{2048, 4096}, {1, 2}});
// Level (0) and transient (1) mode: 2 forward and 8 inverse transforms per frame.
BENCHMARK(SpectralCrossover)->Arg(0)->Arg(1);
BENCHMARK(FFTWFloat)->Args({2048, 5})->Name("FFTWFloat/crossover_2048_2ch_4bands");
// The detector: a forward transform and the 4096-point autocorrelation pair per frame.
BENCHMARK(PitchDetector);
BENCHMARK(FFTWFloat)->Args({4096, 1})->Name("FFTWFloat/autocorrelation_4096");
// The shifter without (0) and with (1) formant correction.
BENCHMARK(PitchShifter)->Arg(0)->Arg(1);
BENCHMARK(FIRDouble)->Arg(1024)->Arg(4096);
BENCHMARK(FFTWDouble)->Args({2048, 1})->Args({8192, 1});
// G = 4, 48 dB per octave, 512 samples: band by band (0) and optimised (1).
BENCHMARK(GeneralizedCrossover)->Arg(0)->Arg(1);
BENCHMARK(GeneralizedCrossoverPlainLoops);
