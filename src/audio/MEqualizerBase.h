#pragma once

// Library-wide constants of the equalizers: the frequency range their displays and band controls span (log10 of
// 20 Hz and 20 kHz) and the colours of the bands.

#include <bit>
#include <cstdint>

#include "audio/MColor.h"

struct MEqualizerBase
{
  /// log10(20), by its bits so that every build and compiler agrees to the last digit.
  static constexpr double MINEQFREQUENCYLOG = std::bit_cast<double>(std::uint64_t(0x3FF4D104D427DE80));
  /// log10(20000).
  static constexpr double MAXEQFREQUENCYLOG = std::bit_cast<double>(std::uint64_t(0x401134413509F7A0));

  /// The ten band colours, opaque. They are HSV colours (value 120 for even bands, 60 for odd ones, the hue
  /// stepping down the circle), kept as their RGB results so that they are constant-initialised.
  static constexpr MColor MEqualizerBandColors[10] = {
    MColor(60, 0, 120),  MColor(0, 15, 60),  MColor(0, 120, 120), MColor(0, 60, 15), MColor(60, 120, 0),
    MColor(60, 45, 0),   MColor(120, 0, 2),  MColor(60, 0, 45),   MColor(60, 0, 120), MColor(0, 15, 60)};
};
