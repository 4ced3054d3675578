// One row of bilinear samples, one source for the three builds. Every mix is p × a + q × b with a + b ≤ 256 and
// channels ≤ 255, so it stays below 65 536 in unsigned 16-bit lanes and each build gives the scalar rule's bits;
// the column factors carry the edge weights 0 and 255 as (256, 0) and (0, 256), so no lane needs a select. Four
// samples a step in the Default build, eight in the wide builds.
#include "audio/kernels/MKernelBuild.h"

#include <cstdint>
#include <cstddef>
#include <immintrin.h>

namespace MKERNEL_NS
{
  namespace
  {
    /// The pair (row[c], row[c + 1]) as eight bytes in the low half.
    inline __m128i Pair(unsigned char const* row, int c)
    {
      return _mm_loadl_epi64(reinterpret_cast<__m128i const*>(row + std::ptrdiff_t(c) * 4));
    }

    /// Pairs of samples i and i + 1 as p_i, p_i+1, q_i, q_i+1.
    inline __m128i Pairs(unsigned char const* row, int const* cell, int i)
    {
      return _mm_unpacklo_epi32(Pair(row, cell[i]), Pair(row, cell[i + 1]));
    }

    /// (p × a + q × b) >> 8 in 16-bit lanes.
    inline __m128i Along(__m128i p, __m128i q, __m128i a, __m128i b)
    {
      return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(p, a), _mm_mullo_epi16(q, b)), 8);
    }

    /// Samples i and i + 1 of one row in 16-bit lanes (sample i in lanes 0 … 3).
    inline __m128i Two(unsigned char const* row, int const* cell, int i, __m128i a, __m128i b)
    {
      __m128i const zero = _mm_setzero_si128();
      __m128i const pq = Pairs(row, cell, i);
      return Along(_mm_unpacklo_epi8(pq, zero), _mm_unpackhi_epi8(pq, zero), a, b);
    }

    inline __m128i Load(std::uint64_t const* p) { return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p)); }

    /// Samples i … i + 3.
    inline __m128i Four(unsigned char const* upper, unsigned char const* lower, int const* cell,
                        std::uint64_t const* a, std::uint64_t const* b, int i, __m128i wy, __m128i wyInverse)
    {
      __m128i const a0 = Load(a + i), a1 = Load(a + i + 2), b0 = Load(b + i), b1 = Load(b + i + 2);
      __m128i top0 = Two(upper, cell, i, a0, b0), top1 = Two(upper, cell, i + 2, a1, b1);
      if (lower)
      {
        __m128i const bottom0 = Two(lower, cell, i, a0, b0), bottom1 = Two(lower, cell, i + 2, a1, b1);
        top0 = Along(top0, bottom0, wyInverse, wy);
        top1 = Along(top1, bottom1, wyInverse, wy);
      }
      return _mm_packus_epi16(top0, top1);
    }

#if MKERNEL_WIDE
    inline __m256i Along(__m256i p, __m256i q, __m256i a, __m256i b)
    {
      return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(p, a), _mm256_mullo_epi16(q, b)), 8);
    }

    /// Samples i … i + 3 of one row in 16-bit lanes: i, i + 1 in the low 128 bits, i + 2, i + 3 in the high ones,
    /// the order of the factors' words.
    inline __m256i FourLanes(unsigned char const* row, int const* cell, int i, __m256i a, __m256i b)
    {
      __m256i const zero = _mm256_setzero_si256();
      __m256i const pq = _mm256_setr_m128i(Pairs(row, cell, i), Pairs(row, cell, i + 2));
      return Along(_mm256_unpacklo_epi8(pq, zero), _mm256_unpackhi_epi8(pq, zero), a, b);
    }

    inline __m256i LoadWide(std::uint64_t const* p) { return _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p)); }

    /// Samples i … i + 7.
    inline __m256i Eight(unsigned char const* upper, unsigned char const* lower, int const* cell,
                         std::uint64_t const* a, std::uint64_t const* b, int i, __m256i wy, __m256i wyInverse)
    {
      __m256i const a0 = LoadWide(a + i), a1 = LoadWide(a + i + 4), b0 = LoadWide(b + i), b1 = LoadWide(b + i + 4);
      __m256i top0 = FourLanes(upper, cell, i, a0, b0), top1 = FourLanes(upper, cell, i + 4, a1, b1);
      if (lower)
      {
        __m256i const bottom0 = FourLanes(lower, cell, i, a0, b0), bottom1 = FourLanes(lower, cell, i + 4, a1, b1);
        top0 = Along(top0, bottom0, wyInverse, wy);
        top1 = Along(top1, bottom1, wyInverse, wy);
      }
      // The pack interleaves the 128-bit halves: 0 1 4 5 | 2 3 6 7 back to 0 … 7.
      return _mm256_permute4x64_epi64(_mm256_packus_epi16(top0, top1), 0xD8);
    }
