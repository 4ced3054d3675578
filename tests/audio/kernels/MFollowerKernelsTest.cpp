// The follower's logarithm and exponential passes in each build, against the C library in double precision.
#include "audio/kernels/MGuardedFloats.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"
#include "support/MNumPyFloats.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using MKernelTest::GuardedFloats;

TEST(MFollowerKernels, OffsetLogIsTheLogarithmOfTheRoundedSum)
{
  using Function = void (*)(float const*, float*, int, float);
  std::array<MKernelTest::Build<Function>, 3> const builds = MKERNEL_TEST_BUILDS(MFollower_OffsetLog_Float);
  constexpr float Offset = 1e-15f;
  for (std::size_t b = 0; b < builds.size(); ++b)
  {
    if (!MKernelTest::Required(builds[b].minimumLevel))
      continue;
    for (int count : MKernelTest::BlockCounts())
      for (bool inPlace : {false, true})
      {
        SCOPED_TRACE(std::string(builds[b].name) + ", count " + std::to_string(count) + (inPlace ? ", in place" : ""));
        // Levels over twenty decades, exact zeros (the offset alone) and one infinity.
        std::mt19937 rng(unsigned(count) + 3u);
        std::uniform_real_distribution<float> decades(-18.0f, 2.0f);
        std::vector<float> x(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < x.size(); ++i)
          x[i] = i % 7 == 3 ? 0.0f : std::pow(10.0f, decades(rng));
        if (count > 10)
          x[10] = std::numeric_limits<float>::infinity();
        GuardedFloats in(x), out(std::vector<float>(x.size(), -7.0f));
        float* const logs = inPlace ? in.get() : out.get();
        builds[b].function(in.get(), logs, count, Offset);
        std::vector<float> const got = inPlace ? in.values() : out.values();
        for (std::size_t i = 0; i < x.size(); ++i)
        {
          double const expected = std::log(double(x[i] + Offset));
          if (std::isinf(expected))
          {
            EXPECT_EQ(got[i], float(expected)) << i;
            continue;
          }
          // Within two float steps of the exact logarithm of the float sum.
          EXPECT_NEAR(got[i], expected, 2.5e-7 * std::fabs(expected) + 1e-7) << i;
        }
        if (!inPlace)
        {
          EXPECT_TRUE(MKernelTest::SameBits(in.values(), x));
        }
      }
  }
}

// NumPy's float64 ln of the float sum as the outside reference, over every binade of a normal float and closely
// around 1 (where the logarithm nears 0 and only a relative bound shows a loss): every build within 2.5e-7 of the
// value relative to it: two float steps near the worst case of the 8-wide builds' base-2 form (2.3e-7).
TEST(MFollowerKernels, OffsetLogMatchesNumPy)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  using Function = void (*)(float const*, float*, int, float);
  std::array<MKernelTest::Build<Function>, 3> const builds = MKERNEL_TEST_BUILDS(MFollower_OffsetLog_Float);
  constexpr int Count = 4099; // the 8-wide builds' tail too
  std::mt19937 rng(17u);
  std::uniform_real_distribution<float> binades(-125.9f, 127.9f);
  std::uniform_int_distribution<int> steps(-4096, 4096);
  std::vector<float> x(Count);
  for (int i = 0; i < Count; ++i)
    x[i] = i % 4 == 1 ? 1.0f + float(steps(rng)) * 0x1p-23f : std::exp2(binades(rng));
  for (float offset : {0.0f, 1e-15f, 0.25f})
  {
    // The float64 logarithm as a float and the float of what that float leaves out.
    std::string const r = "s = (a[0].astype(np.float32) + np.float32(a[1][0])).astype(np.float64)\n"
                          "r = np.log(s)\n";
    std::vector<float> const high = MNumPyFloats::NumPy(r, {x, {offset}});
    std::vector<float> const low =
        MNumPyFloats::NumPy(r + "r = r - r.astype(np.float32).astype(np.float64)", {x, {offset}});
    ASSERT_EQ(high.size(), x.size());
    ASSERT_EQ(low.size(), x.size());
    for (std::size_t b = 0; b < builds.size(); ++b)
    {
      if (!MKernelTest::Required(builds[b].minimumLevel))
        continue;
      SCOPED_TRACE(std::string(builds[b].name) + ", offset " + std::to_string(offset));
      GuardedFloats out(std::vector<float>(x.size(), -7.0f));
      builds[b].function(x.data(), out.get(), Count, offset);
      std::vector<float> const got = out.values();
      double worst = 0.0;
      std::size_t at = 0;
      for (std::size_t i = 0; i < x.size(); ++i)
      {
        double const expected = double(high[i]) + double(low[i]);
        double const error = expected == 0.0 ? std::fabs(double(got[i])) : std::fabs(got[i] - expected) / std::fabs(expected);
        if (error > worst)
          worst = error, at = i;
      }
      EXPECT_LE(worst, 2.5e-7) << "at " << at << ", x " << x[at] << ", got " << got[at];
    }
  }
}

