#include "audio/spectral/MSpectralUtils.h"

#include "audio/kernels/MKernels.h"
#include "audio/scratch/MTemp.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <bit>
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
  int count = 0;
  for (int j = 2; j <= n - 3 && count < limit; ++j)
    if (m[j] > m[j - 1] && m[j] > m[j + 1] && m[j] > m[j - 2] && m[j] > m[j + 2])
      peaks[count++] = j;
  if (bounds)
  {
    bounds[0] = 1;
    for (int k = 1; k < count; ++k)
    {
      int const a = peaks[k - 1];
      int const b = peaks[k];
      if (b - a < 2)
      {
        bounds[k] = b;
        continue;
      }
      int at = a + 1;
      for (int i = a + 2; i < b; ++i)
        if (m[i] < m[at])
          at = i;
      bounds[k] = at;
    }
    bounds[count] = n;
  }
  return count;
}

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
    double y = 0;
    for (int i = n - 1; i >= 0; --i)
    {
      double const x = envelope[i];
      y = x + a * (y - x);
      envelope[i] = float(y);
    }
    y = 0;
    for (int i = 0; i < n; ++i)
    {
      y = a * (y + envelope[i]);
      envelope[i] = float(y);
    }
  }
}
