// The mixing, mid/side and power kernels through their pointers, at every forced instruction-set level: the edge
// values they are known by, and fused arithmetic exactly where the 8-wide builds contract.
#include "MArrayMixReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
  bool Fused() { return MSystemInformationBase::GetInstructionSet() >= 8; }

  // Counts that reach the vector part of every kernel in every build and leave a tail.
  constexpr int N = 45;

  std::vector<float> Random(int n, unsigned seed)
  {
    MKernelTest::Pool pool(1, n, seed, 0.25f, 2.0f);
    return std::vector<float>(pool.At({0}), pool.At({0}) + n);
  }

  std::vector<float> Filled(float v, int n = N) { return std::vector<float>(n, v); }

  // x·x + c is 2^−24 with one rounding and 0 with two.
  float const x = 1.0f + std::ldexp(1.0f, -12);
  float const c = -(1.0f + std::ldexp(1.0f, -11));
  float const fusedResult = std::ldexp(1.0f, -24);
}

TEST(MArrayMixByPointer, FusedExactlyWhereTheBuildContracts)
{
  float const want = Fused() ? fusedResult : 0.0f;
  auto expectAll = [&](std::vector<float> const& v, float expected, char const* what, int stride = 1) {
    for (std::size_t i = 0; i < v.size(); i += stride)
      ASSERT_EQ(v[i], expected) << what << " element " << i;
  };

  std::vector<float> dst(N), xs = Filled(x), cs = Filled(c), ones = Filled(1.0f);
  MArray_Combine_FloatPtr(dst.data(), cs.data(), xs.data(), N, 1.0f, x);
  expectAll(dst, want, "Combine");

  dst = cs;
  MArray_CombineI_FloatPtr(dst.data(), xs.data(), N, 1.0f, x);
  expectAll(dst, want, "CombineI");

  MArray_CombineByArrays_FloatPtr(dst.data(), cs.data(), xs.data(), N, ones.data(), xs.data());
  expectAll(dst, want, "CombineByArrays");

  dst = cs;
  MArray_CombineByArraysI_FloatPtr(dst.data(), xs.data(), N, ones.data(), xs.data());
  expectAll(dst, want, "CombineByArraysI");

  MArray_CombineIncreasing_FloatPtr(dst.data(), cs.data(), xs.data(), N, 1.0, 0.0, x, 0.0);
  expectAll(dst, want, "CombineIncreasing");

  std::vector<float> other(N);
  MArray_Combine2_FloatPtr(dst.data(), other.data(), cs.data(), xs.data(), N, 1.0, x);
  expectAll(dst, want, "Combine2");

  // wet − dry is exactly x when dry = c and wet = x + c.
  std::vector<float> wet = Filled(x + c);
  MArray_DryWet_FloatPtr(dst.data(), cs.data(), wet.data(), N, xs.data());
  expectAll(dst, want, "DryWet");

  // a = (c, x), b = (1, x): re = b.im·a.im + b.re·a.re.
  std::vector<float> a(2 * N), b(2 * N), product(2 * N);
  for (int k = 0; k < N; ++k)
    a[2 * k] = c, a[2 * k + 1] = x, b[2 * k] = 1.0f, b[2 * k + 1] = x;
  MArray_MultiplyArraysComplexConjugate_FloatPtr(product.data(), a.data(), b.data(), N);
  expectAll(product, want, "complex product", 2);

  // Sums of squares: x² = 1 + 2^−11 + 2^−24 is a tie that rounds down alone, up with 2^−26 beside it. Two
  // channels fuse; one and three never do (the platform multiply-add rounds twice in every build).
  std::vector<float> tiny = Filled(std::ldexp(1.0f, -13)), zeros = Filled(0.0f);
  float const rounded = 1.0f + std::ldexp(1.0f, -11), fusedSum = rounded + std::ldexp(1.0f, -23);
  float const* two[] = {tiny.data(), xs.data()};
  float const* three[] = {tiny.data(), xs.data(), zeros.data()};
  MArray_SumSquares_FloatPtr(dst.data(), two, 2, N);
  expectAll(dst, Fused() ? fusedSum : rounded, "SumSquares, two channels");
  MArray_SumSquaresAndMultiply_FloatPtr(dst.data(), two, 2, N, 1.0f);
  expectAll(dst, Fused() ? fusedSum : rounded, "SumSquaresAndMultiply, two channels");
  MArray_SumSquares_FloatPtr(dst.data(), three, 3, N);
  expectAll(dst, rounded, "SumSquares, three channels");
  MArray_SumSquaresAndMultiply_FloatPtr(dst.data(), three, 3, N, 1.0f);
  expectAll(dst, rounded, "SumSquaresAndMultiply, three channels");
}

