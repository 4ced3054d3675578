#include "MReverbPlain.h"

#include <algorithm>
#include <cstdint>

namespace ReverbPlain
{
  double DrawsAndSort(unsigned seed, int draws, int* values, int count, int sorts)
  {
    std::uint64_t state = seed;
    double sum = 0.0;
    for (int i = 0; i < draws; ++i)
    {
      state = (state * 0x5DEECE66Dull + 11) & ((std::uint64_t(1) << 48) - 1);
      std::uint32_t const r = std::uint32_t(state >> 16);
      double const x = r * 4.656612874161595e-10 - 1.0;
      sum += x;
      values[i % count] = int(r >> 8);
      if (i % count == count - 1 && sorts > 0)
      {
        std::stable_sort(values, values + count);
        --sorts;
      }
    }
    return sum;
  }
} // namespace ReverbPlain
