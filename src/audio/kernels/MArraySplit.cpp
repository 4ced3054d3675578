// Split and decimation kernels, one source for the three builds. They only move or add elements, so every build
// gives the same bits; the builds differ in speed only.
#include "audio/kernels/MKernelLanes.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <cassert>
#include <cstddef>

namespace MKERNEL_NS
{
  namespace
  {
    /// True when the byte ranges [a, a + aBytes) and [b, b + bBytes) share a byte (same start included).
    bool Intersect(void const* a, std::size_t aBytes, void const* b, std::size_t bBytes)
    {
      auto x = reinterpret_cast<std::uintptr_t>(a);
      auto y = reinterpret_cast<std::uintptr_t>(b);
      return x < y + bBytes && y < x + aBytes;
    }

    // Split: vector part from this many source elements, pairs per vector step.
    constexpr int SplitThreshold = MKERNEL_WIDE ? 48 : 40;
    constexpr int SplitPairsPerStep = MKERNEL_WIDE ? 16 : 8;

#if MKERNEL_WIDE
    /// Even and odd elements of 16 consecutive floats, each in index order.
    void Deinterleave16(float const* s, __m256& even, __m256& odd)
    {
      __m256 a = _mm256_loadu_ps(s), b = _mm256_loadu_ps(s + 8);
      // The in-lane shuffle leaves the 64-bit quarters as a-low, b-low, a-high, b-high; swap the middle two.
      even = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, 0x88)), 0xD8));
      odd = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, 0xDD)), 0xD8));
    }
#endif

    // Decimation by 2, 4 and 8: outputs gathered per vector step, and the count from which the gather pays off.
    constexpr int GatherWidth = MKERNEL_WIDE ? 8 : 4;
    constexpr int GatherThresholdCopy = MKERNEL_WIDE ? 17 : 13;
    constexpr int GatherThresholdAdd = MKERNEL_WIDE ? 17 : 9;
    // Outputs per step of the scalar strided loops.
    constexpr int StridedUnroll = MKERNEL_WIDE ? 8 : 4;

    /// src[0], src[stride], src[2·stride], src[3·stride] for a stride of 4 or more; reads src[0 … 3·stride + 3].
    __m128 GatherWide4(float const* s, std::ptrdiff_t stride)
    {
      __m128 a = _mm_loadu_ps(s), b = _mm_loadu_ps(s + stride);
      __m128 c = _mm_loadu_ps(s + 2 * stride), d = _mm_loadu_ps(s + 3 * stride);
      return _mm_movelh_ps(_mm_unpacklo_ps(a, b), _mm_unpacklo_ps(c, d));
    }

    /// GatherWidth outputs s[0], s[factor] … gathered by whole-vector loads and shuffles. Reads s[0] up to
    /// s[factor·GatherWidth − 1] at most, never further.
    template <int factor>
    auto Gather(float const* s)
    {
#if MKERNEL_WIDE
      if constexpr (factor == 2)
      {
        __m256 even, odd;
        Deinterleave16(s, even, odd);
        return even;
      }
      else if constexpr (factor == 4)
      {
        __m256 a = _mm256_loadu_ps(s), b = _mm256_loadu_ps(s + 8);
        __m256 c = _mm256_loadu_ps(s + 16), d = _mm256_loadu_ps(s + 24);
        // Outputs 0 2 4 6 | 1 3 5 7 after the in-lane shuffles; the permutation puts them in order.
        __m256 mixed = _mm256_shuffle_ps(_mm256_unpacklo_ps(a, b), _mm256_unpacklo_ps(c, d), 0x44);
        return _mm256_permutevar8x32_ps(mixed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
      }
      else
      {
        static_assert(factor == 8);
        return _mm256_set_m128(GatherWide4(s + 4 * factor, factor), GatherWide4(s, factor));
      }
#else
      if constexpr (factor == 2)
        return _mm_shuffle_ps(_mm_loadu_ps(s), _mm_loadu_ps(s + 4), _MM_SHUFFLE(2, 0, 2, 0));
      else
        return GatherWide4(s, factor);
#endif
    }

#if MKERNEL_WIDE
    void StoreGathered(float* d, __m256 v, bool add)
    {
      _mm256_storeu_ps(d, add ? _mm256_add_ps(_mm256_loadu_ps(d), v) : v);
    }
#else
    void StoreGathered(float* d, __m128 v, bool add) { _mm_storeu_ps(d, add ? _mm_add_ps(_mm_loadu_ps(d), v) : v); }
#endif

    /// dst[i] = src[i·stride] (or dst[i] + src[i·stride]) for i from `from` to count − 1. Each output is read and
    /// written before the next source element is read, so overlapping arrays give the plain loop's result.
    template <bool add>
    void UnpadScalar(float* dst, float const* src, int from, int count, std::ptrdiff_t stride)
    {
      int i = from;
      for (; count - i >= StridedUnroll; i += StridedUnroll)
        for (int k = 0; k < StridedUnroll; ++k)
        {
          float v = src[static_cast<std::ptrdiff_t>(i + k) * stride];
          dst[i + k] = add ? dst[i + k] + v : v;
        }
      for (; i < count; ++i)
      {
        float v = src[static_cast<std::ptrdiff_t>(i) * stride];
        dst[i] = add ? dst[i] + v : v;
      }
    }

    template <bool add, int factor>
    void UnpadGathered(float* dst, float const* src, int count)
    {
      int i = 0;
      // The source range actually read ends at src[factor·(count − 1)].
      std::size_t srcBytes =
        (static_cast<std::size_t>(factor) * static_cast<std::size_t>(count - 1) + 1) * sizeof(float);
      if (count >= (add ? GatherThresholdAdd : GatherThresholdCopy) &&
          !Intersect(dst, static_cast<std::size_t>(count) * sizeof(float), src, srcBytes))
      {
        // A step reads up to src[factor·(i + GatherWidth) − 1]; leaving at least the last output to the scalar loop
        // keeps that below src[factor·(count − 1)].
        for (; count - 1 - i >= GatherWidth; i += GatherWidth)
          StoreGathered(dst + i, Gather<factor>(src + static_cast<std::ptrdiff_t>(i) * factor), add);
      }
      UnpadScalar<add>(dst, src, i, count, factor);
    }

    template <bool add>
    void Unpad(float* dst, float const* src, int count, int factor)
    {
      // Callers pass the oversampling factor; below 1 the strided reads would run backwards from src.
      assert(factor >= 1 && "decimation factor below 1");
      if (count <= 0 || factor < 1)
        return;
      switch (factor)
      {
      case 1:
        if constexpr (add)
          UnpadScalar<true>(dst, src, 0, count, 1);
        else
          MPerformancePrimitives::Copy(src, dst, count);
        return;
      case 2: return UnpadGathered<add, 2>(dst, src, count);
      case 4: return UnpadGathered<add, 4>(dst, src, count);
      case 8: return UnpadGathered<add, 8>(dst, src, count);
      // Constant strides let the compiler form the addresses by shifts.
      case 16: return UnpadScalar<add>(dst, src, 0, count, 16);
      case 32: return UnpadScalar<add>(dst, src, 0, count, 32);
      case 64: return UnpadScalar<add>(dst, src, 0, count, 64);
      case 128: return UnpadScalar<add>(dst, src, 0, count, 128);
      case 256: return UnpadScalar<add>(dst, src, 0, count, 256);
      default: return UnpadScalar<add>(dst, src, 0, count, factor);
      }
    }
  }
}

