#pragma once

// The spread of single blocks: a module bench times its calls one by one and reports the median and the worst.
//
// On a shared, loaded machine the raw worst of 10,000 single blocks is a preemption or an interrupt, not the module.
// So the same deterministic sequence of blocks runs several times, each pass from the same reset state, pinned to one
// core, and every block index keeps its least time over the passes: a block that is slow in every pass (an FFT frame,
// a regeneration, a staged write-back, a wait) stays slow, a block that one pass caught behind another process does
// not. "median_ns" and "worst_ns" are the median and the worst of those per-index times (the module's own spread);
// "worst_raw_ns" is the worst single call of the first pass as the clock saw it, printed beside them.

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace MBench
{
  struct SpreadOptions
  {
    int Count = 10000;     ///< blocks per pass
    int Repetitions = 7;   ///< passes, each from the reset state
    bool Pin = true;       ///< pin the timing thread to the core it runs on while a pass is timed
    /// While a pass is timed, run the timing thread as a host runs its audio thread: SCHED_FIFO, here one above the
    /// lowest real-time priority, where the library's deadline pool workers sit (they are started for a real-time
    /// audio thread and would otherwise preempt the ordinary thread the bench runs on, on its pinned core).
    bool RealTime = false;
    /// Untimed calls of the block (index 0, nothing prepared) after the pin and before each pass's timed blocks: for
    /// benches without a reset, so the first timed block does not pay for the caches the bookkeeping between passes
    /// took.
    int WarmUp = 0;
    /// Above 0: each timed block starts this many ns after the one before (or at once when that one ran longer),
    /// as a host's audio thread waits for its device; 0: back to back. The timing thread spins in between, so that
    /// its core's caches and clock stay as they are back to back and only other threads (a pool's workers) gain
    /// the time.
    double PeriodNs = 0;
    /// Above 0: MeasureSpreadInTurn alternates the two sides every this many blocks within each pass rather than
    /// pass by pass (see there). Both sides then run on one core at the first side's Pin and RealTime.
    int InTurnChunk = 0;
    /// With InTurnChunk: called (untimed) after each run of this side's blocks.
    std::function<void()> AfterRun;
  };

  struct SpreadFigures
  {
    std::vector<double> Least; ///< per block index, the least ns over the passes
    std::vector<double> First; ///< per block index, the first pass's ns
    double Median = 0;         ///< median of Least
    double Worst = 0;          ///< worst of Least: the module's own worst block
    int WorstIndex = 0;        ///< the block index of Worst
    double RawMedian = 0;      ///< median of the first pass
    double RawWorst = 0;       ///< worst single call of the first pass
    double RawWorstAll = 0;    ///< worst single call of every pass
    long long Allocations = 0; ///< what the counter saw over the first pass's blocks
    int Cpu = -1;              ///< the core the passes were pinned to, -1 when not pinned
    bool RealTime = false;     ///< whether the passes ran at a real-time priority
  };

  /// A counter that counts nothing, for benches that do not count allocations.
  struct NoCounter
  {
    long long GetCount() const { return 0; }
  };

  namespace Detail
  {
    /// Pins the calling thread to the core it runs on while it lives, then gives back the old mask.
    class PinToCurrentCore
    {
    public:
      explicit PinToCurrentCore(bool pin)
      {
        if (!pin || pthread_getaffinity_np(pthread_self(), sizeof(Old), &Old) != 0)
          return;
        int const cpu = sched_getcpu();
        if (cpu < 0)
          return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (pthread_setaffinity_np(pthread_self(), sizeof(one), &one) == 0)
          Cpu = cpu;
      }
      ~PinToCurrentCore()
      {
        if (Cpu >= 0)
          pthread_setaffinity_np(pthread_self(), sizeof(Old), &Old);
      }
      PinToCurrentCore(PinToCurrentCore const&) = delete;
      PinToCurrentCore& operator=(PinToCurrentCore const&) = delete;
      int Cpu = -1;

    private:
      cpu_set_t Old{};
    };

    /// Gives the calling thread SCHED_FIFO one above the lowest priority while it lives, then its old scheduling.
    class RealTimeScope
    {
    public:
      explicit RealTimeScope(bool realTime)
      {
        if (!realTime || pthread_getschedparam(pthread_self(), &OldPolicy, &OldParameters) != 0)
          return;
        sched_param p{};
        p.sched_priority = sched_get_priority_min(SCHED_FIFO) + 1;
        Active = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
      }
      ~RealTimeScope()
      {
        if (Active)
          pthread_setschedparam(pthread_self(), OldPolicy, &OldParameters);
      }
      RealTimeScope(RealTimeScope const&) = delete;
      RealTimeScope& operator=(RealTimeScope const&) = delete;
      bool Active = false;

    private:
      int OldPolicy = SCHED_OTHER;
      sched_param OldParameters{};
    };

    inline double MedianOf(std::vector<double> v)
    {
      if (v.empty())
        return 0;
      std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
      return v[v.size() / 2];
    }

    template<class Block>
    void Call(Block& block, int index)
    {
      if constexpr (std::is_invocable_v<Block&, int>)
        block(index);
      else
        block();
    }
  } // namespace Detail

  namespace Detail
  {
    /// The passes of one measured block: per block index the least time over the passes so far.
    class SpreadPasses
    {
    public:
      explicit SpreadPasses(SpreadOptions const& o)
          : Options(o)
          , Count(std::size_t(std::max(o.Count, 1)))
          , Times(Count)
      {
        Figures.Least.assign(Count, 0.0);
        Figures.First.assign(Count, 0.0);
      }

      /// One pass: `reset()` untimed and not pinned, then the warm-up and the timed blocks pinned to one core.
      template<class Counter, class Reset, class Prepare, class Block>
      void Run(int pass, Reset& reset, Prepare& prepare, Block& block)
      {
        reset();
        {
          PinToCurrentCore pin(Options.Pin);
          RealTimeScope realTime(Options.RealTime);
          Mark(pin, realTime);
          WarmUp(block);
          Blocks<Counter>(pass, 0, Count, prepare, block);
        }
        Close(pass);
      }

      /// The core and the priority the blocks ran at.
      void Mark(PinToCurrentCore const& pin, RealTimeScope const& realTime)
      {
        Figures.Cpu = pin.Cpu;
        Figures.RealTime = realTime.Active;
      }

      /// The untimed calls before a pass's timed blocks.
      template<class Block>
      void WarmUp(Block& block)
      {
        for (int w = 0; w < Options.WarmUp; ++w)
          Call(block, 0);
      }

      /// Times blocks [from, to) of a pass (the first pass's allocations counted).
      template<class Counter, class Prepare, class Block>
      void Blocks(int pass, std::size_t from, std::size_t to, Prepare& prepare, Block& block)
      {
        using Clock = std::chrono::steady_clock;
        auto run = [&]
        {
          auto const period = std::chrono::duration_cast<Clock::duration>(
              std::chrono::duration<double, std::nano>(Options.PeriodNs));
          auto slot = Clock::now();
          for (std::size_t i = from; i < to; ++i)
          {
            Call(prepare, int(i));
            if (Options.PeriodNs > 0)
            {
              slot = std::max(slot + period, Clock::now());
              while (Clock::now() < slot)
              {
              }
            }
            auto const start = Clock::now();
            Call(block, int(i));
            Times[i] = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
          }
        };
        if (pass == 0)
        {
          Counter counter;
          run();
          Figures.Allocations += counter.GetCount();
        }
        else
          run();
      }

      /// After every block of a pass: the least times per index.
      void Close(int pass)
      {
        for (std::size_t i = 0; i < Count; ++i)
        {
          Figures.Least[i] = pass == 0 ? Times[i] : std::min(Figures.Least[i], Times[i]);
          Figures.RawWorstAll = std::max(Figures.RawWorstAll, Times[i]);
        }
        if (pass == 0)
          Figures.First = Times;
      }

      std::size_t GetCount() const noexcept { return Count; }

      SpreadFigures Finish()
      {
        Figures.Median = MedianOf(Figures.Least);
        auto const worst = std::max_element(Figures.Least.begin(), Figures.Least.end());
        Figures.Worst = *worst;
        Figures.WorstIndex = int(worst - Figures.Least.begin());
        Figures.RawMedian = MedianOf(Figures.First);
        Figures.RawWorst = *std::max_element(Figures.First.begin(), Figures.First.end());
        return std::move(Figures);
      }

    private:
      SpreadOptions Options;
      std::size_t Count;
      std::vector<double> Times;
      SpreadFigures Figures;
    };
  } // namespace Detail

  /// Runs `o.Count` blocks (`block(index)` or `block()`) `o.Repetitions` times, calling `reset()` (untimed, not
  /// pinned, so threads it starts are free to run elsewhere) before every pass and `prepare(index)` (untimed: the
  /// block's input, its parameter moves) before every block, and times every block alone. `Counter` is constructed
  /// around the first pass's blocks (e.g. MAllocationCounter); the resets are outside it.
  template<class Counter = NoCounter, class Reset, class Prepare, class Block>
  SpreadFigures MeasureSpreadPrepared(Reset&& reset, Prepare&& prepare, Block&& block, SpreadOptions o = {})
  {
    Detail::SpreadPasses passes(o);
    for (int pass = 0; pass < std::max(o.Repetitions, 1); ++pass)
      passes.Run<Counter>(pass, reset, prepare, block);
    return passes.Finish();
  }

  /// Two blocks measured as MeasureSpread measures each, their passes in turn (a pass of one, then a pass of the
  /// other, the order swapped every pass), so that a change of the machine's load between them reaches both alike
  /// instead of whichever happened to be timed second. `CounterA` counts around `blockA`'s first pass.
  ///
  /// With `oA.InTurnChunk` above 0 and both sides of the same count and passes, the turns are shorter: each pass
  /// resets both, pins one core for both, and alternates runs of InTurnChunk blocks of each (the first side swapped
  /// every pass). A shared machine's slow spells last longer than a pass of a few thousand blocks, so with whole
  /// passes one side's least times may all come from slow spells while the other's do not; runs of a few
  /// milliseconds see the same spells on both sides. The run boundaries move every pass, so a block made slow by
  /// the caches the other side took is not slow at the same index in every pass.
  template<class CounterA = NoCounter, class ResetA, class BlockA, class ResetB, class BlockB>
  std::pair<SpreadFigures, SpreadFigures> MeasureSpreadInTurn(ResetA&& resetA, BlockA&& blockA, SpreadOptions oA,
                                                              ResetB&& resetB, BlockB&& blockB, SpreadOptions oB)
  {
    Detail::SpreadPasses a(oA), b(oB);
    auto const nothing = [] {};
    int const passes = std::max(std::max(oA.Repetitions, oB.Repetitions), 1);
    if (oA.InTurnChunk > 0 && oA.Count == oB.Count && oA.Repetitions == oB.Repetitions)
    {
      std::size_t const count = a.GetCount(), chunk = std::size_t(oA.InTurnChunk);
      for (int pass = 0; pass < passes; ++pass)
      {
        bool const aFirst = pass % 2 == 0;
        if (aFirst)
          resetA(), resetB();
        else
          resetB(), resetA();
        {
          Detail::PinToCurrentCore pin(oA.Pin);
          Detail::RealTimeScope realTime(oA.RealTime);
          a.Mark(pin, realTime);
          b.Mark(pin, realTime);
          // Run boundaries that differ in every pass (for up to InTurnChunk passes while 37 is prime to it).
          std::size_t const shift = std::size_t(pass) * 37 % chunk;
          for (std::size_t from = 0; from < count;)
          {
            std::size_t const to = std::min(count, from == 0 && shift > 0 ? shift : from + chunk);
            // Each side's warm-up just before its own first run, so that its first timed blocks find its caches.
            for (int k = 0; k < 2; ++k)
              if ((k == 0) == aFirst)
              {
                if (from == 0)
                  a.WarmUp(blockA);
                a.Blocks<CounterA>(pass, from, to, nothing, blockA);
                if (oA.AfterRun)
                  oA.AfterRun();
              }
              else
              {
                if (from == 0)
                  b.WarmUp(blockB);
                b.Blocks<NoCounter>(pass, from, to, nothing, blockB);
                if (oB.AfterRun)
                  oB.AfterRun();
              }
            from = to;
          }
        }
        a.Close(pass);
        b.Close(pass);
      }
      return {a.Finish(), b.Finish()};
    }
    for (int pass = 0; pass < passes; ++pass)
    {
      bool const aFirst = pass % 2 == 0;
      for (int k = 0; k < 2; ++k)
        if ((k == 0) == aFirst)
        {
          if (pass < std::max(oA.Repetitions, 1))
            a.Run<CounterA>(pass, resetA, nothing, blockA);
        }
        else if (pass < std::max(oB.Repetitions, 1))
          b.Run<NoCounter>(pass, resetB, nothing, blockB);
    }
    return {a.Finish(), b.Finish()};
  }

  /// MeasureSpreadPrepared with nothing to prepare.
  template<class Counter = NoCounter, class Reset, class Block>
  SpreadFigures MeasureSpread(Reset&& reset, Block&& block, SpreadOptions o = {})
  {
    return MeasureSpreadPrepared<Counter>(reset, [] {}, block, o);
  }

  /// The counters of `f`: prefix + "median_ns", "worst_ns" (per-index least times), "worst_over_median",
  /// "worst_raw_ns" (first pass), "raw_median_ns", "worst_block" (its index) and "spread_passes"; every time
  /// multiplied by `scale` (e.g. 1 / samples for ns per sample; the names keep "_ns").
  inline void ReportSpread(benchmark::State& state, SpreadFigures const& f, SpreadOptions o = {},
                           std::string const& prefix = "", double scale = 1.0)
  {
    state.counters[prefix + "median_ns"] = f.Median * scale;
    state.counters[prefix + "worst_ns"] = f.Worst * scale;
    state.counters[prefix + "worst_over_median"] = f.Median > 0 ? f.Worst / f.Median : 0.0;
    state.counters[prefix + "worst_raw_ns"] = f.RawWorst * scale;
    state.counters[prefix + "raw_median_ns"] = f.RawMedian * scale;
    state.counters[prefix + "worst_block"] = f.WorstIndex;
    state.counters[prefix + "blocks_over_2x"] =
        double(std::count_if(f.Least.begin(), f.Least.end(), [&](double t) { return t > 2 * f.Median; }));
    if (prefix.empty())
    {
      state.counters["spread_passes"] = std::max(o.Repetitions, 1);
      state.counters["pinned_cpu"] = f.Cpu;
      if (o.RealTime)
        state.counters["real_time"] = f.RealTime ? 1 : 0;
    }
  }

  /// The blocks `first` to `first + length - 1` as one character each: '#' above twice the median of the per-index
  /// times, '+' above 1.5 times, '.' else (a frame pattern).
  inline std::string SpreadPattern(SpreadFigures const& f, int first, int length)
  {
    std::string s;
    for (int i = first; i < first + length && i < int(f.Least.size()); ++i)
    {
      double const t = f.Least[std::size_t(i)];
      s += t > 2 * f.Median ? '#' : t > 1.5 * f.Median ? '+' : '.';
    }
    return s;
  }

  /// Median and worst of `count` blocks of `block` as above, from the state the bench left (no reset between the
  /// passes: for modules whose blocks do the same work every time).
  inline void BlockSpread(benchmark::State& state, std::function<void()> const& block, int count = 10000)
  {
    SpreadOptions o;
    o.Count = count;
    o.WarmUp = 16;
    ReportSpread(state, MeasureSpread([] {}, block, o), o);
  }

  /// The same from `reset()` before every pass, for modules whose work follows the block index (frames, staged
  /// write-backs, rebuilds): every pass then sees the same pattern.
  inline void BlockSpread(benchmark::State& state, std::function<void()> const& reset,
                          std::function<void()> const& block, int count = 10000)
  {
    SpreadOptions o;
    o.Count = count;
    ReportSpread(state, MeasureSpread(reset, block, o), o);
  }
} // namespace MBench
