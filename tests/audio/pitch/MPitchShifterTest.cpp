// Pitch shifting: peaks and regions, the spectral envelope, regions reproduced in place at ratio 1, silent frames
// from too small ratios and walks ending at the top, phases restarting after silence, the pitch-aware kill and keep,
// formant correction, and a whole shifter moving a tone without allocating.
#include "audio/pitch/MPitchShifter.h"

#include "audio/spectral/MSpectralUtils.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
  constexpr double Rate = 44100;
  constexpr int N = 1024;

  // The windowed spectrum of a sum of sines (Hz, amplitude), as the processor hands it to its hook.
  std::vector<float> Spectrum(std::vector<std::pair<double, double>> const& sines, double scale = 1)
  {
    MSignalWindow<float> window;
    window.Initialize(N, MSignalWindowType::Hann, true);
    std::vector<float> x(N);
    for (int i = 0; i < N; ++i)
    {
      double v = 0;
      for (auto [f, a] : sines)
        v += a * std::sin(2 * M_PI * f * i / Rate);
      x[std::size_t(i)] = float(scale * v) * window[i];
    }
    MFFT<float> fft;
    fft.SetSize(N);
    fft.Forward(x.data());
    return x;
  }

  struct Transformer : MFrequencyTransformer
  {
    Transformer() { Initialize(0.75, Rate, N); }
    // The per-frame analysis of the frame processor.
    void Analyse(std::vector<float> const& spectrum)
    {
      ProcessFFTBinAnalysis(spectrum.data(), 1, N);
      PeakCount =
          MSpectralUtils::DetectPeaks(Magnitudes.GetData(), N / 2, Peaks.GetData(), RegionBounds.GetData(), N / 2);
      MSpectralUtils::GenerateSpectralEnvelope(Envelope.GetData(), Magnitudes.GetData(), N / 2, Rate);
    }
    std::vector<float> Shift(double ratio, Voice& voice, double keep = 0, double formantShift = 1)
    {
      std::vector<float> out(N, 7.0f);
      if (keep == 0 && formantShift == 1)
        SynthesizePitchShiftT(ratio, 1, 0, 1, voice, out.data(), MBoolValue<0>(), 0);
      else
        SynthesizePitchShiftT(ratio, 1, keep, formantShift, voice, out.data(), MBoolValue<1>(), 0);
      return out;
    }
  };

  double Magnitude(std::vector<float> const& s, int k)
  {
    return std::hypot(double(s[std::size_t(2 * k)]), double(s[std::size_t(2 * k + 1)]));
  }
} // namespace

TEST(MSpectralUtils, PeaksAndRegions)
{
  for (int n = 0; n < 5; ++n)
  {
    float m[5] = {0, 1, 9, 1, 0};
    int peaks[5], bounds[6] = {-1, -1, -1, -1, -1, -1};
    EXPECT_EQ(MSpectralUtils::DetectPeaks(m, n, peaks, bounds, 10), 0) << n;
    EXPECT_EQ(bounds[0], n);
    EXPECT_EQ(MSpectralUtils::DetectPeaks(m, n, peaks, nullptr, 10), 0);
  }
  //              0  1  2  3  4  5  6  7  8  9 10 11
  float m[12] = {0, 1, 5, 1, 0, 2, 3, 8, 3, 3, 9, 1};
  int peaks[12], bounds[13];
  // 10 is not a peak: it needs two neighbours on each side.
  EXPECT_EQ(MSpectralUtils::DetectPeaks(m, 12, peaks, bounds, 12), 2);
  EXPECT_EQ(peaks[0], 2);
  EXPECT_EQ(peaks[1], 7);
  EXPECT_EQ(bounds[0], 1);
  EXPECT_EQ(bounds[1], 4) << "the quietest bin between the peaks";
  EXPECT_EQ(bounds[2], 12);
  EXPECT_EQ(MSpectralUtils::DetectPeaks(m, 12, peaks, bounds, 1), 1) << "limited";
  EXPECT_EQ(bounds[1], 12);
}

