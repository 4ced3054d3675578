#pragma once

// Scalar emulation of the 8-wide builds' lane exponential, logarithm and power, step by step in single precision
// with std::fma where the lanes fuse, so the kernels' vector lanes can be checked bit for bit.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace MLaneMathReference
{
  inline float F(std::uint32_t bits)
  {
    return std::bit_cast<float>(bits);
  }
  inline std::uint32_t B(float x)
  {
    return std::bit_cast<std::uint32_t>(x);
  }

  /// e^y with the integer part n supplied (a whole number held as a float).
  inline float Exp(float y, float n)
  {
    float const r = std::fma(n, F(0x395e8083), -std::fma(n, F(0x3f318000), -y));
    float const r2 = r * r;
    float const r4 = r2 * r2;
    float const a = std::fma(r, F(0x39500d01), F(0x3ab60b61));
    float b = std::fma(r, F(0x3e2aaaab), 0.5f);
    b = std::fma(r4, a, b);
    float const c = std::fma(r, F(0x3c088889), F(0x3d2aaaab));
    b = std::fma(r2, c, b);
    float const p = std::fma(b, r2, r);
    float const power = F(B(n + F(0x4b00007f)) << 23);
    float const result = std::fma(p, power, power);
    if (!(std::fabs(y) < F(0x42ae999a)))
      return std::isnan(y) ? y : y > 0.0f ? std::numeric_limits<float>::infinity() : 0.0f;
    return result;
  }

  /// e^y with n = y·log2 e rounded to the nearest whole number, ties to even.
  inline float Exp(float y)
  {
    return Exp(y, std::nearbyint(y * F(0x3fb8aa3b)));
  }

  /// ln g, special lanes included.
  inline float Log(float g)
  {
    std::uint32_t const bits = B(g);
    float const m = F((bits & 0x007fffffu) | B(0.5f));
    bool const big = F(0x3f3504f3) < m;
    float const x = (m + -1.0f) + (big ? 0.0f : m);
    float const e = float(std::int32_t((bits >> 23) & 0xffu) - 127) + (big ? 1.0f : 0.0f);
    float const x2 = x * x;
    float const x4 = x2 * x2;
    float const A = std::fma(x, F(0xbdebd1b8), F(0x3def251a));
    float Bp = std::fma(x, F(0xbdfe5d4f), F(0x3e11e9bf));
    Bp = std::fma(x2, A, Bp);
    float const C = std::fma(x, F(0xbe7ffffc), F(0x3eaaaaaa));
    float D = std::fma(x4 * x4, F(0x3d9021bb), C);
    float const E = std::fma(x, F(0xbe2aae50), F(0x3e4cceac));
    D = std::fma(x2, E, D);
    float const P = std::fma(x4, Bp, D);
    float const y = P * (x2 * x);
    float const t = std::fma(F(0x395e8083), e, -y);
    float const u = std::fma(x2, 0.5f, -x);
    float const v = u + t;
    float result = std::fma(F(0x3f318000), e, -v);
    std::uint32_t const field = bits & 0x7f800000u;
    if (g < F(0x00800000))
      result = F(0x7fc00101);
    if (field == 0)
      result = -std::numeric_limits<float>::infinity();
    if (field == 0x7f800000u)
      result = g;
    if (g == -std::numeric_limits<float>::infinity())
      result = F(0x7fc00101);
    return result;
  }

  /// g^a = e^(a·ln g), the product rounded once.
  inline float Pow(float g, float a)
  {
    return Exp(a * Log(g));
  }
} // namespace MLaneMathReference
