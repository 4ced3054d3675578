// Log-scale spectra: the frequency table, flat spectra in both regions, the cap at Nyquist, positions that follow a
// changed table, the cubic form around peaks, and a numpy model of the whole map.

#include "audio/SignalToolsOracle.h"
#include "audio/spectral/MLogScaleConvertor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The maximum is reached at the last index, so point i sits at min·(max/min)^(i/(count−1)): with 4
// points from 10 to 10000 the ratio is 1000^(1/3) = 10, giving 10, 100, 1000 and 10000.
TEST(MLogScaleConvertor, FrequencyTableIsLogSpaced)
{
  MLogScaleFrequencyConvertor<float> table;
  EXPECT_TRUE(table.Initialize(4, 10, 10000));
  EXPECT_FLOAT_EQ(table.GetFrequencies()[0], 10.0f);
  EXPECT_FLOAT_EQ(table.GetFrequencies()[1], 100.0f);
  EXPECT_FLOAT_EQ(table.GetFrequencies()[3], 10000.0f);
  // The density is the point count over the decades, 4 / log10(1000) = 4/3, not the 3 intervals
  // over 3 decades.
  EXPECT_NEAR(table.GetPointsPerDecade(), 4.0 / 3, 1e-12);
  // The sum rounds to the next double above 10000, so false here shows that a range differing by
  // rounding alone counts as unchanged.
  EXPECT_FALSE(table.Initialize(4, 10, 10000 + 1e-12));
  EXPECT_TRUE(table.Initialize(1, 50, 5000));
  EXPECT_EQ(table.GetCount(), 1);
  EXPECT_FLOAT_EQ(table.GetFrequencies()[0], 50.0f) << "a one-point table is its minimum";
}

// Neighbouring points differ by a factor of 1000^(1/511), about 1.0136, while bins are 48000/4096
// = 11.7 Hz apart. Up to roughly 860 Hz the points are therefore closer together than the bins,
// and above it they skip bins. A flat input must come out unchanged whichever way a point is
// formed.
TEST(MLogScaleConvertor, FlatSpectrumGivesItsValueInBothRegions)
{
  int const n = 4096;
  std::vector<float> flat(n / 2 + 1, 0.37f), out(512);
  for (bool maximum : {false, true})
    for (bool linear : {false, true})
    {
      MLogScaleConvertor<float> c;
      c.Initialize(n, 512, 48000, 20, 20000);
      // Both bounds are needed: with a dense count of 0 or 512 one of the two regions would go
      // untested and the loop below would still pass.
      ASSERT_GT(c.GetDenseCount(), 10);
      ASSERT_LT(c.GetDenseCount(), 512);
      c.ConvertMagnitudes<float, float>(flat.data(), out.data(), maximum, linear);
      for (int i = 0; i < 512; ++i)
        ASSERT_NEAR(out[std::size_t(i)], 0.37f, 1e-6) << i;
    }
}

TEST(MLogScaleConvertor, PointsAboveNyquistAreZeroFromTheSecondCappedPoint)
{
  int const n = 1024;
  std::vector<float> flat(n / 2 + 1, 1.0f), out(300);
  MLogScaleConvertor<float> c;
  c.Initialize(n, 300, 22050, 20, 40000);
  float const* f = c.GetFrequencyTable().GetFrequencies();
  int firstCapped = 0;
  // The table ends at 40000, so the search stops before the end of the array. The 1 Hz margin
  // keeps float rounding from pushing a point at the cap past the test. Here point 248 is near
  // 10.94 kHz and point 249, near 11.22 kHz, is the first one found.
  while (f[firstCapped] < 22050 / 2 - 1)
    ++firstCapped;
  c.ConvertMagnitudes<float, float>(flat.data(), out.data(), true, false);
  EXPECT_GT(out[std::size_t(firstCapped)], 0.0f) << "the first capped point still covers bins";
  // Later points share the capped position, so no bins lie between one and the next; the result is
  // an exact 0, not merely a small value.
  for (int i = firstCapped + 1; i < 300; ++i)
    ASSERT_EQ(out[std::size_t(i)], 0.0f) << i;
}

// FFT size, point count and rate stay the same between the two calls, so positions cached on those
// three alone would keep the old value. The last point must move from bin 853.3 to bin 426.7.
TEST(MLogScaleConvertor, ChangingOnlyTheRangeMovesTheBinPositions)
{
  MLogScaleConvertor<float> c;
  c.Initialize(2048, 100, 48000, 20, 20000);
  float const before = c.GetBinPositions()[99];
  c.Initialize(2048, 100, 48000, 20, 10000);
  float const after = c.GetBinPositions()[99];
  EXPECT_NEAR(before, 20000.0f * 2048 / 48000, 1e-2);
  EXPECT_NEAR(after, 10000.0f * 2048 / 48000, 1e-2) << "magnitudes land at the new frequencies";
  // A rate below 2 Hz puts the cap below 0: positions count as 0 and nothing reads outside the spectrum.
  c.Initialize(16, 10, 1.0, 20, 20000);
  std::vector<float> mags(9, 1.0f), out(10);
  c.ConvertMagnitudes<float, float>(mags.data(), out.data(), true, true);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(c.GetBinPositions()[i], 0.0f);
}

