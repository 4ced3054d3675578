#include "platform/clock/MPlatformClock.h"

#include "kernel/PythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

TEST(MPlatformClock, SecondsSinceTheReferenceDate)
{
  // Python's calendar arithmetic gives the same moment independently of our epoch constant.
  std::string const script = "import datetime\n"
                             "now = datetime.datetime.now(datetime.timezone.utc)\n"
                             "ref = datetime.datetime(2001, 1, 1, tzinfo=datetime.timezone.utc)\n"
                             "print(repr((now - ref).total_seconds()))\n";
  double before = MPlatform::GetAbsoluteTime();
  std::string output;
  if (!RunPythonOracle(script, "", output))
    GTEST_SKIP() << "no oracle interpreter (VH_ORACLE_PYTHON)";
  double after = MPlatform::GetAbsoluteTime();
  double python = std::stod(output);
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
