// The direct convolution kernel: every build bit for bit against a scalar reference of its summation order, the
// builds' block structure, the worked cases, numpy as an outside reference, and reads and writes kept inside the
// history, the block and the taps.
#include "MGuardedFloats.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"
#include "kernel/system/MDebugCheck.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
  using MKernelTest::MulAdd;

  /// Sums of one output: y[t] + Σ h[i]·x[t − i], in the order its build uses for that output.
  struct Reference
  {
    float const* x; ///< the first new sample, history before it
    float const* h;
    int m;
    bool wide; ///< the 8-wide order, with fused multiply-adds

    /// One tap at a time in ascending order, from tap `from` on.
    float TapByTap(int t, float acc, int from) const
    {
      for (int i = from; i < m; ++i)
        acc = MulAdd(x[t - i], h[i], acc, wide);
      return acc;
    }

    /// Default: groups of four taps, ((x·h0 + y) + (x·h1 + x·h2)) + x·h3, products rounded; leftovers tap by tap.
    float DefaultBlock(int t, float acc) const
    {
      int const grouped = m - m % 4;
      int i = 0;
      for (; i < grouped; i += 4)
      {
        float const inner = x[t - i - 1] * h[i + 1] + x[t - i - 2] * h[i + 2];
        acc = ((x[t - i] * h[i] + acc) + inner) + x[t - i - 3] * h[i + 3];
      }
      return TapByTap(t, acc, i);
    }

    /// 8-wide: groups of `group` taps as an even chain from a product and an odd chain from y, fused, joined by
    /// y = odd + even; leftovers fused tap by tap.
    float WideBlock(int t, float acc, int group) const
    {
      int const grouped = m - m % group;
      int i = 0;
      for (; i < grouped; i += group)
      {
        float even = h[i] * x[t - i];
        float odd = std::fma(h[i + 1], x[t - i - 1], acc);
        for (int k = 2; k < group; k += 2)
        {
          even = std::fma(h[i + k], x[t - i - k], even);
          odd = std::fma(h[i + k + 1], x[t - i - k - 1], odd);
        }
        acc = odd + even;
      }
      return TapByTap(t, acc, i);
    }

    std::vector<float> Run(std::vector<float> y) const
    {
      int const n = static_cast<int>(y.size());
      int const quads = n & ~3;
      int const octets = n & ~7;
      for (int t = 0; t < n; ++t)
      {
        if (t >= quads)
          y[t] = TapByTap(t, y[t], 0);
        else if (!wide)
          y[t] = DefaultBlock(t, y[t]);
        else
          y[t] = WideBlock(t, y[t], t < octets ? 8 : 4);
      }
      return y;
    }
  };

  /// The kernel's input: m − 1 history samples, then the block.
  struct Signal
  {
    std::vector<float> samples, taps, output;
    int n, m;

    Signal(int n, int m, unsigned seed)
        : samples(MKernelTest::UniformFloats(static_cast<std::size_t>(std::max(m - 1, 0) + std::max(n, 0)), -1.0f, 1.0f,
                                             seed)),
          taps(MKernelTest::UniformFloats(static_cast<std::size_t>(std::max(m, 0)), -1.0f, 1.0f, seed + 1)),
          output(MKernelTest::UniformFloats(static_cast<std::size_t>(std::max(n, 0)), -0.5f, 0.5f, seed + 2)), n(n),
          m(m)
    {
    }
    float const* x() const { return samples.data() + std::max(m - 1, 0); }
  };

  /// Collects debug-check reports while it lives: the leftover-tap cases break the tap-count contract on purpose.
  class ContractReports
  {
  public:
    ContractReports() : previous(MSetDebugCheckHook([](char const*) { ++count; })) { count = 0; }
    ~ContractReports() { MSetDebugCheckHook(previous); }
    ContractReports(ContractReports const&) = delete;
    ContractReports& operator=(ContractReports const&) = delete;
    static int Count() { return count; }

  private:
    static inline int count = 0;
    MDebugCheckHook previous;
  };

  std::vector<int> BlockLengths()
  {
    std::vector<int> lengths;
    for (int n : MKernelTest::BlockCounts())
      if (n <= 128)
        lengths.push_back(n);
    return lengths;
  }

  // 16, 32 and 256 are the caller's counts; 12 and 20 leave taps over after the groups of every build.
  constexpr int TapCounts[] = {16, 32, 256, 12, 20};
} // namespace

