/*
 * Couples a piano, a tuning value and two octave buttons to the dialog's edit field. Text flows in
 * through GetFrequency and KeyOf, which choose the selected key; clicks flow out through
 * FrequencyOf and FrequencyText into the editor. The edit field is the one source of truth, so the
 * selection is derived again after a state restore. The tuning button lives in another container
 * and points at this panel's tuning value, so each side has to let go when the other dies.
 */
#include "gui/editors/oscillator/MValueFrequencyTextEditorPiano.h"

#include "gui/MLayout.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MEdit.h"
#include "gui/controls/MStatic.h"
#include "gui/controls/MValueControls.h"
#include "gui/editors/oscillator/MPiano.h"

#include <cmath>

namespace
{
  bool HoldsKHz(MStringT<60> const& text) noexcept
  {
    auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    // The bound i + 3 keeps all three reads inside the text; a text shorter than three characters
    // never enters the loop.
    for (int i = 0; i + 3 <= text.GetLength(); ++i)
      if (lower(text[i].Code) == 'k' && lower(text[i + 1].Code) == 'h' && lower(text[i + 2].Code) == 'z')
        return true;
    return false;
  }
}

MValueFrequencyTextEditorPiano::MValueFrequencyTextEditorPiano(MEditTextDialog& dialog, double minimum,
                                                               double maximum)
    : MValueTextEditorPanel(dialog, Record{Record::Piano, minimum, maximum}),
      m_piano(new MPiano(*this, MStringT<60>("Piano"), 2)), m_octaveDown(nullptr), m_octaveUp(nullptr),
      m_tuning(MValueFrequencyLinear::Storage(440.0), 400.0, 480.0)
{
  SetClientLayout(m_piano);
  m_piano->OnClick.Add(this, &MValueFrequencyTextEditorPiano::OnNoteChange);
  SelectPianoKey();
  Place();
  // The tuning and octave buttons sit in the extension container, below the panel.
  MContainer& extension = dialog.GetExtension();
  MLayoutTop& buttons = MLayoutTop::Create(extension);
  m_tuningButton = new MValueButton(extension, MStringT<60>("Tuning"), &m_tuning);
  // Clears m_tuningButton when the container destroys the button first, so the destructor does not
  // touch a dead control.
  m_tuningButton->OnDestroy.Add(this, &MValueFrequencyTextEditorPiano::OnTuningButtonDestroyed);
  MCreateLabelForControl<MLabel>(MContent("Tuning", MContent::TextOptions()), *m_tuningButton);
  m_octaveDown = new MButton(extension, MStringT<60>(), MContent("Octave down", MContent::TextOptions()));
  buttons.Add(*m_octaveDown);
  m_octaveUp = new MButton(extension, MStringT<60>(), MContent("Octave up", MContent::TextOptions()));
  buttons.Add(*m_octaveUp);
  m_octaveDown->OnClick.Add(this, &MValueFrequencyTextEditorPiano::OnOctaveChange);
  m_octaveUp->OnClick.Add(this, &MValueFrequencyTextEditorPiano::OnOctaveChange);
  dialog.InitializeAddedControls();
}

MValueFrequencyTextEditorPiano::~MValueFrequencyTextEditorPiano()
{
  if (m_tuningButton)
    m_tuningButton->SetValue(nullptr, 0);
}

void MValueFrequencyTextEditorPiano::OnTuningButtonDestroyed(MOnNotifyParams&) { m_tuningButton = nullptr; }

int MValueFrequencyTextEditorPiano::KeyOf(double frequency, double tuning) noexcept
{
  // Written as negated comparisons so that NaN is caught here too and never reaches the logarithm.
  if (!(frequency > 0) || !(tuning > 0))
    return 0;
  // With tuning 440, a frequency of 880 gives ln 2 × 17.312 + 69 = 12 + 69 = 81, one octave above
  // key 69.
  double key = std::nearbyint(std::log(frequency / tuning) * 17.31234049066756 + 69);
  if (!(key > 0))
    return 0;
  return key > 127 ? 127 : int(key);
}

double MValueFrequencyTextEditorPiano::FrequencyOf(int key, double tuning) noexcept
{
  return tuning * std::pow(2.0, (key - 69) / 12.0);
}

MStringT<60> MValueFrequencyTextEditorPiano::FrequencyText(double frequency)
{
  return MStringT<60>::InitializeFloat(frequency, 4);
}

double MValueFrequencyTextEditorPiano::GetFrequency() const
{
  MStringT<60> const& text = GetDialog().GetText();
  double f = text.GetDouble();
  if (std::isnan(f))
    f = 0; // "nan" is no number
  // "1.5 kHz" reads as 1.5 and becomes 1500; the limits below apply after this scaling.
  if (HoldsKHz(text))
    f *= 1000;
  return f < 0.00001 ? 0.00001 : (f > 20000 ? 20000 : f);
}

void MValueFrequencyTextEditorPiano::SelectPianoKey()
{
  m_piano->SetSelected(MTypeStorage<int, int>(KeyOf(GetFrequency(), m_tuning.GetValue())), true);
  m_piano->PianoFlags |= MPiano::ScrollSelectedOnInitialize;
  m_piano->SetFlag2(StateFlag2::EnableSaveState, false);
}

void MValueFrequencyTextEditorPiano::LoadState(MXmlItem& item)
{
  MControl::LoadState(item);
  // Must follow the base's restore, so that the edit field has the last word on the selected key.
  SelectPianoKey();
}

void MValueFrequencyTextEditorPiano::OnNoteChange(MOnNotifyParams&)
{
  GetDialog().GetEditor().SetText(FrequencyText(FrequencyOf(m_piano->GetSelected(), m_tuning.GetValue())));
}

void MValueFrequencyTextEditorPiano::OnOctaveChange(MOnClickParams& params)
{
  bool up = params.Sender == static_cast<MControl*>(m_octaveUp);
  GetDialog().GetEditor().SetText(FrequencyText(GetFrequency() * (up ? 2.0 : 0.5)));
}
