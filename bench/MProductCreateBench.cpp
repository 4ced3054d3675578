// What a host pays per instance while it scans: creating the product through the library's factory, initialising
// it (features, parameters, the default graph) and destroying it, and creation with initialisation alone, beside
// the bare MXmlItem::Load of the embedded default settings' bytes and zlib's uncompress of them in the same run. The
// difference is the module placement and the parameter list.
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "modular/MCustomPlugin.h"
#include "modular/MProductData.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>
#include <zlib.h>

namespace
{
  void BM_ProductCreateInitializeDestroy(benchmark::State& state)
  {
    for (auto _ : state)
    {
      MPluginCreateParams params("Vornhelm", "");
      std::unique_ptr<MAudioPlugin> plugin(MAudioPlugin::CreatePlugin(params));
      plugin->InitializePlugin();
      benchmark::DoNotOptimize(plugin->GetHostParameterCount());
      plugin->DestroyPlugin();
    }
  }

  // Creation and initialisation alone (the goal's figure); the destruction runs outside the timing.
  void BM_ProductCreateInitialize(benchmark::State& state)
  {
    for (auto _ : state)
    {
      MPluginCreateParams params("Vornhelm", "");
      std::unique_ptr<MAudioPlugin> plugin(MAudioPlugin::CreatePlugin(params));
      plugin->InitializePlugin();
      benchmark::DoNotOptimize(plugin->GetHostParameterCount());
      state.PauseTiming();
      plugin->DestroyPlugin();
      plugin.reset();
      state.ResumeTiming();
    }
  }

  void BM_BareDefaultSettingsLoad(benchmark::State& state)
  {
    for (auto _ : state)
    {
      MMemoryStream stream;
      stream.Attach(const_cast<unsigned char*>(CustomPluginSettings), static_cast<long long>(CustomPluginSettingsSize));
      MXmlItem tree;
      tree.Load(stream);
      benchmark::DoNotOptimize(tree.GetSubItemCount());
    }
    state.counters["compressed_bytes"] = double(CustomPluginSettingsSize);
  }

  // zlib's uncompress of the same bytes (a compressed MBX stream): the outside floor of reading them at all.
  void BM_ZlibUncompressDefaultSettings(benchmark::State& state)
  {
    std::vector<unsigned char> out(std::size_t(64) * CustomPluginSettingsSize + 4096);
    for (auto _ : state)
    {
      uLongf size = uLongf(out.size());
      int result = uncompress(out.data(), &size, CustomPluginSettings, uLong(CustomPluginSettingsSize));
      if (result != Z_OK)
        state.SkipWithError("the default settings are not a zlib stream of the expected size");
      benchmark::DoNotOptimize(out.data());
    }
  }

  BENCHMARK(BM_ProductCreateInitializeDestroy)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_ProductCreateInitialize)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_BareDefaultSettingsLoad)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_ZlibUncompressDefaultSettings)->Unit(benchmark::kMillisecond);
} // namespace
