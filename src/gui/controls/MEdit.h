#pragma once

// MEdit: the text field. One line or several (wrapped at the field's width or broken only at line feeds), a text
// cursor and a selection, read-only, a length limit and a character filter, a masking character for secrets, the
// clipboard commands and the edit menu, and the saved "text". The cursor blinks through the field's timer.
//
// Positions are character indices 0 .. length. The selection exists while SelectionEnd ≥ 0; it covers the
// characters from the smaller to the larger of SelectionStart and SelectionEnd, the larger excluded; every move
// that does not extend it sets SelectionEnd to −1 and SelectionStart to the cursor (the anchor of a later Shift
// move). A masked field (ShowChar set) never hands its text out: Copy and Cut do nothing and the saved state holds
// no "text".

#include "gui/MControl.h"
#include "kernel/events/MEvent.h"
#include "kernel/strings/MChar.h"
#include "kernel/text/MCharFilter.h"
#include "runtime/MTimer.h"
#include "values/MEnumerations.h"

#include <memory>
#include <vector>

class MAlphaMask;
class MButton;
class MMenu;
class MKeyboardControl;
class MScrollBar;

class MEdit : public MControl, public MTimer
{
public:
  /// One line of a multi-line field: its first character and its length without the line feed that ends it.
  struct MEditLine
  {
    int Start = 0;
    int Length = 0;
    bool operator==(MEditLine const&) const = default;
  };
  /// A field under `parent` showing `text`, single-line; with `withKeyboardButton` non-zero the field shows the
  /// "Key" button that opens the on-screen keyboard. [main thread; allocates]
  MEdit(MControl& parent, MStringT<60> const& name, MStringT<60> const& text, char withKeyboardButton);
  /// Deletes the keyboard window and the edit menu. [main thread]
  ~MEdit() override;

  // ---- Text, cursor and selection ------------------------------------------------------------------------------
  MStringT<60> const& GetText() const noexcept { return m_text; }
  /// Shows `text`: nothing when it equals the text (letter case counts); otherwise the cursor is limited, the
  /// lines rebuilt and the selection dropped. No change notification. [main thread]
  void SetText(MStringT<60> const& text);
  /// The user typed `text` (headless hosts and tests): it replaces the text and OnChange fires at once.
  void Type(MStringT<60> const& text);
  /// The text as shown: the masking character once per character in a masked single-line field.
  MStringT<60> GetDisplayedText() const;
  /// The selection's first and last character, each at most length − 1; without one `first` is −1 or less.
  void GetSelection(int& first, int& last) const noexcept;
  bool HasSelection() const noexcept { return SelectionEnd >= 0; }
  /// Stores both ends as given (clamped where they index the text). [main thread]
  void SetSelection(int start, int end);
  /// Moves the cursor to `pos` limited to 0 .. length; the selection stays. [main thread]
  void SetTextCursorPos(int pos);
  int GetTextCursorPos() const noexcept { return CursorPos; }
  void SetReadOnly(char readOnly);
  bool IsReadOnly() const noexcept { return ReadOnly; }
  void SetMultiLine(bool multiLine);
  bool IsMultiLine() const noexcept { return MultiLine; }
  /// Limits the text to `length` characters; the cursor and selection are kept inside the text and the lines
  /// rebuilt. [main thread]
  void SetMaxLength(int length);
  int GetMaxLength() const noexcept { return MaxLength; }
  /// The characters typing and pasting accept; a changed filter re-initialises the field. [main thread]
  void SetCharFilter(MCharFilter::Interface const& filter);
  MCharFilter::Interface const& GetCharFilter() const noexcept { return *CharFilter; }
  /// Copies text, font, cursor, selection and settings into `target`. [main thread]
  void CloneEditState(MEdit& target) const;
  /// Deletes the selected characters (no notification); nothing without a selection. [main thread]
  void DeleteSelection();
  /// Inserts `c` at the cursor over the selection and queues OnChange; neither the length limit nor the filter is
  /// checked here. [main thread]
  void InsertCharacter(MChar c);

  // ---- Lines, scrolling and hit tests --------------------------------------------------------------------------
  std::vector<MEditLine> const& GetLines() const noexcept { return Lines; }
  /// The line holding the cursor, −1 without lines.
  int GetTextCursorLine() const noexcept;
  /// Rebuilds the lines of a multi-line field and updates the scroll figures. [main thread]
  void ActualiseLineList();
  void ActualiseScrollBars();
  void EnsureTextCursorVisible();
  /// The text index under (x, y) (own coordinates); the cursor with CenterText.
  int GetXYIndex(int x, int y);
  /// The field's scroll bars: children "VScrollBar" (at the right) and "HScrollBar" (at the bottom), shown only in
  /// a multi-line field (the horizontal one only without wrapping), disabled while everything fits.
  MScrollBar& GetVScrollBar() const noexcept { return *m_vScrollBar; }
  MScrollBar& GetHScrollBar() const noexcept { return *m_hScrollBar; }
  int GetHScroll() const noexcept { return HScroll; }
  int GetFirstLine() const noexcept { return FirstLine; }
  int GetVisibleLines() const noexcept { return VisibleLines; }
  int GetMaxLineWidth() const noexcept { return MaxLineWidth; }
  int GetSelectionStart() const noexcept { return SelectionStart; }
  int GetSelectionEnd() const noexcept { return SelectionEnd; }
  bool IsCursorShown() const noexcept { return CursorShown != 0; }
  /// The field's text rectangle for a client rectangle; the whole of it here.
  virtual MRectT<int> GetFieldRect(MRectT<int> clientRect) { return clientRect; }
  /// The blink: the cursor phase flips and the field repaints. [main thread]
  void OnTimer() override;