#endif

    /// One sample by the rule, channel by channel.
    inline void One(unsigned char* out, unsigned char const* upper, unsigned char const* lower, int c,
                    std::uint64_t fa, std::uint64_t fb, unsigned wy)
    {
      unsigned const a = unsigned(fa & 0xffff), b = unsigned(fb & 0xffff);
      unsigned char const* p = upper + std::ptrdiff_t(c) * 4;
      unsigned char const* q = lower ? lower + std::ptrdiff_t(c) * 4 : nullptr;
      for (int k = 0; k < 4; ++k)
      {
        unsigned const top = (p[k] * a + p[k + 4] * b) >> 8;
        out[k] = static_cast<unsigned char>(q ? (top * (255u - wy) + ((q[k] * a + q[k + 4] * b) >> 8) * wy) >> 8 : top);
      }
    }
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

void MKERNEL_NAME(MPixel_BilinearRow)(unsigned char* out, unsigned char const* upper, unsigned char const* lower,
                                      int const* cell, std::uint64_t const* factors, int count, unsigned wy)
{
  if (count <= 0)
    return;
  std::uint64_t const* const a = factors;
  std::uint64_t const* const b = factors + count;
  int i = 0;
#if MKERNEL_WIDE
  __m256i const wy8 = _mm256_set1_epi16(static_cast<short>(wy)), wyInverse8 = _mm256_set1_epi16(static_cast<short>(255 - wy));
  for (; i + 8 <= count; i += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + std::ptrdiff_t(i) * 4),
                        Eight(upper, lower, cell, a, b, i, wy8, wyInverse8));
#endif
  __m128i const wy4 = _mm_set1_epi16(static_cast<short>(wy)), wyInverse4 = _mm_set1_epi16(static_cast<short>(255 - wy));
  for (; i + 4 <= count; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::ptrdiff_t(i) * 4),
                     Four(upper, lower, cell, a, b, i, wy4, wyInverse4));
  for (; i < count; ++i) // the last one to three
    One(out + std::ptrdiff_t(i) * 4, upper, lower, cell[i], a[i], b[i], wy);
}

namespace MKERNEL_NS
{
  namespace
  {
    /// Pixels x, x + 1 of rows y and y + 1 of sample i: the pairs p, q of the upper row in the low half, of the lower
    /// row in the high half.
    struct Cell
    {
      unsigned char const* upper;
      unsigned char const* lower;
    };
    inline Cell At(unsigned char const* pixels, std::ptrdiff_t stride, int const* cellX, int const* cellY, int i)
    {
      unsigned char const* const upper = pixels + (std::ptrdiff_t(cellY[i]) * stride + cellX[i]) * 4;
      return {upper, upper + stride * 4};
    }

