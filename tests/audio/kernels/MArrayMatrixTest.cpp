/*
 * Checks the float kernels for matrix multiplication, moving average and logarithmic slope.
 * Because float addition depends on its order, the matrix tests rebuild each build's exact
 * summation order in plain C++ and demand identical bits, while a numpy result in double checks
 * the mathematics within a rounding bound. The moving average must be bit-identical across builds
 * and close to a box convolution, and the slope must match accumulated powers exactly. Oracle
 * tests pass raw bytes to one script, which takes the operation's name as its first argument, and
 * skip themselves when no interpreter is configured.
 */
#include "audio/kernels/MGuardedFloats.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using MKernelTest::GuardedFloats;
using MKernelTest::UniformFloats;
using MOracleFormat::FromRawBytes;
using MOracleFormat::RawBytes;

namespace
{
  /// Entries of mixed magnitudes, so the order of summation shows in the last bits.
  std::vector<float> MatrixEntries(int size, unsigned seed)
  {
    std::vector<float> v =
      UniformFloats(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), -1.0f, 1.0f, seed);
    // Scaling every seventh entry by 1000 makes large and small products meet in one sum, where a
    // different grouping drops different low bits.
    for (std::size_t i = 0; i < v.size(); i += 7)
      v[i] *= 1000.0f;
    return v;
  }

  // Float addition is not associative, so these orders can give different bits for the same
  // matrices. OrderOf decides which one a build is held to.
  enum class Order
  {
    Groups,         // Default build: four products per step, then one by one
    Fused,          // 8-wide builds below size 32: one fused multiply-add per term
    PartialSums32,  // 8-wide builds from size 32: 32 fused partial sums, a fixed reduction tree, fused rest
  };

  /// One output of A × B, summed in the given order.
  float DotReference(std::vector<float> const& a, std::vector<float> const& b, int n, int i, int j, Order order)
  {
    // A walks along row i and B down column j of matrices stored row by row, so k is the term
    // number in both.
    auto A = [&](int k) { return a[static_cast<std::size_t>(i * n + k)]; };
    auto B = [&](int k) { return b[static_cast<std::size_t>(k * n + j)]; };
    float acc = 0.0f;
    int k = 0;
    if (order == Order::Groups)
    {
      for (int const grouped = n - n % 4; k < grouped; k += 4)
      {
        float p0 = A(k) * B(k), p1 = A(k + 1) * B(k + 1), p2 = A(k + 2) * B(k + 2), p3 = A(k + 3) * B(k + 3);
        // The brackets are the specification: p0 joins the running sum, p1 and p2 are added to
        // each other first, and p3 comes last. Regrouping them is the same algebra but other bits.
        // For n = 7 this runs once and the loop below adds terms 4 to 6 singly.
        acc = p3 + ((p2 + p1) + (acc + p0));
      }
      for (; k < n; ++k)
        acc = acc + A(k) * B(k);
      return acc;
    }
    if (order == Order::PartialSums32)
    {
      // Each slot collects every 32nd term. For n = 65 the block loop runs twice, leaving two
      // terms in each slot and term 64 for the final loop.
      float part[32] = {};
      for (int const blocks = n - n % 32; k < blocks; k += 32)
        for (int r = 0; r < 32; ++r)
          part[r] = std::fma(B(k + r), A(k + r), part[r]);
      float x[8];
      // Folds 32 sums to 8 in a fixed order, starting with the second group of eight: x[0] is
      // ((part[8] + part[0]) + part[16]) + part[24]. The line after it adds x[m] to x[m + 4]
      // before anything else.
      for (int m = 0; m < 8; ++m)
        x[m] = ((part[8 + m] + part[m]) + part[16 + m]) + part[24 + m];
      acc = ((x[0] + x[4]) + (x[2] + x[6])) + ((x[1] + x[5]) + (x[3] + x[7]));
    }
    // Serves both fused orders. Fused arrives with k and acc at zero and sums everything here;
    // PartialSums32 continues from its reduced sum with the n % 32 terms left. Below 32 terms the
    // two give the same result.
    for (; k < n; ++k)
      acc = std::fma(B(k), A(k), acc);
    return acc;
  }

  std::vector<float> ProductReference(std::vector<float> const& a, std::vector<float> const& b, int n, Order order)
  {
    std::vector<float> r(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        r[static_cast<std::size_t>(i * n + j)] = DotReference(a, b, n, i, j, order);
    return r;
  }

  Order OrderOf(std::size_t buildIndex, int size)
  {
    // Relies on the list of builds starting with the default one; any later index is taken as
    // 8-wide. Size 31 is then Fused and size 32 is PartialSums32.
    return buildIndex == 0 ? Order::Groups : size < 32 ? Order::Fused : Order::PartialSums32;
  }

  // Calls through the pointer, so the tests using this helper exercise whichever build is
  // currently selected. The count is the length of src.
  std::vector<float> Average(std::vector<float> const& src, int window, char clamp)
  {
    std::vector<float> dst(src.size());
    MArray_MovingAverage_FloatPtr(dst.data(), src.data(), static_cast<int>(src.size()), window, clamp);
    return dst;
  }
}

