// MAudioPlugin's sub-systems: creating the multi-parameters, modulators and MIDI mappings, the flags that say
// whether they need per-block processing, the mappings' host parameters and storage, and the attachment test.

#include "plugin/MAudioPlugin.h"

#include "data/xml/MXmlStore.h"
#include "kernel/system/MException.h"
#include "parameters/MParameterStorage.h"

namespace
{
  // The mark is read at the root of the tree, not at the store's own item. UndoLoad sets the same
  // mark on its snapshot, so an undone settings step is treated here like a preset.
  bool PresetMarked(MXmlStore const& store) noexcept
  {
    return (MParameterStorage::RootOf(store).GetMarkers() & MParameterStorage::PresetMark) != 0;
  }

  bool IsEmptyItem(MXmlItem const& item) noexcept { return item.GetAttributeCount() == 0 && item.GetSubItemCount() == 0; }

  /// The sub-item `name` of the store's item, in the store's mode, through `body`; deleted again when left empty.
  template<class F>
  void StoreSubItem(MXmlStore& store, char const* name, F body)
  {
    // The emptiness test after the body runs in both modes, so a load also removes a sub-item that
    // has neither attributes nor children.
    MXmlItem& item = store.GetItem();
    MXmlItem* sub = item.GetSubItem(MStringT<60>(name));
    MXmlStore inner(store, *sub);
    body(inner);
    if (IsEmptyItem(*sub))
      item.DeleteSubItems(MStringT<60>(name));
  }
}

// New entries go behind the existing ones: with 4 multi-parameters present and a count of 2, the
// new ones get the indices 4 and 5. Index is derived from the list's count, so it can be set only
// after Add.
void MAudioPlugin::CreateMultiParameters(int count)
{
  for (int i = 0; i < count; ++i)
  {
    MMultiParameter* multi = new MMultiParameter(*this);
    MultiParameters.Add(multi);
    multi->Index = MultiParameters.GetCount() - 1;
    multi->SetValueParameterName();
  }
}

void MAudioPlugin::CreateLFOs(int count)
{
  for (int i = 0; i < count; ++i)
  {
    MLFO* lfo = new MLFO(*this);
    LFOs.Add(lfo);
    AddSubProcessor(*lfo);
    lfo->Index = LFOs.GetCount() - 1;
    lfo->InitializeSubSystem();
    // An LFO created after PrepareModulatorSmoothing has run must be prepared here, because that
    // method returns at once when the ready flag is set and would not reach it.
    if (ModulatorSmoothingReady.load(std::memory_order_acquire))
      lfo->Signal.PrepareSmoothing();
  }
  StructureFlags |= SubSystemsCreated;
  ModulatorsCreated = true;
}

void MAudioPlugin::CreateControllers(int count)
{
  // The constructor's argument is evaluated before Add, so a mapping receives the position it is
  // about to take.
  for (int i = 0; i < count; ++i)
    Controllers.Add(new MController(*this, Controllers.GetCount()));
  StructureFlags |= SubSystemsCreated;
}

void MAudioPlugin::CreateNoteControllers(int count)
{
  for (int i = 0; i < count; ++i)
    NoteControllers.Add(new MNoteController(*this, NoteControllers.GetCount()));
  StructureFlags |= SubSystemsCreated;
}

void MAudioPlugin::UpdateAnyMultiParameterProcessing()
{
  bool any = false;
  for (int i = 0; i < MultiParameters.GetCount() && !any; ++i)
    any = MultiParameters.GetItem(i).NeedsBlockProcessing();
  AnyMultiParameterProcessing.store(any, std::memory_order_release);
}

// An LFO counts when it is enabled and has at least one target. The flag also stays false until
// smoothing is ready, and PrepareModulatorSmoothing does not refresh it, so this has to run again
// after that call before any LFO is reported.
void MAudioPlugin::UpdateAnyLFOProcessing()
{
  bool any = false;
  for (int i = 0; i < LFOs.GetCount() && !any; ++i)
  {
    MLFO const& lfo = LFOs.GetItem(i);
    any = lfo.Enabled.GetState() && lfo.GetTargetCount() > 0;
  }
  AnyLFOProcessing.store(any && ModulatorSmoothingReady.load(std::memory_order_acquire), std::memory_order_release);
}

