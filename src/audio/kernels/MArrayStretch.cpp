// Resampling (cubic stretch over fixed-point positions) and spectral tilt, one source for the three builds.
#include "audio/kernels/MKernelLaneMath.h"
#include "audio/kernels/MKernelVectorize.h"
#include "platform/accelerate/MVectorDSP.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace MKERNEL_NS
{
  namespace
  {
    // ---- Catmull-Rom at 32.32 fixed-point positions ------------------------------------------------------------

    // A position is read as two 32-bit words, the fraction first and then the signed integer part.
    std::int32_t Word(std::int32_t const* at)
    {
      std::int32_t w;
      std::memcpy(&w, at, sizeof w);
      return w;
    }

    constexpr float TwoTo31 = 2147483648.0f;
    constexpr float TwoToMinus32 = 1.0f / 4294967296.0f;
    constexpr float TwoToMinus33 = 1.0f / 8589934592.0f;

    /// The cubic of four neighbour lanes at fractions t, with th = t/2, in this build's evaluation order.
    template <typename L>
    L CatmullRomLanes(L ym1, L y0, L y1, L y2, L t, L th)
    {
      L const half = L::Set1(0.5f);
#if MKERNEL_WIDE
      L c3 = Fma(y0 - y1, L::Set1(3.0f), y2 - ym1);
      L c2 = Fma(Fma(y0, L::Set1(5.0f), y2), L::Set1(-0.5f), Fma(y1, L::Set1(2.0f), ym1));
      L mid = Fma(t, Fma(th, c3, c2), (y1 - ym1) * half);
      return Fma(t, mid, y0);
#else
      L c3 = (y2 - ym1) + (y0 - y1) * L::Set1(3.0f);
      L c2 = ((y1 + ym1) + y1) + (y0 * L::Set1(5.0f) + y2) * L::Set1(-0.5f);
      L mid = (y1 - ym1) * half + t * (c2 + th * c3);
      return y0 + t * mid;
#endif
    }

    /// Fractions of a lane step: the low 31 bits converted, 2^31 added where the top bit is set.
    template <typename L, typename I>
    L FractionLanes(I phi);

    template <>
    MVec4F FractionLanes<MVec4F, __m128i>(__m128i phi)
    {
      __m128 low = _mm_cvtepi32_ps(_mm_and_si128(phi, _mm_set1_epi32(0x7FFFFFFF)));
      __m128 top = _mm_and_ps(_mm_castsi128_ps(_mm_srai_epi32(phi, 31)), _mm_set1_ps(TwoTo31));
      return {_mm_add_ps(low, top)};
    }

#if MKERNEL_WIDE
    template <>
    MVec8F FractionLanes<MVec8F, __m256i>(__m256i phi)
    {
      __m256 low = _mm256_cvtepi32_ps(_mm256_and_si256(phi, _mm256_set1_epi32(0x7FFFFFFF)));
      __m256 top = _mm256_and_ps(_mm256_castsi256_ps(_mm256_srai_epi32(phi, 31)), _mm256_set1_ps(TwoTo31));
      return {_mm256_add_ps(low, top)};
    }
#endif

    /// Catmull-Rom interpolation at a table of fixed-point positions: base[i] .. base[i + 3] are the neighbours of
    /// a position with integer part i. With `constantStep` set, a step whose integer parts run i .. i + width - 1
    /// loads its neighbours as four consecutive vectors instead of gathering them.
    struct MArray_InterpolateByIndicesCubic_Processor
    {
      static constexpr int InputsPerOutput = 2;

      float const* base;
      char constantStep;

      template <int width>
      bool Contiguous(std::int32_t const* at) const
      {
        return constantStep &&
               std::int64_t(Word(at + 2 * (width - 1) + 1)) == std::int64_t(Word(at + 1)) + (width - 1);
      }

      float operator()(MLaneTag<float>, std::int32_t const* at) const
      {
        std::uint32_t phi = static_cast<std::uint32_t>(Word(at));
        float const* p = base + Word(at + 1);
        float ym1 = p[0], y0 = p[1], y1 = p[2], y2 = p[3];
        float t = static_cast<float>(phi) * TwoToMinus32;
#if MKERNEL_WIDE
        float c3 = std::fma(y0 - y1, 3.0f, y2 - ym1);
        float inner = std::fma(std::fma(t, c3, -std::fma(y0, 5.0f, y2)), 0.5f, std::fma(y1, 2.0f, ym1));
        float mid = std::fma(t, inner, (y1 - ym1) * 0.5f);
        return std::fma(t, mid, y0);
#else
        float c3 = (y2 - ym1) + (y0 - y1) * 3.0f;
        float inner = ((y1 + ym1) + y1) + (t * c3 - (y0 * 5.0f + y2)) * 0.5f;
        float mid = (y1 - ym1) * 0.5f + t * inner;
        return y0 + t * mid;
#endif
      }

      MVec4F operator()(MLaneTag<MVec4F>, std::int32_t const* at) const
      {
        __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<__m128i const*>(at)));
        __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<__m128i const*>(at + 4)));
        __m128i phi = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        MVec4F t = FractionLanes<MVec4F>(phi);
        MVec4F th = t * MVec4F::Set1(TwoToMinus33);
        t = t * MVec4F::Set1(TwoToMinus32);
        MVec4F ym1, y0, y1, y2;
        if (Contiguous<4>(at))
        {
          float const* p = base + Word(at + 1);
          ym1 = MVec4F::Load(p), y0 = MVec4F::Load(p + 1), y1 = MVec4F::Load(p + 2), y2 = MVec4F::Load(p + 3);
        }
        else
        {
#if MKERNEL_WIDE
          __m128i index = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
          ym1 = {_mm_i32gather_ps(base, index, 4)}, y0 = {_mm_i32gather_ps(base + 1, index, 4)};
          y1 = {_mm_i32gather_ps(base + 2, index, 4)}, y2 = {_mm_i32gather_ps(base + 3, index, 4)};
#else
          float n[4][4];
          for (int lane = 0; lane < 4; ++lane)
          {
            float const* p = base + Word(at + 2 * lane + 1);
            for (int k = 0; k < 4; ++k)
              n[k][lane] = p[k];
          }
          ym1 = MVec4F::Load(n[0]), y0 = MVec4F::Load(n[1]), y1 = MVec4F::Load(n[2]), y2 = MVec4F::Load(n[3]);
#endif
        }
        return CatmullRomLanes(ym1, y0, y1, y2, t, th);
      }