TEST(MArrayMatrixMultiply, EveryBuildSumsInItsOwnOrderBitForBit)
{
  // The sizes lie on and beside 4, 8, 32 and 64, where a block loop gains a round or leaves a
  // remainder.
  for (int size : {1, 2, 3, 4, 5, 7, 8, 9, 16, 31, 32, 33, 40, 63, 64, 65})
  {
    std::vector<float> a = MatrixEntries(size, 1u), b = MatrixEntries(size, 2u);
    auto builds = MKERNEL_TEST_BUILDS(MArray_MatrixMultiply_Float);
    for (std::size_t index = 0; index < builds.size(); ++index)
    {
      if (!MKernelTest::Required(builds[index].minimumLevel))
        continue;
      SCOPED_TRACE(std::string(builds[index].name) + ", size " + std::to_string(size));
      GuardedFloats result(static_cast<std::size_t>(size * size));
      builds[index].function(result.get(), a.data(), b.data(), size);
      // The reference is computed from the build's index, so the loop must not reorder or filter
      // the builds before this point.
      EXPECT_TRUE(MKernelTest::SameBits(result.values(), ProductReference(a, b, size, OrderOf(index, size))));
    }
  }
}

// Sizes with three and more blocks of 32 terms, and an odd number of column lanes, in every build's order.
TEST(MArrayMatrixMultiply, LargeSizesSumInTheirBuildsOrderBitForBit)
{
  // Divided by 32 these are 3 blocks exactly, 3 blocks and 8 terms, and 4 blocks and 1 term.
  for (int size : {96, 104, 129})
  {
    std::vector<float> a = MatrixEntries(size, 6u), b = MatrixEntries(size, 7u);
    auto builds = MKERNEL_TEST_BUILDS(MArray_MatrixMultiply_Float);
    for (std::size_t index = 0; index < builds.size(); ++index)
    {
      if (!MKernelTest::Required(builds[index].minimumLevel))
        continue;
      SCOPED_TRACE(std::string(builds[index].name) + ", size " + std::to_string(size));
      GuardedFloats result(static_cast<std::size_t>(size * size));
      builds[index].function(result.get(), a.data(), b.data(), size);
      EXPECT_TRUE(MKernelTest::SameBits(result.values(), ProductReference(a, b, size, OrderOf(index, size))));
    }
  }
}

