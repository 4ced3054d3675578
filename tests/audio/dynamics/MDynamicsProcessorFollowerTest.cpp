// The level follower: its detector stages, smoothing curves and release rules against outside models, the edge
// cases of each stage, the stored settings and recovery from non-finite input.
#include "audio/dynamics/MDynamicsProcessorFollower.h"

#include "audio/scratch/MTemp.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MDebugCheck.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
  using Follower = MDynamicsProcessorFollower;
  using ARMode = Follower::MAttackReleaseProcessor::Mode;
  using RTMode = Follower::MReleaseTimeProcessor::Mode;

  constexpr double SampleRate = 48000.0;

  Follower::Settings Defaults()
  {
    Follower::Settings s;
    s.InitDefaults();
    s.SampleRate = SampleRate;
    return s;
  }

  /// A follower and one state, initialised as an owner does.
  struct Rig
  {
    Follower follower;
    Follower::State state;

    explicit Rig(Follower::Settings const& settings)
    {
      follower.Initialize(settings);
      follower.ResetState(state);
      follower.InitializeState(state);
    }

    std::vector<float> Run(std::vector<float> x)
    {
      follower.ProcessFollower(state, x.data(), int(x.size()));
      return x;
    }

    /// As Run, in calls of one sample (each reads the release coefficient afresh).
    std::vector<float> RunOneAtATime(std::vector<float> x)
    {
      for (float& v : x)
        follower.ProcessFollower(state, &v, 1);
      return x;
    }
  };

  /// An adaptive release rule's case: a fast attack, a long release over a short minimum, and the rule's threshold.
  Follower::Settings AdaptiveRelease(int rule)
  {
    Follower::Settings s = Defaults();
    s.ReleaseTimeMode = rule;
    s.Attack = 0.0005;
    s.Release = 0.3;
    s.ReleaseMin = 0.002;
    s.Threshold = rule == RTMode::Opto ? 0.0 : 0.2;
    return s;
  }

  std::vector<double> Oracle(MPythonOracle& oracle)
  {
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    return MOracleFormat::FromRawBytes<double>(oracle.Output());
  }

  double OnePole(double seconds)
  {
    return std::exp(-1.0 / (seconds * SampleRate));
  }
}

// Defaults: a 1 ms linear one-pole up, a 10 ms one-pole in the log domain down, on the square root of the power.
TEST(MDynamicsProcessorFollower, DefaultsRiseLinearlyAndFallInTheLogDomain)
{
  Rig rig(Defaults());
  EXPECT_EQ(rig.follower.attackReleaseProcessors[0], &Follower::MAttackReleaseProcessor::Linear);
  EXPECT_EQ(rig.follower.attackReleaseProcessors[1], &Follower::MAttackReleaseProcessor::Logarithmic);
  EXPECT_FALSE(rig.follower.attackLogarithmic);
  EXPECT_TRUE(rig.follower.releaseLogarithmic);
  EXPECT_DOUBLE_EQ(rig.follower.attackCoefficient, OnePole(0.001));
  EXPECT_DOUBLE_EQ(rig.state.releaseCoefficient, OnePole(0.01));
  EXPECT_TRUE(rig.follower.rmsOff);
  EXPECT_FALSE(rig.follower.trueHold);

  std::vector<float> power(400, 0.25f);
  power.resize(800, 0.0f);
  std::vector<float> out = rig.Run(power);
  double const ca = OnePole(0.001), cr = OnePole(0.01);
  EXPECT_NEAR(out[0], 0.5 * (1 - ca), 1e-7);
  EXPECT_NEAR(out[99], 0.5 * (1 - std::pow(ca, 100)), 1e-6);
  // Falling towards 1e-15 in the log domain: ln E moves by the factor cr per sample.
  double const l0 = std::log(double(out[399]) + 1e-15), floor = std::log(1e-15);
  EXPECT_NEAR(std::log(double(out[449])), floor + (l0 - floor) * std::pow(cr, 50), 1e-4);
  EXPECT_FLOAT_EQ(float(rig.state.blockPeak), out[399]);
  EXPECT_FLOAT_EQ(float(rig.state.envelope), out[799]);
}

// The linear smoother, the manual release and the one-pole RMS are one-pole filters: scipy's lfilter runs them.
TEST(MDynamicsProcessorFollower, OnePoleStagesMatchLfilter)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  std::vector<double> rising(300), falling(300);
  for (int i = 0; i < 300; ++i)
  {
    rising[std::size_t(i)] = float(0.001 * i + 0.1);
    falling[std::size_t(i)] = float(0.4 - 0.001 * i);
  }

  // Rising, "Fast" attack: E = X + (E − X)·c is lfilter([1 − c], [1, −c]) of the levels.
  Follower::Settings s = Defaults();
  s.Attack = 0.002;
  Rig up(s);
  std::vector<float> power;
  for (double v : rising)
    power.push_back(float(v * v));
  std::vector<float> out = up.Run(power);
  double const ca = up.follower.attackCoefficient;
  MPythonOracle a("tests/audio/dynamics_oracle.py");
  std::vector<double> levels;
  for (float p : power)
    levels.push_back(std::sqrt(p));
  a.Argument("lfilter").Argument(MOracleFormat::HexFloat(1 - ca)).Argument(MOracleFormat::HexFloat(ca));
  a.Argument("0").FileArgument(MOracleFormat::RawBytes(levels));
  std::vector<double> expected = Oracle(a);
  ASSERT_EQ(expected.size(), out.size());
  for (std::size_t i = 0; i < out.size(); ++i)
    ASSERT_NEAR(out[i], expected[i], 2e-7 * expected[i] + 1e-9) << i;

  // Falling, "Slow" release (linear) with the manual coefficient, starting from the envelope the state holds.
  s = Defaults();
  s.ReleaseMode = ARMode::Slow;
  s.Release = 0.003;
  Rig down(s);
  down.state.envelope = 0.5;
  power.clear();
  levels.clear();
  for (double v : falling)
  {
    power.push_back(float(v * v));
    levels.push_back(std::sqrt(power.back()));
  }
  out = down.Run(power);
  double const cr = OnePole(0.003);
  EXPECT_DOUBLE_EQ(down.state.releaseCoefficient, cr);
  MPythonOracle b("tests/audio/dynamics_oracle.py");
  b.Argument("lfilter").Argument(MOracleFormat::HexFloat(1 - cr)).Argument(MOracleFormat::HexFloat(cr));
  b.Argument(MOracleFormat::HexFloat(cr * 0.5)).FileArgument(MOracleFormat::RawBytes(levels));
  expected = Oracle(b);
  ASSERT_EQ(expected.size(), out.size());
  for (std::size_t i = 0; i < out.size(); ++i)
    ASSERT_NEAR(out[i], expected[i], 2e-7 * expected[i] + 1e-9) << i;

  // The one-pole RMS (no true RMS) from the detector the state holds, then the square root; attack and release 0
  // pass the detector through.
  s = Defaults();
  s.RMSLength = 0.0005;
  s.TrueRMS = false;
  s.Attack = 0;
  s.Release = 0;
  s.ReleaseMode = ARMode::Slow;
  Rig rms(s);
  rms.state.detector = 0.09;
  std::vector<double> squares;
  power.clear();
  for (int i = 0; i < 300; ++i)
  {
    power.push_back(float((i % 37) * 0.01));
    squares.push_back(power.back());
  }
  out = rms.Run(power);
  double const g = rms.follower.rmsInputGain, fb = rms.follower.rmsFeedback;
  EXPECT_DOUBLE_EQ(fb, std::exp(-1.0 / (0.0005 * SampleRate)));
  MPythonOracle c("tests/audio/dynamics_oracle.py");
  c.Argument("lfilter").Argument(MOracleFormat::HexFloat(g)).Argument(MOracleFormat::HexFloat(fb));
  c.Argument(MOracleFormat::HexFloat(fb * 0.09)).FileArgument(MOracleFormat::RawBytes(squares));
  expected = Oracle(c);
  ASSERT_EQ(expected.size(), out.size());
  for (std::size_t i = 0; i < out.size(); ++i)
    ASSERT_NEAR(out[i], std::sqrt(float(expected[i])), 1e-6) << i;
  EXPECT_NEAR(rms.state.detector, expected.back(), 1e-12);
}

