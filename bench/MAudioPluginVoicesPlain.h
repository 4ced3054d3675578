#pragma once

// Plain scalar loops of the per-voice gain and equal-power dry/wet with glibc's expf and sincosf, in a unit of their
// own compiled at -O3 so the compiler cannot see through the benchmark.

namespace VoicesPlain
{
  /// out[i] = in[i] × expf(dB[i] × ln10/20) on two channels, dB ramping from `from` by `step`.
  void GainPerSample(float const* inLeft, float const* inRight, float* outLeft, float* outRight, int count, float from,
                     float step);
  /// wet = wet × sin(a π/2) + dry × cos(a π/2) with sincosf, a ramping from `from` by `step`, on two channels.
  void DryWetEqualPower(float const* dryLeft, float const* dryRight, float* wetLeft, float* wetRight, int count,
                        float from, float step);
} // namespace VoicesPlain
