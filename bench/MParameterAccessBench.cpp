// Audio-path costs of controller targets: one target mapped through its expression (spin lock, variable refresh,
// tree) and range, beside the same arithmetic written inline; and a range proxy forwarding a read (two atomic
// compare-and-swaps and the set's lock around a virtual call) beside the direct virtual call, in the same run.
#include "parameters/MParameterDouble.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/control/MParamLock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace
{
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("BenchAccess", ""))
    {
      depth.SetD(this, "Depth", "Depth", "");
      depth.Value.SetValue(0.5);
      InitializePlugin();
    }
    MParameterDoubleT<MValuePercents> depth;
  };

  struct Fixture
  {
    Fixture()
    {
      // The first plug-in of a process loads the configuration switches: load them before overriding one.
      MAudioPlugin::LoadGlobalConfigurationOnce();
      std::uint8_t const previous = MAudioPluginBase::AutomationCompatibilityMode.exchange(1);
      plugin = std::make_unique<Plugin>();
      MAudioPluginBase::AutomationCompatibilityMode.store(previous);
      auto& lock = *plugin->ParamLock;
      auto* first = new MAudioPlugin::MParamLockParameter(plugin.get());
      first->ParameterName = MStringT<60>("Depth");
      first->UpdateParameterAssociation();
      lock.AddTarget(first);
      auto* second = new MAudioPlugin::MParamLockParameter(plugin.get());
      second->Value.SetEditedAndProcessing(0.2);
      second->MaxValue.SetEditedAndProcessing(0.9);
      second->ParameterExpressionEnabled = true;
      second->ParameterExpression = MStringT<60>("x * p1 + 0.1");
      second->ParseParameterExpression(MStringT<60>(), 0);
      lock.AddTarget(second);
    }
    std::unique_ptr<Plugin> plugin;
  };

  Fixture& Shared()
  {
    static Fixture fixture;
    return fixture;
  }

  void BM_TargetEvaluation(benchmark::State& state)
  {
    auto& lock = *Shared().plugin->ParamLock;
    double u = 0.0;
    for (auto _ : state)
    {
      MLockerT<1> hold(lock.GetLock());
      benchmark::DoNotOptimize(lock.MapTarget(1, u, true));
      u = u >= 1.0 ? 0.0 : u + 0.001;
    }
  }

  /// The same mapping with the expression and the range mode written out.
  [[gnu::noinline]] double Inlined(double u, double p1, double start, double end) noexcept
  {
    double x = std::clamp(u * p1 + 0.1, 0.0, 1.0);
    double h = 0.5 * (2.0 * x - 1.0) + 0.5;
    return std::clamp(start + h * (end - start), 0.0, 1.0);
  }

  void BM_TargetEvaluationInlined(benchmark::State& state)
  {
    auto& plugin = *Shared().plugin;
    double u = 0.0;
    for (auto _ : state)
    {
      benchmark::DoNotOptimize(Inlined(u, plugin.depth.GetParameterEdited(), 0.2, 0.9));
      u = u >= 1.0 ? 0.0 : u + 0.001;
    }
  }

  void BM_ProxyForward(benchmark::State& state)
  {
    MParameter* proxy = Shared().plugin->ParamLock->GetRangeProxy(1, 0);
    for (auto _ : state)
      benchmark::DoNotOptimize(proxy->GetParameterEdited());
  }

  void BM_DirectVirtualCall(benchmark::State& state)
  {
    MParameter* target = &Shared().plugin->ParamLock->GetTarget(1).Value;
    for (auto _ : state)
    {
      benchmark::DoNotOptimize(target);
      benchmark::DoNotOptimize(target->GetParameterEdited());
    }
  }
} // namespace

BENCHMARK(BM_TargetEvaluation);
BENCHMARK(BM_TargetEvaluationInlined);
BENCHMARK(BM_ProxyForward);
BENCHMARK(BM_DirectVirtualCall);