#if MKERNEL_WIDE
      MVec8F operator()(MLaneTag<MVec8F>, std::int32_t const* at) const
      {
        __m256 a = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<__m256i const*>(at)));
        __m256 b = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<__m256i const*>(at + 8)));
        // Per 128-bit half the shuffle gives lanes 0 1 4 5 | 2 3 6 7; the permute puts them in order.
        auto words = [&](int selector) {
          __m256 mixed = selector == 0 ? _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))
                                       : _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
          return _mm256_permute4x64_epi64(_mm256_castps_si256(mixed), _MM_SHUFFLE(3, 1, 2, 0));
        };
        MVec8F t = FractionLanes<MVec8F>(words(0));
        MVec8F th = t * MVec8F::Set1(TwoToMinus33);
        t = t * MVec8F::Set1(TwoToMinus32);
        MVec8F ym1, y0, y1, y2;
        if (Contiguous<8>(at))
        {
          float const* p = base + Word(at + 1);
          ym1 = MVec8F::Load(p), y0 = MVec8F::Load(p + 1), y1 = MVec8F::Load(p + 2), y2 = MVec8F::Load(p + 3);
        }
        else
        {
          __m256i index = words(1);
          ym1 = {_mm256_i32gather_ps(base, index, 4)}, y0 = {_mm256_i32gather_ps(base + 1, index, 4)};
          y1 = {_mm256_i32gather_ps(base + 2, index, 4)}, y2 = {_mm256_i32gather_ps(base + 3, index, 4)};
        }
        return CatmullRomLanes(ym1, y0, y1, y2, t, th);
      }
#endif
    };

    // ---- Spectral tilt -------------------------------------------------------------------------------------------

    float SlopeGainLibrary(float p, float k)
    {
      float x = p > 1.0f ? p : 1.0f;
      return expf(logf(x) * k);
    }

