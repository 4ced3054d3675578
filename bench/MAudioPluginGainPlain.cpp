/*
 * Computes each formula sample by sample on raw float arrays and keeps nothing between calls, so a
 * caller continues a ramp by passing the next start value.
 */
#include "MAudioPluginGainPlain.h"

#include <cmath>

namespace GainPlain
{
  void GainRamp(float* left, float* right, int count, float start, float step)
  {
    for (int i = 0; i < count; ++i)
    {
      // Worked out from the index, so rounding errors do not add up. The last sample gets start +
      // (count - 1) × step, one step short of the end.
      float g = start + float(i) * step;
      left[i] *= g;
      right[i] *= g;
    }
  }

  void GainConstant(float const* inLeft, float const* inRight, float* left, float* right, int count, float gain)
  {
    for (int i = 0; i < count; ++i)
    {
      left[i] = inLeft[i] * gain;
      right[i] = inRight[i] * gain;
    }
  }

  void Pan(float const* inLeft, float const* inRight, float* outLeft, float* outRight, int count, float gain, float pan)
  {
    for (int i = 0; i < count; ++i)
    {
      float l = inLeft[i];
      float r = inRight[i];
      // Moves a share of one side to the other: at pan 0.3 and gain 1, left keeps 0.7 l and right
      // becomes r + 0.3 l, so the sum l + r is unchanged.
      if (pan >= 0)
      {
        outLeft[i] = (1 - pan) * gain * l;
        outRight[i] = gain * r + pan * gain * l;
      }
      else
      {
        outLeft[i] = gain * l - pan * gain * r;
        outRight[i] = (1 + pan) * gain * r;
      }
    }
  }

  void DryWetEqualPower(float const* dry, float* wet, int count, double from, double step)
  {
    for (int i = 0; i < count; ++i)
    {
      float a = float((from + i * step) * 1.5707963267948966);
      wet[i] = wet[i] * std::sin(a) + dry[i] * std::cos(a);
    }
  }

  void Widen(float* left, float* right, int count, float v)
  {
    // Scales so that a² + b² = 1. At v = 1, k is 0.5, giving a = 1 and b = 0, which leaves the
    // signal as it is.
    float k = 0.5f / std::sqrt(0.5f * v * v + 0.5f);
    float a = (1 + v) * k;
    float b = (1 - v) * k;
    for (int i = 0; i < count; ++i)
    {
      float l = left[i];
      float r = right[i];
      left[i] = l * a + r * b;
      right[i] = r * a + l * b;
    }
  }
} // namespace GainPlain
