/*
 * Declares stateless loops over float arrays that the caller owns and sizes. The count is the
 * number of elements handled per array, and a count of zero or less touches no samples. Results go
 * to the destination arrays, except in the threshold test and the two peak functions, which return
 * a value.
 */
#pragma once

// The competitors of the float arithmetic and ramp kernels: the same formulas as plain loops, compiled with -O3 for
// the baseline processor (whatever the compiler vectorises by itself).
namespace PlainLoops
{
  void NegI(float* values, int count);
  void CopyIncreasing(float* dst, int count, double start, double step);
  void Mod1(float* dst, float const* src, int count);
  void SubtractFrom(float* dst, float const* src, int count, float value);
  void Limit(float* dst, float const* src, int count, float low, float high);
  void MultiplyIncreasing(float* dst, float const* src, int count, double gain, double gainStep);
  // Accumulates: dst must hold valid values before the call.
  void MultiplyAdd(float* dst, float const* src, int count, float gain);
  void MultiplyAddIncreasing(float* dst, float const* src, int count, double gain, double gainStep);
  void AddThenMultiply(float* dst, float const* src, int count, float offset, float factor);
  void AddThenMultiplyAndLimit(float* dst, float const* src, int count, float offset, float factor, float low,
                               float high);
  // Overwrites dst, unlike MultiplyAdd; the added term is the constant offset.
  void MultiplyThenAdd(float* dst, float const* src, int count, float factor, float offset);
  void Multiply2Dst(float* dstA, float* dstB, float const* src, int count, float gain);
  void Multiply2DstAdd(float* dstA, float* dstB, float const* src, int count, float gain);
  void MultiplyArrays2Dst(float* dstA, float* dstB, float const* srcA, float const* srcB, int count);
  void MultiplyArrays2DstAdd(float* dstA, float* dstB, float const* srcA, float const* srcB, int count);
  void MultiplyArraysMul(float* dst, float const* srcA, float const* srcB, int count, float gain);
  void MultiplyArraysMulAdd(float* dst, float const* srcA, float const* srcB, int count, float gain);
  bool IsAboveThresholdAbs(float const* src, int count, float threshold);
  // Modifies the samples in place, and the returned peak is that of the limited values.
  float LimitNaNToZeroChannelsPeak(float* const* x, int channels, int count, float low, float high);
  float PeakMagnitudeChannels(float const* const* x, int channels, int count);
}
