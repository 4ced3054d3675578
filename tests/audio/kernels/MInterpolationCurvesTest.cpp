// The curve kernels (quadratic, Bezier, cubic, fourth-order, power-law, and the two-halved forms): every build bit
// for bit against a scalar reference that rounds as the build does (fused steps, the lane power in vector blocks and
// the library in single samples, running positions, block shape), the AVX512 build as the AVX2 build, the curves'
// values against mpmath (Bezier solved for its parameter, power-law curves) and long double (polynomials), and the
// edges: counts 0 and 1, tiny steps, positions before the start, NaN, the split and the segment's end. ctest runs it
// once per forced kernel level; the running power-law forms take their ramps from the level's build.
#include "MLaneMathReference.h"
#include "audio/envelopes/MInterpolation.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"
#include "kernel/containers/MVector2D.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  using MKernelTest::MulAdd;
  using MKernelTest::SameBits;
  using P = MVector2DT<double>;

  enum class Curve
  {
    Quadratic,
    Cubic,
    Bezier,
    FourthOrder,
    DoubleFourthOrder,
    Exponential,
    DoubleExponential,
  };
  Curve const AllCurves[] = {Curve::Quadratic,         Curve::Cubic,       Curve::Bezier,
                             Curve::FourthOrder,       Curve::DoubleFourthOrder, Curve::Exponential,
                             Curve::DoubleExponential};
  char const* Name(Curve c)
  {
    static char const* const names[] = {"quadratic",          "cubic",       "bezier",           "fourth order",
                                        "double fourth order", "exponential", "double exponential"};
    return names[int(c)];
  }
  bool HasRunningForm(Curve c)
  {
    return c != Curve::DoubleFourthOrder && c != Curve::DoubleExponential;
  }

  /// One segment of every curve over [0.1, 0.9) from 0.2 to 0.85, as the envelope computer builds them.
  struct Records
  {
    MInterpolation::Quadratic quadratic;
    MInterpolation::Cubic cubic;
    MInterpolation::BezierQuadratic bezier;
    MInterpolation::FourthOrder fourth;
    MInterpolation::DoubleFourthOrder doubleFourth;
    MInterpolation::Exponential exponential;
    MInterpolation::DoubleExponential doubleExponential;

    explicit Records(double curvature)
    {
      P const a(0.1, 0.2), b(0.9, 0.85);
      quadratic = {0.1, -0.3, 0.7};
      cubic.InitializeByDerivatives(a, 1.3, b, -0.4);
      bezier.Initialize(a, P(0.35, 0.95), b);
      fourth.Initialize(a, b, curvature);
      doubleFourth.Initialize(a, b, curvature);
      exponential.Initialize(a, b, curvature);
      doubleExponential.Initialize(a, b, curvature);
    }
    void const* Of(Curve c) const
    {
      switch (c)
      {
      case Curve::Quadratic: return &quadratic;
      case Curve::Cubic: return &cubic;
      case Curve::Bezier: return &bezier;
      case Curve::FourthOrder: return &fourth;
      case Curve::DoubleFourthOrder: return &doubleFourth;
      case Curve::Exponential: return &exponential;
      default: return &doubleExponential;
      }
    }
  };

  // ---- The kernels ----

  template<typename T>
  struct Forms
  {
    std::function<void(void const*, T*, double, double, int)> increasing;
    std::function<void(void const*, T*, T const*, int)> indices;
  };

  template<typename R, typename T, typename I, typename X>
  Forms<T> MakeForms(I increasing, X indices)
  {
    Forms<T> f;
    if constexpr (!std::is_same_v<I, std::nullptr_t>)
      f.increasing = [increasing](void const* r, T* o, double s, double d, int n) {
        (*increasing)(*static_cast<R const*>(r), o, s, d, n);
      };
    f.indices = [indices](void const* r, T* o, T const* x, int n) { (*indices)(*static_cast<R const*>(r), o, x, n); };
    return f;
  }

