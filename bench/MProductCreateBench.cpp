// What a host pays per instance while it scans: creating the product through the library's factory, initialising
// it (features, parameters, the default graph) and destroying it, beside the bare MXmlItem::Load of the embedded
// default settings' bytes in the same run. The difference is the module placement and the parameter list.
#include "data/MMemoryStream.h"
#include "data/MXmlItem.h"
#include "modular/MCustomPlugin.h"
#include "modular/MProductData.h"

#include <benchmark/benchmark.h>

#include <memory>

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

  BENCHMARK(BM_ProductCreateInitializeDestroy)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_BareDefaultSettingsLoad)->Unit(benchmark::kMillisecond);
} // namespace
