#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace
{
  /// The distance in float steps between two finite floats of any sign.
  double UlpDistance(float got, double expected)
  {
    float const nearest = static_cast<float>(expected);
    double const step = std::fabs(double(std::nextafter(nearest, std::numeric_limits<float>::infinity())) -
                                  double(nearest));
    return std::fabs(double(got) - expected) / step;
  }

  /// Levels over the crossover's whole range: log-uniform from 1e-20 to 1e30, every power of two, neighbours of 1
  /// and of the floor, and the special values.
  std::vector<float> Levels()
  {
    std::vector<float> v;
    std::mt19937 engine(5);
    std::uniform_real_distribution<double> exponent(-20.0, 30.0);
    for (int i = 0; i < 4000; ++i)
      v.push_back(float(std::pow(10.0, exponent(engine))));
    for (int e = -49; e <= 99; ++e)
      v.push_back(std::ldexp(1.0f, e));
    float x = 1.0f, y = 1.0f;
    for (int i = 0; i < 200; ++i)
    {
      v.push_back(x = std::nextafter(x, 2.0f));
      v.push_back(y = std::nextafter(y, 0.0f));
    }
    for (float s : {0.70710677f, 0.70710683f, 1.41421354f, 1e-15f, 0.99999994e-15f, 1.0000001e-15f, 3.4028235e38f})
      v.push_back(s);
    return v;
  }

  /// 20·log10(max(x, 1e-15)) for finite x in float64 by numpy (the floor as float32, as the kernel takes it).
  std::vector<double> NumpyDecibels(std::vector<float> const& levels)
  {
    MPythonOracle oracle = MPythonOracle::Inline(
        "import sys\n"
        "import numpy as np\n"
        "x = np.fromfile(sys.argv[1], dtype=np.float32)\n"
        "x = np.maximum(x, np.float32(1e-15)).astype(np.float64)\n"
        "sys.stdout.buffer.write((20.0 * np.log10(x)).astype('<f8').tobytes())\n");
    oracle.FileArgument(MOracleFormat::RawBytes(levels));
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    return MOracleFormat::FromRawBytes<double>(oracle.Output());
  }
} // namespace

// Levels to decibels: every build and the pointer give the same bits at every position (tails included, in place
// too), within 2.5 float steps of numpy's float64 20·log10 of the floored level over 1e-20 .. 1e30, every power of
// two and the neighbours of 1; the floor applies below 1e-15 (zero, negatives, subnormals), NaN stays NaN and +∞
// stays +∞.
TEST(MArraySpectralBands, LevelDecibelsMatchNumpyInEveryBuild)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  std::vector<float> const levels = Levels();
  std::vector<double> const expected = NumpyDecibels(levels);
  ASSERT_EQ(expected.size(), levels.size());
  int const n = int(levels.size());
  std::vector<float> reference(levels.size());
  MArray_LevelDecibels_FloatPtr(levels.data(), reference.data(), n);
  double worst = 0;
  for (std::size_t i = 0; i < levels.size(); ++i)
    worst = std::max(worst, UlpDistance(reference[i], expected[i]));
  EXPECT_LE(worst, 2.5);
  RecordProperty("worst_ulp", std::to_string(worst));
  std::printf("decibels: worst %.3f float steps from numpy over %d levels\n", worst, n);

  float const nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  std::vector<float> const special = {0.0f, -0.0f, -1.0f, -inf, 1e-45f, 1e-38f, inf, nan, 1.0f};
  for (auto const& build : MKERNEL_TEST_BUILDS(MArray_LevelDecibels_Float))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    SCOPED_TRACE(build.name);
    std::vector<float> out(levels.size()), one(levels.size());
    build.function(levels.data(), out.data(), n);
    EXPECT_TRUE(MKernelTest::SameBits(out, reference));
    for (int i = 0; i < n; ++i)
      build.function(levels.data() + i, one.data() + i, 1);
    for (int length = 0; length <= 17; ++length)
    {
      std::vector<float> part(20, 7.0f);
      build.function(levels.data() + 100, part.data(), length);
      for (int i = 0; i < 20; ++i)
      {
        float const want = i < length ? reference[std::size_t(100 + i)] : 7.0f;
        EXPECT_TRUE(MKernelTest::SameBits(part[std::size_t(i)], want)) << length << ", " << i;
      }
    }
    EXPECT_TRUE(MKernelTest::SameBits(one, reference)) << MKernelTest::FirstDifferenceAt(one, reference);
    std::vector<float> inPlace = levels;
    build.function(inPlace.data(), inPlace.data(), n);
    EXPECT_TRUE(MKernelTest::SameBits(inPlace, reference));
    // Four copies of the special values, so they pass through the wide steps as well as the last lanes.
    std::vector<float> specials;
    for (int copy = 0; copy < 4; ++copy)
      specials.insert(specials.end(), special.begin(), special.end());
    std::vector<float> s(specials.size());
    build.function(specials.data(), s.data(), int(specials.size()));
    float const floorDb = reference[levels.size() - 4]; // the entry of exactly 1e-15
    for (std::size_t c = 0; c < specials.size(); c += special.size())
    {
      for (std::size_t i = 0; i < 6; ++i)
        EXPECT_TRUE(MKernelTest::SameBits(s[c + i], floorDb)) << c + i;
      EXPECT_EQ(s[c + 6], inf);
      EXPECT_TRUE(std::isnan(s[c + 7]));
      EXPECT_EQ(s[c + 8], 0.0f);
    }
  }
}

