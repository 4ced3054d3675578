#pragma once

// The pixel kernels' lane sets: a pixel channel in each 16-bit lane (or a pixel in each 32-bit lane), four pixels in
// 128-bit vectors (SSE2 only, with SSE4.1/AVX2 forms of a few steps in the wide builds) and eight in 256-bit vectors
// in the wide builds. Included after MKernelBuild.h by the pixel kernel sources of each build.

#include <immintrin.h>

#include <cstring>

namespace MKERNEL_NS
{
  /// Four pixels in 128-bit vectors (SSE2 only).
  struct Lanes4
  {
    using I = __m128i;
    using F = __m128;
    static constexpr int Pixels = 4;

    static I Load(unsigned char const* p) { return _mm_loadu_si128(reinterpret_cast<I const*>(p)); }
    static void Store(unsigned char* p, I v) { _mm_storeu_si128(reinterpret_cast<I*>(p), v); }
    static I Zero() { return _mm_setzero_si128(); }
    static I Set16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
    static I Set32(unsigned v) { return _mm_set1_epi32(static_cast<int>(v)); }
    static I Lo(I v) { return _mm_unpacklo_epi8(v, Zero()); }
    static I Hi(I v) { return _mm_unpackhi_epi8(v, Zero()); }
    static I Pack(I lo, I hi) { return _mm_packus_epi16(lo, hi); }
    static I Add(I a, I b) { return _mm_add_epi16(a, b); }
    static I Sub(I a, I b) { return _mm_sub_epi16(a, b); }
    static I Mul(I a, I b) { return _mm_mullo_epi16(a, b); }
    static I MulHi(I a, I b) { return _mm_mulhi_epu16(a, b); }
    static I Lo32(I v) { return _mm_unpacklo_epi16(v, Zero()); }
    static I Hi32(I v) { return _mm_unpackhi_epi16(v, Zero()); }
    static I MulAdd16(I a, I b) { return _mm_madd_epi16(a, b); }
    static I Pack32(I lo, I hi) { return _mm_packs_epi32(lo, hi); }
    static I Eq(I a, I b) { return _mm_cmpeq_epi16(a, b); }
    static I Gt(I a, I b) { return _mm_cmpgt_epi16(a, b); }
    static I Max(I a, I b) { return _mm_max_epi16(a, b); }
    static I Min(I a, I b) { return _mm_min_epi16(a, b); }
    static I SubSat(I a, I b) { return _mm_subs_epu16(a, b); }
    static I AddSatSigned(I a, I b) { return _mm_adds_epi16(a, b); }
#if MKERNEL_WIDE
    /// Bytes of `yes` where the top bit of the byte of `mask` is set, else of `no`.
    static I SelectBytes(I mask, I yes, I no) { return _mm_blendv_epi8(no, yes, mask); }
    static I Abs(I v) { return _mm_abs_epi16(v); }
    static I Sign(I m, I x) { return _mm_sign_epi16(m, x); }
#else
    static I Abs(I v) { return _mm_max_epi16(v, _mm_sub_epi16(Zero(), v)); }
    /// m negated where x < 0 (m is 0 where x is).
    static I Sign(I m, I x)
    {
      I const s = _mm_srai_epi16(x, 15);
      return _mm_sub_epi16(_mm_xor_si128(m, s), s);
    }
#endif
    static I And(I a, I b) { return _mm_and_si128(a, b); }
  static I AndNot(I a, I b) { return _mm_andnot_si128(a, b); }
    static I Xor(I a, I b) { return _mm_xor_si128(a, b); }
    template<int n> static I Srl(I v) { return _mm_srli_epi16(v, n); }
    template<int n> static I Sll(I v) { return _mm_slli_epi16(v, n); }
    /// Lanes of `yes` where `mask` is set (whole 16-bit or byte lanes), else of `no`.
    static I Select(I mask, I yes, I no) { return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no)); }
    /// The same four-lane shuffle within each pixel.
    template<int imm> static I Shuffle(I v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, imm), imm); }
    // Halves of eight 16-bit lanes as floats, unsigned or signed, and back (truncated toward zero, saturated).
    static F LoF(I v) { return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, Zero())); }
    static F HiF(I v) { return _mm_cvtepi32_ps(_mm_unpackhi_epi16(v, Zero())); }
    static F LoFSigned(I v) { return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)); }
    static F HiFSigned(I v) { return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16)); }
    static I FromF(F lo, F hi) { return _mm_packs_epi32(_mm_cvttps_epi32(lo), _mm_cvttps_epi32(hi)); }
    static F MulF(F a, F b) { return _mm_mul_ps(a, b); }
    static F DivF(F a, F b) { return _mm_div_ps(a, b); }
    static F SetF(float v) { return _mm_set1_ps(v); }
    // Pixels in 32-bit lanes (Lighten and Darken).
    template<int n> static I Srl32(I v) { return _mm_srli_epi32(v, n); }
    template<int n> static I Sll32(I v) { return _mm_slli_epi32(v, n); }
    static I Or(I a, I b) { return _mm_or_si128(a, b); }
    static I MaxU8(I a, I b) { return _mm_max_epu8(a, b); }
    static I AddsU8(I a, I b) { return _mm_adds_epu8(a, b); }
    static I SubsU8(I a, I b) { return _mm_subs_epu8(a, b); }
    static I Eq32(I a, I b) { return _mm_cmpeq_epi32(a, b); }
    static I Gt32(I a, I b) { return _mm_cmpgt_epi32(a, b); }
    static I Sub32(I a, I b) { return _mm_sub_epi32(a, b); }
    static bool AllSet(I mask) { return _mm_movemask_epi8(mask) == 0xffff; }
    static F ToF(I v) { return _mm_cvtepi32_ps(v); }
    static I ToI(F v) { return _mm_cvttps_epi32(v); }
    static F AddF(F a, F b) { return _mm_add_ps(a, b); }
    static F MulAddF(F a, F b, F c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
    static F MaxF(F a, F b) { return _mm_max_ps(a, b); }
    /// The low 16-bit lane of each pixel's 32-bit lane (the high one 0) in all four of its lanes, in the
    /// arrangement of Lo and Hi.
    static void Spread16(I r, I& lo, I& hi)
    {
      I const r2 = _mm_or_si128(r, _mm_slli_epi32(r, 16));
      lo = _mm_unpacklo_epi32(r2, r2);
      hi = _mm_unpackhi_epi32(r2, r2);
    }
    /// The low 16-bit lane of each 32-bit lane (the high one 0) in both.
#if MKERNEL_WIDE
    static I Pair16(I r)
    {
      return _mm_shuffle_epi8(r, _mm_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13));
    }
