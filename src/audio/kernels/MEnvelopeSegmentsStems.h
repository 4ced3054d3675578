// Block evaluation of the envelope computer's simple segments over MEnvelopeComputerItemData (x0 = start):
//   Linear: first·x + start.                                   Stairs: first + fourth·trunc((x − x0)·third).
//   Pulses: first when trunc((x − x0)·fourth) is even, else second.
//   Saw: first + second·frac((x − x0)·third).                  Triangles: first + second·(1 − |2·frac((x − x0)·fourth) − 1|).
//   Sines: sin((x − x0)·fourth − π/2)·second + first.
// trunc is the conversion instruction (NaN and values outside the 32-bit range give −2^31). GetIncreasing writes
// out[i] = f(start + i·step), GetByIndices out[i] = f(x[i]); out may be x. Double forms compute in double; float
// forms round the record to float once and compute in float, their increasing positions made in double and rounded
// just before use (the line's increasing form computes in double throughout). Counts of 0 or less write nothing.
// Positions of the running forms are running double sums per lane; stairs and sines write them into out with the
// ramp kernels (a fill of start below a step of 1e-10, or for a NaN step) and evaluate in place. The line at given
// positions is MArray_MultiplyThenAdd_*.
// Build differences: the 8-wide builds fuse the stairs' k·h + y0, the saw's and triangles' last step, the
// triangles' 2f − 1, the sines' argument and result, and the line's start, lanes and restart; their sine blocks
// take the lane sine (float and double) and the last count mod 4 (float) or mod 2 (double) samples the library's.
// The Default build rounds every step and calls sinf, sin, floorf and floor. AVX512 runs the AVX2 code.
// [any thread, audio thread included] No allocation, no locks.
#include "audio/envelopes/MEnvelopeComputerItemData.h"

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
