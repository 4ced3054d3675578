// The panorama and stereo-width kernels through their pointers, at every forced instruction-set level: the values
// the fold-pan matrix, the pan law and the width matrix are known by.
#include "MArrayPanoramaReference.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

  // Reaches the vector part of every build and leaves a tail.
  constexpr int N = 45;
  float const notANumber = std::numeric_limits<float>::quiet_NaN();

  std::vector<float> Random(unsigned seed, int n = N)
  {
    MKernelTest::Pool pool(1, n, seed);
    return std::vector<float>(pool.At({0}), pool.At({0}) + n);
  }

  struct Stereo
  {
    std::vector<float> l, r;
  };


  Stereo Pan(Stereo const& in, float gain, float pan, char accumulate = 0, float const* gains = nullptr,
             Stereo out = {std::vector<float>(N), std::vector<float>(N)})
  {
    MArray_Panorama_FloatPtr(out.l.data(), out.r.data(), in.l.data(), in.r.data(), N, gain, pan, accumulate, gains);
    return out;
  }

  testing::AssertionResult Same(std::vector<float> const& a, std::vector<float> const& b)
  {
    if (MKernelTest::SameBits(a, b))
      return testing::AssertionSuccess();
    return testing::AssertionFailure() << MKernelTest::FirstDifference(a, b);
  }

  /// Within `ulps` units in the last place.
  testing::AssertionResult Close(std::vector<float> const& got, std::vector<float> const& want, float ulps)
  {
    for (std::size_t i = 0; i < got.size(); ++i)
    {
      float ulp = std::nextafter(std::fabs(want[i]), INFINITY) - std::fabs(want[i]);
      if (!(std::fabs(got[i] - want[i]) <= ulps * ulp))
        return testing::AssertionFailure() << "element " << i << ": " << got[i] << " vs " << want[i];
    }
    return testing::AssertionSuccess();
  }
}

TEST(MArrayPanoramaByPointer, FoldPanMatrixAtItsKnownPositions)
{
  Stereo in{Random(1), Random(2)};
  // Centre with gain 1 passes through.
  Stereo centre = Pan(in, 1.0f, 0.0f);
  EXPECT_TRUE(Same(centre.l, in.l));
  EXPECT_TRUE(Same(centre.r, in.r));

  // Full right folds everything into the right channel, full left into the left one.
  Stereo right = Pan(in, 1.0f, 1.0f), left = Pan(in, 1.0f, -1.0f), rightHalf = Pan(in, 0.5f, 1.0f);
  for (int i = 0; i < N; ++i)
  {
    float sum = in.l[i] + in.r[i];
    ASSERT_EQ(right.l[i], 0.0f) << i;
    ASSERT_EQ(right.r[i], sum) << i;
    ASSERT_EQ(left.l[i], sum) << i;
    ASSERT_EQ(left.r[i], 0.0f) << i;
    ASSERT_NEAR(rightHalf.r[i], 0.5f * sum, 1e-6f) << i;
  }

  // −0.5 with gain 1: L + 0.5·R on the left, 0.5·R on the right.
  Stereo half = Pan(in, 1.0f, -0.5f);
  for (int i = 0; i < N; ++i)
  {
    ASSERT_EQ(half.l[i], in.l[i] + 0.5f * in.r[i]) << i;
    ASSERT_EQ(half.r[i], 0.5f * in.r[i]) << i;
  }
}

TEST(MArrayPanoramaByPointer, MinusZeroTakesTheNonNegativeRowAndNaNTheNegativeOne)
{
  // With L = 1 and R = −0 only the sign of a zero tells the rows apart: the p ≥ 0 row has lr = p·g, −0 for
  // p = −0, so R′ = −0 + −0 = −0; the p < 0 row has lr = +0 and R′ = +0.
  Stereo in{std::vector<float>(N, 1.0f), std::vector<float>(N, -0.0f)};
  Stereo minusZero = Pan(in, 1.0f, -0.0f), plusZero = Pan(in, 1.0f, 0.0f);
  for (int i = 0; i < N; ++i)
  {
    ASSERT_TRUE(std::signbit(minusZero.r[i])) << i;
    ASSERT_FALSE(std::signbit(plusZero.r[i])) << i;
    ASSERT_EQ(minusZero.l[i], 1.0f) << i;
  }
  // A position that is not a number poisons both outputs (whichever row, every product is formed).
  Stereo nanPan = Pan(Stereo{Random(3), Random(4)}, 1.0f, notANumber);
  for (int i = 0; i < N; ++i)
    ASSERT_TRUE(std::isnan(nanPan.l[i]) && std::isnan(nanPan.r[i])) << i;
}