  // ---- Clipboard and edit menu ---------------------------------------------------------------------------------
  /// Puts the selection on the clipboard; nothing in a masked field or without a selection. A clipboard failure
  /// is shown in an error window. [main thread]
  void CopySelection();
  /// Inserts the clipboard's text (at most 65536 characters) over the selection; an empty clipboard pastes
  /// nothing, other failures are shown in an error window. [main thread]
  void PasteSelection();
  /// Shows the edit menu ("Copy", "Paste", "Cut", "Clear", "Select all") and runs the choice. [main thread]
  void ShowEditMenu();
  /// Whether the edit menu's entry `id` (0 Copy … 4 Select all) is enabled now.
  bool IsEditMenuItemEnabled(long long id) const noexcept;
  MMenu* GetEditMenu() const noexcept { return m_editMenu.get(); }

  // ---- On-screen keyboard --------------------------------------------------------------------------------------
  /// A new keyboard "Keyboard" under `parent` with this field's filter and line mode, typing into this field; the
  /// caller owns and places it. [main thread; allocates]
  MKeyboardControl* CreateVirtualKeyboard(MControl& parent);
  /// Opens the keyboard window over the field, holding a copy of the field ("Edit") and "Close"; when it closes,
  /// however it closes, its text comes back and OnChange and OnEnter are queued. [main thread; allocates]
  void ShowKeyboard();
  /// The "Key" button (null without one), the keyboard window last opened and its field (null when none).
  MButton* GetKeyboardButton() const noexcept { return m_keyboardButton; }
  MKeyboardControl* GetKeyboard() const noexcept { return m_keyboard; }
  MEdit* GetKeyboardEdit() const noexcept { return m_keyboardEdit; }

  /// Help: the control's help, "controlname", "control" and five "controlitem" hints.
  void GetHelpInfo(MXmlItem& item) override;
  bool HasHelpInfo() const noexcept { return true; }

  // ---- MControl ------------------------------------------------------------------------------------------------
  int Event(MSystemEventParams const& event) override;
  int GetCursor(MVector2DT<int> position, MCursor** cursor) override;
  void GetMinimalClientAreaSize(int& w, int& h) override;
  unsigned char DetectResizability() override;
  void InitializeControl() override;
  void LoadDefinition(MXmlItem& item) override;
  /// The control's state and "text" (none for a masked field).
  bool SaveState(MXmlItem& item) override;
  void LoadState(MXmlItem& item) override;
  void Paint(MDrawer& drawer) override;

  /// Queued by Return in a single-line field and when the on-screen keyboard closes.
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnEnter;
  /// Raised at once by LoadState.
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnStateLoaded;

  /// When not 0, a single-line field shows this character in place of every character (a secret).
  MChar ShowChar = MChar(0);
  /// Shown in the italic font while the text is empty and the field has not the focus.
  MStringT<60> HintText;
  /// The field's minimal height in lines.
  int MinimalLines = 1;
  MStdColor::Enum TextColor = MStdColor::Enum(0);
  /// A multi-line field wraps at the field's width.
  bool WrapLines = true;
  /// The text is centred; mouse positioning is then off.
  bool CenterText = false;

  /// The paste limit in characters.
  static constexpr int PasteLimit = 65536;

protected:
  /// The line height of the measuring font, at least 1.
  int LineHeight() const;
  MFont& MeasuringFont() const { return GetFontObject(); }
  void OnEditMenu(long long id);

  MStringT<60> m_text;
  std::vector<MEditLine> Lines;
  int CursorPos = 0;
  int HScroll = 0;
  int FirstLine = 0;
  int VisibleLines = 1;
  int MaxLineWidth = 0;
  int CursorShown = 0;
  int SelectionStart = 0;
  int SelectionEnd = -1;
  int MaxLength = 2147483647;
  MCharFilter::Interface const* CharFilter = &MCharFilter::All;
  bool ReadOnly = false;
  bool MultiLine = false;

private:
  void DropSelection();
  /// The move rule: to `t`, extending the selection with Shift.
  void MoveTo(int t, bool shift);
  /// Backspace and Delete after their deletion.
  void ChangeRule();
  /// The vertical moves: into line `target` at the cursor's x.
  void MoveToLine(int target, bool shift);
  void SelectWordAt(MVector2DT<int> position);
  void ReInitialize();
  void StartBlink();
  int KeyDownEvent(MSystemEventParams const& event);
  int KeyUpEvent(MSystemEventParams const& event);
  void ShowClipboardError(MStringT<60> const& message);
  int TextWidth(MStringT<60> const& s) const;

  void OnShowKeyboard(MOnClickParams&) { ShowKeyboard(); }
  void OnShowKeyboardClose(MOnNotifyParams&);
  void OnKeyboardDestroyed(MOnNotifyParams&);

  /// The bars moved (a drag, a click, the wheel): the first line and the horizontal offset follow them.
  void OnScrollBarMove(MOnNotifyParams&);

  MScrollBar* m_vScrollBar = nullptr;
  MScrollBar* m_hScrollBar = nullptr;
  std::unique_ptr<MMenu> m_editMenu;
  MAlphaMask* m_keyboardIcon = nullptr;
  MButton* m_keyboardButton = nullptr;
  /// The keyboard window, a child of the module's root: it is the field's to delete, and the field forgets it
  /// when the root deletes it first.
  MKeyboardControl* m_keyboard = nullptr;
  MEdit* m_keyboardEdit = nullptr;
};

/// The multi-line field of "multilineedit": multi-line, layout ratio y 100 and five lines high.
class MEditMultiLine : public MEdit
{
public:
  MEditMultiLine(MControl& parent, MStringT<60> const& name, MStringT<60> const& text);
};
