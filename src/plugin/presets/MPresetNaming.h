#pragma once

// The step every preset save starts with: the user names the new preset and may describe it. The plug-in core and
// the controls share it (MPresetBase::SavePreset, MControl::SavePreset). Asking needs an editor, so the entry is
// installed from above (the GUI does it when its controls are linked); without one nobody can answer and the save
// counts as cancelled.

#include "kernel/strings/MString.h"

class MControl;
class MXmlItem;

class MPresetNameEntry
{
public:
  /// Asks under `owner` (dialog titled `title`, showing `prompt`) for the name, proposed in `name`, and the
  /// information, empty in `info`; true when the user confirmed, both then holding the answers. [main thread]
  virtual bool EnterNameAndInfo(MControl& owner, MStringT<60> const& title, MStringT<60> const& prompt,
                                MStringT<60>& name, MStringT<60>& info) = 0;

  /// The installed entry, or null. [any thread]
  static MPresetNameEntry* Get() noexcept;
  /// Installs `entry` (null removes it); returns the previous one. [load time or tests]
  static MPresetNameEntry* Install(MPresetNameEntry* entry) noexcept;

protected:
  ~MPresetNameEntry() = default; // never deleted through the interface
};

/// The naming step of saving a preset into `item`. With `silent` set nothing is asked and the item is left as it
/// is (a save over an existing preset keeps its name): true. Otherwise the installed entry asks for the name
/// ("Enter the name of the new preset", titled "Information"; proposed: `name`, or "Preset " and `index` + 1 when
/// it is empty) and the information; confirmed, they are written as "name" and "info" and the result is true.
/// Cancelled, or with no entry installed, false and the item untouched. [main thread]
bool MNamePreset(MXmlItem& item, int index, MControl& control, char silent, MStringT<60> const& name);
