#include "MLaneMathReference.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <vector>

namespace
{
  // ---- Reference, written from the stated rules --------------------------------------------------------------

  /// Bin positions in units of 20 Hz, block by block: (o + j)·(rate·w) for the block's first multiple of 4
  /// elements, ((o + j)·rate)·w for the rest, with w = 1/(40·count).
  std::vector<float> Positions(int count, double rate)
  {
    std::vector<float> p(count);
    double w = 1.0 / double(std::int64_t(40) * count);
    for (int o = 0; o < count; o += 1024)
    {
      int n = std::min(1024, count - o);
      for (int j = 0; j < n; ++j)
        p[o + j] = j < (n & ~3) ? float(double(o + j) * (rate * w)) : float((double(o + j) * rate) * w);
    }
    return p;
  }

  float Exponent(double slope) { return float(slope * 0.16609640474436813); }

  float LibraryGain(float p, float k) { return expf(logf(p > 1.0f ? p : 1.0f) * k); }

  using MKernelTest::BitsOf;
  using MKernelTest::FloatFromBits;

  /// The polynomial gain of the 8-wide builds' lane steps: the slope's own Cephes-style logarithm with its fused
  /// steps, then the shared lane exponential.
  float PolynomialGain(float p, float k)
  {
    float x = p > 1.0f ? p : 1.0f;
    std::uint32_t bits = BitsOf(x);
    float e = float(int(bits >> 23) - 127);
    float m = FloatFromBits((bits & 0x807FFFFFu) | 0x3F000000u);
    float z;
    if (m > 0.707106781186547524f)
    {
      z = m - 1.0f;
      e = e + 1.0f;
    }
    else
      z = (m + m) - 1.0f;
    float z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
    float a = std::fma(-0.115146101f, z, 0.116769984f);
    float b = std::fma(z2, a, std::fma(-0.12420141f, z, 0.142493233f));
    float c = std::fma(z8, 0.0703768358f, std::fma(-0.24999994f, z, 0.333333313f));
    float poly = std::fma(z2, std::fma(-0.166680574f, z, 0.200007141f), c);
    poly = std::fma(z4, b, poly);
    float z3 = z2 * z;
    float sum = std::fma(0.5f, z2, -z) + std::fma(-z3, poly, 0.00021219444f * e);
    float ln = std::fma(0.693359375f, e, -sum);

    return MLaneMathReference::Exp(k * ln);
  }

  /// The library functions everywhere in the Default build; in the 8-wide builds the polynomial for the first
  /// multiple of 4 elements of every 1024-element block and the library functions for the last 0 to 3.
  std::vector<float> Reference(std::vector<float> const& src, double slope, double rate, bool wide)
  {
    int count = int(src.size());
    std::vector<float> p = Positions(count, rate), dst(count);
    float k = Exponent(slope);
    for (int i = 0; i < count; ++i)
    {
      int o = i / 1024 * 1024, n = std::min(1024, count - o);
      bool lane = wide && i - o < (n & ~3);
      dst[i] = (lane ? PolynomialGain(p[i], k) : LibraryGain(p[i], k)) * src[i];
    }
    return dst;
  }

  std::vector<float> Spectrum(int count)
  {
    std::vector<float> s(count);
    for (int i = 0; i < count; ++i)
      s[i] = float(0.25 + 0.7 * std::fabs(std::sin(0.1 * i + 0.3)));
    return s;
  }

  using SlopeFn = void (*)(float*, float const*, int, double, double);

  std::vector<float> Tilt(SlopeFn f, std::vector<float> const& src, double slope, double rate)
  {
    std::vector<float> dst(src.size() + 1, -7.0f);
    f(dst.data(), src.data(), int(src.size()), slope, rate);
    EXPECT_EQ(dst.back(), -7.0f);
    dst.pop_back();
    return dst;
  }

  std::vector<int> const& Counts()
  {
    static std::vector<int> const counts = {1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 1023, 1024, 1025, 1027, 2051, 4096};
    return counts;
  }
}

TEST(MArraySlopeFFT, EveryBuildMatchesTheReferenceBitForBit)
{
  for (auto const& build : MKERNEL_TEST_BUILDS(MArray_SlopeFFT))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    bool wide = build.minimumLevel >= 8;
    SCOPED_TRACE(build.name);
    for (int count : Counts())
    {
      std::vector<float> src = Spectrum(count);
      for (double slope : {3.0, -4.5, 6.0, -12.0, 30.0})
        for (double rate : {44100.0, 48000.0, 40.0 * count})
        {
          std::vector<float> got = Tilt(build.function, src, slope, rate);
          ASSERT_TRUE(MKernelTest::SameBits(got, Reference(src, slope, rate, wide)))
            << "count " << count << " slope " << slope << " rate " << rate;
          // In place, as the spectral modules call it.
          std::vector<float> inPlace = src;
          build.function(inPlace.data(), inPlace.data(), count, slope, rate);
          ASSERT_TRUE(MKernelTest::SameBits(inPlace, got));
        }
    }
  }
}

