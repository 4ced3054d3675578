#include "kernel/MLock.h"

bool MLock::Enter(bool wait, int, bool)
{
  std::uint32_t self = MPlatform::CurrentThreadNumber();
  if (m_owner.load(std::memory_order_relaxed) != self)
  {
    if (wait)
      MPlatform::SpinLock(m_spin);
    else if (!MPlatform::SpinTry(m_spin))
      return false;
    m_owner.store(self, std::memory_order_relaxed);
  }
  m_count.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void MLock::Exit(int)
{
  if (m_count.fetch_sub(1, std::memory_order_relaxed) == 1)
  {
    // Owner first: once the word is free another thread may record itself.
    m_owner.store(0, std::memory_order_relaxed);
    MPlatform::SpinUnlock(m_spin);
  }
}
