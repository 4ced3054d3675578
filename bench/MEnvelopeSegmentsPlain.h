#pragma once

// Plain -O3 loops of the envelope segment formulas and of the library's elementary functions, compiled for the
// baseline processor: the competition of the segment kernels and of their lanes.
#include "audio/envelopes/MEnvelopeComputerItemData.h"

namespace MEnvelopeSegmentsPlain
{
  /// out[i] = f(x[i]) for the segment kind k (0 line, 1 stairs, 2 pulses, 3 saw, 4 triangles, 5 sines), in float.
  void Segment(int kind, MEnvelopeComputerItemData const& d, float* out, float const* x, int count);
  /// out[i] = f(x[i]) of one library function (0 sinf, 1 expf, 2 logf, 3 powf(x, 1.7)).
  void Library(int function, float* out, float const* x, int count);
  /// out[i] = sinf(x[i]) compiled for AVX2 with fast-math and OpenMP SIMD, so glibc's vector sine runs.
  void VectorLibrarySine(float* out, float const* x, int count);
}