TEST(MArrayMixByPointer, InPlaceCombinationsReadTheOldOutputFirst)
{
  std::vector<float> src = Random(N, 3), dst = Random(N, 4);
  // gainDst 0 and gainSrc 1 copy src exactly.
  std::vector<float> out = dst;
  MArray_CombineI_FloatPtr(out.data(), src.data(), N, 0.0f, 1.0f);
  EXPECT_TRUE(MKernelTest::SameBits(out, src));
  out = dst;
  std::vector<float> zeros = Filled(0.0f), ones = Filled(1.0f);
  MArray_CombineByArraysI_FloatPtr(out.data(), src.data(), N, zeros.data(), ones.data());
  EXPECT_TRUE(MKernelTest::SameBits(out, src));

  // gainDst 1, gainSrc 0 keeps the old output: it is read, not overwritten first.
  out = dst;
  MArray_CombineI_FloatPtr(out.data(), src.data(), N, 1.0f, 0.0f);
  EXPECT_TRUE(MKernelTest::SameBits(out, dst));

  // dst and src the same array: 0.5·v + 0.5·v = v.
  out = dst;
  MArray_CombineI_FloatPtr(out.data(), out.data(), N, 0.5f, 0.5f);
  EXPECT_TRUE(MKernelTest::SameBits(out, dst));
}

TEST(MArrayMixByPointer, CrossMixCopiesAndSwapsEvenInPlace)
{
  std::vector<float> a = Random(N, 5), b = Random(N, 6), outA(N), outB(N);
  MArray_Combine2_FloatPtr(outA.data(), outB.data(), a.data(), b.data(), N, 1.0, 0.0);
  EXPECT_TRUE(MKernelTest::SameBits(outA, a));
  EXPECT_TRUE(MKernelTest::SameBits(outB, b));
  MArray_Combine2_FloatPtr(outA.data(), outB.data(), a.data(), b.data(), N, 0.0, 1.0);
  EXPECT_TRUE(MKernelTest::SameBits(outA, b));
  EXPECT_TRUE(MKernelTest::SameBits(outB, a));
  // Swapping in place needs both inputs of an element read before either output is written.
  std::vector<float> l = a, r = b;
  MArray_Combine2_FloatPtr(l.data(), r.data(), l.data(), r.data(), N, 0.0, 1.0);
  EXPECT_TRUE(MKernelTest::SameBits(l, b));
  EXPECT_TRUE(MKernelTest::SameBits(r, a));
  // A weight that is not a float is rounded once: 1 + 2^−30 becomes 1, 2^−150 becomes 0.
  MArray_Combine2_FloatPtr(outA.data(), outB.data(), a.data(), b.data(), N, 1.0 + std::ldexp(1.0, -30),
                           std::ldexp(1.0, -150));
  EXPECT_TRUE(MKernelTest::SameBits(outA, a));
  EXPECT_TRUE(MKernelTest::SameBits(outB, b));
}

TEST(MArrayMixByPointer, DryWetEnds)
{
  std::vector<float> dry = Random(N, 7), wet = Random(N, 8), out(N);
  std::vector<float> zeros = Filled(0.0f), ones = Filled(1.0f);
  MArray_DryWet_FloatPtr(out.data(), dry.data(), wet.data(), N, zeros.data());
  EXPECT_TRUE(MKernelTest::SameBits(out, dry));
  MArray_DryWet_FloatPtr(out.data(), dry.data(), wet.data(), N, ones.data());
  for (int i = 0; i < N; ++i)
  {
    float difference = wet[i] - dry[i];
    EXPECT_EQ(out[i], difference + dry[i]) << i; // wet up to the rounding of (wet − dry) + dry
  }
}

TEST(MArrayMixByPointer, ConjugateProductOfAValueWithItself)
{
  for (int count : {3, 8, 13, 16, 21})
  {
    std::vector<float> a = Random(2 * count, 9), out(2 * count);
    MArray_MultiplyArraysComplexConjugate_FloatPtr(out.data(), a.data(), a.data(), count);
    for (int k = 0; k < count; ++k)
    {
      float re = a[2 * k], im = a[2 * k + 1];
      EXPECT_EQ(out[2 * k], MKernelTest::MulAdd(im, im, re * re, Fused())) << k;
      // The imaginary part is exactly 0 with two roundings; fused, it is the rounding error of re·im, which a
      // double holds exactly.
      double exact = static_cast<double>(re) * im;
      float error = static_cast<float>(exact - static_cast<double>(re * im));
      EXPECT_EQ(out[2 * k + 1], Fused() ? error : 0.0f) << k;
    }
  }
}