// Every smoothing curve pair over one signal against a model written from the formulas.
TEST(MDynamicsProcessorFollower, SmoothingCurvesMatchTheirModels)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  std::vector<float> power;
  for (int i = 0; i < 1500; ++i)
  {
    double v = 0.5 + 0.45 * std::sin(i * 0.013) * std::sin(i * 0.0021);
    power.push_back(float(v * v * ((i / 200) % 3 == 2 ? 0.01 : 1.0)));
  }
  struct Case
  {
    int attackMode, releaseMode;
    char const* rising;
    char const* falling;
  };
  // Each mode in both directions, and the other linear-domain rises before the logarithmic fall.
  Case const cases[] = {{ARMode::Slowest, ARMode::Slowest, "log", "sqr"},
                        {ARMode::Slow, ARMode::Slow, "sqrt", "linear"},
                        {ARMode::Medium, ARMode::Medium, "dla", "sqrt"},
                        {ARMode::Fast, ARMode::Fast, "linear", "log"},
                        {ARMode::Fastest, ARMode::Fastest, "sqr", "dlr"},
                        {ARMode::Extreme, ARMode::Extreme, "dsa", "dsr"},
                        {ARMode::Slow, ARMode::Fast, "sqrt", "log"},
                        {ARMode::Fastest, ARMode::Fast, "sqr", "log"}};
  for (Case const& c : cases)
  {
    Follower::Settings s = Defaults();
    s.AttackMode = c.attackMode;
    s.ReleaseMode = c.releaseMode;
    s.Attack = 0.0005;
    s.Release = 0.004;
    Rig rig(s);
    std::vector<float> const out = rig.Run(power);
    MPythonOracle oracle("tests/audio/dynamics_oracle.py");
    oracle.Argument("follower").Argument(c.rising).Argument(c.falling);
    oracle.Argument(MOracleFormat::HexFloat(rig.follower.attackCoefficient));
    oracle.Argument(MOracleFormat::HexFloat(rig.state.releaseCoefficient));
    oracle.FileArgument(MOracleFormat::RawBytes(power));
    std::vector<double> expected = Oracle(oracle);
    std::string const name = std::string(c.rising) + "/" + c.falling;
    ASSERT_EQ(expected.size(), out.size()) << name;
    // Relative to each value, and within 1e-6 of the peak (the logarithm and exponential passes' floats).
    double const peak = *std::max_element(expected.begin(), expected.end());
    for (std::size_t i = 0; i < out.size(); ++i)
    {
      ASSERT_NEAR(out[i], expected[i], 1e-5 * expected[i] + 1e-12) << name << " at " << i;
      ASSERT_NEAR(out[i], expected[i], 1e-6 * peak) << name << " at " << i;
    }

    // The same signal in calls of other lengths (one sample, odd lengths, across the follower's inner chunks)
    // follows the model as closely: the log envelope goes on across calls.
    for (int piece : {1, 37, 256, 300})
    {
      Rig split(s);
      std::vector<float> y = power;
      for (std::size_t at = 0; at < y.size(); at += std::size_t(piece))
        split.follower.ProcessFollower(split.state, y.data() + at, int(std::min(y.size() - at, std::size_t(piece))));
      for (std::size_t i = 0; i < y.size(); ++i)
        ASSERT_NEAR(y[i], expected[i], 1e-5 * expected[i] + 1e-12) << name << " in calls of " << piece << " at " << i;
    }
  }
}