// Peaks found four bins at a time are those of the plain definition, in order, for noise with plateaus, ties and
// NaNs, at every length around the group size and with limits that stop the search inside a group.
TEST(MSpectralUtils, PeaksFollowThePlainDefinition)
{
  std::mt19937 random(3);
  std::uniform_int_distribution<int> level(0, 6);
  for (int n : {5, 6, 7, 8, 9, 10, 11, 12, 13, 31, 64, 257})
    for (int limit : {1, 2, 3, 5, 1000})
    {
      std::vector<float> m(static_cast<std::size_t>(n));
      for (float& x : m)
        x = float(level(random));
      m[std::size_t(n / 2)] = std::numeric_limits<float>::quiet_NaN();
      std::vector<int> expected;
      for (int j = 2; j <= n - 3 && int(expected.size()) < std::min(limit, n); ++j)
      {
        float const c = m[std::size_t(j)];
        if (c > m[std::size_t(j - 1)] && c > m[std::size_t(j + 1)] && c > m[std::size_t(j - 2)] &&
            c > m[std::size_t(j + 2)])
          expected.push_back(j);
      }
      std::vector<int> peaks(static_cast<std::size_t>(n)), bounds(static_cast<std::size_t>(n) + 1);
      int const count = MSpectralUtils::DetectPeaks(m.data(), n, peaks.data(), bounds.data(), limit);
      ASSERT_EQ(count, int(expected.size())) << n << " " << limit;
      for (int k = 0; k < count; ++k)
        EXPECT_EQ(peaks[std::size_t(k)], expected[std::size_t(k)]) << n << " " << limit << " " << k;
      EXPECT_EQ(bounds[std::size_t(count)], n);
    }
}

// Each region bound is the first smallest magnitude strictly between two peaks (a NaN never smaller, ±0 equal), for
// gaps of every length around eight bins, ties, zeros of both signs and NaNs in the gaps, up to the array's end.
TEST(MSpectralUtils, RegionBoundsAreTheFirstSmallestBetweenPeaks)
{
  std::mt19937 random(11);
  std::uniform_int_distribution<int> gap(2, 13), level(0, 4), odd(0, 15);
  float const nan = std::numeric_limits<float>::quiet_NaN();
  for (int trial = 0; trial < 400; ++trial)
  {
    // Peaks of 100 (no gap bin reaches them), gaps of low levels.
    std::vector<float> m{1, 2};
    while (m.size() < 300)
    {
      m.push_back(100);
      for (int i = gap(random); i > 0; --i)
      {
        int const pick = odd(random);
        m.push_back(pick == 0 ? nan : pick == 1 ? -0.0f : pick == 2 ? 0.0f : float(level(random)));
      }
    }
    m.push_back(100);
    m.push_back(1);
    m.push_back(0);
    int const n = int(m.size());
    std::vector<int> peaks(std::size_t(n) + 4), bounds(std::size_t(n) + 1);
    int const count = MSpectralUtils::DetectPeaks(m.data(), n, peaks.data(), bounds.data(), n);
    ASSERT_GT(count, 20);
    EXPECT_EQ(bounds[0], 1);
    for (int k = 1; k < count; ++k)
    {
      int const a = peaks[std::size_t(k - 1)], b = peaks[std::size_t(k)];
      int expected = b;
      if (b - a >= 2)
      {
        expected = a + 1;
        for (int i = a + 2; i < b; ++i)
          if (m[std::size_t(i)] < m[std::size_t(expected)])
            expected = i;
      }
      ASSERT_EQ(bounds[std::size_t(k)], expected) << "trial " << trial << ", peaks " << a << " and " << b;
    }
    EXPECT_EQ(bounds[std::size_t(count)], n);
  }
}

