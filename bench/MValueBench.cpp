// Value curves on the audio path: RatioToValueArray and ConvertRatioBackArray over 32, 128 and 512 floats for the
// power-2, power-4, square-root, bipolar and logarithmic knobs, each beside the plain -O3 scalar loop of the same
// arithmetic (x·x, expf); the counter "allocations" must stay 0. Then keyword lookups of the 241 country names
// beside std::unordered_map over case-folded keys. On a loaded machine figures vary by ±20 %: compare medians of
// interleaved repetitions (--benchmark_repetitions=10 --benchmark_enable_random_interleaving=true).
#include "values/MEnumerations.h"
#include "values/MKeywordResolver.h"
#include "values/MValueUnits.h"

#include "MValuePlainLoops.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
  // Evenly spaced ratios i/n, starting at 0 and never reaching 1: for n = 32 they run 0, 0.03125,
  // ... 0.96875.
  std::vector<float> Ratios(int n)
  {
    std::vector<float> ratios(n);
    for (int i = 0; i < n; ++i)
      ratios[i] = float(i) / float(n);
    return ratios;
  }

  // Measures one of the two array conversions of `value`, both in place: `curveOnly` picks
  // ConvertRatioBackArray, otherwise RatioToValueArray runs.
  template<class V>
  void RunValue(benchmark::State& state, V const& value, bool curveOnly)
  {
    int n = int(state.range(0));
    std::vector<float> source = Ratios(n), work(n);
    MAllocationCounter counter; // counts every allocation of this thread in the loop, which makes none of its own
    for (auto _ : state)
    {
      // The refill is needed because the conversion overwrites its input. Without it a squaring
      // curve would be fed its own results, 0.5 becoming 0.25, then 0.0625, and soon numbers too
      // small to be typical. The copy is timed, but RunPlain times the same copy, so the two sides
      // stay comparable, though their ratio is drawn towards 1.
      work = source; // same size: a copy without allocating
      if (curveOnly)
        value.ConvertRatioBackArray(work.data(), n);
      else
        value.RatioToValueArray(work.data(), n);
      // Together these two make the compiler assume the array is read, so the stores of the
      // conversion cannot be dropped as unused.
      benchmark::DoNotOptimize(work.data());
      benchmark::ClobberMemory();
    }
    // In C++17 the right side of an assignment is evaluated first, so the count is taken before
    // the counter map allocates its new entry.
    state.counters["allocations"] = double(counter.GetCount());
    // An item is one array element, so the rates at 32, 128 and 512 can be compared directly.
    state.SetItemsProcessed(state.iterations() * n);
  }

  // The reference side of RunValue: same input, same refill and same barriers, so the loop is the
  // only difference. Taking the callable as a template parameter lets the compiler inline it here.
  template<class F>
  void RunPlain(benchmark::State& state, F loop)
  {
    int n = int(state.range(0));
    std::vector<float> source = Ratios(n), work(n);
    for (auto _ : state)
    {
      work = source;
      loop(work.data(), n);
      benchmark::DoNotOptimize(work.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
  }

  // Built once at start-up, outside all timing, and only read by the benchmarks. The bounds 0 and
  // 2, and 20 and 20000 for the logarithmic one, are repeated by hand in the plain loops below;
  // change both together, or the pairs no longer compute the same thing.
  MValueScalePowerT<MValueTimeMS, 2> const Power2(0.0, 0, 2);
  MValueScalePowerT<MValueTimeMS, 4> const Power4(0.0, 0, 2);
  MValueScaleSqrT<MValuePercents> const Sqr(0.0, 0, 2);
  MValueScalePower11T<MValuePercents, 2> const Bipolar(0.0, 0, 2);
  MValueScaleLogT<MValueFrequencyLinear> const Log(20.0, 20, 20000);

  void Power2_RatioToValueArray(benchmark::State& s) { RunValue(s, Power2, false); }
  void Power2_ConvertRatioBackArray(benchmark::State& s) { RunValue(s, Power2, true); }
  void Power2_PlainLoop(benchmark::State& s) { RunPlain(s, [](float* p, int n) { MValuePlain::Square(p, n, 2, 0); }); }
  void Power4_RatioToValueArray(benchmark::State& s) { RunValue(s, Power4, false); }
  void Power4_ConvertRatioBackArray(benchmark::State& s) { RunValue(s, Power4, true); }
  void Power4_PlainLoop(benchmark::State& s) { RunPlain(s, [](float* p, int n) { MValuePlain::Fourth(p, n, 2, 0); }); }
  void Sqr_RatioToValueArray(benchmark::State& s) { RunValue(s, Sqr, false); }
  void Sqr_ConvertRatioBackArray(benchmark::State& s) { RunValue(s, Sqr, true); }
  void Sqr_PlainLoop(benchmark::State& s) { RunPlain(s, [](float* p, int n) { MValuePlain::Square(p, n, 2, 0); }); }
  void Bipolar_RatioToValueArray(benchmark::State& s) { RunValue(s, Bipolar, false); }
  void Bipolar_ConvertRatioBackArray(benchmark::State& s) { RunValue(s, Bipolar, true); }
  void Bipolar_PlainLoop(benchmark::State& s)
  {
    RunPlain(s, [](float* p, int n) { MValuePlain::Bipolar(p, n, 2, 0); });
  }
  void Log_RatioToValueArray(benchmark::State& s) { RunValue(s, Log, false); }
  void Log_PlainLoop(benchmark::State& s)
  {
    // The logarithms are taken once, outside the timing, leaving one exponential per element.
    // Interpolating between them makes the scale geometric: ratio 0.5 lands on sqrt(20 · 20000),
    // about 632, not on the middle of the range.
    float lmin = std::log(20.0f), lmax = std::log(20000.0f);
    RunPlain(s, [=](float* p, int n) { MValuePlain::Exponential(p, n, lmin, lmax); });
  }

  void Keyword_MKeywordResolver(benchmark::State& state)
  {
    // The names are converted to the resolver's text type up front, so the loop times lookups
    // alone. One iteration looks up each name once.
    std::vector<MStringT<60>> texts;
    for (char const* name : MLocale::Country::Names)
      texts.push_back(MStringT<60>(name));
    MLocale::Country::ParseString(texts[0]); // the build is not measured
    for (auto _ : state)
    {
      // Summing the indices gives every lookup a use, so none can be optimized away.
      int sum = 0;
      for (MStringT<60> const& text : texts)
        sum += MKeywordIndexOf<MLocale::Country>(text);
      benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int(texts.size()));
  }

  // The reference folds each text and then hashes it. Folding belongs to the timed work, as the
  // resolver is also handed the names in their original case.
  void Keyword_UnorderedMapFolded(benchmark::State& state)
  {
    std::unordered_map<std::string, int> map;
    std::vector<MStringT<60>> texts;
    int index = 0;
    for (char const* name : MLocale::Country::Names)
    {
      std::string key = name;
      // Folds only A to Z, by adding 32 ('A' 65 becomes 'a' 97), and leaves other characters
      // alone. The lookup loop must fold by the same rule, or its keys would miss the entries
      // stored here.
      for (char& c : key)
        c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
      // On a duplicate key emplace keeps the first entry, yet `index` still advances, so a stored
      // number is always the name's position in the list.
      map.emplace(key, index++);
      texts.push_back(MStringT<60>(name));
    }
    std::string key;
    // One key string serves all lookups: clear keeps its capacity, so names of up to 64 characters
    // are folded without an allocation in the timed loop.
    key.reserve(64);
    for (auto _ : state)
    {
      int sum = 0;
      for (MStringT<60> const& text : texts)
      {
        key.clear();
        for (int i = 0; i < text.GetLength(); ++i)
        {
          unsigned c = text[i].Code;
          key += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
        auto found = map.find(key);
        // A miss adds -1 and the loop carries on.
        sum += found == map.end() ? -1 : found->second;
      }
      benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int(texts.size()));
  }
}

BENCHMARK(Power2_RatioToValueArray)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(Power2_ConvertRatioBackArray)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(Power2_PlainLoop)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(Power4_RatioToValueArray)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(Power4_ConvertRatioBackArray)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(Power4_PlainLoop)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(Sqr_RatioToValueArray)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(Sqr_ConvertRatioBackArray)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(Sqr_PlainLoop)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(Bipolar_RatioToValueArray)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(Bipolar_ConvertRatioBackArray)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(Bipolar_PlainLoop)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(Log_RatioToValueArray)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(Log_PlainLoop)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(Keyword_MKeywordResolver);
BENCHMARK(Keyword_UnorderedMapFolded);
namespace
{
  // The platform's exponential beside a plain expf loop.
  void Exp_Platform(benchmark::State& s)
  {
    // Source and target are the same array. Ratios lie from 0 up to just below 1, so the results
    // lie between 1 and e.
    RunPlain(s, [=](float* p, int n) { MVectorDSP::Exponential(p, p, n); });
  }
  void Exp_PlainLoop(benchmark::State& s)
  {
    // Bounds of 0 and 1 reduce the interpolation to the ratio itself, leaving plain exp(x) as
    // above: 0.5 gives about 1.6487.
    RunPlain(s, [=](float* p, int n) { MValuePlain::Exponential(p, n, 0, 1); });
  }
}
BENCHMARK(Exp_Platform)->Arg(32)->Arg(512);
BENCHMARK(Exp_PlainLoop)->Arg(32)->Arg(512);
