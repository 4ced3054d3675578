// Gain, volume and frequency parameters: the per-block gain ramps, SetGain's scaling and clamping, the stored form
// of frequencies, and the audio path allocating nothing.

#include "parameters/MParameterFrequency.h"
#include "parameters/MParameterGain.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPluginBase.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"
#include "values/MValueScales.h"
#include "values/MValueUnits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <vector>

using namespace MParameterTesting;

namespace
{
  using Gain = MParameterGainT<MValueGainCO>;
  using Volume = MParameterVolumeSqrT<MValueVolumeSqr>;
  using StoreLogFrequency = MParameterFrequency_StoreLogT<MParameterDoubleT<MValueMinOffT<MValueScaleLogT<MValueFrequencyLinear>>>>;
  using StoreLogFrequencyMax = MParameterFrequency_StoreLogT<MParameterDoubleT<MValueMaxOffT<MValueScaleLogT<MValueFrequencyLinear>>>>;
  using HzFrequency = MParameterFrequency_GetSetT<MParameterDoubleT<MValueScaleLogT<MValueFrequencyLinear>>>;

  // Fed to SetGain and to TransformFromStore as hostile input. NaN compares false with everything,
  // so range checks that rely on < and > alone would let it through.
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  // ln(10) / 20, so exp(dB * K) equals 10^(dB / 20): -6 dB gives about 0.5012 and 24 dB about
  // 15.85.
  constexpr double K = 0.11512925464970228;

  /// Python's answers to a few lines that print one float.hex per line.
  std::vector<double> Ask(std::string const& code)
  {
    // A failed run is recorded as a non-fatal failure and returns an empty vector, because the
    // fatal macros need a void function. Callers must therefore check the size before they index
    // the answers.
    MPythonOracle oracle = MPythonOracle::Inline(code);
    std::vector<double> values;
    if (!oracle.Run())
    {
      ADD_FAILURE() << oracle.Error();
      return values;
    }
    std::istringstream lines(oracle.Output());
    std::string line;
    // strtod reads the hexadecimal form that float.hex prints, so the doubles arrive with their
    // exact bits and the tight tolerances below compare arithmetic, not decimal rounding.
    while (std::getline(lines, line))
      values.push_back(std::strtod(line.c_str(), nullptr));
    return values;
  }

  // Puts a gain into a chosen state before a block: different values ask for a ramp, equal ones
  // for a held level. Both are written directly, past the setters, so a level outside the range
  // can be planted too.
  void SetRamp(Gain& g, double previous, double processing)
  {
    g.Previous = previous;
    *g.Processing.Pointer = processing;
  }
}

TEST(MParameterGain, ConstructionAndTexts)
{
  Gain g;
  EXPECT_EQ(g.Value.GetMinimum(), -24.0);
  EXPECT_EQ(g.Value.GetMaximum(), 24.0);
  EXPECT_EQ(g.GetEditedValue(), 0.0);
  EXPECT_EQ(g.Value.GetDefaultValue(), 0.0);
  // The origin is the ratio of 0 dB within the range: (0 + 24) / 48 = 0.5.
  EXPECT_EQ(g.Value.GetOrigin(), 0.5);
  EXPECT_EQ(g.GetParameterEdited(), 0.5);
  EXPECT_EQ(Text(g.GetParameterValueText()), "0.00 dB");
  g.SetGain(2.0);
  EXPECT_EQ(Text(g.GetParameterValueText()), "+6.02 dB");
}

