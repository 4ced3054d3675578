// Modular voices: 16 voices through the compiled program of the default top-level graph (4 pass-through modules
// that play voices), with the host's line buffers and with each voice's own pool, beside 16 runs of the block path
// of the same grid and a plain memcpy chain doing the same copies on the same buffers, at 64 and 512 samples.
// Counters: ns per block of all 16 voices and per processor run (16 × 4), and allocations per block
// (MAllocationCounter; must be 0).

#include "modular/MAudioPluginModular.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
  constexpr int Voices = 16;

  class PassModule : public MAudioPlugin
  {
  public:
    explicit PassModule(MPluginCreateParams const& params) : MAudioPlugin(params) { StructureFlags |= Basic; }
    static void Copy(float** in, float** out, int n)
    {
      for (int ch = 0; ch < 2; ++ch)
        if (in && in[ch] && out[ch] && in[ch] != out[ch])
          std::memcpy(out[ch], in[ch], sizeof(float) * std::size_t(n));
    }
    void ProcessBasicPlugin(float** in, float** out, int n) override { Copy(in, out, n); }
    int ProcessVoice(MVoiceInfo const&, MVoiceData*, float** in, float** out, int n, char) override
    {
      Copy(in, out, n);
      return 0;
    }
  };

  MAudioPlugin& MakePass(MPluginCreateParams& params)
  {
    return *new PassModule(params);
  }

  /// The default top-level graph: both inputs processed on lines 0 and 3, then combined twice.
  struct Grid
  {
    Grid() : host(MPluginCreateParams("BenchVoices", ""))
    {
      host.descriptors.Add(new MPluginDescriptor(MStringT<60>("One"), MStringT<60>(), MStringT<60>(),
                                                 MStringT<60>("Bench"), MakePass, 1, 1, 0));
      host.descriptors.Add(new MPluginDescriptor(MStringT<60>("Two"), MStringT<60>(), MStringT<60>(),
                                                 MStringT<60>("Bench"), MakePass, 2, 1, 0));
      host.InitializePlugin();
      host.InputBuses = host.CurrentInputBuses = 2;
      host.HostSampleRate = 48000.0;
      host.HostMaxBlockSize = 512;
      Put(0, 5, "One");
      Put(3, 5, "One");
      for (int line : {0, 1})
      {
        Put(line, 9, "Two");
        auto* x = host.GetCell(line, 9);
        x->InputIndex[0] = 0;
        x->InputIndex[1] = 3;
        x->InputSteal[0] = x->InputSteal[1] = 1;
      }
      host.Setup();
    }
    ~Grid()
    {
      for (MVoiceData* voice : voices)
        voice->~MVoiceData();
      host.DestroyPlugin();
    }
    void Put(int line, int slot, char const* kind)
    {
      host.PutPlugin(MVector2DT<int>(line, slot), *host.GetPluginDescriptorByID(MStringT<60>(kind)), 0);
    }
    /// Builds and creates the 16 voices.
    void MakeVoices()
    {
      int const size = host.AllocateVoice(nullptr);
      for (int v = 0; v < Voices; ++v)
      {
        memory.push_back(std::make_unique<std::max_align_t[]>(std::size_t(size) / sizeof(std::max_align_t) + 1));
        auto* voice = reinterpret_cast<MVoiceData*>(memory.back().get());
        host.AllocateVoice(voice);
        info[v].Note = 48 + v;
        info[v].Velocity = 0.8;
        host.CreateVoice(info[v], voice);
        voices.push_back(voice);
      }
    }
    MAudioPluginModular host;
    std::vector<std::unique_ptr<std::max_align_t[]>> memory;
    std::vector<MVoiceData*> voices;
    MVoiceInfo info[Voices];
  };

  /// Stereo buses: two inputs, one output per voice.
  struct Buffers
  {
    explicit Buffers(int n, int count) : data(std::size_t(count), std::vector<float>(std::size_t(n), 0.25f))
    {
      for (auto& x : data)
        pointers.push_back(x.data());
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
  };

  /// The graph's processors (4) run once per voice.
  constexpr int ProcessorRuns = Voices * 4;

  void Report(benchmark::State& state, long long allocations)
  {
    state.counters["ns_per_block"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_processor"] = benchmark::Counter(double(state.iterations()) * ProcessorRuns,
                                                            benchmark::Counter::kIsRate |
                                                                benchmark::Counter::kInvert);
    state.counters["allocations_per_block"] = double(allocations) / double(std::max<long long>(state.iterations(), 1));
  }

  void BM_Voices16(benchmark::State& state)
  {
    int const n = int(state.range(0));
    char const own = char(state.range(1));
    Grid grid;
    grid.MakeVoices();
    Buffers in(n, 4), out(n, 2 * Voices);
    long long allocations = 0;
    for (auto _ : state)
    {
      MAllocationCounter counter;
      grid.host.ProcessVoicesBefore(n);
      for (int v = 0; v < Voices; ++v)
        grid.host.ProcessVoice(grid.info[v], grid.voices[std::size_t(v)], in.pointers.data(),
                               out.pointers.data() + 2 * v, n, own);
      allocations += counter.GetCount();
      benchmark::ClobberMemory();
    }
    Report(state, allocations);
    state.SetLabel(own ? "16 voices, own pools" : "16 voices, host buffers");
  }

  void BM_BlockPath16(benchmark::State& state)
  {
    int const n = int(state.range(0));
    Grid grid;
    Buffers in(n, 4), out(n, 2 * Voices);
    long long allocations = 0;
    for (auto _ : state)
    {
      MAllocationCounter counter;
      for (int v = 0; v < Voices; ++v)
        grid.host.ProcessBasicPlugin(in.pointers.data(), out.pointers.data() + 2 * v, n);
      allocations += counter.GetCount();
      benchmark::ClobberMemory();
    }
    Report(state, allocations);
    state.SetLabel("16 x block path");
  }

  /// The same copies by hand for 16 voices: per module one copy per channel between two line buffers, then the
  /// mix into each voice's output.
  void BM_PlainChain16(benchmark::State& state)
  {
    int const n = int(state.range(0));
    Buffers lines(n, 4), out(n, 2 * Voices);
    for (auto _ : state)
    {
      for (int v = 0; v < Voices; ++v)
      {
        for (int p = 0; p < 4; ++p)
          for (int ch = 0; ch < 2; ++ch)
          {
            int const from = (p & 1) * 2 + ch, to = (1 - (p & 1)) * 2 + ch;
            std::memcpy(lines.pointers[std::size_t(to)], lines.pointers[std::size_t(from)],
                        sizeof(float) * std::size_t(n));
          }
        for (int ch = 0; ch < 2; ++ch)
          std::memcpy(out.pointers[std::size_t(2 * v + ch)], lines.pointers[std::size_t(ch)],
                      sizeof(float) * std::size_t(n));
      }
      benchmark::ClobberMemory();
    }
    Report(state, 0);
    state.SetLabel("plain memcpy chain x 16");
  }
} // namespace

BENCHMARK(BM_Voices16)->Args({64, 0})->Args({64, 1})->Args({512, 0})->Args({512, 1});
BENCHMARK(BM_BlockPath16)->Arg(64)->Arg(512);
BENCHMARK(BM_PlainChain16)->Arg(64)->Arg(512);
