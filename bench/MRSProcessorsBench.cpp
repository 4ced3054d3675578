// The reverb language's heavier leaf processors beside their plainest references, in the same run:
// - "convonoise": building a 2 s and a 60 s response at 48 kHz (noise, envelope, level, damping sweeps and the
//   engine's partitioning: a Reset and an Initialize that builds at once) beside a plain -O3 loop of the same draw,
//   exp and pow per sample (plain_ms), timed after every build, after one untimed build that makes the FFT plans.
//   Shape 0 (the default) and 0.5 (an envelope exponent of 2, where the build also needs the pow). Goal:
//   times_plain within 2.
// - "spectral": one frame at 1024 and 16384 points (a hop of samples through the processor, per frame) beside one
//   bare FFTW r2c + c2r pair of the same size (fftw_ns, measured plans), timed after every pass of frames, each the
//   median of batches of passes (times_fftw_total: the plain totals' ratio). Goal: times_fftw within 2. Also beside
//   the pair planned as the FFT layer's plain plans, by estimate (times_fftw_estimate; estimate_over_measure is that
//   pair over the measured one); the frame itself runs the layer's tuned plans where they apply (tuned_plans 1).
// - "pitch": one 512-sample block beside MPitchShifter alone with the same settings (shifter_ns). Goal:
//   times_shifter within 1.2.