TEST(MConvolutionDirect, EveryBuildFollowsItsSummationOrderBitForBit)
{
  ContractReports reports;
  auto builds = MKERNEL_TEST_BUILDS(MConvolutionDirect);
  for (std::size_t b = 0; b < builds.size(); ++b)
  {
    ASSERT_TRUE(MKernelTest::Required(builds[b].minimumLevel)) << "every build runs on the test machines";
    for (int m : TapCounts)
      for (int n : BlockLengths())
      {
        SCOPED_TRACE(std::string(builds[b].name) + ", m " + std::to_string(m) + ", n " + std::to_string(n));
        Signal s(n, m, static_cast<unsigned>(1000 * m + n));
        std::vector<float> expected = Reference{s.x(), s.taps.data(), m, b != 0}.Run(s.output);
        std::vector<float> y = s.output;
        builds[b].function(s.x(), y.data(), n, s.taps.data(), m);
        EXPECT_EQ(MKernelTest::FirstDifferenceAt(y, expected), -1);
      }
  }
}

TEST(MConvolutionDirect, BlockStructureByBuild)
{
  // n = 3 is tap by tap in every build; n = 12 is 8 + 4 in the 8-wide builds and 4 + 4 + 4 in the Default build.
  // The reference of the other structure must differ somewhere, or these inputs would not tell them apart.
  auto builds = MKERNEL_TEST_BUILDS(MConvolutionDirect);
  Signal s(12, 256, 77);
  for (std::size_t b = 0; b < builds.size(); ++b)
  {
    SCOPED_TRACE(builds[b].name);
    bool const wide = b != 0;
    Reference const ref{s.x(), s.taps.data(), 256, wide};
    std::vector<float> y = s.output;
    builds[b].function(s.x(), y.data(), 12, s.taps.data(), 256);
    std::vector<float> expected = s.output;
    for (int t = 0; t < 12; ++t)
      expected[t] = wide ? ref.WideBlock(t, s.output[t], t < 8 ? 8 : 4) : ref.DefaultBlock(t, s.output[t]);
    EXPECT_TRUE(MKernelTest::SameBits(y, expected));
    std::vector<float> tapByTap = s.output;
    for (int t = 0; t < 12; ++t)
      tapByTap[t] = ref.TapByTap(t, s.output[t], 0);
    EXPECT_FALSE(MKernelTest::SameBits(y, tapByTap));

    std::vector<float> three(s.output.begin(), s.output.begin() + 3), threeExpected = three;
    builds[b].function(s.x(), three.data(), 3, s.taps.data(), 256);
    for (int t = 0; t < 3; ++t)
      threeExpected[t] = ref.TapByTap(t, s.output[t], 0);
    EXPECT_TRUE(MKernelTest::SameBits(three, threeExpected));
  }
}

TEST(MConvolutionDirect, Avx512EqualsAvx2WithAndWithoutDenormalsAreZero)
{
  ContractReports reports;
  for (bool daz : {false, true})
  {
    MKernelTest::ScopedDenormalsAreZero mode(daz);
    for (int m : TapCounts)
      for (int n : BlockLengths())
      {
        Signal s(n, m, static_cast<unsigned>(7 * m + n));
        // Tiny values among the samples, so products and sums reach the denormal range.
        for (std::size_t i = 0; i < s.samples.size(); i += 3)
          s.samples[i] *= 1e-36f;
        std::vector<float> avx2 = s.output, avx512 = s.output;
        MConvolutionDirect_AVX2(s.x(), avx2.data(), n, s.taps.data(), m);
        MConvolutionDirect_AVX512(s.x(), avx512.data(), n, s.taps.data(), m);
        EXPECT_TRUE(MKernelTest::SameBits(avx2, avx512)) << "daz " << daz << ", m " << m << ", n " << n;
      }
  }
}