// The logarithmic fall takes two samples a step (a reordering of the one-pole's operations): over long falls at
// slow and fast releases, quiet and loud stretches, it stays within a millionth of the signal's peak (−120 dB) of
// the float64 model, for each rise of the fall's fast path, in one call and in calls of odd lengths. The adaptive
// rules, outside the model, against calls of one sample (one step each), as closely.
TEST(MDynamicsProcessorFollower, PairedFallStaysWithinAMillionthOfThePeak)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  std::vector<float> power;
  for (int i = 0; i < 24000; ++i)
  {
    // Bursts of a few ms to 100 ms, decays over 80 dB, a little ripple on every stretch.
    double const burst = (i % 4800) < 600 + (i / 4800) * 400 ? 0.95 : 1e-4 * (1 + i % 7);
    double const v = burst * (1.0 + 0.05 * std::sin(i * 0.21)) * ((i / 9600) % 2 ? 0.5 : 1.0);
    power.push_back(float(v * v));
  }
  double peak = 0.0;
  for (float p : power)
    peak = std::max(peak, std::sqrt(double(p)));
  double const tolerance = 1e-6 * peak;
  struct Case
  {
    int attackMode;
    char const* rising;
    double release;
  };
  Case const cases[] = {{ARMode::Fast, "linear", 0.3}, {ARMode::Fast, "linear", 0.0005},
                        {ARMode::Slow, "sqrt", 0.05},  {ARMode::Fastest, "sqr", 1.0}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.rising << ", release " << c.release);
    Follower::Settings s = Defaults();
    s.AttackMode = c.attackMode;
    s.ReleaseMode = ARMode::Fast;
    s.Attack = 0.0005;
    s.Release = c.release;
    Rig rig(s);
    std::vector<float> const out = rig.Run(power);
    MPythonOracle oracle("tests/audio/dynamics_oracle.py");
    oracle.Argument("follower").Argument(c.rising).Argument("log");
    oracle.Argument(MOracleFormat::HexFloat(rig.follower.attackCoefficient));
    oracle.Argument(MOracleFormat::HexFloat(rig.state.releaseCoefficient));
    oracle.FileArgument(MOracleFormat::RawBytes(power));
    std::vector<double> const expected = Oracle(oracle);
    ASSERT_EQ(expected.size(), out.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i)
      worst = std::max(worst, std::fabs(double(out[i]) - expected[i]));
    EXPECT_LE(worst, tolerance);
    for (int piece : {1, 37, 301})
    {
      Rig split(s);
      std::vector<float> y = power;
      for (std::size_t at = 0; at < y.size(); at += std::size_t(piece))
        split.follower.ProcessFollower(split.state, y.data() + at, int(std::min(y.size() - at, std::size_t(piece))));
      double w = 0.0;
      for (std::size_t i = 0; i < y.size(); ++i)
        w = std::max(w, std::fabs(double(y[i]) - expected[i]));
      EXPECT_LE(w, tolerance) << "in calls of " << piece;
    }
  }
  for (int rule : {RTMode::Automatic, RTMode::AutomaticFast, RTMode::Linear1, RTMode::Linear2, RTMode::Opto})
  {
    SCOPED_TRACE(testing::Message() << "rule " << rule);
    Follower::Settings const s = AdaptiveRelease(rule);
    Rig whole(s), single(s);
    std::vector<float> const out = whole.Run(power);
    std::vector<float> const one = single.RunOneAtATime(power);
    double worst = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i)
      worst = std::max(worst, std::fabs(double(out[i]) - double(one[i])));
    EXPECT_LE(worst, tolerance);
  }
}

TEST(MDynamicsProcessorFollower, SmoothingFunctionsAtTheirEdges)
{
  using F = Follower::MAttackReleaseProcessor;
  Follower::State state;
  double lambda = 0;
  EXPECT_EQ(F::Linear(state, 0.3, 0.7, 0.0, 0, lambda), 0.7);
  EXPECT_EQ(F::Linear(state, 0.3, 0.7, 1.0, 0, lambda), 0.3);
  // DistanceLinearAttack with E 0.1, X 0.9, c 0.5 moves k = 0.85 of the way in the log domain.
  lambda = std::log(0.1);
  double const l = std::log(0.9);
  double const r = F::DistanceLinearAttack(state, 0.1, 0.9, 0.5, l, lambda);
  EXPECT_NEAR(lambda, std::log(0.1) + 0.85 * (l - std::log(0.1)), 1e-15);
  EXPECT_DOUBLE_EQ(r, std::exp(lambda));
  // DistanceSqrRelease below a distance of 0.0952 uses a = 0.9: k = 0.81·(1 − c).
  lambda = std::log(0.5);
  F::DistanceSqrRelease(state, 0.5, 0.45, 0.5, std::log(0.45), lambda);
  EXPECT_NEAR(lambda, std::log(0.5) + 0.405 * (std::log(0.45) - std::log(0.5)), 1e-15);

  // A fresh custom curve is flat at 1: the custom forms act as Linear (up to the 1e-10).
  Follower::Settings s = Defaults();
  s.AttackMode = ARMode::Custom;
  s.ReleaseMode = ARMode::Custom;
  Rig custom(s);
  Follower::Settings lin = Defaults();
  lin.ReleaseMode = ARMode::Slow;
  lin.Release = 0.001;
  s.Release = 0.001;
  custom.follower.Initialize(s);
  custom.follower.InitializeState(custom.state);
  Rig linear(lin);
  std::vector<float> x = {0.1f, 0.5f, 0.9f, 0.2f, 0.0f, 0.3f, 0.3f, 0.7f};
  std::vector<float> a = custom.Run(x), b = linear.Run(x);
  for (std::size_t i = 0; i < x.size(); ++i)
    EXPECT_NEAR(a[i], b[i], 1e-7) << i;
  // No parameters are made over the custom curves' points: they hold no shadow.
  EXPECT_FALSE(custom.follower.CustomAttackShape.Shadow.IsHeld());
  EXPECT_FALSE(custom.follower.CustomReleaseShape.Shadow.IsHeld());
}

// A tie counts as falling; attack 0 jumps at once; the floor and the limit.
TEST(MDynamicsProcessorFollower, TiesAttackZeroFloorAndLimit)
{
  Follower::Settings s = Defaults();
  s.ReleaseMode = ARMode::Slow;
  Rig rig(s);
  rig.state.envelope = 0.5;
  rig.state.attackCoefficient = 2.0; // would show if the attack function ran
  std::vector<float> out = rig.Run({0.25f});
  EXPECT_FLOAT_EQ(out[0], 0.5f) << "X = E takes the release path: E stays";

  s = Defaults();
  s.Attack = 0;
  Rig jump(s);
  out = jump.Run({0.0f, 0.64f, 0.81f});
  EXPECT_EQ(out[1], 0.8f);
  EXPECT_EQ(out[2], 0.9f);

  struct Case
  {
    double floor;
    bool limit;
    double low, high; ///< bounds every output must keep
    bool exceedsOne;
  };
  Case const cases[] = {{0.2, true, 0.2, 1e9, true}, {0.0, true, 0.0, 1.0, false}, {0.0, false, 0.0, 1e9, true}};
  for (Case const& c : cases)
  {
    s = Defaults();
    s.LevelFloor = c.floor;
    s.LimitLevel = c.limit;
    s.Attack = 0.0001;
    Rig r(s);
    std::vector<float> x(200, 4.0f);
    x.resize(2000, 0.0f);
    out = r.Run(x);
    bool above = false;
    for (float v : out)
    {
      ASSERT_GE(v, float(c.low));
      ASSERT_LE(v, float(c.high));
      above = above || v > 1.0f;
    }
    EXPECT_EQ(above, c.exceedsOne) << c.floor << " " << c.limit;
  }
}