TEST(MParameterGain, RampsAgreeWithPython)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  std::vector<double> py = Ask("import math\n"
                               "print(math.exp(-6*math.log(10)/20).hex())\n"
                               "print((20*math.log10(2)).hex())\n");
  // Fatal on purpose: py[0] and py[1] are read below and do not exist if the oracle failed.
  ASSERT_EQ(py.size(), 2u);
  double startOracle = py[0];
  EXPECT_NEAR(startOracle, 0.501187, 1e-6);

  Gain g;
  // -1 is no valid result for either output, so a call that leaves them unwritten is noticed.
  double start = -1, step = -1;
  SetRamp(g, 0.0, 0.0);
  EXPECT_FALSE(g.ProcessGainParameter(64, start, step, 1.0));
  EXPECT_EQ(start, 1.0);
  EXPECT_EQ(step, 0.0);

  // The ramp is linear in the factor, not in decibels: from 0.5012 to 1 over 4 samples the step is
  // about 0.1247. Sample 3 is still one step short of 1, and the following block starts there
  // because Previous has moved to 0 dB.
  SetRamp(g, -6.0, 0.0);
  EXPECT_TRUE(g.ProcessGainParameter(4, start, step, 1.0));
  EXPECT_NEAR(start, startOracle, 1e-15);
  EXPECT_NEAR(step, (1.0 - startOracle) / 4, 1e-15);
  EXPECT_EQ(g.Previous, 0.0);
  EXPECT_FALSE(g.ProcessGainParameter(4, start, step, 1.0)) << "the next block holds the new gain";
  EXPECT_EQ(start, 1.0);
  EXPECT_EQ(step, 0.0);

  SetRamp(g, -6.0, 0.0);
  double half = 0, halfStep = 0;
  // The extra factor scales start and step alike: 0.5 gives a start of about 0.2506 and a step of
  // (1 - 0.5012) * 0.5 / 4, written below as a division by 8.
  g.ProcessGainParameter(4, half, halfStep, 0.5);
  EXPECT_NEAR(half, startOracle * 0.5, 1e-15);
  EXPECT_NEAR(halfStep, (1.0 - startOracle) / 8, 1e-15);

  // A difference of 1e-11 dB is no change.
  SetRamp(g, 3.0 + 1e-11, 3.0);
  // The held factor comes from the processing value, while Previous keeps its tiny offset: a block
  // judged unchanged does not write it back.
  EXPECT_FALSE(g.ProcessGainParameter(16, start, step, 1.0));
  EXPECT_DOUBLE_EQ(start, std::exp(3.0 * K));
  EXPECT_EQ(g.Previous, 3.0 + 1e-11);

  // SetGain: +6.02 dB for a factor 2, the maximum for 1000.
  Gain doubled;
  EXPECT_TRUE(doubled.SetGain(2.0));
  EXPECT_NEAR(doubled.GetEditedValue(), py[1], 1e-12);
  EXPECT_NEAR(doubled.GetProcessingValue(), py[1], 1e-12);
  EXPECT_TRUE(doubled.Processing.Set);
  Gain loud;
  // A factor of 1000 is 60 dB, well above the range, so both the edited and the processing value
  // must stop at 24.
  loud.SetGain(1000.0);
  EXPECT_EQ(loud.GetEditedValue(), 24.0);
  EXPECT_EQ(loud.GetProcessingValue(), 24.0);
}

TEST(MParameterGain, SetGainOfHostileFactorsGivesTheMinimum)
{
  // The logarithm of 0 is minus infinity and that of a negative number is NaN. Neither may reach
  // the stored value, where it would spoil later blocks.
  for (double factor : {0.0, -1.0, NaN, -std::numeric_limits<double>::infinity()})
  {
    Gain g;
    Listener events;
    g.OnProcessingChange.Add(&events, &Listener::OnNotify);
    EXPECT_TRUE(g.SetGain(factor));
    EXPECT_EQ(g.GetEditedValue(), -24.0) << factor;
    EXPECT_EQ(g.GetProcessingValue(), -24.0) << factor;
    EXPECT_EQ(events.notified, 0) << "SetGain raises no event";
    Volume v;
    // Starting from 0.5 makes sure that the 0.0 read back is the result of SetGain and not the
    // value the volume already had.
    v.Value.SetValue(0.5);
    EXPECT_TRUE(v.SetGain(factor));
    EXPECT_EQ(v.GetEditedValue(), 0.0) << factor;
    EXPECT_EQ(v.GetProcessingValue(), 0.0) << factor;
  }
  Gain infinite;
  infinite.SetGain(std::numeric_limits<double>::infinity());
  EXPECT_EQ(infinite.GetEditedValue(), 24.0);
}

