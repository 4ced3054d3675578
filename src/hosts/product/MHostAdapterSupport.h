#pragma once

// What every host adapter shares: the catch convention of the entries a host calls, and a lock tried once on the
// audio thread.

#include "kernel/MException.h"
#include "kernel/MSynchronizer.h"

/// An MException ends the call quietly with its fallback; anything else is reported as "SYSTEM EXCEPTION!
/// <context>" and ends it the same way.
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

/// Enters a lock without waiting; the holder releases it. [audio thread; never waits]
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
