/*
 * Runs the modulation kernels in their Default, AVX2 and AVX512 builds and holds them to scalar
 * formulas: bit for bit for the arithmetic operations, and within a relative 4e-6 for the two
 * geometric blends. Tables pair the builds of an arithmetic kernel with its dispatched pointer and
 * a reference function, and a shared driver walks them through block counts and amounts. The
 * position in a table carries meaning: build 0 rounds after each operation, builds 1 and 2 fuse.
 * Kernels work in place, so the tests copy the input or compute the expected values before the
 * call. Builds the machine cannot run are passed over, and the NumPy comparison is skipped without
 * a configured Python.
 */
#include "audio/kernels/MGuardedFloats.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"
#include "support/MNumPyFloats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using MKernelTest::GuardedFloats;
using MKernelTest::MulAdd;

namespace
{
  using ConstantFunction = void (*)(float*, int, float, float);
  using PerSampleFunction = void (*)(float*, float const*, int, float);

  // Operand choice of the vector instructions: the second operand where the two are unordered or equal.
  float Max(float a, float b) { return a > b ? a : b; }
  // `std::min` would return its first operand on a tie or NaN and so disagree: Min(NaN, 1) is 1,
  // while Min(1, NaN) is NaN.
  float Min(float a, float b) { return a < b ? a : b; }

  // Each operation as the Default build rounds it (fused = false) and as the 8-wide builds fuse it.
  struct ConstantCase
  {
    char const* name;
    // Default, AVX2, AVX512 in this order; the driver derives `fused` from the index.
    std::array<MKernelTest::Build<ConstantFunction>, 3> builds;
    // The pointer through which callers reach a kernel, held by address so that a test calls
    // whatever it points to at that moment.
    MKernelPointer<void(float*, int, float, float)>* pointer;
    float (*reference)(float x, float sourceValue, float amount, bool fused);
    // False where both roundings give the same reference value. The driver then must not demand
    // data that tells them apart, as there is none.
    bool fuses;
  };

  // Like `ConstantCase`, with one source value per sample. There is no `fuses` flag because all
  // the references here depend on `fused`.
  struct PerSampleCase
  {
    char const* name;
    std::array<MKernelTest::Build<PerSampleFunction>, 3> builds;
    MKernelPointer<void(float*, float const*, int, float)>* pointer;
    float (*reference)(float x, float s, float amount, bool fused);
  };

  std::vector<ConstantCase> const& ConstantCases()
  {
    // Add and Sub ignore the last argument: the product of amount and source value is the same for
    // the whole block and is rounded on its own in each build, so nothing is fused with x.
    static std::vector<ConstantCase> const cases{
      {"Add", MKERNEL_TEST_BUILDS(MModulationOp_Add_Float), &MModulationOp_Add_FloatPtr,
       [](float x, float v, float a, bool) { return x + a * v; }, false},
      {"Sub", MKERNEL_TEST_BUILDS(MModulationOp_Sub_Float), &MModulationOp_Sub_FloatPtr,
       [](float x, float v, float a, bool) { return x - a * v; }, false},
      {"Max", MKERNEL_TEST_BUILDS(MModulationOp_Max_Float), &MModulationOp_Max_FloatPtr,
       [](float x, float v, float a, bool fused) { return MulAdd(Max(v, x) - x, a, x, fused); }, true},
      {"Min", MKERNEL_TEST_BUILDS(MModulationOp_Min_Float), &MModulationOp_Min_FloatPtr,
       [](float x, float v, float a, bool fused) { return MulAdd(Min(v, x) - x, a, x, fused); }, true},
    };
    return cases;
  }

