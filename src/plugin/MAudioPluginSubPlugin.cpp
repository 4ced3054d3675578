// Sub-plug-in hosting: how a host links a plug-in it creates to itself, exposes its parameters, hands its set-up
// down and lets it go again.

#include "plugin/MAudioPlugin.h"

#include <algorithm>

void MAudioPlugin::PrepareSubPlugin(MAudioPlugin& sub, bool chainLatencyEvents)
{
  sub.Parent = this;
  // MIDI reaches it only through this host, which processes it only once set up: a module of a mode nobody
  // selects carries no queue.
  sub.HoldMIDIQueueUntilSetUp();
  // A sub-plug-in that brought instrument settings of its own keeps them and its own root record.
  bool const ownSettings = sub.InstrumentSettings && sub.InstrumentSettings != &DefaultInstrumentSettings;
  if (sub.HasPluginFlag(TakesHostRecords) && !ownSettings)
  {
    sub.SetRootRecord(GetRootRecord());
    sub.InstrumentSettings = InstrumentSettings;
  }
  // Every plug-in of the tree sees the topmost plug-in's window state.
  sub.SetWindowRecord(GetWindowRecord());
  // The whole tree's unmade interpolation states share one reservation.
  sub.ShareStatePages(*this);
  // A plug-in placed in a host that runs per voice runs per voice too; its registration asks the flag.
  if (HasStructureFlag(Instrument))
    sub.StructureFlags |= Instrument;

  // Undo is recorded by the root only: the hold stays, since InitializePlugin lowers it only without a parent.
  sub.SetPluginFlag(SubPlugin, true);
  sub.UndoHold.store(1, std::memory_order_release);
  sub.ReleaseUndoRing();

  sub.HostingFlags = (sub.HostingFlags & ~(SuppressSynchronizePhase | FullPlugin)) |
                     (HostingFlags & (SuppressSynchronizePhase | FullPlugin));
  if (!HasHostingFlag(KeepSubPluginSideChain) && sub.InputBuses >= 2)
    sub.InputBuses = sub.CurrentInputBuses = 1;
  // Surround: the sub-plug-in processes every channel its host hands it.
  sub.ChannelMode = MChannelMode::Surround;

  {
    // A host that holds the rebuild of its emptied list (a load placing its graph) fills the sub-plug-in's list when
    // it rebuilds its own, unless the sub-plug-in's own load, which follows, has filled it first: a list filled now
    // would be cleared or compared unread.
    struct OnDemand
    {
      MAudioPlugin& Sub;
      ~OnDemand() { Sub.m_fillOnDemand = false; }
    } onDemand{sub};
    sub.m_fillOnDemand =
        HasBaseFlag(HoldReinitialisation) && HasHostingFlag(ExposeSubPluginParameters) && GetAutomationCount() == 0;
    sub.InitializePlugin();
  }
  sub.AfterInitializePlugin();
  if (HasPluginFlag(UsesTopmostLocks))
    sub.SetPluginFlag(UsesTopmostLocks, true);

  sub.OnParameterSetChange.Add(this, &MAudioPlugin::OnSubPluginParameterSetChange);
  sub.OnParameterSetChangeAfter.Add(this, &MAudioPluginBase::OnParameterSetChangeAfterSubPluginHandler);
  if (chainLatencyEvents)
    sub.OnLatencyChange.Add(this, &MAudioPlugin::OnSubPluginLatencyChange);
  sub.OnMaxBlockSizeChange.Add(this, &MAudioPlugin::OnSubPluginMaxBlockSizeChange);

  if (HasHostingFlag(RouteMIDIToSubPlugins))
    AddSubProcessor(static_cast<MMIDIProcessorBase&>(sub));
}

void MAudioPlugin::AddSubPluginParameters(MAudioPlugin& sub, MStringT<60> section, bool hide)
{
  if (!HasHostingFlag(ExposeSubPluginParameters))
    return;
  sub.InitializeParameters(1);
  if (sub.HasHostingFlag(ExposeMultiParametersOnly))
  {
    MPointerList<MParameter, 0> multi;
    sub.GetMultiParameterParameters(multi);
    ReserveEntries(multi.GetCount() + 1);
    for (int i = 0; i < multi.GetCount(); ++i)
    {
      MAutomaton* entry = AddParameter(*multi[i], section);
      entry->Relay = 1;
      if (hide)
        multi[i]->SetFlag(MParameter::HostAutomatable, false);
    }
    // Bypass stays as automatable as the sub-plug-in made it.
    AddParameter(sub.Bypass, section)->Relay = 1;
    return;
  }
  AddSubPluginEntries(sub, section, hide);
}

void MAudioPlugin::SetupSubPlugin(MAudioPlugin& sub, bool setup)
{
  sub.MaxChannels = std::min(sub.MaxChannels, MaxChannels);
  sub.ChannelsPerBus = ChannelsPerBus;
  int const channels = std::max(sub.MinChannels, int(BaseChannelCount));
  sub.HostChannels = channels;
  sub.BaseChannelCount = channels;
  sub.ProcessingChannels = channels;
  // The host's processing rate, oversampled where the host oversamples, is the sub-plug-in's host rate.
  sub.SampleRate = SampleRate;
  sub.HostSampleRate = SampleRate;
  sub.SetOfflineFlag(IsOffline());
  if (setup)
    sub.Setup();
}

void MAudioPlugin::UpdateModularStructures()
{
  if (Parent)
    Parent->UpdateModularStructures();
}

void MAudioPlugin::DestroyPlugin()
{
  if (Parent)
  {
    auto& routed = Parent->subProcessors;
    for (int i = routed.GetCount() - 1; i >= 0; --i)
      if (routed[i] == static_cast<MMIDIProcessorBase*>(this))
        routed.Delete(i);
  }
  MAudioPluginBase::DestroyPlugin();
}
