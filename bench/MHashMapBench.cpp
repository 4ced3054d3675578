// Hash map at 1e4, 1e5 and 1e6 items of parameter-like string keys: inserts into a map that starts empty (no
// Initialize, so the map must grow by itself), inserts into a map sized first, and lookups of every key, each beside
// std::unordered_map<std::u16string, int> doing the same (no reserve where ours has no Initialize).
#include "kernel/containers/MHashMap.h"
#include "kernel/strings/MString.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
  // Identifier-like keys of 8 to 24 characters, as parameter identifiers are; made once per size.
  std::vector<std::string> const& Keys(int count)
  {
    static std::unordered_map<int, std::vector<std::string>> made;
    std::vector<std::string>& keys = made[count];
    if (keys.empty())
    {
      static char const* const words[] = {"Band",  "Gain",   "Freq",    "Q",   "Mix",
                                          "Drive", "Attack", "Release", "Low", "High"};
      std::mt19937 random(17);
      for (int i = 0; i < count; ++i)
        keys.push_back(std::string(words[random() % 10]) + "_" + std::to_string(i) + "_" + words[random() % 10]);
    }
    return keys;
  }

  std::vector<MString> OurKeys(int count)
  {
    std::vector<MString> out;
    for (std::string const& key : Keys(count))
      out.emplace_back(key.c_str());
    return out;
  }

  std::vector<std::u16string> StdKeys(int count)
  {
    std::vector<std::u16string> out;
    for (std::string const& key : Keys(count))
      out.emplace_back(key.begin(), key.end());
    return out;
  }

  void Insert_MHashMap(benchmark::State& state)
  {
    int count = int(state.range(0));
    bool sized = state.range(1) != 0;
    std::vector<MString> keys = OurKeys(count);
    for (auto _ : state)
    {
      MHashMapStringT<int, MItemType::Value> map;
      if (sized)
        map.Initialize(count);
      for (int i = 0; i < count; ++i)
        map.Add(keys[std::size_t(i)], i);
      benchmark::DoNotOptimize(map.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * count);
  }

  void Insert_unordered_map(benchmark::State& state)
  {
    int count = int(state.range(0));
    bool sized = state.range(1) != 0;
    std::vector<std::u16string> keys = StdKeys(count);
    for (auto _ : state)
    {
      std::unordered_map<std::u16string, int> map;
      if (sized)
        map.reserve(std::size_t(count));
      for (int i = 0; i < count; ++i)
        map.emplace(keys[std::size_t(i)], i);
      benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * count);
  }

  // Lookups of every key in a map grown by its inserts, probes stored apart from the keys.
  void Get_MHashMap(benchmark::State& state)
  {
    int count = int(state.range(0));
    std::vector<MString> keys = OurKeys(count);
    MHashMapStringT<int, MItemType::Value> map;
    for (int i = 0; i < count; ++i)
      map.Add(keys[std::size_t(i)], i);
    std::vector<MString> probes = OurKeys(count);
    for (auto _ : state)
    {
      long long sum = 0;
      for (MString const& probe : probes)
        sum += *map.Get(probe);
      benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
  }

  void Get_unordered_map(benchmark::State& state)
  {
    int count = int(state.range(0));
    std::vector<std::u16string> keys = StdKeys(count);
    std::unordered_map<std::u16string, int> map;
    for (int i = 0; i < count; ++i)
      map.emplace(keys[std::size_t(i)], i);
    std::vector<std::u16string> probes = StdKeys(count);
    for (auto _ : state)
    {
      long long sum = 0;
      for (std::u16string const& probe : probes)
        sum += map.find(probe)->second;
      benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
  }
} // namespace

// Second argument: 1 = sized first (Initialize / reserve), 0 = grown by the inserts alone.
BENCHMARK(Insert_MHashMap)->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(Insert_unordered_map)->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(Get_MHashMap)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(Get_unordered_map)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
