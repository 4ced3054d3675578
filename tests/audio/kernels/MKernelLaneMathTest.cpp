// The lane exponential, logarithm, power, sine and cosine of the 8-wide builds: every lane bit for bit against the
// scalar emulation of their steps, at 8 and 4 lanes, the edge values they promise, and their accuracy in long double.
#include "MLaneMathReference.h"
#include "audio/kernels/MKernelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

bool MKernelLaneMathProbe_Default(int operation, int width, float const* a, float const* b, float* out);
bool MKernelLaneMathProbe_AVX2(int operation, int width, float const* a, float const* b, float* out);
bool MKernelLaneMathProbe_AVX512(int operation, int width, float const* a, float const* b, float* out);

namespace
{
  namespace Lane = MLaneMathReference;
  using MKernelTest::BitsOf;
  using MKernelTest::FloatFromBits;

  using Probe = bool (*)(int, int, float const*, float const*, float*);
  struct Wide
  {
    char const* name;
    Probe probe;
  };
  Wide const wideBuilds[] = {{"AVX2", &MKernelLaneMathProbe_AVX2}, {"AVX512", &MKernelLaneMathProbe_AVX512}};

  enum Operation
  {
    Exp,
    ExpWithInteger,
    Log,
    Pow,
    Sin,
    Cos,
  };

  float Reference(int operation, float a, float b)
  {
    switch (operation)
    {
    case Exp:
      return Lane::Exp(a);
    case ExpWithInteger:
      return Lane::Exp(a, b);
    case Log:
      return Lane::Log(a);
    case Pow:
      return Lane::Pow(a, b);
    case Sin:
      return Lane::Sin(a);
    default:
      return Lane::Cos(a);
    }
  }

  /// Runs `operation` over a and b in blocks of `width` lanes (the last block padded with the first inputs).
  std::vector<float> Lanes(Probe probe, int operation, int width, std::vector<float> a, std::vector<float> b)
  {
    std::size_t const n = a.size();
    while (a.size() % std::size_t(width) != 0)
    {
      a.push_back(a[0]);
      b.push_back(b[0]);
    }
    std::vector<float> out(a.size());
    for (std::size_t i = 0; i < a.size(); i += std::size_t(width))
      EXPECT_TRUE(probe(operation, width, a.data() + i, b.data() + i, out.data() + i));
    out.resize(n);
    return out;
  }

  constexpr float inf = std::numeric_limits<float>::infinity();
} // namespace

TEST(MKernelLaneMath, TheDefaultBuildHasNoLanes)
{
  float a[8] = {}, out[8] = {};
  EXPECT_FALSE(MKernelLaneMathProbe_Default(Exp, 8, a, a, out));
}

TEST(MKernelLaneMath, EveryLaneFollowsTheStepsBitForBit)
{
  struct Range
  {
    int operation;
    float lowA, highA, lowB, highB;
  };
  Range const ranges[] = {
      {Exp, -100.0f, 100.0f, 0.0f, 0.0f},   {ExpWithInteger, -20.0f, 20.0f, -28.0f, 28.0f},
      {Log, 0.0f, 1e6f, 0.0f, 0.0f},        {Log, 0.0f, 2.0f, 0.0f, 0.0f},
      {Pow, 0.0f, 1.0f, 0.0f, 60.0f},       {Pow, 0.0f, 4.0f, -5.0f, 5.0f},
      {Sin, -8192.0f, 8192.0f, 0.0f, 0.0f}, {Cos, -8192.0f, 8192.0f, 0.0f, 0.0f},
      {Sin, -7.0f, 7.0f, 0.0f, 0.0f},       {Cos, -7.0f, 7.0f, 0.0f, 0.0f},
  };
  unsigned seed = 1;
  for (Range const& r : ranges)
  {
    auto const a = MKernelTest::UniformFloats(4096, r.lowA, r.highA, seed++);
    auto b = MKernelTest::UniformFloats(4096, r.lowB, r.highB, seed++);
    if (r.operation == ExpWithInteger)
      for (float& n : b)
        n = std::nearbyint(n);
    for (Wide const& w : wideBuilds)
      for (int width : {8, 4})
      {
        ASSERT_TRUE(MKernelTest::Runnable(8)) << "every build runs on the test machines";
        auto const got = Lanes(w.probe, r.operation, width, a, b);
        for (std::size_t i = 0; i < a.size(); ++i)
          ASSERT_EQ(BitsOf(got[i]), BitsOf(Reference(r.operation, a[i], b[i])))
              << w.name << " width " << width << " operation " << r.operation << " at " << a[i] << ", " << b[i];
      }
  }
}

