/*
 * Gives tests a scalar value to compare a vector lane with, bit for bit, so the grouping of
 * operations and the choice between a fused and a separate rounding are part of the result and
 * cannot be simplified. The functions hold no state. The powers feed a logarithm times the
 * exponent into the exponential, and the float cosine and double sine reduce their argument to an
 * octant and a small remainder first. Those two can also depend on neighbouring lanes: a caller
 * checking a whole vector finds out with `RunsOverflowStep` whether any lane triggers the step and
 * passes the answer to all of them, while the one-argument forms treat the lane as alone.
 */
#pragma once

// One lane of the 8-wide builds' exponential, logarithm, power, sine, cosine and (double) arctangent, step for step
// in scalar code: std::fma where a lane fuses, one rounding per operation elsewhere. Lanes compute exactly these
// values.

#include "audio/kernels/MKernelTestSupport.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace MLaneMathReference
{
  using MKernelTest::BitsOf;
  using MKernelTest::FloatFromBits;

  // Has its low bits clear, so its products with small whole numbers are exact and removing them
  // from y loses nothing.
  inline float Ln2High()
  {
    return FloatFromBits(0x3f318000);
  }
  // The amount by which the high part is too great: ln 2 = high − low. This is why `Exp` adds
  // n·low after taking n·high away.
  inline float Ln2Low()
  {
    return FloatFromBits(0x395e8083);
  }

  /// e^y with the integer part n supplied.
  inline float Exp(float y, float n)
  {
    // r = y − n·ln 2, in two fused steps. For y = 1 and n = 1 it is about 0.3069.
    float const r = std::fma(n, Ln2Low(), -std::fma(n, Ln2High(), -y));
    float const r2 = r * r;
    float const r4 = r2 * r2;
    float const a = std::fma(r, FloatFromBits(0x39500d01), FloatFromBits(0x3ab60b61));
    float b = std::fma(r, FloatFromBits(0x3e2aaaab), 0.5f);
    b = std::fma(r4, a, b);
    float const c = std::fma(r, FloatFromBits(0x3c088889), FloatFromBits(0x3d2aaaab));
    b = std::fma(r2, c, b);
    // p approximates e^r − 1. Leaving out the 1 keeps the small bits of r, which adding it here
    // would round away; the last line brings it back.
    float const p = std::fma(b, r2, r);
    // Adding 2^23 + 127 puts n + 127 into the lowest bits of the float, and the shift moves it
    // into the exponent field, giving 2^n. For n = 1 the low bits are 0x80, and 0x80 << 23 is
    // 0x40000000, which is 2.0.
    float const scale = FloatFromBits(BitsOf(n + FloatFromBits(0x4b00007f)) << 23);
    // Written as a negated comparison so that NaN enters the branch too and comes back unchanged.
    // Beyond the limit the exponent trick no longer holds, so `scale` must not be used there.
    if (!(std::fabs(y) < FloatFromBits(0x42ae999a)))
      return std::isnan(y) ? y : y > 0.0f ? std::numeric_limits<float>::infinity() : 0.0f;
    return std::fma(p, scale, scale);
  }

  /// e^y, n = y·log2 e to the nearest, ties to even.
  inline float Exp(float y)
  {
    return Exp(y, std::nearbyint(y * FloatFromBits(0x3fb8aa3b)));
  }

  /// 2^(3s) as the transformations take it: y = s·(3 ln 2), n = 3s to the nearest.
  inline float Exp8(float s)
  {
    // n comes from s·3 and not from the rounded y, so a whole s gives its exact power: s = 1 has n
    // = 3. Going through the one-argument `Exp` could choose another n near a tie, and so other
    // last bits.
    return Exp(s * 2.0794415416798357f, std::nearbyint(s * 3.0f));
  }

  // ln g = e·ln 2 + ln(1 + x), with g = 2^e·(1 + x). For g = 3, m is 0.75, so x = −0.25 and e = 2,
  // since 3 = 0.75·4.
  inline float Log(float g)
  {
    std::uint32_t const bits = BitsOf(g);
    float const m = FloatFromBits((bits & 0x007fffffu) | BitsOf(0.5f));
    bool const big = FloatFromBits(0x3f3504f3) < m;
    // A mantissa at or below √½ is doubled, x = 2m − 1, and e stays one lower to match. This keeps
    // x near 0 on both sides of 1; g = 1 has m = 0.5 and gives x = 0 and e = 0 exactly.
    float const x = (m + -1.0f) + (big ? 0.0f : m);
    float const e = float(int((bits >> 23) & 0xffu) - 127) + (big ? 1.0f : 0.0f);
    float const x2 = x * x;
    float const x4 = x2 * x2;
    float const A = std::fma(x, FloatFromBits(0xbdebd1b8), FloatFromBits(0x3def251a));
    float B = std::fma(x, FloatFromBits(0xbdfe5d4f), FloatFromBits(0x3e11e9bf));
    B = std::fma(x2, A, B);
    float const C = std::fma(x, FloatFromBits(0xbe7ffffc), FloatFromBits(0x3eaaaaaa));
    float D = std::fma(x4 * x4, FloatFromBits(0x3d9021bb), C);
    float const E = std::fma(x, FloatFromBits(0xbe2aae50), FloatFromBits(0x3e4cceac));
    D = std::fma(x2, E, D);
    float const P = std::fma(x4, B, D);
    float const y = P * (x2 * x);
    float const t = std::fma(Ln2Low(), e, -y);
    float const u = std::fma(x2, 0.5f, -x);
    float const v = u + t;
    // Puts together high·e − low·e + x − x²/2 + y, with the largest term last so that the small
    // ones are summed before they meet it.
    float result = std::fma(Ln2High(), e, -v);
    std::uint32_t const exponent = bits & 0x7f800000u;
    // The order of these four tests matters, as later ones overwrite earlier ones. Negative values
    // and subnormals first become NaN; zeros and subnormals of either sign then become −∞;
    // infinities and NaN return themselves; and −∞ is finally turned into NaN.
    if (g < FloatFromBits(0x00800000))
      result = FloatFromBits(0x7fc00101);
    if (exponent == 0)
      result = -std::numeric_limits<float>::infinity();
    if (exponent == 0x7f800000u)
      result = g;
    if (g == -std::numeric_limits<float>::infinity())
      result = FloatFromBits(0x7fc00101);
    return result;
  }

  // Special cases follow from the two parts and differ from `std::pow`: a zero base with exponent
  // 0 gives −∞·0, hence NaN and not 1, and a negative base gives NaN even for a whole exponent.
  inline float Pow(float g, float a)
  {
    return Exp(a * Log(g));
  }

  // The octant number, made odd or even by truncation plus one, with the sine and cosine of what
  // remains after the reduction. The caller picks one of the two and its sign from the bits of
  // `j`.
  struct Octant
  {
    std::int32_t j;
    float sine, cosine;
  };

  /// Steps 1 to 5 of the float cosine, before the overflow step.
  inline Octant Reduce(float a)
  {
    float const u = std::fabs(a);
    float const scaled = u * FloatFromBits(0x3fa2f983);
    // NaN fails the comparison as well, so it takes the same value as an argument out of range.
    std::int32_t const t = scaled < 2147483648.0f ? static_cast<std::int32_t>(scaled) : INT32_MIN;
    std::int32_t const j = static_cast<std::int32_t>(static_cast<std::uint32_t>(t) + 1u);
    // Clearing the lowest bit rounds to an even octant, so the remainder lies within about π/4 of
    // zero. For a = 1, t = 1, j = 2 and r = 1 − π/2 ≈ −0.5708.
    float const y = float(j & ~1);
    float const r1 = std::fma(y, FloatFromBits(0x3f490000), -u);
    float const r2 = std::fma(y, FloatFromBits(0x397da000), r1);
    float const r = std::fma(y, FloatFromBits(0xb3222169), -r2);
    float const z = r * r;
    float const z2 = z * z;
    float const P =
        std::fma(z2, FloatFromBits(0xb94ca1f9), std::fma(z, FloatFromBits(0x3c08839e), FloatFromBits(0xbe2aaaa3)));
    float const Q =
        std::fma(z2, FloatFromBits(0x37ccf5ce), std::fma(z, FloatFromBits(0xbab6061a), FloatFromBits(0x3d2aaaa5)));
    return Octant{j, std::fma(z * r, P, r), std::fma(z2, Q, std::fma(z, -0.5f, 1.0f))};
  }

  /// True when `a` makes its vector run the overflow step: a finite argument whose octant passed 2^31.
  inline bool RunsOverflowStep(float a)
  {
    // Infinities and NaN get a negative octant too, but do not start the step by themselves.
    return Reduce(a).j < 0 && std::isfinite(a);
  }

  /// The overflow step, which replaces every overflowed lane of a vector once any lane of it runs the step.
  inline Octant Reduce(float a, bool stepRuns)
  {
    Octant o = Reduce(a);
    // An infinity or NaN next to a finite overflowed lane is replaced as well, which is why the
    // flag cannot be worked out from `a` alone.
    if (stepRuns && o.j < 0)
    {
      o.sine = 0.0f;
      o.cosine = 1.0f;
    }
    return o;
  }

  /// The lane sine: n = |a|/π to the nearest, r = |a| − n·π in three fused parts, r + r³·P(r²) by Horner's rule
  /// (r³ = z·r + zLow·r), the sign from n's parity and a's; 0 for a finite |a| >= 2^29·π.
  inline float Sin(float a)
  {
    float const u = std::fabs(a);
    float const n = std::nearbyint(u * FloatFromBits(0x3ea2f983));
    float const r1 = std::fma(n, FloatFromBits(0x40490000), -u);
    float const r2 = std::fma(n, FloatFromBits(0x3a7da000), r1);
    float const r = std::fma(n, FloatFromBits(0xb4222169), -r2);
    float const z = r * r;
    // The fused form recovers exactly what rounding r·r dropped, and the cube takes it back in.
    float const zLow = std::fma(r, r, -z);
    float const cube = std::fma(z, r, zLow * r);
    float P = std::fma(z, FloatFromBits(0x362edefc), FloatFromBits(0xb94fb800));
    P = std::fma(z, P, FloatFromBits(0x3c08876a));
    P = std::fma(z, P, FloatFromBits(0xbe2aaaa6));
    float sine = std::fma(cube, P, r);
    // An infinity is left out here and ends as NaN through the reduction.
    if (u >= FloatFromBits(0x4ec90fdb) && std::isfinite(u))
      sine = 0.0f;
    std::int32_t const whole = n < 2147483648.0f ? static_cast<std::int32_t>(n) : INT32_MIN;
    // The shift keeps just the parity of n. For a = −4, n = 1 and r = 4 − π; the odd n and the
    // negative a cancel, so the result is sin(r) ≈ 0.7568.
    std::uint32_t const flip = ((static_cast<std::uint32_t>(whole) << 31) ^ BitsOf(a)) & 0x80000000u;
    return FloatFromBits(BitsOf(sine) ^ flip);
  }

  inline float Cos(float a, bool stepRuns)
  {
    Octant const o = Reduce(a, stepRuns);
    float const v = (o.j & 2) ? o.sine : o.cosine;
    // Moves bit 2 of j + 2 to the sign. For a = 1, j = 2 picks the sine of −0.5708, about −0.5403,
    // and 4 << 29 flips it to cos 1 ≈ 0.5403.
    std::uint32_t const flip = (static_cast<std::uint32_t>(o.j + 2) << 29) & 0x80000000u;
    return FloatFromBits(BitsOf(v) ^ flip);
  }

  inline float Cos(float a)
  {
    return Cos(a, RunsOverflowStep(a));
  }

  // ---- Double lanes ----

  using MKernelTest::DoubleFromBits;

  /// One lane of the double sine: the same octant steps with double constants and the degree-13 and degree-14
  /// polynomials. `stepRuns` as for the float sine.
  inline double Sin(double a, bool stepRuns)
  {
    double const u = std::fabs(a);
    double const scaled = u * DoubleFromBits(0x3ff45f306dc9c883);
    std::int32_t const t = scaled < 2147483648.0 ? static_cast<std::int32_t>(scaled) : INT32_MIN;
    // The sum is unsigned because a double can truncate to 2^31 − 1; adding one then wraps to a
    // negative octant, which marks an overflow.
    std::int32_t const j = static_cast<std::int32_t>(static_cast<std::uint32_t>(t) + 1u);
    double const y = double(j & ~1);
    double const r1 = std::fma(y, DoubleFromBits(0x3fe921fb50000000), -u);
    double const r2 = std::fma(y, DoubleFromBits(0x3e4110b460000000), r1);
    double const r = std::fma(y, DoubleFromBits(0xbc81a62633145c07), -r2);
    double const z = r * r;
    double const z2 = z * z;
    double const z4 = z2 * z2;
    double const P = std::fma(z2, std::fma(z, 2.7557313621385722e-6, -1.984126982958954e-4),
                              std::fma(z4, std::fma(z, 1.5896230157654656e-10, -2.5050747762857807e-8),
                                       std::fma(z, 8.333333333322118e-3, -0.1666666666666663)));
    double sine = std::fma(P, z * r, r);
    double const Q = std::fma(z2, std::fma(z, -2.755731417929674e-7, 2.4801587288851704e-5),
                              std::fma(z4, std::fma(z, -1.1358536521387682e-11, 2.087570084197473e-9),
                                       std::fma(z, -1.3888888888873056e-3, 0.041666666666666595)));
    double cosine = std::fma(z2, Q, -std::fma(z, 0.5, -1.0));
    if (stepRuns && j < 0)
    {
      sine = 0.0;
      cosine = 1.0;
    }
    // The opposite choice to the cosine's: octants with bit 1 set take the cosine. Bit 2 and the
    // argument's sign each flip the result, so an overflowed lane gives a zero with the sign of
    // `a`.
    double const v = (j & 2) ? cosine : sine;
    bool const flip = ((j >> 2) & 1) != (std::signbit(a) ? 1 : 0);
    return flip ? -v : v;
  }

  inline bool RunsOverflowStep(double a)
  {
    // The limit is one below 2^31, because a scaled value of 2147483647 already wraps when one is
    // added.
    return std::isfinite(a) && !(std::fabs(a) * DoubleFromBits(0x3ff45f306dc9c883) < 2147483647.0);
  }

  inline double Sin(double a)
  {
    return Sin(a, RunsOverflowStep(a));
  }
  /// e^y on a double lane.
  inline double Exp(double y)
  {
    double const n = std::nearbyint(y * 1.4426950408889634);
    // Here the low part is added to the high one to make ln 2, the other way round from the float
    // constants, so n·low is taken away.
    double const r = std::fma(n, -1.4286068203094173e-06, -std::fma(n, 0.693145751953125, -y));
    double const r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    double const a = std::fma(r, 1.0 / 6227020800.0, 1.0 / 479001600.0);
    double const b = std::fma(r, 1.0 / 39916800.0, 1.0 / 3628800.0);
    double c = std::fma(r, 1.0 / 362880.0, 1.0 / 40320.0);
    c = std::fma(r2, b, c);
    double const d = std::fma(r, 1.0 / 5040.0, 1.0 / 720.0);
    double f = std::fma(r, 1.0 / 120.0, 1.0 / 24.0);
    f = std::fma(r2, d, f);
    double k = std::fma(r, 1.0 / 6.0, 0.5);
    k = std::fma(k, r2, r);
    c = std::fma(r4, a, c);
    k = std::fma(r4, f, k);
    // The terms up to r^13/13! are grouped by r², r⁴ and r⁸; another grouping would round
    // differently.
    double const p = std::fma(r8, c, k);
    if (!(std::fabs(y) < 708.39))
      return std::isnan(y) ? y : y > 0.0 ? std::numeric_limits<double>::infinity() : 0.0;
    // The float trick with 2^52 + 1023: n = 3 gives an exponent field of 1026, which is 8.0.
    double const scale = DoubleFromBits(MKernelTest::BitsOf(n + 4503599627371519.0) << 52);
    return std::fma(p, scale, scale);
  }

  /// ln g on a double lane.
  inline double Log(double g)
  {
    std::uint64_t const bits = MKernelTest::BitsOf(g);
    double const m = DoubleFromBits((bits & 0x000fffffffffffffu) | 0x3fe0000000000000u);
    bool const big = 0.7071067811865476 < m;
    double const w = (big ? 0.0 : m) + m;
    double const x = w - 1.0;
    // Turns the exponent field into a double without an integer conversion: set into the low bits
    // of 2^52, then reduced by 2^52 + 1023. A negative g brings its sign bit along, but its result
    // is replaced below.
    double const e = (DoubleFromBits((bits >> 52) | 0x4330000000000000u) - 4503599627371519.0) + (big ? 1.0 : 0.0);
    double const x2 = x * x, x4 = x2 * x2;
    double const A = std::fma(x, 0.00010187566380458093, 0.497494994976747);
    double N = std::fma(x, 17.936867850781983, 7.708387337558854);
    N = std::fma(x4, A, N);
    N = std::fma(x2, std::fma(x, 4.705791198788817, 14.498922534161093), N);
    // w is x + 1, so this is x plus a constant, the leading part of a denominator of degree five.
    double const D = w + 10.287358718916746;
    double E = std::fma(x, 71.15447506185639, 23.125162012676533);
    E = std::fma(x4, D, E);
    double const M = std::fma(x2, std::fma(x, 45.227914583753225, 82.98752669127767), E);
    double const y = (N * (x2 * x)) / M;
    double const t = std::fma(0.00021219444005469057, e, -y);
    double const u = std::fma(x2, 0.5, -x);
    double const v = u + t;
    double result = std::fma(0.693359375, e, -v);
    std::uint64_t const exponent = bits & 0x7ff0000000000000u;
    double const nan = DoubleFromBits(0x7ff8000000000101u);
    // The tests run in the same order as in the float logarithm, for the same reason.
    if (g < 2.2250738585072014e-308)
      result = nan;
    if (exponent == 0)
      result = -std::numeric_limits<double>::infinity();
    if (exponent == 0x7ff0000000000000u)
      result = g;
    if (g == -std::numeric_limits<double>::infinity())
      result = nan;
    return result;
  }

  inline double Pow(double g, double a)
  {
    return Exp(a * Log(g));
  }

  /// arctan a on a double lane.
  inline double Atan(double a)
  {
    double const x = std::fabs(a);
    bool const big = 2.414213562373095 < x;
    bool const middle = 0.66 < x;
    // Three ranges: −1/x with base π/2, (x − 1)/(x + 1) with base π/4, or x itself. `big` has to
    // be asked first, since it implies `middle`. a = 1 gives r = 0 and so the base itself; NaN
    // fails both comparisons and passes through.
    double const r = (big ? -1.0 : middle ? x - 1.0 : x) / (big ? x : middle ? x + 1.0 : 1.0);
    double const base = big ? 1.5707963267948966 : middle ? 0.7853981633974483 : 0.0;
    // What the double `base` leaves out of its true value, added to the small term first because
    // it would vanish next to the base.
    double const low = big ? 6.123233995736765886130e-17 : middle ? 3.061616997868382943065e-17 : 0.0;
    double const z = r * r;
    double p = std::fma(-8.750608600031904122785e-1, z, -1.615753718733365076637e1);
    p = std::fma(p, z, -7.500855792314704667340e1);
    p = std::fma(p, z, -1.228866684490136173410e2);
    p = std::fma(p, z, -6.485021904942025371773e1);
    double q = z + 2.485846490142306297962e1;
    q = std::fma(q, z, 1.650270098316988542046e2);
    q = std::fma(q, z, 4.328810604912902668951e2);
    q = std::fma(q, z, 4.853903996359136964868e2);
    q = std::fma(q, z, 1.945506571482613964425e2);
    double const t = std::fma(r, (z * p) / q, r) + low;
    // The sum is not negative, so the XOR simply copies the sign of `a`, that of −0 included.
    return DoubleFromBits(MKernelTest::BitsOf(base + t) ^ (MKernelTest::BitsOf(a) & 0x8000000000000000u));
  }
} // namespace MLaneMathReference