  std::vector<PerSampleCase> const& PerSampleCases()
  {
    static std::vector<PerSampleCase> const cases{
      {"Var_Mul", MKERNEL_TEST_BUILDS(MModulationOp_Var_Mul_Float), &MModulationOp_Var_Mul_FloatPtr,
       [](float x, float s, float a, bool fused) {
         // Both forms equal x + a·(s·x − x), but the fused one computes x − s·x and then takes a
         // times that away. With s = 0.5, x = 2 and a = 0.5 both give 1.5; with inexact products
         // the last bits can differ, so the two are not interchangeable.
         return fused ? std::fma(-a, std::fma(-s, x, x), x) : (s * x - x) * a + x;
       }},
      {"Var_Add", MKERNEL_TEST_BUILDS(MModulationOp_Var_Add_Float), &MModulationOp_Var_Add_FloatPtr,
       [](float x, float s, float a, bool fused) { return MulAdd(s, a, x, fused); }},
      {"Var_Sub", MKERNEL_TEST_BUILDS(MModulationOp_Var_Sub_Float), &MModulationOp_Var_Sub_FloatPtr,
       [](float x, float s, float a, bool fused) { return fused ? std::fma(-s, a, x) : x - s * a; }},
      {"Var_Max", MKERNEL_TEST_BUILDS(MModulationOp_Var_Max_Float), &MModulationOp_Var_Max_FloatPtr,
       [](float x, float s, float a, bool fused) { return MulAdd(Max(s, x) - x, a, x, fused); }},
      {"Var_Min", MKERNEL_TEST_BUILDS(MModulationOp_Var_Min_Float), &MModulationOp_Var_Min_FloatPtr,
       [](float x, float s, float a, bool fused) { return MulAdd(Min(s, x) - x, a, x, fused); }},
    };
    return cases;
  }

  /// Values in [-2, 2) with every fifth equal to `tie`, so maximum and minimum meet equal operands too.
  std::vector<float> Values(std::size_t n, unsigned seed, float tie)
  {
    // A fixed seed makes a failing element the same on each run. The distribution may differ
    // between standard libraries, so no test relies on particular numbers.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
    std::vector<float> v(n);
    // Indices 4, 9, 14 and so on hold the tie.
    for (std::size_t i = 0; i < n; ++i)
      v[i] = i % 5 == 4 ? tie : dist(rng);
    return v;
  }

  // 1, 0.5 and 0 multiply ordinary floats exactly, so in the forms with a single product both
  // roundings agree there. −0.3 and 0.7123 are the amounts that make them differ.
  float const amounts[] = {1.0f, 0.5f, -0.3f, 0.7123f, 0.0f};
}

namespace
{
  /// For every runnable build of `kernel`, every block count and every amount, `check(function, fused, count,
  /// amount)` runs one call against its reference and returns how many expected values the other rounding would
  /// give differently; where `mustTellFused`, the data must tell a fused build from an unfused one somewhere.
  template <typename Case, typename Check>
  void ForEveryBuildCountAndAmount(Case const& kernel, bool mustTellFused, Check const& check)
  {
    for (std::size_t b = 0; b < kernel.builds.size(); ++b)
    {
      auto const& build = kernel.builds[b];
      if (!MKernelTest::Required(build.minimumLevel))
        continue;
      // Summed over all counts and amounts of one build, since a short block or an exact amount
      // may show no difference by itself.
      int fusedDiffers = 0;
      for (int count : MKernelTest::BlockCounts())
        for (float amount : amounts)
        {
          SCOPED_TRACE(std::string(kernel.name) + " " + build.name + ", count " + std::to_string(count) +
                       ", amount " + std::to_string(amount));
          // Index 0 is the Default build, so `b > 0` selects the fused reference.
          fusedDiffers += check(build.function, b > 0, count, amount);
        }
      if (mustTellFused)
      {
        // Without this a build with the wrong rounding could pass on data where both roundings
        // happen to agree.
        EXPECT_GT(fusedDiffers, 0) << kernel.name;
      }
    }
  }

  /// The 8-wide builds (AVX2 and AVX512) give the same bits on rising levels over falling others of several
  /// lengths, tails included; `call(function, level, other, count)` runs one build's blend in place.
  template <typename Builds, typename Call>
  void ExpectTheWideBuildsAgree(Builds const& builds, Call const& call)
  {
    // The last build's level is the one asked for, as both wide builds are called below.
    if (!MKernelTest::Required(builds[2].minimumLevel))
      return;
    // One full vector of 8, then 5·8 + 5 and 32·8 + 1 for tails of two lengths.
    for (int count : {8, 45, 257})
    {
      std::vector<float> a(static_cast<std::size_t>(count)), o(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i)
      {
        // The levels rise from 0.001 while the others fall from 3, so their ratio goes from far
        // below 1 to above it in the longer runs.
        a[std::size_t(i)] = 0.001f * float(i + 1);
        o[std::size_t(i)] = 3.0f / float(i + 1);
      }
      // Each build gets its own copy because the blend overwrites its levels.
      std::vector<float> avx2 = a, avx512 = a;
      call(builds[1].function, avx2.data(), o.data(), count);
      call(builds[2].function, avx512.data(), o.data(), count);
      EXPECT_TRUE(MKernelTest::SameBits(avx2, avx512)) << count;
    }
  }
}

