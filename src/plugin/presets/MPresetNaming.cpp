#include "plugin/presets/MPresetNaming.h"

#include "data/xml/MXmlItem.h"

#include <atomic>

namespace
{
  std::atomic<MPresetNameEntry*> InstalledEntry{nullptr};
}

MPresetNameEntry* MPresetNameEntry::Get() noexcept
{
  return InstalledEntry.load(std::memory_order_acquire);
}

MPresetNameEntry* MPresetNameEntry::Install(MPresetNameEntry* entry) noexcept
{
  return InstalledEntry.exchange(entry, std::memory_order_acq_rel);
}

bool MNamePreset(MXmlItem& item, int index, MControl& control, char silent, MStringT<60> const& name)
{
  if (silent)
    return true;
  MPresetNameEntry* entry = MPresetNameEntry::Get();
  if (!entry)
    return false;
  MStringT<60> proposed = name;
  if (proposed.IsEmpty())
  {
    // 64 bits: an index of INT_MAX still numbers its preset.
    proposed = MStringT<60>("Preset ");
    proposed << (static_cast<long long>(index) + 1);
  }
  MStringT<60> info;
  if (!entry->EnterNameAndInfo(control, MStringT<60>("Information"), MStringT<60>("Enter the name of the new preset"),
                               proposed, info))
    return false;
  item.SetAttribute("name", MVariant(proposed));
  item.SetAttribute("info", MVariant(info));
  return true;
}
