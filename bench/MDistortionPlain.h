#pragma once

// The plain scalar loop the distortion module is measured against, in a unit of its own compiled at -O3 so the
// compiler cannot see through the benchmark.

namespace DistortionPlain
{
  /// y[i] = tanh(x[i] × drive) on one channel: the least a waveshaper costs.
  void Tanh(float const* x, float* y, int count, float drive);
} // namespace DistortionPlain
