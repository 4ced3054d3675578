#pragma once

// The plain controls that GUI definitions make: they differ from MControl only in the look set at creation and, for
// the container, in the tab stop and help flags. They override nothing.

#include "gui/MControl.h"

/// "control": a plain control of type "control".
class MControlContainer : public MControl
{
public:
  MControlContainer(MControl& parent, MStringT<60> const& id) : MControl(parent, id) {}
};

/// "display": a control painted as a display.
class MDisplayContainer : public MControl
{
public:
  MDisplayContainer(MControl& parent, MStringT<60> const& id) : MControl(parent, id) { ControlType = MControlType::Display; }
};

/// "editor": a control painted as an editor.
class MEditorContainer : public MControl
{
public:
  MEditorContainer(MControl& parent, MStringT<60> const& id) : MControl(parent, id) { ControlType = MControlType::Editor; }
};