TEST(MDynamicsProcessorFollower, PeakHoldDecaysOrSlides)
{
  // 1.4 samples: one hold sample, so the decaying hold although true hold is asked for.
  Follower::Settings s = Defaults();
  s.PeakHold = 1.4 / SampleRate;
  s.Attack = 0;
  s.Release = 0;
  s.ReleaseMode = ARMode::Slow;
  Rig decaying(s);
  EXPECT_EQ(decaying.follower.holdSamples, 1);
  EXPECT_FALSE(decaying.follower.trueHold);
  std::vector<float> out = decaying.Run({1.0f, 0.0f, 0.0f});
  double const decay = std::exp(-1.0 / 1.4);
  EXPECT_FLOAT_EQ(out[1], float(std::sqrt(decay)));
  EXPECT_FLOAT_EQ(out[2], float(std::sqrt(decay * decay)));

  // 2.6 samples: a sliding maximum over holdSamples + 1 = 4 values.
  s.PeakHold = 2.6 / SampleRate;
  Rig sliding(s);
  EXPECT_EQ(sliding.follower.holdSamples, 3);
  EXPECT_TRUE(sliding.follower.trueHold);
  EXPECT_EQ(sliding.state.hold.GetWindowSize(), 4);
  out = sliding.Run({0.0f, 1.0f, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f});
  EXPECT_EQ(out, (std::vector<float>{0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f}));
}

// Opto with Release 0.5 s, m 0.05 s, threshold 0: loud releases fast, quiet slowly, refreshed every 16 samples.
TEST(MDynamicsProcessorFollower, OptoReleaseFollowsTheLevelEvery16Samples)
{
  Follower::Settings s = Defaults();
  s.ReleaseTimeMode = RTMode::Opto;
  s.Release = 0.5;
  s.ReleaseMin = 0.05;
  s.Threshold = 0;
  s.Attack = 0;
  Rig rig(s);
  EXPECT_EQ(rig.follower.releaseTimeProcessor, &Follower::MReleaseTimeProcessor::LinearWithThreshold0);
  EXPECT_EQ(rig.state.releaseCoefficient, 0.0) << "the first 15 samples keep the reset coefficient";

  // A step to full scale: the coefficient changes at samples 15, 31, ... and only there.
  std::vector<float> x(64, 1.0f);
  int changes = 0;
  double previous = rig.state.releaseCoefficient;
  for (int i = 0; i < 64; ++i)
  {
    rig.follower.ProcessFollower(rig.state, &x[std::size_t(i)], 1);
    if (rig.state.releaseCoefficient != previous)
    {
      EXPECT_EQ(i % 16, 15) << i;
      ++changes;
      previous = rig.state.releaseCoefficient;
    }
  }
  EXPECT_EQ(changes, 1);
  EXPECT_DOUBLE_EQ(rig.state.releaseCoefficient, OnePole(0.05));

  Follower::State quiet;
  rig.follower.ResetState(quiet);
  rig.follower.InitializeState(quiet);
  std::vector<float> silence(16, 0.0f);
  rig.follower.ProcessFollower(quiet, silence.data(), 16);
  EXPECT_DOUBLE_EQ(quiet.releaseCoefficient, OnePole(0.5));
}

// The adaptive rules change the release coefficient inside a block: the samples after each change fall at the new
// coefficient, so one long call follows what calls of one sample give (those read the coefficient afresh each
// time). Every adaptive rule under each linear-domain rise, over steps between loud and quiet.
TEST(MDynamicsProcessorFollower, AdaptiveReleaseActsWithinTheBlock)
{
  std::vector<float> power;
  for (int i = 0; i < 1200; ++i)
  {
    double const v = (i / 150) % 2 ? 0.02 : 0.9 - 0.3 * std::sin(i * 0.05);
    power.push_back(float(v * v));
  }
  for (int rule : {RTMode::Automatic, RTMode::AutomaticFast, RTMode::Linear1, RTMode::Linear2, RTMode::Opto})
    for (int attack : {ARMode::Fast, ARMode::Slow, ARMode::Fastest})
    {
      SCOPED_TRACE(testing::Message() << "rule " << rule << ", attack mode " << attack);
      Follower::Settings s = AdaptiveRelease(rule);
      s.AttackMode = attack;
      s.ReleaseMode = ARMode::Fast;
      Rig whole(s), single(s);
      std::vector<float> const out = whole.Run(power);
      std::vector<float> const one = single.RunOneAtATime(power);
      for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], one[i], 1e-5 * one[i] + 1e-12) << "at " << i;
      EXPECT_NEAR(whole.state.releaseCoefficient, single.state.releaseCoefficient, 1e-12);
    }
}

