#pragma once

// MPresetManager: presets in folders, favourites, random presets and names. So far the two operations a parameter
// group that owns a manager calls; the folders, the window and the files come with the preset manager itself.

#include "parameters/MParameterEditorLinks.h"
#include "plugin/MPresetManagerState.h"

class MPresetManager : public MParameterPresetLink
{
public:
  MPresetManager() = default;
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
