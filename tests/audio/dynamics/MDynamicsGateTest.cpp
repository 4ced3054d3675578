// The per-sample gate: its detector's worked values, linking, silence, the gate curve and its clamped arguments.
#include "audio/dynamics/MDynamics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
  using Gate = MDynamics::DynamicsProcessor<MDynamics::DynamicsEnvelopeBase>;

  /// No smoothing at all: the level is |x| of the current sample (one channel).
  void Instant(Gate& gate)
  {
    // With weight 1 on the new power and 0 on everything stored, each expected level below follows
    // from a single sample.
    gate.inputWeight = 1;
    gate.feedbackWeight = 0;
    gate.holdFactor = 0;
    gate.rising = gate.falling = 0;
  }
}

TEST(MDynamicsGate, PassesLoudAndSilencesQuietSignals)
{
  Gate gate;
  Instant(gate);
  // The arguments are the closed level, the open level and the corner smoothing: zero output up to
  // 0.01, a ramp to 0.1, the identity above.
  gate.SetGate(0.01, 0.1, 0.0);
  MDynamics::EnvelopeDetector::State state;
  for (int i = 0; i < 10; ++i)
  {
    EXPECT_FLOAT_EQ(gate.ProcessSample(state, 0.5f), 0.5f);
    EXPECT_EQ(state.smoothedLevel, 0.5);
  }
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(gate.ProcessSample(state, -0.001f), 0.0f);
  // Exact equality is possible because the square of a float fits a double without rounding, so
  // its square root gives back the magnitude. The sign is lost: -0.001 is detected as 0.001.
  EXPECT_EQ(state.smoothedLevel, double(0.001f));
  // Half way up the ramp: curve 0.055 − 0.01 scaled to the identity at 0.1: y = (0.055 − 0.01)/0.09 · 0.1.
  EXPECT_NEAR(gate.ProcessSample(state, 0.055f), 0.05f, 1e-6);
}

TEST(MDynamicsGate, LinkedChannelsShareOneDetector)
{
  Gate gate;
  Instant(gate);
  // With the gain at 1 the samples come back unchanged, and the checks are about the detector
  // alone.
  gate.SetGate(0.0, 0.0, 0.0); // identity: gain 1
  MDynamics::EnvelopeDetector::State state;
  std::vector<float> l = {0.3f}, r = {-0.4f};
  float* io[2] = {l.data(), r.data()};
  // The same pointers serve as input and output, so this call also covers in-place use. The shared
  // power is (0.09 + 0.16) / 2 = 0.125.
  gate.ProcessChannels(state, io, io, 1, 2);
  EXPECT_NEAR(state.smoothedPower, 0.125, 1e-8);
  EXPECT_NEAR(state.smoothedLevel, std::sqrt(0.125), 1e-8);
  EXPECT_NEAR(l[0], 0.3f, 1e-6);
  EXPECT_NEAR(r[0], -0.4f, 1e-6);

  // Three channels average their powers; out may be a separate array.
  std::vector<float> a = {0.1f}, b = {0.2f}, c = {0.3f}, oa(1), ob(1), oc(1);
  float* in3[3] = {a.data(), b.data(), c.data()};
  float* out3[3] = {oa.data(), ob.data(), oc.data()};
  MDynamics::EnvelopeDetector::State s3;
  gate.ProcessChannels(s3, in3, out3, 1, 3);
  EXPECT_NEAR(s3.smoothedPower, (0.01 + 0.04 + 0.09) / 3, 1e-8);
  EXPECT_NEAR(oc[0], 0.3f, 1e-6);
}

TEST(MDynamicsGate, SilenceGivesSilenceAndTheLevelDecays)
{
  Gate gate;
  // The two weights add up to 1, so a steady power would be kept as it is.
  gate.inputWeight = 0.1;
  gate.feedbackWeight = 0.9;
  gate.rising = 0.5;
  gate.falling = 0.99;
  gate.holdFactor = 0.999;
  gate.SetGate(0.01, 0.1, 0.3);
  MDynamics::EnvelopeDetector::State state;
  // Seeds the detector as if a signal of level 0.5 had just ended (0.5² = 0.25), well above the
  // open level, so there is something to decay.
  state.smoothedPower = 0.25;
  state.smoothedLevel = 0.5;
  // The output starts at 1 so that a sample the gate failed to write would be noticed.
  std::vector<float> zeros(500, 0.0f), out(500, 1.0f);
  float* in[1] = {zeros.data()};
  float* o[1] = {out.data()};
  double previous = state.smoothedLevel;
  // Ten calls of 50 samples share one state, and the level must have dropped strictly after each.
  for (int i = 0; i < 500; i += 50)
  {
    float* ip[1] = {in[0] + i};
    float* op[1] = {o[0] + i};
    gate.ProcessChannels(state, ip, op, 50, 1);
    EXPECT_LT(state.smoothedLevel, previous);
    previous = state.smoothedLevel;
  }
  for (float v : out)
    EXPECT_EQ(v, 0.0f);
}

// Smoothing 0 gives sharp corners; arguments outside 0..1 or reversed are clamped and ordered.
TEST(MDynamicsGate, GateCurveCornersAndHostileArguments)
{
  Gate gate;
  gate.SetGate(0.2, 0.4, 0.0);
  ASSERT_EQ(gate.curve.GetCount(), 4);
  EXPECT_EQ(gate.computer.GetTwoWay(0.1), 0.0);
  EXPECT_EQ(gate.computer.GetTwoWay(0.2), 0.0);
  // Halfway between closed and open the ramp gives (0.3 − 0.2) / (0.4 − 0.2) · 0.4 = 0.2; from 0.4
  // upwards the output equals the input.
  EXPECT_NEAR(gate.computer.GetTwoWay(0.3), 0.2, 1e-12);
  EXPECT_NEAR(gate.computer.GetTwoWay(0.7), 0.7, 1e-12);

  struct Case
  {
    double closed, open;
    double wantClosed, wantOpen;
  };
  // Reversed levels are swapped, −3 and 7 become 0 and 1, a NaN counts as 0, and equal levels make
  // a vertical step.
  Case const cases[] = {{0.5, 0.2, 0.2, 0.5},
                        {-3, 7, 0, 1},
                        {std::numeric_limits<double>::quiet_NaN(), 0.3, 0, 0.3},
                        {0.3, 0.3, 0.3, 0.3}};
  for (Case const& c : cases)
  {
    gate.SetGate(c.closed, c.open, 0.2);
    // Starting below 0 lets a first point at x = 0 pass. Points may coincide, as in the equal
    // case, but may never run backwards.
    double previous = -1;
    for (int i = 0; i < gate.curve.GetCount(); ++i)
    {
      MEnvelopeItem const& p = gate.curve.GetPoint(i);
      EXPECT_GE(p.x, previous);
      EXPECT_GE(p.x, 0.0);
      EXPECT_LE(p.x, 1.0);
      previous = p.x;
    }
    EXPECT_EQ(gate.curve.GetPoint(1).x, c.wantClosed);
    EXPECT_EQ(gate.curve.GetPoint(2).x, c.wantOpen);
    // The sweep begins at level 0, where a gain taken as output over level would be 0 / 0.
    for (double level = 0.0; level <= 1.0; level += 0.01)
      ASSERT_TRUE(std::isfinite(gate.Gain(level))) << level;
  }
}