#define CURVE_FORMS(Record, T, Type, Suffix)                                                                           \
  MakeForms<MInterpolation::Record, T>(&MInterpolation_##Record##_GetIncreasing_##Type##Suffix,                       \
                                       &MInterpolation_##Record##_GetByIndices_##Type##Suffix)
#define SPLIT_FORMS(Record, T, Type, Suffix)                                                                           \
  MakeForms<MInterpolation::Record, T>(nullptr, &MInterpolation_##Record##_GetByIndices_##Type##Suffix)
#define ALL_FORMS(T, Type, Suffix)                                                                                     \
  std::vector<Forms<T>>                                                                                                \
  {                                                                                                                    \
    CURVE_FORMS(Quadratic, T, Type, Suffix), CURVE_FORMS(Cubic, T, Type, Suffix),                                      \
        CURVE_FORMS(BezierQuadratic, T, Type, Suffix), CURVE_FORMS(FourthOrder, T, Type, Suffix),                      \
        SPLIT_FORMS(DoubleFourthOrder, T, Type, Suffix), CURVE_FORMS(Exponential, T, Type, Suffix),                    \
        SPLIT_FORMS(DoubleExponential, T, Type, Suffix)                                                                \
  }

  /// Build 0 Default, 1 AVX2, 2 AVX512, 3 through the pointers.
  template<typename T>
  Forms<T> const& FormsOf(int build, Curve c)
  {
    if constexpr (std::is_same_v<T, float>)
    {
      static std::vector<Forms<float>> const all[] = {ALL_FORMS(float, Float, _Default), ALL_FORMS(float, Float, _AVX2),
                                                      ALL_FORMS(float, Float, _AVX512), ALL_FORMS(float, Float, Ptr)};
      return all[build][std::size_t(c)];
    }
    else
    {
      static std::vector<Forms<double>> const all[] = {
          ALL_FORMS(double, Double, _Default), ALL_FORMS(double, Double, _AVX2), ALL_FORMS(double, Double, _AVX512),
          ALL_FORMS(double, Double, Ptr)};
      return all[build][std::size_t(c)];
    }
  }
  int const Pointers = 3;
  char const* const BuildNames[] = {"Default", "AVX2", "AVX512", "pointer"};

  // ---- Scalar reference ----

  template<typename T>
  T NotNegative(T v)
  {
    return v > T(0) ? v : T(0); // NaN to 0
  }

  double FourthOrderAtX(MInterpolation::FourthOrder const& h, double X, bool wide, bool lane)
  {
    X = NotNegative(X);
    double const X2 = X * X;
    if (wide && lane)
      return std::fma(X2, std::fma(X2, h.a4, std::fma(h.a3, X, h.a2)), std::fma(h.a1, X, h.a0));
    return MulAdd(X2, (h.a3 * X + h.a2) + h.a4 * X2, h.a1 * X + h.a0, wide);
  }

  template<typename T>
  T ExponentialAt(MInterpolation::Exponential const& r, T x, bool wide, bool lane)
  {
    T const v = NotNegative((x + T(r.offset)) * T(r.scale));
    T const P = lane && wide ? MLaneMathReference::Pow(v, T(r.p)) : T(std::pow(v, T(r.p)));
    T const w = NotNegative(T(1) - P);
    T const Q = lane && wide ? MLaneMathReference::Pow(w, T(r.invP)) : T(std::pow(w, T(r.invP)));
    return MulAdd(T(1) - Q, T(r.range), T(r.base), wide);
  }

  /// The curve at x as a build computes one sample: `lane` for samples of the 8-wide builds' vector blocks.
  template<typename T>
  T Value(Curve c, Records const& r, T x, bool wide, bool lane)
  {
    double const xd = double(x);
    switch (c)
    {
    case Curve::Quadratic:
      return MulAdd(MulAdd(T(r.quadratic.a), x, T(r.quadratic.b), wide), x, T(r.quadratic.c), wide);
    case Curve::Cubic:
    {
      auto const& k = r.cubic;
      return T(MulAdd(MulAdd(MulAdd(k.a3, xd, k.a2, wide), xd, k.a1, wide), xd, k.a0, wide));
    }
    case Curve::Bezier:
    {
      auto const& b = r.bezier;
      double const u = NotNegative(MulAdd(xd, b.l, b.r, wide));
      double const t = MulAdd(std::sqrt(u), b.invL, b.tOffset, wide);
      return T(MulAdd(MulAdd(b.a, t, b.b, wide), t, b.c, wide));
    }
    case Curve::FourthOrder:
      return T(FourthOrderAtX(r.fourth, xd + r.fourth.offset, wide, lane));
    case Curve::DoubleFourthOrder:
    {
      auto const& h = xd < r.doubleFourth.split ? r.doubleFourth.first : r.doubleFourth.second;
      double const X = NotNegative(xd + h.offset);
      double const X2 = X * X;
      if (wide && lane)
        return T(std::fma(X2, std::fma(h.a3, X, std::fma(h.a4, X2, h.a2)), std::fma(h.a1, X, h.a0)));
      return T(MulAdd(X2, MulAdd(h.a3, X, h.a4 * X2 + h.a2, wide), MulAdd(h.a1, X, h.a0, wide), wide));
    }
    case Curve::Exponential:
      return ExponentialAt<T>(r.exponential, x, wide, lane);
    case Curve::DoubleExponential:
    {
      auto const& h = xd < r.doubleExponential.split ? r.doubleExponential.first : r.doubleExponential.second;
      return T(ExponentialAt<double>(h, xd, wide, false));
    }
    }
    return T(0);
  }

  /// Samples an 8-wide build's one-input template runs in lanes: all but count mod 4 (float) or mod 2 (double).
  template<typename T>
  int LaneSamples(bool wide, int count)
  {
    return wide ? count - count % (std::is_same_v<T, float> ? 4 : 2) : 0;
  }

  template<typename T>
  std::vector<T> ReferenceIndices(Curve c, Records const& r, std::vector<T> const& x, bool wide)
  {
    int const count = int(x.size()), lanes = LaneSamples<T>(wide, count);
    std::vector<T> out(x.size());
    for (int i = 0; i < count; ++i)
      out[std::size_t(i)] = Value(c, r, x[std::size_t(i)], wide, i < lanes);
    return out;
  }

  /// Running double positions: lane k of a group from k·step + start, groups advance by width·step, the rest
  /// restart at i·step + start.
  std::vector<double> RunningSums(bool wide, int width, double start, double step, int count)
  {
    std::vector<double> p(static_cast<std::size_t>(std::max(count, 0)));
    int i = 0;
    if (count >= width)
    {
      std::vector<double> lanes(static_cast<std::size_t>(width));
      for (int k = 0; k < width; ++k)
        lanes[std::size_t(k)] = MulAdd(double(k), step, start, wide);
      for (; count - i >= width; i += width)
        for (int k = 0; k < width; ++k)
        {
          p[std::size_t(i + k)] = lanes[std::size_t(k)];
          lanes[std::size_t(k)] += double(width) * step;
        }
    }
    double r = MulAdd(double(i), step, start, wide);
    for (; i < count; ++i, r += step)
      p[std::size_t(i)] = r;
    return p;
  }

  template<typename T>
  std::vector<T> ReferenceIncreasing(Curve c, Records const& r, double start, double step, int count, bool wide)
  {
    if (count <= 0)
      return {};
    if (c == Curve::Exponential)
    {
      std::vector<T> x(static_cast<std::size_t>(count), T(start));
      if (std::fabs(step) >= 1e-10)
      {
        if constexpr (std::is_same_v<T, float>)
          MArray_CopyIncreasing_FloatPtr(x.data(), count, start, step);
        else
          MArray_CopyIncreasing_DoublePtr(x.data(), count, start, step);
      }
      return ReferenceIndices(c, r, x, wide);
    }
    int const width = (std::is_same_v<T, float> ? 4 : 2) * (wide ? 2 : 1);
    int const lanes = count - count % width;
    std::vector<T> out(static_cast<std::size_t>(count));
    if (c == Curve::FourthOrder)
    {
      auto const X = RunningSums(wide, width, start + r.fourth.offset, step, count);
      for (int i = 0; i < count; ++i)
        out[std::size_t(i)] = T(FourthOrderAtX(r.fourth, X[std::size_t(i)], wide, i < lanes));
      return out;
    }
    auto const p = RunningSums(wide, width, start, step, count);
    for (int i = 0; i < count; ++i)
    {
      // The quadratic rounds its position to the element type; the double curves keep it.
      if (c == Curve::Quadratic)
        out[std::size_t(i)] = Value<T>(c, r, T(p[std::size_t(i)]), wide, i < lanes);
      else
        out[std::size_t(i)] = T(Value<double>(c, r, p[std::size_t(i)], wide, i < lanes));
    }
    return out;
  }

  template<typename T>
  std::ptrdiff_t FirstMismatch(std::vector<T> const& a, std::vector<T> const& b)
  {
    if (a.size() != b.size())
      return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!SameBits(a[i], b[i]) && !(std::isnan(a[i]) && std::isnan(b[i])))
        return std::ptrdiff_t(i);
    return -1;
  }

  template<typename T>
  void CheckEveryBuild()
  {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> where(0.1, 0.9);
    double const steps[] = {0.8 / 300.0, 0.0, 1e-11, 1e-10};
    for (double curvature : {0.55, -0.4, 0.0})
    {
      Records const records(curvature);
      for (int build = 0; build < 3; ++build)
      {
        ASSERT_TRUE(MKernelTest::Required(build == 0 ? 0 : 8)) << "every build runs on the test machines";
        bool const wide = build > 0;
        for (Curve c : AllCurves)
        {
          Forms<T> const& f = FormsOf<T>(build, c);
          for (int count : MKernelTest::BlockCounts())
          {
            std::string const what = std::string(BuildNames[build]) + " " + Name(c) + " count " +
                                     std::to_string(count) + " curvature " + std::to_string(curvature);
            if (HasRunningForm(c))
              for (double step : steps)
              {
                std::vector<T> out(static_cast<std::size_t>(count));
                f.increasing(records.Of(c), out.data(), 0.1, step, count);
                ASSERT_EQ(FirstMismatch(out, ReferenceIncreasing<T>(c, records, 0.1, step, count, wide)), -1)
                    << what << " step " << step;
              }
            std::vector<T> x(static_cast<std::size_t>(count));
            for (T& v : x)
              v = T(where(random));
            std::vector<T> out(x.size());
            f.indices(records.Of(c), out.data(), x.data(), count);
            ASSERT_EQ(FirstMismatch(out, ReferenceIndices(c, records, x, wide)), -1) << what;
            std::vector<T> inPlace = x;
            f.indices(records.Of(c), inPlace.data(), inPlace.data(), count);
            ASSERT_TRUE(SameBits(inPlace, out)) << what << " in place";
          }
        }
      }
    }
  }
} // namespace

