#pragma once

// MMultiParameterEditorHooks: what a multi-parameter's editor hooks do to the GUI without naming it. The hooks decide
// in the plug-in core (enabled, shown, the switcher's index, which text-entry panel); the controls are reached as
// MParameterEditor (enable, show), and the rest goes through this interface, which the GUI implements and installs
// at load. Without an installed object the hooks do their model part only.

#include "values/MContent.h"

class MAudioPlugin;
class MEditTextDialog;
class MMultiParameter;
class MValue;

/// A panel a multi-parameter or a value adds to its value's text-entry dialog: a tempo panel for a time in
/// milliseconds, a piano over a frequency range, a piano of MIDI notes (no range).
struct MMultiParameterTextEditorPanel
{
  enum Kind : int
  {
    None = 0,
    Tempo = 1,
    Piano = 2,
    Note = 3,
  };
  Kind kind = None;
  double minimum = 0.0;
  double maximum = 0.0;
};

class MMultiParameterEditorHooks
{
public:
  /// The switcher value `value` of `multi` took a new index: the controls that show it redraw. [main thread]
  virtual void SwitcherChanged(MMultiParameter& multi, MValue& value) = 0;
  /// A control of the plug-in's editor was shown or hidden: the editor lays itself out again. [main thread]
  virtual void Relayout(MAudioPlugin& plugin) = 0;
  /// A content that shows `markup` as styled text (a switcher entry written "~" + mark-up). [main thread]
  virtual MContent MakeSTMLContent(MStringT<60> const& markup) = 0;
  /// Adds `panel` to the dialog, which owns it from then on. [main thread]
  virtual void AddTextEditorPanel(MEditTextDialog& dialog, MMultiParameterTextEditorPanel const& panel) = 0;

  /// The installed object, or null. [any thread]
  static MMultiParameterEditorHooks* Get() noexcept;
  /// Installs `hooks` (null removes it); returns the previous one. [load time or tests]
  static MMultiParameterEditorHooks* Install(MMultiParameterEditorHooks* hooks) noexcept;

protected:
  ~MMultiParameterEditorHooks() = default; // never deleted through the interface
};
