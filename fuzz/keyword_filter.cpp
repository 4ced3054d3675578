// Fuzz target: the search field's keyword filter and the prepared pattern search over outside text (typed search
// texts, preset and parameter names). The search must agree with a brute-force scan at every start, and the filter
// must take any text apart without reading outside it.
//
// Input: one control byte, then the characters. Bit 0 of the control byte reads them as UTF-16 (little-endian
// pairs) instead of one per byte, bit 1 makes the search case-sensitive, and the remaining bits give how many of the
// characters form the pattern; the rest are the text.
#include "MFuzzSupport.h"
#include "kernel/text/MKeywordFilter.h"
#include "kernel/text/MStringSearch.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using MFuzzSupport::Check;

namespace
{
  unsigned Map(MChar c, bool caseSensitive)
  {
    unsigned code = c.GetWithoutDiacritics().Code;
    if (!caseSensitive && code >= 'A' && code <= 'Z')
      code += 32;
    return code;
  }

  int BruteForce(std::vector<MChar> const& pattern, std::vector<MChar> const& text, int start, bool caseSensitive)
  {
    int n = int(text.size()), m = int(pattern.size());
    for (int p = start < 0 ? 0 : start; p <= n - m; ++p)
    {
      int i = 0;
      for (; i < m; ++i)
      {
        unsigned pc = Map(pattern[std::size_t(i)], caseSensitive);
        if (pc >= 0x80 || pc != Map(text[std::size_t(p + i)], caseSensitive))
          break;
      }
      if (i == m)
        return p;
    }
    return -1;
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size == 0 || size > 1 << 14)
    return 0;
  bool wide = (data[0] & 1) != 0;
  bool caseSensitive = (data[0] & 2) != 0;
  std::vector<MChar> chars = MFuzzSupport::Characters(data + 1, size - 1, wide);
  size_t patternLength = std::min<size_t>(data[0] >> 2, chars.size());
  std::vector<MChar> pattern(chars.begin(), chars.begin() + std::ptrdiff_t(patternLength));
  std::vector<MChar> text(chars.begin() + std::ptrdiff_t(patternLength), chars.end());
  MString patternText(pattern.data(), int(pattern.size()));
  MString textText(text.data(), int(text.size()));

  MStringSearch search;
  search.Initialize(patternText, caseSensitive);
  for (int start = -1; start <= int(text.size()) + 1; ++start)
    Check(search.Search(textText, start) == BruteForce(pattern, text, start, caseSensitive));

  // The whole input as a filter text, tested against both parts.
  MKeywordFilter filter;
  filter.Initialize(MString(chars.data(), int(chars.size())));
  bool admitsText = filter.Is(textText);
  bool admitsPattern = filter.Is(patternText);
  if (filter.GetAlternatives().IsEmpty())
    Check(admitsText && admitsPattern);
  MKeywordFilter copy(filter);
  Check(copy.Is(textText) == admitsText);
  return 0;
}
