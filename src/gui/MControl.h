#pragma once

// MControl: the node of the GUI's control tree and the base of every control, panel and window. So far only the
// type, which event records point at (MOnNotifyParams::GetControl); the tree, its fields and its operations come
// with the rest of the GUI core.

#include "kernel/MEvent.h"

class MControl : public MEventTarget
{
public:
  MControl() = default;
  /// Leaves every event its handlers are in (MEventTarget).
  ~MControl() override;
};
