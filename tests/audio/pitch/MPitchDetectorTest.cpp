// Pitch detection: true frequencies between bin centres, silence and holding, the three methods and the mode
// names, the autocorrelation lag against numpy.correlate, agreement with aubio's yin on synthetic tones, the
// harmonic spectrum's sub-harmonic check, stabilisation, speed limit, level gate, blocks without allocation, sox
// plucks and espeak-ng voices beside aubio.
#include "audio/pitch/MPitchDetector.h"

#include "audio/kernels/MKernels.h"
#include "audio/spectral/MSpectralUtils.h"
#include "parameters/MParameterEnum.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using MOracleFormat::RawBytes;

namespace
{
  constexpr double Rate = 44100;

  // A tone of harmonics 1 .. count with amplitudes 1/k, starting at sample `from` of n.
  std::vector<float> Tone(double f, int n, int harmonics = 1, double amplitude = 0.5, int from = 0)
  {
    std::vector<float> x(static_cast<std::size_t>(n), 0.0f);
    for (int i = from; i < n; ++i)
    {
      double v = 0;
      for (int k = 1; k <= harmonics; ++k)
        v += std::sin(2 * M_PI * f * k * i / Rate) / k;
      x[std::size_t(i)] = float(amplitude * v);
    }
    return x;
  }

  struct Streamed : MPitchDetectorFFT
  {
    explicit Streamed(int size, MPitchDetectionMode::Enum mode, double maximum = 1000)
    {
      Size = size;
      Detector.SampleRate = Rate;
      Detector.Mode = mode;
      Detector.MaximumFrequency = maximum;
      Actualise();
    }
    std::vector<double> Run(std::vector<float> const& x, int block = 256)
    {
      std::vector<double> pitches;
      for (std::size_t at = 0; at < x.size(); at += std::size_t(block))
      {
        Process(x.data() + at, int(std::min<std::size_t>(std::size_t(block), x.size() - at)));
        pitches.push_back(Detector.Pitch);
      }
      return pitches;
    }
  };

  double Yin(std::vector<float> const& x)
  {
    MPythonOracle oracle("tests/audio/spectral_oracle.py");
    oracle.Argument("yin").Argument(std::to_string(int(Rate))).FileArgument(RawBytes(x));
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    return std::stod(oracle.Output());
  }
} // namespace

TEST(MPitchDetectionMode, NamesAndParsing)
{
  EXPECT_STREQ(MPitchDetectionMode::Names[0], "Robust");
  EXPECT_STREQ(MPitchDetectionMode::Names[1], "Spectrum");
  EXPECT_STREQ(MPitchDetectionMode::Names[2], "Loudest frequency");
  EXPECT_EQ(MPitchDetectionMode::ParseString(MStringT<60>("loudest frequency")), MPitchDetectionMode::LoudestFrequency);
  EXPECT_EQ(MPitchDetectionMode::ParseString(MStringT<60>("nothing")), MPitchDetectionMode::Robust);
}

TEST(MPitchDetectionMode, AnEnumerationParameterBindsTheNames)
{
  MParameterEnumT<MPitchDetectionMode> mode;
  EXPECT_EQ(mode.GetParameterValueCount(), MPitchDetectionMode::Count);
  EXPECT_EQ(mode.ParseEName(MStringT<60>("Loudest frequency")), 2);
  EXPECT_EQ(mode.ParseEName(MStringT<60>("Spectrum")), 1);
}

TEST(MPitchDetector, ASineBetweenBinCentresIsReportedAtItsOwnFrequency)
{
  for (auto mode : {MPitchDetectionMode::Robust, MPitchDetectionMode::Spectrum, MPitchDetectionMode::LoudestFrequency})
  {
    Streamed d(2048, mode);
    double const width = Rate / 2048;
    double const f = 10.5 * width; // halfway between bins 10 and 11
    std::vector<double> pitches = d.Run(Tone(f, 20000));
    EXPECT_NEAR(pitches.back(), f, 0.05) << "mode " << mode;
  }
}

TEST(MPitchDetector, SilenceKeepsMinusOneThenHoldsTheLastPitch)
{
  Streamed d(1024, MPitchDetectionMode::Robust);
  std::vector<float> silence(10000, 0.0f);
  for (double p : d.Run(silence))
    ASSERT_EQ(p, -1.0);
  std::vector<double> tone = d.Run(Tone(330, 10000));
  EXPECT_NEAR(tone.back(), 330, 0.5);
  std::vector<double> after = d.Run(silence);
  // Once the frames hold only silence (N samples and a block on), the pitch stays what it was.
  for (std::size_t k = 5; k < after.size(); ++k)
    ASSERT_EQ(after[k], after[4]) << "silence holds the pitch";
  EXPECT_NEAR(after[4], 330, 10);
}

