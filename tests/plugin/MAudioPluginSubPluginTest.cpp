// Sub-plug-in hosting: linking a sub-plug-in to its host, exposing its parameters in the host's registry, handing
// the host's set-up down, and leaving the host's MIDI list.

#include "parameters/MParameterDouble.h"
#include "parameters/ParameterTestSupport.h"
#include "kernel/events/MRealtimeThread.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginAvoidInitializeParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace MParameterTesting;

namespace
{
  struct Plugin : MAudioPlugin
  {
    explicit Plugin(char const* id) : MAudioPlugin(MPluginCreateParams(id, ""))
    {
      InitializePluginID(MStringT<60>(id), MStringT<60>());
      // The relayed lists below name each plug-in's own parameters only: no sub-systems of their own.
      MultiParameterCount = 0;
      ControllerCount = 0;
      mix.SetD(this, "Mix", "Mix", "");
    }
    MParameterDoubleT<MValuePercents> mix;
    int afterInitialize = 0;
    bool initializedBeforeAfter = false;
    /// Whether the per-voice flag was set when the features were registered.
    bool perVoiceAtRegistration = false;
    void InitializePluginFeatures() override
    {
      MAudioPlugin::InitializePluginFeatures();
      perVoiceAtRegistration = HasStructureFlag(Instrument);
    }
    int notes = 0;
    int structureUpdates = 0;
    void AfterInitializePlugin() override
    {
      ++afterInitialize;
      initializedBeforeAfter = HasStructureFlag(Initialized);
    }
    void ProcessNote(MMIDINoteParams& params) override
    {
      ++notes;
      MAudioPlugin::ProcessNote(params);
    }
    void UpdateModularStructures() override
    {
      ++structureUpdates;
      MAudioPlugin::UpdateModularStructures();
    }
    /// As after a first processed block: awake, set-up's wait for a block over.
    void BlockRan()
    {
      SetupFlags = 0;
      Sleeping = 0;
    }
  };

  /// A sub-plug-in with two multi-parameters.
  struct MultiPlugin : Plugin
  {
    MultiPlugin() : Plugin("Multi")
    {
      first.SetD(nullptr, "Parameter 1", "MP1", "");
      second.SetD(nullptr, "Parameter 2", "MP2", "");
    }
    MParameterDoubleT<MValuePercents> first;
    MParameterDoubleT<MValuePercents> second;
    void GetMultiParameterParameters(MPointerList<MParameter, 0>& list) override
    {
      list.Add(&first);
      list.Add(&second);
    }
  };

  /// A host that registers one sub-plug-in's parameters after its own.
  struct Host : Plugin
  {
    Host() : Plugin("Host") {}
    MAudioPlugin* sub = nullptr;
    bool hide = false;
    void AddParameters() override
    {
      Plugin::AddParameters();
      if (sub)
        AddSubPluginParameters(*sub, MStringT<60>("Band 1"), hide);
    }
  };

  struct Counter : MEventTarget
  {
    int calls = 0;
    void Count(MOnNotifyParams&) { ++calls; }
  };

  /// The registry's names in name order (a root moves its automatable entries first).
  std::string Names(MAudioPluginBase& plugin)
  {
    std::vector<std::string> names;
    for (int i = 0; i < plugin.GetAutomationCount(); ++i)
      names.push_back(Text(plugin.GetParameterID(i)));
    std::sort(names.begin(), names.end());
    std::string out;
    for (auto const& name : names)
      out += (out.empty() ? "" : "|") + name;
    return out;
  }

  MAudioPluginBase::MAutomaton* Entry(MAudioPluginBase& plugin, std::string const& name)
  {
    for (int i = 0; i < plugin.GetAutomationCount(); ++i)
      if (Text(plugin.GetParameterID(i)) == name)
        return &plugin.GetAutomation(i);
    return nullptr;
  }
} // namespace

