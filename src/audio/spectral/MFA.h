#pragma once

// Constants of the frequency analyser.

#include <bit>
#include <cstdint>

struct MFA
{
  /// The geometric middle of 20 Hz and 20 kHz taken as exp(ln 10 * the mean of their logarithms), by its bits
  /// (632.4555320336765); a correctly rounded sqrt(20 * 20000) ends one unit lower, and stored displays and tests
  /// rely on this value.
  static constexpr double MiddleFrequency = std::bit_cast<double>(std::uint64_t(0x4083C3A4EDFA975E));
};
