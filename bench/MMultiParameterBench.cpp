// Multi-parameters writing their targets. BM_MultiParameterProcess: one Process over eight targets (busy flag,
// processing and set locks, range mapping, the targets' edited and processing writes, the deferred editor event)
// beside the same range mapping written into eight doubles. BM_MultiParameterTargets: Process over 8 and 64 targets
// in Normal mode (plain, shaped, with an expression), in Banks mode over 16 banks and as an XY pad over 8, each as
// the median nanoseconds per target and the worst single call of 10,000 (thread CPU time), beside a plain -O3 loop
// that writes the same values into the same parameters in the same run ("over_plain"; aims: Normal plain within
// 1.5 times, the XY pad within 2 times). BM_MultiParameterGlide: 32 gliding multi-parameters
// advanced block by block (64 samples), the worst block beside the plain writes of the same values.
// BM_MultiParameterRatioText: the host display path, GetRatioText in each value mode over 1,000 ratios, beside
// snprintf of the same numbers ("%.1f%%") in the same run ("over_snprintf"; aims: "Percents" within 3 times,
// "Expression" within 10 times).
#include "MMultiParameterPlain.h"
#include "kernel/events/MRealtimeThread.h"
#include "parameters/MParameterDouble.h"
#include "plugin/MAudioPlugin.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace
{
  constexpr int TargetCount = 8;

  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("BenchMulti", ""))
    {
      for (int i = 0; i < TargetCount; ++i)
      {
        MStringT<60> name("T");
        name << (i + 1);
        targets[i].SetD(this, name, name, "");
      }
      InitializePlugin();
      MMultiParameter& multi = MultiParameters.GetItem(0);
      for (int i = 0; i < TargetCount; ++i)
      {
        auto* item = new MMultiParameterItem(this);
        MStringT<60> name("T");
        name << (i + 1);
        item->ParameterName = name;
        item->UpdateParameterAssociation();
        item->FullRange = 4;
        item->Value.SetEditedAndProcessing(0.1 * i / TargetCount);
        item->MaxValue.SetEditedAndProcessing(1.0 - 0.1 * i / TargetCount);
        multi.AddTarget(item);
      }
    }
    MParameterDoubleT<MValuePercents> targets[TargetCount];
  };

  Plugin& Shared()
  {
    static auto plugin = std::make_unique<Plugin>();
    return *plugin;
  }

  void BM_MultiParameterProcess(benchmark::State& state)
  {
    MMultiParameter& multi = Shared().MultiParameters.GetItem(0);
    int i = 0;
    for (auto _ : state)
    {
      multi.Value.SetEditedAndProcessing((i++ & 63) / 63.0);
      benchmark::DoNotOptimize(multi.Process(false, true));
    }
    state.SetItemsProcessed(state.iterations() * TargetCount);
  }

  void BM_MultiParameterPlainMapping(benchmark::State& state)
  {
    double from[TargetCount], to[TargetCount], out[TargetCount];
    for (int k = 0; k < TargetCount; ++k)
    {
      from[k] = 0.1 * k / TargetCount;
      to[k] = 1.0 - from[k];
    }
    int i = 0;
    for (auto _ : state)
    {
      double const x = (i++ & 63) / 63.0;
      for (int k = 0; k < TargetCount; ++k)
        out[k] = from[k] + x * (to[k] - from[k]);
      benchmark::DoNotOptimize(out);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * TargetCount);
  }

  // ---- Process over many targets, beside the plain writes ----------------------------------------------------

  enum Kind
  {
    Plain,
    Shaped,
    Expression,
    Banks,
    XYPad,
  };
  char const* const KindNames[] = {"Normal plain", "Normal shaped", "Normal expression", "Banks 16", "XY pad 8"};

  constexpr int MaxTargets = 64;

  /// A plug-in with `count` target parameters T1.. and multi-parameter 1 driving them in the given way (multi-
  /// parameter 2 is the XY pad's Y axis).
  struct Rig : MAudioPlugin
  {
    Rig(int kind, int count) : MAudioPlugin(MPluginCreateParams("BenchMulti", "")), count(count)
    {
      for (int i = 0; i < count; ++i)
      {
        MStringT<60> name("T");
        name << (i + 1);
        targets[i].SetD(this, name, name, "");
      }
      MultiParameterCount = 33;
      InitializePlugin();
      SampleRate = 48000.0;
      MMultiParameter& multi = MultiParameters.GetItem(0);
      if (kind == Banks || kind == XYPad)
      {
        multi.Mode = MMultiParameterMode::Banks;
        multi.BankCount = kind == Banks ? 16 : 8;
        multi.XYPad4Banks = kind == XYPad;
        MultiParameters.GetItem(1).Value.SetEditedAndProcessing(0.4);
      }
      for (int i = 0; i < count; ++i)
      {
        auto* item = new MMultiParameterItem(this);
        MStringT<60> name("T");
        name << (i + 1);
        item->ParameterName = name;
        item->UpdateParameterAssociation();
        item->FullRange = 4;
        item->Value.SetEditedAndProcessing(0.1 * i / count);
        item->MaxValue.SetEditedAndProcessing(1.0 - 0.1 * i / count);
        for (int b = 0; b < 16; ++b)
          item->EditBankValues()[b] = ((b * 7 + i * 3) % 16) / 15.0;
        if (kind == Shaped)
        {
          item->ShapeEnabled = true;
          item->GetShape().Points.Clear();
          item->GetShape().AddEnvelopePoints(1.0, 0.0);
          item->GetShapeComputer().Initialize(item->GetShape(), 0, 1);
        }
        if (kind == Expression)
        {
          item->ParameterExpression = MStringT<60>("x * 0.5 + 0.25");
          item->ParameterExpressionEnabled = true;
          item->ParseParameterExpression(MStringT<60>(), 0);
        }
        multi.AddTarget(item);
      }
    }
    int count;
    MParameterDoubleT<MValuePercents> targets[MaxTargets];
  };

  /// The calling thread's CPU time: a call is not charged for the time the shared machine gave to others.
  double ThreadNanoseconds()
  {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
  }

  double WallNanoseconds()
  {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
  }

  struct Timing
  {
    double median = 0.0; ///< per call, the median of 500 batches of 20
    double worst = 0.0;  ///< the worst single call of 10,000, in thread CPU time
  };

  /// The worst single call of 10,000, in thread CPU time.
  template<class Call>
  double Worst(Call&& call)
  {
    double worst = 0.0;
    for (int i = 0; i < 10000; ++i)
    {
      double const t0 = ThreadNanoseconds();
      call(i);
      worst = std::max(worst, ThreadNanoseconds() - t0);
    }
    return worst;
  }

  struct Beside
  {
    Timing call;
    Timing reference;
    double ratio = 0.0; ///< the median over the 500 pairs of a batch's time over the next reference batch's
  };

  /// Times `call` beside `reference` in alternating batches of 20, so that a change of the shared machine's clock
  /// or load between them moves both alike and the ratio compares like with like.
  template<class Call, class Reference>
  Beside TimeBeside(Call&& call, Reference&& reference)
  {
    for (int i = 0; i < 200; ++i)
    {
      call(i);
      reference(i);
    }
    constexpr std::size_t Batches = 500;
    std::vector<double> calls(Batches), references(Batches), ratios(Batches);
    for (std::size_t b = 0; b < Batches; ++b)
    {
      double const t0 = WallNanoseconds();
      for (int i = 0; i < 20; ++i)
        call(i);
      double const t1 = WallNanoseconds();
      for (int i = 0; i < 20; ++i)
        reference(i);
      double const t2 = WallNanoseconds();
      calls[b] = (t1 - t0) / 20.0;
      references[b] = (t2 - t1) / 20.0;
      ratios[b] = references[b] > 0.0 ? calls[b] / references[b] : 0.0;
    }
    auto median = [](std::vector<double>& v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    Beside result;
    result.call = {median(calls), Worst(call)};
    result.reference = {median(references), Worst(reference)};
    result.ratio = median(ratios);
    return result;
  }

  void BM_MultiParameterTargets(benchmark::State& state)
  {
    int const kind = int(state.range(0));
    int const count = int(state.range(1));
    Rig rig(kind, count);
    MMultiParameter& multi = rig.MultiParameters.GetItem(0);
    MRealtimeThread::Scope realtime;
    // The two values the targets take in turn, read back from a run of Process.
    double const xs[2] = {0.3, 0.7};
    std::vector<double> values[2];
    std::vector<MParameter*> parameters;
    for (int i = 0; i < count; ++i)
      parameters.push_back(&rig.targets[i]);
    for (int k = 0; k < 2; ++k)
    {
      multi.Value.SetEditedAndProcessing(xs[k]);
      multi.Process(false, true);
      for (int i = 0; i < count; ++i)
        values[k].push_back(rig.targets[i].GetParameterEdited());
    }
    for (auto _ : state)
    {
      Beside const timing = TimeBeside(
          [&](int i) {
            // The input is fed with one relaxed store, as the reference writes its values: Process reads only the
            // processing value, and a whole parameter write of the input is not part of what is measured.
            multi.Value.SetProcessingValue(xs[i & 1]);
            benchmark::DoNotOptimize(multi.Process(false, true));
          },
          [&](int i) { MultiParameterPlain::WriteTargets(parameters.data(), values[i & 1].data(), count); });
      state.counters["ns_per_target"] = timing.call.median / count;
      state.counters["worst_call_ns"] = timing.call.worst;
      state.counters["plain_ns_per_target"] = timing.reference.median / count;
      state.counters["plain_worst_ns"] = timing.reference.worst;
      state.counters["over_plain"] = timing.ratio;
    }
    state.SetLabel(std::string(KindNames[kind]) + ", " + std::to_string(count) + " targets");
    rig.MultiParameters.GetItem(0).ClearParameters();
  }

  void BM_MultiParameterGlide(benchmark::State& state)
  {
    constexpr int Gliders = 32;
    constexpr int Block = 64;
    Rig rig(Plain, Gliders);
    rig.MultiParameters.GetItem(0).ClearParameters();
    std::vector<MParameter*> parameters;
    for (int m = 0; m < Gliders; ++m)
    {
      // Multi-parameter m + 1 glides target T(m + 1) over its whole range in a second.
      MMultiParameter& multi = rig.MultiParameters.GetItem(m);
      auto* item = new MPluginMultiParameterItem(&rig);
      MStringT<60> name("T");
      name << (m + 1);
      item->ParameterName = name;
      item->UpdateParameterAssociation();
      item->FullRange = 4;
      item->MaxValue.SetEditedAndProcessing(1.0);
      multi.AddTarget(item);
      multi.Speed.SetEditedAndProcessing(1.0);
      multi.Value.SetEditedAndProcessing(0.0);
      multi.Process(false, true);
      multi.Value.SetEditedAndProcessing(1.0);
      parameters.push_back(&rig.targets[m]);
    }
    MRealtimeThread::Scope realtime;
    std::vector<double> values(Gliders);
    for (auto _ : state)
    {
      int step = 0;
      Beside const timing = TimeBeside(
          [&](int) {
            for (int m = 0; m < Gliders; ++m)
            {
              MMultiParameter& multi = rig.MultiParameters.GetItem(m);
              // Back and forth, so every block glides.
              if (multi.CurrentValue >= 1.0 - 1e-9 || multi.CurrentValue <= 1e-9)
                multi.Value.SetEditedAndProcessing(multi.CurrentValue > 0.5 ? 0.0 : 1.0);
              multi.ProcessBeforeAudioProcessing(Block);
            }
          },
          [&](int) {
            double const v = (++step % 750) / 750.0;
            for (int m = 0; m < Gliders; ++m)
              values[std::size_t(m)] = v + m * 1e-6;
            MultiParameterPlain::WriteTargets(parameters.data(), values.data(), Gliders);
          });
      Timing const& glide = timing.call;
      Timing const& plain = timing.reference;
      state.counters["block_ns"] = glide.median;
      state.counters["worst_block_ns"] = glide.worst;
      state.counters["ns_per_glider"] = glide.median / Gliders;
      state.counters["plain_block_ns"] = plain.median;
      state.counters["over_plain"] = timing.ratio;
    }
    state.SetLabel("32 gliding multi-parameters, blocks of 64 at 48 kHz");
  }
}

