// The lane exponential, logarithm, power, sine and cosine of the 8-wide builds and their double sine: every lane bit
// for bit against the scalar emulation of their steps, at every lane width, the edge values they promise, and their
// accuracy in long double and against mpmath.
#include "MLaneMathReference.h"
#include "audio/SaturationOracle.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Each probe is declared by hand here, so the parameter lists must match the MKERNEL_NAME
// definitions of the probe file, once per build suffix. A list that differs is a separate overload
// to C++ and shows up only as an unresolved symbol at link time.
bool MKernelLaneMathProbe_Default(int operation, int width, float const* a, float const* b, float* out);
bool MKernelLaneMathProbe_AVX2(int operation, int width, float const* a, float const* b, float* out);
bool MKernelLaneMathProbe_AVX512(int operation, int width, float const* a, float const* b, float* out);
bool MKernelLaneMathProbeDouble_Default(int operation, int width, double const* a, double const* b, double* out);
bool MKernelLaneMathProbeDouble_AVX2(int operation, int width, double const* a, double const* b, double* out);
bool MKernelLaneMathProbeDouble_AVX512(int operation, int width, double const* a, double const* b, double* out);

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
  // The Default build stays out of this table because its probe returns false, while Lanes expects
  // true from each block.
  Wide const wideBuilds[] = {{"AVX2", &MKernelLaneMathProbe_AVX2}, {"AVX512", &MKernelLaneMathProbe_AVX512}};

  // The enumerators are the operation numbers of the probe's switch, passed on as plain ints, so
  // their order is part of the contract. Cos, 5, reaches the probe's default branch, as would any
  // number outside 0 to 4: a new operation without its own case there would run the cosine.
  enum Operation
  {
    Exp,
    ExpWithInteger,
    Log,
    Pow,
    Sin,
    Cos,
  };

  // Picks the scalar emulation that a lane must match. Only ExpWithInteger and Pow use b; the
  // other operations ignore it, just as the probe loads b but leaves it out of the result.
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
    // Both operands grow together because the probe loads a full block from each. With 10 inputs
    // at width 8, six copies of the first pair bring the size to 16. Empty input never enters the
    // loop, so a[0] exists whenever it is read. b must be at least as long as a.
    while (a.size() % std::size_t(width) != 0)
    {
      a.push_back(a[0]);
      b.push_back(b[0]);
    }
    std::vector<float> out(a.size());
    // The probe reads b even for one-operand functions, which is why callers pass the same array
    // twice for those. EXPECT_TRUE records a build that ran nothing but lets the loop go on,
    // leaving zeros in that block of out.
    for (std::size_t i = 0; i < a.size(); i += std::size_t(width))
      EXPECT_TRUE(probe(operation, width, a.data() + i, b.data() + i, out.data() + i));
    // Drops the results of the padding, so that out[i] belongs to the caller's a[i] and the sizes
    // agree.
    out.resize(n);
    return out;
  }

  constexpr float inf = std::numeric_limits<float>::infinity();

  using ProbeDouble = bool (*)(int, int, double const*, double const*, double*);
  ProbeDouble const wideDoubleBuilds[] = {&MKernelLaneMathProbeDouble_AVX2, &MKernelLaneMathProbeDouble_AVX512};

  // The numbering differs from the float probe's: here 0 is the sine and 3, the exponential, is
  // taken by the probe's default branch. Passing a value of the float enum to a double probe
  // compiles and runs another function.
  enum DoubleOperation
  {
    SinD,
    PowD,
    LogD,
    ExpD,
    AtanD,
  };

  /// A double lane operation over a and b in blocks of `width` lanes (the last block padded with the first inputs).
  std::vector<double> DoubleLanes(ProbeDouble probe, int operation, int width, std::vector<double> a,
                                  std::vector<double> b)
  {
    std::size_t const n = a.size();
    // Same padding as in Lanes. The arctangent test's 5138 arguments, for example, leave a
    // remainder of 2 at width 4 and gain two copies of the first pair, while at width 2 they need
    // none.
    while (a.size() % std::size_t(width) != 0)
    {
      a.push_back(a[0]);
      b.push_back(b[0]);
    }
    std::vector<double> out(a.size());
    for (std::size_t i = 0; i < a.size(); i += std::size_t(width))
      EXPECT_TRUE(probe(operation, width, a.data() + i, b.data() + i, out.data() + i));
    out.resize(n);
    return out;
  }

  /// The double lane sine over `a`.
  std::vector<double> DoubleSines(ProbeDouble probe, int width, std::vector<double> const& a)
  {
    return DoubleLanes(probe, SinD, width, a, a);
  }

  // The fixed seed makes a run repeatable, so a failing argument comes back on the next run. The
  // engine's sequence is set by the C++ standard but the distribution's algorithm is not, so
  // another standard library may draw other values.
  std::vector<double> UniformDoubles(std::size_t n, double low, double high, unsigned seed)
  {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(low, high);
    std::vector<double> v(n);
    for (double& x : v)
      x = dist(rng);
    return v;
  }

  /// Largest error of float results against mpmath: ulps, absolute, and how many results were not finite.
  struct SweepResult
  {
    // The -1 marks a sweep that gave no answer: reading from an empty stream leaves the fields
    // untouched, and the tests' check that ulps is at least 0 then fails instead of passing on a
    // small error.
    double ulps = -1, absolute = -1;
    long leftOut = -1;
  };
  SweepResult Sweep(char const* function, std::vector<float> const& arguments, std::vector<float> const& results)
  {
    // The oracle gets one flat stream of argument, result, argument, result, so results must hold
    // an entry for each argument.
    std::vector<float> pairs;
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
      pairs.push_back(arguments[i]);
      pairs.push_back(results[i]);
    }
    std::string const bytes = MOracleFormat::RawBytes(pairs);
    // The bytes go in as the oracle's input and its answer comes back as text, parsed in the fixed
    // order ulps, absolute, left out. The "sweep" mode goes with float pairs; the tests of the
    // double lanes send "sweep64".
    std::istringstream in(SaturationOracle::Run({"sweep", function}, &bytes));
    SweepResult r;
    in >> r.ulps >> r.absolute >> r.leftOut;
    return r;
  }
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
  // The narrow rows exist because uniform draws over a wide range hardly reach small arguments: of
  // 4096 angles over ±8192 only about 3 or 4 fall within ±7. The exponential's ±100 goes past the
  // points where EdgeValues expects infinity and 0, so those branches are compared too.
  Range const ranges[] = {
      {Exp, -100.0f, 100.0f, 0.0f, 0.0f},   {ExpWithInteger, -20.0f, 20.0f, -28.0f, 28.0f},
      {Log, 0.0f, 1e6f, 0.0f, 0.0f},        {Log, 0.0f, 2.0f, 0.0f, 0.0f},
      {Pow, 0.0f, 1.0f, 0.0f, 60.0f},       {Pow, 0.0f, 4.0f, -5.0f, 5.0f},
      {Sin, -8192.0f, 8192.0f, 0.0f, 0.0f}, {Cos, -8192.0f, 8192.0f, 0.0f, 0.0f},
      {Sin, -7.0f, 7.0f, 0.0f, 0.0f},       {Cos, -7.0f, 7.0f, 0.0f, 0.0f},
  };
  // Each row uses up two seeds, one for a and one for b: the first row takes 1 and 2, the second 3
  // and 4. Inserting a row changes the inputs of those after it.
  unsigned seed = 1;
  for (Range const& r : ranges)
  {
    auto const a = MKernelTest::UniformFloats(4096, r.lowA, r.highA, seed++);
    auto b = MKernelTest::UniformFloats(4096, r.lowB, r.highB, seed++);
    // The second operand of this exponential is the integer part, so the uniform draws are rounded
    // to whole numbers, from -28 to 28, before use.
    if (r.operation == ExpWithInteger)
      for (float& n : b)
        n = std::nearbyint(n);
    for (Wide const& w : wideBuilds)
      for (int width : {8, 4})
      {
        // The assertion comes before the probe call because a CPU without a build's instructions
        // would end the process with an illegal instruction rather than fail a check.
        ASSERT_TRUE(MKernelTest::Required(8)) << "every build runs on the test machines";
        auto const got = Lanes(w.probe, r.operation, width, a, b);
        // Comparing bits tells -0 from 0 and lets a NaN match itself, which a comparison of values
        // does not. ASSERT stops at the first mismatch, so one wrong step does not print thousands
        // of lines.
        for (std::size_t i = 0; i < a.size(); ++i)
          ASSERT_EQ(BitsOf(got[i]), BitsOf(Reference(r.operation, a[i], b[i])))
              << w.name << " width " << width << " operation " << r.operation << " at " << a[i] << ", " << b[i];
      }
  }
}