TEST(MParameterGain, VolumeRampSquaresAndCountsOfZero)
{
  Volume v;
  double start = 0, step = 0;
  // The volume is squared before the ramp is built: 0.5 gives 0.25 and 1.0 gives 1.0, so the step
  // is 0.75 / 8 = 0.09375.
  v.Previous = 0.5;
  *v.Processing.Pointer = 1.0;
  EXPECT_TRUE(v.ProcessGainParameter(8, start, step, 1.0));
  EXPECT_EQ(start, 0.25);
  EXPECT_EQ(step, 0.75 / 8);
  EXPECT_EQ(v.Previous, 1.0);
  // The level is now held at 1, and the extra factor is applied after the square and not limited
  // by the volume's range: 1 * 1 * 2 = 2.
  EXPECT_FALSE(v.ProcessGainParameter(8, start, step, 2.0));
  EXPECT_EQ(start, 2.0);
  Volume scaled;
  scaled.Value.SetValue(0.5);
  scaled.SetGain(4.0);
  EXPECT_EQ(scaled.GetEditedValue(), 1.0);
  // A block of no samples gets no step instead of a division by zero.
  for (int count : {0, -5})
  {
    Gain g;
    SetRamp(g, -6.0, 0.0);
    // Still true, since the level did change; the count affects just the step.
    EXPECT_TRUE(g.ProcessGainParameter(count, start, step, 1.0));
    EXPECT_EQ(step, 0.0);
    EXPECT_TRUE(std::isfinite(start));
    Volume w;
    w.Previous = 0.5;
    *w.Processing.Pointer = 1.0;
    w.ProcessGainParameter(count, start, step, 1.0);
    EXPECT_EQ(step, 0.0);
  }
}

TEST(MParameterGain, ProcessGainMultipliesTheRamp)
{
  MAudioPluginBase plugin{MPluginCreateParams("TestModule", "")};
  Gain g;
  SetRamp(g, -6.0, 0.0);
  // The channels differ in sign and size, so mixing them up or applying the gain twice to one of
  // them would show.
  std::vector<float> left(512, 1.0f), right(512, -0.5f);
  float* channels[] = {left.data(), right.data()};
  double start = std::exp(-6.0 * K);
  double step = (1.0 - start) / 512;
  plugin.ProcessGain(g, channels, 2, 512, 1.0);
  for (int i = 0; i < 512; ++i)
  {
    EXPECT_NEAR(left[i], start + i * step, 1e-6) << i;
    EXPECT_NEAR(right[i], -0.5 * (start + i * step), 1e-6) << i;
  }
  // Unchanged at 0 dB: the block is left alone; at -6 dB held: a constant factor.
  std::vector<float> copy = left;
  plugin.ProcessGain(g, channels, 2, 512, 1.0);
  EXPECT_EQ(left, copy);
  Gain held;
  // A second gain whose two values agree at -6 dB, so the samples left by the earlier blocks are
  // multiplied by 0.5012 throughout, with no ramp.
  SetRamp(held, -6.0, -6.0);
  plugin.ProcessGain(held, channels, 2, 512, 1.0);
  for (int i = 0; i < 512; ++i)
    EXPECT_NEAR(left[i], copy[i] * start, 1e-6);
}

