// One plain sine loop, compiled with -O3 -mavx2 -mfma -ffast-math -fopenmp-simd: the compiler calls glibc's vector
// sine (libmvec) eight lanes at a time, the public reference for the lane sine.
#include "MEnvelopeSegmentsPlain.h"

#include <cmath>

namespace MEnvelopeSegmentsPlain
{
  void VectorLibrarySine(float* out, float const* x, int count)
  {
#pragma omp simd
    for (int i = 0; i < count; ++i)
      out[i] = sinf(x[i]);
  }
}
