// The spectral transformer on its spectral base, stereo at 48 kHz, N = 2048, hop 512 (the product runs eight):
// - BM_TransformerFrame: ns per frame (one hop of audio through the block path: the transforms of both channels and
//   the frame engine) at the defaults and with smearing, feedback and pitch detection on, beside a bare FFTW r2c+c2r
//   pair of N per channel timed in the same run (counters fftw_pair_ns, times_fftw: at defaults ≤ 4), and the share
//   of one core an instance takes at 48 kHz (core_percent: under 3). The same ratio from the medians of frames and
//   pairs timed in turn (times_fftw_in_turn): both sides see the same moment of a loaded machine, and a pass that
//   a preemption caught moves neither median. The pair in turn runs once untimed first, so it is as hot as the
//   separate pair's loop.
// - BM_EightInstances: eight instances over 10,000 blocks of 64 or 256 samples, with the stagger (instance k starts
//   64·k samples into its hop) and without it: median and worst block (worst_over_median: ≤ 2 with the stagger) and
//   the allocations over the blocks, "Length" automated meanwhile (must be 0).

#include "modules/spectral/MSpectralPlugins.h"
#include "support/MAllocationCounter.h"
#include "MFFTWPairReference.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

namespace
{
  using Clock = std::chrono::steady_clock;
  using Transformer = MAudioPluginSpectralT<MS_TransformerPlugin, 1, 11, 25>;

  template<class P>
  void Hold(P& p, double value)
  {
    p.SetEditedAndProcessing(value);
    p.SetPreviousValue(value);
  }

  std::unique_ptr<MAudioPlugin> Make(int stagger, bool busy)
  {
    MPluginCreateParams params("BenchModule", "");
    std::unique_ptr<MAudioPlugin> owned(&MTransformerPluginBasicInterface(params));
    auto& m = static_cast<Transformer&>(*owned);
    m.InitializePlugin();
    m.ChannelsPerBus = 2;
    m.BaseChannelCount = 2;
    m.HostMaxBlockSize = 512;
    m.SampleRate = 48000.0;
    m.StaggerIndex = stagger;
    if (busy)
    {
      Hold(m.Smearing, 0.5);
      Hold(m.Feedback, 0.4);
      m.KeepBelowPitch.SetState(1);
    }
    Hold(m.PitchShift, 3.0);
    m.SetupBasicPlugin();
    return owned;
  }

  struct Signal
  {
    explicit Signal(int n)
    {
      for (int c = 0; c < 2; ++c)
      {
        ch[c].resize(std::size_t(n));
        out[c].resize(std::size_t(n));
        for (int i = 0; i < n; ++i)
          ch[c][std::size_t(i)] = 0.3f * std::sin(float(i) * 0.0577f * float(c + 1)) +
                                  0.1f * std::sin(float(i) * 0.61f) + 0.05f * std::sin(float(i * i % 1013));
      }
    }
    float* In(int at) { return ch[0].data() + at; }
    std::vector<float> ch[2], out[2];
  };

  void BM_TransformerFrame(benchmark::State& state)
  {
    bool const busy = state.range(0) != 0;
    auto owned = Make(0, busy);
    auto& m = static_cast<Transformer&>(*owned);
    int const hop = m.SpectralHop;
    Signal s(hop * 64);
    int at = 0;
    double elapsed = 0;
    long long frames = 0;
    MFFTWPair reference(m.SpectralFrameSize);
    MFramesBesidePairs inTurn;
    for (auto _ : state)
    {
      float* in[2] = {s.ch[0].data() + at, s.ch[1].data() + at};
      float* out[2] = {s.out[0].data() + at, s.out[1].data() + at};
      auto const start = Clock::now();
      m.ProcessBasicPlugin(in, out, hop);
      double const frameTime = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
      elapsed += frameTime;
      ++frames;
      at = (at + hop) % (hop * 63);
      benchmark::ClobberMemory();
      reference.Run(2);
      inTurn.Add(frameTime, reference, 2);
    }
    double const perFrame = frames > 0 ? elapsed / double(frames) : 0.0;
    double const pair = MFFTWPairNanoseconds(m.SpectralFrameSize, 2, 20000);
    state.counters["ns_per_frame"] = perFrame;
    state.counters["fftw_pair_ns"] = pair;
    state.counters["times_fftw"] = pair > 0 ? perFrame / pair : 0.0;
    inTurn.SetCounters(state);
    state.counters["core_percent"] = perFrame * m.SpectralFrameRate / 1e9 * 100.0;
    state.SetLabel(busy ? "smearing+feedback+pitch detection" : "defaults");
  }

