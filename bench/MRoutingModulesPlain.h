#pragma once

// Plain scalar loops the routing modules are measured against, in a unit of their own compiled at -O3 so the
// compiler cannot see through the benchmark.

namespace RoutingPlain
{
  /// y[i] = y[i] × m + s[i] × w on one channel: the constant blend.
  void Blend(float* y, float const* s, int count, float m, float w);
  /// y[i] = sinf(x0 + i × dx): the per-sample sine a moving curve needs at least.
  void Sines(float* y, int count, float x0, float dx);
  /// out[i] = in[i] × g on two channels.
  void Gain(float const* inLeft, float const* inRight, float* left, float* right, int count, float g);
} // namespace RoutingPlain
