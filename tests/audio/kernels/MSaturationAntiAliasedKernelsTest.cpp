// Anti-aliased saturation kernels: every build against a reference of the antiderivative step written from the
// definition (the Default build also against the saturation's own per-sample step; the wide builds with their own
// double lane functions, through the lane probe), their edge behaviour, and mpmath's mean of each shape over each
// step.
#include "audio/SaturationOracle.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"
#include "audio/kernels/MSaturationTestSupport.h"
#include "audio/saturation/MSaturation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

bool MKernelLaneMathProbeDouble_AVX2(int operation, int width, double const* a, double const* b, double* out);
bool MKernelLaneMathProbeDouble_AVX512(int operation, int width, double const* a, double const* b, double* out);

namespace
{
  using namespace MSaturationTestSupport;

  // ---- Reference written from the antiderivative table, fused where a build fuses ----

  using ProbeDouble = bool (*)(int, int, double const*, double const*, double*);

  /// The double lane functions of a wide build (null for the Default build, which calls the C library).
  ProbeDouble LaneProbeOf(BuildInfo const& b)
  {
    std::string const name = b.name;
    return name == "AVX2" ? &MKernelLaneMathProbeDouble_AVX2
                          : (name == "AVX512" ? &MKernelLaneMathProbeDouble_AVX512 : nullptr);
  }

  struct AntiAliasRef
  {
    Shape shape;
    bool fused;
    /// The wide builds take the sine, logarithm, exponential and arctangent of their antiderivatives from their double
    /// lanes.
    ProbeDouble lanes = nullptr;

    double M(double a, double b, double c) const { return fused ? std::fma(a, b, c) : a * b + c; }

    /// operation 0 sin, 2 log, 3 exp, 4 atan of one argument in the build's four double lanes.
    double Lane(int operation, double v) const
    {
      double const a[4] = {v, v, v, v}, b[4] = {};
      double out[4] = {};
      EXPECT_TRUE(lanes(operation, 4, a, b, out));
      return out[0];
    }

    double Scale() const
    {
      double const c[] = {1.5707963267948966, 1.1941918983186133, 1.0, 1.0, 3.141592653589793, 3.0,
                          6.2831853071795862};
      return c[static_cast<int>(shape)];
    }

    double Slope() const
    {
      double const g[] = {1.0, 0.72482321771191827, 1.0, 0.5, 0.99627207622074998, 1.0, 1.4129651365067377};
      return g[static_cast<int>(shape)];
    }

    double Inner(double u) const
    {
      double const a = std::fabs(u), u2 = u * u;
      switch (shape)
      {
      case Shape::Soft1:
        if (lanes)
        {
          double const s = Lane(0, u * 0.5);
          return 2.0 * (s * s);
        }
        return 1.0 - std::cos(u);
      case Shape::Soft2:
        return u2 * M(a, -0.05, M(u2, -0.0375, 0.5));
      case Shape::Soft3:
        return M(a * -0.3333333333333333, u2, u2);
      case Shape::Soft4:
        return 0.5 * (lanes ? Lane(2, M(u, u, 1.0)) : std::log(M(u, u, 1.0)));
      case Shape::Clip1:
        if (lanes) // ln cosh a = a + ln((1 + e^(−2a)) / 2)
          return a + Lane(2, M(Lane(3, a * -2.0), 0.5, 0.5));
        return std::log(std::cosh(a));
      case Shape::Clip2:
        return M(1.3333333333333333, lanes ? Lane(2, M(9.0 * u, u, 27.0)) : std::log(M(9.0 * u, u, 27.0)),
                 M(u2, 0.055555555555555552, -4.394449155));
      case Shape::Clip3:
        if (lanes)
          return M(a, Lane(4, a), -(0.5 * Lane(2, M(u, u, 1.0))));
        return M(a, std::atan(a), -(0.5 * std::log(M(u, u, 1.0))));
      }
      return 0;
    }

    double Outer(double u) const
    {
      double const a = std::fabs(u);
      switch (shape)
      {
      case Shape::Soft1:
        return a - 0.5707963267948966;
      case Shape::Soft2:
        return M(a, 0.72482321771191827, -0.31394781631824953);
      case Shape::Soft3:
        return a - 0.33333333333333326;
      case Shape::Soft4:
        return M(0.5, a, -0.15342640972002736);
      case Shape::Clip1:
        return M(a, 0.99627207622074998, -0.67956986137361275);
      case Shape::Clip2:
        return a - 0.65160751883437396;
      case Shape::Clip3:
        return M(a, 1.4129651365067377, -1.8503844667068492);
      }
      return 0;
    }