TEST(MModulationOps, ConstantSourceKernelsMatchTheirFormulaInEveryBuild)
{
  for (auto const& kernel : ConstantCases())
    ForEveryBuildCountAndAmount(kernel, kernel.fuses, [&](ConstantFunction function, bool fused, int count,
                                                          float amount) {
      // Also used as the tie in the input, so every fifth element has x equal to the source and
      // tests the choice on equal operands.
      float const sourceValue = 0.3317f;
      std::vector<float> input = Values(static_cast<std::size_t>(count), 1u, sourceValue);
      GuardedFloats values(input);
      std::vector<float> expected(input.size());
      int fusedDiffers = 0;
      for (std::size_t i = 0; i < input.size(); ++i)
      {
        expected[i] = kernel.reference(input[i], sourceValue, amount, fused);
        // Counts the elements where the opposite rounding would give another value; the driver
        // needs the sum to be above zero for kernels that fuse.
        fusedDiffers += expected[i] != kernel.reference(input[i], sourceValue, amount, !fused);
      }
      function(values.get(), count, sourceValue, amount);
      // The expected values were computed from `input`, which the kernel does not touch; it
      // overwrites the guarded copy.
      EXPECT_TRUE(MKernelTest::SameBits(values.values(), expected));
      return fusedDiffers;
    });
}

TEST(MModulationOps, PerSampleKernelsMatchTheirFormulaInEveryBuild)
{
  for (auto const& kernel : PerSampleCases())
    ForEveryBuildCountAndAmount(kernel, true, [&](PerSampleFunction function, bool fused, int count, float amount) {
      // Different seeds give unrelated arrays, but the common tie sits at the same indices in
      // both, so source and value are equal there.
      std::vector<float> source = Values(static_cast<std::size_t>(count), 2u, 0.25f);
      std::vector<float> input = Values(static_cast<std::size_t>(count), 3u, 0.25f);
      GuardedFloats values(input), sourceValues(source);
      std::vector<float> expected(input.size());
      int fusedDiffers = 0;
      for (std::size_t i = 0; i < input.size(); ++i)
      {
        expected[i] = kernel.reference(input[i], source[i], amount, fused);
        fusedDiffers += expected[i] != kernel.reference(input[i], source[i], amount, !fused);
      }
      function(values.get(), sourceValues.get(), count, amount);
      EXPECT_TRUE(MKernelTest::SameBits(values.values(), expected));
      // The source is an input only and must come back unchanged.
      EXPECT_TRUE(MKernelTest::SameBits(sourceValues.values(), source));
      return fusedDiffers;
    });
}

TEST(MModulationOps, AVX512BuildEqualsAVX2BuildBitForBit)
{
  // Both wide builds are needed for a comparison, so there is nothing to run below this level.
  if (!MKernelTest::Required(8))
    GTEST_SKIP();
  for (int count : {7, 32, 45, 100, 257})
  {
    std::vector<float> input = Values(static_cast<std::size_t>(count), 4u, -0.5f);
    std::vector<float> source = Values(static_cast<std::size_t>(count), 5u, -0.5f);
    for (auto const& kernel : ConstantCases())
    {
      std::vector<float> avx2 = input, avx512 = input;
      // The source value equals the tie in the input, so Max and Min meet equal operands here too.
      kernel.builds[1].function(avx2.data(), count, -0.5f, 0.61f);
      kernel.builds[2].function(avx512.data(), count, -0.5f, 0.61f);
      // Compares bytes and not values, so 0 and −0 count as different.
      EXPECT_EQ(std::memcmp(avx2.data(), avx512.data(), avx2.size() * sizeof(float)), 0) << kernel.name;
    }
    for (auto const& kernel : PerSampleCases())
    {
      std::vector<float> avx2 = input, avx512 = input;
      kernel.builds[1].function(avx2.data(), source.data(), count, 0.61f);
      kernel.builds[2].function(avx512.data(), source.data(), count, 0.61f);
      EXPECT_EQ(std::memcmp(avx2.data(), avx512.data(), avx2.size() * sizeof(float)), 0) << kernel.name;
    }
  }
}

