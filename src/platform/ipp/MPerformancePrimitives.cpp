/*
 * Runs scalar loops over the caller's float arrays and forwards the two denormal switches to the
 * processor layer. The three windows share one helper that takes the weight formula as a callable;
 * the other array routines stand alone. No state is kept here, but the switches change how later
 * arithmetic on the calling thread treats denormals.
 */
#include "platform/ipp/MPerformancePrimitives.h"

#include "platform/processor/MProcessor.h"

#include <cmath>
#include <cstring>

namespace MPerformancePrimitives
{
  int Init() noexcept
  {
    return StatusOk;
  }

  int SetDenormAreZeros(int on) noexcept
  {
    MPlatform::SetDenormalsAreZero(on != 0);
    return StatusOk;
  }

  int SetFlushToZero(int on, unsigned* previous) noexcept
  {
    // Read before the switch below, or the caller would get the new state and could not restore
    // the old one.
    if (previous)
      *previous = MPlatform::IsFlushToZero() ? 1u : 0u;
    MPlatform::SetFlushToZero(on != 0);
    return StatusOk;
  }

  void ThresholdLessThanInPlace(float* values, int count, float level)
  {
    // Every value read and written (NaN and values at or above the level kept), so the loop vectorises.
    for (int i = 0; i < count; ++i)
    {
      float const v = values[i];
      values[i] = v < level ? level : v;
    }
  }

  void ThresholdGreaterThanInPlace(float* values, int count, float level)
  {
    for (int i = 0; i < count; ++i)
    {
      // A comparison with NaN is false, so a NaN value stays, and a NaN level changes nothing.
      float const v = values[i];
      values[i] = v > level ? level : v;
    }
  }

  namespace
  {
    constexpr double TwoPi = 6.283185307179586;

    template<class Weight>
    void MultiplyWindow(float* values, int count, Weight const& weight)
    {
      // One point would make m zero and the weights divide by it.
      if (count < 2)
        return;
      double const m = count - 1;
      for (int i = 0; i < count; ++i)
        values[i] = static_cast<float>(values[i] * weight(i, m));
    }
  }

  void WinHann(float* values, int count)
  {
    MultiplyWindow(values, count, [](int i, double m) { return 0.5 - 0.5 * std::cos(TwoPi * i / m); });
  }

  void WinBlackmanStd(float* values, int count)
  {
    // The ends get 0.42 - 0.5 + 0.08 = 0, the middle of an odd count 0.42 + 0.5 + 0.08 = 1.
    MultiplyWindow(values, count, [](int i, double m) {
      return 0.42 - 0.5 * std::cos(TwoPi * i / m) + 0.08 * std::cos(2 * TwoPi * i / m);
    });
  }

  void WinBartlett(float* values, int count)
  {
    // For 5 points m is 4 and the weights are 0, 0.5, 1, 0.5, 0.
    MultiplyWindow(values, count, [](int i, double m) { return i <= m / 2 ? 2 * i / m : 2 - 2 * i / m; });
  }

  void MultiplyInPlace(float const* src, float* srcDst, int count)
  {
    for (int i = 0; i < count; ++i)
      srcDst[i] = src[i] * srcDst[i];
  }

  void ComplexMultiply(float const* a, float const* b, float* dst, int count)
  {
    for (int k = 0; k < count; ++k)
    {
      // All four parts are read before either store, which lets dst be a or b.
      float const ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
      dst[2 * k] = ar * br - ai * bi;
      dst[2 * k + 1] = ar * bi + ai * br;
    }
  }

  void ComplexAddProduct(float const* a, float const* b, float* srcDst, int count)
  {
    for (int k = 0; k < count; ++k)
    {
      float const ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
      srcDst[2 * k] += ar * br - ai * bi;
      srcDst[2 * k + 1] += ar * bi + ai * br;
    }
  }

  void MinMax(float const* src, int count, float* minimum, float* maximum)
  {
    float lo = 0.0f, hi = 0.0f;
    bool any = false;
    for (int i = 0; i < count; ++i)
    {
      float const v = src[i];
      // Only NaN differs from itself.
      if (v != v)
        continue;
      if (!any)
      {
        // The first number seeds both bounds, so the initial zeros survive only when there is
        // none.
        lo = hi = v;
        any = true;
      }
      else if (v < lo)
        lo = v;
      else if (v > hi)
        hi = v;
    }
    if (minimum)
      *minimum = lo;
    if (maximum)
      *maximum = hi;
  }

  void Power(float const* src, float exponent, float* dst, int count)
  {
    double const e = exponent;
    for (int i = 0; i < count; ++i)
      dst[i] = static_cast<float>(std::pow(static_cast<double>(src[i]), e));
  }
}
