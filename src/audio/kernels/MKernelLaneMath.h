#pragma once

// Exponential, logarithm, power, sine and cosine on float lanes (MVec8F, MVec4F) of the 8-wide builds, so their
// vector bodies make no library call per lane. Default builds and single samples call the C library instead.
// Every step below is fixed (which products are fused, in which order the polynomials run), so a scalar emulation
// of the steps reproduces each lane bit for bit. Included after MKernelBuild.h; lives in the build's namespace.

#include "audio/kernels/MKernelLanes.h"

#include <cmath>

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
  L LaneExp(L y)
  {
    return LaneExp(y, MLaneOps<L>::RoundNearest(y * L::Set1(LaneMath::Log2E)));
  }

  /// ln g: g = m·2^e with m in [0.5, 1) (sign ignored), x = m − 1 above sqrt(1/2) (e + 1), else 2m − 1, then
  /// x − x²/2 + x³·P(x) + e·ln 2. Zeros and subnormals give −∞, negative numbers and −∞ the NaN 0x7fc00101,
  /// +∞ and NaN themselves.
  template<typename L>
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
  L LanePow(L g, L a)
  {
    return LaneExp(a * LaneLog(g));
  }

  namespace LaneMath
  {
    /// The common reduction of the lane sine and cosine: octant j = trunc(|a|·4/π) + 1 (−2^31 beyond the range),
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

  /// sin a (radians): S in octants with (n & 2) = 0, else C; negated by bit 2 of n and once more for a < 0.
  template<typename L>
  L LaneSin(L a)
  {
    using O = MLaneOps<L>;
    LaneMath::Octant<L> const o(a);
    L const result = O::Select(O::IntNonZero(O::AndInt(o.j, 2)), o.cosine, o.sine);
    return result ^ O::SignBits(O::FromBits(O::XorInt(O::ShiftLeft(o.j, 29), O::Bits(a))));
  }

  /// cos a (radians): C in octants with (n & 2) = 0, else S; negated by bit 2 of n + 2. Even in a, bit for bit.
  template<typename L>
  L LaneCos(L a)
  {
    using O = MLaneOps<L>;
    LaneMath::Octant<L> const o(a);
    L const result = O::Select(O::IntNonZero(O::AndInt(o.j, 2)), o.sine, o.cosine);
    return result ^ O::SignBits(O::FromBits(O::ShiftLeft(O::AddInt(o.j, 2), 29)));
  }
#endif
} // namespace MKERNEL_NS