void MAudioPlugin::PrepareModulatorSmoothing()
{
  if (ModulatorSmoothingReady.load(std::memory_order_acquire))
    return;
  for (int i = 0; i < LFOs.GetCount(); ++i)
    LFOs.GetItem(i).Signal.PrepareSmoothing();
  // Stored last and with release: a thread that reads true with acquire also sees the signals
  // prepared in the loop above.
  ModulatorSmoothingReady.store(true, std::memory_order_release);
}

void MAudioPlugin::AddMIDIAutomation()
{
  // Mappings beyond the 32nd of a list work and are stored, but have no host parameters.
  MStringT<60> const controllers("MIDI controllers");
  // A controller takes six entries, so this list adds at most 32 * 6 = 192; a note controller
  // takes four, at most 128.
  for (int i = 0; i < Controllers.GetCount() && i < 32; ++i)
  {
    MController& c = Controllers.GetItem(i);
    // The members are cast to their common base because a braced list in a range loop needs one
    // element type.
    for (MParameter* parameter : {static_cast<MParameter*>(&c.Enabled), static_cast<MParameter*>(&c.Value),
                                  static_cast<MParameter*>(&c.MaxValue), static_cast<MParameter*>(&c.Range),
                                  static_cast<MParameter*>(&c.Invert)})
      AddParameter(*parameter, controllers, 73, 0, 1);
    AddParameter(c.Controller, controllers, 121100, 0, 1);
  }
  MStringT<60> const notes("MIDI note controllers");
  for (int i = 0; i < NoteControllers.GetCount() && i < 32; ++i)
  {
    MNoteController& c = NoteControllers.GetItem(i);
    AddParameter(c.Enabled, notes, 73, 0, 1);
    AddParameter(c.Value, notes, 73, 0, 1);
    AddParameter(c.MaxValue, notes, 73, 0, 1);
    AddParameter(c.Shift, notes, 110000, 0, 1);
  }
}

// Serves saving and loading alike, with the direction taken from the store. Neither kind of
// exception leaves the method, so a failure here does not stop the caller's remaining storing.
void MAudioPlugin::StoreControllers(MXmlStore& store)
{
  try
  {
    store.Store("NoteControllersEnabled", NoteControllersEnabled, false);
    bool keepControllers = false;
    if (store.IsSaving())
    {
      // Only the disabled state is written. A missing attribute therefore means enabled, which
      // matches the default of true used when loading below.
      if (!ControllersEnabled)
        store.GetItem().SetAttribute("ControllersEnabled", MVariant(static_cast<signed char>(0)));
    }
    else if (PresetMarked(store) && DoNotLoadFromPresets)
    {
      // A preset leaves the mappings alone; only their targets are found again in the current registry.
      keepControllers = true;
      for (int i = 0; i < Controllers.GetCount(); ++i)
        Controllers.GetItem(i).ResolveTarget();
    }
    else
      store.Store("ControllersEnabled", ControllersEnabled, true);

    // DoNotLoadFromPresets lives inside this sub-item, so a preset that must leave the mappings
    // alone cannot change the protecting switch either.
    if (!keepControllers && Controllers.GetCount() > 0)
      StoreSubItem(store, "Controllers", [&](MXmlStore& sub) {
        sub.StoreArrayIfDefined(Controllers, MStringT<60>("Controller"), 0);
        sub.Store("DoNotLoadFromPresets", DoNotLoadFromPresets, false);
        sub.Store("SingleChannel", SingleChannel, true);
      });
    // Note mappings have no preset protection: StorePrepare resets them before every load,
    // whatever the switch says, and they are read back here.
    if (NoteControllers.GetCount() > 0)
      StoreSubItem(store, "NoteControllers", [&](MXmlStore& sub) {
        sub.StoreArrayIfDefined(NoteControllers, MStringT<60>("NoteController"), 0);
      });
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPlugin::StoreControllers");
  }
}

