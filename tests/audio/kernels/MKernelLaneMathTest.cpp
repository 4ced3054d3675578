// The lane exponential, logarithm and power of the 8-wide builds: bit for bit against the step-by-step scalar
// emulation over sweeps that meet every exponent, the edge values, and the accuracy against numpy's double-precision
// exp and log.
#include "MLaneMathReference.h"
#include "audio/kernels/MKernelTestSupport.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#define MLANEMATH_PROBE(stem, params)                                                                                  \
  void stem##_AVX2 params;                                                                                             \
  void stem##_AVX512 params;
MLANEMATH_PROBE(MLaneMathProbeExp, (float* out, float const* y, int count))
MLANEMATH_PROBE(MLaneMathProbeExpWithInteger, (float* out, float const* y, float const* n, int count))
MLANEMATH_PROBE(MLaneMathProbeLog, (float* out, float const* g, int count))
MLANEMATH_PROBE(MLaneMathProbePow, (float* out, float const* g, float const* a, int count))
#undef MLANEMATH_PROBE

namespace
{
  namespace Ref = MLaneMathReference;
  using MKernelTest::BitsOf;
  using MKernelTest::FloatFromBits;
  constexpr float inf = std::numeric_limits<float>::infinity();

  struct Build
  {
    char const* name;
    void (*exp)(float*, float const*, int);
    void (*expWithInteger)(float*, float const*, float const*, int);
    void (*log)(float*, float const*, int);
    void (*pow)(float*, float const*, float const*, int);
  };
  Build const builds[] = {
      {"AVX2", &MLaneMathProbeExp_AVX2, &MLaneMathProbeExpWithInteger_AVX2, &MLaneMathProbeLog_AVX2,
       &MLaneMathProbePow_AVX2},
      {"AVX512", &MLaneMathProbeExp_AVX512, &MLaneMathProbeExpWithInteger_AVX512, &MLaneMathProbeLog_AVX512,
       &MLaneMathProbePow_AVX512},
  };

  /// Arguments of the exponential: a uniform sweep past both range limits, and the limits and specials.
  std::vector<float> ExpArguments()
  {
    std::vector<float> y = MKernelTest::UniformFloats(20003, -95.0f, 95.0f, 1);
    for (float x : {0.0f, -0.0f, 87.3f, -87.3f, 87.29999f, -87.29999f, 88.0f, -104.0f, inf, -inf,
                    std::numeric_limits<float>::quiet_NaN(), 1e-30f, -1e-42f, 0.5f, -0.5f})
      y.push_back(x);
    return y;
  }

  /// Arguments of the logarithm: random mantissas at every exponent of both signs (subnormals, zeros, infinities,
  /// NaN included) and the mantissa √½ exactly.
  std::vector<float> LogArguments()
  {
    std::vector<float> g;
    std::vector<float> const mantissas = MKernelTest::UniformFloats(24, 0.0f, 1.0f, 2);
    for (std::uint32_t exponent = 0; exponent < 256; ++exponent)
      for (float m : mantissas)
        for (std::uint32_t sign : {0u, 1u})
          g.push_back(FloatFromBits((sign << 31) | (exponent << 23) | (std::uint32_t(m * 8388608.0f) & 0x7fffffu)));
    for (int k = -20; k <= 20; ++k)
      g.push_back(std::ldexp(FloatFromBits(0x3f3504f3), k));
    for (float x : {1.0f, 0.0f, -0.0f, inf, -inf, -1.0f, std::numeric_limits<float>::quiet_NaN()})
      g.push_back(x);
    return g;
  }

  std::vector<float> Apply(void (*f)(float*, float const*, int), std::vector<float> const& in)
  {
    std::vector<float> out(in.size());
    f(out.data(), in.data(), int(in.size()));
    return out;
  }
} // namespace

