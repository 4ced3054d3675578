#include "plugin/MAudioPlugin.h"
#include "plugin/MCustomPluginData.h"

#include "data/xml/MXmlStore.h"
#include "kernel/threads/MRelaxed.h"
#include "kernel/threads/MSynchronizer.h"
#include "plugin/MAudioPluginInterface.h"
#include "kernel/system/MException.h"
#include "parameters/MParameterStorage.h"

#include <exception>

constinit MAudioPluginHostInfo const MAudioPlugin::HostInfoEmpty{};
constinit MInstrumentSettings const MAudioPlugin::DefaultInstrumentSettings = MInstrumentSettingsDetail::MakeDefault();

namespace
{
  /// The preset mark and the sub-plug-in preset mark of a tree's root item.
  constexpr unsigned char SubPluginPresetMark = 0x02;

  MXmlItem& MutableRootOf(MXmlStore const& store) noexcept
  {
    MXmlItem* item = &store.GetItem();
    while (item->GetParent())
      item = item->GetParent();
    return *item;
  }

  bool HasPresetMark(MXmlStore const& store) noexcept
  {
    return (MParameterStorage::RootOf(store).GetMarkers() & MParameterStorage::PresetMark) != 0;
  }

  /// Lowers a counter raised for a scope; a lowering never leaves it below 0.
  void Lower(std::atomic<std::int32_t>& counter) noexcept
  {
    if (counter.fetch_sub(1) <= 0)
      counter.store(0);
  }
}

MAudioPlugin::MAudioPlugin(MPluginCreateParams const& params)
    : MAudioPluginBase(params), InstrumentSettings(&DefaultInstrumentSettings)
{
  LoadGlobalConfigurationOnce();
  // ---- The own parameters of oversampling and bypass, unregistered, stored by key ----
  OversamplingNormal.SetE(nullptr, "Oversampling (normal)", "~", "", 0);
  OversamplingNormal.SetFlag(MParameter::HostAutomatable | 0x80, false);
  OversamplingOffline.SetE(nullptr, "Oversampling (offline)", "~", "", 0);
  OversamplingOffline.SetFlag(MParameter::HostAutomatable | 0x80, false);
  HQOversampling.SetB(nullptr, "HQ oversampling", "~", "", 1, MParameterButtonType::Default, 0);
  HQOversampling.SetFlag(MParameter::HostAutomatable, false);
  Bypass.SetB(nullptr, "Bypass", "~", "", 0, MParameterButtonType::Default, 0);
  Bypass.SetFlag(MParameter::MarkOwnerChanged | 0x80, false);
  OversamplingNormal.OnEditedDeferred.Add(this, &MAudioPlugin::OnChangeOversamplingFactor);
  HQOversampling.OnEditedDeferred.Add(this, &MAudioPlugin::OnChangeOversamplingFactor);
  OversamplingOffline.OnEditedDeferred.Add(this, &MAudioPlugin::OnChangeOversamplingFactorOffline);
  OnLatencyChange.Add(this, &MAudioPlugin::OnLatencyChangeHandler);
  OnMaxBlockSizeChange.Add(this, &MAudioPlugin::OnMaxBlockSizeChangeHandler);
  // A new plug-in sleeps until its first sound: outputs stay cleared from the first silent block.
  Sleeping = 1;
}

MAudioPlugin::~MAudioPlugin()
{
  // The registry's entries listen to the sub-systems' parameters: they go first. Then the sub-systems, in the
  // reverse of their creation, the modulators leaving the MIDI processors before they are deleted.
  BeginDestruction();
  ClearParameters();
  ParamLock.reset();
  NoteControllers.Clear();
  Controllers.Clear();
  for (int i = 0; i < LFOs.GetCount(); ++i)
    for (int j = subProcessors.GetCount() - 1; j >= 0; --j)
      if (subProcessors[j] == &LFOs.GetItem(i))
        subProcessors.DeleteRange(j, j);
  LFOs.Clear();
  MultiParameters.Clear();
}

