#include "gui/controls/MButton.h"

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
