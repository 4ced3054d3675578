// MAudioPlugin's features and parameter sets: initialisation from the feature words, the registration of the own
// parameters beside the base's, the rebuild of the parameter set under the root's locks, the replacement log and
// the phase sharing of modulators.

#include "plugin/MAudioPlugin.h"

#include "kernel/system/MMessageBox.h"
#include "kernel/threads/MSynchronizer.h"
#include "runtime/MModule.h"

#include <cmath>

// Shared by the whole process and constant-initialised, so it holds false before any dynamic
// initialiser runs. InitializePluginFeatures reads it once per plug-in: a later change leaves
// plug-ins already initialised as they are.
constinit std::atomic<bool> MAudioPlugin::AmbisonicsActivated{false};

// Channel and feature decisions come first, then the containers sized by them, then the base's
// initialisation. A Basic plug-in skips the base step and the parameter fill, but still gets its
// block size, undo release and Initialized flag.
void MAudioPlugin::InitializePlugin()
{
  InitializePluginFeatures();
  FinalizePluginFeatures();
  if (!HasStructureFlag(Basic))
  {
    bool const held = HasBaseFlag(HoldReinitialisation);
    {
      // The reinitialisation stays held while the features register; an exception restores it too.
      struct Hold
      {
        MAudioPlugin& Plugin;
        bool Held;
        // Puts back the value found on entry instead of clearing the flag, so a hold set by the
        // caller survives this call.
        ~Hold() { Plugin.SetBaseFlag(HoldReinitialisation, Held); }
      } hold{*this, held};
      SetBaseFlag(HoldReinitialisation, true);
      MAudioPluginBase::InitializePlugin();
      AfterInitializePlugin();
    }
    // The parameters are filled once, after everything is registered. If the caller already held
    // the reinitialisation, the fill is left out here.
    if (!held && !m_fillOnDemand)
      InitializeParameters(1);
  }
  UpdateMaxBlockSize();
  // Undo is recorded by the root: a sub-plug-in keeps its hold.
  if (!Parent)
    UndoHold.store(0, std::memory_order_release);
  StructureFlags |= Initialized;
}

void MAudioPlugin::InitializePluginFeatures()
{
  // A sub-plug-in leaves the module's ID alone; otherwise a nested plug-in would overwrite the ID
  // of the one that contains it.
  if (!HasPluginFlag(SubPlugin))
    if (MModule* module = GetCreateParams().Module)
      module->SetModuleID(GetPluginID());
  Bypass.SetFlag(MParameter::HostAutomatable, false);
  // Mono and stereo plug-ins keep their width; with the flag on, a maximum of 8 becomes 64. This
  // has to precede FinalizePluginFeatures, which sizes the per-channel arrays from MaxChannels.
  if (MaxChannels > 2 && AmbisonicsActivated.load(std::memory_order_relaxed))
    MaxChannels = 64;
  if (!HasStructureFlag(Basic))
  {
    HostingFlags |= FullPlugin;
    // A full count of 0 or less means no override, and MultiParameterCount stays as set.
    if (MultiParameterCountFull > 0)
      MultiParameterCount = MultiParameterCountFull;
  }
}