void MAudioPlugin::Store(MXmlStore& store)
{
  // The parameters come first, so the marker decides how everything after it is read.
  MPlugin::Store(store);
  try
  {
    StorePrepare(store);
    if ((StructureFlags & Basic) == 0)
    {
      int version = MVersionInt;
      store.Store("Version", version, 0);
      if (store.IsLoading())
        GetRootRecord().Version = version;
      StoreParamLock(store);
    }
    if ((StructureFlags & Basic) == 0)
      StoreSubSystems(store);
    // Presets and undo steps carry the sound, not the instance.
    if (!HasPresetMark(store))
      StoreGlobal(store);
    StoreAdvancedSettings(store);
    if (store.IsLoading())
    {
      SetBaseFlag(InterpolationResetRequest, true);
      Setup();
    }
  }
  catch (MException const&)
  {
    // A section that cannot be read ends the load; the caller learns of a bad chunk from its own parse. A save
    // that stopped would be a truncated state: its caller hears of it.
    if (store.IsSaving())
      throw;
  }
}

void MAudioPlugin::StoreParamLock(MXmlStore& store)
{
  if (!ParamLock)
    return;
  try
  {
    if (store.IsLoading() && HasPresetMark(store))
    {
      // A preset keeps the instance's lock and only re-resolves its targets.
      ParamLock->UpdateParameterAssociation();
      return;
    }
    MXmlItem& item = *store.GetItem().GetSubItem(MStringT<60>("ParamLock"));
    MXmlStore sub(store, item);
    ParamLock->Store(sub);
    if (item.GetAttributeCount() == 0 && item.GetSubItemCount() == 0)
      item.Delete();
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPlugin::StoreParamLock");
  }
}

namespace
{
  /// Runs one section of the state: an MException ends the section silently, any other is reported with the
  /// section's text; the store goes on with the next section either way.
  template<class F>
  void StoreSection(char const* text, F section)
  {
    try
    {
      section();
    }
    catch (MException const&)
    {
    }
    catch (...)
    {
      MReportSystemException(text);
    }
  }

  bool IsEmptyItem(MXmlItem const& item) noexcept { return item.GetAttributeCount() == 0 && item.GetSubItemCount() == 0; }

  /// Each element's sub-item "base" + index of `container`: loading stores a present one and resets a missing
  /// one; saving stores the elements `save` accepts. With `elementSection`, each element is a section of its own
  /// (StoreSection): one that fails leaves the ones after it stored.
  template<class List, class Store, class Save>
  void StoreEach(MXmlStore& store, MXmlItem& container, List& list, char const* base, Store storeOne, Save save,
                 char const* elementSection = nullptr)
  {
    for (int i = 0; i < list.GetCount(); ++i)
    {
      auto& element = list.GetItem(i);
      auto one = [&] {
        MStringT<60> const name = MXmlStore::NumberedName(MStringT<60>(base), i);
        if (store.IsLoading())
        {
          if (MXmlItem* item = container.GetExistingSubItem(name))
          {
            MXmlStore sub(store, *item);
            storeOne(element, sub);
          }
          else
            element.SetUndefined();
        }
        else if (save(element))
        {
          MXmlStore sub(store, *container.GetSubItem(name));
          storeOne(element, sub);
        }
      };
      if (elementSection)
        StoreSection(elementSection, one);
      else
        one();
    }
  }

  /// "Enabled" of "LFOs": written (as 0) only when the modulators are off; absent loads on.
  void StoreModulatorsEnabled(MXmlStore& store, MXmlItem& container, bool& created)
  {
    if (store.IsSaving())
    {
      if (!created)
        container.SetAttribute("Enabled", MVariant(static_cast<signed char>(0)));
    }
    else
      created = container.HasAttribute("Enabled") ? container.GetAttribute().GetInt8() != 0 : true;
  }
}

