#include "audio/saturation/MSaturation.h"

#include "audio/SaturationOracle.h"
#include "audio/kernels/MKernelTestSupport.h"
#include "audio/kernels/MKernels.h"
#include "kernel/system/MSystemInformation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace
{
  using SampleFunction = MSaturationBase::SampleFunction;

  // The kernels and stored settings rely on this layout.
  static_assert(offsetof(MSaturationBase, Mix) == 0);
  static_assert(offsetof(MSaturationBase, Threshold) == 4);
  static_assert(offsetof(MSaturationBase, Asymmetry) == 8);
  static_assert(offsetof(MSaturationBase, Type) == 12);
  static_assert(offsetof(MSaturationBase, AntiAliasActive) == 16);
  static_assert(offsetof(MSaturationBase, Normalize) == 17);
  static_assert(offsetof(MSaturationBase, CurveTop) == 20);
  static_assert(offsetof(MSaturationBase, FoldScale) == 40);
  static_assert(sizeof(MSaturationState) == 3 * sizeof(double));

  using MKernelTest::BitsOf;
  using MKernelTest::FloatFromBits;

  MSaturation Make(int type, double amount, char normalize, char antiAlias, float mix = 1, float asymmetry = 0)
  {
    MSaturation s;
    s.Mix = mix;
    s.Asymmetry = asymmetry;
    s.Initialize(type, amount, normalize, antiAlias);
    return s;
  }

  float Sample(MSaturation const& s, MSaturationState& state, float x)
  {
    return (s.*s.ProcessSampleFn)(state, x);
  }

  float Sample(MSaturation const& s, float x)
  {
    MSaturationState state;
    return Sample(s, state, x);
  }

  // Restores the global switch after a test that turns it off.
  struct SwitchGuard
  {
    ~SwitchGuard() { MSaturation::AntialiasingAllowed.store(1); }
  };

  std::vector<float> TestSignal()
  {
    std::vector<float> x;
    for (float v : {0.0f, -0.0f, 0.1f, -0.25f, 0.5f, -0.5f, 0.75f, 0.999f, 1.0f, -1.0f, 1.25f, -1.5f, 2.0f, 2.25f,
                    -2.5f, 3.0f, 7.3f})
      x.push_back(v);
    for (int i = 0; i < 40; ++i)
      x.push_back(std::sin(0.37f * float(i)) * 1.3f);
    return x;
  }
} // namespace

TEST(MSaturation, StartsWithDocumentedValuesAndPassThroughSlots)
{
  MSaturation s;
  EXPECT_EQ(s.Mix, 1.0f);
  EXPECT_EQ(s.Threshold, 0.0f);
  EXPECT_EQ(s.Asymmetry, 0.0f);
  EXPECT_EQ(s.Type, -1);
  EXPECT_EQ(s.AntiAliasActive, 1);
  EXPECT_EQ(s.Normalize, 1);
  for (float v : {s.CurveTop, s.OutputScale, s.ClipValue, s.InScale, s.OutScale, s.FoldScale})
    EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(s.ProcessSamplesFn, &MSaturationProcessSamplesDisabled);
  EXPECT_EQ(Sample(s, 0.75f), 0.75f);
}

// A fresh saturation asked for type -1 with the start flags matches the stored configuration and returns early;
// its slots must still be usable (they start as the pass-through operations).
TEST(MSaturation, FirstInitializeThatReturnsEarlyLeavesWorkingSlots)
{
  MSaturation s;
  s.Initialize(-1, 0.0, 1, 1);
  EXPECT_EQ(s.Type, -1);
  ASSERT_NE(s.ProcessSamplesFn, nullptr);
  MSaturationState state;
  float in[3] = {0.5f, -2.0f, 3.0f}, out[3] = {};
  s.ProcessSamplesFn(s, state, in, out, 3);
  EXPECT_EQ(std::memcmp(in, out, sizeof in), 0);
}

