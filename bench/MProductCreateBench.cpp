// What a host pays per instance while it scans: creating the product through the library's factory, initialising
// it (features, parameters, the default graph) and destroying it, and creation with initialisation alone, beside
// the bare MXmlItem::Load of the embedded default settings' bytes and zlib's uncompress of them in the same run. The
// difference is the module placement and the parameter list. BM_ProductCreateSetUpCost adds the set-up a host does
// before the first block (stereo, 48 kHz, 512 samples) and prints, beside the aims, the time and the heap and
// resident bytes one instance holds then. BM_ProductCreateInitializeWithOthersAlive times creation with 63 instances
// alive.
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "modular/MCustomPlugin.h"
#include "modular/MProductData.h"

#include <benchmark/benchmark.h>

#include "plugin/MAudioPluginInterface.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

  /// The aims per instance: creation with initialisation, and the memory one instance holds.
  constexpr double AimMilliseconds = 2.0;
  constexpr double AimMegabytes = 8.0;

  // Creation and initialisation timed, the destruction outside the timing.
  void TimeCreations(benchmark::State& state)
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

  // Creation and initialisation alone (the goal's figure).
  void BM_ProductCreateInitialize(benchmark::State& state)
  {
    TimeCreations(state);
    state.counters["aim_ms"] = AimMilliseconds;
  }

  // The same with `range(0)` instances alive, as in a host that adds one more instance: what each creation costs
  // beyond the first must not grow with the instances already there.
  void BM_ProductCreateInitializeWithOthersAlive(benchmark::State& state)
  {
    std::vector<std::unique_ptr<MAudioPlugin>> alive;
    for (int i = 0; i < int(state.range(0)); ++i)
    {
      MPluginCreateParams params("Vornhelm", "");
      alive.emplace_back(MAudioPlugin::CreatePlugin(params));
      alive.back()->InitializePlugin();
    }
    TimeCreations(state);
    for (auto& plugin : alive)
      plugin->DestroyPlugin();
    alive.clear();
    state.counters["alive"] = double(state.range(0));
    state.counters["aim_ms"] = AimMilliseconds;
  }

  double HeapBytes()
  {
    struct mallinfo2 const info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
  }

  double ResidentBytes()
  {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r"))
    {
      if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
      std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
  }

  // Creation, initialisation and the set-up a host does before the first block, timed; the heap and resident bytes
  // the instance holds after one block (the mean over four instances alive at once, measured outside the timing).
  void BM_ProductCreateSetUpCost(benchmark::State& state)
  {
    double setUpSeconds = 0.0;
    int setUps = 0;
    auto make = [&setUpSeconds, &setUps]
    {
      auto host = std::make_unique<MAudioPluginNullInterface>();
      MPluginCreateParams params("Vornhelm", "");
      MAudioPlugin* plugin = MAudioPlugin::CreatePlugin(params);
      // Binding initialises the plug-in, as the adapters do.
      host->SetPlugin(*plugin, "Bench");
      auto const start = std::chrono::steady_clock::now();
      plugin->HostMaxBlockSize = 512;
      host->SetSampleRate(48000.0);
      host->SetChannels(2, 2);
      host->Setup(false);
      setUpSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      ++setUps;
      return host;
    };
    for (auto _ : state)
    {
      // The interface owns the plug-in: its destruction (untimed) destroys the product.
      auto made = make();
      benchmark::DoNotOptimize(made->GetPlugin());
      state.PauseTiming();
      made.reset();
      state.ResumeTiming();
    }
    // The first instance made the library's globals, pools and codecs: the bytes are those of later ones.
    constexpr int Count = 4;
    std::vector<float> in(512, 0.125f), out(512);
    float* inputs[4] = {in.data(), in.data(), in.data(), in.data()};
    float* outputs[2] = {out.data(), out.data()};
    malloc_trim(0);
    double const heapBefore = HeapBytes();
    double const residentBefore = ResidentBytes();
    std::vector<std::unique_ptr<MAudioPluginNullInterface>> alive;
    for (int i = 0; i < Count; ++i)
    {
      alive.push_back(make());
      alive.back()->ProcessAudio(inputs, outputs, 512);
    }
    double const heap = (HeapBytes() - heapBefore) / Count;
    double const resident = (ResidentBytes() - residentBefore) / Count;
    alive.clear();
    // The set-up's share of the time (wall clock, the mean over every instance made).
    state.counters["setup_ms"] = 1000.0 * setUpSeconds / double(std::max(1, setUps));
    state.counters["aim_ms"] = AimMilliseconds;
    state.counters["heap_MB"] = heap / 1048576.0;
    state.counters["resident_MB"] = resident / 1048576.0;
    state.counters["aim_MB"] = AimMegabytes;
  }

  // A set-up of a product already made and set up once, as a host's deactivation and activation repeat it (and
  // the host-format fuzz targets after each input that played a block); with a block played before each, whose
  // parameter changes and processing a set-up follows.
  void RepeatSetUps(benchmark::State& state, bool play)
  {
    auto host = std::make_unique<MAudioPluginNullInterface>();
    MPluginCreateParams params("Vornhelm", "");
    MAudioPlugin* plugin = MAudioPlugin::CreatePlugin(params);
    host->SetPlugin(*plugin, "Bench");
    plugin->HostMaxBlockSize = 512;
    host->SetSampleRate(48000.0);
    host->SetChannels(2, 2);
    host->Setup(false);
    std::vector<float> in(64, 0.125f), out(64);
    float* inputs[4] = {in.data(), in.data(), in.data(), in.data()};
    float* outputs[2] = {out.data(), out.data()};
    for (auto _ : state)
    {
      if (play)
      {
        state.PauseTiming();
        host->ProcessAudio(inputs, outputs, 64);
        state.ResumeTiming();
      }
      host->Setup(false);
      benchmark::DoNotOptimize(host->GetPlugin());
    }
    state.counters["entries"] = double(plugin->GetAutomationCount());
  }

  void BM_ProductSetUpAgain(benchmark::State& state) { RepeatSetUps(state, false); }
  void BM_ProductSetUpAfterBlock(benchmark::State& state) { RepeatSetUps(state, true); }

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
  BENCHMARK(BM_ProductCreateInitializeWithOthersAlive)->Arg(63)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_ProductCreateSetUpCost)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_ProductSetUpAgain)->Unit(benchmark::kMicrosecond);
  BENCHMARK(BM_ProductSetUpAfterBlock)->Unit(benchmark::kMicrosecond);
  BENCHMARK(BM_BareDefaultSettingsLoad)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_ZlibUncompressDefaultSettings)->Unit(benchmark::kMillisecond);
} // namespace
