#pragma once

// A stored object as a preset-able object of the preset manager: saving asks the preset base for the preset's name
// first and then stores the object into the preset's item; loading stores it back from the item. The object (an
// ADSR envelope, for one) lives in a layer below, so it is reached through its own SavePreset, LoadPreset and
// RandomizeUsingPresets rather than by deriving from the preset base.

#include "plugin/presets/MPresetBase.h"

template<class T>
class MPresetBaseWithStore : public MPresetBase
{
public:
  explicit MPresetBaseWithStore(T& object) noexcept : Object(object) {}

  /// False with the item untouched when the base refuses (nobody named the preset); else the object stored: true.
  bool SavePreset(MXmlItem& item, int index, MControl& control, char flag, MStringT<60> const& name) override
  {
    if (!MPresetBase::SavePreset(item, index, control, flag, name))
      return false;
    return Object.SavePreset(item);
  }
  bool LoadPreset(MXmlItem& item, MControl*) override { return Object.LoadPreset(item); }
  void RandomizeUsingPresets() override { Object.RandomizeUsingPresets(); }

  T& Object;
};
