/*
 * Feeds arrays to the kernels of two interfaces, reads the results back and compares them with
 * hand-worked values, the C library, a plain loop, or numpy and mpmath run through MNumPyFloats.
 * Each test builds its own buffers, so they share no state and can run in any order. Exact
 * equality is demanded where one correctly rounded answer or the library's own answer is the
 * contract, and an error bound where the kernel may approximate. Many tests then repeat a call
 * with the output over an input, or with a count of 0 or below, which must leave the buffers as
 * they were.
 */
#include "platform/accelerate/MVectorDSP.h"

#include "platform/ipp/MPerformancePrimitives.h"
#include "support/MNumPyFloats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

TEST(MVectorDSP, MultiplyAddRoundsProductAndSumSeparately)
{
  // a·b = 1 + 2^-11 + 2^-24 needs 25 bits: rounded twice the 2^-24 is lost, fused it survives.
  float a = 1.0f + std::ldexp(1.0f, -12), c = -(1.0f + std::ldexp(1.0f, -11)), d = 7.0f;
  // The tie at 2^-24 goes to the even neighbour 1 + 2^-11, so adding c gives exactly 0; a fused
  // multiply-add would leave 2^-24, about 6e-8. The 7 in d makes a call that writes nothing fail
  // as well.
  MVectorDSP::MultiplyAdd(&a, &a, &c, &d, 1);
  EXPECT_EQ(d, 0.0f);
}

