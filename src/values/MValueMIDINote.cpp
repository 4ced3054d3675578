/*
 * Gives negative numbers the word "Off" and the others their note name, in both directions.
 * GetText_ and the menu entries share NoteText, while both text readers test for "Off" first and
 * pass other text to MValueNumber.
 */
#include "values/MValueMIDINote.h"

#include "kernel/text/MValueTexts.h"
#include "values/MContent.h"
#include "values/MValueScales.h"
#include "values/MValueTextEditorAddOns.h"

#include <algorithm>

namespace
{
  bool IsOff(MStringT<60> const& text) { return MValueScaleDetail::IsWord(text, MStringT<60>("Off")); }
}

MStringT<60> MValueMIDINoteMinOff::NoteText(long long note)
{
  if (note < 0)
    return "Off";
  MStringT<60> text = MStringT<60>::InitializeInt(note);
  text << " (" << MNoteToString(int(std::min<long long>(note, 0x7FFFFFFF))) << ")";
  return text;
}

MStringT<60> MValueMIDINoteMinOff::GetText_() const
{
  return NoteText(GetValue());
}

bool MValueMIDINoteMinOff::SetText_(MStringT<60> const& text)
{
  if (IsOff(text))
    return StoreTyped(-1); // StoreTyped limits it to the range
  return MValueNumber::SetText_(text);
}

double MValueMIDINoteMinOff::ParseRatioText(MStringT<60> const& text) const
{
  // std::clamp needs its upper bound at or above the lower one, which the inner max ensures even
  // for a reversed range. Over 0..127 the -1 becomes 0.
  if (IsOff(text))
    return ValueToRatio(double(std::clamp(-1, GetMinimum(), std::max(GetMinimum(), GetMaximum()))));
  return MValueNumber::ParseRatioText(text);
}

MContent MValueMIDINoteMinOff::GetAvailableValueContent(int index) const
{
  if (index < 0 || index >= GetAvailableValueCount())
    return MContent(MStringT<60>(), MContent::TextOptions());
  // Over -1..127, entry 0 shows "Off" and entry 61 shows note 60.
  return MContent(NoteText((long long)GetMinimum() + index), MContent::TextOptions());
}

bool MValueMIDINoteMinOff::SetAvailableValue(int index)
{
  long long value =
      std::clamp<long long>((long long)GetMinimum() + index, GetMinimum(), std::max(GetMinimum(), GetMaximum()));
  return StoreTyped(int(value));
}

void MValueMIDINoteMinOff::CustomizeTextEditor(MEditTextDialog& dialog)
{
  MValueTextEditorAddOns::AddNotePiano(dialog);
}
