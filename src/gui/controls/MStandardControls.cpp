/*
 * User actions update the control first and raise OnChange at once afterwards, so handlers see the
 * new text or check state.
 */
#include "gui/controls/MStandardControls.h"

#include "kernel/MRelaxed.h"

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
  // SetText returns early for unchanged text, but OnChange is still raised.
  SetText(text);
  ExecuteOnChangeImmediately();
}

MCheckBox::MCheckBox(MControl& parent, MStringT<60> const& name, MContent const& content,
                     MTypeStorage<char, char> value)
    : MControl(&parent, name), m_content(content), m_value(value)
{
}

void MCheckBox::Toggle()
{
  // Any non-zero byte counts as checked, so 5 turns to 0 and the next toggle stores 1.
  MRelaxedStore(*m_value.Pointer, char(IsChecked() ? 0 : 1));
  Invalidate();
  ExecuteOnChangeImmediately();
}

MButton::MButton(MControl& parent, MStringT<60> const& name, MContent const& content)
    : MControl(&parent, name), m_content(content)
{
}

void MButton::Click()
{
  MOnClickParams params;
  params.Sender = static_cast<MControl*>(this);
  OnClick.ExecuteImmediately(params);
  ExecuteOnChangeImmediately();
}