TEST(MArrayMatrixMultiply, TheSummationOrdersAreTellableApart)
{
  // Without this the bitwise comparison above could not notice a build summing in another build's order.
  int const size = 64;
  // The seeds are those of the first test, so these are the very matrices it multiplies at size
  // 64, and the proof holds for its data.
  std::vector<float> a = MatrixEntries(size, 1u), b = MatrixEntries(size, 2u);
  auto groups = ProductReference(a, b, size, Order::Groups);
  auto fused = ProductReference(a, b, size, Order::Fused);
  auto tree = ProductReference(a, b, size, Order::PartialSums32);
  EXPECT_FALSE(MKernelTest::SameBits(groups, fused));
  EXPECT_FALSE(MKernelTest::SameBits(tree, fused));
  EXPECT_FALSE(MKernelTest::SameBits(tree, groups));
}

TEST(MArrayMatrixMultiply, AVX512BuildEqualsAVX2Build)
{
  if (!MKernelTest::Required(8))
    GTEST_SKIP();
  // Covers both fused orders: 3 and 17 stay below 32 terms, 32 and 64 are whole blocks, and 45
  // leaves 13 terms after one block.
  for (int size : {3, 17, 32, 45, 64})
  {
    std::vector<float> a = MatrixEntries(size, 3u), b = MatrixEntries(size, 4u);
    std::vector<float> avx2(static_cast<std::size_t>(size * size)), avx512(avx2.size());
    MArray_MatrixMultiply_Float_AVX2(avx2.data(), a.data(), b.data(), size);
    MArray_MatrixMultiply_Float_AVX512(avx512.data(), a.data(), b.data(), size);
    EXPECT_EQ(std::memcmp(avx2.data(), avx512.data(), avx2.size() * sizeof(float)), 0) << size;
  }
}

TEST(MArrayMatrixMultiply, IdentityCopiesAndSizeOneMultipliesTwoNumbers)
{
  for (int size : {1, 2, 3, 4, 5, 8, 31, 32, 33, 64})
  {
    SCOPED_TRACE(size);
    // In each sum one product is an entry times 1 and the rest are zeros, so no order of summation
    // can round and the result must equal a exactly.
    std::vector<float> a = MatrixEntries(size, 5u), identity(static_cast<std::size_t>(size * size), 0.0f);
    for (int i = 0; i < size; ++i)
      identity[static_cast<std::size_t>(i * size + i)] = 1.0f;
    std::vector<float> result(a.size());
    MArray_MatrixMultiply_FloatPtr(result.data(), a.data(), identity.data(), size);
    EXPECT_EQ(result, a);
    // Swapping the factors tells rows from columns: a kernel that transposed one operand would
    // fail on at least one side.
    MArray_MatrixMultiply_FloatPtr(result.data(), identity.data(), a.data(), size);
    EXPECT_EQ(result, a);
  }
  float x = 3.0f, y = -2.5f, product = 0.0f;
  MArray_MatrixMultiply_FloatPtr(&product, &x, &y, 1);
  EXPECT_EQ(product, -7.5f);
  // Sizes of zero and below must leave the output alone, so product keeps the -7.5 from the call
  // before.
  for (int size : {0, -1, -32})
    MArray_MatrixMultiply_FloatPtr(&product, &x, &y, size);
  EXPECT_EQ(product, -7.5f);
}