TEST(MPitchDetector, RobustEqualsSpectrumFrom5001Hz)
{
  std::vector<float> x = Tone(180, 30000, 6);
  std::vector<float> y = Tone(2500, 30000, 1);
  x.insert(x.end(), y.begin(), y.end());
  Streamed robust(2048, MPitchDetectionMode::Robust, 5001), spectrum(2048, MPitchDetectionMode::Spectrum, 5001);
  EXPECT_EQ(robust.Run(x, 300), spectrum.Run(x, 300));
}

TEST(MPitchDetector, AutocorrelationLagMatchesNumpyCorrelate)
{
  MFFT<float> fft;
  fft.SetSize(4096);
  std::vector<std::vector<float>> blocks{Tone(220, 2048, 5), Tone(97, 2048, 3), Tone(441, 1500), Tone(1000, 2),
                                         std::vector<float>(2048, 0.0f)};
  std::mt19937 random(1);
  std::uniform_real_distribution<float> value(-1, 1);
  std::vector<float> noise(1024);
  for (float& v : noise)
    v = value(random);
  blocks.push_back(noise);
  for (auto const& block : blocks)
  {
    int bin = 0;
    int lag = MSpectralUtils::GetFundamentalUsingAutoCorrelation(int(block.size()), block.data(), bin, fft);
    MPythonOracle oracle("tests/audio/spectral_oracle.py");
    oracle.Argument("acflag").FileArgument(RawBytes(block));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    EXPECT_EQ(lag, std::stoi(oracle.Output())) << block.size();
    EXPECT_EQ(bin, lag > 0 ? int(block.size()) / lag : -1);
  }
}

// The detector correlates a block of N samples over 1.5·N points and over 2N only where a lag above N/2 could win:
// a low tone and noise take the long form (and so do the blocks after them), tones, also fading in or out, the short
// one; every lag is numpy's, in any order of blocks.
TEST(MPitchDetector, DetectorAutocorrelationLagsMatchNumpyInAnyOrder)
{
  constexpr int N = 2048;
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-1, 1);
  std::vector<float> noise(N), fadeOut = Tone(330, N, 2);
  for (float& v : noise)
    v = value(random);
  for (int i = N / 2; i < N; ++i)
    fadeOut[std::size_t(i)] *= 0.01f;
  std::vector<std::vector<float>> blocks{Tone(220, N, 5),   Tone(97, N, 3), Tone(30, N),
                                         noise,             Tone(441, N, 1, 0.5, 1200),
                                         fadeOut,           std::vector<float>(N, 0.0f),
                                         Tone(1000, N, 2)};
  std::vector<int> expected;
  for (auto const& block : blocks)
  {
    MPythonOracle oracle("tests/audio/spectral_oracle.py");
    oracle.Argument("acflag").FileArgument(RawBytes(block));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    expected.push_back(std::stoi(oracle.Output()));
  }
  MPitchFFTBase d;
  d.InitializePitchDetector(0.5, Rate, N);
  for (int round = 0; round < 24; ++round)
  {
    std::size_t const k = std::size_t(round * 5 % 8);
    int const lag = d.GetFundamentalUsingAutoCorrelation(N, blocks[k].data());
    EXPECT_EQ(lag, expected[k]) << "block " << k << ", round " << round;
    EXPECT_EQ(d.EstimateBin, lag > 0 ? N / lag : -1) << "block " << k;
  }
}

TEST(MPitchDetector, AgreesWithAubiosYinOnSyntheticTones)
{
  struct Case
  {
    double f;
    int harmonics;
  };
  for (Case c : {Case{110, 1}, Case{196, 4}, Case{261.63, 8}, Case{440, 3}, Case{587.33, 1}})
  {
    std::vector<float> x = Tone(c.f, 44100, c.harmonics);
    Streamed d(2048, MPitchDetectionMode::Robust);
    d.Detector.HarmonicsCount = 8;
    double const ours = d.Run(x).back();
    double const yin = Yin(x);
    EXPECT_NEAR(ours, c.f, c.f * 0.01) << c.f;
    EXPECT_NEAR(ours, yin, yin * 0.02) << "against yin at " << c.f;
  }
}

TEST(MPitchDetector, AnAutocorrelationEstimateAt500HzOrMoreIsDiscarded)
{
  MPitchFFTBase d;
  d.InitializePitchDetector(0.5, Rate, 1024);
  for (int k = 0; k < 512; ++k)
    d.BinFrequencies[k] = k * Rate / 1024;
  std::vector<float> high = Tone(800, 1024), low = Tone(200, 1024);
  EXPECT_EQ(d.GetFundamentalUsingAutoCorrelation(1024, high.data()), -1);
  EXPECT_FALSE(d.AutocorrelationValid);
  EXPECT_EQ(d.EstimateBin, -1);
  EXPECT_GT(d.GetFundamentalUsingAutoCorrelation(1024, low.data()), 0);
  EXPECT_TRUE(d.AutocorrelationValid);
  EXPECT_NEAR(d.EstimateBin, 200 * 1024 / Rate, 1);
}

