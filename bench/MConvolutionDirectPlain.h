#pragma once

// The direct convolution as a plain loop, compiled at -O3 for the baseline processor: the reference each build of
// MConvolutionDirect is measured against.
namespace MConvolutionDirectPlain
{
  /// y[t] += Σ h[i]·x[t − i] for 0 <= t < n, 0 <= i < m; x has m − 1 samples of history before it.
  void Convolve(float const* x, float* y, int n, float const* h, int m);
}
