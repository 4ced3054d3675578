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

/// Each piece's seconds from TimeInTurnSteady: the plain total over every turn and the median batch's mean turn
/// times the turns.
template<std::size_t N>
struct TurnSeconds
{
  std::array<double, N> Total{};
  std::array<double, N> Median{};
};

/// As TimeInTurn, for pieces that do the same work every turn, also answering each piece's median: the turns are
/// cut into batches of at least 50 µs (the same turns for every piece) and a batch's mean turn stands for it. On a
/// loaded machine a batch that a preemption caught is an outlier that moves the total by whatever the other process
/// took, not by the piece, while the pieces still alternate turn by turn, so every piece sees the same machine
/// state. Batches, not single turns: the clock moves in steps of about 10 ns, a few percent of a short turn.
template<class... Work>
TurnSeconds<sizeof...(Work)> TimeInTurnSteady(benchmark::State& state, Work&&... work)
{
  using Clock = std::chrono::steady_clock;
  constexpr std::size_t N = sizeof...(Work);
  constexpr double BatchSeconds = 50e-6;
  TurnSeconds<N> result;
  std::array<double, N> batch{};
  std::array<std::vector<double>, N> means; // each batch's mean turn; kept outside the timed spans
  double batchSeconds = 0;
  long long batchTurns = 0, turns = 0;
  auto const close = [&]
  {
    for (std::size_t i = 0; i < N; ++i)
    {
      means[i].push_back(batch[i] / double(batchTurns));
      batch[i] = 0;
    }
    batchSeconds = 0;
    batchTurns = 0;
  };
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
      batch[slot++] += seconds;
      batchSeconds += seconds;
    };
    (timed(work), ...);
    ++turns;
    ++batchTurns;
    if (batchSeconds >= BatchSeconds)
      close();
  }
  if (batchTurns > 0)
    close();
  for (std::size_t i = 0; i < N; ++i)
  {
    std::vector<double>& m = means[i];
    if (m.empty())
      continue;
    std::nth_element(m.begin(), m.begin() + std::ptrdiff_t(m.size() / 2), m.end());
    result.Median[i] = m[m.size() / 2] * double(turns);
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