TEST(MArrayMatrixMultiply, AgreesWithNumpyWithinRounding)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  for (int size : {5, 33, 64})
  {
    SCOPED_TRACE(size);
    std::vector<float> a = MatrixEntries(size, 6u), b = MatrixEntries(size, 7u);
    MPythonOracle oracle("tests/audio/kernels/array_oracle.py");
    oracle.Argument("matmul").Argument(std::to_string(size)).FileArgument(RawBytes(a)).FileArgument(RawBytes(b));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<double> expected = FromRawBytes<double>(oracle.Output());
    // Stops before the loops below can index past a short answer.
    ASSERT_EQ(expected.size(), a.size());
    std::vector<float> result(a.size());
    MArray_MatrixMultiply_FloatPtr(result.data(), a.data(), b.data(), size);
    for (int i = 0; i < size; ++i)
      for (int j = 0; j < size; ++j)
      {
        // Float summation of n terms errs by at most about n units of rounding of the sum of magnitudes.
        double magnitude = 0.0;
        // The bound uses the sum of absolute products, not the result, because large terms can
        // cancel to a small sum while their rounding errors remain.
        for (int k = 0; k < size; ++k)
          magnitude += std::fabs(double(a[static_cast<std::size_t>(i * size + k)]) *
                                 double(b[static_cast<std::size_t>(k * size + j)]));
        std::size_t at = static_cast<std::size_t>(i * size + j);
        // ldexp with -24 turns the magnitude into one rounding unit of float. For size 5 the
        // tolerance is 7 * 2^-24, or about 4.2e-7, times the magnitude.
        EXPECT_NEAR(result[at], expected[at], (size + 2) * std::ldexp(magnitude, -24)) << i << ", " << j;
      }
  }
}

TEST(MArrayMovingAverage, WorkedExamples)
{
  // The divisor stays at the full width at the edges: the first result is (1 + 2) / 3 = 1 and the
  // last is (4 + 5) / 3 = 3.
  EXPECT_EQ(Average({1, 2, 3, 4, 5}, 3, 0), (std::vector<float>{1, 2, 3, 4, 3}));
  // Even width: two elements back, one forward; missing neighbours count as 0.
  EXPECT_EQ(Average(std::vector<float>(8, 4.0f), 4, 0), (std::vector<float>{2, 3, 4, 4, 4, 4, 4, 3}));
  // Width 2 takes one element back and none forward, giving -1 / 2 and (-1 + 0) / 2. With the last
  // argument set to 1, both negative results become 0.
  EXPECT_EQ(Average({-1.0f, 0.0f}, 2, 0), (std::vector<float>{-0.5f, -0.5f}));
  EXPECT_EQ(Average({-1.0f, 0.0f}, 2, 1), (std::vector<float>{0.0f, 0.0f}));
  EXPECT_EQ(Average({1.5f, -2.0f, 7.25f}, 1, 0), (std::vector<float>{1.5f, -2.0f, 7.25f}));
}

TEST(MArrayMovingAverage, WindowWiderThanTheArrayReadsOnlyTheArray)
{
  // Window 10 over 4 elements: every clipped window holds all four, divided by the full width.
  for (auto guard : {GuardedFloats::Guard::AfterEnd, GuardedFloats::Guard::BeforeStart})
    for (auto const& build : MKERNEL_TEST_BUILDS(MArray_MovingAverage_Float))
    {
      if (!MKernelTest::Required(build.minimumLevel))
        continue;
      SCOPED_TRACE(build.name);
      // Width 10 reaches 5 back and 4 forward, so each position has to be clipped at both ends or
      // at the end. The sum is always 1 + 2 + 3 + 4 = 10, and 10 / 10 = 1. Both guard placements
      // are tried, for a reach beyond either end.
      GuardedFloats src(std::vector<float>{1, 2, 3, 4}, guard), dst(4, guard);
      build.function(dst.get(), src.get(), 4, 10, 0);
      EXPECT_EQ(dst.values(), (std::vector<float>{1, 1, 1, 1}));
    }
}

