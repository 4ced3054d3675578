/*
 * Runs the array kernels for doubles and compares their results with numpy, with each other and
 * with values worked out by hand. Cases builds a repeatable list of calls, each with its own block
 * of memory, and Builds::Run replays a call on a copy of that block and hands back the whole copy,
 * so a stray write shows up like a wrong result. For the oracle test the same list is written out
 * as text, one line per case, and the script's answer is read back in the same order. The other
 * tests need no interpreter.
 */
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  using MOracleFormat::BitsHex;

  using MKernelTest::BitsOf;
  using MKernelTest::DoubleFromBits;

  /// Memory for one call: ordinary values of many magnitudes, zeros of both signs, a few tiny ones.
  std::vector<double> Memory(std::mt19937_64& random, int size, bool pairs)
  {
    // The cases carry these values to the oracle as exact bits, so no expectation depends on which
    // numbers are drawn.
    std::uniform_real_distribution<double> mantissa(-2.0, 2.0);
    // One element in 16 becomes +0.0, one in 16 becomes -0.0 and one in 16 tiny; the other 13
    // reach magnitudes up to 2 * 2^12 = 8192.
    std::uniform_int_distribution<int> exponent(-12, 12), kind(0, 15);
    std::vector<double> m(size);
    for (double& x : m)
    {
      switch (kind(random))
      {
      case 0: x = 0.0; break;
      case 1: x = -0.0; break;
      // Pairs get 1e-7 so that some vectors can fall below the 1e-5 length where Normalize changes
      // its scaling. Single values get 1e-300, whose third and fourth powers underflow to zero.
      case 2: x = pairs ? mantissa(random) * 1e-7 : mantissa(random) * 1e-300; break;
      default: x = std::ldexp(mantissa(random), exponent(random));
      }
    }
    return m;
  }

  /// One call of a double kernel on shared memory: dst and src are offsets in doubles.
  struct Case
  {
    std::string kernel;
    // For Normalize and Perpendicular count is a number of pairs, so the call covers 2 * count
    // doubles, while src and dst remain offsets in single doubles.
    int count, src, dst;
    double p1, p2;
    std::vector<double> memory;
  };

  /// Runs one build of a kernel on a copy of the case's memory.
  struct Builds
  {
    // The macro below fills these members by position. Several neighbours share one signature, so
    // swapping two of them still compiles and would silently test the wrong kernel.
    void (*negI)(double*, int);
    void (*copyIncreasing)(double*, int, double, double);
    void (*limit)(double*, double const*, int, double, double);
    void (*addThenMultiply)(double*, double const*, int, double, double);
    void (*multiplyThenAdd)(double*, double const*, int, double, double);
    void (*normalize)(double*, double const*, int);
    void (*perpendicular)(double*, double const*, int);
    void (*sqr3)(double*, double const*, int);
    void (*sqr4)(double*, double const*, int);

    // Picks the member by the kernel's name and returns all of the memory, not just the output
    // range. NegI and CopyIncreasing take no source and ignore src. A name without a branch
    // returns the memory unchanged, so a new kernel needs its own branch here.
    std::vector<double> Run(Case const& c) const
    {
      // The copy keeps the case reusable: the same case is replayed on several builds, and each
      // must start from identical memory.
      std::vector<double> m = c.memory;
      double* d = m.data() + c.dst;
      double const* s = m.data() + c.src;
      if (c.kernel == "NegI")
        negI(d, c.count);
      else if (c.kernel == "CopyIncreasing")
        copyIncreasing(d, c.count, c.p1, c.p2);
      else if (c.kernel == "Limit")
        limit(d, s, c.count, c.p1, c.p2);
      else if (c.kernel == "AddThenMultiply")
        addThenMultiply(d, s, c.count, c.p1, c.p2);
      else if (c.kernel == "MultiplyThenAdd")
        multiplyThenAdd(d, s, c.count, c.p1, c.p2);
      else if (c.kernel == "Normalize")
        normalize(d, s, c.count);
      else if (c.kernel == "Perpendicular")
        perpendicular(d, s, c.count);
      else if (c.kernel == "Sqr3")
        sqr3(d, s, c.count);
      else if (c.kernel == "Sqr4")
        sqr4(d, s, c.count);
      return m;
    }
  };