TEST(MConvolutionDirect, WorkedCases)
{
  auto builds = MKERNEL_TEST_BUILDS(MConvolutionDirect);
  for (auto const& build : builds)
    for (int n : {3, 12, 37, 128})
    {
      SCOPED_TRACE(std::string(build.name) + ", n " + std::to_string(n));
      Signal s(n, 16, 5);
      // h[0] = 1 alone adds the input; h[k] = 1 alone adds the input k samples back, history included.
      for (int k : {0, 1, 5, 15})
      {
        std::vector<float> h(16, 0.0f);
        h[k] = 1.0f;
        std::vector<float> y = s.output;
        build.function(s.x(), y.data(), n, h.data(), 16);
        for (int t = 0; t < n; ++t)
          ASSERT_EQ(y[t], s.output[t] + s.x()[t - k]) << "k " << k << ", t " << t;
      }
      // Old output values accumulate. Small integers make every sum exact, so any order gives y + the convolution.
      Signal exact(n, 32, 6);
      for (float& v : exact.samples)
        v = std::round(v * 8.0f);
      for (float& v : exact.taps)
        v = std::round(v * 4.0f);
      std::vector<float> accumulated(n, 1000.5f);
      build.function(exact.x(), accumulated.data(), n, exact.taps.data(), 32);
      for (int t = 0; t < n; ++t)
      {
        double sum = 1000.5;
        for (int i = 0; i < 32; ++i)
          sum += double(exact.taps[i]) * double(exact.x()[t - i]);
        ASSERT_EQ(double(accumulated[t]), sum) << t;
      }
      // Nothing is written for n <= 0, and y is unchanged for m <= 0.
      std::vector<float> y = s.output;
      for (int none : {0, -1, -128})
      {
        build.function(s.x(), y.data(), none, s.taps.data(), 16);
        build.function(s.x(), y.data(), n, s.taps.data(), none);
      }
      EXPECT_TRUE(MKernelTest::SameBits(y, s.output));
    }
}

TEST(MConvolutionDirect, PointerRunsTheSelectedBuild)
{
  int const level = MSystemInformationBase::GetInstructionSet();
  auto builds = MKERNEL_TEST_BUILDS(MConvolutionDirect);
  Signal s(45, 64, 9);
  std::vector<float> viaPointer = s.output;
  MConvolutionDirectPtr(s.x(), viaPointer.data(), 45, s.taps.data(), 64);
  for (std::size_t b = 0; b < builds.size(); ++b)
    if (MKernelTest::Build<decltype(&MConvolutionDirect_Default)>::ChosenAt(static_cast<int>(b), level))
    {
      std::vector<float> direct = s.output;
      builds[b].function(s.x(), direct.data(), 45, s.taps.data(), 64);
      EXPECT_TRUE(MKernelTest::SameBits(viaPointer, direct)) << builds[b].name;
    }
}

TEST(MConvolutionDirect, TapCountOutsideTheContractIsReportedInDebugBuilds)
{
  ContractReports reports;
  Signal s(8, 260, 3);
  std::vector<float> y = s.output;
  MConvolutionDirectPtr(s.x(), y.data(), 8, s.taps.data(), 16);
  EXPECT_EQ(ContractReports::Count(), 0);
  MConvolutionDirectPtr(s.x(), y.data(), 8, s.taps.data(), 20);
  MConvolutionDirectPtr(s.x(), y.data(), 8, s.taps.data(), 260);
  EXPECT_EQ(ContractReports::Count(), VH_DEBUG_CHECKS ? 2 : 0);
}

