#pragma once

// MValueMIDINoteMinOff: a MIDI note number 0..127 where any negative value means "Off" (used over −1..127). Notes
// show as "60 (C4)"; typed text takes its leading integer, so "60 (C4)" reads 60, and the word "Off" reads as −1
// (limited to the range), so a dialog confirmed unchanged stays off. Its text-entry dialog gets the note piano.
//
// Threads: as MValueNumber; every text operation allocates.

#include "values/MValueNumber.h"

class MValueMIDINoteMinOff : public MValueNumber<int, int, 1, 0>
{
public:
  MValueMIDINoteMinOff() noexcept = default;
  using MValueNumber::MValueNumber;

  /// "Off" for a negative value, else "{0} ({1})" with the note and its name.
  MStringT<60> GetText_() const override;
  /// "Off" (blanks around it and letter case ignored) reads −1, limited to the range; other texts as the base.
  bool SetText_(MStringT<60> const& text) override;
  double ParseRatioText(MStringT<60> const& text) const override;
  /// Entry i stands for minimum + i and shows its note text; an entry outside the list shows the empty text.
  MContent GetAvailableValueContent(int index) const override;
  /// Chooses minimum + i, limited to the range.
  bool SetAvailableValue(int index) override;
  /// Adds the note piano (MValueTextEditorAddOns). [main thread]
  void CustomizeTextEditor(MEditTextDialog& dialog) override;

  /// The note text of `note`: "Off" below 0, else "{0} ({1})" (MNoteToString). Allocates.
  static MStringT<60> NoteText(long long note);
};