TEST(MModulationOps, OverlappingArraysGiveThePlainLoopsResult)
{
  for (int count : {8, 9, 33, 64, 100})
  {
    // Offsets of values and sourceValues within one buffer.
    struct Layout
    {
      // The start of each array within the shared buffer; the name is for the trace of a failure.
      char const* name;
      int values, source;
    } const layouts[] = {
      {"the same array", 0, 0},
      {"source one after values", 0, 1},
      {"source one before values", 1, 0},
      {"sharing only the last value", 0, count - 1},
      {"sharing only the first value", count - 1, 0},
    };
    for (auto const& kernel : PerSampleCases())
      for (std::size_t b = 0; b < kernel.builds.size(); ++b)
      {
        auto const& build = kernel.builds[b];
        if (!MKernelTest::Required(build.minimumLevel))
          continue;
        for (auto const& layout : layouts)
        {
          SCOPED_TRACE(std::string(kernel.name) + " " + build.name + ", " + layout.name + ", count " +
                       std::to_string(count));
          // The greatest offset is count − 1, so the last element used is at 2·count − 2 and the
          // buffer holds every layout.
          std::vector<float> actual = Values(static_cast<std::size_t>(2 * count), 6u, 1.5f);
          std::vector<float> expected = actual;
          // The expectation is itself computed in place, one element after the other. With the
          // source one before the values, element i reads what element i − 1 has just written; a
          // kernel that loaded eight source values at once would read seven of them too early.
          for (int i = 0; i < count; ++i)
          {
            float& x = expected[static_cast<std::size_t>(layout.values + i)];
            x = kernel.reference(x, expected[static_cast<std::size_t>(layout.source + i)], 0.75f, b > 0);
          }
          build.function(actual.data() + layout.values, actual.data() + layout.source, count, 0.75f);
          // The whole buffer is compared, so a write outside the values also shows.
          EXPECT_TRUE(MKernelTest::SameBits(actual, expected));
        }
      }
  }
}

TEST(MModulationOps, SlotOperationsBehaveAsTheirMeaningSays)
{
  int const count = 45; // vector part and scalar remainder in every build
  // The vector is taken by value, so the kernel changes a copy and `ramp` or `quarters` can be
  // used again in the next check.
  auto run = [&](auto& pointer, std::vector<float> v, auto... args) {
    pointer(v.data(), args...);
    return v;
  };
  std::vector<float> quarters(count, 0.25f);
  // Steps of 1/32, so (limit − x) + x is exact and amount 1 lands on the limit itself.
  std::vector<float> ramp(count);
  // Runs from −1 to 0.375 and reaches the limit 0.25 at i = 40, so both outcomes of the comparison
  // occur.
  for (int i = 0; i < count; ++i)
    ramp[i] = -1.0f + static_cast<float>(i) / 32.0f;

  // Half way from 0.25 up to 0.75 is exactly 0.5.
  EXPECT_EQ(run(MModulationOp_Max_FloatPtr, quarters, count, 0.75f, 0.5f), std::vector<float>(count, 0.5f));
  // Amount 1 moves x the whole way to the limit, which makes Max and Min plain clamps.
  std::vector<float> raised = run(MModulationOp_Max_FloatPtr, ramp, count, 0.25f, 1.0f);
  std::vector<float> capped = run(MModulationOp_Min_FloatPtr, ramp, count, 0.25f, 1.0f);
  for (int i = 0; i < count; ++i)
  {
    EXPECT_EQ(raised[i], std::max(ramp[i], 0.25f)) << i;
    EXPECT_EQ(capped[i], std::min(ramp[i], 0.25f)) << i;
  }
  // With amount 0 the source value, here 123, must have no effect.
  EXPECT_EQ(run(MModulationOp_Add_FloatPtr, ramp, count, 123.0f, 0.0f), ramp);
  // A factor of 1 leaves x alone whatever the amount, since s·x − x is 0. The temporary source
  // vector lives until the end of the full expression, so its pointer stays valid through the
  // call.
  EXPECT_EQ(run(MModulationOp_Var_Mul_FloatPtr, ramp, std::vector<float>(count, 1.0f).data(), count, 0.37f), ramp);
  EXPECT_EQ(run(MModulationOp_Var_Mul_FloatPtr, ramp, std::vector<float>(count, 0.0f).data(), count, 1.0f),
            std::vector<float>(count, 0.0f));
  std::vector<float> same = ramp;
  // Called directly and not through `run`, whose copy would separate the two arrays; source and
  // values have to be the same one for x − x to be 0.
  MModulationOp_Var_Sub_FloatPtr(same.data(), same.data(), count, 1.0f);
  EXPECT_EQ(same, std::vector<float>(count, 0.0f));
}

