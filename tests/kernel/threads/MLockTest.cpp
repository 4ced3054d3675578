#include "kernel/events/MRealtimeThread.h"
#include "kernel/threads/MLock.h"
#include "kernel/threads/MRWLock.h"
#include "kernel/threads/MSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace
{
  /// Runs `body` on a fresh thread and returns its result: the probe of what another thread sees.
  template<class Body>
  bool OnOtherThread(Body body)
  {
    bool result = false;
    std::thread([&] { result = body(); }).join();
    return result;
  }

  bool OtherThreadCanTry(MSynchronizer& lock, int mode = 1)
  {
    return OnOtherThread([&] {
      if (!lock.Enter(false, mode, false))
        return false;
      lock.Exit(mode);
      return true;
    });
  }

  /// Records the calls a locker makes.
  class RecordingSynchronizer : public MSynchronizer
  {
  public:
    bool Grant = true;
    int Enters = 0;
    int Exits = 0;
    bool LastWait = false;
    int LastEnterMode = -1;
    bool LastSpinOnly = true;
    int LastExitMode = -1;

    bool Enter(bool wait, int mode, bool spinOnly) override
    {
      ++Enters;
      LastWait = wait;
      LastEnterMode = mode;
      LastSpinOnly = spinOnly;
      return Grant;
    }
    void Exit(int mode) override
    {
      ++Exits;
      LastExitMode = mode;
    }
  };
}

TEST(MLock, HolderNestsAndOtherThreadsCannotEnterUntilTheLastExit)
{
  MLock lock;
  EXPECT_TRUE(OtherThreadCanTry(lock)) << "a new lock is free";
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(lock.Enter(false, 0, false)) << "the holder re-enters without waiting";
  EXPECT_EQ(lock.GetEntryCount(), 3);
  EXPECT_TRUE(lock.IsHeldByCurrentThread());
  for (int remaining = 3; remaining > 0; --remaining)
  {
    EXPECT_FALSE(OtherThreadCanTry(lock)) << remaining << " entries still held";
    lock.Exit(0);
  }
  EXPECT_EQ(lock.GetEntryCount(), 0);
  EXPECT_FALSE(lock.IsHeldByCurrentThread());
  EXPECT_TRUE(OtherThreadCanTry(lock));
}

TEST(MLock, WaitingEntryExcludesOtherThreads)
{
  MLock lock;
  long counter = 0;  // guarded only by the lock
  constexpr int Threads = 4;
  constexpr int Rounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < Rounds; ++i)
      {
        MLockerT<1> outer(lock);
        MLockerT<1> inner(lock);  // recursion under contention
        ++counter;
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(counter, long(Threads) * Rounds);
  EXPECT_EQ(lock.GetEntryCount(), 0);
}

TEST(MLock, WaiterGetsTheLockOnceTheHolderLeaves)
{
  MLock lock;
  ASSERT_TRUE(lock.Enter(true, 1, false));
  std::atomic<bool> entered{false};
  std::latch started(1);
  std::thread waiter([&] {
    started.count_down();
    lock.Enter(true, 1, false);
    entered = true;
    lock.Exit(1);
  });
  started.wait();
  EXPECT_FALSE(entered.load());
  lock.Exit(1);
  waiter.join();
  EXPECT_TRUE(entered.load());
}

TEST(MRealtimeThread, OnlyWaitingEntriesOfMarkedThreadsAreCounted)
{
  // A free lock, a tried entry and an unmarked waiter count nothing; a marked thread that has to wait counts once,
  // for an MLock and for both sides of an MRWLock.
  auto waitsOf = [](auto& lock, int mode, bool marked) {
    std::uint64_t const before = MRealtimeThread::GetWaits();
    std::latch started(1);
    std::thread waiter([&] {
      MRealtimeThread::Scope realtime(marked);
      started.count_down();
      lock.Enter(true, mode, false);
      lock.Exit(mode);
    });
    started.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let the waiter reach the held lock
    lock.Exit(1);
    waiter.join();
    return MRealtimeThread::GetWaits() - before;
  };
  MLock lock;
  MRealtimeThread::Scope realtime;
  std::uint64_t const before = MRealtimeThread::GetWaits();
  ASSERT_TRUE(lock.Enter(true, 1, false));
  EXPECT_FALSE(OnOtherThread([&] { MRealtimeThread::Scope marked; return lock.Enter(false, 1, false); }));
  EXPECT_EQ(MRealtimeThread::GetWaits(), before) << "a free entry and a failed try wait for nothing";
  EXPECT_EQ(waitsOf(lock, 1, false), 0u);
  ASSERT_TRUE(lock.Enter(true, 1, false));
  EXPECT_EQ(waitsOf(lock, 1, true), 1u);
  MRWLock rw;
  for (int mode : {0, 1})
  {
    ASSERT_TRUE(rw.Enter(true, 1, false));
    EXPECT_EQ(waitsOf(rw, mode, true), 1u) << mode;
  }
}

