#pragma once

// MEditTextDialog: the text-entry dialog "ValueByText" of a value, a window of its own: the edit field "Editor"
// (an MEdit holding the value's text) and below it the extension container, an unnamed MContainer without layouts
// until a panel adds one. A value customises the dialog (MValue::CustomizeTextEditor) by adding panels: each is an
// MValueTextEditorPanel, a container child of the extension container placed by a top layout of its own, which
// only writes into the edit field; the dialog's control tree owns and destroys them (their handlers and queued
// calls go with them). The panel query views the extension container's panels.
//
// The values reach the dialog through the add-on table MValueTextEditorAddOns, which this unit fills
// (MInstallGuiValueTextEditorAddOns, called at load); the same call installs the value controls' text entry
// (MValueTextEntry) over this dialog.
//
// MCustomOrderEditor: the product editor's order-editor control, an MOrder12Editor the editor fills through the
// multi-parameter's InitializeOrder.
//
// Threads: main thread only.

#include "gui/controls/MContainer.h"
#include "gui/controls/MOrder12.h"
#include "plugin/control/MMultiParameterEditorHooks.h"

class MEdit;
class MKeyboardControl;
class MEditTextDialog;
class MValue;

/// A panel of the text-entry dialog: a container "NoteToFrequency" in the dialog's extension container, with the
/// record of its kind and range.
class MValueTextEditorPanel : public MContainer
{
public:
  using Record = MMultiParameterTextEditorPanel;

  /// Joins the dialog's extension container; derived panels build their controls, then call Place. [main thread]
  MValueTextEditorPanel(MEditTextDialog& dialog, Record const& record);

  MEditTextDialog& GetDialog() const noexcept { return m_dialog; }
  Record const& GetRecord() const noexcept { return m_record; }

protected:
  /// A new top layout of the extension container takes the panel, and a live dialog initialises its new
  /// controls at once. [main thread]
  void Place();

private:
  MEditTextDialog& m_dialog;
  Record m_record;
};

class MEditTextDialog : public MControl
{
public:
  using Panel = MMultiParameterTextEditorPanel;

  /// The dialog "ValueByText" for `value` (may be null), a window of its own (under the root control `root` when
  /// given, which lends it the GUI module), its edit field empty at the top and the extension container filling
  /// the rest. [main thread]
  explicit MEditTextDialog(MValue* value = nullptr, MControl* root = nullptr);
  MEditTextDialog(MEditTextDialog const&) = delete;
  MEditTextDialog& operator=(MEditTextDialog const&) = delete;

  /// The value the dialog edits (may be null).
  MValue* GetValue() const noexcept { return m_value; }
  /// The edit field "Editor".
  MEdit& GetEditor() const noexcept { return *m_editor; }
  /// The on-screen keyboard under the field, typing into it.
  MKeyboardControl& GetKeyboard() const noexcept { return *m_keyboard; }
  /// The extension container the panels insert themselves into.
  MContainer& GetExtension() const noexcept { return *m_extension; }
  /// The text of the edit field (what the panels write and the user confirms).
  MStringT<60> const& GetText() const noexcept;
  void SetText(MStringT<60> const& text);
  /// Shows the dialog ("Enter new value") modally through the window system's modal layer; 1 when the user
  /// confirmed, 0 when the dialog was closed. [main thread]
  int ShowModalText();
  /// Asks the value for its panels (MValue::CustomizeTextEditor). [main thread]
  void Customize();
  /// Makes the panel of a record: a tempo panel, a frequency piano over its range, a MIDI note piano; "None" makes
  /// nothing. [main thread]
  void AddPanel(Panel const& panel);
  /// The panels in the extension container, in the order they were added.
  int GetPanelCount() const noexcept;
  Panel const& GetPanel(int index) const;
  MValueTextEditorPanel* GetPanelControl(int index) const noexcept;
  /// Brings controls added after the dialog's window was built up to date: the dialog's first initialisation when
  /// it is its window and that window is initialised; otherwise, when its controls are initialised, an invalidation
  /// and the initialisation of all its controls. [main thread]
  void InitializeAddedControls();

private:
  MValue* m_value;
  MEdit* m_editor;
  MKeyboardControl* m_keyboard = nullptr;
  MContainer* m_extension;
};

class MCustomOrderEditor : public MOrder12Editor
{
public:
  using MOrder12Editor::MOrder12Editor;
};
