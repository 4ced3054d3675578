/*
 * Checks thread identity, spin locking, processor sets, priorities, a counting semaphore and the
 * denormal switches, mostly by comparing what the platform layer reports with what the kernel or
 * plain arithmetic shows. Scheduling changes stick to the thread that makes them, so those tests
 * run on short-lived threads and read the result there through Observe. Three settings reach
 * further and are put back by the test that changes them: the hardware thread count, the refusal
 * of real-time scheduling and the SIGUSR1 handler. Several outcomes depend on the privileges of
 * the process, and the priority tests accept either one.
 */
#include "platform/processor/MProcessor.h"
#include "platform/threads/MPlatformSemaphore.h"
#include "platform/threads/MPlatformThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <algorithm>
#include <thread>
#include <vector>
#include <sys/syscall.h>
#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

TEST(MPlatformThreads, ThreadNumberIsTheKernelThreadIdNeverZeroAndPerThread)
{
  std::uint32_t main = MPlatform::CurrentThreadNumber();
  EXPECT_NE(main, 0u);
  EXPECT_EQ(main, static_cast<std::uint32_t>(syscall(SYS_gettid)));
  EXPECT_EQ(MPlatform::CurrentThreadNumber(), main);

  std::uint32_t other = 0;
  std::uint32_t otherTid = 0;
  // Joined within the same statement, so both captured variables are complete when they are
  // compared below.
  std::thread([&] {
    other = MPlatform::CurrentThreadNumber();
    otherTid = static_cast<std::uint32_t>(syscall(SYS_gettid));
  }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, main);
  EXPECT_EQ(other, otherTid);
}

TEST(MPlatformThreads, SpinWordTryFailsWhileTakenAndExcludesAcrossThreads)
{
  MPlatform::SpinWord word{0};
  ASSERT_TRUE(MPlatform::SpinTry(word));
  // The word does not know its owner: a second try fails even on the thread that holds it, so a
  // nested SpinLock would never return.
  EXPECT_FALSE(MPlatform::SpinTry(word));
  // Starts as true, so the check below passes only if the other thread really ran and was refused.
  bool otherTook = true;
  std::thread([&] { otherTook = MPlatform::SpinTry(word); }).join();
  EXPECT_FALSE(otherTook);
  MPlatform::SpinUnlock(word);
  EXPECT_EQ(word.load(), 0);

  // A plain counter guarded only by the spin word: lost updates (or a ThreadSanitizer report) show a broken word.
  long counter = 0;
  constexpr int Threads = 4;
  constexpr int Rounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < Rounds; ++i)
      {
        MPlatform::SpinLock(word);
        ++counter;
        MPlatform::SpinUnlock(word);
      }
    });
  for (auto& t : threads)
    t.join();
  // 4 threads of 20000 rounds must give exactly 80000.
  EXPECT_EQ(counter, long(Threads) * Rounds);
}

TEST(MPlatformThreads, HardwareThreadCountCanBeOverriddenForTests)
{
  int real = MPlatform::HardwareThreadCount();
  EXPECT_GE(real, 1);
  // The standard library may answer 0 when the count is unknown, and the platform layer must still
  // say at least 1.
  EXPECT_EQ(real, std::max(1, int(std::thread::hardware_concurrency())));
  MPlatform::SetHardwareThreadCountForTesting(4);
  EXPECT_EQ(MPlatform::HardwareThreadCount(), 4);
  // Zero ends the override and brings the real count back. Without this call later tests in the
  // process would still see 4.
  MPlatform::SetHardwareThreadCountForTesting(0);
  EXPECT_EQ(MPlatform::HardwareThreadCount(), real);
}

namespace
{
  /// Runs `body` on a fresh thread, which starts with the test's scheduling and takes its changes with it.
  template<class Body>
  void OnFreshThread(Body body)
  {
    // The join keeps whatever `body` captures by reference alive until it has finished.
    std::thread thread(body);
    thread.join();
  }