TEST(MKernelLaneMath, EdgeValues)
{
  float const nan = std::numeric_limits<float>::quiet_NaN();
  // A quiet NaN with a particular payload. The logarithm of a negative argument must return
  // exactly these bits, so a check with isnan would not be enough.
  float const logNaN = FloatFromBits(0x7fc00101);
  struct Case
  {
    int operation;
    float a, b, expected;
  };
  // The exponential saturates before float runs out: e^87.3 is about 8.2e37 and would still fit,
  // yet infinity is expected, and at -87.3 the result is 0. The accuracy tests therefore stay
  // within ±87. The logarithm takes a subnormal as 0.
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
      // Eight copies fill one block, so the edge value is checked in each lane position.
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
    // Scaling by 2^3 changes only the exponent: 0.7071 becomes about 5.657 with the same mantissa
    // bits, so the exponent's share of the logarithm is tested along with the branch.
    EXPECT_EQ(BitsOf(Lanes(w.probe, Log, 8, edge, edge)[0]), BitsOf(Lane::Log(edge[0])));
    // Odd sine and even cosine, bit for bit.
    auto const angles = MKernelTest::UniformFloats(64, 0.0f, 8000.0f, 77);
    std::vector<float> negated(angles.size());
    for (std::size_t i = 0; i < angles.size(); ++i)
      negated[i] = -angles[i];
    // The positive angles run through the same build as their negations, so this compares the
    // lanes with themselves and needs no reference.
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
  // Uniform draws up to 1e30 lie almost entirely above 1e27, so the logarithms checked here are
  // mostly between 62 and 69. The mpmath test covers the small arguments.
  auto const logArgs = MKernelTest::UniformFloats(2048, 1e-30f, 1e30f, 6);
  auto const angles = MKernelTest::UniformFloats(2048, -8192.0f, 8192.0f, 7);
  // Only the AVX2 build at width 8 is measured. The bit-for-bit test holds both builds and both
  // widths to one reference, which ties the others to these figures.
  auto const exps = Lanes(&MKernelLaneMathProbe_AVX2, Exp, 8, expArgs, expArgs);
  auto const logs = Lanes(&MKernelLaneMathProbe_AVX2, Log, 8, logArgs, logArgs);
  auto const sines = Lanes(&MKernelLaneMathProbe_AVX2, Sin, 8, angles, angles);
  auto const cosines = Lanes(&MKernelLaneMathProbe_AVX2, Cos, 8, angles, angles);
  for (std::size_t i = 0; i < expArgs.size(); ++i)
  {
    long double const e = std::exp((long double)expArgs[i]);
    EXPECT_LE(std::fabs((exps[i] - e) / e), 3e-7L) << expArgs[i];
    long double const l = std::log((long double)logArgs[i]);
    // The bound is absolute while the logarithm is below 1 in magnitude and relative above: 1e-6
    // for a logarithm of 0.2, 6.9e-5 for one of 69. A purely relative bound would shrink to
    // nothing near log(1) = 0.
    EXPECT_LE(std::fabs(logs[i] - l), 1e-6L * std::fmax(1.0L, std::fabs(l))) << logArgs[i];
    // Sine and cosine get an absolute bound because they cross zero, where a relative error has no
    // useful limit.
    EXPECT_NEAR(sines[i], std::sin((long double)angles[i]), 6e-7) << angles[i];
    EXPECT_NEAR(cosines[i], std::cos((long double)angles[i]), 6e-7) << angles[i];
  }
}

