/*
 * Runs a stored function on a POSIX thread in two steps: the system thread is created and blocks
 * on the start signal, then the permit posted by Run lets it go on. MThreadProc takes the running
 * semaphore, leaves early on a stop request, publishes its scheduling, then goes through start
 * event, body, FinishThread and finish event. The handle and its two flags are guarded by m_lock;
 * result, stop requests and scheduling pass through atomics.
 */
#include "kernel/threads/MThread.h"

#include "platform/threads/MPlatformThreads.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{
  std::atomic<bool> RealTimeFallbackReported{false};

  /// Gives the calling thread `priority`; a refused real-time request is said once per process (never on an
  /// audio thread: only a thread's own start gets here).
  MPlatform::ThreadScheduling ApplyPriority(MThread::Priority::Enum priority, int aboveRealTimePriority) noexcept
  {
    MPlatform::ThreadScheduling const scheduling =
        MPlatform::SetCurrentThreadPriority(static_cast<int>(priority), aboveRealTimePriority);
    // The exchange comes second, so a start without fallback leaves the flag unset; of several
    // refused threads only the one that reads false prints.
    if (scheduling.Fallback && !RealTimeFallbackReported.exchange(true, std::memory_order_relaxed))
      std::fprintf(stderr, "Vornhelm: real-time scheduling refused (%s); deadline threads run at nice %d\n",
                   std::strerror(scheduling.Error), scheduling.Nice);
    return scheduling;
  }
}

char const* const MThread::Priority::Names[7] = {"Idle", "Lowest", "Low", "Normal", "High", "Highest", "Critical"};

MThread::MThread(std::function<int()> body) : m_body(std::move(body))
{
}

MThread::~MThread()
{
  MLockerT<1> locker(m_lock);
  if (m_hasSystemThread)
  {
    // Counted before the signal is posted, so a thread still waiting there wakes to a pending stop
    // and skips the body.
    m_stopRequests.fetch_add(1, std::memory_order_acq_rel);
    m_startSignal.Exit(0);
    pthread_join(m_systemThread, nullptr);
    m_hasSystemThread = false;
  }
}

void MThread::Run()
{
  MLockerT<1> locker(m_lock);
  m_result.store(ResultRunning, std::memory_order_release);
  m_stopRequests.store(0, std::memory_order_release);
  CreateSystemThread();
  m_result.store(ResultRunning, std::memory_order_release);
  m_startSignal.Exit(0);
}

void MThread::CreateSystemThread()
{
  // Run already holds m_lock here, so the lock must admit its holder again.
  MLockerT<1> locker(m_lock);
  if (m_created)
    return;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  MPlatform::SetUserInteractiveClass(attributes);
  int error = pthread_create(&m_systemThread, &attributes, MThreadProc, this);
  pthread_attr_destroy(&attributes);
  // A refused thread is a failure the caller must hear about, not a body that silently never runs.
  if (error != 0)
    throw MException(MStringT<60>(), "Could not create thread.", 0);
  // Stays true after a join, so a later Run creates no second thread; a refusal leaves it false
  // and the next call tries again.
  m_created = true;
  m_hasSystemThread = true;
}

void MThread::Join()
{
  // Held for the whole wait, so HasSystemThread blocks meanwhile. No start signal is posted here:
  // joining a created thread before Run waits until someone posts it.
  MLockerT<1> locker(m_lock);
  if (!m_hasSystemThread)
    return;
  pthread_join(m_systemThread, nullptr);
  m_hasSystemThread = false;
}

MPlatform::ThreadScheduling MThread::GetScheduling() const
{
  MPlatform::ThreadScheduling scheduling;
  scheduling.RealTimePriority = m_realTimePriority.load(std::memory_order_acquire);
  scheduling.RealTime = scheduling.RealTimePriority > 0;
  scheduling.Nice = m_nice.load(std::memory_order_acquire);
  int const error = m_fallbackError.load(std::memory_order_acquire);
  // A stored -1 gives Fallback false and Error 0; a stored 1 gives true and 1.
  scheduling.Fallback = error >= 0;
  scheduling.Error = std::max(error, 0);
  return scheduling;
}

bool MThread::HasSystemThread() const
{
  MLockerT<1> locker(m_lock);
  return m_hasSystemThread;
}

int MThread::Thread()
{
  return m_body();  // std::bad_function_call without a body
}

void* MThreadProc(void* argument)
{
  auto result = [](int value) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(value)); };
  if (!argument)
    return result(0);
  MThread& thread = *static_cast<MThread*>(argument);
  thread.m_startSignal.Enter(true, 0, false);
  try
  {
    MLockerT<1> running(thread.m_running);
    if (thread.IsStopRequested())
      return result(0);
    MPlatform::ThreadScheduling const scheduling =
        thread.m_priority != MThread::Priority::Normal
            ? ApplyPriority(thread.m_priority, thread.m_aboveRealTimePriority)
            : MPlatform::GetCurrentThreadScheduling();
    thread.m_nice.store(scheduling.Nice, std::memory_order_release);
    thread.m_fallbackError.store(scheduling.Fallback ? scheduling.Error : -1, std::memory_order_release);
    thread.m_realTimePriority.store(scheduling.RealTime ? scheduling.RealTimePriority : 0, std::memory_order_release);
    // Stored last with release: whoever sees true through IsStarted also sees the three values
    // above.
    thread.m_started.store(true, std::memory_order_release);
    int value = 0;
    thread.OnStart.ExecuteImmediately(MOnThreadNotifyParams{nullptr, &thread});
    try
    {
      value = thread.Thread();
      thread.m_result.store(value, std::memory_order_release);
    }
    catch (MException const&)
    {
      // FinishThread and the finish event still follow; any other exception skips both and ends in
      // the outer handler.
      value = -1;
    }
    thread.FinishThread();
    if (MEventProcessor* processor = thread.m_notificationProcessor)
      thread.OnFinish.Execute(*processor, MOnThreadNotifyParams{processor, &thread});
    return result(value);
  }
  catch (MException const&)
  {
    return result(0);
  }
  catch (...)
  {
    MReportSystemException("MThreadProc");
    return result(0);
  }
}
