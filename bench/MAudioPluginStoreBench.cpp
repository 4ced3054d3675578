// The whole-plug-in state of 5,000 continuous parameters (every other one away from its default): saved through the
// locked save entry into a tree written as compressed MBX, and read back from those bytes and loaded through the
// locked load entry (locks, undo hold, set-up included). Beside them, the bare MBX save of the same tree and the
// bare MBX read of the same bytes: what the plug-in adds to the format's own cost.
#include "data/MMemoryStream.h"
#include "data/MXmlItem.h"
#include "data/MXmlStore.h"
#include "parameters/MParameterDouble.h"
#include "plugin/MAudioPlugin.h"
#include "values/MValueUnits.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
  using Percent = MParameterDoubleT<MValuePercents>;

  struct Plugin
  {
    MAudioPlugin Host{MPluginCreateParams("TestModule", "")};
    std::vector<std::unique_ptr<Percent>> Parameters;
    Plugin()
    {
      for (int i = 0; i < 5000; ++i)
      {
        MStringT<60> id("P");
        id << i;
        auto p = std::make_unique<Percent>();
        p->SetD(&Host, MStringT<4>(id), MStringT<4>(id), "");
        if (i % 2)
          p->Value.SetValue(0.25 + i * 1e-5);
        Parameters.push_back(std::move(p));
      }
    }
  };

  Plugin& Instance()
  {
    static Plugin plugin;
    return plugin;
  }

  std::string Bytes(MMemoryStream& stream)
  {
    return std::string(reinterpret_cast<char const*>(stream.GetData()), static_cast<std::size_t>(stream.GetSize()));
  }

  std::string SavePlugin()
  {
    MXmlItem chunk("VHTSsettings");
    MXmlStore store(MXmlStore::Saving, chunk);
    Instance().Host.PerformStoreAndUpdate(store, true, true);
    MMemoryStream stream;
    chunk.SaveMBX(stream, 1);
    return Bytes(stream);
  }

  void BM_PluginSave5000(benchmark::State& state)
  {
    for (auto _ : state)
      benchmark::DoNotOptimize(SavePlugin().size());
  }

  void BM_BareMBXSave5000(benchmark::State& state)
  {
    MXmlItem chunk("VHTSsettings");
    MXmlStore store(MXmlStore::Saving, chunk);
    Instance().Host.Store(store);
    for (auto _ : state)
    {
      MMemoryStream stream;
      chunk.SaveMBX(stream, 1);
      benchmark::DoNotOptimize(stream.GetSize());
    }
  }

  void BM_PluginLoad5000(benchmark::State& state)
  {
    std::string chunk = SavePlugin();
    for (auto _ : state)
    {
      MMemoryStream stream;
      stream.Attach(chunk.data(), static_cast<long long>(chunk.size()));
      MXmlItem tree;
      tree.Load(stream);
      MXmlStore store(0, tree);
      Instance().Host.PerformStoreAndUpdate(store, true, true);
    }
  }

  void BM_BareMBXLoad5000(benchmark::State& state)
  {
    std::string chunk = SavePlugin();
    for (auto _ : state)
    {
      MMemoryStream stream;
      stream.Attach(chunk.data(), static_cast<long long>(chunk.size()));
      MXmlItem tree;
      tree.Load(stream);
      benchmark::DoNotOptimize(tree.GetAttributeCount());
    }
  }
}

BENCHMARK(BM_PluginSave5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareMBXSave5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PluginLoad5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareMBXLoad5000)->Unit(benchmark::kMillisecond);