// Builds the arrays and subsystems from the counts settled before. The per-channel arrays are
// cleared and refilled, so each ends with exactly one entry per channel: enabled, active and at
// volume 1.
void MAudioPlugin::FinalizePluginFeatures()
{
  // A negative maximum counts as 0 and gives empty arrays.
  int const channels = MaxChannels > 0 ? MaxChannels : 0;
  SurroundSettings.Enabled.Clear();
  SurroundSettings.Enabled.AddMultiple(channels, 1);
  ActiveChannels.Clear();
  ActiveChannels.AddMultiple(channels, 1);
  SurroundSettings.Volumes.Clear();
  SurroundSettings.Volumes.AddMultiple(channels, 1.0);
  if (HasStructureFlag(Basic))
  {
    // A Basic sub-plug-in registers its parameters only if its parent exposes them; without a
    // parent, registration is switched off as well.
    if (HasPluginFlag(SubPlugin) && (!Parent || !Parent->HasHostingFlag(ExposeSubPluginParameters)))
      SetBaseFlag(RegistrationEnabled, false);
    return;
  }
  CreateMultiParameters(MultiParameterCount);
  CreateLFOs(LFOCount);
  // The second input bus carries the modulators' side chain. It is added only to a nested plug-in
  // with a single bus and at least one LFO; other bus layouts stay as declared.
  if (InputBuses == 1 && LFOCount != 0 && HasFeatureSwitch(ModulatorSideChain) && Parent)
    InputBuses = 2;
  // Zeroed before both Create calls below, so a sub-plug-in gets neither controllers nor note
  // controllers.
  if (HasPluginFlag(SubPlugin))
    ControllerCount = 0;
  CreateControllers(ControllerCount);
  CreateNoteControllers(ControllerCount);
  if (HasFeatureSwitch(HasParameterLock) && HasHostingFlag(ParameterLockEnabled))
    ParamLock = std::make_unique<MParamLock>(*this);
  // The arpeggiator comes last; an earlier one goes first.
  Arp.reset();
  if (HasFeatureSwitch(HasArpeggiatorFeature))
  {
    Arp = std::make_unique<MArp>(*this);
    StructureFlags |= SubSystemsCreated | ProducesMIDI;
    // Relies on CreateLFOs having run above: LFOs created after this loop would not get the mark.
    for (int i = 0; i < LFOs.GetCount(); ++i)
      LFOs.GetItem(i).HasArpeggiator = true;
  }
}

// Links the subsystems to the parameters they refer to. It walks the containers as they are now,
// so they must have been created by FinalizePluginFeatures first.
void MAudioPlugin::UpdatePluginParameterAssociations()
{
  for (int i = 0; i < MultiParameters.GetCount(); ++i)
    MultiParameters.GetItem(i).UpdateParameterAssociation();
  for (int i = 0; i < LFOs.GetCount(); ++i)
    LFOs.GetItem(i).UpdateParameterAssociation();
  if (ParamLock)
    ParamLock->UpdateParameterAssociation();
  for (int i = 0; i < Controllers.GetCount(); ++i)
    Controllers.GetItem(i).ResolveTarget();
  for (int i = 0; i < NoteControllers.GetCount(); ++i)
    NoteControllers.GetItem(i).ResolveTarget();
}

void MAudioPlugin::AddParameters()
{
  MAudioPluginBase::AddParameters();
  AddParameters_SubSystems();
}

void MAudioPlugin::AddParameters_SubSystems()
{
  // Marks where the base's entries end. If the base registered 40, the loop below clears
  // HostAutomatable from index 40 up and leaves 0 to 39 as the base set them.
  int const first = GetAutomationCount();
  if (HasFeatureSwitch(HostBypassParameter))
    AddParameter(Bypass, MStringT<60>());
  if (HasFeatureSwitch(HostOversamplingParameters))
  {
    AddParameter(OversamplingNormal, MStringT<60>());
    AddParameter(OversamplingOffline, MStringT<60>());
    AddParameter(HQOversampling, MStringT<60>());
  }
  for (int i = 0; i < LFOs.GetCount(); ++i)
    LFOs.GetItem(i).AddAutomation();
  // The plug-in's own parameters and the modulators' are registered, so they can be found by name, but hosts
  // never automate them.
  for (int i = first; i < GetAutomationCount(); ++i)
    GetAutomationParameter(i)->SetFlag(MParameter::HostAutomatable, false);
  // Has to stay after the flag loop: added earlier, these entries would fall into its range and
  // lose their host automation.
  for (int i = 0; i < MultiParameters.GetCount(); ++i)
    MultiParameters.GetItem(i).AddAutomation();
  AddMIDIAutomation();
  if (Arp)
    Arp->AddAutomation(GetPluginID() == MStringT<60>("Tessarin") ? 91100 : 0);
}