TEST(MSpectralUtils, EnvelopeIsSmoothAndInPlace)
{
  std::vector<float> m(512, 0.0f), e(512), f(512);
  for (int k = 10; k < 512; k += 10)
    m[std::size_t(k)] = 100;
  MSpectralUtils::GenerateSpectralEnvelope(e.data(), m.data(), 512, Rate);
  f = m;
  MSpectralUtils::GenerateSpectralEnvelope(f.data(), f.data(), 512, Rate);
  EXPECT_EQ(e, f);
  // Between the comb's teeth the envelope stays above zero, and it is smoother than the comb.
  float lowest = 1e30f, highest = 0;
  for (int k = 20; k < 490; ++k)
  {
    lowest = std::min(lowest, e[std::size_t(k)]);
    highest = std::max(highest, e[std::size_t(k)]);
  }
  EXPECT_GT(lowest, 0.1f);
  EXPECT_LT(highest / lowest, 100.0f);
}

TEST(MFrequencyTransformer, RatioOneReproducesTheRegionsInPlace)
{
  Transformer t;
  MFrequencyTransformer::Voice voice;
  voice.Clear(N);
  std::vector<float> in = Spectrum({{440, 0.5}, {1870, 0.3}});
  t.Analyse(in);
  ASSERT_GE(t.PeakCount, 2);
  std::vector<float> out = t.Shift(1, voice);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
  for (int k = 1; k < N / 2; ++k)
    ASSERT_NEAR(Magnitude(out, k), Magnitude(in, k), 1e-3 * (1 + Magnitude(in, k))) << k;
  // Phases advance by the measured frequency of each region's peak: the peak's output phase is the expected
  // rotation over one hop from 0.
  int const p = t.Peaks[0];
  double const expected = std::remainder(t.PhaseAdvancePerBin * t.BinFrequencies[p] / t.BinWidth, 2 * M_PI);
  EXPECT_NEAR(std::remainder(voice.Phases[p] - expected, 2 * M_PI), 0, 1e-6);
}

TEST(MFrequencyTransformer, TooSmallRatiosAndTheTopEndTheWalk)
{
  Transformer t;
  MFrequencyTransformer::Voice voice;
  voice.Clear(N);
  t.Analyse(Spectrum({{440, 0.5}, {5000, 0.3}}));
  std::vector<float> silent = t.Shift(0.01, voice);
  for (int k = 1; k < N / 2; ++k)
    ASSERT_EQ(Magnitude(silent, k), 0.0) << k;
  std::vector<float> up = t.Shift(4.5, voice);
  int const p440 = t.Peaks[0];
  EXPECT_GT(Magnitude(up, int(std::lround(p440 * 4.5))), 10) << "the low peak moves";
  for (int k = int(std::lround(t.Peaks[t.PeakCount - 1] * 1.0)); k < N / 2; ++k)
    ASSERT_LT(Magnitude(up, k), 1e-3) << "regions passing N/2 end the walk: nothing above, bin " << k;
}

TEST(MFrequencyTransformer, PhasesRestartAfterASilentFrame)
{
  Transformer t;
  MFrequencyTransformer::Voice used, fresh;
  used.Clear(N);
  fresh.Clear(N);
  std::vector<float> loud = Spectrum({{700, 0.5}});
  t.Analyse(loud);
  t.Shift(1.3, used);
  t.Analyse(Spectrum({{700, 0.5}}, 1e-5)); // peak magnitude below 1
  ASSERT_LT(t.PeakMagnitude, 1.0f);
  t.Shift(1.3, used);
  EXPECT_TRUE(used.Silent);
  t.Analyse(loud);
  std::vector<float> a = t.Shift(1.3, used);
  EXPECT_FALSE(used.Silent);
  std::vector<float> b = t.Shift(1.3, fresh);
  EXPECT_EQ(a, b) << "the loud frame after silence starts from phase 0, as a fresh voice";
}

