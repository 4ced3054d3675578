// The VST3 process call through the built library: one 512-sample stereo block (main input, side chain, output)
// of the product with 16 parameter points and 32 note events, and without them, beside a direct ProcessAudio of
// the same plug-in in process and a memcpy of its buffers, all in the same run. The points split the block, so the
// first line carries the graph's cost per sub-block; the second shows the adapter's own.

#include "MAdapterBenchSupport.h"
#include "hosts/product/MHostProduct.h"
#include "platform/vst3/MVst3Host.h"
#include "plugin/MAudioPluginInterface.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
  using namespace MAdapterBench;



  void ThroughLibrary(benchmark::State& state)
  {
    bool const automated = state.range(0) != 0;
    MVst3::MLibrary library;
    if (!library.Load(VH_VST3_LIBRARY, true))
    {
      state.SkipWithError(library.Error().c_str());
      return;
    }
    MVst3::MInstance instance(library, "Vornhelm Bench Host");
    if (!instance.Start(48000.0, Block))
    {
      state.SkipWithError("the plug-in refused to start");
      return;
    }
    MVst3::IAudioProcessor* processor = instance.Processor;
    Buffers buffers;
    MVst3::AudioBusBuffers buses[3];
    std::memset(buses, 0, sizeof buses);
    buses[0] = {2, 0, {buffers.inPointers}};
    buses[1] = {2, 0, {buffers.inPointers + 2}};
    buses[2] = {2, 0, {buffers.outPointers}};
    MVst3::MParameterChanges changes;
    for (int p = 0; p < 16; ++p)
      changes.Add(0, p * 32, 0.5 + 0.01 * p);
    MVst3::MEventList events;
    for (int e = 0; e < 32; ++e)
    {
      MVst3::Event note;
      std::memset(&note, 0, sizeof note);
      note.type = e % 2 ? MVst3::Event::kNoteOffEvent : MVst3::Event::kNoteOnEvent;
      note.sampleOffset = e * 16;
      note.noteOn.pitch = std::int16_t(60 + e / 2);
      note.noteOn.velocity = 0.8f;
      events.addEvent(note);
    }
    MVst3::ProcessData data;
    std::memset(&data, 0, sizeof data);
    data.numSamples = Block;
    data.numInputs = 2;
    data.numOutputs = 1;
    data.inputs = buses;
    data.outputs = buses + 2;
    data.inputParameterChanges = automated ? &changes : nullptr;
    data.inputEvents = automated ? &events : nullptr;
    for (auto _ : state)
    {
      processor->process(&data);
      benchmark::DoNotOptimize(buffers.out[0][Block - 1]);
    }
    state.SetItemsProcessed(state.iterations() * Block);
    instance.Stop();
  }
  // 1: 16 points and 32 events a block; 0: audio alone, the adapter's own cost beside the direct call.
  BENCHMARK(ThroughLibrary)->Arg(1)->Arg(0);


  void DirectProcessAudio(benchmark::State& state)
  {
    MAdapterBench::DirectProcessAudio(state, 4);
  }
  BENCHMARK(DirectProcessAudio);
  BENCHMARK(MAdapterBench::MemcpyOfTheBuffers<>)->Name("MemcpyOfTheBuffers");
} // namespace
