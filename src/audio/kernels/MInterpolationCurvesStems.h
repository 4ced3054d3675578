// Block evaluation of the curve records of audio/MInterpolation.h: Quadratic, Cubic, BezierQuadratic (records whose
// `linear` flag is clear; a linear record goes to the Quadratic kernels), FourthOrder and Exponential in four forms
// each, DoubleFourthOrder and DoubleExponential by positions only (their increasing series are split by the caller
// into two calls on the halves). Values are the records' Get formulas, positions before a record's own start and
// NaN clamped as Get clamps them. GetIncreasing writes out[i] = f(start + i·step), GetByIndices out[i] = f(x[i]);
// out may be x. Double forms compute in double; float forms round the record to float once and compute in float,
// increasing positions made in double and rounded just before use; the two-halved curves choose the half and
// evaluate in double, rounding the result once. Counts of 0 or less write nothing.
// [any thread, audio thread included] No allocation, no locks. Plain loops in every build for now.
#include "audio/MInterpolation.h"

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
