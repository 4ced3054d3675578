/*
 * Checks the absolute clock in its two modes, following the system and held by the test override.
 * System readings are bracketed between two calls or compared with a Python process, because their
 * exact value cannot be known beforehand. The override is state shared by the whole process: a
 * test that sets or advances it has to release it, through the scope of MTestClock or by hand, or
 * later tests would read a false time.
 */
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
  // Python reads its clock between the two readings here, so its answer must fall between them,
  // give or take 10 ms.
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
  // Waits for the first change of the reading. The limit on rounds ends the loop if the clock
  // stands still, and the check after it then fails.
  for (int i = 0; i < 1000000 && b == a; ++i)
    b = MPlatform::GetAbsoluteTime();
  EXPECT_GT(b, a);
  // The first visible step must be under 10 ms, which a clock counting whole seconds could not
  // meet.
  EXPECT_LT(b - a, 0.01);
  EXPECT_NE(std::fmod(b, 1.0), 0.0);
}

TEST(MPlatformClock, TestClockSetAdvanceRelease)
{
  EXPECT_FALSE(MPlatform::IsAbsoluteTimeForTesting());
  {
    MPlatform::MTestClock clock(1000.0);
    EXPECT_TRUE(MPlatform::IsAbsoluteTimeForTesting());
    EXPECT_EQ(MPlatform::GetAbsoluteTime(), 1000.0);
    EXPECT_EQ(MPlatform::GetAbsoluteTime(), 1000.0); // it stands still
    clock.AdvanceMilliseconds(200.0);
    // 200 ms are 0.2 s. The sum is rounded in binary, hence the comparison with tolerance.
    EXPECT_DOUBLE_EQ(MPlatform::GetAbsoluteTime(), 1000.2);
    // This call takes seconds, unlike the milliseconds of the clock object, and may go backwards.
    // Adding 0.2 and taking off 1000.2 can leave a rounding rest near 1e-13, which the 1e-12
    // allows for.
    MPlatform::AdvanceAbsoluteTimeForTesting(-1000.2);
    EXPECT_NEAR(MPlatform::GetAbsoluteTime(), 0.0, 1e-12); // zero is a moment, not "released"
    EXPECT_TRUE(MPlatform::IsAbsoluteTimeForTesting());
    MPlatform::SetAbsoluteTimeForTesting(0.0);
    EXPECT_TRUE(MPlatform::IsAbsoluteTimeForTesting());
    EXPECT_LT(MPlatform::GetAbsoluteTime(), 1e-300);
  }
  // Leaving the block destroyed the clock object, and that alone must bring the system time back.
  EXPECT_FALSE(MPlatform::IsAbsoluteTimeForTesting());
  EXPECT_GT(MPlatform::GetAbsoluteTime(), 7.0e8);
}

TEST(MPlatformClock, AdvanceWithoutSetStartsFromTheSystemClock)
{
  double before = MPlatform::GetAbsoluteTime();
  MPlatform::AdvanceAbsoluteTimeForTesting(3600.0);
  double moved = MPlatform::GetAbsoluteTime();
  // No clock object is in scope to undo the advance, so it is released by hand as soon as the
  // value has been read.
  MPlatform::ReleaseAbsoluteTimeForTesting();
  EXPECT_GE(moved, before + 3600.0);
  // The extra second allows for the time that passes between the two readings.
  EXPECT_LT(moved, before + 3601.0);
}

// The coarse clock never runs ahead of the precise one and trails it by at most a clock tick; the test clock
// replaces both alike.
TEST(MPlatformClock, CoarseClockTrailsThePreciseOneByLessThanATick)
{
  for (int i = 0; i < 1000; ++i)
  {
    // The coarse clock is read first: time passing between the calls can then only widen the gap
    // in the expected direction.
    double coarse = MPlatform::GetAbsoluteTimeCoarse();
    double precise = MPlatform::GetAbsoluteTime();
    ASSERT_LE(coarse, precise);
    ASSERT_LT(precise - coarse, 0.05);
  }
  {
    MPlatform::MTestClock clock(1000.0);
    EXPECT_EQ(MPlatform::GetAbsoluteTimeCoarse(), 1000.0);
    MPlatform::AdvanceAbsoluteTimeForTesting(0.25);
    // Exact equality is fair here, because both clocks read the same held moment of 1000.25.
    EXPECT_EQ(MPlatform::GetAbsoluteTimeCoarse(), MPlatform::GetAbsoluteTime());
  }
}