TEST(MKernelLaneMath, DoubleSineFollowsTheStepsBitForBit)
{
  double const none[4] = {};
  double out[4];
  EXPECT_FALSE(MKernelLaneMathProbeDouble_Default(0, 4, none, none, out));
  struct Range
  {
    double low, high;
  };
  // At ±1e8 only agreement with the emulation is asked; accuracy is checked up to 8192 in the next
  // test.
  Range const ranges[] = {{-8192.0, 8192.0}, {-7.0, 7.0}, {-1e-3, 1e-3}, {-1e8, 1e8}};
  unsigned seed = 11;
  for (Range const& r : ranges)
  {
    auto const a = UniformDoubles(4096, r.low, r.high, seed++);
    for (ProbeDouble probe : wideDoubleBuilds)
      for (int width : {4, 2})
      {
        auto const got = DoubleSines(probe, width, a);
        for (std::size_t i = 0; i < a.size(); ++i)
          ASSERT_EQ(BitsOf(got[i]), BitsOf(Lane::Sin(a[i]))) << "width " << width << " at " << a[i];
      }
  }
}

TEST(MKernelLaneMath, DoubleSineEdgesAndAccuracy)
{
  double const nan = std::numeric_limits<double>::quiet_NaN();
  for (ProbeDouble probe : wideDoubleBuilds)
  {
    // The eight values make two blocks of 4, with the NaNs sharing the second block with 1.0 and
    // 2.0.
    auto const edges = DoubleSines(probe, 4, {0.0, -0.0, 1e300, 3.0, nan, nan, 1.0, 2.0});
    EXPECT_EQ(BitsOf(edges[0]), BitsOf(0.0));
    EXPECT_EQ(BitsOf(edges[1]), BitsOf(-0.0));
    EXPECT_EQ(edges[2], 0.0); // past the reduction's range: the overflow step, like the float sine
    EXPECT_TRUE(std::isnan(edges[4]));
    auto const angles = UniformDoubles(1024, 0.0, 8192.0, 21);
    std::vector<double> negated(angles.size());
    for (std::size_t i = 0; i < angles.size(); ++i)
      negated[i] = -angles[i];
    auto const plus = DoubleSines(probe, 4, angles), minus = DoubleSines(probe, 4, negated);
    for (std::size_t i = 0; i < angles.size(); ++i)
    {
      ASSERT_EQ(BitsOf(minus[i]), BitsOf(-plus[i])) << angles[i];
      // A few units of the last place of 1 over the whole range, in long double.
      ASSERT_NEAR(plus[i], std::sin((long double)angles[i]), 4e-16) << angles[i];
    }
  }
}

