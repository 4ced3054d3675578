#pragma once

// MEditTextDialog: the text-entry dialog of a value, as far as the value's panels go: a value customises it
// (MValue::CustomizeTextEditor) by adding panels, which the dialog owns from then on. A panel is a record of its
// kind and range (a tempo panel for times in milliseconds, a piano over a frequency range, a MIDI note piano); the
// dialog's window and the panels' controls are not built yet. The values reach the dialog through the add-on table
// MValueTextEditorAddOns, which this unit fills (MInstallGuiValueTextEditorAddOns, called at load).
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
  /// Asks the value for its panels (MValue::CustomizeTextEditor). [main thread]
  void Customize();
  /// Takes a panel; "None" panels are not kept.
  void AddPanel(Panel const& panel);
  int GetPanelCount() const noexcept { return int(m_panels.size()); }
  Panel const& GetPanel(int index) const { return m_panels[std::size_t(index)]; }

private:
  MValue* m_value;
  std::vector<Panel> m_panels;
};

class MCustomOrderEditor : public MOrder12Editor
{
public:
  using MOrder12Editor::MOrder12Editor;
};
