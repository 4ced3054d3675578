#include "gui/dialogs/MEditTextDialog.h"

#include "values/MValue.h"
#include "values/MValueTextEditorAddOns.h"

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

void MInstallGuiValueTextEditorAddOns() noexcept
{
  using Panel = MEditTextDialog::Panel;
  MValueTextEditorAddOns addOns;
  addOns.notePiano = [](MEditTextDialog& dialog) { dialog.AddPanel(Panel{Panel::Note, 0.0, 0.0}); };
  addOns.frequencyPiano = [](MEditTextDialog& dialog, double minimum, double maximum) {
    dialog.AddPanel(Panel{Panel::Piano, minimum, maximum});
  };
  addOns.timePanel = [](MEditTextDialog& dialog) { dialog.AddPanel(Panel{Panel::Tempo, 0.0, 0.0}); };
  MValueTextEditorAddOns::Install(addOns);
}
