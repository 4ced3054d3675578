#include "kernel/threads/MLock.h"

#include "kernel/events/MRealtimeThread.h"

// Out of line: the wait path is cold, and MRealtimeThread stays out of the header every lock user includes.
bool MLock::EnterContended(bool wait) noexcept
{
  if (!wait)
    return false;
  MRealtimeThread::NoteWait();
  MPlatform::SpinLock(m_spin);
  return true;
}
