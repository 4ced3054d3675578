// Modulators at work: 4 modulators of 8 targets each, one Process per modulator and piece (pieces of 16, 64 and
// 256 samples at 48 kHz, 2 to 5 Hz, on a thread marked real-time), beside a plain -O3 loop that reads the same
// shape table and writes the same targets the same values. Reported: the mean per piece, the 99th percentile ("p99_ns")
// and the worst piece of the run ("worst_ns").

#include "MModulatorPlain.h"
#include "kernel/events/MRealtimeThread.h"
#include "plugin/MAudioPlugin.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{
  constexpr int Modulators = 4;
  constexpr int TargetsEach = 8;

  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("BenchModule", ""))
    {
      LFOCount = Modulators;
      InitializePlugin();
      SampleRate = 48000.0;
      for (int m = 0; m < Modulators; ++m)
      {
        MLFO& lfo = LFOs.GetItem(m);
        lfo.Frequency.SetEditedAndProcessing(2.0 + m);
        for (int k = 0; k < TargetsEach; ++k)
        {
          auto* target = new MPluginLFOParameter(this);
          target->ParameterName = Name(m * TargetsEach + k);
          target->UpdateParameterAssociation();
          target->Value.SetEditedAndProcessing(0.1 * k / TargetsEach);
          target->MaxValue.SetEditedAndProcessing(1.0 - 0.1 * k / TargetsEach);
          target->FullRange = 4;
          lfo.AddTarget(target);
        }
        lfo.Enabled.SetParameterEdited(1.0);
      }
    }
    static MStringT<60> Name(int i)
    {
      MStringT<60> name("Target ");
      name << (i + 1);
      return name;
    }
    void AddParameters() override
    {
      MAudioPlugin::AddParameters();
      for (int i = 0; i < Modulators * TargetsEach; ++i)
      {
        targets[i].Value.SetRange(0.0, 1.0);
        targets[i].SetD(nullptr, Name(i), Name(i), "");
        AddParameter(targets[i], MStringT<60>());
      }
    }
    MParameterDoubleT<MValuePercents, double> targets[Modulators * TargetsEach];
  };

  template<class Piece>
  void Run(benchmark::State& state, Piece&& piece)
  {
    MRealtimeThread::Scope realtime;
    // A histogram of 10 ns buckets gives the 99th percentile beside the worst piece, which on a shared machine is
    // mostly the scheduler's.
    static constexpr int Buckets = 4096;
    std::vector<long long> histogram(Buckets, 0);
    double worst = 0.0;
    long long count = 0;
    for (auto _ : state)
    {
      auto const start = std::chrono::steady_clock::now();
      piece();
      double const ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
      worst = std::max(worst, ns);
      ++histogram[std::size_t(std::min(Buckets - 1, int(ns / 10.0)))];
      ++count;
      benchmark::ClobberMemory();
    }
    long long seen = 0;
    int bucket = 0;
    while (bucket < Buckets - 1 && (seen += histogram[std::size_t(bucket)]) < count - count / 100)
      ++bucket;
    state.counters["p99_ns"] = 10.0 * (bucket + 1);
    state.counters["worst_ns"] = worst;
    state.SetItemsProcessed(state.iterations() * Modulators * TargetsEach);
  }

  void BM_ModulatorPieces(benchmark::State& state)
  {
    auto plugin = std::make_unique<Plugin>();
    int const n = int(state.range(0));
    Run(state, [&] {
      for (int m = 0; m < Modulators; ++m)
        plugin->LFOs.GetItem(m).Process(nullptr, n, 2);
    });
  }

  void BM_ModulatorPiecesPlainLoop(benchmark::State& state)
  {
    auto plugin = std::make_unique<Plugin>();
    int const n = int(state.range(0));
    ModulatorPlain::Target targets[Modulators * TargetsEach];
    double phases[Modulators] = {};
    for (int m = 0; m < Modulators; ++m)
      for (int k = 0; k < TargetsEach; ++k)
      {
        MPluginLFOParameter& t = plugin->LFOs.GetItem(m).GetTarget(k);
        targets[m * TargetsEach + k] = {t.GetTargetParameter(), 0.1 * k / TargetsEach, 1.0 - 0.1 * k / TargetsEach};
      }
    float const* table = plugin->LFOs.GetItem(0).Signal.Interpolator.Table;
    double const increment = 3.0 / 48000.0;
    Run(state, [&] {
      ModulatorPlain::Process(table, phases, increment, n, targets, Modulators, TargetsEach);
    });
  }
} // namespace

BENCHMARK(BM_ModulatorPieces)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_ModulatorPiecesPlainLoop)->Arg(16)->Arg(64)->Arg(256);