// Multi-parameters and LFOs are asked about the parameter object itself, so they can match one
// that has no registry index. The two mapping lists can match only a registered parameter, hence
// the early return on a negative index.
bool MAudioPlugin::IsParameterAttached(MParameter& parameter)
{
  for (int i = 0; i < MultiParameters.GetCount(); ++i)
    if (MultiParameters.GetItem(i).IsTarget(parameter))
      return true;
  for (int i = 0; i < LFOs.GetCount(); ++i)
    if (LFOs.GetItem(i).IsTarget(parameter))
      return true;
  // A mapping names its parameter by its index in this plug-in's registry.
  int const index = GetParameterIndex(parameter);
  if (index < 0)
    return false;
  for (int i = 0; i < Controllers.GetCount(); ++i)
    if (Controllers.GetItem(i).TargetIndex == index)
      return true;
  for (int i = 0; i < NoteControllers.GetCount(); ++i)
    if (NoteControllers.GetItem(i).TargetIndex == index)
      return true;
  return false;
}

// Appends in index order without clearing the list first, so the caller decides what it already
// contains.
void MAudioPlugin::GetMultiParameterParameters(MPointerList<MParameter, 0>& list)
{
  for (int i = 0; i < MultiParameters.GetCount(); ++i)
    list.Add(&MultiParameters.GetItem(i).Value);
}

MDependentList* MAudioPlugin::GetMultiParameterDependents(int index)
{
  return index >= 0 && index < MultiParameters.GetCount() ? &MultiParameters.GetItem(index).GetDependents() : nullptr;
}

// An index out of range gives 0.0, which cannot be told apart from a multi-parameter that really
// stands at 0.
double MAudioPlugin::GetMultiParameterValue(int index) const noexcept
{
  return index >= 0 && index < MultiParameters.GetCount() ? MultiParameters.GetItem(index).Value.GetParameterEdited()
                                                           : 0.0;
}

void MAudioPlugin::DetectAssignable()
{
  for (int i = 0; i < MultiParameters.GetCount(); ++i)
    MultiParameters.GetItem(i).DetectAssignable();
  for (int i = 0; i < LFOs.GetCount(); ++i)
    LFOs.GetItem(i).DetectAssignable();
  if (ParamLock)
    ParamLock->DetectAssignable();
}

void MAudioPlugin::RebuildMultiParameterDependents()
{
  // All lists are emptied before the first dependency is entered. Clearing and entering in one
  // loop could wipe an entry that an earlier multi-parameter had just made in a later one's list.
  for (int i = 0; i < MultiParameters.GetCount(); ++i)
    MultiParameters.GetItem(i).ClearDependents();
  for (int i = 0; i < MultiParameters.GetCount(); ++i)
  {
    MMultiParameter& multi = MultiParameters.GetItem(i);
    for (int k = 0; k < multi.GetTargetCount(); ++k)
    {
      MMultiParameterItem& target = multi.GetTarget(k);
      if (target.ParameterExpressionEnabled)
        target.ManageDependency(i, 1);
    }
  }
}

void MAudioPlugin::StorePrepare(MXmlStore& store)
{
  if (store.IsSaving())
    return;
  for (int i = 0; i < MultiParameters.GetCount(); ++i)
    MultiParameters.GetItem(i).ClearParameters();
  for (int i = 0; i < LFOs.GetCount(); ++i)
    LFOs.GetItem(i).ClearParameters();
  // The condition mirrors the one in StoreControllers. Resetting the mappings when that method is
  // going to keep them would lose them, since nothing would be read back in their place.
  if (!(PresetMarked(store) && DoNotLoadFromPresets))
    for (int i = 0; i < Controllers.GetCount(); ++i)
      Controllers.GetItem(i).SetUndefined();
  for (int i = 0; i < NoteControllers.GetCount(); ++i)
    NoteControllers.GetItem(i).SetUndefined();
}
