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

  /// Number of hardware threads (std::thread::hardware_concurrency; at least 1), or the test override.
  /// [any thread]
  int HardwareThreadCount() noexcept;

  /// Test support: makes HardwareThreadCount report `count` from now on; 0 or less removes the override.
  void SetHardwareThreadCountForTesting(int count) noexcept;

  /// Prepares thread attributes for the user-interactive scheduling class. Linux has no quality-of-service classes
  /// and a normal thread may not raise its own priority, so new threads keep the default class (SCHED_OTHER,
  /// niceness inherited): this is deliberately a no-op. [any thread]
  void SetUserInteractiveClass(pthread_attr_t& attributes) noexcept;
} // namespace MPlatform