namespace
{
  // A detector of N = 128 whose magnitudes and frequencies the test writes itself.
  struct Manual : MPitchFFTBase
  {
    Manual()
    {
      InitializePitchDetector(0.5, Rate, 128);
      LowestBin = 1;
      HighestBin = 64;
      MaximumFrequency = 20000;
      for (int k = 0; k < 64; ++k)
        BinFrequencies[k] = k * BinWidth;
    }
    void Peak(int bin, float magnitude, double frequency)
    {
      for (float& m : Magnitudes)
        m = 0;
      Magnitudes[bin] = magnitude;
      BinFrequencies[bin] = frequency;
      PeakMagnitude = magnitude;
    }
  };
} // namespace

TEST(MPitchDetector, SpectrumMethodTakesALowerBinOnlyFromBin4)
{
  Manual d;
  d.Magnitudes[4] = 100;
  d.Magnitudes[3] = 20; // at least 10 % beside half the bin
  d.Magnitudes[2] = 0.5f;
  EXPECT_EQ(d.GetFundamentalFromMagnitudes(), 3);
  Manual e;
  e.Magnitudes[3] = 100;
  e.Magnitudes[2] = 0.5f;
  e.Magnitudes[1] = 0.2f;
  EXPECT_EQ(e.GetFundamentalFromMagnitudes(), 3) << "a bin below 4 is never divided";
  Manual quiet;
  quiet.Magnitudes[10] = 0.9f;
  EXPECT_EQ(quiet.GetFundamentalFromMagnitudes(), -1) << "nothing reaches 1";
}

TEST(MPitchDetector, StabilisationSwitchesOnTheThirdFollowingBlock)
{
  Manual d;
  d.Mode = MPitchDetectionMode::LoudestFrequency;
  d.StabilizationTime = 3 * 64 / Rate;
  d.UpdateStabilization();
  ASSERT_EQ(d.StabilizationCount, 3);
  std::vector<double> pitches;
  for (int block = 0; block < 12; ++block)
  {
    bool jumped = block >= 6;
    d.Peak(jumped ? 30 : 20, 100, jumped ? 30 * d.BinWidth + block : 20 * d.BinWidth);
    d.ProcessPitchDetector(nullptr);
    pitches.push_back(d.Pitch);
  }
  EXPECT_EQ(pitches[2], -1.0);
  EXPECT_EQ(pitches[3], 20 * d.BinWidth) << "the first pitch after the jump to it and three steady blocks";
  EXPECT_EQ(pitches[8], 20 * d.BinWidth);
  EXPECT_EQ(pitches[9], 30 * d.BinWidth + 9) << "the third block following the jump";
}

TEST(MPitchDetector, SpeedBoundsTheStep)
{
  Manual d;
  d.Mode = MPitchDetectionMode::LoudestFrequency;
  d.Speed = 0.75;
  d.UpdateSpeed();
  ASSERT_TRUE(d.SpeedLimiting);
  double const step = 64 * (20 * std::pow(0.75, 4) + 0.01) / Rate;
  EXPECT_DOUBLE_EQ(d.SpeedStep, step);
  d.Peak(10, 100, 440);
  d.ProcessPitchDetector(nullptr);
  EXPECT_EQ(d.Pitch, 440.0) << "the first pitch is not limited";
  d.Peak(20, 100, 880);
  d.ProcessPitchDetector(nullptr);
  EXPECT_NEAR(std::log10(d.Pitch) - std::log10(440.0), step, 1e-12);
}

TEST(MPitchDetector, LevelGateAndUnknownModes)
{
  Manual d;
  d.Mode = MPitchDetectionMode::LoudestFrequency;
  d.LevelThreshold = 0.001;
  d.Peak(10, float(0.001 * 64 * 0.99), 440);
  d.ProcessPitchDetector(nullptr);
  EXPECT_EQ(d.Pitch, -1.0) << "below 0.001·N/2";
  d.Peak(10, float(0.001 * 64 * 1.01), 440);
  d.ProcessPitchDetector(nullptr);
  EXPECT_EQ(d.Pitch, 440.0);
  d.LevelThreshold = -1;
  d.Peak(10, 1e-9f, 300);
  d.ProcessPitchDetector(nullptr);
  EXPECT_EQ(d.Pitch, 300.0) << "no gate by default";
  for (int mode : {3, 7, -1})
  {
    d.Mode = MPitchDetectionMode::Enum(mode);
    d.Peak(12, 100, 500);
    d.ProcessPitchDetector(nullptr);
    EXPECT_EQ(d.Pitch, 300.0) << mode;
  }
}

