#include "audio/spectral/MSpectralUtils.h"

#include "audio/kernels/MKernels.h"
#include "audio/scratch/MTemp.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <bit>
#include <cstddef>
#include <cmath>

template<>
int MSpectralUtils::GetFundamentalUsingAutoCorrelation<float>(int n, float const* block, int& bin, MFFT<float>& fft)
{
  bin = -1;
  if (n < 3)
    return -1;
  int const size = int(std::bit_ceil(unsigned(2 * n)));
  MTemp temp(int(sizeof(float)) * size);
  float* r = temp.Take<float>(size);
  MPerformancePrimitives::Copy(block, r, n);
  MVectorDSP::Clear(r + n, size - n);
  fft.SetSize(size); // sized at set-up: nothing happens here
  fft.SetNormalise(true);
  fft.SetScale(1);
  // The plain DFT, its power spectrum, the normalised inverse: r[lag] = Σ x[i]·x[i + lag].
  fft.Forward(r);
  r[0] *= r[0];
  r[1] *= r[1];
  MArray_MultiplyArraysComplexConjugate_FloatPtr(r + 2, r + 2, r + 2, size / 2 - 1);
  fft.Inverse(r);
  if (!(r[0] > 1e-5f))
    return -1;
  int t = 1;
  while (t < n && !(r[t] < 0))
    ++t;
  while (t < n && !(r[t] > 0))
    ++t;
  int const start = t > 3 ? t : 3;
  int lag = n - 1;
  if (start < n)
  {
    lag = start;
    float best = std::fabs(r[start]);
    for (int i = start + 1; i < n; ++i)
      if (std::fabs(r[i]) > best)
      {
        best = std::fabs(r[i]);
        lag = i;
      }
  }
  bin = n / lag;
  return lag;
}

template<>
int MSpectralUtils::DetectPeaks<float>(float const* m, int n, int* peaks, int* bounds, int maxPeaks)
{
  if (n < 5)
  {
    if (bounds)
      bounds[0] = n > 0 ? n : 0;
    return 0;
  }
  int const limit = maxPeaks < n ? maxPeaks : n;
  int const count = MArray_FindPeaks_FloatPtr(m, n, peaks, limit);
  if (bounds)
    MArray_PeakBounds_FloatPtr(m, n, peaks, count, bounds);
  return count;
}

namespace
{
  /// y = a·y + b·x over n floats at x + step·i (i = 0 .. n − 1, step ±1), each y stored as a float, from y = 0.
  /// Four at a time: the four products and sums of a group do not wait on the previous group, only y·a⁴ does, so
  /// the recursion costs one multiply-add per four values instead of one per value. Carried in double: the
  /// regrouping changes the sums by far less than a float's rounding.
  void OnePole(float* x, int n, int step, double a, double b) noexcept
  {
    double const a2 = a * a, a3 = a2 * a, a4 = a2 * a2;
    double y = 0;
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
      float* p = x + std::ptrdiff_t(step) * i;
      double const u0 = b * double(p[0]);
      double const u1 = b * double(p[step]) + a * u0;
      double const u2 = b * double(p[2 * step]) + a * u1;
      double const u3 = b * double(p[3 * step]) + a * u2;
      p[0] = float(u0 + a * y);
      p[step] = float(u1 + a2 * y);
      p[2 * step] = float(u2 + a3 * y);
      y = u3 + a4 * y;
      p[3 * step] = float(y);
    }
    for (; i < n; ++i)
    {
      float* p = x + std::ptrdiff_t(step) * i;
      y = a * y + b * double(*p);
      *p = float(y);
    }
  }
} // namespace

template<>
void MSpectralUtils::GenerateSpectralEnvelope<float>(float* envelope, float const* magnitudes, int n, double sampleRate)
{
  if (n < 1)
    return;
  if (envelope != magnitudes)
    MPerformancePrimitives::Copy(magnitudes, envelope, n);
  double const u = sampleRate * 0.021333333333333333 / n;
  double const factors[3] = {0.5145731728297583, 1.0, 1.7369655941662063};
  for (double factor : factors)
  {
    double const a = std::exp2(-factor * u);
    // Backward, y = x + a·(y − x); then forward, y = a·(y + x).
    OnePole(envelope + (n - 1), n, -1, a, 1.0 - a);
    OnePole(envelope, n, 1, a, a);
  }
}
