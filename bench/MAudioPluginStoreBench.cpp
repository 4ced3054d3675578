// The whole-plug-in state of 5,000 continuous parameters (every other one away from its default): saved through the
// locked save entry into a tree written as compressed MBX, and read back from those bytes and loaded through the
// locked load entry (locks, undo hold, set-up included). Beside them, the bare MBX save of the same tree and the
// bare MBX read of the same bytes: what the plug-in adds to the format's own cost; and zlib's compress2 and
// uncompress of the same tree's plain bytes, the outside floor of both.
//
// A small plug-in with its sub-systems (two modulators with a side-chain input, the MIDI controllers, the
// multi-parameters) loaded through the host interface: its own saved chunk again (a host reloading a preset), and
// that chunk in turn with one whose modulator targets a parameter and whose controller names one no longer listed,
// so the registered set changes at every load and the controller is found by word similarity.
#include "data/buffers/MBuffer.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterBool.h"
#include "platform/windowsystem/MPlatformAlert.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginInterface.h"
#include "values/MValueUnits.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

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

  // zlib's own one-call compress2 (level 9) and uncompress of the same tree's plain MBX bytes: the floors of the
  // compressed chunk's save and load.
  std::string PlainBytes()
  {
    MXmlItem chunk("VHTSsettings");
    MXmlStore store(MXmlStore::Saving, chunk);
    Instance().Host.Store(store);
    MMemoryStream stream;
    chunk.SaveMBX(stream, 0);
    return std::string(reinterpret_cast<char const*>(stream.GetData()), std::size_t(stream.GetSize()));
  }

  void BM_ZlibCompress2_5000(benchmark::State& state)
  {
    std::string const plain = PlainBytes();
    std::vector<unsigned char> out(compressBound(uLong(plain.size())));
    for (auto _ : state)
    {
      uLongf size = uLongf(out.size());
      compress2(out.data(), &size, reinterpret_cast<Bytef const*>(plain.data()), uLong(plain.size()), 9);
      benchmark::DoNotOptimize(out.data());
    }
  }

  void BM_ZlibUncompress5000(benchmark::State& state)
  {
    std::string const plain = PlainBytes();
    std::vector<unsigned char> packed(compressBound(uLong(plain.size())));
    uLongf packedSize = uLongf(packed.size());
    compress2(packed.data(), &packedSize, reinterpret_cast<Bytef const*>(plain.data()), uLong(plain.size()), 9);
    std::vector<unsigned char> out(plain.size());
    for (auto _ : state)
    {
      uLongf size = uLongf(out.size());
      uncompress(out.data(), &size, packed.data(), packedSize);
      benchmark::DoNotOptimize(out.data());
    }
  }
}

namespace
{
  struct ModulatedPlugin : MAudioPlugin
  {
    MParameterDoubleT<MValuePercents> Mix;
    MParameterBool Switch;
    ModulatedPlugin() : MAudioPlugin(MPluginCreateParams("Bench Chunk", ""))
    {
      LFOCount = 2;
      InputBuses = 2;
      Mix.SetD(this, "Mix", "Mix", "");
      Switch.SetB(this, "Switch", "Switch", "", 0, MParameterButtonType::Default, 0);
    }
  };

  struct Modulated
  {
    MAudioPluginNullInterface Host;
    ModulatedPlugin* Plugin = new ModulatedPlugin;
    MBuffer Own;
    MBuffer Targeting;
    Modulated()
    {
      MPlatform::SetAlertHandler([](std::string_view) {});
      Host.SetPlugin(*Plugin, "VST");
      MMemoryStream saved;
      Host.SaveSettings(saved);
      Own.Allocate(saved.GetSize());
      std::memcpy(Own.GetData(), saved.GetData(), std::size_t(saved.GetSize()));
      std::string const root = Text(Host.GetSettingsXMLName());
      std::string const text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root +
                               " #=\"1\" Version=\"133120\"><LFOs><LFO0 Enabled=\"1\"><Parameter ParameterName=\"Mix\"/>"
                               "</LFO0></LFOs><Controllers><Controller0 ParameterName=\"Mix level (old)\"/>"
                               "</Controllers></" + root + ">";
      Targeting.Allocate((long long)text.size());
      std::memcpy(Targeting.GetData(), text.data(), text.size());
    }
    static std::string Text(MStringT<60> const& text)
    {
      std::string out;
      for (int i = 0; i < text.GetLength(); ++i)
        out += char(text[i].Code);
      return out;
    }
  };

  Modulated& ModulatedInstance()
  {
    static Modulated* const made = new Modulated; // kept to the end, as a host keeps its plug-in
    return *made;
  }

  void BM_ModulatedPluginLoadOwnChunk(benchmark::State& state)
  {
    Modulated& m = ModulatedInstance();
    for (auto _ : state)
      benchmark::DoNotOptimize(m.Host.LoadSettings(m.Own));
  }

  void BM_ModulatedPluginLoadTargetingAndOwn(benchmark::State& state)
  {
    Modulated& m = ModulatedInstance();
    for (auto _ : state)
    {
      benchmark::DoNotOptimize(m.Host.LoadSettings(m.Targeting));
      benchmark::DoNotOptimize(m.Host.LoadSettings(m.Own));
    }
  }
}

BENCHMARK(BM_PluginSave5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareMBXSave5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress2_5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PluginLoad5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareMBXLoad5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModulatedPluginLoadOwnChunk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModulatedPluginLoadTargetingAndOwn)->Unit(benchmark::kMicrosecond);
