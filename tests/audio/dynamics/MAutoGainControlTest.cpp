// The automatic gain control: the output follows the input's loudness within ±40 dB, attenuates only during the
// first two seconds, ramps across each block, and a fixed input power holds until the next measured input.

#include "audio/dynamics/MAutoGainControl.h"
#include "audio/SignalToolsOracle.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace
{
  constexpr double Rate = 48000.0;
  // At 48 kHz this is 10 ms, so a second is 100 blocks, and each block holds ten whole periods of
  // the 1 kHz test tone.
  constexpr int Block = 480;

  // `offset` is the absolute index of the first sample, so a caller passing b * Block gets a tone
  // whose phase runs on across blocks.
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
    // The control keeps its state between calls, so a test can call this repeatedly to move
    // further along one timeline: 1.5 s adds 150 blocks.
    int blocks = int(seconds * Rate / Block);
    for (int b = 0; b < blocks; ++b)
    {
      // Both buffers are built anew for each block because ProcessOut writes its scaled result
      // into them.
      std::vector<float> left = Sine(1000, 0.25, Block, b * Block), right = left;
      float* channels[2] = {left.data(), right.data()};
      // ProcessIn must see the signal before the processor gain is applied and ProcessOut the
      // signal after it; the difference between the two is what the control corrects.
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
  // `expected` is 1 / processorGain, held within 0.01 to 100. A gain of 2 wants 0.5; 1000 would
  // want 0.001 and stops at 0.01; 1e-4 would want 10000 and stops at 100.
  struct Case
  {
    double processorGain;
    double expected;
  };
  for (Case c : {Case{1.0, 1.0}, Case{2.0, 0.5}, Case{0.5, 2.0}, Case{1000.0, 0.01}, Case{1e-4, 100.0}})
  {
    // A fresh control for each case restarts the two-second hold. The 4 s run then leaves two
    // seconds in which boosts are allowed, without which the 2.0 and 100.0 cases could not be
    // reached.
    MAutoGainControl agc;
    agc.Initialize(2, Rate);
    EXPECT_NEAR(Settle(agc, c.processorGain, 4.0), c.expected, c.expected * 0.01) << c.processorGain;
  }
}

TEST(MAutoGainControl, OnlyAttenuatesDuringTheFirstTwoSecondsAndFadesIn)
{
  MAutoGainControl agc;
  agc.Initialize(2, Rate);
  // The countdown is in samples: 2 s at 48000 Hz.
  EXPECT_EQ(agc.GetHoldCountdown(), 96000);
  std::vector<float> left = Sine(1000, 0.25, Block, 0), right = left;
  float* channels[2] = {left.data(), right.data()};
  std::vector<float> original = left;
  agc.ProcessIn(channels, Block, 2);
  // Halving the signal asks for a gain of 2, which the hold must refuse for now.
  for (auto& x : left)
    x *= 0.5f;
  for (auto& x : right)
    x *= 0.5f;
  agc.ProcessOut(channels, Block, 2);
  EXPECT_EQ(left[0], 0.0f) << "the first block fades in from silence";
  EXPECT_LE(agc.GetPreviousGain(), 1.0);
  // One block plus 150 more makes 1.51 s, still inside the hold. The tight tolerance demands a
  // gain pinned at 1, not one creeping upwards.
  EXPECT_NEAR(Settle(agc, 0.5, 1.5), 1.0, 1e-12) << "no boost within two seconds";
  // The same control is now 3.51 s in, so the boost to 1 / 0.5 has had about 1.5 s to settle.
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
  EXPECT_EQ(agc.GetPreviousGain(), 1.0);

  agc.SetInputPower(0.05);
  agc.Initialize(1, Rate);
  EXPECT_EQ(agc.GetInputPower(), 0.05) << "held across Initialize";
  // Even silence counts as a measurement: its power of 0 replaces the fixed 0.05. An owner with a
  // fixed power therefore has to set it after any ProcessIn whose result it wants to override.
  agc.ProcessIn(channels, Block, 1);
  EXPECT_EQ(agc.GetInputPower(), 0.0) << "until the next measured input";
}

TEST(MAutoGainControl, InputMeasurementIsDelayedByTheLatency)
{
  MAutoGainControl agc;
  // The weighting includes a low cut, which would act on the constant signal used here. These
  // options are set before Initialize, as in the other tests.
  agc.Weighting = false;
  agc.DelayLength = 100;
  agc.Initialize(1, Rate);
  std::vector<float> ones(Block, 1.0f);
  float* channels[1] = {ones.data()};
  // The first 100 samples only push out the zeros the delay started with; the next 100 push out
  // the ones stored here, so the power rises in the second call.
  agc.ProcessIn(channels, 100, 1);
  EXPECT_EQ(agc.GetInputPower(), 0.0) << "the delay still holds silence";
  agc.ProcessIn(channels, 100, 1);
  EXPECT_GT(agc.GetInputPower(), 0.0);
}

TEST(MAutoGainControl, IdentityGetsUnityFromTheSecondBlockAndAllocatesNothing)
{
  // The first block fades in and so cannot equal its input. It serves to bring the gain to exactly
  // 1, and the second block is the one compared.
  MAutoGainControl agc;
  agc.Initialize(2, Rate);
  std::vector<float> left = Sine(1000, 0.25, Block, 0), right = left;
  float* channels[2] = {left.data(), right.data()};
  agc.ProcessIn(channels, Block, 2);
  agc.ProcessOut(channels, Block, 2);
  EXPECT_EQ(agc.GetPreviousGain(), 1.0);
  std::vector<float> expected = Sine(1000, 0.25, Block, Block);
  // The vectors have equal sizes, so assignment reuses their storage and the pointers in
  // `channels` stay valid. It also happens before the counter starts, so only the control's own
  // calls are counted.
  left = expected;
  right = expected;
  MAllocationCounter counter;
  agc.ProcessIn(channels, Block, 2);
  agc.ProcessOut(channels, Block, 2);
  EXPECT_EQ(counter.GetCount(), 0);
  EXPECT_EQ(left, expected) << "unity on both ends of the block: the output is untouched";
}

TEST(MAutoGainControl, GainsFollowTheNumpyModel)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  // The gains after each block against a model with the same weighting sections run by scipy's lfilter.
  double const rate = 16000;
  // 120 blocks of 25 ms make 3 s, so the run crosses the end of the hold after block 80. The rate,
  // block, count, amplitude and frequency are repeated as literals in the request and must be
  // changed in both places.
  int const block = 400, blocks = 120;
  // 0.5 asks for a boost, which has to wait for the hold to end; 3.0 asks for attenuation, which
  // is allowed from the start.
  for (double processor : {0.5, 3.0})
  {
    MAutoGainControl agc;
    agc.Initialize(2, rate);
    std::string sections = "[";
    for (int i = 0; i < 2; ++i)
    {
      MFilter const& f = i == 0 ? agc.GetShelf() : agc.GetLowCut();
      // lfilter subtracts its feedback terms, while MFilter's A1 and A2 are coefficients that are
      // added, hence the changed signs and the leading 1.
      std::vector<double> b = {f.B0, f.B1, f.B2}, a = {1.0, -f.A1, -f.A2};
      sections += std::string(i ? "," : "") + "{\"b\":" + SignalToolsOracle::Array(b) +
                  ",\"a\":" + SignalToolsOracle::Array(a) + "}";
    }
    sections += "]";
    std::string request = "{\"kind\":\"agc\",\"rate\":16000,\"block\":400,\"blocks\":120,\"amplitude\":0.3,"
                          "\"frequency\":700,\"processor\":" + SignalToolsOracle::Number(processor) +
                          ",\"sections\":" + sections + "}";
    std::vector<double> expected = SignalToolsOracle::Run(request);
    // Stops here if the model returned too few gains, since the loop below indexes one for each
    // block.
    ASSERT_EQ(expected.size(), std::size_t(blocks));
    for (int b = 0; b < blocks; ++b)
    {
      std::vector<float> left(static_cast<std::size_t>(block));
      // A block holds 17.5 periods of 700 Hz, so the phase has to come from the absolute index b *
      // block + i; restarting it would put a jump at each block edge that the model does not have.
      for (int i = 0; i < block; ++i)
        left[std::size_t(i)] = float(0.3 * std::sin(2 * std::numbers::pi * 700 * (b * block + i) / rate));
      std::vector<float> right = left;
      float* channels[2] = {left.data(), right.data()};
      agc.ProcessIn(channels, block, 2);
      for (int i = 0; i < block; ++i)
        left[std::size_t(i)] = right[std::size_t(i)] = left[std::size_t(i)] * float(processor);
      agc.ProcessOut(channels, block, 2);
      ASSERT_NEAR(agc.GetPreviousGain(), expected[std::size_t(b)], 2e-4 * expected[std::size_t(b)] + 1e-7)
          << "processor " << processor << " block " << b;
    }
  }
}