TEST(MSaturation, TypesOutsideZeroToEightPassThrough)
{
  for (int type : {-1, 9, 100, INT_MIN, INT_MAX})
  {
    SCOPED_TRACE(type);
    MSaturation s = Make(0, 0, 1, 0);
    s.Initialize(type, 0.0, 1, 0);
    EXPECT_EQ(s.Type, type);
    EXPECT_EQ(s.ProcessSamplesFn, &MSaturationProcessSamplesDisabled);
    EXPECT_EQ(s.ClipValue, 1.0f);
    EXPECT_EQ(s.CurveTop, 1.0f);
    EXPECT_EQ(s.OutputScale, 1.0f);
    MSaturationState state;
    for (float x : {0.3f, -4.0f, 0.0f})
    {
      EXPECT_EQ(Sample(s, state, x), x);
      EXPECT_EQ((s.*s.CurveFn)(state, x), x);
    }

    float in[5] = {1, 2, 3, 4, 5};
    float out[5] = {9, 9, 9, 9, 9};
    s.ProcessSamplesFn(s, state, in, out, 0);
    s.ProcessSamplesFn(s, state, in, out, -3);
    EXPECT_EQ(out[0], 9.0f);
    s.ProcessSamplesFn(s, state, in, out, 4);
    EXPECT_EQ(out[3], 4.0f);
    EXPECT_EQ(out[4], 9.0f);
    s.ProcessSamplesFn(s, state, in, in, 5); // same array: nothing to do
    EXPECT_EQ(in[4], 5.0f);
    float direct[5] = {};
    (s.*s.ProcessSamplesDirectFn)(state, in, direct, 5);
    EXPECT_EQ(std::memcmp(in, direct, sizeof in), 0);
  }
}

TEST(MSaturation, RepeatWithinTheThresholdToleranceChangesNothing)
{
  MSaturation s = Make(0, 0.5, 1, 0);
  // Plant a function the configuration would not choose: an early return must keep it.
  s.ProcessSamplesFn = &MSaturationProcessSamplesDisabled;
  MSaturation before = s;
  for (double amount : {0.5, 0.5 + 4e-11, 0.5 - 4e-11, 0.5 + 1e-9 /* same float */})
  {
    s.Initialize(0, amount, 1, 0);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0) << amount;
  }
  s.Initialize(0, 0.5 + 1e-7, 1, 0); // a different float
  EXPECT_NE(s.Threshold, before.Threshold);
  EXPECT_NE(s.ProcessSamplesFn, &MSaturationProcessSamplesDisabled);

  // Each of type, granted anti-aliasing and normalize forces a new set-up.
  MSaturation t = Make(0, 0, 1, 0);
  t.ProcessSamplesFn = &MSaturationProcessSamplesDisabled;
  t.Initialize(0, 0, 0, 0);
  EXPECT_NE(t.ProcessSamplesFn, &MSaturationProcessSamplesDisabled);
  t.ProcessSamplesFn = &MSaturationProcessSamplesDisabled;
  t.Initialize(0, 0, 0, 1);
  EXPECT_EQ(t.AntiAliasActive, 1);
  EXPECT_NE(t.ProcessSamplesFn, &MSaturationProcessSamplesDisabled);
}

TEST(MSaturation, AntiAliasingIsGrantedOnlyWithoutThresholdBelowType7AndWithTheSwitchOn)
{
  SwitchGuard guard;
  struct Case
  {
    int type;
    double amount;
    char request;
    char globalSwitch;
    char granted;
  };
  Case const cases[] = {
      {0, 0.0, 1, 1, 1}, {6, 0.0, 1, 1, 1}, {4, 1e-8, 1, 1, 1}, {0, 0.2, 1, 1, 0}, {0, 2e-8, 1, 1, 0},
      {7, 0.0, 1, 1, 0}, {8, 0.0, 1, 1, 0}, {0, 0.0, 1, 0, 0},  {3, 0.0, 0, 1, 0}, {2, 0.0, 5, 1, 1},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " amount " << c.amount << " switch "
                                    << int(c.globalSwitch));
    MSaturation::AntialiasingAllowed.store(c.globalSwitch);
    MSaturation s = Make(c.type, c.amount, 1, c.request);
    EXPECT_EQ(s.AntiAliasActive, c.granted);
    MSaturation plain = Make(c.type, c.amount, 1, 0);
    if (c.granted)
      EXPECT_NE(s.CurveFn, plain.CurveFn);
    else
      EXPECT_EQ(s.CurveFn, plain.CurveFn);
  }
}

