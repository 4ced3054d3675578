#pragma once

// One lane of the 8-wide builds' exponential, logarithm, power, sine and cosine, step for step in scalar code:
// std::fma where a lane fuses, one rounding per operation elsewhere. Lanes compute exactly these values.

#include "audio/kernels/MKernelTestSupport.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace MLaneMathReference
{
  using MKernelTest::BitsOf;
  using MKernelTest::FloatFromBits;

  inline float Ln2High()
  {
    return FloatFromBits(0x3f318000);
  }
  inline float Ln2Low()
  {
    return FloatFromBits(0x395e8083);
  }

  /// e^y with the integer part n supplied.
  inline float Exp(float y, float n)
  {
    float const r = std::fma(n, Ln2Low(), -std::fma(n, Ln2High(), -y));
    float const r2 = r * r;
    float const r4 = r2 * r2;
    float const a = std::fma(r, FloatFromBits(0x39500d01), FloatFromBits(0x3ab60b61));
    float b = std::fma(r, FloatFromBits(0x3e2aaaab), 0.5f);
    b = std::fma(r4, a, b);
    float const c = std::fma(r, FloatFromBits(0x3c088889), FloatFromBits(0x3d2aaaab));
    b = std::fma(r2, c, b);
    float const p = std::fma(b, r2, r);
    float const scale = FloatFromBits(BitsOf(n + FloatFromBits(0x4b00007f)) << 23);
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
    return Exp(s * 2.0794415416798357f, std::nearbyint(s * 3.0f));
  }

  inline float Log(float g)
  {
    std::uint32_t const bits = BitsOf(g);
    float const m = FloatFromBits((bits & 0x007fffffu) | BitsOf(0.5f));
    bool const big = FloatFromBits(0x3f3504f3) < m;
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
    float result = std::fma(Ln2High(), e, -v);
    std::uint32_t const exponent = bits & 0x7f800000u;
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

  inline float Pow(float g, float a)
  {
    return Exp(a * Log(g));
  }

  struct Octant
  {
    std::int32_t j;
    float sine, cosine;
  };

  inline Octant Reduce(float a)
  {
    float const u = std::fabs(a);
    float const scaled = u * FloatFromBits(0x3fa2f983);
    std::int32_t const t = scaled < 2147483648.0f ? static_cast<std::int32_t>(scaled) : INT32_MIN;
    std::int32_t const j = static_cast<std::int32_t>(static_cast<std::uint32_t>(t) + 1u);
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
    Octant o{j, std::fma(z * r, P, r), std::fma(z2, Q, std::fma(z, -0.5f, 1.0f))};
    if (j < 0 && std::isfinite(u))
    {
      o.sine = 0.0f;
      o.cosine = 1.0f;
    }
    return o;
  }

  inline float Sin(float a)
  {
    Octant const o = Reduce(a);
    float const v = (o.j & 2) ? o.cosine : o.sine;
    std::uint32_t const flip = ((static_cast<std::uint32_t>(o.j) << 29) ^ BitsOf(a)) & 0x80000000u;
    return FloatFromBits(BitsOf(v) ^ flip);
  }

  inline float Cos(float a)
  {
    Octant const o = Reduce(a);
    float const v = (o.j & 2) ? o.sine : o.cosine;
    std::uint32_t const flip = (static_cast<std::uint32_t>(o.j + 2) << 29) & 0x80000000u;
    return FloatFromBits(BitsOf(v) ^ flip);
  }
} // namespace MLaneMathReference
