// The settings store on the host thread: one store pass over an object of 10,000 settings (2,500 each of flags,
// integers, doubles and texts, none at its default, so the tree holds 10,000 attributes), saving into a new tree and
// loading from it; beside it the raw binary XML (MBX) save and load of the same tree, the reference for what the
// store's own work adds. Two shapes: all 10,000 attributes on one item (the argument 10000: every attribute lookup
// of the item tree scans the item's attributes, so this shape costs quadratically), and 100 nested objects of 100
// settings each (the argument 100), the shape of real settings. And pugixml as the outside peer of the store: the
// same settings appended to a node of a new document, and read back by name (a linear look-up, as ours).
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/strings/MString.h"
#include "kernel/strings/MStringAndHash.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstring>
#include <string>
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

  // pugixml's form of the store: the same settings set on a node of a new document (saving) and read back by name
  // from a document that holds them (loading), group by group in the nested shape.
  struct PugixmlObject
  {
    int GroupSize;
    std::vector<std::string> GroupNames;
    std::vector<std::string> Names;
    std::vector<std::string> Texts;
    pugi::xml_document Saved;

    explicit PugixmlObject(int groupSize) : GroupSize(groupSize)
    {
      for (int g = 0; g < Settings / groupSize; ++g)
        GroupNames.push_back("Group" + std::to_string(g));
      for (int i = 0; i < Settings; ++i)
        Names.push_back("Setting" + std::to_string(i));
      for (int i = 0; i < Settings / 4; ++i)
        Texts.push_back("Value " + std::to_string(i));
      Save(Saved.append_child("settings"));
    }

    void SaveGroup(pugi::xml_node node, int first) const
    {
      for (int n = first; n < first + GroupSize; n += 4)
      {
        int i = n / 4;
        node.append_attribute(Names[std::size_t(n)].c_str()).set_value(true);
        node.append_attribute(Names[std::size_t(n) + 1].c_str()).set_value(i + 1);
        node.append_attribute(Names[std::size_t(n) + 2].c_str()).set_value(0.25 + i);
        node.append_attribute(Names[std::size_t(n) + 3].c_str()).set_value(Texts[std::size_t(i)].c_str());
      }
    }

    void Save(pugi::xml_node root) const
    {
      if (GroupSize == Settings)
      {
        SaveGroup(root, 0);
        return;
      }
      for (std::size_t g = 0; g < GroupNames.size(); ++g)
        SaveGroup(root.append_child(GroupNames[g].c_str()), int(g) * GroupSize);
    }

    double LoadGroup(pugi::xml_node node, int first) const
    {
      double sum = 0.0;
      for (int n = first; n < first + GroupSize; n += 4)
      {
        sum += node.attribute(Names[std::size_t(n)].c_str()).as_bool() ? 1.0 : 0.0;
        sum += node.attribute(Names[std::size_t(n) + 1].c_str()).as_int();
        sum += node.attribute(Names[std::size_t(n) + 2].c_str()).as_double();
        sum += double(std::strlen(node.attribute(Names[std::size_t(n) + 3].c_str()).as_string()));
      }
      return sum;
    }

    double Load() const
    {
      pugi::xml_node root = Saved.first_child();
      if (GroupSize == Settings)
        return LoadGroup(root, 0);
      double sum = 0.0;
      for (std::size_t g = 0; g < GroupNames.size(); ++g)
        sum += LoadGroup(root.child(GroupNames[g].c_str()), int(g) * GroupSize);
      return sum;
    }
  };

  PugixmlObject const& ThePugixmlObject(int groupSize)
  {
    static PugixmlObject const flat(Settings);
    static PugixmlObject const nested(100);
    return groupSize == Settings ? flat : nested;
  }

  void BM_PugixmlSave(benchmark::State& state)
  {
    PugixmlObject const& object = ThePugixmlObject(int(state.range(0)));
    for (auto _ : state)
    {
      pugi::xml_document doc;
      object.Save(doc.append_child("settings"));
      benchmark::DoNotOptimize(doc.first_child());
    }
    state.SetItemsProcessed(state.iterations() * Settings);
  }

  void BM_PugixmlLoad(benchmark::State& state)
  {
    PugixmlObject const& object = ThePugixmlObject(int(state.range(0)));
    for (auto _ : state)
      benchmark::DoNotOptimize(object.Load());
    state.SetItemsProcessed(state.iterations() * Settings);
  }
}

BENCHMARK(BM_StoreSave)->Arg(Settings)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreLoad)->Arg(Settings)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MbxSave)->Arg(Settings)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MbxLoad)->Arg(Settings)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugixmlSave)->Arg(Settings)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugixmlLoad)->Arg(Settings)->Arg(100)->Unit(benchmark::kMillisecond);