    double Value(double u) const
    {
      switch (shape)
      {
      case Shape::Soft1:
        return std::sin(u);
      case Shape::Soft2:
        return M(-(0.15 * u * u), u, M(-(0.15 * u), std::fabs(u), u));
      case Shape::Soft3:
        return M(-u, std::fabs(u), 2.0 * u);
      case Shape::Soft4:
        return u / M(u, u, 1.0);
      case Shape::Clip1:
        return std::tanh(u);
      case Shape::Clip2:
        return u / 9.0 + 8.0 * u / M(3.0 * u, u, 9.0);
      case Shape::Clip3:
        return std::atan(u);
      }
      return 0;
    }

    /// One block from `state`, which it updates as the kernel does.
    std::vector<float> Block(MSaturation const& s, MSaturationState& state, std::vector<float> const& x) const
    {
      std::vector<float> y(x.size());
      for (std::size_t i = 0; i < x.size(); ++i)
      {
        double xd = x[i];
        double u = xd * Scale();
        double f = std::fabs(xd) <= 1.0 ? Inner(u) : Outer(u);
        double d = u - state.PrevInput;
        double q;
        if (std::fabs(d) > 1e-10)
          q = (f - state.PrevIntegral) / d;
        else if (std::isnan(d))
          q = state.PrevOutput;
        else
        {
          double mid = 0.5 * (u + state.PrevInput);
          q = std::fabs(mid) <= Scale() ? Value(mid) : std::copysign(Slope(), mid);
        }
        state = {u, f, q};
        float sv = static_cast<float>(q) * s.OutputScale;
        float dd = sv - x[i];
        float e = std::min(std::fabs(dd), std::fabs(sv));
        y[i] = fused ? Fma(Fma(e * e, s.Asymmetry, dd), s.Mix, x[i]) : x[i] + s.Mix * (dd + s.Asymmetry * (e * e));
      }
      return y;
    }
  };

  MSaturation AntiAliased(int type, char normalize, float mix, float asymmetry)
  {
    MSaturation s;
    s.Mix = mix;
    s.Asymmetry = asymmetry;
    s.Initialize(type, 0.0, normalize, 1);
    EXPECT_EQ(s.AntiAliasActive, 1);
    return s;
  }

  std::vector<float> AntiAliasInputs()
  {
    std::vector<float> x = {0.0f, 0.5f, 0.5f, 0.5f, 0.9f, 1.1f, 1.2f, 1.5f, 1.5f, -1.2f, -1.5f, -0.9f,
                            1e-4f, std::nextafter(1e-4f, 1.0f), -3e-4f, std::nextafter(-3e-4f, 0.0f), NAN, 0.3f,
                            0.2f, 0.0f, 0.0f, -0.0f, 1e6f, -2.0f, 0.999f, 1.0f, 1.0f, std::nextafter(1.0f, 2.0f)};
    std::mt19937 random(77);
    std::uniform_real_distribution<float> d(-1.6f, 1.6f);
    while (x.size() < 300)
      x.push_back(d(random));
    return x;
  }

  bool SameState(MSaturationState const& a, MSaturationState const& b)
  {
    return std::memcmp(&a, &b, sizeof a) == 0;
  }
} // namespace