TEST(MInterpolationCurves, EveryBuildFloatBitForBitAgainstTheReference)
{
  CheckEveryBuild<float>();
}

TEST(MInterpolationCurves, EveryBuildDoubleBitForBitAgainstTheReference)
{
  CheckEveryBuild<double>();
}

TEST(MInterpolationCurves, AVX512EqualsAVX2)
{
  ASSERT_TRUE(MKernelTest::Required(8));
  Records const r(0.55);
  auto const x = MKernelTest::UniformFloats(1031, -0.2f, 1.1f, 13);
  std::vector<double> const xd(x.begin(), x.end());
  for (Curve c : AllCurves)
  {
    std::vector<float> a(x.size()), b(x.size());
    std::vector<double> d(x.size()), e(x.size());
    FormsOf<float>(1, c).indices(r.Of(c), a.data(), x.data(), int(x.size()));
    FormsOf<float>(2, c).indices(r.Of(c), b.data(), x.data(), int(x.size()));
    FormsOf<double>(1, c).indices(r.Of(c), d.data(), xd.data(), int(x.size()));
    FormsOf<double>(2, c).indices(r.Of(c), e.data(), xd.data(), int(x.size()));
    EXPECT_TRUE(SameBits(a, b)) << Name(c);
    EXPECT_TRUE(SameBits(d, e)) << Name(c);
    if (HasRunningForm(c))
    {
      FormsOf<float>(1, c).increasing(r.Of(c), a.data(), 0.1, 0.0007, int(x.size()));
      FormsOf<float>(2, c).increasing(r.Of(c), b.data(), 0.1, 0.0007, int(x.size()));
      FormsOf<double>(1, c).increasing(r.Of(c), d.data(), 0.1, 0.0007, int(x.size()));
      FormsOf<double>(2, c).increasing(r.Of(c), e.data(), 0.1, 0.0007, int(x.size()));
      EXPECT_TRUE(SameBits(a, b)) << Name(c);
      EXPECT_TRUE(SameBits(d, e)) << Name(c);
    }
  }
}

