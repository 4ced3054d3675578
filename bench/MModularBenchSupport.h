#pragma once

// What the modular benchmarks share: a pass-through module kind, a grid host set up at 48 kHz with its default
// top-level graph or every cell filled, line buffers, and the hand-written reference chain that does the same copies
// (one copy per module and channel between two alternating line buffers, then into the output).

#include "modular/MAudioPluginModular.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace MModularBench
{
  class PassModule : public MAudioPlugin
  {
  public:
    explicit PassModule(MPluginCreateParams const& params) : MAudioPlugin(params) { StructureFlags |= Basic; }
    void ProcessBasicPlugin(float** in, float** out, int n) override
    {
      for (int ch = 0; ch < 2; ++ch)
        if (in && in[ch] && out[ch] && in[ch] != out[ch])
          std::memcpy(out[ch], in[ch], sizeof(float) * std::size_t(n));
    }
  };

  inline MAudioPlugin& MakePass(MPluginCreateParams& params)
  {
    return *new PassModule(params);
  }

  /// Reports 128 samples of latency (its signal passes at once: only the routing's work counts).
  class LatePassModule : public PassModule
  {
  public:
    using PassModule::PassModule;
    int GetLatency() override { return 128; }
  };

  inline MAudioPlugin& MakeLatePass(MPluginCreateParams& params)
  {
    return *new LatePassModule(params);
  }

  struct Grid
  {
    Grid(int lines, int inputBuses, bool meters = false, int maxBlock = 512) : host(MPluginCreateParams("BenchGrid", ""))
    {
      host.LineCount = lines;
      if (meters)
        host.fxOptions |= MAudioPluginWithFX::fxMeters;
      host.descriptors.Add(new MPluginDescriptor(MStringT<60>("One"), MStringT<60>(), MStringT<60>(),
                                                 MStringT<60>("Bench"), MakePass, 1, 1, 0));
      host.descriptors.Add(new MPluginDescriptor(MStringT<60>("Two"), MStringT<60>(), MStringT<60>(),
                                                 MStringT<60>("Bench"), MakePass, 2, 1, 0));
      host.descriptors.Add(new MPluginDescriptor(MStringT<60>("Late"), MStringT<60>(), MStringT<60>(),
                                                 MStringT<60>("Bench"), MakeLatePass, 1, 1, 0));
      host.InitializePlugin();
      host.InputBuses = host.CurrentInputBuses = inputBuses;
      host.HostSampleRate = 48000.0;
      host.HostMaxBlockSize = maxBlock;
      host.Setup();
    }
    ~Grid() { host.DestroyPlugin(); }
    Grid(Grid const&) = delete;
    Grid& operator=(Grid const&) = delete;
    void Put(int line, int slot, char const* kind)
    {
      host.PutPlugin(MVector2DT<int>(line, slot), *host.GetPluginDescriptorByID(MStringT<60>(kind)), 0);
    }
    MAudioPluginModular host;
  };

  /// The product's top-level shape: two sources, the side chain on line 3, two two-input mixes.
  inline void TopLevel(Grid& grid, bool late = false)
  {
    grid.Put(0, 5, "One");
    grid.Put(3, 5, late ? "Late" : "One");
    for (int line : {0, 1})
    {
      grid.Put(line, 9, "Two");
      auto* x = grid.host.GetCell(line, 9);
      x->InputIndex[0] = 0;
      x->InputIndex[1] = 3;
      x->InputSteal[0] = x->InputSteal[1] = 1;
    }
  }

  /// Every cell of the grid holds a pass-through module.
  inline void Full(Grid& grid)
  {
    for (int l = 0; l < grid.host.GetGridLineCount(); ++l)
      for (int c = 0; c < MAudioPluginModular::SlotsPerLine; ++c)
        grid.Put(l, c, "One");
  }

  /// Eight channels of `n` samples at 0.25.
  struct Buffers
  {
    explicit Buffers(int n) : data(8, std::vector<float>(std::size_t(n), 0.25f))
    {
      for (auto& x : data)
        pointers.push_back(x.data());
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
  };

  /// The reference: `processors` stereo copies alternating between two line buffers, then into the output.
  inline void PlainChain(Buffers& lines, Buffers& out, int processors, int n)
  {
    for (int p = 0; p < processors; ++p)
      for (int ch = 0; ch < 2; ++ch)
      {
        int const from = (p & 1) * 2 + ch, to = (1 - (p & 1)) * 2 + ch;
        std::memcpy(lines.pointers[std::size_t(to)], lines.pointers[std::size_t(from)], sizeof(float) * std::size_t(n));
      }
    for (int ch = 0; ch < 2; ++ch)
      std::memcpy(out.pointers[std::size_t(ch)], lines.pointers[std::size_t(ch)], sizeof(float) * std::size_t(n));
    benchmark::ClobberMemory();
  }

  /// Counters of ns per block and per processor.
  /// The transport of a host playing at 120 BPM from the session's start.
  inline MMIDIState PlayingRecord()
  {
    MMIDIState record;
    record.tempo = 120.0;
    record.samplePosition = 0;
    record.position = 0.0;
    record.barStart = 0.0;
    record.flags = 1;
    return record;
  }

  inline void Report(benchmark::State& state, int processors)
  {
    state.counters["ns_per_block"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_processor"] = benchmark::Counter(double(state.iterations()) * processors,
                                                            benchmark::Counter::kIsRate |
                                                                benchmark::Counter::kInvert);
  }
} // namespace MModularBench