TEST(MAudioPluginSubPlugin, PrepareLinksRecordsSwitchesAndInitialises)
{
  Host host;
  host.HostingFlags = (host.HostingFlags | MAudioPlugin::SuppressSynchronizePhase) & ~MAudioPlugin::FullPlugin &
                      ~MAudioPlugin::KeepSubPluginSideChain;
  host.SetPluginFlag(MPlugin::UsesTopmostLocks, true);

  Plugin sub("Sub");
  sub.StructureFlags |= MAudioPlugin::Basic; // so FullPlugin is not set by its own initialisation
  sub.HostingFlags |= MAudioPlugin::FullPlugin;
  sub.HostingFlags &= ~MAudioPlugin::SuppressSynchronizePhase;
  sub.InputBuses = sub.CurrentInputBuses = 2;
  host.PrepareSubPlugin(sub, true);

  EXPECT_EQ(sub.Parent, &host);
  EXPECT_EQ(&sub.GetRootRecord(), &host.GetRootRecord());
  EXPECT_EQ(&sub.GetWindowRecord(), &host.GetWindowRecord());
  EXPECT_EQ(sub.InstrumentSettings, host.InstrumentSettings);
  EXPECT_TRUE(sub.HasPluginFlag(MPlugin::SubPlugin));
  EXPECT_TRUE(sub.HasPluginFlag(MPlugin::UsesTopmostLocks)) << "the host's locks flag is handed down";
  EXPECT_EQ(sub.UndoHold.load(), 1) << "undo is the root's";
  EXPECT_TRUE(sub.HasHostingFlag(MAudioPlugin::SuppressSynchronizePhase));
  EXPECT_FALSE(sub.HasHostingFlag(MAudioPlugin::FullPlugin));
  EXPECT_EQ(sub.InputBuses, 1);
  EXPECT_EQ(sub.CurrentInputBuses, 1);
  EXPECT_EQ(sub.ChannelMode, MChannelMode::Surround);
  EXPECT_TRUE(sub.HasStructureFlag(MAudioPlugin::Initialized));
  EXPECT_EQ(sub.afterInitialize, 1) << "a basic plug-in's initialisation leaves AfterInitializePlugin to the host";

  // A side chain stays with KeepSubPluginSideChain; a host without the locks flag leaves it off.
  Host keeper;
  keeper.HostingFlags |= MAudioPlugin::KeepSubPluginSideChain;
  Plugin chained("Chained");
  chained.InputBuses = chained.CurrentInputBuses = 2;
  keeper.PrepareSubPlugin(chained, true);
  EXPECT_EQ(chained.InputBuses, 2);
  EXPECT_FALSE(chained.HasPluginFlag(MPlugin::UsesTopmostLocks));
  EXPECT_TRUE(chained.HasHostingFlag(MAudioPlugin::FullPlugin)) << "inherited from a full host";
}

TEST(MAudioPluginSubPlugin, OwnInstrumentSettingsKeepTheOwnRootRecord)
{
  static MInstrumentSettings const own{};
  for (bool takes : {true, false})
    for (bool bringsSettings : {false, true})
    {
      Host host;
      Plugin sub("Sub");
      sub.SetPluginFlag(MPlugin::TakesHostRecords, takes);
      if (bringsSettings)
        sub.InstrumentSettings = &own;
      host.PrepareSubPlugin(sub, false);
      bool const shared = takes && !bringsSettings;
      EXPECT_EQ(&sub.GetRootRecord() == &host.GetRootRecord(), shared) << takes << bringsSettings;
      EXPECT_EQ(sub.InstrumentSettings == &own, bringsSettings) << takes << bringsSettings;
      EXPECT_EQ(&sub.GetWindowRecord(), &host.GetWindowRecord()) << "the window record is always the host's";
    }
}

// A plug-in placed in a host that runs per voice has the per-voice flag before it registers its features; one placed
// in an effect host has not.
TEST(MAudioPluginSubPlugin, ThePerVoiceFlagIsInheritedBeforeRegistration)
{
  for (bool perVoice : {false, true})
  {
    Host host;
    if (perVoice)
      host.StructureFlags |= MAudioPlugin::Instrument;
    Plugin sub("Sub");
    host.PrepareSubPlugin(sub, false);
    EXPECT_EQ(sub.perVoiceAtRegistration, perVoice);
    EXPECT_EQ(sub.HasStructureFlag(MAudioPlugin::Instrument), perVoice);
  }
}

