// Text XML and MBX beside pugixml and libxml2 on the same bytes, in one run: text parse, text write, MBX load and
// MBX write of a GUI-like definition (nested windows and panels of controls with a dozen attributes each, comments,
// text values with references, tab indentation) at 1, 10 and 100 MB, and of a real-world document: the system's
// MIME database (shared-mime-info) with its document type declaration removed, its body repeated to about 10 MB
// (argument 0), and for the text parse the same with the declaration kept as the file has it (argument -1). Every
// figure is in bytes of the text document per second, so the MBX rows read beside the text rows of the same tree:
// MBX load beside pugixml's text parse, MBX write beside pugixml's text write. Each load's tree is destroyed inside
// the timed loop; the "tree kept" pair times the MBX load and pugixml's parse alone, each tree destroyed with the
// clock stopped, to show what the destruction of each costs.
//
// Every case runs five times unless --benchmark_repetitions says otherwise, the repetitions of all cases in a random
// interleaved order, so that a change of the machine's load during the run falls on every library alike; the rows
// shown are the statistics of the repetitions, and the table at the end gives each pair's ratio of the medians (above
// 1: ours is faster).
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pugixml.hpp>

#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "XmlBenchDocuments.h"

namespace
{
  // The MIME database, the body between the root's tags repeated until the whole reaches about 10 MB; its document
  // type declaration removed, or kept as the file on disk has it. Empty when the database is missing.
  std::string MimeDatabase(bool keepDoctype)
  {
    std::ifstream file("/usr/share/mime/packages/freedesktop.org.xml", std::ios::binary);
    std::stringstream read;
    read << file.rdbuf();
    std::string text = read.str();
    std::size_t doctype = text.find("<!DOCTYPE");
    std::size_t rootOpen = text.find("<mime-info");
    std::size_t bodyStart = rootOpen == std::string::npos ? rootOpen : text.find('>', rootOpen);
    std::size_t bodyEnd = text.rfind("</mime-info>");
    if (doctype == std::string::npos || bodyStart == std::string::npos || bodyEnd == std::string::npos ||
        doctype > rootOpen)
      return std::string();
    std::string head = keepDoctype ? text.substr(0, bodyStart + 1)
                                   : text.substr(0, doctype) + text.substr(rootOpen, bodyStart + 1 - rootOpen);
    std::string body = text.substr(bodyStart + 1, bodyEnd - bodyStart - 1);
    std::string out = head;
    while (out.size() + body.size() < 10'000'000)
      out += body;
    out += body + "</mime-info>\n";
    return out;
  }

  // One document per argument (megabytes; 0 is the MIME database without its document type declaration, -1 the
  // database with it), made once.
  std::string const& Document(long long argument)
  {
    static std::map<long long, std::string> made;
    auto found = made.find(argument);
    if (found == made.end())
      found = made.emplace(argument, argument <= 0 ? MimeDatabase(argument < 0)
                                                   : GuiDefinition(std::size_t(argument) * 1'000'000))
                  .first;
    return found->second;
  }

  // Our tree of a document, parsed once, and its MBX form.
  struct Ours
  {
    std::unique_ptr<MXmlItem> tree;
    std::string mbx;
  };
  Ours const& OurForms(long long argument)
  {
    // Never destroyed: in the interleaved order a tree may be made before the data layer's globals its nodes go
    // back to, which are then gone before the tree would be at exit.
    static std::map<long long, Ours>& made = *new std::map<long long, Ours>;
    auto found = made.find(argument);
    if (found == made.end())
    {
      std::string const& text = Document(argument);
      Ours ours;
      ours.tree = std::make_unique<MXmlItem>();
      MMemoryStream source;
      source.Attach(const_cast<char*>(text.data()), static_cast<long long>(text.size()));
      ours.tree->LoadXML(source);
      MMemoryStream mbx;
      ours.tree->SaveMBX(mbx, 0);
      ours.mbx.assign(reinterpret_cast<char const*>(mbx.GetData()), std::size_t(mbx.GetSize()));
      found = made.emplace(argument, std::move(ours)).first;
    }
    return found->second;
  }

  bool Ready(benchmark::State& state, std::string const& text)
  {
    if (text.empty())
    {
      state.SkipWithError("the MIME database (shared-mime-info) is missing");
      return false;
    }
    state.counters["MB"] = double(text.size()) / 1e6;
    return true;
  }

  void Finish(benchmark::State& state, std::string const& text)
  {
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
  }

  // ---- Text parse --------------------------------------------------------------------------------------------------

  void TextParse_Vornhelm(benchmark::State& state)
  {
    std::string const& text = Document(state.range(0));
    if (!Ready(state, text))
      return;
    for (auto _ : state)
    {
      MMemoryStream memory;
      memory.Attach(const_cast<char*>(text.data()), static_cast<long long>(text.size()));
      MXmlItem root;
      root.LoadXML(memory);
      benchmark::DoNotOptimize(root.GetSubItemCount());
    }
    Finish(state, text);
  }

