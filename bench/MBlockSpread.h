#pragma once

// The spread of single blocks: a module bench times its calls one by one and reports the median and the worst.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace MBench
{
  /// Median and worst of `count` single calls of `block`, as the counters "median_ns" and "worst_ns".
  inline void BlockSpread(benchmark::State& state, std::function<void()> const& block, int count = 10000)
  {
    std::vector<double> times(std::size_t(std::max(count, 1)));
    for (double& t : times)
    {
      auto const start = std::chrono::steady_clock::now();
      block();
      t = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ns"] = times[times.size() / 2];
    state.counters["worst_ns"] = times.back();
  }
} // namespace MBench
