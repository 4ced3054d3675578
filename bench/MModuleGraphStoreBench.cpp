// Loading a full 6 × 16 grid of test modules from compressed MBX: the whole load (read the bytes, place every
// module, load its settings, rebuild) beside the bare MXmlItem::Load of the same bytes and zlib's uncompress of
// them, measured in the same run. The difference to the bare read is the placement and rebuild cost.
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "modular/MAudioPluginModular.h"
#include "plugin/MAudioPlugin.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>
#include <zlib.h>

namespace
{
  struct Module : MAudioPlugin
  {
    explicit Module(MPluginCreateParams const& params) : MAudioPlugin(params) { StructureFlags |= Basic; }
  };

  // Returns a heap object by reference; nothing here deletes it, so its lifetime rests with
  // whoever receives it.
  MAudioPlugin& ModuleCreator(MPluginCreateParams& params)
  {
    return *new Module(params);
  }

  struct Grid : MAudioPluginModular
  {
    Grid() : MAudioPluginModular(MPluginCreateParams("BenchGrid", ""))
    {
      descriptors.Add(new MPluginDescriptor(MStringT<60>("One"), MStringT<60>("One"), MStringT<60>("One"),
                                            MStringT<60>("Bench"), ModuleCreator, 1, 1, 0));
      InitializePlugin();
    }
    // Runs before the base destructor, while the object is still a Grid.
    ~Grid() override { DestroyPlugin(); }
  };

  // Builds the input shared by the three benchmarks: a filled grid is stored into one tree, which
  // is then serialized twice, compressed for reading and plain for its length.
  struct Stored
  {
    std::string compressed;
    std::size_t plainSize = 0;
    Stored()
    {
      Grid grid;
      for (int line = 0; line < 6; ++line)
        for (int slot = 0; slot < MAudioPluginModular::SlotsPerLine; ++slot)
        {
          auto* placed = grid.PutPlugin(MVector2DT<int>(line, slot), *grid.descriptors[0], 0);
          placed->Initialize(line);
          // Channels run from 1 to 16 along a line, so the modules of a line store differing
          // settings.
          placed->MIDIChannel = 1 + slot;
        }
      MXmlItem root(MStringT<60>("settings"));
      // Mode 1 makes Store write the grid into the tree; the load benchmark passes 0 to the same
      // method to read it back.
      MXmlStore store(1, root);
      grid.Store(store);
      MMemoryStream packed;
      root.SaveMBX(packed, 1);
      compressed.assign(reinterpret_cast<char const*>(packed.GetData()), std::size_t(packed.GetSize()));
      MMemoryStream plain;
      // Only the length of the plain form is kept; it sizes the output buffer for uncompress.
      root.SaveMBX(plain, 0);
      plainSize = std::size_t(plain.GetSize());
    }
  };

  // Built on the first call and kept until exit, so all benchmarks read identical bytes.
  Stored const& Bytes()
  {
    static Stored stored;
    return stored;
  }

  void ReadTree(MXmlItem& tree)
  {
    MBuffer buffer;
    // The cast only satisfies Attach's pointer type; the bytes must stay unchanged because every
    // later round reads them again.
    buffer.Attach(reinterpret_cast<std::uint8_t*>(const_cast<char*>(Bytes().compressed.data())),
                  static_cast<long long>(Bytes().compressed.size()));
    MMemoryStream stream;
    stream.Attach(buffer);
    tree.Load(stream);
  }

  // One grid takes every load in turn, so rounds after the first also include replacing the
  // modules of the round before.
  void BM_GraphLoad96Modules(benchmark::State& state)
  {
    Grid grid;
    for (auto _ : state)
    {
      MXmlItem tree;
      ReadTree(tree);
      MXmlStore store(0, tree);
      grid.Store(store);
      benchmark::DoNotOptimize(grid.subPlugins.GetCount());
    }
    // The count must be 6 × 16 = 96 after the last round; lost modules, or ones piled up over
    // repeated loads, would mean the wrong work was timed.
    if (grid.subPlugins.GetCount() != 96)
      state.SkipWithError("the grid did not load whole");
  }

  // Shares ReadTree with the whole load, so subtracting this time leaves the cost of Store.
  void BM_BareXmlItemLoad(benchmark::State& state)
  {
    for (auto _ : state)
    {
      MXmlItem tree;
      ReadTree(tree);
      benchmark::DoNotOptimize(tree.GetSubItemCount());
    }
  }

  void BM_ZlibUncompress(benchmark::State& state)
  {
    std::string const& packed = Bytes().compressed;
    std::vector<Bytef> out(Bytes().plainSize);
    for (auto _ : state)
    {
      // uncompress takes the buffer's capacity in size and overwrites it with the length produced,
      // so it is set anew each round.
      uLongf size = uLongf(out.size());
      int const result =
          uncompress(out.data(), &size, reinterpret_cast<Bytef const*>(packed.data()), uLong(packed.size()));
      if (result != Z_OK)
        state.SkipWithError("uncompress failed");
      benchmark::DoNotOptimize(out.data());
    }
    state.counters["compressed_bytes"] = double(packed.size());
    state.counters["plain_bytes"] = double(out.size());
  }

  BENCHMARK(BM_GraphLoad96Modules)->Unit(benchmark::kMicrosecond);
  BENCHMARK(BM_BareXmlItemLoad)->Unit(benchmark::kMicrosecond);
  BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMicrosecond);
} // namespace
