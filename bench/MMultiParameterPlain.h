#pragma once

// The plain reference of the multi-parameter benchmarks: what writing precomputed values into the targets costs at
// least, in a unit of its own compiled at -O3 so the compiler cannot see through the benchmark.

class MParameter;

namespace MultiParameterPlain
{
  /// For each target: SetParameterEdited(value), and SetParameterProcessing(value) when the edit changed it.
  void WriteTargets(MParameter* const* targets, double const* values, int count);
}