  /// The nice level and policy the kernel reports for the calling thread, read with the plain system calls.
  struct Observed
  {
    int policy;
    // The real-time priority, which is 0 under SCHED_OTHER, where the nice level counts instead.
    int priority;
    int nice;
  };
  Observed Observe()
  {
    int policy = 0;
    sched_param parameters{};
    pthread_getschedparam(pthread_self(), &policy, &parameters);
    errno = 0;
    // Linux keeps a nice level for each thread, so the thread id is passed here. The process id
    // would give the main thread's level.
    int const nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    return {policy, parameters.sched_priority, nice};
  }
}

TEST(MPlatformThreads, ProcessorSetsConfineTheCallingThreadAndAnEmptySetIsRefused)
{
  // Bit n stands for processor n, so processor 3 alone is the value 8.
  std::uint64_t const allowed = MPlatform::GetCurrentThreadProcessors();
  ASSERT_NE(allowed, 0u) << "a machine of more than 64 processors";
  EXPECT_NE(allowed & (std::uint64_t(1) << MPlatform::CurrentProcessor()), 0u);
  // On a thread of its own, so the test's main thread keeps its set: each allowed processor alone, then all again.
  std::thread([allowed] {
    EXPECT_FALSE(MPlatform::SetCurrentThreadProcessors(0));
    EXPECT_EQ(MPlatform::GetCurrentThreadProcessors(), allowed) << "a refused set changes nothing";
    for (int cpu = 0; cpu < 64; ++cpu)
    {
      std::uint64_t const one = std::uint64_t(1) << cpu;
      // The process may be confined to some of the machine's processors, and asking for one
      // outside that set would fail.
      if ((allowed & one) == 0)
        continue;
      // A failed ASSERT leaves this lambda and not the test, and the thread then ends with its
      // narrowed set.
      ASSERT_TRUE(MPlatform::SetCurrentThreadProcessors(one)) << cpu;
      EXPECT_EQ(MPlatform::GetCurrentThreadProcessors(), one);
      EXPECT_EQ(MPlatform::CurrentProcessor(), cpu) << "moved before the call returned";
    }
    ASSERT_TRUE(MPlatform::SetCurrentThreadProcessors(allowed));
    EXPECT_EQ(MPlatform::GetCurrentThreadProcessors(), allowed);
  }).join();
}

TEST(MPlatformThreads, PriorityLevelsBelowNormalRaiseTheNiceLevelAndNormalChangesNothing)
{
  int const start = Observe().nice;
  struct Case
  {
    int level;
    // The nice level the priority level asks for. Greater means less processor time, and 19 is the
    // weakest.
    int nice;
  };
  // A thread may always lower its own priority; normal and out-of-range levels keep the creator's.
  for (Case c : {Case{0, 19}, Case{1, 10}, Case{2, 5}, Case{3, start}, Case{-1, start}, Case{7, start}})
    OnFreshThread([c, start] {
      MPlatform::ThreadScheduling const got = MPlatform::SetCurrentThreadPriority(c.level);
      Observed const seen = Observe();
      // A level never strengthens a thread that is already weaker. From a start of 0, level 2
      // gives 5; from a start of 10 it stays at 10.
      int const expected = std::max(c.nice, start);
      EXPECT_EQ(seen.nice, expected) << "level " << c.level;
      EXPECT_EQ(got.Nice, expected) << "level " << c.level;
      EXPECT_EQ(seen.policy, SCHED_OTHER) << "level " << c.level;
      EXPECT_FALSE(got.RealTime);
      EXPECT_FALSE(got.Fallback);
    });
}

TEST(MPlatformThreads, HighLevelsLowerTheNiceLevelAsFarAsPermitted)
{
  int const start = Observe().nice;
  for (int level : {4, 5})
    OnFreshThread([level, start] {
      MPlatform::ThreadScheduling const got = MPlatform::SetCurrentThreadPriority(level);
      Observed const seen = Observe();
      EXPECT_EQ(got.Nice, seen.nice);
      EXPECT_LE(seen.nice, start) << "never below the priority the thread had";
      // Level 4 reaches down to -5 at most and level 5 to -10. Without the permission a thread
      // starting at 0 stays at 0, which passes as well.
      EXPECT_GE(seen.nice, level == 4 ? -5 : -10);
      EXPECT_EQ(seen.policy, SCHED_OTHER);
    });
}

