// A multi-parameter driving eight targets (busy flag, processing and set locks, range mapping, the targets' edited
// and processing writes, the deferred editor event) beside the same range mapping written into eight doubles, in the
// same run.
#include "parameters/MParameterDouble.h"
#include "plugin/MAudioPlugin.h"

#include <benchmark/benchmark.h>

#include <memory>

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
}

BENCHMARK(BM_MultiParameterProcess);
BENCHMARK(BM_MultiParameterPlainMapping);
