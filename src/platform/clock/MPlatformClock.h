#pragma once

// The wall clock in the form the framework keeps moments in, and the test clock that replaces it.
//
// Tests of time rules (gesture ends, edit merging, sleep on silence) set the clock, advance it and release it
// again; while it is set every reader of GetAbsoluteTime, on any thread, sees the set moment. The test moment is
// one atomic word (the double's bits; 0 bits meaning "not set"), read relaxed: it orders nothing else.

namespace MPlatform
{
  /// Seconds since 2001-01-01 00:00:00 UTC (the reference date of absolute times), with the system clock's
  /// sub-second resolution; negative before that date. While a test clock is set, its moment instead.
  /// [any thread; never blocks, never allocates]
  double GetAbsoluteTime() noexcept;
  /// GetAbsoluteTime at the resolution of the system's clock tick (a few milliseconds, never ahead of it) for a
  /// fraction of its cost: for marks taken on every audio block and read against a tolerance far above the tick.
  /// While a test clock is set, its moment. [any thread; never blocks, never allocates]
  double GetAbsoluteTimeCoarse() noexcept;

  /// Seconds from the Unix epoch (1970-01-01 UTC) to the reference date of GetAbsoluteTime.
  inline constexpr double AbsoluteTimeEpochOffset = 978307200.0;

  /// Test clock: from now on GetAbsoluteTime gives `seconds` (a moment of 0.0 is kept as the smallest positive
  /// double, so it is still "set"). [tests; any thread]
  void SetAbsoluteTimeForTesting(double seconds) noexcept;
  /// Test clock: moves the set moment on by `seconds` (sets it from the system clock first when it is not set).
  /// [tests; any thread]
  void AdvanceAbsoluteTimeForTesting(double seconds) noexcept;
  /// Test clock: GetAbsoluteTime follows the system clock again. [tests; any thread]
  void ReleaseAbsoluteTimeForTesting() noexcept;
  /// Whether a test clock is set. [any thread]
  bool IsAbsoluteTimeForTesting() noexcept;

  /// Sets the test clock for a scope and releases it at the end. [tests]
  class MTestClock
  {
  public:
    explicit MTestClock(double seconds) noexcept { SetAbsoluteTimeForTesting(seconds); }
    ~MTestClock() { ReleaseAbsoluteTimeForTesting(); }
    MTestClock(MTestClock const&) = delete;
    MTestClock& operator=(MTestClock const&) = delete;
    /// Moves the clock on by `milliseconds`.
    void AdvanceMilliseconds(double milliseconds) noexcept { AdvanceAbsoluteTimeForTesting(milliseconds * 0.001); }
  };
} // namespace MPlatform
