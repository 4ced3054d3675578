#pragma once

// The wall clock in the form the framework keeps moments in.

namespace MPlatform
{
  /// Seconds since 2001-01-01 00:00:00 UTC (the reference date of absolute times), with the system clock's
  /// sub-second resolution; negative before that date. [any thread; never blocks]
  double GetAbsoluteTime() noexcept;

  /// Seconds from the Unix epoch (1970-01-01 UTC) to the reference date of GetAbsoluteTime.
  inline constexpr double AbsoluteTimeEpochOffset = 978307200.0;
} // namespace MPlatform
