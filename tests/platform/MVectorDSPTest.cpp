#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(MVectorDSP, MultiplyAddRoundsProductAndSumSeparately)
{
  // a·b = 1 + 2^-11 + 2^-24 needs 25 bits: rounded twice the 2^-24 is lost, fused it survives.
  float a = 1.0f + std::ldexp(1.0f, -12), c = -(1.0f + std::ldexp(1.0f, -11)), d = 7.0f;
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
  MVectorDSP::Fill(1.5f, out.data(), 2);
  EXPECT_EQ(out, (std::vector<float>{1.5f, 1.5f, -6.0f}));
  MVectorDSP::Clear(out.data(), 0);
  MVectorDSP::Clear(out.data(), -4);
  MVectorDSP::Square(a.data(), out.data(), -1);
  EXPECT_EQ(out, (std::vector<float>{1.5f, 1.5f, -6.0f}));
  MVectorDSP::Clear(out.data(), 3);
  EXPECT_EQ(out, (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

TEST(MPerformancePrimitives, CopyHandlesOverlapAndEmptyCounts)
{
  std::vector<float> v{1, 2, 3, 4, 5};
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
  EXPECT_EQ(MVectorDSP::Sum(v.data(), 4), 0.0f);
  EXPECT_EQ(MVectorDSP::Sum(v.data(), 2), big);
  EXPECT_EQ(MVectorDSP::Sum(v.data(), 0), 0.0f);
  EXPECT_EQ(MVectorDSP::Sum(v.data(), -3), 0.0f);
}

TEST(MPerformancePrimitives, ThresholdLessThanRaisesOnlyValuesBelowTheLevel)
{
  std::vector<float> v{-0.5f, -0.0f, 0.0f, 2.0f, -1e-30f, std::nanf("")};
  MPerformancePrimitives::ThresholdLessThanInPlace(v.data(), 5, 0.0f);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_TRUE(std::signbit(v[1])); // -0 is not below 0
  EXPECT_EQ(v[2], 0.0f);
  EXPECT_EQ(v[3], 2.0f);
  EXPECT_EQ(v[4], 0.0f);
  MPerformancePrimitives::ThresholdLessThanInPlace(v.data(), 6, 1.0f);
  EXPECT_EQ(v[3], 2.0f);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_TRUE(std::isnan(v[5]));
  MPerformancePrimitives::ThresholdLessThanInPlace(v.data(), -1, 5.0f);
  EXPECT_EQ(v[0], 1.0f);
}

TEST(MPerformancePrimitives, DoubleCopyHandlesOverlapAndEmptyCounts)
{
  std::vector<double> v{1, 2, 3, 4, 5};
  MPerformancePrimitives::Copy(v.data() + 1, v.data(), 4);
  EXPECT_EQ(v, (std::vector<double>{2, 3, 4, 5, 5}));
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
  MVectorDSP::ConvertToDouble(f.data(), d.data(), 3);
  EXPECT_EQ(d, (std::vector<double>{1.5, -0.0, std::ldexp(1.0, -149), 7.0}));
  EXPECT_TRUE(std::signbit(d[1]));

  // 1 + 2^-24 lies halfway between two floats: ties go to the even one (1); a hair above goes up.
  double const halfway = 1.0 + std::ldexp(1.0, -24);
  std::vector<double> wide{halfway, std::nextafter(halfway, 2.0), -halfway, 0.1, 1e300};
  std::vector<float> narrow(5, 9.0f);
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