TEST(MArrayPanoramaByPointer, NaNInputsReachBothOutputsEvenThroughZeroCoefficients)
{
  Stereo in{Random(5), Random(6)};
  for (int i : {0, 5, 17, 39, N - 1})
    in.l[i] = notANumber;
  auto expectPoisoned = [&](Stereo const& out, char const* what) {
    for (int i = 0; i < N; ++i)
      ASSERT_EQ(std::isnan(out.l[i]) && std::isnan(out.r[i]), std::isnan(in.l[i])) << what << " sample " << i;
  };
  Stereo out{std::vector<float>(N), std::vector<float>(N)};
  expectPoisoned(Pan(in, 1.0f, 1.0f), "full right"); // the left row is all zeros
  expectPoisoned(Pan(in, 1.0f, -1.0f), "full left");
  MArray_PanoramaLaw_FloatPtr(out.l.data(), out.r.data(), in.l.data(), in.r.data(), N, 1.0f, 1.0f, 0.5f, 0, nullptr);
  expectPoisoned(out, "law");
  MArray_PanoramaIncreasing_FloatPtr(out.l.data(), out.r.data(), in.l.data(), in.r.data(), N, 1.0f, 0.0f, 1.0f, 0.0f,
                                     0, nullptr);
  expectPoisoned(out, "ramp");
  MArray_PanoramaLawIncreasing_FloatPtr(out.l.data(), out.r.data(), in.l.data(), in.r.data(), N, 1.0f, 0.0f, 1.0f,
                                        0.0f, 0.5f, 0.0f, 0, nullptr);
  expectPoisoned(out, "law ramp");
  MArray_PanoramaWidening_FloatPtr(out.l.data(), out.r.data(), in.l.data(), in.r.data(), N, 1.0f, 1.0f, 1.0f, 0,
                                   nullptr);
  expectPoisoned(out, "widening");
  MArray_StereoControl_FloatPtr(out.l.data(), out.r.data(), in.l.data(), in.r.data(), N, -1.0f, 0); // b = 0
  expectPoisoned(out, "width -1");
  MArray_StereoControlInterpolated_FloatPtr(out.l.data(), out.r.data(), in.l.data(), in.r.data(), N, -1.0, 0.0, 0);
  expectPoisoned(out, "interpolated width -1");
}

TEST(MArrayPanoramaByPointer, PanLaw)
{
  Stereo in{Random(7), Random(8)};
  auto law = [&](float pan, float value) {
    Stereo out{std::vector<float>(N), std::vector<float>(N)};
    MArray_PanoramaLaw_FloatPtr(out.l.data(), out.r.data(), in.l.data(), in.r.data(), N, 0.9f, pan, value, 0,
                                nullptr);
    return out;
  };
  for (float pan : {-1.0f, -0.3f, 0.0f, 0.55f, 1.0f})
  {
    SCOPED_TRACE(pan);
    // Law 1 is the plain kernel; at the centre no law has an effect.
    Stereo plain = Pan(in, 0.9f, pan), one = law(pan, 1.0f);
    EXPECT_TRUE(Same(one.l, plain.l));
    EXPECT_TRUE(Same(one.r, plain.r));
    if (pan == 0.0f)
    {
      Stereo centre = law(pan, 0.3f);
      EXPECT_TRUE(Same(centre.l, plain.l));
      EXPECT_TRUE(Same(centre.r, plain.r));
    }
    // Law 0.5 at either side halves the result exactly.
    if (std::fabs(pan) == 1.0f)
    {
      Stereo halved = law(pan, 0.5f);
      for (int i = 0; i < N; ++i)
        ASSERT_TRUE(halved.l[i] == 0.5f * plain.l[i] && halved.r[i] == 0.5f * plain.r[i]) << i;
    }
  }
}

