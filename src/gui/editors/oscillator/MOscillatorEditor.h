#pragma once

// MOscillatorEditor: the control that edits one signal generator. It creates and owns its MOscillator; everything
// it edits is stored in that oscillator. Resizable both ways; the help of its parts is gathered under it.

#include "gui/MControl.h"

#include <memory>

class MOscillator;

class MOscillatorEditor : public MControl
{
public:
  /// Control type "display", no tab stop, a new oscillator with its default shape rendered. [main thread; allocates]
  MOscillatorEditor(MControl& parent, MStringT<60> const& id);
  ~MOscillatorEditor() override;

  unsigned char DetectResizability() override { return 3; }
  bool HasHelpInfo() const noexcept { return true; }

  /// The edited oscillator (OwnedOscillator's).
  MOscillator* Oscillator = nullptr;
  std::unique_ptr<MOscillator> OwnedOscillator;
};