// With OnlyMultiParametersVisible set, everything registered is hidden first and the
// multi-parameters are shown again afterwards. In the reverse order the first loop would hide them
// too.
void MAudioPlugin::PostProcessParameters()
{
  if (!HasFeatureSwitch(OnlyMultiParametersVisible))
    return;
  // A plain read spares the parameters hidden already (a host's relayed ones mostly are) a locked write.
  for (int i = 0; i < GetAutomationCount(); ++i)
    if (MParameter* parameter = GetAutomationParameter(i); parameter->HasFlag(MParameter::HostAutomatable))
      parameter->SetFlag(MParameter::HostAutomatable, false);
  for (int i = 0; i < MultiParameters.GetCount(); ++i)
    MultiParameters.GetItem(i).Value.SetFlag(MParameter::HostAutomatable, true);
}

// Stops at the first multi-parameter or LFO that reports a difference, so the later ones may not
// be asked.
bool MAudioPlugin::SubSystemParameterSetsWouldChange() noexcept
{
  for (int i = 0; i < MultiParameters.GetCount(); ++i)
    if (MultiParameters.GetItem(i).ParameterSetWouldChange())
      return true;
  for (int i = 0; i < LFOs.GetCount(); ++i)
    if (LFOs.GetItem(i).ParameterSetWouldChange())
      return true;
  return false;
}

// Unlike UpdateParameterSet, this does not clear the registered list. If no subsystem reports a
// change, a refresh is enough and no listener is called; otherwise the refresh runs between the
// two notifications.
void MAudioPlugin::RefreshParametersAfterLoading()
{
  // Nothing registered is made or deleted here, so the present entries never point at a deleted parameter.
  bool reported = false;
  // The call stands left of the || on purpose: with reported first, short-circuiting would skip
  // the update of every item after the first change.
  for (int i = 0; i < MultiParameters.GetCount(); ++i)
    reported = MultiParameters.GetItem(i).UpdateParameterSet() || reported;
  for (int i = 0; i < LFOs.GetCount(); ++i)
    reported = LFOs.GetItem(i).UpdateParameterSet() || reported;
  if (!reported)
  {
    RefreshParameters(false);
    return;
  }
  MOnNotifyParams record;
  record.Sender = this;
  {
    // The guard covers only the first notification; it ends at the closing brace, before
    // RefreshParameters runs.
    KeepEntriesThroughSetChange keep(*this);
    OnParameterSetChange.ExecuteImmediately(record);
  }
  RefreshParameters(false);
  OnParameterSetChangeAfter.ExecuteImmediately(record);
}

// Empties the registered list before the subsystems update their sets. RequestUpdateParameterSet
// calls it between the two change notifications, with the root's three locks held.
bool MAudioPlugin::UpdateParameterSet()
{
  ClearParameters();
  bool changed = false;
  for (int i = 0; i < MultiParameters.GetCount(); ++i)
    changed = MultiParameters.GetItem(i).UpdateParameterSet() || changed;
  for (int i = 0; i < LFOs.GetCount(); ++i)
    changed = LFOs.GetItem(i).UpdateParameterSet() || changed;
  return changed;
}

MAudioPlugin& MAudioPlugin::GetRootPlugin() noexcept
{
  MAudioPlugin* plugin = this;
  while (plugin->Parent)
    plugin = plugin->Parent;
  return *plugin;
}

// Recurses to the root and appends on the way back, so the root's ID comes first: plug-ins A, B
// and C nested in that order give "A - B - C" for C.
MStringT<60> MAudioPlugin::GetIDUpToRootPlugin()
{
  if (!Parent)
    return GetPluginID();
  MStringT<60> path = Parent->GetIDUpToRootPlugin();
  path << " - " << GetPluginID();
  return path;
}