// Every build of every anti-aliased kernel against the reference, bit for bit, outputs and state, whole blocks and
// blocks split across calls (the state carries over), in place; the Default build also equals the saturation's own
// per-sample step; AVX512 equals AVX2.
TEST(MSaturationKernels, AntiAliasedKernelsMatchTheirReferencesBitForBit)
{
  struct Setting
  {
    char normalize;
    float mix, asymmetry;
  };
  std::vector<float> const x = AntiAliasInputs();
  for (Shape shape : AllShapes)
    for (Setting const& set : {Setting{1, 1.0f, 0.0f}, Setting{0, 0.7f, 0.3f}, Setting{1, 0.5f, 0.8f}})
    {
      SCOPED_TRACE(testing::Message() << ShapeName(shape) << " normalize " << int(set.normalize) << " mix " << set.mix
                                      << " asymmetry " << set.asymmetry);
      MSaturation s = AntiAliased(TypeOf(shape), set.normalize, set.mix, set.asymmetry);
      std::vector<float> avx2;
      for (BuildInfo const& b : Builds)
      {
        if (!MKernelTest::Required(b.minimumLevel))
          continue;
        SCOPED_TRACE(b.name);
        Fn f = b.select(1, 0, 0, TypeOf(shape));
        AntiAliasRef ref{shape, b.wide, LaneProbeOf(b)};
        MSaturationState refState;
        std::vector<float> const want = ref.Block(s, refState, x);
        for (int chunk : {300, 1, 3, 7, 64})
        {
          MSaturationState state;
          std::vector<float> out(x.size() + 1, 42.0f);
          for (int i = 0; i < 300; i += chunk)
            f(s, state, x.data() + i, out.data() + i, std::min(chunk, 300 - i));
          for (int i = 0; i < 300; ++i)
            ASSERT_EQ(BitsOf(out[i]), BitsOf(want[i])) << "chunk " << chunk << " i " << i << " x " << x[i];
          ASSERT_EQ(out[300], 42.0f);
          EXPECT_TRUE(SameState(state, refState)) << "chunk " << chunk;
        }
        std::vector<float> inPlace = x;
        MSaturationState inPlaceState;
        f(s, inPlaceState, inPlace.data(), inPlace.data(), 300);
        EXPECT_TRUE(MKernelTest::SameBits(inPlace, want));

        if (!b.wide)
        {
          MSaturationState ruleState;
          for (int i = 0; i < 300; ++i)
            ASSERT_EQ(BitsOf(want[i]), BitsOf((s.*s.ProcessSampleFn)(ruleState, x[i]))) << i;
          EXPECT_TRUE(SameState(ruleState, refState));
        }
        if (std::string(b.name) == "AVX2")
          avx2 = want;
        if (std::string(b.name) == "AVX512")
        {
          std::vector<float> out(300);
          MSaturationState state;
          f(s, state, x.data(), out.data(), 300);
          EXPECT_EQ(std::memcmp(out.data(), avx2.data(), sizeof(float) * 300), 0);
        }
      }
    }
}

// Steps too close to divide and NaN steps are finished one by one after the lanes: place them at every position of
// the lanes' chunks (runs of repeats, a NaN followed by repeats, silence) and compare every build with the reference.
TEST(MSaturationKernels, AntiAliasedCloseAndNaNStepsAtEveryPositionMatchTheReference)
{
  std::vector<float> x;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> d(-1.4f, 1.4f);
  for (int position = 0; position < 140; ++position)
  {
    x.push_back(d(random));
    if (position % 3 == 0)
      x.push_back(x.back()); // a repeat
    if (position % 17 == 5)
    {
      x.push_back(NAN);
      x.push_back(NAN);
      x.push_back(0.25f);
      x.push_back(0.25f);
    }
    if (position % 23 == 11)
      x.insert(x.end(), 5, 0.0f);
  }
  for (Shape shape : AllShapes)
  {
    MSaturation s = AntiAliased(TypeOf(shape), 1, 0.8f, 0.4f);
    for (BuildInfo const& b : Builds)
    {
      if (!MKernelTest::Required(b.minimumLevel))
        continue;
      SCOPED_TRACE(testing::Message() << ShapeName(shape) << " " << b.name);
      AntiAliasRef ref{shape, b.wide, LaneProbeOf(b)};
      MSaturationState refState;
      std::vector<float> const want = ref.Block(s, refState, x);
      for (int offset : {0, 1, 5, 8})
      {
        // The first call shifts where the chunks of the second one start.
        MSaturationState state;
        std::vector<float> out(x.size());
        Fn f = b.select(1, 0, 0, TypeOf(shape));
        f(s, state, x.data(), out.data(), offset);
        f(s, state, x.data() + offset, out.data() + offset, static_cast<int>(x.size()) - offset);
        for (std::size_t i = 0; i < x.size(); ++i)
          ASSERT_EQ(BitsOf(out[i]), BitsOf(want[i])) << "offset " << offset << " i " << i << " x " << x[i];
        EXPECT_TRUE(SameState(state, refState)) << "offset " << offset;
      }
    }
  }
}

