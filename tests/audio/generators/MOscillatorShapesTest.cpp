// The signal generator's shared tables: the essential and step shapes against numpy's own computation, their
// defining samples, the shape texts, and a first use raced from several threads.

#include "audio/generators/MOscillator.h"
#include "kernel/strings/MStringUtf8.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

TEST(MOscillatorShapes, FirstUseFromSeveralThreadsBuildsOnce)
{
  // The first test of the program, so the tables are not built yet: whichever thread comes first builds, and every
  // thread that returns sees complete tables.
  ASSERT_FALSE(MOscillator::PrecomputationDone.load());
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes an element of its own and nothing is
  // reallocated. No lock is needed, and the joins below make the values visible to this thread.
  std::vector<float> seen(8, 0.0f);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &seen] {
      MOscillator::InitializeEssentialShapes();
      // Takes one value from each family of tables. Sample 2048 of the sine is 1.0, so a thread
      // let through before the essentials were filled would give a different sum.
      seen[std::size_t(t)] = MOscillator::Essentials[5][2048] + MOscillator::StepSequencerShapes[36][0];
    });
  for (auto& thread : threads)
    thread.join();
  for (float v : seen)
    EXPECT_EQ(v, 1.0f + MOscillator::StepSequencerShapes[36][0]);
}

TEST(MOscillatorShapes, TablesMatchNumpy)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  MOscillator::InitializeEssentialShapes();
  MPythonOracle oracle("tests/audio/oscillator_shapes_oracle.py");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  // The oracle writes raw floats: 16 shapes of 8192 samples, then 37 step shapes of 1024. Step s,
  // sample j is therefore at 16 · 8192 + s · 1024 + j, and the size check guards all the indexing
  // below.
  std::vector<float> const expected = MOracleFormat::FromRawBytes<float>(oracle.Output());
  ASSERT_EQ(expected.size(), std::size_t(16 * 8192 + 37 * 1024));
  for (int shape = 0; shape < 16; ++shape)
  {
    double worst = 0;
    for (int n = 0; n < 8192; ++n)
      worst = std::max(worst, std::fabs(double(MOscillator::Essentials[shape][n]) - expected[std::size_t(shape * 8192 + n)]));
    // The bound is just above the spacing of floats at 1.0, about 1.19e-7, so a table may differ
    // from numpy by rounding but not by formula.
    EXPECT_LE(worst, 1.2e-7) << MOscillator::TypeNames[shape];
  }
  for (int step = 0; step < 37; ++step)
  {
    double worst = 0;
    for (int j = 0; j < 1024; ++j)
      worst = std::max(worst, std::fabs(double(MOscillator::StepSequencerShapes[step][j]) -
                                        expected[std::size_t(16 * 8192 + step * 1024 + j)]));
    EXPECT_LE(worst, 1.2e-7) << step << " " << MOscillator::StepSequencerTypeNames[step];
  }
}

TEST(MOscillatorShapes, DefiningSamples)
{
  MOscillator::InitializeEssentialShapes();
  ASSERT_TRUE(MOscillator::PrecomputationDone.load());
  EXPECT_EQ(MOscillator::FFT.GetSize(), 8192);
  float const* sine = MOscillator::Essentials[5];
  EXPECT_EQ(sine[0], 0.0f);
  EXPECT_EQ(sine[2048], 1.0f);
  EXPECT_EQ(sine[6144], -1.0f);
  // The rectangle has sloped edges: it is at 1 by sample 15, passes 0 at 4095 and reaches -1 at
  // 4111, 16 samples later. The HFO variant below jumps from 1 to -1 between samples 4095 and
  // 4096.
  float const* rectangle = MOscillator::Essentials[11];
  EXPECT_EQ(rectangle[15], 1.0f);
  EXPECT_EQ(rectangle[4095], 0.0f);
  EXPECT_EQ(rectangle[4111], -1.0f);
  EXPECT_EQ(rectangle[2000], 1.0f);
  EXPECT_EQ(MOscillator::EssentialsRectangleHFO[4095], 1.0f);
  EXPECT_EQ(MOscillator::EssentialsRectangleHFO[4096], -1.0f);
  EXPECT_EQ(MOscillator::Essentials[13][0], 1.0f);
  EXPECT_EQ(MOscillator::Essentials[13][4096], 0.0f);
  EXPECT_EQ(MOscillator::Essentials[8][0], 0.0f) << "disharmonics fade in";
  EXPECT_EQ(MOscillator::Essentials[8][8191], 0.0f) << "and out";
  EXPECT_EQ(MOscillator::StepSequencerShapes[16][0], 1.0f) << "step right is step left reversed";
  EXPECT_EQ(MOscillator::StepSequencerShapes[15][0], 0.0f);
  EXPECT_EQ(MOscillator::StepSequencerShapes[17][0], 0.0f);
  EXPECT_FLOAT_EQ(MOscillator::StepSequencerShapes[18][0], 1.0f);
  EXPECT_STREQ(MOscillator::StepSequencerTypeNames[25], "Wobble 1");
  EXPECT_STREQ(MOscillator::StepSequencerTypeNames[36], "Wobble 4 mirror");
}

TEST(MOscillatorShapes, ShapeTexts)
{
  struct Case
  {
    double value;
    char const* text;
  };
  // The whole part picks a shape and the fraction is the share of the next: 5.3 is 70% of shape 5
  // and 30% of shape 6. A share that rounds to 0 or 100 percent drops out, so 4.999 reads as plain
  // "Sine". Values outside 0 to 15 are held to the ends, and NaN reads as the last shape.
  for (Case c : {Case{5.3, "70% Sine, 30% Harmonics"}, Case{5.0, "Sine"}, Case{4.999, "Sine"},
                 Case{-2, "Exponential"}, Case{20, "Mess"}, Case{15, "Mess"}, Case{14.5, "50% Noise, 50% Mess"},
                 Case{0.004, "Exponential"}, Case{std::numeric_limits<double>::quiet_NaN(), "Mess"},
                 Case{11.25, "75% Rectangle, 25% Rect-saw"}})
    EXPECT_EQ(MStringDetail::EncodeUtf8(MOscillator::GetText(c.value)), c.text) << c.value;
}

TEST(MOscillatorShapes, ModeNames)
{
  EXPECT_STREQ(MOscillatorMode::Names[1], "Harmonics");
  EXPECT_EQ(MOscillatorMode::ParseString("harmonics"), MOscillatorMode::Harmonics);
  EXPECT_EQ(MOscillatorMode::ParseString(""), MOscillatorMode::Normal);
  using D = MOscillator::MHarmonicDetectionMode;
  // A text that matches no mode gives a fixed fallback, AccurateByPitch, and not an error.
  EXPECT_EQ(D::ParseString("Accurate by detection"), D::AccurateByDetection);
  EXPECT_EQ(D::ParseString("Quick"), D::Quick);
  EXPECT_EQ(D::ParseString("unknown"), D::AccurateByPitch);
}
