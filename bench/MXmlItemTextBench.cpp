// Text XML throughput: a GUI-like definition of about 5 MB (nested windows and panels of controls with a dozen
// attributes each, comments, text values with references, tab indentation) parsed into an item tree, in MB/s,
// beside libxml2's xmlReadMemory of the same bytes into its own tree, in the same run. And the indented writer of
// the tree it read beside pugixml's and libxml2's indented writers of their trees of the same bytes; the writers'
// rates are in bytes of the source document, so the three compare directly.
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pugixml.hpp>

#include <string>

#include "XmlBenchDocuments.h"

namespace
{
  std::string const& Definition()
  {
    static std::string const text = GuiDefinition(5'000'000);
    return text;
  }

  void ParseVornhelm(benchmark::State& state)
  {
    std::string const& text = Definition();
    for (auto _ : state)
    {
      MMemoryStream memory;
      memory.Attach(const_cast<char*>(text.data()), static_cast<long long>(text.size()));
      MXmlItem root;
      root.LoadXML(memory);
      benchmark::DoNotOptimize(root.GetSubItemCount());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
    state.counters["MB"] = double(text.size()) / 1e6;
  }

  void ParseLibxml2(benchmark::State& state)
  {
    std::string const& text = Definition();
    xmlInitParser();
    for (auto _ : state)
    {
      xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), "definition.xml", nullptr, 0);
      if (!doc)
        state.SkipWithError("libxml2 refused the definition");
      benchmark::DoNotOptimize(doc);
      xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
  }

  void WriteIndented(benchmark::State& state)
  {
    std::string const& text = Definition();
    MMemoryStream source;
    source.Attach(const_cast<char*>(text.data()), static_cast<long long>(text.size()));
    MXmlItem root;
    root.LoadXML(source);
    for (auto _ : state)
    {
      MMemoryStream memory;
      root.SaveXML(memory, 0, 0);
      benchmark::DoNotOptimize(memory.GetData());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
  }

  struct StringWriter : pugi::xml_writer
  {
    std::string out;
    void write(void const* data, std::size_t size) override { out.append(static_cast<char const*>(data), size); }
  };

  void WriteIndented_pugixml(benchmark::State& state)
  {
    std::string const& text = Definition();
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size()))
      state.SkipWithError("pugixml refused the definition");
    for (auto _ : state)
    {
      StringWriter writer;
      doc.save(writer, "\t");
      benchmark::DoNotOptimize(writer.out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
  }

  void WriteIndented_libxml2(benchmark::State& state)
  {
    std::string const& text = Definition();
    xmlInitParser();
    xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), "definition.xml", nullptr, 0);
    if (!doc)
    {
      state.SkipWithError("libxml2 refused the definition");
      return;
    }
    for (auto _ : state)
    {
      xmlChar* out = nullptr;
      int size = 0;
      xmlDocDumpFormatMemory(doc, &out, &size, 1);
      benchmark::DoNotOptimize(out);
      xmlFree(out);
    }
    xmlFreeDoc(doc);
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
  }
} // namespace

BENCHMARK(ParseVornhelm)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseLibxml2)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteIndented)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteIndented_pugixml)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteIndented_libxml2)->Unit(benchmark::kMillisecond);
