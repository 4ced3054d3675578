/*
 * Links the run loop's plain callback to the virtual OnTimer by passing the object as context;
 * Start stops first, so one object holds at most one timer.
 */
#include "runtime/MTimer.h"

#include "platform/runloop/MPlatformRunLoop.h"

MTimer::~MTimer()
{
  Stop();
}

void MTimer::Start(int milliseconds)
{
  Stop();
  // Start(0) and Start(-5) both run with a period of 1.
  m_period = milliseconds < 1 ? 1 : milliseconds;
  m_id = MPlatform::AddTimer(m_period, &MTimer::Dispatch, this);
}

void MTimer::Stop() noexcept
{
  MPlatform::RemoveTimer(m_id);
  m_id = 0;
}

void MTimer::Dispatch(void* context)
{
  static_cast<MTimer*>(context)->OnTimer();
}

void MTimer::OnTimer()
{
  MOnNotifyParams params;
  OnTimerNotify.ExecuteImmediately(params);
}
