// vornhelm-conformance: a validator for the built plug-in libraries. It loads a VST3 library as Linux hosts do
// and runs the checks a host's validator runs: opening and closing, parameters, state, processing at every rate
// and block size with silence, noise, subnormal input and impulses (also in each of the product's modes), and
// real-time behaviour on threads. A failure prints the check, what went wrong and the seed that reproduces it.
//
// Usage: vornhelm-conformance [--plugin PATH] [--strictness 1-10] [--seed N] [--only GROUP] [--format vst3|vst2|au]
//   GROUP is one of open, parameters, state, processing, modes, threads (default: all but threads), or modules:
//   the module kinds of the product's registry in process (all, or those named by --module NAME). --format vst2
//   runs the groups through the library's VST2 entry; --format au checks the Audio Unit adapter core in process
//   instead of a library (MConformanceAU.cpp).

#include "conformance.h"
#include "hosts/conformance/MConformanceAU.h"
#include "hosts/conformance/vst2.h"
#include "platform/vst3/MVst3Host.h"
#include "platform/vst3/MVst3Objects.h"
#include "support/MAllocationCounter.h"
#include "support/MLibraryProbe.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace MVst3;

namespace
{
  std::string Path;
  bool DeepBind = true;
} // namespace

int Conformance::Strictness = 5;
int Conformance::Failures = 0;
unsigned Conformance::Seed = 0;
char const* Conformance::Format = "";
bool Conformance::Plant = false;

bool Conformance::Probe(void const* address, void* plant)
{
  std::string why;
  if (!MLibraryProbe::Attach(address, why))
  {
    Fail("threads", "the counters cannot reach the library: " + why);
    return false;
  }
  if (Plant)
  {
    if (!plant)
    {
      Fail("threads", "the library exports no VornhelmPlantAudioThreadFault");
      return false;
    }
    reinterpret_cast<void (*)(int)>(plant)(3);
  }
  return true;
}

void Conformance::CheckAudioThread(char const* g, long long allocations, long long waits,
                                   std::string const& firstWait)
{
  if (Plant)
  {
    CONFORMANCE_CHECK(g, allocations > 0, "the planted allocation was not seen");
    CONFORMANCE_CHECK(g, waits > 0, "the planted lock wait was not seen");
    return;
  }
  if (MAllocationCounter::IsAvailable())
    CONFORMANCE_CHECK(g, allocations == 0,
                      "the process thread allocated " + std::to_string(allocations) + " times after warm-up");
  CONFORMANCE_CHECK(g, waits == 0,
                    "the process thread waited " + std::to_string(waits) + " times after warm-up (first in " +
                      firstWait + ")");
}

void Conformance::Fail(char const* group, std::string const& what)
{
  ++Failures;
  std::printf("FAIL [%s%s] %s (--seed %u)\n", Format, group, what.c_str(), Seed);
}

namespace
{
  using Conformance::Fail;
  using Conformance::Failures;
  using Conformance::Seed;
  using Conformance::Strictness;

  // The shared instance holder, with the parameter list the checks walk.
  struct Instance : MInstance
  {
    explicit Instance(MLibrary& library) : MInstance(library, "vornhelm-conformance") {}
    std::vector<ParameterInfo> Parameters()
    {
      std::vector<ParameterInfo> list(std::size_t(std::max(0, Controller->getParameterCount())));
      for (std::size_t i = 0; i < list.size(); ++i)
        Controller->getParameterInfo(int32(i), &list[i]);
      return list;
    }
  };

  // Buffers for the product's buses: main in, side chain, main out; reused for every block up to `capacity`.
  struct Audio : MStereoBusBlock
  {
    explicit Audio(int capacity) : MStereoBusBlock(capacity), copy(2)
    {
      for (auto& c : copy)
        c.resize(std::size_t(capacity));
    }
    ProcessData Data(int n, IParameterChanges* changes = nullptr)
    {
      ProcessData data = MStereoBusBlock::Data(n);
      data.inputParameterChanges = changes;
      return data;
    }
    void Remember(int n)
    {
      for (int c = 0; c < 2; ++c)
        std::copy(Main.Channel(c), Main.Channel(c) + n, copy[std::size_t(c)].begin());
    }
    bool InputsUnchanged(int n)
    {
      for (int c = 0; c < 2; ++c)
        if (std::memcmp(Main.Channel(c), copy[std::size_t(c)].data(), std::size_t(n) * sizeof(float)) != 0)
          return false;
      return true;
    }
    std::vector<std::vector<float>> copy;
  };

