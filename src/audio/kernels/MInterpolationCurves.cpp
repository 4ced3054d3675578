// Curve kernels of the polynomial records (quadratic, Bezier, cubic, fourth-order and its two-halved form), one
// source for the three builds. Each curve is a function of one position with a single-sample form and, in the
// 8-wide builds, a lane form (double lanes, or float lanes for the float quadratic); the 8-wide builds fuse every
// product that is added at once, except in the fourth-order single samples, which fuse only their last step.
#include "audio/envelopes/MInterpolation.h"
#include "audio/kernels/MKernelVectorize.h"
#include "audio/kernels/MKernels.h"

#include <cmath>
#include <type_traits>

namespace MKERNEL_NS
{
  namespace
  {
    /// a·b + c for lanes and single values: fused in the 8-wide builds.
    template<typename L>
    L MulAdd(L a, L b, L c)
    {
      if constexpr (std::is_arithmetic_v<L>)
        return MulAddAsBuild(a, b, c);
      else
        return MLaneOps<L>::Fma(a, b, c);
    }

    /// max(v, 0), NaN to 0: the lanes' maximum returns its second operand where either is NaN.
    template<typename L>
    L NotNegative(L v)
    {
      if constexpr (std::is_arithmetic_v<L>)
        return v > L(0) ? v : L(0);
      else
        return Max(v, Splat<L>(0));
    }

    inline double SquareRoot(double v) { return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(v))); }
#if MKERNEL_WIDE
    inline MVec2D SquareRoot(MVec2D v) { return {_mm_sqrt_pd(v.v)}; }
    inline MVec4D SquareRoot(MVec4D v) { return {_mm256_sqrt_pd(v.v)}; }
