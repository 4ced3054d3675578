#pragma once

// Parameter storage: how a parameter saves itself into, and loads itself from, the item that holds its plug-in's
// settings. One Store(MXmlStore&, char force) per parameter class serves host state chunks, presets, undo snapshots
// and group presets; the store's mode bits, a preset mark on the tree's root and the force flag say which.
//
// A stored parameter is one attribute of the store's current item, named by its storage identifier: "#" + the
// storage id (current form, every save writes it) or "parameter" + the storage id (older form, read only from trees
// without the "#" marker of MXmlStore::StoreNewParameterIDs). Saving writes only values that differ from their
// defaults and never deletes an attribute; loading clamps into the range and gives the default for a missing
// attribute. A value read that is not a number loads as the minimum.
//
// The functions here hold the algorithms apart from the parameter classes, so that every class's Store is a few
// lines over them. Threads: no lock is taken; the caller holds the plug-in's locks for the whole pass (the plug-in's
// store path does). Everything here allocates (the tree grows, names are built): never on the audio thread.

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/strings/MString.h"
#include "parameters/MParameter.h"

#include <cmath>

class MParameterOwner;

namespace MParameterStorage
{
  // ---- Bits read besides the flag word's (MParameter::Storable, StoredInPresets, GroupPresetMode, TrimKeep...) ----

  /// Editor options (GUIFlags): trimming is allowed (set at construction).
  inline constexpr unsigned GUITrimmable = 0x10;
  /// Marker bit 0 of a root item: a preset or undo snapshot tree.
  inline constexpr unsigned char PresetMark = 0x01;

  /// Values within this distance of the default are not written.
  inline constexpr double DefaultTolerance = 1e-10;

  // ---- Identifiers and gates -------------------------------------------------------------------------------------

  /// The storage identifier: "#" + storageId when `newFormat`, else "parameter" + storageId. With `trim` and
  /// GUITrimmable in `guiFlags`: trailing (and, after the prefix never any, leading) blanks (code 32 or less) and
  /// decimal digits are cut, then the text's second-to-last character (TrimKeepSecondLast) and last character
  /// (TrimKeepLast), both taken before the cut, are appended in that order. A remembered character the text does not
  /// have is skipped. Freq12 gives #Freq, with TrimKeepLast #Freq2, with both #Freq12. [any thread; allocates]
  MStringT<60> Identifier(MStringT<60> const& storageId, bool newFormat, bool trim, unsigned flags, unsigned guiFlags);

  /// The root of the store's tree: the current item's topmost ancestor.
  MXmlItem const& RootOf(MXmlStore const& store) noexcept;

  /// The two gates every Store runs first: false when Storable is clear, or when StoredInPresets is clear and the
  /// root of the store's tree carries the preset mark.
  bool Passes(unsigned flags, MXmlStore const& store) noexcept;

  // ---- Values ----------------------------------------------------------------------------------------------------

  /// A loaded number brought into [minimum, maximum]: first to at most the maximum, then to at least the minimum; a
  /// value that is not a number gives the minimum.
  double Clamp(double value, double minimum, double maximum) noexcept;
  int Clamp(int value, int minimum, int maximum) noexcept;

  /// Whether a continuous value is saved: always with `force`; else when it differs from the default by at least
  /// DefaultTolerance (a difference that is not a number counts as no difference).
  bool DiffersFromDefault(double value, double defaultValue) noexcept;

  /// Loading a continuous value: the attribute `name` read as a double through `fromStore` (the parameter's
  /// TransformFromStore), or the default when it is missing; then Clamp.
  template<class FromStore>
  double LoadContinuous(MXmlStore const& store, MStringAndHash const& name, double minimum, double maximum,
                        double defaultValue, FromStore const& fromStore)
  {
    MXmlItem const& item = store.GetItem();
    double value = item.HasAttribute(name) ? fromStore(item.GetAttribute().GetDouble()) : defaultValue;
    return Clamp(value, minimum, maximum);
  }

  /// Loading an integer: the attribute `name` read as a 32-bit integer (saturating), or the default; then Clamp.
  int LoadInteger(MXmlStore const& store, MStringAndHash const& name, int minimum, int maximum, int defaultValue);

  /// An enumeration's selected index corrected before saving: 0 with no entries or below 0, count - 1 at or above
  /// the count.
  int CorrectedIndex(int index, int count) noexcept;

