/*
 * Each loop works in place on the caller's buffers and keeps nothing of its own. Filter history
 * and envelope are read from and written back to the caller's storage, so a signal split into
 * consecutive blocks continues without a break.
 */
#include "MMixingModulesPlain.h"

#include <algorithm>
#include <cmath>

namespace MixingPlain
{
  void Mix(float* y, float const* x, int count, float g)
  {
    for (int i = 0; i < count; ++i)
      y[i] += x[i] * g;
  }

  void Biquads(float* samples, int count, double const* c, double* state, int sections)
  {
    for (int i = 0; i < count; ++i)
    {
      double v = samples[i];
      for (int s = 0; s < sections; ++s)
      {
        double const* k = c + 5 * s;
        double* m = state + 4 * s;
        double const y = k[0] * v + k[1] * m[0] + k[2] * m[1] + k[3] * m[2] + k[4] * m[3];
        // Older values move first: writing m[0] before this line would lose the previous input.
        m[1] = m[0];
        m[0] = v;
        m[3] = m[2];
        m[2] = y;
        v = y;
      }
      samples[i] = float(v);
    }
  }

  void Compressor(float* left, float* right, int count, float attack, float release, float threshold, float ratio,
                  float& envelope)
  {
    float e = envelope;
    float const slope = 1.0f - 1.0f / ratio;
    for (int i = 0; i < count; ++i)
    {
      float const level = std::max(std::fabs(left[i]), std::fabs(right[i]));
      e = level > e ? e + attack * (level - e) : e + release * (level - e);
      float const over = e > threshold ? std::log2(e / threshold) : 0.0f;
      // With e at 4 × threshold and ratio 4, over is 2 and slope 0.75, so g is 2^-1.5, about
      // 0.354.
      float const g = std::exp2(-over * slope);
      left[i] *= g;
      right[i] *= g;
    }
    envelope = e;
  }
} // namespace MixingPlain