TEST(MLockerT, PassesWaitAndModeAndExitsWithTheSameMode)
{
  struct Case
  {
    bool Shared;  // MLockerT<0> or MLockerT<1>
    bool Wait;
    int Mode;     // -1: the form's default
    int ExpectedMode;
  };
  for (Case c : {Case{true, true, -1, 0}, Case{false, true, -1, 1}, Case{true, false, 1, 1}, Case{false, true, 0, 0}})
  {
    RecordingSynchronizer sync;
    {
      if (c.Shared)
      {
        MLockerT<0> locker = c.Mode < 0 ? MLockerT<0>(sync, c.Wait) : MLockerT<0>(sync, c.Wait, c.Mode);
        EXPECT_EQ(locker.GetSynchronizer(), &sync);
      }
      else
      {
        MLockerT<1> locker = c.Mode < 0 ? MLockerT<1>(&sync, c.Wait) : MLockerT<1>(&sync, c.Wait, c.Mode);
        EXPECT_EQ(locker.GetSynchronizer(), &sync);
      }
    }
    EXPECT_EQ(sync.Enters, 1);
    EXPECT_EQ(sync.LastWait, c.Wait);
    EXPECT_EQ(sync.LastEnterMode, c.ExpectedMode);
    EXPECT_FALSE(sync.LastSpinOnly) << "lockers never ask for spinning only";
    EXPECT_EQ(sync.Exits, 1);
    EXPECT_EQ(sync.LastExitMode, c.ExpectedMode);
  }
}

TEST(MLockerT, FailedTryThrowsAndHoldsNothing)
{
  MLock lock;
  std::latch held(1);
  std::latch done(1);
  std::thread holder([&] {
    lock.Enter(true, 1, false);
    held.count_down();
    done.wait();
    lock.Exit(1);
  });
  held.wait();
  try
  {
    MLockerT<1> locker(lock, false);
    ADD_FAILURE() << "a non-waiting locker on a held lock must throw";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(e.GetMessage(), MStringT<60>("Could not acquire lock."));
    EXPECT_EQ(e.GetCode(), 0);
    EXPECT_TRUE(e.GetContext().IsEmpty());
  }
  done.count_down();
  holder.join();
  EXPECT_EQ(lock.GetEntryCount(), 0) << "the failed locker gave back nothing it did not take";

  RecordingSynchronizer refusing;
  refusing.Grant = false;
  EXPECT_THROW(MLockerT<0>(refusing, false), MException);
  EXPECT_EQ(refusing.Exits, 0);
}

TEST(MLockerT, NullSynchronizerHoldsNothing)
{
  MLockerT<1> locker(static_cast<MSynchronizer*>(nullptr), false);
  EXPECT_EQ(locker.GetSynchronizer(), nullptr);
}

TEST(MSpinLocker, ReleasesTheWordItWasGiven)
{
  MPlatform::SpinWord word{0};
  ASSERT_TRUE(MPlatform::SpinTry(word));
  {
    MSpinLocker locker(&word);
    EXPECT_EQ(word.load(), 1);
  }
  EXPECT_EQ(word.load(), 0);
  {
    MSpinLocker nothing(nullptr);
  }
  EXPECT_EQ(word.load(), 0);
}

namespace
{
  struct SemaphoreCase
  {
    char const* Name;
    std::unique_ptr<MSemaphore> (*Make)();
  };

  SemaphoreCase const SemaphoreCases[] = {
      {"MSemaphore", [] { return std::make_unique<MSemaphore>(0); }},
      {"MFastSemaphore", []() -> std::unique_ptr<MSemaphore> { return std::make_unique<MFastSemaphore>(); }},
      {"MSignal", []() -> std::unique_ptr<MSemaphore> { return std::make_unique<MSignal>(); }},
  };
}