  /// Loading an enumeration's index (before the value object's EnsureRange). `byName`: the attribute holds the
  /// entry's name, which `parse` turns into its position or -1. Current form: `name` holds the name (by name) or
  /// the index; older form (`olderForm`): name + "Enum" holds the name and wins, else `name` holds the index.
  /// Indices are clamped into [0, count - 1]; names are not. A missing attribute gives the default index.
  template<class Parse>
  int LoadEnumIndex(MXmlStore const& store, MStringAndHash const& name, bool olderForm, bool byName, int count,
                    int defaultIndex, Parse const& parse)
  {
    MXmlItem const& item = store.GetItem();
    if (byName)
    {
      if (!olderForm)
        return item.HasAttribute(name) ? parse(item.GetAttribute().GetString()) : defaultIndex;
      MStringT<60> enumName(name.GetString());
      enumName << "Enum";
      if (item.HasAttribute(enumName))
        return parse(item.GetAttribute().GetString());
    }
    int index = item.HasAttribute(name) ? item.GetAttribute().GetInt32() : defaultIndex;
    return Clamp(index, 0, count - 1);
  }

  // ---- Modulation sub-item ---------------------------------------------------------------------------------------

  /// Deletes the item from its tree when it has no attributes and no sub-items.
  void DeleteIfEmpty(MXmlItem* item) noexcept;

  /// The modulation sub-item's name: "MOD" + the current-form identifier.
  MStringT<60> ModulationItemName(MStringT<60> const& identifier);

  /// Stores a modulation processor (Store(MXmlStore&)) in the sub-item "MOD" + identifier of the store's current
  /// item, made when missing (also when loading), in the store's mode; an empty sub-item (no attributes, no
  /// sub-items) is deleted afterwards, so a tree holds it only while it has something.
  template<class Processor>
  void StoreModulation(MXmlStore& store, MStringT<60> const& identifier, Processor& processor)
  {
    MXmlItem* sub = store.GetItem().GetSubItem(ModulationItemName(identifier));
    MXmlStore subStore(store, *sub);
    try
    {
      processor.Store(subStore);
    }
    catch (...)
    {
      DeleteIfEmpty(sub);
      throw;
    }
    DeleteIfEmpty(sub);
  }

  // ---- The Store of each parameter class -------------------------------------------------------------------------
  // P is the parameter class; each template reads the members that class has (Value, Processing, Options, ...).

  /// Continuous parameters (MParameterDoubleT): saving writes the double TransformToStore(edited) unless `force` is
  /// zero and the edited value is within DefaultTolerance of the default; loading sets the processing value, both
  /// changed flags and the edited value from the clamped stored number or the clamped default. The modulation
  /// sub-item follows in both modes under the current-form identifier.
  template<class P>
  void StoreContinuous(P& parameter, MXmlStore& store, char force)
  {
    if (!Passes(parameter.Flags, store))
      return;
    using T = decltype(parameter.Value.GetValue());
    auto& value = parameter.Value;
    if (store.IsSaving())
    {
      // The float instance is widened for the comparison and the transform.
      double edited = double(value.GetValue());
      if (force || DiffersFromDefault(edited, double(value.GetDefaultValue())))
        store.GetItem().SetAttribute(parameter.GetStorageIdentifier(1, force),
                                     MVariant(parameter.TransformToStore(edited)));
    }
    else
    {
      double loaded =
          LoadContinuous(store, parameter.GetStorageIdentifier(store.UsesNewParameterIDs(), force),
                         double(value.GetMinimum()), double(value.GetMaximum()), double(value.GetDefaultValue()),
                         [&](double stored) { return parameter.TransformFromStore(stored); });
      parameter.SetEditedAndProcessing(static_cast<T>(loaded));
    }
    if (auto* modulation = parameter.GetModulationProcessor())
      StoreModulation(store, parameter.GetStorageIdentifier(1, force), *modulation);
  }

  /// Integer parameters (MParameterIntT): saving writes the 32-bit value unless `force` is zero and it equals the
  /// default; loading reads it (saturating), or the default, clamped, and sets the changed flag.
  template<class P>
  void StoreInteger(P& parameter, MXmlStore& store, char force)
  {
    if (!Passes(parameter.Flags, store))
      return;
    auto& value = parameter.Value;
    if (store.IsSaving())
    {
      if (force || value.GetValue() != value.GetDefaultValue())
        store.GetItem().SetAttribute(parameter.GetStorageIdentifier(1, force), MVariant(int(value.GetValue())));
      return;
    }
    int v = LoadInteger(store, parameter.GetStorageIdentifier(store.UsesNewParameterIDs(), force),
                        int(value.GetMinimum()), int(value.GetMaximum()), int(value.GetDefaultValue()));
    value.SetChanged(true);
    if (v != int(value.GetValue()))
      value.SetValue(static_cast<decltype(value.GetValue())>(v));
  }

