#pragma once

// Plain -O3 loops the bitmap benchmarks are measured against, in a unit of their own so the compiler cannot see
// through the benchmark.

#include "audio/types/MColor.h"

namespace BitmapsPlain
{
  /// Colourise towards `target` at full strength without switches, pixel by pixel: the target's hue with the
  /// pixel's saturation and value, mixed by the target's alpha.
  void ColorizeHue(MColor* pixels, long long count, MColor target);
  /// MColor::Colorize on every pixel (the brightness switch and its algorithm).
  void ColorizeBrightness(MColor* pixels, long long count, MColor target);
} // namespace BitmapsPlain