TEST(MArrayPanoramaByPointer, AccumulationAndSampleGains)
{
  Stereo in{Random(9), Random(10)}, old{Random(11), Random(12)};
  // Centre, gain 1: accumulating adds the input to what was there.
  Stereo sum = Pan(in, 1.0f, 0.0f, 1, nullptr, old);
  for (int i = 0; i < N; ++i)
    ASSERT_TRUE(sum.l[i] == old.l[i] + in.l[i] && sum.r[i] == old.r[i] + in.r[i]) << i;

  // No gain array is the same as gains of 1.
  std::vector<float> ones(N, 1.0f), zeros(N, 0.0f);
  for (float pan : {0.4f, -0.7f})
  {
    Stereo none = Pan(in, 0.8f, pan, 0), unit = Pan(in, 0.8f, pan, 0, ones.data());
    EXPECT_TRUE(Same(none.l, unit.l));
    EXPECT_TRUE(Same(none.r, unit.r));
  }

  // All-zero gains silence the outputs, or leave them as they were when accumulating.
  Stereo silent = Pan(in, 0.8f, 0.4f, 0, zeros.data(), old);
  Stereo kept = Pan(in, 0.8f, 0.4f, 1, zeros.data(), old);
  for (int i = 0; i < N; ++i)
  {
    ASSERT_TRUE(silent.l[i] == 0.0f && silent.r[i] == 0.0f) << i;
    ASSERT_TRUE(kept.l[i] == old.l[i] && kept.r[i] == old.r[i]) << i;
  }

  // Per-sample gains scale both inputs before mixing: gains of 2 at the centre double the pair.
  std::vector<float> twos(N, 2.0f);
  Stereo doubled = Pan(in, 1.0f, 0.0f, 0, twos.data());
  for (int i = 0; i < N; ++i)
    ASSERT_TRUE(doubled.l[i] == 2.0f * in.l[i] && doubled.r[i] == 2.0f * in.r[i]) << i;
}

TEST(MArrayPanoramaByPointer, RampAcrossTheCentreSwitchesRowsOnce)
{
  // L = −0, R = 1: the p < 0 row gives L′ = −p > 0; the p ≥ 0 row gives L′ = +0, where the other row would give −0
  // at p = 0 (its rl = (−g)·p is −0 there).
  for (int count : {10, 16, 33, 64})
  {
    std::vector<float> l(count, -0.0f), r(count, 1.0f), outL(count), outR(count);
    float step = 2.0f / static_cast<float>(count);
    MArray_PanoramaIncreasing_FloatPtr(outL.data(), outR.data(), l.data(), r.data(), count, 1.0f, 0.0f, -1.0f, step,
                                       0, nullptr);
    int first = 0;
    while (first < count && outL[first] > 0.0f)
      ++first;
    for (int i = first; i < count; ++i)
      ASSERT_TRUE(outL[i] == 0.0f && !std::signbit(outL[i])) << "count " << count << " sample " << i;
    EXPECT_EQ(outL[0], 1.0f);
    // With a step of 1/8 or 1/32 every position is exact and the centre is sample count/2.
    if (count == 16 || count == 64)
    {
      EXPECT_EQ(first, count / 2);
    }
    else
    {
      EXPECT_NEAR(first, count / 2, 1) << count;
    }

    // Steps of zero give the constant kernel.
    std::vector<float> constL(count), constR(count);
    MArray_PanoramaIncreasing_FloatPtr(outL.data(), outR.data(), l.data(), r.data(), count, 0.7f, 0.0f, -0.3f, 0.0f,
                                       0, nullptr);
    MArray_Panorama_FloatPtr(constL.data(), constR.data(), l.data(), r.data(), count, 0.7f, -0.3f, 0, nullptr);
    EXPECT_TRUE(Same(outL, constL));
    EXPECT_TRUE(Same(outR, constR));
  }
}

TEST(MArrayPanoramaByPointer, WideningAtUnitWidthIsThePairUpToTheEstimate)
{
  Stereo in{Random(13), Random(14)}, out{std::vector<float>(N), std::vector<float>(N)};
  MArray_PanoramaWidening_FloatPtr(out.l.data(), out.r.data(), in.l.data(), in.r.data(), N, 1.0f, 0.0f, 1.0f, 0,
                                   nullptr);
  // k is 0.5 only to within the estimate's Newton step; never compare exactly here.
  EXPECT_TRUE(Close(out.l, in.l, 4.0f));
  EXPECT_TRUE(Close(out.r, in.r, 4.0f));
}

TEST(MArrayPanoramaByPointer, WidthMatrix)
{
  Stereo in{Random(15), Random(16)}, out{std::vector<float>(N), std::vector<float>(N)};
  auto control = [&](float width, char normalize) {
    MArray_StereoControl_FloatPtr(out.l.data(), out.r.data(), in.l.data(), in.r.data(), N, width, normalize);
  };
  // Width 0 is mono: (L + R)/2 in both outputs; normalised, (L + R)·k with k ≈ 1/√2.
  control(0.0f, 0);
  for (int i = 0; i < N; ++i)
    ASSERT_TRUE(out.l[i] == (in.l[i] + in.r[i]) * 0.5f && out.r[i] == out.l[i]) << i;
  control(0.0f, 1);
  for (int i = 0; i < N; ++i)
    ASSERT_NEAR(out.l[i], (in.l[i] + in.r[i]) / std::sqrt(2.0), 4e-6) << i;
  // Width −1 swaps the channels.
  control(-1.0f, 0);
  EXPECT_TRUE(Same(out.l, in.r));
  EXPECT_TRUE(Same(out.r, in.l));
  // Width 1 and NaN copy, whatever normalize says.
  for (float width : {1.0f, notANumber})
    for (char normalize : {0, 1})
    {
      out = {std::vector<float>(N), std::vector<float>(N)};
      control(width, normalize);
      EXPECT_TRUE(Same(out.l, in.l));
      EXPECT_TRUE(Same(out.r, in.r));
    }
}

