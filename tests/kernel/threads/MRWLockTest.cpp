#include "kernel/threads/MRWLock.h"

#include "kernel/ThreadActor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

namespace
{
  constexpr int Shared = 0;
  constexpr int Exclusive = 1;

  /// Waits (yielding) until `condition` holds: state changes of other threads, observed, never timed.
  template<class Condition>
  void WaitUntil(Condition condition)
  {
    while (!condition())
      std::this_thread::yield();
  }

  bool Try(ThreadActor& actor, MRWLock& lock, int mode)
  {
    return actor.Do([&] { return lock.Enter(false, mode, false); });
  }

  /// True when a fresh thread could take the lock in `mode` (and gave it back).
  bool FreeFor(MRWLock& lock, int mode)
  {
    ThreadActor other;
    if (!Try(other, lock, mode))
      return false;
    other.Do([&] { lock.Exit(mode); });
    return true;
  }
}

TEST(MRWLock, SoleReaderMovesUpToExclusive)
{
  MRWLock lock;
  ASSERT_TRUE(lock.Enter(false, Shared, false));
  ASSERT_TRUE(lock.Enter(false, Exclusive, false)) << "a sole reader may move up";
  EXPECT_EQ(lock.GetExclusiveOwner(), MPlatform::CurrentThreadNumber());
  EXPECT_FALSE(FreeFor(lock, Shared));
  lock.Exit(Exclusive);
  EXPECT_TRUE(FreeFor(lock, Shared)) << "back to shared, other readers may join";
  EXPECT_FALSE(FreeFor(lock, Exclusive));
  lock.Exit(Shared);
  EXPECT_TRUE(FreeFor(lock, Exclusive));
}

TEST(MRWLock, ReaderMovingUpWaitsForTheOtherReader)
{
  MRWLock lock;
  ThreadActor upgrader;
  ASSERT_TRUE(lock.Enter(false, Shared, false));  // the other reader
  ASSERT_TRUE(Try(upgrader, lock, Shared));
  EXPECT_FALSE(Try(upgrader, lock, Exclusive)) << "a second reader is present";
  EXPECT_EQ(lock.GetWaitingWriters(), 0) << "a failed try lowers the waiting writers again";

  auto upgraded = upgrader.Start([&] { return lock.Enter(true, Exclusive, false); });
  WaitUntil([&] { return lock.GetWaitingWriters() == 1; });
  EXPECT_EQ(lock.GetExclusiveOwner(), 0u);
  lock.Exit(Shared);
  EXPECT_TRUE(upgraded.get());
  EXPECT_EQ(lock.GetWaitingWriters(), 0);
  EXPECT_NE(lock.GetExclusiveOwner(), 0u);
  upgrader.Do([&] {
    lock.Exit(Exclusive);
    lock.Exit(Shared);
  });
  EXPECT_TRUE(FreeFor(lock, Exclusive));
}

TEST(MRWLock, ExclusiveHolderNestsSharedAndExclusiveEntries)
{
  MRWLock lock;
  ASSERT_TRUE(lock.Enter(true, Exclusive, false));
  ASSERT_TRUE(lock.Enter(false, Shared, false));
  ASSERT_TRUE(lock.Enter(false, Shared, false));
  ASSERT_TRUE(lock.Enter(false, Exclusive, false));
  EXPECT_EQ(lock.GetSharedCountOfCurrentThread(), 2);
  EXPECT_FALSE(FreeFor(lock, Shared));
  lock.Exit(Shared);
  lock.Exit(Exclusive);
  lock.Exit(Shared);
  EXPECT_FALSE(FreeFor(lock, Shared)) << "one exclusive entry is still held";
  lock.Exit(Exclusive);
  EXPECT_EQ(lock.GetReaderThreadCount(), 0);
  EXPECT_EQ(lock.GetExclusiveOwner(), 0u);
  EXPECT_TRUE(FreeFor(lock, Exclusive));
  EXPECT_TRUE(FreeFor(lock, Shared));
}

