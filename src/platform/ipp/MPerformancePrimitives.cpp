#include "platform/ipp/MPerformancePrimitives.h"

#include "platform/processor/MProcessor.h"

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

  void MultiplyInPlace(float const* src, float* srcDst, int count)
  {
    for (int i = 0; i < count; ++i)
      srcDst[i] = src[i] * srcDst[i];
  }
}
