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
  // A test clock fixes the time at 200.0 s, so the timer's due times follow from the numbers
  // passed in here, not from real time.
  MPlatform::MTestClock clock(200.0);
  // Other timers may already be registered in this process, so the checks compare against this
  // count, not against zero.
  int before = MPlatform::GetTimerCount();
  auto timer = std::make_unique<CountingTimer>();
  EXPECT_FALSE(timer->IsRunning());
  timer->Start(100);
  timer->Start(100);
  EXPECT_EQ(MPlatform::GetTimerCount(), before + 1) << "a restart replaces the registration";
  // With a 100 ms period from 200.0, the passes at 200.1 to 200.5 each find one tick due.
  for (int i = 1; i <= 5; ++i)
    MPlatform::RunDueTimers(200.0 + 0.1 * i);
  EXPECT_EQ(timer->ticks, 5);
  timer->Stop();
  MPlatform::RunDueTimers(300.0);
  EXPECT_EQ(timer->ticks, 5);

  // A period of 0 is raised to 1 ms.
  timer->Start(0);
  EXPECT_EQ(timer->GetPeriod(), 1);
  // Destroyed while still running: the registration must go with it, or the pass at 400.0 would
  // call into freed memory.
  timer.reset();
  EXPECT_EQ(MPlatform::GetTimerCount(), before);
  MPlatform::RunDueTimers(400.0);
}

TEST(MTimer, RestartTicksOnePeriodAfterTheLastStartAndTheDefaultRaisesItsEvent)
{
  // Declared before the timer, so it is destroyed after it.
  struct Listener : MEventTarget
  {
    int calls = 0;
    void On(MOnNotifyParams& params)
    {
      // Checked on each call: the default notification carries no sender.
      EXPECT_EQ(params.Sender, nullptr);
      ++calls;
    }
  } listener;
  int before = MPlatform::GetTimerCount();
  MPlatform::MTestClock clock(10.0);
  MTimer timer;
  timer.OnTimerNotify.Add(&listener, &Listener::On);
  timer.Start(25);
  MPlatform::SetAbsoluteTimeForTesting(10.010);
  timer.Start(25);
  EXPECT_EQ(MPlatform::GetTimerCount(), before + 1);
  // 10.026 lies between the first start's due time (10.025) and the restart's (10.035), so a
  // leftover first registration would show up here.
  MPlatform::RunDueTimers(10.026);
  EXPECT_EQ(listener.calls, 0) << "the first start's tick is gone with it";
  MPlatform::RunDueTimers(10.0351);
  EXPECT_EQ(listener.calls, 1) << "25 ms after the second call";
  MPlatform::RunDueTimers(10.0601);
  EXPECT_EQ(listener.calls, 2);
  {
    MTimer idle; // destroying an idle timer does nothing beyond its event
  }
  EXPECT_EQ(MPlatform::GetTimerCount(), before + 1);
}
