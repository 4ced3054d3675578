#pragma once

// MIDI mappings of a plug-in (MAudioPlugin::MController and MAudioPlugin::MNoteController): one MIDI source or the
// incoming notes move one target parameter, named by its storage identifier and resolved to its registry index.
// The plug-in creates both lists once among its features; a mapping with an empty ParameterName is undefined and
// never stored. Value and MaxValue read in the target's own units (their text proxy is the target).
//
// Threads: stored, loaded and reset on the main thread under the plug-in's locks (own, busy, processing), so
// processing never sees a half-loaded mapping; the records take no lock of their own.

#include "kernel/strings/MString.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterEnum.h"
#include "parameters/MParameterInt.h"
#include "parameters/MParameterTextProxy.h"
#include "plugin/control/MMIDIControllerID.h"
#include "plugin/control/MRangeMode.h"
#include "values/MValueNumber.h"
#include "values/MValueUnits.h"

class MAudioPlugin;
class MXmlStore;

struct MNoteControllerMode
{
  enum Enum : int
  {
    Key = 0,
    KeyInOctave = 1,
    Linear = 2,
    Logarithmic = 3,
    OnOff = 4,
    OnOffAllOctaves = 5,
    Switch = 6,
    SwitchAllOctaves = 7,
    Velocity = 8,
    VelocityOn = 9,
    VelocityOff = 10,
  };
  static constexpr char const* Names[11] = {"Key",
                                            "Key (in octave)",
                                            "Linear",
                                            "Logarithmic",
                                            "On/Off",
                                            "On/Off (all octaves)",
                                            "Switch",
                                            "Switch (all octaves)",
                                            "Velocity",
                                            "Velocity (on)",
                                            "Velocity (off)"};
};

class MPluginController
{
public:
  /// The record with its defaults; its own parameters are named "n Enabled" … "n Controller" (n = index + 1),
  /// never stored by the parameter system and not yet listed. [main thread; allocates]
  MPluginController(MAudioPlugin& plugin, int index);
  MPluginController(MPluginController const&) = delete;
  MPluginController& operator=(MPluginController const&) = delete;

  /// Back to undefined: no target, every setting at its default (the toggle edge state is kept).
  void SetUndefined();
  bool IsDefined() const noexcept { return !ParameterName.IsEmpty(); }
  /// One mapping in both directions on the store's item; a load resolves the target by name.
  void Store(MXmlStore& store);
  /// TargetIndex from ParameterName (-1 for an empty name). [main thread]
  void ResolveTarget();

  MAudioPlugin& Plugin;
  MParameterBool Enabled;
  MParameterBool Invert;
  MParameterTextProxy_FromAudioPlugin Value;
  MParameterTextProxy_FromAudioPlugin MaxValue;
  MParameterDoubleT<MValuePercents, double> Range;
  int TargetIndex = -1;
  MStringT<60> ParameterName;
  int FullRange = MRangeMode::ValueToMax;
  bool Interpolated = true;
  bool Trigger = false;
  bool Toggle = false;
  /// Whether the last source value was 0.5 or more; run-time only.
  bool ToggleEdge = false;
  /// 0: any channel; 1..16 that channel.
  int Channel = 0;
  MParameterEnumT<MMIDIControllerID> Controller;
};

class MPluginNoteController
{
public:
  MPluginNoteController(MAudioPlugin& plugin, int index);
  MPluginNoteController(MPluginNoteController const&) = delete;
  MPluginNoteController& operator=(MPluginNoteController const&) = delete;

  void SetUndefined();
  bool IsDefined() const noexcept { return !ParameterName.IsEmpty(); }
  void Store(MXmlStore& store);
  void ResolveTarget();
  /// The key and pitch forms (modes 0 to 3): the target value for `note` (0..127) with `bend` semitones added in
  /// the pitch forms, Value..MaxValue clamped to 0..1. False for a note outside NoteMin..NoteMax unless FONR is on.
  /// A range of zero width reads 0 at or below its note and 1 above it. [audio thread; no allocation]
  bool GetValue(char note, double bend, double& out) const;

  MAudioPlugin& Plugin;
  MParameterBool Enabled;
  MParameterTextProxy_FromAudioPlugin Value;
  MParameterTextProxy_FromAudioPlugin MaxValue;
  MParameterIntT<MValueNumber<int, int, 1, 0>> Shift;
  int TargetIndex = -1;
  MStringT<60> ParameterName;
  MNoteControllerMode::Enum Mode = MNoteControllerMode::Logarithmic;
  int Channel = 0;
  int Note = 48;
  int NoteMin = 0;
  int NoteMax = 127;
  /// Notes outside NoteMin..NoteMax still count (clamped) in the key and pitch modes.
  bool FONR = false;
};