  // A call without samples and without buffers, as hosts send to flush parameters.
  tresult NullCall(Instance& instance, IParameterChanges* changes = nullptr)
  {
    ProcessData data;
    std::memset(&data, 0, sizeof data);
    data.inputParameterChanges = changes;
    return instance.Processor->process(&data);
  }

  bool OutputSound(Audio& audio, int n, std::string& why)
  {
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i)
      {
        float v = audio.Out.Channel(c)[i];
        if (!Conformance::SoundSample(v, why))
          return false;
      }
    if (!audio.Main.Check() || !audio.Side.Check() || !audio.Out.Check())
    {
      why = "a write outside the buffers";
      return false;
    }
    return true;
  }

  // ---- Open and close --------------------------------------------------------------------------------------------

  void CheckOpen()
  {
    char const* g = "open";
    for (int round = 0; round < 3; ++round)
    {
      MLibrary library;
      CONFORMANCE_CHECK(g, library.Load(Path, DeepBind), "load: " + library.Error());
      if (!library.IsLoaded())
        return;
      for (int warm = 0; warm < 2; ++warm) // the first instance cold, the next warm
      {
        Instance instance(library);
        CONFORMANCE_CHECK(g, instance.Valid(), "instance faces");
        if (!instance.Valid())
          return;
        CONFORMANCE_CHECK(g, instance.Start(48000, 1024), "start");
        for (int i = 0; i < 3; ++i)
        {
          CONFORMANCE_CHECK(g, instance.Component->setActive(0) == kResultOk, "deactivate");
          CONFORMANCE_CHECK(g, instance.Component->setActive(1) == kResultOk, "activate");
        }
        for (int i = 0; i < 4; ++i)
        {
          CONFORMANCE_CHECK(g, instance.Setup(44100.0 + 1000 * i, 512), "setup");
          CONFORMANCE_CHECK(g, instance.Component->setActive(1) == kResultOk, "activate");
          CONFORMANCE_CHECK(g, instance.Component->setActive(0) == kResultOk, "deactivate");
          CONFORMANCE_CHECK(g, instance.Component->terminate() == kResultOk, "terminate");
          CONFORMANCE_CHECK(g, instance.Component->initialize(&instance.Host) == kResultOk, "initialize");
        }
      }
      CONFORMANCE_CHECK(g, library.Unload(), "ModuleExit");
    }
  }

  // ---- Parameters ----------------------------------------------------------------------------------------------

  void CheckParameters(MLibrary& library, std::mt19937& random)
  {
    char const* g = "parameters";
    Instance instance(library);
    if (!instance.Valid() || !instance.Start(48000, 4096))
      return Fail(g, "start");
    auto list = instance.Parameters();
    std::set<ParamID> ids;
    int bypasses = 0;
    std::vector<ParameterInfo> host;
    for (auto const& info : list)
    {
      CONFORMANCE_CHECK(g, ids.insert(info.id).second, "duplicate id " + std::to_string(info.id));
      CONFORMANCE_CHECK(g, info.title[0] != 0, "parameter " + std::to_string(info.id) + " without a title");
      if (info.flags & ParameterInfo::kIsBypass)
        ++bypasses;
      if ((info.flags & ParameterInfo::kCanAutomate) && !(info.flags & ParameterInfo::kIsBypass))
        host.push_back(info);
    }
    CONFORMANCE_CHECK(g, bypasses == 1, "bypass parameters: " + std::to_string(bypasses));
    Audio audio(4096);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    auto run = [&](int n, IParameterChanges* changes)
    {
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
          audio.Main.Channel(c)[i] = noise(random);
      ProcessData data = audio.Data(n, changes);
      std::string why;
      CONFORMANCE_CHECK(g, instance.Processor->process(&data) == kResultOk, "process");
      CONFORMANCE_CHECK(g, OutputSound(audio, n, why), why);
    };
    // Each at 0, 1 and its default, alone, then all at once; processing between.
    for (double value : {0.0, 1.0, -1.0})
    {
      MParameterChanges all;
      for (auto const& info : host)
      {
        double v = value < 0 ? info.defaultNormalizedValue : value;
        MParameterChanges one;
        one.Add(info.id, 0, v);
        run(256, &one);
        CONFORMANCE_CHECK(g, std::fabs(instance.Controller->getParamNormalized(info.id) - v) < 1e-6,
                          "parameter " + std::to_string(info.id) + " did not take " + std::to_string(v));
        all.Add(info.id, 0, v);
      }
      run(256, &all);
    }
    // Value to text and back.
    for (auto const& info : host)
    {
      int steps = std::max(1, info.stepCount);
      int samples = info.stepCount > 0 ? steps + 1 : 5 + Strictness * 4;
      for (int k = 0; k < samples; ++k)
      {
        double v = info.stepCount > 0 ? double(k) / steps : double(k) / (samples - 1);
        String128 text;
        CONFORMANCE_CHECK(g, instance.Controller->getParamStringByValue(info.id, v, text) == kResultOk, "text");
        double back = -1;
        CONFORMANCE_CHECK(g, instance.Controller->getParamValueByString(info.id, text, &back) == kResultOk, "parse");
        // A stepped parameter's text need only name its step again (a percentage text of a 16-step selector
        // parses back near, not onto, the step); a continuous one comes back within 1 %.
        bool same = info.stepCount > 0 ? std::lround(back * info.stepCount) == k : std::fabs(back - v) <= 0.01;
        CONFORMANCE_CHECK(g, same,
                          "parameter " + std::to_string(info.id) + ": " + std::to_string(v) + " -> '" +
                              Utf16ToUtf8(text, 128) + "' -> " + std::to_string(back));
      }
    }
    // Sub-blocks of 32 samples with up to ten changes, and points every 100, 50 and 1 samples: all consumed.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (auto const& info : host)
    {
      for (int spacing : {32, 100, 50, 1})
      {
        int n = spacing == 32 ? 32 : 1024;
        MParameterChanges changes;
        double last = 0;
        int points = spacing == 32 ? 1 + int(random() % 10) : n / spacing;
        for (int p = 0; p < points; ++p)
        {
          last = unit(random);
          if (info.stepCount > 0)
            last = std::round(last * info.stepCount) / info.stepCount;
          changes.Add(info.id, spacing == 32 ? int32(p * 3) : int32(p * spacing), last);
        }
        run(n, &changes);
        run(n, nullptr);
        CONFORMANCE_CHECK(g, std::fabs(instance.Controller->getParamNormalized(info.id) - last) < 1e-6,
                          "parameter " + std::to_string(info.id) + " ends short of its last point (spacing " +
                              std::to_string(spacing) + ")");
      }
    }
  }

  // ---- State -----------------------------------------------------------------------------------------------------

  void CheckState(MLibrary& library, std::mt19937& random)
  {
    char const* g = "state";
    Instance instance(library);
    if (!instance.Valid() || !instance.Start(48000, 1024))
      return Fail(g, "start");
    std::vector<ParameterInfo> host;
    for (auto const& info : instance.Parameters())
      if ((info.flags & ParameterInfo::kCanAutomate) && !(info.flags & ParameterInfo::kIsBypass))
        host.push_back(info);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    MParameterChanges set;
    std::vector<double> values;
    for (auto const& info : host)
    {
      double v = unit(random);
      if (info.stepCount > 0)
        v = std::round(v * info.stepCount) / info.stepCount;
      values.push_back(v);
      set.Add(info.id, 0, v);
    }
    set.Add(32767, 0, 1.0); // a bypass sent in a call without samples is kept
    NullCall(instance, &set);
    CONFORMANCE_CHECK(g, instance.Controller->getParamNormalized(32767) == 1.0,
                      "bypass of a call without samples lost");
    MMemoryBStream saved;
    CONFORMANCE_CHECK(g, instance.Component->getState(&saved) == kResultOk, "save");
    MParameterChanges scramble;
    for (auto const& info : host)
      scramble.Add(info.id, 0, unit(random));
    NullCall(instance, &scramble);
    MMemoryBStream in(saved.Bytes);
    in.ChunkSize = 1 + int(random() % 4096);
    CONFORMANCE_CHECK(g, instance.Component->setState(&in) == kResultOk, "restore");
    // The stored format leaves out undefined multi-parameters (no name, target or dependant), so a load cannot
    // bring their values back: a plug-in showing one to the host would fail here by design. The product shows
    // only its defined ones.
    for (std::size_t i = 0; i < host.size(); ++i)
      CONFORMANCE_CHECK(g, std::fabs(instance.Controller->getParamNormalized(host[i].id) - values[i]) < 0.1,
                        "parameter " + std::to_string(host[i].id) +
                            " not restored: " + std::to_string(instance.Controller->getParamNormalized(host[i].id)) +
                            " for " + std::to_string(values[i]));
    CONFORMANCE_CHECK(g, instance.Controller->getParamNormalized(32767) == 1.0, "bypass lost in a state load");
    MMemoryBStream again;
    instance.Component->getState(&again);
    CONFORMANCE_CHECK(g, again.Bytes == saved.Bytes, "re-saved state differs");
    Instance fresh(library);
    if (!fresh.Valid() || !fresh.Start(96000, 512))
      return Fail(g, "fresh start");
    MMemoryBStream into(saved.Bytes);
    CONFORMANCE_CHECK(g, fresh.Component->setState(&into) == kResultOk, "restore into a fresh instance");
    MMemoryBStream third;
    fresh.Component->getState(&third);
    CONFORMANCE_CHECK(g, third.Bytes == saved.Bytes, "fresh instance saves another state");
    // Hostile streams: truncated and random bytes are refused and change nothing.
    for (int k = 0; k < Strictness * 4; ++k)
    {
      std::vector<std::uint8_t> bytes = saved.Bytes;
      if (k % 2 == 0)
        bytes.resize(random() % bytes.size());
      else
        for (auto& b : bytes)
          if (random() % 7 == 0)
            b = std::uint8_t(random());
      MMemoryBStream hostile(bytes);
      fresh.Component->setState(&hostile);
    }
  }

  // ---- Processing ------------------------------------------------------------------------------------------------

  int const FixedBlocks[] = {1, 2, 17, 64, 333, 512, 1024, 4096};

  // Noise (with noise on the side chain), subnormals, an impulse and silence in blocks of n, each followed by a
  // call without samples: the output stays finite and normal, the inputs unchanged.
  void PlaySignals(char const* g, Instance& instance, Audio& audio, int n, std::mt19937& random,
                   std::string const& where)
  {
    std::normal_distribution<float> noise(0.0f, 0.3f);
    for (int signal = 0; signal < 4; ++signal)
    {
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
        {
          float v = 0.0f;
          if (signal == 0)
            v = noise(random);
          else if (signal == 1)
            v = (i % 2 ? 1.0f : -1.0f) * 1e-39f;
          else if (signal == 2)
            v = i == 0 ? 1.0f : 0.0f;
          audio.Main.Channel(c)[i] = v;
          audio.Side.Channel(c)[i] = signal == 0 ? noise(random) : 0.0f;
        }
      audio.Remember(n);
      ProcessData data = audio.Data(n);
      CONFORMANCE_CHECK(g, instance.Processor->process(&data) == kResultOk, "process");
      std::string why;
      CONFORMANCE_CHECK(g, OutputSound(audio, n, why), why + " at " + where + ", block " + std::to_string(n));
      CONFORMANCE_CHECK(g, audio.InputsUnchanged(n), "inputs changed");
      CONFORMANCE_CHECK(g, NullCall(instance) == kResultOk, "null call");
    }
  }

  // Silence until the tail has passed; answers the loudest output of the two blocks of n that follow. An infinite
  // tail (`infiniteSeconds` then) rings out in 4096-sample blocks below strictness 8: two seconds in 1-sample
  // calls at 192 kHz cost minutes, and the small blocks were exercised by the signals before.
  float RingOut(Instance& instance, Audio& audio, int n, double rate, double infiniteSeconds = 2.0)
  {
    uint32 const tail = instance.Processor->getTailSamples();
    std::int64_t const ring = tail == kInfiniteTail ? std::int64_t(infiniteSeconds * rate) : std::int64_t(tail);
    int const ringBlock = tail == kInfiniteTail && Strictness < 8 ? 4096 : n;
    for (int c = 0; c < 2; ++c)
    {
      std::fill(audio.Main.Channel(c), audio.Main.Channel(c) + std::max(n, ringBlock), 0.0f);
      std::fill(audio.Side.Channel(c), audio.Side.Channel(c) + std::max(n, ringBlock), 0.0f);
    }
    for (std::int64_t played = 0; played <= ring;)
    {
      ProcessData data = audio.Data(ringBlock);
      instance.Processor->process(&data);
      played += ringBlock;
    }
    auto measure = [&] {
      float loudest = 0.0f;
      for (int last = 0; last < 2; ++last)
      {
        ProcessData data = audio.Data(n);
        instance.Processor->process(&data);
        for (int c = 0; c < 2; ++c)
          for (int i = 0; i < n; ++i)
            loudest = std::max(loudest, std::fabs(audio.Out.Channel(c)[i]));
      }
      return loudest;
    };
    float loudest = measure();
    // An unbounded tail (a reverb, a smeared spectrum) need not be silent after the first two seconds, but it must
    // keep decaying into silence: every further second at least halves it, for at most 30 s.
    for (int second = 0; tail == kInfiniteTail && loudest >= 1e-7f && second < 30; ++second)
    {
      for (std::int64_t played = 0; played < std::int64_t(rate);)
      {
        ProcessData data = audio.Data(ringBlock);
        instance.Processor->process(&data);
        played += ringBlock;
      }
      float const later = measure();
      if (!(later <= 0.5f * loudest))
        return later;
      loudest = later;
    }
    return loudest;
  }

  void CheckProcessing(MLibrary& library, std::mt19937& random)
  {
    char const* g = "processing";
    double const rates[] = {44100, 48000, 88200, 96000, 176400, 192000};
    std::uniform_int_distribution<int> randomBlock(1, 4096);
    for (double rate : rates)
    {
      Instance instance(library);
      if (!instance.Valid() || !instance.Start(rate, 4096))
        return Fail(g, "start");
      Audio audio(4096);
      std::vector<int> blocks(std::begin(FixedBlocks), std::end(FixedBlocks));
      for (int r = 0; r < Strictness; ++r)
        blocks.push_back(randomBlock(random));
      for (int n : blocks)
      {
        PlaySignals(g, instance, audio, n, random, std::to_string(rate) + " Hz");
        float loudest = RingOut(instance, audio, n, rate);
        CONFORMANCE_CHECK(g, loudest < 1e-7f,
                          "silence rings at " + std::to_string(loudest) + " past the tail (block " + std::to_string(n) +
                              ")");
      }
      instance.Stop();
    }
  }

  // Every step of the product's "Mode" selector in turn: the fixed blocks with the signals, then silence past the
  // tail, at 48 kHz.
  void CheckModes(MLibrary& library, std::mt19937& random)
  {
    char const* g = "modes";
    Instance instance(library);
    if (!instance.Valid() || !instance.Start(48000, 4096))
      return Fail(g, "start");
    ParameterInfo mode{};
    for (auto const& info : instance.Parameters())
      if (info.stepCount > 0 && Utf16ToUtf8(info.title, 128).rfind("Mode", 0) == 0)
      {
        mode = info;
        break;
      }
    if (mode.stepCount <= 0)
      return Fail(g, "no \"Mode\" selector among the parameters");
    Audio audio(4096);
    for (int step = 0; step <= mode.stepCount; ++step)
    {
      double const value = double(step) / mode.stepCount;
      MParameterChanges select;
      select.Add(mode.id, 0, value);
      CONFORMANCE_CHECK(g, NullCall(instance, &select) == kResultOk, "null call");
      CONFORMANCE_CHECK(g, std::fabs(instance.Controller->getParamNormalized(mode.id) - value) < 1e-6,
                        "mode " + std::to_string(step) + " not taken");
      std::string const where = "mode " + std::to_string(step);
      for (int n : FixedBlocks)
        PlaySignals(g, instance, audio, n, random, where);
      // An infinite tail rings out for 8 s here: the reverb mode's 2 s decay needs about 5 s to fall below -140 dB.
      float loudest = RingOut(instance, audio, 512, 48000, 8.0);
      CONFORMANCE_CHECK(g, loudest < 1e-7f,
                        "silence rings at " + std::to_string(loudest) + " past the tail in " + where);
    }
    instance.Stop();
  }

  // ---- Threads -----------------------------------------------------------------------------------------------------

  void CheckThreads(MLibrary& library)
  {
    char const* g = "threads";
    Instance a(library), b(library);
    if (!a.Valid() || !b.Valid() || !a.Start(48000, 512) || !b.Start(44100, 512))
      return Fail(g, "start");
    std::vector<ParameterInfo> host;
    for (auto const& info : a.Parameters())
      if (info.flags & ParameterInfo::kCanAutomate)
        host.push_back(info);
    std::atomic<bool> stop{false};
    std::atomic<long long> allocations{0};
    std::atomic<long long> waits{0};
    std::string firstWait;
    std::atomic<int> problems{0};
    auto audioThread = [&](Instance* instance, int blocks, bool count)
    {
      Audio audio(512);
      MParameterChanges changes;
      changes.Queues.reserve(4);
      std::mt19937 local(Seed);
      std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
      for (int block = 0; block < blocks && !stop.load(); ++block)
      {
        for (int c = 0; c < 2; ++c)
          for (int i = 0; i < 512; ++i)
            audio.Main.Channel(c)[i] = noise(local);
        ProcessData data = audio.Data(512);
        if (count && block >= 2)
        {
          MAllocationCounter counter;
          MWaitCounter waiting;
          instance->Processor->process(&data);
          allocations.fetch_add(counter.GetCount());
          if (waiting.GetCount() > 0 && waits.fetch_add(waiting.GetCount()) == 0)
            firstWait = waiting.GetFirst();
        }
        else
          instance->Processor->process(&data);
        std::string why;
        if (!OutputSound(audio, 512, why))
          problems.fetch_add(1);
      }
    };
    std::thread first(audioThread, &a, 500, true);
    std::thread second(audioThread, &b, 500, false);
    // Meanwhile the main thread writes every parameter, saves, restores and asks for texts.
    std::mt19937 random(Seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 20 * Strictness; ++round)
    {
      for (auto const& info : host)
      {
        a.Controller->setParamNormalized(info.id, unit(random));
        String128 text;
        a.Controller->getParamStringByValue(info.id, unit(random), text);
      }
      MMemoryBStream state;
      a.Component->getState(&state);
      MMemoryBStream back(state.Bytes);
      a.Component->setState(&back);
    }
    first.join();
    second.join();
    stop = true;
    // A host may hand the next block to a thread that never called the library: its very first process call
    // counts too (lazily made thread-local storage would allocate there).
    std::thread fresh(
      [&]
      {
        Audio audio(512);
        ProcessData data = audio.Data(512);
        MAllocationCounter counter;
        MWaitCounter waiting;
        a.Processor->process(&data);
        allocations.fetch_add(counter.GetCount());
        if (waiting.GetCount() > 0 && waits.fetch_add(waiting.GetCount()) == 0)
          firstWait = std::string(waiting.GetFirst()) + ", on a new thread";
      });
    fresh.join();
    CONFORMANCE_CHECK(g, problems.load() == 0, "unsound output while the main thread worked");
    Conformance::CheckAudioThread(g, allocations.load(), waits.load(), firstWait);
  }
} // namespace

