// Curve kernels of the power-law records, one source for the three builds: plain loops over the per-sample
// functions of MInterpolationCurveValues.h, the same arithmetic as the records' Get.
#include "audio/kernels/MInterpolationCurveValues.h"
#include "audio/kernels/MKernels.h"

using namespace MKERNEL_NS;

void MKERNEL_NAME(MInterpolation_Exponential_GetIncreasing_Double)(MInterpolation::Exponential const& curve,
                                                                   double* out, double start, double step, int count)
{
  CurveValues::Exponential<double> const f(curve);
  for (int i = 0; i < count; ++i)
    out[i] = f(start + double(i) * step);
}

void MKERNEL_NAME(MInterpolation_Exponential_GetIncreasing_Float)(MInterpolation::Exponential const& curve, float* out,
                                                                  double start, double step, int count)
{
  CurveValues::Exponential<float> const f(curve);
  for (int i = 0; i < count; ++i)
    out[i] = f(float(start + double(i) * step));
}

void MKERNEL_NAME(MInterpolation_Exponential_GetByIndices_Double)(MInterpolation::Exponential const& curve,
                                                                  double* out, double const* x, int count)
{
  CurveValues::Exponential<double> const f(curve);
  for (int i = 0; i < count; ++i)
    out[i] = f(x[i]);
}

void MKERNEL_NAME(MInterpolation_Exponential_GetByIndices_Float)(MInterpolation::Exponential const& curve, float* out,
                                                                 float const* x, int count)
{
  CurveValues::Exponential<float> const f(curve);
  for (int i = 0; i < count; ++i)
    out[i] = f(x[i]);
}

void MKERNEL_NAME(MInterpolation_DoubleExponential_GetByIndices_Double)(MInterpolation::DoubleExponential const& curve,
                                                                        double* out, double const* x, int count)
{
  CurveValues::Halves<CurveValues::Exponential, MInterpolation::DoubleExponential> const f(curve);
  for (int i = 0; i < count; ++i)
    out[i] = f(x[i]);
}

void MKERNEL_NAME(MInterpolation_DoubleExponential_GetByIndices_Float)(MInterpolation::DoubleExponential const& curve,
                                                                       float* out, float const* x, int count)
{
  CurveValues::Halves<CurveValues::Exponential, MInterpolation::DoubleExponential> const f(curve);
  for (int i = 0; i < count; ++i)
    out[i] = float(f(double(x[i])));
}
