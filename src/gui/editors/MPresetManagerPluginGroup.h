#pragma once

// MPresetManagerPluginGroup: a preset manager whose presets hold the parameters of one parameter group (a module's
// designer section, say). Its preset-able object saves and loads exactly that group through the owning plug-in's
// StoreGroup, so a group preset applies to any instance of the group whatever the rest of the plug-in holds.

#include "gui/editors/MPresetManager.h"
#include "plugin/presets/MPresetBase.h"

class MParameterGroup;
class MPlugin;

/// The preset-able object of a group's presets.
class MPresetManagerPluginGroupBase : public MPresetBase
{
public:
  MPresetManagerPluginGroupBase(MParameterGroup& group, int userValue) noexcept : Group(&group), UserValue(userValue)
  {
  }
  /// False without an owning plug-in, or when the name step is cancelled (always, without an editor); otherwise
  /// the owner's StoreGroup into `preset` decides. [main thread]
  bool SavePreset(MXmlItem& preset, int index, MControl& control, char flag, MStringT<60> const& name) override;
  /// The owner's StoreGroup from `preset`: false without an owner or when the preset cannot be read (other errors
  /// are reported); the owner's LoadUpdate and LoadUpdateGUI run in every case with an owner. [main thread]
  bool LoadPreset(MXmlItem& preset, MControl* control) override;
  /// The plug-in that owns the group, or null.
  MPlugin* GetOwner() const noexcept;

  MParameterGroup* Group;
  /// Given by the creator; unused here.
  int UserValue;
};

class MPresetManagerPluginGroup : public MPresetManager
{
public:
  /// Initialises the manager over its own preset-able object (no control, empty text) under `storeName`, and hands
  /// itself to `group`, which owns it from then on (replacing, and so deleting, a manager it had): create it with
  /// new. [main thread; allocates]
  MPresetManagerPluginGroup(MParameterGroup& group, MStringT<60> const& storeName, int userValue);
  ~MPresetManagerPluginGroup() override;

  MPresetManagerPluginGroupBase& GetPresetable() noexcept { return m_presetable; }

private:
  MPresetManagerPluginGroupBase m_presetable;
};
