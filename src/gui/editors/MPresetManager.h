#pragma once

// MPresetManager: presets in folders, favourites, random presets and names. So far the two operations a parameter
// group that owns a manager calls; the folders, the window and the files come with the preset manager itself.

class MPresetManager
{
public:
  MPresetManager() = default;
  MPresetManager(MPresetManager const&) = delete;
  MPresetManager& operator=(MPresetManager const&) = delete;
  virtual ~MPresetManager();

  /// Randomizes the settings of the group the manager serves. The base has no settings to change. [main thread]
  virtual void Randomize();
  /// Refreshes the preset name shown for the group. The base shows none. [main thread]
  virtual void UpdatePresetName();
};
