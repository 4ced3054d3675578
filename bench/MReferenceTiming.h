#pragma once

// Timing a block beside its floor in one benchmark, so both figures come from the same run and see the same machine
// state (clock, caches, other load): every iteration runs the pieces once, in turn, and each piece's time is added
// up. The counters are the same in every bench that uses this: "<ours>" and "<reference>" per item, "ratio" =
// reference time ÷ ours (above 1 is faster) and "goal", the least ratio the block is meant to reach.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <string>

namespace MBench
{
  /// Runs `pieces...` in turn once per iteration of `state`; answers each piece's total seconds, in the order given.
  /// A memory clobber ends every piece, so no store of one moves across the clock into the next. A piece whose time
  /// does not count (restoring an input, say) still takes a slot; the caller ignores it.
  template<class... Pieces>
  std::array<double, sizeof...(Pieces)> TimeInTurn(benchmark::State& state, Pieces&&... pieces)
  {
    using Clock = std::chrono::steady_clock;
    std::array<double, sizeof...(Pieces)> seconds{};
    for (auto _ : state)
    {
      std::size_t slot = 0;
      auto const timed = [&](auto& piece) {
        auto const start = Clock::now();
        piece();
        benchmark::ClobberMemory();
        seconds[slot++] += std::chrono::duration<double>(Clock::now() - start).count();
      };
      (timed(pieces), ...);
    }
    return seconds;
  }

  /// Sets `counter` and `referenceCounter` to nanoseconds per item (`items` per iteration), "ratio" to reference
  /// time ÷ ours and "goal" to `goal`.
  inline void ReportBeside(benchmark::State& state, std::string const& counter, double ours,
                           std::string const& referenceCounter, double reference, double items, double goal)
  {
    double const count = double(state.iterations()) * items;
    state.counters[counter] = count > 0 ? ours / count * 1e9 : 0.0;
    state.counters[referenceCounter] = count > 0 ? reference / count * 1e9 : 0.0;
    state.counters["ratio"] = ours > 0 ? reference / ours : 0.0;
    state.counters["goal"] = goal;
    state.SetItemsProcessed(state.iterations() * (long long)items);
  }
} // namespace MBench