  /// Option bit of enumerated parameters: stored by the entry's name rather than its index.
  inline constexpr unsigned StoreByName = 0x01;

  /// Enumerated parameters (MParameterEnumBaseT): saving first corrects an out-of-range index (kept, changed flag
  /// set), then writes the entry's name (StoreByName) or its 32-bit index unless `force` is zero and the index is
  /// the default; a table without entries writes nothing. Loading reads the current or older form (the older
  /// form's name attribute "...Enum" wins), then EnsureRange: an unknown name selects the first entry.
  template<class P>
  void StoreEnumerated(P& parameter, MXmlStore& store, char force)
  {
    if (!Passes(parameter.Flags, store))
      return;
    auto& value = parameter.Value;
    int count = int(value.GetCount());
    bool byName = (parameter.Options & StoreByName) != 0;
    if (store.IsSaving())
    {
      int index = int(value.GetIndex());
      int corrected = CorrectedIndex(index, count);
      if (corrected != index)
        value.SetIndex(corrected); // sets the changed flag
      if (count <= 0 || (!force && corrected == int(value.GetDefaultIndex())))
        return;
      MStringT<60> name = parameter.GetStorageIdentifier(1, force);
      if (byName)
        store.GetItem().SetAttribute(name, MVariant(value.NameAt(corrected)));
      else
        store.GetItem().SetAttribute(name, MVariant(corrected));
      return;
    }
    bool current = store.UsesNewParameterIDs();
    int index = LoadEnumIndex(store, parameter.GetStorageIdentifier(current, force), !current, byName, count,
                              int(value.GetDefaultIndex()),
                              [&](MStringT<60> const& text) { return int(parameter.ParseEName(text)); });
    value.SetChanged(true);
    if (index != int(value.GetIndex()))
      value.SetIndex(index);
    value.EnsureRange();
  }

  /// On/off parameters and group switches: saving writes the state as an 8-bit integer when `force` is set or the
  /// state differs from the default (as on or off); loading reads it (nonzero is on) or takes the default and sets
  /// `changed`.
  void StoreSwitch(MParameterWithGUI& parameter, MXmlStore& store, char force, char& state, char defaultState,
                   bool& changed);

  // ---- StoreValue: one value under a name the caller gives ----------------------------------------------------
  // Modules store values under names of their own with these. Unlike Store they ignore Storable, StoredInPresets
  // and the preset mark, use the name as given (no "#" or "parameter" prefix), take the caller's default and fire
  // no event: the caller's update after loading brings editors and processing up to date.

  /// The name StoreValue(MXmlStore&) uses: the storage id, or the name when the id is empty.
  MStringT<60> ValueName(MParameterWithGUI const& parameter);

  /// On/off: saving writes the state as an 8-bit integer (1 on, 0 off) when it differs from `defaultState` (as on
  /// or off); loading reads it (nonzero is on) or takes the default, and writes the state and nothing else.
  void StoreValueSwitch(MXmlStore& store, MStringAndHash const& name, char& state, char defaultState);

  /// Enumerations: saving writes the entry's name (StoreByName) or its 32-bit index when the index differs from
  /// the default index (an index outside the table is corrected first, as Store does); loading reads the name
  /// (an unknown one selects the first entry) or the index clamped into the table, or takes the default index,
  /// then marks the value changed and runs EnsureRange.
  template<class P>
  void StoreValueEnumerated(P& parameter, MXmlStore& store, MStringAndHash const& name);

  /// Integers: saving writes the 32-bit value when it differs from `defaultValue`; loading reads it (saturating)
  /// or takes the default, clamped into the range, and writes the value and nothing else.
  template<class P>
  void StoreValueInteger(P& parameter, MXmlStore& store, MStringAndHash const& name, int defaultValue)
  {
    auto& value = parameter.Value;
    if (store.IsSaving())
    {
      if (int(value.GetValue()) != defaultValue)
        store.GetItem().SetAttribute(name, MVariant(int(value.GetValue())));
      return;
    }
    int v = LoadInteger(store, name, int(value.GetMinimum()), int(value.GetMaximum()), defaultValue);
    if (v != int(value.GetValue()))
      value.SetValue(static_cast<decltype(value.GetValue())>(v));
  }

