#pragma once

// MValueFrequencyTextEditorPiano: the frequency values' panel of the text-entry dialog: a piano "Piano" filling the
// panel and, in a second top layout of the extension container (outside the panel), the labelled value button
// "Tuning" and the buttons "Octave down" and "Octave up". A click on key n writes tuning × 2^((n − 69) ÷ 12) hertz with four decimals into the edit field; the
// octave buttons write the edit field's frequency halved or doubled (not limited again; the key stays). The edit
// field's frequency selects the nearest key when the panel is built and after every state restore. The tuning (400
// to 480 Hz, 440 at first) is the panel's own value, which its button shows and changes.
//
// The buttons' handlers are the panel's: when the panel dies they go with it, while the buttons stay in the
// container.
//
// Threads: main thread only.

#include "gui/dialogs/MEditTextDialog.h"
#include "values/MValueScales.h"
#include "values/MValueUnits.h"

class MButton;
class MPiano;
class MValueButton;

class MValueFrequencyTextEditorPiano : public MValueTextEditorPanel
{
public:
  /// Builds the panel for a value over `minimum`..`maximum` hertz and places it and the octave buttons.
  /// [main thread; allocates]
  MValueFrequencyTextEditorPiano(MEditTextDialog& dialog, double minimum, double maximum);
  /// The tuning button, which outlives the panel in the container, lets go of the tuning value.
  ~MValueFrequencyTextEditorPiano() override;

  MPiano& GetPiano() const noexcept { return *m_piano; }
  MButton& GetOctaveDown() const noexcept { return *m_octaveDown; }
  MButton& GetOctaveUp() const noexcept { return *m_octaveUp; }
  /// The tuning's value button; null once it is gone.
  MValueButton* GetTuningButton() const noexcept { return m_tuningButton; }
  /// The frequency of MIDI note 69.
  MValueScaleLogT<MValueFrequencyLinear>& GetTuning() noexcept { return m_tuning; }

  /// MControl::LoadState, then the edit field's key selected again.
  void LoadState(MXmlItem& item) override;
  /// The frequency the edit field's text stands for: its leading number (none, or not a number, gives 0), × 1000
  /// when the text holds "kHz" in any letter case, limited to 0.00001..20000 Hz.
  double GetFrequency() const;
  /// Selects the key of GetFrequency() on the piano (scrolled into view, and again whenever the piano is
  /// initialised); the piano saves no state.
  void SelectPianoKey();
  /// The piano's click: the selected key's frequency into the edit field.
  void OnNoteChange(MOnNotifyParams& params);
  /// An octave button's click: the edit field's frequency × 2 (up) or × 0.5 (down) into the edit field.
  void OnOctaveChange(MOnClickParams& params);

  /// The key of a frequency: ln(f ÷ tuning) × 12 ÷ ln 2 + 69, rounded to nearest (ties to even), limited to
  /// 0..127; a frequency that is not a positive number gives 0.
  static int KeyOf(double frequency, double tuning) noexcept;
  /// The frequency of a key: tuning × 2^((key − 69) ÷ 12).
  static double FrequencyOf(int key, double tuning) noexcept;
  /// A frequency with four decimals ("440.0000").
  static MStringT<60> FrequencyText(double frequency);

private:
  void OnTuningButtonDestroyed(MOnNotifyParams& params);

  MPiano* m_piano;
  MButton* m_octaveDown;
  MButton* m_octaveUp;
  MValueButton* m_tuningButton = nullptr;
  MValueScaleLogT<MValueFrequencyLinear> m_tuning;
};