// The float lanes against mpmath: sine and cosine over [-8192, 8192], the exponential over [-87, 87], the logarithm
// at every binary exponent, subnormals included (which the lane logarithm takes as 0: -inf, left out of the error).
TEST(MKernelLaneMath, AccuracyAgainstMpmath)
{
  ASSERT_TRUE(MKernelTest::Required(8));
  struct Case
  {
    char const* function;
    int operation;
    std::vector<float> arguments;
    double maxUlps;
    long leftOut;
  };
  std::vector<float> logArguments = MKernelTest::UniformFloats(4096, 1.0f, 2.0f, 31);
  // Together with the draws between 1 and 2, where the logarithm nears 0, this covers each float
  // exponent from the smallest subnormal, 2^-149, to just under the largest finite float.
  for (int e = -149; e <= 127; ++e)
    for (float m : {1.0f, 1.1f, 1.4142135f, 1.5f, 1.9999999f})
      logArguments.push_back(std::ldexp(m, e));
  long subnormals = 0;
  // Counted from the stored values, not from the exponents, because rounding can lift a value out
  // of the subnormals: 1.9999999f at 2^-127 lies halfway between two floats and rounds to 2^-126,
  // the smallest normal. That leaves 114 subnormals of the 115 values built below exponent -126.
  for (float g : logArguments)
    subnormals += (g < FloatFromBits(0x00800000)) ? 1 : 0;
  Case const cases[] = {
      {"sin", Sin, MKernelTest::UniformFloats(8192, -8192.0f, 8192.0f, 32), 2.0, 0},
      {"cos", Cos, MKernelTest::UniformFloats(8192, -8192.0f, 8192.0f, 33), 2.0, 0},
      {"sin", Sin, MKernelTest::UniformFloats(4096, -4.0f, 4.0f, 34), 2.0, 0},
      {"cos", Cos, MKernelTest::UniformFloats(4096, -4.0f, 4.0f, 35), 2.0, 0},
      {"exp", Exp, MKernelTest::UniformFloats(8192, -87.0f, 87.0f, 36), 2.0, 0},
      {"log", Log, logArguments, 2.0, subnormals},
  };
  for (Case const& c : cases)
  {
    auto const results = Lanes(&MKernelLaneMathProbe_AVX2, c.operation, 8, c.arguments, c.arguments);
    SweepResult const r = Sweep(c.function, c.arguments, results);
    std::printf("  lane %s over %zu arguments: max error %.3g ulp, %.3g absolute, %ld left out\n", c.function,
                c.arguments.size(), r.ulps, r.absolute, r.leftOut);
    EXPECT_GE(r.ulps, 0.0) << c.function;
    EXPECT_LE(r.ulps, c.maxUlps) << c.function;
    // The count must match exactly. A higher one means that an ordinary argument gave a non-finite
    // result, a lower one that a subnormal was no longer taken as 0.
    EXPECT_EQ(r.leftOut, c.leftOut) << c.function;
  }
}