// Counts of 0 and below read and write nothing (a null position array is never touched); count 1 is the curve at
// the one position.
TEST(MInterpolationCurves, CountsZeroAndOne)
{
  Records const r(0.55);
  for (Curve c : AllCurves)
    for (int build = 0; build <= Pointers; ++build)
    {
      float f[2] = {7, 7};
      double d[2] = {7, 7};
      for (int count : {0, -3})
      {
        FormsOf<float>(build, c).indices(r.Of(c), f, nullptr, count);
        FormsOf<double>(build, c).indices(r.Of(c), d, nullptr, count);
        if (HasRunningForm(c))
        {
          FormsOf<float>(build, c).increasing(r.Of(c), f, 0.3, 0.0, count);
          FormsOf<double>(build, c).increasing(r.Of(c), d, 0.3, 0.01, count);
        }
      }
      EXPECT_EQ(f[0], 7.0f) << Name(c);
      EXPECT_EQ(d[0], 7.0) << Name(c);
      double const x = 0.37;
      FormsOf<double>(build, c).indices(r.Of(c), d, &x, 1);
      EXPECT_EQ(d[1], 7.0) << Name(c);
      if (HasRunningForm(c))
      {
        FormsOf<double>(build, c).increasing(r.Of(c), d + 1, x, 0.01, 1);
        EXPECT_NEAR(d[1], d[0], 1e-15) << Name(c);
      }
    }
}

