#pragma once

// Sine and cosine polynomials in x² fitted (near minimax) over |x| ≤ π/2: below 2.2e-10 from the functions there
// (the leading coefficients round to 1 in float). Evaluated in float as x + x·t·P(t) and 1 + t·Q(t), they stay
// within 1.2e-7 of the rounded double-precision functions (most results equal). Shared by the blend curves' kernels
// and their callers' element-wise forms, which must round alike.

namespace MSinePolynomial
{
  constexpr float Sine3 = -0.16666666541437633f, Sine5 = 0.008333329264417258f, Sine7 = -0.00019840702858740095f,
                  Sine9 = 2.7518855473807058e-06f, Sine11 = -2.3794710979352374e-08f;
  constexpr float Cosine2 = -0.4999999935849863f, Cosine4 = 0.041666636258512024f,
                  Cosine6 = -0.001388836140275615f, Cosine8 = 2.476016138791559e-05f,
                  Cosine10 = -2.605149477252766e-07f;
  /// A little above the float π/2: every clamped angle of the curves lies within it.
  constexpr float Limit = 1.5708f;
  /// π/2 as a float, the curves' clamp.
  constexpr float HalfPi = 1.5707964f;
} // namespace MSinePolynomial