TEST(MAudioPluginSubPlugin, EventsAreChainedToTheHost)
{
  for (bool chainLatency : {true, false})
  {
    Host host;
    Plugin sub("Sub");
    host.PrepareSubPlugin(sub, chainLatency);
    Counter change, after, latency, block;
    host.OnParameterSetChange.Add(&change, &Counter::Count);
    host.OnParameterSetChangeAfter.Add(&after, &Counter::Count);
    host.OnLatencyChange.Add(&latency, &Counter::Count);
    host.OnMaxBlockSizeChange.Add(&block, &Counter::Count);

    MOnNotifyParams record;
    sub.OnParameterSetChange.ExecuteImmediately(record);
    sub.OnParameterSetChangeAfter.ExecuteImmediately(record);
    sub.OnLatencyChange.ExecuteImmediately(record);
    sub.OnMaxBlockSizeChange.ExecuteImmediately(record);
    EXPECT_EQ(change.calls, 1);
    EXPECT_EQ(after.calls, 1);
    EXPECT_EQ(latency.calls, chainLatency ? 1 : 0);
    EXPECT_EQ(block.calls, 1);

    // A host holding its reinitialisation takes the sub-plug-in's rebuilt set later, itself.
    host.SetBaseFlag(MAudioPluginBase::HoldReinitialisation, true);
    sub.OnParameterSetChangeAfter.ExecuteImmediately(record);
    EXPECT_EQ(after.calls, 1);
  }
}

TEST(MAudioPluginSubPlugin, MIDIIsRoutedAndDestroyLeavesTheHostsList)
{
  for (bool routed : {true, false})
  {
    Host host;
    host.HostingFlags = routed ? host.HostingFlags | MAudioPlugin::RouteMIDIToSubPlugins
                               : host.HostingFlags & ~MAudioPlugin::RouteMIDIToSubPlugins;
    Plugin first("First");
    Plugin second("Second");
    host.PrepareSubPlugin(first, false);
    host.PrepareSubPlugin(second, false);
    ASSERT_EQ(host.subProcessors.GetCount(), routed ? 2 : 0);

    char const noteOn[3] = {char(0x90), 60, 100};
    host.ProcessMIDIEvent(0, noteOn);
    EXPECT_EQ(first.notes, routed ? 1 : 0);
    EXPECT_EQ(second.notes, routed ? 1 : 0);

    first.DestroyPlugin();
    ASSERT_EQ(host.subProcessors.GetCount(), routed ? 1 : 0);
    if (routed)
    {
      EXPECT_EQ(host.subProcessors[0], static_cast<MMIDIProcessorBase*>(&second));
    }
    first.DestroyPlugin(); // repeatable
    char const noteOff[3] = {char(0x80), 60, 0};
    host.ProcessMIDIEvent(0, noteOff);
    EXPECT_EQ(first.notes, routed ? 1 : 0) << "a destroyed sub-plug-in gets no more MIDI";
    EXPECT_EQ(second.notes, routed ? 2 : 0);
    second.DestroyPlugin();
    EXPECT_EQ(host.subProcessors.GetCount(), 0);
  }
}

TEST(MAudioPluginSubPlugin, ModularStructureRequestsTravelToTheRoot)
{
  Host root;
  Host middle;
  Plugin leaf("Leaf");
  root.PrepareSubPlugin(middle, false);
  middle.PrepareSubPlugin(leaf, false);
  leaf.UpdateModularStructures();
  EXPECT_EQ(leaf.structureUpdates, 1);
  EXPECT_EQ(middle.structureUpdates, 1);
  EXPECT_EQ(root.structureUpdates, 1);
}

