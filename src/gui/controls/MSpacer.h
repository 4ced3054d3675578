#pragma once

// MSpacer: an empty control that only takes room in a layout (its minimal client size and layout ratios set).

#include "gui/MControl.h"

class MSpacer : public MControl
{
public:
  /// A spacer of at least `minimal` pixels with the layout ratios `ratio`. [main thread]
  MSpacer(MControl& parent, MStringT<60> const& name, MVector2DT<int> minimal, MVector2DT<int> ratio)
      : MControl(parent, name)
  {
    ControlType = 0;
    MinClientSizeX = minimal.x;
    MinClientSizeY = minimal.y;
    LayoutRatio = ratio;
    SetFlag(Flag::TabStop, false);
  }
};
