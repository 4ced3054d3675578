#pragma once

// Plain loops doing the analyzer graphs' display work by hand (compiled at -O3): linear magnitudes to levels
// (dB, then (dB − F) / (−F) clamped) and linear interpolation at `columns` positions; and the sonogram's row: the
// same levels blended through five colour stops into pixels.

#include "audio/types/MColor.h"

namespace MAnalyzerGraphsPlain
{
  /// Levels of `values` (1024) sampled at `columns` evenly spaced positions into `out`.
  void Levels(float const* values, int floordB, int columns, float* out);
  /// One sonogram row of `columns` pixels from `values` (1024) through `stops` (5).
  void Row(float const* values, int floordB, int columns, MColor const* stops, MColor* out);
} // namespace MAnalyzerGraphsPlain