namespace
{
  void BM_MultiParameterRatioText(benchmark::State& state)
  {
    auto const valueMode = MMultiParameterValueMode::Enum(state.range(0));
    Plugin plugin;
    MMultiParameter& m = plugin.MultiParameters.GetItem(1);
    bool const banks = valueMode >= MMultiParameterValueMode::ByBankName &&
                       valueMode <= MMultiParameterValueMode::ByBankNumberAndName;
    if (banks)
    {
      m.Mode = MMultiParameterMode::Banks;
      m.BankCount = 4;
      m.UpdateBankNames();
      char const* const names[4] = {"20 Hz", "200 Hz", "2000 Hz", "20000 Hz"};
      for (int i = 0; i < 4; ++i)
        m.BankName.GetItem(i) = MStringT<60>(names[i]);
    }
    m.ValueMode = valueMode;
    m.VMExpression = MStringT<60>("Gain {x*24-12;1} dB");
    if (valueMode == MMultiParameterValueMode::ByFirstParameter)
    {
      auto* item = new MPluginMultiParameterItem(&plugin);
      item->ParameterName = MStringT<60>("T1");
      item->UpdateParameterAssociation();
      item->FullRange = 4;
      m.AddTarget(item);
    }
    constexpr int Count = 1000;
    using Clock = std::chrono::steady_clock;
    double texts = 0.0, printed = 0.0;
    std::size_t length = 0;
    for (auto _ : state)
    {
      auto const start = Clock::now();
      for (int i = 0; i < Count; ++i)
      {
        MStringT<60> const text = m.GetRatioText(i / double(Count - 1));
        length += std::size_t(text.GetLength());
      }
      auto const middle = Clock::now();
      for (int i = 0; i < Count; ++i)
      {
        char buffer[64];
        length += std::size_t(std::snprintf(buffer, sizeof buffer, "%.1f%%", 100.0 * i / double(Count - 1)));
        benchmark::DoNotOptimize(buffer);
      }
      auto const end = Clock::now();
      texts += std::chrono::duration<double, std::nano>(middle - start).count();
      printed += std::chrono::duration<double, std::nano>(end - middle).count();
    }
    benchmark::DoNotOptimize(length);
    double const runs = double(state.iterations()) * Count;
    state.counters["ns_per_text"] = texts / runs;
    state.counters["snprintf_ns"] = printed / runs;
    state.counters["over_snprintf"] = texts / printed;
    state.SetLabel(MMultiParameterValueMode::Names[valueMode]);
  }
}

BENCHMARK(BM_MultiParameterRatioText)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MultiParameterProcess);
BENCHMARK(BM_MultiParameterPlainMapping);
BENCHMARK(BM_MultiParameterTargets)
    ->ArgsProduct({{Plain, Shaped, Expression, Banks, XYPad}, {8, 64}})
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MultiParameterGlide)->Iterations(1)->Unit(benchmark::kMicrosecond);