// Every band at once: the builds and the pointer agree bit for bit at every position and in place; each pair is
// the input pair times 10^(dB/20) of MCrossoverLevel's gain in double, within the float exponential's bound
// (3.6e-7 relative plus the float rounding of the gain's dB and of its product by ln 10/20); NaN levels give NaN
// pairs beyond one band, far-below levels zero; more than 64 bands write nothing.
TEST(MArraySpectralBands, EveryBandAtOnceAgreesAcrossBuildsAndWithTheDoubleGain)
{
  std::mt19937 engine(11);
  std::uniform_real_distribution<float> level(-120.0f, 10.0f), value(-3.0f, 3.0f);
  int const count = 203;
  std::vector<float> levels(count), pairs(2 * count);
  for (float& x : levels)
    x = level(engine);
  for (float& x : pairs)
    x = value(engine);
  levels[5] = std::numeric_limits<float>::quiet_NaN();
  levels[17] = -1e30f;
  for (int bands : {1, 2, 3, 4, 5, 6, 7, 8, 9, 64})
    for (double steepness : {1.0, 0.25, 40.0})
    {
      SCOPED_TRACE(testing::Message() << bands << " bands, steepness " << steepness);
      std::vector<double> upper, lower;
      for (int j = 0; j + 1 < bands; ++j)
      {
        double const threshold = -100.0 + 100.0 * (j + 1) / bands;
        upper.push_back(threshold + 6 / steepness);
        lower.push_back(threshold - 6 / steepness);
      }
      auto run = [&](auto function, float const* in, std::vector<std::vector<float>>& rows, int n) {
        std::vector<float*> pointers;
        for (auto& r : rows)
          pointers.push_back(r.data());
        function(in, levels.data(), pointers.data(), bands, n, steepness, upper.data(), lower.data());
      };
      std::vector<std::vector<float>> reference(std::size_t(bands), std::vector<float>(pairs.size()));
      run([](float const* p, float const* l, float* const* o, int b, int n, double s, double const* u,
             double const* w) { MArray_ScalePairsIntoBands_FloatPtr(p, l, o, b, n, s, u, w); },
          pairs.data(), reference, count);
      for (int b = 0; b < bands; ++b)
        for (int i = 0; i < count; ++i)
        {
          double dB = 0;
          double const v = levels[std::size_t(i)];
          for (int j = 0; j < b; ++j)
            dB += std::min(steepness * (v - upper[std::size_t(j)]), 0.0);
          for (int j = b; j < bands - 1; ++j)
            dB += std::min(steepness * (lower[std::size_t(j)] - v), 0.0);
          double const gain = std::pow(10.0, dB / 20);
          for (int h = 0; h < 2; ++h)
          {
            float const got = reference[std::size_t(b)][std::size_t(2 * i + h)];
            double const want = gain * pairs[std::size_t(2 * i + h)];
            if (std::isnan(v) && bands > 1)
            {
              EXPECT_TRUE(std::isnan(got)) << b << ", " << i;
              continue;
            }
            if (dB < -750)
            {
              EXPECT_LE(std::fabs(got), 1e-37f) << b << ", " << i;
              continue;
            }
            double const y = std::fabs(dB) * 0.11512925464970229;
            EXPECT_LE(std::fabs(double(got) - want), (3.6e-7 + 1.2e-7 * y) * std::fabs(want) + 1e-44)
                << b << ", " << i << ": level " << v << ", dB " << dB;
          }
        }
      for (auto const& build : MKERNEL_TEST_BUILDS(MArray_ScalePairsIntoBands_Float))
      {
        if (!MKernelTest::Required(build.minimumLevel))
          continue;
        SCOPED_TRACE(build.name);
        std::vector<std::vector<float>> out(std::size_t(bands), std::vector<float>(pairs.size()));
        run(build.function, pairs.data(), out, count);
        for (int b = 0; b < bands; ++b)
          EXPECT_TRUE(MKernelTest::SameBits(out[std::size_t(b)], reference[std::size_t(b)])) << b;
        // One bin at a time from an odd offset: the tail gives the same bits as the full lanes.
        std::vector<std::vector<float>> one(std::size_t(bands), std::vector<float>(pairs.size()));
        for (int i = 0; i < 21; ++i)
        {
          std::vector<float*> pointers;
          for (auto& r : one)
            pointers.push_back(r.data() + 2 * i);
          build.function(pairs.data() + 2 * i, levels.data() + i, pointers.data(), bands, 1, steepness, upper.data(),
                         lower.data());
        }
        for (int b = 0; b < bands; ++b)
          for (int i = 0; i < 42; ++i)
            EXPECT_TRUE(MKernelTest::SameBits(one[std::size_t(b)][std::size_t(i)],
                                              reference[std::size_t(b)][std::size_t(i)]))
                << b << ", " << i;
        // In place: the first band's row is the input.
        std::vector<std::vector<float>> inPlace(std::size_t(bands), std::vector<float>(pairs.size()));
        inPlace[0] = pairs;
        run(build.function, inPlace[0].data(), inPlace, count);
        for (int b = 0; b < bands; ++b)
          EXPECT_TRUE(MKernelTest::SameBits(inPlace[std::size_t(b)], reference[std::size_t(b)])) << b;
      }
    }
  // More bands than one call takes: nothing written.
  std::vector<std::vector<float>> rows(65, std::vector<float>(16, 7.0f));
  std::vector<float*> pointers;
  for (auto& r : rows)
    pointers.push_back(r.data());
  std::vector<double> thresholds(64, -50.0);
  MArray_ScalePairsIntoBands_FloatPtr(pairs.data(), levels.data(), pointers.data(), 65, 8, 1.0, thresholds.data(),
                                      thresholds.data());
  for (auto const& r : rows)
    EXPECT_EQ(r, std::vector<float>(16, 7.0f));
}