TEST(MPlatformThreads, CriticalIsRealTimeBelowTheGivenPriorityOrTheHighestNiceLevelWithTheFallbackSaid)
{
  // The lower clamp for the cases below. The priority asked for is one less than `above`, so 30
  // gives 29, while 1, 0 and -3 would fall under the minimum and give the minimum.
  int const lowest = sched_get_priority_min(SCHED_FIFO);
  struct Case
  {
    int above;
    int expected;
  };
  for (Case c : {Case{0, lowest}, Case{-3, lowest}, Case{1, lowest}, Case{30, 29}})
    OnFreshThread([c] {
      MPlatform::ThreadScheduling const got = MPlatform::SetCurrentThreadPriority(MPlatform::PriorityCritical, c.above);
      Observed const seen = Observe();
      // Which branch runs depends on the privileges of the process, so both are full outcomes:
      // real time without a fallback, or a fallback that carries its error.
      if (got.RealTime)
      {
        EXPECT_FALSE(got.Fallback);
        EXPECT_EQ(seen.policy, SCHED_FIFO);
        EXPECT_EQ(seen.priority, c.expected) << "above " << c.above;
        EXPECT_EQ(got.RealTimePriority, c.expected);
      }
      else
      {
        // Only an unprivileged process gets here: the refusal is said, with its reason.
        EXPECT_TRUE(got.Fallback);
        EXPECT_NE(got.Error, 0);
        EXPECT_EQ(seen.policy, SCHED_OTHER);
        EXPECT_EQ(got.Nice, seen.nice);
      }
    });

  int const start = Observe().nice;
  // Forces the fallback even in a privileged process, so this path is tested everywhere. The
  // switch also acts on threads started later and must be taken back at the end of the test.
  MPlatform::RefuseRealTimeForTesting(true);
  OnFreshThread([start] {
    MPlatform::ThreadScheduling const got = MPlatform::SetCurrentThreadPriority(MPlatform::PriorityCritical, 50);
    Observed const seen = Observe();
    EXPECT_FALSE(got.RealTime);
    EXPECT_TRUE(got.Fallback);
    EXPECT_EQ(got.Error, EPERM);
    EXPECT_EQ(seen.policy, SCHED_OTHER);
    EXPECT_EQ(got.Nice, seen.nice);
    EXPECT_LE(seen.nice, start) << "the highest nice level permitted, never a lower priority than before";
    // A separate query must agree with what the setting call returned.
    MPlatform::ThreadScheduling const reported = MPlatform::GetCurrentThreadScheduling();
    EXPECT_FALSE(reported.RealTime);
    EXPECT_EQ(reported.Nice, seen.nice);
  });
  MPlatform::RefuseRealTimeForTesting(false);
}

TEST(MPlatformSemaphore, CountsPermitsUpToTheMaximum)
{
  // The maximum comes first, then the initial count: 5 permits are asked for and 2 are kept.
  MPlatform::CountingSemaphore semaphore(2, 5);
  EXPECT_EQ(semaphore.GetCount(), 2) << "the initial count is clamped to the maximum";
  EXPECT_FALSE(semaphore.Signal()) << "a semaphore at its maximum refuses another permit";
  EXPECT_TRUE(semaphore.Wait(false));
  EXPECT_TRUE(semaphore.Wait(false));
  // With false the wait does not block. The two permits are used up, so the third try reports
  // failure at once.
  EXPECT_FALSE(semaphore.Wait(false));
  EXPECT_TRUE(semaphore.Signal());
  EXPECT_EQ(semaphore.GetCount(), 1);
  // This may block, but the permit signalled above is still there, so it returns at once and
  // leaves a count of 0.
  EXPECT_TRUE(semaphore.Wait(true));
  EXPECT_EQ(semaphore.GetCount(), 0);
}

