#pragma once

// Plain loops of the value kernels' formulas, compiled -O3 for the baseline processor in their own unit, so the
// compiler cannot fold them into the benchmark loop.

namespace MValueKernelsPlain
{
  void MultiplyThenAddFloat(float* dst, float const* src, int count, float factor, float offset);
  void MultiplyThenAddDouble(double* dst, double const* src, int count, double factor, double offset);
  void Sqr4Float(float* dst, float const* src, int count);
  void Sqr4Double(double* dst, double const* src, int count);
  void CopyIncreasingFloat(float* dst, int count, double start, double step);
} // namespace MValueKernelsPlain
