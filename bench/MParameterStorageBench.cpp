// Parameter storage under the processing lock: a plug-in of 1,000 parameters (400 continuous, 100 of them frequency
// parameters stored as log10 Hz, 200 integers, 200 enumerations by name, 100 by index, 100 switches; every other
// one away from its default, so the chunk holds about 500 attributes) saved into a new tree and written as
// compressed MBX, and read back from those bytes and loaded. Attribute lookups scan the item, so loading is
// quadratic in the parameter count. The floor beside them: zlib's compress2 at level 9 over the same plain MBX
// bytes, measured in the same run. Times in milliseconds.
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterEnum.h"
#include "parameters/MParameterFrequency.h"
#include "parameters/MParameterInt.h"
#include "plugin/MPlugin.h"
#include "values/MValueUnits.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

namespace
{
  char const* const Names[] = {"Off", "Low", "Mid", "High", "Air", "Sparkle"};

  using Percent = MParameterDoubleT<MValuePercents>;
  using Frequency =
      MParameterFrequency_StoreLogT<MParameterDoubleT<MValueMinOffT<MValueScaleLogT<MValueFrequencyLinear>>>>;
  using Integer = MParameterIntT<MValueNumber<int, int, 1, 0>>;
  using Enumeration = MParameterEnumT<int>;

  MStringT<60> Id(char const* base, int i)
  {
    MStringT<60> id(base);
    id << i;
    return id;
  }

  struct Plugin
  {
    MPlugin Host{MPluginCreateParams("TestModule", "")};
    std::vector<std::unique_ptr<MParameterWithGUI>> Parameters;

    Plugin()
    {
      for (int i = 0; i < 1000; ++i)
      {
        bool changed = i % 2 == 1;
        if (i < 300)
        {
          auto p = std::make_unique<Percent>();
          p->SetD(&Host, MStringT<4>(Id("Mix", i)), MStringT<4>(Id("Mix", i)), "");
          if (changed)
            p->Value.SetValue(0.25 + i * 1e-4);
          Parameters.push_back(std::move(p));
        }
        else if (i < 400)
        {
          auto p = std::make_unique<Frequency>();
          p->Value.SetDefaultValue(1000.0);
          p->Value.SetValue(changed ? 200.0 + i : 1000.0);
          p->SetD(&Host, MStringT<4>(Id("Freq", i)), MStringT<4>(Id("Freq", i)), "");
          Parameters.push_back(std::move(p));
        }
        else if (i < 600)
        {
          auto p = std::make_unique<Integer>();
          p->Value.SetRange(0, 100000);
          p->SetI(&Host, MStringT<4>(Id("Count", i)), MStringT<4>(Id("Count", i)), "", 1);
          if (changed)
            p->Value.SetValue(i * 17);
          Parameters.push_back(std::move(p));
        }
        else if (i < 900)
        {
          auto p = std::make_unique<Enumeration>();
          p->Value.SetNames(Names, 6);
          p->SetE(&Host, MStringT<4>(Id("Mode", i)), MStringT<4>(Id("Mode", i)), "", 0);
          if (i >= 800)
            p->Options = 0;
          if (changed)
            p->Value.SetIndex(1 + i % 5);
          Parameters.push_back(std::move(p));
        }
        else
        {
          auto p = std::make_unique<MParameterBool>();
          p->SetB(&Host, MStringT<4>(Id("Switch", i)), MStringT<4>(Id("Switch", i)), "", 0,
                  MParameterButtonType::Default, 0);
          p->State = changed ? 1 : 0;
          Parameters.push_back(std::move(p));
        }
      }
    }
  };

  Plugin& Instance()
  {
    static Plugin plugin;
    return plugin;
  }

  std::string Save(bool compressed)
  {
    MXmlItem chunk("VHTSsettings");
    MXmlStore store(MXmlStore::Saving, chunk);
    Instance().Host.Store(store);
    MMemoryStream stream;
    chunk.SaveMBX(stream, compressed ? 1 : 0);
    return std::string(reinterpret_cast<char const*>(stream.GetData()), static_cast<std::size_t>(stream.GetSize()));
  }

  void BM_StoreSaveCompressedMBX(benchmark::State& state)
  {
    std::size_t bytes = 0;
    for (auto _ : state)
      bytes = Save(true).size();
    state.counters["chunk_bytes"] = double(bytes);
  }

  void BM_LoadFromCompressedMBX(benchmark::State& state)
  {
    std::string chunk = Save(true);
    for (auto _ : state)
    {
      MMemoryStream stream;
      stream.Attach(chunk.data(), static_cast<long long>(chunk.size()));
      MXmlItem tree;
      tree.Load(stream);
      MXmlStore store(0, tree);
      Instance().Host.Store(store);
    }
  }

  void BM_Reference_Compress2Level9(benchmark::State& state)
  {
    std::string plain = Save(false);
    std::vector<unsigned char> out(compressBound(uLong(plain.size())));
    for (auto _ : state)
    {
      uLongf length = uLongf(out.size());
      compress2(out.data(), &length, reinterpret_cast<Bytef const*>(plain.data()), uLong(plain.size()), 9);
      benchmark::DoNotOptimize(out.data());
    }
    state.counters["plain_bytes"] = double(plain.size());
  }
} // namespace

BENCHMARK(BM_StoreSaveCompressedMBX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFromCompressedMBX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_Compress2Level9)->Unit(benchmark::kMillisecond);
