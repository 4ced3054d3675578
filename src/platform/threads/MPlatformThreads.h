#pragma once

// Thread primitives the locks and threads of the kernel are built on: the spin word, the calling thread's number,
// the processor yield, the hardware thread count and the scheduling class of new threads. POSIX and Linux stand in
// for the system spin locks, thread ports and quality-of-service classes.

#include "platform/processor/MProcessor.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace MPlatform
{
  /// A spin word: 0 free, 1 taken. Taking it is an acquire, releasing it a release, so everything written while it
  /// was held is seen by its next holder.
  using SpinWord = std::atomic<std::int32_t>;
  static_assert(SpinWord::is_always_lock_free);

  /// Tries once to take the spin word; true when taken. [any thread] Never waits.
  inline bool SpinTry(SpinWord& word) noexcept
  {
    // Test before the exchange so that a waiting core does not keep the cache line exclusive.
    return word.load(std::memory_order_relaxed) == 0 && word.exchange(1, std::memory_order_acquire) == 0;
  }

  /// Takes the spin word, spinning with the pause hint and then yielding the processor until it is free.
  /// [any thread] Never sleeps for a fixed time; no time-out.
  void SpinLock(SpinWord& word) noexcept;

  /// Releases a spin word the caller holds. [any thread]
  inline void SpinUnlock(SpinWord& word) noexcept
  {
    word.store(0, std::memory_order_release);
  }

  namespace Detail
  {
    // The calling thread's number once asked, 0 before. constinit: the compiler then reads it directly instead of
    // calling a per-variable TLS wrapper, so an uncontended lock entry costs no call. The default TLS model is kept
    // (a dlopen'ed bundle must work).
    extern constinit thread_local std::uint32_t ThreadNumber;

    /// The first ask of a thread: fetches and records its number.
    std::uint32_t FetchThreadNumber() noexcept;
  }

  /// The calling thread's system thread number (its kernel thread id): never 0, so 0 can mean "no thread".
  /// [any thread] Read once per thread, then from thread-local storage.
  inline std::uint32_t CurrentThreadNumber() noexcept
  {
    std::uint32_t const number = Detail::ThreadNumber;
    return number != 0 ? number : Detail::FetchThreadNumber();
  }

  /// Gives the processor to any other ready thread (sched_yield). [any thread]
  void YieldProcessor() noexcept;

  /// The processor the calling thread runs on (sched_getcpu: no system call where the C library reads it from
  /// the kernel's per-thread area), −1 when unknown. [any thread; a snapshot]
  int CurrentProcessor() noexcept;

  /// The processors the calling thread may run on, processor k as bit k; 0 when the system does not say or when
  /// the set reaches processor 64 or beyond (the mask cannot describe it). [any thread; a system call]
  std::uint64_t GetCurrentThreadProcessors() noexcept;
  /// Lets the calling thread run only on the processors of `mask` (bit k: processor k); false, and nothing changed,
  /// for an empty mask or one the system refuses. [any thread; a system call]
  bool SetCurrentThreadProcessors(std::uint64_t mask) noexcept;

  /// Number of hardware threads (std::thread::hardware_concurrency; at least 1), or the test override.
  /// [any thread]
  int HardwareThreadCount() noexcept;

  /// Test support: makes HardwareThreadCount report `count` from now on; 0 or less removes the override.
  void SetHardwareThreadCountForTesting(int count) noexcept;

  /// Prepares thread attributes for the user-interactive scheduling class. Linux has no quality-of-service classes
  /// and a normal thread may not raise its own priority, so new threads keep the default class (SCHED_OTHER,
  /// niceness inherited): this is deliberately a no-op. [any thread]
  void SetUserInteractiveClass(pthread_attr_t& attributes) noexcept;

  /// The scheduling a thread was given.
  struct ThreadScheduling
  {
    /// SCHED_FIFO at RealTimePriority; otherwise SCHED_OTHER at Nice.
    bool RealTime = false;
    int RealTimePriority = 0;
    int Nice = 0;
    /// Real time was asked for and refused: the thread runs at the highest nice level the process may take.
    bool Fallback = false;
    /// errno of the refused SCHED_FIFO request (0 otherwise).
    int Error = 0;
  };

  /// The priority levels, as MThread names them: idle, lowest, low, normal, high, highest, critical.
  inline constexpr int PriorityLevelCount = 7;
  inline constexpr int PriorityNormal = 3;
  inline constexpr int PriorityCritical = 6;

  /// Gives the calling thread the scheduling of priority `level` (0 to 6; others count as normal). Normal leaves the
  /// thread as it was created. Below it the nice level rises to 19, 10, 5, never falling (in a niced process such a
  /// thread keeps its creator's level); above it, High and Highest ask for nice −5 and −10, or the highest level the
  /// process may take (RLIMIT_NICE) when that is less, never lower than the thread has. Critical asks for SCHED_FIFO
  /// one below `aboveRealTimePriority` (the real-time priority of the thread the work is for; 0 or less when it is not
  /// real-time or unknown: the lowest real-time priority, still above all ordinary threads); refused (no privilege,
  /// RLIMIT_RTPRIO 0), it falls back to the highest nice level the process may take and says so. [the thread itself;
  /// system calls, never allocates]
  ThreadScheduling SetCurrentThreadPriority(int level, int aboveRealTimePriority = 0) noexcept;

  /// The calling thread's policy and priority or nice level as the system reports them. [any thread]
  ThreadScheduling GetCurrentThreadScheduling() noexcept;

  /// Test support: with `refuse` every SCHED_FIFO request fails as an unprivileged process's would (EPERM).
  void RefuseRealTimeForTesting(bool refuse) noexcept;
} // namespace MPlatform