TEST(MLogScaleConvertor, MatchesTheNumpyModelAroundPeaks)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  int const n = 2048, count = 400;
  std::vector<float> mags(n / 2 + 1);
  // A repeating pattern between 0.01 and 0.026 keeps neighbouring bins unequal, so a position that
  // is off by one bin shows up in the result.
  for (int k = 0; k <= n / 2; ++k)
    mags[std::size_t(k)] = float(0.01 + 0.001 * ((k * 31) % 17));
  for (int k : {3, 7, 12, 40, 300})
    mags[std::size_t(k)] = 1.0f; // isolated peaks, some between dense points
  for (bool maximum : {false, true})
    for (bool linear : {false, true})
    {
      MLogScaleConvertor<float> c;
      c.Initialize(n, count, 44100, 20, 20000);
      std::vector<float> out(count);
      c.ConvertMagnitudes<float, float>(mags.data(), out.data(), maximum, linear);
      std::string request = std::string("{\"kind\":\"logscale\",\"fft\":") + std::to_string(n) +
                            ",\"count\":" + std::to_string(count) + ",\"rate\":44100,\"fmin\":20,\"fmax\":20000" +
                            ",\"maximum\":" + (maximum ? "true" : "false") + ",\"linear\":" + (linear ? "true" : "false") +
                            ",\"magnitudes\":" + SignalToolsOracle::Array(mags) + "}";
      std::vector<double> expected = SignalToolsOracle::Run(request);
      // The reply holds the dense count first and then one value per point, which is why point i
      // is compared with element i + 1 below.
      ASSERT_EQ(expected.size(), std::size_t(count + 1));
      EXPECT_EQ(int(expected[0]), c.GetDenseCount());
      // The tolerance has an absolute part for values near the 0.01 floor and a relative part for
      // the peaks at 1.
      for (int i = 0; i < count; ++i)
        ASSERT_NEAR(out[std::size_t(i)], expected[std::size_t(i + 1)], 1e-5 + 1e-4 * std::fabs(expected[std::size_t(i + 1)]))
            << i << (maximum ? " max" : " mean") << (linear ? " linear" : " log");
    }
}

TEST(MLogScaleConvertor, CubicFormNextToAPeakLinearElsewhere)
{
  // Dense points between bins 5 and 6 (bin 5 a peak) follow the Catmull-Rom curve; between 20 and 21 (no peak)
  // the straight line.
  int const n = 1024;
  double const rate = 1024; // one bin per hertz
  std::vector<float> mags(n / 2 + 1, 0.1f);
  mags[5] = 1.0f;
  // Raising bin 21 makes the linear check below meaningful: a cubic between bins 19 and 20 also
  // reads bin 21 and would dip to 0.09375 halfway, where the line stays at 0.1.
  mags[21] = 0.2f;
  MLogScaleConvertor<float> c;
  c.Initialize(n, 2000, rate, 5, 400);
  std::vector<float> out(2000);
  c.ConvertMagnitudes<float, float>(mags.data(), out.data(), true, true);
  float const* b = c.GetBinPositions();
  int checked = 0;
  for (int i = 0; i < c.GetDenseCount(); ++i)
  {
    float const p = b[i];
    int const k = int(p);
    float const t = p - float(k);
    if (k == 5 && t > 0.2f && t < 0.5f) // the curve meets the line again at t = 2/3
    {
      float m = mags[4], g = mags[5], h = mags[6], o = mags[7];
      // With m = h = o = 0.1 and g = 1 this reduces to 1 − 2.25t² + 1.35t³. At t = 0.5 that is
      // 0.606 against 0.55 on the line, so the two forms differ by far more than the 1e-2 asked
      // for below.
      float cubic = g + t * (0.5f * (h - m) + t * (m - 2.5f * g + 2 * h - 0.5f * o + t * (1.5f * (g - h) + 0.5f * (o - m))));
      EXPECT_NEAR(out[std::size_t(i)], cubic, 1e-6);
      EXPECT_GT(std::fabs(out[std::size_t(i)] - (g + t * (h - g))), 1e-2) << "not the straight line";
      ++checked;
    }
    if (k == 19 && t > 0.1f)
    {
      EXPECT_NEAR(out[std::size_t(i)], 0.1f, 1e-6) << "flat neighbours, linear";
      ++checked;
    }
  }
  // About 25 points fall in the first window and 21 in the second; the count keeps the test from
  // passing when no point reached either check.
  EXPECT_GT(checked, 4);
}
