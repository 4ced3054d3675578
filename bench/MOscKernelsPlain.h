#pragma once

// Plain scalar table reads, compiled at -O3 for the baseline processor: the reference the oscillator readers are
// printed beside. The table pointer is sample 0 of an 8192-sample period with its guards.
namespace MOscKernelsPlain
{
  /// out[i] = linear read at positions[i] (index trunc(x) & 8191, x = position·8192).
  void LinearAtPositions(float const* table, float* out, float const* positions, int count);
  /// out[i] = Catmull-Rom read at positions[i].
  void CubicAtPositions(float const* table, float* out, float const* positions, int count);
}
