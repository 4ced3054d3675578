#pragma once

// MContainer: a plain container control that holds other controls and their layouts; it draws nothing of its own.
// So far the constructor's flags (those of every control); panels are built as containers and take their own
// class.

#include "gui/MControl.h"

class MContainer : public MControl
{
public:
  /// An empty container under `parent`, with no layout. [main thread]
  MContainer(MControl& parent, MStringT<60> const& name) : MControl(parent, name) {}
};
