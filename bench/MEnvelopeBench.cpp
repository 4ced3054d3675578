// Envelope evaluation and building. GetIncreasing<float> and GetByIndices<float> over envelopes of 2, 8 and 64
// segments, each beside a scalar loop of Get over the same positions in the same run (values/s, items_per_second);
// Initialize on an unchanged envelope (a counter compare, expected well under 1 µs); a rebuild of a 32-point
// envelope with smoothing at every point, in full and after a one-point edit; each beside its floor in plain code
// (one compare, the segments' coefficients from the same points). The rows *BesidePlain time both in turn in one benchmark and print "ratio"
// (floor time ÷ ours) beside "goal" (an unchanged Initialize as cheap as a counter compare, 2 ns; no ratio is set for
// the rebuild).
#include "MReferenceTiming.h"
#include "audio/envelopes/MEnvelopeComputer.h"
#include "kernel/threads/MRWLock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
  constexpr int Block = 4096;

  void MakeEnvelope(MEnvelope& e, int segments, bool smooth)
  {
    e.Points.Clear();
    std::mt19937 random(11);
    std::uniform_real_distribution<double> level(0.0, 1.0);
    for (int i = 0; i <= segments; ++i)
    {
      auto* p = new MEnvelopeItem(double(i) / segments, level(random), 0.0);
      // A mix of the usual kinds: lines, fourth-order and exponential curves, a few periodic segments.
      int const kinds[] = {MEnvelopeItemType::Mode2, MEnvelopeItemType::Mode3, MEnvelopeItemType::Mode2,
                           MEnvelopeItemType::Sines, MEnvelopeItemType::Mode1, MEnvelopeItemType::Stairs};
      p->Type = kinds[i % 6];
      p->c = (i % 3 == 0) ? 0.0 : 0.4;
      if (smooth)
        p->SmoothX1 = 0.5;
      e.Points.Add(p);
    }
    e.Bump();
  }

  void Increasing(benchmark::State& state)
  {
    MEnvelope e;
    MakeEnvelope(e, int(state.range(0)), false);
    MEnvelopeComputer c(e);
    std::vector<float> out(Block);
    for (auto _ : state)
    {
      c.GetIncreasing(out.data(), 0.0, 1.0 / Block, Block);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Block);
  }

  void IncreasingScalarGet(benchmark::State& state)
  {
    MEnvelope e;
    MakeEnvelope(e, int(state.range(0)), false);
    MEnvelopeComputer c(e);
    std::vector<float> out(Block);
    for (auto _ : state)
    {
      c.Initialize(e, 0, 0); // resets the cursor only
      for (int i = 0; i < Block; ++i)
        out[std::size_t(i)] = float(c.Get(double(i) / Block));
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Block);
  }

  std::vector<float> Positions()
  {
    std::vector<float> x(Block);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> where(0.0f, 1.0f);
    for (auto& v : x)
      v = where(random);
    std::sort(x.begin(), x.end()); // nearly the usual case: modulated but mostly increasing positions
    for (int i = 0; i + 8 < Block; i += 64)
      std::swap(x[std::size_t(i)], x[std::size_t(i + 8)]);
    return x;
  }

  void ByIndices(benchmark::State& state)
  {
    MEnvelope e;
    MakeEnvelope(e, int(state.range(0)), false);
    MEnvelopeComputer c(e);
    std::vector<float> x = Positions();
    std::vector<float> out(Block);
    for (auto _ : state)
    {
      c.GetByIndices(out.data(), x.data(), Block);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Block);
  }

  void ByIndicesScalarGet(benchmark::State& state)
  {
    MEnvelope e;
    MakeEnvelope(e, int(state.range(0)), false);
    MEnvelopeComputer c(e);
    std::vector<float> x = Positions();
    std::vector<float> out(Block);
    for (auto _ : state)
    {
      for (int i = 0; i < Block; ++i)
        out[std::size_t(i)] = float(c.GetTwoWay(double(x[std::size_t(i)])));
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Block);
  }

  void InitializeUnchanged(benchmark::State& state)
  {
    MEnvelope e;
    MakeEnvelope(e, 32, true);
    MEnvelopeComputer c(e);
    long long rebuilt = 0;
    for (auto _ : state)
    {
      bool built = c.Initialize(e, 0, 0);
      benchmark::DoNotOptimize(built);
      rebuilt += built ? 1 : 0;
    }
    state.counters["rebuilds"] = double(rebuilt);
  }

  void RebuildSmoothed32(benchmark::State& state)
  {
    MEnvelope e;
    MakeEnvelope(e, 31, true);
    MEnvelopeComputer c;
    c.Reserve(32);
    for (auto _ : state)
      benchmark::DoNotOptimize(c.Initialize(e, 0, 1));
  }
}

namespace
{
  // The floors of the two settings paths in plain code: one compare of a change counter, and a rebuild of 32
  // segments' coefficients (the slope and its inverse, an exponential curvature, Hermite tangents smoothing every
  // point) from the same points.
  void PlainCounterCompare(benchmark::State& state)
  {
    MEnvelope e;
    MakeEnvelope(e, 32, true);
    unsigned stamp = 1;
    unsigned current = 1;
    for (auto _ : state)
    {
      benchmark::DoNotOptimize(current);
      bool built = current != stamp;
      benchmark::DoNotOptimize(built);
    }
  }

