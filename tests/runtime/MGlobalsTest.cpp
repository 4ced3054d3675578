/*
 * Checks how the process-wide globals start and stop, and how the event lock guard behaves around
 * both. Initialize and Destroy act on one shared instance, so the tests bring it into the state
 * they need instead of relying on the one left by the test before. The lock is examined through
 * its entry count and through a second thread that tries to take it. The remaining tests follow
 * the thread pools, the event queue and the built-in resources through the same cycle.
 */
#include "data/resources/MBuiltInResources.h"
#include "kernel/events/MEvent.h"
#include "runtime/MGlobals.h"

#include "kernel/ThreadActor.h"

#include <gtest/gtest.h>

namespace
{
  // The attempt has to come from another thread: the lock is recursive, so the thread that holds
  // it would get in again and prove nothing. A successful entry is given back on that same thread,
  // which leaves the lock as it was found.
  bool OtherThreadCanTakeTheEventLock()
  {
    ThreadActor other;
    return other.Do([] {
      if (!MGlobalsInstance.EventLock.Enter(false, 1, false))
        return false;
      MGlobalsInstance.EventLock.Exit(1);
      return true;
    });
  }
}

TEST(MEventSynchronizer, TakesTheEventLockOnlyWhileTheGlobalsAreInitialised)
{
  // An earlier test may have left the globals initialised, and this part needs them down.
  MGlobalsInstance.Destroy();
  ASSERT_FALSE(MGlobals::IsInitialized());
  {
    MEventSynchronizer guard;
    EXPECT_EQ(MGlobalsInstance.EventLock.GetEntryCount(), 0) << "before initialisation the guard takes no lock";
    EXPECT_TRUE(OtherThreadCanTakeTheEventLock());
  }
  EXPECT_EQ(MGlobalsInstance.EventLock.GetEntryCount(), 0) << "and its destructor releases none";

  MGlobalsInstance.Initialize();
  MGlobalsInstance.Initialize();  // a second call does nothing
  ASSERT_TRUE(MGlobals::IsInitialized());
  {
    MEventSynchronizer guard;
    MEventSynchronizer nested;  // the event lock is recursive
    // Each guard adds its own entry, so two on one thread count as 2, and both must be gone before
    // another thread can enter.
    EXPECT_EQ(MGlobalsInstance.EventLock.GetEntryCount(), 2);
    EXPECT_FALSE(OtherThreadCanTakeTheEventLock());
  }
  EXPECT_EQ(MGlobalsInstance.EventLock.GetEntryCount(), 0);
  EXPECT_TRUE(OtherThreadCanTakeTheEventLock());
}

TEST(MEventSynchronizer, GuardAliveAcrossDestroyGivesBackExactlyWhatItTook)
{
  MGlobalsInstance.Initialize();
  {
    MEventSynchronizer guard;
    EXPECT_EQ(MGlobalsInstance.EventLock.GetEntryCount(), 1);
    // The guard's destructor must go by what it took, not by the current flag. If it asked the
    // flag again, it would find it down, skip the release and leave the lock held for good.
    MGlobalsInstance.Destroy();  // the flag drops while the guard holds the lock
  }
  EXPECT_EQ(MGlobalsInstance.EventLock.GetEntryCount(), 0) << "the entry taken is given back, once";
  EXPECT_TRUE(OtherThreadCanTakeTheEventLock());
  {
    MEventSynchronizer guard;  // taken while not initialised: nothing to give back after Initialize either
    // The opposite case: the flag is up when the guard ends, yet it took no entry, so a release
    // here would be one too many.
    MGlobalsInstance.Initialize();
  }
  EXPECT_EQ(MGlobalsInstance.EventLock.GetEntryCount(), 0);
}

TEST(MGlobals, DestroyStopsThePoolsAndUnlinksTheirTasks)
{
  // The task is a local that outlives its time in the queue: Destroy unlinks it before the
  // function returns, so the pool keeps no pointer to a dead object.
  struct Task : MThreadPool::Task
  {
    void ProcessTask() override {}
  } parked;
  MGlobalsInstance.Initialize();
  MGlobalsInstance.ThreadPool2.AddTask(parked, 2);  // the second pool has no workers: the task stays queued
  MGlobalsInstance.ThreadPool.Initialize(2);
  EXPECT_EQ(MGlobalsInstance.ThreadPool.GetThreadCount(), 2);
  MGlobalsInstance.Destroy();
  EXPECT_FALSE(MGlobals::IsInitialized());
  EXPECT_EQ(MGlobalsInstance.ThreadPool.GetThreadCount(), 0);
  EXPECT_EQ(MGlobalsInstance.ThreadPool2.GetQueuedCount(2), 0);
  EXPECT_EQ(parked.GetState(), MThreadPool::Task::Queued) << "tasks belong to their owners; states are left";
  // Leaves the globals initialised again after the test has taken them down.
  MGlobalsInstance.Initialize();
}

TEST(MEventProcessor, GlobalIsEmptyAtLoad)
{
  EXPECT_EQ(MEventProcessor::Global.GetQueuedCount(), 0);
  EXPECT_EQ(MEventProcessor::Global.GetRealtimeOverflowCount(), 0);
}

TEST(MGlobals, InitializeLoadsTheBuiltInResourcesInPlaceAndDestroyClearsThem)
{
  MResourceLibrary& library = MGlobalsInstance.ResourceLibrary;
  MGlobalsInstance.Destroy();
  EXPECT_EQ(library.GetItemCount(), 0);

  MGlobalsInstance.Initialize();
  MResourceLibrary::Item& style = library.Get(MStringT<60>("mstyle"));
  EXPECT_FALSE(style.IsCompressed());
  // Both bounds together show that the item points into the blob and owns no copy. The blob must
  // therefore stay in memory as long as the library uses it.
  EXPECT_GT(style.GetStoredData(), MModuleResourceBuffer) << "the style lies inside the program's blob";
  EXPECT_LE(style.GetStoredData() + style.GetStoredSize(), MModuleResourceBuffer + MModuleResourceBufferSize);
  MGlobalsInstance.Initialize();
  // The address is compared, not the content: a reload would have created a new item. The
  // different spelling also shows that the lookup ignores ASCII case.
  EXPECT_EQ(&library.Get(MStringT<60>("MStyle")), &style) << "a second Initialize loads nothing";

  MGlobalsInstance.Destroy();
  EXPECT_EQ(library.GetItemCount(), 0);
  EXPECT_EQ(library.GetSubItemCount(), 0);

  // A program without a blob starts with an empty library (a module then looks for its library file).
  unsigned char const* blob = MModuleResourceBuffer;
  // The pointer is global, so it is saved and put back. The last part of this test already needs
  // the real blob again.
  MModuleResourceBuffer = nullptr;
  MGlobalsInstance.Initialize();
  EXPECT_EQ(library.GetItemCount(), 0);
  MGlobalsInstance.Destroy();
  MModuleResourceBuffer = blob;

  MGlobalsInstance.Initialize();
  EXPECT_EQ(library.GetItemCount(), 1) << "initialising again after Destroy loads the blob again";
}
