// The arpeggiator's block: Process(64) at 120 bpm and 44100 Hz with 8 held notes over two octaves, the bank
// changing every 100 blocks, its notes counted by the plug-in's MIDI output; beside a plain loop that writes the same
// note messages at the same sample positions into the same counting output, in the same run. The counters give the
// nanoseconds per block of each and the share of the 1.45 ms block (64 samples at 44100 Hz) in parts per million
// ("block_share_ppm"; goal: under 2000, 0.2 %, about 3 µs).
#include "kernel/events/MRealtimeThread.h"
#include "plugin/MAudioPlugin.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace
{
  constexpr int BlockSize = 64;
  constexpr double BlockMicroseconds = 1e6 * BlockSize / 44100.0;

  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("BenchArp", ""))
    {
      FeatureSwitches |= HasArpeggiatorFeature;
      InitializePlugin();
      SampleRate = 44100;
      transport.tempo = 120;
      transport.position = 0;
      transport.flags = 1;
    }
    void GenerateMIDIEvent(int offset, char* message) override
    {
      sum += std::uint64_t(offset) + std::uint8_t(message[0]) + std::uint8_t(message[1]);
      ++events;
    }
    std::uint64_t sum = 0;
    std::uint64_t events = 0;
  };

  void Hold(MArp& arp)
  {
    for (int n : {48, 50, 52, 55, 57, 60, 64, 67})
    {
      MMIDINoteParams p;
      p.note = static_cast<signed char>(n);
      p.kind = 1;
      p.velocity = 0.8;
      arp.ProcessNote(p);
    }
  }

  using Clock = std::chrono::steady_clock;

  /// Nanoseconds per block, the share of the block's 1.45 ms in parts per million, and the messages per block.
  void Report(benchmark::State& state, Plugin const& plugin, Clock::time_point begin, std::uint64_t eventsBefore)
  {
    double const iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    double const ns = std::chrono::duration<double, std::nano>(Clock::now() - begin).count() / iterations;
    state.counters["ns_per_block"] = ns;
    state.counters["block_share_ppm"] = ns * 1e-3 / BlockMicroseconds * 1e6;
    state.counters["goal_ppm"] = 2000; // 0.2 %
    state.counters["messages_per_block"] = double(plugin.events - eventsBefore) / iterations;
    benchmark::DoNotOptimize(plugin.sum);
  }

  void BM_ArpProcess64(benchmark::State& state)
  {
    Plugin plugin;
    MArp& arp = *plugin.Arp;
    arp.Enabled.SetState(1);
    arp.Rate.Value.SetIndex(4);
    arp.Octaves.Value.SetValue(2);
    arp.Initialize();
    Hold(arp);
    MRealtimeThread::Scope realtime;
    long long block = 0;
    std::uint64_t const before = plugin.events;
    Clock::time_point const begin = Clock::now();
    for (auto _ : state)
    {
      if (block % 100 == 0)
        arp.Bank.Value.SetValue(1 + int(block / 100) % MArp::BankCount);
      arp.Process(BlockSize);
      plugin.transport.position += BlockSize / 22050.0;
      ++block;
    }
    Report(state, plugin, begin, before);
  }

  /// The same messages without the arpeggiator: one note-on and its note-off per sixteenth, 5510 samples apart.
  void BM_PlainMIDIWriter64(benchmark::State& state)
  {
    Plugin plugin;
    double const step = 5512.5;
    double nextOn = 4;
    double nextOff = -1;
    int note = 0;
    long long start = 0;
    int const notes[16] = {48, 50, 52, 55, 57, 60, 64, 67, 60, 62, 64, 67, 69, 72, 76, 79};
    std::uint64_t const before = plugin.events;
    Clock::time_point const begin = Clock::now();
    for (auto _ : state)
    {
      long long const end = start + BlockSize;
      if (nextOff >= 0 && nextOff < double(end))
      {
        char off[4] = {char(0x80), char(notes[note]), char(102), 1};
        plugin.GenerateMIDIEvent(int(nextOff - double(start)), off);
        nextOff = -1;
        note = (note + 1) % 16;
      }
      if (nextOn < double(end))
      {
        char on[4] = {char(0x90), char(notes[note]), char(102), 1};
        int const o = int(nextOn - double(start));
        plugin.GenerateMIDIEvent(o, on);
        nextOff = std::trunc(nextOn) + 5510;
        nextOn += step;
      }
      start = end;
    }
    Report(state, plugin, begin, before);
  }
}

BENCHMARK(BM_ArpProcess64);
BENCHMARK(BM_PlainMIDIWriter64);
