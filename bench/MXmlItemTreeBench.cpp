// Settings trees built and thrown away, as every state save, load, undo snapshot and preset browse does: 10,000
// items with 5 attributes each, built and destroyed on 1 thread and on 8 threads at once (each drawing from its own
// list of the item and attribute pools), beside the same tree of plain objects from the global new and delete, and
// on 1 thread again after the 8-thread runs (the "After8" rows, beside the first single-thread rows); the
// single-thread rows print the memory the two pools still hold afterwards. The "Large" rows build 200,000 items,
// far past what a thread's pools keep, beside the same plain objects. And
// SetAttribute of 1,000 distinct names on one item, whose scan of the attribute list makes the whole quadratic:
// printed in milliseconds beside the 10 ms it must stay well under and beside pugixml's look-up-then-append of the
// same names on one node.
#include "data/buffers/MDataGlobals.h"
#include "data/xml/MXmlItem.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

namespace
{
  constexpr int ItemCount = 10000;
  constexpr int AttributesPerItem = 5;

  struct Names
  {
    std::vector<MStringAndHashT<24>> attributes;
    std::vector<MStringT<60>> items;
    Names()
    {
      for (int i = 0; i < AttributesPerItem; ++i)
        attributes.emplace_back(MStringT<60>("attribute") << i);
      for (int i = 0; i < 16; ++i)
        items.emplace_back(MStringT<60>("item") << i);
    }
  };
  Names const& TheNames()
  {
    static Names names;
    return names;
  }

  // 100 groups of 99 items under one root: a shape like a preset bank.
  void BuildPooled(MXmlItem& root, Names const& names, int itemCount = ItemCount)
  {
    MXmlItem* group = nullptr;
    for (int i = 1; i < itemCount; ++i)
    {
      MXmlItem* item;
      if (i % 100 == 1)
        item = group = root.AddSubItem(names.items[0]);
      else
        item = group->AddSubItem(names.items[std::size_t(i % 16)]);
      for (int a = 0; a < AttributesPerItem; ++a)
        item->AppendAttribute(names.attributes[std::size_t(a)], MVariant(i * 8 + a));
    }
    for (int a = 0; a < AttributesPerItem; ++a)
      root.AppendAttribute(names.attributes[std::size_t(a)], MVariant(a));
  }

  // The same objects and links from the global heap.
  struct PlainAttribute
  {
    PlainAttribute* next = nullptr;
    MStringAndHashT<24> name;
    MVariant value;
  };
  struct PlainItem
  {
    PlainItem* next = nullptr;
    PlainItem* parent = nullptr;
    PlainItem* firstSub = nullptr;
    PlainItem* lastSub = nullptr;
    PlainAttribute* firstAttribute = nullptr;
    PlainAttribute* lastAttribute = nullptr;
    MStringT<60> name;
    MVariant value;

    PlainItem* Add(MStringT<60> const& subName)
    {
      PlainItem* item = new PlainItem;
      item->name = subName;
      item->parent = this;
      (lastSub ? lastSub->next : firstSub) = item;
      lastSub = item;
      return item;
    }
    void Append(MStringAndHashT<24> const& attributeName, MVariant&& v)
    {
      PlainAttribute* attribute = new PlainAttribute{nullptr, attributeName, std::move(v)};
      (lastAttribute ? lastAttribute->next : firstAttribute) = attribute;
      lastAttribute = attribute;
    }
    ~PlainItem()
    {
      for (PlainAttribute* a = firstAttribute; a;)
      {
        PlainAttribute* next = a->next;
        delete a;
        a = next;
      }
      for (PlainItem* s = firstSub; s;)
      {
        PlainItem* next = s->next;
        delete s;
        s = next;
      }
    }
  };

  void BuildPlain(PlainItem& root, Names const& names, int itemCount = ItemCount)
  {
    PlainItem* group = nullptr;
    for (int i = 1; i < itemCount; ++i)
    {
      PlainItem* item;
      if (i % 100 == 1)
        item = group = root.Add(names.items[0]);
      else
        item = group->Add(names.items[std::size_t(i % 16)]);
      for (int a = 0; a < AttributesPerItem; ++a)
        item->Append(names.attributes[std::size_t(a)], MVariant(i * 8 + a));
    }
    for (int a = 0; a < AttributesPerItem; ++a)
      root.Append(names.attributes[std::size_t(a)], MVariant(a));
  }