TEST(MAutoGainControl, AFixedInputPowerPullsTheWeightedOutputToIt)
{
  // A plug-in without inputs: SetInputPower(0.05) before every block, a steady tone out. The gain settles where the
  // output's weighted mean power (measured before scaling, times gain²) is 0.05.
  MAutoGainControl agc;
  agc.Initialize(2, Rate);
  agc.SetInputPower(0.05);
  agc.Initialize(2, Rate); // kept across Initialize
  double gain = 0;
  for (int b = 0; b < int(4 * Rate / Block); ++b)
  {
    std::vector<float> left = Sine(1000, 0.1, Block, b * Block), right = left;
    float* channels[2] = {left.data(), right.data()};
    // ProcessIn is not called in this test, so this value is the only input loudness the control
    // gets.
    agc.SetInputPower(0.05);
    agc.ProcessOut(channels, Block, 2);
    gain = agc.GetPreviousGain();
  }
  EXPECT_NEAR(gain * gain * agc.GetOutputPower(), 0.05, 0.05 * 1e-3);
  // The tone's unweighted mean power is 0.1² / 2 = 0.005, a tenth of the target, so the gain would
  // be about √10 = 3.16 without weighting. A bound of 2 leaves room for the weighting and still
  // shows that the boost took place.
  EXPECT_GT(gain, 2.0);
}

