#pragma once

// MPanel: a container without a tab stop or a look of its own for hover and press. With a background it is painted
// as a panel; without one it is an empty container that takes its parent's help and gathers its sub-controls'.
// A change of its collapsed state queues its change event.

#include "gui/MControl.h"

class MPanel : public MControl
{
public:
  /// Flags bits 52 (use the parent's help) and 55 (the sub-controls' help is gathered instead of its own).
  static constexpr int UseParentHelpFlag = 52;
  static constexpr int HelpThroughFlag = 55;

  MPanel(MControl& parent, MStringT<60> const& id, char background = 1) : MControl(parent, id)
  {
    SetFlag(Flag::TabStop, false);
    SetFlag(Flag::NoOwnLook, true);
    if (background)
      ControlType = MControlType::Panel;
    else
    {
      ControlType = MControlType::Empty;
      SetFlag(UseParentHelpFlag, true);
      SetFlag(HelpThroughFlag, true);
    }
  }
  void OnCollapsedChanged() override { ExecuteOnChange(); }
};