#endif

    /// y = (a·x + b)·x + c in T (float coefficients for float output).
    template<typename T>
    struct QuadraticCurve
    {
      T a, b, c;
      explicit QuadraticCurve(MInterpolation::Quadratic const& r) : a(T(r.a)), b(T(r.b)), c(T(r.c)) {}
      template<typename L>
      L operator()(L x) const
      {
        return MulAdd(MulAdd(Splat<L>(a), x, Splat<L>(b)), x, Splat<L>(c));
      }
    };

    /// y = ((c3·x + c2)·x + c1)·x + c0, in double.
    struct CubicCurve
    {
      double a3, a2, a1, a0;
      explicit CubicCurve(MInterpolation::Cubic const& r) : a3(r.a3), a2(r.a2), a1(r.a1), a0(r.a0) {}
      template<typename L>
      L operator()(L x) const
      {
        return MulAdd(MulAdd(MulAdd(Splat<L>(a3), x, Splat<L>(a2)), x, Splat<L>(a1)), x, Splat<L>(a0));
      }
    };

    /// t = √max(x·l + d, 0)·(1/l) + (x0 − x1)/l, y = (a·t + b)·t + c, in double: a negative radicand (a position
    /// just outside the segment) takes the turning point's t instead of NaN.
    struct BezierCurve
    {
      double a, b, c, tOffset, d, l, invL;
      explicit BezierCurve(MInterpolation::BezierQuadratic const& r)
        : a(r.a), b(r.b), c(r.c), tOffset(r.tOffset), d(r.r), l(r.l), invL(r.invL)
      {
      }
      template<typename L>
      L operator()(L x) const
      {
        L const u = NotNegative(MulAdd(x, Splat<L>(l), Splat<L>(d)));
        L const t = MulAdd(SquareRoot(u), Splat<L>(invL), Splat<L>(tOffset));
        return MulAdd(MulAdd(Splat<L>(a), t, Splat<L>(b)), t, Splat<L>(c));
      }
    };

    /// The fourth-order polynomial in X = max(x + o, 0) (positions before the curve's start take its start value,
    /// as the record's Get does): (k1·X + k0) + X²·((k3·X + k2) + k4·X²). The lanes fuse every step; single
    /// samples fuse only the last.
    struct FourthOrderCurve
    {
      double offset, k4, k3, k2, k1, k0;
      explicit FourthOrderCurve(MInterpolation::FourthOrder const& r)
        : offset(r.offset), k4(r.a4), k3(r.a3), k2(r.a2), k1(r.a1), k0(r.a0)
      {
      }
      /// At X itself (the running form adds the offset to its start once).
      template<typename L>
      L AtX(L X) const
      {
        X = NotNegative(X);
        L const X2 = X * X;
        if constexpr (std::is_arithmetic_v<L>)
          return MulAdd(X2, (k3 * X + k2) + k4 * X2, k1 * X + k0);
        else
          return MulAdd(X2, MulAdd(X2, Splat<L>(k4), MulAdd(Splat<L>(k3), X, Splat<L>(k2))),
                        MulAdd(Splat<L>(k1), X, Splat<L>(k0)));
      }
      template<typename L>
      L operator()(L x) const
      {
        return AtX(x + Splat<L>(offset));
      }
    };

    /// The left half below s, the right half from s on; each (k1·X + k0) + X²·((k4·X² + k2) + k3·X) with
    /// X = max(x + o, 0). The lanes fuse every step; single samples round k4·X² + k2 twice and fuse the rest.
    struct DoubleFourthOrderCurve
    {
      MInterpolation::FourthOrder left, right;
      double split;
      explicit DoubleFourthOrderCurve(MInterpolation::DoubleFourthOrder const& r)
        : left(r.first), right(r.second), split(r.split)
      {
      }
      double operator()(double x) const
      {
        MInterpolation::FourthOrder const& h = x < split ? left : right;
        double const X = NotNegative(x + h.offset);
        double const X2 = X * X;
        return MulAdd(X2, MulAdd(h.a3, X, h.a4 * X2 + h.a2), MulAdd(h.a1, X, h.a0));
      }
#if MKERNEL_WIDE
      template<typename L>
      L operator()(L x) const
      {
        using O = MLaneOps<L>;
        L const isLeft = O::Lt(x, Splat<L>(split));
        auto pick = [&](double a, double b) { return O::Select(isLeft, Splat<L>(a), Splat<L>(b)); };
        L const X = NotNegative(x + pick(left.offset, right.offset));
        L const X2 = X * X;
        return MulAdd(X2, MulAdd(pick(left.a3, right.a3), X, MulAdd(pick(left.a4, right.a4), X2, pick(left.a2, right.a2))),
                      MulAdd(pick(left.a1, right.a1), X, pick(left.a0, right.a0)));
      }
#endif
    };

    /// Runs a curve over one-input blocks: f(x) on out from in, where the curve computes in double for either
    /// element type (float inputs widened, results rounded once), or in the element type itself (`inElement`).
    template<class Curve, bool inElement = false>
    struct Mapped
    {
      Curve curve;
      float operator()(float, float x) const
      {
        if constexpr (inElement)
          return curve(x);
        else
          return float(curve(double(x)));
      }
      double operator()(double, double x) const { return curve(x); }
#if MKERNEL_WIDE
      MVec2D operator()(MVec2D, MVec2D x) const { return curve(x); }
      MVec4D operator()(MVec4D, MVec4D x) const { return curve(x); }
      MVec4F operator()(MVec4F, MVec4F x) const
      {
        if constexpr (inElement)
          return curve(x);
        else
          return {_mm256_cvtpd_ps(curve(MVec4D{_mm256_cvtps_pd(x.v)}).v)};
      }
      MVec8F operator()(MVec8F, MVec8F x) const
      {
        if constexpr (inElement)
          return curve(x);
        else
        {
          __m128 const low = _mm256_cvtpd_ps(curve(MVec4D{_mm256_cvtps_pd(_mm256_castps256_ps128(x.v))}).v);
          __m128 const high = _mm256_cvtpd_ps(curve(MVec4D{_mm256_cvtps_pd(_mm256_extractf128_ps(x.v, 1))}).v);
          return {_mm256_set_m128(high, low)};
        }
      }
#endif
    };

    template<typename T, class Curve, bool inElement = false>
    void ByIndices(Curve const& curve, T* out, T const* x, int count)
    {
      Mapped<Curve, inElement> const mapped{curve};
#if MKERNEL_WIDE
      MVectorize1to1<T, 8>(mapped, out, x, count);
#else
      for (int i = 0; i < count; ++i)
        out[i] = mapped(out[i], x[i]);
#endif
    }

    /// Elements per lane group of the running forms: the widest float or double lanes of the build.
    template<typename T>
    constexpr int GroupWidth = std::is_same_v<T, float> ? MWidestFloatLane::Width : MWidestDoubleLane::Width;

    /// out[i] = f(start + i·step) with double positions: lane k of the first group starts at k·step + start
    /// (fused in the 8-wide builds), every later group adds the group width times step; the samples after the last
    /// group restart at i·step + start and add step. `f` takes double lanes or a double; float output rounds its
    /// result once. The Default build evaluates every position as a single sample (its lanes round alike).
    template<typename T, class F>
    void RunningInDouble(T* out, double start, double step, int count, F const& f)
    {
      constexpr int width = GroupWidth<T>;
      int i = 0;
      if (count >= width)
      {
#if MKERNEL_WIDE
        MVec4D const advance = MVec4D::Set1(double(width) * step);
        MVec4D low = Fma(MVec4D{_mm256_setr_pd(0.0, 1.0, 2.0, 3.0)}, MVec4D::Set1(step), MVec4D::Set1(start));
        if constexpr (std::is_same_v<T, float>)
        {
          MVec4D high = Fma(MVec4D{_mm256_setr_pd(4.0, 5.0, 6.0, 7.0)}, MVec4D::Set1(step), MVec4D::Set1(start));
          for (; count - i >= width; i += width)
          {
            _mm256_storeu_ps(out + i, _mm256_set_m128(_mm256_cvtpd_ps(f(high).v), _mm256_cvtpd_ps(f(low).v)));
            low = low + advance;
            high = high + advance;
          }
        }
        else
          for (; count - i >= width; i += width)
          {
            f(low).Store(out + i);
            low = low + advance;
          }
#else
        double const advance = double(width) * step;
        double lanes[width];
        for (int k = 0; k < width; ++k)
          lanes[k] = MulAddAsBuild(double(k), step, start);
        for (; count - i >= width; i += width)
          for (int k = 0; k < width; ++k)
          {
            out[i + k] = T(f(lanes[k]));
            lanes[k] += advance;
          }
#endif
      }
      double r = MulAddAsBuild(double(i), step, start);
      for (; i < count; ++i, r += step)
        out[i] = T(f(r));
    }

    /// The float quadratic's running form: the same double positions, each rounded to float before the float
    /// curve.
    void RunningQuadraticFloat(QuadraticCurve<float> const& f, float* out, double start, double step, int count)
    {
      constexpr int width = GroupWidth<float>;
      int i = 0;
      if (count >= width)
      {
#if MKERNEL_WIDE
        MVec4D const advance = MVec4D::Set1(double(width) * step);
        MVec4D low = Fma(MVec4D{_mm256_setr_pd(0.0, 1.0, 2.0, 3.0)}, MVec4D::Set1(step), MVec4D::Set1(start));
        MVec4D high = Fma(MVec4D{_mm256_setr_pd(4.0, 5.0, 6.0, 7.0)}, MVec4D::Set1(step), MVec4D::Set1(start));
        for (; count - i >= width; i += width)
        {
          f(MVec8F{_mm256_set_m128(_mm256_cvtpd_ps(high.v), _mm256_cvtpd_ps(low.v))}).Store(out + i);
          low = low + advance;
          high = high + advance;
        }
#else
        double const advance = double(width) * step;
        double lanes[width];
        for (int k = 0; k < width; ++k)
          lanes[k] = MulAddAsBuild(double(k), step, start);
        for (; count - i >= width; i += width)
          for (int k = 0; k < width; ++k)
          {
            out[i + k] = f(float(lanes[k]));
            lanes[k] += advance;
          }
#endif
      }
      double r = MulAddAsBuild(double(i), step, start);
      for (; i < count; ++i, r += step)
        out[i] = f(float(r));
    }
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

