/*
 * Scalar loops split each position into a table index and a fraction, then blend the neighbouring
 * samples.
 */
#include "MOscKernelsPlain.h"

namespace MOscKernelsPlain
{
  void LinearAtPositions(float const* table, float* out, float const* positions, int count)
  {
    for (int i = 0; i < count; ++i)
    {
      float const x = positions[i] * 8192.0f;
      // Truncation goes toward zero, so f lies in [0, 1) only for non-negative positions.
      int const n = static_cast<int>(x);
      float const f = x - float(n);
      // Position 1.0 gives n = 8192, which wraps to sample 0.
      float const* p = table + (n & 8191);
      out[i] = p[0] + (p[1] - p[0]) * f;
    }
  }

  void CubicAtPositions(float const* table, float* out, float const* positions, int count)
  {
    for (int i = 0; i < count; ++i)
    {
      float const x = positions[i] * 8192.0f;
      int const n = static_cast<int>(x);
      float const f = x - float(n);
      float const* p = table + (n & 8191);
      // Indices 0 and 8191 reach table[-1] and table[8193], so those guards must be filled.
      float const ym1 = p[-1], y0 = p[0], y1 = p[1], y2 = p[2];
      float const c3 = 0.5f * (3.0f * (y0 - y1) - ym1 + y2);
      float const c2 = 2.0f * y1 + ym1 - 0.5f * (5.0f * y0 + y2);
      float const c1 = 0.5f * (y1 - ym1);
      out[i] = ((c3 * f + c2) * f + c1) * f + y0;
    }
  }
} // namespace MOscKernelsPlain
