#pragma once

// MPresetManager: presets in folders, favourites, random presets and names. So far the two operations a parameter
// group that owns a manager calls; the folders, the window and the files come with the preset manager itself.

#include "kernel/strings/MString.h"
#include "parameters/MParameterEditorLinks.h"
#include "plugin/presets/MPresetManagerState.h"

class MControl;
class MPresetBase;

class MPresetManager : public MParameterPresetLink
{
public:
  MPresetManager() = default;
  /// Binds the manager to the object whose presets it keeps (not owned), the name of its preset store (the store's
  /// file derives from it), the control it opens over (none for a headless manager) and the text it shows.
  /// [main thread]
  void Initialize(MPresetBase* presetable, MStringT<60> const& storeName, MControl* control, MStringT<60> const& text)
  {
    Presetable = presetable;
    StoreName = storeName;
    Control = control;
    Text = text;
  }
  MPresetBase* Presetable = nullptr;
  MStringT<60> StoreName;
  MControl* Control = nullptr;
  MStringT<60> Text;
  MPresetManager(MPresetManager const&) = delete;
  MPresetManager& operator=(MPresetManager const&) = delete;
  ~MPresetManager() override;

  /// Randomizes the settings of the group the manager serves. The base has no settings to change. [main thread]
  void Randomize() override;
  /// Refreshes the preset name shown for the group. The base shows none. [main thread]
  void UpdatePresetName() override;
  /// The current preset's identifier and name (MPresetManagerState). [main thread]
  void StoreState(MXmlStore& store) override { State.Store(store); }

  /// Which preset is current.
  MPresetManagerState State;
};