void MAudioPlugin::StoreSubSystems(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  MStringT<60> const multiName("MultiParameters");
  MStringT<60> const lfoName("LFOs");
  auto definedMulti = [](MMultiParameter const& m) { return m.IsDefined(); };
  auto usedLFO = [](MLFO const& lfo) { return lfo.GetTargetCount() > 0 && lfo.HasEnabledTarget(); };

  if (MultiParameters.GetCount() > 0)
    StoreSection("MAudioPlugin::StoreMultiParameters settings", [&] {
      StoreEach(store, *item.GetSubItem(multiName), MultiParameters, "MultiParameter",
                [](MMultiParameter& m, MXmlStore& sub) { m.StoreSettings(sub); }, definedMulti);
    });
  if (LFOs.GetCount() > 0)
    StoreSection("MAudioPlugin::StoreLFO settings", [&] {
      MXmlItem& container = *item.GetSubItem(lfoName);
      StoreEach(store, container, LFOs, "LFO", [](MLFO& lfo, MXmlStore& sub) { lfo.StoreSettings(sub); }, usedLFO,
                "MAudioPlugin::StoreLFO settings");
      StoreModulatorsEnabled(store, container, ModulatorsCreated);
      if (IsEmptyItem(container))
        item.DeleteSubItems(lfoName);
    });

  // The settings are in place (bank counts above all) before the target lists, which name registered parameters.
  if (store.IsLoading())
  {
    UpdateSubsystemsAfterLoadingBeforeUpdateParameterSet();
    // Only this plug-in's own sets: every hosted module loaded its settings, and updated its sets, in its own
    // Store before this one's sub-systems load. The recursive update would clear and rebuild each module's list
    // again at every level above it. While no registered parameter is made or deleted, a list registered alike
    // is kept (most loads): clearing would unbind and rebind every entry for nothing.
    if (!SubSystemParameterSetsWouldChange())
      RefreshParametersAfterLoading();
    else if (MAudioPlugin::UpdateParameterSet())
    {
      MOnNotifyParams record;
      record.Sender = this;
      OnParameterSetChange.ExecuteImmediately(record);
      InitializeParameters(false);
      OnParameterSetChangeAfter.ExecuteImmediately(record);
    }
    else
      InitializeParameters(false);
  }
  else
    InitializeParameters(false);

  if (MultiParameters.GetCount() > 0)
    StoreSection("MAudioPlugin::StoreMultiParameters parameters", [&] {
      MXmlItem& container = *item.GetSubItem(multiName);
      StoreEach(store, container, MultiParameters, "MultiParameter",
                [](MMultiParameter& m, MXmlStore& sub) { m.StoreParameters(sub); }, definedMulti);
      if (IsEmptyItem(container))
        item.DeleteSubItems(multiName);
      if (store.IsLoading())
      {
        RebuildMultiParameterDependents();
        // The loaded values reach the targets at once, without a glide; a randomizing trigger stays put.
        for (int i = 0; i < MultiParameters.GetCount(); ++i)
        {
          MMultiParameter& multi = MultiParameters.GetItem(i);
          multi.UpdateAfterLoading();
          if (!(multi.Mode == MMultiParameterMode::Trigger && multi.Randomizer))
            multi.Process(false, true);
        }
      }
    });
  if (LFOs.GetCount() > 0)
    StoreSection("MAudioPlugin::StoreLFO parameters", [&] {
      MXmlItem& container = *item.GetSubItem(lfoName);
      StoreEach(store, container, LFOs, "LFO", [](MLFO& lfo, MXmlStore& sub) { lfo.StoreParameters(sub); },
                usedLFO, "MAudioPlugin::StoreLFO parameters");
      StoreModulatorsEnabled(store, container, ModulatorsCreated);
      if (IsEmptyItem(container))
        item.DeleteSubItems(lfoName);
    });
  StoreControllers(store);
  if (Arp)
    StoreSection("MAudioPlugin::StoreArp", [&] {
      MStringT<60> const arpName("Arp");
      MXmlItem& arpItem = *item.GetSubItem(arpName);
      MXmlStore sub(store, arpItem);
      Arp->Store(sub, true);
      // An arpeggiator at its defaults leaves no empty item behind (nor does a load of settings without one).
      if (IsEmptyItem(arpItem))
        item.DeleteSubItems(arpName);
    });
}

