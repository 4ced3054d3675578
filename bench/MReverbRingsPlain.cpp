/*
 * Holds two loops that keep no state of their own: the matrix mix adds into the caller's buffer,
 * and the vibrato hands its write index and phase back for the next block.
 */
#include "MReverbRingsPlain.h"

#include <cmath>

namespace ReverbRingsPlain
{
  void MatrixMix(float const* matrix, float const* y, float* mix, int n, int m, int stride) noexcept
  {
    for (int i = 0; i < n; ++i)
    {
      float* row = mix + i * stride;
      for (int k = 0; k < n; ++k)
      {
        float const g = matrix[i * n + k];
        float const* src = y + k * stride;
        for (int t = 0; t < m; ++t)
          row[t] += g * src[t];
      }
    }
  }

  double CubicVibrato(float* ring, int size, int& write, float const* in, float* out, int n, double phase, double step,
                      int depth) noexcept
  {
    int const mask = size - 1;
    // At sin = 1, k is size − 3 and the tap at k + 2 wraps to w − 1, the newest sample.
    double const centre = size - 3;
    int w = write;
    for (int i = 0; i < n; ++i)
    {
      float const s = std::sin(float(phase));
      phase += step;
      double const p = double(s - 1.0f) * depth + centre;
      int const k = int(p);
      float const f = float(p - k);
      float const p0 = ring[(w + k - 1) & mask], p1 = ring[(w + k) & mask], p2 = ring[(w + k + 1) & mask],
                  p3 = ring[(w + k + 2) & mask];
      // Taken before out[i] is stored, so in and out may be the same array.
      float const x = in[i];
      out[i] = p1 + f * (0.5f * (p2 - p0) + f * (p0 + 2 * p2 + 0.5f * (-5 * p1 - p3 + f * (p3 - p0 + 3 * (p1 - p2)))));
      ring[w] = x;
      w = (w + 1) & mask;
    }
    write = w;
    return phase;
  }
} // namespace ReverbRingsPlain