#if MKERNEL_WIDE
    // The few integer and comparison steps of the polynomial gain, for both lane widths.
    __m128 Bits(__m128i v) { return _mm_castsi128_ps(v); }
    __m256 Bits(__m256i v) { return _mm256_castsi256_ps(v); }
    __m128i Ints(__m128 v) { return _mm_castps_si128(v); }
    __m256i Ints(__m256 v) { return _mm256_castps_si256(v); }
    __m128i AndInt(__m128i a, std::int32_t m) { return _mm_and_si128(a, _mm_set1_epi32(m)); }
    __m256i AndInt(__m256i a, std::int32_t m) { return _mm256_and_si256(a, _mm256_set1_epi32(m)); }
    __m128i OrInt(__m128i a, std::int32_t m) { return _mm_or_si128(a, _mm_set1_epi32(m)); }
    __m256i OrInt(__m256i a, std::int32_t m) { return _mm256_or_si256(a, _mm256_set1_epi32(m)); }
    __m128i SubInt(__m128i a, std::int32_t m) { return _mm_sub_epi32(a, _mm_set1_epi32(m)); }
    __m256i SubInt(__m256i a, std::int32_t m) { return _mm256_sub_epi32(a, _mm256_set1_epi32(m)); }
    __m128i ShiftRight(__m128i a, int n) { return _mm_srli_epi32(a, n); }
    __m256i ShiftRight(__m256i a, int n) { return _mm256_srli_epi32(a, n); }
    __m128 ToFloat(__m128i a) { return _mm_cvtepi32_ps(a); }
    __m256 ToFloat(__m256i a) { return _mm256_cvtepi32_ps(a); }
    __m128 Greater(__m128 a, __m128 b) { return _mm_cmp_ps(a, b, _CMP_GT_OQ); }
    __m256 Greater(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    __m128 Select(__m128 mask, __m128 whenSet, __m128 otherwise) { return _mm_blendv_ps(otherwise, whenSet, mask); }
    __m256 Select(__m256 mask, __m256 whenSet, __m256 otherwise)
    {
      return _mm256_blendv_ps(otherwise, whenSet, mask);
    }
    __m128 FmSub(__m128 a, __m128 b, __m128 c) { return _mm_fmsub_ps(a, b, c); }
    __m256 FmSub(__m256 a, __m256 b, __m256 c) { return _mm256_fmsub_ps(a, b, c); }
    __m128 FnmAdd(__m128 a, __m128 b, __m128 c) { return _mm_fnmadd_ps(a, b, c); }
    __m256 FnmAdd(__m256 a, __m256 b, __m256 c) { return _mm256_fnmadd_ps(a, b, c); }

    /// max(1, p)^k in lanes: the single-precision logarithm of the Cephes library with fused steps (its own: z³·P
    /// is fused into the next step), then the lane exponential of k·ln x.
    template <typename L>
    L SlopeGainLanes(L p, L k)
    {
      auto c = [](float x) { return L::Set1(x); };
      L const one = c(1.0f);
      L x = Max(p, one); // a NaN position takes 1 here, like the library path

      // x = m·2^(e + 1) with m in [0.5, 1). The series runs in a small z: m above sqrt(1/2) gives z = m - 1 and
      // e + 1, the rest z = 2m - 1.
      auto bits = Ints(x.v);
      L e = {ToFloat(SubInt(ShiftRight(bits, 23), 127))};
      L m = {Bits(OrInt(AndInt(bits, std::int32_t(0x807FFFFF)), 0x3F000000))};
      L upper = {Greater(m.v, c(0.707106781186547524f).v)};
      L z = {Select(upper.v, (m - one).v, ((m + m) - one).v)};
      e = e + (upper & one);

      L z2 = z * z;
      L z4 = z2 * z2;
      L z8 = z4 * z4;
      L a = Fma(c(-0.115146101f), z, c(0.116769984f));
      L b = Fma(z2, a, Fma(c(-0.12420141f), z, c(0.142493233f)));
      L poly = Fma(z8, c(0.0703768358f), Fma(c(-0.24999994f), z, c(0.333333313f)));
      poly = Fma(z2, Fma(c(-0.166680574f), z, c(0.200007141f)), poly);
      poly = Fma(z4, b, poly);
      L z3 = z2 * z;
      // ln x = 0.693359375·e - ((0.5·z² - z) + (0.00021219444·e - z³·P)): ln 2 in two parts keeps e·ln 2 exact.
      L lower = {FmSub(c(0.5f).v, z2.v, z.v)};
      L tail = {FnmAdd(z3.v, poly.v, (c(0.00021219444f) * e).v)};
      L ln = {FmSub(c(0.693359375f).v, e.v, (lower + tail).v)};

      return LaneExp(k * ln); // ±87.3 and beyond give +inf or 0; a NaN exponent passes through
    }

    /// dst = src·max(1, position)^k: polynomial lanes, the library functions for single elements.
    struct MArray_SlopeFFT_Processor
    {
      float exponent;

      template <typename L>
      L operator()(L, L src, L position) const
      {
        return SlopeGainLanes(position, L::Set1(exponent)) * src;
      }

      float operator()(float, float src, float position) const { return SlopeGainLibrary(position, exponent) * src; }
    };
#endif

    constexpr int TableSize = 1024;
  }
}

