// The advanced dynamics processor stereo with K-weighting, equalizer, three-phase rectifier and a 64-sample
// look-ahead, beside the same without preprocessing and a plain scalar one-pole follower loop (ns per sample and
// channel); the amplifier model and the harmonic generator, each beside its reference in the same run: MAudioAmp's
// ProcessSamples with 8x oversampling and without (ns per host sample, counter "ns/sample") beside the same chain in
// plain -O3 loops (tanh saturation, Chebyshev harmonics, Butterworth sections in direct form I), and
// MHarmonicGenerator<5> at order 5 against a plain scalar loop of the same Chebyshev recurrence (-O3), at 64, 512
// and 4096 samples and 48 kHz.
#include "MFilterPlain.h"
#include "audio/dynamics/MDynamicsProcessorAdvanced.h"
#include "audio/pitch/MPitchCorrectionComputer.h"
#include "audio/saturation/MAudioAmp.h"
#include "runtime/MModule.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
  std::vector<float> Signal(int n)
  {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < x.size(); ++i)
      x[i] = float(0.9 * std::sin(double(i) * 0.031) * std::cos(double(i) * 0.0041));
    return x;
  }

  void Report(benchmark::State& state, int n)
  {
    double const samples = double(state.iterations()) * n;
    state.counters["ns/sample"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(samples));
  }

  /// Stereo, 48 kHz: argument 1 switches the preprocessing (K-weighting, equalizer, three-phase rectifier).
  void DynamicsAdvanced(benchmark::State& state)
  {
    int const n = int(state.range(0));
    bool const preprocess = state.range(1) != 0;
    MModule module;
    MDynamicsProcessorAdvanced da;
    da.Create(module);
    da.lookAhead = 64;
    da.preprocessor.DynamicsPsychoAcousticPrefilteringITU1770 = preprocess;
    da.preprocessor.SideChainEqEnabled = preprocess;
    da.preprocessor.ThreePhaseFiltering = preprocess;
    if (preprocess)
    {
      MEqualizerBase::BandPoint& band = da.preprocessor.sideChainEq.GetBand(2);
      band.Y = 6;
      band.RefreshProcessingCopy();
      da.preprocessor.sideChainEq.UpdateNeeded = true;
    }
    MDynamicsProcessorAdvanced::Settings settings;
    settings.SampleRate = 48000;
    MDynamicsProcessorAdvanced::ItemSettings item;
    item.threshold = 0.1;
    item.ratio = 4;
    MDynamicsProcessorAdvanced::CreateShape(&item, 1, nullptr, settings.Shape, 20, false);
    da.Reset(48000);
    da.Initialize(settings);
    MDynamicsProcessorAdvanced::State l, r;
    for (MDynamicsProcessorAdvanced::State* s : {&l, &r})
    {
      da.ResetState(*s);
      da.InitializeState(*s);
      da.Reserve(*s, n);
    }
    MDynamicsProcessorAdvanced::State* states[2] = {&l, &r};
    std::vector<float> x = Signal(n), y(x.size()), z(x.size());
    float* in[2] = {x.data(), x.data()};
    float* out[2] = {y.data(), z.data()};
    for (auto _ : state)
    {
      da.ProcessChannels(in, out, nullptr, n, 2, states, false);
      benchmark::DoNotOptimize(y.data());
      benchmark::ClobberMemory();
    }
    Report(state, n * 2);
  }

  /// The reference: per channel a squared one-pole follower and the gain of a fixed ratio, written plainly.
  void DynamicsScalarFollower(benchmark::State& state)
  {
    int const n = int(state.range(0));
    std::vector<float> x = Signal(n), y(x.size()), z(x.size());
    double env[2] = {0, 0};
    double const a = std::exp(-1.0 / (0.001 * 48000));
    for (auto _ : state)
    {
      for (int c = 0; c < 2; ++c)
      {
        float* o = c == 0 ? y.data() : z.data();
        double e = env[c];
        for (int i = 0; i < n; ++i)
        {
          double const p = double(x[std::size_t(i)]) * x[std::size_t(i)];
          e = p + (e - p) * a;
          double const level = std::sqrt(e);
          double const g = level > 0.1 ? std::pow(level / 0.1, -0.75) : 1.0;
          o[i] = float(x[std::size_t(i)] * g);
        }
        env[c] = e;
      }
      benchmark::DoNotOptimize(y.data());
      benchmark::ClobberMemory();
    }
    Report(state, n * 2);
  }

  void Amp(benchmark::State& state)
  {
    int const n = int(state.range(0));
    char const oversample = char(state.range(1));
    MAudioAmp amp;
    amp.Initialize(48000);
    amp.SetParameters(MAudioAmp::Type::Vintage1, 0.7, 0.3, oversample);
    MAudioAmp::ReserveScratch(n, oversample != 0);
    MAudioAmp::State channel{};
    std::vector<float> x = Signal(n), y(x.size());
    for (auto _ : state)
    {
      amp.ProcessSamples(channel, x.data(), y.data(), n);
      benchmark::DoNotOptimize(y.data());
      benchmark::ClobberMemory();
    }
    Report(state, n);
  }

  MHarmonicGenerator<5>::Settings Weights()
  {
    MHarmonicGenerator<5>::Settings s;
    s.inputGain = 1.3;
    double const w[5] = {1.0, 0.2, -0.3, 0.1, 0.25};
    std::copy(w, w + 5, s.weights);
    return s;
  }

  void Harmonics(benchmark::State& state)
  {
    int const n = int(state.range(0));
    MHarmonicGenerator<5>::Settings const s = Weights();
    std::vector<float> const x = Signal(n);
    std::vector<float> y(x.size());
    for (auto _ : state)
    {
      std::copy(x.begin(), x.end(), y.begin());
      MHarmonicGenerator<5>::Process(s, y.data(), n);
      benchmark::DoNotOptimize(y.data());
      benchmark::ClobberMemory();
    }
    Report(state, n);
  }

  /// The reference: one pass per sample through the recurrence, written plainly.
  void HarmonicsScalar(benchmark::State& state)
  {
    int const n = int(state.range(0));
    MHarmonicGenerator<5>::Settings const s = Weights();
    float const g = float(s.inputGain);
    float w[5];
    for (int k = 0; k < 5; ++k)
      w[k] = float(s.weights[k]);
    std::vector<float> const x = Signal(n);
    std::vector<float> y(x.size());
    for (auto _ : state)
    {
      for (int i = 0; i < n; ++i)
      {
        float const v = x[std::size_t(i)] * g;
        float const h = std::clamp(v, -1.0f, 1.0f);
        float const t2 = 2 * h * h - 1, t3 = 2 * h * t2 - h, t4 = 2 * h * t3 - t2, t5 = 2 * h * t4 - t3;
        y[std::size_t(i)] = w[0] * v + w[1] * (t2 + 1) + w[2] * t3 + w[3] * (t4 - 1) + w[4] * t5;
      }
      benchmark::DoNotOptimize(y.data());
      benchmark::ClobberMemory();
    }
    Report(state, n);
  }
}

