#pragma once

// Base-2 logarithm and power polynomials on the float lanes of the 8-wide builds, for kernels that check their own
// ranges and so skip the general lane logarithm's and exponential's tests for special values. Fixed steps, as in
// MKernelLaneMath.h. Included after MKernelBuild.h; lives in the build's namespace.

#include "audio/kernels/MKernelLaneMath.h"

namespace MKERNEL_NS
{
#if MKERNEL_WIDE
  namespace Base2
  {
    /// log2 r = whole + fraction, whole an integer held as a float.
    template <typename L>
    struct Log2Parts
    {
      L whole, fraction;
    };

    /// For a normal r > 0: r = m·2^e with m in [√½, √2), log2 m = x·P(x) with x = m − 1 (P of degree 7, 1e-7
    /// from log2).
    template <typename L>
    Log2Parts<L> Log2(L r)
    {
      using O = MLaneOps<L>;
      auto const c = [](std::uint32_t bits) { return L::Set1(FloatFromBits(bits)); };
      auto const bits = O::Bits(r);
      L const m = O::Or(O::FromBits(O::AndInt(bits, 0x007fffff)), L::Set1(0.5f));
      L const big = O::Lt(c(0x3f3504f3), m);
      L const x = (m + L::Set1(-1.0f)) + O::Select(big, L::Set1(0.0f), m);
      L const e = O::ToFloat(O::AddInt(LaneMath::ExponentField(bits), -127)) + (big & L::Set1(1.0f));
      L const x2 = x * x;
      L const p03 = O::Fma(x2, O::Fma(x, c(0xbeb87499), c(0x3ef63cad)), O::Fma(x, c(0xbf38aa8e), c(0x3fb8aa3a)));
      L const p47 = O::Fma(x2, O::Fma(x, c(0xbe199024), c(0x3e71795b)), O::Fma(x, c(0xbe7e407a), c(0x3e92de98)));
      return {e, x * O::Fma(x2 * x2, p47, p03)};
    }

    /// 2^f for |f| <= 1/2: 1 + f·Q(f), Q of degree 5, 5e-9 from 2^f.
    template <typename L>
    L Exp2Fraction(L f)
    {
      using O = MLaneOps<L>;
      auto const c = [](std::uint32_t bits) { return L::Set1(FloatFromBits(bits)); };
      L const f2 = f * f;
      L const q03 = O::Fma(f2, O::Fma(f, c(0x3c1d94ee), c(0x3d6357b6)), O::Fma(f, c(0x3e75fdf0), c(0x3f317218)));
      L const q = O::Fma(f2 * f2, O::Fma(f, c(0x39223962), c(0x3aaf844b)), q03);
      return O::Fma(f, q, L::Set1(1.0f));
    }

    /// 2^n for a whole n within ±126.
    template <typename L>
    L Exp2Whole(L n)
    {
      using O = MLaneOps<L>;
      return O::FromBits(O::ShiftLeft(O::Bits(n + L::Set1(LaneMath::ExpBias)), 23));
    }
  } // namespace Base2
#endif
} // namespace MKERNEL_NS
