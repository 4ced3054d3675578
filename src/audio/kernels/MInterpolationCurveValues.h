/*
 * Each functor copies its record's coefficients, converted to the computing type, when it is
 * built, and a call then maps one position to one value. Calls are const and keep no running
 * state, so positions may come in any order and the record is not read again. Halves builds on the
 * others, choosing between two such functors at a split position.
 */
#pragma once

// Per-sample functions of the curve kernels, in the build's namespace (each kernel build compiles its own copy):
// the records' Get formulas over the record's values in the computing type T.
#include "audio/MInterpolation.h"
#include "audio/kernels/MKernelBuild.h"

#include <cmath>

namespace MKERNEL_NS
{
  namespace CurveValues
  {
    /// max(v, 0), NaN to 0.
    template<typename T>
    inline T NotNegative(T v)
    {
      // The comparison is false for a NaN, which therefore takes the zero branch; testing v < 0
      // instead would let it through.
      return v > T(0) ? v : T(0);
    }

    template<typename T>
    struct Quadratic
    {
      using Record = MInterpolation::Quadratic;
      T a, b, c;
      explicit Quadratic(Record const& r) : a(T(r.a)), b(T(r.b)), c(T(r.c)) {}
      T operator()(T x) const { return (a * x + b) * x + c; }
    };

    template<typename T>
    struct Cubic
    {
      using Record = MInterpolation::Cubic;
      T a3, a2, a1, a0;
      explicit Cubic(Record const& r) : a3(T(r.a3)), a2(T(r.a2)), a1(T(r.a1)), a0(T(r.a0)) {}
      T operator()(T x) const { return ((a3 * x + a2) * x + a1) * x + a0; }
    };

    template<typename T>
    struct BezierQuadratic
    {
      using Record = MInterpolation::BezierQuadratic;
      T a, b, c, tOffset, r, l, invL;
      explicit BezierQuadratic(Record const& q)
        : a(T(q.a)), b(T(q.b)), c(T(q.c)), tOffset(T(q.tOffset)), r(T(q.r)), l(T(q.l)), invL(T(q.invL))
      {
      }
      T operator()(T x) const
      {
        // Recovers the curve parameter from x before the polynomial is taken in it. With l = 4,
        // invL = 0.25, r = 0 and tOffset = 0, x = 1 gives t = 2 · 0.25 = 0.5. The clamp keeps a
        // slightly negative radicand from becoming NaN.
        T t = tOffset + std::sqrt(NotNegative(l * x + r)) * invL;
        return (a * t + b) * t + c;
      }
    };

    template<typename T>
    struct FourthOrder
    {
      using Record = MInterpolation::FourthOrder;
      T offset, a4, a3, a2, a1, a0;
      explicit FourthOrder(Record const& r)
        : offset(T(r.offset)), a4(T(r.a4)), a3(T(r.a3)), a2(T(r.a2)), a1(T(r.a1)), a0(T(r.a0))
      {
      }
      T operator()(T x) const
      {
        // Any x at or below −offset gives u = 0, so the result holds at a0.
        T u = NotNegative(x + offset);
        T u2 = u * u;
        return u2 * (a3 * u + (a2 + a4 * u2)) + a1 * u + a0;
      }
    };

    template<typename T>
    struct Exponential
    {
      using Record = MInterpolation::Exponential;
      T offset, scale, base, range, p, invP;
      explicit Exponential(Record const& r)
        : offset(T(r.offset)), scale(T(r.scale)), base(T(r.base)), range(T(r.range)), p(T(r.p)), invP(T(r.invP))
      {
      }
      T operator()(T x) const
      {
        T v = NotNegative((x + offset) * scale);
        // With p = 2 and invP = 0.5, v = 0.6 gives w = 0.64, q = 0.8 and a result of 0.2 · range +
        // base.
        T w = T(1) - std::pow(v, p);
        // Once v passes 1, w is negative for positive p, and a fractional power of it would be
        // NaN; clamped, q is 0 for positive invP and the curve stays at base + range.
        T q = std::pow(NotNegative(w), invP);
        return (T(1) - q) * range + base;
      }
    };

    /// The two-halved curves evaluate in double whatever the output type.
    template<template<typename> class Half, class Record>
    struct Halves
    {
      Half<double> first, second;
      double split;
      explicit Halves(Record const& r) : first(r.first), second(r.second), split(r.split) {}
      // Both halves receive x unshifted; x equal to split, or NaN, goes to the second.
      double operator()(double x) const { return x < split ? first(x) : second(x); }
    };
  } // namespace CurveValues
} // namespace MKERNEL_NS
