#include "platform/clock/MPlatformClock.h"

#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

TEST(MPlatformClock, SecondsSinceTheReferenceDate)
{
  // Python's calendar arithmetic gives the same moment independently of our epoch constant.
  double before = MPlatform::GetAbsoluteTime();
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MPythonOracle oracle("tests/platform/absolute_time_oracle.py");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  double after = MPlatform::GetAbsoluteTime();
  double python = std::stod(oracle.Output());
  EXPECT_GE(python, before - 0.01);
  EXPECT_LE(python, after + 0.01);
  EXPECT_GT(before, 7.0e8); // well after 2023
}

TEST(MPlatformClock, AdvancesWithSubSecondResolution)
{
  double a = MPlatform::GetAbsoluteTime();
  double b = a;
  for (int i = 0; i < 1000000 && b == a; ++i)
    b = MPlatform::GetAbsoluteTime();
  EXPECT_GT(b, a);
  EXPECT_LT(b - a, 0.01);
  EXPECT_NE(std::fmod(b, 1.0), 0.0);
}
