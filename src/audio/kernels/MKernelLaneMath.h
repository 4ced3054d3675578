#pragma once

// Exponential, logarithm, power, sine and cosine on float lanes (MVec8F, MVec4F) of the 8-wide builds, and the sine,
// exponential, logarithm, power and arctangent on their double lanes (MVec4D, MVec2D), so their vector bodies make no
// library call per lane. Default builds and single samples call the C library instead.
// Every step below is fixed (which products are fused, in which order the polynomials run), so a scalar emulation
// of the steps reproduces each lane bit for bit. Included after MKernelBuild.h; lives in the build's namespace.

#include "audio/kernels/MKernelLanes.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace MKERNEL_NS
{
#if MKERNEL_WIDE
  namespace LaneMath
  {
    inline constexpr float Log2E = FloatFromBits(0x3fb8aa3b);
    inline constexpr float Ln2High = FloatFromBits(0x3f318000); // ln 2 = Ln2High − Ln2Low
    inline constexpr float Ln2Low = FloatFromBits(0x395e8083);
    inline constexpr float ExpLimit = FloatFromBits(0x42ae999a); // 87.3
    inline constexpr float ExpBias = FloatFromBits(0x4b00007f);  // 2^23 + 127: its low bits hold a biased exponent

    /// (bits >> 23) & 0xff: the biased exponent of each lane.
    inline __m128i ExponentField(__m128i bits)
    {
      return _mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xff));
    }
    inline __m256i ExponentField(__m256i bits)
    {
      return _mm256_and_si256(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(0xff));
    }
  } // namespace LaneMath

  /// e^y with the integer part n (a whole number held as a float) supplied: r = y − n·ln 2 in two fused steps, the
  /// degree-7 series of e^r − 1, scaled by 2^n. Lanes with |y| >= 87.3 give +∞ (y > 0) or 0; NaN stays.
  template<typename L>
    requires std::is_same_v<MScalarOf<L>, float>
  L LaneExp(L y, L n)
  {
    using O = MLaneOps<L>;
    using namespace LaneMath;
    L const r = O::Fms(n, L::Set1(Ln2Low), O::Fms(n, L::Set1(Ln2High), y));
    L const r2 = r * r;
    L const r4 = r2 * r2;
    L const a = O::Fma(r, L::Set1(FloatFromBits(0x39500d01)), L::Set1(FloatFromBits(0x3ab60b61)));
    L b = O::Fma(r, L::Set1(FloatFromBits(0x3e2aaaab)), L::Set1(0.5f));
    b = O::Fma(r4, a, b);
    L const c = O::Fma(r, L::Set1(FloatFromBits(0x3c088889)), L::Set1(FloatFromBits(0x3d2aaaab)));
    b = O::Fma(r2, c, b);
    L const p = O::Fma(b, r2, r);
    L const scale = O::FromBits(O::ShiftLeft(O::Bits(n + L::Set1(ExpBias)), 23)); // 2^n
    L result = O::Fma(p, scale, scale);
    L const outside = O::Or(O::NotLt(O::Abs(y), L::Set1(ExpLimit)), O::Unordered(y));
    if (O::Any(outside))
    {
      L limit = O::Select(O::Gt(y, L::Set1(0.0f)), L::Set1(INFINITY), L::Set1(0.0f));
      limit = O::Select(O::Unordered(y), y, limit);
      result = O::Select(outside, limit, result);
    }
    return result;
  }

  /// e^y, the integer part n = y·log2 e rounded to the nearest, ties to even.
  template<typename L>
    requires std::is_same_v<MScalarOf<L>, float>
  L LaneExp(L y)
  {
    return LaneExp(y, MLaneOps<L>::RoundNearest(y * L::Set1(LaneMath::Log2E)));
  }

  /// ln g: g = m·2^e with m in [0.5, 1) (sign ignored), x = m − 1 above sqrt(1/2) (e + 1), else 2m − 1, then
  /// x − x²/2 + x³·P(x) + e·ln 2. Zeros and subnormals give −∞, negative numbers and −∞ the NaN 0x7fc00101,
  /// +∞ and NaN themselves.
  template<typename L>
    requires std::is_same_v<MScalarOf<L>, float>
  L LaneLog(L g)
  {
    using O = MLaneOps<L>;
    using namespace LaneMath;
    auto const bits = O::Bits(g);
    L const m = O::Or(O::FromBits(O::AndInt(bits, 0x007fffff)), L::Set1(0.5f));
    L const big = O::Lt(L::Set1(FloatFromBits(0x3f3504f3)), m);
    L const x = (m + L::Set1(-1.0f)) + O::Select(big, L::Set1(0.0f), m);
    L const one = L::Set1(1.0f);
    L const e = O::ToFloat(O::AddInt(LaneMath::ExponentField(bits), -127)) + (big & one);
    L const x2 = x * x;
    L const x4 = x2 * x2;
    L const A = O::Fma(x, L::Set1(FloatFromBits(0xbdebd1b8)), L::Set1(FloatFromBits(0x3def251a)));
    L B = O::Fma(x, L::Set1(FloatFromBits(0xbdfe5d4f)), L::Set1(FloatFromBits(0x3e11e9bf)));
    B = O::Fma(x2, A, B);
    L const C = O::Fma(x, L::Set1(FloatFromBits(0xbe7ffffc)), L::Set1(FloatFromBits(0x3eaaaaaa)));
    L D = O::Fma(x4 * x4, L::Set1(FloatFromBits(0x3d9021bb)), C);
    L const E = O::Fma(x, L::Set1(FloatFromBits(0xbe2aae50)), L::Set1(FloatFromBits(0x3e4cceac)));
    D = O::Fma(x2, E, D);
    L const P = O::Fma(x4, B, D);
    L const y = P * (x2 * x);
    L const t = O::Fms(L::Set1(Ln2Low), e, y);
    L const u = O::Fms(x2, L::Set1(0.5f), x);
    L const v = u + t;
    L result = O::Fms(L::Set1(Ln2High), e, v);
    // The exponent field compared as a float: all ones reads as +∞, all zeros as +0.
    L const exponent = O::FromBits(O::AndInt(bits, 0x7f800000));
    L const small = O::Lt(g, L::Set1(FloatFromBits(0x00800000)));
    L const allOnes = O::Eq(exponent, L::Set1(INFINITY));
    if (O::Any(O::Or(small, allOnes)))
    {
      L const nan = L::Set1(FloatFromBits(0x7fc00101));
      result = O::Select(small, nan, result);
      result = O::Select(O::Eq(exponent, L::Set1(0.0f)), L::Set1(-INFINITY), result);
      result = O::Select(allOnes, g, result);
      result = O::Select(O::Eq(g, L::Set1(-INFINITY)), nan, result);
    }
    return result;
  }

  /// g^a = e^(a·ln g), the product rounded once: pow(0, a > 0) = 0 and pow(1, a) = 1 exactly.
  template<typename L>
    requires std::is_same_v<MScalarOf<L>, float>
  L LanePow(L g, L a)
  {
    return LaneExp(a * LaneLog(g));
  }

  namespace LaneMath
  {
    /// The reduction of the lane cosine: octant j = trunc(|a|·4/π) + 1 (−2^31 beyond the range),
    /// r = |a| − (j & ~1)·π/4 in three fused parts, and both polynomials at r.
    template<typename L>
    struct Octant
    {
      typename MLaneOps<L>::I j;
      L sine, cosine;

      explicit Octant(L a)
      {
        using O = MLaneOps<L>;
        L const u = O::Abs(a);
        j = O::AddInt(TruncToInt32(u * L::Set1(FloatFromBits(0x3fa2f983))), 1);
        L const y = O::ToFloat(O::AndInt(j, ~1));
        L const r1 = O::Fms(y, L::Set1(FloatFromBits(0x3f490000)), u);
        L const r2 = O::Fma(y, L::Set1(FloatFromBits(0x397da000)), r1);
        L const r = O::Fms(y, L::Set1(FloatFromBits(0xb3222169)), r2);
        L const z = r * r;
        L const z2 = z * z;
        L const P = O::Fma(z2, L::Set1(FloatFromBits(0xb94ca1f9)),
                           O::Fma(z, L::Set1(FloatFromBits(0x3c08839e)), L::Set1(FloatFromBits(0xbe2aaaa3))));
        sine = O::Fma(z * r, P, r);
        L const Q = O::Fma(z2, L::Set1(FloatFromBits(0x37ccf5ce)),
                           O::Fma(z, L::Set1(FloatFromBits(0xbab6061a)), L::Set1(FloatFromBits(0x3d2aaaa5))));
        cosine = O::Fma(z2, Q, O::Fma(z, L::Set1(-0.5f), L::Set1(1.0f)));
        // A finite argument whose octant passed 2^31 takes sin 0 and cos 1 rather than what the reduction left.
        L const overflow = O::IntNegative(j);
        L const finite = O::Lt(u, L::Set1(INFINITY));
        if (O::Any(overflow & finite))
        {
          sine = O::Select(overflow, L::Set1(0.0f), sine);
          cosine = O::Select(overflow, L::Set1(1.0f), cosine);
        }
      }
    };
  } // namespace LaneMath

  /// sin a (radians), one polynomial per lane: n = |a|/π rounded to the nearest (ties to even), r = |a| − n·π in
  /// three fused parts (|r| <= π/2), the degree-9 odd polynomial r + r³·P(r²) by Horner's rule (r³ from r² and
  /// its fused rounding error), negated for odd n
  /// and once more for a < 0. A finite |a| >= 2^29·π, past the reduction's range, gives 0. Odd in a, bit for bit.
  template<typename L>
    requires std::is_same_v<MScalarOf<L>, float>
  L LaneSin(L a)
  {
    using O = MLaneOps<L>;
    L const u = O::Abs(a);
    L const n = O::RoundNearest(u * L::Set1(FloatFromBits(0x3ea2f983)));
    L const r1 = O::Fms(n, L::Set1(FloatFromBits(0x40490000)), u);
    L const r2 = O::Fma(n, L::Set1(FloatFromBits(0x3a7da000)), r1);
    L const r = O::Fms(n, L::Set1(FloatFromBits(0xb4222169)), r2);
    // r³ carries the rounding of r² (z + zLow = r² exactly), which near |r| = π/2 would cost a third of an ulp.
    L const z = r * r;
    L const zLow = O::Fms(r, r, z);
    L const cube = O::Fma(z, r, zLow * r);
    L P = O::Fma(z, L::Set1(FloatFromBits(0x362edefc)), L::Set1(FloatFromBits(0xb94fb800)));
    P = O::Fma(z, P, L::Set1(FloatFromBits(0x3c08876a)));
    P = O::Fma(z, P, L::Set1(FloatFromBits(0xbe2aaaa6)));
    L sine = O::Fma(cube, P, r);
    L const beyond = O::NotLt(u, L::Set1(FloatFromBits(0x4ec90fdb))) & O::Lt(u, L::Set1(INFINITY));
    if (O::Any(beyond))
      sine = O::Select(beyond, L::Set1(0.0f), sine);
    return sine ^ O::SignBits(O::FromBits(O::XorInt(O::ShiftLeft(TruncToInt32(n), 31), O::Bits(a))));
  }

  /// cos a (radians): C in octants with (n & 2) = 0, else S; negated by bit 2 of n + 2. Even in a, bit for bit.
  template<typename L>
    requires std::is_same_v<MScalarOf<L>, float>
  L LaneCos(L a)
  {
    using O = MLaneOps<L>;
    LaneMath::Octant<L> const o(a);
    L const result = O::Select(O::IntNonZero(O::AndInt(o.j, 2)), o.sine, o.cosine);
    return result ^ O::SignBits(O::FromBits(O::ShiftLeft(O::AddInt(o.j, 2), 29)));
  }

  /// sin a on double lanes (MVec4D, MVec2D): the same octant steps as the float sine with the double-precision
  /// reduction constants and the degree-13 sine and degree-14 cosine polynomials, every product that feeds a sum
  /// fused with it. A finite argument whose octant passes 2^31 gives 0, as in the float sine.
  template<typename L>
    requires std::is_same_v<MScalarOf<L>, double>
  L LaneSin(L a)
  {
    using O = MLaneOps<L>;
    auto c = [](std::uint64_t bits) { return L::Set1(__builtin_bit_cast(double, bits)); };
    L const u = O::Abs(a);
    auto const j = O::AddInt(TruncToInt32(u * c(0x3ff45f306dc9c883)), 1); // 4/π
    L const y = O::ToDouble(O::AndInt(j, ~1));
    L const r1 = O::Fms(y, c(0x3fe921fb50000000), u);
    L const r2 = O::Fma(y, c(0x3e4110b460000000), r1);
    L const r = O::Fms(y, c(0xbc81a62633145c07), r2);
    L const z = r * r;
    L const z2 = z * z;
    L const z4 = z2 * z2;
    L const P = O::Fma(z2, O::Fma(z, L::Set1(2.7557313621385722e-6), L::Set1(-1.984126982958954e-4)),
                       O::Fma(z4, O::Fma(z, L::Set1(1.5896230157654656e-10), L::Set1(-2.5050747762857807e-8)),
                              O::Fma(z, L::Set1(8.333333333322118e-3), L::Set1(-0.1666666666666663))));
    L sine = O::Fma(P, z * r, r);
    L const Q = O::Fma(z2, O::Fma(z, L::Set1(-2.755731417929674e-7), L::Set1(2.4801587288851704e-5)),
                       O::Fma(z4, O::Fma(z, L::Set1(-1.1358536521387682e-11), L::Set1(2.087570084197473e-9)),
                              O::Fma(z, L::Set1(-1.3888888888873056e-3), L::Set1(0.041666666666666595))));
    L cosine = O::Fms(z2, Q, O::Fms(z, L::Set1(0.5), L::Set1(1.0)));
    L const overflow = O::IntNegative(j);
    if (O::Any(overflow & O::Lt(u, L::Set1(INFINITY))))
    {
      sine = O::Select(overflow, L::Set1(0.0), sine);
      cosine = O::Select(overflow, L::Set1(1.0), cosine);
    }
    L const result = O::Select(O::IntNonZero(O::AndInt(j, 2)), cosine, sine);
    return result ^ O::SignBits(O::IntBitAsSign(j, 2) ^ a);
  }

  namespace LaneMath
  {
    /// The 64-bit integer steps of the double power, for both double lane widths.
    template<typename L>
    struct DoubleBits;
    template<>
    struct DoubleBits<MVec2D>
    {
      using L = MVec2D;
      static __m128i Bits(L x) { return _mm_castpd_si128(x.v); }
      static L FromBits(__m128i n) { return {_mm_castsi128_pd(n)}; }
      static L And(L x, std::uint64_t m) { return FromBits(_mm_and_si128(Bits(x), _mm_set1_epi64x(std::int64_t(m)))); }
      static L Or(L x, std::uint64_t m) { return FromBits(_mm_or_si128(Bits(x), _mm_set1_epi64x(std::int64_t(m)))); }
      static L ShiftRight52(L x) { return FromBits(_mm_srli_epi64(Bits(x), 52)); }
      static L ShiftLeft52(L x) { return FromBits(_mm_slli_epi64(Bits(x), 52)); }
      static L RoundNearest(L x) { return {_mm_round_pd(x.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)}; }
      static L NotLt(L a, L b) { return {_mm_cmpnlt_pd(a.v, b.v)}; }
      static L Gt(L a, L b) { return {_mm_cmpgt_pd(a.v, b.v)}; }
    };
    template<>
    struct DoubleBits<MVec4D>
    {
      using L = MVec4D;
      static __m256i Bits(L x) { return _mm256_castpd_si256(x.v); }
      static L FromBits(__m256i n) { return {_mm256_castsi256_pd(n)}; }
      static L And(L x, std::uint64_t m)
      {
        return FromBits(_mm256_and_si256(Bits(x), _mm256_set1_epi64x(std::int64_t(m))));
      }
      static L Or(L x, std::uint64_t m) { return FromBits(_mm256_or_si256(Bits(x), _mm256_set1_epi64x(std::int64_t(m)))); }
      static L ShiftRight52(L x) { return FromBits(_mm256_srli_epi64(Bits(x), 52)); }
      static L ShiftLeft52(L x) { return FromBits(_mm256_slli_epi64(Bits(x), 52)); }
      static L RoundNearest(L x) { return {_mm256_round_pd(x.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)}; }
      static L NotLt(L a, L b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_NLT_UQ)}; }
      static L Gt(L a, L b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ)}; }
    };

    inline constexpr double TwoTo52 = 4503599627370496.0;
    inline constexpr double ExponentBias52 = 4503599627371519.0; // 2^52 + 1023
  } // namespace LaneMath

  /// e^y on double lanes: n = y·log2 e to the nearest, r = y − n·ln 2 in two fused steps, the degree-13 series of
  /// e^r − 1, scaled by 2^n. Lanes with |y| >= 708.39 give +∞ (y > 0) or 0; NaN stays.
  template<typename L>
    requires std::is_same_v<MScalarOf<L>, double>
  L LaneExp(L y)
  {
    using O = MLaneOps<L>;
    using B = LaneMath::DoubleBits<L>;
    auto c = [](double v) { return L::Set1(v); };
    L const n = B::RoundNearest(y * c(1.4426950408889634));
    L const r = O::Fms(n, c(-1.4286068203094173e-06), O::Fms(n, c(0.693145751953125), y));
    L const r2 = r * r;
    L const r4 = r2 * r2;
    L const r8 = r4 * r4;
    L const a = O::Fma(r, c(1.0 / 6227020800.0), c(1.0 / 479001600.0));
    L const b = O::Fma(r, c(1.0 / 39916800.0), c(1.0 / 3628800.0));
    L cc = O::Fma(r, c(1.0 / 362880.0), c(1.0 / 40320.0));
    cc = O::Fma(r2, b, cc);
    L const d = O::Fma(r, c(1.0 / 5040.0), c(1.0 / 720.0));
    L f = O::Fma(r, c(1.0 / 120.0), c(1.0 / 24.0));
    f = O::Fma(r2, d, f);
    L k = O::Fma(r, c(1.0 / 6.0), c(0.5));
    k = O::Fma(k, r2, r);
    cc = O::Fma(r4, a, cc);
    k = O::Fma(r4, f, k);
    L const p = O::Fma(r8, cc, k);
    L const scale = B::ShiftLeft52(n + c(LaneMath::ExponentBias52)); // 2^n
    L result = O::Fma(p, scale, scale);
    L const outside = O::Or(B::NotLt(O::Abs(y), c(708.39)), O::Unordered(y));
    if (O::Any(outside))
    {
      L limit = O::Select(B::Gt(y, c(0.0)), c(INFINITY), c(0.0));
      limit = O::Select(O::Unordered(y), y, limit);
      result = O::Select(outside, limit, result);
    }
    return result;
  }

  /// ln g on double lanes: g = m·2^e, x = m − 1 above sqrt(1/2) (e + 1), else 2m − 1, then
  /// x − x²/2 + x³·N(x)/M(x) + e·ln 2 with the rational Cephes logarithm. Zeros and subnormals give −∞, negative
  /// numbers and −∞ the NaN 0x7ff8000000000101, +∞ and NaN themselves.
  template<typename L>
    requires std::is_same_v<MScalarOf<L>, double>
  L LaneLog(L g)
  {
    using O = MLaneOps<L>;
    using B = LaneMath::DoubleBits<L>;
    auto c = [](double v) { return L::Set1(v); };
    L const m = B::Or(B::And(g, 0x000fffffffffffffu), 0x3fe0000000000000u);
    L const big = O::Lt(c(0.7071067811865476), m);
    L const w = O::Select(big, c(0.0), m) + m;
    L const x = w - c(1.0);
    L const e = (B::Or(B::ShiftRight52(g), 0x4330000000000000u) - c(LaneMath::ExponentBias52)) + (big & c(1.0));
    L const x2 = x * x;
    L const x4 = x2 * x2;
    L const A = O::Fma(x, c(0.00010187566380458093), c(0.497494994976747));
    L N = O::Fma(x, c(17.936867850781983), c(7.708387337558854));
    N = O::Fma(x4, A, N);
    L const Bq = O::Fma(x, c(4.705791198788817), c(14.498922534161093));
    N = O::Fma(x2, Bq, N);
    L const D = w + c(10.287358718916746);
    L E = O::Fma(x, c(71.15447506185639), c(23.125162012676533));
    E = O::Fma(x4, D, E);
    L const F = O::Fma(x, c(45.227914583753225), c(82.98752669127767));
    L const M = O::Fma(x2, F, E);
    L const y = (N * (x2 * x)) / M;
    L const t = O::Fms(c(0.00021219444005469057), e, y);
    L const u = O::Fms(x2, c(0.5), x);
    L const v = u + t;
    L result = O::Fms(c(0.693359375), e, v);
    L const exponent = B::And(g, 0x7ff0000000000000u);
    L const small = O::Lt(g, c(2.2250738585072014e-308));
    L const allOnes = O::Eq(exponent, c(INFINITY));
    if (O::Any(O::Or(small, allOnes)))
    {
      L const logNaN = B::Or(c(0.0), 0x7ff8000000000101u);
      result = O::Select(small, logNaN, result);
      result = O::Select(O::Eq(exponent, c(0.0)), c(-INFINITY), result);
      result = O::Select(allOnes, g, result);
      result = O::Select(O::Eq(g, c(-INFINITY)), logNaN, result);
    }
    return result;
  }

  /// arctan a on double lanes, the Cephes reduction: |a| above tan(3π/8) takes π/2 + arctan(−1/|a|), above 0.66
  /// π/4 + arctan((|a| − 1)/(|a| + 1)), each with the low part of its multiple of π/4; then x + x·z·P(z)/Q(z), z = x²,
  /// the polynomials in fused steps, and a's sign. ±0 stays, ±∞ gives ±π/2, NaN stays NaN.
  template<typename L>
    requires std::is_same_v<MScalarOf<L>, double>
  L LaneAtan(L a)
  {
    using O = MLaneOps<L>;
    auto c = [](double v) { return L::Set1(v); };
    L const x = O::Abs(a);
    L const big = O::Lt(c(2.414213562373095), x);
    L const middle = O::Lt(c(0.66), x);
    // One division serves the three ranges: −1/x, (x − 1)/(x + 1) or x/1.
    L const numerator = O::Select(big, c(-1.0), O::Select(middle, x - c(1.0), x));
    L const denominator = O::Select(big, x, O::Select(middle, x + c(1.0), c(1.0)));
    L const r = numerator / denominator;
    L const base = O::Select(big, c(1.5707963267948966), O::Select(middle, c(0.7853981633974483), c(0.0)));
    L const low =
      O::Select(big, c(6.123233995736765886130e-17), O::Select(middle, c(3.061616997868382943065e-17), c(0.0)));
    L const z = r * r;
    L p = O::Fma(c(-8.750608600031904122785e-1), z, c(-1.615753718733365076637e1));
    p = O::Fma(p, z, c(-7.500855792314704667340e1));
    p = O::Fma(p, z, c(-1.228866684490136173410e2));
    p = O::Fma(p, z, c(-6.485021904942025371773e1));
    L q = z + c(2.485846490142306297962e1);
    q = O::Fma(q, z, c(1.650270098316988542046e2));
    q = O::Fma(q, z, c(4.328810604912902668951e2));
    q = O::Fma(q, z, c(4.853903996359136964868e2));
    q = O::Fma(q, z, c(1.945506571482613964425e2));
    L const t = O::Fma(r, (z * p) / q, r) + low;
    return (base + t) ^ O::SignBits(a);
  }

  /// g^a = e^(a·ln g) on double lanes, the product rounded once: pow(0, a > 0) = 0 and pow(1, a) = 1 exactly.
  template<typename L>
    requires std::is_same_v<MScalarOf<L>, double>
  L LanePow(L g, L a)
  {
    return LaneExp(a * LaneLog(g));
  }
#endif
} // namespace MKERNEL_NS