  /// The plain loop a rebuild is measured against: the segments of an envelope's points (slope, inverse width,
  /// curvature, end tangents) from copies of its coordinates.
  struct PlainSegments
  {
    explicit PlainSegments(MEnvelope const& e)
    {
      for (int i = 0; i < e.GetCount(); ++i)
      {
        x.push_back(e.GetPoint(i).x);
        y.push_back(e.GetPoint(i).y);
        c.push_back(e.GetPoint(i).c);
      }
      segments.resize(x.size() - 1);
    }
    void Build()
    {
      for (std::size_t i = 0; i + 1 < x.size(); ++i)
      {
        double const dx = x[i + 1] - x[i];
        double const inverse = dx > 0.0 ? 1.0 / dx : 0.0;
        double const slope = (y[i + 1] - y[i]) * inverse;
        double const before = i > 0 ? (y[i] - y[i - 1]) / std::max(x[i] - x[i - 1], 1e-12) : slope;
        double const after = i + 2 < x.size() ? (y[i + 2] - y[i + 1]) / std::max(x[i + 2] - x[i + 1], 1e-12) : slope;
        segments[i] = {slope, inverse, std::exp(4.0 * c[i]), 0.5 * (before + slope), 0.5 * (slope + after)};
      }
      benchmark::DoNotOptimize(segments.data());
    }

    struct Segment
    {
      double slope, inverse, curvature, t0, t1;
    };
    std::vector<double> x, y, c;
    std::vector<Segment> segments;
  };

  void PlainRebuild32(benchmark::State& state)
  {
    MEnvelope e;
    MakeEnvelope(e, 31, true);
    PlainSegments plain(e);
    for (auto _ : state)
    {
      plain.Build();
      benchmark::ClobberMemory();
    }
  }
} // namespace

BENCHMARK(Increasing)->Arg(2)->Arg(8)->Arg(64);
BENCHMARK(IncreasingScalarGet)->Arg(2)->Arg(8)->Arg(64);
BENCHMARK(ByIndices)->Arg(2)->Arg(8)->Arg(64);
BENCHMARK(ByIndicesScalarGet)->Arg(2)->Arg(8)->Arg(64);
BENCHMARK(InitializeUnchanged);
BENCHMARK(RebuildSmoothed32);
BENCHMARK(PlainCounterCompare);
BENCHMARK(PlainRebuild32);

namespace
{
  constexpr int Repeats = 256; // calls a turn, so the clock's own cost stays out of the figures

  void InitializeUnchangedBesidePlain(benchmark::State& state)
  {
    MRWLock lock; // as the owners give it: an unchanged Initialize must not enter it
    MEnvelope e;
    e.Lock = &lock;
    MakeEnvelope(e, 32, true);
    MEnvelopeComputer c(e);
    unsigned stamp = 1, current = 1;
    long long rebuilt = 0;
    auto const [ours, plain] = MBench::TimeInTurn(
      state,
      [&] {
        for (int r = 0; r < Repeats; ++r)
          rebuilt += c.Initialize(e, 0, 0) ? 1 : 0;
      },
      [&] {
        for (int r = 0; r < Repeats; ++r)
        {
          benchmark::DoNotOptimize(current);
          bool built = current != stamp;
          benchmark::DoNotOptimize(built);
        }
      });
    MBench::ReportBeside(state, "ours_ns", ours, "compare_ns", plain, Repeats, 0);
    state.counters["goal_ns"] = 2;
    state.counters["rebuilds"] = double(rebuilt);
  }

  void RebuildBesidePlain(benchmark::State& state)
  {
    MEnvelope e;
    MakeEnvelope(e, 31, true);
    MEnvelopeComputer c;
    c.Reserve(32);
    PlainSegments segments(e);
    auto const [ours, plain] = MBench::TimeInTurn(
      state, [&] { benchmark::DoNotOptimize(c.Initialize(e, 0, 1)); }, [&] { segments.Build(); });
    MBench::ReportBeside(state, "ours_ns", ours, "plain_ns", plain, 1, 0);
  }

  /// An edit of one point (its y between two levels, as a drag moves it) and the Initialize that follows, beside the
  /// plain rebuild of all 32 segments. The argument is the edited point.
  void RebuildAfterEditBesidePlain(benchmark::State& state)
  {
    MEnvelope e;
    MakeEnvelope(e, 31, true);
    MEnvelopeComputer c;
    c.Reserve(32);
    c.Initialize(e, 0, 0);
    PlainSegments segments(e);
    MEnvelopeItem& point = e.GetPoint(int(state.range(0)));
    double const levels[2] = {point.y, 1.0 - point.y};
    int turn = 0;
    long long items = 0, builds = 0;
    auto const [ours, plain] = MBench::TimeInTurn(
      state,
      [&] {
        point.y = levels[turn ^= 1];
        e.Bump();
        benchmark::DoNotOptimize(c.Initialize(e, 0, 0));
        items += c.RebuiltItems;
        ++builds;
      },
      [&] { segments.Build(); });
    MBench::ReportBeside(state, "ours_ns", ours, "plain_ns", plain, 1, 0);
    state.counters["items_rebuilt"] = double(items) / double(std::max(builds, 1LL));
    state.counters["items"] = double(c.GetItemCount());
  }
} // namespace

BENCHMARK(InitializeUnchangedBesidePlain);
BENCHMARK(RebuildBesidePlain);
BENCHMARK(RebuildAfterEditBesidePlain)->Arg(0)->Arg(16)->Arg(31);
