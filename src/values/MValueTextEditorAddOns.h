#pragma once

// MValueTextEditorAddOns: the panels values add to their text-entry dialog (MValue::CustomizeTextEditor), made by
// the GUI. The values name only this table; the GUI installs its three creators at load, beside the text
// parameters' editors, and an empty entry adds nothing, so a program without the GUI opens plain dialogs.
//
// Threads: entries are read and installed atomically; the creators run on the main thread.

class MEditTextDialog;

struct MValueTextEditorAddOns
{
  /// Adds the MIDI note piano, which writes the clicked note into the dialog's edit field.
  using NotePiano = void (*)(MEditTextDialog& dialog);
  /// Adds the frequency piano for a range of `minimum`..`maximum` hertz, which writes hertz into the edit field.
  using FrequencyPiano = void (*)(MEditTextDialog& dialog, double minimum, double maximum);
  /// Adds the time panel (tempo sync and tap), which writes milliseconds into the edit field.
  using TimePanel = void (*)(MEditTextDialog& dialog);

  NotePiano notePiano = nullptr;
  FrequencyPiano frequencyPiano = nullptr;
  TimePanel timePanel = nullptr;

  /// The installed creators (each may be null). [any thread]
  static MValueTextEditorAddOns Get() noexcept;
  /// Installs `addOns` (null entries remove); returns the previous ones. [load time or tests]
  static MValueTextEditorAddOns Install(MValueTextEditorAddOns const& addOns) noexcept;

  /// Each adds its panel when its creator is installed; nothing otherwise. [main thread]
  static void AddNotePiano(MEditTextDialog& dialog);
  static void AddFrequencyPiano(MEditTextDialog& dialog, double minimum, double maximum);
  static void AddTimePanel(MEditTextDialog& dialog);
};