TEST(MPitchDetector, HarmonicsAverageIntoTheMedian)
{
  Manual d;
  d.HarmonicsCount = 3;
  for (float& m : d.Magnitudes)
    m = 0;
  d.Magnitudes[5] = 100;
  d.Magnitudes[10] = 50;
  d.Magnitudes[15] = 40;
  d.Magnitudes[20] = 5; // below 10 % of the fundamental: left out
  d.BinFrequencies[5] = 100;
  d.BinFrequencies[10] = 2 * 103;
  d.BinFrequencies[15] = 3 * 104;
  d.BinFrequencies[20] = 4 * 101;
  d.UpdatePitch(5);
  EXPECT_EQ(d.Pitch, 103.0) << "median of 100, 103 and 104";
  EXPECT_EQ(d.FundamentalBin, 5);
}

// The analysis in two steps (phases and magnitudes, then the frequencies of listed bins) leaves every bit the one-step
// analysis gives: the listed bins' frequencies, the phases (read through the pointer taken before the second step,
// which hands them on as the previous phases), previous phases, magnitudes and the peak, frame after frame, with the
// octave products, through a silent frame and a frame with non-finite bins, and for bins listed in any order with
// repeats. Both give the separate phase and magnitude kernels' bits, and keep bin 0's phase.
TEST(MPitchDetector, TheTwoStepAnalysisHasTheOneStepBits)
{
  auto bits = [](auto const& list) {
    return std::vector<unsigned char>(reinterpret_cast<unsigned char const*>(list.GetData()),
                                      reinterpret_cast<unsigned char const*>(list.GetData() + list.GetCount()));
  };
  for (int products : {0, 2})
    for (int n : {16, 2048})
    {
      MPitchFFTBase one, two;
      for (MPitchFFTBase* d : {&one, &two})
      {
        d->InitializePitchDetector(0.75, 48000, n);
        d->ProductCount = products;
        d->Phases[0] = 0.25f; // no analysis from bin 1 on writes it
      }
      std::mt19937 random(n + products);
      std::uniform_real_distribution<float> value(-30.0f, 30.0f);
      std::uniform_int_distribution<int> bin(1, n / 2 - 1);
      std::vector<float> spectrum(static_cast<std::size_t>(n));
      for (int frame = 0; frame < 40; ++frame)
      {
        SCOPED_TRACE(testing::Message() << "N " << n << ", products " << products << ", frame " << frame);
        for (float& x : spectrum)
          x = frame == 5 ? 0.0f : value(random);
        if (frame == 9)
        {
          spectrum[6] = std::numeric_limits<float>::infinity();
          spectrum[9] = std::numeric_limits<float>::quiet_NaN();
        }
        std::vector<int> listed;
        for (int i = 0; i < n / 8; ++i)
          listed.push_back(bin(random));
        one.ProcessFFTBinAnalysis(spectrum.data(), 1, n);
        two.ProcessFFTBinAnalysisDeferred(spectrum.data());
        float const* const phases = two.Phases.GetData();
        two.FinishBinFrequencies(listed.data(), int(listed.size()));
        for (int k : listed)
          ASSERT_EQ(std::memcmp(&one.BinFrequencies[k], &two.BinFrequencies[k], sizeof(double)), 0) << "bin " << k;
        EXPECT_EQ(std::memcmp(one.Phases.GetData() + 1, phases + 1, sizeof(float) * std::size_t(n / 2 - 1)), 0);
        EXPECT_EQ(std::memcmp(one.Phases.GetData(), two.Phases.GetData(), sizeof(float)), 0) << "bin 0";
        EXPECT_EQ(bits(one.PreviousPhases), bits(two.PreviousPhases));
        EXPECT_EQ(bits(one.Magnitudes), bits(two.Magnitudes));
        EXPECT_EQ(std::memcmp(&one.PeakMagnitude, &two.PeakMagnitude, sizeof(float)), 0);
        std::vector<float> phase(std::size_t(n / 2), 0.25f), magnitude(std::size_t(n / 2));
        MArray_Phase_FloatPtr(spectrum.data() + 2, phase.data() + 1, n / 2 - 1);
        MArray_Magnitude_FloatPtr(spectrum.data(), magnitude.data(), n / 2);
        EXPECT_EQ(std::memcmp(one.Phases.GetData(), phase.data(), phase.size() * sizeof(float)), 0);
        if (products == 0)
        {
          EXPECT_EQ(std::memcmp(one.Magnitudes.GetData(), magnitude.data(), magnitude.size() * sizeof(float)), 0);
        }
      }
    }
}

