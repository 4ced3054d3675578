#include "platform/ipp/MPerformancePrimitives.h"

#include <cstring>

namespace MPerformancePrimitives
{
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
}
