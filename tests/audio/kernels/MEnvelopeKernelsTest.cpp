// The envelope segment and curve kernels, every build, against a scalar reference that calls the item's Get: double
// forms at given positions bit for bit in the Default build and within a few units of the last place where the
// 8-wide builds fuse or take the lane sine, running double forms (whose positions are running sums) within double
// rounding, float forms within float rounding of it, and the AVX512 build bit for bit as the AVX2 build. Counts
// across the block thresholds, positions in and out of order, the output over the positions.
#include "audio/envelopes/MEnvelopeComputer.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
  using Kind = MEnvelopeComputer::ItemKind;

  int const Counts[] = {0, 1, 3, 4, 7, 8, 9, 31, 1025};

  /// The four kernel forms of one item, as functions of the record pointer, for one build.
  struct Forms
  {
    std::function<void(void const*, double*, double, double, int)> increasingDouble;
    std::function<void(void const*, float*, double, double, int)> increasingFloat;
    std::function<void(void const*, double*, double const*, int)> indicesDouble;
    std::function<void(void const*, float*, float const*, int)> indicesFloat;
  };

  template<class R>
  Forms MakeForms(void (*id)(R const&, double*, double, double, int), void (*iff)(R const&, float*, double, double, int),
                  void (*xd)(R const&, double*, double const*, int), void (*xf)(R const&, float*, float const*, int))
  {
    Forms f;
    if (id)
      f.increasingDouble = [id](void const* r, double* o, double s, double d, int n) { id(*static_cast<R const*>(r), o, s, d, n); };
    if (iff)
      f.increasingFloat = [iff](void const* r, float* o, double s, double d, int n) { iff(*static_cast<R const*>(r), o, s, d, n); };
    f.indicesDouble = [xd](void const* r, double* o, double const* x, int n) { xd(*static_cast<R const*>(r), o, x, n); };
    f.indicesFloat = [xf](void const* r, float* o, float const* x, int n) { xf(*static_cast<R const*>(r), o, x, n); };
    return f;
  }