TEST(MSemaphore, TryWithoutPermitFailsAndOneExitServesExactlyOneWaitingEnter)
{
  for (SemaphoreCase const& c : SemaphoreCases)
  {
    SCOPED_TRACE(c.Name);
    auto semaphore = c.Make();
    EXPECT_FALSE(semaphore->Enter(false, 0, false));
    EXPECT_FALSE(semaphore->Enter(false, 1, true)) << "mode and spin-only change nothing";
    if (auto* fast = dynamic_cast<MFastSemaphore*>(semaphore.get()))
    {
      EXPECT_EQ(fast->GetCount(), 0) << "a failed try leaves the count as it was";
    }
    semaphore->Exit(0);
    EXPECT_TRUE(semaphore->Enter(true, 0, false));
    EXPECT_FALSE(semaphore->Enter(false, 0, false)) << "one permit, one taker";
  }
}

TEST(MSemaphore, InitialPermitsAreTakenWithoutWaiting)
{
  MSemaphore semaphore(2);
  EXPECT_TRUE(semaphore.Enter(false, 0, false));
  EXPECT_TRUE(semaphore.Enter(false, 0, false));
  EXPECT_FALSE(semaphore.Enter(false, 0, false));
}

TEST(MFastSemaphore, WaitingTakerIsWokenByExit)
{
  MFastSemaphore semaphore;
  std::atomic<bool> taken{false};
  std::thread taker([&] {
    taken = semaphore.Enter(true, 0, false);
  });
  // A negative count is the registered waiter: from here on it can only leave through the system semaphore.
  while (semaphore.GetCount() != -1)
    std::this_thread::yield();
  EXPECT_FALSE(taken.load());
  semaphore.Exit(0);
  taker.join();
  EXPECT_TRUE(taken.load());
  EXPECT_EQ(semaphore.GetCount(), 0);
  EXPECT_FALSE(semaphore.Enter(false, 0, false));
}

TEST(MFastSemaphore, PermitsAreNeitherLostNorDuplicatedUnderMixedTriesAndWaits)
{
  // Producers post; waiting takers each take a fixed share; trying takers race them for the rest. A lost permit
  // leaves a waiter hanging; a duplicated one is left over at the end.
  MFastSemaphore semaphore;
  constexpr int Producers = 3;
  constexpr int PerProducer = 20000;
  constexpr int Waiters = 2;
  constexpr int PerWaiter = 15000;
  constexpr int Total = Producers * PerProducer;
  constexpr int TryShare = Total - Waiters * PerWaiter;
  std::atomic<int> waited{0};
  std::atomic<int> tried{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < Producers; ++p)
    threads.emplace_back([&] {
      for (int i = 0; i < PerProducer; ++i)
        semaphore.Exit(0);
    });
  for (int w = 0; w < Waiters; ++w)
    threads.emplace_back([&] {
      for (int i = 0; i < PerWaiter; ++i)
        if (semaphore.Enter(true, 0, false))
          waited.fetch_add(1);
    });
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      while (tried.load() < TryShare)
        if (semaphore.Enter(false, 0, false) && tried.fetch_add(1) >= TryShare)
        {
          tried.fetch_sub(1);  // the share was full: give the permit back for the waiters
          semaphore.Exit(0);
        }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(waited.load(), Waiters * PerWaiter);
  EXPECT_EQ(tried.load(), TryShare);
  EXPECT_FALSE(semaphore.Enter(false, 0, false)) << "a permit was counted twice";
  EXPECT_EQ(semaphore.GetCount(), 0);
}

TEST(MSpinBackOff, RunsItsStagesAndStopsAtTheFirstPassingCheck)
{
  struct Case
  {
    bool SpinOnly;
    int PassAt;  // 0: never
    bool Expected;
    int ExpectedChecks;
  };
  for (Case c : {Case{false, 0, false, 64 + 256 + 256}, Case{true, 0, false, 64 + 256 + 256 + 256},
                 Case{false, 1, true, 1}, Case{false, 300, true, 300}, Case{true, 700, true, 700}})
  {
    int checks = 0;
    bool passed = MSpinBackOff(c.SpinOnly, [&] { return ++checks == c.PassAt; });
    EXPECT_EQ(passed, c.Expected) << c.SpinOnly << " " << c.PassAt;
    EXPECT_EQ(checks, c.ExpectedChecks) << c.SpinOnly << " " << c.PassAt;
  }
}
