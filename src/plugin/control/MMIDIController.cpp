#include "plugin/control/MMIDIController.h"

#include "data/xml/MXmlStore.h"
#include "plugin/MAudioPlugin.h"
#include "values/MKeywordResolver.h"

namespace
{
  MStringT<4> Named(int index, char const* word)
  {
    MStringT<60> name;
    name << (index + 1) << " " << word;
    return MStringT<4>(name);
  }

  /// A 0..1 knob whose texts are the target's: the proxy is the plug-in's parameter at the mapping's index.
  void SetUpProxy(MParameterTextProxy_FromAudioPlugin& parameter, MAudioPlugin& plugin, int const& index,
                  MStringT<4> const& name, double defaultValue)
  {
    parameter.Value.SetRange(0.0, 1.0);
    parameter.Value.SetDefaultValue(defaultValue);
    parameter.Value.SetValue(defaultValue);
    parameter.SetD(nullptr, name, "~", "");
    parameter.ProxyPlugin = &plugin;
    parameter.ProxyIndex = &index;
  }

  void Reset(MParameterDoubleT<MValueParameterTextProxy, double>& parameter)
  {
    parameter.SetEditedAndProcessing(double(parameter.Value.GetDefaultValue()));
  }

  void Reset(MParameterBool& parameter) { parameter.SetParameterEdited(parameter.GetParameterDefaultValue()); }

  /// Saving: nothing more for an undefined mapping. Loading: the name, an undefined mapping for an empty one, else
  /// the target resolved (an older name may be rewritten). True when the rest of the record follows.
  template<class M>
  bool StoreName(M& mapping, MXmlStore& store)
  {
    if (store.IsSaving())
    {
      if (mapping.ParameterName.IsEmpty())
        return false;
      store.GetItem().SetAttribute("ParameterName", MVariant(mapping.ParameterName));
      return true;
    }
    MXmlItem& item = store.GetItem();
    mapping.ParameterName = item.HasAttribute("ParameterName") ? item.GetAttribute().GetString() : MStringT<60>();
    if (mapping.ParameterName.IsEmpty())
    {
      mapping.SetUndefined();
      return false;
    }
    mapping.ResolveTarget();
    return true;
  }

  template<class M>
  void Resolve(M& mapping)
  {
    if (mapping.ParameterName.IsEmpty())
    {
      mapping.TargetIndex = -1;
      return;
    }
    MStringT<60> resolved;
    mapping.TargetIndex = mapping.Plugin.GetParameterByID(mapping.ParameterName, &resolved);
    if (!resolved.IsEmpty())
      mapping.ParameterName = resolved;
  }
}

MPluginController::MPluginController(MAudioPlugin& plugin, int index) : Plugin(plugin)
{
  Enabled.SetB(nullptr, Named(index, "Enabled"), "~", "", 0, MParameterButtonType::Default, 0);
  Invert.SetB(nullptr, Named(index, "Invert"), "~", "", 0, MParameterButtonType::Default, 0);
  SetUpProxy(Value, plugin, TargetIndex, Named(index, "Value"), 0.0);
  SetUpProxy(MaxValue, plugin, TargetIndex, Named(index, "MaxValue"), 1.0);
  Range.Value.SetRange(0.0, 1.0);
  Range.Value.SetDefaultValue(1.0);
  Range.Value.SetValue(1.0);
  Range.SetD(nullptr, Named(index, "Range"), "~", "");
  Controller.SetE(nullptr, Named(index, "Controller"), "~", "", 1);
  Controller.SetFlag(MParameter::HostAutomatable, false);
}

void MPluginController::SetUndefined()
{
  TargetIndex = -1;
  ParameterName = MStringT<60>();
  Reset(Enabled);
  Reset(Invert);
  Reset(Value);
  Reset(MaxValue);
  Range.SetEditedAndProcessing(1.0);
  Controller.Value.SetIndex(1);
  Channel = 0;
  FullRange = MRangeMode::ValueToMax;
  Interpolated = true;
  Trigger = false;
  Toggle = false;
}

