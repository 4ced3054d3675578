// Host state save and load: a settings tree of 10,000 attributes written as binary XML and read back (plain and
// zlib-compressed, as state chunks are), beside a plain std::vector<uint8_t> append of the same record bytes,
// which is what writing them can cost at least, pugixml's parse of the same tree's text beside the plain load, and
// zlib's compress2 and uncompress of the same bytes beside the compressed save and load; the same for a state-sized
// tree of 2,000 attributes. And
// the copy of a text variant (a shared text, no allocation) beside the copy of a std::u16string of the same text.
#include "data/streams/MMemoryStream.h"
#include "data/streams/MStreamWriter.h"
#include "data/xml/MVariant.h"
#include "data/xml/MXmlItem.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

namespace
{
  constexpr int AttributeCount = 10000;

  // Attributes as parameters store them: "#" and an identifier, values of the usual kinds.
  void Fill(MXmlItem& root, int count = AttributeCount)
  {
    for (int i = 0; i < count; ++i)
    {
      MString name = MString("#p") << i;
      switch (i % 4)
      {
      case 0:
        root.SetAttribute(name, MVariant(i % 2 == 0));
        break;
      case 1:
        root.SetAttribute(name, MVariant(i * 0.001));
        break;
      case 2:
        root.SetAttribute(name, MVariant(i * 37));
        break;
      default:
        root.SetAttribute(name, MVariant(MString("preset name ") << i));
      }
    }
  }

  std::vector<unsigned char> Saved(MXmlItem const& root, char compress)
  {
    MMemoryStream memory;
    root.SaveMBX(memory, compress);
    return std::vector<unsigned char>(memory.GetData(), memory.GetData() + memory.GetSize());
  }

  void Save(benchmark::State& state, char compress)
  {
    MXmlItem root("settings");
    Fill(root);
    long long bytes = 0;
    for (auto _ : state)
    {
      MMemoryStream memory;
      root.SaveMBX(memory, compress);
      bytes = memory.GetSize();
      benchmark::DoNotOptimize(memory.GetData());
    }
    state.SetItemsProcessed(state.iterations() * AttributeCount);
    state.counters["bytes"] = double(bytes);
  }

  void Load(benchmark::State& state, char compress)
  {
    MXmlItem root("settings");
    Fill(root);
    std::vector<unsigned char> saved = Saved(root, compress);
    for (auto _ : state)
    {
      MMemoryStream memory;
      memory.Attach(saved.data(), static_cast<long long>(saved.size()));
      MXmlItem back;
      back.Load(memory);
      benchmark::DoNotOptimize(back.GetAttributeCount());
    }
    state.SetItemsProcessed(state.iterations() * AttributeCount);
  }

  void SaveMBX_10000(benchmark::State& state)
  {
    Save(state, 0);
  }
  void LoadMBX_10000(benchmark::State& state)
  {
    Load(state, 0);
  }
  void SaveMBXCompressed_10000(benchmark::State& state)
  {
    Save(state, 1);
  }
  void LoadMBXCompressed_10000(benchmark::State& state)
  {
    Load(state, 1);
  }

  // The same records, appended one by one to a vector that starts empty each time.
  void VectorAppend_10000(benchmark::State& state)
  {
    MXmlItem root("settings");
    Fill(root);
    std::vector<std::vector<unsigned char>> records;
    for (MAttribute const* a = root.GetAttributes().GetFirst(); a; a = a->GetNext())
    {
      MMemoryStream memory;
      {
        MStreamWriter writer(memory);
        writer.AppendField('A');
        a->GetName().GetString().SaveASCII(writer, 1);
        a->GetValue().Save(writer);
      }
      records.emplace_back(memory.GetData(), memory.GetData() + memory.GetSize());
    }
    for (auto _ : state)
    {
      std::vector<unsigned char> out;
      for (std::vector<unsigned char> const& record : records)
        out.insert(out.end(), record.begin(), record.end());
      benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * AttributeCount);
  }

  // pugixml's parse of the same tree in its text form: the peer the binary load is measured against.
  void PugixmlParse_10000(benchmark::State& state)
  {
    MXmlItem root("settings");
    Fill(root);
    MMemoryStream memory;
    root.SaveXML(memory, 0, 1);
    std::string text(reinterpret_cast<char const*>(memory.GetData()), std::size_t(memory.GetSize()));
    // Our names start with '#', which XML names may not: the same bytes with '_' in its place.
    for (std::size_t at = text.find(" #"); at != std::string::npos; at = text.find(" #", at + 2))
      text[at + 1] = '_';
    for (auto _ : state)
    {
      pugi::xml_document doc;
      if (!doc.load_buffer(text.data(), text.size()))
        state.SkipWithError("pugixml refused the document");
      benchmark::DoNotOptimize(doc.first_child());
    }
    state.SetItemsProcessed(state.iterations() * AttributeCount);
    state.counters["bytes"] = double(text.size());
  }