#else
    static I Pair16(I r) { return _mm_or_si128(r, _mm_slli_epi32(r, 16)); }
#endif
    /// The four coverage bytes, one in each 32-bit lane.
    static I Coverage32(unsigned char const* coverage)
    {
      int k;
      std::memcpy(&k, coverage, 4);
      return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(k), Zero()), Zero());
    }
    /// The weights ((a + 1) × coverage) >> 8 of the four pixels, each over its pixel's four lanes, in the
    /// arrangement of Lo and Hi.
    static void Weights(unsigned char const* coverage, I a1, I& lo, I& hi)
    {
      int k;
      std::memcpy(&k, coverage, 4);
      I const w = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(k), Zero()), a1), 8);
      I const w2 = _mm_unpacklo_epi16(w, w);
      lo = _mm_unpacklo_epi32(w2, w2);
      hi = _mm_unpackhi_epi32(w2, w2);
    }
  };

#if MKERNEL_WIDE
  /// Eight pixels in 256-bit vectors; unpacking and packing work within each 128-bit half, so the pixels of
  /// Lo are 0, 1, 4, 5 and those of Hi 2, 3, 6, 7, and Pack puts them back in place.
  struct Lanes8
  {
    using I = __m256i;
    using F = __m256;
    static constexpr int Pixels = 8;

    static I Load(unsigned char const* p) { return _mm256_loadu_si256(reinterpret_cast<I const*>(p)); }
    static void Store(unsigned char* p, I v) { _mm256_storeu_si256(reinterpret_cast<I*>(p), v); }
    static I Zero() { return _mm256_setzero_si256(); }
    static I Set16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    static I Set32(unsigned v) { return _mm256_set1_epi32(static_cast<int>(v)); }
    static I Lo(I v) { return _mm256_unpacklo_epi8(v, Zero()); }
    static I Hi(I v) { return _mm256_unpackhi_epi8(v, Zero()); }
    static I Pack(I lo, I hi) { return _mm256_packus_epi16(lo, hi); }
    static I Add(I a, I b) { return _mm256_add_epi16(a, b); }
    static I Sub(I a, I b) { return _mm256_sub_epi16(a, b); }
    static I Mul(I a, I b) { return _mm256_mullo_epi16(a, b); }
    static I MulHi(I a, I b) { return _mm256_mulhi_epu16(a, b); }
    static I Lo32(I v) { return _mm256_unpacklo_epi16(v, Zero()); }
    static I Hi32(I v) { return _mm256_unpackhi_epi16(v, Zero()); }
    static I MulAdd16(I a, I b) { return _mm256_madd_epi16(a, b); }
    static I Pack32(I lo, I hi) { return _mm256_packs_epi32(lo, hi); }
    static I Eq(I a, I b) { return _mm256_cmpeq_epi16(a, b); }
    static I Gt(I a, I b) { return _mm256_cmpgt_epi16(a, b); }
    static I Max(I a, I b) { return _mm256_max_epi16(a, b); }
    static I Min(I a, I b) { return _mm256_min_epi16(a, b); }
    static I SubSat(I a, I b) { return _mm256_subs_epu16(a, b); }
    static I AddSatSigned(I a, I b) { return _mm256_adds_epi16(a, b); }
    static I Abs(I v) { return _mm256_abs_epi16(v); }
    static I Sign(I m, I x) { return _mm256_sign_epi16(m, x); }
    static I And(I a, I b) { return _mm256_and_si256(a, b); }
  static I AndNot(I a, I b) { return _mm256_andnot_si256(a, b); }
    static I Xor(I a, I b) { return _mm256_xor_si256(a, b); }
    template<int n> static I Srl(I v) { return _mm256_srli_epi16(v, n); }
    template<int n> static I Sll(I v) { return _mm256_slli_epi16(v, n); }
    static I Select(I mask, I yes, I no) { return _mm256_blendv_epi8(no, yes, mask); }
    static I SelectBytes(I mask, I yes, I no) { return _mm256_blendv_epi8(no, yes, mask); }
    /// One byte shuffle (AVX2 has it; SSE2 needs the two word shuffles).
    template<int imm> static I Shuffle(I v)
    {
      // Byte b of each 128-bit half takes byte 2 × (4 × group + lane picked by imm) + b mod 2.
      constexpr auto at = [](int b) {
        int const lane = (b / 2) % 4, group = b / 8;
        return static_cast<char>(2 * (4 * group + ((imm >> (2 * lane)) & 3)) + b % 2);
      };
      I const mask = _mm256_setr_epi8(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9), at(10),
                                      at(11), at(12), at(13), at(14), at(15), at(0), at(1), at(2), at(3), at(4),
                                      at(5), at(6), at(7), at(8), at(9), at(10), at(11), at(12), at(13), at(14),
                                      at(15));
      return _mm256_shuffle_epi8(v, mask);
    }
    static F LoF(I v) { return _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(v, Zero())); }
    static F HiF(I v) { return _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(v, Zero())); }
    static F LoFSigned(I v) { return _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_unpacklo_epi16(v, v), 16)); }
    static F HiFSigned(I v) { return _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_unpackhi_epi16(v, v), 16)); }
    static I FromF(F lo, F hi) { return _mm256_packs_epi32(_mm256_cvttps_epi32(lo), _mm256_cvttps_epi32(hi)); }
    static F MulF(F a, F b) { return _mm256_mul_ps(a, b); }
    static F DivF(F a, F b) { return _mm256_div_ps(a, b); }
    static F SetF(float v) { return _mm256_set1_ps(v); }
    template<int n> static I Srl32(I v) { return _mm256_srli_epi32(v, n); }
    template<int n> static I Sll32(I v) { return _mm256_slli_epi32(v, n); }
    static I Or(I a, I b) { return _mm256_or_si256(a, b); }
    static I MaxU8(I a, I b) { return _mm256_max_epu8(a, b); }
    static I AddsU8(I a, I b) { return _mm256_adds_epu8(a, b); }
    static I SubsU8(I a, I b) { return _mm256_subs_epu8(a, b); }
    static I Eq32(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
    static I Gt32(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
    static I Sub32(I a, I b) { return _mm256_sub_epi32(a, b); }
    static bool AllSet(I mask) { return _mm256_movemask_epi8(mask) == -1; }
    static F ToF(I v) { return _mm256_cvtepi32_ps(v); }
    static I ToI(F v) { return _mm256_cvttps_epi32(v); }
    static F AddF(F a, F b) { return _mm256_add_ps(a, b); }
    static F MulAddF(F a, F b, F c) { return _mm256_fmadd_ps(a, b, c); }
    static F MaxF(F a, F b) { return _mm256_max_ps(a, b); }
    static void Spread16(I r, I& lo, I& hi)
    {
      lo = _mm256_shuffle_epi8(r, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 0, 1, 0, 1, 0, 1, 0,
                                                   1, 4, 5, 4, 5, 4, 5, 4, 5));
      hi = _mm256_shuffle_epi8(r, _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13, 8, 9, 8, 9,
                                                   8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13));
    }
    static I Pair16(I r)
    {
      return _mm256_shuffle_epi8(r, _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1, 0, 1, 4,
                                                     5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13));
    }
    static I Coverage32(unsigned char const* coverage)
    {
      return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(coverage)));
    }
    static void Weights(unsigned char const* coverage, I a1, I& lo, I& hi)
    {
      __m128i const c = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(coverage));
      __m128i const w =
        _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(c, _mm_setzero_si128()), _mm256_castsi256_si128(a1)), 8);
      I const w2 = _mm256_set_m128i(_mm_unpackhi_epi16(w, w), _mm_unpacklo_epi16(w, w));
      lo = _mm256_unpacklo_epi32(w2, w2);
      hi = _mm256_unpackhi_epi32(w2, w2);
    }
  };
#endif
} // namespace MKERNEL_NS
