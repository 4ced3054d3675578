/*
 * Keeps timers in one mutex-guarded list and runs the due ones when pumped. A pump first collects
 * the ids of due timers, then looks each up again, reschedules it under the lock and calls it
 * after unlocking, since the mutex is not recursive and callbacks may call back in here.
 */
#include "platform/runloop/MPlatformRunLoop.h"

#include "platform/clock/MPlatformClock.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

namespace
{
  struct Timer
  {
    int Id;
    double Period; // seconds
    double Due;    // absolute time
    MPlatform::MTimerCallback Callback;
    void* Context;
  };

  struct Registry
  {
    std::mutex Lock;
    std::vector<Timer> Timers;
    int NextId = 1;
  };

  Registry& GetRegistry()
  {
    static Registry registry;
    return registry;
  }
} // namespace

int MPlatform::AddTimer(int periodMilliseconds, MTimerCallback callback, void* context)
{
  // A period of 0 or less becomes 1 ms, so rescheduling moves Due forward.
  double period = std::max(periodMilliseconds, 1) * 0.001;
  double now = GetAbsoluteTime();
  Registry& registry = GetRegistry();
  std::lock_guard guard(registry.Lock);
  int id = registry.NextId++;
  if (registry.NextId <= 0)
    registry.NextId = 1;
  registry.Timers.push_back(Timer{id, period, now + period, callback, context});
  return id;
}

void MPlatform::RemoveTimer(int id) noexcept
{
  if (id == 0)
    return;
  Registry& registry = GetRegistry();
  std::lock_guard guard(registry.Lock);
  auto& timers = registry.Timers;
  timers.erase(std::remove_if(timers.begin(), timers.end(), [id](Timer const& t) { return t.Id == id; }), timers.end());
}

int MPlatform::RunDueTimers(double nowSeconds)
{
  Registry& registry = GetRegistry();
  // Holds ids, not pointers, because a callback that adds or removes timers can reallocate or
  // shift the vector; a timer added by a callback waits for a later pump.
  std::vector<int> due;
  {
    std::lock_guard guard(registry.Lock);
    for (Timer const& timer : registry.Timers)
      if (timer.Due <= nowSeconds)
        due.push_back(timer.Id);
  }
  int run = 0;
  for (int id : due)
  {
    MTimerCallback callback = nullptr;
    void* context = nullptr;
    {
      // Looked up again: an earlier callback may have removed this timer.
      std::lock_guard guard(registry.Lock);
      for (Timer& timer : registry.Timers)
        if (timer.Id == id)
        {
          callback = timer.Callback;
          context = timer.Context;
          timer.Due += timer.Period;
          // With Due 1.0 and period 0.1, a pump at 1.05 gives 1.1 and keeps the phase; at 1.35,
          // 1.1 is already past, so Due becomes 1.45.
          if (timer.Due <= nowSeconds)
            timer.Due = nowSeconds + timer.Period;
          break;
        }
    }
    // Still null when the timer was removed meanwhile, which then does not count as run.
    if (callback)
    {
      callback(context);
      ++run;
    }
  }
  return run;
}

double MPlatform::GetNextTimerDue() noexcept
{
  Registry& registry = GetRegistry();
  std::lock_guard guard(registry.Lock);
  double due = std::numeric_limits<double>::infinity();
  for (Timer const& timer : registry.Timers)
    due = std::min(due, timer.Due);
  return due;
}

int MPlatform::GetTimerCount() noexcept
{
  Registry& registry = GetRegistry();
  std::lock_guard guard(registry.Lock);
  return int(registry.Timers.size());
}
