#include "gui/dialogs/MEditTextDialog.h"

#include "gui/MLayout.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MWindowsModule.h"
#include "gui/controls/MControlValue.h"
#include "gui/controls/MEdit.h"
#include "gui/controls/MValueTimeMSTextEditor.h"
#include "gui/editors/oscillator/MValueFrequencyTextEditorPiano.h"
#include "gui/editors/oscillator/MValueMIDINoteTextEditorPiano.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "platform/windowsystem/MPlatformModal.h"
#include "values/MValue.h"
#include "values/MValueTextEditorAddOns.h"

// ---- Panels ---------------------------------------------------------------------------------------------------

MValueTextEditorPanel::MValueTextEditorPanel(MEditTextDialog& dialog, Record const& record)
    : MContainer(dialog.GetExtension(), MStringT<60>("NoteToFrequency")), m_dialog(dialog), m_record(record)
{
  // A container without a background of its own, which the tab key passes over.
  ControlType = 0;
  SetFlag(Flag::TabStop, false);
}

void MValueTextEditorPanel::Place()
{
  MLayoutTop::Create(m_dialog.GetExtension()).Add(*this);
  m_dialog.InitializeAddedControls();
}

// ---- The dialog -------------------------------------------------------------------------------------------------

MEditTextDialog::MEditTextDialog(MValue* value, MControl* root)
    : MControl(root, MStringT<60>("ValueByText")), m_value(value),
      m_editor(new MEdit(*this, MStringT<60>("Editor"), MStringT<60>(), 0)),
      m_extension(new MContainer(*this, MStringT<60>()))
{
  MLayoutTop::Create(*this).Add(*m_editor);
  SetClientLayout(m_extension);
}

MEditTextDialog::MEditTextDialog(MControl& parent, MStringT<60> const& name, MStringT<60> const& caption,
                                 MStringT<60> const& text, char withCancel, MCharFilter::Interface const& filter)
    : MControl(parent.GetModule() ? parent.GetModule()->GetRootControl() : nullptr, name), m_value(nullptr),
      m_editor(new MEdit(*this, MStringT<60>("Editor"), text, 0)), m_extension(new MContainer(*this, MStringT<60>())),
      m_filter(&filter)
{
  MLayoutTop::Create(*this).Add(*m_editor);
  SetClientLayout(m_extension);
  MContent const ok(MStringT<60>("Ok"), MContent::TextOptions());
  if (withCancel)
    m_cancel = CreateOkCancelButtons(0, &m_ok, ok, MContent(MStringT<60>("Cancel"), MContent::TextOptions()));
  else
  {
    MLayoutBottom::Create(*this);
    m_ok = CreateModalButton(ok, MModalValue::Ok, 1);
  }
  m_ok->OnClick.Add(this, &MEditTextDialog::OnOk);
  MakeWindow(&parent, caption, 1, MVector2DT<int>(0, 0), MVector2DT<int>(1, 1), 0);
}

void MEditTextDialog::OnOk(MOnClickParams&)
{
  MOnStringParams params;
  params.Sender = static_cast<MControl*>(this);
  params.Text = GetText();
  OnTextEntered.ExecuteImmediately(params);
}

MStringT<60> const& MEditTextDialog::GetText() const noexcept
{
  return m_editor->GetText();
}

void MEditTextDialog::SetText(MStringT<60> const& text)
{
  m_editor->SetText(text);
}

int MEditTextDialog::ShowModalText(char const* kind, MStringT<60> const& caption)
{
  return MPlatform::ShowDialog(kind, MStringDetail::EncodeUtf8(caption), MStringDetail::EncodeUtf8(GetText())) == 1
             ? 1
             : 0;
}

void MEditTextDialog::Customize()
{
  if (m_value)
    m_value->CustomizeTextEditor(*this);
}

void MEditTextDialog::AddPanel(Panel const& panel)
{
  // The panels belong to the extension container from their construction on; one whose construction fails has
  // left it again when the exception passes.
  switch (panel.kind)
  {
  case Panel::Note:
    new MValueMIDINoteTextEditorPiano(*this);
    break;
  case Panel::Piano:
    new MValueFrequencyTextEditorPiano(*this, panel.minimum, panel.maximum);
    break;
  case Panel::Tempo:
    new MValueTimeMSTextEditor(*this);
    break;
  default:
    break;
  }
}

MValueTextEditorPanel* MEditTextDialog::GetPanelControl(int index) const noexcept
{
  int seen = 0;
  for (int i = 0; i < m_extension->GetChildCount(); ++i)
    if (auto* panel = dynamic_cast<MValueTextEditorPanel*>(&m_extension->GetChild(i)))
      if (seen++ == index)
        return panel;
  return nullptr;
}

int MEditTextDialog::GetPanelCount() const noexcept
{
  int count = 0;
  for (int i = 0; i < m_extension->GetChildCount(); ++i)
    if (dynamic_cast<MValueTextEditorPanel*>(&m_extension->GetChild(i)))
      ++count;
  return count;
}

MEditTextDialog::Panel const& MEditTextDialog::GetPanel(int index) const
{
  MValueTextEditorPanel* panel = GetPanelControl(index);
  if (!panel)
    throw MException(MStringT<60>(), MStringT<60>("Index out of range."), 0);
  return panel->GetRecord();
}

void MEditTextDialog::InitializeAddedControls()
{
  if (!GetWindow().GetFlag(Flag::WindowInitialized))
    return;
  if (IsTopLevel())
  {
    // Bit 26 marks the minimal size as detected; cleared, the first initialisation measures the new controls
    // too, so the dialog grows to hold them.
    SetFlag(26, false);
    FirstInitialize();
  }
  else if (GetFlag(Flag::ControlsInitialized))
  {
    Invalidate();
    InitializeAllControls();
  }
}

// ---- Installation ------------------------------------------------------------------------------------------------

namespace
{
  /// The value controls' text entry: the dialog with the value's panels, its edit field showing the text.
  struct DialogTextEntry final : MValueTextEntry
  {
    bool EnterText(MControl&, MValue& value, MStringT<60>& text, Request const& request) override
    {
      MEditTextDialog dialog(&value);
      dialog.SetText(text);
      if (request.Customize)
        dialog.Customize();
      if (dialog.ShowModalText(request.Kind, request.Caption) != 1)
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
