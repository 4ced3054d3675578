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
    if (previous)
      *previous = MPlatform::IsFlushToZero() ? 1u : 0u;
    MPlatform::SetFlushToZero(on != 0);
    return StatusOk;
  }

  void Copy(float const* src, float* dst, int count)
  {
    if (count > 0 && src != dst)
      std::memmove(dst, src, sizeof(float) * static_cast<unsigned>(count));
  }

  void Copy(double const* src, double* dst, int count)
  {
    if (count > 0 && src != dst)
      std::memmove(dst, src, sizeof(double) * static_cast<unsigned>(count));
  }

  void ThresholdLessThanInPlace(float* values, int count, float level)
  {
    for (int i = 0; i < count; ++i)
      if (values[i] < level)
        values[i] = level;
  }

  namespace
  {
    constexpr double TwoPi = 6.283185307179586;

    template<class Weight>
    void MultiplyWindow(float* values, int count, Weight const& weight)
    {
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
    MultiplyWindow(values, count, [](int i, double m) {
      return 0.42 - 0.5 * std::cos(TwoPi * i / m) + 0.08 * std::cos(2 * TwoPi * i / m);
    });
  }

  void WinBartlett(float* values, int count)
  {
    MultiplyWindow(values, count, [](int i, double m) { return i <= m / 2 ? 2 * i / m : 2 - 2 * i / m; });
  }

  void MultiplyInPlace(float const* src, float* srcDst, int count)
  {
    for (int i = 0; i < count; ++i)
      srcDst[i] = src[i] * srcDst[i];
  }
}
