#pragma once

// MEditTextDialog: the text-entry dialog of a value, as far as the value's panels go: a value customises it
// (MValue::CustomizeTextEditor) by adding panels, which the dialog owns from then on. A panel is a record of its
// kind and range (a tempo panel for times in milliseconds, a piano over a frequency range, a MIDI note piano); the
// dialog's window and the panels' controls are not built yet. The values reach the dialog through the add-on table
// MValueTextEditorAddOns, which this unit fills (MInstallGuiValueTextEditorAddOns, called at load); the same call
// installs the value controls' text entry (MValueTextEntry) over this dialog.
//
// MCustomOrderEditor: the product editor's order-editor control, an MOrder12Editor the editor fills through the
// multi-parameter's InitializeOrder.

#include "gui/controls/MOrder12.h"
#include "plugin/control/MMultiParameterEditorHooks.h"

#include <vector>

class MValue;

class MEditTextDialog
{
public:
  using Panel = MMultiParameterTextEditorPanel;

  explicit MEditTextDialog(MValue* value = nullptr) noexcept : m_value(value) {}
  MEditTextDialog(MEditTextDialog const&) = delete;
  MEditTextDialog& operator=(MEditTextDialog const&) = delete;

  /// The value the dialog edits (may be null).
  MValue* GetValue() const noexcept { return m_value; }
  /// The text of the edit field "Editor" (what the panels write and the user confirms).
  MStringT<60> const& GetText() const noexcept { return m_text; }
  void SetText(MStringT<60> const& text) { m_text = text; }
  /// Shows the dialog "ValueByText" ("Enter new value") modally through the window system's modal layer; 1 when
  /// the user confirmed, 0 when the dialog was closed. [main thread]
  int DoModal();
  /// Asks the value for its panels (MValue::CustomizeTextEditor). [main thread]
  void Customize();
  /// Takes a panel; "None" panels are not kept.
  void AddPanel(Panel const& panel);
  int GetPanelCount() const noexcept { return int(m_panels.size()); }
  Panel const& GetPanel(int index) const { return m_panels[std::size_t(index)]; }

private:
  MValue* m_value;
  MStringT<60> m_text;
  std::vector<Panel> m_panels;
};

class MCustomOrderEditor : public MOrder12Editor
{
public:
  using MOrder12Editor::MOrder12Editor;
};
