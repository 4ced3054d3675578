#pragma once

// Reading a generator's period through one of the oscillator transformations (pulse width, sync, bend, mirror,
// reversal, amplitude shaping, recursion, …), as the viewer draws transformed periods.

#include "audio/generators/MOscillatorInterpolator.h"

struct MOscillatorTransformation
{
  /// out[i] = the period read at phase positions[i] (0 … 1) through transformation `type`, with one amount per
  /// 2^shift samples: type 0 reads the table itself (cubic or linear), types 1 to 29 run their kernel, and any
  /// other type (or one whose kernel is not built) leaves out as it is. positions, amounts and out are separate
  /// arrays. [any thread] No allocation.
  static void ProcessSamplesByIndices(MOscillatorInterpolator const& period, int type, float* out,
                                      float const* positions, float const* amounts, int shift, int count, char cubic);
};
