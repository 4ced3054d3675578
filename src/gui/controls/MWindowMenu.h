#pragma once

// MWindowMenu: a window that is a menu from its construction on (control type "menu", no caption), opened modally
// at the pointer.

#include "gui/MControl.h"

class MWindowMenu : public MControl
{
public:
  /// A window under the module's root owned by `owner`'s window (none for the root). [main thread; allocates]
  MWindowMenu(MControl& owner, MStringT<60> const& id);
  /// Places the menu at the pointer inside the pointer's screen and runs it modally; its modal result. [main thread]
  int ExecuteModal();
};
