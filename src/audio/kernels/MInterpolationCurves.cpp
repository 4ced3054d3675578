// Curve kernels of the polynomial records, one source for the three builds: plain loops over the per-sample
// functions of MInterpolationCurveValues.h, the same arithmetic as the records' Get.
#include "audio/kernels/MInterpolationCurveValues.h"
#include "audio/kernels/MKernels.h"

namespace MKERNEL_NS
{
  namespace
  {
    template<template<typename> class Curve, typename T>
    void Increasing(typename Curve<T>::Record const& record, T* out, double start, double step, int count)
    {
      Curve<T> const f(record);
      for (int i = 0; i < count; ++i)
        out[i] = f(T(start + double(i) * step));
    }

    template<template<typename> class Curve, typename T>
    void ByIndices(typename Curve<T>::Record const& record, T* out, T const* x, int count)
    {
      Curve<T> const f(record);
      for (int i = 0; i < count; ++i)
        out[i] = f(x[i]);
    }
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

#define MINTERPOLATION_DEFINITIONS(Curve)                                                                              \
  void MKERNEL_NAME(MInterpolation_##Curve##_GetIncreasing_Double)(MInterpolation::Curve const& curve, double* out,   \
                                                                    double start, double step, int count)              \
  {                                                                                                                    \
    Increasing<CurveValues::Curve, double>(curve, out, start, step, count);                                            \
  }                                                                                                                    \
  void MKERNEL_NAME(MInterpolation_##Curve##_GetIncreasing_Float)(MInterpolation::Curve const& curve, float* out,     \
                                                                   double start, double step, int count)               \
  {                                                                                                                    \
    Increasing<CurveValues::Curve, float>(curve, out, start, step, count);                                             \
  }                                                                                                                    \
  void MKERNEL_NAME(MInterpolation_##Curve##_GetByIndices_Double)(MInterpolation::Curve const& curve, double* out,    \
                                                                   double const* x, int count)                         \
  {                                                                                                                    \
    ByIndices<CurveValues::Curve, double>(curve, out, x, count);                                                       \
  }                                                                                                                    \
  void MKERNEL_NAME(MInterpolation_##Curve##_GetByIndices_Float)(MInterpolation::Curve const& curve, float* out,      \
                                                                  float const* x, int count)                           \
  {                                                                                                                    \
    ByIndices<CurveValues::Curve, float>(curve, out, x, count);                                                        \
  }

MINTERPOLATION_DEFINITIONS(Quadratic)
MINTERPOLATION_DEFINITIONS(Cubic)
MINTERPOLATION_DEFINITIONS(BezierQuadratic)
MINTERPOLATION_DEFINITIONS(FourthOrder)
#undef MINTERPOLATION_DEFINITIONS

void MKERNEL_NAME(MInterpolation_DoubleFourthOrder_GetByIndices_Double)(MInterpolation::DoubleFourthOrder const& curve,
                                                                        double* out, double const* x, int count)
{
  CurveValues::Halves<CurveValues::FourthOrder, MInterpolation::DoubleFourthOrder> const f(curve);
  for (int i = 0; i < count; ++i)
    out[i] = f(x[i]);
}

void MKERNEL_NAME(MInterpolation_DoubleFourthOrder_GetByIndices_Float)(MInterpolation::DoubleFourthOrder const& curve,
                                                                       float* out, float const* x, int count)
{
  CurveValues::Halves<CurveValues::FourthOrder, MInterpolation::DoubleFourthOrder> const f(curve);
  for (int i = 0; i < count; ++i)
    out[i] = float(f(double(x[i])));
}