// The quadratic's float kernels compute in float with float coefficients: a = 0.1 gives float(0.1)·x², visibly apart
// from the double kernel; the other curves' float kernels are their double results rounded once.
TEST(MInterpolationCurves, FloatPrecisionPerCurve)
{
  Records r(0.55);
  r.quadratic = {0.1, 0.0, 0.0};
  float const x = 3.0f;
  double const xd = 3.0;
  for (int build = 0; build < 3; ++build)
  {
    float f;
    double d;
    FormsOf<float>(build, Curve::Quadratic).indices(&r.quadratic, &f, &x, 1);
    FormsOf<double>(build, Curve::Quadratic).indices(&r.quadratic, &d, &xd, 1);
    EXPECT_EQ(f, (0.1f * 3.0f) * 3.0f) << BuildNames[build];
    EXPECT_NE(f, float(d)) << BuildNames[build] << ": more than the double result's rounding";
    for (Curve c : {Curve::Cubic, Curve::Bezier, Curve::FourthOrder, Curve::DoubleFourthOrder})
    {
      float const at = 0.45f;
      double const atD = 0.45f;
      FormsOf<float>(build, c).indices(r.Of(c), &f, &at, 1);
      FormsOf<double>(build, c).indices(r.Of(c), &d, &atD, 1);
      EXPECT_EQ(f, float(d)) << BuildNames[build] << " " << Name(c);
    }
  }
}

