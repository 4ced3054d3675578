#include "gui/controls/MEdit.h"

MEdit::MEdit(MControl& parent, MStringT<60> const& name, MStringT<60> const& text, char multiLine)
    : MControl(&parent, name), m_text(text), m_multiLine(multiLine != 0)
{
}

void MEdit::SetText(MStringT<60> const& text)
{
  if (text == m_text)
    return;
  m_text = text;
  Invalidate();
}

void MEdit::Type(MStringT<60> const& text)
{
  SetText(text);
  ExecuteOnChangeImmediately();
}
