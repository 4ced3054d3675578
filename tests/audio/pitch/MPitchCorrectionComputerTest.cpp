// The pitch-correction target and its ramp, and the harmonic generator against numpy's Chebyshev series.
#include "audio/pitch/MPitchCorrectionComputer.h"

#include "audio/scratch/MTemp.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
  // Overwrites all twelve flags, so whatever scale the computer held before does not matter.
  void CMajor(MPitchCorrectionComputer& p)
  {
    // Indexed by semitone above C, so note 61 reads entry 1 (false) and 62 reads entry 2 (true).
    bool const allowed[12] = {true, false, true, false, true, true, false, true, false, true, false, true};
    for (int i = 0; i < 12; ++i)
      p.scale[i] = allowed[i];
  }
}

TEST(MPitchCorrectionComputer, TargetsTheNearestAllowedNote)
{
  MPitchCorrectionComputer p;
  CMajor(p);
  struct Case
  {
    double note;
    int target;
  };
  // 61.4 is 0.6 from 62 but 1.4 from 60, so it goes up although it rounds to the barred 61; 61.0
  // is a tie and goes down. −3 gives −1, the same value as having no target.
  Case const cases[] = {{60.4, 60}, {61.4, 62}, {61.6, 62}, {61.0, 60}, {60.9, 60}, {-0.2, 0}, {-3, -1}};
  for (Case const& c : cases)
    EXPECT_EQ(p.GetIdealPitch(c.note), c.target) << c.note;
  // 61.0 exactly without C sharp tries 60 first; with only D allowed it walks on to 62.
  for (bool& allowed : p.scale)
    allowed = false;
  EXPECT_EQ(p.GetIdealPitch(61.0), -1) << "an empty scale has no target";
  p.scale[2] = true;
  EXPECT_EQ(p.GetIdealPitch(61.0), 62);
  // The nearest D's are 50, five below, and 62, seven above.
  EXPECT_EQ(p.GetIdealPitch(55.0), 50) << "n − 5d before n + 6d";
  EXPECT_EQ(p.GetIdealPitch(std::nan("")), -1);
}

TEST(MPitchCorrectionComputer, RampAndOffsetFollowTheTarget)
{
  // Speed 0.5 at 48 kHz: a ramp step of 1/3001, full strength after 3001 samples.
  MPitchCorrectionComputer p;
  p.sampleRate = 48000;
  p.speed = 0.5;
  p.depth = 1.0;
  // Must follow the settings above, because the ramp step is derived from them.
  p.Initialize();
  EXPECT_DOUBLE_EQ(p.rampStep, 1.0 / 3001);
  EXPECT_EQ(p.smoothingTime, 0.0);
  // Each call corrects with the ramp left by the call before and only then advances it. Here 3000
  // samples bring it to 3000/3001, one more sample completes it, and the third call is the first
  // at full strength.
  p.ProcessPitch(60.3, 3000);
  EXPECT_EQ(p.correctedNote, 60.3) << "the first call uses the ramp of 0";
  EXPECT_LT(p.ramp, 1.0);
  p.ProcessPitch(60.3, 1);
  EXPECT_EQ(p.ramp, 1.0);
  p.ProcessPitch(60.3, 64);
  EXPECT_NEAR(p.correctedNote, 60.0, 1e-12) << "depth 1 sits on the target";

  // Speed 1: full strength from the second call after a note change; a new note restarts the ramp.
  p.speed = 1.0;
  p.Initialize();
  // The target moves from 60 to 64, so the ramp drops back to 0 and this call returns its input
  // unchanged.
  p.ProcessPitch(64.2, 64);
  EXPECT_EQ(p.targetNote, 64);
  EXPECT_EQ(p.correctedNote, 64.2);
  p.ProcessPitch(64.2, 64);
  EXPECT_NEAR(p.correctedNote, 64.0, 1e-12);

  // No target passes the pitch through and forgets the target.
  for (bool& allowed : p.scale)
    allowed = false;
  p.ProcessPitch(66.6, 64);
  EXPECT_EQ(p.correctedNote, 66.6);
  EXPECT_EQ(p.targetNote, -1);
}