TEST(MKernelLaneMath, EveryLaneFollowsTheStepsBitForBit)
{
  std::vector<float> const y = ExpArguments();
  std::vector<float> const g = LogArguments();
  // The power's arguments: bases from the logarithm's sweep (positive ones) with exponents about 1/20 to 20.
  std::vector<float> base, exponent;
  std::vector<float> const exponents = MKernelTest::UniformFloats(g.size(), 0.05f, 20.0f, 3);
  for (std::size_t i = 0; i < g.size(); ++i)
  {
    base.push_back(std::fabs(g[i]));
    exponent.push_back(exponents[i]);
  }
  // The supplied integer part: y = s·ln 20 with n = s·log2 20 rounded, as the power transformation forms them.
  std::vector<float> const s = MKernelTest::UniformFloats(5001, -3.0f, 3.0f, 4);
  std::vector<float> scaled, whole;
  for (float x : s)
  {
    scaled.push_back(x * 2.9957323f);
    whole.push_back(std::nearbyint(x * 4.321928f));
  }
  for (bool daz : {false, true})
  {
    MKernelTest::ScopedDenormalsAreZero mode(daz);
    for (Build const& b : builds)
    {
      ASSERT_TRUE(MKernelTest::Runnable(8)) << "the 8-wide builds run on the test machines";
      SCOPED_TRACE(std::string(b.name) + (daz ? ", denormals are zero" : ""));
      std::vector<float> expected;
      for (float x : y)
        expected.push_back(Ref::Exp(x));
      EXPECT_EQ(MKernelTest::FirstDifferenceAt(Apply(b.exp, y), expected), -1) << "exp";
      expected.clear();
      for (float x : g)
        expected.push_back(Ref::Log(x));
      EXPECT_EQ(MKernelTest::FirstDifferenceAt(Apply(b.log, g), expected), -1) << "log";
      std::vector<float> out(base.size());
      b.pow(out.data(), base.data(), exponent.data(), int(base.size()));
      expected.clear();
      for (std::size_t i = 0; i < base.size(); ++i)
        expected.push_back(Ref::Pow(base[i], exponent[i]));
      EXPECT_EQ(MKernelTest::FirstDifferenceAt(out, expected), -1) << "pow";
      out.assign(scaled.size(), 0.0f);
      b.expWithInteger(out.data(), scaled.data(), whole.data(), int(scaled.size()));
      expected.clear();
      for (std::size_t i = 0; i < scaled.size(); ++i)
        expected.push_back(Ref::Exp(scaled[i], whole[i]));
      EXPECT_EQ(MKernelTest::FirstDifferenceAt(out, expected), -1) << "exp with its integer part";
    }
  }
}

