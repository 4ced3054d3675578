#pragma once

// Our stand-in for the performance-primitives library: its start-up, its denormal switches and its array routines.
// A count of 0 or less does nothing. [any thread, audio thread included] No allocation, no locks.

#include <cstring>

namespace MPerformancePrimitives
{
  /// The status every routine here reports on success.
  inline constexpr int StatusOk = 0;

  /// Start-up: picks the processor-specific code. The routines here are plain code, and the vectorised kernels select
  /// their builds themselves, so this only reports success. Safe to call any number of times.
  int Init() noexcept;

  /// Switches denormals-are-zero (MXCSR bit 6) on (nonzero) or off for the calling thread only; returns StatusOk.
  int SetDenormAreZeros(int on) noexcept;

  /// Switches flush-to-zero (MXCSR bit 15) on (nonzero) or off for the calling thread only; when previous is not
  /// null it receives the state before the call (1 on, 0 off). Returns StatusOk.
  int SetFlushToZero(int on, unsigned* previous) noexcept;


  /// dst[i] = src[i]; overlapping arrays are allowed (the copy behaves as if through a temporary). Inline: block
  /// code copies short channels, where a call layer costs as much as the copy.
  inline void Copy(float const* src, float* dst, int count)
  {
    if (count > 0 && src != dst)
      std::memmove(dst, src, sizeof(float) * static_cast<unsigned>(count));
  }
  /// dst[i] = src[i] for doubles; overlapping arrays are allowed, as for floats.
  inline void Copy(double const* src, double* dst, int count)
  {
    if (count > 0 && src != dst)
      std::memmove(dst, src, sizeof(double) * static_cast<unsigned>(count));
  }
  /// In place: every element below `level` becomes `level`. -0 is not below 0, and NaN is never below anything, so
  /// both stay as they are.
  void ThresholdLessThanInPlace(float* values, int count, float level);
  /// In place: every element above `level` becomes `level`; NaN is never above anything and stays.
  void ThresholdGreaterThanInPlace(float* values, int count, float level);
  /// dst[i] = max(a[i], b[i]) (b[i] where a[i] is NaN); dst may be a or b.
  void MaximumOfArrays(float const* a, float const* b, float* dst, int count);

  // Symmetric windows over count points (M = count − 1), multiplied into the values in place; the weights are
  // computed in double and the products rounded to float. Fewer than 2 points: nothing.
  /// Hann: 0.5 − 0.5·cos(2πi/M).
  void WinHann(float* values, int count);
  /// Blackman (standard, α = −0.16): 0.42 − 0.5·cos(2πi/M) + 0.08·cos(4πi/M).
  void WinBlackmanStd(float* values, int count);
  /// Bartlett: 2i/M up to the middle, 2 − 2i/M after it.
  void WinBartlett(float* values, int count);

  /// In place: srcDst[i] = src[i]·srcDst[i], each product rounded once to float (no fused operation, so every build
  /// and caller gets the same bits). src may equal srcDst (squares); other overlaps are not allowed.
  void MultiplyInPlace(float const* src, float* srcDst, int count);

  // Interleaved complex floats (re, im), `count` complex values. Each product (re·re − im·im, re·im + im·re) rounds
  // every multiplication and the sum once, no fused operation.
  /// dst[k] = a[k]·b[k]; dst may be a or b.
  void ComplexMultiply(float const* a, float const* b, float* dst, int count);
  /// srcDst[k] += a[k]·b[k]; srcDst may not overlap a or b.
  void ComplexAddProduct(float const* a, float const* b, float* srcDst, int count);

  /// The smallest and the largest value in one pass (NaN values are never chosen; both 0 for a count below 1).
  void MinMax(float const* src, int count, float* minimum, float* maximum);

  /// dst[i] = src[i]^exponent in single precision: the power taken in double and rounded once, so every element
  /// is within one unit in the last place of the exact value (NaN for a negative base and a fractional exponent).
  /// dst may be src.
  void Power(float const* src, float exponent, float* dst, int count);

  // Four-byte pixel images: `width` pixels of 4 bytes per row, rows `step` bytes apart. Nothing for an empty region.
  /// Copies a width x height region row by row; source and destination may overlap (the rows are taken in the
  /// order that reads every source row before it is overwritten, and each row is moved as if through a temporary).
  void CopyImage4(void const* src, long long srcStep, void* dst, long long dstStep, int width, int height) noexcept;
  /// Sets every pixel of a width x height region to the four bytes `value`.
  void SetImage4(unsigned char const value[4], void* dst, long long dstStep, int width, int height) noexcept;
}
