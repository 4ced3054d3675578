// The parameters' audio path: per-sample values of continuous parameters (percent, gain, square-root volume,
// panorama, widening) at 32, 128 and 512 samples beside a plain scalar loop; the gain ramp of a parameter applied to
// two channels of 512 samples beside a plain loop; and an edit queueing its refresh on the global processor while a
// GUI thread drains it, beside the same edit with nobody draining; and setting a processing value (which marks the
// owner changed and raises OnProcessingChange at once) with 0 and 1 bound handlers, beside a bare virtual call that
// stores a double.
#include "MParameterPlain.h"
#include "parameters/MParameterGain.h"
#include "plugin/MAudioPluginBase.h"
#include "values/MValueUnits.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
  template<class P>
  void Voiced(benchmark::State& state, P& p)
  {
    int count = int(state.range(0));
    std::vector<float> out(count);
    double lo = double(p.Value.GetMinimum()), hi = double(p.Value.GetMaximum());
    p.BlockStart = lo + 0.1 * (hi - lo);
    p.BlockEnd = lo + 0.9 * (hi - lo);
    for (auto _ : state)
    {
      p.GetDVoicedModulated(MVoiceInfo(), count, out.data());
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
  }

  void BM_VoicedPercent(benchmark::State& state)
  {
    MParameterDoubleT<MValuePercents> p;
    Voiced(state, p);
  }
  void BM_VoicedGain(benchmark::State& state)
  {
    MParameterGainT<MValueGainCO> p;
    Voiced(state, p);
  }
  void BM_VoicedVolumeSqr(benchmark::State& state)
  {
    MParameterVolumeSqrT<MValueVolumeSqr> p;
    Voiced(state, p);
  }
  void BM_VoicedPanorama(benchmark::State& state)
  {
    MParameterDoubleT<MValuePanorama> p;
    Voiced(state, p);
  }
  void BM_VoicedWidening(benchmark::State& state)
  {
    MParameterDoubleT<MValueWidening> p;
    Voiced(state, p);
  }
  void BM_VoicedPlainLoop(benchmark::State& state)
  {
    int count = int(state.range(0));
    std::vector<float> out(count);
    for (auto _ : state)
    {
      ParameterPlain::LinearRamp(out.data(), count, 0.1, 0.8 / count, -1.0, 1.0);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
  }

  void BM_ProcessGain(benchmark::State& state)
  {
    MAudioPluginBase plugin{MPluginCreateParams("TestModule", "")};
    MParameterGainT<MValueGainCO> gain;
    std::vector<float> left(512, 0.5f), right(512, -0.5f);
    float* channels[] = {left.data(), right.data()};
    bool up = false;
    for (auto _ : state)
    {
      // Every block ramps: the processing value moves between -0.1 and +0.1 dB.
      *gain.Processing.Pointer = up ? 0.1 : -0.1;
      up = !up;
      plugin.ProcessGain(gain, channels, 2, 512, 1.0);
      benchmark::DoNotOptimize(left.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
  }
  void BM_ProcessGainPlainLoop(benchmark::State& state)
  {
    std::vector<float> left(512, 0.5f), right(512, -0.5f);
    bool up = false;
    for (auto _ : state)
    {
      ParameterPlain::GainRamp(left.data(), right.data(), 512, up ? -0.1 : 0.1, up ? 0.1 : -0.1);
      up = !up;
      benchmark::DoNotOptimize(left.data());
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
  }

  struct Editor : MEventTarget
  {
    std::atomic<long long> refreshes{0};
    void OnRefresh(MOnNotifyParams&) { refreshes.fetch_add(1, std::memory_order_relaxed); }
  };

  void EditLoop(benchmark::State& state, bool drain)
  {
    MParameterDoubleT<MValuePercents> p;
    Editor editor;
    p.OnEditedDeferred.Add(&editor, &Editor::OnRefresh);
    std::atomic<bool> stop{false};
    std::thread gui;
    if (drain)
      gui = std::thread([&] {
        while (!stop.load(std::memory_order_acquire))
          MEventProcessor::Global.ExecuteEvents();
      });
    double r = 0.0;
    for (auto _ : state)
    {
      r = r >= 1.0 ? 0.0 : r + 1.0 / 1024;
      benchmark::DoNotOptimize(p.SetParameterEdited(r));
    }
    stop.store(true, std::memory_order_release);
    if (gui.joinable())
      gui.join();
    MEventProcessor::Global.ExecuteEvents();
    state.counters["refreshes"] = double(editor.refreshes.load());
  }
  struct ProcessingListener : MEventTarget
  {
    long long calls = 0;
    void OnChange(MOnNotifyParams&) { ++calls; }
  };

  // Argument: the number of handlers bound to OnProcessingChange (0 or 1).
  void BM_SetParameterProcessing(benchmark::State& state)
  {
    MAudioPluginBase plugin{MPluginCreateParams("TestModule", "")};
    MParameterDoubleT<MValuePercents> p;
    p.SetD(&plugin, "Mix", "Mix", "");
    ProcessingListener listener;
    if (state.range(0) > 0)
      p.OnProcessingChange.Add(&listener, &ProcessingListener::OnChange);
    MParameter& base = p; // called as the plug-in core calls it
    double r = 0.0;
    for (auto _ : state)
    {
      r = r >= 1.0 ? 0.0 : r + 1.0 / 1024;
      base.SetParameterProcessing(r);
      benchmark::ClobberMemory();
    }
    state.counters["handlerCalls"] = double(listener.calls);
  }
  void BM_VirtualCallAndDoubleStore(benchmark::State& state)
  {
    ParameterPlain::VirtualStore& store = ParameterPlain::MakeVirtualStore();
    double r = 0.0;
    for (auto _ : state)
    {
      r = r >= 1.0 ? 0.0 : r + 1.0 / 1024;
      store.Set(r);
      benchmark::ClobberMemory();
    }
  }

  void BM_SetParameterEditedWithDrainer(benchmark::State& state) { EditLoop(state, true); }
  void BM_SetParameterEditedNoDrainer(benchmark::State& state) { EditLoop(state, false); }
}

BENCHMARK(BM_VoicedPercent)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(BM_VoicedGain)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(BM_VoicedVolumeSqr)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(BM_VoicedPanorama)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(BM_VoicedWidening)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(BM_VoicedPlainLoop)->Arg(32)->Arg(128)->Arg(512);
BENCHMARK(BM_ProcessGain);
BENCHMARK(BM_ProcessGainPlainLoop);
BENCHMARK(BM_SetParameterEditedWithDrainer);
BENCHMARK(BM_SetParameterEditedNoDrainer);
BENCHMARK(BM_SetParameterProcessing)->Arg(0)->Arg(1);
BENCHMARK(BM_VirtualCallAndDoubleStore);
