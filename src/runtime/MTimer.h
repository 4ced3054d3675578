#pragma once

// MTimer: a main-loop timer. Start(ms) registers the object with the run loop (platform/runloop), whose pump calls
// OnTimer every period on the main thread; Start again replaces the period; Stop and the destructor remove it, so a
// destroyed timer is never called. The first tick comes one period after Start. The plug-in core and the GUI both
// use it; owners that do not derive add their handlers to OnTimerNotify, which the default OnTimer raises.

#include "kernel/events/MEvent.h"

class MTimer
{
public:
  MTimer() noexcept = default;
  /// Removes the run-loop timer. [main thread]
  virtual ~MTimer();
  MTimer(MTimer const&) = delete;
  MTimer& operator=(MTimer const&) = delete;

  /// (Re)starts the timer with a period of `milliseconds` (at least 1). [main thread; allocates]
  void Start(int milliseconds);
  /// Removes the run-loop timer; harmless when not running. [main thread]
  void Stop() noexcept;
  bool IsRunning() const noexcept { return m_id != 0; }
  int GetPeriod() const noexcept { return m_period; }

  /// Called every period on the main thread; the default raises OnTimerNotify at once with an empty record.
  virtual void OnTimer();

  /// The timer's notification event. [main thread]
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnTimerNotify;

private:
  static void Dispatch(void* context);

  int m_id = 0;
  int m_period = 0;
};
