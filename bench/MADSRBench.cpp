// The ADSR envelope per block and voice (GetT with a 256-sample block, tremolo on) beside a plain loop that looks up
// the same envelope points linearly, in the same run; Start and Stop with and without a voice of its own (the voiced
// form modulates its settings through a host-parameter stub and builds the voice's curve in its own computer), and a
// tempo change with its rebuild (the audio thread's retime of the shared curve and the main-thread build), each
// beside its floor in plain code. "allocations" counts heap allocations per iteration after set-up (0 expected). The
// rows *BesidePlain time ours and the floor in turn in one benchmark and print "ratio" (floor time ÷ ours) beside
// "goal" (GetT 0.5; Start/Stop and the tempo change have none beyond doing no rebuild or copy of an unchanged
// envelope, and no lock or allocation).

#include "audio/generators/MADSR.h"
#include "MReferenceTiming.h"
#include "support/MAllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
  struct Point
  {
    double x, y;
  };

  // The reference: a linear search over the breakpoints and a straight interpolation per block.
  double PlainLookup(std::vector<Point> const& p, double x) noexcept
  {
    std::size_t i = 1;
    while (i < p.size() && x >= p[i].x)
      ++i;
    if (i >= p.size())
      return p.back().y;
    Point const a = p[i - 1], b = p[i];
    return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
  }

  class Host : public MADSRHostParameters
  {
  public:
    MADSR::ParameterSet Values;
    double GetProcessingValue(int i) const noexcept override { return Values[i]; }
    double GetMinimum(int) const noexcept override { return 0.0; }
    double GetMaximum(int) const noexcept override { return 10.0; }
    double ConvertRatio(int, double r) const noexcept override { return r; }
    double ConvertRatioBack(int, double r) const noexcept override { return r; }
    bool IsModulationActive(int i) const noexcept override { return i == MADSR::AttackIndex; }
    double GetModulationValue(int, double r, MVoiceInfo const&) const noexcept override { return r * 1.5; }
  };

  struct SetUp
  {
    MADSR adsr;
    MADSR::State state;
    SetUp()
    {
      adsr.EditedParameters.Tremolo = 0.2;
      adsr.ProcessingParameters = adsr.EditedParameters;
      adsr.SetSampleRate(48000.0);
      adsr.Initialize();
      state.Reserve();
    }
  };

  void Report(benchmark::State& s, long long allocations, long long n)
  {
    s.counters["allocations"] = n ? double(allocations) / double(n) : 0.0;
  }

  void BM_GetT(benchmark::State& s)
  {
    SetUp u;
    long long allocations = 0, n = 0;
    for (auto _ : s)
    {
      u.adsr.Start(u.state, 0.0);
      MAllocationCounter counter;
      for (int b = 0; b < 32; ++b)
        benchmark::DoNotOptimize(u.adsr.GetT(u.state, 256.0));
      allocations += counter.GetCount();
      ++n;
    }
    Report(s, allocations, n);
    s.SetItemsProcessed(s.iterations() * 32);
  }

  void BM_PlainLookup(benchmark::State& s)
  {
    SetUp u;
    std::vector<Point> points;
    for (int i = 0; i < u.adsr.SharedEnvelope.GetCount(); ++i)
      points.push_back({u.adsr.SharedEnvelope.GetPoint(i).x, u.adsr.SharedEnvelope.GetPoint(i).y});
    for (auto _ : s)
    {
      double x = 0.0;
      for (int b = 0; b < 32; ++b, x += 256.0)
        benchmark::DoNotOptimize(PlainLookup(points, x < 960.0 ? x : 960.0));
    }
    s.SetItemsProcessed(s.iterations() * 32);
  }

  void BM_StartStop(benchmark::State& s, bool voiced)
  {
    SetUp u;
    Host host;
    if (voiced)
      u.adsr.HostParameters = &host;
    MVoiceInfo voice;
    u.adsr.Start(u.state, 0.0, voiced ? &voice : nullptr); // first voiced build sizes the voice envelope
    long long allocations = 0, n = 0;
    for (auto _ : s)
    {
      MAllocationCounter counter;
      u.adsr.Start(u.state, 0.0, voiced ? &voice : nullptr);
      u.adsr.Stop(u.state, 0.0, 1, voiced ? &voice : nullptr);
      allocations += counter.GetCount();
      ++n;
    }
    Report(s, allocations, n);
  }

  void BM_SetTempoAndRebuild(benchmark::State& s)
  {
    SetUp u;
    long long allocations = 0, n = 0;
    for (auto _ : s)
    {
      MAllocationCounter counter;
      u.adsr.SetTempo(u.adsr.SharedState, 120.0);
      u.adsr.Initialize();
      allocations += counter.GetCount();
      ++n;
    }
    Report(s, allocations, n);
  }

  // The floors of Start/Stop and of the rebuild in plain code: the stage ends copied into a voice's state and the
  // release level looked up; the stage ends computed from the times, the breakpoints written and the tremolo's
  // phase increment.
  struct PlainStages
  {
    double delayEnd, attackEnd, holdEnd, decayEnd, releaseStart, releaseEnd, fadeIn, fadeOut, phaseIncrement;
  };

  /// The plain floor of a rebuild: six stage ends and the tremolo step from the settings, in straight code.
  void PlainStagePoints(std::vector<Point>& points, double rate, double beat, double attack, double hold, double decay,
                        double sustain, double release, double tremoloRate)
  {
    PlainStages stages{};
    stages.attackEnd = attack * rate;
    stages.holdEnd = stages.attackEnd + hold * rate;
    stages.decayEnd = stages.holdEnd + decay * rate;
    stages.releaseStart = stages.decayEnd + 0.05 * rate;
    stages.releaseEnd = stages.releaseStart + release * rate * beat * 2.0;
    stages.phaseIncrement = std::exp(tremoloRate * 2.302585092994046) / rate;
    points[0] = {0.0, 0.0};
    points[1] = {stages.attackEnd, 1.0};
    points[2] = {stages.holdEnd, 1.0};
    points[3] = {stages.decayEnd, sustain};
    points[4] = {stages.releaseStart, sustain};
    points[5] = {stages.releaseEnd, 0.0};
    benchmark::DoNotOptimize(points.data());
    benchmark::DoNotOptimize(stages.phaseIncrement);
  }

  void BM_PlainStartStop(benchmark::State& s)
  {
    SetUp u;
    std::vector<Point> points;
    for (int i = 0; i < u.adsr.SharedEnvelope.GetCount(); ++i)
      points.push_back({u.adsr.SharedEnvelope.GetPoint(i).x, u.adsr.SharedEnvelope.GetPoint(i).y});
    PlainStages const shared{0.0, 480.0, 480.0, 960.0, 1200.0, 4800.0, 1.0, 1.0, 1e-4};
    PlainStages voice{};
    double position = 0.0, level = 0.0;
    for (auto _ : s)
    {
      benchmark::DoNotOptimize(&shared);
      voice = shared;
      position = 0.0;
      level = PlainLookup(points, position);
      benchmark::DoNotOptimize(&voice);
      benchmark::DoNotOptimize(level);
    }
  }

  void BM_PlainRebuild(benchmark::State& s)
  {
    double const rate = 48000.0, tempo = 120.0;
    double attack = 0.01, hold = 0.0, decay = 0.2, sustain = 0.6, release = 0.3, tremoloRate = 0.5;
    std::vector<Point> points(6);
    for (auto _ : s)
    {
      for (double* input : {&attack, &hold, &decay, &sustain, &release, &tremoloRate})
        benchmark::DoNotOptimize(*input);
      double const beat = 60.0 / tempo;
      PlainStagePoints(points, rate, beat, attack, hold, decay, sustain, release, tremoloRate);
    }
  }
} // namespace