// The double lane power, logarithm and exponential of the power-law curves: bit for bit against the emulation at
// both lane widths, their edge values, and their accuracy against mpmath (the logarithm at every binary exponent,
// the exponential over [-708, 708]).
TEST(MKernelLaneMath, DoublePowerFollowsTheStepsBitForBit)
{
  struct Range
  {
    int operation;
    double lowA, highA, lowB, highB;
  };
  // The exponential's ±800 reaches past the cut-offs near ±708.39, so about one draw in nine ends
  // in infinity or 0 and must match the emulation there as well.
  Range const ranges[] = {{PowD, 0.0, 1.0, 0.01, 60.0}, {PowD, 0.0, 4.0, -5.0, 5.0}, {LogD, 0.0, 1e6, 0.0, 0.0},
                          {LogD, 0.0, 2.0, 0.0, 0.0},   {ExpD, -800.0, 800.0, 0.0, 0.0}};
  unsigned seed = 41;
  for (Range const& r : ranges)
  {
    auto const a = UniformDoubles(4096, r.lowA, r.highA, seed++);
    auto const b = UniformDoubles(4096, r.lowB, r.highB, seed++);
    for (ProbeDouble probe : wideDoubleBuilds)
      for (int width : {4, 2})
      {
        auto const got = DoubleLanes(probe, r.operation, width, a, b);
        for (std::size_t i = 0; i < a.size(); ++i)
        {
          // The last arm takes whatever is neither PowD nor LogD as the exponential, so a row with
          // another operation needs its own arm here.
          double const expected = r.operation == PowD ? Lane::Pow(a[i], b[i])
                                  : r.operation == LogD ? Lane::Log(a[i])
                                                        : Lane::Exp(a[i]);
          ASSERT_EQ(BitsOf(got[i]), BitsOf(expected)) << "operation " << r.operation << " at " << a[i] << ", " << b[i];
        }
      }
  }
  double const inf = std::numeric_limits<double>::infinity();
  double const logNaN = MKernelTest::DoubleFromBits(0x7ff8000000000101u);
  struct Case
  {
    int operation;
    double a, b, expected;
  };
  // As with the floats, the exponential saturates early: e^708.39 would still fit a double but
  // infinity is expected, hence the ±708 limit of the accuracy test. 1e-310 is subnormal and
  // counts as 0 for the logarithm.
  Case const cases[] = {
      {ExpD, 0.0, 0.0, 1.0},      {ExpD, 708.39, 0.0, inf},  {ExpD, -708.39, 0.0, 0.0}, {ExpD, -inf, 0.0, 0.0},
      {LogD, 1.0, 0.0, 0.0},      {LogD, 0.0, 0.0, -inf},    {LogD, -0.0, 0.0, -inf},   {LogD, 1e-310, 0.0, -inf},
      {LogD, -2.0, 0.0, logNaN},  {LogD, -inf, 0.0, logNaN}, {LogD, inf, 0.0, inf},     {PowD, 1.0, 3.7, 1.0},
      {PowD, 1.0, -50.0, 1.0},    {PowD, 0.0, 2.5, 0.0},     {PowD, 0.0, 0.01, 0.0},
  };
  for (ProbeDouble probe : wideDoubleBuilds)
    for (Case const& c : cases)
      for (double v : DoubleLanes(probe, c.operation, 4, {c.a, c.a, c.a, c.a}, {c.b, c.b, c.b, c.b}))
        EXPECT_EQ(BitsOf(v), BitsOf(c.expected)) << c.operation << " of " << c.a;
}