#define SEGMENT_FORMS(Stem, Build)                                                                                     \
  MakeForms<MEnvelopeComputerItemData>(Stem##_GetIncreasing_Double_##Build, Stem##_GetIncreasing_Float_##Build,        \
                                       Stem##_GetByIndices_Double_##Build, Stem##_GetByIndices_Float_##Build)
#define CURVE_FORMS(Curve, Build)                                                                                      \
  MakeForms<MInterpolation::Curve>(MInterpolation_##Curve##_GetIncreasing_Double_##Build,                              \
                                   MInterpolation_##Curve##_GetIncreasing_Float_##Build,                               \
                                   MInterpolation_##Curve##_GetByIndices_Double_##Build,                               \
                                   MInterpolation_##Curve##_GetByIndices_Float_##Build)
#define SPLIT_FORMS(Curve, Build)                                                                                      \
  MakeForms<MInterpolation::Curve>(nullptr, nullptr, MInterpolation_##Curve##_GetByIndices_Double_##Build,             \
                                   MInterpolation_##Curve##_GetByIndices_Float_##Build)
#define ALL_FORMS(Build)                                                                                               \
  {Kind::Linear, SEGMENT_FORMS(MEnvelope_ItemLinear, Build)},                                                          \
  {Kind::Stairs, SEGMENT_FORMS(MEnvelope_ItemStairs, Build)},                                                          \
  {Kind::Pulses, SEGMENT_FORMS(MEnvelope_ItemPulses, Build)},                                                          \
  {Kind::Saw, SEGMENT_FORMS(MEnvelope_ItemSaw, Build)},                                                                \
  {Kind::Triangles, SEGMENT_FORMS(MEnvelope_ItemTriangles, Build)},                                                    \
  {Kind::Sines, SEGMENT_FORMS(MEnvelope_ItemSines, Build)},                                                            \
  {Kind::Quadratic, CURVE_FORMS(Quadratic, Build)},                                                                    \
  {Kind::Cubic, CURVE_FORMS(Cubic, Build)},                                                                            \
  {Kind::Bezier, CURVE_FORMS(BezierQuadratic, Build)},                                                                 \
  {Kind::FourthOrder, CURVE_FORMS(FourthOrder, Build)},                                                                \
  {Kind::Exponencial, CURVE_FORMS(Exponential, Build)},                                                                \
  {Kind::DoubleFourthOrder, SPLIT_FORMS(DoubleFourthOrder, Build)},                                                    \
  {Kind::DoubleExponential, SPLIT_FORMS(DoubleExponential, Build)},

  std::vector<std::pair<Kind, Forms>> BuildForms(int build)
  {
    if (build == 0)
      return {ALL_FORMS(Default)};
    if (build == 1)
      return {ALL_FORMS(AVX2)};
    return {ALL_FORMS(AVX512)};
  }

  /// A float form's value: within float rounding of Get at x, or, at a jump of the stairs, pulses and saw, of Get
  /// just beside x (float arithmetic may put a position on the other side of a step edge).
  ::testing::AssertionResult FloatNear(MEnvelopeComputer::Item const& item, float value, double x)
  {
    for (double dx : {0.0, -1e-6, 1e-6})
      if (std::fabs(double(value) - item.Get(x + dx)) <= 3e-5)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << value << " against " << item.Get(x) << " at " << x;
  }

  /// A double form's value within `tolerance` of Get at x, or, at a jump, of Get just beside x. Running forms sum
  /// their positions, so their tolerance covers the sums' rounding times the curve's slope.
  ::testing::AssertionResult DoubleNear(MEnvelopeComputer::Item const& item, double value, double x,
                                        double tolerance = 2e-13)
  {
    for (double dx : {0.0, -1e-12, 1e-12})
      if (std::fabs(value - item.Get(x + dx)) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << value << " against " << item.Get(x) << " at " << x;
  }

  /// An envelope whose item 2 is of the wanted kind, from x = 0.1 to 0.9.
  void MakeSegment(MEnvelope& e, Kind kind)
  {
    using T = MEnvelopeItemType;
    int type = T::Mode2;
    double c = 0.0, cx = 0.0;
    switch (kind)
    {
    case Kind::Linear: break;
    case Kind::Stairs: type = T::Stairs; c = 0.4; break;
    case Kind::Pulses: type = T::Pulses; c = -0.45; break;
    case Kind::Saw: type = T::Saw; c = 0.3; break;
    case Kind::Triangles: type = T::Triangles; c = 0.5; break;
    case Kind::Sines: type = T::Sines; c = -0.6; break;
    case Kind::Quadratic: type = T::Mode1; c = 0.7; break;
    case Kind::Cubic: type = T::Smooth2; break;
    case Kind::Bezier: type = T::Free1; c = 0.6; cx = -0.8; break;
    case Kind::FourthOrder: type = T::Mode2; c = -0.65; break;
    case Kind::Exponencial: type = T::Mode3; c = 0.55; break;
    case Kind::DoubleFourthOrder: type = T::Double1; c = 0.75; break;
    case Kind::DoubleExponential: type = T::Double2; c = -0.35; break;
    default: break;
    }
    e.Points.Clear();
    for (auto [x, y] : {std::pair{0.0, 0.5}, {0.1, 0.2}, {0.9, 0.85}, {1.0, 0.1}})
      e.Points.Add(new MEnvelopeItem(x, y, 0.0));
    e.GetPoint(1).Type = type;
    e.GetPoint(1).c = c;
    e.GetPoint(1).cx = cx;
    e.Bump();
  }
}

TEST(MEnvelopeKernels, EveryBuildAgainstTheItemsGet)
{
  std::mt19937 random(3);
  std::uniform_real_distribution<double> where(0.05, 0.95);
  int const levels[] = {7, 8, 9};
  for (int build = 0; build < 3; ++build)
  {
    if (!MKernelTest::Required(levels[build]))
      continue;
    for (auto const& [kind, forms] : BuildForms(build))
    {
      MEnvelope e;
      MakeSegment(e, kind);
      MEnvelopeComputer computer(e);
      MEnvelopeComputer::Item const& item = computer.GetItem(2);
      ASSERT_EQ(item.kind, kind);
      void const* record = item.GetRecord();
      ASSERT_NE(record, nullptr);
      std::string const what = "build " + std::to_string(build) + " kind " + std::to_string(int(kind));
      for (int count : Counts)
      {
        double const start = 0.1, step = 0.8 / (count + 1);
        if (forms.increasingDouble)
        {
          std::vector<double> d(std::size_t(count) + 1, -7.0);
          std::vector<float> f(std::size_t(count) + 1, -7.0f);
          forms.increasingDouble(record, d.data(), start, step, count);
          forms.increasingFloat(record, f.data(), start, step, count);
          for (int i = 0; i < count; ++i)
          {
            double x = start + double(i) * step;
            ASSERT_TRUE(DoubleNear(item, d[std::size_t(i)], x, 1e-11)) << what << " x " << x;
            ASSERT_TRUE(FloatNear(item, f[std::size_t(i)], double(float(x)))) << what;
          }
          EXPECT_EQ(d[std::size_t(count)], -7.0) << what;
          EXPECT_EQ(f[std::size_t(count)], -7.0f) << what;
        }
        // Out of order, and evaluated over the positions themselves.
        std::vector<double> xd(static_cast<std::size_t>(count));
        for (auto& x : xd)
          x = where(random);
        std::vector<float> xf(xd.begin(), xd.end());
        std::vector<double> d = xd;
        std::vector<float> f = xf;
        forms.indicesDouble(record, d.data(), d.data(), count);
        forms.indicesFloat(record, f.data(), f.data(), count);
        for (int i = 0; i < count; ++i)
        {
          // The Default build's periodic kinds compute as Get does; the line at given positions calls the
          // scale-and-offset kernel of the processor's build, and the curves group their polynomials their own way.
          if (build == 0 && kind >= Kind::Stairs && kind <= Kind::Sines)
          {
            ASSERT_TRUE(MKernelTest::SameBits(d[std::size_t(i)], item.Get(xd[std::size_t(i)]))) << what;
          }
          else
            ASSERT_TRUE(DoubleNear(item, d[std::size_t(i)], xd[std::size_t(i)])) << what;
          ASSERT_TRUE(FloatNear(item, f[std::size_t(i)], double(xf[std::size_t(i)]))) << what;
        }
        // The AVX512 build gives the AVX2 build's bits.
        if (build == 2)
        {
          std::vector<float> base = xf;
          std::vector<double> baseD = xd;
          for (auto const& [k, avx2] : BuildForms(1))
            if (k == kind)
            {
              avx2.indicesFloat(record, base.data(), base.data(), count);
              avx2.indicesDouble(record, baseD.data(), baseD.data(), count);
            }
          EXPECT_TRUE(MKernelTest::SameBits(base, f)) << what;
          EXPECT_TRUE(MKernelTest::SameBits(baseD, d)) << what;
        }
      }
    }
  }
}

// Positions far outside a periodic segment, and NaN, give finite values: the truncation saturates instead of
// overflowing.
TEST(MEnvelopeKernels, PositionsFarOutsideStayFinite)
{
  for (Kind kind : {Kind::Stairs, Kind::Pulses})
  {
    MEnvelope e;
    MakeSegment(e, kind);
    MEnvelopeComputer computer(e);
    MEnvelopeComputerItemData const& data =
        *static_cast<MEnvelopeComputerItemData const*>(computer.GetItem(2).GetRecord());
    double const x[] = {-1e300, 1e300, std::nan(""), 3e9};
    double out[4];
    float xf[4] = {-1e30f, 1e30f, std::nanf(""), 3e9f};
    float outF[4];
    if (kind == Kind::Stairs)
    {
      MEnvelope_ItemStairs_GetByIndices_DoublePtr(data, out, x, 4);
      MEnvelope_ItemStairs_GetByIndices_FloatPtr(data, outF, xf, 4);
    }
    else
    {
      MEnvelope_ItemPulses_GetByIndices_DoublePtr(data, out, x, 4);
      MEnvelope_ItemPulses_GetByIndices_FloatPtr(data, outF, xf, 4);
    }
    for (int i = 0; i < 4; ++i)
    {
      EXPECT_TRUE(std::isfinite(out[i]));
      EXPECT_TRUE(std::isfinite(outF[i]));
      EXPECT_TRUE(MKernelTest::SameBits(out[i], computer.GetItem(2).Get(x[i])));
    }
  }
}