TEST(MAudioPluginSubPlugin, ExposedParametersAreRelayedUnderTheSection)
{
  struct Case
  {
    bool expose;
    bool hide;
  };
  for (Case c : {Case{false, false}, Case{true, false}, Case{true, true}})
  {
    Host host;
    host.HostingFlags = c.expose ? host.HostingFlags | MAudioPlugin::ExposeSubPluginParameters
                                 : host.HostingFlags & ~MAudioPlugin::ExposeSubPluginParameters;
    Plugin sub("Sub");
    sub.HostingFlags &= ~MAudioPlugin::ExposeMultiParametersOnly;
    host.PrepareSubPlugin(sub, false);
    host.sub = &sub;
    host.hide = c.hide;
    host.InitializePlugin();

    std::string const own = "Bypass|HQ oversampling|Mix|Oversampling (normal)|Oversampling (offline)";
    if (!c.expose)
    {
      EXPECT_EQ(Names(host), own) << "nothing of the sub-plug-in without ExposeSubPluginParameters";
      continue;
    }
    EXPECT_EQ(Names(host), "Band 1 - Bypass|Band 1 - HQ oversampling|Band 1 - Mix|Band 1 - Oversampling (normal)|"
                           "Band 1 - Oversampling (offline)|" + own);
    MAudioPluginBase::MAutomaton* found = Entry(host, "Band 1 - Mix");
    ASSERT_NE(found, nullptr);
    MAudioPluginBase::MAutomaton& entry = *found;
    EXPECT_EQ(entry.Relay, 1);
    EXPECT_EQ(entry.GetParameter(), &sub.mix);
    EXPECT_EQ(EventsHeard(entry, *entry.GetParameter()), 0)
        << "edited change and touch through the sub-plug-in's entry, never the start of automation";
    EXPECT_EQ(entry.GetDown(), Entry(sub, "Mix"));
    EXPECT_EQ(Entry(sub, "Mix")->Up, &entry);
    EXPECT_EQ(sub.mix.HasFlag(MParameter::HostAutomatable), !c.hide);
  }
}

// A host that holds the rebuild of its emptied list (a load placing its graph) fills a placed sub-plug-in's list in
// that rebuild, once; any other placement fills it at once. Either way the lists come out alike and bound.
TEST(MAudioPluginSubPlugin, AHoldingHostFillsAPlacedListInItsRebuild)
{
  struct Case
  {
    bool hold;
    bool expose;
    bool empty;
  };
  std::string const sub = "Bypass|HQ oversampling|Mix|Oversampling (normal)|Oversampling (offline)";
  for (Case c : {Case{true, true, true}, Case{false, true, true}, Case{true, false, true}, Case{true, true, false}})
  {
    SCOPED_TRACE(std::to_string(c.hold) + std::to_string(c.expose) + std::to_string(c.empty));
    Host host;
    host.HostingFlags = c.expose ? host.HostingFlags | MAudioPlugin::ExposeSubPluginParameters
                                 : host.HostingFlags & ~MAudioPlugin::ExposeSubPluginParameters;
    host.InitializePlugin();
    if (c.empty)
      host.ClearParameters();
    Plugin placed("Sub");
    placed.HostingFlags &= ~MAudioPlugin::ExposeMultiParametersOnly;
    {
      std::optional<MAudioPluginAvoidInitializeParameters> hold;
      if (c.hold)
        hold.emplace(host);
      host.PrepareSubPlugin(placed, false);
      host.sub = &placed;
      bool const onDemand = c.hold && c.expose && c.empty;
      EXPECT_EQ(placed.GetAutomationCount() == 0, onDemand);
      EXPECT_TRUE(placed.HasStructureFlag(MAudioPlugin::Initialized));
      if (!c.hold && c.empty)
        host.InitializeParameters(1);
    }
    EXPECT_EQ(Names(placed), sub) << "filled by the host's rebuild at the latest";
    if (!c.empty)
      continue;
    if (!c.expose)
    {
      EXPECT_EQ(Names(host), sub);
      continue;
    }
    EXPECT_EQ(Names(host), "Band 1 - Bypass|Band 1 - HQ oversampling|Band 1 - Mix|Band 1 - Oversampling (normal)|"
                           "Band 1 - Oversampling (offline)|" + sub);
    MAudioPluginBase::MAutomaton* relayed = Entry(host, "Band 1 - Mix");
    ASSERT_NE(relayed, nullptr);
    EXPECT_EQ(relayed->GetDown(), Entry(placed, "Mix"));
    EXPECT_EQ(Entry(placed, "Mix")->Up, relayed);
  }
}

namespace
{
  /// A host listing its own five entries and those of one sub-plug-in that exposes all of its own.
  struct HostExposingSub
  {
    Host host;
    Plugin sub{"Sub"};
    HostExposingSub()
    {
      host.HostingFlags |= MAudioPlugin::ExposeSubPluginParameters;
      sub.HostingFlags &= ~MAudioPlugin::ExposeMultiParametersOnly;
      host.PrepareSubPlugin(sub, false);
      host.sub = &sub;
      host.InitializePlugin();
    }
  };
} // namespace