namespace
{
  // Atomic because the handler adds to it on the waiting thread while the test's thread reads it.
  std::atomic<int> SignalsHandled{0};
  void CountSignal(int)
  {
    SignalsHandled.fetch_add(1, std::memory_order_relaxed);
  }
}

TEST(MPlatformSemaphore, WaitForeverSurvivesSignalInterruptions)
{
  // Without SA_RESTART an interrupted sem_wait fails with EINTR; the wait must retry rather than report failure.
  struct sigaction action = {};
  struct sigaction previous = {};
  action.sa_handler = CountSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  // The handler must be in place before the first signal is sent, since the default action of
  // SIGUSR1 ends the process.
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  MPlatform::CountingSemaphore semaphore(1, 0);
  std::atomic<int> result{-1};
  // `result` stays -1 while the wait lasts, then becomes 1 for a permit or 0 for a failure, so an
  // early return shows either way.
  std::thread waiter([&] { result = semaphore.Wait(true) ? 1 : 0; });
  SignalsHandled = 0;
  // Keep interrupting until several signals have landed; most of them hit the thread inside sem_wait.
  while (SignalsHandled.load() < 20 && result.load() == -1)
  {
    pthread_kill(waiter.native_handle(), SIGUSR1);
    std::this_thread::yield();
  }
  EXPECT_EQ(result.load(), -1) << "an interrupted wait returned before any permit was posted";
  ASSERT_TRUE(semaphore.Signal());
  waiter.join();
  EXPECT_EQ(result.load(), 1);
  // Put back after the join, when no thread is left that the test still signals.
  sigaction(SIGUSR1, &previous, nullptr);
}

TEST(MProcessor, DenormalSwitchesActOnTheCallingThreadsArithmetic)
{
  // The switches live in this thread's control word, which outlasts the test, so the word is kept
  // here and restored at the end.
  unsigned saved = MPlatform::GetFloatingPointControl();
  // Volatile makes the products below be computed at run time. Constants folded by the compiler
  // would ignore the switches.
  volatile float tiny = 1e-38f;  // normal; a tenth of it is denormal
  volatile float denormal = 1e-40f;
  volatile float large = 1e30f;  // a denormal times this is a normal number

  MPlatform::SetDenormalsAreZero(false);
  MPlatform::SetFlushToZero(false);
  EXPECT_FALSE(MPlatform::IsDenormalsAreZero());
  EXPECT_FALSE(MPlatform::IsFlushToZero());
  EXPECT_NE(tiny * 0.1f, 0.0f);
  // 1e-40 times 1e30 is about 1e-10, far from denormal, so a zero here could only come from the
  // input being read as zero.
  EXPECT_NE(denormal * large, 0.0f);

  MPlatform::SetFlushToZero(true);
  EXPECT_TRUE(MPlatform::IsFlushToZero());
  EXPECT_EQ(tiny * 0.1f, 0.0f) << "a denormal result is flushed";
  EXPECT_NE(denormal * large, 0.0f) << "flush-to-zero alone leaves denormal inputs";

  MPlatform::SetDenormalsAreZero(true);
  EXPECT_TRUE(MPlatform::IsDenormalsAreZero());
  EXPECT_EQ(denormal * large, 0.0f) << "a denormal input reads as zero";
  EXPECT_EQ(MPlatform::GetFloatingPointControl() & (MPlatform::DenormalsAreZeroBit | MPlatform::FlushToZeroBit),
            MPlatform::DenormalsAreZeroBit | MPlatform::FlushToZeroBit);

  // New threads start with their creator's control word; after that each thread's switches are its own.
  MPlatform::SetFlushToZero(false);
  // The new thread ends with the switch on while its creator has it off, so a setting shared by
  // both would show in the next check.
  std::thread([] { MPlatform::SetFlushToZero(true); }).join();
  EXPECT_FALSE(MPlatform::IsFlushToZero()) << "another thread's switch changed this thread's";

  MPlatform::SetFloatingPointControl(saved);
  EXPECT_EQ(MPlatform::GetFloatingPointControl(), saved);
}
