#include "plugin/presets/MPresetBase.h"

#include "plugin/presets/MPresetNaming.h"

#include "data/xml/MXmlItem.h"
#include "values/MContent.h"

bool MPresetBase::GetPresetContent(MXmlItem& preset, MContent& content, MControl&)
{
  if (!preset.HasAttribute(MStringT<60>("name")))
    return false;
  MStringT<60> name = preset.GetAttribute().GetString();
  content = MContent(name.IsEmpty() ? MStringT<60>("Unnamed preset") : name, MContent::TextOptions());
  return true;
}

bool MPresetBase::SavePreset(MXmlItem& item, int index, MControl& control, char flag, MStringT<60> const& name)
{
  return MNamePreset(item, index, control, flag, name);
}

bool MPresetBase::LoadPreset(MXmlItem&, MControl*)
{
  return false;
}