// The decision's analysis leaves the magnitudes the decision does not read (Robust with a valid autocorrelation:
// those from bin 2·HighestBin + 2 on) unformed and takes the peak from the squares: the peak, phases, frequencies and
// read magnitudes keep the one-step bits, near ties and non-finite or tiny parts included; other modes form all.
TEST(MPitchDetector, TheDecisionsAnalysisHasTheOneStepBitsWhereTheDecisionReads)
{
  constexpr int N = 2048, E = N / 2;
  float const inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case
  {
    char const* name;
    float scale;            // of the random parts
    int bin;                // a planted peak (−1: none)
    float re, im;           // its parts
    int twin;               // a second bin with parts nudged by a unit of 2^−23 (−1: none)
  };
  Case const cases[] = {
      {"random", 30.0f, -1, 0, 0, -1},
      {"peak above the read bins", 1.0f, 500, 300.0f, -200.0f, -1},
      {"near tie in two groups", 1.0f, 301, 1000.0f, 0.0f, 612},
      {"near tie in one group", 1.0f, 400, 700.0f, 700.0f, 402},
      {"peak below the read bins", 1.0f, 20, 500.0f, 0.0f, -1},
      {"last bin", 1.0f, E - 1, 0.0f, 90.0f, -1},
      {"infinite part", 1.0f, 700, inf, 0.0f, -1},
      {"NaN part", 1.0f, 33, nan, 1.0f, -1},
      {"squares below float's range", 1e-20f, -1, 0, 0, -1},
      {"silence", 0.0f, -1, 0, 0, -1},
  };
  auto same = [](void const* a, void const* b, std::size_t n) { return std::memcmp(a, b, n) == 0; };
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (MPitchDetectionMode::Enum mode : {MPitchDetectionMode::Robust, MPitchDetectionMode::Spectrum})
    for (bool valid : {true, false})
    {
      MPitchFFTBase one, two;
      for (MPitchFFTBase* d : {&one, &two})
      {
        d->MaximumFrequency = 1000;
        d->MinimumFrequency = 50;
        d->Mode = mode;
        d->InitializePitchDetector(0.75, 48000, N);
      }
      int const read = 2 * one.HighestBin + 2;
      ASSERT_LT(read, 300);
      bool const lowOnly = mode == MPitchDetectionMode::Robust && valid;
      std::vector<float> spectrum(static_cast<std::size_t>(N));
      for (Case const& c : cases)
      {
        SCOPED_TRACE(testing::Message() << c.name << ", mode " << int(mode) << ", valid " << valid);
        for (float& x : spectrum)
          x = c.scale * value(random);
        if (c.bin >= 0)
        {
          spectrum[std::size_t(2 * c.bin)] = c.re;
          spectrum[std::size_t(2 * c.bin + 1)] = c.im;
        }
        if (c.twin >= 0)
        {
          spectrum[std::size_t(2 * c.twin)] = c.re * (1.0f + 0x1p-23f);
          spectrum[std::size_t(2 * c.twin + 1)] = c.im;
        }
        one.AutocorrelationValid = two.AutocorrelationValid = valid;
        one.ProcessFFTBinAnalysis(spectrum.data(), one.LowestBin, one.HighestBin);
        two.ProcessFFTBinAnalysisForDecision(spectrum.data(), two.LowestBin, two.HighestBin);
        EXPECT_TRUE(same(&one.PeakMagnitude, &two.PeakMagnitude, sizeof(float)))
            << one.PeakMagnitude << " " << two.PeakMagnitude;
        EXPECT_TRUE(same(one.Magnitudes.GetData(), two.Magnitudes.GetData(),
                         sizeof(float) * std::size_t(lowOnly ? read : E)));
        EXPECT_TRUE(same(one.Phases.GetData(), two.Phases.GetData(), sizeof(float) * E));
        EXPECT_TRUE(same(one.BinFrequencies.GetData(), two.BinFrequencies.GetData(), sizeof(double) * E));
        EXPECT_TRUE(same(one.PreviousPhases.GetData(), two.PreviousPhases.GetData(), sizeof(float) * E));
        one.EstimateBin = two.EstimateBin = 30;
        one.ProcessPitchDetector(spectrum.data());
        two.ProcessPitchDetector(spectrum.data());
        EXPECT_TRUE(same(&one.Pitch, &two.Pitch, sizeof(double)));
        EXPECT_EQ(one.EstimateBin, two.EstimateBin);
      }
    }
}

