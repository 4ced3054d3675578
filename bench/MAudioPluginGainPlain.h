#pragma once

// Plain scalar loops of the block gain, pan, dry/wet and widening formulas, in a unit of their own compiled at -O3 so
// the compiler cannot see through the benchmark.

namespace GainPlain
{
  /// x[i] ×= start + i × step on two channels.
  void GainRamp(float* left, float* right, int count, float start, float step);
  /// out[i] = in[i] × gain on two channels.
  void GainConstant(float const* inLeft, float const* inRight, float* left, float* right, int count, float gain);
  /// The plain pan law with a gain, p ≥ 0 or p < 0, out of place.
  void Pan(float const* inLeft, float const* inRight, float* outLeft, float* outRight, int count, float gain,
           float pan);
  /// wet = wet × sin(v π/2) + dry × cos(v π/2), v from `from` by `step` per sample, per channel.
  void DryWetEqualPower(float const* dry, float* wet, int count, double from, double step);
  /// The widening matrix with width v (equal power), in place.
  void Widen(float* left, float* right, int count, float v);
} // namespace GainPlain
