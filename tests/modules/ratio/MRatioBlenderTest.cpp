// The ratio blender's eight curves: the end and middle points of every mode in all three forms, the ramp's
// end-exclusive samples, agreement of the forms over 1001 ratios, and NumPy float32 running the curves' vector
// steps as the oracle of the block forms.

#include "modules/ratio/MRatioBlender.h"

#include "support/MNumPyFloats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
  struct Weights
  {
    float side;
    float main;
  };

  /// The three forms' weights of one ratio: scalar, per-sample, ramp (start = ratio, any step, first sample).
  std::vector<Weights> AllForms(MRatioBlender const& blender, double ratio)
  {
    Weights scalar{};
    blender.GetRatioValue(ratio, scalar.side, scalar.main);
    float r = float(ratio);
    Weights perSample{};
    blender.GetRatioValues(&r, 1, &perSample.side, &perSample.main);
    float s[2] = {}, m[2] = {};
    blender.GetRatioValues(ratio, 0.125, 2, s, m);
    return {scalar, perSample, Weights{s[0], m[0]}};
  }

  double const Root2Half = 0.7071067811865476;
} // namespace

TEST(MRatioBlender, EndsAndMiddleOfEveryModeInEveryForm)
{
  struct Case
  {
    MRatioBlender::Modes mode;
    double ratio;
    double side;
    double main;
  };
  std::vector<Case> cases;
  for (std::uint32_t mode = 0; mode < 8; ++mode)
  {
    cases.push_back({MRatioBlender::Modes(mode), 0.0, 0.0, 1.0});
    cases.push_back({MRatioBlender::Modes(mode), 1.0, 1.0, 0.0});
  }
  cases.push_back({MRatioBlender::Squared, 0.5, 0.25, 0.25});
  cases.push_back({MRatioBlender::Linear, 0.5, 0.5, 0.5});
  cases.push_back({MRatioBlender::ConstantPower, 0.5, Root2Half, Root2Half});
  for (auto mode : {MRatioBlender::Transition, MRatioBlender::Fade, MRatioBlender::FadeSmooth, MRatioBlender::Cut,
                    MRatioBlender::CutSmooth})
    cases.push_back({mode, 0.5, 1.0, 1.0});
  cases.push_back({MRatioBlender::Cut, 0.125, Root2Half, 1.0});
  cases.push_back({MRatioBlender::Cut, 0.875, 1.0, Root2Half});
  // "Cut" and "Cut smooth" hold both weights at 1 over 0.25..0.75.
  cases.push_back({MRatioBlender::Cut, 0.3, 1.0, 1.0});
  cases.push_back({MRatioBlender::CutSmooth, 0.7, 1.0, 1.0});
  for (Case const& c : cases)
  {
    MRatioBlender blender;
    blender.Mode = c.mode;
    auto forms = AllForms(blender, c.ratio);
    char const* names[] = {"scalar", "per-sample", "ramp"};
    for (int k = 0; k < 3; ++k)
    {
      // The block forms round the curve's argument (up to 2π − 2π·r) to float: one ulp of it, 4.8e-7, slopes 0.7.
      double const tolerance = k == 0 ? 1.2e-7 : 4e-7;
      EXPECT_NEAR(forms[std::size_t(k)].side, c.side, tolerance)
          << MRatioBlender::modenames[c.mode] << " r=" << c.ratio << " " << names[k];
      EXPECT_NEAR(forms[std::size_t(k)].main, c.main, tolerance)
          << MRatioBlender::modenames[c.mode] << " r=" << c.ratio << " " << names[k];
    }
  }
  // At ratio 1 "Constant power" leaves the cosine of the float π/2 as the main weight: tiny, not zero.
  MRatioBlender blender;
  float s = 0, m = 0;
  blender.GetRatioValue(1.0, s, m);
  EXPECT_EQ(s, 1.0f);
  EXPECT_LT(std::fabs(m), 1e-7f);
  EXPECT_NE(m, 0.0f);
}

TEST(MRatioBlender, RampSamplesStopShortOfTheEnd)
{
  MRatioBlender blender;
  blender.Mode = MRatioBlender::Linear;
  std::vector<float> s(5, 9.0f), m(5, 9.0f);
  blender.GetRatioValues(0.0, 0.25, 4, s.data(), m.data());
  EXPECT_EQ(s, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 9.0f}));
  EXPECT_EQ(m, (std::vector<float>{1.0f, 0.75f, 0.5f, 0.25f, 9.0f}));
  // No samples: nothing written in either block form.
  float r = 0.5f;
  blender.GetRatioValues(0.0, 0.25, 0, s.data(), m.data());
  blender.GetRatioValues(&r, -2, s.data(), m.data());
  EXPECT_EQ(s[0], 0.0f);
  EXPECT_EQ(m[0], 1.0f);
}

TEST(MRatioBlender, AModeOutsideTheTableIsTheLast)
{
  MRatioBlender last, outside;
  last.Mode = MRatioBlender::CutSmooth;
  outside.Mode = 1000;
  for (double r : {0.1, 0.2, 0.9})
  {
    auto a = AllForms(last, r), b = AllForms(outside, r);
    for (std::size_t k = 0; k < 3; ++k)
    {
      EXPECT_EQ(a[k].side, b[k].side) << r;
      EXPECT_EQ(a[k].main, b[k].main) << r;
    }
  }
}

