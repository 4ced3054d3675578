#pragma once

// Timing a block beside its floor in one benchmark (the pieces timed in turn by TimeInTurn, MTimeInTurn.h), with the
// counters every DSP bench that uses this prints: "<ours>" and "<reference>" in nanoseconds per item, "ratio" =
// reference time ÷ ours (above 1 is faster) and "goal", the least ratio the block is meant to reach.

#include "MTimeInTurn.h"

#include <benchmark/benchmark.h>

#include <string>

namespace MBench
{
  using ::TimeInTurn;

  /// Sets `counter` and `referenceCounter` to nanoseconds per item (`items` per iteration), "ratio" to reference
  /// time ÷ ours, "goal" to `goal` and the items processed.
  inline void ReportBeside(benchmark::State& state, std::string const& counter, double ours,
                           std::string const& referenceCounter, double reference, double items, double goal)
  {
    double const count = double(state.iterations()) * items;
    if (count > 0 && ours > 0)
      ReportTimeBeside(state, counter, ours, referenceCounter, reference, count, 1e9);
    state.counters["goal"] = goal;
    state.SetItemsProcessed(state.iterations() * (long long)items);
  }
} // namespace MBench
