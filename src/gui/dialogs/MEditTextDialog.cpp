#include "gui/dialogs/MEditTextDialog.h"

#include "values/MValue.h"

void MEditTextDialog::Customize()
{
  if (m_value)
    m_value->CustomizeTextEditor(*this);
}

void MEditTextDialog::AddPanel(Panel const& panel)
{
  if (panel.kind != Panel::None)
    m_panels.push_back(panel);
}