// The common band counts (2 to 8) take their own unrolled path; it gives the bits of the general one. Edges far
// above every finite level add exact +0 terms to each suffix, so the first B of 64 bands (the general path) are the
// B bands' gains, in every build, for levels from far below the lowest edge to far above the highest.
TEST(MArraySpectralBands, CommonBandCountsGiveTheBitsOfTheGeneralPath)
{
  std::mt19937 engine(23);
  std::uniform_real_distribution<float> level(-160.0f, 40.0f), value(-3.0f, 3.0f);
  int const count = 203; // sixteen-bin groups, an eight-bin group and a tail of three
  std::vector<float> levels(count), pairs(2 * count);
  for (float& x : levels)
    x = level(engine);
  for (float& x : pairs)
    x = value(engine);
  levels[7] = -1e30f;
  levels[8] = 1e30f;
  levels[9] = 0.0f;
  for (auto const& build : MKERNEL_TEST_BUILDS(MArray_ScalePairsIntoBands_Float))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    for (int bands = 2; bands <= 8; ++bands)
      for (double steepness : {1.0, 0.3, 25.0})
      {
        SCOPED_TRACE(testing::Message() << build.name << ", " << bands << " bands, steepness " << steepness);
        std::vector<double> upper(63, 1e300 + 6 / steepness), lower(63, 1e300 - 6 / steepness);
        for (int j = 0; j + 1 < bands; ++j)
        {
          double const threshold = -90.0 + 80.0 * j / (bands - 1);
          upper[std::size_t(j)] = threshold + 6 / steepness;
          lower[std::size_t(j)] = threshold - 6 / steepness;
        }
        auto run = [&](int n) {
          std::vector<std::vector<float>> rows(std::size_t(n), std::vector<float>(pairs.size()));
          std::vector<float*> pointers;
          for (auto& r : rows)
            pointers.push_back(r.data());
          build.function(pairs.data(), levels.data(), pointers.data(), n, count, steepness, upper.data(),
                         lower.data());
          return rows;
        };
        auto const own = run(bands), general = run(64);
        for (int b = 0; b < bands; ++b)
          EXPECT_TRUE(MKernelTest::SameBits(own[std::size_t(b)], general[std::size_t(b)])) << b;
      }
  }
}