TEST(MModulationOps, EmptyAndNegativeCountsTouchNothing)
{
  std::vector<float> v{1.0f, 2.0f}, s{3.0f, 4.0f};
  // Negative counts must be handled as signed numbers: −64 taken as unsigned would be a huge
  // count, and as a multiple of 8 it would leave no tail to handle.
  for (int count : {0, -1, -64})
  {
    // These calls go through the dispatched pointers, so they test the build that callers get on
    // this machine.
    for (auto const& kernel : ConstantCases())
      (*kernel.pointer)(v.data(), count, 9.0f, 1.0f);
    for (auto const& kernel : PerSampleCases())
      (*kernel.pointer)(v.data(), s.data(), count, 1.0f);
  }
  EXPECT_EQ(v, (std::vector<float>{1.0f, 2.0f}));
}

TEST(MModulationOps, LogBlendIsTheGeometricBlendOfItsInputs)
{
  using Function = void (*)(float*, float const*, int, float, float, float, float);
  std::array<MKernelTest::Build<Function>, 3> const builds = MKERNEL_TEST_BUILDS(MModulationOp_LogBlend_Float);
  // The factors of keep·ln level + take·ln other + add, whose exponential is the result. Without
  // the second input its term drops out and the kernel is given a null pointer.
  struct Weights
  {
    float keep, take, add;
    bool withOther;
  };
  // The fourth set, keep 1 and nothing else, must give back the level raised to the floor. The
  // third shows the added term alone with one input: level^0.25·e^−3.1.
  Weights const weights[] = {{0.5f, 0.5f, 0.0f, true}, {0.9f, 0.1f, 0.0f, true}, {0.25f, 0.0f, -3.1f, false},
                             {1.0f, 0.0f, 0.0f, false}, {0.3f, 0.7f, 0.0f, true}};
  constexpr float Floor = 1e-4f;
  for (std::size_t b = 0; b < builds.size(); ++b)
  {
    if (!MKernelTest::Required(builds[b].minimumLevel))
      continue;
    for (int count : MKernelTest::BlockCounts())
      for (Weights const& w : weights)
      {
        SCOPED_TRACE(std::string(builds[b].name) + ", count " + std::to_string(count) + ", keep " +
                     std::to_string(w.keep));
        // Levels over eight decades, some below the floor, and a NaN that must stay one.
        std::mt19937 rng(unsigned(count) + 7u);
        // The exponents are drawn evenly from −6 to 2, so about a quarter of the levels lie below
        // the floor of 10^−4.
        std::uniform_real_distribution<float> decades(-6.0f, 2.0f);
        std::vector<float> level(static_cast<std::size_t>(count)), other(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < level.size(); ++i)
        {
          level[i] = std::pow(10.0f, decades(rng));
          other[i] = std::pow(10.0f, decades(rng));
        }
        // Index 9 exists from count 10 on. It falls in the second group of eight, whether that is
        // a full vector or a tail.
        if (count > 9)
          level[9] = std::nanf("");
        GuardedFloats values(level), source(other);
        // The guarded copies are what the kernel sees; `level` and `other` keep the original
        // values for the reference below.
        builds[b].function(values.get(), w.withOther ? source.get() : nullptr, count, w.keep, w.take, w.add, Floor);
        std::vector<float> const out = values.values();
        for (std::size_t i = 0; i < level.size(); ++i)
        {
          // NaN is checked apart because no tolerance comparison with it can succeed.
          if (std::isnan(level[i]))
          {
            EXPECT_TRUE(std::isnan(out[i])) << i;
            continue;
          }
          // In double, as powers: the floor, a^keep·b^take·e^add.
          double const a = std::max(double(level[i]), double(Floor));
          double const o = std::max(double(other[i]), double(Floor));
          double const expected = std::pow(a, double(w.keep)) * (w.withOther ? std::pow(o, double(w.take)) : 1.0) *
                                  std::exp(double(w.add));
          // The tolerance is relative, as the results span several decades and an absolute one
          // would be meaningless for the small ones.
          EXPECT_NEAR(out[i], expected, 4e-6 * expected) << i;
          // The Default build is the plain loop of the library's float logarithm and exponential.
          if (b == 0)
          {
            // Written so that a NaN level stays NaN, as the comparison with the floor is false for
            // it.
            float const la = std::log(level[i] < Floor ? Floor : level[i]);
            float const lb = w.withOther ? w.take * std::log(other[i] < Floor ? Floor : other[i]) + w.add : w.add;
            // Bit equality holds because this repeats the same library calls in the same order;
            // grouping the sum differently could change the last bit.
            EXPECT_TRUE(MKernelTest::SameBits(out[i], std::exp(w.keep * la + lb))) << i;
          }
        }
        EXPECT_TRUE(MKernelTest::SameBits(source.values(), other));
      }
  }
  // Keep and take add up to 1 with nothing added, which makes this call a pure blend of the two
  // inputs.
  ExpectTheWideBuildsAgree(builds, [](Function f, float* level, float const* other, int count)
                           { f(level, other, count, 0.6f, 0.4f, 0.0f, Floor); });
}

