// Plain loops of the curve benchmark, compiled -O3 for the baseline processor.
#include "MInterpolationCurvesPlain.h"

#include <cmath>

namespace MInterpolationCurvesPlain
{
  void Horner(double const* c, double* out, double const* x, int count)
  {
    for (int i = 0; i < count; ++i)
      out[i] = ((c[0] * x[i] + c[1]) * x[i] + c[2]) * x[i] + c[3];
  }

  void Power(float p, float* out, float const* x, int count)
  {
    for (int i = 0; i < count; ++i)
      out[i] = powf(x[i], p);
  }
}