TEST(MKernelLaneMath, EdgeValues)
{
  float const nan = std::numeric_limits<float>::quiet_NaN();
  std::uint32_t const logNaN = 0x7fc00101u;
  struct Case
  {
    char const* what;
    float argument;
    std::uint32_t expected; ///< bit pattern
  };
  Case const expCases[] = {
      {"exp(0)", 0.0f, BitsOf(1.0f)},  {"exp(87.3)", 87.3f, BitsOf(inf)},    {"exp(1000)", 1000.0f, BitsOf(inf)},
      {"exp(+inf)", inf, BitsOf(inf)}, {"exp(-87.3)", -87.3f, BitsOf(0.0f)}, {"exp(-inf)", -inf, BitsOf(0.0f)},
      {"exp(NaN)", nan, BitsOf(nan)},
  };
  Case const logCases[] = {
      {"log(1)", 1.0f, BitsOf(0.0f)},           {"log(+0)", 0.0f, BitsOf(-inf)}, {"log(-0)", -0.0f, BitsOf(-inf)},
      {"log(subnormal)", 1e-40f, BitsOf(-inf)}, {"log(-2)", -2.0f, logNaN},      {"log(-inf)", -inf, logNaN},
      {"log(+inf)", inf, BitsOf(inf)},          {"log(NaN)", nan, BitsOf(nan)},
  };
  for (Build const& b : builds)
  {
    for (Case const& c : expCases)
      for (int count : {1, 8}) // a 4-lane and an 8-lane block
        EXPECT_EQ(BitsOf(Apply(b.exp, std::vector<float>(std::size_t(count), c.argument))[0]), c.expected)
            << b.name << ": " << c.what;
    for (Case const& c : logCases)
      for (int count : {1, 8})
        EXPECT_EQ(BitsOf(Apply(b.log, std::vector<float>(std::size_t(count), c.argument))[0]), c.expected)
            << b.name << ": " << c.what;
    // pow(1, a) = 1 and pow(0, a > 0) = 0 for every finite a; √½ itself takes the 2m − 1 branch of the logarithm.
    std::vector<float> const exponents = {0.05f, 1.0f, 3.5f, 20.0f, -7.0f, 1e30f, -1e30f, 0.0f};
    std::vector<float> out(8);
    b.pow(out.data(), std::vector<float>(8, 1.0f).data(), exponents.data(), 8);
    EXPECT_EQ(out, std::vector<float>(8, 1.0f)) << b.name;
    b.pow(out.data(), std::vector<float>(8, 0.0f).data(), exponents.data(), 4);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), std::vector<float>(4, 0.0f)) << b.name;
    float const half = FloatFromBits(0x3f3504f3);
    EXPECT_EQ(BitsOf(Apply(b.log, {half})[0]), BitsOf(Ref::Log(half))) << b.name;
    EXPECT_NEAR(Apply(b.log, {half})[0], std::log(double(half)), 1e-7) << b.name;
  }
}

TEST(MKernelLaneMath, AccuracyAgainstNumpy)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  // exp over [−87, 87]; log over positive normal numbers of every exponent.
  std::vector<float> const y = MKernelTest::UniformFloats(20000, -87.0f, 87.0f, 5);
  std::vector<float> g;
  for (float x : LogArguments())
    if (x >= FloatFromBits(0x00800000) && x < inf)
      g.push_back(x);
  MPythonOracle oracle = MPythonOracle::Inline(
      "import sys, numpy as np\n"
      "y = np.fromfile(sys.argv[1], dtype='<f4').astype(np.float64)\n"
      "g = np.fromfile(sys.argv[2], dtype='<f4').astype(np.float64)\n"
      "sys.stdout.buffer.write(np.concatenate([np.exp(y), np.log(g)]).astype('<f8').tobytes())\n");
  oracle.FileArgument(MOracleFormat::RawBytes(y)).FileArgument(MOracleFormat::RawBytes(g));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::vector<double> const expected = MOracleFormat::FromRawBytes<double>(oracle.Output());
  ASSERT_EQ(expected.size(), y.size() + g.size());
  for (Build const& b : builds)
  {
    // Errors in units of the last place of the float result (the true value's spacing).
    auto ulps = [](float got, double want)
    { return std::fabs(double(got) - want) / std::ldexp(1.0, std::ilogb(want) - 23); };
    double worstExp = 0.0, worstLog = 0.0;
    std::vector<float> const e = Apply(b.exp, y);
    for (std::size_t i = 0; i < y.size(); ++i)
      if (expected[i] >= double(FloatFromBits(0x00800000))) // normal results only
        worstExp = std::max(worstExp, ulps(e[i], expected[i]));
    std::vector<float> const l = Apply(b.log, g);
    for (std::size_t i = 0; i < g.size(); ++i)
      if (expected[y.size() + i] != 0.0)
        worstLog = std::max(worstLog, std::fabs(double(l[i]) - expected[y.size() + i]) /
                                          std::max(std::ldexp(1.0, std::ilogb(expected[y.size() + i]) - 23), 0x1p-24));
    std::printf("%s: lane exp within %.2f ulp, lane log within %.2f ulp (absolute below 2^-24 for results near 0)\n",
                b.name, worstExp, worstLog);
    EXPECT_LE(worstExp, 2.0) << b.name;
    EXPECT_LE(worstLog, 2.0) << b.name;
  }
}
