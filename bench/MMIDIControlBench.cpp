// MIDI controller mappings on the audio thread: a burst of 1024 controller messages in one block (16 controllers on
// 16 channels, each mapped directly onto one of 8 parameters), delivered by the plug-in's processing chain through
// the MIDI decoding and the mappings (writes, host reports, the undo ring). Printed: the median and worst block
// (thread CPU time) and the nanoseconds per event, beside a plain -O3 loop that decodes the same bytes and stores
// the same mapped values into the same parameters in the same run ("over_plain"; aim: within 8 times), and the heap
// calls counted during the timed blocks ("allocations", which must stay 0).
#include "MMIDIControlPlain.h"
#include "kernel/events/MRealtimeThread.h"
#include "parameters/MParameterDouble.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginInterface.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace
{
  constexpr int TargetCount = 8;
  constexpr int Controllers = 16;
  constexpr int Burst = 1024;
  constexpr int Samples = 256;

  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("BenchMIDIControl", ""))
    {
      for (int i = 0; i < TargetCount; ++i)
      {
        MStringT<60> name("T");
        name << (i + 1);
        targets[i].SetD(this, name, name, "");
      }
    }
    void ProcessBasicPlugin(float** in, float** out, int n) override
    {
      for (int c = 0; c < BaseChannelCount; ++c)
        for (int i = 0; i < n; ++i)
          out[c][i] = in && in[c] ? in[c][i] : 0.0f;
    }
    MParameterDoubleT<MValuePercents> targets[TargetCount];
  };

  double ThreadNanoseconds()
  {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
  }

  struct Rig
  {
    Rig() : plugin(*new Plugin) // owned by the interface
    {
      host.SetPlugin(plugin, "Bench");
      host.SetSampleRate(48000.0);
      host.SetChannels(2, 2);
      host.Setup(false);
      plugin.Sleeping = 0;
      plugin.ControllersEnabled = true;
      for (int c = 0; c < Controllers; ++c)
      {
        MAudioPlugin::MController& m = plugin.Controllers.GetItem(c);
        MStringT<60> name("T");
        name << (c % TargetCount + 1);
        m.ParameterName = name;
        m.ResolveTarget();
        m.Enabled.SetParameterEdited(1.0);
        m.Controller.Value.SetIndex(20 + c);
        m.Interpolated = false;
        m.Value.SetEditedAndProcessing(0.1);
        m.MaxValue.SetEditedAndProcessing(0.9);
        plainTargets[20 + c] = &plugin.targets[c % TargetCount];
        base[20 + c] = 0.1;
        top[20 + c] = 0.9;
      }
      for (int i = 0; i < Burst; ++i)
      {
        bytes.push_back(static_cast<unsigned char>(0xB0 + i % 16));
        bytes.push_back(static_cast<unsigned char>(20 + (i / 16) % Controllers));
        bytes.push_back(static_cast<unsigned char>((i * 37) & 127));
      }
    }
    void Block(int round)
    {
      for (int i = 0; i < Burst; ++i)
      {
        // Every round moves the values, so each write changes its target.
        char message[4] = {char(bytes[std::size_t(3 * i)]), char(bytes[std::size_t(3 * i + 1)]),
                           char((bytes[std::size_t(3 * i + 2)] + round) & 127), 0};
        plugin.ScheduleMIDIEvent(0, message);
      }
      float* in[2] = {left.data(), right.data()};
      float* out[2] = {outLeft.data(), outRight.data()};
      host.ProcessAudio(in, out, Samples);
    }
    MAudioPluginNullInterface host;
    Plugin& plugin;
    std::vector<unsigned char> bytes;
    MParameter* plainTargets[128] = {};
    double base[128] = {};
    double top[128] = {};
    std::vector<float> left = std::vector<float>(Samples, 0.25f), right = left, outLeft = left, outRight = left;
  };

  void BM_MIDIControlBurst(benchmark::State& state)
  {
    Rig rig;
    MRealtimeThread::Scope realtime;
    for (int round = 0; round < 20; ++round)
      rig.Block(round); // the first blocks set up the undo ring and the host reports
    std::vector<unsigned char> plainBytes = rig.bytes;
    for (auto _ : state)
    {
      std::vector<double> blocks, plains;
      std::int64_t allocations = 0;
      for (int round = 0; round < 200; ++round)
      {
        MAllocationCounter counter;
        double const t0 = ThreadNanoseconds();
        rig.Block(round);
        double const t1 = ThreadNanoseconds();
        allocations += counter.GetCount();
        for (int i = 0; i < Burst; ++i)
          plainBytes[std::size_t(3 * i + 2)] =
              static_cast<unsigned char>((rig.bytes[std::size_t(3 * i + 2)] + round) & 127);
        double const t2 = ThreadNanoseconds();
        MIDIControlPlain::DecodeAndStore(plainBytes.data(), Burst, rig.plainTargets, rig.base, rig.top);
        double const t3 = ThreadNanoseconds();
        blocks.push_back(t1 - t0);
        plains.push_back(t3 - t2);
      }
      std::sort(blocks.begin(), blocks.end());
      std::sort(plains.begin(), plains.end());
      double const median = blocks[blocks.size() / 2];
      double const plain = plains[plains.size() / 2];
      state.counters["median_block_ns"] = median;
      state.counters["worst_block_ns"] = blocks.back();
      state.counters["ns_per_event"] = median / Burst;
      state.counters["plain_ns_per_event"] = plain / Burst;
      state.counters["plain_worst_ns"] = plains.back();
      state.counters["over_plain"] = median / plain;
      state.counters["allocations"] = double(allocations);
    }
    state.SetLabel("1024 controller messages in one block of 256 samples");
  }
  BENCHMARK(BM_MIDIControlBurst)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMicrosecond);
} // namespace