// An owner that reads only each block's last value gets it, and the state, bit for bit as from the whole block:
// every smoothing path (logarithmic fall with each linear-domain rise, manual and adaptive release; the general
// path), with RMS, hold, floor and limit, over block lengths inside and across the fall's chunks and its lane groups.
TEST(MDynamicsProcessorFollower, LastValueOnlyMatchesTheWholeBlock)
{
  std::vector<float> power;
  for (int i = 0; i < 3000; ++i)
  {
    double const v = ((i / 170) % 3 ? 0.8 : 0.01) * (1.0 + 0.5 * std::sin(i * 0.031)) + 0.2 * std::sin(i * 0.4);
    power.push_back(float(v * v));
  }
  int const lengths[] = {1, 2, 7, 8, 9, 255, 256, 257, 600, 3, 64};
  struct Case
  {
    int attack, release, rule;
    double rms, hold, floor;
    bool limit;
  } const cases[] = {
      {ARMode::Fast, ARMode::Fast, RTMode::Manual, 0.0, 0.0, 0.0, false},
      {ARMode::Slow, ARMode::Fast, RTMode::Manual, 0.002, 0.0, 0.0, true},
      {ARMode::Fastest, ARMode::Fast, RTMode::Opto, 0.0, 0.001, 0.0, false},
      {ARMode::Fast, ARMode::Fast, RTMode::Automatic, 0.01, 0.0, 0.05, false},
      {ARMode::Slow, ARMode::Fast, RTMode::Linear2, 0.0, 0.0005, 0.0, true},
      {ARMode::Fast, ARMode::Slow, RTMode::Manual, 0.001, 0.0, 0.0, false},
      {ARMode::Slowest, ARMode::Fast, RTMode::Linear1, 0.0, 0.0, 0.0, false},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "attack " << c.attack << ", release " << c.release << ", rule " << c.rule
                                    << ", rms " << c.rms << ", hold " << c.hold);
    Follower::Settings s = Defaults();
    s.AttackMode = c.attack;
    s.ReleaseMode = c.release;
    s.ReleaseTimeMode = c.rule;
    s.RMSLength = c.rms;
    s.PeakHold = c.hold;
    s.LevelFloor = c.floor;
    s.LimitLevel = c.limit;
    s.Release = 0.02;
    Rig whole(s), last(s);
    std::vector<float> a = power, b = power;
    for (int at = 0, k = 0; at < int(power.size()); ++k)
    {
      int const length = std::min(lengths[k % 11], int(power.size()) - at);
      whole.follower.ProcessFollower(whole.state, a.data() + at, length);
      float const value = last.follower.ProcessFollowerLast(last.state, b.data() + at, length);
      at += length;
      ASSERT_EQ(value, a[std::size_t(at - 1)]) << "block ending at " << at;
      ASSERT_EQ(last.state.envelope, whole.state.envelope) << at;
      ASSERT_EQ(last.state.detector, whole.state.detector) << at;
      ASSERT_EQ(last.state.logEnvelope, whole.state.logEnvelope) << at;
      ASSERT_EQ(last.state.logEnvelopeOf, whole.state.logEnvelopeOf) << at;
      ASSERT_EQ(last.state.releaseCoefficient, whole.state.releaseCoefficient) << at;
      ASSERT_EQ(last.state.updateCounter, whole.state.updateCounter) << at;
    }
  }
  Rig rig(Defaults());
  float x = 1.0f;
  EXPECT_EQ(rig.follower.ProcessFollowerLast(rig.state, &x, 0), 0.0f);
  EXPECT_EQ(rig.state.envelope, 0.0) << "an empty block changes nothing";
}

// A long block against the same block in calls of at most 64 samples from its start, bit for bit: the vector passes
// group lanes from each call's start, the true RMS window, the smoothing and the last-value form must not depend on
// how a block is chunked inside. Windows shorter and longer than the calls, the three rising curves (and one of the
// general path), manual and adaptive release rules, a floor and a limit, blocks around 64 and 256. (A NaN resets the
// follower at the end of its call, so shorter calls differ there by design; NonFiniteBlocksDoNotPoisonTheState
// covers that path.)
TEST(MDynamicsProcessorFollower, LongBlocksGiveTheBitsOfShortCalls)
{
  std::vector<float> power;
  for (int i = 0; i < 6000; ++i)
  {
    double const v = ((i / 230) % 3 ? 0.7 : 0.02) * (1.0 + 0.5 * std::sin(i * 0.029)) + 0.2 * std::sin(i * 0.37);
    power.push_back(float(v * v));
  }
  int const lengths[] = {1, 7, 63, 64, 65, 256, 300, 1000, 129, 4096};
  struct Case
  {
    int attack, rule;
    int window; // samples
    double floor;
    bool limit;
  } const cases[] = {
      {ARMode::Fast, RTMode::Manual, 480, 0.0, false},   {ARMode::Slow, RTMode::Manual, 37, 0.0, true},
      {ARMode::Fastest, RTMode::Opto, 64, 0.0, false},   {ARMode::Fast, RTMode::Automatic, 3, 0.05, false},
      {ARMode::Slow, RTMode::Linear2, 1, 0.0, true},     {ARMode::Fast, RTMode::Opto, 2205, 0.0, false},
      {ARMode::Fastest, RTMode::Manual, 100, 0.01, false}, {ARMode::Medium, RTMode::Manual, 480, 0.0, false},
  };
  auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "attack " << c.attack << ", rule " << c.rule << ", window " << c.window);
    Follower::Settings s = Defaults();
    s.AttackMode = c.attack;
    s.ReleaseMode = ARMode::Fast;
    s.ReleaseTimeMode = c.rule;
    s.RMSLength = (c.window + 0.5) / SampleRate;
    s.LevelFloor = c.floor;
    s.LimitLevel = c.limit;
    s.Release = 0.02;
    Rig whole(s), split(s), last(s);
    ASSERT_EQ(whole.state.rms.GetWindowSize(), c.window);
    std::vector<float> const& x = power;
    std::vector<float> a = x, b = x, l = x;
    for (int at = 0, k = 0; at < int(x.size()); ++k)
    {
      int const length = std::min(lengths[k % 10], int(x.size()) - at);
      whole.follower.ProcessFollower(whole.state, a.data() + at, length);
      for (int from = at; from < at + length; from += 64)
        split.follower.ProcessFollower(split.state, b.data() + from, std::min(64, at + length - from));
      float const value = last.follower.ProcessFollowerLast(last.state, l.data() + at, length);
      for (int i = at; i < at + length; ++i)
        ASSERT_TRUE(same(a[std::size_t(i)], b[std::size_t(i)])) << i << ": " << a[std::size_t(i)] << " against "
                                                                << b[std::size_t(i)];
      at += length;
      ASSERT_TRUE(same(value, a[std::size_t(at - 1)])) << at;
      ASSERT_EQ(last.state.logEnvelope, whole.state.logEnvelope) << at;
      ASSERT_EQ(last.state.logEnvelopeOf, whole.state.logEnvelopeOf) << at;
      // Between calls the log envelope is a cache, kept where a call ends falling: only a valid one must agree.
      bool const valid = whole.state.logEnvelopeOf == whole.state.envelope;
      ASSERT_EQ(split.state.logEnvelopeOf == split.state.envelope, valid) << at;
      if (valid)
      {
        ASSERT_EQ(split.state.logEnvelope, whole.state.logEnvelope) << at;
      }
      for (Follower::State const* t : {&split.state, &last.state})
      {
        ASSERT_EQ(t->envelope, whole.state.envelope) << at;
        ASSERT_EQ(t->releaseCoefficient, whole.state.releaseCoefficient) << at;
        ASSERT_EQ(t->updateCounter, whole.state.updateCounter) << at;
        ASSERT_EQ(t->rms.GetSum(), whole.state.rms.GetSum()) << at;
        ASSERT_EQ(t->rms.GetIndex(), whole.state.rms.GetIndex()) << at;
      }
    }
  }
}