// The vector steps of every mode run in NumPy float32 over 1001 ratios (the ramp's ratios formed in float64 with
// the factor, as the ramp form does); the scalar form is the table's formulas in float64. All three forms agree
// with the oracle and with each other within single precision.
TEST(MRatioBlender, FormsAgreeWithNumPyOver1001Ratios)
{
  int const n = 1001;
  std::vector<float> ratios(n);
  for (int i = 0; i < n; ++i)
    ratios[std::size_t(i)] = float(double(i) / 1000.0);
  std::string const script = R"(
f32 = np.float32
hp, pi, tpi, fpi = f32(1.5707964), f32(3.1415927), f32(6.2831855), f32(12.566371)
factors = [f32(1), f32(1), hp, f32(2), pi, tpi, tpi, fpi]
out = []
for mode in range(8):
    for ramp in (False, True):
        if ramp:
            s = (np.float64(0.0) * np.float64(factors[mode]) + np.arange(1001) * (np.float64(0.001) * np.float64(factors[mode]))).astype(f32)
        else:
            s = (a[0].astype(f32) * factors[mode]).astype(f32)
        if mode == 0:
            m = f32(1) - s; s = s * s; m = m * m
        elif mode == 1:
            m = f32(1) - s
        elif mode == 2:
            m = np.cos(s.astype(np.float64)).astype(f32); s = np.sin(s.astype(np.float64)).astype(f32)
        elif mode == 3:
            m = f32(2) - s; s = np.minimum(s, f32(1)); m = np.minimum(m, f32(1))
        else:
            m = factors[mode] - s
            smooth = mode in (5, 7)
            if smooth:
                s = s - hp; m = m - hp
            s = np.sin(np.minimum(s, hp).astype(np.float64)).astype(f32)
            m = np.sin(np.minimum(m, hp).astype(np.float64)).astype(f32)
            if smooth:
                s = s * f32(0.5) + f32(0.5); m = m * f32(0.5) + f32(0.5)
        out += [s.astype(f32), m.astype(f32)]
r = np.concatenate(out)
)";
  auto oracle = MNumPyFloats::NumPy(script, {ratios});
  ASSERT_EQ(oracle.size(), std::size_t(8 * 4 * n));
  for (std::uint32_t mode = 0; mode < 8; ++mode)
  {
    MRatioBlender blender;
    blender.Mode = mode;
    std::vector<float> work = ratios, s(n), m(n), rs(n), rm(n);
    blender.GetRatioValues(work.data(), n, s.data(), m.data());
    blender.GetRatioValues(0.0, 0.001, n, rs.data(), rm.data());
    auto at = [&](int block, int i) { return oracle[std::size_t((int(mode) * 4 + block) * n + i)]; };
    for (int i = 0; i < n; ++i)
    {
      std::size_t const k = std::size_t(i);
      ASSERT_NEAR(s[k], at(0, i), 2.4e-7) << MRatioBlender::modenames[mode] << " per-sample side " << i;
      ASSERT_NEAR(m[k], at(1, i), 2.4e-7) << MRatioBlender::modenames[mode] << " per-sample main " << i;
      ASSERT_NEAR(rs[k], at(2, i), 2.4e-7) << MRatioBlender::modenames[mode] << " ramp side " << i;
      ASSERT_NEAR(rm[k], at(3, i), 2.4e-7) << MRatioBlender::modenames[mode] << " ramp main " << i;
      float ss = 0, sm = 0;
      blender.GetRatioValue(double(i) / 1000.0, ss, sm);
      // The float forms round the curve's argument (up to 4π·r) to float first: a few ulp of that argument.
      ASSERT_NEAR(ss, s[k], 1.5e-6) << MRatioBlender::modenames[mode] << " scalar side " << i;
      ASSERT_NEAR(sm, m[k], 1.5e-6) << MRatioBlender::modenames[mode] << " scalar main " << i;
      ASSERT_NEAR(rs[k], s[k], 1.5e-6) << MRatioBlender::modenames[mode] << " ramp against per-sample " << i;
    }
  }
}

// The block forms' sines hold within single precision of the double-precision curve also where a ratio lies outside
// 0..1 (a modulated or out-of-range value): there the angles leave the fitted range and the library sines serve.
TEST(MRatioBlender, RatiosOutsideTheRangeStillFollowTheCurve)
{
  std::vector<float> const ratios = {-0.75f, -0.2f, 0.0f, 0.4f, 1.0f, 1.3f, 2.5f};
  int const n = int(ratios.size());
  for (std::uint32_t mode = 0; mode < 8; ++mode)
  {
    MRatioBlender blender;
    blender.Mode = mode;
    std::vector<float> work = ratios, s(ratios.size()), m(ratios.size());
    blender.GetRatioValues(work.data(), n, s.data(), m.data());
    for (int i = 0; i < n; ++i)
    {
      float ss = 0, sm = 0;
      blender.GetRatioValue(double(ratios[std::size_t(i)]), ss, sm);
      // Beyond 0..1 the float angle (up to 4π × 2.5) carries a few ulp of its own.
      EXPECT_NEAR(s[std::size_t(i)], ss, 4e-6) << MRatioBlender::modenames[mode] << " r=" << ratios[std::size_t(i)];
      EXPECT_NEAR(m[std::size_t(i)], sm, 4e-6) << MRatioBlender::modenames[mode] << " r=" << ratios[std::size_t(i)];
    }
  }
}
