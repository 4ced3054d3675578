// The AAX process procedure: one 512-sample stereo block with a side-chain channel and 32 MIDI packets through
// MAAXProcessCallback over the product's adapter, beside a direct ProcessAudio of the same plug-in and a memcpy of
// its buffers, all in the same run. The "allocations" counter is what the process thread allocated over the
// measured blocks (MAllocationCounter): it must read 0.

#include "hosts/aax/MAAXEntry.h"
#include "hosts/aax/MAudioPluginAAXAdapter.h"
#include "MAdapterBenchSupport.h"
#include "hosts/product/MHostProduct.h"
#include "modular/MAudioPluginModule.h"
#include "plugin/MAudioPluginInterface.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

// Times one audio block through the plug-in's AAX callback and, for comparison, without that
// layer. A stub host answers the adapter with constants and a fixed MIDI list; the benchmark fills
// one context with pointers to local data and passes it to the callback on every iteration.
// Nothing reads the pointer declared here: gnu::used keeps it, and with it the reference that
// links in the product's module.
[[gnu::used]] static MModule* (*const KeepProductModule)(MStringT<60> const&) = &MCreateModuleInstance;

namespace
{
  using namespace MAdapterBench;



  // One object plays controller, transport and MIDI node. The getters use the comma operator to
  // store a fixed value and then return 0, so the transport never moves between blocks.
  struct Host : MAAXController, MAAXTransport, MAAXMidiNode
  {
    std::int32_t GetSampleRate(float* rate) override { return *rate = 48000.0f, 0; }
    std::int32_t GetInputStemFormat(std::uint32_t* format) override { return *format = 0x00010002u, 0; }
    std::int32_t GetOutputStemFormat(std::uint32_t* format) override { return *format = 0x00010002u, 0; }
    std::int32_t SetSignalLatency(std::int32_t) override { return 0; }
    std::int32_t TouchParameter(char const*) override { return 0; }
    std::int32_t ReleaseParameter(char const*) override { return 0; }
    std::int32_t SetParameterValue(char const*, double) override { return 0; }
    std::int32_t GetCurrentNativeSampleLocation(std::int64_t* location) override { return *location = 0, 0; }
    std::int32_t GetCurrentTempo(double* tempo) override { return *tempo = 120.0, 0; }
    std::int32_t GetCurrentTickPosition(std::int64_t* ticks) override { return *ticks = 960000, 0; }
    std::int32_t GetCurrentMeter(std::int32_t* n, std::int32_t* d) override { return *n = 4, *d = 4, 0; }
    std::int32_t GetCurrentLoopPosition(bool* looping, std::int64_t*, std::int64_t*) override
    {
      return *looping = false, 0;
    }
    std::int32_t IsTransportPlaying(bool* playing) override { return *playing = true, 0; }
    MAAXMidiStream* GetNodeBuffer() override
    {
      // Size and address are taken from Packets on each call, because growing the vector may move
      // its storage. Nothing is consumed here, so each block is offered the same events.
      Stream.BufferSize = std::uint32_t(Packets.size());
      Stream.Buffer = Packets.data();
      return &Stream;
    }
    std::int32_t PostMIDIPacket(MAAXMidiPacket*) override { return 0; }
    std::vector<MAAXMidiPacket> Packets;
    MAAXMidiStream Stream;
  };

  void ThroughProcessProcedure(benchmark::State& state)
  {
    MAudioPluginAAXAdapter* adapter = MAAXDispatchCreateInstance("Vornhelm", "");
    if (!adapter)
    {
      state.SkipWithError("no adapter");
      return;
    }
    Host host;
    adapter->Initialize(&host, &host);
    for (int e = 0; e < int(state.range(0)); ++e)
    {
      MAAXMidiPacket packet;
      // Even packets are note-ons, odd ones the matching note-offs: packet 0 starts note 60 at
      // sample 0, packet 1 ends it at 16, and packet 31 ends note 75 at 496, still inside the
      // 512-sample block.
      packet.Timestamp = std::uint32_t(e * 16);
      packet.Length = 3;
      packet.Data[0] = static_cast<unsigned char>(e % 2 ? 0x80 : 0x90);
      packet.Data[1] = static_cast<unsigned char>(60 + e / 2);
      packet.Data[2] = 100;
      host.Packets.push_back(packet);
    }
    Buffers buffers(3);
    std::int32_t length = Block;
    std::int32_t side = 2;
    alignas(8) unsigned char privateBlock[8];
    adapter->ResetFieldData(MAAX::PrivateDataField, privateBlock, sizeof privateBlock);
    MAAXContext context;
    context.Fields[MAAX::AudioInField] = buffers.inPointers;
    context.Fields[MAAX::SideChainField] = &side;
    context.Fields[MAAX::AudioOutField] = buffers.outPointers;
    context.Fields[MAAX::BufferLengthField] = &length;
    // The cast selects the MIDI node base of Host, whose address differs from that of the whole
    // object; the untyped field could not adjust it later.
    context.Fields[MAAX::MIDIInField] = static_cast<MAAXMidiNode*>(&host);
    context.Fields[MAAX::MIDIOutField] = static_cast<MAAXMidiNode*>(&host);
    context.Fields[MAAX::PrivateDataField] = privateBlock;
    MAAXContext* list[] = {&context};
    // An untimed first block keeps one-off work out of both the timing and the allocation count.
    MAAXProcessCallback(list, list + 1);
    long long allocations = 0;
    for (auto _ : state)
    {
      MAllocationCounter counter;
      MAAXProcessCallback(list, list + 1);
      allocations += counter.GetCount();
      benchmark::DoNotOptimize(buffers.out[0][Block - 1]);
    }
    state.counters["allocations"] = double(allocations);
    state.SetItemsProcessed(state.iterations() * Block);
    // The adapter was given pointers to host, so it is deleted while host still exists.
    delete adapter;
  }
  BENCHMARK(ThroughProcessProcedure)->Arg(0)->Arg(32);


  void DirectProcessAudio(benchmark::State& state)
  {
    // Unqualified, the name would find this function itself, which hides the two-argument one.
    MAdapterBench::DirectProcessAudio(state, 3);
  }
  BENCHMARK(DirectProcessAudio);
  BENCHMARK(MAdapterBench::MemcpyOfTheBuffers<>)->Name("MemcpyOfTheBuffers");
} // namespace
