// Block evaluation of the envelope computer's simple segments over MEnvelopeComputerItemData (x0 = start):
//   Linear: first·x + start.                                   Stairs: first + fourth·trunc((x − x0)·third).
//   Pulses: first when trunc((x − x0)·fourth) is even, else second.
//   Saw: first + second·frac((x − x0)·third).                  Triangles: first + second·(1 − |2·frac((x − x0)·fourth) − 1|).
//   Sines: sin((x − x0)·fourth − π/2)·second + first.
// trunc is the conversion instruction (NaN and values outside the 32-bit range give −2^31). GetIncreasing writes
// out[i] = f(start + i·step), GetByIndices out[i] = f(x[i]); out may be x. Double forms compute in double; float
// forms round the record to float once and compute in float, their increasing positions made in double and rounded
// just before use (the line's increasing form computes in double throughout). Counts of 0 or less write nothing.
// [any thread, audio thread included] No allocation, no locks. Plain loops in every build for now.
#include "audio/MEnvelopeComputerItemData.h"

#define MENVELOPE_SEGMENT_KERNELS(Kind)                                                                                \
  MKERNEL(MEnvelope_Item##Kind##_GetIncreasing_Double, void,                                                           \
          (MEnvelopeComputerItemData const& data, double* out, double start, double step, int count),                  \
          (data, out, start, step, count))                                                                             \
  MKERNEL(MEnvelope_Item##Kind##_GetIncreasing_Float, void,                                                            \
          (MEnvelopeComputerItemData const& data, float* out, double start, double step, int count),                   \
          (data, out, start, step, count))                                                                             \
  MKERNEL(MEnvelope_Item##Kind##_GetByIndices_Double, void,                                                            \
          (MEnvelopeComputerItemData const& data, double* out, double const* x, int count), (data, out, x, count))     \
  MKERNEL(MEnvelope_Item##Kind##_GetByIndices_Float, void,                                                             \
          (MEnvelopeComputerItemData const& data, float* out, float const* x, int count), (data, out, x, count))

MENVELOPE_SEGMENT_KERNELS(Linear)
MENVELOPE_SEGMENT_KERNELS(Stairs)
MENVELOPE_SEGMENT_KERNELS(Pulses)
MENVELOPE_SEGMENT_KERNELS(Saw)
MENVELOPE_SEGMENT_KERNELS(Triangles)
MENVELOPE_SEGMENT_KERNELS(Sines)
#undef MENVELOPE_SEGMENT_KERNELS