  void TextParse_pugixml(benchmark::State& state)
  {
    std::string const& text = Document(state.range(0));
    if (!Ready(state, text))
      return;
    for (auto _ : state)
    {
      pugi::xml_document doc;
      pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size());
      if (!result)
        state.SkipWithError("pugixml refused the document");
      benchmark::DoNotOptimize(doc.first_child());
    }
    Finish(state, text);
  }

  void TextParse_libxml2(benchmark::State& state)
  {
    std::string const& text = Document(state.range(0));
    if (!Ready(state, text))
      return;
    xmlInitParser();
    for (auto _ : state)
    {
      xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), "document.xml", nullptr, XML_PARSE_HUGE);
      if (!doc)
        state.SkipWithError("libxml2 refused the document");
      benchmark::DoNotOptimize(doc);
      xmlFreeDoc(doc);
    }
    Finish(state, text);
  }

  // ---- Text write (indented with tabs, as each library indents) -----------------------------------------------------

  void TextWrite_Vornhelm(benchmark::State& state)
  {
    std::string const& text = Document(state.range(0));
    if (!Ready(state, text))
      return;
    MXmlItem const& tree = *OurForms(state.range(0)).tree;
    for (auto _ : state)
    {
      MMemoryStream memory;
      tree.SaveXML(memory, 0, 0);
      benchmark::DoNotOptimize(memory.GetData());
    }
    Finish(state, text);
  }

  struct StringWriter : pugi::xml_writer
  {
    std::string out;
    void write(void const* data, std::size_t size) override { out.append(static_cast<char const*>(data), size); }
  };

  void TextWrite_pugixml(benchmark::State& state)
  {
    std::string const& text = Document(state.range(0));
    if (!Ready(state, text))
      return;
    pugi::xml_document doc;
    doc.load_buffer(text.data(), text.size());
    for (auto _ : state)
    {
      StringWriter writer;
      doc.save(writer, "\t");
      benchmark::DoNotOptimize(writer.out.data());
    }
    Finish(state, text);
  }

  void TextWrite_libxml2(benchmark::State& state)
  {
    std::string const& text = Document(state.range(0));
    if (!Ready(state, text))
      return;
    xmlInitParser();
    xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), "document.xml", nullptr, XML_PARSE_HUGE);
    for (auto _ : state)
    {
      xmlChar* out = nullptr;
      int size = 0;
      xmlDocDumpFormatMemory(doc, &out, &size, 1);
      benchmark::DoNotOptimize(out);
      xmlFree(out);
    }
    xmlFreeDoc(doc);
    Finish(state, text);
  }

  // ---- MBX: read in place from memory, written to memory ----------------------------------------------------------

  void MBXLoad_Vornhelm(benchmark::State& state)
  {
    std::string const& text = Document(state.range(0));
    if (!Ready(state, text))
      return;
    std::string const& mbx = OurForms(state.range(0)).mbx;
    state.counters["MBX_MB"] = double(mbx.size()) / 1e6;
    for (auto _ : state)
    {
      MMemoryStream memory;
      memory.Attach(const_cast<char*>(mbx.data()), static_cast<long long>(mbx.size()));
      MXmlItem root;
      root.LoadMBX(memory);
      benchmark::DoNotOptimize(root.GetSubItemCount());
    }
    Finish(state, text);
  }

  // The loads alone: the tree of each round goes with the clock stopped.
  void MBXLoadKept_Vornhelm(benchmark::State& state)
  {
    std::string const& text = Document(state.range(0));
    if (!Ready(state, text))
      return;
    std::string const& mbx = OurForms(state.range(0)).mbx;
    for (auto _ : state)
    {
      MMemoryStream memory;
      memory.Attach(const_cast<char*>(mbx.data()), static_cast<long long>(mbx.size()));
      auto root = std::make_unique<MXmlItem>();
      root->LoadMBX(memory);
      benchmark::DoNotOptimize(root->GetSubItemCount());
      state.PauseTiming();
      root.reset();
      state.ResumeTiming();
    }
    Finish(state, text);
  }

  void TextParseKept_pugixml(benchmark::State& state)
  {
    std::string const& text = Document(state.range(0));
    if (!Ready(state, text))
      return;
    for (auto _ : state)
    {
      auto doc = std::make_unique<pugi::xml_document>();
      if (!doc->load_buffer(text.data(), text.size()))
        state.SkipWithError("pugixml refused the document");
      benchmark::DoNotOptimize(doc->first_child());
      state.PauseTiming();
      doc.reset();
      state.ResumeTiming();
    }
    Finish(state, text);
  }

  void MBXWrite_Vornhelm(benchmark::State& state)
  {
    std::string const& text = Document(state.range(0));
    if (!Ready(state, text))
      return;
    MXmlItem const& tree = *OurForms(state.range(0)).tree;
    for (auto _ : state)
    {
      MMemoryStream memory;
      tree.SaveMBX(memory, 0);
      benchmark::DoNotOptimize(memory.GetData());
    }
    Finish(state, text);
  }
} // namespace