// ---- Quadratic: float output computes in float ---------------------------------------------------------------------

void MKERNEL_NAME(MInterpolation_Quadratic_GetIncreasing_Double)(MInterpolation::Quadratic const& curve, double* out,
                                                                 double start, double step, int count)
{
  RunningInDouble(out, start, step, count, QuadraticCurve<double>(curve));
}

void MKERNEL_NAME(MInterpolation_Quadratic_GetIncreasing_Float)(MInterpolation::Quadratic const& curve, float* out,
                                                                double start, double step, int count)
{
  RunningQuadraticFloat(QuadraticCurve<float>(curve), out, start, step, count);
}

void MKERNEL_NAME(MInterpolation_Quadratic_GetByIndices_Double)(MInterpolation::Quadratic const& curve, double* out,
                                                                double const* x, int count)
{
  ByIndices(QuadraticCurve<double>(curve), out, x, count);
}

void MKERNEL_NAME(MInterpolation_Quadratic_GetByIndices_Float)(MInterpolation::Quadratic const& curve, float* out,
                                                               float const* x, int count)
{
  ByIndices<float, QuadraticCurve<float>, true>(QuadraticCurve<float>(curve), out, x, count);
}

// ---- Cubic, Bezier, fourth order: double arithmetic for both outputs -----------------------------------------------

