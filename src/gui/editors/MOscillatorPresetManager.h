#pragma once

// The signal generator's preset manager and its preset-base adapter. The generator (audio layer) reaches its
// manager through MOscillatorPresetLink; this unit sets the factory when the GUI library is loaded, so every
// generator made while the GUI library is present gets one.

#include "audio/generators/MOscillatorPresets.h"
#include "gui/editors/MPresetManager.h"
#include "plugin/presets/MPresetBase.h"

class MOscillator;

class MOscillatorPresetManager : public MPresetManager, public MOscillatorPresetLink
{
public:
  /// A manager of presets of `presetType` for `owner`.
  MOscillatorPresetManager(MEventTarget& owner, char const* presetType);
  ~MOscillatorPresetManager() override;

  /// Raises the randomize event: the generator marks a re-render with new harmonics. [main thread]
  void Randomize() override;
  MEvent<MOnNotifyParams>& GetRandomizeEvent() noexcept override { return OnRandomize; }
  /// The current preset (MPresetManagerState). [main thread]
  void StoreState(MXmlStore& store) override { State.Store(store); }

  MEventTarget& Owner;
  MStringT<60> PresetType;
  MEvent<MOnNotifyParams> OnRandomize;

  /// Sets the generators' preset factory (done once at load; tests call it to be sure the unit is linked).
  static void Install() noexcept;
};

/// A generator as a preset-able object of the preset manager.
class MOscillatorPresetAdapter : public MPresetBase
{
public:
  explicit MOscillatorPresetAdapter(MOscillator& oscillator) noexcept : Oscillator(oscillator) {}

  /// The base asks for the preset's name first; when it refuses, false and the item untouched. Else the generator
  /// is stored into the item: true.
  bool SavePreset(MXmlItem& item, int index, MControl& control, char flag, MStringT<60> const& name) override;
  bool LoadPreset(MXmlItem& item, MControl* control) override;
  void RandomizeUsingPresets() override;

  MOscillator& Oscillator;
};
