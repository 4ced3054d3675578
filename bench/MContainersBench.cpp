// Containers: hash-map lookups of parameter-like string keys beside std::unordered_map<std::u16string, int>, and
// the stable merge sort of strings beside std::stable_sort with the same comparison.
#include "kernel/containers/MHashMap.h"
#include "kernel/containers/MList.h"
#include "kernel/strings/MString.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
  // Identifier-like keys of 8 to 24 characters, as parameter identifiers are.
  std::vector<std::string> Keys(int count)
  {
    // The array must hold ten words, because the index is taken modulo 10 below.
    static char const* const words[] = {"Band",  "Gain",   "Freq",    "Q",   "Mix",
                                        "Drive", "Attack", "Release", "Low", "High"};
    // The fixed seed gives every call the same sequence, so both map benchmarks look up identical
    // keys.
    std::mt19937 random(17);
    std::vector<std::string> keys;
    // The index in the middle keeps keys distinct even when both words repeat: Gain_7_Low and
    // Gain_8_Low differ, so no insertion meets a duplicate.
    for (int i = 0; i < count; ++i)
      keys.push_back(std::string(words[random() % 10]) + "_" + std::to_string(i) + "_" + words[random() % 10]);
    return keys;
  }

  std::u16string Wide(std::string const& s)
  {
    // Widens char by char without decoding, which is correct only for ASCII text such as these
    // keys.
    return std::u16string(s.begin(), s.end());
  }

  void MapGet_MHashMap(benchmark::State& state)
  {
    std::vector<std::string> keys = Keys(1000);
    MHashMapStringT<int, MItemType::Value> map;
    map.Initialize(1000);
    for (int i = 0; i < 1000; ++i)
      map.Add(MString(keys[size_t(i)].c_str()), i);
    std::vector<MString> probes; // separate storage from the stored keys
    for (std::string const& key : keys)
      probes.emplace_back(key.c_str());
    for (auto _ : state)
    {
      // Each probe equals one stored key, so the result of Get is dereferenced unchecked. The sum
      // comes to 0 + 1 + … + 999 = 499500, and passing it to DoNotOptimize keeps the lookups from
      // being discarded.
      long long sum = 0;
      for (MString const& probe : probes)
        sum += *map.Get(probe);
      benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
  }

  void MapGet_unordered_map(benchmark::State& state)
  {
    std::vector<std::string> keys = Keys(1000);
    std::unordered_map<std::u16string, int> map;
    map.reserve(1000);
    for (int i = 0; i < 1000; ++i)
      map.emplace(Wide(keys[size_t(i)]), i);
    // Converted before the timed loop, so widening does not count as lookup time.
    std::vector<std::u16string> probes;
    for (std::string const& key : keys)
      probes.push_back(Wide(key));
    for (auto _ : state)
    {
      long long sum = 0;
      for (std::u16string const& probe : probes)
        sum += map.find(probe)->second;
      benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
  }

  std::vector<std::string> SortInput()
  {
    std::vector<std::string> keys = Keys(10000);
    // A fixed seed again, so both sorts start from the same permutation.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
    return keys;
  }

  // Three-way result: negative puts a before b, zero leaves the pair to the sort's stability.
  int CompareStrings(MString const& a, MString const& b)
  {
    return a.Compare(b);
  }

  void Sort_MergeSort(benchmark::State& state)
  {
    std::vector<std::string> input = SortInput();
    MStaticListC<MString> source;
    for (std::string const& s : input)
      source.Add(MString(s.c_str()));
    for (auto _ : state)
    {
      state.PauseTiming();
      // A fresh copy per iteration; otherwise later iterations would sort an already sorted list.
      MStaticListC<MString> list(source);
      state.ResumeTiming();
      list.MergeSort(MStaticListC<MString>::ComparatorUserFunction(CompareStrings));
      benchmark::DoNotOptimize(list.GetData());
      state.PauseTiming(); // the copy's destruction is not the sort's cost
      list.Clear();
      state.ResumeTiming();
    }
    // The factor must match the key count in SortInput, or the items rate is wrong.
    state.SetItemsProcessed(state.iterations() * 10000);
  }

  void Sort_std_stable_sort(benchmark::State& state)
  {
    std::vector<std::string> input = SortInput();
    std::vector<MString> source;
    for (std::string const& s : input)
      source.emplace_back(s.c_str());
    for (auto _ : state)
    {
      state.PauseTiming();
      std::vector<MString> list(source);
      state.ResumeTiming();
      // The test below zero turns the three-way result into the strict ordering std::stable_sort
      // requires; equal strings yield false both ways.
      std::stable_sort(list.begin(), list.end(), [](MString const& a, MString const& b) { return a.Compare(b) < 0; });
      benchmark::DoNotOptimize(list.data());
      state.PauseTiming();
      // Destroys the strings while the clock is stopped; the emptied buffer itself is freed at
      // scope end, after timing resumes.
      list.clear();
      state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
  }
} // namespace

BENCHMARK(MapGet_MHashMap);
BENCHMARK(MapGet_unordered_map);
BENCHMARK(Sort_MergeSort)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sort_std_stable_sort)->Unit(benchmark::kMicrosecond);
