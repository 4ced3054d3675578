#pragma once

// The one conversion of a double to a 32-bit integer used wherever the framework "rounds and takes the value as
// 32-bit": no out-of-range cast can happen, whatever the value.

#include <cmath>
#include <cstdint>

/// The value rounded to the nearest whole number (ties to even), taken as its low 32 bits read as a signed number,
/// so 2^32 + 5 gives 5 and 2^31 gives -2^31. Not-a-number and infinities give 0. [any thread]
inline int MRoundToInt32(double value) noexcept
{
  if (!std::isfinite(value))
    return 0;
  // fmod keeps the low 32 bits of values beyond the 64-bit range without a cast that could overflow.
  double low = std::fmod(std::nearbyint(value), 4294967296.0);
  if (low < 0)
    low += 4294967296.0;
  return static_cast<int>(static_cast<std::uint32_t>(low));
}

/// True when the value rounded to the nearest whole number (ties to even) lies within the signed 32-bit range, so
/// MRoundToInt32 gives it unchanged. False for not-a-number and infinities. [any thread]
inline bool MRoundsIntoInt32(double value) noexcept
{
  double rounded = std::nearbyint(value);
  return rounded >= -2147483648.0 && rounded <= 2147483647.0;
}
