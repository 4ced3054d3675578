// The amplifier model: its make-up law, the limit of "Modern", type values out of range, oversampling that leaves
// its filters alone when off, and blocks that allocate nothing once the scratch is reserved.
#include "audio/saturation/MAudioAmp.h"

#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace
{
  std::vector<float> Sine(int n, double amplitude, double frequency, double rate)
  {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      x[std::size_t(i)] = float(amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate));
    return x;
  }

  // Skipping the first samples leaves out the filters' settling. The start must lie below the
  // size, or the mean divides by zero.
  double Rms(std::vector<float> const& x, std::size_t from)
  {
    double sum = 0;
    for (std::size_t i = from; i < x.size(); ++i)
      sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(x.size() - from));
  }

  // Gives 0 when no sample lies at or after the start.
  double PeakFrom(std::vector<float> const& x, std::size_t from)
  {
    double peak = 0;
    for (std::size_t i = from; i < x.size(); ++i)
      peak = std::max(peak, double(std::fabs(x[i])));
    return peak;
  }
}

TEST(MAudioAmp, MakeUpGainFollowsDriveAndCharacter)
{
  MAudioAmp amp;
  amp.Initialize(48000);
  amp.SetParameters(MAudioAmp::Type::Vintage1, 0, 0, 0);
  // The gain at drive 0 is not exactly 1 but about 0.9925, so level checks elsewhere compare with
  // OutputGain rather than with unity.
  EXPECT_FLOAT_EQ(amp.OutputGain, float(std::pow(10.0, -0.0649834137338 / 20)));
  EXPECT_EQ(amp.Saturation.Mix, 0.0f);
  EXPECT_EQ(amp.Harmonics.weights[2], 0.0);
  EXPECT_EQ(amp.Harmonics.weights[4], 0.0);
  // The same object is set again without a new Initialize, so every value checked must be
  // replaced, not accumulated.
  amp.SetParameters(MAudioAmp::Type::Vintage1, 1, 0, 0);
  EXPECT_NEAR(20 * std::log10(amp.OutputGain), -18.0187787932, 1e-5); // −P(1)
  EXPECT_EQ(amp.Saturation.Asymmetry, 1.0f);
  EXPECT_EQ(amp.Harmonics.weights[4], 1.0);
  amp.SetParameters(MAudioAmp::Type::Modern, 0.5, 0.5, 0);
  EXPECT_DOUBLE_EQ(amp.Harmonics.weights[4], 1.2 * 0.25);
  EXPECT_DOUBLE_EQ(amp.Harmonics.weights[2], -0.125);
  EXPECT_EQ(MAudioAmp::Type::Names[2], std::string("Modern"));
}

// Drive 0: the input times the make-up gain through the 10 Hz high-pass; "Modern" still limits to ±1.
TEST(MAudioAmp, CleanSettingsPassAndModernLimits)
{
  for (int type : {0, 1, 2})
  {
    MAudioAmp amp;
    amp.Initialize(48000);
    amp.SetParameters(MAudioAmp::Type::Enum(type), 0, 0, 0);
    MAudioAmp::State state{};
    // An amplitude of 5 is far above the ±1 limit, which separates the types clearly. At 48
    // samples per cycle, the 4800 samples measured hold exactly 100 cycles.
    std::vector<float> x = Sine(9600, 5.0, 1000, 48000), y(x.size());
    amp.ProcessSamples(state, x.data(), y.data(), int(x.size()));
    double const gain = amp.OutputGain;
    if (type < 2)
    {
      EXPECT_NEAR(Rms(y, 4800) / Rms(x, 4800), gain, 1e-3 * gain) << type;
      EXPECT_GT(PeakFrom(y, 4800), 4.9 * gain) << "not limited";
    }
    else
      EXPECT_LT(PeakFrom(y, 4800), 1.02 * gain) << "±1, and the high-pass's overshoot";
  }
  // The high-pass removes a constant.
  MAudioAmp amp;
  amp.Initialize(48000);
  amp.SetParameters(MAudioAmp::Type::Vintage2, 0, 0, 0);
  MAudioAmp::State state{};
  // One second of a constant is many time constants of a 10 Hz high-pass, so only a trace of the
  // 0.5 may be left at the end.
  std::vector<float> dc(48000, 0.5f);
  amp.ProcessSamples(state, dc.data(), dc.data(), 48000);
  EXPECT_LT(std::fabs(dc.back()), 1e-3);
}