  /// Continuous values: saving writes the double TransformToStore(processing value) when the processing value
  /// differs from `defaultValue` by at least DefaultTolerance; loading reads TransformFromStore of the stored
  /// double, or takes the default, clamped into the range (not a number: the minimum), and sets the edited and the
  /// processing value (both marked changed).
  template<class P>
  void StoreValueContinuous(P& parameter, MXmlStore& store, MStringAndHash const& name, double defaultValue)
  {
    using T = decltype(parameter.Value.GetValue());
    auto& value = parameter.Value;
    if (store.IsSaving())
    {
      double processing = double(parameter.GetProcessingValue());
      if (DiffersFromDefault(processing, defaultValue))
        store.GetItem().SetAttribute(name, MVariant(parameter.TransformToStore(processing)));
      return;
    }
    double loaded = LoadContinuous(store, name, double(value.GetMinimum()), double(value.GetMaximum()), defaultValue,
                                   [&](double stored) { return parameter.TransformFromStore(stored); });
    parameter.SetEditedAndProcessing(static_cast<T>(loaded));
  }

  // ---- ResetValue: what a StoreValue load sets when the item lacks the name, without an item to look in ----------

  /// Continuous: the default clamped into the range (not a number: the minimum), set as the edited and processing
  /// value.
  template<class P>
  void ResetValueContinuous(P& parameter, double defaultValue)
  {
    using T = decltype(parameter.Value.GetValue());
    auto& value = parameter.Value;
    parameter.SetEditedAndProcessing(
        static_cast<T>(Clamp(defaultValue, double(value.GetMinimum()), double(value.GetMaximum()))));
  }

  /// Integers: the default clamped into the range, written only when it differs from the value.
  template<class P>
  void ResetValueInteger(P& parameter, int defaultValue)
  {
    auto& value = parameter.Value;
    int v = Clamp(defaultValue, int(value.GetMinimum()), int(value.GetMaximum()));
    if (v != int(value.GetValue()))
      value.SetValue(static_cast<decltype(value.GetValue())>(v));
  }

  /// Enumerations: the default index (clamped into the table unless stored by name, as a missing name gives it),
  /// the value marked changed, then EnsureRange.
  template<class P>
  void ResetValueEnumerated(P& parameter)
  {
    auto& value = parameter.Value;
    int const defaultIndex = int(value.GetDefaultIndex());
    int index =
        (parameter.Options & StoreByName) != 0 ? defaultIndex : Clamp(defaultIndex, 0, int(value.GetCount()) - 1);
    value.SetChanged(true);
    if (index != int(value.GetIndex()))
      value.SetIndex(index);
    value.EnsureRange();
  }

  /// Debug builds: reports (MDebugCheckFailed) a storable parameter whose storage id equals that of an earlier
  /// registered storable parameter of the same plug-in apart from A-Z letter case: both would share one attribute.
  /// Release builds: nothing. [main thread]
  void CheckStorageIdIsNew(MParameterOwner const& plugin, MParameterWithGUI const& added);
} // namespace MParameterStorage

template<class P>
void MParameterStorage::StoreValueEnumerated(P& parameter, MXmlStore& store, MStringAndHash const& name)
{
  auto& value = parameter.Value;
  int count = int(value.GetCount());
  bool byName = (parameter.Options & StoreByName) != 0;
  if (store.IsSaving())
  {
    int index = int(value.GetIndex());
    int corrected = CorrectedIndex(index, count);
    if (corrected != index)
      value.SetIndex(corrected);
    if (count <= 0 || corrected == int(value.GetDefaultIndex()))
      return;
    if (byName)
      store.GetItem().SetAttribute(name, MVariant(value.NameAt(corrected)));
    else
      store.GetItem().SetAttribute(name, MVariant(corrected));
    return;
  }
  int index = LoadEnumIndex(store, name, false, byName, count, int(value.GetDefaultIndex()),
                            [&](MStringT<60> const& text) { return int(parameter.ParseEName(text)); });
  value.SetChanged(true);
  if (index != int(value.GetIndex()))
    value.SetIndex(index);
  value.EnsureRange();
}
