// The automatic gain control: the output follows the input's loudness within ±40 dB, attenuates only during the
// first two seconds, ramps across each block, and a fixed input power holds until the next measured input.

#include "audio/MAutoGainControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
  constexpr double Rate = 48000.0;
  // 10 ms at Rate, which holds exactly ten periods of the 1 kHz sine.
  constexpr int Block = 480;

  // `offset` is the index of the first sample, so successive blocks continue the same wave without
  // a phase jump.
  std::vector<float> Sine(double frequency, double amplitude, int n, int offset)
  {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      x[std::size_t(i)] = float(amplitude * std::sin(2 * std::numbers::pi * frequency * (offset + i) / Rate));
    return x;
  }

  /// Runs `seconds` of a 1 kHz sine through a "processor" that scales by `processorGain`; returns the gain the
  /// control reached.
  double Settle(MAutoGainControl& agc, double processorGain, double seconds)
  {
    // 4 s makes 400 blocks. Numbering restarts at 0 on each call, yet the phase still continues
    // because a block holds whole periods.
    int blocks = int(seconds * Rate / Block);
    for (int b = 0; b < blocks; ++b)
    {
      std::vector<float> left = Sine(1000, 0.25, Block, b * Block), right = left;
      float* channels[2] = {left.data(), right.data()};
      // ProcessIn has to see the block before the scaling and ProcessOut after it; the gain comes
      // from comparing the two.
      agc.ProcessIn(channels, Block, 2);
      for (int i = 0; i < Block; ++i)
      {
        left[std::size_t(i)] *= float(processorGain);
        right[std::size_t(i)] *= float(processorGain);
      }
      agc.ProcessOut(channels, Block, 2);
    }
    return agc.GetPreviousGain();
  }
} // namespace

TEST(MAutoGainControl, OutputFollowsTheInputLoudness)
{
  struct Case
  {
    double processorGain;
    double expected;
  };
  // The expected gain is 1 ÷ processorGain, limited to 0.01..100: 1000 would need 0.001 and stops
  // at 0.01, 1e-4 would need 10000 and stops at 100.
  for (Case c : {Case{1.0, 1.0}, Case{2.0, 0.5}, Case{0.5, 2.0}, Case{1000.0, 0.01}, Case{1e-4, 100.0}})
  {
    MAutoGainControl agc;
    agc.Initialize(2, Rate);
    // 4 s runs well past the two seconds without boost, which the cases expecting more than 1
    // depend on.
    EXPECT_NEAR(Settle(agc, c.processorGain, 4.0), c.expected, c.expected * 0.01) << c.processorGain;
  }
}

TEST(MAutoGainControl, OnlyAttenuatesDuringTheFirstTwoSecondsAndFadesIn)
{
  MAutoGainControl agc;
  agc.Initialize(2, Rate);
  // Two seconds in samples, 2 × 48000.
  EXPECT_EQ(agc.GetHoldCountdown(), 96000);
  std::vector<float> left = Sine(1000, 0.25, Block, 0), right = left;
  float* channels[2] = {left.data(), right.data()};
  std::vector<float> original = left;
  agc.ProcessIn(channels, Block, 2);
  for (auto& x : left)
    x *= 0.5f;
  for (auto& x : right)
    x *= 0.5f;
  agc.ProcessOut(channels, Block, 2);
  EXPECT_EQ(left[0], 0.0f) << "the first block fades in from silence";
  EXPECT_LE(agc.GetPreviousGain(), 1.0);
  // With the block above, 1.51 s have passed. Halving calls for a gain of 2, but it must still be
  // 1.
  EXPECT_NEAR(Settle(agc, 0.5, 1.5), 1.0, 1e-12) << "no boost within two seconds";
  // Now 3.51 s in, so the boost to 2 is allowed, within 1 %.
  EXPECT_NEAR(Settle(agc, 0.5, 2.0), 2.0, 0.02);
}

TEST(MAutoGainControl, SilenceKeepsUnityAndAFixedInputPowerHolds)
{
  MAutoGainControl agc;
  agc.Initialize(1, Rate);
  std::vector<float> silence(Block, 0.0f);
  float* channels[1] = {silence.data()};
  agc.ProcessIn(channels, Block, 1);
  agc.ProcessOut(channels, Block, 1);
  // Silence on both sides gives no loudness ratio to follow, so the gain must stay exactly 1.
  EXPECT_EQ(agc.GetPreviousGain(), 1.0);

  agc.SetInputPower(0.05);
  agc.Initialize(1, Rate);
  EXPECT_EQ(agc.GetInputPower(), 0.05) << "held across Initialize";
  // The block is still silent, so its measured power of 0 replaces the fixed 0.05.
  agc.ProcessIn(channels, Block, 1);
  EXPECT_EQ(agc.GetInputPower(), 0.0) << "until the next measured input";
}

TEST(MAutoGainControl, InputMeasurementIsDelayedByTheLatency)
{
  MAutoGainControl agc;
  agc.Weighting = false;
  agc.DelayLength = 100;
  agc.Initialize(1, Rate);
  std::vector<float> ones(Block, 1.0f);
  float* channels[1] = {ones.data()};
  // As long as the delay: the ones go in while the initial 100 zeros come out and are measured.
  // The second call then measures these ones.
  agc.ProcessIn(channels, 100, 1);
  EXPECT_EQ(agc.GetInputPower(), 0.0) << "the delay still holds silence";
  agc.ProcessIn(channels, 100, 1);
  EXPECT_GT(agc.GetInputPower(), 0.0);
}