using namespace MKERNEL_NS;

void MKERNEL_NAME(MArray_CopyIncreasingMaxCntInt64_Int64)(std::int64_t* positions, int count, std::int64_t start,
                                                          std::int64_t step, std::int64_t limit, int& written)
{
  if (count <= 0)
  {
    written = count;
    return;
  }
  std::int64_t value = start;
  for (int j = 0; j < count; ++j)
  {
    positions[j] = value;
    std::int64_t next;
    // A successor outside the 64-bit range is beyond any limit.
    if (__builtin_add_overflow(value, step, &next) || next > limit)
    {
      written = j;
      return;
    }
    value = next;
  }
  written = count;
}

void MKERNEL_NAME(MArrayStretch_CubicFast)(float* dst, int dstCount, float const* src, int srcCount, double start,
                                           double step)
{
  if (dstCount <= 0)
    return;
  // Positions must be at 0 or above (below reads before the buffer) and convertible to 32.32 fixed point; the
  // comparisons also turn NaN away.
  constexpr double positionRange = 2147483648.0;
  if (!(start >= 0.0 && start < positionRange && step >= 0.0 && step < positionRange) || srcCount <= 0)
  {
    MVectorDSP::Clear(dst, dstCount);
    return;
  }
  constexpr double fixedOne = 4294967296.0;
  auto const first = static_cast<std::int64_t>(start * fixedOne);
  auto const delta = static_cast<std::int64_t>(step * fixedOne);
  auto limit = static_cast<std::int64_t>(double(srcCount) * fixedOne);
  // A position's successor at or below the limit keeps its integer part below srcCount, except with step 0, where a
  // position exactly at the limit would read src[srcCount + 2]: there the position itself must stay below it.
  if (delta == 0)
    limit -= 1;

  // The table is made in stack chunks; chunk boundaries are multiples of 8, so every output and the block structure
  // of the interpolation are those of one table over all outputs.
  alignas(32) std::int64_t table[TableSize];
  MArray_InterpolateByIndicesCubic_Processor const processor{src - 1, 1};
  int done = 0;
  std::int64_t position = first;
  while (done < dstCount)
  {
    int chunk = std::min(TableSize, dstCount - done);
    int written = 0;
    MArray_CopyIncreasingMaxCntInt64_Int64Ptr(table, chunk, position, delta, limit, written);
    MVectorizeManualto1<float, 8>(processor, dst + done, reinterpret_cast<std::int32_t const*>(table), written);
    done += written;
    if (written < chunk)
      break;
    // Counted, so its successor is at most the limit: no overflow.
    position = table[chunk - 1] + delta;
  }
  if (done < dstCount)
    MVectorDSP::Clear(dst + done, dstCount - done);
}

void MKERNEL_NAME(MArray_SlopeFFT)(float* dst, float const* src, int count, double slope, double rate)
{
  if (count <= 0)
    return;
  // log2(10)/20, so that x^k = 10^(slope·log2(x)/20).
  auto const exponent = static_cast<float>(slope * 0.16609640474436813);
  // 40·count in 64 bits: it cannot wrap for any count.
  double const w = 1.0 / static_cast<double>(std::int64_t(40) * count);
  double const rateW = rate * w;
  alignas(32) float positions[TableSize];
  for (int offset = 0; offset < count; offset += TableSize)
  {
    int n = std::min(TableSize, count - offset);
    int whole = n & ~3;
    for (int j = 0; j < whole; ++j)
      positions[j] = static_cast<float>(double(offset + j) * rateW);
    for (int j = whole; j < n; ++j)
      positions[j] = static_cast<float>((double(offset + j) * rate) * w);
#if MKERNEL_WIDE
    MVectorize2to1<float, 8>(MArray_SlopeFFT_Processor{exponent}, dst + offset, src + offset, positions, n);
#else
    for (int j = 0; j < n; ++j)
      dst[offset + j] = SlopeGainLibrary(positions[j], exponent) * src[offset + j];
#endif
  }
}