// A Linear rule whose slope is 0 (Opto or Linear 2 with the release at the minimum, as the dynamics-matching module's
// followers run by default) gives one coefficient at every level: the fall then skips forming the level, bit for bit
// the rule's own path in outputs, coefficient and counter, over each rise, a floor and a limit, non-finite input
// and blocks of several lengths. A slope or a zero threshold (whose rule reads a NaN level) keeps the rule.
TEST(MDynamicsProcessorFollower, ConstantReleaseRuleGivesTheRulesBits)
{
  float const nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> power;
  for (int i = 0; i < 4000; ++i)
  {
    double const v = ((i / 190) % 3 ? 0.8 : 0.015) * (1.0 + 0.5 * std::sin(i * 0.027)) + 0.2 * std::sin(i * 0.33);
    power.push_back(float(v * v));
  }
  power[2500] = nan;
  power[3100] = std::numeric_limits<float>::infinity();
  int const lengths[] = {64, 1, 7, 512, 63, 256, 300, 15, 16, 17};
  struct Case
  {
    int attack, rule;
    double attackTime, releaseTime, floor;
    bool limit;
  } const cases[] = {
      {ARMode::Fast, RTMode::Opto, 0.04, 0.04, 0.0, false},     {ARMode::Slow, RTMode::Opto, 0.004, 0.004, 0.0, true},
      {ARMode::Fastest, RTMode::Opto, 0.02, 0.02, 0.05, false}, {ARMode::Fast, RTMode::Linear2, 0.01, 0.01, 0.0, false},
      {ARMode::Fast, RTMode::Opto, 0.0005, 0.001, 0.0, false},
  };
  auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "attack " << c.attack << ", rule " << c.rule << ", times " << c.attackTime
                                    << " " << c.releaseTime);
    Follower::Settings s = Defaults();
    s.AttackMode = c.attack;
    s.ReleaseMode = ARMode::Fast;
    s.ReleaseTimeMode = c.rule;
    s.Attack = c.attackTime;
    s.Release = c.releaseTime;
    s.LevelFloor = c.floor;
    s.LimitLevel = c.limit;
    Rig fast(s), rule(s);
    ASSERT_TRUE(fast.follower.constantRelease);
    rule.follower.constantRelease = false;
    std::vector<float> a = power, b = power;
    for (int at = 0, k = 0; at < int(power.size()); ++k)
    {
      int const length = std::min(lengths[k % 10], int(power.size()) - at);
      fast.follower.ProcessFollower(fast.state, a.data() + at, length);
      rule.follower.ProcessFollower(rule.state, b.data() + at, length);
      for (int i = at; i < at + length; ++i)
        ASSERT_TRUE(same(a[std::size_t(i)], b[std::size_t(i)])) << i << ": " << a[std::size_t(i)] << " against "
                                                                << b[std::size_t(i)];
      at += length;
      ASSERT_EQ(fast.state.releaseCoefficient, rule.state.releaseCoefficient) << at;
      ASSERT_EQ(fast.state.updateCounter, rule.state.updateCounter) << at;
      ASSERT_EQ(fast.state.envelope, rule.state.envelope) << at;
    }
    EXPECT_EQ(fast.state.releaseCoefficient, OnePole(std::max(c.releaseTime, 0.0001)));
  }
  Follower::Settings s = Defaults();
  s.ReleaseTimeMode = RTMode::Opto;
  s.Attack = s.Release = 0.04;
  EXPECT_TRUE(Rig(s).follower.constantRelease);
  s.Release = 0.05;
  EXPECT_FALSE(Rig(s).follower.constantRelease) << "a slope";
  s.Release = 0.04;
  s.Threshold = 0.0;
  EXPECT_FALSE(Rig(s).follower.constantRelease) << "the zero-threshold rule";
  s = AdaptiveRelease(RTMode::Linear1);
  EXPECT_FALSE(Rig(s).follower.constantRelease);
}

TEST(MDynamicsProcessorFollower, ReleaseRulesAndTheirRhythm)
{
  using R = Follower::MReleaseTimeProcessor;
  Follower::State state;
  R::Params p;
  state.updateCounter = 7;
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(R::Manual(p, state, 0.25, 0.9), 0.25);
  EXPECT_EQ(state.updateCounter, 7) << "Manual never counts";

  // Every other rule returns its input on 15 calls out of 16.
  p = {0.5, 0.5, 0.01, 0.5, 0.2, SampleRate};
  R::Function const rules[] = {&R::AutomaticProportional, &R::Automatic, &R::Nonlinear, &R::Linear,
                               &R::LinearWithThreshold0};
  for (R::Function rule : rules)
  {
    state.updateCounter = 0;
    state.releaseTime = 100;
    int kept = 0;
    for (int i = 0; i < 32; ++i)
      kept += rule(p, state, 0.125, 0.6) == 0.125;
    EXPECT_EQ(kept, 30);
  }

  // "Linear 2", Release 0 and m 0.05 s: threshold 0 gives T = 0 at full level, coefficient 0 (no lower bound);
  // threshold 0.1 keeps T at 0.0001 s.
  Follower::Settings s = Defaults();
  s.ReleaseTimeMode = RTMode::Linear2;
  s.Release = 0;
  s.ReleaseMin = 0.05;
  s.Threshold = 0;
  Follower f;
  f.Initialize(s);
  state.updateCounter = 15;
  EXPECT_EQ(f.releaseTimeProcessor(f.releaseTimeParams, state, 0.5, 1.0), 0.0);
  s.Threshold = 0.1;
  f.Initialize(s);
  EXPECT_EQ(f.releaseTimeProcessor, &R::Linear);
  state.updateCounter = 15;
  EXPECT_DOUBLE_EQ(f.releaseTimeProcessor(f.releaseTimeParams, state, 0.5, 1.0), OnePole(0.0001));

  // The automatic modes count in samples from 0 after InitializeState and clamp at the first update.
  s = Defaults();
  s.ReleaseTimeMode = RTMode::AutomaticFast;
  Rig automatic(s);
  automatic.state.releaseTime = 77;
  automatic.follower.InitializeState(automatic.state);
  EXPECT_EQ(automatic.state.releaseTime, 0.0);
  std::vector<float> x(16, 0.0f);
  automatic.Run(x);
  EXPECT_DOUBLE_EQ(automatic.state.releaseTime, 0.001 * SampleRate) << "raised to the minimum m";
}

