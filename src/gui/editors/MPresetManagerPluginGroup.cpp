/*
 * Saves and loads one group's parameters as a preset by passing the preset's XML item to the
 * owning plug-in's StoreGroup, which serves both directions. The manager binds itself to its own
 * preset-able member and then hands itself to the group; the owner is looked up again at each save
 * or load.
 */
#include "gui/editors/MPresetManagerPluginGroup.h"

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MException.h"
#include "parameters/MParameterBool.h"
#include "plugin/MPlugin.h"

MPlugin* MPresetManagerPluginGroupBase::GetOwner() const noexcept
{
  return Group ? dynamic_cast<MPlugin*>(Group->Owner) : nullptr;
}

bool MPresetManagerPluginGroupBase::SavePreset(MXmlItem& preset, int index, MControl& control, char flag,
                                               MStringT<60> const& name)
{
  MPlugin* owner = GetOwner();
  // The name step runs before the store exists, so a refusal means StoreGroup is not reached.
  if (!owner || !MPresetBase::SavePreset(preset, index, control, flag, name))
    return false;
  MXmlStore store(MXmlStore::Saving, preset);
  return owner->StoreGroup(*Group, store);
}

bool MPresetManagerPluginGroupBase::LoadPreset(MXmlItem& preset, MControl*)
{
  MPlugin* owner = GetOwner();
  if (!owner)
    return false;
  bool loaded = false;
  try
  {
    MXmlStore store(0, preset);
    loaded = owner->StoreGroup(*Group, store);
  }
  catch (MException const&)
  {
    loaded = false;
  }
  catch (...)
  {
    MReportSystemException("MPresetManagerPluginGroupBase::LoadPreset");
    loaded = false;
  }
  // Whatever was read reaches processing and the editor.
  owner->LoadUpdate();
  owner->LoadUpdateGUI();
  return loaded;
}

MPresetManagerPluginGroup::MPresetManagerPluginGroup(MParameterGroup& group, MStringT<60> const& storeName,
                                                     int userValue)
    : m_presetable(group, userValue)
{
  Initialize(&m_presetable, storeName, nullptr, MStringT<60>());
  // Comes last: the group's pointer owns this object from here on.
  group.PresetManager.reset(this);
}

MPresetManagerPluginGroup::~MPresetManagerPluginGroup() = default;
