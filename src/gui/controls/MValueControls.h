#pragma once

// The value controls of definitions, made without values (the definition's "value" element supplies them): the
// horizontal and vertical trackers and the value button. Their looks and defaults only; dragging and painting
// belong to their own work.

#include "gui/controls/MControlValue.h"

class MTracker : public MControlValue
{
public:
  MTracker(MControl& parent, MStringT<60> const& name) : MControlValue(parent, name)
  {
    ControlType = MControlType::Tracker;
    LayoutRatio.y = 0;
    SetFlag(Flag::HoverLook, true);
  }
};

class MVTracker : public MControlValue
{
public:
  MVTracker(MControl& parent, MStringT<60> const& name) : MControlValue(parent, name)
  {
    ControlType = MControlType::Vtracker;
    LayoutRatio.x = 0;
    MinClientSizeY = 80;
    SetFlag(Flag::HoverLook, true);
  }
};

class MValueButton : public MControlValue
{
public:
  MValueButton(MControl& parent, MStringT<60> const& name) : MControlValue(parent, name)
  {
    ControlType = MControlType::Value;
    LayoutRatio.y = 0;
    SetFlag(Flag::HoverLook, true);
  }
};
