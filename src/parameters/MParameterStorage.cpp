/*
 * Names the attributes and moves on/off states between parameters and the XML item of a store, and
 * supplies the gates, clamps and index correction that the header's templates call for the other
 * kinds of value. The Store path asks Passes first and then branches on IsSaving; the StoreValue
 * path has no gate and takes the caller's name and default. A value equal to its default is
 * normally left out of the tree, so a missing attribute means "default", and saving and loading
 * must agree on what that default is. No state is kept here: everything lives in the parameter and
 * the tree.
 */
#include "parameters/MParameterStorage.h"

#include "kernel/strings/MStringAndHash.h"
#include "kernel/system/MDebugCheck.h"
#include "kernel/threads/MRelaxed.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterEditorLinks.h"
#include "parameters/MParameterOwner.h"

namespace MParameterStorage
{
  // Trimming lets numbered siblings share a name: Gain1 and Gain2 both become #Gain, so what one
  // saved the other can load. Two such siblings trimmed into the same item would use one
  // attribute.
  MStringT<60> Identifier(MStringT<60> const& storageId, bool newFormat, bool trim, unsigned flags, unsigned guiFlags)
  {
    MStringT<60> text(newFormat ? "#" : "parameter");
    text << storageId;
    if (!trim || (guiFlags & GUITrimmable) == 0)
      return text;
    // Both characters are taken before the cut; one the text does not have (an identifier of one character) is
    // skipped rather than read before the text.
    int length = text.GetLength();
    bool keepLast = (flags & MParameter::TrimKeepLast) != 0 && length >= 1;
    bool keepSecondLast = (flags & MParameter::TrimKeepSecondLast) != 0 && length >= 2;
    MChar last = keepLast ? text[length - 1] : MChar();
    MChar secondLast = keepSecondLast ? text[length - 2] : MChar();
    MStringT<60>::CutOffClassificators::WhitespaceAndNumber blankOrDigit;
    text.CutOffFromBeginningT(blankOrDigit);
    text.CutOffFromEndT(blankOrDigit);
    // The second-to-last character goes first to restore the original order: #Band07 is cut to
    // #Band, then 0 and 7 are appended; with TrimKeepSecondLast alone the result is #Band0.
    if (keepSecondLast)
      text << secondLast;
    if (keepLast)
      text << last;
    return text;
  }

  // Climbs from the current item, so a store opened on a nested sub-item sees the same root
  // markers as one on the top item.
  MXmlItem const& RootOf(MXmlStore const& store) noexcept
  {
    MXmlItem const* item = &store.GetItem();
    while (item->GetParent())
      item = item->GetParent();
    return *item;
  }

  bool Passes(unsigned flags, MXmlStore const& store) noexcept
  {
    if ((flags & MParameter::Storable) == 0)
      return false;
    // The climb to the root is made only for parameters kept out of presets.
    if ((flags & MParameter::StoredInPresets) == 0 && (RootOf(store).GetMarkers() & PresetMark) != 0)
      return false;
    return true;
  }

  double Clamp(double value, double minimum, double maximum) noexcept
  {
    // NaN passes both comparisons below and would reach the processing value and the audio.
    if (std::isnan(value))
      return minimum;
    if (value > maximum)
      value = maximum;
    if (value < minimum)
      value = minimum;
    return value;
  }

  // The minimum is applied last and so wins over an inverted range: an empty enumeration loads
  // with [0, -1], where 5 becomes -1 and then 0.
  int Clamp(int value, int minimum, int maximum) noexcept
  {
    if (value > maximum)
      value = maximum;
    if (value < minimum)
      value = minimum;
    return value;
  }

  bool DiffersFromDefault(double value, double defaultValue) noexcept
  {
    // Rounding noise does not count as a change: 0.1 + 0.2 against a default of 0.3 differs by
    // about 6e-17, is not written and loads as exactly 0.3.
    return std::fabs(value - defaultValue) >= DefaultTolerance;
  }

