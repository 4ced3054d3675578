// The routing modules per stereo sample (items: samples × 2 channels) at 64 and 512 samples: the ratio module in
// every mode with a held ratio (beside a plain -O3 blend y = a·m + b·s) and with a ratio moving every block (beside a
// plain per-sample sinf loop); the stereo conversions beside memcpy; volume and panorama beside a plain gain loop.
// Each module benchmark also reports the median and the worst of 10,000 single blocks in nanoseconds.

#include "MRoutingModulesPlain.h"
#include "modules/ratio/MRatioPlugin.h"
#include "modules/stereo/MStereoConversionPlugins.h"
#include "modules/volpan/MVolumePanoramaPlugin.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
  /// Two input buses and two output buses of n samples.
  struct Buffers
  {
    explicit Buffers(int n)
    {
      for (int c = 0; c < 4; ++c)
      {
        ch[c].resize(std::size_t(n));
        out[c].resize(std::size_t(n));
        for (int i = 0; i < n; ++i)
          ch[c][std::size_t(i)] = 0.5f * std::sin(float(i) * 0.01f * float(c + 1));
        in[c] = ch[c].data();
        outs[c] = out[c].data();
      }
    }
    std::vector<float> ch[4], out[4];
    float* in[4] = {};
    float* outs[4] = {};
  };

  template<class T>
  std::unique_ptr<T> Module(MAudioPlugin& (*creator)(MPluginCreateParams&))
  {
    MPluginCreateParams params("BenchModule", "");
    std::unique_ptr<T> module(static_cast<T*>(&creator(params)));
    module->InitializePlugin();
    module->ChannelsPerBus = 2;
    module->BaseChannelCount = 2;
    module->HostMaxBlockSize = 512;
    module->SetupBasicPlugin();
    return module;
  }

  /// Median and worst of 10,000 single calls, as counters.
  void BlockSpread(benchmark::State& state, std::function<void()> const& block)
  {
    std::vector<double> times(10000);
    for (double& t : times)
    {
      auto const start = std::chrono::steady_clock::now();
      block();
      t = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ns"] = times[times.size() / 2];
    state.counters["worst_ns"] = times.back();
  }

  void Items(benchmark::State& state, int n)
  {
    state.SetItemsProcessed(state.iterations() * 2 * n);
  }

  /// Times `block` per iteration (items: stereo samples of n), then the spread of its single calls.
  template<class Block>
  void TimeBlocks(benchmark::State& state, int n, Block const& block)
  {
    for (auto _ : state)
      block();
    Items(state, n);
    BlockSpread(state, block);
  }

  /// One block of the module over the buffers, kept from being optimised away.
  template<class Module>
  auto ModuleBlock(Module& m, Buffers& b, int n)
  {
    return [&m, &b, n]
    {
      m.ProcessBasicPlugin(b.in, b.outs, n);
      benchmark::DoNotOptimize(b.out[0].data());
      benchmark::ClobberMemory();
    };
  }

  void BM_RatioHeld(benchmark::State& state)
  {
    int const n = int(state.range(0));
    auto m = Module<MRatioPlugin>(MRatioPluginBasicInterface);
    m->Mode.Value.SetIndex(int(state.range(1)));
    Buffers b(n);
    TimeBlocks(state, n, ModuleBlock(*m, b, n));
  }

  void BM_RatioMoving(benchmark::State& state)
  {
    int const n = int(state.range(0));
    auto m = Module<MRatioPlugin>(MRatioPluginBasicInterface);
    m->Mode.Value.SetIndex(int(state.range(1)));
    Buffers b(n);
    bool up = false;
    auto const process = ModuleBlock(*m, b, n);
    TimeBlocks(state, n, [&]
    {
      up = !up;
      m->Ratio.Value.SetValue(up ? 0.8 : 0.2);
      process();
    });
  }

  void BM_PlainBlend(benchmark::State& state)
  {
    int const n = int(state.range(0));
    Buffers b(n);
    for (auto _ : state)
    {
      RoutingPlain::Blend(b.out[0].data(), b.ch[2].data(), n, 0.70710677f, 0.70710677f);
      RoutingPlain::Blend(b.out[1].data(), b.ch[3].data(), n, 0.70710677f, 0.70710677f);
      benchmark::DoNotOptimize(b.out[0].data());
      benchmark::ClobberMemory();
    }
    Items(state, n);
  }

  void BM_PlainSines(benchmark::State& state)
  {
    int const n = int(state.range(0));
    Buffers b(n);
    for (auto _ : state)
    {
      RoutingPlain::Sines(b.out[0].data(), n, 0.1f, 0.001f);
      benchmark::DoNotOptimize(b.out[0].data());
      benchmark::ClobberMemory();
    }
    Items(state, n);
  }

  void BM_Stereo(benchmark::State& state)
  {
    int const n = int(state.range(0));
    MAudioPlugin& (*const creators[])(MPluginCreateParams&) = {MLR2LandRPluginBasicInterface,
                                                               MLandR2LRPluginBasicInterface,
                                                               MLR2MSPluginBasicInterface, MMS2LRPluginBasicInterface};
    auto m = Module<MAudioPlugin>(creators[state.range(1)]);
    Buffers b(n);
    TimeBlocks(state, n, ModuleBlock(*m, b, n));
  }

  void BM_Memcpy(benchmark::State& state)
  {
    int const n = int(state.range(0));
    Buffers b(n);
    for (auto _ : state)
    {
      std::memcpy(b.out[0].data(), b.ch[0].data(), sizeof(float) * std::size_t(n));
      std::memcpy(b.out[1].data(), b.ch[1].data(), sizeof(float) * std::size_t(n));
      benchmark::DoNotOptimize(b.out[0].data());
      benchmark::ClobberMemory();
    }
    Items(state, n);
  }

  void BM_VolumePanorama(benchmark::State& state)
  {
    int const n = int(state.range(0));
    auto m = Module<MVolumePanoramaPlugin>(MVolumePanoramaPluginBasicInterface);
    m->Gain.SetEditedAndProcessing(-3.0);
    m->Gain.SetPreviousValue(-3.0);
    m->Panorama.SetEditedAndProcessing(0.3);
    m->Panorama.SetPreviousValue(0.3);
    Buffers b(n);
    TimeBlocks(state, n, ModuleBlock(*m, b, n));
  }

  void BM_PlainGain(benchmark::State& state)
  {
    int const n = int(state.range(0));
    Buffers b(n);
    for (auto _ : state)
    {
      RoutingPlain::Gain(b.ch[0].data(), b.ch[1].data(), b.out[0].data(), b.out[1].data(), n, 0.7f);
      benchmark::DoNotOptimize(b.out[0].data());
      benchmark::ClobberMemory();
    }
    Items(state, n);
  }
} // namespace

BENCHMARK(BM_RatioHeld)->ArgsProduct({{64, 512}, {0, 1, 2, 3, 4, 5, 6, 7}});
BENCHMARK(BM_RatioMoving)->ArgsProduct({{64, 512}, {0, 1, 2, 3, 4, 5, 6, 7}});
BENCHMARK(BM_PlainBlend)->Arg(64)->Arg(512);
BENCHMARK(BM_PlainSines)->Arg(64)->Arg(512);
BENCHMARK(BM_Stereo)->ArgsProduct({{64, 512}, {0, 1, 2, 3}});
BENCHMARK(BM_Memcpy)->Arg(64)->Arg(512);
BENCHMARK(BM_VolumePanorama)->Arg(64)->Arg(512);
BENCHMARK(BM_PlainGain)->Arg(64)->Arg(512);