TEST(MParameterGain, HostileProcessingRatiosRampWithinTheRange)
{
  // The processing value follows a ratio outside 0..1, but the factor applied to audio stays within the range:
  // a ratio of 1000 would otherwise be about 48,000 dB, an infinite factor.
  double const top = std::exp(24.0 * K);
  double const bottom = std::exp(-24.0 * K);
  struct Case
  {
    double Ratio;
    double Factor;
  };
  // The ratios lie far beyond both ends, so the held factor must be about 15.85 for the positive
  // ones and 0.0631 for the negative ones.
  for (Case c : {Case{1000.0, top}, Case{1e12, top}, Case{-1000.0, bottom}, Case{-1e300, bottom}})
  {
    SCOPED_TRACE(c.Ratio);
    MAudioPluginBase plugin{MPluginCreateParams("TestModule", "")};
    Gain g;
    // Fixes the ramp's start at the edited 0 dB before the ratio moves the processing value.
    g.InitializeByEdited();
    g.SetParameterProcessing(c.Ratio);
    std::vector<float> left(64, 1.0f), right(64, -1.0f);
    float* channels[] = {left.data(), right.data()};
    plugin.ProcessGain(g, channels, 2, 64, 1.0);  // the ramp from 0 dB
    for (int i = 0; i < 64; ++i)
      ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
    // The ramp has changed the samples in place. Refilled with 1, the left channel after the held
    // block shows the factor itself.
    std::fill(left.begin(), left.end(), 1.0f);
    std::fill(right.begin(), right.end(), -1.0f);
    plugin.ProcessGain(g, channels, 2, 64, 1.0);  // held
    for (int i = 0; i < 64; ++i)
    {
      ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
      ASSERT_NEAR(left[i], c.Factor, c.Factor * 1e-6) << i;
    }
    Volume v;
    v.InitializeByEdited();
    v.SetParameterProcessing(c.Ratio);
    double start = 0, step = 0;
    // The limit has to act before the square: a large negative volume would otherwise turn into a
    // large positive factor. start + 64 * step is the level the ramp arrives at.
    v.ProcessGainParameter(64, start, step, 1.0);
    EXPECT_TRUE(std::isfinite(start + 64 * step));
    EXPECT_LE(std::fabs(start + 64 * step), 1.0) << "the square of the range's maximum";
  }
}

TEST(MParameterGain, AudioPathAllocatesNothing)
{
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation hook";
  MAudioPluginBase plugin{MPluginCreateParams("TestModule", "")};
  Gain g;
  MParameterDoubleT<MValuePercents> percent;
  MParameterDoubleT<MValueScaleSqrT<MValuePercents>> curved;
  // Start and end differ in both parameters, one rising and one falling, so the voiced calls have
  // a change to render across the block.
  percent.BlockStart = 0.1;
  percent.BlockEnd = 0.9;
  curved.BlockStart = 0.9;
  curved.BlockEnd = 0.2;
  std::vector<float> left(512, 1.0f), right(512, 1.0f), out(512);
  float* channels[] = {left.data(), right.data()};
  double start = 0, step = 0;
  // First calls outside the counter select the kernel builds.
  percent.GetDVoicedModulated(MVoiceInfo(), 512, out.data());
  plugin.ProcessGain(g, channels, 2, 512, 1.0);
  // Created after the buffers and the warm-up calls, so their allocations are not counted.
  MAllocationCounter counter;
  for (int block = 0; block < 8; ++block)
  {
    percent.GetDVoicedModulated(MVoiceInfo(), 512, out.data());
    curved.GetDVoicedModulated(MVoiceInfo(), 512, out.data());
    // Runs from -6 to +1 dB against a target of 0, so block 6 is held and the others ramp: both
    // branches are covered.
    SetRamp(g, -6.0 + block, 0.0);
    g.ProcessGainParameter(512, start, step, 1.0);
    SetRamp(g, -3.0, 0.0);
    plugin.ProcessGain(g, channels, 2, 512, 0.5);
    percent.SetParameterProcessing(0.25);
  }
  EXPECT_EQ(counter.GetCount(), 0);
}

