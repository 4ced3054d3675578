#include "gui/controls/MButton.h"

#include "gui/MSystemEventParams.h"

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
  if (ModalValue != 0)
    GetWindow().EndModal(ModalValue);
}

void MButton::SetDefault()
{
  m_default = true;
  Font = MStdFont::Bold;
  GetWindow().AddPostEventControl(*this);
}

int MButton::PostEvent(MSystemEventParams const& event)
{
  if (!m_default || event.Kind != 13 || event.KeyCode != 13 || !IsEnabled() || !IsVisibleTotally())
    return 0;
  Click();
  return 1;
}
