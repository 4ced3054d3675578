#pragma once

// Lane exponential, logarithm and power of the 8-wide builds, on MVec8F and MVec4F over MLaneOps. The Default build
// and every single sample call the C library instead, so this header defines nothing there. Each operation runs a
// fixed sequence of single-precision steps (fused where marked) so that a scalar emulation reproduces it bit for bit.

#include "audio/kernels/MKernelLanes.h"

#include <cmath>

namespace MKERNEL_NS
{
#if MKERNEL_WIDE
  namespace MLaneMathConstants
  {
    inline constexpr float Log2E = FloatFromBits(0x3fb8aa3b);        // 1.442695
    inline constexpr float Ln2High = FloatFromBits(0x3f318000);      // 0.693359375
    inline constexpr float Ln2Low = FloatFromBits(0x395e8083);       // ln 2 = high − low
    inline constexpr float ExpLimit = FloatFromBits(0x42ae999a);     // 87.3
    inline constexpr float ExponentBias = FloatFromBits(0x4b00007f); // 2^23 + 127
    inline constexpr float SqrtHalf = FloatFromBits(0x3f3504f3);     // 0.70710677
    inline constexpr float SmallestNormal = FloatFromBits(0x00800000);
    inline constexpr std::uint32_t LogNaN = 0x7fc00101u;
  } // namespace MLaneMathConstants

