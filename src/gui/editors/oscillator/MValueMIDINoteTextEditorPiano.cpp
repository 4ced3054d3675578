/*
 * Links a piano to the dialog's edit field for whole note numbers. ReadKey turns the text into a
 * key for the selection, and a click turns the selected key back into note text. The selection is
 * taken from the text again after a state restore, so LoadState has to run the base first.
 */
#include "gui/editors/oscillator/MValueMIDINoteTextEditorPiano.h"

#include "gui/controls/MEdit.h"
#include "gui/editors/oscillator/MPiano.h"
#include "values/MValueMIDINote.h"

MValueMIDINoteTextEditorPiano::MValueMIDINoteTextEditorPiano(MEditTextDialog& dialog)
    : MValueTextEditorPanel(dialog, Record{Record::Note, 0.0, 0.0}),
      m_piano(new MPiano(*this, MStringT<60>("Piano"), 2))
{
  SetClientLayout(m_piano);
  m_piano->OnClick.Add(this, &MValueMIDINoteTextEditorPiano::OnNoteChange);
  SelectPianoKey();
  Place();
}

int MValueMIDINoteTextEditorPiano::ReadKey(MStringT<60> const& text) noexcept
{
  int i = 0;
  bool negative = text.GetLength() > 0 && text[0].Code == '-';
  if (negative)
    ++i;
  long long n = 0;
  // Stops at the first character that is no digit, so "69 (A4)" gives 69.
  for (; i < text.GetLength() && text[i].Code >= '0' && text[i].Code <= '9'; ++i)
    if (n < 1000) // saturates long before any overflow; the limit below cuts it to 127
      n = n * 10 + (text[i].Code - '0');
  // A negative number always ends at key 0: "-5" becomes -5 and is raised to 0 below.
  if (negative)
    n = -n;
  return int(n < 0 ? 0 : (n > 127 ? 127 : n));
}

void MValueMIDINoteTextEditorPiano::SelectPianoKey()
{
  m_piano->SetSelected(MTypeStorage<int, int>(ReadKey(GetDialog().GetText())), true);
  m_piano->PianoFlags |= MPiano::ScrollSelectedOnInitialize;
  m_piano->SetFlag2(StateFlag2::EnableSaveState, false);
}

void MValueMIDINoteTextEditorPiano::LoadState(MXmlItem& item)
{
  MControl::LoadState(item);
  SelectPianoKey();
}

void MValueMIDINoteTextEditorPiano::OnNoteChange(MOnNotifyParams&)
{
  GetDialog().GetEditor().SetText(MValueMIDINoteMinOff::NoteText(m_piano->GetSelected()));
}