// The suffix is pasted on with its leading underscore, so _AVX2 yields MArray_NegI_Double_AVX2.
// The order of the entries has to stay that of the members of Builds.
#define VH_DOUBLE_BUILD(suffix)                                                                                        \
  Builds                                                                                                               \
  {                                                                                                                    \
    &MArray_NegI_Double##suffix, &MArray_CopyIncreasing_Double##suffix, &MArray_Limit_Double##suffix,                \
      &MArray_AddThenMultiply_Double##suffix, &MArray_MultiplyThenAdd_Double##suffix,                                 \
      &MArray_Normalize_Double##suffix, &MArray_Perpendicular_Double##suffix, &MArray_Sqr3_Double##suffix,           \
      &MArray_Sqr4_Double##suffix                                                                                      \
  }

  struct NamedBuilds
  {
    char const* name;
    Builds builds;
    // Chooses which of two expected results applies: the oracle is told this flag, and the NaN
    // test picks its column by it.
    bool wide;
    // Handed to MKernelTest::Required before a build is run; the build is passed over when that
    // returns false.
    int minimumLevel;
  };

  std::vector<NamedBuilds> AllBuilds()
  {
    // The positions matter as well as the names: the pointer test indexes this list with 0, 1 and
    // 2 for Default, AVX2 and AVX512.
    return {{"Default", VH_DOUBLE_BUILD(_Default), false, 0},
            {"AVX2", VH_DOUBLE_BUILD(_AVX2), true, 8},
            {"AVX512", VH_DOUBLE_BUILD(_AVX512), true, 8}};
  }

  // Each lambda looks up its pointer when it is called, so this table does not hold on to whatever
  // the pointers contained while static objects were being initialised.
  Builds const ThroughPointers = {
    [](double* v, int n) { MArray_NegI_DoublePtr(v, n); },
    [](double* d, int n, double a, double b) { MArray_CopyIncreasing_DoublePtr(d, n, a, b); },
    [](double* d, double const* s, int n, double a, double b) { MArray_Limit_DoublePtr(d, s, n, a, b); },
    [](double* d, double const* s, int n, double a, double b) { MArray_AddThenMultiply_DoublePtr(d, s, n, a, b); },
    [](double* d, double const* s, int n, double a, double b) { MArray_MultiplyThenAdd_DoublePtr(d, s, n, a, b); },
    [](double* d, double const* s, int n) { MArray_Normalize_DoublePtr(d, s, n); },
    [](double* d, double const* s, int n) { MArray_Perpendicular_DoublePtr(d, s, n); },
    [](double* d, double const* s, int n) { MArray_Sqr3_DoublePtr(d, s, n); },
    [](double* d, double const* s, int n) { MArray_Sqr4_DoublePtr(d, s, n); },
  };

  /// Every kernel at counts around the 4 and 16 thresholds, with the output apart from, equal to, and overlapping
  /// its input at distances on both sides of the 32- and 128-byte rules.
  std::vector<Case> Cases()
  {
    // A fixed seed gives the same list on every call in a run, so a failure described by one test
    // can be found again by repeating it.
    std::mt19937_64 random(23);
    std::vector<Case> cases;
    struct Scalars
    {
      char const* kernel;
      double p1, p2;
      bool pairs;
    };
    // The second Limit row has its low bound above its high one. The steps 0.3 and 1.0 / 3.0 have
    // no exact double, so differences in rounding can show.
    Scalars const kernels[] = {
      {"NegI", 0, 0, false},
      {"CopyIncreasing", 0.1, 0.3, false},
      {"CopyIncreasing", -1000.0, 1.0 / 3.0, false},
      {"Limit", -0.5, 0.75, false},
      {"Limit", 2.0, 1.0, false},
      {"AddThenMultiply", 1.0, 0.5, false},
      {"AddThenMultiply", 0.1, -3.3, false},
      // Factors just off 1 make the fused and the rounded product differ.
      {"MultiplyThenAdd", 1.0 + 0x1p-30, -1.0, false},
      {"MultiplyThenAdd", 0.7, 1e-3, false},
      {"Normalize", 0, 0, true},
      {"Perpendicular", 0, 0, true},
      {"Sqr3", 0, 0, false},
      {"Sqr4", 0, 0, false},
    };
    // Most counts sit on a multiple of 4 or 16 or one beside it, so runs with no remainder, a
    // short remainder and nothing but remainder all occur.
    int const elementCounts[] = {0, 1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 32, 33, 47, 64, 65};
    int const pairCounts[] = {0, 1, 2, 3, 4, 5, 8, 9, 17};
    // Output offset from the input, in doubles; 1000 stands for an output apart from the input.
    int const elementShifts[] = {0, 1000, -1, -5, 1, 3, 4, 5, 15, 16, 17};
    // Odd shifts such as 1 and 3 place the output half a pair away from the input, so an x lands
    // on a y. A shift of 4 doubles is exactly 32 bytes.
    int const pairShifts[] = {0, 1000, -1, -2, 1, 2, 3, 4, 8};
    for (Scalars const& k : kernels)
    {
      bool noSource = std::string(k.kernel) == "NegI" || std::string(k.kernel) == "CopyIncreasing";
      // Both branches create a temporary vector, and binding it to the const reference keeps it
      // alive until the end of this loop body.
      auto const& counts = k.pairs ? std::vector<int>(std::begin(pairCounts), std::end(pairCounts))
                                   : std::vector<int>(std::begin(elementCounts), std::end(elementCounts));
      auto const& shifts = k.pairs ? std::vector<int>(std::begin(pairShifts), std::end(pairShifts))
                                   : std::vector<int>(std::begin(elementShifts), std::end(elementShifts));
      for (int count : counts)
        for (int shift : shifts)
        {
          // Without a source there is nothing to overlap, so the other shifts would only repeat
          // the same call.
          if (noSource && shift != 0)
            continue;
          // Every case keeps untouched elements around both ranges. With 5 doubles and shift 1000,
          // the input is 20 to 24, dst is 20 + 5 + 20 = 45, the output is 45 to 49 and size is 45
          // + 5 + 20 = 70. With shift -5, dst is 15, which still leaves 15 elements in front.
          int doubles = k.pairs ? 2 * count : count;
          int src = 20;
          int dst = shift == 1000 ? src + doubles + 20 : src + shift;
          int size = std::max(src, dst) + doubles + 20;
          cases.push_back({k.kernel, count, src, dst, k.p1, k.p2, Memory(random, size, k.pairs)});
        }
    }
    return cases;
  }

  std::string OracleInput(std::vector<Case> const& cases, bool wide)
  {
    std::ostringstream text;
    for (Case const& c : cases)
    {
      // A line holds seven fields and then the memory. Doubles travel as bit patterns, because
      // decimal text could lose the last bits or a NaN's payload.
      text << c.kernel << ' ' << (wide ? 1 : 0) << ' ' << c.count << ' ' << c.src << ' ' << c.dst << ' '
           << BitsHex(c.p1) << ' ' << BitsHex(c.p2);
      for (double x : c.memory)
        text << ' ' << BitsHex(x);
      text << '\n';
    }
    return text.str();
  }

  std::vector<std::vector<double>> OracleOutput(std::string const& text)
  {
    std::vector<std::vector<double>> result;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
      std::istringstream fields(line);
      std::vector<double> memory;
      std::string field;
      while (fields >> field)
        memory.push_back(MOracleFormat::FromBitsHex<double>(field));
      // Each input line adds one entry, even if it is blank, so entry i keeps belonging to case i.
      result.push_back(std::move(memory));
    }
    return result;
  }

  std::string Describe(Case const& c)
  {
    std::ostringstream text;
    text << c.kernel << " count " << c.count << " src " << c.src << " dst " << c.dst << " (" << c.p1 << ", " << c.p2
         << ")";
    return text.str();
  }
}

