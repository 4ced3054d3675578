/*
 * Builds, resets, saves and loads the two kinds of mapping, and turns a played note into a value
 * for its target. The name is the lasting link to the target; TargetIndex is derived from it at
 * each load and is not saved. Store runs in both directions over one item and goes past the name
 * only for a mapping that has one, while a load without a name ends in SetUndefined. The defaults
 * are repeated in the constructors, SetUndefined and Store, so a change to one must be made in all
 * of them.
 */
#include "plugin/control/MMIDIController.h"

#include "data/xml/MXmlStore.h"
#include "plugin/MAudioPlugin.h"
#include "values/MKeywordResolver.h"

#include <algorithm>
#include <cmath>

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
    // Keeps the address, not the number, so the texts follow TargetIndex each time the name is
    // resolved again. The caller must therefore pass a member that lives as long as the parameter,
    // never a temporary.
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
    // HasAttribute also selects the attribute that the argument-less GetAttribute then reads, so
    // the two calls must stay together.
    mapping.ParameterName = item.HasAttribute("ParameterName") ? item.GetAttribute().GetString() : MStringT<60>();
    if (mapping.ParameterName.IsEmpty())
    {
      // Also takes back the Enabled value that Store loaded just before this call.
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
    // A separate buffer, left empty when there is nothing to rewrite, so the stored name survives.
    // IsDefined looks at the name alone, so the mapping stays defined and is saved again whatever
    // index the lookup returns.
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
  // The local copy serves both directions: a save writes the current index from it, a load
  // overwrites it and hands it back below.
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
    // Saved by name, not number; a value outside the table is written as "Key", since it would
    // otherwise index past Names.
    int const mode = int(Mode) >= 0 && int(Mode) < 11 ? int(Mode) : 0;
    item.SetAttribute("Mode", MVariant(MStringT<60>(MNoteControllerMode::Names[mode])));
  }
  else
  {
    // A missing attribute means Logarithmic, whereas an empty or unknown name means Key.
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

namespace
{
  /// The frequency in Hz of a (shifted, bent) note number; note 69 is 440 Hz.
  double NoteFrequency(double note)
  {
    // Twelve notes double the frequency: 69 / 12 − 5.75 = 0 gives 440 Hz, and note 81 gives
    // exponent 1, so 880 Hz.
    return 440.0 * std::exp2(note / 12.0 - 5.75);
  }

  /// (x − lo) ÷ (hi − lo) clamped to 0..1; a range of zero width reads 0 at or below lo and 1 above it.
  double RatioIn(double x, double lo, double hi)
  {
    // Avoids a division by zero. A hi below lo needs no special case and gives a falling ramp: x =
    // 60 between 72 and 48 is −12 / −24 = 0.5.
    if (hi == lo)
      return x > lo ? 1.0 : 0.0;
    return std::clamp((x - lo) / (hi - lo), 0.0, 1.0);
  }
} // namespace

bool MPluginNoteController::GetValue(char note, double bend, double& out) const
{
  int const n = int(note);
  // Tests the note as played, before Shift and bend, so neither can move a note into or out of the
  // range.
  if (!FONR && (n < NoteMin || n > NoteMax))
    return false;
  double r;
  switch (Mode)
  {
  case MNoteControllerMode::Key:
    r = RatioIn(double(n), double(NoteMin), double(NoteMax));
    break;
  case MNoteControllerMode::KeyInOctave:
    // The second modulo keeps a negative note within 0..11. Note 60 gives 0, note 64 gives 4 / 11
    // and note 59 gives 1; NoteMin and NoteMax do not scale this form.
    r = std::clamp(double(((n % 12) + 12) % 12) / 11.0, 0.0, 1.0);
    break;
  default:
  {
    // Shift and bend are in semitones and move only the played note, not the limits it is compared
    // with below.
    double const f = NoteFrequency(double(n) + double(Shift.Value.GetValue()) + bend);
    bool const logarithmic = Mode == MNoteControllerMode::Logarithmic;
    // A narrowed note range becomes the scale itself, while the full 0..127 selects the fixed
    // frequency scale. With limits 48 and 72, note 60 (about 261.6 Hz between 130.8 and 523.3)
    // reads 0.5 logarithmically but about 0.33 linearly.
    if (NoteMin != 0 || NoteMax != 127)
    {
      double const lo = NoteFrequency(double(NoteMin));
      double const hi = NoteFrequency(double(NoteMax));
      r = logarithmic ? RatioIn(std::log10(f), std::log10(lo), std::log10(hi)) : RatioIn(f, lo, hi);
    }
    else
      // 20 Hz reads 0 and 20 kHz reads 1; the final clamp bounds what lies beyond.
      r = logarithmic ? std::log10(f / 20.0) / 3.0 : (f - 20.0) / 19980.0;
    break;
  }
  }
  // MaxValue may lie below Value, which makes the target fall as r rises: 0.8 and 0.2 with r =
  // 0.25 give 0.65.
  double const base = Value.GetParameterEdited();
  double const top = MaxValue.GetParameterEdited();
  double const v = base + (top - base) * r;
  // Must come before the clamp, which would let a NaN through. As with a note out of range, out is
  // left untouched when the result is false.
  if (!std::isfinite(v))
    return false;
  out = std::clamp(v, 0.0, 1.0);
  return true;
}
