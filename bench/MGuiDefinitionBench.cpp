// A window of 500 controls built from its GUI definition on the headless window system: the text loaded as an item
// tree, the controls made through the definition loader (buttons, statics, labels, check boxes, edits, trackers and
// knobs with their values, value buttons, panels, progress bars in a 20-column grid), then measured and laid out by
// the window's first initialisation. Beside it, in the same iterations, the bare MXmlItem::Load of the same text and
// pugixml's parse of it. Counters: "ms" per build, "load_ms" and "pugixml_ms" per parse, "ratio" of the build to
// the bare load (goal: below 10) and "ratio_pugixml" to pugixml's parse. The window is destroyed outside the clock.

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "gui/MControl.h"
#include "gui/support/MGuiTestBed.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace
{
  using Clock = std::chrono::steady_clock;

  std::string Definition()
  {
    char const* const kinds[10] = {
        "<button id=\"b{n}\" text=\"Button {n}\" help=\"Starts {n}.\"/>",
        "<static id=\"s{n}\" text=\"Static {n}\"/>",
        "<label id=\"l{n}\" text=\"Label {n}\" layoutplacement=\"left,center\"/>",
        "<checkbox id=\"c{n}\" text=\"Check {n}\" tabstop=\"1\"/>",
        "<edit id=\"e{n}\" minclientsizex=\"60\" help=\"Name of {n}.\"/>",
        "<tracker id=\"t{n}\"><value type=\"int\" min=\"0\" max=\"100\" default=\"50\"/></tracker>",
        "<knob id=\"k{n}\"><value type=\"percents\"/></knob>",
        "<valuebutton id=\"v{n}\"><value type=\"frequency\" min=\"20\" max=\"20000\"/></valuebutton>",
        "<panel id=\"p{n}\" caption=\"Panel {n}\" minclientsizey=\"20\"/>",
        "<progressbar id=\"g{n}\" min=\"0\" max=\"10\" value=\"{n}\"/>",
    };
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<window caption=\"Definition\">\n"
                       " <grid columns=\"20\" layoutspace=\"2\">\n";
    for (int i = 0; i < 500; ++i)
    {
      std::string control = kinds[i % 10];
      std::string const n = std::to_string(i);
      for (std::size_t at; (at = control.find("{n}")) != std::string::npos;)
        control.replace(at, 3, n);
      text += "  " + control + "\n";
    }
    return text + " </grid>\n</window>\n";
  }

  std::unique_ptr<MXmlItem> Load(std::string const& text)
  {
    MMemoryStream memory;
    memory.Attach(const_cast<char*>(text.data()), static_cast<long long>(text.size()));
    auto item = std::make_unique<MXmlItem>();
    item->Load(memory);
    return item;
  }

  double Since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

  void BuildAndLayOut500Controls(benchmark::State& state)
  {
    std::string const text = Definition();
    MGuiTestBed bed;
    double build = 0, load = 0, pugixml = 0;
    double width = 0, height = 0;
    for (auto _ : state)
    {
      auto start = Clock::now();
      std::unique_ptr<MControl> window;
      {
        std::unique_ptr<MXmlItem> item = Load(text);
        window = std::make_unique<MControl>(bed.Root(), MStringT<60>("Definition"));
        window->CreateSystemWindow();
        window->LoadDefinition(*item);
        window->FirstInitialize();
      }
      build += Since(start);
      if (window->GetChildCount() != 500)
      {
        state.SkipWithError("the definition did not make 500 controls");
        return;
      }
      benchmark::DoNotOptimize(window->GetMinimalSize());
      width = window->GetSize().x;
      height = window->GetSize().y;

      start = Clock::now();
      std::unique_ptr<MXmlItem> bare = Load(text);
      benchmark::DoNotOptimize(bare->GetSubItemCount());
      bare.reset();
      load += Since(start);

      start = Clock::now();
      {
        pugi::xml_document doc;
        if (!doc.load_buffer(text.data(), text.size()))
        {
          state.SkipWithError("pugixml refused the definition");
          return;
        }
        benchmark::DoNotOptimize(doc.first_child());
      }
      pugixml += Since(start);

      state.PauseTiming();
      window.reset();
      state.ResumeTiming();
    }
    double const n = double(state.iterations());
    state.counters["ms"] = build / n;
    state.counters["load_ms"] = load / n;
    state.counters["pugixml_ms"] = pugixml / n;
    state.counters["ratio"] = build / load;
    state.counters["ratio_pugixml"] = build / pugixml;
    state.counters["bytes"] = double(text.size());
    state.counters["width"] = width;
    state.counters["height"] = height;
  }
}

BENCHMARK(BuildAndLayOut500Controls)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
