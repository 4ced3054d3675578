// Pixel runs of the colour operations, one source for the three builds: 16-bit lanes hold every intermediate
// (d × (255 − w) + s × w stays below 65 536), so each build gives the scalar rule's bits, four pixels a step in the
// Default build and eight in the wide builds.
#include "audio/kernels/MKernelBuild.h"

#include <immintrin.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace MKERNEL_NS
{
  namespace
  {
    inline unsigned SourceWeight(unsigned sourceAlpha, unsigned alpha) { return ((sourceAlpha + 1u) * alpha) >> 8; }

    inline unsigned char Blend(unsigned d, unsigned t, unsigned w)
    {
      if (w == 0)
        return static_cast<unsigned char>(d);
      if (w == 255)
        return static_cast<unsigned char>(t);
      return static_cast<unsigned char>((d * (255u - w) + t * w) >> 8);
    }

    void AlphaBlendPixel(unsigned char* d, unsigned char const* s, unsigned alpha)
    {
      unsigned const w = SourceWeight(s[3], alpha);
      for (int c = 0; c < 3; ++c)
        d[c] = Blend(d[c], s[c], w);
    }

    void AddPixel(unsigned char* d, unsigned char const* s, unsigned alpha)
    {
      unsigned const w = SourceWeight(s[3], alpha);
      for (int c = 0; c < 3; ++c)
      {
        unsigned const v = d[c] + (((s[c] + 1u) * w) >> 8);
        d[c] = static_cast<unsigned char>(v > 255u ? 255u : v);
      }
    }

    // The blend of eight 16-bit lanes, with the weight of each pixel in its four lanes: d × 255 + (s − d) × w,
    // formed modulo 2^16, equals d × (255 − w) + s × w, which lies in 0 … 65 025, so one multiply gives it exactly.
    inline __m128i Mix(__m128i d16, __m128i s16, __m128i w)
    {
      __m128i const d255 = _mm_sub_epi16(_mm_slli_epi16(d16, 8), d16);
      return _mm_srli_epi16(_mm_add_epi16(d255, _mm_mullo_epi16(_mm_sub_epi16(s16, d16), w)), 8);
    }
    // The source weights of the two pixels of eight 16-bit lanes, each in its pixel's four lanes.
    inline __m128i Weights(__m128i s16, __m128i alpha)
    {
      __m128i const sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xff), 0xff);
      return _mm_srli_epi16(_mm_mullo_epi16(_mm_add_epi16(sa, _mm_set1_epi16(1)), alpha), 8);
    }
    inline __m128i Select(__m128i mask, __m128i yes, __m128i no)
    {
      return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    }

    inline __m128i AlphaBlendHalf(__m128i d16, __m128i s16, __m128i alpha)
    {
      __m128i const w = Weights(s16, alpha);
      __m128i const b = Mix(d16, s16, w);
      __m128i const none = _mm_cmpeq_epi16(w, _mm_setzero_si128()), all = _mm_cmpeq_epi16(w, _mm_set1_epi16(255));
      return Select(all, s16, Select(none, d16, b));
    }

    inline __m128i AlphaBlend4(__m128i dv, __m128i sv, __m128i alpha)
    {
      __m128i const zero = _mm_setzero_si128();
      __m128i const r = _mm_packus_epi16(AlphaBlendHalf(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero), alpha),
                                         AlphaBlendHalf(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero), alpha));
      return Select(_mm_set1_epi32(static_cast<int>(0xff000000u)), dv, r);
    }

    // Add's amounts without unpacking: R and B (the even bytes) and G and A (the odd bytes) each in 16-bit lanes,
    // w = ((A + 1) × alpha) >> 8 formed once per pixel in its 32-bit lane (the product stays below 65 536, so
    // masking it gives w << 8), and ((c + 1) × w) >> 8 as the high half of (c + 1) × (w << 8), since w << 8 ≤ 65 280
    // and c + 1 ≤ 256 stay unsigned 16-bit. The alpha byte's factor is 0, so nothing is added to it.
    inline __m128i Add4(__m128i dv, __m128i sv, __m128i alpha)
    {
      __m128i const one = _mm_set1_epi16(1);
      __m128i const even = _mm_and_si128(sv, _mm_set1_epi16(0x00ff)), odd = _mm_srli_epi16(sv, 8);
      __m128i const product = _mm_mullo_epi16(_mm_add_epi32(_mm_srli_epi32(sv, 24), _mm_set1_epi32(1)), alpha);
      __m128i const g8 = _mm_and_si128(product, _mm_set1_epi32(0xff00)); // w << 8 for G, 0 for A
      __m128i const w8 = _mm_or_si128(g8, _mm_slli_epi32(g8, 16));        // w << 8 for R and B
      __m128i const e = _mm_or_si128(_mm_mulhi_epu16(_mm_add_epi16(even, one), w8),
                                     _mm_slli_epi16(_mm_mulhi_epu16(_mm_add_epi16(odd, one), g8), 8));
      return _mm_adds_epu8(dv, e);
    }

    // Add at operation alpha 255, where w = ((A + 1) × 255) >> 8 = A for every A: w << 8 is the source's alpha byte
    // moved up one byte, no multiply.
    inline __m128i AddOpaque4(__m128i dv, __m128i sv, __m128i)
    {
      __m128i const one = _mm_set1_epi16(1);
      __m128i const even = _mm_and_si128(sv, _mm_set1_epi16(0x00ff)), odd = _mm_srli_epi16(sv, 8);
      __m128i const g8 = _mm_and_si128(_mm_srli_epi32(sv, 16), _mm_set1_epi32(0xff00)); // w << 8 for G, 0 for A
      __m128i const w8 = _mm_or_si128(g8, _mm_slli_epi32(g8, 16));
      __m128i const e = _mm_or_si128(_mm_mulhi_epu16(_mm_add_epi16(even, one), w8),
                                     _mm_slli_epi16(_mm_mulhi_epu16(_mm_add_epi16(odd, one), g8), 8));
      return _mm_adds_epu8(dv, e);
    }

    // Opaque source pixels at operation alpha 255: AlphaBlend's weight is ((255 + 1) × 255) >> 8 = 255, so its colour
    // channels are the source's; Add's weight is 255 and ((c + 1) × 255) >> 8 = c, so it adds the source's colour
    // channels themselves. The target's alpha stays in both.
    inline __m128i AlphaBlendWhole4(__m128i dv, __m128i sv)
    {
      return Select(_mm_set1_epi32(static_cast<int>(0xff000000u)), dv, sv);
    }
    inline __m128i AddWhole4(__m128i dv, __m128i sv)
    {
      return _mm_adds_epu8(dv, _mm_and_si128(sv, _mm_set1_epi32(0x00ffffff)));
    }