TEST(MFollowerKernels, ExpMarkedFillsOnlyMarkedElementsWithinTheirLimits)
{
  using Function = void (*)(double const*, float*, int, float, float);
  std::array<MKernelTest::Build<Function>, 3> const builds = MKERNEL_TEST_BUILDS(MFollower_ExpMarked_Float);
  struct Limits
  {
    float low, high;
  };
  Limits const limits[] = {{0.0f, std::numeric_limits<float>::infinity()}, {0.0f, 1.0f}, {0.05f, HUGE_VALF}};
  for (std::size_t b = 0; b < builds.size(); ++b)
  {
    if (!MKernelTest::Required(builds[b].minimumLevel))
      continue;
    for (int count : MKernelTest::BlockCounts())
      for (Limits const& limit : limits)
      {
        SCOPED_TRACE(std::string(builds[b].name) + ", count " + std::to_string(count) + ", limits " +
                     std::to_string(limit.low) + " " + std::to_string(limit.high));
        std::mt19937 rng(unsigned(count) + 11u);
        std::uniform_real_distribution<double> logs(-40.0, 3.0);
        std::vector<double> lambda(static_cast<std::size_t>(count));
        std::vector<float> envelope(lambda.size());
        for (std::size_t i = 0; i < lambda.size(); ++i)
        {
          lambda[i] = logs(rng);
          // Every third element unmarked (a value of its own, or a NaN that must stay), the rest marked.
          envelope[i] = i % 3 == 1 ? (i % 2 ? 0.25f : std::nanf("")) : -1.0f;
        }
        if (count > 5)
          lambda[5] = std::nan(""); // marked: the NaN passes both limits
        GuardedFloats values(envelope);
        builds[b].function(lambda.data(), values.get(), count, limit.low, limit.high);
        std::vector<float> const out = values.values();
        for (std::size_t i = 0; i < lambda.size(); ++i)
        {
          if (envelope[i] >= 0.0f || std::isnan(envelope[i]))
          {
            EXPECT_TRUE(MKernelTest::SameBits(out[i], envelope[i])) << i;
            continue;
          }
          if (std::isnan(lambda[i]))
          {
            EXPECT_TRUE(std::isnan(out[i])) << i;
            continue;
          }
          double const e = std::min(double(limit.high), std::max(double(limit.low), std::exp(lambda[i])));
          // The float nearest to the double exponential, or one of its neighbours.
          EXPECT_NEAR(out[i], e, 1.2e-7 * e + 1e-45) << i;
          EXPECT_GE(out[i], limit.low) << i;
          EXPECT_LE(out[i], limit.high) << i;
        }
      }
  }
}

