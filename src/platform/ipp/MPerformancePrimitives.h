#pragma once

// Our stand-in for the performance-primitives library's array routines. A count of 0 or less does nothing.
// [any thread, audio thread included] No allocation, no locks.
namespace MPerformancePrimitives
{
  /// dst[i] = src[i]; overlapping arrays are allowed (the copy behaves as if through a temporary).
  void Copy(float const* src, float* dst, int count);
  /// dst[i] = src[i] for doubles; overlapping arrays are allowed, as for floats.
  void Copy(double const* src, double* dst, int count);
  /// In place: every element below `level` becomes `level`. -0 is not below 0, and NaN is never below anything, so
  /// both stay as they are.
  void ThresholdLessThanInPlace(float* values, int count, float level);
}
