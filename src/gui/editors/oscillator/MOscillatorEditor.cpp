/*
 * Constructs the control together with its own oscillator and sets its type and flags.
 */
#include "gui/editors/oscillator/MOscillatorEditor.h"

#include "audio/generators/MOscillator.h"

MOscillatorEditor::MOscillatorEditor(MControl& parent, MStringT<60> const& id)
    : MControl(parent, id), OwnedOscillator(std::make_unique<MOscillator>())
{
  ControlType = MControlType::Display;
  Oscillator = OwnedOscillator.get();
  SetFlag(Flag::TabStop, false);
  SetFlag(Flag::ShowSubControlHelp, true);
}

// Defaulted here, where MOscillator is a complete type, because the unique_ptr must be able to
// delete it.
MOscillatorEditor::~MOscillatorEditor() = default;