void MPluginController::ResolveTarget() { Resolve(*this); }

void MPluginController::Store(MXmlStore& store)
{
  Enabled.StoreValue(store, MStringT<60>("Enabled"), 0);
  if (!StoreName(*this, store))
    return;
  Value.StoreValue(store, MStringT<60>("Value"), 0.0);
  MaxValue.StoreValue(store, MStringT<60>("MaxValue"), 1.0);
  Range.StoreValue(store, MStringT<60>("Range"), 1.0);
  Invert.StoreValue(store, MStringT<60>("Invert"), 0);
  store.Store("Channel", Channel, 0);
  int source = Controller.Value.GetIndex();
  store.Store("Controller", source, 1);
  // Taken as stored: a source outside the table matches no MIDI source, and its name reads empty.
  if (store.IsLoading())
    Controller.Value.SetIndex(source);
  store.Store("FullRange", FullRange, int(MRangeMode::ValueToMax));
  store.Store("Interpolated", Interpolated, true);
  store.Store("Trigger", Trigger, false);
  store.Store("Toggle", Toggle, false);
}

MPluginNoteController::MPluginNoteController(MAudioPlugin& plugin, int index) : Plugin(plugin)
{
  Enabled.SetB(nullptr, Named(index, "Enabled"), "~", "", 0, MParameterButtonType::Default, 0);
  SetUpProxy(Value, plugin, TargetIndex, Named(index, "Value"), 0.0);
  SetUpProxy(MaxValue, plugin, TargetIndex, Named(index, "MaxValue"), 1.0);
  Shift.Value.SetRange(-48, 48);
  Shift.SetI(nullptr, Named(index, "Shift"), "~", "", 0);
}

void MPluginNoteController::SetUndefined()
{
  TargetIndex = -1;
  ParameterName = MStringT<60>();
  Reset(Enabled);
  Reset(Value);
  Reset(MaxValue);
  Shift.Value.SetValue(0);
  Mode = MNoteControllerMode::Logarithmic;
  Channel = 0;
  Note = 48;
  NoteMin = 0;
  NoteMax = 127;
  FONR = false;
}

void MPluginNoteController::ResolveTarget() { Resolve(*this); }

void MPluginNoteController::Store(MXmlStore& store)
{
  Enabled.StoreValue(store, MStringT<60>("Enabled"), 0);
  if (!StoreName(*this, store))
    return;
  Value.StoreValue(store, MStringT<60>("Value"), 0.0);
  MaxValue.StoreValue(store, MStringT<60>("MaxValue"), 1.0);
  Shift.StoreValue(store, MStringT<60>("Shift"), 0);
  MXmlItem& item = store.GetItem();
  if (store.IsSaving())
  {
    int const mode = int(Mode) >= 0 && int(Mode) < 11 ? int(Mode) : 0;
    item.SetAttribute("Mode", MVariant(MStringT<60>(MNoteControllerMode::Names[mode])));
  }
  else
  {
    int mode = int(MNoteControllerMode::Logarithmic);
    if (item.HasAttribute("Mode"))
    {
      MStringT<60> const text = item.GetAttribute().GetString();
      mode = text.IsEmpty() ? 0 : MKeywordIndexOf<MNoteControllerMode>(text);
      if (mode < 1)
        mode = 0;
    }
    // The older switch decides over the name.
    if (item.HasAttribute("Logarithmic"))
      mode = item.GetAttribute().GetInt8() != 0 ? int(MNoteControllerMode::Logarithmic)
                                                : int(MNoteControllerMode::Linear);
    Mode = static_cast<MNoteControllerMode::Enum>(mode);
  }
  store.Store("Channel", Channel, 0);
  store.Store("Note", Note, 48);
  store.Store("NoteMin", NoteMin, 0);
  store.Store("NoteMax", NoteMax, 127);
  store.Store("FONR", FONR, false);
}
