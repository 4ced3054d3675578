/*
 * In-place loops that overwrite each of count values with its curve, so a second call would shape
 * already shaped values.
 */
#include "MValuePlainLoops.h"

#include <cmath>

namespace MValuePlain
{
  void Square(float* p, int count, float range, float minimum)
  {
    for (int i = 0; i < count; ++i)
      p[i] = (p[i] * p[i]) * range + minimum;
  }

  void Fourth(float* p, int count, float range, float minimum)
  {
    for (int i = 0; i < count; ++i)
    {
      float x = p[i] * p[i];
      p[i] = (x * x) * range + minimum;
    }
  }

  void Bipolar(float* p, int count, float range, float minimum)
  {
    for (int i = 0; i < count; ++i)
    {
      // Multiplying by fabs keeps the sign a square would lose: 0.25 gives y = -0.5, then 0.375
      // before scaling.
      double y = 2 * double(p[i]) - 1;
      p[i] = float(y * std::fabs(y) * 0.5 + 0.5) * range + minimum;
    }
  }

  void Exponential(float* p, int count, float logMinimum, float logMaximum)
  {
    // Input 0 yields exp(logMinimum) and 1 yields exp(logMaximum), so the limits are natural
    // logarithms.
    for (int i = 0; i < count; ++i)
      p[i] = expf(p[i] * (logMaximum - logMinimum) + logMinimum);
  }
}
