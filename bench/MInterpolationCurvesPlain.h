#pragma once

// Plain -O3 loops for the baseline processor beside the curve kernels: a double Horner polynomial and a powf loop.
namespace MInterpolationCurvesPlain
{
  /// out[i] = ((c3·x + c2)·x + c1)·x + c0 in double.
  void Horner(double const* c, double* out, double const* x, int count);
  /// out[i] = powf(x[i], p).
  void Power(float p, float* out, float const* x, int count);
}