TEST(MKernelLaneMath, DoublePowerAccuracyAgainstMpmath)
{
  ASSERT_TRUE(MKernelTest::Required(8));
  std::vector<double> logArguments = UniformDoubles(2048, 1.0, 2.0, 51);
  // Takes every third exponent, from -1022 to 1021. Starting at the smallest normal exponent keeps
  // subnormals out, which is why the test can demand that no result is left out.
  for (int e = -1022; e <= 1023; e += 3)
    for (double m : {1.0, 1.1, 1.4142135623730951, 1.9999999999999998})
      logArguments.push_back(std::ldexp(m, e));
  auto const expArguments = UniformDoubles(4096, -708.0, 708.0, 52);
  struct Case
  {
    char const* function;
    int operation;
    // A reference, so the vectors named in the table must outlive it; both are locals declared
    // before it.
    std::vector<double> const& arguments;
  };
  Case const cases[] = {{"log", LogD, logArguments}, {"exp", ExpD, expArguments}};
  for (Case const& c : cases)
  {
    auto const results = DoubleLanes(&MKernelLaneMathProbeDouble_AVX2, c.operation, 4, c.arguments, c.arguments);
    // Sweep takes floats, so the pairs are built here in double precision, in the same alternating
    // order.
    std::vector<double> pairs;
    for (std::size_t i = 0; i < results.size(); ++i)
    {
      pairs.push_back(c.arguments[i]);
      pairs.push_back(results[i]);
    }
    std::string const bytes = MOracleFormat::RawBytes(pairs);
    std::istringstream in(SaturationOracle::Run({"sweep64", c.function}, &bytes));
    SweepResult r;
    in >> r.ulps >> r.absolute >> r.leftOut;
    std::printf("  double lane %s over %zu arguments: max error %.3g ulp, %ld left out\n", c.function,
                c.arguments.size(), r.ulps, r.leftOut);
    EXPECT_GE(r.ulps, 0.0) << c.function;
    EXPECT_LE(r.ulps, 2.0) << c.function;
    EXPECT_EQ(r.leftOut, 0) << c.function;
  }
}

TEST(MKernelLaneMath, DoubleArctangentFollowsTheStepsBitForBitWithItsEdgesAndAccuracy)
{
  ASSERT_TRUE(MKernelTest::Required(8));
  // The three reduction ranges and their borders, wide magnitudes and tiny ones.
  std::vector<double> arguments = UniformDoubles(4096, -4.0, 4.0, 61);
  for (double v : UniformDoubles(1024, -1e6, 1e6, 62))
    arguments.push_back(v);
  // nextafter gives the very next double above 0.66 and above 2.414213562373095, so both sides of
  // each border are tested. Each value is also added negated, to check the sign handling.
  for (double v : {0.66, std::nextafter(0.66, 1.0), 2.414213562373095, std::nextafter(2.414213562373095, 3.0), 1.0,
                   1e-300, 5e-324, 1e300, 6.283185307179586})
  {
    arguments.push_back(v);
    arguments.push_back(-v);
  }
  for (ProbeDouble probe : wideDoubleBuilds)
    for (int width : {4, 2})
    {
      auto const got = DoubleLanes(probe, AtanD, width, arguments, arguments);
      for (std::size_t i = 0; i < arguments.size(); ++i)
        ASSERT_EQ(BitsOf(got[i]), BitsOf(Lane::Atan(arguments[i]))) << "width " << width << " at " << arguments[i];
    }
  double const inf = std::numeric_limits<double>::infinity();
  double const nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> const edgeArguments = {0.0, -0.0, inf, -inf};
  auto const edges = DoubleLanes(&MKernelLaneMathProbeDouble_AVX2, AtanD, 4, edgeArguments, edgeArguments);
  EXPECT_EQ(BitsOf(edges[0]), BitsOf(0.0));
  EXPECT_EQ(BitsOf(edges[1]), BitsOf(-0.0));
  EXPECT_EQ(edges[2], std::atan(inf));
  EXPECT_EQ(edges[3], std::atan(-inf));
  // The NaN shares its block with ordinary values, so it must come through in its own lane.
  std::vector<double> const nanArguments = {nan, 1.0, 1.0, 1.0};
  EXPECT_TRUE(std::isnan(DoubleLanes(&MKernelLaneMathProbeDouble_AVX2, AtanD, 4, nanArguments, nanArguments)[0]));

  // Reuses the whole argument list, borders and extremes included. The arctangent is finite for
  // each of them, so nothing may be left out of the error.
  auto const results = DoubleLanes(&MKernelLaneMathProbeDouble_AVX2, AtanD, 4, arguments, arguments);
  std::vector<double> pairs;
  for (std::size_t i = 0; i < results.size(); ++i)
  {
    pairs.push_back(arguments[i]);
    pairs.push_back(results[i]);
  }
  std::string const bytes = MOracleFormat::RawBytes(pairs);
  std::istringstream in(SaturationOracle::Run({"sweep64", "atan"}, &bytes));
  SweepResult r;
  in >> r.ulps >> r.absolute >> r.leftOut;
  std::printf("  double lane atan over %zu arguments: max error %.3g ulp\n", arguments.size(), r.ulps);
  EXPECT_GE(r.ulps, 0.0);
  EXPECT_LE(r.ulps, 2.0);
  EXPECT_EQ(r.leftOut, 0);
}
