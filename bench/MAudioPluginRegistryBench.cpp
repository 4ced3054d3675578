// Name look-ups of the parameter registry over 10,000 entries: a direct hit (the name map), a name found only as a
// substring of an entry, and one found only by common words, beside std::unordered_map<std::string, int> in the
// same run. The alerts of the names not found directly are dropped by a handler.
#include "plugin/MAudioPluginBase.h"
#include "parameters/MParameter.h"
#include "platform/windowsystem/MPlatformAlert.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
  constexpr int EntryCount = 10000;

  std::string NameOf(int i)
  {
    return "Band " + std::to_string(i / 100) + " - Section " + std::to_string(i % 100) + " - Gain";
  }

  struct Registry : MAudioPluginBase
  {
    std::vector<std::unique_ptr<MParameterWithGUI>> parameters;
    Registry() : MAudioPluginBase(MPluginCreateParams("BenchModule", ""))
    {
      for (int i = 0; i < EntryCount; ++i)
      {
        parameters.push_back(std::make_unique<MParameterWithGUI>());
        parameters.back()->Initialize(this, MStringT<4>(NameOf(i).c_str()), MStringT<4>("~"), MStringT<60>());
      }
      InitializeParameters(0);
      // A name that is not found directly raises alerts; here they are dropped, not written out.
      MPlatform::SetAlertHandler([](std::string_view) {});
    }
  };

  Registry& Shared()
  {
    static Registry registry;
    return registry;
  }

  void Lookup(benchmark::State& state, char const* name)
  {
    Registry& registry = Shared();
    MStringT<60> text(name);
    for (auto _ : state)
    {
      registry.GetRootRecord().ParameterReplacementLog = MStringT<60>();
      benchmark::DoNotOptimize(registry.GetParameterByID(text, nullptr));
    }
  }

  void BM_GetParameterByIDDirect(benchmark::State& state) { Lookup(state, "Band 73 - Section 42 - Gain"); }
  void BM_GetParameterByIDSubstring(benchmark::State& state) { Lookup(state, "73 - Section 42 - G"); }
  // Words "Section 42", "Band 99" and "Gain": only the last entry holds all three.
  void BM_GetParameterByIDSimilarity(benchmark::State& state) { Lookup(state, "Gain Section 42 Band 99"); }

  void BM_UnorderedMapLookup(benchmark::State& state)
  {
    std::unordered_map<std::string, int> map;
    for (int i = 0; i < EntryCount; ++i)
      map.emplace(NameOf(i), i);
    std::string name = "Band 73 - Section 42 - Gain";
    for (auto _ : state)
      benchmark::DoNotOptimize(map.find(name));
  }
}

BENCHMARK(BM_GetParameterByIDDirect);
BENCHMARK(BM_GetParameterByIDSubstring);
BENCHMARK(BM_GetParameterByIDSimilarity);
BENCHMARK(BM_UnorderedMapLookup);
