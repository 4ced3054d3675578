// Keyword filter: testing 10,000 preset names against a typed search ("bass lead|pad", blanks turned into '&' as
// the preset window does), beside the same alternatives searched with a case-folding std::search over
// std::u16string. Neither allocates per name.
#include "kernel/text/MKeywordFilter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{
  std::vector<std::u16string> PresetNames()
  {
    static char16_t const* const words[] = {u"Warm", u"Bass", u"Lead", u"Pad", u"Vocal", u"Drum", u"Bus", u"Glue",
                                            u"Wide", u"Deep", u"Bright", u"Room", u"Hall", u"Plate", u"Crunch",
                                            u"Fuzz", u"Tape", u"Clean", u"Air", u"Sub"};
    // The fixed seed and the generator's standardized sequence give both benchmarks the same names
    // in every run.
    std::mt19937 random(5);
    std::vector<std::u16string> names;
    for (int i = 0; i < 10000; ++i)
    {
      std::u16string name;
      // Two to five words, repeats allowed, then a number sign and one digit, as in "Warm Bass
      // #3".
      int count = 2 + int(random() % 4);
      for (int w = 0; w < count; ++w)
      {
        name += words[random() % 20];
        name += u' ';
      }
      name += u'#';
      name += char16_t(u'0' + i % 10);
      names.push_back(name);
    }
    return names;
  }

  // Copies unit by unit into MChar and passes the length, as the copied characters carry no
  // terminator.
  MString Text(std::u16string const& s)
  {
    std::vector<MChar> chars(s.begin(), s.end());
    return MString(chars.data(), int(chars.size()));
  }

  void Filter_MKeywordFilter(benchmark::State& state)
  {
    // Converted before the timed loop, so only the filter itself is measured.
    std::vector<MString> names;
    for (std::u16string const& name : PresetNames())
      names.push_back(Text(name));
    MKeywordFilter filter;
    filter.Initialize("bass&lead|pad");
    for (auto _ : state)
    {
      int admitted = 0;
      for (MString const& name : names)
        admitted += filter.Is(name);
      benchmark::DoNotOptimize(admitted);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
  }

  // Folds only A to Z, on both sides of the comparison: 'B' is 66 and becomes 98, 'b'. Other
  // letters must match exactly.
  bool Contains(std::u16string const& text, std::u16string const& keyword)
  {
    auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    return std::search(text.begin(), text.end(), keyword.begin(), keyword.end(),
                       [&](char16_t a, char16_t b) { return fold(a) == fold(b); }) != text.end();
  }

  void Filter_std_search(benchmark::State& state)
  {
    std::vector<std::u16string> names = PresetNames();
    // The outer list is joined by "or" and each inner list by "and", mirroring bass&lead|pad: "Pad
    // Air #1" passes through the second alternative alone.
    std::vector<std::vector<std::u16string>> alternatives = {{u"bass", u"lead"}, {u"pad"}};
    for (auto _ : state)
    {
      int admitted = 0;
      for (std::u16string const& name : names)
        admitted += std::any_of(alternatives.begin(), alternatives.end(), [&](auto const& keywords) {
          return std::all_of(keywords.begin(), keywords.end(), [&](auto const& k) { return Contains(name, k); });
        });
      benchmark::DoNotOptimize(admitted);
    }
    // Counts names, not passes; the factor must equal the number PresetNames builds.
    state.SetItemsProcessed(state.iterations() * 10000);
  }
} // namespace

BENCHMARK(Filter_MKeywordFilter);
BENCHMARK(Filter_std_search);