  int LoadInteger(MXmlStore const& store, MStringAndHash const& name, int minimum, int maximum, int defaultValue)
  {
    MXmlItem const& item = store.GetItem();
    // GetAttribute takes no name: it reads the attribute HasAttribute has just found, so no other
    // lookup on the item may come between the two.
    int value = item.HasAttribute(name) ? item.GetAttribute().GetInt32() : defaultValue;
    return Clamp(value, minimum, maximum);
  }

  int CorrectedIndex(int index, int count) noexcept
  {
    // Testing the count first keeps count - 1 from becoming -1 for an empty table; with 5 entries,
    // index 7 gives 4.
    if (count <= 0 || index < 0)
      return 0;
    if (index >= count)
      return count - 1;
    return index;
  }

  MStringT<60> ModulationItemName(MStringT<60> const& identifier)
  {
    MStringT<60> name("MOD");
    name << identifier;
    return name;
  }

  void DeleteIfEmpty(MXmlItem* item) noexcept
  {
    if (item->GetAttributeCount() == 0 && item->GetSubItemCount() == 0)
      item->Delete();
  }

  void StoreSwitch(MParameterWithGUI& parameter, MXmlStore& store, char force, char& state, char defaultState,
                   bool& changed)
  {
    if (!Passes(parameter.Flags, store))
      return;
    if (store.IsSaving())
    {
      // One read serves both the comparison and the write, so a change by another thread in
      // between cannot save a state that was never compared.
      char current = MRelaxedLoad(state);
      // Both sides are reduced to on or off, so a state of 2 equals a default of 1.
      if (force || (current != 0) != (defaultState != 0))
        store.GetItem().SetAttribute(parameter.GetStorageIdentifier(1, force), MVariant(char(current != 0)));
      return;
    }
    MStringT<60> name = parameter.GetStorageIdentifier(store.UsesNewParameterIDs(), force);
    MXmlItem const& item = store.GetItem();
    bool on = item.HasAttribute(name) ? item.GetAttribute().GetInt32() != 0 : defaultState != 0;
    // Set on every load, even when the loaded state equals the old one.
    MRelaxedStore(changed, true);
    MRelaxedStore(state, on ? 1 : 0);
  }

  MStringT<60> ValueName(MParameterWithGUI const& parameter)
  {
    // Without an id the name becomes the storage key, so renaming such a parameter loses its
    // stored value.
    return MStringT<60>(parameter.ID.IsEmpty() ? parameter.Name : parameter.ID);
  }

  void StoreValueSwitch(MXmlStore& store, MStringAndHash const& name, char& state, char defaultState)
  {
    if (store.IsSaving())
    {
      char current = MRelaxedLoad(state);
      if ((current != 0) != (defaultState != 0))
        store.GetItem().SetAttribute(name, MVariant(char(current != 0)));
      return;
    }
    MXmlItem const& item = store.GetItem();
    bool on = item.HasAttribute(name) ? item.GetAttribute().GetInt32() != 0 : defaultState != 0;
    MRelaxedStore(state, on ? 1 : 0);
  }

  void CheckStorageIdIsNew(MParameterOwner const& plugin, MParameterWithGUI const& added)
  {
#if VH_DEBUG_CHECKS
    // A group without a value of its own stores nothing under its id (its collapsed state has a key of its own).
    auto storesUnderID = [](MParameterWithGUI const& p)
    {
      if (!p.HasFlag(MParameter::Storable) || p.ID.GetLength() == 0)
        return false;
      // The cast runs only after the type number matches; if it fails, the parameter still counts
      // as storing under its id.
      auto const* group = p.GetParameterType() == 7 ? dynamic_cast<MParameterGroup const*>(&p) : nullptr;
      return !group || (group->GroupOptions & MParameterGroup::HasValue) != 0;
    };
    if (!storesUnderID(added))
      return;
    MStringAndHashT<24> name{MStringT<60>(added.ID)};
    for (int i = 0; i < plugin.GetParameterCount(); ++i)
    {
      MParameterWithGUI const* other = plugin.GetParameter(i);
      if (other != &added && storesUnderID(*other) && MStringAndHashT<24>{MStringT<60>(other->ID)} == name)
      {
        MDebugCheckFailed("two storable parameters of one plug-in share a storage id (letter case aside)");
        return;
      }
    }
#else
    (void)plugin;
    (void)added;
#endif
  }
} // namespace MParameterStorage