// The outside reference: numpy float64 in each kernel's stated order, fused steps rounded once, overlaps as the
// plain loop on shared memory. Compared bit for bit, guard elements included.
TEST(MArrayDouble, EveryBuildMatchesTheNumpyOracleAroundThresholdsAndOverlaps)
{
  std::vector<Case> const cases = Cases();
  // One oracle run per rounding behaviour: false serves the Default build, and true serves AVX2
  // and AVX512, which must therefore agree with the same expected bits.
  for (bool wide : {false, true})
  {
    if (!MPythonOracle::IsConfigured())
      GTEST_SKIP() << "no oracle interpreter";
    MPythonOracle oracle("tests/audio/kernels/oracle_double_kernels.py");
    ASSERT_TRUE(oracle.Input(OracleInput(cases, wide)).Run()) << oracle.Error();
    auto const expected = OracleOutput(oracle.Output());
    // Has to stop the test on a mismatch, since expected is indexed by the case number below.
    ASSERT_EQ(expected.size(), cases.size());
    for (auto const& build : AllBuilds())
    {
      if (build.wide != wide || !MKernelTest::Required(build.minimumLevel))
        continue;
      SCOPED_TRACE(build.name);
      int failures = 0;
      // Gives up on a build after ten mismatches, so a broken kernel doesn't flood the log with
      // nearly the whole list.
      for (std::size_t i = 0; i < cases.size() && failures < 10; ++i)
      {
        std::vector<double> got = build.builds.Run(cases[i]);
        if (!MKernelTest::SameBits(got, expected[i]))
        {
          ++failures;
          ADD_FAILURE() << Describe(cases[i]);
        }
      }
    }
  }
}

