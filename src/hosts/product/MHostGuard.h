#pragma once

// What every host adapter's entries share: the catch convention (an MException ends the call quietly with its
// fallback, anything else is reported as "SYSTEM EXCEPTION! <context>" and ends it the same way) and a lock tried
// once, as the audio thread takes its locks.

#include "kernel/system/MException.h"
#include "kernel/threads/MLock.h"
#include "platform/clock/MPlatformClock.h"
#include "platform/runloop/MPlatformRunLoop.h"
#include "runtime/MGlobals.h"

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
using MHostTryLock = MTryLocker;

/// The main-thread work a host's call into the library runs: the due timers, and what the audio side deferred to the
/// main thread, which no GUI timer runs without an open editor. [main thread]
inline void MHostMainThreadCall() noexcept
{
  MPlatform::RunDueTimers(MPlatform::GetAbsoluteTime());
  MRunGlobalEvents();
}