TEST(MSaturation, ScalesAndCurveTopsPerTypeMatchTheOracle)
{
  struct Case
  {
    int type;
    std::uint32_t inBits, outBits;
    char const* top;
  };
  // Without threshold the scales are the type's constants (bit patterns of the nearest floats).
  Case const cases[] = {
      {0, 0x3FC90FDB, 0x3F22F983, "soft1_top"}, {1, 0x3F98DB48, 0x3F565EF4, "soft2_top"},
      {2, 0x3F800000, 0x3F000000, "soft3_top"}, {3, 0x3F800000, 0x3F800000, "soft4_top"},
      {4, 0x40490FDB, 0x3EA2F983, "clip1_top"}, {5, 0x40400000, 0x3EAAAAAB, "clip2_top"},
      {6, 0x40C90FDB, 0x3E22F983, "clip3_top"}, {7, 0x3F98DB48, 0x3F565EF4, "soft2_top"},
      {8, 0x40C90FDB, 0x3E22F983, "clip3_top"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.type);
    MSaturation n = Make(c.type, 0, 1, 0);
    EXPECT_EQ(BitsOf(n.InScale), c.inBits);
    EXPECT_EQ(BitsOf(n.OutScale), c.outBits);
    EXPECT_EQ(n.FoldScale, 1.0f);
    double top = SaturationOracle::Value(c.top);
    EXPECT_NEAR(n.CurveTop, top, 4e-7 * top);
    EXPECT_EQ(n.OutputScale, 1.0f / n.CurveTop);
    EXPECT_EQ(n.ClipValue, 1.0f);

    MSaturation raw = Make(c.type, 0, 0, 0);
    EXPECT_EQ(raw.OutputScale, 1.0f);
    EXPECT_EQ(raw.ClipValue, raw.CurveTop);

    if (c.type < 7)
    {
      MSaturation aa = Make(c.type, 0, 1, 1);
      EXPECT_EQ(aa.OutputScale, (1.0f / aa.CurveTop) * aa.OutScale);
      MSaturation aaRaw = Make(c.type, 0, 0, 1);
      EXPECT_EQ(aaRaw.OutputScale, 1.0f); // natural peak kept without normalize
    }
  }
}

TEST(MSaturation, ThresholdScales)
{
  MSaturation s = Make(0, 0.5, 1, 0);
  EXPECT_EQ(s.Threshold, 0.5f);
  EXPECT_EQ(s.InScale, 2.0f * FloatFromBits(0x3FC90FDB));
  EXPECT_EQ(s.OutScale, 0.5f * FloatFromBits(0x3F22F983));
  EXPECT_EQ(s.FoldScale, 2.0f);
  EXPECT_NEAR(s.OutputScale, SaturationOracle::Value("soft1_t05_gain"), 3e-7);

  // Thresholds near 1: the fold scale is capped, and from 0.9999999999 on the scale is 1.
  MSaturation near = Make(0, 0.99999999, 1, 0);
  EXPECT_EQ(near.FoldScale, 100000.0f);
  EXPECT_EQ(near.InScale, float(1.0 / (1.0 - 0.99999999)) * FloatFromBits(0x3FC90FDB));
  MSaturation top = Make(0, 0.9999999999, 1, 0);
  EXPECT_EQ(top.FoldScale, 1.0f);
  EXPECT_EQ(top.InScale, FloatFromBits(0x3FC90FDB));
}