// 1, 10 and 100 MB of the GUI-like definition, then the MIME database (0); the text parse also reads the database
// with its document type declaration (-1).
#define VH_XML_SIZES ->Arg(1)->Arg(10)->Arg(100)->Arg(0)->Unit(benchmark::kMillisecond)
BENCHMARK(TextParse_Vornhelm) VH_XML_SIZES->Arg(-1);
BENCHMARK(TextParse_pugixml) VH_XML_SIZES->Arg(-1);
BENCHMARK(TextParse_libxml2) VH_XML_SIZES->Arg(-1);
BENCHMARK(MBXLoad_Vornhelm) VH_XML_SIZES;
BENCHMARK(MBXLoadKept_Vornhelm) VH_XML_SIZES;
BENCHMARK(TextParseKept_pugixml) VH_XML_SIZES;
BENCHMARK(TextWrite_Vornhelm) VH_XML_SIZES;
BENCHMARK(TextWrite_pugixml) VH_XML_SIZES;
BENCHMARK(TextWrite_libxml2) VH_XML_SIZES;
BENCHMARK(MBXWrite_Vornhelm) VH_XML_SIZES;

namespace
{
  // Shows the runs as the library's own reporter does, then the ratio of each pair's medians. The ratios are of CPU
  // time, as the bytes_per_second figures are: on a shared machine it holds still where wall time does not.
  class RatioReporter : public benchmark::BenchmarkReporter
  {
  public:
    explicit RatioReporter(benchmark::BenchmarkReporter* shown) : m_shown(shown) {}

    bool ReportContext(Context const& context) override { return m_shown->ReportContext(context); }

    void ReportRuns(std::vector<Run> const& runs) override
    {
      // The median of the repetitions, or the one run when there are no repetitions (the rows of a single run are
      // the plain ones, without statistics).
      for (Run const& run : runs)
        if (!run.error_occurred && (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median"
                                                                       : run.repetitions <= 1))
          m_medians[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedCPUTime();
      m_shown->ReportRuns(runs);
    }

    void Finalize() override
    {
      m_shown->Finalize();
      // After a machine-readable report the table goes to the error stream, so that the report stays valid.
      std::ostream& out = dynamic_cast<benchmark::ConsoleReporter*>(m_shown) ? std::cout : std::cerr;
      static char const* const pairs[][3] = {
          {"Text parse", "TextParse_Vornhelm", "TextParse_pugixml"},
          {"Text parse", "TextParse_Vornhelm", "TextParse_libxml2"},
          {"MBX load", "MBXLoad_Vornhelm", "TextParse_pugixml"},
          {"  tree kept", "MBXLoadKept_Vornhelm", "TextParseKept_pugixml"},
          {"Text write", "TextWrite_Vornhelm", "TextWrite_pugixml"},
          {"Text write", "TextWrite_Vornhelm", "TextWrite_libxml2"},
          {"MBX write", "MBXWrite_Vornhelm", "TextWrite_pugixml"},
      };
      out << "\nRatio of the medians of CPU time (reference / ours; above 1: ours is faster)\n";
      char line[160];
      std::snprintf(line, sizeof line, "%-12s %-28s %8s %8s %8s %8s %8s\n", "What", "Reference", "1 MB", "10 MB",
                    "100 MB", "MIME", "MIME+DT");
      out << line;
      for (auto const& pair : pairs)
      {
        std::snprintf(line, sizeof line, "%-12s %-28s", pair[0], pair[2]);
        out << line;
        for (char const* size : {"1", "10", "100", "0", "-1"})
        {
          auto ours = m_medians.find(std::string(pair[1]) + "/" + size);
          auto theirs = m_medians.find(std::string(pair[2]) + "/" + size);
          if (ours == m_medians.end() || theirs == m_medians.end() || ours->second <= 0)
            std::snprintf(line, sizeof line, " %8s", "-");
          else
            std::snprintf(line, sizeof line, " %7.2fx", theirs->second / ours->second);
          out << line;
        }
        out << "\n";
      }
      out.flush();
    }

  private:
    benchmark::BenchmarkReporter* m_shown;
    std::map<std::string, double> m_medians;
  };
} // namespace

int main(int argc, char** argv)
{
  // glibc hands freed memory back to the system (above the trim threshold, and every block above the mmap threshold,
  // which rises and falls with what was freed before). A library measured after one whose large frees lowered the
  // thresholds would then fault its pages in again on every iteration, and its figure would depend on what ran
  // before it. Freed memory stays with the process for every library alike; blocks above 32 MiB (the largest
  // threshold glibc takes) are still mapped and unmapped each time, for every library alike.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);

  // Medians of five interleaved repetitions by default; flags given on the command line come later and win.
  std::vector<char*> arguments(argv, argv + argc);
  static char repetitions[] = "--benchmark_repetitions=5";
  static char interleaved[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_display_aggregates_only=true";
  arguments.insert(arguments.begin() + (argc > 0 ? 1 : 0), {repetitions, interleaved, aggregates});
  int count = int(arguments.size());
  arguments.push_back(nullptr);
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
    return 1;
  RatioReporter reporter(benchmark::CreateDefaultDisplayReporter());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