#if MKERNEL_WIDE
    inline __m256i Mix(__m256i d16, __m256i s16, __m256i w)
    {
      __m256i const d255 = _mm256_sub_epi16(_mm256_slli_epi16(d16, 8), d16);
      return _mm256_srli_epi16(_mm256_add_epi16(d255, _mm256_mullo_epi16(_mm256_sub_epi16(s16, d16), w)), 8);
    }
    inline __m256i Weights(__m256i s16, __m256i alpha)
    {
      __m256i const sa = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, 0xff), 0xff);
      return _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_add_epi16(sa, _mm256_set1_epi16(1)), alpha), 8);
    }
    inline __m256i AlphaBlendHalf(__m256i d16, __m256i s16, __m256i alpha)
    {
      __m256i const w = Weights(s16, alpha);
      __m256i const b = Mix(d16, s16, w);
      __m256i const none = _mm256_cmpeq_epi16(w, _mm256_setzero_si256());
      __m256i const all = _mm256_cmpeq_epi16(w, _mm256_set1_epi16(255));
      return _mm256_blendv_epi8(_mm256_blendv_epi8(b, d16, none), s16, all);
    }
    // Unpacking and packing work within each 128-bit half, so pixels come back in their own places.
    inline __m256i AlphaBlend8(__m256i dv, __m256i sv, __m256i alpha)
    {
      __m256i const zero = _mm256_setzero_si256();
      __m256i const r =
        _mm256_packus_epi16(AlphaBlendHalf(_mm256_unpacklo_epi8(dv, zero), _mm256_unpacklo_epi8(sv, zero), alpha),
                            AlphaBlendHalf(_mm256_unpackhi_epi8(dv, zero), _mm256_unpackhi_epi8(sv, zero), alpha));
      return _mm256_blendv_epi8(r, dv, _mm256_set1_epi32(static_cast<int>(0xff000000u)));
    }
    inline __m256i Add8(__m256i dv, __m256i sv, __m256i alpha)
    {
      __m256i const one = _mm256_set1_epi16(1);
      __m256i const even = _mm256_and_si256(sv, _mm256_set1_epi16(0x00ff)), odd = _mm256_srli_epi16(sv, 8);
      __m256i const product =
        _mm256_mullo_epi16(_mm256_add_epi32(_mm256_srli_epi32(sv, 24), _mm256_set1_epi32(1)), alpha);
      __m256i const g8 = _mm256_and_si256(product, _mm256_set1_epi32(0xff00));
      __m256i const w8 = _mm256_or_si256(g8, _mm256_slli_epi32(g8, 16));
      __m256i const e = _mm256_or_si256(_mm256_mulhi_epu16(_mm256_add_epi16(even, one), w8),
                                        _mm256_slli_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(odd, one), g8), 8));
      return _mm256_adds_epu8(dv, e);
    }
    // As AddOpaque4, with the alpha bytes spread by byte shuffles: R and B as there, the high halves of
    // (c + 1) × (w << 8); G as the low half of (G + 1) × w, which holds ((G + 1) × w) >> 8 in its high byte, where G
    // sits, so one byte blend puts it in place without a shift. The alpha lane's factor is 0.
    inline __m256i AddOpaque8(__m256i dv, __m256i sv, __m256i)
    {
      __m256i const one = _mm256_set1_epi16(1);
      __m256i const even = _mm256_and_si256(sv, _mm256_set1_epi16(0x00ff)), odd = _mm256_srli_epi16(sv, 8);
      constexpr char Z = char(0x80); // a zero byte
      __m256i const w8 = _mm256_shuffle_epi8(sv, _mm256_setr_epi8(Z, 3, Z, 3, Z, 7, Z, 7, Z, 11, Z, 11, Z, 15, Z, 15,
                                                                  Z, 3, Z, 3, Z, 7, Z, 7, Z, 11, Z, 11, Z, 15, Z, 15));
      __m256i const w = _mm256_shuffle_epi8(sv, _mm256_setr_epi8(3, Z, Z, Z, 7, Z, Z, Z, 11, Z, Z, Z, 15, Z, Z, Z, //
                                                                 3, Z, Z, Z, 7, Z, Z, Z, 11, Z, Z, Z, 15, Z, Z, Z));
      __m256i const rb = _mm256_mulhi_epu16(_mm256_add_epi16(even, one), w8);
      __m256i const g = _mm256_mullo_epi16(_mm256_add_epi16(odd, one), w);
      return _mm256_adds_epu8(dv, _mm256_blendv_epi8(rb, g, _mm256_set1_epi16(short(0xff00))));
    }
    inline __m256i AlphaBlendWhole8(__m256i dv, __m256i sv)
    {
      return _mm256_blendv_epi8(sv, dv, _mm256_set1_epi32(static_cast<int>(0xff000000u)));
    }
    inline __m256i AddWhole8(__m256i dv, __m256i sv)
    {
      return _mm256_adds_epu8(dv, _mm256_and_si256(sv, _mm256_set1_epi32(0x00ffffff)));
    }