// A relayed entry is scheduled by the sub-plug-in that owns its parameter: the host's pool holds states for its own
// entries only, and a host request on the relayed entry takes its state from the sub-plug-in's pool.
TEST(MAudioPluginSubPlugin, RelayedEntriesAreScheduledFromTheSubPluginsPool)
{
  HostExposingSub exposing;
  Host& host = exposing.host;
  Plugin& sub = exposing.sub;
  ASSERT_EQ(host.GetAutomationCount(), 10);
  EXPECT_EQ(host.GetFreeInterpolationCount(), 5) << "its own five entries, none for the relayed five";
  EXPECT_EQ(sub.GetFreeInterpolationCount(), 5);

  host.BlockRan();
  sub.BlockRan();
  int relayed = -1;
  for (int i = 0; i < host.GetAutomationCount(); ++i)
    if (Text(host.GetParameterID(i)) == "Band 1 - Mix")
      relayed = i;
  ASSERT_GE(relayed, 0);
  host.ProcessHostAutomationRequest(32, relayed, 0.9);
  EXPECT_EQ(host.GetActiveInterpolationCount(), 0);
  EXPECT_EQ(sub.GetActiveInterpolationCount(), 1);
  EXPECT_EQ(sub.GetFreeInterpolationCount(), 4);
  EXPECT_EQ(host.GetFreeInterpolationCount(), 5);
}

// Every entry's host change goes to the plug-in that owns its parameter, wherever the host list puts the entry: the
// host's own entries to the host itself, the relayed ones to the sub-plug-in; a rebuilt list resolves them anew.
TEST(MAudioPluginSubPlugin, EveryEntrysHostChangeGoesToItsParametersOwner)
{
  HostExposingSub exposing;
  Host& host = exposing.host;
  Plugin& sub = exposing.sub;
  for (int round = 0; round < 2; ++round)
  {
    ASSERT_EQ(host.GetAutomationCount(), 10);
    int relayed = 0;
    for (int i = 0; i < host.GetAutomationCount(); ++i)
    {
      bool const fromSub = host.GetAutomationParameter(i)->Owner == static_cast<MParameterOwner*>(&sub);
      relayed += fromSub ? 1 : 0;
      EXPECT_EQ(host.GetEntryOwnerPlugin(i), fromSub ? &sub : nullptr) << Text(host.GetParameterID(i));
      EXPECT_EQ(sub.GetEntryOwnerPlugin(i % sub.GetAutomationCount()), nullptr) << "the sub-plug-in's own";
    }
    EXPECT_EQ(relayed, 5);
    host.ClearParameters();
    EXPECT_EQ(host.GetEntryOwnerPlugin(0), nullptr);
    host.InitializeParameters(1);
  }
}

// The sub-plug-ins a host prepares take the states they leave unmade from one reservation: before their set-up they
// make none, so the five states of each lie in a row and the second's first right after the first's last, and each
// is scheduled as before.
TEST(MAudioPluginSubPlugin, SubPluginsOfOneHostShareTheirUnmadeStatesPages)
{
  Host host;
  Plugin first("First");
  Plugin second("Second");
  host.PrepareSubPlugin(first, false);
  host.PrepareSubPlugin(second, false);
  ASSERT_EQ(first.GetAutomationCount(), 5);
  ASSERT_EQ(second.GetAutomationCount(), 5);
  std::vector<MAudioPluginBase::InterpolationState const*> unmade;
  for (Plugin* sub : {&first, &second})
  {
    sub->BlockRan();
    for (int i = 0; i < 5; ++i)
      sub->ScheduleAutomationEvent(10, i, 0.25 + 0.125 * i);
    EXPECT_EQ(sub->GetActiveInterpolationCount(), 5);
    EXPECT_EQ(sub->GetFreeInterpolationCount(), 0);
    for (int i = 0; i < 5; ++i)
    {
      unmade.push_back(sub->FindInterpolationState(i));
      ASSERT_NE(unmade.back(), nullptr);
      EXPECT_EQ(unmade.back()->count, 2);
      EXPECT_EQ(unmade.back()->slots[1].position, 10);
      EXPECT_EQ(double(unmade.back()->slots[1].value), 0.25 + 0.125 * i);
    }
  }
  for (std::size_t i = 1; i < unmade.size(); ++i)
    EXPECT_EQ(unmade[i], unmade[i - 1] + 1) << i;
}