TEST(MAutoGainControl, ANaNKeepsThePreviousGainUntilTheMetersRecover)
{
  MAutoGainControl agc;
  // Leaves the recursive weighting filters out of the path, because their feedback can carry a NaN
  // on long after the meter's window has dropped it.
  agc.Weighting = false;
  agc.Initialize(1, Rate);
  double const settled = Settle(agc, 1.0, 0.5);
  EXPECT_EQ(settled, 1.0);
  std::vector<float> poisoned(Block, 0.25f);
  // A single bad sample is enough to spoil a running sum. Only the input is poisoned; the output
  // block below is separate and finite.
  poisoned[10] = std::numeric_limits<float>::quiet_NaN();
  float* channels[1] = {poisoned.data()};
  agc.ProcessIn(channels, Block, 1);
  std::vector<float> clean(Block, 0.25f);
  float* out[1] = {clean.data()};
  agc.ProcessOut(out, Block, 1);
  EXPECT_EQ(agc.GetPreviousGain(), 1.0) << "NaN reached the input meter: the gain stays";
  for (float v : clean)
    ASSERT_EQ(v, 0.25f);
  // Once the NaN has left the 0.4 s window the gain follows again.
  std::vector<float> half(Block, 0.125f);
  // 100 blocks are 1 s, two and a half windows. The output is half the input, so the wanted gain
  // is 2, but the total time is only 1.51 s and the hold still caps it at 1.
  for (int b = 0; b < int(1.0 * Rate / Block); ++b)
  {
    std::vector<float> in(Block, 0.25f);
    half.assign(Block, 0.125f);
    float* i[1] = {in.data()};
    float* o[1] = {half.data()};
    agc.ProcessIn(i, Block, 1);
    agc.ProcessOut(o, Block, 1);
  }
  EXPECT_TRUE(std::isfinite(agc.GetPreviousGain()));
  EXPECT_LE(agc.GetPreviousGain(), 1.0) << "still within the two-second hold";
}

TEST(MAutoGainControl, EachChannelPassesItsOwnDelayLine)
{
  // Weighting off, a delay of 100 and two channels: a click on the left and a later one on the right each reach
  // the meter 100 samples after they entered.
  MAutoGainControl agc;
  agc.Weighting = false;
  agc.WindowTime = 1.0 / Rate; // a one-sample window: the meter shows the last pushed power
  agc.DelayLength = 100;
  agc.Initialize(2, Rate);
  std::vector<float> left(300, 0.0f), right(300, 0.0f);
  // The clicks differ in time and height, so swapped channels or a shared delay line would show.
  // The left gives 1² / 2 = 0.5 at sample 110, the right 2² / 2 = 2 at sample 150.
  left[10] = 1.0f;
  right[50] = 2.0f;
  for (int i = 0; i < 300; ++i)
  {
    float l = left[std::size_t(i)], r = right[std::size_t(i)];
    float* channels[2] = {&l, &r};
    agc.ProcessIn(channels, 1, 2);
    double const expected = i == 110 ? 0.5 : (i == 150 ? 2.0 : 0.0); // mean over the two channels
    ASSERT_NEAR(agc.GetInputPower(), expected, 1e-12) << i;
  }
}
