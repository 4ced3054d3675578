#pragma once

// MValueMIDINoteTextEditorPiano: the MIDI note value's panel of the text-entry dialog: a piano "Piano" filling the
// panel. The piano shows the note of the edit field (when the panel is built and after every state restore, so a
// saved state never moves it away) and a click on a key writes that note ("69 (A4)") into the edit field. The panel
// keeps no state of its own.
//
// Threads: main thread only.

#include "gui/dialogs/MEditTextDialog.h"

class MPiano;

class MValueMIDINoteTextEditorPiano : public MValueTextEditorPanel
{
public:
  /// Builds the panel in the dialog's extension container and places it. [main thread; allocates]
  explicit MValueMIDINoteTextEditorPiano(MEditTextDialog& dialog);

  MPiano& GetPiano() const noexcept { return *m_piano; }
  /// MControl::LoadState, then SelectPianoKey.
  void LoadState(MXmlItem& item) override;
  /// Shows the note of the edit field on the piano (scrolled into view, and again whenever the piano is
  /// initialised); the piano saves no state.
  void SelectPianoKey();
  /// The piano's click: the edit field's text becomes the selected note's text.
  void OnNoteChange(MOnNotifyParams& params);

  /// The key a text stands for: an optional "-" and the run of digits at its start (saturating; none gives 0),
  /// limited to 0..127.
  static int ReadKey(MStringT<60> const& text) noexcept;

private:
  MPiano* m_piano;
};