  /// The integer lane steps of the logarithm, per lane width.
  template<typename L>
  struct MLaneMathBits;
  template<>
  struct MLaneMathBits<MVec4F>
  {
    using I = __m128i;
    static I Splat(std::uint32_t k) { return _mm_set1_epi32(static_cast<int>(k)); }
    static I And(I a, std::uint32_t k) { return _mm_and_si128(a, Splat(k)); }
    static I Or(I a, I b) { return _mm_or_si128(a, b); }
    static I ShiftRight(I a, int k) { return _mm_srli_epi32(a, k); }
    static I Add(I a, int k) { return _mm_add_epi32(a, _mm_set1_epi32(k)); }
    static MVec4F Equal(I a, std::uint32_t k) { return {_mm_castsi128_ps(_mm_cmpeq_epi32(a, Splat(k)))}; }
  };
  template<>
  struct MLaneMathBits<MVec8F>
  {
    using I = __m256i;
    static I Splat(std::uint32_t k) { return _mm256_set1_epi32(static_cast<int>(k)); }
    static I And(I a, std::uint32_t k) { return _mm256_and_si256(a, Splat(k)); }
    static I Or(I a, I b) { return _mm256_or_si256(a, b); }
    static I ShiftRight(I a, int k) { return _mm256_srli_epi32(a, k); }
    static I Add(I a, int k) { return _mm256_add_epi32(a, _mm256_set1_epi32(k)); }
    static MVec8F Equal(I a, std::uint32_t k) { return {_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, Splat(k)))}; }
  };

  /// e^y where the kernel supplies the integer part n (a whole number held as a float) with y − n·ln 2 small:
  /// r = y − n·ln 2 in two fused steps, a degree-7 Taylor polynomial of e^r − 1, times 2^n built in the exponent
  /// bits. Lanes with |y| ≥ 87.3 or not finite give +∞ (y positive), 0 (y negative) or y itself (NaN).
  template<typename L>
  L LaneExp(L y, L n)
  {
    using O = MLaneOps<L>;
    namespace K = MLaneMathConstants;
    L const r = O::Fms(n, L::Set1(K::Ln2Low), O::Fms(n, L::Set1(K::Ln2High), y));
    L const r2 = r * r;
    L const r4 = r2 * r2;
    L const a = O::Fma(r, L::Set1(FloatFromBits(0x39500d01)), L::Set1(FloatFromBits(0x3ab60b61)));
    L b = O::Fma(r, L::Set1(FloatFromBits(0x3e2aaaab)), L::Set1(0.5f));
    b = O::Fma(r4, a, b);
    L const c = O::Fma(r, L::Set1(FloatFromBits(0x3c088889)), L::Set1(FloatFromBits(0x3d2aaaab)));
    b = O::Fma(r2, c, b);
    L const p = O::Fma(b, r2, r);
    L const power = O::FromBits(O::ShiftLeft(O::Bits(n + L::Set1(K::ExponentBias)), 23)); // 2^n
    L result = O::Fma(p, power, power);
    // The range test passes only finite |y| below the limit; NaN fails it too and keeps y.
    L const outside = O::NotLt(O::Abs(y), L::Set1(K::ExpLimit));
    if (O::Any(outside))
    {
      L const limit = O::Select(O::Gt(y, L::Set1(0.0f)), L::Set1(INFINITY), L::Set1(0.0f));
      result = O::Select(outside, O::Select(O::Unordered(y), y, limit), result);
    }
    return result;
  }

  /// e^y with its integer part n = y·log2 e rounded to the nearest whole number (ties to even).
  template<typename L>
  L LaneExp(L y)
  {
    using O = MLaneOps<L>;
    return LaneExp(y, O::RoundNearest(y * L::Set1(MLaneMathConstants::Log2E)));
  }

  /// ln g: mantissa m in [0.5, 1) taken as m − 1 above √½ and 2m − 1 below, a degree-8 polynomial, the exponent's
  /// ln 2 in two parts. The sign of g is ignored by the main steps; the special lanes then give NaN 0x7fc00101 for
  /// negative numbers and −∞, −∞ for zeros and subnormals, g itself for +∞ and NaN.
  template<typename L>
  L LaneLog(L g)
  {
    using O = MLaneOps<L>;
    using B = MLaneMathBits<L>;
    namespace K = MLaneMathConstants;
    auto const bits = O::Bits(g);
    L const m = O::FromBits(B::Or(B::And(bits, 0x007fffffu), O::Bits(L::Set1(0.5f))));
    L const big = O::Lt(L::Set1(K::SqrtHalf), m);
    L const x = (m + L::Set1(-1.0f)) + O::Select(big, L::Set1(0.0f), m);
    auto const exponent = B::Add(B::And(B::ShiftRight(bits, 23), 0xffu), -127);
    L const e = O::ToFloat(exponent) + O::Select(big, L::Set1(1.0f), L::Set1(0.0f));
    L const x2 = x * x;
    L const x4 = x2 * x2;
    L const A = O::Fma(x, L::Set1(FloatFromBits(0xbdebd1b8)), L::Set1(FloatFromBits(0x3def251a)));
    L Bp = O::Fma(x, L::Set1(FloatFromBits(0xbdfe5d4f)), L::Set1(FloatFromBits(0x3e11e9bf)));
    Bp = O::Fma(x2, A, Bp);
    L const C = O::Fma(x, L::Set1(FloatFromBits(0xbe7ffffc)), L::Set1(FloatFromBits(0x3eaaaaaa)));
    L D = O::Fma(x4 * x4, L::Set1(FloatFromBits(0x3d9021bb)), C);
    L const E = O::Fma(x, L::Set1(FloatFromBits(0xbe2aae50)), L::Set1(FloatFromBits(0x3e4cceac)));
    D = O::Fma(x2, E, D);
    L const P = O::Fma(x4, Bp, D);
    L const y = P * (x2 * x);
    L const t = O::Fms(L::Set1(K::Ln2Low), e, y);
    L const u = O::Fms(x2, L::Set1(0.5f), x);
    L const v = u + t;
    L result = O::Fms(L::Set1(K::Ln2High), e, v);
    auto const exponentField = B::And(bits, 0x7f800000u);
    L const allOnes = B::Equal(exponentField, 0x7f800000u);
    L const belowNormal = O::Lt(g, L::Set1(K::SmallestNormal));
    if (O::Any(O::Or(belowNormal, allOnes)))
    {
      L const nan = O::FromBits(B::Splat(K::LogNaN));
      result = O::Select(belowNormal, nan, result);
      result = O::Select(B::Equal(exponentField, 0u), L::Set1(-INFINITY), result);
      result = O::Select(allOnes, g, result);
      result = O::Select(O::Eq(g, L::Set1(-INFINITY)), nan, result);
    }
    return result;
  }

  /// g^a = e^(a·ln g): the product rounded once, the exponential with its own integer part.
  template<typename L>
  L LanePow(L g, L a)
  {
    return LaneExp(a * LaneLog(g));
  }
#endif
} // namespace MKERNEL_NS
