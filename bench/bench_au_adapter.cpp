// The Audio Unit adapter core's render call: one 512-sample stereo slice of the product (main input pulled through
// the host callback, the side chain left unconnected, the output in the adapter's own buffers), beside a direct
// ProcessAudio of the same plug-in through the same interface and a memcpy of its buffers, all in the same run.

#include "MAdapterBenchSupport.h"
#include "hosts/au/MAudioPluginAUAdapter.h"
#include "modular/MAudioPluginModule.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// The product's module unit sets the module factory at load; naming its creation function keeps it in the program.
[[gnu::used]] static MModule* (*const KeepProductModule)(MStringT<60> const&) = &MCreateModuleInstance;

namespace
{
  constexpr int Block = 512;

  struct Buffers
  {
    Buffers() : in(2, std::vector<float>(Block)), out(2, std::vector<float>(Block))
    {
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < Block; ++i)
          in[std::size_t(c)][std::size_t(i)] = 0.25f * std::sin(0.01f * float(i + 100 * c));
      for (int c = 0; c < 2; ++c)
      {
        inPointers[c] = in[std::size_t(c)].data();
        inPointers[c + 2] = in[std::size_t(c)].data();
        outPointers[c] = out[std::size_t(c)].data();
      }
    }
    static MAU::OSStatus Supply(void* user, std::uint32_t&, MAU::TimeStamp const&, std::uint32_t, std::uint32_t,
                                MAU::BufferList& list)
    {
      auto* self = static_cast<Buffers*>(user);
      for (std::uint32_t k = 0; k < list.Count && k < 2; ++k)
        list.Buffers[k].Data = self->in[k].data();
      return MAU::NoErr;
    }
    std::vector<std::vector<float>> in, out;
    float* inPointers[4];
    float* outPointers[2];
  };

  struct Destroy
  {
    void operator()(MAudioPluginAUAdapter* adapter) const { MAUDispatchDestroyInstance(adapter); }
  };

  std::unique_ptr<MAudioPluginAUAdapter, Destroy> OpenProduct(Buffers& buffers, benchmark::State& state)
  {
    std::unique_ptr<MAudioPluginAUAdapter, Destroy> unit(MAUCreateProductInstance(nullptr));
    if (!unit)
    {
      state.SkipWithError("the product could not be created");
      return unit;
    }
    for (std::uint32_t scope : {MAU::InputScope, MAU::OutputScope})
      unit->SetStreamFormat(scope, 0, MAU::StreamFormat::Float32(48000.0, 2));
    unit->SetMaximumFramesPerSlice(Block);
    unit->SetInputCallback(0, &Buffers::Supply, &buffers);
    if (unit->Initialize() != MAU::NoErr)
    {
      state.SkipWithError("the product refused the formats");
      unit.reset();
    }
    return unit;
  }

  void Render(benchmark::State& state)
  {
    Buffers buffers;
    auto unit = OpenProduct(buffers, state);
    if (!unit)
      return;
    MAU::TimeStamp time;
    for (auto _ : state)
    {
      std::uint32_t flags = 0;
      unit->Render(flags, time, Block);
      time.SampleTime += Block;
      benchmark::DoNotOptimize(static_cast<float const*>(unit->GetOutputBuffers(0)->Buffers[0].Data)[Block - 1]);
    }
    state.SetItemsProcessed(state.iterations() * Block);
  }
  BENCHMARK(Render);

  void DirectProcessAudio(benchmark::State& state)
  {
    Buffers buffers;
    auto unit = OpenProduct(buffers, state);
    if (!unit)
      return;
    for (auto _ : state)
    {
      unit->ProcessAudio(buffers.inPointers, buffers.outPointers, Block);
      benchmark::DoNotOptimize(buffers.out[0][Block - 1]);
    }
    state.SetItemsProcessed(state.iterations() * Block);
  }
  BENCHMARK(DirectProcessAudio);

  BENCHMARK(MAdapterBench::MemcpyOfTheBuffers<Buffers>)->Name("MemcpyOfTheBuffers");
} // namespace