  /// The frame engine alone on two stationary spectra (no transforms).
  void BM_FrameEngine(benchmark::State& state)
  {
    auto owned = Make(0, state.range(0) != 0);
    auto& m = static_cast<Transformer&>(*owned);
    int const n = m.SpectralFrameSize;
    std::size_t const size = std::size_t(n);
    std::vector<float> a(size), b(size), y0(size), y1(size);
    int j = 0;
    for (auto _ : state)
    {
      for (int k = 1; k < n / 2; ++k)
      {
        double const amplitude = 1.0 + 200.0 / (1.0 + std::fabs(double(k % 37) - 18.0));
        double const phase = 0.3 * k + j * 2.0 * 3.141592653589793 * 512.0 * k / n;
        a[std::size_t(2 * k)] = b[std::size_t(2 * k)] = float(amplitude * std::cos(phase));
        a[std::size_t(2 * k + 1)] = b[std::size_t(2 * k + 1)] = float(amplitude * std::sin(phase));
      }
      ++j;
      float* in[2] = {a.data(), b.data()};
      float* out[2] = {y0.data(), y1.data()};
      m.ProcessSpectral(in, out, n);
      benchmark::ClobberMemory();
    }
    state.SetLabel("includes building the two input spectra");
  }

  /// Median and worst of 10,000 blocks of eight instances, with or without the stagger; allocations meanwhile.
  void BM_EightInstances(benchmark::State& state)
  {
    int const n = int(state.range(0));
    bool const stagger = state.range(1) != 0;
    std::vector<std::unique_ptr<MAudioPlugin>> modules;
    for (int k = 0; k < 8; ++k)
      modules.push_back(Make(stagger ? k : 0, false));
    Signal s(n * 64);
    std::vector<double> times;
    times.reserve(10000);
    long long allocations = 0;
    for (auto _ : state)
    {
      times.clear();
      MAllocationCounter counter;
      for (int b = 0; b < 10000; ++b)
      {
        int const at = (b % 63) * n;
        float* in[2] = {s.ch[0].data() + at, s.ch[1].data() + at};
        float* out[2] = {s.out[0].data() + at, s.out[1].data() + at};
        if (b % 500 == 250)
          for (auto& m : modules)
            Hold(static_cast<Transformer&>(*m).Length, b % 1000 == 250 ? 0.5 : 0.05);
        auto const start = Clock::now();
        for (auto& m : modules)
          m->ProcessBasicPlugin(in, out, n);
        times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
      }
      allocations += counter.GetCount();
    }
    std::sort(times.begin(), times.end());
    double const median = times[times.size() / 2];
    state.counters["median_ns"] = median;
    state.counters["p999_ns"] = times[times.size() * 999 / 1000];
    state.counters["worst_ns"] = times.back();
    state.counters["worst_over_median"] = times.back() / median;
    state.counters["allocations"] = double(allocations);
    state.SetLabel(stagger ? "staggered" : "same schedule");
  }
} // namespace

BENCHMARK(BM_TransformerFrame)->Arg(0)->Arg(1);
BENCHMARK(BM_FrameEngine)->Arg(0)->Arg(1);
BENCHMARK(BM_EightInstances)->Args({64, 0})->Args({64, 1})->Args({256, 0})->Args({256, 1})->Iterations(1);