// Edges, in every build: positions before a curve's start and NaN take its start value (the power-law curves y0);
// the split position belongs to the right half; a Bezier radicand below 0 takes the turning point's parameter;
// the fourth order's running form starts at X = 0 exactly; v a little above 1 gives y0 + h; p = q = 1 is the line.
TEST(MInterpolationCurves, Edges)
{
  double const nan = std::numeric_limits<double>::quiet_NaN();
  Records const r(0.55);
  for (int build = 0; build <= Pointers; ++build)
  {
    std::string const b = BuildNames[build];
    auto at = [&](Curve c, double x) {
      double y;
      FormsOf<double>(build, c).indices(r.Of(c), &y, &x, 1);
      return y;
    };
    auto atFloat = [&](Curve c, float x) {
      float y;
      FormsOf<float>(build, c).indices(r.Of(c), &y, &x, 1);
      return y;
    };
    // Power-law curves: before the start and NaN give y0, in the library path (count 1) and the lanes (count 8).
    for (double x : {0.05, -3.0, nan})
    {
      EXPECT_EQ(at(Curve::Exponential, x), r.exponential.base) << b << " " << x;
      EXPECT_EQ(atFloat(Curve::Exponential, float(x)), float(r.exponential.base)) << b << " " << x;
      // A NaN position picks the right half (it is not below the split), whose own start it then takes.
      double const halfStart = std::isnan(x) ? r.doubleExponential.second.base : r.doubleExponential.first.base;
      EXPECT_EQ(at(Curve::DoubleExponential, x), halfStart) << b << " " << x;
      std::vector<double> xs(8, x), ys(8);
      std::vector<float> xf(8, float(x)), yf(8);
      FormsOf<double>(build, Curve::Exponential).indices(&r.exponential, ys.data(), xs.data(), 8);
      FormsOf<float>(build, Curve::Exponential).indices(&r.exponential, yf.data(), xf.data(), 8);
      for (int i = 0; i < 8; ++i)
      {
        EXPECT_EQ(ys[std::size_t(i)], r.exponential.base) << b << " lanes " << x;
        EXPECT_EQ(yf[std::size_t(i)], float(r.exponential.base)) << b << " lanes " << x;
      }
    }
    // v = 0 and v a little above 1.
    EXPECT_EQ(at(Curve::Exponential, 0.1), r.exponential.base) << b;
    EXPECT_EQ(at(Curve::Exponential, 0.9 + 1e-9), r.exponential.base + r.exponential.range) << b;
    // The split belongs to the right half.
    double const s = r.doubleFourth.split;
    EXPECT_EQ(at(Curve::DoubleFourthOrder, s), r.doubleFourth.second.a0) << b;
    EXPECT_EQ(at(Curve::DoubleExponential, r.doubleExponential.split), r.doubleExponential.second.base) << b;
    // Bezier positions just outside the segment stay finite; below the turning point t takes tOffset exactly.
    for (double x : {0.1 - 1e-9, 0.9 + 1e-9})
      EXPECT_TRUE(std::isfinite(at(Curve::Bezier, x))) << b;
    double const turn = -r.bezier.r / r.bezier.l; // l·x + d = 0
    double const beyond = turn + (r.bezier.l > 0 ? -0.5 : 0.5);
    double const t = r.bezier.tOffset;
    EXPECT_NEAR(at(Curve::Bezier, beyond), (r.bezier.a * t + r.bezier.b) * t + r.bezier.c, 1e-15) << b;
    // The fourth order's running form from start = −o gives k0 exactly.
    {
      double y;
      FormsOf<double>(build, Curve::FourthOrder).increasing(&r.fourth, &y, -r.fourth.offset, 0.01, 1);
      EXPECT_EQ(y, r.fourth.a0) << b;
    }
  }
  // p = q = 1: the straight line y0 + h·u (library path exactly up to two roundings, lanes within their error).
  MInterpolation::Exponential line{-0.1, 1.25, 0.2, 0.65, 1.0, 1.0};
  std::vector<double> x(37), y(37);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = 0.1 + 0.8 * double(i) / 36.0;
  for (int build = 0; build <= Pointers; ++build)
  {
    FormsOf<double>(build, Curve::Exponential).indices(&line, y.data(), x.data(), int(x.size()));
    for (std::size_t i = 0; i < x.size(); ++i)
      EXPECT_NEAR(y[i], 0.2 + 0.65 * (x[i] - 0.1) * 1.25, 1e-14) << BuildNames[build] << " " << x[i];
  }
}

