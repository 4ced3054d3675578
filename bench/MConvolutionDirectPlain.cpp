/*
 * Adds each sum onto y's existing value; with m = 16, output 0 reads back to x[-15].
 */
#include "MConvolutionDirectPlain.h"

namespace MConvolutionDirectPlain
{
  void Convolve(float const* x, float* y, int n, float const* h, int m)
  {
    for (int t = 0; t < n; ++t)
    {
      float sum = y[t];
      for (int i = 0; i < m; ++i)
        sum += h[i] * x[t - i];
      y[t] = sum;
    }
  }
} // namespace MConvolutionDirectPlain