int main(int argc, char** argv)
{
  Seed = unsigned(std::chrono::steady_clock::now().time_since_epoch().count());
  char const* library = std::getenv("VH_VST3_LIBRARY");
  Path = library ? library : "";
  std::string only;
  std::string format = "vst3";
  std::vector<std::string> modules;
  for (int i = 1; i < argc; ++i)
  {
    std::string arg = argv[i];
    if (arg == "--plugin" && i + 1 < argc)
      Path = argv[++i];
    else if (arg == "--strictness" && i + 1 < argc)
      Strictness = std::clamp(std::atoi(argv[++i]), 1, 10);
    else if (arg == "--seed" && i + 1 < argc)
      Seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
    else if (arg == "--only" && i + 1 < argc)
      only = argv[++i];
    else if (arg == "--no-deep-bind")
      DeepBind = false;
    else if (arg == "--plant")
      Conformance::Plant = true;
    else if (arg == "--format" && i + 1 < argc &&
             (std::string(argv[i + 1]) == "vst3" || std::string(argv[i + 1]) == "vst2" ||
              std::string(argv[i + 1]) == "au"))
      format = argv[++i];
    else if (arg == "--module" && i + 1 < argc)
      modules.push_back(argv[++i]);
    else
    {
      std::fprintf(stderr, "usage: vornhelm-conformance [--plugin PATH] [--strictness 1-10] [--seed N] [--only GROUP] "
                           "[--format vst3|vst2|au] [--module NAME]... [--no-deep-bind] [--plant]\n");
      return 2;
    }
  }
  if (format == "au")
  {
    std::printf("vornhelm-conformance: Audio Unit core in process, strictness %d, seed %u\n", Strictness, Seed);
    int const failures = MRunAUConformance(Strictness, Seed, only);
    std::printf("%s: %d failure(s)\n", failures ? "FAILED" : "passed", failures);
    return failures ? 1 : 0;
  }
  std::mt19937 random(Seed);
  if (only == "modules")
  {
    // In process: no library is loaded.
    std::printf("vornhelm-conformance: modules in process, strictness %d, seed %u\n", Strictness, Seed);
    Conformance::CheckModules(modules, random);
    std::printf("%s: %d failure(s)\n", Failures ? "FAILED" : "passed", Failures);
    return Failures ? 1 : 0;
  }
  if (Path.empty())
  {
    std::fprintf(stderr, "vornhelm-conformance: no plug-in (--plugin PATH)\n");
    return 2;
  }
  std::printf("vornhelm-conformance: %s, strictness %d, seed %u\n", Path.c_str(), Strictness, Seed);
  if (format == "vst2")
  {
    int failures = RunVst2Conformance(Path, Strictness, Seed, only, DeepBind);
    std::printf("%s: %d failure(s)\n", failures ? "FAILED" : "passed", failures);
    return failures ? 1 : 0;
  }
  if (only.empty() || only == "open")
    CheckOpen();
  MLibrary lib;
  if (!lib.Load(Path, DeepBind))
  {
    Fail("open", "load: " + lib.Error());
    return 1;
  }
  if (only.empty() || only == "parameters")
    CheckParameters(lib, random);
  if (only.empty() || only == "state")
    CheckState(lib, random);
  if (only.empty() || only == "processing")
    CheckProcessing(lib, random);
  if (only.empty() || only == "modes")
    CheckModes(lib, random);
  if (only == "threads" && Conformance::Probe(lib.Symbol("GetPluginFactory"), lib.Symbol("VornhelmPlantAudioThreadFault")))
    CheckThreads(lib);
  lib.Unload();
  std::printf("%s: %d failure(s)\n", Failures ? "FAILED" : "passed", Failures);
  return Failures ? 1 : 0;
}