BENCHMARK(BM_GetT);
BENCHMARK(BM_PlainLookup);
BENCHMARK_CAPTURE(BM_StartStop, shared, false);
BENCHMARK_CAPTURE(BM_StartStop, voiced, true);
BENCHMARK(BM_PlainStartStop);
BENCHMARK(BM_SetTempoAndRebuild);
BENCHMARK(BM_PlainRebuild);
namespace
{
  std::vector<Point> SharedPoints(MADSR& adsr)
  {
    std::vector<Point> points;
    for (int i = 0; i < adsr.SharedEnvelope.GetCount(); ++i)
      points.push_back({adsr.SharedEnvelope.GetPoint(i).x, adsr.SharedEnvelope.GetPoint(i).y});
    return points;
  }

  void GetTBesidePlain(benchmark::State& s)
  {
    SetUp u;
    std::vector<Point> const points = SharedPoints(u.adsr);
    auto const seconds = MBench::TimeInTurnSteady(
      s,
      [&] {
        for (int b = 0; b < 32; ++b)
          benchmark::DoNotOptimize(u.adsr.GetT(u.state, 256.0));
      },
      [&] { u.adsr.Start(u.state, 0.0); },
      [&] {
        double x = 0.0;
        for (int b = 0; b < 32; ++b, x += 256.0)
          benchmark::DoNotOptimize(PlainLookup(points, x < 960.0 ? x : 960.0));
      },
      [] {});
    // "ratio" is of the median batches of turns (an interrupt or a preemption caught in a batch is not the
    // envelope's), "ratio_total" of the plain sums. A turn is a few hundred ns, so the clock's own cost inside
    // every timed span (the empty piece, "clock_ns") is a tenth of it and pulls the ratio towards 1:
    // "ratio_less_clock" takes it out of both sides.
    MBench::ReportSteadyBeside(s, seconds, 0, "ours_ns", 2, "plain_ns", 32, 0.5);
    double const ours = seconds.Median[0], plain = seconds.Median[2], clock = seconds.Median[3];
    s.counters["clock_ns"] = s.iterations() > 0 ? clock / double(s.iterations()) * 1e9 : 0.0;
    if (ours > clock)
      s.counters["ratio_less_clock"] = (plain - clock) / (ours - clock);
  }

