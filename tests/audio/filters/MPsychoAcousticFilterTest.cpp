// The side chain's weighting filters: the K-weighting beside the published BS.1770 coefficients at 48 kHz (a sanity
// check whose difference is printed, not assumed zero), sections above Nyquist as wires, and the cascades run.
#include "audio/filters/MPsychoAcousticFilter.h"

#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>
#include <vector>

namespace
{
  std::complex<double> Response(MFilter const& f, double frequency, double rate)
  {
    std::complex<double> const z1 = std::polar(1.0, -2 * std::numbers::pi * frequency / rate);
    std::complex<double> const z2 = z1 * z1;
    return (f.B0 + f.B1 * z1 + f.B2 * z2) / (1.0 - f.A1 * z1 - f.A2 * z2);
  }

  double Db(std::complex<double> h)
  {
    return 20 * std::log10(std::abs(h));
  }
}

TEST(MPsychoAcousticFilter, KWeightingBesideThePublishedCoefficients)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  MPsychoAcousticFilterITU1770 itu;
  itu.Initialize(48000);
  std::vector<double> const freqs = {20, 38, 60, 100, 300, 1000, 1500, 3000, 6000, 10000, 16000, 20000};
  std::string code =
      "import numpy as np, scipy.signal as s\n"
      "b1 = [1.53512485958697, -2.69169618940638, 1.19839281085285]\n"
      "a1 = [1.0, -1.69065929318241, 0.73248077421585]\n"
      "b2 = [1.0, -2.0, 1.0]\n"
      "a2 = [1.0, -1.99004745483398, 0.99007225036621]\n"
      "f = [";
  for (double f : freqs)
    code += std::to_string(f) + ",";
  code += "]\n"
          "_, h1 = s.freqz(b1, a1, worN=f, fs=48000)\n"
          "_, h2 = s.freqz(b2, a2, worN=f, fs=48000)\n"
          "for v in 20 * np.log10(np.abs(h1 * h2)): print(repr(float(v)))\n";
  MPythonOracle oracle = MPythonOracle::Inline(code);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  double largest = 0;
  for (double f : freqs)
  {
    double published;
    ASSERT_TRUE(lines >> published);
    double const ours = Db(Response(itu.Filters[0], f, 48000) * Response(itu.Filters[1], f, 48000));
    largest = std::max(largest, std::fabs(ours - published));
    EXPECT_NEAR(ours, published, 0.05) << f;
  }
  RecordProperty("LargestDifferenceDb", std::to_string(largest));
  std::printf("K-weighting beside BS.1770 at 48 kHz: largest difference %.4f dB\n", largest);
  // As in the published filter, the pair lifts 1 kHz by about 0.7 dB (the loudness formula's −0.691 undoes it).
  EXPECT_NEAR(Db(Response(itu.Filters[0], 1000, 48000) * Response(itu.Filters[1], 1000, 48000)), 0.69, 0.02);
}

TEST(MPsychoAcousticFilter, SectionsAboveNyquistPassTheirInput)
{
  MPsychoAcousticFilter weighting;
  weighting.Initialize(8000);
  MFilter const& top = weighting.Filters[3];
  EXPECT_EQ(top.B0, 1.0);
  EXPECT_EQ(top.B1, 0.0);
  EXPECT_EQ(top.A1, 0.0);
  EXPECT_EQ(weighting.Filters[2].Frequency, std::pow(10.0, 3.137128));
  EXPECT_EQ(weighting.Filters[2].Type, MFilterType::Peak);

  // At 48 kHz all four are designed: −3 dB at the peak's centre and the shelf's lift on top.
  MPsychoAcousticFilter full;
  full.Initialize(48000);
  for (MFilter const& f : full.Filters)
    EXPECT_NE(f.B1, 0.0);
  EXPECT_NEAR(Db(Response(full.Filters[2], std::pow(10.0, 3.137128), 48000)), -3.0, 1e-9);
  EXPECT_NEAR(Db(Response(full.Filters[3], 20000, 48000)), 13.152, 0.5);

  // The cascade run through the kernel equals the product of the sections' responses.
  MFilterState states[4] = {};
  std::vector<float> x(1 << 15, 0.0f);
  x[0] = 1;
  full.Process(states, x.data(), x.data(), int(x.size()));
  for (double f : {100.0, 1000.0, 5000.0})
  {
    std::complex<double> measured = 0, expected = 1;
    for (std::size_t k = 0; k < x.size(); ++k)
      measured += double(x[k]) * std::polar(1.0, -2 * std::numbers::pi * f * double(k) / 48000);
    for (MFilter const& s : full.Filters)
      expected *= Response(s, f, 48000);
    EXPECT_NEAR(Db(measured), Db(expected), 1e-3) << f;
  }
}
