// The main loop's timers: due times on the test clock, order, removal from inside a callback, missed ticks.

#include "platform/runloop/MPlatformRunLoop.h"

#include "platform/clock/MPlatformClock.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace
{
  // A timer's context. Its callback appends the timer's name to a shared string, so the string
  // records which timers ran and in what order.
  struct Pair
  {
    std::string* text;
    char name;
    // Points to the id instead of holding it, because the other timer is registered after this
    // context is built. Null or an id of 0 means there is nothing to remove.
    int* toRemove;
    static void Run(void* context)
    {
      auto* p = static_cast<Pair*>(context);
      *p->text += p->name;
      if (p->toRemove && *p->toRemove)
      {
        // Runs while RunDueTimers is still going through the timers. The id is then zeroed, so a
        // later tick of this timer does not remove it again.
        MPlatform::RemoveTimer(*p->toRemove);
        *p->toRemove = 0;
      }
    }
  };
} // namespace

TEST(MPlatformRunLoop, TimersRunWhenDueInRegistrationOrder)
{
  // Due times count from this clock: 5000.0 plus a period of 100 ms is 5000.1, so the clock must
  // be set before the timers are added.
  MPlatform::MTestClock clock(5000.0);
  int before = MPlatform::GetTimerCount();
  std::string text;
  Pair a{&text, 'a', nullptr}, b{&text, 'b', nullptr};
  int ida = MPlatform::AddTimer(100, &Pair::Run, &a);
  int idb = MPlatform::AddTimer(250, &Pair::Run, &b);
  EXPECT_NE(ida, 0);
  EXPECT_NE(ida, idb);
  EXPECT_EQ(MPlatform::GetTimerCount(), before + 2);
  // The next due time covers the timers of the whole process, so it can be foretold only if none
  // were registered before this test.
  if (before == 0)
  {
    EXPECT_DOUBLE_EQ(MPlatform::GetNextTimerDue(), 5000.1) << "the earliest of the two";
  }

  EXPECT_EQ(MPlatform::RunDueTimers(5000.099), 0);
  EXPECT_EQ(MPlatform::RunDueTimers(5000.1), 1);
  if (before == 0)
  {
    EXPECT_DOUBLE_EQ(MPlatform::GetNextTimerDue(), 5000.2) << "a moved one period on";
  }
  EXPECT_EQ(MPlatform::RunDueTimers(5000.25), 2) << "a at 200 ms and b at 250 ms";
  EXPECT_EQ(text, "aab");
  // Far behind: one call each, then again a period after now.
  EXPECT_EQ(MPlatform::RunDueTimers(5010.0), 2);
  // The late call at 5010.0 set a's next tick to 5010.1 and b's to 5010.25, without making up for
  // the missed ones.
  EXPECT_EQ(MPlatform::RunDueTimers(5010.05), 0);
  EXPECT_EQ(MPlatform::RunDueTimers(5010.1), 1);
  EXPECT_EQ(text, "aababa");

  MPlatform::RemoveTimer(ida);
  MPlatform::RemoveTimer(idb);
  // Removing 0 or an id that is already gone must do nothing.
  MPlatform::RemoveTimer(0);
  MPlatform::RemoveTimer(ida);
  EXPECT_EQ(MPlatform::GetTimerCount(), before);
  EXPECT_EQ(MPlatform::RunDueTimers(6000.0), 0);
  if (before == 0)
  {
    EXPECT_EQ(MPlatform::GetNextTimerDue(), std::numeric_limits<double>::infinity()) << "no timers";
  }
}

TEST(MPlatformRunLoop, ACallbackMayRemoveATimerThatIsDueLater)
{
  MPlatform::MTestClock clock(100.0);
  std::string text;
  int victim = 0;
  Pair first{&text, 'x', &victim}, second{&text, 'y', nullptr};
  int idFirst = MPlatform::AddTimer(10, &Pair::Run, &first);
  victim = MPlatform::AddTimer(10, &Pair::Run, &second);
  // Both timers are due at 100.01. The first one runs and removes the second within the same pass,
  // so one call is counted.
  EXPECT_EQ(MPlatform::RunDueTimers(100.5), 1) << "the removed timer is not called";
  EXPECT_EQ(text, "x");
  MPlatform::RemoveTimer(idFirst);
}