void MAudioPlugin::StoreAdvancedSettings(MXmlStore& store)
{
  // Block sizes belong to the instance: a preset keeps the one in use.
  if (!(store.IsLoading() && HasPresetMark(store)))
    store.Store("MaxLFOBlockSize", GetRootRecord().MaxLFOBlockSize, 256);
  bool sampleAccurate = SampleAccurateEvents != 0;
  store.Store("SampleAccurateEvents", sampleAccurate, true);
  // Only a load writes: a save runs beside the audio thread, which reads these switches.
  if (store.IsLoading())
    SampleAccurateEvents = sampleAccurate ? 1 : 0;
  if (!HasPluginFlag(SubPlugin) && (InputBuses == 0 || (StructureFlags & SubSystemsCreated) != 0))
  {
    bool thru = MRelaxedLoad(MIDIThru) != 0;
    store.Store("MIDIThru", thru, false);
    if (store.IsLoading())
      MRelaxedStore(MIDIThru, char(thru ? 1 : 0)); // the audio thread reads it without a lock
  }
  MPluginShared& root = GetRootRecord();
  if (HasFeatureSwitch(HasSinc))
  {
    bool sinc = root.Sinc != 0;
    store.Store("Sinc", sinc, false);
    if (store.IsLoading())
      root.Sinc = sinc ? 1 : 0;
  }
  if (HasFeatureSwitch(HasSynchronizePhase) && !HasHostingFlag(SuppressSynchronizePhase))
  {
    // Always written, and kept when absent: older states did not carry it.
    MStringAndHashT<24> key("SynchronizePhase");
    if (store.IsSaving())
      store.GetItem().SetAttribute(key, MVariant(root.SynchronizePhase != 0));
    else if (store.GetItem().HasAttribute(key))
      root.SynchronizePhase = store.GetItem().GetAttribute().GetInt32() != 0 ? 1 : 0;
  }
}

MAudioPlugin& MAudioPlugin::GetTopmost() noexcept
{
  MAudioPlugin* plugin = this;
  while (plugin->Parent)
    plugin = plugin->Parent;
  return *plugin;
}

void MAudioPlugin::PerformStoreAndUpdate(MXmlStore& store, bool resetUndo, bool updateAfterLoad)
{
  bool loading = store.IsLoading();
  GetRootRecord().ParameterReplacementLog = MStringT<60>();
  if (loading)
  {
    CloseEditorPopups();
    if (!Parent)
      GetRootRecord().LoadErrors = MStringT<60>();
  }
  std::uint32_t remembered = StructureFlags;
  StructureFlags |= StoreInProgress;
  MAudioPlugin& top = GetTopmost();

  // Loading: own (when the topmost's locks are used), busy, processing; the audio thread meanwhile passes dry.
  MSynchronizer* taken[3] = {};
  int takenCount = 0;
  bool heldBefore = false;
  if (loading)
  {
    if (top.LoadDepth == 0)
      top.MissingResources.Clear();
    ++top.LoadDepth;
    MAudioPluginBase& owner = HasPluginFlag(UsesTopmostLocks) ? static_cast<MAudioPluginBase&>(top) : *this;
    MSynchronizer* wanted[3] = {HasPluginFlag(UsesTopmostLocks) ? &owner.GetOwnLock() : nullptr,
                                &owner.GetBusyLock(), &owner.GetProcessingLock()};
    for (MSynchronizer* lock : wanted)
    {
      if (!lock)
        continue;
      if (!lock->Enter(true, 1, false))
      {
        while (takenCount > 0)
          taken[--takenCount]->Exit(1);
        --top.LoadDepth;
        StructureFlags = (StructureFlags & ~std::uint32_t(StoreInProgress)) | (remembered & StoreInProgress);
        throw MException(MStringT<60>(), MStringT<60>("Could not acquire lock."), 0);
      }
      taken[takenCount++] = lock;
    }
    heldBefore = HasBaseFlag(HoldReinitialisation);
    SetBaseFlag(HoldReinitialisation, true);
  }
  AutomationBlockCount.fetch_add(1);
  bool undoRaised = false;
  std::exception_ptr saveFailure;
  try
  {
    // Locked parameters keep their values through the load: the bracket closes on every way out of this block.
    MAudioPlugin* const lockTop = &top != this && top.ParamLock ? &top : nullptr;
    if (ParamLock)
      ParamLock->ProcessBefore();
    if (lockTop)
      lockTop->ParamLock->ProcessBefore();
    MParamLockProcess bracket(this, lockTop);
    if (loading && !resetUndo && top.UndoHold.load() <= 0 && UndoInProgress.load() <= 0)
    {
      top.UndoStoreSettings(0);
      top.UndoHold.fetch_add(1);
      undoRaised = true;
    }
    SetChanged();
    StorePluginSettings(store);
    if (loading)
      ClearMIDI();
    if (loading && resetUndo)
      ResetUndo();
    if (loading && updateAfterLoad && (top.StructureFlags & Initialized) != 0)
    {
      // A module loaded inside its host's load leaves the update to the host.
      bool outerStore = false;
      for (MAudioPlugin* parent = Parent; parent; parent = parent->Parent)
        outerStore = outerStore || (parent->StructureFlags & StoreInProgress) != 0;
      if (!outerStore)
      {
        LoadUpdate();
        LoadUpdateGUI();
        if (HostInterface)
          HostInterface->LatencyReportRequest.store(2, std::memory_order_relaxed);
      }
    }
  }
  catch (MException const&)
  {
    // A load keeps what it read (callers learn of a bad chunk from their own parse); a save that stopped part way
    // would hand the host a truncated state reported as whole, so its failure goes to the caller.
    if (!loading)
      saveFailure = std::current_exception();
  }
  catch (...)
  {
    MReportSystemException("StoreLock");
  }
  if (undoRaised)
    Lower(top.UndoHold);
  Lower(AutomationBlockCount);
  if (loading)
  {
    SetBaseFlag(HoldReinitialisation, heldBefore);
    if (!heldBefore)
      InitializeParameters(1);
    while (takenCount > 0)
      taken[--takenCount]->Exit(1);
    --top.LoadDepth;
  }
  DisplayStorageLog();
  StructureFlags = (StructureFlags & ~std::uint32_t(StoreInProgress)) | (remembered & StoreInProgress);
  GetRootRecord().ParameterReplacementLog = MStringT<60>();
  if (saveFailure)
    std::rethrow_exception(saveFailure);
}