#endif

    /// The run of `count` pixels, eight a step in the wide builds (thirty-two first where `Long`), then four, then
    /// one by one. `whole4` and `whole8` give the result of a block whose source pixels are all opaque (null: no such
    /// form). Where `Long` and `Ahead`, the 32-pixel steps prefetch the pixels `dAhead` and `sAhead` bytes further on
    /// in d and s (the next row of a blit, which must hold at least `count` pixels).
    template<bool Long = false, bool Ahead = false, class Four, class Eight, class One,
             class Whole4 = std::nullptr_t, class Whole8 = std::nullptr_t>
    inline void Run(unsigned char* d, unsigned char const* s, int count, unsigned alpha, Four four,
                    [[maybe_unused]] Eight eight, One one, [[maybe_unused]] Whole4 whole4 = nullptr,
                    [[maybe_unused]] Whole8 whole8 = nullptr, [[maybe_unused]] std::ptrdiff_t dAhead = 0,
                    [[maybe_unused]] std::ptrdiff_t sAhead = 0)
    {
      constexpr bool HasWhole = !std::is_same_v<Whole4, std::nullptr_t>;
      int i = 0;
      // Samples of alpha 0 give weight 0 and change nothing: a block of them is skipped (images with transparent
      // parts, such as knobs, have many). Blocks of opaque samples (the inside of such images) take the shorter
      // form where there is one; one test gives both answers in the wide builds.
#if MKERNEL_WIDE
      __m256i const a8 = _mm256_set1_epi16(static_cast<short>(alpha));
      __m256i const alphas8 = _mm256_set1_epi32(static_cast<int>(0xff000000u));
      // One block of eight: skipped, the opaque form, or the kernel.
      auto const block = [&](int at)
      {
        __m256i const sv = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(s + 4 * at));
        if (_mm256_testz_si256(sv, alphas8))
          return;
        __m256i const dv = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(d + 4 * at));
        if constexpr (HasWhole)
          if (_mm256_testc_si256(sv, alphas8))
          {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * at), whole8(dv, sv));
            return;
          }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * at), eight(dv, sv, a8));
      };
      if constexpr (Long)
        for (; i + 32 <= count; i += 32)
        {
          // The same pixels of the next row: each row of a blit is a short stream of its own, whose start the
          // hardware prefetchers would miss.
          if constexpr (Ahead)
            for (int k = 0; k < 128; k += 64)
            {
              _mm_prefetch(reinterpret_cast<char const*>(d + dAhead + 4 * i + k), _MM_HINT_T0);
              _mm_prefetch(reinterpret_cast<char const*>(s + sAhead + 4 * i + k), _MM_HINT_T0);
            }
          // Only a run whose first two alphas are both 0 or both 255 goes block by block (a test of every eight
          // costs a short kernel a sixth of its time). The test is scalar, so a mixed run spends none of the vector
          // units on it, which the run's own steps keep busy.
          std::uint64_t firstTwo;
          std::memcpy(&firstTwo, s + 4 * i, sizeof firstTwo);
          std::uint64_t const firstAlphas = firstTwo & 0xff000000ff000000ull;
          if (firstAlphas == 0 || firstAlphas == 0xff000000ff000000ull)
          {
            for (int k = 0; k < 32; k += 8)
              block(i + k);
            continue;
          }
          __m256i const s0 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(s + 4 * i));
          __m256i const s1 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(s + 4 * i + 32));
          __m256i const s2 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(s + 4 * i + 64));
          __m256i const s3 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(s + 4 * i + 96));
          __m256i* const t = reinterpret_cast<__m256i*>(d + 4 * i);
          __m256i const d0 = _mm256_loadu_si256(t), d1 = _mm256_loadu_si256(t + 1);
          __m256i const d2 = _mm256_loadu_si256(t + 2), d3 = _mm256_loadu_si256(t + 3);
          _mm256_storeu_si256(t, eight(d0, s0, a8));
          _mm256_storeu_si256(t + 1, eight(d1, s1, a8));
          _mm256_storeu_si256(t + 2, eight(d2, s2, a8));
          _mm256_storeu_si256(t + 3, eight(d3, s3, a8));
        }
      for (; i + 8 <= count; i += 8)
        block(i);