// The one-logarithm blend b·(a/b)^keep against a^keep·b^(1 − keep) in double, in every build: levels over eight
// decades and below the floor within 4e-6 of the value (about two float steps times 1 + |ln(a/b)|, as LogBlend's
// two logarithms give); values outside 2^±63, infinities and NaN each in its own lane give the two logarithms'
// form, whatever their neighbours hold; the 8-wide builds agree bit for bit.
TEST(MModulationOps, RatioBlendIsTheGeometricBlendOfItsInputs)
{
  using Function = void (*)(float*, float const*, int, float, float);
  std::array<MKernelTest::Build<Function>, 3> const builds = MKERNEL_TEST_BUILDS(MModulationOp_RatioBlend_Float);
  constexpr float Floor = 1e-4f;
  // Placed at indices 13, 16, 19 and so on up to 31, alternating between the inputs: ∞ goes into
  // the level at 13, NaN into the other at 16, 3e35 into the level at 19. The last three lie below
  // the floor and count as ordinary values once raised to it.
  float const odd[] = {INFINITY, std::nanf(""), 3e35f, 0x1p100f, 1e-30f, 0.0f, -2.0f};
  for (std::size_t b = 0; b < builds.size(); ++b)
  {
    if (!MKernelTest::Required(builds[b].minimumLevel))
      continue;
    // Covers all counts and keeps of one build, over ordinary elements.
    double worst = 0.0;
    for (int count : MKernelTest::BlockCounts())
      for (float keep : {0.5f, 0.9f, 0.25f, 0.1f, 0.75f})
      {
        SCOPED_TRACE(std::string(builds[b].name) + ", count " + std::to_string(count) + ", keep " +
                     std::to_string(keep));
        std::mt19937 rng(unsigned(count) + 11u);
        std::uniform_real_distribution<float> decades(-6.0f, 2.0f);
        std::vector<float> level(static_cast<std::size_t>(count)), other(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < level.size(); ++i)
        {
          level[i] = std::pow(10.0f, decades(rng));
          other[i] = std::pow(10.0f, decades(rng));
        }
        // Odd values in either input, one lane at a time among ordinary neighbours.
        for (std::size_t k = 0; k < std::size(odd) && 3 * k + 13 < level.size(); ++k)
          (k % 2 ? other : level)[3 * k + 13] = odd[k];
        GuardedFloats values(level), source(other);
        builds[b].function(values.get(), source.get(), count, keep, Floor);
        std::vector<float> const out = values.values();
        for (std::size_t i = 0; i < level.size(); ++i)
        {
          // `std::max` returns its first argument when the comparison is false, so a NaN level is
          // not replaced by the floor.
          double const a = std::max(double(level[i]), double(Floor));
          double const o = std::max(double(other[i]), double(Floor));
          // NaN fails both comparisons, so it is not ordinary either.
          bool const ordinary = a < 0x1p63 && o < 0x1p63;
          if (!ordinary || std::isnan(level[i]) || std::isnan(other[i]))
          {
            // The two logarithms' form, as the library gives it.
            float const twoLogs = std::exp(keep * std::log(float(a)) + (1.0f - keep) * std::log(float(o)));
            // Infinity and NaN need their own checks: the difference of two equal infinities is
            // NaN, which would fail the tolerance test for a correct result.
            if (std::isnan(twoLogs))
              EXPECT_TRUE(std::isnan(out[i])) << i;
            else if (std::isinf(twoLogs))
              EXPECT_EQ(out[i], twoLogs) << i;
            else
              EXPECT_NEAR(out[i], twoLogs, 4e-6 * twoLogs) << i;
            // These elements stay out of `worst`, where a division by an infinite or NaN value
            // would spoil the figure.
            continue;
          }
          double const expected = std::pow(a, double(keep)) * std::pow(o, 1.0 - double(keep));
          EXPECT_NEAR(out[i], expected, 4e-6 * expected) << i;
          worst = std::max(worst, std::fabs(double(out[i]) - expected) / expected);
        }
        // The odd values in the second input must survive too, so the comparison is by bits, which
        // also works for the NaN.
        EXPECT_TRUE(MKernelTest::SameBits(source.values(), other));
      }
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", worst);
    // Goes into the test report and is not checked; the limit itself is enforced element by
    // element above.
    RecordProperty(std::string(builds[b].name) + "_worst_relative", text);
  }
  ExpectTheWideBuildsAgree(builds, [](Function f, float* level, float const* other, int count)
                           { f(level, other, count, 0.6f, Floor); });
}