using namespace MKERNEL_NS;

void MKERNEL_NAME(MArray_Split_Float)(float* dstEven, float* dstOdd, float const* src, int count)
{
  int pairs = count / 2;
  if (pairs <= 0)
    return;
  int i = 0;
  std::size_t half = static_cast<std::size_t>(pairs) * sizeof(float);
  if (count >= SplitThreshold && !Intersect(dstEven, half, dstOdd, half) && !Intersect(dstEven, half, src, 2 * half) &&
      !Intersect(dstOdd, half, src, 2 * half))
  {
    for (; pairs - i >= SplitPairsPerStep; i += SplitPairsPerStep)
    {
      float const* s = src + 2 * static_cast<std::ptrdiff_t>(i);
#if MKERNEL_WIDE
      __m256 even0, odd0, even1, odd1;
      Deinterleave16(s, even0, odd0);
      Deinterleave16(s + 16, even1, odd1);
      _mm256_storeu_ps(dstEven + i, even0);
      _mm256_storeu_ps(dstEven + i + 8, even1);
      _mm256_storeu_ps(dstOdd + i, odd0);
      _mm256_storeu_ps(dstOdd + i + 8, odd1);
#else
      __m128 a = _mm_loadu_ps(s), b = _mm_loadu_ps(s + 4), c = _mm_loadu_ps(s + 8), d = _mm_loadu_ps(s + 12);
      _mm_storeu_ps(dstEven + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
      _mm_storeu_ps(dstEven + i + 4, _mm_shuffle_ps(c, d, _MM_SHUFFLE(2, 0, 2, 0)));
      _mm_storeu_ps(dstOdd + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
      _mm_storeu_ps(dstOdd + i + 4, _mm_shuffle_ps(c, d, _MM_SHUFFLE(3, 1, 3, 1)));
#endif
    }
  }
  // Pair by pair, even element first: with overlapping arrays this is the plain loop's result.
  for (; i < pairs; ++i)
  {
    dstEven[i] = src[2 * static_cast<std::ptrdiff_t>(i)];
    dstOdd[i] = src[2 * static_cast<std::ptrdiff_t>(i) + 1];
  }
}

void MKERNEL_NAME(MArray_Unpad_Float)(float* dst, float const* src, int count, int factor)
{
  Unpad<false>(dst, src, count, factor);
}

void MKERNEL_NAME(MArray_UnpadAdd_Float)(float* dst, float const* src, int count, int factor)
{
  Unpad<true>(dst, src, count, factor);
}