    /// The factors (255 − w, w) of four weights in 32-bit lanes, (256, 0) for w = 0 and (0, 256) for w = 255.
    inline void Factors4(__m128i w, __m128i& a, __m128i& b)
    {
      a = _mm_sub_epi32(_mm_sub_epi32(_mm_set1_epi32(255), w), _mm_cmpeq_epi32(w, _mm_setzero_si128()));
      b = _mm_sub_epi32(w, _mm_cmpeq_epi32(w, _mm_set1_epi32(255)));
    }

    /// Four 32-bit factors f0 … f3 spread over 16-bit lanes: f0 × 4, f1 × 4 in `low`, f2 × 4, f3 × 4 in `high`.
    inline void Spread4(__m128i f, __m128i& low, __m128i& high)
    {
      __m128i const words = _mm_packs_epi32(f, f);
      __m128i const doubled = _mm_unpacklo_epi16(words, words);
      low = _mm_unpacklo_epi32(doubled, doubled);
      high = _mm_unpackhi_epi32(doubled, doubled);
    }

    /// Samples i and i + 1 in 16-bit lanes (sample i in lanes 0 … 3) from their horizontal factors ha, hb and
    /// vertical factors va, vb (each spread as Spread4 gives them).
    inline __m128i TwoPoints(Cell c0, Cell c1, __m128i ha, __m128i hb, __m128i va, __m128i vb)
    {
      __m128i const zero = _mm_setzero_si128();
      __m128i const upper = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(c0.upper)),
                                               _mm_loadl_epi64(reinterpret_cast<__m128i const*>(c1.upper)));
      __m128i const lower = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(c0.lower)),
                                               _mm_loadl_epi64(reinterpret_cast<__m128i const*>(c1.lower)));
      __m128i const top = Along(_mm_unpacklo_epi8(upper, zero), _mm_unpackhi_epi8(upper, zero), ha, hb);
      __m128i const bottom = Along(_mm_unpacklo_epi8(lower, zero), _mm_unpackhi_epi8(lower, zero), ha, hb);
      return Along(top, bottom, va, vb);
    }

#if MKERNEL_WIDE
    inline void Factors8(__m256i w, __m256i& a, __m256i& b)
    {
      a = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_set1_epi32(255), w), _mm256_cmpeq_epi32(w, _mm256_setzero_si256()));
      b = _mm256_sub_epi32(w, _mm256_cmpeq_epi32(w, _mm256_set1_epi32(255)));
    }

    /// Spread4 in both 128-bit halves: f0, f1 | f4, f5 in `low`, f2, f3 | f6, f7 in `high`.
    inline void Spread8(__m256i f, __m256i& low, __m256i& high)
    {
      __m256i const words = _mm256_packs_epi32(f, f);
      __m256i const doubled = _mm256_unpacklo_epi16(words, words);
      low = _mm256_unpacklo_epi32(doubled, doubled);
      high = _mm256_unpackhi_epi32(doubled, doubled);
    }

    /// The pairs of samples i, i + 1 (low half) and i + 4, i + 5 (high half) of one row as p, p', q, q' each.
    inline __m256i RowPairs(unsigned char const* a, unsigned char const* b, unsigned char const* c,
                            unsigned char const* d)
    {
      auto load = [](unsigned char const* p) { return _mm_loadl_epi64(reinterpret_cast<__m128i const*>(p)); };
      return _mm256_setr_m128i(_mm_unpacklo_epi32(load(a), load(b)), _mm_unpacklo_epi32(load(c), load(d)));
    }

    /// Samples i, i + 1 | i + 4, i + 5 in 16-bit lanes.
    inline __m256i TwoPointsTwice(Cell c0, Cell c1, Cell c4, Cell c5, __m256i ha, __m256i hb, __m256i va, __m256i vb)
    {
      __m256i const zero = _mm256_setzero_si256();
      __m256i const upper = RowPairs(c0.upper, c1.upper, c4.upper, c5.upper);
      __m256i const lower = RowPairs(c0.lower, c1.lower, c4.lower, c5.lower);
      __m256i const top = Along(_mm256_unpacklo_epi8(upper, zero), _mm256_unpackhi_epi8(upper, zero), ha, hb);
      __m256i const bottom = Along(_mm256_unpacklo_epi8(lower, zero), _mm256_unpackhi_epi8(lower, zero), ha, hb);
      return Along(top, bottom, va, vb);
    }
