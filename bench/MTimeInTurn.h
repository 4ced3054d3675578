#pragma once

// Timing several ways of doing one piece of work inside a single benchmark, so each figure is printed beside its
// reference from the same run: every iteration runs the pieces once, in the order given, and each piece's own time is
// added up. Running them in turn lets all of them see the same machine state (clock, caches, other load).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

/// Runs `work...` in turn once per iteration of `state`; answers each piece's total seconds, in the order given. A
/// memory clobber ends every piece, so no store of one moves across the clock into the next. A piece whose time does
/// not matter (resetting a target, say) still takes a slot; the caller ignores it.
template<class... Work>
std::array<double, sizeof...(Work)> TimeInTurn(benchmark::State& state, Work&&... work)
{
  using Clock = std::chrono::steady_clock;
  std::array<double, sizeof...(Work)> seconds{};
  for (auto _ : state)
  {
    std::size_t slot = 0;
    auto const timed = [&](auto& piece)
    {
      auto const start = Clock::now();
      piece();
      benchmark::ClobberMemory();
      seconds[slot++] += std::chrono::duration<double>(Clock::now() - start).count();
    };
    (timed(work), ...);
  }
  return seconds;
}

/// Each piece's seconds from TimeInTurnSteady: the plain total over every turn and the median turn times the turns.
template<std::size_t N>
struct TurnSeconds
{
  std::array<double, N> Total{};
  std::array<double, N> Median{};
};

/// As TimeInTurn, also keeping every turn's time of each piece, for pieces that do the same work every turn. The
/// median turn stands for all: on a loaded machine a turn that a preemption or an interrupt caught is an outlier
/// that moves the total by whatever the other process took, not by the piece, while the pieces still alternate
/// turn by turn, so every piece sees the same machine state.
template<class... Work>
TurnSeconds<sizeof...(Work)> TimeInTurnSteady(benchmark::State& state, Work&&... work)
{
  using Clock = std::chrono::steady_clock;
  constexpr std::size_t N = sizeof...(Work);
  TurnSeconds<N> result;
  std::array<std::vector<float>, N> turns; // nanoseconds; kept outside the timed spans
  for (auto _ : state)
  {
    std::size_t slot = 0;
    auto const timed = [&](auto& piece)
    {
      auto const start = Clock::now();
      piece();
      benchmark::ClobberMemory();
      double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
      result.Total[slot] += seconds;
      turns[slot++].push_back(float(seconds * 1e9));
    };
    (timed(work), ...);
  }
  for (std::size_t i = 0; i < N; ++i)
  {
    std::vector<float>& t = turns[i];
    if (t.empty())
      continue;
    std::nth_element(t.begin(), t.begin() + std::ptrdiff_t(t.size() / 2), t.end());
    result.Median[i] = double(t[t.size() / 2]) * 1e-9 * double(t.size());
  }
  return result;
}

/// Sets `counter` and `referenceCounter` to the time per one of `count` items (seconds × `scale`: 1e6 for µs, 1e9
/// for ns) and "ratio" to reference time / ours, so a ratio of at least 1 means ours is as fast.
inline void ReportTimeBeside(benchmark::State& state, std::string const& counter, double ours,
                             std::string const& referenceCounter, double reference, double count, double scale)
{
  state.counters[counter] = ours / count * scale;
  state.counters[referenceCounter] = reference / count * scale;
  state.counters["ratio"] = reference / ours;
}

/// Sets `counter` and `referenceCounter` to `amount` / seconds (a rate) and "ratio" to reference time / ours.
inline void ReportRateBeside(benchmark::State& state, std::string const& counter, double ours,
                             std::string const& referenceCounter, double reference, double amount)
{
  state.counters[counter] = amount / ours;
  state.counters[referenceCounter] = amount / reference;
  state.counters["ratio"] = reference / ours;
}