TEST(MSaturation, PerSampleRuleAtTheDocumentedPoints)
{
  MSaturation n = Make(0, 0, 1, 0);
  EXPECT_NEAR(Sample(n, 0.5f), SaturationOracle::Value("sin_pi_4"), 2e-7);
  EXPECT_NEAR(Sample(n, -0.5f), -SaturationOracle::Value("sin_pi_4"), 2e-7);
  for (float x : {1.0f, 1.5f, 3.0f, 1000.0f})
  {
    EXPECT_EQ(Sample(n, x), 1.0f);
    EXPECT_EQ(Sample(n, -x), -1.0f);
  }

  MSaturation raw = Make(0, 0, 0, 0);
  EXPECT_EQ(Sample(raw, 1.5f), raw.CurveTop);
  EXPECT_NEAR(Sample(raw, 1.5f), SaturationOracle::Value("soft1_top"), 1e-7);

  // Folding Soft2: 1.25 folds to 0.75 and 2.25 to 0.25; the sign follows the input. (The mixing rule rounds
  // with the input itself, so the outputs agree to rounding.)
  MSaturation fold = Make(7, 0, 1, 0);
  MSaturation fold0 = Make(7, 0, 1, 0, 0.0f);
  EXPECT_NEAR(Sample(fold, 1.25f), Sample(fold, 0.75f), 2e-7);
  EXPECT_NEAR(Sample(fold, 2.25f), Sample(fold, 0.25f), 2e-7);
  EXPECT_NEAR(Sample(fold, -2.25f), -Sample(fold, 0.25f), 2e-7);
  float folded = fold.ProcessSoft2_NoState(0.25f) * fold.OutputScale;
  EXPECT_EQ(Sample(fold, 2.25f), 2.25f + (folded - 2.25f));
  EXPECT_EQ(Sample(fold, 2.0f), 0.0f);
  EXPECT_EQ(Sample(fold, 3.0f), Sample(fold, 1.0f));
  EXPECT_GT(Sample(fold, 0.25f), 0.25f);
  EXPECT_EQ(Sample(fold0, 7.3f), 7.3f);

  // Threshold 0.5: linear below with the normalising gain, exactly 1 at 1.
  MSaturation t = Make(0, 0.5, 1, 0);
  EXPECT_EQ(Sample(t, 0.25f), t.OutputScale * 0.25f);
  EXPECT_NEAR(Sample(t, 0.75f), SaturationOracle::Value("soft1_t05_at_075"), 3e-7);
  EXPECT_EQ(Sample(t, 1.0f), 1.0f);
  EXPECT_EQ(Sample(t, 0.5f), t.OutputScale * 0.5f); // the threshold itself takes the curve, whose value is 0 there

  // Kept on purpose (callers may rely on it): a threshold without normalize clips at the bare curve top, below the curve's end.
  MSaturation tRaw = Make(0, 0.5, 0, 0);
  EXPECT_LT(Sample(tRaw, 1.0f), Sample(tRaw, 0.999f));
}

TEST(MSaturation, MixZeroReturnsTheInputForEveryType)
{
  for (int type = 0; type <= 8; ++type)
    for (char aa : {0, 1})
      for (double amount : {0.0, 0.3})
      {
        SCOPED_TRACE(testing::Message() << "type " << type << " aa " << int(aa) << " amount " << amount);
        MSaturation s = Make(type, amount, 1, aa, 0.0f, 0.4f);
        MSaturationState state;
        for (float x : TestSignal())
          EXPECT_EQ(Sample(s, state, x), x);
      }
}

TEST(MSaturation, AsymmetryAddsTheEvenTerm)
{
  MSaturation s = Make(0, 0, 1, 0, 1.0f, 0.5f);
  // s = sin(π/4); d = s − x; m = min(|d|, |s|) = d; y = x + (d + 0.5·d²).
  double sv = SaturationOracle::Value("sin_pi_4");
  double d = sv - 0.5;
  EXPECT_NEAR(Sample(s, 0.5f), 0.5 + d + 0.5 * d * d, 3e-7);
  // Negative input: s = −sin(π/4), d = s − x, m = |d|; the term is added with its positive sign.
  EXPECT_NEAR(Sample(s, -0.5f), -0.5 + (0.5 - sv) + 0.5 * d * d, 3e-7);
}

TEST(MSaturation, BlockFormsFollowThePerSampleRule)
{
  // Every non-anti-aliased configuration: the scalar block equals the per-sample rule bit for bit, and the
  // vectorised block agrees with it to single-precision rounding.
  for (int type = 0; type <= 8; ++type)
    for (double amount : {0.0, 0.25})
      for (char normalize : {0, 1})
      {
        SCOPED_TRACE(testing::Message() << "type " << type << " amount " << amount << " normalize " << int(normalize));
        MSaturation s = Make(type, amount, normalize, 0, 0.8f, 0.3f);
        std::vector<float> x = TestSignal();
        int n = static_cast<int>(x.size());
        std::vector<float> direct(x.size()), block(x.size()), rule(x.size());
        MSaturationState state;
        (s.*s.ProcessSamplesDirectFn)(state, x.data(), direct.data(), n);
        s.ProcessSamplesFn(s, state, x.data(), block.data(), n);
        for (int i = 0; i < n; ++i)
        {
          rule[i] = Sample(s, state, x[i]);
          EXPECT_NEAR(block[i], rule[i], 1e-6f * std::max(1.0f, std::fabs(rule[i]))) << "x " << x[i];
        }
        EXPECT_EQ(std::memcmp(direct.data(), rule.data(), n * sizeof(float)), 0);
        std::vector<float> inPlace = x;
        s.ProcessSamplesFn(s, state, inPlace.data(), inPlace.data(), n);
        EXPECT_EQ(std::memcmp(inPlace.data(), block.data(), n * sizeof(float)), 0);
      }
}

