// The platform vector operations of the signal generator and the equalizer against numpy: sums, split-complex
// phases, largest magnitude, sines and cosines, roots, interleaved complex magnitudes, products and add-products,
// extremes and single-precision powers. Plus the edge cases numpy does not decide: empty counts, NaN, overlap.

#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
  // The seed is fixed, so a failing comparison comes back with the same inputs on the next run.
  std::vector<float> Random(int n, float low, float high, unsigned seed)
  {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> d(low, high);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v)
      x = d(engine);
    return v;
  }

  // Has the Python script work out `op`. It is passed the operation's name, then one file of raw
  // floats for each input, then the scalar if there is one. On failure it records the error and
  // returns an empty vector, so callers check the size before they index.
  std::vector<float> Oracle(std::string const& op, std::vector<std::vector<float>> const& inputs,
                            std::string const& scalar = {})
  {
    MPythonOracle oracle("tests/platform/vector_ops_oracle.py");
    oracle.Argument(op);
    for (auto const& input : inputs)
      oracle.FileArgument(MOracleFormat::RawBytes(input));
    if (!scalar.empty())
      oracle.Argument(scalar);
    if (!oracle.Run())
    {
      ADD_FAILURE() << oracle.Error();
      return {};
    }
    return MOracleFormat::FromRawBytes<float>(oracle.Output());
  }

  /// Distance in units in the last place between two finite floats of the same sign region.
  long long Ulps(float a, float b)
  {
    // Maps the bits to integers that rise with the float's value, so neighbouring floats differ by
    // 1. Negative floats are mirrored below zero: both zeros give 0, and the smallest negative
    // denormal gives -1. The difference is taken in 64 bits, because it can exceed 32.
    auto key = [](float x) {
      std::int32_t i;
      std::memcpy(&i, &x, 4);
      return i < 0 ? std::int64_t(std::int32_t(0x80000000) - i) : std::int64_t(i);
    };
    return std::llabs(key(a) - key(b));
  }

  // Reports the largest distance once instead of one failure per element. A NaN in the expected
  // values must be matched by a NaN.
  void ExpectWithin(std::vector<float> const& ours, std::vector<float> const& expected, long long ulps,
                    char const* what)
  {
    // Ends this helper before the loop could index past the shorter vector. The calling test goes
    // on.
    ASSERT_EQ(ours.size(), expected.size()) << what;
    long long worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
    {
      if (std::isnan(expected[i]))
      {
        EXPECT_TRUE(std::isnan(ours[i])) << what << " at " << i;
        continue;
      }
      worst = std::max(worst, Ulps(ours[i], expected[i]));
    }
    EXPECT_LE(worst, ulps) << what;
  }
} // namespace

TEST(MPlatformVectorOps, ElementWiseAgainstNumpy)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  // An odd count, so code that works in blocks of 4 or 8 also has to handle a remainder.
  int const n = 1001;
  std::vector<float> const a = Random(n, -100, 100, 1), b = Random(n, -3, 3, 2), positive = Random(n, 0, 1e6f, 3);
  std::vector<float> c(static_cast<std::size_t>(n)), s(c), k(c);

  MVectorDSP::Add(a.data(), b.data(), c.data(), n);
  ExpectWithin(c, Oracle("add", {a, b}), 0, "add");

  MVectorDSP::Phase(a.data(), b.data(), c.data(), n);
  ExpectWithin(c, Oracle("phase", {a, b}), 1, "split phase");

  MVectorDSP::SquareRoot(positive.data(), c.data(), n);
  ExpectWithin(c, Oracle("sqrt", {positive}), 0, "square root");

  MVectorDSP::SineCosine(a.data(), s.data(), k.data(), n);
  // The oracle returns all sines followed by all cosines in one output, so ours are joined in the
  // same order.
  std::vector<float> both = s;
  both.insert(both.end(), k.begin(), k.end());
  ExpectWithin(both, Oracle("sincos", {a}), 0, "sine and cosine");

  // 1001 floats hold 500 whole pairs. The last float belongs to none, and the oracle is given just
  // the first 1000.
  std::vector<float> mags(static_cast<std::size_t>(n / 2));
  MVectorDSP::Magnitude(a.data(), mags.data(), n / 2);
  ExpectWithin(mags, Oracle("magnitude", {std::vector<float>(a.begin(), a.begin() + 2 * (n / 2))}), 1,
               "interleaved magnitude");

  // No negative bases, since the fractional exponents below would give NaN for them.
  std::vector<float> const p = Random(n, 0, 50, 4);
  for (float e : {0.5f, 2.0f, -1.5f, 3.3f})
  {
    MPerformancePrimitives::Power(p.data(), e, c.data(), n);
    // The exponent is passed as a hexadecimal float, so numpy gets the exact value of 3.3f and not
    // the decimal 3.3.
    ExpectWithin(c, Oracle("power", {p}, MOracleFormat::HexFloat(double(e))), 0, "power");
  }
}

