#include "gui/dialogs/MEditTextDialog.h"

#include "gui/controls/MControlValue.h"
#include "kernel/strings/MStringUtf8.h"
#include "platform/windowsystem/MPlatformModal.h"
#include "values/MValue.h"
#include "values/MValueTextEditorAddOns.h"

void MEditTextDialog::Customize()
{
  if (m_value)
    m_value->CustomizeTextEditor(*this);
}

int MEditTextDialog::DoModal()
{
  return MPlatform::ShowDialog("ValueByText", "Enter new value", MStringDetail::EncodeUtf8(m_text)) == 1 ? 1 : 0;
}

void MEditTextDialog::AddPanel(Panel const& panel)
{
  if (panel.kind != Panel::None)
    m_panels.push_back(panel);
}

namespace
{
  /// The value controls' text entry: the dialog with the value's panels, its edit field showing the text.
  struct DialogTextEntry final : MValueTextEntry
  {
    bool EnterText(MControl&, MValue& value, MStringT<60>& text) override
    {
      MEditTextDialog dialog(&value);
      dialog.SetText(text);
      dialog.Customize();
      if (dialog.DoModal() != 1)
        return false;
      text = dialog.GetText();
      return true;
    }
  };

  constinit DialogTextEntry TextEntry;
}

void MInstallGuiValueTextEditorAddOns() noexcept
{
  MValueTextEntry::Install(&TextEntry);
  using Panel = MEditTextDialog::Panel;
  MValueTextEditorAddOns addOns;
  addOns.notePiano = [](MEditTextDialog& dialog) { dialog.AddPanel(Panel{Panel::Note, 0.0, 0.0}); };
  addOns.frequencyPiano = [](MEditTextDialog& dialog, double minimum, double maximum) {
    dialog.AddPanel(Panel{Panel::Piano, minimum, maximum});
  };
  addOns.timePanel = [](MEditTextDialog& dialog) { dialog.AddPanel(Panel{Panel::Tempo, 0.0, 0.0}); };
  MValueTextEditorAddOns::Install(addOns);
}