  // 0 shared, 1 voiced (modulated settings, the voice's own curve built); 64 pairs a turn, so the clock's own
  // cost stays out of the figure.
  constexpr int Repeats = 64;

  void StartStopBesidePlain(benchmark::State& s)
  {
    SetUp u;
    Host host;
    bool const voiced = s.range(0) == 1;
    if (voiced)
      u.adsr.HostParameters = &host;
    MVoiceInfo voice;
    u.adsr.Start(u.state, 0.0, voiced ? &voice : nullptr);
    std::vector<Point> const points = SharedPoints(u.adsr);
    PlainStages const shared{0.0, 480.0, 480.0, 960.0, 1200.0, 4800.0, 1.0, 1.0, 1e-4};
    PlainStages copy{};
    auto const [ours, plain] = MBench::TimeInTurn(
      s,
      [&] {
        for (int r = 0; r < Repeats; ++r)
        {
          u.adsr.Start(u.state, 0.0, voiced ? &voice : nullptr);
          u.adsr.Stop(u.state, 0.0, 1, voiced ? &voice : nullptr);
        }
      },
      [&] {
        for (int r = 0; r < Repeats; ++r)
        {
          benchmark::DoNotOptimize(&shared);
          copy = shared;
          double const level = PlainLookup(points, 0.0);
          benchmark::DoNotOptimize(&copy);
          benchmark::DoNotOptimize(level);
        }
      });
    MBench::ReportBeside(s, "ours_ns", ours, "plain_ns", plain, Repeats, 0);
  }

  // A host tempo change with the stage times snapped, as the audio thread sees it (the stage ends re-snapped and
  // the shared curve's positions scaled, or the curve rebuilt in place when the stages do not scale alike),
  // alternating two tempos, beside the plain rebuild of the stage ends and breakpoints; the main-thread
  // build (Initialize) at the same tempos beside them. "allocations" counts the audio-thread calls only.
  void TempoChangeBesidePlain(benchmark::State& s)
  {
    SetUp u;
    u.adsr.ADSRTempoSync = MADSRTempoSync::Straight;
    u.adsr.Initialize();
    SetUp built;
    built.adsr.ADSRTempoSync = MADSRTempoSync::Straight;
    built.adsr.Initialize();
    double attack = 0.01, hold = 0.0, decay = 0.2, sustain = 0.6, release = 0.3, tremoloRate = 0.5;
    std::vector<Point> points(6);
    long long allocations = 0, calls = 0;
    int turn = 0;
    auto const [ours, build, plain] = MBench::TimeInTurn(
      s,
      [&] {
        MAllocationCounter counter;
        for (int r = 0; r < Repeats; ++r, ++turn)
          u.adsr.SetTempo(u.adsr.SharedState, (turn & 1) != 0 ? 121.0 : 120.0);
        allocations += counter.GetCount();
        calls += Repeats;
      },
      [&] {
        for (int r = 0; r < Repeats; ++r, ++turn)
        {
          built.adsr.Tempo = (turn & 1) != 0 ? 121.0 : 120.0;
          built.adsr.Initialize();
        }
      },
      [&] {
        for (int r = 0; r < Repeats; ++r, ++turn)
        {
          for (double* input : {&attack, &hold, &decay, &sustain, &release, &tremoloRate})
            benchmark::DoNotOptimize(*input);
          double const beat = 60.0 / ((turn & 1) != 0 ? 121.0 : 120.0);
          PlainStagePoints(points, 48000.0, beat, attack, hold, decay, sustain, release, tremoloRate);
        }
      });
    MBench::ReportBeside(s, "ours_ns", ours, "plain_ns", plain, Repeats, 0);
    s.counters["build_ns"] = build / (double(s.iterations()) * Repeats) * 1e9;
    s.counters["allocations"] = calls > 0 ? double(allocations) / double(calls) : 0.0;
  }
} // namespace

BENCHMARK(GetTBesidePlain);
BENCHMARK(StartStopBesidePlain)->Arg(0)->Arg(1);
BENCHMARK(TempoChangeBesidePlain);
BENCHMARK_MAIN();