// The anti-aliased block kernels follow the per-sample rule, state included, in place or not and split across
// calls: bit for bit in the Default build, which rounds like the rule; to rounding in the 8-wide builds, which fuse.
TEST(MSaturation, AntiAliasedBlocksMatchTheRuleIncludingState)
{
  bool const exact = MSystemInformationBase::GetInstructionSet() < 8;
  for (int type = 0; type <= 6; ++type)
  {
    SCOPED_TRACE(testing::Message() << "type " << type);
    MSaturation s = Make(type, 0, 1, 1, 0.9f, 0.2f);
    ASSERT_EQ(s.AntiAliasActive, 1);
    std::vector<float> x = TestSignal();
    int n = static_cast<int>(x.size());
    MSaturationState blockState, ruleState, inPlaceState;
    std::vector<float> block(x.size());
    s.ProcessSamplesFn(s, blockState, x.data(), block.data(), 20);
    s.ProcessSamplesFn(s, blockState, x.data() + 20, block.data() + 20, n - 20);
    std::vector<float> inPlace = x;
    s.ProcessSamplesFn(s, inPlaceState, inPlace.data(), inPlace.data(), n);
    for (int i = 0; i < n; ++i)
    {
      float rule = Sample(s, ruleState, x[i]);
      if (exact)
        ASSERT_EQ(BitsOf(block[i]), BitsOf(rule)) << i;
      else
        ASSERT_NEAR(block[i], rule, 1e-6f * std::max(1.0f, std::fabs(rule))) << i;
    }
    EXPECT_EQ(std::memcmp(inPlace.data(), block.data(), n * sizeof(float)), 0);
    EXPECT_EQ(blockState.PrevInput, ruleState.PrevInput);
    if (exact)
      EXPECT_EQ(std::memcmp(&blockState, &ruleState, sizeof ruleState), 0);
    else
    {
      EXPECT_NEAR(blockState.PrevIntegral, ruleState.PrevIntegral, 1e-14);
      EXPECT_NEAR(blockState.PrevOutput, ruleState.PrevOutput, 1e-12);
    }
  }
}

TEST(MSaturation, AntiAliasedStepsGiveTheMeanOfTheCurve)
{
  // Each step's output is the mean of the curve over the step (bare curves: without normalize the anti-aliased
  // forms keep their natural scale), checked against mpmath's quadrature of the curve itself.
  char const* names[] = {"soft1", "soft2", "soft3", "soft4", "clip1", "clip2", "clip3"};
  std::vector<float> const x = {0.3f, 0.5f, -0.2f, 0.9f, 1.1f, 1.2f, 1.5f, -1.3f, 0.05f, 0.8f};
  std::vector<SaturationOracle::Step> steps;
  for (char const* name : names)
    for (std::size_t i = 1; i < x.size(); ++i)
      steps.push_back({name, x[i - 1], x[i]});
  std::vector<double> means = SaturationOracle::Means(steps);
  ASSERT_EQ(means.size(), steps.size());
  std::size_t k = 0;
  for (int type = 0; type <= 6; ++type)
  {
    SCOPED_TRACE(names[type]);
    MSaturation s = Make(type, 0, 0, 1);
    ASSERT_EQ(s.AntiAliasActive, 1);
    MSaturationState state;
    (s.*s.CurveFn)(state, x[0]);
    for (std::size_t i = 1; i < x.size(); ++i, ++k)
      EXPECT_NEAR((s.*s.CurveFn)(state, x[i]), means[k], 2e-6) << x[i - 1] << " → " << x[i];
  }
}

