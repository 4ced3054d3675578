// Block evaluation of the curve records of audio/envelopes/MInterpolation.h: Quadratic, Cubic, BezierQuadratic (records
// whose `linear` flag is clear; a linear record goes to the Quadratic kernels), FourthOrder and Exponential in four
// forms each, DoubleFourthOrder and DoubleExponential by positions only (their increasing series are split by the
// caller into two calls on the halves). GetIncreasing writes out[i] = f(start + i·step), GetByIndices out[i] = f(x[i]);
// out may be x. Counts of 0 or less write nothing.
// - Quadratic: (a·x + b)·x + c, in float with float coefficients and float positions for float output.
// - Bezier: t = √max(x·l + r, 0)·(1/l) + tOffset, y = (a·t + b)·t + c; Cubic: Horner; FourthOrder:
//   (a1·X + a0) + X²·((a3·X + a2) + a4·X²) with X = max(x + offset, 0) (GetIncreasing adds the offset to start
//   once); DoubleFourthOrder: the half below or from `split`, (a1·X + a0) + X²·((a4·X² + a2) + a3·X). All in
//   double for both outputs, a float result rounded once.
// - Exponential: y = base + range·(1 − max(1 − v^p, 0)^invP) with v = max((x + offset)·scale, 0), so positions
//   before the start and NaN give `base`; float output in float with float fields, powf/pow per sample in the Default
//   build. The running form writes the ramp (or a fill of start below a step of 1e-10) into out and evaluates in
//   place. DoubleExponential: the same per half, in double with the library pow in every build.
// Running positions are double sums per lane group (start + k·step, then + width·step; the tail restarts at
// start + i·step). Build differences: the 8-wide builds fuse every product that is added at once (the fourth-order
// single samples only their last step), start their lane groups and tails fused, and take the lane power in the
// Exponential's vector blocks (the last count mod 4 float or mod 2 double samples call powf or pow). AVX512 runs the
// AVX2 code.
// [any thread, audio thread included] No allocation, no locks.
#include "audio/envelopes/MInterpolation.h"

#define MINTERPOLATION_BY_INDICES(Curve)                                                                               \
  MKERNEL(MInterpolation_##Curve##_GetByIndices_Double, void,                                                          \
          (MInterpolation::Curve const& curve, double* out, double const* x, int count), (curve, out, x, count))       \
  MKERNEL(MInterpolation_##Curve##_GetByIndices_Float, void,                                                           \
          (MInterpolation::Curve const& curve, float* out, float const* x, int count), (curve, out, x, count))
#define MINTERPOLATION_INCREASING(Curve)                                                                               \
  MKERNEL(MInterpolation_##Curve##_GetIncreasing_Double, void,                                                         \
          (MInterpolation::Curve const& curve, double* out, double start, double step, int count),                     \
          (curve, out, start, step, count))                                                                            \
  MKERNEL(MInterpolation_##Curve##_GetIncreasing_Float, void,                                                          \
          (MInterpolation::Curve const& curve, float* out, double start, double step, int count),                      \
          (curve, out, start, step, count))

MINTERPOLATION_INCREASING(Quadratic)
MINTERPOLATION_BY_INDICES(Quadratic)
MINTERPOLATION_INCREASING(Cubic)
MINTERPOLATION_BY_INDICES(Cubic)
MINTERPOLATION_INCREASING(BezierQuadratic)
MINTERPOLATION_BY_INDICES(BezierQuadratic)
MINTERPOLATION_INCREASING(FourthOrder)
MINTERPOLATION_BY_INDICES(FourthOrder)
MINTERPOLATION_BY_INDICES(DoubleFourthOrder)
MINTERPOLATION_INCREASING(Exponential)
MINTERPOLATION_BY_INDICES(Exponential)
MINTERPOLATION_BY_INDICES(DoubleExponential)
#undef MINTERPOLATION_INCREASING
#undef MINTERPOLATION_BY_INDICES