namespace
{
  // The amplifier's chain in plain -O3 loops: with oversampling, zero-stuffing by 8 and an eighth-order Butterworth
  // low-pass up and down (four direct form I sections each way); a tanh saturation blended by the drive, the same
  // Chebyshev harmonics as HarmonicsScalar, the output gain and a second-order high-pass at the host rate.
  void AmpPlainLoop(benchmark::State& state)
  {
    int const n = int(state.range(0));
    int const factor = state.range(1) != 0 ? 8 : 1;
    double const rate = 48000.0 * factor;
    MFilterPlain::Section lowPass[4];
    for (int k = 0; k < 4; ++k)
      lowPass[k] = MFilterPlain::DesignLowPass(20000.0, MFilterPlain::ButterworthQ(k, 4), rate);
    MFilterPlain::Section const highPass = MFilterPlain::DesignHighPass(20.0, 0.7071, 48000.0);
    MFilterPlain::History up[4] = {}, down[4] = {}, high = {};
    float const mix = 0.49f, gain = 0.8f;
    float const w[5] = {1.0f, 0.0f, -0.147f, 0.0f, 0.49f};
    std::vector<float> const x = Signal(n);
    std::vector<float> work(std::size_t(n) * std::size_t(factor)), y(x.size());
    for (auto _ : state)
    {
      int const m = n * factor;
      std::fill(work.begin(), work.end(), 0.0f);
      for (int k = 0; k < n; ++k)
        work[std::size_t(k * factor)] = float(factor) * x[std::size_t(k)];
      if (factor > 1)
        for (int k = 0; k < 4; ++k)
          MFilterPlain::Process(lowPass[k], up[k], work.data(), work.data(), m);
      for (int i = 0; i < m; ++i)
      {
        float const v = work[std::size_t(i)];
        float const s = v + mix * (std::tanh(v) - v);
        float const h = std::clamp(s, -1.0f, 1.0f);
        float const t2 = 2 * h * h - 1, t3 = 2 * h * t2 - h, t4 = 2 * h * t3 - t2, t5 = 2 * h * t4 - t3;
        work[std::size_t(i)] = w[0] * s + w[1] * (t2 + 1) + w[2] * t3 + w[3] * (t4 - 1) + w[4] * t5;
      }
      if (factor > 1)
        for (int k = 0; k < 4; ++k)
          MFilterPlain::Process(lowPass[k], down[k], work.data(), work.data(), m);
      for (int k = 0; k < n; ++k)
        y[std::size_t(k)] = gain * work[std::size_t(k * factor)];
      MFilterPlain::Process(highPass, high, y.data(), y.data(), n);
      benchmark::DoNotOptimize(y.data());
      benchmark::ClobberMemory();
    }
    Report(state, n);
  }
} // namespace

BENCHMARK(DynamicsAdvanced)->ArgNames({"n", "preprocess"})->ArgsProduct({{64, 512, 4096}, {1, 0}});
BENCHMARK(DynamicsScalarFollower)->ArgName("n")->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(Amp)->ArgNames({"n", "oversample"})->ArgsProduct({{64, 512, 4096}, {0, 1}});
BENCHMARK(AmpPlainLoop)->ArgNames({"n", "oversample"})->ArgsProduct({{64, 512, 4096}, {0, 1}});
BENCHMARK(Harmonics)->ArgName("n")->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(HarmonicsScalar)->ArgName("n")->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_MAIN();
