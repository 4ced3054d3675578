/*
 * Steps a 48-bit linear congruential state once per sample and scales each draw by a decaying
 * exponential.
 */
#include "MRSProcessorsPlain.h"

#include <cmath>

namespace RSProcessorsPlain
{
  std::vector<float> NoiseEnvelope(int n, float k, std::uint32_t seed)
  {
    // Sample 0 stays zero, and n of 0 or less still returns one zero.
    std::vector<float> h(static_cast<std::size_t>(n > 0 ? n : 1), 0.0f);
    std::uint64_t state = seed;
    double const inverse = 1.0 / double(n);
    for (int i = 1; i < n; ++i)
    {
      state = (state * 0x5DEECE66Dull + 11) & 0xFFFFFFFFFFFFull;
      std::uint32_t const r = std::uint32_t(state >> 16);
      // Word 0xFFFFFFFF would scale to 1, so 0 replaces it.
      double const v = (r == 0xFFFFFFFFu ? 0u : r) * 4.656612874161595e-10 - 1.0;
      h[std::size_t(i)] = float(v * std::exp(-6.907755278982137 * std::pow(double(i) * inverse, double(k))));
    }
    return h;
  }
} // namespace RSProcessorsPlain