TEST(MAudioPluginSubPlugin, MultiParametersOnlyHideThemButNotBypass)
{
  for (bool hide : {false, true})
  {
    Host host;
    host.HostingFlags |= MAudioPlugin::ExposeSubPluginParameters;
    MultiPlugin sub;
    sub.HostingFlags |= MAudioPlugin::ExposeMultiParametersOnly;
    host.PrepareSubPlugin(sub, false);
    sub.Bypass.SetFlag(MParameter::HostAutomatable, true);
    host.sub = &sub;
    host.hide = hide;
    host.InitializePlugin();

    EXPECT_EQ(Names(host), "Band 1 - Bypass|Band 1 - Parameter 1|Band 1 - Parameter 2|Bypass|HQ oversampling|Mix|"
                           "Oversampling (normal)|Oversampling (offline)");
    for (char const* name : {"Band 1 - Parameter 1", "Band 1 - Parameter 2", "Band 1 - Bypass"})
    {
      MAudioPluginBase::MAutomaton* entry = Entry(host, name);
      ASSERT_NE(entry, nullptr) << name;
      EXPECT_EQ(entry->Relay, 1) << name;
      EXPECT_EQ(EventsHeard(*entry, *entry->GetParameter()), 2) << name << ": never the start of automation";
    }
    EXPECT_EQ(Entry(host, "Band 1 - Bypass")->GetParameter(), &sub.Bypass);
    EXPECT_EQ(Entry(host, "Band 1 - Parameter 1")->GetParameter(), &sub.first);
    EXPECT_EQ(sub.first.HasFlag(MParameter::HostAutomatable), !hide);
    EXPECT_EQ(sub.second.HasFlag(MParameter::HostAutomatable), !hide);
    EXPECT_TRUE(sub.Bypass.HasFlag(MParameter::HostAutomatable)) << "Bypass keeps its own flag";
  }
}

TEST(MAudioPluginSubPlugin, SetupHandsChannelsRateAndOfflineDown)
{
  Host host;
  host.OversamplingNormal.Value.SetIndex(1); // 2x
  host.MaxChannels = 6;
  host.HostSampleRate = 48000.0;
  host.HostChannels = 2;
  host.SetOfflineFlag(true);
  host.Setup();
  ASSERT_EQ(host.SampleRate, 96000.0);
  ASSERT_EQ(host.BaseChannelCount, 2);

  Plugin wide("Wide");
  wide.MinChannels = 4;
  host.PrepareSubPlugin(wide, false);
  host.SetupSubPlugin(wide, true);
  EXPECT_EQ(wide.MaxChannels, 6) << "limited by the host";
  EXPECT_EQ(wide.ChannelsPerBus, host.ChannelsPerBus);
  EXPECT_EQ(wide.HostChannels, 4);
  EXPECT_EQ(wide.ProcessingChannels, 4);
  EXPECT_EQ(wide.BaseChannelCount, 4);
  EXPECT_EQ(wide.HostSampleRate, 96000.0);
  EXPECT_EQ(wide.SampleRate, 96000.0) << "the host's processing rate";
  EXPECT_TRUE(wide.IsOffline());

  // Without `setup` only the values move.
  Plugin narrow("Narrow");
  host.PrepareSubPlugin(narrow, false);
  host.SetOfflineFlag(false);
  host.SetupSubPlugin(narrow, false);
  EXPECT_EQ(narrow.HostChannels, 2);
  EXPECT_EQ(narrow.HostSampleRate, 96000.0);
  EXPECT_FALSE(narrow.IsOffline());
  EXPECT_EQ(narrow.EditorEventPosition, 0) << "not set up";
}

// A sub-plug-in records no undo: preparing it drops its real-time ring, and a record a real-time thread makes for it
// anyway (its hold lowered by hand) counts as dropped.
TEST(MAudioPluginSubPlugin, ASubPluginHoldsNoRealtimeUndoRing)
{
  Host host;
  Plugin sub("Sub");
  host.PrepareSubPlugin(sub, false);
  sub.UndoHold = 0;
  std::thread([&] {
    MRealtimeThread::Scope realtime;
    sub.UndoStore(0, 0.25);
  }).join();
  EXPECT_EQ(sub.GetDroppedUndoCount(), 1u);
  sub.RecordPendingUndo();
  EXPECT_EQ(sub.GetUndoList().GetCount(), 0);
  sub.UndoHold = 1;
}