// The listed bins' frequencies go two at a time with the wrap in lanes: an odd count's last bin, and phase
// differences beyond the lanes' range (|d|/π from 2^30 up to the int range the element form truncates to,
// infinities, NaN) or at their edges (±0, ±π, odd multiples of π) get the element form's bits,
// (k + wrap(d)/advance)·width with a non-finite d read as 0.
TEST(MPitchDetector, ListedFrequenciesHaveTheElementFormsBitsForEveryPhaseDifference)
{
  constexpr double Pi = 3.141592653589793;
  double const inf = std::numeric_limits<double>::infinity();
  std::vector<double> const previous = {0.0,   -0.0,   Pi,    -Pi,  3 * Pi, -5 * Pi, 1e3,          -1e3,
                                        3.2e9, -3.2e9, 3.5e9, -6e9, inf,    -inf,    std::nan(""), 1e-300,
                                        0.5,   -2.5,   7.0,   -7.0, 1e9,    -1e9};
  int const n = 64;
  MPitchFFTBase d;
  d.InitializePitchDetector(0.75, 48000, n);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-3.0f, 3.0f);
  std::vector<float> spectrum(static_cast<std::size_t>(n));
  for (float& x : spectrum)
    x = value(random);
  for (std::vector<int> const& listed :
       {std::vector<int>{5}, std::vector<int>{3, 9, 1},
        std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}})
  {
    for (int k = 1; k < n / 2; ++k)
      d.PreviousPhases[k] = float(previous[std::size_t(k) % previous.size()]);
    std::vector<double> const before(d.PreviousPhases.GetData(), d.PreviousPhases.GetData() + n / 2);
    d.ProcessFFTBinAnalysisDeferred(spectrum.data());
    d.FinishBinFrequencies(listed.data(), int(listed.size()));
    double const advance = d.PhaseAdvancePerBin;
    // The frame's phases are the previous ones from here on.
    for (int k : listed)
    {
      double const raw = d.PreviousPhases[k] - (before[std::size_t(k)] + advance * k);
      double const x = std::fabs(raw) <= 1.7976931348623157e308 ? raw : 0.0;
      int const m = (int(std::fabs(x) * (1.0 / Pi)) + 1) / 2;
      double const wrapped = x - 2 * Pi * double(m) * (x < 0 ? -1 : 1);
      double const expected = (k + wrapped * (1.0 / advance)) * d.BinWidth;
      EXPECT_EQ(std::memcmp(&expected, &d.BinFrequencies[k], sizeof(double)), 0)
          << "bin " << k << " of " << listed.size() << ", previous phase " << before[std::size_t(k)];
    }
  }
}

// A deferred analysis that forms the phases below a bin only (rounded up to a multiple of 8), and more of them
// later, keeps the one-step bits wherever they are read: every magnitude and the peak, the phases formed and the
// listed frequencies below them; an analysis that reads older phases beyond them (a one-step frame, a deferred frame
// forming more, non-finite pairs among the held ones) reads what the one-step frames left.
TEST(MPitchDetector, APartialPhasePassKeepsTheOneStepBitsWhereTheyAreRead)
{
  struct Frame
  {
    int phaseEnd;  // of the deferred analysis; 0: a one-step analysis of bins 1 .. N/2 − 1
    int extendTo;  // ExtendPhases after it (0: none)
    bool odd;      // non-finite pairs high in the frame
  };
  int const all = 1 << 30;
  Frame const frames[] = {{856, 900, false}, {100, 0, false}, {856, 0, true}, {0, 0, false},  {856, 856, false},
                          {all, 0, false},   {500, 700, false}, {0, 0, false}, {857, 870, true}, {all, 0, false},
                          {8, 9, false},     {1, 0, false},    {856, 1024, false}, {0, 0, false}};
  auto same = [](void const* a, void const* b, std::size_t n) { return std::memcmp(a, b, n) == 0; };
  for (int n : {64, 2048})
  {
    int const e = n / 2;
    MPitchFFTBase one, two;
    for (MPitchFFTBase* d : {&one, &two})
      d->InitializePitchDetector(0.75, 48000, n);
    std::mt19937 random(n);
    std::uniform_real_distribution<float> value(-30.0f, 30.0f);
    std::vector<float> spectrum(static_cast<std::size_t>(n));
    int index = 0;
    for (Frame const& f : frames)
    {
      SCOPED_TRACE(testing::Message() << "N " << n << ", frame " << index++);
      for (float& x : spectrum)
        x = value(random);
      if (f.odd)
      {
        spectrum[std::size_t(n - 6)] = std::numeric_limits<float>::infinity();
        spectrum[std::size_t(n - 11)] = std::numeric_limits<float>::quiet_NaN();
      }
      one.ProcessFFTBinAnalysis(spectrum.data(), 1, n);
      if (f.phaseEnd == 0)
      {
        two.ProcessFFTBinAnalysis(spectrum.data(), 1, n);
        EXPECT_TRUE(same(one.Phases.GetData(), two.Phases.GetData(), sizeof(float) * std::size_t(e)));
        EXPECT_TRUE(same(one.PreviousPhases.GetData(), two.PreviousPhases.GetData(), sizeof(float) * std::size_t(e)));
        EXPECT_TRUE(same(one.BinFrequencies.GetData(), two.BinFrequencies.GetData(), sizeof(double) * std::size_t(e)));
      }
      else
      {
        int const formed = std::min(e, (std::min(f.phaseEnd, e) + 7) & ~7);
        int const end = std::max(formed, std::min(f.extendTo, e));
        two.ProcessFFTBinAnalysisDeferred(spectrum.data(), f.phaseEnd);
        float const* const phases = two.Phases.GetData();
        if (f.extendTo > 0)
          two.ExtendPhases(spectrum.data(), f.extendTo);
        std::vector<int> listed;
        for (int k = 1; k < formed; k += 3)
          listed.push_back(k);
        two.FinishBinFrequencies(listed.data(), int(listed.size()));
        EXPECT_TRUE(same(one.Phases.GetData() + 1, phases + 1, sizeof(float) * std::size_t(end - 1)));
        for (int k : listed)
          ASSERT_TRUE(same(&one.BinFrequencies[k], &two.BinFrequencies[k], sizeof(double))) << "bin " << k;
      }
      EXPECT_TRUE(same(one.Magnitudes.GetData(), two.Magnitudes.GetData(), sizeof(float) * std::size_t(e)));
      EXPECT_TRUE(same(&one.PeakMagnitude, &two.PeakMagnitude, sizeof(float)));
    }
  }
}