  // zlib's uncompress of a tree's compressed MBX bytes into a buffer of the plain size, per attribute.
  void UncompressSaved(benchmark::State& state, MXmlItem const& root, int attributes)
  {
    std::vector<unsigned char> plain = Saved(root, 0);
    std::vector<unsigned char> packed = Saved(root, 1);
    std::vector<unsigned char> out(plain.size());
    for (auto _ : state)
    {
      uLongf size = uLongf(out.size());
      uncompress(out.data(), &size, packed.data(), uLong(packed.size()));
      benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * attributes);
  }

  // zlib's uncompress of the compressed bytes: the floor of the compressed load.
  void Uncompress_10000(benchmark::State& state)
  {
    MXmlItem root("settings");
    Fill(root);
    UncompressSaved(state, root, AttributeCount);
  }

  // zlib's own one-call compression of the plain bytes at the same level: the floor of the compressed save.
  void Compress2_10000(benchmark::State& state)
  {
    MXmlItem root("settings");
    Fill(root);
    std::vector<unsigned char> plain = Saved(root, 0);
    std::vector<unsigned char> out(compressBound(uLong(plain.size())));
    for (auto _ : state)
    {
      uLongf size = uLongf(out.size());
      compress2(out.data(), &size, plain.data(), uLong(plain.size()), 9);
      benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * AttributeCount);
  }

  // The state-sized tree: saved and loaded compressed, beside zlib's one-call compress2 (level 9) and uncompress of
  // the same plain bytes, the floors of the two.
  constexpr int StateAttributes = 2000;

  // The state-sized tree, built once for the benchmarks below.
  MXmlItem const& StateTree()
  {
    static std::unique_ptr<MXmlItem> const root = [] {
      auto tree = std::make_unique<MXmlItem>("settings");
      Fill(*tree, StateAttributes);
      return tree;
    }();
    return *root;
  }

  void SaveMBXCompressed_2000(benchmark::State& state)
  {
    MXmlItem const& root = StateTree();
    for (auto _ : state)
    {
      MMemoryStream memory;
      root.SaveMBX(memory, 1);
      benchmark::DoNotOptimize(memory.GetData());
    }
    state.SetItemsProcessed(state.iterations() * StateAttributes);
  }

  void Compress2_2000(benchmark::State& state)
  {
    MXmlItem const& root = StateTree();
    std::vector<unsigned char> plain = Saved(root, 0);
    std::vector<unsigned char> out(compressBound(uLong(plain.size())));
    for (auto _ : state)
    {
      uLongf size = uLongf(out.size());
      compress2(out.data(), &size, plain.data(), uLong(plain.size()), 9);
      benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * StateAttributes);
    state.counters["bytes"] = double(plain.size());
  }

  void LoadMBXCompressed_2000(benchmark::State& state)
  {
    MXmlItem const& root = StateTree();
    std::vector<unsigned char> saved = Saved(root, 1);
    for (auto _ : state)
    {
      MMemoryStream memory;
      memory.Attach(saved.data(), static_cast<long long>(saved.size()));
      MXmlItem back;
      back.Load(memory);
      benchmark::DoNotOptimize(back.GetAttributeCount());
    }
    state.SetItemsProcessed(state.iterations() * StateAttributes);
    state.counters["bytes"] = double(saved.size());
  }

  void Uncompress_2000(benchmark::State& state)
  {
    UncompressSaved(state, StateTree(), StateAttributes);
  }

  char const LongText[] = "a preset name long enough to live in a shared block rather than inside the string";

  void CopyTextVariant(benchmark::State& state)
  {
    MVariant text(MString(LongText) << ""); // a heap text, not the literal
    for (auto _ : state)
    {
      MVariant copy(text);
      benchmark::DoNotOptimize(&copy);
    }
  }

  void CopyU16String(benchmark::State& state)
  {
    std::string narrow(LongText);
    std::u16string text(narrow.begin(), narrow.end());
    for (auto _ : state)
    {
      std::u16string copy(text);
      benchmark::DoNotOptimize(copy.data());
    }
  }
} // namespace

BENCHMARK(SaveMBX_10000);
BENCHMARK(VectorAppend_10000);
BENCHMARK(LoadMBX_10000);
BENCHMARK(PugixmlParse_10000);
BENCHMARK(SaveMBXCompressed_10000);
BENCHMARK(Compress2_10000);
BENCHMARK(LoadMBXCompressed_10000);
BENCHMARK(Uncompress_10000);
BENCHMARK(SaveMBXCompressed_2000);
BENCHMARK(Compress2_2000);
BENCHMARK(LoadMBXCompressed_2000);
BENCHMARK(Uncompress_2000);
BENCHMARK(CopyTextVariant);
BENCHMARK(CopyU16String);