TEST(MPlatformVectorOps, ComplexProductsAgainstNumpy)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  // Counts complex numbers, each a real and an imaginary float side by side, hence the vectors of
  // 2 * n.
  int const n = 512;
  std::vector<float> const a = Random(2 * n, -2, 2, 5), b = Random(2 * n, -2, 2, 6), acc = Random(2 * n, -1, 1, 7);
  std::vector<float> product(static_cast<std::size_t>(2 * n));
  MPerformancePrimitives::ComplexMultiply(a.data(), b.data(), product.data(), n);
  // numpy forms the same two products and one sum or difference each; allow one rounding of difference.
  ExpectWithin(product, Oracle("cmul", {a, b}), 2, "complex product");
  // The product is added to what the destination already holds, so it starts as a copy of `acc`,
  // which the oracle gets as its third input.
  std::vector<float> sum = acc;
  MPerformancePrimitives::ComplexAddProduct(a.data(), b.data(), sum.data(), n);
  std::vector<float> expected = Oracle("caddprod", {a, b, acc});
  ASSERT_EQ(expected.size(), sum.size());
  // Adding can cancel to almost nothing, where units in the last place grow without meaning. The
  // tolerance is therefore absolute near zero and relative above: an expected 3 allows 4e-6.
  for (std::size_t i = 0; i < sum.size(); ++i)
    ASSERT_NEAR(sum[i], expected[i], 1e-6f * (1 + std::fabs(expected[i]))) << i;
  // In place: the product may overwrite an input.
  std::vector<float> inPlace = a;
  MPerformancePrimitives::ComplexMultiply(inPlace.data(), b.data(), inPlace.data(), n);
  EXPECT_EQ(inPlace, product);
}

TEST(MPlatformVectorOps, ExtremesAgainstNumpy)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  std::vector<float> a = Random(777, -50, 40, 8);
  // One NaN among the numbers. NaN never equals itself, so the checks below pass only if both
  // sides skip it and give real extremes.
  a[100] = std::numeric_limits<float>::quiet_NaN();
  float lo = 0, hi = 0;
  MPerformancePrimitives::MinMax(a.data(), int(a.size()), &lo, &hi);
  std::vector<float> expected = Oracle("minmax", {a});
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_EQ(lo, expected[0]);
  EXPECT_EQ(hi, expected[1]);
  // With at(), an empty oracle result throws and fails the test instead of reading past the end.
  EXPECT_EQ(MVectorDSP::MaximumMagnitude(a.data(), int(a.size())), Oracle("maxmag", {a}).at(0));
}

TEST(MPlatformVectorOps, EmptyCountsSwapAndOverlap)
{
  float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
  // Leaves a as 5, 6, 7, 4 and b as 1, 2, 3, 8, the values the following checks build on.
  MVectorDSP::Swap(a, b, 3);
  EXPECT_EQ(a[0], 5);
  EXPECT_EQ(a[2], 7);
  EXPECT_EQ(a[3], 4) << "only count elements";
  EXPECT_EQ(b[0], 1);
  MVectorDSP::Swap(a, a, 4);
  EXPECT_EQ(a[0], 5) << "a vector swapped with itself stays";
  // A count of 0 must write nothing; one element added would make a[0] 6.
  MVectorDSP::Add(a, b, a, 0);
  EXPECT_EQ(a[0], 5);
  // Both inputs and the output are the same array, so each element doubles: 5, 6, 7, 4 becomes 10,
  // 12, 14, 8.
  MVectorDSP::Add(a, a, a, 4);
  EXPECT_EQ(a[1], 12);
  EXPECT_EQ(MVectorDSP::MaximumMagnitude(a, 0), 0.0f);
  // Start at -1 to show that an empty vector still writes both results, as 0.
  float lo = -1, hi = -1;
  MPerformancePrimitives::MinMax(a, 0, &lo, &hi);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 0.0f);
  float nan[2] = {std::nanf(""), std::nanf("")};
  // Nothing but NaN counts as having no elements, so the minimum is 0 again.
  MPerformancePrimitives::MinMax(nan, 2, &lo, &hi);
  EXPECT_EQ(lo, 0.0f);
  float neg[1] = {-8.0f}, out[1] = {0};
  // A negative base with a fractional exponent gives NaN, not the real cube root -2.
  MPerformancePrimitives::Power(neg, 1.0f / 3, out, 1);
  EXPECT_TRUE(std::isnan(out[0]));
  // A whole exponent accepts the negative base, here with the result written over the input.
  MPerformancePrimitives::Power(neg, 2.0f, neg, 1);
  EXPECT_EQ(neg[0], 64.0f);
  double d[3] = {1, 2, 3};
  // The count is in elements, not bytes, so the third double keeps its value.
  MVectorDSP::Clear(d, 2);
  EXPECT_EQ(d[1], 0.0);
  EXPECT_EQ(d[2], 3.0);
}