void MAudioPlugin::RequestUpdateParameterSet(bool showChanges)
{
  // The log, the locks and the block count are all taken from the root, so rebuilds asked for by
  // different plug-ins of one tree exclude each other. The rebuild and its notifications still
  // belong to this plug-in.
  MAudioPlugin& root = GetRootPlugin();
  if (showChanges)
    root.GetRootRecord().ParameterReplacementLog = MStringT<60>();
  {
    // While the set is rebuilt the adapters ignore host automation; the count never ends below 0, even when a
    // rebuild throws or another path lowered it meanwhile.
    struct Block
    {
      std::atomic<std::int32_t>& Count;
      explicit Block(std::atomic<std::int32_t>& count) : Count(count) { Count.fetch_add(1); }
      ~Block()
      {
        // fetch_sub returns the value before the subtraction. If another path had already brought
        // the count to 0, it returns 0 and leaves -1, which the store lifts back to 0.
        if (Count.fetch_sub(1) <= 0)
          Count.store(0);
      }
    } block(root.AutomationBlockCount);
    // Own, busy, processing is the order of acquisition; taking the same locks in another order
    // elsewhere could deadlock. They are released in reverse, and the automation block, declared
    // before them, ends last.
    MLockerT<1> own(root.GetOwnLock(), true, 1);
    MLockerT<1> busy(root.GetBusyLock(), true, 1);
    MLockerT<1> processing(root.GetProcessingLock(), true, 1);
    MOnNotifyParams record;
    record.Sender = this;
    OnParameterSetChange.ExecuteImmediately(record);
    UpdateParameterSet();
    OnParameterSetChangeAfter.ExecuteImmediately(record);
  }
  // Runs after the scope above has closed, so a modal dialog never waits with the root's locks
  // held.
  if (showChanges)
    root.DisplayMappingChanges(true, nullptr);
}

void MAudioPlugin::DisplayMappingChanges(bool show, MStringT<60>* text)
{
  MStringT<60>& log = GetRootRecord().ParameterReplacementLog;
  if (text)
  {
    // Operator << appends, so the passed text is copied first and the log is added behind it: the
    // new text ends up in front.
    MStringT<60> joined = *text;
    joined << log;
    log = joined;
  }
  if (log.IsEmpty())
    return;
  MControl* editor = PluginWindowControl ? PluginWindowControl : SecondEditorControl;
  if (show && editor && IsPluginWindowDisplayed() && HasFeatureSwitch(ShowMappingChanges))
  {
    // The plug-in core sits below the GUI: it shows the text through the same modal layer as the editor's dialog.
    MStringT<60> shown = log;
    MShowTextReadOnly(MStringT<60>("Parameter replacement log"), shown);
  }
  // The log is emptied whether or not it was shown, so old entries do not turn up in a later
  // report.
  log = MStringT<60>();
}

// Lets modulators using the same index run in step. The first caller with a new rate claims the
// entry and publishes its rate and phase; later callers take these over. Returns true only if the
// caller's rate was replaced by a different one.
bool MAudioPlugin::SynchronizePhase(MPluginShared& shared, int index, double& phase, double& rate,
                                    int samples) noexcept
{
  if (index < 0 || index >= int(sizeof shared.Phases / sizeof shared.Phases[0]))
    return false;
  MPluginPhaseRecord& entry = shared.Phases[index];
  bool first;
  // A claim ends when the counter meets the value it had at the claim. On a zeroed entry both are
  // 0, so the first caller finds it free.
  if (entry.CycleCounter == entry.CycleStart)
  {
    entry.CycleStart = 0;
    entry.Claimed = 0;
    first = true;
  }
  else
    first = !entry.Claimed;
  bool const changed = std::fabs(entry.Rate - rate) >= 1e-10;
  bool result;
  auto fraction = [](double x) { return x - std::floor(x); };
  if (changed && first)
  {
    entry.Claimed = 1;
    entry.CycleStart = entry.CycleCounter;
    entry.Rate = rate;
    entry.Phase = phase;
    // Phase is counted in cycles and rate in cycles per sample: 512 samples at 0.001 from phase
    // 0.7 give 1.212, stored as 0.212.
    entry.NextPhase = fraction(samples * rate + phase);
    result = false;
  }
  else
  {
    rate = entry.Rate;
    // At counter 0 nobody has published a phase in this round, so the caller's own is stored;
    // afterwards the stored one overrides the caller's.
    if (entry.CycleCounter != 0)
      phase = entry.Phase;
    else
    {
      entry.Phase = phase;
      entry.NextPhase = fraction(samples * rate + phase);
    }
    result = changed;
  }
  ++entry.CycleCounter;
  return result;
}