// NumPy's float64 e^λ as the outside reference of the marked exponential over the normal floats' whole range, the
// ends beyond 2^±125 (the double lane form's) included: every build within 1e-7 of the value relative to it.
TEST(MFollowerKernels, ExpMarkedMatchesNumPy)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  using Function = void (*)(double const*, float*, int, float, float);
  std::array<MKernelTest::Build<Function>, 3> const builds = MKERNEL_TEST_BUILDS(MFollower_ExpMarked_Float);
  constexpr int Count = 4099;
  std::mt19937 rng(23u);
  std::uniform_real_distribution<float> logs(-87.0f, 88.5f);
  std::vector<float> lambda(Count);
  for (float& l : lambda)
    l = logs(rng);
  std::vector<double> const wide(lambda.begin(), lambda.end());
  std::string const r = "r = np.exp(a[0])\n";
  std::vector<float> const high = MNumPyFloats::NumPy(r, {lambda});
  std::vector<float> const low = MNumPyFloats::NumPy(r + "r = r - r.astype(np.float32).astype(np.float64)", {lambda});
  ASSERT_EQ(high.size(), lambda.size());
  ASSERT_EQ(low.size(), lambda.size());
  for (std::size_t b = 0; b < builds.size(); ++b)
  {
    if (!MKernelTest::Required(builds[b].minimumLevel))
      continue;
    SCOPED_TRACE(builds[b].name);
    GuardedFloats envelope(std::vector<float>(lambda.size(), -1.0f));
    builds[b].function(wide.data(), envelope.get(), Count, 0.0f, HUGE_VALF);
    std::vector<float> const got = envelope.values();
    double worst = 0.0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < lambda.size(); ++i)
    {
      double const expected = double(high[i]) + double(low[i]);
      double const error = std::fabs(got[i] - expected) / expected;
      if (error > worst)
        worst = error, at = i;
    }
    EXPECT_LE(worst, 1e-7) << "at " << at << ", log " << lambda[at] << ", got " << got[at];
  }
}

TEST(MFollowerKernels, ExpIsTheExponentialWithinTwoFloatSteps)
{
  using Function = void (*)(float const*, float*, int);
  std::array<MKernelTest::Build<Function>, 3> const builds = MKERNEL_TEST_BUILDS(MFollower_Exp_Float);
  for (std::size_t b = 0; b < builds.size(); ++b)
  {
    if (!MKernelTest::Required(builds[b].minimumLevel))
      continue;
    for (int count : MKernelTest::BlockCounts())
      for (bool inPlace : {false, true})
      {
        SCOPED_TRACE(std::string(builds[b].name) + ", count " + std::to_string(count) + (inPlace ? ", in place" : ""));
        // The gain computer's range (logarithms of levels and gains), beyond both ends of a float, and a NaN.
        std::mt19937 rng(unsigned(count) + 5u);
        std::uniform_real_distribution<float> logs(-80.0f, 20.0f);
        std::vector<float> x(static_cast<std::size_t>(count));
        for (float& v : x)
          v = logs(rng);
        if (count > 12)
        {
          x[10] = 100.0f;
          x[11] = -120.0f;
          x[12] = std::nanf("");
        }
        GuardedFloats in(x), out(std::vector<float>(x.size(), -7.0f));
        float* const y = inPlace ? in.get() : out.get();
        builds[b].function(in.get(), y, count);
        std::vector<float> const got = inPlace ? in.values() : out.values();
        for (std::size_t i = 0; i < x.size(); ++i)
        {
          if (std::isnan(x[i]))
          {
            EXPECT_TRUE(std::isnan(got[i])) << i;
            continue;
          }
          double const expected = std::exp(double(x[i]));
          if (expected > 3.4e38)
          {
            EXPECT_EQ(got[i], std::numeric_limits<float>::infinity()) << i;
            continue;
          }
          // Subnormal results may lose their low bits; normal ones stay within two float steps.
          EXPECT_NEAR(got[i], expected, 2.5e-7 * expected + 3e-45) << i;
        }
      }
  }
}
