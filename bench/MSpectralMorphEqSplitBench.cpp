// The spectral morph and the EQ split on their processors, stereo at 48 kHz:
// - BM_MorphFrame: one morph instance, N = 2048 (hop 512), ns per frame (one hop of both buses through the block path:
//   the transforms and the frame), beside a bare FFTW r2c+c2r pair of N per channel timed in the same run (counters
//   fftw_pair_ns, times_fftw: ≤ 6), with every processor of the frame active; allocations over the frames (0).
//   Beside it the same pair timed in turn with the frames (one pair per channel after every frame, its plans made
//   before the loop), so that load and clock changes during the run reach the frame and its reference alike, both
//   as medians of the single timings (a preempted call counts once, not by its length): median_frame_ns,
//   median_pair_in_turn_ns, times_fftw_in_turn. The mean over the run against the hot loop after it (times_fftw)
//   stays the figure the goal is read on.
// - BM_EqSplitSecond: two EQ splits at "High" (N = 8192, overlap 0.875, hop 1024) over one second of audio in blocks of
//   512, beside the FFTW pairs that second needs at the same hop (times_fftw: ≤ 2); allocations (0).
// Both run with denormals as zero, as inside the plug-in.

#include "modules/eqsplit/MEqSplitPlugin.h"
#include "platform/processor/MProcessor.h"
#include "modules/spectral/MSpectralPlugins.h"
#include "support/MAllocationCounter.h"
#include "MFFTWPairReference.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
  using Clock = std::chrono::steady_clock;
  using Morph = MAudioPluginSpectralT<MS_MorphPlugin, 0, 11, 25>;

  template<class P>
  void Hold(P& p, double value)
  {
    p.SetEditedAndProcessing(value);
    p.SetPreviousValue(value);
  }

  std::vector<std::vector<float>> Channels(int count, int n)
  {
    std::vector<std::vector<float>> x(static_cast<std::size_t>(count), std::vector<float>(static_cast<std::size_t>(n)));
    for (int c = 0; c < count; ++c)
      for (int i = 0; i < n; ++i)
        x[std::size_t(c)][std::size_t(i)] = 0.3f * std::sin(float(i) * 0.0577f * float(c + 1)) +
                                            0.1f * std::sin(float(i) * 0.61f) +
                                            0.05f * std::sin(float(i * i % 1013));
    return x;
  }

  /// Denormals as zero and flushed, as the plug-in's processing chain runs every module (the decaying states would
  /// otherwise be timed in the processor's slow path).
  struct ChainFloatingPoint
  {
    ChainFloatingPoint()
    {
      MPlatform::SetDenormalsAreZero(true);
      MPlatform::SetFlushToZero(true);
    }
    ~ChainFloatingPoint()
    {
      MPlatform::SetDenormalsAreZero(false);
      MPlatform::SetFlushToZero(false);
    }
  };

  void BM_MorphFrame(benchmark::State& state)
  {
    ChainFloatingPoint floatingPoint;
    MPluginCreateParams params("BenchModule", "");
    std::unique_ptr<MAudioPlugin> owned(&MMorphPluginInterface(params));
    auto& m = static_cast<Morph&>(*owned);
    m.InitializePlugin();
    m.ChannelsPerBus = 2;
    m.BaseChannelCount = 2;
    m.HostMaxBlockSize = 512;
    m.SampleRate = 48000.0;
    m.StaggerIndex = 0;
    Hold(m.WhiteningB, 0.5);
    Hold(m.HarmonicsA, 0.3);
    Hold(m.HarmonicsB, 0.3);
    Hold(m.ReleaseA, 0.1);
    Hold(m.ReleaseB, 0.1);
    Hold(m.ReleaseOut, 0.1);
    Hold(m.FormantShift, 2.0);
    Hold(m.GateA, -60.0);
    m.SetupBasicPlugin();
    int const hop = m.SpectralHop;
    auto in = Channels(4, hop * 64);
    auto out = Channels(2, hop * 64);
    int at = 0;
    double elapsed = 0;
    long long frames = 0;
    long long allocations = 0;
    MFFTWPair reference(m.SpectralFrameSize);
    MFramesBesidePairs inTurn;
    for (auto _ : state)
    {
      float* i[4] = {in[0].data() + at, in[1].data() + at, in[2].data() + at, in[3].data() + at};
      float* o[2] = {out[0].data() + at, out[1].data() + at};
      MAllocationCounter counter;
      auto const start = Clock::now();
      m.ProcessBasicPlugin(i, o, hop);
      double const frameTime = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
      elapsed += frameTime;
      allocations += frames > 0 ? counter.GetCount() : 0;
      ++frames;
      at = (at + hop) % (hop * 63);
      benchmark::ClobberMemory();
      inTurn.Add(frameTime, reference, 2);
    }
    double const perFrame = frames > 0 ? elapsed / double(frames) : 0.0;
    double const pair = 2.0 * MFFTWPairNanoseconds(m.SpectralFrameSize, 1, 4000);
    state.counters["ns_per_frame"] = perFrame;
    state.counters["fftw_pair_ns"] = pair;
    state.counters["times_fftw"] = pair > 0 ? perFrame / pair : 0.0;
    inTurn.SetCounters(state);
    state.counters["allocations"] = double(allocations);
    state.SetLabel("N 2048 stereo, whitening, harmonics, releases, formant shift, gate");
  }

  void BM_EqSplitSecond(benchmark::State& state)
  {
    ChainFloatingPoint floatingPoint;
    std::vector<std::unique_ptr<MAudioPlugin>> modules;
    for (int k = 0; k < 2; ++k)
    {
      MPluginCreateParams params("BenchModule", "");
      modules.emplace_back(&MEqSplitPluginBasicInterface(params));
      auto& m = static_cast<MEqSplitPlugin&>(*modules.back());
      m.InitializePlugin();
      m.ChannelsPerBus = 2;
      m.BaseChannelCount = 2;
      m.HostMaxBlockSize = 512;
      m.SampleRate = 48000.0;
      m.StaggerIndex = k;
      m.Quality.Value.SetIndex(MEqSplitPlugin::MQuality::High);
      m.SetupBasicPlugin();
      m.AnyChangeNotify();
    }
    auto& first = static_cast<MEqSplitPlugin&>(*modules.front());
    int const n = first.CurrentFFTSize;
    int const hop = first.Processors[0]->GetHop();
    int const block = 512;
    auto in = Channels(2, 48000 + block);
    auto out = Channels(4, block);
    double elapsed = 0;
    long long seconds = 0;
    long long allocations = 0;
    for (auto _ : state)
    {
      MAllocationCounter counter;
      auto const start = Clock::now();
      for (int at = 0; at < 48000; at += block)
      {
        float* i[2] = {in[0].data() + at, in[1].data() + at};
        float* o[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
        for (auto& m : modules)
          m->ProcessBasicPlugin(i, o, block);
      }
      elapsed += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
      allocations += counter.GetCount();
      ++seconds;
      benchmark::ClobberMemory();
    }
    double const perSecond = seconds > 0 ? elapsed / double(seconds) : 0.0;
    // The same second's pairs: 48000 / hop frames, two channels, two instances.
    double const pairs = 48000.0 / hop * 2.0 * 2.0 * MFFTWPairNanoseconds(n, 1, 4000);
    state.counters["ns_per_second"] = perSecond;
    state.counters["fftw_pairs_ns"] = pairs;
    state.counters["times_fftw"] = pairs > 0 ? perSecond / pairs : 0.0;
    state.counters["allocations"] = double(allocations);
    state.SetLabel("two instances, High (8192, overlap 0.875), stereo");
  }
} // namespace

BENCHMARK(BM_MorphFrame);
BENCHMARK(BM_EqSplitSecond)->Unit(benchmark::kMillisecond);
