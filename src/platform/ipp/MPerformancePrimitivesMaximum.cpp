#include "platform/ipp/MPerformancePrimitives.h"

// Its own unit, built with -O3 so the plain loop vectorises.
namespace MPerformancePrimitives
{
  void MaximumOfArrays(float const* a, float const* b, float* dst, int count)
  {
    for (int i = 0; i < count; ++i)
      dst[i] = a[i] > b[i] ? a[i] : b[i];
  }
}
