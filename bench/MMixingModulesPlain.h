#pragma once

// Plain scalar loops the mixing modules are measured against, in a unit of their own compiled at -O3 so the compiler
// cannot see through the benchmark.

namespace MixingPlain
{
  /// y[i] += x[i] × g on one channel: the plain mix of one more input.
  void Mix(float* y, float const* x, int count, float g);
  /// A direct-form-I cascade of `sections` biquads (coefficients b0 b1 b2 a1 a2 each, a added negated) over one
  /// channel in place, with its history `state` (x1 x2 y1 y2 per section) in double precision.
  void Biquads(float* samples, int count, double const* coefficients, double* state, int sections);
  /// A feed-forward compressor on a stereo pair in place: a one-pole peak follower (attack and release
  /// coefficients) and the gain above `threshold` at `ratio`, in float.
  void Compressor(float* left, float* right, int count, float attack, float release, float threshold, float ratio,
                  float& envelope);
} // namespace MixingPlain