TEST(MArrayMovingAverage, WindowBelowOneActsAsOne)
{
  std::vector<float> input{0.5f, -3.0f, 2.0f, -0.25f, 8.0f};
  for (auto const& build : MKERNEL_TEST_BUILDS(MArray_MovingAverage_Float))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    // The smallest int is included because negating it, or subtracting from it, overflows; the
    // width has to be raised to 1 before any such arithmetic.
    for (int window : {0, -1, -7, std::numeric_limits<int>::min()})
      for (char clamp : {char(0), char(1)})
        for (auto guard : {GuardedFloats::Guard::AfterEnd, GuardedFloats::Guard::BeforeStart})
        {
          SCOPED_TRACE(std::string(build.name) + ", window " + std::to_string(window));
          // The third buffer receives the same call with width 1, so the comparison needs no
          // assumption about what width 1 returns.
          GuardedFloats src(input, guard), dst(input.size(), guard), one(input.size());
          build.function(dst.get(), src.get(), 5, window, clamp);
          build.function(one.get(), src.get(), 5, 1, clamp);
          EXPECT_TRUE(MKernelTest::SameBits(dst.values(), one.values()));
        }
  }
  // Width 1 is a copy, so clamping just replaces -3 and -0.25 by 0 and leaves the other values as
  // they are.
  EXPECT_EQ(Average(input, 0, 1), (std::vector<float>{0.5f, 0.0f, 2.0f, 0.0f, 8.0f}));
}

TEST(MArrayMovingAverage, AllBuildsIdenticalAndAgreeWithABoxConvolution)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  std::vector<float> src = UniformFloats(1024, -1.0f, 1.0f, 8u);
  // Even and odd windows, window 1, and windows around the count, where the long and short paths meet.
  std::vector<std::pair<int, int>> jobs; // window, count
  for (int count : {1, 2, 5, 16, 33, 1024})
    for (int window : {1, 2, 3, 4, 7, 8, 64, count - 1, count, count + 1, count + 2, 2 * count + 3})
      if (window >= 1)
        jobs.emplace_back(window, count);
  std::string text;
  // Builds a list such as "1:1,2:1,3:1", width before count. The answer is one flat run of doubles
  // in the same order.
  for (auto [window, count] : jobs)
    text += (text.empty() ? "" : ",") + std::to_string(window) + ":" + std::to_string(count);
  MPythonOracle oracle("tests/audio/kernels/array_oracle.py");
  ASSERT_TRUE(oracle.Argument("movavg").Argument(text).FileArgument(RawBytes(src)).Run()) << oracle.Error();
  std::vector<double> expected = FromRawBytes<double>(oracle.Output());

  // Runs on across jobs and is never reset, so each job must consume exactly count values or all
  // later ones are compared with the wrong expectations.
  std::size_t at = 0;
  for (auto [window, count] : jobs)
  {
    SCOPED_TRACE("window " + std::to_string(window) + ", count " + std::to_string(count));
    std::vector<float> input(src.begin(), src.begin() + count);
    std::vector<float> results[3];
    auto builds = MKERNEL_TEST_BUILDS(MArray_MovingAverage_Float);
    for (std::size_t b = 0; b < builds.size(); ++b)
    {
      if (!MKernelTest::Required(builds[b].minimumLevel))
        continue;
      GuardedFloats in(input), out(input.size());
      builds[b].function(out.get(), in.get(), count, window, 0);
      results[b] = out.values();
      if (b > 0)
      {
        // The default build at index 0 runs first and serves as the reference. Later builds must
        // equal it bit for bit, so the tolerance below needs checking for that one alone.
        EXPECT_TRUE(MKernelTest::SameBits(results[b], results[0])) << builds[b].name;
      }
    }
    // Running double sums updated by float differences: each of the 2·count updates rounds by at most 2^-24 of a
    // difference below 2; the first float sum adds up to hi more roundings.
    double hi = window - window / 2;
    // Dividing by the width scales the error of the sum to that of the average. For width 4 and
    // count 16, hi is 2 and this is (16 * 2^-22 + 4 * 2^-24) / 4, about 1.0e-6.
    double tolerance = (count * std::ldexp(1.0, -22) + hi * hi * std::ldexp(1.0, -24)) / window;
    for (int i = 0; i < count; ++i, ++at)
      EXPECT_NEAR(results[0][static_cast<std::size_t>(i)], expected[at],
                  tolerance + std::ldexp(std::fabs(expected[at]), -22))
        << i;
  }
  EXPECT_EQ(at, expected.size());
}

