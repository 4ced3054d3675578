// The settings store on the host thread: one store pass over an object of 10,000 settings (2,500 each of flags,
// integers, doubles and texts, none at its default, so the tree holds 10,000 attributes), saving into a new tree and
// loading from it; beside it the raw binary XML (MBX) save and load of the same tree, the reference for what the
// store's own work adds. Two shapes: all 10,000 attributes on one item (the argument 10000: every attribute lookup
// of the item tree scans the item's attributes, so this shape costs quadratically), and 100 nested objects of 100
// settings each (the argument 100), the shape of real settings.
#include "data/MMemoryStream.h"
#include "data/MXmlItem.h"
#include "data/MXmlStore.h"
#include "kernel/MString.h"
#include "kernel/MStringAndHash.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
  constexpr int Settings = 10000;

  struct Object
  {
    int GroupSize = Settings;
    std::vector<MStringT<60>> GroupNames;
    std::vector<MStringAndHashT<24>> Names;
    std::vector<char> Flags;
    std::vector<int> Integers;
    std::vector<double> Doubles;
    std::vector<MStringT<60>> Texts;

    explicit Object(int groupSize) : GroupSize(groupSize)
    {
      for (int g = 0; g < Settings / groupSize; ++g)
      {
        MStringT<60> name("Group");
        name << g;
        GroupNames.push_back(name);
      }
      for (int i = 0; i < Settings; ++i)
      {
        MStringT<60> name("Setting");
        name << i;
        Names.emplace_back(name);
      }
      for (int i = 0; i < Settings / 4; ++i)
      {
        Flags.push_back(1);
        Integers.push_back(i + 1);
        Doubles.push_back(0.25 + i);
        MStringT<60> text("Value ");
        text << i;
        Texts.push_back(text);
      }
    }

    // Settings first to first + GroupSize of the flat arrays.
    void StoreGroup(MXmlStore& store, int first)
    {
      MStringT<60> const empty;
      for (int n = first; n < first + GroupSize; n += 4)
      {
        int i = n / 4;
        store.Store(Names[n], Flags[i], char(0));
        store.Store(Names[n + 1], Integers[i], 0);
        store.Store(Names[n + 2], Doubles[i], 0.0);
        store.Store(Names[n + 3], Texts[i], empty);
      }
    }

    void Store(MXmlStore& store)
    {
      if (GroupSize == Settings)
      {
        StoreGroup(store, 0);
        return;
      }
      for (int g = 0; g < static_cast<int>(GroupNames.size()); ++g)
      {
        MXmlStore sub(store, *store.GetItem().GetSubItem(GroupNames[g]));
        StoreGroup(sub, g * GroupSize);
      }
    }
  };

  Object& TheObject(int groupSize)
  {
    static Object flat(Settings);
    static Object nested(100);
    return groupSize == Settings ? flat : nested;
  }

  MXmlItem& SavedTree(int groupSize)
  {
    auto make = [](int size) {
      auto* root = new MXmlItem("settings");
      MXmlStore store(MXmlStore::Saving, *root);
      TheObject(size).Store(store);
      return root;
    };
    static MXmlItem* flat = make(Settings);
    static MXmlItem* nested = make(100);
    return groupSize == Settings ? *flat : *nested;
  }

  void BM_StoreSave(benchmark::State& state)
  {
    Object& object = TheObject(int(state.range(0)));
    for (auto _ : state)
    {
      MXmlItem root("settings");
      MXmlStore store(MXmlStore::Saving, root);
      object.Store(store);
      benchmark::DoNotOptimize(root.GetAttributeCount());
    }
    state.SetItemsProcessed(state.iterations() * Settings);
  }

  void BM_StoreLoad(benchmark::State& state)
  {
    Object object = TheObject(int(state.range(0)));
    MXmlItem& tree = SavedTree(int(state.range(0)));
    for (auto _ : state)
    {
      MXmlStore store(0, tree);
      object.Store(store);
      benchmark::DoNotOptimize(object.Doubles.back());
    }
    state.SetItemsProcessed(state.iterations() * Settings);
  }

  void BM_MbxSave(benchmark::State& state)
  {
    MXmlItem& tree = SavedTree(int(state.range(0)));
    for (auto _ : state)
    {
      MMemoryStream memory;
      tree.SaveMBX(memory, 0);
      benchmark::DoNotOptimize(memory.GetSize());
    }
    state.SetItemsProcessed(state.iterations() * Settings);
  }

  void BM_MbxLoad(benchmark::State& state)
  {
    MMemoryStream memory;
    SavedTree(int(state.range(0))).SaveMBX(memory, 0);
    for (auto _ : state)
    {
      memory.Seek(0, MStream::SeekOrigin(0));
      MXmlItem root;
      root.Load(memory);
      benchmark::DoNotOptimize(root.GetAttributeCount());
    }
    state.SetItemsProcessed(state.iterations() * Settings);
  }
}

BENCHMARK(BM_StoreSave)->Arg(Settings)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreLoad)->Arg(Settings)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MbxSave)->Arg(Settings)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MbxLoad)->Arg(Settings)->Arg(100)->Unit(benchmark::kMillisecond);
