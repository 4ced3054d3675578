#pragma once

// MLFO (MAudioPlugin::MLFO): one modulator of a plug-in, a control-signal source that moves target parameters of
// the same plug-in. It is also one of the plug-in's MIDI processors: a note passing its reset filters restarts the
// phase. So far it runs the periodic LFO (Mode "Normal") over its phase. The modulator is its own target set: its
// targets are MPluginLFOParameter entries, stored as "Parameter" items.
//
// Threads: settings on the main thread under the plug-in's locks; Process on the audio thread inside the plug-in's
// processing lock; the target set's lock guards the target list.

#include "audio/midi/MMIDIResetProcessor.h"
#include "kernel/events/MEvent.h"
#include "kernel/threads/MLock.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "plugin/control/MParameterAccessSet.h"
#include "values/MValueScales.h"
#include "values/MValueUnits.h"

class MAudioPlugin;
class MXmlStore;

struct MLFOMode
{
  enum Enum : int
  {
    Normal = 0,
    Envelope = 1,
    MIDIEnvelope = 2,
    Random = 3,
    Pitch = 4,
  };
  static constexpr char const* Names[5] = {"Normal", "Envelope", "MIDI Envelope", "Random", "Pitch"};
};

/// A modulator's target: a parameter access that also stores the value it captured ("ValueBackup", −1 for none).
class MPluginLFOParameter : public MPluginParameterAccess
{
public:
  using MPluginParameterAccess::MPluginParameterAccess;
  /// The access's keys, then "ValueBackup" (written when it is not −1; absent loads −1). [main thread; allocates]
  void Store(MXmlStore& store, void* context);
};

class MPluginLFO : public MMIDIResetProcessor, public MPluginParameterAccessSetT<MPluginLFOParameter>
{
public:
  explicit MPluginLFO(MAudioPlugin& plugin);
  ~MPluginLFO() override;
  MPluginLFO(MPluginLFO const&) = delete;
  MPluginLFO& operator=(MPluginLFO const&) = delete;

  /// 0-based position in the plug-in's list; host sections use Index + 1.
  int Index = 0;

  /// Creates the oscillator and ADSR parameter sets (none yet). [main thread]
  void InitializeSubSystem() {}
  /// Registers "Enabled", the range proxies (when wanted) and "Frequency" under "Modulators - Mod n". [main
  /// thread; allocates]
  void AddAutomation();
  /// Back to the initial state: no targets, Mode "Normal", off, Frequency 1 Hz, phase 1.0. [main thread]
  void SetUndefined() override;
  /// Resets the running state for processing. [set-up]
  void Initialize();
  /// The piece's modulator value (a sine over the phase until the oscillator shapes exist) written to every
  /// enabled target through its shape and range, then the phase advanced over `n` samples at the plug-in's sample
  /// rate; `n` 0 only applies the value. [audio thread; no allocation]
  void Process(float** in, int n, int channels);
  /// Timer-side refresh of the editor; nothing to refresh yet. [main thread]
  void ProcessUpdate() {}
  /// A note passed the reset filters: the phase restarts at the reset phase. [audio thread]
  void MIDIReset() override;

  /// Settings in both directions on the modulator's item. [main thread, under the plug-in's locks]
  void StoreSettings(MXmlStore& store);
  /// "Enabled" and the target list ("ParameterListPreset" kept only with content). [main thread, under the
  /// plug-in's locks]
  void StoreParameters(MXmlStore& store);

  MParameterBool Enabled;
  MParameterDoubleT<MValueScalePowerT<MValueFrequencyLinear, 4>, double> Frequency;
  MLFOMode::Enum Mode = MLFOMode::Normal;
  bool RestoreWhenDisabled = false;
  int PhaseSyncGroup = 0;
  /// Running phase in cycles and the increment per sample of the last piece.
  double OscillatorPhase = 1.0;
  double PhaseIncrement = 0.0;
  /// The bipolar −1..1 value of the last piece.
  double ModulatorValue = 0.0;

private:
  MAudioPlugin* m_plugin;
};
