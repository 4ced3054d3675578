#pragma once

// Timing a block beside its floor in one benchmark (the pieces timed in turn by TimeInTurn, MTimeInTurn.h), with the
// counters every DSP bench that uses this prints: "<ours>" and "<reference>" in nanoseconds per item, "ratio" =
// reference time ÷ ours (above 1 is faster) and "goal", the least ratio the block is meant to reach.

#include "MTimeInTurn.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

namespace MBench
{
  using ::TimeInTurn;
  using ::TimeInTurnSteady;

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

  /// ReportBeside from the medians of TimeInTurnSteady (slots `ours` and `reference`), with the totals' ratio
  /// beside it as "ratio_total" (what TimeInTurn's sums give for the same turns).
  template<std::size_t N>
  void ReportSteadyBeside(benchmark::State& state, TurnSeconds<N> const& seconds, std::size_t ours,
                          std::string const& counter, std::size_t reference, std::string const& referenceCounter,
                          double items, double goal)
  {
    ReportBeside(state, counter, seconds.Median[ours], referenceCounter, seconds.Median[reference], items, goal);
    if (seconds.Total[ours] > 0)
      state.counters["ratio_total"] = seconds.Total[reference] / seconds.Total[ours];
  }
} // namespace MBench
