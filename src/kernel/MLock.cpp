#include "kernel/MLock.h"

#include "kernel/MRealtimeThread.h"

bool MLock::Enter(bool wait, int, bool)
{
  std::uint32_t self = MPlatform::CurrentThreadNumber();
  if (m_owner.load(std::memory_order_relaxed) != self)
  {
    if (!MPlatform::SpinTry(m_spin))
    {
      if (!wait)
        return false;
      MRealtimeThread::NoteWait();
      MPlatform::SpinLock(m_spin);
    }
    m_owner.store(self, std::memory_order_relaxed);
  }
  // Only the holder changes the count, so a plain load and store suffice: no locked instruction.
  m_count.store(m_count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  return true;
}

void MLock::Exit(int)
{
  int count = m_count.load(std::memory_order_relaxed) - 1;
  m_count.store(count, std::memory_order_relaxed);
  if (count == 0)
  {
    // Owner first: once the word is free another thread may record itself.
    m_owner.store(0, std::memory_order_relaxed);
    MPlatform::SpinUnlock(m_spin);
  }
}
