#include "kernel/threads/MSemaphore.h"

MSemaphore::MSemaphore(int initial) : m_system(MaximumCount, initial)
{
}

bool MSemaphore::Enter(bool wait, int, bool)
{
  return m_system.Wait(wait);
}

void MSemaphore::Exit(int)
{
  m_system.Signal();
}

MFastSemaphore::MFastSemaphore() : MSemaphore(0)
{
}

bool MFastSemaphore::Enter(bool wait, int, bool)
{
  if (m_count.fetch_sub(1) > 0)
    return true;
  if (m_system.Wait(wait))
    return true;
  // The try failed: withdraw the registration as a taker, unless an Exit has already answered it by raising the
  // count back and posting (or being about to post) the system semaphore; that permit is then ours to collect.
  // Another taker may collect it first, but then its own registration is still counted and we withdraw instead.
  for (;;)
  {
    int count = m_count.load();
    if (count < 0)
    {
      if (m_count.compare_exchange_weak(count, count + 1))
        return false;
      continue;
    }
    if (m_system.Wait(false))
      return true;
    MPlatform::YieldProcessor();
  }
}

void MFastSemaphore::Exit(int)
{
  if (m_count.fetch_add(1) < 0)
    m_system.Signal();
}