TEST(MVectorDSP, ElementWiseOperationsAndEmptyCounts)
{
  std::vector<float> a{-2.0f, 0.5f, 3.0f}, out(3, 9.0f);
  MVectorDSP::Square(a.data(), out.data(), 3);
  EXPECT_EQ(out, (std::vector<float>{4.0f, 0.25f, 9.0f}));
  MVectorDSP::ScalarMultiply(a.data(), -2.0f, out.data(), 3);
  EXPECT_EQ(out, (std::vector<float>{4.0f, -1.0f, -6.0f}));
  // The count is one short of the vector, so the -6 left by the scalar multiply proves that Fill
  // stops at its count.
  MVectorDSP::Fill(1.5f, out.data(), 2);
  EXPECT_EQ(out, (std::vector<float>{1.5f, 1.5f, -6.0f}));
  MVectorDSP::Clear(out.data(), 0);
  // Counts are signed: a kernel has to reject -4 before using it as an unsigned size, where it
  // would become an enormous length.
  MVectorDSP::Clear(out.data(), -4);
  MVectorDSP::Square(a.data(), out.data(), -1);
  EXPECT_EQ(out, (std::vector<float>{1.5f, 1.5f, -6.0f}));
  MVectorDSP::Clear(out.data(), 3);
  EXPECT_EQ(out, (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

TEST(MPerformancePrimitives, CopyHandlesOverlapAndEmptyCounts)
{
  std::vector<float> v{1, 2, 3, 4, 5};
  // Source comes first, destination second. The destination starts one element into the source, so
  // a plain front-to-back loop would read back what it had just written and spread the 1 over the
  // whole vector.
  MPerformancePrimitives::Copy(v.data(), v.data() + 1, 4);
  EXPECT_EQ(v, (std::vector<float>{1, 1, 2, 3, 4}));
  MPerformancePrimitives::Copy(v.data() + 2, v.data(), 0);
  EXPECT_EQ(v, (std::vector<float>{1, 1, 2, 3, 4}));
}

TEST(MVectorDSP, SumAddsInIndexOrder)
{
  // Added from the front, 1 is absorbed by 2^24 twice; any other order (pairwise, from the back) keeps a 2.
  float big = std::ldexp(1.0f, 24);
  std::vector<float> v{big, 1.0f, 1.0f, -big};
  // 2^24 + 1 lies halfway between the floats 2^24 and 2^24 + 2 and goes to the even 2^24. Both
  // ones vanish that way, and adding -2^24 leaves 0. A vectorised sum with several partial sums
  // would break this order.
  EXPECT_EQ(MVectorDSP::Sum(v.data(), 4), 0.0f);
  EXPECT_EQ(MVectorDSP::Sum(v.data(), 2), big);
  EXPECT_EQ(MVectorDSP::Sum(v.data(), 0), 0.0f);
  EXPECT_EQ(MVectorDSP::Sum(v.data(), -3), 0.0f);
}

TEST(MPerformancePrimitives, ThresholdLessThanRaisesOnlyValuesBelowTheLevel)
{
  std::vector<float> v{-0.5f, -0.0f, 0.0f, 2.0f, -1e-30f, std::nanf("")};
  // The count of 5 keeps the NaN out of this pass. The comparison is strict: -0 < 0 is false, so
  // element 1 keeps its sign, while -1e-30 is below the level and becomes 0.
  MPerformancePrimitives::ThresholdLessThanInPlace(v.data(), 5, 0.0f);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_TRUE(std::signbit(v[1])); // -0 is not below 0
  EXPECT_EQ(v[2], 0.0f);
  EXPECT_EQ(v[3], 2.0f);
  EXPECT_EQ(v[4], 0.0f);
  // Now the NaN is included. NaN < 1 is false, so it must stay NaN, which a kernel built on a min
  // or max that prefers the number would not give.
  MPerformancePrimitives::ThresholdLessThanInPlace(v.data(), 6, 1.0f);
  EXPECT_EQ(v[3], 2.0f);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_TRUE(std::isnan(v[5]));
  // The level 5 lies above the numbers in the array, so a negative count that still ran would show
  // in element 0.
  MPerformancePrimitives::ThresholdLessThanInPlace(v.data(), -1, 5.0f);
  EXPECT_EQ(v[0], 1.0f);
}

TEST(MPerformancePrimitives, ThresholdGreaterThanLowersOnlyValuesAboveTheLevel)
{
  // 1.5707965f is the float directly above 1.5707964f, so elements 1 and 2 test both sides of the
  // level at the finest step there is: the first is equal and stays, the second is lowered by one
  // step.
  std::vector<float> v{2.0f, 1.5707964f, 1.5707965f, -7.0f, std::nanf(""), 9.0f};
  MPerformancePrimitives::ThresholdGreaterThanInPlace(v.data(), 5, 1.5707964f);
  EXPECT_EQ(v[0], 1.5707964f);
  EXPECT_EQ(v[1], 1.5707964f);
  EXPECT_EQ(v[2], 1.5707964f);
  EXPECT_EQ(v[3], -7.0f);
  EXPECT_TRUE(std::isnan(v[4]));
  EXPECT_EQ(v[5], 9.0f); // beyond the count
  MPerformancePrimitives::ThresholdGreaterThanInPlace(v.data(), -1, -100.0f);
  EXPECT_EQ(v[0], 1.5707964f);
}

// The sine alone against mpmath at 80 bits: within one ulp of the exact value over the angles the blend curves use
// and beyond, in place as well.
TEST(MVectorDSP, SineWithinOneUlpOfMpmath)
{
  std::vector<float> a;
  for (int i = 0; i < 2001; ++i)
    a.push_back(float((i - 1000) * 0.0131));
  // The floats nearest π/2 and π. The second is slightly above π, so its sine is about -8.7e-8,
  // and reducing the angle with a π of float precision would lose nearly all digits of that
  // result.
  a.push_back(1.5707964f);
  a.push_back(3.1415927f);
  a.push_back(1e-30f);
  a.push_back(-0.0f);
  int const n = int(a.size());
  std::vector<float> s(a.size());
  MVectorDSP::Sine(a.data(), s.data(), n);
  // The script receives the angles as a[0] and leaves its answer in r. Each float is converted
  // exactly to mpf, so the reference is the sine of the float itself and not of the decimal it
  // came from.
  auto exact = MNumPyFloats::NumPy("import mpmath\nmpmath.mp.prec = 80\n"
                                   "r = np.array([float(mpmath.sin(mpmath.mpf(float(x)))) for x in a[0]])",
                                   {a});
  // Fatal on purpose: the loop below indexes exact by the length of the input.
  ASSERT_EQ(exact.size(), s.size());
  for (int i = 0; i < n; ++i)
  {
    float e = exact[std::size_t(i)], got = s[std::size_t(i)];
    // The allowance is the gap from e to the next float above it, since 2e + 1 lies above e for e
    // > -1, plus the smallest denormal. For e near 0.75 that is 2^-24, about 6e-8.
    EXPECT_LE(std::fabs(got - e), std::fabs(std::nextafter(e, 2.0f * e + 1.0f) - e) + 1e-45f) << a[std::size_t(i)];
  }
  std::vector<float> b = a;
  // The in-place run must repeat the separate run exactly, so overlap may not select a path with
  // different rounding.
  MVectorDSP::Sine(b.data(), b.data(), n);
  EXPECT_EQ(b, s);
  float untouched[] = {5.0f};
  MVectorDSP::Sine(a.data(), untouched, 0);
  MVectorDSP::Sine(a.data(), untouched, -3);
  EXPECT_EQ(untouched[0], 5.0f);
}

TEST(MPerformancePrimitives, DoubleCopyHandlesOverlapAndEmptyCounts)
{
  std::vector<double> v{1, 2, 3, 4, 5};
  MPerformancePrimitives::Copy(v.data() + 1, v.data(), 4);
  EXPECT_EQ(v, (std::vector<double>{2, 3, 4, 5, 5}));
  // Source {2, 3, 4} and destination share element 2. Copied front to back, that element would
  // already hold 2 when it is read for the last slot, giving {2, 3, 2, 3, 2}; the data must move
  // as if through a buffer.
  MPerformancePrimitives::Copy(v.data(), v.data() + 2, 3);
  EXPECT_EQ(v, (std::vector<double>{2, 3, 2, 3, 4}));
  MPerformancePrimitives::Copy(v.data(), v.data() + 1, 0);
  MPerformancePrimitives::Copy(v.data(), v.data() + 1, -2);
  EXPECT_EQ(v, (std::vector<double>{2, 3, 2, 3, 4}));
}

TEST(MVectorDSP, ConversionsWidenExactlyAndRoundToNearest)
{
  std::vector<float> f{1.5f, -0.0f, std::ldexp(1.0f, -149), 3.4e38f};
  std::vector<double> d(4, 7.0);
  // 3 of 4 elements are converted, so the 7 in d[3] must survive. 2^-149 is the smallest float
  // denormal; it is an ordinary number in double, and a conversion that flushes denormals would
  // turn it into 0.
  MVectorDSP::ConvertToDouble(f.data(), d.data(), 3);
  EXPECT_EQ(d, (std::vector<double>{1.5, -0.0, std::ldexp(1.0, -149), 7.0}));
  // The vector comparison above treats -0 and 0 as equal, so the sign needs its own check.
  EXPECT_TRUE(std::signbit(d[1]));

  // 1 + 2^-24 lies halfway between two floats: ties go to the even one (1); a hair above goes up.
  double const halfway = 1.0 + std::ldexp(1.0, -24);
  std::vector<double> wide{halfway, std::nextafter(halfway, 2.0), -halfway, 0.1, 1e300};
  std::vector<float> narrow(5, 9.0f);
  // The count leaves out 1e300, which no finite float can hold, and narrow[4] keeps its 9. The
  // negative halfway value guards against rounding that is biased to one side, as both signs must
  // end on the even neighbour.
  MVectorDSP::ConvertToFloat(wide.data(), narrow.data(), 4);
  EXPECT_EQ(narrow[0], 1.0f);
  EXPECT_EQ(narrow[1], 1.0f + std::ldexp(1.0f, -23));
  EXPECT_EQ(narrow[2], -1.0f);
  EXPECT_EQ(narrow[3], 0.1f);
  EXPECT_EQ(narrow[4], 9.0f);
  MVectorDSP::ConvertToFloat(wide.data(), narrow.data(), -1);
  MVectorDSP::ConvertToDouble(f.data(), d.data(), 0);
  EXPECT_EQ(narrow[0], 1.0f);
}

TEST(MVectorDSP, StridedSquaresInPlaceAndApart)
{
  std::vector<float> f{1, -2, 3, -4, 5, -6};
  MVectorDSP::Square(f.data(), 1, f.data(), 1, 6);
  EXPECT_EQ(f, (std::vector<float>{1, 4, 9, 16, 25, 36}));
  std::vector<double> a{1.5, 9, -2, 9, 0.5, 9}, c(6, -1);
  // Each stride follows its own pointer and counts elements, not bytes. Reading every second
  // double takes 1.5, -2 and 0.5 and skips the nines; the results are packed and the last three
  // slots stay -1.
  MVectorDSP::Square(a.data(), 2, c.data(), 1, 3);
  EXPECT_EQ(c, (std::vector<double>{2.25, 4, 0.25, -1, -1, -1}));
  // With a destination stride of 3 the two results land in c[0] and c[3]: 1.5² = 2.25 and 9² = 81.
  MVectorDSP::Square(a.data(), 1, c.data(), 3, 2);
  EXPECT_EQ(c[0], 2.25);
  EXPECT_EQ(c[3], 81.0);
  MVectorDSP::Square(a.data(), 1, c.data(), 1, 0);
  EXPECT_EQ(c[1], 4.0) << "a count of 0 touches nothing";
}

TEST(MVectorDSP, ExponentialEqualsTheLibraryElementByElement)
{
  std::vector<float> f;
  std::vector<double> d;
  for (int i = -400; i <= 400; ++i)
  {
    // The range is about -108 to 108. In float that runs past both ends: results overflow to
    // infinity above roughly 88.7 and sink through the denormals to 0 at the bottom. In double the
    // same arguments stay well in range.
    f.push_back(float(i) * 0.27f);
    d.push_back(i * 0.27);
  }
  f.push_back(std::numeric_limits<float>::quiet_NaN());
  f.push_back(-std::numeric_limits<float>::infinity());
  std::vector<float> fout(f.size());
  std::vector<double> dcopy = d;
  MVectorDSP::Exponential(f.data(), fout.data(), int(f.size()));
  MVectorDSP::Exponential(dcopy.data(), dcopy.data(), int(dcopy.size()));
  // The last two entries, NaN and -inf, are checked separately after the loop, because a NaN never
  // compares equal to itself. The others must match expf bit for bit in value, so a faster
  // approximation would fail here.
  for (std::size_t i = 0; i + 2 < f.size(); ++i)
    EXPECT_EQ(fout[i], expf(f[i])) << f[i];
  EXPECT_TRUE(std::isnan(fout[f.size() - 2]));
  EXPECT_EQ(fout[f.size() - 1], 0.0f);
  for (std::size_t i = 0; i < d.size(); ++i)
    EXPECT_EQ(dcopy[i], std::exp(d[i])) << d[i];
}

TEST(MPerformancePrimitives, MultiplyInPlaceRoundsEachProductOnceAndIgnoresEmptyCounts)
{
  // (1 + 2^-12)² = 1 + 2^-11 + 2^-24 rounds to even, 1 + 2^-11: one rounding of the exact product.
  float const a = 1.0f + std::ldexp(1.0f, -12);
  std::vector<float> v{a, -2.0f, 0.5f}, src{a, 3.0f, -0.0f};
  // The second array is both factor and result; src is left for the later calls. In the last slot
  // 0.5 · -0 must give -0.
  MPerformancePrimitives::MultiplyInPlace(src.data(), v.data(), 3);
  EXPECT_EQ(v[0], 1.0f + std::ldexp(1.0f, -11));
  EXPECT_EQ(v[1], -6.0f);
  EXPECT_TRUE(std::signbit(v[2]));
  MPerformancePrimitives::MultiplyInPlace(src.data(), v.data(), 0);
  MPerformancePrimitives::MultiplyInPlace(src.data(), v.data(), -3);
  EXPECT_EQ(v[1], -6.0f);
  MPerformancePrimitives::MultiplyInPlace(v.data(), v.data(), 2); // the same array squares
  EXPECT_EQ(v[1], 36.0f);
}

TEST(MVectorDSP, PolarFormsOfPairsRoundTrip)
{
  // Interleaved real and imaginary parts: (3, 4), (-1, 0), (0, -2), (-0.5, -0.5) and (0, 0), so a
  // count of 5 means ten floats.
  std::vector<float> pairs{3, 4, -1, 0, 0, -2, -0.5f, -0.5f, 0, 0};
  std::vector<float> magnitude(5), phase(5), p2(5), m2(5), back(10);
  MVectorDSP::Magnitude(pairs.data(), magnitude.data(), 5);
  MVectorDSP::Phase(pairs.data(), phase.data(), 5);
  MVectorDSP::CartesianToPolar(pairs.data(), m2.data(), p2.data(), 5);
  // The combined call has to agree exactly with the two single ones, which keeps callers free to
  // switch between them.
  EXPECT_EQ(magnitude, m2);
  EXPECT_EQ(phase, p2);
  EXPECT_FLOAT_EQ(magnitude[0], 5);
  EXPECT_FLOAT_EQ(phase[1], float(M_PI)) << "the negative real axis is +π";
  EXPECT_FLOAT_EQ(phase[2], float(-M_PI / 2));
  EXPECT_FLOAT_EQ(phase[3], float(-3 * M_PI / 4));
  EXPECT_EQ(phase[4], 0.0f) << "atan2(0, 0)";
  MVectorDSP::PolarToCartesian(magnitude.data(), phase.data(), back.data(), 5);
  // Not exact, because float(π) is not π: the pair (-1, 0) comes back with an imaginary part of
  // about 1e-7 in size instead of 0.
  for (int i = 0; i < 10; ++i)
    EXPECT_NEAR(back[i], pairs[i], 1e-6) << i;
  MVectorDSP::Magnitude(pairs.data(), magnitude.data(), 0);
  EXPECT_FLOAT_EQ(magnitude[0], 5) << "a count of 0 touches nothing";
}

TEST(MVectorDSP, ExtremesTakeTheFirstIndexOnTies)
{
  float const nan = std::numeric_limits<float>::quiet_NaN();
  struct Case
  {
    std::vector<float> values;
    float max;
    int maxIndex;
    float min;
    int minIndex;
  };
  // The third row starts with NaN: a scan that took element 0 as its first best would keep it,
  // since comparisons with NaN are false. The first and last rows hold ties, which must report the
  // lower index.
  std::vector<Case> cases{
      {{1, 3, 3, -2, -2}, 3, 1, -2, 3},
      {{7}, 7, 0, 7, 0},
      {{nan, 2, nan, 1}, 2, 1, 1, 3},
      {{-5, -5, -5}, -5, 0, -5, 0},
  };
  for (Case const& c : cases)
  {
    int index = -7;
    EXPECT_EQ(MVectorDSP::MaximumWithIndex(c.values.data(), int(c.values.size()), &index), c.max);
    EXPECT_EQ(index, c.maxIndex);
    EXPECT_EQ(MVectorDSP::MinimumWithIndex(c.values.data(), int(c.values.size()), &index), c.min);
    EXPECT_EQ(index, c.minIndex);
    EXPECT_EQ(MVectorDSP::Maximum(c.values.data(), int(c.values.size())), c.max);
    EXPECT_EQ(MVectorDSP::Minimum(c.values.data(), int(c.values.size())), c.min);
  }
  int index = 5;
  // With a count of 0 the null pointer may not be read. The result is the neutral value of a
  // maximum, and the index becomes -1, overwriting the 5.
  EXPECT_EQ(MVectorDSP::MaximumWithIndex(nullptr, 0, &index), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(index, -1);
}

TEST(MVectorDSP, FloatSineCosineInPlaceAndEmpty)
{
  std::vector<float> a;
  for (int i = 0; i < 300; ++i)
    a.push_back(float((i - 150) * 0.0731));
  a.push_back(1e-30f);
  a.push_back(3.1415927f); // sine near its zero: relative error still bounded
  int const n = int(a.size());
  std::vector<float> s(a.size()), c(a.size());
  MVectorDSP::SineCosine(a.data(), s.data(), c.data(), n);
  for (int i = 0; i < n; ++i)
  {
    double x = a[std::size_t(i)];
    // x is the float widened exactly, so the double reference adds no input error. The bound is
    // relative: at the angle 0 it is 0 and demands an exact sine, and at 3.1415927f it allows an
    // error of only about 9e-14.
    EXPECT_LE(std::fabs(s[std::size_t(i)] - std::sin(x)), 1e-6 * std::fabs(std::sin(x))) << x;
    EXPECT_LE(std::fabs(c[std::size_t(i)] - std::cos(x)), 1e-6 * std::fabs(std::cos(x))) << x;
  }
  // In place: the sine over the input, then the cosine over the input.
  std::vector<float> b = a, other(a.size());
  // Either output may replace the angles, so a kernel must have read an angle before it stores the
  // first of its two results.
  MVectorDSP::SineCosine(b.data(), b.data(), other.data(), n);
  EXPECT_EQ(b, s);
  EXPECT_EQ(other, c);
  b = a;
  MVectorDSP::SineCosine(b.data(), other.data(), b.data(), n);
  EXPECT_EQ(other, s);
  EXPECT_EQ(b, c);
  // No samples: nothing written.
  float untouched[] = {5.0f};
  MVectorDSP::SineCosine(a.data(), untouched, untouched, 0);
  MVectorDSP::SineCosine(a.data(), untouched, untouched, -4);
  EXPECT_EQ(untouched[0], 5.0f);
}

TEST(MVectorDSP, DoubleSineCosineAndScale)
{
  std::vector<double> a, s(200), c(200);
  for (int i = 0; i < 200; ++i)
    a.push_back((i - 100) * 0.173);
  MVectorDSP::SineCosine(a.data(), s.data(), c.data(), 200);
  for (int i = 0; i < 200; ++i)
  {
    EXPECT_EQ(s[std::size_t(i)], std::sin(a[std::size_t(i)]));
    EXPECT_EQ(c[std::size_t(i)], std::cos(a[std::size_t(i)]));
  }
  MVectorDSP::ScalarMultiply(a.data(), -0.5, a.data(), 200);
  // Halving is exact and rounding is symmetric in sign, so -17.3 · -0.5 equals this product to the
  // last bit.
  EXPECT_EQ(a[0], 100 * 0.173 * 0.5);
}

TEST(MVectorDSP, RootsLogarithmsAndQuotientsEqualTheLibrary)
{
  std::vector<float> a, b;
  for (int i = 0; i < 300; ++i)
  {
    a.push_back(std::ldexp(1.0f + float(i) * 0.37f, i % 60 - 30));
    // Values run from -8.5 to 7.5 in whole steps, so the half keeps the divisor away from 0 until
    // the special pairs below.
    b.push_back(float(i % 17) - 8.5f);
  }
  // The two special pairs, (0, 0) and then (-1, 3), must stay last and in this order: the loop
  // below stops before them and the checks address them as n - 2 and n - 1.
  a.push_back(0.0f);
  b.push_back(0.0f);
  a.push_back(-1.0f);
  b.push_back(3.0f);
  int const n = int(a.size());
  std::vector<float> root(n), log(n), quotient(n);
  MVectorDSP::SquareRoot(a.data(), root.data(), n);
  MVectorDSP::Logarithm(a.data(), log.data(), n);
  MVectorDSP::Divide(a.data(), b.data(), quotient.data(), n);
  for (int i = 0; i + 2 < n; ++i)
  {
    EXPECT_EQ(root[i], sqrtf(a[i])) << a[i];
    EXPECT_EQ(log[i], logf(a[i])) << a[i];
    EXPECT_EQ(quotient[i], a[i] / b[i]) << i;
  }
  EXPECT_EQ(root[n - 2], 0.0f);
  EXPECT_EQ(log[n - 2], -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(quotient[n - 2])) << "0/0";
  EXPECT_TRUE(std::isnan(root[n - 1]));
  EXPECT_TRUE(std::isnan(log[n - 1]));

  // In place, into either operand; counts of 0 and below touch nothing.
  std::vector<float> x{4.0f, 9.0f}, y{2.0f, 4.0f};
  MVectorDSP::SquareRoot(x.data(), x.data(), 2);
  EXPECT_EQ(x, (std::vector<float>{2.0f, 3.0f}));
  // The result overwrites the divisor: 2 / 2 = 1 and 3 / 4 = 0.75.
  MVectorDSP::Divide(x.data(), y.data(), y.data(), 2);
  EXPECT_EQ(y, (std::vector<float>{1.0f, 0.75f}));
  MVectorDSP::Logarithm(x.data(), x.data(), 0);
  MVectorDSP::SquareRoot(x.data(), x.data(), -3);
  MVectorDSP::Divide(x.data(), y.data(), x.data(), -1);
  EXPECT_EQ(x, (std::vector<float>{2.0f, 3.0f}));
}

TEST(MVectorDSP, ClipOffsetProductAndDifference)
{
  float const nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> a{-3.0f, -1.0f, 0.25f, 1.0f, 7.0f, nan}, b{2.0f, 0.5f, -4.0f, 3.0f, 0.125f, 1.0f}, c(6);
  MVectorDSP::Clip(a.data(), -1.0f, 1.0f, c.data(), 6);
  // The NaN in the last slot has to come out as the lower bound, -1. That depends on which way the
  // comparison is written, so rewriting the clip with other min or max calls can change it.
  EXPECT_EQ(c, (std::vector<float>{-1.0f, -1.0f, 0.25f, 1.0f, 1.0f, -1.0f}));
  MVectorDSP::ScalarAdd(b.data(), -1.0f, c.data(), 6);
  EXPECT_EQ(c, (std::vector<float>{1.0f, -0.5f, -5.0f, 2.0f, -0.875f, 0.0f}));
  MVectorDSP::Multiply(a.data(), b.data(), c.data(), 5);
  EXPECT_EQ(c[0], -6.0f);
  EXPECT_EQ(c[2], -1.0f);
  EXPECT_EQ(c[4], 0.875f);
  // First operand minus second: 2 - (-3) = 5 and 0.125 - 7 = -6.875. The count of 5 leaves out the
  // pair with the NaN.
  MVectorDSP::Subtract(b.data(), a.data(), c.data(), 5);
  EXPECT_EQ(c[0], 5.0f);
  EXPECT_EQ(c[4], -6.875f);
  // In place into either operand; counts of 0 and below touch nothing.
  MVectorDSP::Multiply(b.data(), b.data(), b.data(), 2);
  EXPECT_EQ(b[0], 4.0f);
  EXPECT_EQ(b[1], 0.25f);
  MVectorDSP::Subtract(a.data(), b.data(), a.data(), 1);
  EXPECT_EQ(a[0], -7.0f);
  std::vector<float> keep = a;
  MVectorDSP::Clip(a.data(), 0.0f, 1.0f, a.data(), 0);
  MVectorDSP::ScalarAdd(a.data(), 1.0f, a.data(), -2);
  MVectorDSP::Multiply(a.data(), b.data(), a.data(), -1);
  MVectorDSP::Subtract(a.data(), b.data(), a.data(), 0);
  // Stops before a[5], a NaN that would not equal its own copy.
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_EQ(a[i], keep[i]);
}

TEST(MVectorDSP, AddAccumulatesIntoTheSecondArrayInPlace)
{
  // The sums are exact in float, so each element shows one rounding-free addition; the tail past the count stays.
  std::vector<float> a{1.5f, -2.0f, 0.25f, 1e-3f, 7.0f}, b{0.5f, 2.0f, -0.25f, 1.0f, 9.0f};
  MVectorDSP::Add(a.data(), b.data(), b.data(), 4);
  EXPECT_EQ(b, (std::vector<float>{2.0f, 0.0f, 0.0f, 1.0f + 1e-3f, 9.0f}));
  // In place doubles; counts of 0 and below touch nothing.
  MVectorDSP::Add(b.data(), b.data(), b.data(), 1);
  EXPECT_EQ(b[0], 4.0f);
  std::vector<float> keep = b;
  MVectorDSP::Add(a.data(), b.data(), b.data(), 0);
  MVectorDSP::Add(a.data(), b.data(), b.data(), -3);
  EXPECT_EQ(b, keep);
}

// The vectorised polar forms against numpy's double atan2, hypot, cos and sin rounded to float, over edge pairs
// (signed zeros, infinities, NaN, denormals, the largest floats) and random ones, in a count that leaves a tail.
TEST(MVectorDSP, PolarFormsAgainstNumpyWithEdgeValues)
{
  float const inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  float const denormal = std::numeric_limits<float>::denorm_min(), big = std::numeric_limits<float>::max();
  // The checks further down address rows 1, 2, 3 and 25 by index, so new edge pairs belong after
  // the existing ones. The pair (1e30, 1e-30) shows why magnitudes need care: its square, 1e60,
  // exceeds the largest float, yet the answer is 1e30.
  std::vector<float> re{0, -0.0f, 0, -0.0f, 1, -1, 0, 0, inf, -inf, inf, -inf, 0, nan, 1, denormal, 1e-40f, -1e-38f,
                        big, 1e30f, 3, -2, 5e-39f, -0.0f, big, inf};
  std::vector<float> im{0, 0, -0.0f, -0.0f, 0, 0, 1, -1, 0, 0, inf, -inf, inf, 1, nan, 0, -1e-40f, 3e-39f,
                        big, 1e-30f, 4, -1e-7f, -denormal, 7, -big, nan};
  // A fixed seed makes a failure repeatable on the same standard library.
  std::mt19937 engine(11);
  std::uniform_real_distribution<float> uniform(-1, 1);
  std::uniform_int_distribution<int> exponent(-40, 40);
  while (re.size() < 1003)
  {
    re.push_back(std::ldexp(uniform(engine), exponent(engine)));
    im.push_back(std::ldexp(uniform(engine), exponent(engine)));
  }
  int const n = int(re.size());
  std::vector<float> pairs(2 * re.size()), phase(re.size()), magnitude(re.size()), m2(re.size()), p2(re.size());
  for (std::size_t k = 0; k < re.size(); ++k)
  {
    pairs[2 * k] = re[k];
    pairs[2 * k + 1] = im[k];
  }
  MVectorDSP::Phase(pairs.data(), phase.data(), n);
  MVectorDSP::Magnitude(pairs.data(), magnitude.data(), n);
  MVectorDSP::CartesianToPolar(pairs.data(), m2.data(), p2.data(), n);
  for (std::size_t k = 0; k < re.size(); ++k)
  {
    // Compared as raw bytes, because == would reject two identical NaNs and accept 0 for -0.
    EXPECT_EQ(std::memcmp(&phase[k], &p2[k], 4), 0) << k;
    EXPECT_EQ(std::memcmp(&magnitude[k], &m2[k], 4), 0) << k;
  }
  MNumPyFloats::ExpectPolarAsNumPy(re, im, phase, magnitude);
  EXPECT_EQ(phase[1], float(M_PI)) << "atan2(+0, −0)";
  EXPECT_EQ(phase[3], -float(M_PI)) << "atan2(−0, −0)";
  EXPECT_TRUE(std::signbit(phase[2]) && phase[2] == 0) << "atan2(−0, +0)";
  EXPECT_EQ(magnitude[25], inf) << "hypot(inf, NaN) is inf";

  // Polar to cartesian: phases at the zeros, beyond the fast path, non-finite and denormal, random ones.
  std::vector<float> p{0, -0.0f, float(M_PI), -float(M_PI), float(M_PI / 2), 8191.5f, 8193.25f, -1e6f, inf, -inf,
                       nan, denormal, 1e-30f, 3.0e4f};
  std::vector<float> m(p.size(), 1.0f);
  std::uniform_real_distribution<float> wide(-1000, 1000), narrow(-13, 13), level(0, 4);
  // 1001 is odd, so vector lanes leave a remainder. The parity of the size alternates between
  // phases up to 13 and up to 1000 in size.
  while (p.size() < 1001)
  {
    p.push_back(p.size() % 2 ? wide(engine) : narrow(engine));
    m.push_back(level(engine));
  }
  m[3] = 2.5f;
  std::vector<float> cartesian(2 * p.size());
  MVectorDSP::PolarToCartesian(m.data(), p.data(), cartesian.data(), int(p.size()));
  std::vector<float> const expected = MNumPyFloats::NumPy(
      "r = np.empty(2 * len(a[0])); r[0::2] = a[1] * np.cos(a[0]); r[1::2] = a[1] * np.sin(a[0])", {p, m});
  ASSERT_EQ(expected.size(), cartesian.size());
  double worst = 0;
  for (std::size_t i = 0; i < cartesian.size(); ++i)
  {
    // Infinite and NaN phases have no cosine or sine. A distance from NaN means nothing, so these
    // entries are matched by kind and kept out of worst.
    if (std::isnan(expected[i]))
    {
      EXPECT_TRUE(std::isnan(cartesian[i])) << i;
      continue;
    }
    // Entries 2k and 2k + 1 share magnitude k. Dividing by it measures the error against the
    // length of the vector, not against a component that may be near 0; the floor of 1e-30 avoids
    // dividing by a zero magnitude.
    worst = std::max(worst, std::fabs(double(cartesian[i]) - double(expected[i])) / std::max(double(m[i / 2]), 1e-30));
  }
  EXPECT_LE(worst, 2e-7) << "cosines and sines within 1e-7, the product rounded once";
  EXPECT_EQ(cartesian[0], 1.0f);
  EXPECT_EQ(cartesian[1], 0.0f);
  EXPECT_TRUE(std::signbit(cartesian[3])) << "sin(−0) is −0";
}

// The lane-wise maxima (values and magnitudes) of long arrays against the one-by-one scan: NaN never taken, infinities, a zero maximum
// with its sign as the first zero has it, and lengths that leave a tail.
TEST(MVectorDSP, MaximaOfLongArraysEqualTheScan)
{
  float const inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 engine(5);
  std::uniform_real_distribution<float> uniform(-100, 100);
  struct Case
  {
    int count;
    float planted;
    int at;
  };
  // The planted value sits in the last slot of an even block (63 of 64), in a tail of one (1024 of
  // 1025), or early on. A position of -1 plants nothing, so the -0.5 of that row goes unused.
  for (Case c : {Case{64, 101.0f, 63}, Case{1000, inf, 17}, Case{77, -0.5f, -1}, Case{1025, 3000.0f, 1024},
                 Case{4096, nan, 5}})
  {
    std::vector<float> a(static_cast<std::size_t>(c.count));
    for (float& x : a)
      x = uniform(engine);
    if (c.at >= 0)
      a[std::size_t(c.at)] = c.planted;
    // NaNs go to 3, 100, 197 and so on, which misses the planted positions 5, 17, 63 and 1024.
    for (std::size_t i = 3; i < a.size(); i += 97)
      a[i] = nan;
    // The indexed search serves as the reference and is called with no place for the index, so it
    // must accept null there.
    float const expected = MVectorDSP::MaximumWithIndex(a.data(), c.count, nullptr);
    float const got = MVectorDSP::Maximum(a.data(), c.count);
    EXPECT_EQ(std::memcmp(&got, &expected, 4), 0) << c.count << ": " << got << " vs " << expected;
    float largest = 0.0f;
    for (float x : a)
      if (std::fabs(x) > largest)
        largest = std::fabs(x);
    EXPECT_EQ(MVectorDSP::MaximumMagnitude(a.data(), c.count), largest) << c.count;
  }
  // Zeros only: the first zero's sign, as the scan gives it.
  std::vector<float> zeros(100, 0.0f);
  // -0 and 0 compare equal, so a strict scan keeps the first one, -0. Lanes that start on a +0
  // must not win when they are combined.
  zeros[0] = -0.0f;
  zeros[50] = -1.0f;
  EXPECT_TRUE(std::signbit(MVectorDSP::Maximum(zeros.data(), 100)));
  std::vector<float> nans(200, nan);
  // With nothing but NaN the maximum equals that of an empty array, and the largest magnitude
  // stays at its start value 0.
  EXPECT_EQ(MVectorDSP::Maximum(nans.data(), 200), -inf);
  EXPECT_EQ(MVectorDSP::MaximumMagnitude(nans.data(), 200), 0.0f);
  nans[150] = -inf;
  EXPECT_EQ(MVectorDSP::MaximumMagnitude(nans.data(), 200), inf);
  // The first 40 elements end before the -1 at index 50, so zeros alone decide the result.
  EXPECT_FALSE(std::signbit(MVectorDSP::MaximumMagnitude(zeros.data(), 40))) << "|−0| is +0";
}