  // Memory the item and attribute pools hold (their blocks are 1 MiB) once the trees are gone.
  void CountHeld(benchmark::State& state)
  {
    state.counters["pools_MiB"] =
      double(MDataGlobals::XmlItemPool().GetBlockCount() + MDataGlobals::AttributePool().GetBlockCount());
  }

  void BuildDestroyPooled(benchmark::State& state, int itemCount)
  {
    Names const& names = TheNames();
    for (auto _ : state)
    {
      MXmlItem* root = new MXmlItem("root");
      BuildPooled(*root, names, itemCount);
      benchmark::DoNotOptimize(root->GetLastSubItem());
      root->Delete();
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
    if (state.threads() == 1)
      CountHeld(state);
  }

  void BuildDestroyPlain(benchmark::State& state, int itemCount)
  {
    Names const& names = TheNames();
    for (auto _ : state)
    {
      PlainItem* root = new PlainItem;
      root->name = "root";
      BuildPlain(*root, names, itemCount);
      benchmark::DoNotOptimize(root->lastSub);
      delete root;
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
  }

  void Tree_BuildDestroy_Pooled(benchmark::State& state) { BuildDestroyPooled(state, ItemCount); }

  // The same after the 8-thread runs, which left their slabs to the pools.
  void Tree_BuildDestroy_Pooled_After8(benchmark::State& state) { BuildDestroyPooled(state, ItemCount); }

  void Tree_BuildDestroy_PlainNew(benchmark::State& state) { BuildDestroyPlain(state, ItemCount); }

  // 200,000 items (about 190 MB of objects), far past the 8 MiB a thread keeps: the slabs beyond it come from the
  // heap and go back to it on every build.
  constexpr int LargeItemCount = 200000;
  void Tree_BuildDestroy_Large_Pooled(benchmark::State& state) { BuildDestroyPooled(state, LargeItemCount); }
  void Tree_BuildDestroy_Large_PlainNew(benchmark::State& state) { BuildDestroyPlain(state, LargeItemCount); }

  void SetAttribute_1000Distinct(benchmark::State& state)
  {
    std::vector<MStringAndHashT<24>> names;
    for (int i = 0; i < 1000; ++i)
      names.emplace_back(MStringT<60>("parameter") << i);
    MVariant value(0.25);
    for (auto _ : state)
    {
      MXmlItem item("plugin");
      for (MStringAndHashT<24> const& name : names)
        item.SetAttribute(name, value);
      benchmark::DoNotOptimize(item.GetAttributeCount());
    }
    state.counters["limit_ms"] = 10.0;
  }

  // pugixml's form of the same: an attribute looked up by name on the node, set when found, appended otherwise.
  void SetAttribute_1000Distinct_pugixml(benchmark::State& state)
  {
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i)
      names.push_back("parameter" + std::to_string(i));
    for (auto _ : state)
    {
      pugi::xml_document doc;
      pugi::xml_node item = doc.append_child("plugin");
      for (std::string const& name : names)
      {
        pugi::xml_attribute attribute = item.attribute(name.c_str());
        if (!attribute)
          attribute = item.append_attribute(name.c_str());
        attribute.set_value(0.25);
      }
      benchmark::DoNotOptimize(item.first_attribute());
    }
  }
} // namespace

BENCHMARK(Tree_BuildDestroy_Pooled)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Tree_BuildDestroy_PlainNew)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Tree_BuildDestroy_Pooled)->Unit(benchmark::kMillisecond)->Threads(8)->UseRealTime();
BENCHMARK(Tree_BuildDestroy_PlainNew)->Unit(benchmark::kMillisecond)->Threads(8)->UseRealTime();
BENCHMARK(Tree_BuildDestroy_Pooled_After8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Tree_BuildDestroy_Large_Pooled)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Tree_BuildDestroy_Large_PlainNew)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SetAttribute_1000Distinct)->Unit(benchmark::kMillisecond);
BENCHMARK(SetAttribute_1000Distinct_pugixml)->Unit(benchmark::kMillisecond);