// The curves' values against outside references: long double for the polynomials, mpmath for the Bezier curve
// (x(t) = x solved for t) and the power-law curves, through the pointers.
TEST(MInterpolationCurves, AgainstOutsideReferences)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  P const p0(0.1, 0.2), control(0.35, 0.95), p2(0.9, 0.85);
  for (double curvature : {0.55, -0.4})
  {
    Records const r(curvature);
    std::vector<double> xs;
    // Up to 0.88: at the very end 1 − v^p vanishes and its q-th power magnifies any rounding of the position.
    for (int i = 0; i < 40; ++i)
      xs.push_back(0.1 + 0.8 * i / 40.0);
    std::ostringstream request;
    request.precision(17);
    auto const& e = r.exponential;
    for (double x : xs)
    {
      request << "bezier " << p0.x << ' ' << p0.y << ' ' << control.x << ' ' << control.y << ' ' << p2.x << ' '
              << p2.y << ' ' << x << '\n';
      request << "power " << e.offset << ' ' << e.scale << ' ' << e.base << ' ' << e.range << ' ' << e.p << ' '
              << e.invP << ' ' << x << '\n';
    }
    MPythonOracle oracle("tests/audio/kernels/curves_oracle.py");
    oracle.Input(request.str());
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::istringstream answers(oracle.Output());
    for (double x : xs)
    {
      long double bezier = 0, power = 0;
      answers >> bezier >> power;
      double yb, ye, yc, yq, y4;
      float ye32;
      float const xf = float(x);
      MInterpolation_BezierQuadratic_GetByIndices_DoublePtr(r.bezier, &yb, &x, 1);
      MInterpolation_Exponential_GetByIndices_DoublePtr(r.exponential, &ye, &x, 1);
      MInterpolation_Exponential_GetByIndices_FloatPtr(r.exponential, &ye32, &xf, 1);
      EXPECT_NEAR(yb, double(bezier), 1e-12) << "bezier at " << x;
      EXPECT_NEAR(ye, double(power), 1e-12) << "power at " << x;
      EXPECT_NEAR(ye32, double(power), 1e-5) << "float power at " << x;
      // Lanes of the vector blocks: the same position eight times.
      std::vector<double> xs8(8, x), ys8(8);
      MInterpolation_Exponential_GetByIndices_DoublePtr(r.exponential, ys8.data(), xs8.data(), 8);
      EXPECT_NEAR(ys8[0], double(power), 1e-9) << "power lanes at " << x;
      // Polynomials in long double.
      MInterpolation_Cubic_GetByIndices_DoublePtr(r.cubic, &yc, &x, 1);
      MInterpolation_Quadratic_GetByIndices_DoublePtr(r.quadratic, &yq, &x, 1);
      MInterpolation_FourthOrder_GetByIndices_DoublePtr(r.fourth, &y4, &x, 1);
      long double const X = (long double)x + r.fourth.offset;
      long double const fourth = (((r.fourth.a4 * X + r.fourth.a3) * X + r.fourth.a2) * X + r.fourth.a1) * X + r.fourth.a0;
      long double const cubic = ((r.cubic.a3 * (long double)x + r.cubic.a2) * x + r.cubic.a1) * x + r.cubic.a0;
      long double const quadratic = (r.quadratic.a * (long double)x + r.quadratic.b) * x + r.quadratic.c;
      EXPECT_NEAR(yc, double(cubic), 1e-14) << x;
      EXPECT_NEAR(yq, double(quadratic), 1e-15) << x;
      EXPECT_NEAR(y4, double(fourth), 1e-14) << x;
    }
  }
}
