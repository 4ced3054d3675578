#pragma once

// MLock, the framework's recursive spin lock, and MSpinLocker, the scoped hold of a raw spin word.
//
// Sharing: the spin word is the mutual exclusion. The owner field is written only by the holder and may be read
// by anyone (relaxed): a thread that reads its own number there holds the lock, any other value means it does not.
// The entry count is changed only by the holder (plain relaxed load and store); it is atomic because GetEntryCount
// may read it from any thread.

#include "kernel/threads/MSynchronizer.h"

#include <atomic>
#include <cstdint>

// Final, so that a call through an MLock (not an MSynchronizer) is direct and the uncontended entry inlines: a grid
// enters two locks per module and block.
class MLock final : public MSynchronizer
{
public:
  /// A free lock; owns no resources.
  MLock() noexcept = default;
  MLock(MLock const&) = delete;
  MLock& operator=(MLock const&) = delete;

  /// Enters the lock (recursive: the holder may enter again). With `wait` it spins and yields until it holds the
  /// lock; without, it returns false at once when another thread holds it. `mode` and `spinOnly` are ignored.
  /// [any thread] Never allocates; a free or own lock costs one spin-word operation at most and an increment.
  bool Enter(bool wait, int, bool) override
  {
    std::uint32_t const self = MPlatform::CurrentThreadNumber();
    if (m_owner.load(std::memory_order_relaxed) != self)
    {
      if (!MPlatform::SpinTry(m_spin) && !EnterContended(wait))
        return false;
      m_owner.store(self, std::memory_order_relaxed);
    }
    // Only the holder changes the count, so a plain load and store suffice: no locked instruction.
    m_count.store(m_count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return true;
  }

  /// Gives back one entry; the last one frees the lock. Only the holder may call it (not checked).
  void Exit(int) override
  {
    int const count = m_count.load(std::memory_order_relaxed) - 1;
    m_count.store(count, std::memory_order_relaxed);
    if (count == 0)
    {
      // Owner first: once the word is free another thread may record itself.
      m_owner.store(0, std::memory_order_relaxed);
      MPlatform::SpinUnlock(m_spin);
    }
  }

  /// Does nothing: the lock owns no resources.
  void Clear() noexcept {}

  /// Whether the calling thread holds the lock. [any thread]
  bool IsHeldByCurrentThread() const noexcept
  {
    return m_owner.load(std::memory_order_relaxed) == MPlatform::CurrentThreadNumber();
  }

  /// Entries of the holder not yet given back (0 when free); a snapshot. [any thread]
  int GetEntryCount() const noexcept { return m_count.load(std::memory_order_relaxed); }

private:
  /// The spin word is held by another thread: false without `wait`, else notes the wait and takes the word.
  bool EnterContended(bool wait) noexcept;

  MPlatform::SpinWord m_spin{0};
  std::atomic<int> m_count{0};
  std::atomic<std::uint32_t> m_owner{0};
};

/// Releases, when it goes out of scope, a spin word its user has just taken. [any thread]
class MSpinLocker
{
public:
  /// Takes charge of `taken`, a spin word the caller holds (null: nothing held).
  explicit MSpinLocker(MPlatform::SpinWord* taken) noexcept : m_word(taken) {}
  ~MSpinLocker() { Release(); }
  MSpinLocker(MSpinLocker const&) = delete;
  MSpinLocker& operator=(MSpinLocker const&) = delete;

  /// Releases the held spin word now, if any.
  void Release() noexcept
  {
    if (m_word)
      MPlatform::SpinUnlock(*m_word);
    m_word = nullptr;
  }

private:
  MPlatform::SpinWord* m_word;
};
