#pragma once

// MThread wraps one POSIX thread in an object with a virtual body, a start signal, a stop request, and start and
// finish events. The body runs once: Run starts it, the destructor asks the thread to stop and joins it.
//
// Sharing: the result, the stop requests and the system-thread handle are read by other threads; the first two are
// atomics, the handle is guarded by the thread's own lock. The start signal and the running semaphore hand the
// object over between the creating thread and the new one.

#include "kernel/events/MEvent.h"
#include "kernel/threads/MLock.h"
#include "kernel/threads/MSemaphore.h"
#include "platform/threads/MPlatformThreads.h"

#include <atomic>
#include <functional>
#include <pthread.h>

class MThread
{
public:
  /// Result before the first Run.
  static constexpr int ResultNotStarted = static_cast<int>(0x80000001u);
  /// Result from Run until the body returns.
  static constexpr int ResultRunning = static_cast<int>(0x80000000u);

  /// The priorities named by Names ("Idle" ... "Critical"). A thread runs at Normal unless SetPriority says
  /// otherwise; MPlatform::SetCurrentThreadPriority maps each level to the system's scheduling.
  struct Priority
  {
    enum Enum : int
    {
      Idle = 0,
      Lowest = 1,
      Low = 2,
      Normal = 3,
      High = 4,
      Highest = 5,
      Critical = 6
    };
    static char const* const Names[7];
    /// The priority named by `text` (letters A to Z in any case), "Normal" for an empty or unknown text. Defined
    /// with the keyword tables (vh_values), which a caller links. [any thread]
    static Enum ParseString(MStringT<60> const& text);
  };

  /// A thread object without a system thread; its body calls `body` (none: the body throws std::bad_function_call).
  explicit MThread(std::function<int()> body = {});
  /// Asks the thread to stop, posts its start signal (a thread still waiting for it ends without running its body)
  /// and joins it. A derived class whose body uses the derived members calls Join in its own destructor first.
  virtual ~MThread();
  MThread(MThread const&) = delete;
  MThread& operator=(MThread const&) = delete;

  /// Prepares and starts the thread: result ResultRunning, stop requests 0, system thread created if needed, start
  /// signal posted. The body runs once per object. [any thread; may allocate]
  void Run();

  /// Creates the system thread unless this object has created one before; it waits for the start signal before
  /// anything else. [any thread] Throws MException "Could not create thread." when the system refuses one.
  void CreateSystemThread();

  /// Waits until the system thread has ended. Nothing happens without a system thread or once it was joined.
  /// [any thread but this one; blocks]
  void Join();

  /// The body. The default calls the stored function. [the thread itself]
  virtual int Thread();
  /// Called after the body. Does nothing by default. [the thread itself]
  virtual void FinishThread() {}

  /// Asks the thread to stop (the body should look at IsStopRequested). [any thread]
  void RequestStop() noexcept { m_stopRequests.fetch_add(1, std::memory_order_acq_rel); }
  /// Whether a stop was asked for. [any thread]
  bool IsStopRequested() const noexcept { return m_stopRequests.load(std::memory_order_acquire) > 0; }

  /// ResultNotStarted, ResultRunning, or the value the body returned. [any thread]
  int GetResult() const noexcept { return m_result.load(std::memory_order_acquire); }

  /// Whether a system thread exists (created and not yet joined). [any thread]
  bool HasSystemThread() const;

  /// The scheduling the thread takes when it starts, before its start event (Normal, the default, changes nothing;
  /// see MPlatform::SetCurrentThreadPriority, which `aboveRealTimePriority` is passed to). A Critical thread the
  /// system refuses real time reports the fallback once per process, from the new thread. Set before Run.
  void SetPriority(Priority::Enum priority, int aboveRealTimePriority = 0) noexcept
  {
    m_priority = priority;
    m_aboveRealTimePriority = aboveRealTimePriority;
  }
  Priority::Enum GetPriority() const noexcept { return m_priority; }
  /// The scheduling the thread was given when it started (all zero before). [any thread; read once it started]
  MPlatform::ThreadScheduling GetScheduling() const;
  /// Whether the thread has taken its scheduling (GetScheduling is then final). [any thread]
  bool IsStarted() const noexcept { return m_started.load(std::memory_order_acquire); }

  /// Sets the processor on which the finish event is queued (null: not queued). Set before Run.
  void SetNotificationProcessor(MEventProcessor* processor) noexcept { m_notificationProcessor = processor; }

  /// Executed on the new thread before the body, with no processor and this thread.
  MEvent<MOnThreadNotifyParams> OnStart;
  /// Queued on the notification processor after the body, with that processor and this thread.
  MEvent<MOnThreadNotifyParams> OnFinish;

  friend void* MThreadProc(void* argument);

protected:
  /// The running semaphore: held by the thread from before its start event until after its finish event.
  MSemaphore& GetRunningSemaphore() noexcept { return m_running; }
  /// Posts the start signal once more (used to wake a thread that should stop).
  void PostStartSignal() { m_startSignal.Exit(0); }

private:
  pthread_t m_systemThread{};
  bool m_created = false;  // a system thread was created (once per object)
  bool m_hasSystemThread = false;  // and not yet joined
  MSignal m_startSignal;
  std::atomic<int> m_result{ResultNotStarted};
  std::function<int()> m_body;
  std::atomic<int> m_stopRequests{0};
  mutable MLock m_lock;
  MSemaphore m_running{1};
  MEventProcessor* m_notificationProcessor = nullptr;
  Priority::Enum m_priority = Priority::Normal;
  int m_aboveRealTimePriority = 0;
  // The scheduling the thread took, written by it once before its start event. Not under m_lock: the destructor
  // holds that lock while it joins a thread that may not have got this far.
  std::atomic<int> m_realTimePriority{0}; // 0: not real time
  std::atomic<int> m_nice{0};
  std::atomic<int> m_fallbackError{-1};   // −1: no fallback
  std::atomic<bool> m_started{false};
};

/// The procedure of every system thread; `argument` is the MThread. Never lets an exception out: an MException
/// from the body makes it return -1, any other exception is reported as "SYSTEM EXCEPTION!" with "MThreadProc".
void* MThreadProc(void* argument);
