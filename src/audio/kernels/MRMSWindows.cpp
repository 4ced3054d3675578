// The moving-average windows' ring passes (see MRMSWindowsStems.h). The running sums take four values a step:
// their partial sums are formed aside (the 8-wide builds in one register, with blends where a lane must keep its
// value, so every sum has MRMS::AddFour's operands), and the chain carries one addition and one shuffle per group.
#include "audio/kernels/MKernelBuild.h"

#include <immintrin.h>

#include <cmath>

namespace MKERNEL_NS
{
  namespace
  {
    /// The four sums on s (both lanes) of a group whose differences are d01 = [d0, d1] and d23 = [d2, d3], written
    /// to out; returns the last in both lanes.
    inline __m128d SumsOfFour(__m128d s, __m128d d01, __m128d d23, double* out) noexcept
    {
      __m128d const p01 = _mm_move_sd(_mm_add_pd(d01, _mm_unpacklo_pd(d01, d01)), d01);
      __m128d const p23 = _mm_move_sd(_mm_add_pd(d23, _mm_unpacklo_pd(d23, d23)), d23);
      __m128d const last = _mm_add_pd(s, _mm_add_pd(p23, _mm_unpackhi_pd(p01, p01)));
      _mm_storeu_pd(out, _mm_add_pd(s, p01));
      _mm_storeu_pd(out + 2, last);
      return _mm_unpackhi_pd(last, last);
    }

#if MKERNEL_WIDE
    /// SumsOfFour of d = [d0, d1, d2, d3]: [d0, d0 + d1, d2 + (d0 + d1), (d2 + d3) + (d0 + d1)] in one register,
    /// then its halves on the chain.
    inline __m128d SumsOfFour(__m128d s, __m256d d, double* out) noexcept
    {
      __m256d const pairs = _mm256_blend_pd(_mm256_add_pd(d, _mm256_unpacklo_pd(d, d)), d, 0x5);
      __m256d const partial =
          _mm256_blend_pd(pairs, _mm256_add_pd(pairs, _mm256_permute4x64_pd(pairs, 0x55)), 0xC);
      __m128d const last = _mm_add_pd(s, _mm256_extractf128_pd(partial, 1));
      _mm_storeu_pd(out, _mm_add_pd(s, _mm256_castpd256_pd128(partial)));
      _mm_storeu_pd(out + 2, last);
      return _mm_unpackhi_pd(last, last);
    }

    inline __m256d Differences(float const* x, float const* old) noexcept
    {
      return _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(x)), _mm256_cvtps_pd(_mm_loadu_ps(old)));
    }
#else
    /// Differences of four values in two pairs of lanes.
    struct FourDifferences
    {
      __m128d d01, d23;
      FourDifferences(__m128 x, __m128 old)
          : d01(_mm_sub_pd(_mm_cvtps_pd(x), _mm_cvtps_pd(old))),
            d23(_mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), _mm_cvtps_pd(_mm_movehl_ps(old, old))))
      {
      }
    };
#endif
  } // namespace
} // namespace MKERNEL_NS

void MKERNEL_NAME(MRMS_RingDifferences_Float)(float const* x, float* ring, double* d, int count)
{
  using namespace MKERNEL_NS;
  int j = 0;
#if MKERNEL_WIDE
  // Each half widened straight from memory (no extract), the ring's stretch read before it is written.
  for (; j + 8 <= count; j += 8)
  {
    __m256 const a = _mm256_loadu_ps(x + j);
    _mm256_storeu_pd(d + j, Differences(x + j, ring + j));
    _mm256_storeu_pd(d + j + 4, Differences(x + j + 4, ring + j + 4));
    _mm256_storeu_ps(ring + j, a);
  }
#else
  for (; j + 4 <= count; j += 4)
  {
    __m128 const a = _mm_loadu_ps(x + j);
    FourDifferences const f(a, _mm_loadu_ps(ring + j));
    _mm_storeu_pd(d + j, f.d01);
    _mm_storeu_pd(d + j + 2, f.d23);
    _mm_storeu_ps(ring + j, a);
  }
#endif
  for (; j < count; ++j)
  {
    d[j] = double(x[j]) - double(ring[j]);
    ring[j] = x[j];
  }
}

