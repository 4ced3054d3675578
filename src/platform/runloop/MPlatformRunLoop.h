#pragma once

// The main loop's timers, in place of an event loop: code registers a period and a callback, and whoever owns the
// main loop (a host adapter's idle call, a test) pumps RunDueTimers with the current moment. Callbacks run on the
// pumping thread, one after another, outside the registry's lock, so a callback may add or remove timers (its own
// included).
//
// Threads: registration and removal may come from any thread; a timer must not be removed by another thread while
// its callback runs (its owner's destructor runs on the main thread, as the pump does).

namespace MPlatform
{
  using MTimerCallback = void (*)(void* context);

  /// Registers a timer that is due every `periodMilliseconds` (at least 1) from the current absolute time
  /// (GetAbsoluteTime, so the test clock counts). Returns its id, never 0. [any thread; allocates]
  int AddTimer(int periodMilliseconds, MTimerCallback callback, void* context);
  /// Removes a timer; an unknown id (0 included) is ignored. [any thread]
  void RemoveTimer(int id) noexcept;
  /// Runs, once each, the callbacks of the timers due at `nowSeconds` (absolute time) in registration order, and
  /// moves each one period on (a timer that fell further behind starts again from now: missed ticks are not
  /// repeated). Returns the number of callbacks run. [the main loop's thread]
  int RunDueTimers(double nowSeconds);
  /// The absolute time the earliest timer is due at (a main loop sleeps at most until then); +infinity without
  /// timers. [any thread]
  double GetNextTimerDue() noexcept;
  /// Number of registered timers. [any thread]
  int GetTimerCount() noexcept;
} // namespace MPlatform
