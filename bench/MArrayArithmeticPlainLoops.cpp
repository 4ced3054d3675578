// Plain loops of the float arithmetic formulas; this file is compiled with -O3 (see CMakeLists.txt).
#include "MArrayArithmeticPlainLoops.h"

#include <cmath>

namespace PlainLoops
{
  // Works in place: the sign flips, so 0.0 becomes -0.0, and a NaN stays NaN.
  void NegI(float* values, int count)
  {
    for (int i = 0; i < count; ++i)
      values[i] = -values[i];
  }

  // Each value is computed from the index, not by adding step to the previous one, so rounding
  // errors do not build up along the array. The sum stays in double until the final cast. With
  // start 1 and step 0.5 the output is 1, 1.5, 2; the value start + count * step is not written.
  void CopyIncreasing(float* dst, int count, double start, double step)
  {
    for (int i = 0; i < count; ++i)
      dst[i] = float(start + i * step);
  }

  // Floor rounds towards minus infinity, so negative input wraps upwards: -0.25 - (-1) gives 0.75,
  // and 2.75 gives 0.75 too. A tiny negative value such as -1e-9 rounds to exactly 1.0.
  void Mod1(float* dst, float const* src, int count)
  {
    for (int i = 0; i < count; ++i)
      dst[i] = src[i] - std::floor(src[i]);
  }

  void SubtractFrom(float* dst, float const* src, int count, float value)
  {
    for (int i = 0; i < count; ++i)
      dst[i] = value - src[i];
  }

  void Limit(float* dst, float const* src, int count, float low, float high)
  {
    for (int i = 0; i < count; ++i)
    {
      // The upper bound is applied first, so low wins if the bounds are crossed. A NaN fails the
      // comparison and becomes high.
      float m = src[i] < high ? src[i] : high;
      dst[i] = m > low ? m : low;
    }
  }

  // The ramp is evaluated in double and rounded to float before the product, so the multiplication
  // itself is done in float.
  void MultiplyIncreasing(float* dst, float const* src, int count, double gain, double gainStep)
  {
    for (int i = 0; i < count; ++i)
      dst[i] = float(gain + i * gainStep) * src[i];
  }

  void MultiplyAdd(float* dst, float const* src, int count, float gain)
  {
    for (int i = 0; i < count; ++i)
      dst[i] += src[i] * gain;
  }

  void MultiplyAddIncreasing(float* dst, float const* src, int count, double gain, double gainStep)
  {
    for (int i = 0; i < count; ++i)
      dst[i] += float(gain + i * gainStep) * src[i];
  }

  // The offset is scaled as well: 2 with offset 1 and factor 3 gives 9, where MultiplyThenAdd
  // gives 7.
  void AddThenMultiply(float* dst, float const* src, int count, float offset, float factor)
  {
    for (int i = 0; i < count; ++i)
      dst[i] = (src[i] + offset) * factor;
  }

  void AddThenMultiplyAndLimit(float* dst, float const* src, int count, float offset, float factor, float low,
                               float high)
  {
    for (int i = 0; i < count; ++i)
    {
      float v = (src[i] + offset) * factor;
      float m = v < high ? v : high;
      dst[i] = m > low ? m : low;
    }
  }

  void MultiplyThenAdd(float* dst, float const* src, int count, float factor, float offset)
  {
    for (int i = 0; i < count; ++i)
      dst[i] = src[i] * factor + offset;
  }

  void Multiply2Dst(float* dstA, float* dstB, float const* src, int count, float gain)
  {
    for (int i = 0; i < count; ++i)
    {
      // Taking the product before either write keeps dstB right even when dstA is src itself.
      float p = src[i] * gain;
      dstA[i] = p;
      dstB[i] = p;
    }
  }

  void Multiply2DstAdd(float* dstA, float* dstB, float const* src, int count, float gain)
  {
    for (int i = 0; i < count; ++i)
    {
      float p = src[i] * gain;
      dstA[i] += p;
      dstB[i] += p;
    }
  }

  void MultiplyArrays2Dst(float* dstA, float* dstB, float const* srcA, float const* srcB, int count)
  {
    for (int i = 0; i < count; ++i)
    {
      float p = srcA[i] * srcB[i];
      dstA[i] = p;
      dstB[i] = p;
    }
  }

  void MultiplyArrays2DstAdd(float* dstA, float* dstB, float const* srcA, float const* srcB, int count)
  {
    for (int i = 0; i < count; ++i)
    {
      float p = srcA[i] * srcB[i];
      dstA[i] += p;
      dstB[i] += p;
    }
  }

  // Evaluated from the left, gain is applied to srcA first, so swapping the arrays can change the
  // last bit of a result.
  void MultiplyArraysMul(float* dst, float const* srcA, float const* srcB, int count, float gain)
  {
    for (int i = 0; i < count; ++i)
      dst[i] = srcA[i] * gain * srcB[i];
  }

  void MultiplyArraysMulAdd(float* dst, float const* srcA, float const* srcB, int count, float gain)
  {
    for (int i = 0; i < count; ++i)
      dst[i] += srcA[i] * gain * srcB[i];
  }

  // A magnitude equal to the threshold counts, and the loop stops at the first hit. NaN fails the
  // comparison, and an empty array gives false.
  bool IsAboveThresholdAbs(float const* src, int count, float threshold)
  {
    for (int i = 0; i < count; ++i)
      if (std::fabs(src[i]) >= threshold)
        return true;
    return false;
  }

  float LimitNaNToZeroChannelsPeak(float* const* x, int channels, int count, float low, float high)
  {
    float peak = 0.0f;
    // Null channel pointers are skipped and add nothing to the peak.
    for (int c = 0; c < channels; ++c)
      if (float* channel = x[c])
        for (int i = 0; i < count; ++i)
        {
          float const v = channel[i];
          float const m = v < high ? v : high;
          // Only NaN differs from itself, so this test catches it; without it NaN would come out
          // of the limiter as high. With limits -1 and 1, the samples NaN, 3, -0.5 become 0, 1,
          // -0.5 and the peak is 1.
          float const y = v == v ? (m > low ? m : low) : 0.0f;
          channel[i] = y;
          peak = std::fabs(y) > peak ? std::fabs(y) : peak;
        }
    return peak;
  }

  float PeakMagnitudeChannels(float const* const* x, int channels, int count)
  {
    float peak = 0.0f;
    for (int c = 0; c < channels; ++c)
      if (float const* channel = x[c])
        for (int i = 0; i < count; ++i)
          peak = std::fabs(channel[i]) > peak ? std::fabs(channel[i]) : peak;
    // NaN samples never raise the peak, because comparisons with them are false. The result is 0
    // when there is nothing to read.
    return peak;
  }
}
