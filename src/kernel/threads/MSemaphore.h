#pragma once

// Counting semaphores behind the synchronizer interface: MSemaphore over a system semaphore, MFastSemaphore with a
// count in front of it that saves the system call while permits are counted or nobody waits, and MSignal, the
// start signal of a thread.

#include "kernel/threads/MSynchronizer.h"
#include "platform/threads/MPlatformSemaphore.h"

#include <atomic>

class MSemaphore : public MSynchronizer
{
public:
  /// The largest count a semaphore of the framework holds.
  static constexpr int MaximumCount = 65535;

  /// A semaphore holding `initial` permits (0 to 65535).
  explicit MSemaphore(int initial);
  MSemaphore(MSemaphore const&) = delete;
  MSemaphore& operator=(MSemaphore const&) = delete;

  /// Takes one permit: with `wait` it waits without limit, otherwise it only tries. True when taken; a system
  /// error counts as not taken. `mode` and `spinOnly` are ignored. [any thread; blocks with `wait`]
  bool Enter(bool wait, int mode, bool spinOnly) override;

  /// Returns one permit. [any thread] Never blocks.
  void Exit(int mode) override;

protected:
  MPlatform::CountingSemaphore m_system;
};

/// A semaphore whose permits are counted in an atomic word first: Enter and Exit make a system call only when a
/// taker has to wait or is waiting. The count is the number of permits (positive) or minus the number of waiting
/// takers (negative). Operations on the count are sequentially consistent read-modify-writes; the system semaphore
/// orders the hand-over to a waiter.
class MFastSemaphore : public MSemaphore
{
public:
  /// A semaphore without permits.
  MFastSemaphore();

  /// As MSemaphore::Enter, without a system call while a permit is counted. A non-waiting Enter that gets nothing
  /// leaves the count as it was. [any thread; blocks with `wait` when no permit is counted]
  bool Enter(bool wait, int mode, bool spinOnly) override;

  /// Returns one permit, signalling the system semaphore only when a taker waits. [any thread] Never blocks.
  void Exit(int mode) override;

  /// The count: permits available (positive) or waiting takers (negative); a snapshot. [any thread]
  int GetCount() const noexcept { return m_count.load(std::memory_order_relaxed); }

private:
  std::atomic<int> m_count{0};
  static_assert(std::atomic<int>::is_always_lock_free);
};

/// The start signal of a thread: a semaphore without permits that one waiter takes once.
class MSignal : public MSemaphore
{
public:
  MSignal() : MSemaphore(0) {}
};