TEST(MKernelLaneMath, EdgeValues)
{
  float const nan = std::numeric_limits<float>::quiet_NaN();
  float const logNaN = FloatFromBits(0x7fc00101);
  struct Case
  {
    int operation;
    float a, b, expected;
  };
  Case const cases[] = {
      {Exp, 0.0f, 0.0f, 1.0f},    {Exp, 87.3f, 0.0f, inf},   {Exp, 100.0f, 0.0f, inf},      {Exp, inf, 0.0f, inf},
      {Exp, -87.3f, 0.0f, 0.0f},  {Exp, -inf, 0.0f, 0.0f},   {Log, 1.0f, 0.0f, 0.0f},       {Log, 0.0f, 0.0f, -inf},
      {Log, -0.0f, 0.0f, -inf},   {Log, 1e-40f, 0.0f, -inf}, // subnormal
      {Log, -2.0f, 0.0f, logNaN}, {Log, -inf, 0.0f, logNaN}, {Log, inf, 0.0f, inf},         {Pow, 1.0f, 3.7f, 1.0f},
      {Pow, 1.0f, -50.0f, 1.0f},  {Pow, 0.0f, 2.5f, 0.0f},   {Pow, 0.0f, 8.0f, 0.0f},       {Sin, 0.0f, 0.0f, 0.0f},
      {Sin, -0.0f, 0.0f, -0.0f},  {Cos, 0.0f, 0.0f, 1.0f},   {Cos, 6.2831855f, 0.0f, 1.0f}, // the windows' ends
  };
  for (Wide const& w : wideBuilds)
  {
    for (Case const& c : cases)
    {
      std::vector<float> const a(8, c.a), b(8, c.b);
      for (float v : Lanes(w.probe, c.operation, 8, a, b))
        EXPECT_EQ(BitsOf(v), BitsOf(c.expected)) << w.name << " operation " << c.operation << " of " << c.a;
    }
    // NaN stays NaN through the exponential (its payload kept).
    std::vector<float> const nans(8, nan);
    for (float v : Lanes(w.probe, Exp, 8, nans, nans))
      EXPECT_EQ(BitsOf(v), BitsOf(nan));
    // The mantissa of sqrt(1/2) takes the 2m − 1 branch: the reference follows the same test.
    std::vector<float> const edge(8, std::ldexp(FloatFromBits(0x3f3504f3), 3));
    EXPECT_EQ(BitsOf(Lanes(w.probe, Log, 8, edge, edge)[0]), BitsOf(Lane::Log(edge[0])));
    // Odd sine and even cosine, bit for bit.
    auto const angles = MKernelTest::UniformFloats(64, 0.0f, 8000.0f, 77);
    std::vector<float> negated(angles.size());
    for (std::size_t i = 0; i < angles.size(); ++i)
      negated[i] = -angles[i];
    auto const sinPlus = Lanes(w.probe, Sin, 8, angles, angles), sinMinus = Lanes(w.probe, Sin, 8, negated, negated);
    auto const cosPlus = Lanes(w.probe, Cos, 8, angles, angles), cosMinus = Lanes(w.probe, Cos, 8, negated, negated);
    for (std::size_t i = 0; i < angles.size(); ++i)
    {
      EXPECT_EQ(BitsOf(sinMinus[i]), BitsOf(-sinPlus[i])) << angles[i];
      EXPECT_EQ(BitsOf(cosMinus[i]), BitsOf(cosPlus[i])) << angles[i];
    }
  }
}

TEST(MKernelLaneMath, AccuracyInLongDouble)
{
  auto const expArgs = MKernelTest::UniformFloats(2048, -87.0f, 87.0f, 5);
  auto const logArgs = MKernelTest::UniformFloats(2048, 1e-30f, 1e30f, 6);
  auto const angles = MKernelTest::UniformFloats(2048, -8192.0f, 8192.0f, 7);
  auto const exps = Lanes(&MKernelLaneMathProbe_AVX2, Exp, 8, expArgs, expArgs);
  auto const logs = Lanes(&MKernelLaneMathProbe_AVX2, Log, 8, logArgs, logArgs);
  auto const sines = Lanes(&MKernelLaneMathProbe_AVX2, Sin, 8, angles, angles);
  auto const cosines = Lanes(&MKernelLaneMathProbe_AVX2, Cos, 8, angles, angles);
  for (std::size_t i = 0; i < expArgs.size(); ++i)
  {
    long double const e = std::exp((long double)expArgs[i]);
    EXPECT_LE(std::fabs((exps[i] - e) / e), 3e-7L) << expArgs[i];
    long double const l = std::log((long double)logArgs[i]);
    EXPECT_LE(std::fabs(logs[i] - l), 1e-6L * std::fmax(1.0L, std::fabs(l))) << logArgs[i];
    EXPECT_NEAR(sines[i], std::sin((long double)angles[i]), 6e-7) << angles[i];
    EXPECT_NEAR(cosines[i], std::cos((long double)angles[i]), 6e-7) << angles[i];
  }
}