// After ResetState without InitializeState both coefficients are 0: the output is the detector.
TEST(MDynamicsProcessorFollower, ResetWithoutInitializeFollowsTheDetector)
{
  Rig rig(Defaults());
  rig.Run({1.0f, 0.5f});
  rig.follower.ResetState(rig.state);
  std::vector<float> x = {0.25f, 0.01f, 0.36f, 0.0f, 0.04f};
  std::vector<float> out = rig.Run(x);
  for (std::size_t i = 0; i < x.size(); ++i)
    EXPECT_NEAR(out[i], std::sqrt(x[i]), 1e-7) << i;
}

// Modes outside their tables run as their load defaults (a failed debug check), never through a null function.
TEST(MDynamicsProcessorFollower, ModesOutOfRangeRunAsTheirDefaults)
{
  static int checks = 0;
  checks = 0;
  MDebugCheckHook const previous = MSetDebugCheckHook([](char const*) { ++checks; });
  Follower::Settings s = Defaults();
  s.AttackMode = 8;
  s.ReleaseMode = -1;
  s.ReleaseTimeMode = 6;
  Follower fresh;
  fresh.Initialize(s);
  MSetDebugCheckHook(previous);
  EXPECT_EQ(checks, VH_DEBUG_CHECKS ? 3 : 0);
  EXPECT_EQ(fresh.attackReleaseProcessors[0], &Follower::MAttackReleaseProcessor::Linear);
  EXPECT_EQ(fresh.attackReleaseProcessors[1], &Follower::MAttackReleaseProcessor::Logarithmic);
  EXPECT_EQ(fresh.releaseTimeProcessor, &Follower::MReleaseTimeProcessor::Manual);
  Follower::State state;
  fresh.ResetState(state);
  fresh.InitializeState(state);
  std::vector<float> x(64, 0.5f);
  fresh.ProcessFollower(state, x.data(), 64);
  EXPECT_GT(x[63], 0.5f);
}

// One NaN used to keep the envelope NaN for good; the next block starts from silence instead.
TEST(MDynamicsProcessorFollower, NonFiniteBlocksDoNotPoisonTheState)
{
  float const nan = std::numeric_limits<float>::quiet_NaN();
  float const inf = std::numeric_limits<float>::infinity();
  for (bool trueRms : {true, false})
  {
    Follower::Settings s = Defaults();
    s.RMSLength = 0.0002;
    s.TrueRMS = trueRms;
    Rig rig(s);
    std::vector<float> bad = {0.5f, nan, 0.5f, inf};
    rig.Run(bad);
    EXPECT_EQ(rig.state.envelope, 0.0);
    EXPECT_EQ(rig.state.detector, 0.0);
    std::vector<float> good(64, 0.25f);
    std::vector<float> out = rig.Run(good);
    EXPECT_TRUE(std::isfinite(out[63])) << trueRms;
    EXPECT_GT(out[63], 0.0f);
  }
  // Finite input is untouched by the mend: the same block gives the same envelope on a fresh state.
  Rig a(Defaults()), b(Defaults());
  std::vector<float> x(100, 0.3f);
  EXPECT_EQ(a.Run(x), b.Run(x));
}

// Logarithms of blocks above 1024 samples come from MTemp: reserved at set-up, processing allocates nothing.
TEST(MDynamicsProcessorFollower, LongBlocksAllocateNothingOnceReserved)
{
  Follower::Settings s = Defaults();
  s.AttackMode = ARMode::Extreme;
  s.RMSLength = 0.01;
  s.PeakHold = 0.002;
  Rig rig(s);
  MTemp::Reserve(4096 * 4, 1);
  std::vector<float> x(4096);
  for (int i = 0; i < 4096; ++i)
    x[std::size_t(i)] = float((i % 100) * 0.01);
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MAllocationCounter counter;
  for (int n : {64, 4096, 1025})
    rig.follower.ProcessFollower(rig.state, x.data(), n);
  EXPECT_EQ(counter.GetCount(), 0);
}