TEST(MHarmonicGenerator, LowOrdersAndSilence)
{
  MHarmonicGenerator<5>::Settings s;
  // The first order is gain times weight times input, 2 · 0.75 · −3 = −4.5, with no limit at ±1.
  s.inputGain = 2;
  s.weights[0] = 0.75;
  std::vector<float> x = {0.5f, -3.0f, 10.0f};
  MHarmonicGenerator<5>::Process(s, x.data(), 3);
  EXPECT_EQ(x, (std::vector<float>{0.75f, -4.5f, 15.0f})) << "g·w1·x, unclipped";
  // Processing is in place, so the input is now the previous result; a weight this small must give
  // exact zeros, not tiny residues.
  s.weights[0] = 1e-9;
  MHarmonicGenerator<5>::Process(s, x.data(), 3);
  EXPECT_EQ(x, (std::vector<float>{0.0f, 0.0f, 0.0f}));
  s.weights[0] = 0.5;
  s.weights[1] = 0.3;
  s.weights[3] = -0.2;
  // T2(0) = −1 and T4(0) = 1, so the bare series would sit at 0.3 · −1 − 0.2 · 1 = −0.5. Zero
  // output shows that each order's value at 0 is subtracted.
  std::vector<float> silence(100, 0.0f);
  MHarmonicGenerator<5>::Process(s, silence.data(), 100);
  for (float v : silence)
    EXPECT_EQ(v, 0.0f);
}

// w3 = 1 on a full-scale sine gives its third harmonic: T3(sin θ) = −sin 3θ.
TEST(MHarmonicGenerator, ThirdOrderOfASineIsItsThirdHarmonic)
{
  MHarmonicGenerator<5>::Settings s;
  s.weights[2] = 1;
  std::vector<float> x(480);
  // Ten periods of 48 samples at amplitude 1, which touches the clip limit without passing it.
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = float(std::sin(2 * std::numbers::pi * double(i) / 48));
  std::vector<float> y = x;
  MHarmonicGenerator<5>::Process(s, y.data(), int(y.size()));
  for (std::size_t i = 0; i < x.size(); ++i)
    ASSERT_NEAR(y[i], -std::sin(3 * 2 * std::numbers::pi * double(i) / 48), 2e-6) << i;
}

// Every order against numpy.polynomial.chebyshev, with drive into the clip, at 1024 (stack) and 3000 (MTemp).
TEST(MHarmonicGenerator, MatchesChebyshevSeries)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  for (int n : {1024, 3000})
  {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      x[std::size_t(i)] = float(1.3 * std::sin(i * 0.0173) * std::cos(i * 0.0031));
    MHarmonicGenerator<5>::Settings s;
    s.inputGain = 1.2;
    double const w[5] = {0.7, 0.3, -0.25, 0.15, 0.1};
    for (int k = 0; k < 5; ++k)
      s.weights[k] = w[k];
    std::vector<float> y = x;
    // Reserved before the counter starts, so that growing the scratch memory is not counted
    // against Process.
    MTemp::Reserve(5 * 3000 * 4, 1);
    ASSERT_TRUE(MAllocationCounter::IsAvailable());
    {
      // The inner scope limits the count to Process; the vectors and the oracle allocate outside
      // it.
      MAllocationCounter counter;
      MHarmonicGenerator<5>::Process(s, y.data(), n);
      EXPECT_EQ(counter.GetCount(), 0) << n;
    }
    // Gain and weights are repeated as literals in the script and must change together with s.
    // Order 1 uses the unclipped x, the higher orders the clipped h.
    MPythonOracle oracle = MPythonOracle::Inline(
        "import sys, numpy as np\n"
        "from numpy.polynomial import chebyshev as C\n"
        "x = np.frombuffer(sys.stdin.buffer.read(), dtype='<f4').astype(np.float64) * 1.2\n"
        "w = [0.7, 0.3, -0.25, 0.15, 0.1]\n"
        "h = np.clip(x, -1, 1)\n"
        "out = w[0] * x\n"
        "for k in range(2, 6):\n"
        "    c = [0] * k + [1]\n"
        "    out += w[k - 1] * (C.chebval(h, c) - C.chebval(0.0, c))\n"
        "sys.stdout.buffer.write(out.astype('<f8').tobytes())\n");
    // Sends the untouched x, since y already holds the result.
    oracle.Input(MOracleFormat::RawBytes(x));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<double> expected = MOracleFormat::FromRawBytes<double>(oracle.Output());
    ASSERT_EQ(expected.size(), y.size());
    for (std::size_t i = 0; i < y.size(); ++i)
      ASSERT_NEAR(y[i], expected[i], 2e-6) << i;
  }
}