TEST(MArrayPanoramaByPointer, NormalisedWidthKeepsThePowerOfUncorrelatedChannels)
{
  // With L = 1 and R = 0 the outputs are the coefficients themselves: b on the left, a on the right.
  std::vector<float> one(N, 1.0f), zero(N, 0.0f), b(N), a(N);
  for (float w : {0.0f, 0.3f, 0.5f, 1.5f, 2.0f, 3.0f, -0.7f, 10.0f})
  {
    MArray_StereoControl_FloatPtr(b.data(), a.data(), one.data(), zero.data(), N, w, 1);
    double k = 1.0 / std::sqrt(2.0 * (1.0 + double(w) * w)); // an independent oracle: the square root itself
    for (int i = 0; i < N; ++i)
    {
      ASSERT_NEAR(double(a[i]) * a[i] + double(b[i]) * b[i], 1.0, 4e-6) << "width " << w;
      ASSERT_NEAR(a[i], (1.0 - w) * k, 2e-6 * (1 + std::fabs(w))) << "width " << w;
      ASSERT_NEAR(b[i], (1.0 + w) * k, 2e-6 * (1 + std::fabs(w))) << "width " << w;
    }
  }
}

TEST(MArrayPanoramaByPointer, UnitWidthDoesNoWorkInPlace)
{
  // Outputs that are the inputs, read-only: any store, even of the same values, would fault.
  long page = sysconf(_SC_PAGESIZE);
  std::size_t bytes = static_cast<std::size_t>(2 * page);
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  float* l = static_cast<float*>(memory);
  float* r = l + page / sizeof(float);
  for (int i = 0; i < N; ++i)
    l[i] = float(i), r[i] = -float(i);
  ASSERT_EQ(mprotect(memory, bytes, PROT_READ), 0);
  for (char normalize : {0, 1})
  {
    MArray_StereoControl_FloatPtr(l, r, l, r, N, 1.0f, normalize);
    MArray_StereoControl_FloatPtr(l, r, l, r, N, notANumber, normalize);
  }
  EXPECT_EQ(l[7], 7.0f);
  munmap(memory, bytes);
}

TEST(MArrayPanoramaByPointer, InterpolatedWidthComputesEvenAtUnitWidth)
{
  Stereo in{Random(17), Random(18)}, out{std::vector<float>(N), std::vector<float>(N)};
  for (char normalize : {0, 1})
  {
    // a = 0 and b = 1 exactly: the inputs come back.
    MArray_StereoControlInterpolated_FloatPtr(out.l.data(), out.r.data(), in.l.data(), in.r.data(), N, 1.0, 0.0,
                                              normalize);
    EXPECT_TRUE(Same(out.l, in.l));
    EXPECT_TRUE(Same(out.r, in.r));
  }
  // By computation, not by copy: a NaN on the right reaches the left output through a·R, unlike the copying kernel.
  in.r[20] = notANumber;
  MArray_StereoControlInterpolated_FloatPtr(out.l.data(), out.r.data(), in.l.data(), in.r.data(), N, 1.0, 0.0, 1);
  EXPECT_TRUE(std::isnan(out.l[20]));
  MArray_StereoControl_FloatPtr(out.l.data(), out.r.data(), in.l.data(), in.r.data(), N, 1.0f, 1);
  EXPECT_EQ(out.l[20], in.l[20]);

  // Width 0 to 2 over the block, plain: a_i = 0.5 − 0.5·w_i, b_i = 0.5·w_i + 0.5 with w_i in double.
  std::vector<float> one(N, 1.0f), zero(N, 0.0f), b(N), a(N);
  MArray_StereoControlInterpolated_FloatPtr(b.data(), a.data(), one.data(), zero.data(), N, 0.0, 2.0 / N, 0);
  for (int i = 0; i < N; ++i)
  {
    double w = 2.0 * i / N;
    ASSERT_EQ(b[i], static_cast<float>(0.5 * w + 0.5)) << i;
    ASSERT_EQ(a[i], static_cast<float>(0.5 - 0.5 * w)) << i;
  }
}
