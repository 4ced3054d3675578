#pragma once

// The plain reference of an automation write into a bound parameter set: relaxed stores of the values and one
// atomic flag store, in a unit of its own compiled at -O3 so the compiler cannot see through the benchmark.

#include <atomic>

namespace ParameterExtPlain
{
  /// values[i] := from + i × step (relaxed stores), then flag := true.
  void StoreBlock(float* values, int count, float from, float step, std::atomic<bool>& flag);
} // namespace ParameterExtPlain