#endif
      __m128i const a4 = _mm_set1_epi16(static_cast<short>(alpha));
      __m128i const alphas4 = _mm_set1_epi32(static_cast<int>(0xff000000u));
      for (; i + 4 <= count; i += 4)
      {
        __m128i const sv = _mm_loadu_si128(reinterpret_cast<__m128i const*>(s + 4 * i));
        __m128i const sa = _mm_and_si128(sv, alphas4);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, _mm_setzero_si128())) == 0xffff)
          continue;
        __m128i const dv = _mm_loadu_si128(reinterpret_cast<__m128i const*>(d + 4 * i));
        if constexpr (HasWhole)
          if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, alphas4)) == 0xffff)
          {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), whole4(dv, sv));
            continue;
          }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), four(dv, sv, a4));
      }
      for (; i < count; ++i)
        one(d + 4 * i, s + 4 * i, alpha);
    }
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

void MKERNEL_NAME(MPixel_AlphaBlendSource)(unsigned char* d, unsigned char const* s, int count, unsigned alpha)
{
#if MKERNEL_WIDE
  auto const eight = [](__m256i dv, __m256i sv, __m256i a) { return AlphaBlend8(dv, sv, a); };
#else
  auto const eight = 0;
#endif
  auto const four = [](__m128i dv, __m128i sv, __m128i a) { return AlphaBlend4(dv, sv, a); };
  if (alpha == 255)
  {
#if MKERNEL_WIDE
    auto const whole8 = [](__m256i dv, __m256i sv) { return AlphaBlendWhole8(dv, sv); };
#else
    auto const whole8 = 0;
#endif
    auto const whole4 = [](__m128i dv, __m128i sv) { return AlphaBlendWhole4(dv, sv); };
    Run(d, s, count, alpha, four, eight, AlphaBlendPixel, whole4, whole8);
  }
  else
    Run(d, s, count, alpha, four, eight, AlphaBlendPixel);
}