TEST(MAudioAmp, TypesOutOfRangeActAsTheirNeighbours)
{
  // Each run builds its own amplifier and zeroed state, so two results can differ only through the
  // type.
  auto run = [](int type) {
    MAudioAmp amp;
    amp.Initialize(44100);
    amp.SetParameters(MAudioAmp::Type::Enum(type), 0.8, 0.3, 0);
    MAudioAmp::State state{};
    std::vector<float> x = Sine(2000, 1.5, 220, 44100);
    amp.ProcessSamples(state, x.data(), x.data(), 2000);
    return x;
  };
  // −1 must act as type 1, not as type 0, and the outputs must be equal sample for sample.
  EXPECT_EQ(run(-1), run(1));
  EXPECT_EQ(run(3), run(2));
  // Without a real difference between types 0 and 1, the check for −1 could not tell which of them
  // was chosen.
  EXPECT_NE(run(0), run(1));
}

// Off, oversampling never touches the cascade or its states; on, a clean tone keeps its level.
TEST(MAudioAmp, OversamplingOffLeavesTheCascadeAlone)
{
  MAudioAmp amp;
  amp.Initialize(48000);
  amp.SetParameters(MAudioAmp::Type::Vintage1, 0.7, 0.2, 0);
  MAudioAmp::State state{};
  // Distinct non-zero values are planted in all ten sections, so clearing, running or swapping any
  // of them would show.
  for (int i = 0; i < 10; ++i)
    state.Up[i].Y1 = state.Down[i].X2 = 123.0 + i;
  MAudioAmp::State const before = state;
  std::vector<double> coefficients;
  // Five coefficients per section are stored in a fixed order, which the loop after processing
  // must repeat.
  for (MFilter const& f : amp.LowPass)
    coefficients.insert(coefficients.end(), {f.B0, f.B1, f.B2, f.A1, f.A2});
  std::vector<float> x = Sine(512, 0.9, 440, 48000);
  amp.ProcessSamples(state, x.data(), x.data(), 512);
  EXPECT_EQ(std::memcmp(state.Up, before.Up, sizeof state.Up), 0);
  EXPECT_EQ(std::memcmp(state.Down, before.Down, sizeof state.Down), 0);
  std::size_t k = 0;
  for (MFilter const& f : amp.LowPass)
    for (double c : {f.B0, f.B1, f.B2, f.A1, f.A2})
      EXPECT_EQ(c, coefficients[k++]);

  MAudioAmp over;
  over.Initialize(48000);
  over.SetParameters(MAudioAmp::Type::Vintage1, 0, 0, 1);
  MAudioAmp::State s{};
  std::vector<float> tone = Sine(9600, 0.5, 1000, 48000), out(tone.size());
  // The tone goes through in 100 blocks of 96 with one state, so a break at a block boundary would
  // disturb the measured level.
  for (int start = 0; start < 9600; start += 96)
    over.ProcessSamples(s, tone.data() + start, out.data() + start, 96);
  EXPECT_NEAR(Rms(out, 4800) / Rms(tone, 4800), over.OutputGain, 2e-3);
}