// The scaled form is the plain one followed by a product pass, bit for bit, in every build: the general path (1, 9
// and 64 bands), every fixed-count path, the sixteen- and eight-bin groups and the tail, special levels and pairs.
TEST(MArraySpectralBands, ScaledBandsAreThePlainBandsTimesTheScale)
{
  std::mt19937 engine(31);
  std::uniform_real_distribution<float> level(-160.0f, 40.0f), value(-3.0f, 3.0f);
  int const count = 203;
  std::vector<float> levels(count), pairs(2 * count);
  for (float& x : levels)
    x = level(engine);
  for (float& x : pairs)
    x = value(engine);
  levels[3] = std::numeric_limits<float>::quiet_NaN();
  levels[4] = std::numeric_limits<float>::infinity();
  levels[7] = -1e30f;
  pairs[20] = std::numeric_limits<float>::infinity();
  pairs[21] = -0.0f;
  pairs[30] = 1e-40f;
  pairs[31] = 3e38f;
  auto const plain = MKERNEL_TEST_BUILDS(MArray_ScalePairsIntoBands_Float);
  auto const scaled = MKERNEL_TEST_BUILDS(MArray_ScalePairsIntoBandsScaled_Float);
  ASSERT_EQ(plain.size(), scaled.size());
  for (std::size_t i = 0; i < plain.size(); ++i)
  {
    if (!MKernelTest::Required(plain[i].minimumLevel))
      continue;
    for (int bands : {1, 2, 3, 4, 5, 8, 9, 64})
      for (float scale : {1.0f, 1.0f / 4096, 0.3183f, 7.5f})
      {
        SCOPED_TRACE(testing::Message() << plain[i].name << ", " << bands << " bands, scale " << scale);
        std::vector<double> upper, lower;
        for (int j = 0; j + 1 < bands; ++j)
        {
          double const threshold = -90.0 + 80.0 * j / std::max(bands - 1, 1);
          upper.push_back(threshold + 4);
          lower.push_back(threshold - 4);
        }
        upper.push_back(0);
        lower.push_back(0);
        std::vector<std::vector<float>> want(std::size_t(bands), std::vector<float>(pairs.size())), got = want;
        std::vector<float*> wantRows, gotRows;
        for (int b = 0; b < bands; ++b)
        {
          wantRows.push_back(want[std::size_t(b)].data());
          gotRows.push_back(got[std::size_t(b)].data());
        }
        plain[i].function(pairs.data(), levels.data(), wantRows.data(), bands, count, 1.5, upper.data(),
                          lower.data());
        for (auto& row : want)
          for (float& x : row)
            x = x * scale;
        scaled[i].function(pairs.data(), levels.data(), gotRows.data(), bands, count, 1.5, upper.data(),
                           lower.data(), scale);
        for (int b = 0; b < bands; ++b)
          EXPECT_TRUE(MKernelTest::SameBits(got[std::size_t(b)], want[std::size_t(b)])) << b;
      }
  }
}

// The rise alone over many bins, held at 0 so every rise shows: each build gives the plain loop's bits for ratios
// around and beyond the limit, where t/limit rounded to float is where a reordered quotient would show.
TEST(MArraySpectralBands, TransientRisesGiveThePlainLoopsBitsOverManyBins)
{
  std::mt19937 engine(29);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int const count = 1 << 14;
  std::vector<double> before(count), sums(count);
  for (int k = 0; k < count; ++k)
  {
    before[std::size_t(k)] = 0.01 + 4.0 * unit(engine);
    sums[std::size_t(k)] = before[std::size_t(k)] * (0.5 + 3.0 * unit(engine));
  }
  double const scale = 0.37, sensitivity = 1.3, decay = 0.9;
  for (double limit : {2.5, 0.3, 1e-3})
  {
    std::vector<double> want(count, 0.0);
    std::vector<float> wantOut(count);
    for (int k = 0; k < count; ++k)
    {
      std::size_t const i = std::size_t(k);
      double const b = std::max(before[i] * scale, 1e-8);
      double const a = std::max(sums[i] * scale, 1e-8) / b;
      float const tau = a > 1 ? float(std::min((a - 1) * sensitivity, limit) / limit) : 0.0f;
      want[i] = std::max(0.0 * decay, double(tau));
      wantOut[i] = float(std::min(want[i], 1.0));
    }
    for (auto const& build : MKERNEL_TEST_BUILDS(MArray_TransientRise_Float))
    {
      if (!MKernelTest::Required(build.minimumLevel))
        continue;
      SCOPED_TRACE(testing::Message() << build.name << ", limit " << limit);
      std::vector<double> held(count, 0.0);
      std::vector<float> out(count, -1.0f);
      build.function(before.data(), sums.data(), held.data(), out.data(), count, scale, sensitivity, limit, decay);
      EXPECT_TRUE(MKernelTest::SameBits(out, wantOut));
      EXPECT_TRUE(MKernelTest::SameBits(held, want));
    }
  }
}