TEST(MArrayDouble, Avx512EqualsAvx2AndThePointerEqualsTheSelectedBuild)
{
  auto const builds = AllBuilds();
  int level = MSystemInformationBase::GetInstructionSet();
  // Mirrors how the pointers are expected to be chosen: a level above 8 means AVX512, exactly 8
  // means AVX2 and anything lower means Default.
  auto const& selected = builds[level > 8 ? 2 : level == 8 ? 1 : 0];
  for (Case const& c : Cases())
  {
    SCOPED_TRACE(Describe(c));
    if (MKernelTest::Required(8))
    {
      ASSERT_TRUE(MKernelTest::SameBits(builds[1].builds.Run(c), builds[2].builds.Run(c)));
    }
    ASSERT_TRUE(MKernelTest::SameBits(ThroughPointers.Run(c), selected.builds.Run(c)));
  }
}

TEST(MArrayDouble, DocumentedValuesInEveryBuild)
{
  for (auto const& build : AllBuilds())
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    SCOPED_TRACE(build.name);
    Builds const& b = build.builds;
    // Each case also runs in place at a count above the vector threshold, so both paths are covered.
    auto limitOf = [&](std::vector<double> v, double low, double high) {
      b.limit(v.data(), v.data(), int(v.size()), low, high);
      return v;
    };
    // EXPECT_EQ on doubles treats 0.0 and -0.0 as equal, so where the sign of a zero matters the
    // checks below compare BitsOf instead.
    EXPECT_EQ(limitOf({-0.5, 0.25, 3.0}, 0.0, 1.0), (std::vector<double>{0.0, 0.25, 1.0}));
    EXPECT_EQ(limitOf(std::vector<double>(20, -0.5), 0.0, 1.0), std::vector<double>(20, 0.0));
    // With low above high the low bound wins for every input, so -3, 1.5 and 7 all become 2.
    EXPECT_EQ(limitOf({-3.0, 1.5, 7.0}, 2.0, 1.0), (std::vector<double>(3, 2.0)));
    EXPECT_EQ(limitOf(std::vector<double>(20, 1.5), 2.0, 1.0), std::vector<double>(20, 2.0));

    // Four pairs: (0, 2) becomes (0, 1), (3, 4) has length 5 and becomes (0.6, 0.8), and (0, 0)
    // must stay zero instead of turning into NaN by a division by zero.
    std::vector<double> v = {0, 2, 3, 4, 0, 0, 1e-6, 0};
    b.normalize(v.data(), v.data(), 4);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[1], 1.0);
    EXPECT_NEAR(v[2], 0.6, 1e-15);
    EXPECT_NEAR(v[3], 0.8, 1e-15);
    EXPECT_EQ(v[4], 0.0);
    EXPECT_EQ(v[5], 0.0);
    EXPECT_NEAR(v[6], 0.1, 1e-12); // shorter than 1e-5: scaled by 1/sqrt(1e-10), not made a unit vector
    EXPECT_EQ(v[7], 0.0);

    // Each (x, y) becomes (-y, x), so (1, 0) gives (-0.0, 1) and (2.5, -3) gives (3, 2.5). In
    // place, both inputs must be read before either output is stored.
    std::vector<double> p = {1, 0, 0, 1, 2.5, -3};
    b.perpendicular(p.data(), p.data(), 3);
    EXPECT_EQ(BitsOf(p[0]), BitsOf(-0.0));
    EXPECT_EQ(p[1], 1.0);
    EXPECT_EQ(p[2], -1.0);
    EXPECT_EQ(p[3], 0.0);
    // A second quarter turn makes a half turn, which negates the original pairs: (2.5, -3) ends as
    // (-2.5, 3).
    b.perpendicular(p.data(), p.data(), 3);
    EXPECT_EQ(p, (std::vector<double>{-1, -0.0, -0.0, -1, -2.5, 3}));

    std::vector<double> s = {-2, 3}, out(2);
    b.sqr3(out.data(), s.data(), 2);
    EXPECT_EQ(out, (std::vector<double>{-8, 27}));
    b.sqr4(out.data(), s.data(), 2);
    EXPECT_EQ(out, (std::vector<double>{16, 81}));

    for (int count : {1, 3, 4, 16, 40})
    {
      // The extra 9.0 at the end is a sentinel that shows a write one past count. The step of 0.0
      // leaves every element at the start value 0.375.
      std::vector<double> ramp(count + 1, 9.0);
      b.copyIncreasing(ramp.data(), count, 0.375, 0.0);
      EXPECT_EQ(ramp, [&] {
        std::vector<double> e(count, 0.375);
        e.push_back(9.0);
        return e;
      }()) << count;
    }

    std::vector<double> bitsIn = {0.0, -0.0, 1.5, -std::numeric_limits<double>::infinity(),
                                  DoubleFromBits(0x7ff8000000000123)};
    // Padding to 37 elements puts the special values in a run long enough for the vector path,
    // with one element left over after groups of 4.
    bitsIn.resize(37, 0.25);
    std::vector<double> twice = bitsIn;
    b.negI(twice.data(), int(twice.size()));
    EXPECT_EQ(BitsOf(twice[0]), BitsOf(-0.0));
    // Only the top bit may change, turning 0x7ff8 into 0xfff8 while the payload 0x123 survives.
    // Subtracting from zero would fail here and would also turn 0.0 into 0.0 instead of -0.0.
    EXPECT_EQ(BitsOf(twice[4]), 0xfff8000000000123u);
    b.negI(twice.data(), int(twice.size()));
    EXPECT_TRUE(MKernelTest::SameBits(twice, bitsIn));
  }
}

