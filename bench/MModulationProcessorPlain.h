#pragma once

// Plain scalar loops of the modulation processor's per-sample arithmetic, in a unit of their own compiled at -O3 so
// the compiler cannot see through the benchmark. Each produces its sources' ramps itself, as the processor's
// sources do once per block.

namespace ModulationPlain
{
  /// out[i] = i / count, or 1 − i / count with `inverse`: the benchmark sources' streams, shared by both sides.
  void FillRamp(float* out, int count, bool inverse);
  /// One row, one streamed item: p = clamp(p + depth × a0 × ramp).
  void OneStream(float* positions, int count, float a0, float depth);
  /// Four rows of four items with mixed ops over a constant and two ramps, an inverted item and linear
  /// transformations of the last items and of the output, then depth; positions clamped.
  void FourByFour(float* positions, int count, float depth);
  /// One streamed item plus the Catmull-Rom drift curve; `points` and `phase` carry over between calls.
  void OneStreamWithDrift(float* positions, int count, float* points, double& phase, double step, float g,
                          unsigned long long& random);
} // namespace ModulationPlain