TEST(MArraySlopeFFT, Avx512EqualsAvx2AndThePointerEqualsTheSelectedBuild)
{
  auto builds = MKERNEL_TEST_BUILDS(MArray_SlopeFFT);
  int level = MSystemInformationBase::GetInstructionSet();
  auto selected = builds[level > 8 ? 2 : level == 8 ? 1 : 0].function;
  for (int count : {5, 1027, 3000})
  {
    std::vector<float> src = Spectrum(count);
    std::vector<float> viaPointer = Tilt([](float* d, float const* s, int n, double slope, double rate) {
      MArray_SlopeFFTPtr(d, s, n, slope, rate);
    }, src, -4.5, 48000.0);
    EXPECT_TRUE(MKernelTest::SameBits(viaPointer, Tilt(selected, src, -4.5, 48000.0)));
    if (MKernelTest::Required(8))
    {
      EXPECT_TRUE(MKernelTest::SameBits(Tilt(builds[1].function, src, -4.5, 48000.0),
                                        Tilt(builds[2].function, src, -4.5, 48000.0)));
    }
  }
}

// The outside reference: numpy's maximum(1, f/20)**k in float64; float positions, the float exponent and the
// polynomials stay within a few parts in a million of it.
TEST(MArraySlopeFFT, GainsMatchNumpyWithinFloatAccuracy)
{
  struct Case
  {
    int count;
    double rate, slope;
  };
  std::vector<Case> cases;
  for (int count : {7, 1024, 1027, 2051})
    for (double rate : {44100.0, 96000.0})
      for (double slope : {-6.0, 3.0, 4.5, -12.0})
        cases.push_back({count, rate, slope});
  std::ostringstream input;
  for (Case const& c : cases)
    input << c.count << ' ' << MOracleFormat::BitsHex(c.rate) << ' ' << MOracleFormat::BitsHex(c.slope) << '\n';
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  MPythonOracle oracle("tests/audio/kernels/oracle_slope.py");
  ASSERT_TRUE(oracle.Input(input.str()).Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  std::vector<std::vector<double>> expected;
  for (std::string line; std::getline(lines, line);)
  {
    std::istringstream fields(line);
    expected.emplace_back();
    for (std::string f; fields >> f;)
      expected.back().push_back(MOracleFormat::FromBitsHex<double>(f));
  }
  ASSERT_EQ(expected.size(), cases.size());
  for (auto const& build : MKERNEL_TEST_BUILDS(MArray_SlopeFFT))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    double worst = 0;
    for (std::size_t c = 0; c < cases.size(); ++c)
    {
      std::vector<float> ones(cases[c].count, 1.0f);
      std::vector<float> got = Tilt(build.function, ones, cases[c].slope, cases[c].rate);
      ASSERT_EQ(expected[c].size(), got.size());
      for (std::size_t j = 0; j < got.size(); ++j)
        worst = std::max(worst, std::fabs(got[j] / expected[c][j] - 1.0));
    }
    EXPECT_LT(worst, 4e-6) << build.name;
  }
}

TEST(MArraySlopeFFT, DocumentedValues)
{
  for (auto const& build : MKERNEL_TEST_BUILDS(MArray_SlopeFFT))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    SCOPED_TRACE(build.name);
    for (int count : Counts())
    {
      std::vector<float> src = Spectrum(count);
      // Slope 0 leaves every bin exactly as it was; so does a NaN rate, whose positions count as below 20 Hz.
      EXPECT_TRUE(MKernelTest::SameBits(Tilt(build.function, src, 0.0, 44100.0), src)) << count;
      EXPECT_TRUE(MKernelTest::SameBits(Tilt(build.function, src, 6.0, std::nan("")), src)) << count;
      // With rate = 40·count bin j sits at 20·j Hz: it is multiplied by j^k, bin 0 by 1.
      std::vector<float> tilted = Tilt(build.function, src, -4.5, 40.0 * count);
      EXPECT_EQ(tilted[0], src[0]);
      long double k = Exponent(-4.5);
      for (int j = 1; j < count; ++j)
        ASSERT_NEAR(tilted[j] / src[j], double(std::pow((long double)j, k)), 2e-6 * std::pow(double(j), -0.75))
          << j;
    }
    // count 0 and negative counts touch nothing.
    float guard = 3.0f, source = 5.0f;
    for (int count : {0, -1, -4096})
      build.function(&guard, &source, count, 6.0, 44100.0);
    EXPECT_EQ(guard, 3.0f);
  }
}

// Large exponents: the polynomial lanes give +inf from v = k·ln(x) = 87.3 on and 0 from -87.3 down, where the
// library functions still return 1.6e38 or a subnormal; beyond the float range both agree.
TEST(MArraySlopeFFT, LargeExponentsSaturate)
{
  int const count = 64;
  double const rate = 40.0 * count; // bin j at position j
  std::vector<float> ones(count, 1.0f);
  // k·ln 2 = 88: inside the polynomial's cut-off but below the float limit.
  double const slope = 88.0 / std::log(2.0) / 0.16609640474436813;
  for (auto const& build : MKERNEL_TEST_BUILDS(MArray_SlopeFFT))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    bool wide = build.minimumLevel >= 8;
    std::vector<float> up = Tilt(build.function, ones, slope, rate);
    std::vector<float> down = Tilt(build.function, ones, -slope, rate);
    EXPECT_EQ(up[1], 1.0f);
    EXPECT_EQ(down[1], 1.0f);
    if (wide)
    {
      EXPECT_EQ(up[2], std::numeric_limits<float>::infinity()) << build.name;
      EXPECT_EQ(down[2], 0.0f) << build.name;
    }
    else
    {
      EXPECT_GT(up[2], 1e38f);
      EXPECT_LT(up[2], std::numeric_limits<float>::infinity());
      EXPECT_GT(down[2], 0.0f);
    }
    EXPECT_EQ(up[3], std::numeric_limits<float>::infinity()) << build.name;
    EXPECT_EQ(down[3], 0.0f) << build.name;
  }
}
