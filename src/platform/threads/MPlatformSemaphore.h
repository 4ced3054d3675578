#pragma once

// A counting semaphore over POSIX sem_t, standing in for the system semaphores the kernel's semaphores wrap.

#include <semaphore.h>

namespace MPlatform
{
  class CountingSemaphore
  {
  public:
    /// Creates the semaphore with `initial` permits; Signal refuses to raise the count above `maximum`.
    /// `initial` is clamped to 0..maximum. [any thread]
    CountingSemaphore(int maximum, int initial) noexcept;
    /// Deletes the semaphore. No thread may still wait on it.
    ~CountingSemaphore();
    CountingSemaphore(CountingSemaphore const&) = delete;
    CountingSemaphore& operator=(CountingSemaphore const&) = delete;

    /// Takes one permit. With `forever` it waits without limit; otherwise it only tries. True when taken.
    /// Interruptions by signals are retried. [any thread; blocks with `forever`]
    bool Wait(bool forever) noexcept;

    /// Returns one permit, waking one waiter. False (nothing changed) when the count is already at the maximum.
    /// [any thread] Never blocks.
    bool Signal() noexcept;

    /// The current count (permits available); a snapshot. [any thread]
    int GetCount() const noexcept;

  private:
    mutable sem_t m_semaphore;
    int m_maximum;
  };
} // namespace MPlatform