// NumPy's float64 a^keep·b^(1 − keep), each below the floor counted as the floor, as the outside reference of the
// blend in every build, within 4e-6 of the value: levels over ten decades (ratios up to 10^10), and over 22 decades
// up to 2^63 (ratios near 2^±126), where the 8-wide builds' base-2 power (the last count mod 8 elements aside) stays
// within 4e-7 for keep 0 to 1, and keep 0 gives b. Without a floor, levels near 2^±99 take the two logarithms'
// form, so their ratio, which no float holds, never turns the blend into 0 or ∞.
TEST(MModulationOps, RatioBlendMatchesNumPy)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  using Function = void (*)(float*, float const*, int, float, float);
  std::array<MKernelTest::Build<Function>, 3> const builds = MKERNEL_TEST_BUILDS(MModulationOp_RatioBlend_Float);
  constexpr std::size_t Count = 1031; // the 8-wide builds' tail too
  // 1031 = 128·8 + 7, so the first 1024 elements belong to full vectors and the last 7 to the
  // tail.
  constexpr std::size_t Vector = Count / 8 * 8;
  // The float64 blend as a float and the float of what that float leaves out.
  auto const blend = [](std::vector<float> const& level, std::vector<float> const& other, float keep, float floor) {
    // The inputs arrive as `a[0]` level, `a[1]` other, `a[2]` keep and `a[3]` floor, the last two
    // as arrays of one element.
    std::string const r = "x = np.maximum(a[0], a[3][0]); y = np.maximum(a[1], a[3][0]); k = a[2][0]\n"
                          "r = x ** k * y ** (1.0 - k)\n";
    std::vector<float> const high = MNumPyFloats::NumPy(r, {level, other, {keep}, {floor}});
    // A float result would carry a rounding error of up to about 6e-8, a good part of the 4e-7
    // allowed below. The same formula therefore runs a second time and returns what the rounding
    // dropped, and the sum of both is nearly the float64 value.
    std::vector<float> const low =
        MNumPyFloats::NumPy(r + "r = r - r.astype(np.float32).astype(np.float64)", {level, other, {keep}, {floor}});
    std::vector<double> sum(high.size());
    // Bounded by both sizes, so a failed or short answer reads nothing out of range; the caller
    // then asserts the size.
    for (std::size_t i = 0; i < high.size() && i < low.size(); ++i)
      sum[i] = double(high[i]) + double(low[i]);
    return sum;
  };
  struct Range
  {
    // Exponents of ten. 10^18.9 is about 7.9e18, just under 2^63 ≈ 9.2e18, so the second range
    // stays within the ordinary values.
    float lowest, highest; // decades
    std::vector<float> keeps;
  };
  for (Range const& range : {Range{-6.0f, 4.0f, {0.1f, 0.5f, 0.9f}},
                             Range{-4.0f, 18.9f, {0.0f, 0.1f, 1.0f / 3.0f, 0.5f, 0.9f, 1.0f}}})
  {
    // Seeded anew for each range, so the values of one range do not depend on the other.
    std::mt19937 rng(5u);
    std::uniform_real_distribution<float> decades(range.lowest, range.highest);
    std::vector<float> level(Count), other(Count);
    for (std::size_t i = 0; i < Count; ++i)
    {
      level[i] = std::pow(10.0f, decades(rng));
      other[i] = std::pow(10.0f, decades(rng));
    }
    for (float keep : range.keeps)
    {
      std::vector<double> const expected = blend(level, other, keep, 1e-4f);
      // Must hold before the loops, which index `expected` up to `Count`.
      ASSERT_EQ(expected.size(), Count);
      for (std::size_t b = 0; b < builds.size(); ++b)
      {
        if (!MKernelTest::Required(builds[b].minimumLevel))
          continue;
        SCOPED_TRACE(std::string(builds[b].name) + ", keep " + std::to_string(keep));
        std::vector<float> out = level;
        builds[b].function(out.data(), other.data(), int(Count), keep, 1e-4f);
        double worst = 0.0, worstVector = 0.0;
        for (std::size_t i = 0; i < Count; ++i)
        {
          // The division is sound because both inputs are raised to the floor, so for keep from 0
          // to 1 the expected value is not below 1e-4.
          double const error = std::fabs(double(out[i]) - expected[i]) / expected[i];
          worst = std::max(worst, error);
          // Kept apart from `worst` because the vector part is held to a limit ten times tighter
          // than the tail.
          if (i < Vector)
            worstVector = std::max(worstVector, error);
        }
        EXPECT_LE(worst, 4e-6);
        if (b > 0)
        {
          EXPECT_LE(worstVector, 4e-7);
          if (keep == 0.0f)
          {
            // For keep 0 the result must be the floored second input exactly, with no rounding
            // error from a power.
            for (std::size_t i = 0; i < Vector; ++i)
              ASSERT_EQ(out[i], std::max(other[i], 1e-4f)) << i;
          }
        }
      }
    }
  }

  // Without a floor: ratios beyond the floats in the vector part and in the tail.
  std::vector<float> level(19, 1.0f), other(19, 1.0f);
  // 19 elements are two vectors of 8 and a tail of 3, so the triple at 0 tests the vector part and
  // the one at 16 the tail.
  for (std::size_t i : {std::size_t(0), std::size_t(16)})
  {
    // The ratio is 2^−198, which a float turns into 0, and in the next lane 2^198, which becomes
    // ∞. With keep 0.5 the true blend of both is 1; the third pair, 2^−90 and 2^80, gives 2^−5.
    level[i] = 0x1p-99f, other[i] = 0x1p99f;
    level[i + 1] = 0x1p99f, other[i + 1] = 0x1p-99f;
    level[i + 2] = 0x1p-90f, other[i + 2] = 0x1p80f;
  }
  // Floor 0 leaves these small levels as they are; the usual 1e-4 would raise them and hide the
  // extreme ratios.
  std::vector<double> const expected = blend(level, other, 0.5f, 0.0f);
  ASSERT_EQ(expected.size(), level.size());
  for (std::size_t b = 0; b < builds.size(); ++b)
  {
    if (!MKernelTest::Required(builds[b].minimumLevel))
      continue;
    std::vector<float> out = level;
    builds[b].function(out.data(), other.data(), int(out.size()), 0.5f, 0.0f);
    for (std::size_t i = 0; i < out.size(); ++i)
      EXPECT_NEAR(out[i], expected[i], 4e-6 * expected[i]) << builds[b].name << " " << i;
  }
}
