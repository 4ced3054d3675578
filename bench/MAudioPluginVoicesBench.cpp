// Per-voice processing per block with per-sample parameter values (a modulation processor on each parameter, the
// value ramping through the block): ProcessVoiceGain beside a glibc expf loop and ProcessVoiceDryWet with equal
// power beside a sincosf loop, in samples per second (both channels counted), at 64 and 512 samples.

#include "MAudioPluginVoicesPlain.h"
#include "plugin/MAudioPlugin.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
  struct Voice
  {
    // outLeft and outRight begin as copies of the inputs, which gives the dry/wet case a wet
    // signal to mix. in and out are raw pointers into the four vectors, so they must stay declared
    // after them, the vectors must not be resized, and a copied Voice would still point at the
    // buffers of the first one.
    explicit Voice(int n)
        : left(std::size_t(n), 0.5f), right(std::size_t(n), -0.25f), outLeft(left), outRight(right)
    {
      plugin.BaseChannelCount = 2;
      gain.SetD(&plugin, "Gain", "", "");
      gain.EnableModulation(*reinterpret_cast<MModulationManager*>(&plugin));
      // These ends are repeated as from and step in the two reference loops, so a change here must
      // be made there too.
      gain.BlockStart = -6.0;
      gain.BlockEnd = 6.0;
      mix.SetD(&plugin, "Mix", "", "");
      mix.EnableModulation(*reinterpret_cast<MModulationManager*>(&plugin));
      mix.BlockStart = 0.2;
      mix.BlockEnd = 0.8;
    }
    MAudioPlugin plugin{MPluginCreateParams("BenchModule", "")};
    MParameterGainT<MValueGainCO> gain;
    MAudioPlugin::MMixParameter mix;
    std::vector<float> left, right, outLeft, outRight;
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
  };

  // Handing out the pointers and clobbering memory makes the compiler assume that the samples are
  // read, so the writes of a pass cannot be dropped.
  void Done(Voice& v)
  {
    benchmark::DoNotOptimize(v.outLeft.data());
    benchmark::DoNotOptimize(v.outRight.data());
    benchmark::ClobberMemory();
  }

  void BM_VoiceGainPerSample(benchmark::State& state)
  {
    int n = int(state.range(0));
    Voice v(n);
    for (auto _ : state)
    {
      v.plugin.ProcessVoiceGain(MVoiceInfo{}, v.gain, v.in, v.out, n, 1.0f, 2);
      Done(v);
    }
    state.SetItemsProcessed(state.iterations() * 2 * n);
  }
  void BM_VoiceGainExpfLoop(benchmark::State& state)
  {
    int n = int(state.range(0));
    Voice v(n);
    for (auto _ : state)
    {
      // 12 dB spread over n samples: for n = 64 the step is 0.1875, so the last sample gets -6 +
      // 63 × 0.1875 = 5.8125 dB.
      VoicesPlain::GainPerSample(v.left.data(), v.right.data(), v.outLeft.data(), v.outRight.data(), n, -6.0f,
                                 12.0f / float(n));
      Done(v);
    }
    state.SetItemsProcessed(state.iterations() * 2 * n);
  }

  void BM_VoiceDryWetEqualPower(benchmark::State& state)
  {
    int n = int(state.range(0));
    Voice v(n);
    for (auto _ : state)
    {
      v.plugin.ProcessVoiceDryWet(MVoiceInfo{}, v.mix, v.in, v.out, n, true);
      Done(v);
    }
    state.SetItemsProcessed(state.iterations() * 2 * n);
  }
  void BM_VoiceDryWetSincosfLoop(benchmark::State& state)
  {
    int n = int(state.range(0));
    Voice v(n);
    for (auto _ : state)
    {
      // The wet buffers are both input and output, so each pass mixes into the result of the one
      // before. The values stay bounded because the sine stays below 1: near the end of the ramp,
      // at 0.8, s = 0.951 and c = 0.309, and a dry 0.5 settles near 0.1545 / 0.049, about 3.2.
      VoicesPlain::DryWetEqualPower(v.left.data(), v.right.data(), v.outLeft.data(), v.outRight.data(), n, 0.2f,
                                    0.6f / float(n));
      Done(v);
    }
    state.SetItemsProcessed(state.iterations() * 2 * n);
  }
} // namespace

BENCHMARK(BM_VoiceGainPerSample)->Arg(64)->Arg(512);
BENCHMARK(BM_VoiceGainExpfLoop)->Arg(64)->Arg(512);
BENCHMARK(BM_VoiceDryWetEqualPower)->Arg(64)->Arg(512);
BENCHMARK(BM_VoiceDryWetSincosfLoop)->Arg(64)->Arg(512);
