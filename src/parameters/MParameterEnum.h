#pragma once

// Enumerated parameters: an index into a table of names (MValueStaticStringList). Discrete: the edited value is
// the processing value. With n names, index i is the ratio i ÷ (n − 1) and a ratio r selects [n × r − 0.5]
// (nearest, ties to even) limited to the table; fewer than two names give ratio 0, and no name outside the table
// is read (its text is empty). MParameterEnumT<E> names the enumeration type; MParameterStringList is the form the
// oscillator parameters use.

#include "parameters/MParameter.h"
#include "parameters/MParameterStorage.h"
#include "values/MValueList.h"

#include <algorithm>
#include <cmath>

class MParameterOwner;

template<class L>
class MParameterEnumBaseT : public MParameterWithGUI
{
public:
  MParameterEnumBaseT() = default;

  /// Registration: Initialize, Stepped, index := `defaultIndex` clamped into the table, default index :=
  /// `defaultIndex` as given, Options := 0x15 (bit 0x01: stored by name), the extra integer 0.
  /// [main thread; allocates]
  void SetE(MParameterOwner* plugin, MStringT<4> const& name, MStringT<4> const& id, MStringT<4> const& help,
            int defaultIndex)
  {
    Initialize(plugin, name, id, MStringT<60>(help));
    SetFlag(Stepped, true);
    Value.SetChanged(true);
    Value.SetIndex(defaultIndex);
    Value.EnsureRange();
    Value.SetDefaultIndex(defaultIndex);
    Options = 0x15;
    Extra = 0;
  }

  int GetParameterType() const override { return 3; }
  MValue* GetValue() override { return &Value; }

  /// Index := [n × ratio − 0.5] limited to the table (a NaN ratio counts as 0). Unchanged: false, nothing
  /// queued. Otherwise stores it, clamps, queues OnEditedDeferred; true. [editing thread]
  bool SetParameterEdited(double ratio) override
  {
    if (std::isnan(ratio))
      ratio = 0.0;
    int index = Value.IndexOfRatio(ratio);
    if (index == Value.GetIndex())
      return false;
    Value.SetIndex(index);
    Value.EnsureRange();
    MParameterWithGUI::SetParameterEdited(ratio);
    return true;
  }
  double GetParameterProcessing() const override { return Value.RatioOfIndex(Value.GetIndex()); }
  double GetParameterEdited() const override { return Value.RatioOfIndex(Value.GetIndex()); }
  double GetParameterDefaultValue() const override { return Value.RatioOfIndex(Value.GetDefaultIndex()); }
  int GetParameterValueCount() const override { return Value.GetCount(); }
  void EnsureRange() override { Value.EnsureRange(); }
  MStringT<60> GetParameterValueText() const override { return Value.GetText_(); }
  /// The name the ratio selects (as SetParameterEdited); empty for an empty table.
  MStringT<60> GetParameterValueTextFrom01(double ratio) const override
  {
    if (std::isnan(ratio))
      ratio = 0.0;
    return Value.GetRatioText(ratio);
  }
  double ParseParameterValueText(MStringT<60> const& text) const override { return Value.ParseRatioText(text); }

  /// Saves the selected entry's name (Options 0x01) or index when it is not the default (always with `force`), or
  /// loads it, an unknown name giving the first entry (parameters/MParameterStorage.h). Saving corrects an index
  /// outside the table first. [main thread, under the plug-in's locks; allocates]
  void Store(MXmlStore& store, char force) override { MParameterStorage::StoreEnumerated(*this, store, force); }
  /// Saves or loads the selected entry under `name` (by name with Options 0x01, else the index clamped into the
  /// table), whatever the flags and the preset mark say (parameters/MParameterStorage.h). [main thread; allocates]
  void StoreValue(MXmlStore& store, MStringAndHash const& name)
  {
    MParameterStorage::StoreValueEnumerated(*this, store, name);
  }
  /// What StoreValue loads from an item without the name: the default entry. [main thread]
  void ResetValue() { MParameterStorage::ResetValueEnumerated(*this); }
  /// The first index whose name equals `name` (letter case and diacritics ignored), or −1.
  int ParseEName(MStringT<60> const& name) const { return Value.Find(name); }

  /// The selected index, the names and the default index.
  L Value;
  /// 0x01 store the entry name instead of the index (5 bits).
  unsigned char Options = 0;
  /// Cleared by registration; read outside the parameter classes.
  int Extra = 0;
};

template<class E>
class MParameterEnumT : public MParameterEnumBaseT<MValueStaticStringList>
{
public:
  using Enumeration = E;

  /// An enumeration with a Names table and a Count binds its names at once; others wait for the owner.
  MParameterEnumT()
  {
    // Enumerations with unnamed values past their table (NamedCount) offer the named ones only: the list never
    // reads past the table.
    if constexpr (requires { E::Names[0]; E::NamedCount; })
      Value.SetNames(E::Names, int(E::NamedCount));
    else if constexpr (requires { E::Names[0]; E::Count; })
      Value.SetNames(E::Names, int(E::Count));
  }
};

class MParameterStringList : public MParameterEnumBaseT<MValueStaticStringList>
{
};
