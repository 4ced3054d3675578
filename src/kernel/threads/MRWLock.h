#pragma once

// MRWLock, the reader-writer lock: any number of readers from different threads, or one writer, who may also hold
// shared entries and may have moved up from being the sole reader. Writers are preferred: a reader that holds no
// entry stands back while writers wait, except during 8 of every 16 of its numbered checks, so readers are never
// shut out for ever either.
//
// Sharing: the spin word guards the reader table. The exclusive owner is written under the spin word and read
// without it (a thread reading its own number there holds the lock exclusively); the exclusive count and the
// number of waiting writers are atomics that waiting threads read without the spin word.

#include "kernel/containers/MList.h"
#include "kernel/threads/MSynchronizer.h"

#include <atomic>
#include <cstdint>

/// The shared entries per thread of a reader-writer lock: an entry exists only while its count is at least 1.
/// Room for 32 threads inside the object; more allocate. [under the owner's spin word]
class MThreadCounter
{
public:
  struct MThreadListItem
  {
    std::uint32_t Thread;
    std::int32_t Count;
  };

  /// The number of threads with entries.
  int GetThreadCount() const noexcept { return m_items.GetCount(); }
  /// The entries of `thread` (0 without an entry).
  int GetCount(std::uint32_t thread) const noexcept;
  /// Whether the table is empty or holds only `thread`'s entry.
  bool IsEmptyOrOnly(std::uint32_t thread) const noexcept;
  /// Adds one entry of `thread`, creating its item. May allocate (more than 32 threads).
  void Increment(std::uint32_t thread);
  /// Gives back one entry of `thread`; its item goes at 0. A thread without an item changes nothing.
  void Decrement(std::uint32_t thread) noexcept;

private:
  int IndexOf(std::uint32_t thread) const noexcept;

  MStaticList<MThreadListItem, 32> m_items;
};

class MRWLock : public MSynchronizer
{
public:
  MRWLock() noexcept = default;
  MRWLock(MRWLock const&) = delete;
  MRWLock& operator=(MRWLock const&) = delete;

  /// Shared entry (mode 0) or exclusive entry (any other mode). Without `wait` one attempt is made; a new reader's
  /// try fails while a writer waits. With `wait` the caller spins, and yields unless `spinOnly`, until it succeeds.
  /// [any thread] Allocates only when more than 32 threads hold shared entries at once.
  bool Enter(bool wait, int mode, bool spinOnly) override;

  /// Gives back one shared (mode 0) or exclusive entry of the caller. A shared Exit by a thread without a shared
  /// entry changes nothing. [the thread that holds the entry]
  void Exit(int mode) override;

  /// The thread holding the lock exclusively, or 0. [any thread; a snapshot]
  std::uint32_t GetExclusiveOwner() const noexcept { return m_exclusiveOwner.load(std::memory_order_acquire); }
  /// Threads inside an exclusive Enter that have not yet got the lock. [any thread; a snapshot]
  int GetWaitingWriters() const noexcept { return m_waitingWriters.load(std::memory_order_acquire); }
  /// The calling thread's shared entries. [any thread]
  int GetSharedCountOfCurrentThread();
  /// Threads holding shared entries. [any thread; a snapshot]
  int GetReaderThreadCount();

private:
  bool EnterExclusive(bool wait, bool spinOnly, std::uint32_t self);
  bool EnterShared(bool wait, bool spinOnly, std::uint32_t self);

  MPlatform::SpinWord m_spin{0};
  MThreadCounter m_readers;
  std::atomic<int> m_exclusiveCount{0};
  std::atomic<int> m_waitingWriters{0};
  std::atomic<std::uint32_t> m_exclusiveOwner{0};
};