TEST(MArrayMixByPointer, PowersAndSumsOfSquares)
{
  std::vector<float> src = Filled(-2.0f), dst(N);
  src[N - 1] = 3.0f;
  MArray_Sqr4_FloatPtr(dst.data(), src.data(), N);
  for (int i = 0; i < N - 1; ++i)
    ASSERT_EQ(dst[i], 16.0f) << i;
  EXPECT_EQ(dst[N - 1], 81.0f);

  std::vector<float> c1 = Filled(1.0f), c2 = Filled(2.0f), c3 = Filled(3.0f), m3 = Filled(-3.0f);
  float const* three[] = {c1.data(), c2.data(), c3.data()};
  float const* one[] = {m3.data()};
  MArray_SumSquares_FloatPtr(dst.data(), three, 3, N);
  EXPECT_EQ(dst, Filled(14.0f));
  MArray_SumSquares_FloatPtr(dst.data(), one, 1, N);
  EXPECT_EQ(dst, Filled(9.0f));
  MArray_SumSquaresAndMultiply_FloatPtr(dst.data(), three, 3, N, 0.5f);
  EXPECT_EQ(dst, Filled(7.0f));
  MArray_SumSquaresAndMultiply_FloatPtr(dst.data(), one, 1, N, -2.0f);
  EXPECT_EQ(dst, Filled(-18.0f));

  // Empty blocks write nothing, also through the platform path of three or more channels.
  std::vector<float> untouched = Filled(5.0f);
  for (int count : {0, -1, -100})
  {
    MArray_SumSquares_FloatPtr(untouched.data(), three, 3, count);
    MArray_SumSquaresAndMultiply_FloatPtr(untouched.data(), three, 3, count, 2.0f);
    MArray_SumSquaresAndMultiply_FloatPtr(untouched.data(), one, 1, count, 2.0f);
  }
  EXPECT_EQ(untouched, Filled(5.0f));

  // In place on the last channel: the platform order would square partial sums; the result stays 14.
  std::vector<float> last = Filled(3.0f);
  float const* aliased[] = {c1.data(), c2.data(), last.data()};
  MArray_SumSquares_FloatPtr(last.data(), aliased, 3, N);
  EXPECT_EQ(last, Filled(14.0f));
}

#ifdef NDEBUG
TEST(MArrayMixByPointer, SumOfSquaresOverNoChannelsIsZero)
{
  // Below one channel there is nothing to read: the sum of no squares, also when multiplied, and the channel list
  // is never touched (nullptr here).
  for (int channels : {0, -1})
  {
    std::vector<float> dst = Filled(5.0f);
    MArray_SumSquares_FloatPtr(dst.data(), nullptr, channels, N);
    EXPECT_EQ(dst, Filled(0.0f));
    dst = Filled(5.0f);
    MArray_SumSquaresAndMultiply_FloatPtr(dst.data(), nullptr, channels, N, 3.0f);
    EXPECT_EQ(dst, Filled(0.0f));
    MArray_SumSquares_FloatPtr(dst.data(), nullptr, channels, 0);
  }
}
#else
TEST(MArrayMixByPointer, SumOfSquaresOverNoChannelsAssertsInDebugBuilds)
{
  std::vector<float> dst = Filled(5.0f);
  EXPECT_DEATH(MArray_SumSquares_FloatPtr(dst.data(), nullptr, 0, N), "no channels");
}
#endif

TEST(MArrayMixByPointer, MidSideRoundTrip)
{
  std::vector<float> left = Filled(1.0f), right = Filled(0.0f), mid(N), side(N);
  left[N - 1] = 3.0f, right[N - 1] = -1.0f;
  MArray_LRtoMS_FloatPtr(mid.data(), side.data(), left.data(), right.data(), N);
  for (int i = 0; i < N - 1; ++i)
    ASSERT_TRUE(mid[i] == 0.5f && side[i] == 0.5f) << i;
  EXPECT_TRUE(mid[N - 1] == 1.0f && side[N - 1] == 2.0f);
  // Back, in place: mid becomes left and side becomes right.
  MArray_MStoLR_FloatPtr(mid.data(), side.data(), mid.data(), side.data(), N);
  EXPECT_EQ(mid, left);
  EXPECT_EQ(side, right);
}

TEST(MArrayMixByPointer, RampRestartsTheTailAtGainPlusNSteps)
{
  // srcA = 1 and srcB = 0 expose float(gainA + i·step) in the output.
  double const gain = 0.3, step = 0.1;
  for (int count : {3, 4, 15, 16, 19, 35})
  {
    std::vector<float> ones = Filled(1.0f, count), zeros = Filled(0.0f, count), dst(count);
    MArray_CombineIncreasing_FloatPtr(dst.data(), ones.data(), zeros.data(), count, gain, step, 0.0, 0.0);
    int block = Fused() ? 16 : 4;
    int n = count >= block ? count / block * block : 0;
    if (n < count)
    {
      EXPECT_EQ(dst[n], static_cast<float>(MKernelTest::MulAdd(double(n), step, gain, Fused()))) << count;
    }
    for (int i = 0; i < count; ++i)
      EXPECT_NEAR(dst[i], gain + i * step, 1e-6) << i;
  }
}