// From FirstBinAbove(f) on, the listed-bin frequencies lie above f for phases anywhere within ±π and non-finite
// ones; the bin below it is not that far (its lowest estimate is f or lower). Geometries where no bin is one give N/2.
TEST(MPitchDetector, FromTheFirstBinAboveAFrequencyNoPhasesBringAPeakBelowIt)
{
  float const pi = 3.14159274f, inf = std::numeric_limits<float>::infinity();
  std::vector<float> const phases = {0.0f,  -0.0f, pi,    -pi,   3.14159250f, -3.14159250f, 1.0f, -1.0f,
                                     1e-30f, 2.5f, -2.5f, inf,   -inf,        std::numeric_limits<float>::quiet_NaN()};
  struct Geometry
  {
    int n;
    double overlap, rate, frequency;
  };
  for (Geometry const g : {Geometry{2048, 0.75, 48000, 20000}, Geometry{1024, 0.75, 44100, 20000},
                           Geometry{4096, 0.75, 96000, 20000}, Geometry{2048, 0.5, 48000, 20000},
                           Geometry{2048, 0.875, 48000, 20000}, Geometry{1024, 0.75, 48000, 5000}})
  {
    SCOPED_TRACE(testing::Message() << "N " << g.n << ", overlap " << g.overlap << ", rate " << g.rate);
    MPitchFFTBase d;
    d.InitializePitchDetector(g.overlap, g.rate, g.n);
    int const e = g.n / 2;
    int const from = d.FirstBinAbove(g.frequency);
    ASSERT_GT(from, 1);
    ASSERT_LT(from, e);
    std::vector<int> bins = {from - 1, from, from + 1, e - 1, from, from - 1, from, from + 2};
    for (float x : phases)
      for (float p : phases)
      {
        std::vector<float> current(std::size_t(e), x), previous(std::size_t(e), p);
        std::vector<double> frequency(std::size_t(e), 0.0);
        MArray_PeakFrequencies_FloatPtr(current.data(), previous.data(), frequency.data(), bins.data(),
                                        int(bins.size()), d.PhaseAdvancePerBin, d.BinWidth);
        for (int k : bins)
          if (k >= from)
          {
            EXPECT_GT(frequency[std::size_t(k)], g.frequency) << "bin " << k << ", phases " << x << " " << p;
          }
      }
    EXPECT_LE((from - 1 - 3.141592653589793 / d.PhaseAdvancePerBin) * d.BinWidth, g.frequency);
  }
  MPitchFFTBase d;
  d.InitializePitchDetector(0.75, 48000, 512);
  EXPECT_EQ(d.FirstBinAbove(30000.0), 256);
  EXPECT_EQ(d.FirstBinAbove(std::nan("")), 256);
}

TEST(MPitchDetector, BlocksAllocateNothingAfterSetUp)
{
  Streamed d(2048, MPitchDetectionMode::Robust);
  d.Detector.HarmonicsCount = 8;
  d.Detector.ProductCount = 1;
  std::vector<float> x = Tone(220, 20000, 8);
  d.Process(x.data(), 4096); // the scratch pools hold their blocks from here on
  MAllocationCounter counter;
  for (int at = 4096; at + 500 <= 20000; at += 500)
    d.Process(x.data() + at, 500);
  EXPECT_EQ(counter.GetCount(), 0);
}

