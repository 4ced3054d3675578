/*
 * Implements the lock as short attempts under a spin word: each looks at the owner and the reader
 * table, then records the caller or lets the word go. A caller that may wait backs off on a check
 * that takes nothing, and must attempt again once it passes, because another thread can enter in
 * between. Exclusive ownership is a thread number with a count, shared ownership a table with one
 * item per thread. Exit has to be given the same kind of mode as the Enter it undoes.
 */
#include "kernel/threads/MRWLock.h"

#include "kernel/events/MRealtimeThread.h"
#include "kernel/threads/MLock.h"

// ---- MThreadCounter -----------------------------------------------------------------------------------------------

int MThreadCounter::IndexOf(std::uint32_t thread) const noexcept
{
  for (int i = 0; i < m_items.GetCount(); ++i)
    if (m_items[i].Thread == thread)
      return i;
  return -1;
}

int MThreadCounter::GetCount(std::uint32_t thread) const noexcept
{
  int index = IndexOf(thread);
  return index < 0 ? 0 : m_items[index].Count;
}

bool MThreadCounter::IsEmptyOrOnly(std::uint32_t thread) const noexcept
{
  int count = m_items.GetCount();
  // One item means one thread however many entries it has, so a reader that entered three times
  // still counts as the only one.
  return count == 0 || (count == 1 && m_items[0].Thread == thread);
}

void MThreadCounter::Increment(std::uint32_t thread)
{
  int index = IndexOf(thread);
  if (index >= 0)
    ++m_items[index].Count;
  else
    m_items.Add(MThreadListItem{thread, 1});
}

void MThreadCounter::Decrement(std::uint32_t thread) noexcept
{
  int index = IndexOf(thread);
  if (index < 0)
    return;
  if (--m_items[index].Count <= 0)
  {
    // Giving storage back may reallocate; a failure to shrink leaves the (removed) item's room allocated.
    try
    {
      m_items.Delete(index, false, true);
    }
    catch (...)
    {
    }
  }
}

// ---- MRWLock -------------------------------------------------------------------------------------------------------

bool MRWLock::Enter(bool wait, int mode, bool spinOnly)
{
  std::uint32_t self = MPlatform::CurrentThreadNumber();
  return mode != 0 ? EnterExclusive(wait, spinOnly, self) : EnterShared(wait, spinOnly, self);
}

bool MRWLock::EnterExclusive(bool wait, bool spinOnly, std::uint32_t self)
{
  // Only this thread stores its own number here, so a read without the spin word settles whether
  // it is the holder.
  if (m_exclusiveOwner.load(std::memory_order_relaxed) == self)
  {
    m_exclusiveCount.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  // Announced before the first attempt so that new readers stand back; success and giving up both
  // have to take it back.
  m_waitingWriters.fetch_add(1, std::memory_order_acq_rel);
  bool waited = false;
  for (;;)
  {
    {
      MPlatform::SpinLock(m_spin);
      MSpinLocker held(&m_spin);
      // A sole reader may move up to exclusive.
      if (m_exclusiveOwner.load(std::memory_order_relaxed) == 0 && m_readers.IsEmptyOrOnly(self))
      {
        m_waitingWriters.fetch_sub(1, std::memory_order_acq_rel);
        m_exclusiveCount.store(1, std::memory_order_relaxed);
        m_exclusiveOwner.store(self, std::memory_order_release);
        return true;
      }
    }
    if (!wait)
    {
      m_waitingWriters.fetch_sub(1, std::memory_order_acq_rel);
      return false;
    }
    if (!waited)
      MRealtimeThread::NoteWait();
    waited = true;
    MSpinBackOff(spinOnly, [&] {
      if (m_exclusiveOwner.load(std::memory_order_acquire) != 0)
        return false;
      MPlatform::SpinLock(m_spin);
      bool free = m_readers.IsEmptyOrOnly(self);
      MPlatform::SpinUnlock(m_spin);
      return free;
    });
  }
}

bool MRWLock::EnterShared(bool wait, bool spinOnly, std::uint32_t self)
{
  if (m_exclusiveOwner.load(std::memory_order_relaxed) == self)
  {
    // Waiting threads read the table, so even the writer needs the spin word to change it. Its
    // shared entries outlast its exclusive Exit, which lets it step down to reader without a gap.
    MPlatform::SpinLock(m_spin);
    MSpinLocker held(&m_spin);
    m_readers.Increment(self);
    return true;
  }
  // Attempts and checks share one numbering; numbers 8 to 15 modulo 16 enter even while writers wait.
  unsigned number = 0;
  bool waited = false;
  for (;;)
  {
    {
      MPlatform::SpinLock(m_spin);
      MSpinLocker held(&m_spin);
      // A thread already reading passes waiting writers: they wait for it to leave, so holding it
      // back would block both.
      if (m_exclusiveOwner.load(std::memory_order_relaxed) == 0 &&
          (number % 16 >= 8 || m_waitingWriters.load(std::memory_order_acquire) <= 0 || m_readers.GetCount(self) > 0))
      {
        m_readers.Increment(self);
        return true;
      }
    }
    ++number;
    if (!wait)
      return false;
    if (!waited)
      MRealtimeThread::NoteWait();
    waited = true;
    MSpinBackOff(spinOnly, [&] {
      // With a writer waiting, checks 1 to 7 fail and check 8 passes; the next attempt then has
      // number 9 and gets in if no thread holds the lock exclusively.
      unsigned n = number++;
      if (m_exclusiveOwner.load(std::memory_order_acquire) != 0)
        return false;
      if (n % 16 >= 8 || m_waitingWriters.load(std::memory_order_acquire) <= 0)
        return true;
      MPlatform::SpinLock(m_spin);
      bool holds = m_readers.GetCount(self) > 0;
      MPlatform::SpinUnlock(m_spin);
      return holds;
    });
  }
}

void MRWLock::Exit(int mode)
{
  std::uint32_t self = MPlatform::CurrentThreadNumber();
  MPlatform::SpinLock(m_spin);
  MSpinLocker held(&m_spin);
  if (mode != 0)
  {
    // Only the exclusive holder may get here. After two nested entries the first Exit leaves 1 and
    // keeps the owner; the second reaches 0 and clears it.
    if (m_exclusiveCount.fetch_sub(1, std::memory_order_relaxed) - 1 <= 0)
      m_exclusiveOwner.store(0, std::memory_order_release);
  }
  else
    m_readers.Decrement(self);
}

int MRWLock::GetSharedCountOfCurrentThread()
{
  std::uint32_t self = MPlatform::CurrentThreadNumber();
  // Even the caller's own count needs the spin word, because other threads may be adding or
  // deleting items in the table.
  MPlatform::SpinLock(m_spin);
  MSpinLocker held(&m_spin);
  return m_readers.GetCount(self);
}

int MRWLock::GetReaderThreadCount()
{
  MPlatform::SpinLock(m_spin);
  MSpinLocker held(&m_spin);
  return m_readers.GetThreadCount();
}