double MKERNEL_NAME(MRMS_GroupedSums_Double)(double sum, double* d, int count)
{
  using namespace MKERNEL_NS;
  int j = 0;
  __m128d s = _mm_set1_pd(sum);
  for (; j + 4 <= count; j += 4)
#if MKERNEL_WIDE
    s = SumsOfFour(s, _mm256_loadu_pd(d + j), d + j);
#else
    s = SumsOfFour(s, _mm_loadu_pd(d + j), _mm_loadu_pd(d + j + 2), d + j);
#endif
  sum = _mm_cvtsd_f64(s);
  for (; j < count; ++j)
  {
    sum = sum + d[j];
    d[j] = sum;
  }
  return sum;
}

double MKERNEL_NAME(MRMS_GroupedDifferenceSums_Float)(double sum, float const* x, float const* old, double* sums,
                                                       int count)
{
  using namespace MKERNEL_NS;
  int j = 0;
  __m128d s = _mm_set1_pd(sum);
  for (; j + 4 <= count; j += 4)
  {
#if MKERNEL_WIDE
    s = SumsOfFour(s, Differences(x + j, old + j), sums + j);
#else
    FourDifferences const f(_mm_loadu_ps(x + j), _mm_loadu_ps(old + j));
    s = SumsOfFour(s, f.d01, f.d23, sums + j);
#endif
  }
  sum = _mm_cvtsd_f64(s);
  for (; j < count; ++j)
  {
    sum = sum + (double(x[j]) - double(old[j]));
    sums[j] = sum;
  }
  return sum;
}

namespace MKERNEL_NS
{
  namespace
  {
    template<bool Root>
    void Averages(double const* sums, float* out, int count, float scale) noexcept
    {
      int j = 0;
      // v < 0 ? 0 : v with the compare's mask, so a NaN (and −0) stays.
#if MKERNEL_WIDE
      __m256 const k = _mm256_set1_ps(scale), zero = _mm256_setzero_ps();
      for (; j + 8 <= count; j += 8)
      {
        __m256 const f = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_loadu_pd(sums + j + 4)),
                                          _mm256_cvtpd_ps(_mm256_loadu_pd(sums + j)));
        __m256 const v = _mm256_mul_ps(f, k);
        __m256 const average = _mm256_andnot_ps(_mm256_cmp_ps(v, zero, _CMP_LT_OQ), v);
        _mm256_storeu_ps(out + j, Root ? _mm256_sqrt_ps(average) : average);
      }
#else
      __m128 const k = _mm_set1_ps(scale), zero = _mm_setzero_ps();
      for (; j + 4 <= count; j += 4)
      {
        __m128 const f =
            _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(sums + j)), _mm_cvtpd_ps(_mm_loadu_pd(sums + j + 2)));
        __m128 const v = _mm_mul_ps(f, k);
        __m128 const average = _mm_andnot_ps(_mm_cmplt_ps(v, zero), v);
        _mm_storeu_ps(out + j, Root ? _mm_sqrt_ps(average) : average);
      }
#endif
      for (; j < count; ++j)
      {
        float const v = float(sums[j]) * scale;
        float const average = v < 0.0f ? 0.0f : v;
        out[j] = Root ? std::sqrt(average) : average;
      }
    }
  } // namespace
} // namespace MKERNEL_NS

void MKERNEL_NAME(MRMS_Averages_Float)(double const* sums, float* out, int count, float scale, int root)
{
  using namespace MKERNEL_NS;
  if (root)
    Averages<true>(sums, out, count, scale);
  else
    Averages<false>(sums, out, count, scale);
}
