#pragma once

// What every host adapter's entries share: the catch convention (an MException ends the call quietly with its
// fallback, anything else is reported as "SYSTEM EXCEPTION! <context>" and ends it the same way) and a lock tried
// once, as the audio thread takes its locks.

#include "kernel/system/MException.h"
#include "kernel/threads/MLock.h"

template<class R, class F>
R MHostGuarded(char const* context, R fallback, F&& body) noexcept
{
  try
  {
    return body();
  }
  catch (MException const&)
  {
    return fallback;
  }
  catch (...)
  {
    MReportSystemException(context);
    return fallback;
  }
}

/// A lock tried once without waiting; released by the holder when it was taken.
class MHostTryLock
{
public:
  explicit MHostTryLock(MSynchronizer& lock) noexcept : m_lock(lock), m_held(lock.Enter(false, 1, false)) {}
  ~MHostTryLock()
  {
    if (m_held)
      m_lock.Exit(1);
  }
  MHostTryLock(MHostTryLock const&) = delete;
  MHostTryLock& operator=(MHostTryLock const&) = delete;
  bool Held() const noexcept { return m_held; }

private:
  MSynchronizer& m_lock;
  bool m_held;
};