void MKERNEL_NAME(MPixel_AddSourceRows)(unsigned char* d, std::ptrdiff_t dStride, unsigned char const* s,
                                        std::ptrdiff_t sStride, int count, int rows, unsigned alpha)
{
#if MKERNEL_WIDE
  auto const eight = [](__m256i dv, __m256i sv, __m256i a) { return Add8(dv, sv, a); };
  auto const opaqueEight = [](__m256i dv, __m256i sv, __m256i a) { return AddOpaque8(dv, sv, a); };
  auto const whole8 = [](__m256i dv, __m256i sv) { return AddWhole8(dv, sv); };
#else
  auto const eight = 0, opaqueEight = 0, whole8 = 0;
#endif
  // Rows that continue one another on both sides are one run (no row ends to step over), and one stream, which the
  // hardware prefetchers follow by themselves.
  bool const oneStream = dStride == 4 * std::ptrdiff_t(count) && sStride == dStride;
  if (oneStream && rows > 1 && std::ptrdiff_t(count) * rows <= INT_MAX)
  {
    count *= rows;
    rows = 1;
  }
  auto const row = [&](auto ahead)
  {
    constexpr bool Ahead = decltype(ahead)::value;
    if (alpha == 255)
      Run<true, Ahead>(d, s, count, alpha, [](__m128i dv, __m128i sv, __m128i a) { return AddOpaque4(dv, sv, a); },
                       opaqueEight, AddPixel, [](__m128i dv, __m128i sv) { return AddWhole4(dv, sv); }, whole8,
                       dStride, sStride);
    else
      Run<true, Ahead>(d, s, count, alpha, [](__m128i dv, __m128i sv, __m128i a) { return Add4(dv, sv, a); }, eight,
                       AddPixel, nullptr, nullptr, dStride, sStride);
  };
  for (int y = 0; y < rows; ++y, d += dStride, s += sStride)
    if (!oneStream && y + 1 < rows)
      row(std::true_type());
    else
      row(std::false_type());
}