// The behaviours of the anti-aliased step in every build: the mean from a zero state, the shape's own value while
// the input holds, silence back to 0, the outer slope beyond full scale, NaN recovery and empty blocks.
TEST(MSaturationKernels, AntiAliasedEdgesInEveryBuild)
{
  std::vector<SaturationOracle::Step> steps = {{"soft1", 0.0, 0.5}, {"soft1", 0.5, 0.5}};
  std::vector<double> const mean = SaturationOracle::Means(steps);
  ASSERT_EQ(mean.size(), 2u);
  EXPECT_NEAR(mean[0], 0.3729232285780566, 1e-15); // (1 − cos(π/4)) / (π/4)
  for (BuildInfo const& b : Builds)
  {
    if (!MKernelTest::Required(b.minimumLevel))
      continue;
    SCOPED_TRACE(b.name);
    MSaturation s = AntiAliased(0, 1, 1.0f, 0.0f);
    Fn f = b.select(1, 0, 0, 0);

    // Constant 0.5 from a zero state: first the mean over 0 .. 0.5, then sin(π/4) while it holds; back to silence:
    // the mean down once, then exactly 0.
    std::vector<float> x = {0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f}, y(6);
    MSaturationState state;
    f(s, state, x.data(), y.data(), 1);
    EXPECT_NEAR(state.PrevOutput, mean[0], 1e-15);
    EXPECT_EQ(state.PrevInput, 0.5 * 1.5707963267948966);
    f(s, state, x.data() + 1, y.data() + 1, 5);
    EXPECT_NEAR(y[0], mean[0] * s.OutputScale, 1e-7);
    EXPECT_NEAR(y[1], mean[1] * s.OutputScale, 1e-7);
    EXPECT_EQ(y[2], y[1]);
    EXPECT_NEAR(y[3], mean[0] * s.OutputScale, 1e-7);
    EXPECT_EQ(y[4], 0.0f);
    EXPECT_EQ(y[5], 0.0f);
    EXPECT_EQ(state.PrevOutput, 0.0);

    // Beyond full scale on one side: the outer slope with the input's sign, so ±gain (1 for Soft1).
    EXPECT_NEAR(s.OutputScale, 1.0f, 1e-7);
    for (float sign : {1.0f, -1.0f})
    {
      std::vector<float> beyond = {sign * 1.2f, sign * 1.5f}, out(2);
      MSaturationState st;
      f(s, st, beyond.data(), out.data(), 2);
      EXPECT_EQ(out[1], sign * s.OutputScale);
    }

    // NaN: NaN out; the next sample keeps the last finite quotient; the one after computes normally.
    std::vector<float> withNaN = {0.2f, 0.4f, NAN, 0.4f, 0.3f}, out(5);
    MSaturationState st;
    f(s, st, withNaN.data(), out.data(), 5);
    EXPECT_FALSE(std::isnan(out[1]));
    EXPECT_TRUE(std::isnan(out[2]));
    EXPECT_EQ(out[3], out[1]);
    EXPECT_FALSE(std::isnan(out[4]));
    EXPECT_NE(out[4], out[3]);
    EXPECT_FALSE(std::isnan(st.PrevInput) || std::isnan(st.PrevIntegral) || std::isnan(st.PrevOutput));

    // Empty blocks leave the state and the output alone.
    for (int count : {0, -1, INT_MIN})
    {
      MSaturationState before = st;
      std::vector<float> untouched(4, 7.0f);
      f(s, st, withNaN.data(), untouched.data(), count);
      EXPECT_TRUE(SameState(st, before));
      EXPECT_EQ(untouched, std::vector<float>(4, 7.0f));
    }
  }
}

// mpmath's mean of each shape over each step (its quadrature of the shape divided by the step's width, the shape
// continued with its full-scale slope beyond 1) against the anti-aliased kernels without normalisation (gain 1),
// in every build: steps inside full scale, across it (0.9 → 1.1), beyond it, repeated and neighbouring inputs.
TEST(MSaturationKernels, AntiAliasedKernelsGiveTheMeanOfTheShape)
{
  std::vector<float> const x = {0.3f, 0.5f, -0.2f, 0.9f, 1.1f, 1.2f, 1.5f, -1.3f, 0.05f, 0.8f, 0.8f,
                                1e-4f, std::nextafter(1e-4f, 1.0f), -0.7f, -1.0f, -1.0f, 0.0f};
  std::vector<SaturationOracle::Step> steps;
  for (Shape shape : AllShapes)
  {
    steps.push_back({CurveName(shape), 0.0, x[0]});
    for (std::size_t i = 1; i < x.size(); ++i)
      steps.push_back({CurveName(shape), x[i - 1], x[i]});
  }
  std::vector<double> const means = SaturationOracle::Means(steps);
  ASSERT_EQ(means.size(), steps.size());
  for (BuildInfo const& b : Builds)
  {
    if (!MKernelTest::Required(b.minimumLevel))
      continue;
    for (Shape shape : AllShapes)
    {
      MSaturation s = AntiAliased(TypeOf(shape), 0, 1.0f, 0.0f);
      ASSERT_EQ(s.OutputScale, 1.0f);
      std::vector<float> y(x.size());
      MSaturationState state;
      b.select(1, 0, 0, TypeOf(shape))(s, state, x.data(), y.data(), static_cast<int>(x.size()));
      for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(y[i], means[static_cast<int>(shape) * x.size() + i], 2e-7)
            << b.name << " " << ShapeName(shape) << " step " << (i ? x[i - 1] : 0.0f) << " → " << x[i];
    }
  }
}