void MAudioPlugin::StoreAndUpdateSubPlugin(MXmlStore& store)
{
  MXmlItem& root = MutableRootOf(store);
  if (root.GetMarkers() & SubPluginPresetMark)
  {
    PerformStoreAndUpdate(store, true, true);
    return;
  }
  unsigned char preset = root.GetMarkers() & MParameterStorage::PresetMark;
  root.SetMarkers(root.GetMarkers() & ~MParameterStorage::PresetMark);
  try
  {
    PerformStoreAndUpdate(store, true, true);
  }
  catch (...)
  {
    root.SetMarkers(root.GetMarkers() | preset);
    throw;
  }
  root.SetMarkers(root.GetMarkers() | preset);
}

bool MAudioPlugin::IsLoadUpdateHeld() const noexcept
{
  for (MAudioPlugin const* parent = Parent; parent; parent = parent->Parent)
    if (parent->SubPluginUpdatesHeld > 0)
      return true;
  return false;
}

void MAudioPlugin::LoadUpdate()
{
  if ((GetTopmost().StructureFlags & Initialized) == 0)
    return;
  // The containing plug-in's update follows at once: it sets this one up again and sends what changed here.
  if (IsLoadUpdateHeld())
    return;
  Setup();
  RunPendingSetupGUI();
  if (HostInterface)
    HostInterface->LatencyReportRequest.store(2, std::memory_order_relaxed);
  SendAllAutomation();
  // What the host holds now is the loaded state: later edits are measured from it.
  for (int i = 0; i < GetHostParameterCount() && i < GetAutomationCount(); ++i)
    SetLastSent(i, GetAutomationParameter(i)->GetParameterEdited());
}

void MAudioPlugin::RunPendingSetupGUI()
{
  // Set-up queues it on the global processor only, whose entries go first so that its drain does not run the
  // calls again.
  if (int pending = OnSetupGUI.GetPendingCount(); pending > 0)
  {
    MEventProcessor::Global.UnRegisterEvent(OnSetupGUI);
    for (; pending > 0; --pending)
      OnSetupGUI.ExecutePendingEvent();
  }
}

void MAudioPlugin::DisplayStorageLog()
{
  MAudioPlugin& top = GetTopmost();
  if (top.LoadDepth > 0 || top.MissingResources.GetCount() == 0)
    return;
  MStringT<60> message(
      "Could not find following resources. Please make sure the plugin and resources are properly installed and "
      "paths to samples and other resources are set correctly. The engine will now search for the missing files, "
      "just in case you moved them manually.\n\n");
  message << top.MissingResources.GetString(MStringT<60>("\n"));
  top.MissingResources.Clear();
  InitializeMWindows();
  ShowStorageLog(message);
}

void MAudioPlugin::ShowStorageLog(MStringT<60> const& message)
{
  MShowFatalError(message);
}

MContent MAudioPlugin::GetContent(MListBox&, MListItemState::Set)
{
  MContent content(GetPluginNameVisual(), MContent::TextOptions());
  content.SetDataFlags(0x10);
  // A bypassed plug-in is listed greyed.
  if (Bypass.GetState() != 0)
    content.SetGreyedState(2);
  return content;
}
