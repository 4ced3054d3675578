#pragma once

// MComplexT: a complex number of two T parts, for response curves that evaluate a transfer function once per pixel
// column. Division uses Smith's method, so neither a large nor a small denominator overflows on the way, and a zero
// denominator throws instead of giving infinities that a painter would draw as garbage.

#include "kernel/strings/MString.h"
#include "kernel/system/MException.h"

#include <cmath>

template<class T>
struct MComplexT
{
  T Re = 0;
  T Im = 0;

  constexpr MComplexT() noexcept = default;
  constexpr MComplexT(T re, T im = 0) noexcept : Re(re), Im(im) {}

  constexpr MComplexT& operator+=(MComplexT const& o) noexcept
  {
    Re += o.Re;
    Im += o.Im;
    return *this;
  }
  constexpr MComplexT& operator-=(MComplexT const& o) noexcept
  {
    Re -= o.Re;
    Im -= o.Im;
    return *this;
  }
  constexpr MComplexT& operator*=(MComplexT const& o) noexcept
  {
    T const re = Re * o.Re - Im * o.Im;
    Im = Re * o.Im + Im * o.Re;
    Re = re;
    return *this;
  }
  /// Smith's division. Throws MException "Complex division by zero." when the denominator (or the scaled one the
  /// method forms) is 0.
  MComplexT& operator/=(MComplexT const& o)
  {
    T const c = o.Re, d = o.Im;
    if (std::fabs(d) >= std::fabs(c))
    {
      if (d == 0)
        Throw();
      T const r = c / d, den = c * r + d;
      if (den == 0)
        Throw();
      T const re = (Re * r + Im) / den;
      Im = (Im * r - Re) / den;
      Re = re;
    }
    else
    {
      T const r = d / c, den = d * r + c;
      if (den == 0)
        Throw();
      T const re = (Re + Im * r) / den;
      Im = (Im - Re * r) / den;
      Re = re;
    }
    return *this;
  }

  friend constexpr MComplexT operator+(MComplexT a, MComplexT const& b) noexcept { return a += b; }
  friend constexpr MComplexT operator-(MComplexT a, MComplexT const& b) noexcept { return a -= b; }
  friend constexpr MComplexT operator*(MComplexT a, MComplexT const& b) noexcept { return a *= b; }
  friend MComplexT operator/(MComplexT a, MComplexT const& b) { return a /= b; }

  /// |z|, without overflow for large parts.
  T Abs() const noexcept { return std::hypot(Re, Im); }

private:
  [[noreturn]] static void Throw() { throw MException(MStringT<60>(), MStringT<60>("Complex division by zero."), 0); }
};
