/*
 * Computes each ramp sample from its index, so rounding does not build up, and hands out one
 * shared setter through its abstract base.
 */
#include "MParameterPlain.h"

#include <cmath>

namespace ParameterPlain
{
  void LinearRamp(float* out, int count, double start, double step, double minimum, double maximum)
  {
    for (int i = 0; i < count; ++i)
      out[i] = float(minimum + (start + i * step) * (maximum - minimum));
  }

  void GainRamp(float* left, float* right, int count, double fromDb, double toDb)
  {
    double start = std::pow(10.0, fromDb / 20.0);
    double end = std::pow(10.0, toDb / 20.0);
    // Dividing by count leaves the last sample one step short of end, where the next block's ramp
    // can start.
    double step = (end - start) / count;
    for (int i = 0; i < count; ++i)
    {
      float g = float(start + i * step);
      left[i] *= g;
      right[i] *= g;
    }
  }
}

namespace ParameterPlain
{
  namespace
  {
    struct Store final : VirtualStore
    {
      void Set(double value) noexcept override { Value = value; }
    };
  }

  VirtualStore& MakeVirtualStore()
  {
    // Built on the first call and shared by all callers, so the returned reference outlives the
    // call.
    static Store store;
    return store;
  }
}