// NaN sources and zeros of opposite sign at a bound are where the two clamp orders differ.
TEST(MArrayDouble, LimitNanAndSignedZerosFollowEachBuildsOrder)
{
  double const nan = std::numeric_limits<double>::quiet_NaN();
  struct Row
  {
    double s, low, high;
    double defaultResult, wideResult;
  };
  // In each row the Default column is one of the bounds and the wide column is the source itself.
  // Default behaves like t = s < high ? s : high, then t > low ? t : low: a NaN fails the first
  // test and gives high, and -0.0 against a low of 0.0 fails the second and gives 0.0.
  Row const rows[] = {
    {nan, 0.0, 1.0, 1.0, nan},   // Default: the high bound, which passes the low test
    {nan, 2.0, 1.0, 2.0, nan},   // Default: high is not above low, so low
    {-0.0, -1.0, 0.0, 0.0, -0.0}, // at the upper bound
    {-0.0, 0.0, 1.0, 0.0, -0.0},  // at the lower bound
    {0.0, -1.0, -0.0, -0.0, 0.0},
    {0.0, -0.0, 1.0, -0.0, 0.0},
  };
  for (auto const& build : AllBuilds())
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    SCOPED_TRACE(build.name);
    for (Row const& r : rows)
      for (int count : {1, 3, 20}) // scalar loop, and the vector part of both builds
      {
        std::vector<double> src(count, r.s), dst(count, 7.0);
        build.builds.limit(dst.data(), src.data(), count, r.low, r.high);
        double expected = build.wide ? r.wideResult : r.defaultResult;
        // Bits are compared because a NaN is unequal to itself and zeros of opposite sign are
        // equal, so a comparison by value would get these rows wrong.
        for (double x : dst)
          EXPECT_EQ(BitsOf(x), BitsOf(expected)) << "s " << r.s << " low " << r.low << " high " << r.high;
      }
  }
}

TEST(MArrayDouble, CountZeroAndNegativeWriteNothing)
{
  for (auto const& build : AllBuilds())
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    for (int count : {0, -1, -100})
    {
      // 1.25 lies outside the limits 2 and 3 and is changed by each of the other kernels too, so
      // processing even one element would alter the memory.
      Case c{"", count, 0, 4, 2.0, 3.0, std::vector<double>(40, 1.25)};
      for (char const* kernel : {"NegI", "CopyIncreasing", "Limit", "AddThenMultiply", "MultiplyThenAdd",
                                 "Normalize", "Perpendicular", "Sqr3", "Sqr4"})
      {
        c.kernel = kernel;
        EXPECT_TRUE(MKernelTest::SameBits(build.builds.Run(c), c.memory)) << build.name << ' ' << kernel << ' ' << count;
      }
    }
  }
}