// ---- Members of the parameter classes that storage owns ------------------------------------------------------

MStringT<60> MParameterWithGUI::GetStorageIdentifier(char newFormat, char trim) const
{
  return MParameterStorage::Identifier(MStringT<60>(ID), newFormat != 0, trim != 0, Flags, GUIFlags);
}

// Pass the same default for saving and loading: an "on" skipped because the default was on would
// load as off under a default of off.
void MParameterBool::StoreValue(MXmlStore& store, MStringAndHash const& name, char defaultState)
{
  MParameterStorage::StoreValueSwitch(store, name, State, defaultState);
}

void MParameterBool::Store(MXmlStore& store, char force)
{
  MParameterStorage::StoreSwitch(*this, store, force, State, Default, StateChanged);
}

// Up to three independent entries: for the id Main, a current-form save without trimming uses
// #Main, #MainPresetManager and #MainCollapsed.
void MParameterGroup::Store(MXmlStore& store, char force)
{
  if (GroupOptions & HasValue)
    MParameterStorage::StoreSwitch(*this, store, force, State, Default, StateChanged);
  if (PresetManager && MParameterStorage::Passes(Flags, store))
  {
    // The group's current preset, in a sub-item of its own that is not left behind empty.
    MStringT<60> name = GetStorageIdentifier(store.IsSaving() ? 1 : store.UsesNewParameterIDs(), force);
    name << "PresetManager";
    MXmlItem& item = store.GetItem();
    // Loading also creates a missing sub-item, so the preset manager is called either way and
    // meets an empty item when nothing was saved.
    MXmlItem* sub = item.HasSubItem(name) ? item.GetSubItem() : item.AddSubItem(name);
    MXmlStore subStore(store, *sub);
    PresetManager->StoreState(subStore);
    // After the deletion `sub` points to a removed item and must not be used again.
    if (sub->GetAttributes().GetCount() == 0 && sub->GetSubItemCount() == 0)
      item.DeleteSubItems(name);
  }
  if (!(GroupOptions & Collapsible) || !MParameterStorage::Passes(Flags, store))
    return;
  bool const collapsedByDefault = (GroupOptions & CollapsedByDefault) != 0;
  if (store.IsSaving())
  {
    // An expanded group whose default is collapsed writes its 0, or loading would collapse it again.
    char collapsed = MRelaxedLoad(Collapsed);
    // `force` has no say here beyond the name: an expanded group that is expanded by default
    // writes nothing.
    if (collapsed || collapsedByDefault)
    {
      MStringT<60> key = GetStorageIdentifier(1, force);
      key << "Collapsed";
      store.GetItem().SetAttribute(key, MVariant(char(collapsed != 0)));
    }
    return;
  }
  // Loading a preset or undo snapshot leaves the group folded or unfolded as it is, even if the
  // tree holds the attribute, since saving does not check the mark.
  if (MParameterStorage::RootOf(store).GetMarkers() & MParameterStorage::PresetMark)
    return;
  MStringT<60> key = GetStorageIdentifier(store.UsesNewParameterIDs(), force);
  key << "Collapsed";
  MXmlItem const& item = store.GetItem();
  bool collapsed = item.HasAttribute(key) ? item.GetAttribute().GetInt32() != 0 : collapsedByDefault;
  MRelaxedStore(Collapsed, char(collapsed ? 1 : 0));
}