TEST(MSaturation, AntiAliasedRepeatsTakeTheCurveAtTheMidpointSoSilenceGivesZero)
{
  MSaturation s = Make(0, 0, 1, 1);
  ASSERT_EQ(s.AntiAliasActive, 1);
  MSaturationState state;
  // From the zero state, 0.5 gives the mean over 0 .. π/4; held, the curve's own value sin(π/4).
  float first = Sample(s, state, 0.5f);
  EXPECT_NEAR(first / s.OutputScale, 0.3729232285780566, 2e-7);
  float held = Sample(s, state, 0.5f);
  EXPECT_NEAR(held / s.OutputScale, SaturationOracle::Value("sin_pi_4"), 2e-7);
  EXPECT_EQ(Sample(s, state, 0.5f), held);
  // Dropping to silence: one step of the mean back down, then exactly 0 (no DC offset held).
  EXPECT_NEAR(Sample(s, state, 0.0f) / s.OutputScale, 0.3729232285780566, 2e-7);
  EXPECT_EQ(Sample(s, state, 0.0f), 0.0f);
  EXPECT_EQ(Sample(s, state, 0.0f), 0.0f);

  // Beyond full scale the held value is the outer slope with the input's sign.
  MSaturationState beyond;
  Sample(s, beyond, -1.4f);
  EXPECT_EQ(Sample(s, beyond, -1.4f), -s.OutputScale);

  // Arguments too close to divide (the same input, or neighbouring small floats), for every curve: the curve at
  // the midpoint (mpmath).
  char const* names[] = {"soft1", "soft2", "soft3", "soft4", "clip1", "clip2", "clip3"};
  std::vector<std::pair<float, float>> const pairs = {{0.4f, 0.4f},
                                                      {-0.7f, -0.7f},
                                                      {1.3f, 1.3f},
                                                      {1e-4f, std::nextafter(1e-4f, 1.0f)},
                                                      {-3e-4f, std::nextafter(-3e-4f, 0.0f)}};
  std::vector<SaturationOracle::Step> steps;
  for (char const* name : names)
    for (auto [a, b] : pairs)
      steps.push_back({name, a, b});
  std::vector<double> g = SaturationOracle::Means(steps);
  ASSERT_EQ(g.size(), steps.size());
  std::size_t k = 0;
  for (int type = 0; type <= 6; ++type)
    for (auto [a, b] : pairs)
    {
      MSaturation bare = Make(type, 0, 0, 1);
      MSaturationState st;
      (bare.*bare.CurveFn)(st, a);
      float v = (bare.*bare.CurveFn)(st, b);
      EXPECT_NEAR(v, g[k], 2e-7 + 2e-7 * std::fabs(g[k])) << names[type] << " " << a << " → " << b;
      ++k;
    }
}

TEST(MSaturation, AntiAliasedNaNGivesNaNThenRecovers)
{
  MSaturation s = Make(4, 0, 1, 1);
  MSaturationState state;
  Sample(s, state, 0.2f);
  float before = Sample(s, state, 0.4f);
  EXPECT_TRUE(std::isnan(Sample(s, state, NAN)));
  // The next step starts from a NaN argument: it keeps the last finite mean, then computes normally again.
  EXPECT_EQ(Sample(s, state, 0.4f), before);
  EXPECT_FALSE(std::isnan(Sample(s, state, 0.3f)));
  EXPECT_FALSE(std::isnan(state.PrevOutput));
}

TEST(MSaturation, AntiAliasedDirectBlockEvaluatesThePlainCurveOnTheSignedInput)
{
  // Kept on purpose: no clip value and no sign handling in this scalar block form.
  MSaturation s = Make(0, 0, 1, 1);
  MSaturationState state;
  float in[3] = {-0.5f, 2.0f, 0.25f}, out[3];
  (s.*s.ProcessSamplesDirectFn)(state, in, out, 3);
  for (int i = 0; i < 3; ++i)
  {
    float curve = s.ProcessSoft1_NoState(in[i]) * s.OutputScale;
    EXPECT_EQ(out[i], in[i] + (curve - in[i])) << in[i];
  }
  MSaturationState const untouched;
  EXPECT_EQ(std::memcmp(&state, &untouched, sizeof state), 0);
}

TEST(MSaturation, TruncationBeyondIntRangeIsDefined)
{
  // Folded inputs past 2^31 are outside the supported range, but must not be undefined behaviour.
  MSaturation s = Make(7, 0, 1, 0);
  for (float x : {3e9f, -5e12f, 1e38f})
    EXPECT_TRUE(std::isfinite(Sample(s, x)) || std::isnan(Sample(s, x)));
  MSaturation t = Make(8, 0.5, 1, 0);
  EXPECT_TRUE(std::isfinite(Sample(t, 1e20f)));
}
