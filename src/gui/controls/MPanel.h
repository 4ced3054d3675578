#pragma once

// MPanel: a container painted as a panel; it takes no tab stop and has no look of its own beyond the panel's.

#include "gui/MControl.h"

class MPanel : public MControl
{
public:
  MPanel(MControl& parent, MStringT<60> const& name) : MControl(parent, name)
  {
    ControlType = MControlType::Panel;
    SetFlag(Flag::TabStop, false);
    SetFlag(Flag::NoOwnLook, true);
  }
};
