#include "audio/spectral/MSpectralUtils.h"

#include "audio/kernels/MKernels.h"
#include "audio/scratch/MTemp.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <bit>
#include <cstddef>
#include <cmath>
#include <immintrin.h>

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

namespace
{
  /// For a gap of g bins (g = 0 .. 8) read in two registers: all bits in its lanes, +∞ (I) in the lanes past it.
  alignas(16) constexpr int GapLanes[9][8] = {
      {0, 0, 0, 0, 0, 0, 0, 0},         {-1, 0, 0, 0, 0, 0, 0, 0},         {-1, -1, 0, 0, 0, 0, 0, 0},
      {-1, -1, -1, 0, 0, 0, 0, 0},      {-1, -1, -1, -1, 0, 0, 0, 0},      {-1, -1, -1, -1, -1, 0, 0, 0},
      {-1, -1, -1, -1, -1, -1, 0, 0},   {-1, -1, -1, -1, -1, -1, -1, 0},   {-1, -1, -1, -1, -1, -1, -1, -1}};
  constexpr float I = __builtin_inff();
  alignas(16) constexpr float PastGap[9][8] = {
      {I, I, I, I, I, I, I, I}, {0, I, I, I, I, I, I, I}, {0, 0, I, I, I, I, I, I},
      {0, 0, 0, I, I, I, I, I}, {0, 0, 0, 0, I, I, I, I}, {0, 0, 0, 0, 0, I, I, I},
      {0, 0, 0, 0, 0, 0, I, I}, {0, 0, 0, 0, 0, 0, 0, I}, {0, 0, 0, 0, 0, 0, 0, 0}};
  /// Four lanes of a gap's bins from `at`: the magnitudes inside the gap, +∞ past it.
  __m128 GapRegister(float const* at, int const* lanes, float const* past) noexcept
  {
    __m128 const inside = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<__m128i const*>(lanes)));
    return _mm_or_ps(_mm_and_ps(inside, _mm_loadu_ps(at)), _mm_load_ps(past));
  }
} // namespace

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
      // Most gaps hold at most eight bins: their first smallest magnitude from two registers whose lanes past the gap
      // read +∞ from the tables (a tie picks the earliest bin, as the loop below does; one path for every length, so
      // no branch on it); a NaN takes the loop.
      int const gap = b - a - 1;
      if (gap <= 8 && a + 9 <= n)
      {
        __m128 const v0 = GapRegister(m + a + 1, GapLanes[gap], PastGap[gap]);
        __m128 const v1 = GapRegister(m + a + 5, GapLanes[gap] + 4, PastGap[gap] + 4);
        if (_mm_movemask_ps(_mm_or_ps(_mm_cmpunord_ps(v0, v0), _mm_cmpunord_ps(v1, v1))) == 0)
        {
          __m128 low = _mm_min_ps(v0, v1);
          low = _mm_min_ps(low, _mm_shuffle_ps(low, low, _MM_SHUFFLE(1, 0, 3, 2)));
          low = _mm_min_ps(low, _mm_shuffle_ps(low, low, _MM_SHUFFLE(2, 3, 0, 1)));
          int const equal = _mm_movemask_ps(_mm_cmpeq_ps(v0, low)) | (_mm_movemask_ps(_mm_cmpeq_ps(v1, low)) << 4);
          bounds[k] = a + 1 + __builtin_ctz(unsigned(equal));
          continue;
        }
      }
      // The first smallest magnitude between the two peaks, kept in a register and chosen without a branch.
      int at = a + 1;
      float lowest = m[at];
      for (int i = a + 2; i < b; ++i)
      {
        bool const lower = m[i] < lowest;
        lowest = lower ? m[i] : lowest;
        at = lower ? i : at;
      }
      bounds[k] = at;
    }
    bounds[count] = n;
  }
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
