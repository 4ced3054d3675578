// The VST2 process call through the built library: one 512-sample block (main input, side chain, output) with 0 or
// 32 MIDI events handed over by effProcessEvents first, beside a direct ProcessAudio of the same plug-in in process
// and a memcpy of its buffers, all in the same run. The "allocations" counter is what the process thread
// allocated over the measured blocks (MAllocationCounter): it must read 0.

#include "MAdapterBenchSupport.h"
#include "hosts/product/MHostProduct.h"
#include "platform/vst2/MVst2Host.h"
#include "plugin/MAudioPluginInterface.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
  using namespace MAdapterBench;



  void ThroughLibrary(benchmark::State& state)
  {
    Vst2::MLibrary library;
    if (!library.Load(VH_LXVST_LIBRARY, true))
    {
      state.SkipWithError(library.Error().c_str());
      return;
    }
    Vst2::MScriptedHost host;
    Vst2::AEffect* effect = host.Create(library.Main());
    if (!effect)
    {
      state.SkipWithError("no effect");
      return;
    }
    host.Dispatch(Vst2::effOpen);
    host.Dispatch(Vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    host.Dispatch(Vst2::effSetBlockSize, 0, Block);
    host.Dispatch(Vst2::effMainsChanged, 0, 1);
    host.Recording = false;
    host.TimeInfo.flags = Vst2::kVstTransportPlaying | Vst2::kVstTempoValid | Vst2::kVstPpqPosValid;
    host.TimeInfo.tempo = 120.0;
    std::vector<Vst2::VstMidiEvent> notes(32);
    std::vector<unsigned char> block(sizeof(Vst2::VstEvents) + 32 * sizeof(Vst2::VstEvent*));
    auto* events = reinterpret_cast<Vst2::VstEvents*>(block.data());
    events->numEvents = int(state.range(0));
    auto** pointers = reinterpret_cast<Vst2::VstEvent**>(block.data() + offsetof(Vst2::VstEvents, events));
    for (int e = 0; e < 32; ++e)
    {
      Vst2::VstMidiEvent& note = notes[std::size_t(e)];
      std::memset(&note, 0, sizeof note);
      note.type = Vst2::kVstMidiType;
      note.byteSize = sizeof note;
      note.deltaFrames = e * 16;
      note.midiData[0] = char(e % 2 ? 0x80 : 0x90);
      note.midiData[1] = char(60 + e / 2);
      note.midiData[2] = 100;
      pointers[e] = reinterpret_cast<Vst2::VstEvent*>(&note);
    }
    Buffers buffers;
    effect->processReplacing(effect, buffers.inPointers, buffers.outPointers, Block);
    long long allocations = 0;
    for (auto _ : state)
    {
      MAllocationCounter counter;
      effect->dispatcher(effect, Vst2::effProcessEvents, 0, 0, events, 0.0f);
      effect->processReplacing(effect, buffers.inPointers, buffers.outPointers, Block);
      allocations += counter.GetCount();
      benchmark::DoNotOptimize(buffers.out[0][Block - 1]);
    }
    state.counters["allocations"] = double(allocations);
    state.SetItemsProcessed(state.iterations() * Block);
    host.Dispatch(Vst2::effMainsChanged, 0, 0);
    host.Close();
  }
  BENCHMARK(ThroughLibrary)->Arg(0)->Arg(32);


  void DirectProcessAudio(benchmark::State& state)
  {
    MAdapterBench::DirectProcessAudio(state, 4);
  }
  BENCHMARK(DirectProcessAudio);
  BENCHMARK(MAdapterBench::MemcpyOfTheBuffers<>)->Name("MemcpyOfTheBuffers");
} // namespace
