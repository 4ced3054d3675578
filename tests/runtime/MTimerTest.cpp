// MTimer over the run loop: start, restart, stop, and a destroyed timer is never called.

#include "runtime/MTimer.h"

#include "platform/clock/MPlatformClock.h"
#include "platform/runloop/MPlatformRunLoop.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
  struct CountingTimer : MTimer
  {
    int ticks = 0;
    void OnTimer() override { ++ticks; }
  };
} // namespace

TEST(MTimer, TicksEveryPeriodUntilStoppedOrDestroyed)
{
  MPlatform::MTestClock clock(200.0);
  int before = MPlatform::GetTimerCount();
  auto timer = std::make_unique<CountingTimer>();
  EXPECT_FALSE(timer->IsRunning());
  timer->Start(100);
  timer->Start(100);
  EXPECT_EQ(MPlatform::GetTimerCount(), before + 1) << "a restart replaces the registration";
  for (int i = 1; i <= 5; ++i)
    MPlatform::RunDueTimers(200.0 + 0.1 * i);
  EXPECT_EQ(timer->ticks, 5);
  timer->Stop();
  MPlatform::RunDueTimers(300.0);
  EXPECT_EQ(timer->ticks, 5);

  timer->Start(0);
  EXPECT_EQ(timer->GetPeriod(), 1);
  timer.reset();
  EXPECT_EQ(MPlatform::GetTimerCount(), before);
  MPlatform::RunDueTimers(400.0);
}