void MKERNEL_NAME(MPixel_AddSource)(unsigned char* d, unsigned char const* s, int count, unsigned alpha)
{
  MKERNEL_NAME(MPixel_AddSourceRows)(d, 0, s, 0, count, 1, alpha);
}

void MKERNEL_NAME(MPixel_AddAmounts)(unsigned char* out, unsigned char const* s, int count, unsigned alpha)
{
  // Add's own steps onto a target of zeros (adds_epu8(0, e) = e), the three colour bytes of each pixel kept.
  int i = 0;
#if MKERNEL_WIDE
  constexpr char Z = char(0x80);
  __m256i const pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, Z, Z, Z, Z, //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, Z, Z, Z, Z);
  __m256i const a8 = _mm256_set1_epi16(static_cast<short>(alpha));
  // Each half's 16-byte store reaches 4 bytes past its 12: two pixels more must follow.
  for (; i + 10 <= count; i += 8)
  {
    __m256i const sv = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(s + 4 * i));
    __m256i const zero = _mm256_setzero_si256();
    __m256i const e = _mm256_shuffle_epi8(alpha == 255 ? AddOpaque8(zero, sv, a8) : Add8(zero, sv, a8), pack);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), _mm256_castsi256_si128(e));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i + 12), _mm256_extracti128_si256(e, 1));
  }
#endif
  for (; i < count; ++i)
  {
    unsigned char pixel[4] = {0, 0, 0, 0};
    AddPixel(pixel, s + 4 * i, alpha);
    out[3 * i] = pixel[0];
    out[3 * i + 1] = pixel[1];
    out[3 * i + 2] = pixel[2];
  }
}

namespace MKERNEL_NS
{
  namespace
  {
    inline void AddSaturatedRow(unsigned char* d, unsigned char const* a, int count)
    {
      int i = 0;
#if MKERNEL_WIDE
      constexpr char Z = char(0x80);
      __m256i const spread = _mm256_setr_epi8(0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z, 9, 10, 11, Z, //
                                              0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z, 9, 10, 11, Z);
      // Eight pixels' 24 bytes by one 32-byte load, reaching 8 bytes past them, each half's 12 moved into place by
      // one dword permutation; four by one 16-byte load.
      __m256i const halves = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
      for (; i + 16 <= count; i += 16)
      {
        __m256i const v0 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(a + 3 * i));
        __m256i const v1 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(a + 3 * i + 24));
        __m256i const e0 = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v0, halves), spread);
        __m256i const e1 = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v1, halves), spread);
        __m256i const d0 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(d + 4 * i));
        __m256i const d1 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(d + 4 * i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), _mm256_adds_epu8(d0, e0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i + 32), _mm256_adds_epu8(d1, e1));
      }
      if (i + 8 <= count)
      {
        __m256i const v = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(a + 3 * i));
        __m256i const e = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v, halves), spread);
        __m256i const dv = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(d + 4 * i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), _mm256_adds_epu8(dv, e));
        i += 8;
      }
      if (i + 4 <= count)
      {
        __m128i const e = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(a + 3 * i)),
                                           _mm256_castsi256_si128(spread));
        __m128i const dv = _mm_loadu_si128(reinterpret_cast<__m128i const*>(d + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), _mm_adds_epu8(dv, e));
        i += 4;
      }
#endif
      for (; i < count; ++i)
        for (int c = 0; c < 3; ++c)
        {
          unsigned const v = d[4 * i + c] + a[3 * i + c];
          d[4 * i + c] = static_cast<unsigned char>(v > 255u ? 255u : v);
        }
    }
  } // namespace
} // namespace MKERNEL_NS

void MKERNEL_NAME(MPixel_AddSaturated)(unsigned char* d, std::ptrdiff_t dStride, unsigned char const* a,
                                       std::ptrdiff_t aStride, int count, int rows)
{
  for (int y = 0; y < rows; ++y, d += dStride, a += aStride)
    AddSaturatedRow(d, a, count);
}