TEST(MParameterFrequency, StoresLogarithmsAndSnapsToTheEnds)
{
  StoreLogFrequency f;
  EXPECT_EQ(f.Value.GetMinimum(), 20.0);
  EXPECT_EQ(f.Value.GetMaximum(), 20000.0);
  EXPECT_EQ(f.GetEditedValue(), 20.0) << "an empty storage is clamped up to 20 Hz";
  // The default of 0 lies below the minimum and is not clamped, unlike the edited value.
  EXPECT_EQ(f.Value.GetDefaultValue(), 0.0);
  EXPECT_EQ(Text(f.GetParameterValueText()), "Off");
  EXPECT_EQ(f.TransformToStore(1000.0), 3.0);
  struct Case
  {
    double hz;
    double expected;
  };
  // Values within 0.00005 Hz of an end must land exactly on it, and 5 Hz and 1e9 Hz are clamped to
  // the nearer end. 1000 Hz lies inside the range and must come back unsnapped.
  Case const cases[] = {{20.00005, 20.0}, {20.0, 20.0}, {19999.99995, 20000.0}, {20000.0, 20000.0}, {1000.0, 1000.0},
                        {5.0, 20.0},      {1e9, 20000.0}};
  for (Case const& c : cases)
  {
    // Going through a logarithm and back can miss an end by a rounding, hence the exact comparison
    // for the ends and a tolerance for 1000 Hz.
    double back = f.TransformFromStore(std::log10(c.hz));
    if (c.expected == 1000.0)
      EXPECT_NEAR(back, 1000.0, 1e-9);
    else
      EXPECT_EQ(back, c.expected) << c.hz;
  }
  EXPECT_EQ(f.TransformFromStore(NaN), 20.0);
  StoreLogFrequencyMax top;
  top.Value.SetValue(20000.0);
  EXPECT_EQ(Text(top.GetParameterValueText()), "Off");
  HzFrequency hz;
  EXPECT_EQ(hz.Value.GetMinimum(), 20.0);
  EXPECT_EQ(hz.Value.GetMaximum(), 20000.0);
  // This type stores the frequency in Hz, where the one above stores its logarithm, 3 for the same
  // 1000 Hz.
  EXPECT_EQ(hz.TransformToStore(1000.0), 1000.0);
  // The logarithmic mapping: the geometric mean sits at the knob's centre.
  hz.SetParameterProcessing(0.5);
  // sqrt(20 * 20000) is about 632.46 Hz, equally far in ratio from both ends.
  EXPECT_NEAR(hz.GetProcessingValue(), std::sqrt(20.0 * 20000.0), 1e-9);
}

// Held, moved, held again, back to an earlier level, clamped, and after a new range: every block's factor is the
// exponential of the level it holds then, never one kept from an earlier block.
TEST(MParameterGain, HeldFactorFollowsEveryChangeOfLevelAndRange)
{
  // One gain serves all the blocks, since a fresh one could not reveal a factor left over from an
  // earlier block.
  Gain g;
  double start = -1, step = -1;
  struct Block
  {
    double level;
    double minimum, maximum;
    double expectedLevel;
  };
  // The second -48 is the subtle case: the level stays but the minimum drops from -24 to -40, so a
  // factor remembered by level alone would be wrong. The last row is capped by a lowered maximum,
  // 30 to 12.
  Block const blocks[] = {{-6.0, -24, 24, -6.0}, {-6.0, -24, 24, -6.0}, {3.0, -24, 24, 3.0},  {3.0, -24, 24, 3.0},
                          {-6.0, -24, 24, -6.0}, {-48.0, -24, 24, -24.0}, {-48.0, -40, 24, -40.0}, {0.0, -40, 24, 0.0},
                          {-0.0, -40, 24, 0.0},  {30.0, -40, 12, 12.0}};
  for (Block const& b : blocks)
  {
    // The range is set first, so the raw level written next stands as given and the limit has to
    // be applied while the block is processed.
    g.Value.SetRange(b.minimum, b.maximum);
    SetRamp(g, b.level, b.level);
    EXPECT_FALSE(g.ProcessGainParameter(32, start, step, 1.0));
    EXPECT_EQ(start, std::exp(b.expectedLevel * K)) << "level " << b.level << " in " << b.minimum << ".." << b.maximum;
    EXPECT_EQ(step, 0.0);
  }
}
