#pragma once

// Test modules for the modular host: a module plug-in whose bus counts, latency, feature bits, block size, sleep
// answers and failures a test chooses before it is made, a grid host whose registry holds such kinds, and small
// helpers (texts, a lock probe from another thread). The tests of the grid, its routing and its stored graph use
// them.

#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "modular/MAudioPluginModular.h"
#include "plugin/MAudioPlugin.h"

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ModularTesting
{
  inline std::string Text(MStringT<60> const& s)
  {
    return MStringDetail::EncodeUtf8(s);
  }

  /// What the next test module is made with.
  struct ModuleConfig
  {
    int inputBuses = 1;
    int outputBuses = 1;
    int latency = 0;
    /// Bits ORed into the module's structure word (0x20 gain reduction, 0x40 level detector, 0x80 instrument).
    std::uint32_t structureBits = 0;
    /// The module's requested maximum block size.
    int requestedBlockSize = 1024;
    int silenceSamples = 0;
    bool finishedReady = true;
    bool offersSleep = true;
    char const* missingFile = nullptr;
    /// The constructor throws an MException (true) or a standard exception.
    bool throwInConstructor = false;
    bool throwStandard = false;
    /// The module's initialisation (run while its host prepares it) throws an MException.
    bool throwInInitialize = false;
    /// ProcessUpdate throws: 1 an MException, 2 a standard exception.
    int throwInUpdate = 0;
  };

  /// The configuration the creator reads; tests set it before placing a module.
  inline ModuleConfig NextModule;
  /// Modules alive: constructed minus destroyed.
  inline std::atomic<int> LiveModules{0};
  /// Modules made so far.
  inline std::atomic<int> MadeModules{0};

  class TestModule : public MAudioPlugin
  {
  public:
    explicit TestModule(MPluginCreateParams const& params) : MAudioPlugin(params), Config(NextModule)
    {
      if (Config.throwInConstructor)
      {
        if (Config.throwStandard)
          throw std::runtime_error("module failed");
        throw MException(MStringT<60>(), MStringT<60>("Module could not be made."), 0);
      }
      InputBuses = CurrentInputBuses = Config.inputBuses;
      OutputBuses = Config.outputBuses;
      StructureFlags |= Config.structureBits | Basic;
      HostMaxBlockSize = Config.requestedBlockSize;
      ++LiveModules;
      ++MadeModules;
    }
    ~TestModule() override { --LiveModules; }

    void InitializePluginFeatures() override
    {
      if (Config.throwInInitialize)
        throw MException(MStringT<60>(), MStringT<60>("Module could not be made."), 0);
      MAudioPlugin::InitializePluginFeatures();
    }
    void Setup_Locked() override
    {
      MAudioPlugin::Setup_Locked();
      ++Setups;
    }
    int GetLatency() override { return Config.latency; }
    int GetSilenceDetectionSamples() override { return Config.silenceSamples; }
    bool IsFinishedReady() override { return Config.finishedReady; }
    void PerformDetectSleepOnSilenceAvailable() override
    {
      ++SleepChecks;
      if (Config.offersSleep)
        FeatureSwitches |= SleepOnSilenceAvailable;
      else
        FeatureSwitches &= ~SleepOnSilenceAvailable;
    }
    void GetMissingFileList(MStringList& list) override
    {
      if (Config.missingFile)
        list.Add(MStringT<60>(Config.missingFile));
    }
    void LoadUpdate() override { ++LoadUpdates; }
    void AddParameters() override
    {
      ++ParameterSetBuilds;
      MAudioPlugin::AddParameters();
    }
    void ProcessUpdate() override
    {
      ++Updates;
      if (Config.throwInUpdate == 1)
        throw MException(MStringT<60>(), MStringT<60>("Update failed."), 0);
      if (Config.throwInUpdate == 2)
        throw std::logic_error("update failed");
    }
    void ProcessNote(MMIDINoteParams& note) override
    {
      Notes.push_back(note.note);
      NoteRecords.push_back(note);
    }
    bool ProcessMIDIController(int offset, double time, char channel, char controller, double value) override
    {
      Controllers.emplace_back(int(controller), value);
      return MAudioPlugin::ProcessMIDIController(offset, time, channel, controller, value);
    }

    ModuleConfig Config;
    int Setups = 0;
    int SleepChecks = 0;
    int LoadUpdates = 0;
    int Updates = 0;
    /// Builds of the module's parameter set.
    int ParameterSetBuilds = 0;
    std::vector<int> Notes;
    /// Every note the module's MIDI processor handled, and every controller (number, value) it was handed.
    std::vector<MMIDINoteParams> NoteRecords;
    std::vector<std::pair<int, double>> Controllers;
  };

  inline MAudioPlugin& TestModuleCreator(MPluginCreateParams& params)
  {
    return *new TestModule(params);
  }

  /// The test module of a slot.
  inline TestModule& ModuleOf(MAudioPluginWithFX::MSubPlugin& slot)
  {
    return static_cast<TestModule&>(*slot.plugin);
  }

  /// A grid host with `lines` lines whose registry holds test kinds: "One" (1 in, 1 out), "Two" (2 in, 1 out),
  /// "Split" (1 in, 2 out), "Many" (variable inputs, 1 out), "Cross" (1 in, variable outputs starting at 2).
  class TestGrid : public MAudioPluginModular
  {
  public:
    explicit TestGrid(int lines = 6, bool initialize = true, char const* pluginID = "ModularTest")
        : MAudioPluginModular(MPluginCreateParams(pluginID, ""))
    {
      LineCount = lines;
      AddKind("One", "", "", 1, 1);
      AddKind("Two", "", "", 2, 1);
      AddKind("Split", "", "", 1, 2);
      AddKind("Many", "", "", -1, 1);
      AddKind("Cross", "", "", 1, -2);
      if (initialize)
        InitializePlugin();
    }
    ~TestGrid() override { DestroyPlugin(); }

    MPluginDescriptor& AddKind(char const* name, char const* id, char const* base, int inputs, int outputs)
    {
      auto* d = new MPluginDescriptor(MStringT<60>(name), MStringT<60>(id), MStringT<60>(base), MStringT<60>("Tests"),
                                      TestModuleCreator, inputs, outputs, 0);
      descriptors.Add(d);
      return *d;
    }
    MPluginDescriptor& Kind(char const* id) { return *GetPluginDescriptorByID(MStringT<60>(id)); }
    /// Counts the routing rebuilds and takes NextLatency as the grid's latency.
    void ProcessGrid(bool) override
    {
      ++Rebuilds;
      gridLatency = NextLatency;
    }
    int Rebuilds = 0;
    int NextLatency = 0;
    /// Counts the builds of the host's parameter set.
    void AddParameters() override
    {
      ++ParameterSetBuilds;
      MAudioPluginModular::AddParameters();
    }
    int ParameterSetBuilds = 0;

    MModularSubPlugin* Put(int line, int slot, char const* kind, char update = 0)
    {
      return PutPlugin(MVector2DT<int>(line, slot), Kind(kind), update);
    }
  };

  /// Whether another thread can take `lock` at once (then releases it): true when no thread holds it.
  inline bool IsFree(MSynchronizer& lock)
  {
    bool free = false;
    std::thread probe(
        [&]
        {
          free = lock.Enter(false, 1, true);
          if (free)
            lock.Exit(1);
        });
    probe.join();
    return free;
  }
}