void MKERNEL_NAME(MPixel_Copy)(unsigned char* d, unsigned char const* s, int count)
{
  if (count <= 0)
    return;
  std::size_t const bytes = std::size_t(count) * 4;
  std::size_t i = 0;
#if MKERNEL_WIDE
  for (; i + 128 <= bytes; i += 128)
  {
    __m256i const a = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(s + i));
    __m256i const b = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(s + i + 32));
    __m256i const c = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(s + i + 64));
    __m256i const e = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(s + i + 96));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 32), b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 64), c);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 96), e);
  }
#endif
  for (; i + 64 <= bytes; i += 64)
  {
    __m128i const a = _mm_loadu_si128(reinterpret_cast<__m128i const*>(s + i));
    __m128i const b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(s + i + 16));
    __m128i const c = _mm_loadu_si128(reinterpret_cast<__m128i const*>(s + i + 32));
    __m128i const e = _mm_loadu_si128(reinterpret_cast<__m128i const*>(s + i + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 32), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 48), e);
  }
  for (; i + 16 <= bytes; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<__m128i const*>(s + i)));
  for (; i < bytes; i += 4) // the last one to three pixels
    for (int k = 0; k < 4; ++k)
      d[i + k] = s[i + k];
}

namespace MKERNEL_NS
{
  namespace
  {
    /// One row of MPixel_FillRows in vectors of VectorBytes (Store and StoreAligned): aligned stores from the first
    /// vector boundary after d (a whole number of pixels on where d holds whole pixels), the row's first and last
    /// vector stored unaligned over the pixels they share with those (the same word again). Aligned stores cross no
    /// cache line; unaligned 32-byte stores at the rows of a 16-byte aligned bitmap split every other one, which cost
    /// the fill a quarter of its speed (measured). Rows shorter than a vector, or not on whole pixels, go by smaller
    /// steps.
    template<int VectorBytes, class Vector, class Store, class StoreAligned>
    [[gnu::always_inline]] inline bool FillAligned(unsigned char* d, std::size_t bytes, Vector v, Store store,
                                                   StoreAligned storeAligned)
    {
      auto const at = reinterpret_cast<std::uintptr_t>(d);
      if (bytes < std::size_t(VectorBytes) || (at & 3) != 0)
        return false;
      unsigned char* const end = d + bytes;
      store(d, v);
      unsigned char* q = d + (VectorBytes - (at & (VectorBytes - 1)));
      for (; q + 4 * VectorBytes <= end; q += 4 * VectorBytes)
      {
        storeAligned(q, v);
        storeAligned(q + VectorBytes, v);
        storeAligned(q + 2 * VectorBytes, v);
        storeAligned(q + 3 * VectorBytes, v);
      }
      for (; q + VectorBytes <= end; q += VectorBytes)
        storeAligned(q, v);
      store(end - VectorBytes, v);
      return true;
    }

    [[gnu::always_inline]] inline void FillRow(unsigned char* d, int count, std::uint32_t pixel)
    {
      std::size_t const bytes = std::size_t(count) * 4;
#if MKERNEL_WIDE
      if (FillAligned<32>(
            d, bytes, _mm256_set1_epi32(static_cast<int>(pixel)),
            [](unsigned char* q, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), v); },
            [](unsigned char* q, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(q), v); }))
        return;
#endif
      if (FillAligned<16>(
            d, bytes, _mm_set1_epi32(static_cast<int>(pixel)),
            [](unsigned char* q, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(q), v); },
            [](unsigned char* q, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(q), v); }))
        return;
      for (std::size_t i = 0; i < bytes; i += 4)
        std::memcpy(d + i, &pixel, 4);
    }
  } // namespace
} // namespace MKERNEL_NS

void MKERNEL_NAME(MPixel_FillRows)(unsigned char* d, std::ptrdiff_t stride, int count, int rows, std::uint32_t pixel)
{
  if (count <= 0)
    return;
  for (int y = 0; y < rows; ++y, d += stride)
    FillRow(d, count, pixel);
}
