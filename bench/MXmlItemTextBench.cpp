// Text XML throughput: a GUI-like definition of about 5 MB (nested windows and panels of controls with a dozen
// attributes each, comments, text values with references, tab indentation) parsed into an item tree, in MB/s,
// beside libxml2's xmlReadMemory of the same bytes into its own tree, in the same run. And the indented writer of
// the tree it read.
#include "data/MMemoryStream.h"
#include "data/MXmlItem.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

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
    long long bytes = 0;
    for (auto _ : state)
    {
      MMemoryStream memory;
      root.SaveXML(memory, 0, 0);
      bytes = memory.GetSize();
      benchmark::DoNotOptimize(memory.GetData());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
  }
} // namespace

BENCHMARK(ParseVornhelm)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseLibxml2)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteIndented)->Unit(benchmark::kMillisecond);