TEST(MDynamicsProcessorFollower, NamesParseInAnyCase)
{
  for (int i = 0; i < ARMode::Count; ++i)
  {
    std::string upper = ARMode::Names[i];
    for (char& ch : upper)
      ch = char(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(ARMode::ParseString(MStringT<60>(upper.c_str())), i) << upper;
  }
  for (int i = 0; i < RTMode::Count; ++i)
    EXPECT_EQ(RTMode::ParseString(MStringT<60>(RTMode::Names[i])), i);
  EXPECT_EQ(RTMode::ParseString(MStringT<60>("automatic FAST")), RTMode::AutomaticFast);
  // An unknown or empty name is -1; the settings store below loads the fallback for it.
  EXPECT_EQ(int(ARMode::ParseString(MStringT<60>("Fastest!"))), -1);
  EXPECT_EQ(int(ARMode::ParseString(MStringT<60>("Custom (log)"))), -1);
  EXPECT_EQ(int(RTMode::ParseString(MStringT<60>(""))), -1);
}

// The stored form: defaults leave only "TrueHold", every key off its default comes back, unknown names and
// missing keys load the load defaults.
TEST(MDynamicsProcessorFollower, SettingsStoreBothWays)
{
  {
    Follower::Settings s = Defaults();
    MXmlItem item;
    MXmlStore save(MXmlStore::Saving, item);
    s.Store(save);
    EXPECT_EQ(item.GetAttributeCount(), 1);
    EXPECT_TRUE(item.HasAttribute("TrueHold"));
  }
  {
    MXmlItem empty;
    Follower::Settings s = Defaults();
    MXmlStore load(0, empty);
    s.Store(load);
    EXPECT_FALSE(s.TrueHold) << "the load default of TrueHold";
    EXPECT_TRUE(s.TrueRMS);
    EXPECT_EQ(s.Attack, 0.001);
  }

  struct Case
  {
    char const* key;
    char const* text; ///< what is stored (null: a number set through `set`)
    void (*set)(Follower::Settings&);
    bool (*check)(Follower::Settings const&);
  };
  Case const cases[] = {
      {"Attack", nullptr, [](Follower::Settings& s) { s.Attack = 0.02; },
       [](Follower::Settings const& s) { return s.Attack == 0.02; }},
      {"Release", nullptr, [](Follower::Settings& s) { s.Release = 0.3; },
       [](Follower::Settings const& s) { return s.Release == 0.3; }},
      {"ReleaseMin", nullptr, [](Follower::Settings& s) { s.ReleaseMin = 0.01; },
       [](Follower::Settings const& s) { return s.ReleaseMin == 0.01; }},
      {"AutoReleaseSpeed", nullptr, [](Follower::Settings& s) { s.AutoReleaseSpeed = 2; },
       [](Follower::Settings const& s) { return s.AutoReleaseSpeed == 2; }},
      {"Threshold", nullptr, [](Follower::Settings& s) { s.Threshold = 0.75; },
       [](Follower::Settings const& s) { return s.Threshold == 0.75; }},
      {"RMSLength", nullptr, [](Follower::Settings& s) { s.RMSLength = 0.005; },
       [](Follower::Settings const& s) { return s.RMSLength == 0.005; }},
      {"PeakHold", nullptr, [](Follower::Settings& s) { s.PeakHold = 0.125; },
       [](Follower::Settings const& s) { return s.PeakHold == 0.125; }},
      {"TrueRMS", nullptr, [](Follower::Settings& s) { s.TrueRMS = false; },
       [](Follower::Settings const& s) { return !s.TrueRMS; }},
      {"LimitLevel", nullptr, [](Follower::Settings& s) { s.LimitLevel = true; },
       [](Follower::Settings const& s) { return s.LimitLevel; }},
      {"ReleaseTimeMode", nullptr, [](Follower::Settings& s) { s.ReleaseTimeMode = RTMode::Opto; },
       [](Follower::Settings const& s) { return s.ReleaseTimeMode == RTMode::Opto; }},
      {"AttackMode", nullptr, [](Follower::Settings& s) { s.AttackMode = ARMode::CustomLogarithmic; },
       [](Follower::Settings const& s) { return s.AttackMode == ARMode::CustomLogarithmic; }},
      {"ReleaseMode", nullptr, [](Follower::Settings& s) { s.ReleaseMode = ARMode::Slowest; },
       [](Follower::Settings const& s) { return s.ReleaseMode == ARMode::Slowest; }},
      // Stored texts as other writers leave them.
      {"AttackMode", "Nonsense", nullptr, [](Follower::Settings const& s) { return s.AttackMode == ARMode::Fast; }},
      {"ReleaseMode", "", nullptr, [](Follower::Settings const& s) { return s.ReleaseMode == ARMode::Fast; }},
      {"AttackMode", "EXTREME", nullptr,
       [](Follower::Settings const& s) { return s.AttackMode == ARMode::Extreme; }},
      {"ReleaseTimeMode", "", nullptr,
       [](Follower::Settings const& s) { return s.ReleaseTimeMode == RTMode::Manual; }},
      {"ReleaseTimeMode", "Manual", nullptr,
       [](Follower::Settings const& s) { return s.ReleaseTimeMode == RTMode::Manual; }},
      {"ReleaseTimeMode", "opto", nullptr,
       [](Follower::Settings const& s) { return s.ReleaseTimeMode == RTMode::Opto; }},
      {"ReleaseTimeMode", "Slow", nullptr,
       [](Follower::Settings const& s) { return s.ReleaseTimeMode == RTMode::Manual; }},
  };
  for (Case const& c : cases)
  {
    MXmlItem item;
    if (c.set)
    {
      Follower::Settings s = Defaults();
      c.set(s);
      s.TrueHold = false;
      MXmlStore save(MXmlStore::Saving, item);
      s.Store(save);
      EXPECT_EQ(item.GetAttributeCount(), 1) << c.key;
      EXPECT_TRUE(item.HasAttribute(MStringT<60>(c.key))) << c.key;
    }
    else
      item.SetAttribute(MStringT<60>(c.key), MVariant(MStringT<60>(c.text)));
    Follower::Settings loaded = Defaults();
    MXmlStore load(0, item);
    loaded.Store(load);
    EXPECT_TRUE(c.check(loaded)) << c.key << " " << (c.text ? c.text : "");
  }
}

// Stored settings are outside input: numbers that are not finite load as their defaults.
TEST(MDynamicsProcessorFollower, NonFiniteStoredNumbersLoadTheirDefaults)
{
  double const bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  for (double v : bad)
  {
    MXmlItem item;
    for (char const* key : {"Attack", "Release", "ReleaseMin", "AutoReleaseSpeed", "Threshold", "RMSLength",
                            "PeakHold"})
      item.SetAttribute(MStringT<60>(key), MVariant(v));
    Follower::Settings s = Defaults();
    MXmlStore load(0, item);
    s.Store(load);
    Follower::Settings const d = Defaults();
    EXPECT_EQ(s.Attack, d.Attack);
    EXPECT_EQ(s.Release, d.Release);
    EXPECT_EQ(s.ReleaseMin, d.ReleaseMin);
    EXPECT_EQ(s.AutoReleaseSpeed, d.AutoReleaseSpeed);
    EXPECT_EQ(s.Threshold, d.Threshold);
    EXPECT_EQ(s.RMSLength, d.RMSLength);
    EXPECT_EQ(s.PeakHold, d.PeakHold);
  }
}