TEST(MArrayMovingAverage, ClampRaisesOnlyNegativeResults)
{
  // The range leans to the negative side, with a mean of -0.25, so each width yields some negative
  // averages for the clamp to act on; the count below confirms it.
  std::vector<float> src = UniformFloats(300, -1.0f, 0.5f, 9u);
  for (int window : {1, 6, 9, 301})
  {
    std::vector<float> plain = Average(src, window, 0), clamped = Average(src, window, 1);
    int negatives = 0;
    for (std::size_t i = 0; i < src.size(); ++i)
    {
      negatives += plain[i] < 0.0f;
      // Results that are not negative must come through with the same value, so clamping may not
      // disturb the running sums that later elements build on.
      EXPECT_EQ(clamped[i], plain[i] < 0.0f ? 0.0f : plain[i]) << i;
    }
    EXPECT_GT(negatives, 0);
  }
  float untouched[] = {5.0f, 6.0f};
  float const one[] = {-1.0f, -1.0f};
  for (int count : {0, -1, -1000})
    MArray_MovingAverage_FloatPtr(untouched, one, count, 3, 1);
  EXPECT_EQ(untouched[0], 5.0f);
  EXPECT_EQ(untouched[1], 6.0f);
}

TEST(MArraySlopeLog, PowersOfTheRatioAndCopies)
{
  // The fifth element lies beyond the count of 4 and must keep its -1. With ones as input the
  // output is the powers themselves: 1, 2, 4, 8.
  std::vector<float> ones(4, 1.0f), out(5, -1.0f);
  MArray_SlopeLog_FloatPtr(out.data(), ones.data(), 4, 2.0);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 4, 8, -1}));
  std::vector<float> src = UniformFloats(100, -1.0f, 1.0f, 10u), copy(100);
  MArray_SlopeLog_FloatPtr(copy.data(), src.data(), 100, 1.0);
  EXPECT_TRUE(MKernelTest::SameBits(copy, src));
  // Leaves the earlier results in out, so a single write by any of these calls would show.
  for (int count : {0, -1, -100})
    MArray_SlopeLog_FloatPtr(out.data(), ones.data(), count, 3.0);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 4, 8, -1}));
}

TEST(MArraySlopeLog, InPlaceOver1024BinsMatchesCumulativeProductsInEveryBuild)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  std::vector<float> bins = UniformFloats(1024, 0.0f, 2.0f, 11u);
  // Over 1023 steps the first ratio grows to about 10.5 and the second shrinks to about 0.05. The
  // third rounds to 1 in float, yet its last power is about 1 + 1.02e-6, so powers kept in float
  // would be noticed.
  for (double ratio : {1.0023, 0.9971, 1.0 + 1e-9})
  {
    SCOPED_TRACE(ratio);
    MPythonOracle oracle("tests/audio/kernels/array_oracle.py");
    // The ratio goes over as a hexadecimal float, since an error in its last bit would be
    // multiplied along the whole array.
    oracle.Argument("slope").Argument(MOracleFormat::HexFloat(ratio)).FileArgument(RawBytes(bins));
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<double> expected = FromRawBytes<double>(oracle.Output());
    ASSERT_EQ(expected.size(), bins.size());
    for (auto const& build : MKERNEL_TEST_BUILDS(MArray_SlopeLog_Float))
    {
      if (!MKernelTest::Required(build.minimumLevel))
        continue;
      SCOPED_TRACE(build.name);
      std::vector<float> values = bins;
      // Source and destination are the same buffer, so an element must be read before its result
      // is stored. values is a fresh copy for each build because the call overwrites it.
      build.function(values.data(), values.data(), 1024, ratio);
      // numpy accumulates the powers by the same repeated double multiplication, so the floats agree exactly.
      for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(values[i], static_cast<float>(expected[i])) << i;
    }
  }
}