TEST(MConvolutionDirect, AgreesWithNumpyConvolve)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  for (int m : {16, 64, 256})
    for (int n : {1, 13, 128})
    {
      SCOPED_TRACE("m " + std::to_string(m) + ", n " + std::to_string(n));
      Signal s(n, m, static_cast<unsigned>(31 * m + n));
      MPythonOracle oracle("tests/audio/kernels/convolution_oracle.py");
      oracle.Argument(std::to_string(n))
          .Argument(std::to_string(m))
          .FileArgument(MOracleFormat::RawBytes(s.samples))
          .FileArgument(MOracleFormat::RawBytes(s.taps))
          .FileArgument(MOracleFormat::RawBytes(s.output));
      ASSERT_TRUE(oracle.Run()) << oracle.Error();
      std::vector<double> const expected = MOracleFormat::FromRawBytes<double>(oracle.Output());
      ASSERT_EQ(expected.size(), static_cast<std::size_t>(n));
      for (auto const& build : MKERNEL_TEST_BUILDS(MConvolutionDirect))
      {
        std::vector<float> y = s.output;
        build.function(s.x(), y.data(), n, s.taps.data(), m);
        for (int t = 0; t < n; ++t)
        {
          // A float sum of m terms errs by at most a few units of rounding of the sum of magnitudes per term.
          double magnitude = std::fabs(double(s.output[t]));
          for (int i = 0; i < m; ++i)
            magnitude += std::fabs(double(s.taps[i]) * double(s.x()[t - i]));
          EXPECT_NEAR(y[t], expected[t], 2.0 * (m + 1) * std::ldexp(magnitude, -24)) << build.name << ", t " << t;
        }
      }
    }
}

TEST(MConvolutionDirect, ReadsOnlyTheHistoryTheBlockAndTheTaps)
{
  // x has exactly m − 1 floats of history after an inaccessible page, and y and h end at one: any stray access
  // faults, in every build.
  ContractReports reports;
  for (auto const& build : MKERNEL_TEST_BUILDS(MConvolutionDirect))
    for (int m : TapCounts)
      for (int n : BlockLengths())
      {
        SCOPED_TRACE(std::string(build.name) + ", m " + std::to_string(m) + ", n " + std::to_string(n));
        Signal s(n, m, 11);
        MKernelTest::GuardedFloats x(s.samples, MKernelTest::GuardedFloats::Guard::BeforeStart);
        MKernelTest::GuardedFloats y(s.output);
        MKernelTest::GuardedFloats h(s.taps);
        build.function(x.get() + (m - 1), y.get(), n, h.get(), m);
        std::vector<float> expected = s.output;
        build.function(s.x(), expected.data(), n, s.taps.data(), m);
        EXPECT_TRUE(MKernelTest::SameBits(y.values(), expected));
      }
}

TEST(MConvolutionDirect, CallerLayoutOfTheHistoryBuffer)
{
  // The partitioned convolution's buffer: 384 floats, blocks from position 256 on, up to the last float.
  for (auto const& build : MKERNEL_TEST_BUILDS(MConvolutionDirect))
  {
    MKernelTest::GuardedFloats history(MKernelTest::UniformFloats(384, -1.0f, 1.0f, 21));
    std::vector<float> const taps = MKernelTest::UniformFloats(256, -1.0f, 1.0f, 22);
    std::vector<float> y(128, 0.0f);
    build.function(history.get() + 256, y.data(), 128, taps.data(), 256);
    std::vector<float> const samples = history.values();
    std::vector<float> expected =
        Reference{samples.data() + 256, taps.data(), 256, std::string(build.name) != "Default"}.Run(
            std::vector<float>(128, 0.0f));
    EXPECT_TRUE(MKernelTest::SameBits(y, expected)) << build.name;
  }
}