// Blocks of 128 (stack), 129 and 4096 (scratch pools), with and without oversampling: no heap use once reserved.
TEST(MAudioAmp, BlocksAllocateNothingOnceReserved)
{
  for (char oversample : {char(0), char(1)})
  {
    MAudioAmp amp;
    amp.Initialize(48000);
    amp.SetParameters(MAudioAmp::Type::Modern, 0.6, 0.4, oversample);
    // Reserves for the largest block below, and must come before the counter starts, since
    // reserving may itself allocate.
    MAudioAmp::ReserveScratch(4096, oversample != 0);
    MAudioAmp::State state{};
    std::vector<float> x = Sine(4096, 0.8, 330, 48000), y(4096);
    // If allocations can't be counted, a count of 0 would prove nothing.
    ASSERT_TRUE(MAllocationCounter::IsAvailable());
    MAllocationCounter counter;
    for (int n : {128, 129, 1000, 4096})
    {
      // Setting the parameters lies inside the counted part, so it must not allocate either.
      amp.SetParameters(MAudioAmp::Type::Modern, 0.6, 0.4, oversample);
      amp.ProcessSamples(state, x.data(), y.data(), n);
    }
    EXPECT_EQ(counter.GetCount(), 0) << int(oversample);
    // The last block fills all 4096 outputs, so this loop reads no leftover zeros.
    for (float v : y)
      ASSERT_TRUE(std::isfinite(v));
  }
}

TEST(MAudioAmp, ChannelPairGivesTheBitsOfTwoSingleChannelCalls)
{
  // Every type, with and without oversampling, over block lengths on both sides of the high-pass's groups of four
  // and its stack chunk, the block sequence carrying the states from call to call; the pair also into outputs of
  // their own (the inputs left as they were).
  for (int type = 0; type < MAudioAmp::Type::Count; ++type)
    for (char oversample : {char(0), char(1)})
    {
      SCOPED_TRACE(testing::Message() << "type " << type << " oversample " << int(oversample));
      // 513 is the longest block in the sequence below.
      MAudioAmp::ReserveScratch(513, oversample != 0);
      MAudioAmp single, pair, apart;
      for (MAudioAmp* amp : {&single, &pair, &apart})
      {
        amp->Initialize(44100);
        amp->SetParameters(MAudioAmp::Type::Enum(type), 0.7, 0.4, oversample);
      }
      MAudioAmp::State singleStates[2] = {}, pairStates[2] = {}, apartStates[2] = {};
      auto const left = Sine(4000, 0.9, 220.0, 44100.0);
      // The channels differ in level and frequency, so swapped or mixed channels can't pass.
      auto const right = Sine(4000, 1.4, 1234.5, 44100.0);
      std::vector<float> expected[2] = {left, right}, got[2] = {left, right}, sources[2] = {left, right};
      std::vector<float> outputs[2] = {std::vector<float>(left.size()), std::vector<float>(right.size())};
      int at = 0;
      for (int n : {1, 7, 8, 9, 64, 255, 256, 257, 513, 100, 3, 4})
      {
        // One amplifier serves both channels in turn, which works only because what is carried
        // between blocks lives in the separate states.
        for (int c = 0; c < 2; ++c)
          single.ProcessSamples(singleStates[c], expected[c].data() + at, expected[c].data() + at, n);
        pair.ProcessSamplesPair(pairStates[0], pairStates[1], got[0].data() + at, got[1].data() + at,
                                got[0].data() + at, got[1].data() + at, n);
        apart.ProcessSamplesPair(apartStates[0], apartStates[1], sources[0].data() + at, sources[1].data() + at,
                                 outputs[0].data() + at, outputs[1].data() + at, n);
        at += n;
      }
      EXPECT_EQ(sources[0], left);
      EXPECT_EQ(sources[1], right);
      for (int c = 0; c < 2; ++c)
      {
        // The blocks add up to 1477 of the 4000 samples. Comparing the whole arrays also shows
        // that the pair form left the input after them untouched.
        EXPECT_EQ(std::memcmp(expected[c].data(), got[c].data(), sizeof(float) * expected[c].size()), 0)
            << "channel " << c;
        // Only the processed part is compared here: past it the separate outputs still hold zeros,
        // while expected holds the input.
        EXPECT_EQ(std::memcmp(expected[c].data(), outputs[c].data(), sizeof(float) * std::size_t(at)), 0)
            << "channel " << c << " into its own output";
        // Equal output alone could hide a state that differs for the next block, so the high-pass
        // state is compared too.
        EXPECT_EQ(std::memcmp(&singleStates[c].HighPass, &pairStates[c].HighPass, sizeof(MFilterState)), 0)
            << "channel " << c;
      }
    }
}