TEST(MRWLock, WaitingWriterIsPreferredOverNewReadersButNotOverHoldingOnes)
{
  MRWLock lock;
  ThreadActor reader;
  ThreadActor writer;
  ThreadActor newcomer;
  ASSERT_TRUE(Try(reader, lock, Shared));
  auto written = writer.Start([&] { return lock.Enter(true, Exclusive, false); });
  WaitUntil([&] { return lock.GetWaitingWriters() == 1; });

  EXPECT_TRUE(Try(reader, lock, Shared)) << "a thread that already reads gets a further entry at once";
  EXPECT_FALSE(Try(newcomer, lock, Shared)) << "a new reader's try stands back for the waiting writer";
  EXPECT_FALSE(lock.Enter(false, Shared, false)) << "so does this thread's";

  reader.Do([&] {
    lock.Exit(Shared);
    lock.Exit(Shared);
  });
  EXPECT_TRUE(written.get());
  EXPECT_FALSE(Try(newcomer, lock, Shared)) << "the writer holds it now";
  writer.Do([&] { lock.Exit(Exclusive); });
  EXPECT_TRUE(FreeFor(lock, Shared));
}

TEST(MRWLock, SharedExitWithoutAnEntryChangesNothing)
{
  MRWLock lock;
  ThreadActor reader;
  ASSERT_TRUE(Try(reader, lock, Shared));
  lock.Exit(Shared);  // this thread holds no entry
  EXPECT_EQ(lock.GetReaderThreadCount(), 1);
  EXPECT_FALSE(FreeFor(lock, Exclusive));
  reader.Do([&] { lock.Exit(Shared); });
  EXPECT_EQ(lock.GetReaderThreadCount(), 0);
  EXPECT_TRUE(FreeFor(lock, Exclusive));
}

TEST(MRWLock, ManyReaderThreadsAtOnceGrowTheTableBeyondItsInlineRoom)
{
  MRWLock lock;
  constexpr int Readers = 40;  // more than the 32 entries held inside the lock
  std::barrier all(Readers + 1);
  std::vector<std::thread> threads;
  for (int i = 0; i < Readers; ++i)
    threads.emplace_back([&] {
      lock.Enter(true, Shared, false);
      all.arrive_and_wait();  // everyone holds an entry
      all.arrive_and_wait();  // the main thread has looked
      lock.Exit(Shared);
    });
  all.arrive_and_wait();
  EXPECT_EQ(lock.GetReaderThreadCount(), Readers);
  EXPECT_FALSE(lock.Enter(false, Exclusive, false));
  all.arrive_and_wait();
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(lock.GetReaderThreadCount(), 0);
  EXPECT_TRUE(FreeFor(lock, Exclusive));
}

TEST(MRWLock, ReadersNeverSeeAHalfWrittenStateAndWritersExcludeEachOther)
{
  MRWLock lock;
  // Two plain words a writer keeps equal; a reader that sees them differ overlapped a writer.
  long first = 0;
  long second = 0;
  std::atomic<int> torn{0};
  std::atomic<bool> stop{false};
  constexpr int Writers = 3;
  constexpr int WritesEach = 3000;
  std::vector<std::thread> threads;
  for (int w = 0; w < Writers; ++w)
    threads.emplace_back([&] {
      for (int i = 0; i < WritesEach; ++i)
      {
        MLockerT<1> locker(lock);
        ++first;
        ++second;
      }
    });
  for (int r = 0; r < 3; ++r)
    threads.emplace_back([&] {
      while (!stop.load())
      {
        MLockerT<0> locker(lock);
        MLockerT<0> nested(lock);
        if (first != second)
          torn.fetch_add(1);
      }
    });
  for (int w = 0; w < Writers; ++w)
    threads[w].join();
  stop = true;
  for (std::size_t t = Writers; t < threads.size(); ++t)
    threads[t].join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(first, long(Writers) * WritesEach);
  EXPECT_EQ(second, first);
}
