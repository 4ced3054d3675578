#pragma once

// MSpacer: an empty control that keeps space in a layout: a least client size (standard units) and its layout
// ratios; it paints nothing and takes no focus.

#include "gui/MControl.h"

class MSpacer : public MControl
{
public:
  MSpacer(MControl& parent, MStringT<60> const& name = MStringT<60>()) : MControl(parent, name)
  {
    ControlType = MControlType::Empty;
    SetFlag(Flag::TabStop, false);
    SetFlag(Flag::NoOwnLook, true);
  }
  void SetMinimalClientSize(int width, int height) noexcept
  {
    MinClientSizeX = width;
    MinClientSizeY = height;
  }
  void SetLayoutRatios(int x, int y) noexcept { LayoutRatio = MVector2DT<int>(x, y); }
};