// A row of window pushes and the detectors' rises: every build, at every length from 0 to 13 and at 203 (tails of
// every size), gives the bits of the plain per-bin loop (a window's push, then the rise with std::max and std::min as
// one detector computes it), with infinities and NaNs among the values and rises above and below the limit.
TEST(MArraySpectralBands, TransientRowsAgreeAcrossBuildsWithThePlainLoop)
{
  std::mt19937 engine(23);
  std::uniform_real_distribution<float> value(0.0f, 2.0f);
  int const most = 203;
  std::vector<float> x(most), slot(most);
  std::vector<double> sums(most), held(most);
  for (int k = 0; k < most; ++k)
  {
    x[std::size_t(k)] = value(engine) * (k % 5 == 0 ? 1000.0f : 1.0f);
    slot[std::size_t(k)] = value(engine);
    sums[std::size_t(k)] = 4.0 * value(engine) + (k % 7 == 0 ? 0.0 : 1e-12);
    held[std::size_t(k)] = 0.5 * value(engine);
  }
  x[3] = std::numeric_limits<float>::infinity();
  x[9] = std::numeric_limits<float>::quiet_NaN();
  slot[11] = std::numeric_limits<float>::infinity();
  double const scale = 0.25, sensitivity = 1.7, limit = 2.5, decay = 0.93;
  auto plain = [&](int n, std::vector<float>& s, std::vector<double>& sum, std::vector<double>& before,
                   std::vector<double>& h, std::vector<float>& out) {
    int bad = 0;
    for (int k = 0; k < n; ++k)
    {
      std::size_t const i = std::size_t(k);
      before[i] = sum[i];
      sum[i] = x[i] + (sum[i] - s[i]);
      s[i] = x[i];
      bad |= !std::isfinite(sum[i]);
    }
    for (int k = 0; k < n; ++k)
    {
      std::size_t const i = std::size_t(k);
      double const b = std::max(before[i] * scale, 1e-8);
      double const a = std::max(sum[i] * scale, 1e-8) / b;
      float tau = 0;
      if (a > 1 && limit > 0)
        tau = float(std::min((a - 1) * sensitivity, limit) / limit);
      h[i] = std::max(h[i] * decay, double(tau));
      out[i] = float(std::min(h[i], 1.0));
    }
    return bad;
  };
  auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  std::vector<int> counts;
  for (int n = 0; n <= 13; ++n)
    counts.push_back(n);
  counts.push_back(most);
  auto const pushes = MKERNEL_TEST_BUILDS(MArray_PushWindowRow_Float);
  auto const rises = MKERNEL_TEST_BUILDS(MArray_TransientRise_Float);
  ASSERT_EQ(pushes.size(), rises.size());
  for (int n : counts)
    for (std::size_t b = 0; b < pushes.size(); ++b)
    {
      if (!MKernelTest::Required(pushes[b].minimumLevel))
        continue;
      SCOPED_TRACE(testing::Message() << pushes[b].name << ", " << n << " bins");
      std::vector<float> s0 = slot, s1 = slot, out0(most, -1.0f), out1(most, -1.0f);
      std::vector<double> sum0 = sums, sum1 = sums, before0(most), before1(most), h0 = held, h1 = held;
      int const bad0 = plain(n, s0, sum0, before0, h0, out0);
      int const bad1 = pushes[b].function(x.data(), s1.data(), sum1.data(), before1.data(), n);
      rises[b].function(before1.data(), sum1.data(), h1.data(), out1.data(), n, scale, sensitivity, limit, decay);
      EXPECT_EQ(bad1, bad0);
      EXPECT_TRUE(MKernelTest::SameBits(s1, s0));
      EXPECT_TRUE(MKernelTest::SameBits(out1, out0));
      for (std::size_t i = 0; i < std::size_t(most); ++i)
      {
        ASSERT_TRUE(same(sum1[i], sum0[i]) && same(before1[i], before0[i]) && h1[i] == h0[i]) << "bin " << i;
      }
    }
}
