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
#include "kernel/text/MCharFilter.h"
#include "gui/controls/MOrder12.h"
#include "plugin/control/MMultiParameterEditorHooks.h"

class MButton;
class MEdit;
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
  /// The text-entry dialog `name` as a window owned by `parent`'s window (under the GUI module's root control):
  /// titled `caption`, `text` in the edit field, the character filter kept for it, an Ok button (the default) and,
  /// with `withCancel`, a Cancel button. Ok raises OnTextEntered with the field's text, then ends the dialog with 1;
  /// Cancel ends it with 2. [main thread; allocates]
  MEditTextDialog(MControl& parent, MStringT<60> const& name, MStringT<60> const& caption, MStringT<60> const& text,
                  char withCancel, MCharFilter::Interface const& filter);
  /// The confirmed text, with the dialog as sender.
  MEvent<MOnStringParams, MHandlerNoAdditionals> OnTextEntered;
  /// The character filter of the edit field (MCharFilter::All for the value's dialog).
  MCharFilter::Interface const& GetFilter() const noexcept { return *m_filter; }
  MButton* GetOkButton() const noexcept { return m_ok; }
  MButton* GetCancelButton() const noexcept { return m_cancel; }
  MEditTextDialog(MEditTextDialog const&) = delete;
  MEditTextDialog& operator=(MEditTextDialog const&) = delete;

  /// The value the dialog edits (may be null).
  MValue* GetValue() const noexcept { return m_value; }
  /// The edit field "Editor".
  MEdit& GetEditor() const noexcept { return *m_editor; }
  /// The extension container the panels insert themselves into.
  MContainer& GetExtension() const noexcept { return *m_extension; }
  /// The text of the edit field (what the panels write and the user confirms).
  MStringT<60> const& GetText() const noexcept;
  void SetText(MStringT<60> const& text);
  /// Shows the dialog (of `kind`, titled `caption`) modally through the window system's modal layer; 1 when the
  /// user confirmed, 0 when the dialog was closed. [main thread]
  int ShowModalText(char const* kind = "ValueByText", MStringT<60> const& caption = MStringT<60>("Enter new value"));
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
  void OnOk(MOnClickParams&);

  MValue* m_value;
  MEdit* m_editor;
  MContainer* m_extension;
  MCharFilter::Interface const* m_filter = &MCharFilter::All;
  MButton* m_ok = nullptr;
  MButton* m_cancel = nullptr;
};

/// Opens the dialog "EditDialog" over `parent` without blocking (MControl::ShowModal) with `handler` of `target`
/// on its OnTextEntered, and returns it; the caller owns it. [main thread; allocates]
template<class Owner, class Class>
MEditTextDialog* MShowEditText(MControl& parent, MStringT<60> const& caption, MStringT<60> const& text, Owner* target,
                               void (Class::*handler)(MOnStringParams&), char withCancel,
                               MCharFilter::Interface const& filter)
{
  auto dialog = std::make_unique<MEditTextDialog>(parent, MStringT<60>("EditDialog"), caption, text, withCancel, filter);
  dialog->OnTextEntered.Add(target, handler);
  dialog->ShowModal();
  return dialog.release();
}

class MCustomOrderEditor : public MOrder12Editor
{
public:
  using MOrder12Editor::MOrder12Editor;
};