#endif
  } // namespace
} // namespace MKERNEL_NS

void MKERNEL_NAME(MPixel_BilinearPoints)(unsigned char* out, unsigned char const* pixels, std::ptrdiff_t stride,
                                         int const* cellX, int const* cellY, int const* weightX, int const* weightY,
                                         int count)
{
  int i = 0;
#if MKERNEL_WIDE
  for (; i + 8 <= count; i += 8)
  {
    auto load = [&](int const* p) { return _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p + i)); };
    __m256i ha, hb, va, vb;
    Factors8(load(weightX), ha, hb);
    Factors8(load(weightY), va, vb);
    __m256i haLow, haHigh, hbLow, hbHigh, vaLow, vaHigh, vbLow, vbHigh;
    Spread8(ha, haLow, haHigh);
    Spread8(hb, hbLow, hbHigh);
    Spread8(va, vaLow, vaHigh);
    Spread8(vb, vbLow, vbHigh);
    Cell c[8];
    for (int k = 0; k < 8; ++k)
      c[k] = At(pixels, stride, cellX, cellY, i + k);
    __m256i const low = TwoPointsTwice(c[0], c[1], c[4], c[5], haLow, hbLow, vaLow, vbLow);
    __m256i const high = TwoPointsTwice(c[2], c[3], c[6], c[7], haHigh, hbHigh, vaHigh, vbHigh);
    // Per half: samples 0, 1 with 2, 3 and 4, 5 with 6, 7, so the pack gives 0 … 7 in order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + std::ptrdiff_t(i) * 4), _mm256_packus_epi16(low, high));
  }
#endif
  for (; i + 4 <= count; i += 4)
  {
    auto load = [&](int const* p) { return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + i)); };
    __m128i ha, hb, va, vb;
    Factors4(load(weightX), ha, hb);
    Factors4(load(weightY), va, vb);
    __m128i haLow, haHigh, hbLow, hbHigh, vaLow, vaHigh, vbLow, vbHigh;
    Spread4(ha, haLow, haHigh);
    Spread4(hb, hbLow, hbHigh);
    Spread4(va, vaLow, vaHigh);
    Spread4(vb, vbLow, vbHigh);
    Cell c[4];
    for (int k = 0; k < 4; ++k)
      c[k] = At(pixels, stride, cellX, cellY, i + k);
    __m128i const low = TwoPoints(c[0], c[1], haLow, hbLow, vaLow, vbLow);
    __m128i const high = TwoPoints(c[2], c[3], haHigh, hbHigh, vaHigh, vbHigh);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::ptrdiff_t(i) * 4), _mm_packus_epi16(low, high));
  }
  for (; i < count; ++i) // the last one to three, channel by channel
  {
    unsigned const wx = unsigned(weightX[i]), wy = unsigned(weightY[i]);
    unsigned const ha = wx == 0 ? 256u : 255u - wx, hb = wx == 255 ? 256u : wx;
    unsigned const va = wy == 0 ? 256u : 255u - wy, vb = wy == 255 ? 256u : wy;
    Cell const c = At(pixels, stride, cellX, cellY, i);
    for (int k = 0; k < 4; ++k)
    {
      unsigned const top = (c.upper[k] * ha + c.upper[k + 4] * hb) >> 8;
      unsigned const bottom = (c.lower[k] * ha + c.lower[k + 4] * hb) >> 8;
      out[std::ptrdiff_t(i) * 4 + k] = static_cast<unsigned char>((top * va + bottom * vb) >> 8);
    }
  }
}
