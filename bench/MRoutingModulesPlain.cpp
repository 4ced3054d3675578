/*
 * Three independent loops over caller-owned arrays: Blend updates y in place, Sines derives each
 * phase from the index so rounding does not build up, and a zero count touches nothing.
 */
#include "MRoutingModulesPlain.h"

#include <cmath>

namespace RoutingPlain
{
  void Blend(float* y, float const* s, int count, float m, float w)
  {
    for (int i = 0; i < count; ++i)
      y[i] = y[i] * m + s[i] * w;
  }

  void Sines(float* y, int count, float x0, float dx)
  {
    for (int i = 0; i < count; ++i)
      y[i] = std::sin(x0 + float(i) * dx);
  }

  void Gain(float const* inLeft, float const* inRight, float* left, float* right, int count, float g)
  {
    for (int i = 0; i < count; ++i)
    {
      left[i] = inLeft[i] * g;
      right[i] = inRight[i] * g;
    }
  }
} // namespace RoutingPlain