#include "MRSProcessorsPlain.h"
#include "MTimeInTurn.h"
#include "modules/reverb/MRSConvolutionNoise.h"
#include "modules/reverb/MRSPitch.h"
#include "modules/reverb/MRSSpectral.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace
{
  using Clock = std::chrono::steady_clock;

  double Since(Clock::time_point start, double scale)
  {
    return std::chrono::duration<double>(Clock::now() - start).count() * scale;
  }

  MRS::Settings Record()
  {
    MRS::Settings s;
    s.sampleRate = 48000;
    s.channelCount = 1;
    s.length = 2;
    s.spareValue = 0;
    return s;
  }

  void BM_ConvolutionNoiseBuild(benchmark::State& state)
  {
    double const seconds = double(state.range(0));
    double const shape = double(state.range(1)) / 10;
    MRS::ConvolutionNoise p;
    p.IRLength = seconds;
    p.IRLengthGiven = true;
    p.Shape = shape;
    MRS::Settings s = Record();
    s.dampHigh = 1;
    s.dampHighFrequency = 5000;
    s.dampHighQ = 0.7;
    int const n = int(seconds * 48000);
    float const k = float(std::exp2(2 * shape));
    // One untimed build and plain loop first: the first build in a process also makes the FFT plans of the
    // engine's partitions and faults in their pages, which is set-up shared by every later build.
    p.Reset();
    p.Initialize(0, s);
    benchmark::DoNotOptimize(RSProcessorsPlain::NoiseEnvelope(n, k, 12345u));
    // The plain loop runs right after every build, so both see the same load on a shared machine.
    double ms = 0, plain = 0;
    for (auto _ : state)
    {
      p.Reset();
      auto const start = Clock::now();
      p.Initialize(0, s);
      ms += Since(start, 1e3);
      auto const plainStart = Clock::now();
      benchmark::DoNotOptimize(RSProcessorsPlain::NoiseEnvelope(n, k, 12345u));
      plain += Since(plainStart, 1e3);
    }
    ms /= double(state.iterations());
    plain /= double(state.iterations());
    state.counters["build_ms"] = ms;
    state.counters["plain_ms"] = plain;
    state.counters["times_plain"] = ms / plain;
  }

  /// One bare FFTW r2c + c2r pair of N points, planned once (FFTW_MEASURE unless told otherwise, out of place,
  /// FFTW's own alignment). An estimate is planned without the process's wisdom: FFTW's planner otherwise hands it
  /// any plan it has measured for the same problem (an earlier measured pair, or this benchmark's earlier runs),
  /// which is not the plan the FFT layer's estimate gets.
  class FFTWPair
  {
  public:
    explicit FFTWPair(int n, unsigned flags = FFTW_MEASURE)
        : Time(fftwf_alloc_real(std::size_t(n))), Spectrum(fftwf_alloc_complex(std::size_t(n / 2 + 1)))
    {
      char* const wisdom = (flags & FFTW_ESTIMATE) ? fftwf_export_wisdom_to_string() : nullptr;
      if (flags & FFTW_ESTIMATE)
        fftwf_forget_wisdom();
      Forward = fftwf_plan_dft_r2c_1d(n, Time, Spectrum, flags);
      Inverse = fftwf_plan_dft_c2r_1d(n, Spectrum, Time, flags);
      if (wisdom)
      {
        fftwf_import_wisdom_from_string(wisdom);
        std::free(wisdom);
      }
      for (int i = 0; i < n; ++i)
        Time[i] = std::sin(0.01f * float(i));
    }
    FFTWPair(FFTWPair const&) = delete;
    FFTWPair& operator=(FFTWPair const&) = delete;
    ~FFTWPair()
    {
      fftwf_destroy_plan(Forward);
      fftwf_destroy_plan(Inverse);
      fftwf_free(Time);
      fftwf_free(Spectrum);
    }
    void Run() noexcept
    {
      fftwf_execute(Forward);
      fftwf_execute(Inverse);
      benchmark::DoNotOptimize(Time);
    }

  private:
    float* Time;
    fftwf_complex* Spectrum;
    fftwf_plan Forward = nullptr;
    fftwf_plan Inverse = nullptr;
  };

  void BM_SpectralFrame(benchmark::State& state)
  {
    int const size = int(state.range(0));
    MRS::Spectral p;
    p.FFTSize = size;
    MRS::Settings s = Record();
    p.Initialize(0, s);
    int const hop = size / 4;
    int const frames = std::max(4, 65536 / size);
    std::vector<float> in(std::size_t(hop) * std::size_t(frames)), out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
      in[i] = float(std::sin(0.001 * double(i * i % 100003)));
    FFTWPair pair(size);
    // The same pair planned as the FFT layer plans (FFTW_ESTIMATE, the same plan in every run and on every
    // machine): the floor of the transforms the frame runs.
    FFTWPair estimated(size, FFTW_ESTIMATE);
    for (int f = 0; f < frames; ++f)
    {
      pair.Run();
      estimated.Run();
    }
    // The FFTW pairs run right after every pass of frames, as many as the pass has frames, so both see the same
    // load on a shared machine; each figure is the median of batches of passes, the plain totals' ratio beside it.
    auto const seconds = TimeInTurnSteady(
        state,
        [&]
        {
          p.ProcessChannel(0, in.data(), out.data(), int(in.size()));
          benchmark::DoNotOptimize(out.data());
        },
        [&]
        {
          for (int f = 0; f < frames; ++f)
            pair.Run();
        },
        [&]
        {
          for (int f = 0; f < frames; ++f)
            estimated.Run();
        });
    double const perFrame = 1e9 / (double(state.iterations()) * frames);
    double const ns = seconds.Median[0] * perFrame, fftw = seconds.Median[1] * perFrame,
                 fftwEstimated = seconds.Median[2] * perFrame;
    // The frame processing alone (window, transforms, overlap-add) with the identity hook.
    MAudioFFTProcessor bare;
    bare.Size = size;
    bare.OverlapRatio = 0.75;
    bare.Actualise();
    auto const start = Clock::now();
    for (int r = 0; r < 8; ++r)
      bare.ProcessSamples(in.data(), out.data(), int(in.size()));
    double const frameOnly = Since(start, 1e9) / (8.0 * frames);
    state.counters["overlap_add_ns"] = frameOnly;
    state.counters["frame_ns"] = ns;
    state.counters["fftw_ns"] = fftw;
    state.counters["times_fftw"] = ns / fftw;
    if (seconds.Total[1] > 0)
      state.counters["times_fftw_total"] = seconds.Total[0] / seconds.Total[1];
    state.counters["fftw_estimate_ns"] = fftwEstimated;
    state.counters["times_fftw_estimate"] = ns / fftwEstimated;
    state.counters["estimate_over_measure"] = fftwEstimated / fftw;
    state.counters["tuned_plans"] = p.Processors[0]->GetFFT().UsesTunedPlans() ? 1 : 0;
  }

  void BM_PitchBlock(benchmark::State& state)
  {
    constexpr int Block = 512;
    MRS::Pitch p;
    p.PitchValue = 7;
    p.PitchGiven = true;
    p.Formant = 0;
    p.FormantGiven = true;
    MRS::Settings s = Record();
    p.Initialize(0, s);
    MPitchShifter alone;
    alone.Size = 1024;
    alone.Actualise(48000.0);
    alone.ShifterVoice.Clear(1024);
    alone.PitchRatio = p.Shifters[0]->PitchRatio;
    alone.FormantShift = p.Shifters[0]->FormantShift;
    alone.KeepFormants = p.Shifters[0]->KeepFormants;
    std::vector<float> in(Block), out(Block);
    for (int i = 0; i < Block; ++i)
      in[std::size_t(i)] = float(std::sin(0.05 * i) * 0.5);
    int const blocks = 256;
    double ns = 0, reference = 0;
    for (auto _ : state)
    {
      auto start = Clock::now();
      for (int b = 0; b < blocks; ++b)
        p.ProcessChannel(0, in.data(), out.data(), Block);
      ns += Since(start, 1e9) / blocks;
      start = Clock::now();
      for (int b = 0; b < blocks; ++b)
        alone.ProcessSamples(in.data(), out.data(), Block);
      reference += Since(start, 1e9) / blocks;
      benchmark::DoNotOptimize(out.data());
    }
    ns /= double(state.iterations());
    reference /= double(state.iterations());
    state.counters["block_ns"] = ns;
    state.counters["shifter_ns"] = reference;
    state.counters["times_shifter"] = ns / reference;
  }
} // namespace

BENCHMARK(BM_ConvolutionNoiseBuild)
    ->Args({2, 0})
    ->Args({60, 0})
    ->Args({2, 5})
    ->ArgNames({"seconds", "shape_x10"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectralFrame)->Arg(1024)->Arg(16384)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PitchBlock)->Unit(benchmark::kMillisecond);