#define MINTERPOLATION_DOUBLE_CURVE(Curve, Function, Increasing)                                                        \
  void MKERNEL_NAME(MInterpolation_##Curve##_GetIncreasing_Double)(MInterpolation::Curve const& curve, double* out,   \
                                                                    double start, double step, int count)              \
  {                                                                                                                    \
    Function const f(curve);                                                                                           \
    Increasing(double);                                                                                                \
  }                                                                                                                    \
  void MKERNEL_NAME(MInterpolation_##Curve##_GetIncreasing_Float)(MInterpolation::Curve const& curve, float* out,     \
                                                                   double start, double step, int count)               \
  {                                                                                                                    \
    Function const f(curve);                                                                                           \
    Increasing(float);                                                                                                 \
  }                                                                                                                    \
  void MKERNEL_NAME(MInterpolation_##Curve##_GetByIndices_Double)(MInterpolation::Curve const& curve, double* out,    \
                                                                   double const* x, int count)                         \
  {                                                                                                                    \
    ByIndices(Function(curve), out, x, count);                                                                         \
  }                                                                                                                    \
  void MKERNEL_NAME(MInterpolation_##Curve##_GetByIndices_Float)(MInterpolation::Curve const& curve, float* out,      \
                                                                  float const* x, int count)                           \
  {                                                                                                                    \
    ByIndices(Function(curve), out, x, count);                                                                         \
  }

#define MINTERPOLATION_AT_POSITIONS(T) RunningInDouble<T>(out, start, step, count, f)
// The fourth order adds its offset to start once: X_i = (start + o) + i·step.
#define MINTERPOLATION_AT_X(T) RunningInDouble<T>(out, start + f.offset, step, count, [&f](auto X) { return f.AtX(X); })

MINTERPOLATION_DOUBLE_CURVE(Cubic, CubicCurve, MINTERPOLATION_AT_POSITIONS)
MINTERPOLATION_DOUBLE_CURVE(BezierQuadratic, BezierCurve, MINTERPOLATION_AT_POSITIONS)
MINTERPOLATION_DOUBLE_CURVE(FourthOrder, FourthOrderCurve, MINTERPOLATION_AT_X)
#undef MINTERPOLATION_AT_X
#undef MINTERPOLATION_AT_POSITIONS
#undef MINTERPOLATION_DOUBLE_CURVE

void MKERNEL_NAME(MInterpolation_DoubleFourthOrder_GetByIndices_Double)(MInterpolation::DoubleFourthOrder const& curve,
                                                                        double* out, double const* x, int count)
{
  ByIndices(DoubleFourthOrderCurve(curve), out, x, count);
}

void MKERNEL_NAME(MInterpolation_DoubleFourthOrder_GetByIndices_Float)(MInterpolation::DoubleFourthOrder const& curve,
                                                                       float* out, float const* x, int count)
{
  ByIndices(DoubleFourthOrderCurve(curve), out, x, count);
}