TEST(MFrequencyTransformer, KillAndKeepBelowThePitch)
{
  Transformer t;
  t.Analyse(Spectrum({{300, 0.5}, {2000, 0.5}}));
  ASSERT_GE(t.PeakCount, 2);
  int const low = t.Peaks[0];
  t.DetectPitch = true;
  t.Pitch = 1000;
  t.FundamentalBin = int(1000 / t.BinWidth);
  int high = 0;
  for (int i = 0; i < t.PeakCount; ++i)
    if (t.Peaks[i] > t.FundamentalBin)
      high = high ? high : t.Peaks[i];
  ASSERT_GT(high, 0);
  double const before = Magnitude(Spectrum({{300, 0.5}, {2000, 0.5}}), low);
  {
    MFrequencyTransformer::Voice voice;
    voice.Clear(N);
    t.KeepBelowPitch = true;
    t.KillBelowPitch = false;
    std::vector<float> out = t.Shift(1.5, voice);
    EXPECT_NEAR(Magnitude(out, low), before, before * 1e-3) << "kept in place";
    EXPECT_GT(Magnitude(out, int(std::lround(high * 1.5))), before * 0.5) << "the rest shifts";
  }
  {
    MFrequencyTransformer::Voice voice;
    voice.Clear(N);
    t.KillBelowPitch = true;
    std::vector<float> out = t.Shift(1.5, voice);
    for (int k = 1; k < t.FundamentalBin; ++k)
      ASSERT_EQ(Magnitude(out, k), 0.0) << "dropped, bin " << k;
    EXPECT_GT(Magnitude(out, int(std::lround(high * 1.5))), before * 0.5);
  }
}

TEST(MFrequencyTransformer, KeptFormantsFollowTheInputEnvelope)
{
  Transformer t;
  MFrequencyTransformer::Voice plain, kept;
  plain.Clear(N);
  kept.Clear(N);
  t.Analyse(Spectrum({{1000, 0.5}})); // one region: no other contribution competes at a destination
  std::vector<float> moved = t.Shift(1.5, plain);
  std::vector<float> held = t.Shift(1.5, kept, 1, 1);
  int checked = 0;
  for (int i = 0; i < t.PeakCount; ++i)
  {
    int const p = t.Peaks[i];
    int const d = int(std::lround(p * 1.5));
    if (d >= N / 2 || Magnitude(moved, d) < 1)
      continue;
    double const factor = std::min(double(t.Envelope[d]) / t.Envelope[p], 100.0);
    EXPECT_NEAR(Magnitude(held, d), Magnitude(moved, d) * factor, 1e-3 * Magnitude(moved, d) * factor) << p;
    ++checked;
  }
  EXPECT_GE(checked, 1);
}

TEST(MPitchShifter, MovesAToneWithoutAllocating)
{
  MPitchShifter s;
  s.Size = 2048;
  s.Actualise(Rate);
  s.ShifterVoice.Clear(2048);
  s.PitchRatio = 1.5;
  s.KeepFormants = 0;
  EXPECT_EQ(s.GetLatency(), 2048);
  int const total = 44100;
  std::vector<float> x(total), y(total);
  for (int i = 0; i < total; ++i)
    x[std::size_t(i)] = float(0.5 * std::sin(2 * M_PI * 441 * i / Rate));
  s.ProcessSamples(x.data(), y.data(), 4096); // the scratch pools take their blocks here
  {
    MAllocationCounter counter;
    for (int at = 4096; at + 512 <= total; at += 512)
      s.ProcessSamples(x.data() + at, y.data() + at, 512);
    EXPECT_EQ(counter.GetCount(), 0);
  }
  // The output's strongest frequency over its last 8192 samples.
  std::vector<float> tail(y.end() - 8192 - 512, y.end() - 512);
  MFFT<float> fft;
  fft.SetSize(8192);
  fft.Forward(tail.data());
  int best = 1;
  for (int k = 1; k < 4096; ++k)
    if (Magnitude(tail, k) > Magnitude(tail, best))
      best = k;
  EXPECT_NEAR(best * Rate / 8192, 661.5, Rate / 8192) << "441 Hz up a fifth";
}