// Plucked strings from E2 to C6 made by sox read within 10 cents in both modes at N = 2048 (the spectrum method took
// an E2 for 39 Hz before its sub-harmonic check asked for a partial of the lower bin's own); aubio's yin on the same
// file is printed beside on failure.
TEST(MPitchDetector, SoxPlucksFromE2ToC6ReadWithinTenCents)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "oracle python not configured";
  struct Note
  {
    char const* name;
    double hz;
  } const notes[] = {{"E2", 82.4069}, {"A2", 110.0}, {"D3", 146.832}, {"G3", 195.998}, {"B3", 246.942},
                     {"E4", 329.628}, {"A4", 440.0}, {"E5", 659.255}, {"C6", 1046.50}};
  for (Note const& note : notes)
  {
    MPythonOracle pluck("tests/audio/spectral_oracle.py");
    pluck.Argument("pluck").Argument(note.name).Argument(std::to_string(int(Rate)));
    ASSERT_TRUE(pluck.Run()) << pluck.Error();
    std::vector<float> const x = MOracleFormat::FromRawBytes<float>(pluck.Output());
    ASSERT_GT(x.size(), 40000u) << note.name;
    for (auto mode : {MPitchDetectionMode::Robust, MPitchDetectionMode::Spectrum})
    {
      Streamed d(2048, mode, 2000);
      std::vector<double> pitches = d.Run(x);
      // After the first 4096 samples, two of the analysis blocks, the attack has left the window.
      pitches.erase(pitches.begin(), pitches.begin() + 16);
      std::sort(pitches.begin(), pitches.end());
      double const median = pitches[pitches.size() / 2];
      int gross = 0;
      for (double p : pitches)
        gross += std::fabs(1200 * std::log2(std::max(p, 1.0) / note.hz)) > 50 ? 1 : 0;
      double const cents = 1200 * std::log2(std::max(median, 1.0) / note.hz);
      EXPECT_LT(std::fabs(cents), 10.0) << note.name << " mode " << int(mode) << ": " << median << " Hz, aubio's yin "
                                        << Yin(x) << " Hz";
      EXPECT_EQ(gross, 0) << note.name << " mode " << int(mode) << ": " << gross << " of " << pitches.size()
                          << " blocks more than 50 cents off";
    }
  }
}

// Voices from espeak-ng held on one pitch (about 91 to 391 Hz, an all-voiced sentence): over the blocks whose window
// lies inside the voiced span, the median error in cents and the share of gross errors (more than 20 % off) are
// printed beside those of aubio's yin on the same file with the same window and hop. Both modes hold the median
// within 10 cents; the robust mode keeps gross errors to aubio's level, the spectrum method (peaks of one frame) jumps
// to octaves and sub-harmonics in about a fifth of a 391 Hz voice's frames, bounded here against getting worse.
TEST(MPitchDetector, MonotoneVoicesBesideAubiosYin)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "oracle python not configured";
  constexpr int Size = 2048, Hop = 256;
  struct Error
  {
    double medianCents;
    double grossShare;
  };
  // `track[j]` is the pitch after the block ending at sample (j + 1) * Hop.
  auto measure = [](std::vector<double> const& track, double truth, double start, double end)
  {
    std::vector<double> cents;
    int gross = 0;
    for (std::size_t j = 0; j < track.size(); ++j)
    {
      double const last = double((j + 1) * Hop);
      if (last - Size < start || last > end)
        continue;
      double const c = 1200 * std::log2(std::max(track[j], 1.0) / truth);
      gross += std::fabs(track[j] / truth - 1) > 0.2 ? 1 : 0;
      cents.push_back(std::fabs(c));
    }
    EXPECT_GT(cents.size(), 100u);
    std::sort(cents.begin(), cents.end());
    if (cents.empty())
      return Error{1e9, 1.0};
    return Error{cents[cents.size() / 2], double(gross) / double(cents.size())};
  };
  for (int setting : {100, 160, 260, 400})
  {
    MPythonOracle voice("tests/audio/spectral_oracle.py");
    voice.Argument("voice").Argument(std::to_string(setting)).Argument(std::to_string(int(Rate)));
    ASSERT_TRUE(voice.Run()) << voice.Error();
    std::vector<double> const made = MOracleFormat::FromRawBytes<double>(voice.Output());
    ASSERT_GT(made.size(), 40003u) << setting;
    double const truth = made[0], start = made[1], end = made[2];
    std::vector<float> const x(made.begin() + 3, made.end());

    MPythonOracle yin("tests/audio/spectral_oracle.py");
    yin.Argument("yintrack").Argument(std::to_string(int(Rate))).Argument(std::to_string(Size));
    yin.Argument(std::to_string(Hop)).FileArgument(RawBytes(x));
    ASSERT_TRUE(yin.Run()) << yin.Error();
    Error const aubio = measure(MOracleFormat::FromRawBytes<double>(yin.Output()), truth, start, end);

    for (auto mode : {MPitchDetectionMode::Robust, MPitchDetectionMode::Spectrum})
    {
      Streamed d(Size, mode);
      std::vector<float> const whole(x.begin(), x.begin() + std::ptrdiff_t(x.size() / Hop * Hop));
      Error const ours = measure(d.Run(whole, Hop), truth, start, end);
      std::printf("voice at %.2f Hz, mode %d: median error %.2f cents, gross errors %.1f %%; aubio's yin %.2f cents, "
                  "%.1f %%\n",
                  truth, int(mode), ours.medianCents, 100 * ours.grossShare, aubio.medianCents, 100 * aubio.grossShare);
      EXPECT_LT(ours.medianCents, 10.0) << truth << " Hz, mode " << int(mode);
      EXPECT_LE(ours.grossShare, mode == MPitchDetectionMode::Robust ? std::max(aubio.grossShare, 0.03) : 0.3)
          << truth << " Hz, mode " << int(mode);
    }
  }
}
