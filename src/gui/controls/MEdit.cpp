/*
 * Implements a text field for one or several lines, with selection, clipboard, edit menu and an
 * on-screen keyboard. Event sends input to helpers that change the text, the cursor and the two
 * selection ends; an edit then rebuilds the line list, scrolls to the cursor, repaints and
 * notifies, in that order, since each step reads what the one before it set. The line list serves
 * the multi-line mode and feeds the scroll bars, which in turn set the first line and the
 * horizontal scroll that painting and hit testing use. The keyboard window edits a copy of the
 * field, and its state is copied back when the window closes.
 */
#include "gui/controls/MEdit.h"

#include "gui/controls/MScrollBar.h"

#include "data/xml/MXmlItem.h"
#include "gui/MClipboard.h"
#include "gui/MDrawer.h"
#include "gui/MDrawerAligned.h"
#include "gui/MFont.h"
#include "gui/MFontProcessor.h"
#include "gui/MSystemEventParams.h"
#include "gui/MLayout.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MKeyboardControl.h"
#include "gui/controls/MMenu.h"
#include "gui/controls/MScrollBar.h"
#include "gui/controls/MWindowsModule.h"
#include "gui/dialogs/MDialogs.h"
#include "kernel/system/MException.h"
#include "values/MContent.h"

#include <algorithm>
#include <climits>

namespace
{
  // The menu's "Select all" stores this value instead of the text length. GetSelection and
  // DeleteSelection cut it to the text, so it covers the text whatever its length.
  constexpr int SelectAllEnd = 2147483647;

  bool SameText(MStringT<60> const& a, MStringT<60> const& b) noexcept
  {
    return a.GetLength() == b.GetLength() && MStringT<60>::CompareStringsCS(a, 0, b, 0, INT_MAX) == 0;
  }

  bool IsWordCharacter(MChar c) noexcept
  {
    // A letter with a diacritic is judged by its base letter. Everything else, such as an
    // underscore or an apostrophe, ends a word: a double click in "don't" selects "don" or "t".
    unsigned const code = c.GetWithoutDiacritics().Code;
    return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') || (code >= '0' && code <= '9');
  }

  MStringT<60> Tail(MStringT<60> const& s, int start) { return s.GetSubString(start, s.GetLength() - start); }

#include "gui/controls/MKeyboardMasks.inc"
}

// The text is stored here without SetText; InitializeControl builds the line list later, once the
// field can be measured. ShowKeyboard passes 0 for the button, so the field inside the keyboard
// window does not offer a keyboard of its own.
MEdit::MEdit(MControl& parent, MStringT<60> const& name, MStringT<60> const& text, char withKeyboardButton)
    : MControl(&parent, name), m_text(text)
{
  ControlType = MControlType::Edit;
  // The bars of a multi-line field, hidden until it has lines; each takes an edge in a layout of its own, 16 pixels
  // thick as the list box's. Full bars stay shown but disabled.
  m_vScrollBar = new MScrollBar(*this, MStringT<60>("VScrollBar"), MOrientation::Vertical, 0, 100, 0, 10);
  m_vScrollBar->MinClientSizeX = 16;
  m_vScrollBar->StoreSize(MVector2DT<int>(16, 0));
  m_hScrollBar = new MScrollBar(*this, MStringT<60>("HScrollBar"), MOrientation::Horizontal, 0, 100, 0, 10);
  m_hScrollBar->MinClientSizeY = 16;
  m_hScrollBar->StoreSize(MVector2DT<int>(0, 16));
  for (MScrollBar* bar : {m_vScrollBar, m_hScrollBar})
  {
    bar->HideWhenFull = false;
    bar->OnChange.Add(this, &MEdit::OnScrollBarMove);
    bar->SetVisible(false);
  }
  MLayoutRight::Create(*this).Add(*m_vScrollBar);
  MLayoutBottom::Create(*this).Add(*m_hScrollBar);
  LayoutRatio.y = 0;
  if (withKeyboardButton)
  {
    m_keyboardIcon = new MAlphaMask();
    m_keyboardIcon->Load(MEditKeyboardIcon, int(sizeof MEditKeyboardIcon), 0);
    MContent content;
    content.SetMask(*m_keyboardIcon, MStdColor::Shape);
    m_keyboardButton = new MButton(*this, MStringT<60>("Key"), content);
    m_keyboardButton->ControlType = MControlType::Nobackground;
    // Moving the focus with Tab passes over the button.
    m_keyboardButton->SetFlag(Flag::TabStop, false);
    m_keyboardButton->OnClick.Add(this, &MEdit::OnShowKeyboard);
    MLayoutRight::Create(*this).Add(*m_keyboardButton);
  }
}

MEdit::~MEdit()
{
  // The blink timer ends first, so OnTimer cannot run on a partly destroyed field.
  Stop();
  if (m_keyboard)
  {
    // Unhooked before the deletion, so the dying keyboard cannot call OnKeyboardDestroyed in the
    // middle of this destructor.
    m_keyboard->OnDestroy.Delete(this);
    delete m_keyboard;
  }
  // The button's content refers to the icon: the button goes first.
  delete m_keyboardButton;
  delete m_keyboardIcon;
}

// ---- Text, cursor and selection ----------------------------------------------------------------------------------

void MEdit::SetText(MStringT<60> const& text)
{
  // Equal text changes nothing, so the cursor and the selection survive. A new text drops the
  // selection but sends no notice; callers that need one use Type or notify themselves.
  if (SameText(text, m_text))
    return;
  m_text = text;
  // Setting the cursor to its own position clamps it to the new text: position 10 in a text of 4
  // characters becomes 4. This comes before DropSelection, which copies the cursor into the
  // selection start.
  SetTextCursorPos(CursorPos);
  ActualiseLineList();
  DropSelection();
  Invalidate();
}

void MEdit::Type(MStringT<60> const& text)
{
  SetText(text);
  // The notice goes out even when SetText found the same text and returned early.
  ExecuteOnChangeImmediately();
}

MStringT<60> MEdit::GetDisplayedText() const
{
  // A masked text has one ShowChar for each character, so cursor and selection indexes fit both
  // strings. The multi-line mode shows the text itself.
  if (MultiLine || ShowChar.Code == 0)
    return m_text;
  MStringT<60> shown;
  shown.AppendCharacters(ShowChar, m_text.GetLength());
  return shown;
}

void MEdit::GetSelection(int& first, int& last) const noexcept
{
  // Both results are inclusive and the ends may come in either order: start 5 and end 2 in a text
  // of 10 give 2 to 4. Without a selection the numbers mean nothing, so callers test HasSelection
  // as well.
  int const limit = m_text.GetLength() - 1;
  first = std::min(std::min(SelectionStart, SelectionEnd), limit);
  // The larger end is excluded: the last selected character is one before it.
  last = std::min(std::max(SelectionStart, SelectionEnd) - 1, limit);
}

void MEdit::SetSelection(int start, int end)
{
  if (start == SelectionStart && end == SelectionEnd)
    return;
  SelectionStart = start;
  SelectionEnd = end;
  Invalidate();
}

void MEdit::SetTextCursorPos(int pos)
{
  pos = std::clamp(pos, 0, m_text.GetLength());
  if (pos == CursorPos)
    return;
  CursorPos = pos;
  Invalidate();
}

void MEdit::SetReadOnly(char readOnly)
{
  ReadOnly = readOnly != 0;
  if (m_keyboardButton)
    m_keyboardButton->SetVisible(ReadOnly ? 0 : 1);
}

void MEdit::SetMultiLine(bool multiLine)
{
  if (MultiLine == multiLine)
    return;
  MultiLine = multiLine;
  ActualiseLineList();
  Invalidate();
}

void MEdit::SetMaxLength(int length)
{
  if (length == MaxLength)
    return;
  MaxLength = std::max(length, 0);
  if (m_text.GetLength() > MaxLength)
  {
    m_text.SetLength(MaxLength);
    // The cursor and the selection are kept inside the shortened text, so a paste never lands past its end.
    CursorPos = std::min(CursorPos, MaxLength);
    SelectionStart = std::min(SelectionStart, MaxLength);
    // An end of -1, meaning no selection, stays as it is, while a select-all end is cut to the
    // limit.
    if (SelectionEnd > MaxLength)
      SelectionEnd = MaxLength;
    ActualiseLineList();
  }
  Invalidate();
}

void MEdit::SetCharFilter(MCharFilter::Interface const& filter)
{
  if (&filter == CharFilter)
    return;
  CharFilter = &filter;
  ReInitialize();
}

void MEdit::ReInitialize()
{
  MControl& window = GetWindow();
  // Before the window is initialised there is nothing to redo. Afterwards a field that is its own
  // window runs its first initialisation again, and a field inside a window does so just when it
  // is visible.
  if (!window.GetFlag(Flag::WindowInitialized))
    return;
  if (&window == this)
    FirstInitialize();
  else if (IsVisible())
  {
    Invalidate();
    InitializeAllControls();
  }
}

void MEdit::CloneEditState(MEdit& target) const
{
  // The text goes first: SetText clamps the cursor and drops the selection, so values copied
  // earlier would be lost. ShowKeyboard uses this method to fill its copy, and OnShowKeyboardClose
  // uses it to bring the result back.
  target.SetText(m_text);
  target.Font = Font;
  target.CursorPos = std::clamp(CursorPos, 0, target.m_text.GetLength());
  target.SelectionStart = SelectionStart;
  target.SelectionEnd = SelectionEnd;
  target.MaxLength = MaxLength;
  target.CharFilter = CharFilter;
  target.ShowChar = ShowChar;
  target.HintText = HintText;
  target.MinimalLines = MinimalLines;
  target.MultiLine = MultiLine;
  if (target.WrapLines != WrapLines)
  {
    target.WrapLines = WrapLines;
    if (target.GetWindow().GetFlag(Flag::WindowInitialized))
    {
      target.ActualiseLineList();
      target.Invalidate();
    }
  }
  target.CenterText = CenterText;
  target.MinClientSizeX = MinClientSizeX;
  target.MinClientSizeY = MinClientSizeY;
}

void MEdit::DropSelection()
{
  if (SelectionEnd >= 0)
    Invalidate();
  // An end of -1 marks "no selection". The start follows the cursor and becomes the anchor of the
  // next Shift movement, so the cursor must be in place before this call.
  SelectionEnd = -1;
  SelectionStart = CursorPos;
}

void MEdit::DeleteSelection()
{
  if (!HasSelection())
    return;
  // The range from the ends themselves, kept to the text: an empty selection at the end of the text deletes
  // nothing (GetSelection's limit to the last character would make it cover that character).
  int const length = m_text.GetLength();
  int const first = std::clamp(std::min(SelectionStart, SelectionEnd), 0, length);
  int const end = std::clamp(std::max(SelectionStart, SelectionEnd), 0, length);
  if (end > first)
    m_text.Delete(first, end - first);
  // The cursor goes where the removed range began: ends 7 and 3 delete four characters and leave
  // it at 3. No change notice is sent here; that is left to the callers, which often insert
  // something next.
  SetTextCursorPos(first);
  DropSelection();
  ActualiseLineList();
}

void MEdit::InsertCharacter(MChar c)
{
  if (HasSelection())
    DeleteSelection();
  // Read after the deletion above, which moves the cursor and shortens the text.
  int const at = std::min(CursorPos, m_text.GetLength());
  MStringT<60> one;
  one.AppendCharacters(c, 1);
  m_text.Insert(at, one);
  CursorPos = at + 1;
  // Keeps the anchor at the cursor, so a following Shift movement selects from behind the new
  // character.
  SelectionStart = CursorPos;
  ActualiseLineList();
  EnsureTextCursorVisible();
  Invalidate();
  ExecuteOnChange();
}

// ---- Lines and scrolling -----------------------------------------------------------------------------------------

int MEdit::LineHeight() const
{
  MFont& font = MeasuringFont();
  int const h = font.GetProcessor() ? font.GetProcessor()->GetLineHeight() + font.ExtraLineSpacing : 0;
  // At least 1, even for a font without a processor, because ActualiseLineList and GetXYIndex
  // divide by this height.
  return std::max(h, 1);
}

int MEdit::TextWidth(MStringT<60> const& s) const { return s.IsEmpty() ? 0 : MeasuringFont().GetTextWidth(s); }

int MEdit::GetTextCursorLine() const noexcept
{
  int const count = int(Lines.size());
  if (count == 0)
    return -1;
  for (int i = 0; i < count; ++i)
    if (Lines[std::size_t(i)].Start <= CursorPos &&
        (i == count - 1 || Lines[std::size_t(i)].Start + Lines[std::size_t(i)].Length >= CursorPos))
      return i;
  return count - 1;
}

void MEdit::ActualiseLineList()
{
  if (!MultiLine)
  {
    ActualiseScrollBars();
    return;
  }
  MStringT<60> const text = m_text;
  Lines.clear();
  MRectT<int> const field = GetFieldRect(GetClientRect());
  int const width = field.right - field.left;
  // A field with no room yet leaves the list empty. GetTextCursorLine then answers -1, which its
  // callers have to handle.
  if (width < 0)
    return;
  int const length = text.GetLength();
  MFont& font = MeasuringFont();
  if (length > 0 && !WrapLines)
  {
    MaxLineWidth = 0;
    int start = 0;
    while (start <= length)
    {
      int end = start;
      // Without wrapping, a line runs up to the next line feed, which is not part of its length.
      // "ab" and a line feed give {0, 2}, and then the empty line {3, 0} where the cursor can
      // stand.
      while (end < length && text[end].Code != 10)
        ++end;
      MEditLine const line{start, end - start};
      MaxLineWidth = std::max(MaxLineWidth, TextWidth(text.GetSubString(start, line.Length)));
      Lines.push_back(line);
      if (end >= length)
        break;
      start = end + 1;
      // A text ending in a line feed has an empty last line at its end.
      if (start == length)
      {
        Lines.push_back(MEditLine{length, 0});
        break;
      }
    }
  }
  else if (length > 0)
  {
    int start = 0, remaining = length;
    while (remaining > 0)
    {
      // Wrapping takes as many characters as fit and goes on from there until the text is used up.
      int n = font.GetTextLengthToFit(Tail(text, start), width, nullptr);
      // A field narrower than the next character would make no progress: each line takes at least one.
      n = std::clamp(n, 1, remaining);
      MEditLine line{start, n};
      start += n;
      remaining -= n;
      // A line feed at the end of a line is left out of its length, but the next start still moves
      // past it. When "abc" and a line feed are taken as n = 4, the line is {0, 3}, and the cursor
      // gets the empty line {4, 0} after it.
      bool const endsInBreak = text[start - 1].Code == 10;
      if (remaining == 0 && endsInBreak)
      {
        line.Length = n - 1;
        Lines.push_back(line);
        Lines.push_back(MEditLine{start, 0});
        break;
      }
      if (endsInBreak)
        line.Length = n - 1;
      Lines.push_back(line);
    }
  }
  // An empty text still has one empty line, so the cursor has a place to be drawn.
  if (Lines.empty())
    Lines.push_back(MEditLine{0, 0});
  // The new list may be shorter than the old one, so the first shown line is brought back into it.
  FirstLine = std::clamp(FirstLine, 0, int(Lines.size()) - 1);
  // Counts whole lines, with the bottom edge included: top 0, bottom 99 and a line height of 20
  // give 5.
  VisibleLines = (field.bottom - field.top + 1) / LineHeight();
  ActualiseScrollBars();
}

void MEdit::ActualiseScrollBars()
{
  if (!MultiLine)
  {
    m_vScrollBar->SetVisible(false);
    m_hScrollBar->SetVisible(false);
    return;
  }
  // Showing a bar lays the field out again, which rebuilds the lines for the narrower field and comes back here.
  m_hScrollBar->SetVisible(!WrapLines);
  if (!WrapLines)
  {
    MRectT<int> const field = GetFieldRect(GetClientRect());
    int const width = field.right - field.left;
    // If the longest line is 100 wide in a field of 300, the page is 101 and covers the whole
    // range 0 to 100, so there is nothing to scroll. A line of 500 gives a page of 300. The page
    // is kept at 1 or more for a field without width.
    int const page = std::max(std::min(MaxLineWidth + 1, width), 1);
    m_hScrollBar->SetAll(0, MaxLineWidth, HScroll, page, 0);
    // The position is read back, since the bar may have limited it to its new range and page.
    // Painting would otherwise use an offset that the bar does not show. The same holds for
    // FirstLine below.
    HScroll = m_hScrollBar->GetScrollPosition();
  }
  int const count = int(Lines.size());
  m_vScrollBar->SetVisible(true);
  m_vScrollBar->SetAll(0, std::max(count - 1, 0), FirstLine, std::max(std::min(count, VisibleLines), 1), 0);
  FirstLine = m_vScrollBar->GetScrollPosition();
}

void MEdit::OnScrollBarMove(MOnNotifyParams&)
{
  // Both bars share this handler, so both positions are read whichever bar moved.
  FirstLine = m_vScrollBar->GetScrollPosition();
  HScroll = m_hScrollBar->GetScrollPosition();
  Invalidate();
}

void MEdit::EnsureTextCursorVisible()
{
  // A single line needs no scrolling here: Paint moves it so that the cursor shows.
  if (!MultiLine)
    return;
  int const line = GetTextCursorLine();
  if (line < 0)
    return;
  if (line < FirstLine || line >= FirstLine + VisibleLines)
  {
    FirstLine = line < FirstLine ? line : line - VisibleLines + 1;
    ActualiseScrollBars();
    Invalidate();
  }
  if (WrapLines)
    return;
  MEditLine const& l = Lines[std::size_t(line)];
  int const w = TextWidth(m_text.GetSubString(l.Start, std::max(CursorPos - l.Start, 0)));
  MRectT<int> const field = GetFieldRect(GetClientRect());
  int const fieldWidth = field.right - field.left + 1;
  int const before = HScroll;
  // Here w is the cursor's distance in pixels from the start of its line. With a field 200 wide
  // and no scroll yet, w = 250 gives 250 - 200 + 1 = 51, which puts the cursor on the last visible
  // pixel.
  if (w < HScroll)
    HScroll = std::max(w, 0);
  else if (w >= HScroll + fieldWidth)
    HScroll = w - fieldWidth + 1;
  if (HScroll != before)
    ActualiseScrollBars();
}

int MEdit::GetXYIndex(int x, int y)
{
  // Positions in centred text are not worked out: a click leaves the cursor where it is.
  if (CenterText)
    return CursorPos;
  // The displayed text is measured, so in a masked field the width of the mask character counts.
  MStringT<60> const s = GetDisplayedText();
  MRectT<int> const field = GetFieldRect(GetClientRect());
  MFont& font = MeasuringFont();
  if (MultiLine)
  {
    if (Lines.empty())
      return 0;
    int const h = LineHeight();
    int const line = std::clamp((y - field.top + FirstLine * h) / h, 0, int(Lines.size()) - 1);
    MEditLine const& l = Lines[std::size_t(line)];
    int const n = font.GetTextLengthToFitNWA(s.GetSubString(l.Start, l.Length), x - field.left + HScroll, nullptr);
    return l.Start + std::max(n, 0);
  }
  int dx = x - field.left;
  // In the single-line mode HScroll is the index of the first shown character, whereas in the
  // multi-line branch above it is a pixel offset.
  int const first = std::clamp(HScroll, 0, s.GetLength());
  if (dx >= 0)
    return first + font.GetTextLengthToFitNWA(Tail(s, first), dx, nullptr);
  // Left of the field the hidden characters are walked backwards until their widths cover the
  // distance. With first = 5, advances of 10 and dx = -15, index 4 leaves -5 and index 3 gives 5,
  // so 3 is returned. With nothing hidden the result is -1, which SetTextCursorPos turns into 0.
  int i = first - 1;
  while (i >= 1)
  {
    dx += font.GetCharacterAdvance(s[i]);
    if (dx >= 0)
      return i;
    --i;
  }
  return i;
}

void MEdit::OnTimer()
{
  CursorShown = 1 - CursorShown;
  Invalidate(GetClientRect());
  MControl& window = GetWindow();
  // The window is updated at once so that the blink shows, but just when it is initialised and has
  // a system window.
  if (window.GetFlag(Flag::WindowInitialized) && window.GetFlag(Flag::HasSystemWindow))
    window.Update();
}

void MEdit::StartBlink()
{
  // The cursor shows at once after a click or on Kind 16, instead of waiting for the first timer
  // tick.
  CursorShown = 1;
  Invalidate();
  Start(200);
}

// ---- Events ------------------------------------------------------------------------------------------------------

void MEdit::MoveTo(int t, bool shift)
{
  // Any position may be passed, since it is clamped here. With Shift the end follows the cursor
  // while the start stays as the anchor: from 3, one Shift step right gives start 3 and end 4.
  // Without Shift the selection is dropped and the anchor moves along.
  SetTextCursorPos(t);
  if (shift)
  {
    if (SelectionEnd != CursorPos)
    {
      SelectionEnd = CursorPos;
      Invalidate();
    }
  }
  else
    DropSelection();
  EnsureTextCursorVisible();
}

void MEdit::ChangeRule()
{
  DropSelection();
  // The lines must match the changed text before EnsureTextCursorVisible looks up the cursor's
  // line in them.
  ActualiseLineList();
  EnsureTextCursorVisible();
  Invalidate();
  ExecuteOnChange();
}

void MEdit::MoveToLine(int target, bool shift)
{
  int const line = GetTextCursorLine();
  if (line < 0)
    return;
  MEditLine const& from = Lines[std::size_t(line)];
  // The cursor keeps its horizontal place in pixels, not its character number, so it moves
  // straight up or down even with letters of different widths. The place is measured afresh from
  // the current line each time, so passing through a short line shortens it for the next move.
  int const x = TextWidth(m_text.GetSubString(from.Start, std::max(CursorPos - from.Start, 0)));
  MEditLine const& to = Lines[std::size_t(target)];
  MoveTo(to.Start + MeasuringFont().GetTextLengthToFitNWA(m_text.GetSubString(to.Start, to.Length), x, nullptr),
         shift);
}

void MEdit::SelectWordAt(MVector2DT<int> position)
{
  SetTextCursorPos(GetXYIndex(position.x, position.y));
  // The word grows in both directions from the clicked index: index 5 in "foo bar" gives start 4
  // and end 7, while the cursor stays at 5. A click away from any word leaves both ends equal.
  int start = CursorPos, end = CursorPos;
  while (start > 0 && IsWordCharacter(m_text[start - 1]))
    --start;
  while (end < m_text.GetLength() && IsWordCharacter(m_text[end]))
    ++end;
  SelectionStart = start;
  SelectionEnd = end;
  EnsureTextCursorVisible();
  Invalidate();
}

int MEdit::KeyDownEvent(MSystemEventParams const& event)
{
  using K = MSystemEventParams;
  bool const shift = (event.Flags & K::ShiftKey) != 0;
  bool const ctrl = (event.Flags & K::CommandKey) != 0;
  int const length = m_text.GetLength();
  int const line = GetTextCursorLine();
  int const lastLine = int(Lines.size()) - 1;
  switch (event.KeyCode)
  {
  case K::KeyHome:
    // In the multi-line mode Home and End stay in the cursor's line. Without a line to go by they
    // use the whole text.
    MoveTo(MultiLine && line >= 0 ? Lines[std::size_t(line)].Start : 0, shift);
    return 1;
  case K::KeyEnd:
    MoveTo(MultiLine && line >= 0 ? Lines[std::size_t(line)].Start + Lines[std::size_t(line)].Length : length,
           shift);
    return 1;
  case K::KeyLeft:
  case K::KeyRight:
  {
    bool const left = event.KeyCode == K::KeyLeft;
    int t;
    if (left)
    {
      t = ctrl ? 0 : CursorPos - 1;
      // Looks for the nearest word start to the left, that is a position right after a space or
      // control character. In "foo bar" with the cursor at 7, it stops at 4; with no such position
      // it goes to 0.
      if (ctrl)
        for (int p = CursorPos - 1; p >= 1; --p)
          if (m_text[p - 1].Code <= 32)
          {
            t = p;
            break;
          }
    }
    else
    {
      t = ctrl ? length : CursorPos + 1;
      // To the right the cursor stops in front of the next space or control character, not at the
      // next word: from 0 in "foo bar" it goes to 3. With none left it goes to the end.
      if (ctrl)
        for (int p = CursorPos + 1; p < length; ++p)
          if (m_text[p].Code <= 32)
          {
            t = p;
            break;
          }
    }
    SetTextCursorPos(t);
    if (shift)
    {
      if (SelectionEnd != CursorPos)
      {
        SelectionEnd = CursorPos;
        Invalidate();
      }
    }
    else
    {
      // Without Shift a selection collapses to its edge on the side of the key, overriding the
      // step made above: for 2 to 6, Left gives 2 and Right gives 6. A select-all end is clamped
      // to the text length.
      if (HasSelection())
        SetTextCursorPos(left ? std::min(SelectionStart, SelectionEnd) : std::max(SelectionStart, SelectionEnd));
      DropSelection();
    }
    EnsureTextCursorVisible();
    return 1;
  }
  case K::KeyUp:
  case K::KeyDown:
  case K::KeyPageUp:
  case K::KeyPageDown:
  {
    // A single line has no use for vertical movement, so these keys are left to the base class.
    if (!MultiLine)
      return MControl::Event(event);
    if (line < 0)
      return 1;
    bool const up = event.KeyCode == K::KeyUp || event.KeyCode == K::KeyPageUp;
    // At the first or last line the key is consumed without moving anything. This also keeps the
    // target index inside the list.
    if ((up && line == 0) || (!up && line == lastLine))
      return 1;
    int target;
    if (event.KeyCode == K::KeyUp)
      target = line - 1;
    else if (event.KeyCode == K::KeyDown)
      target = line + 1;
    else if (up)
      target = std::max(line - VisibleLines, 0);
    else
      target = std::min(line + VisibleLines, lastLine);
    MoveToLine(target, shift);
    return 1;
  }
  case K::KeyBackspace:
  case K::KeyDelete:
    if (ReadOnly)
      return MControl::Event(event);
    if (HasSelection())
      DeleteSelection();
    else if (event.KeyCode == K::KeyBackspace && CursorPos >= 1)
    {
      // The cursor moves back first, because its new position is the index of the character to
      // remove.
      CursorPos = std::min(CursorPos, length) - 1;
      m_text.Delete(CursorPos, 1);
    }
    else if (event.KeyCode == K::KeyDelete && CursorPos < length)
      m_text.Delete(CursorPos, 1);
    ChangeRule();
    return 1;
  case K::KeyTab:
    // Plain Tab goes to the base class, which leaves it free for moving the focus; Ctrl+Tab
    // inserts the character.
    if (ReadOnly || !ctrl)
      return MControl::Event(event);
    InsertCharacter(MChar(9));
    return 1;
  case K::KeyReturn:
  {
    if (ReadOnly)
      return MControl::Event(event);
    if (MultiLine)
    {
      InsertCharacter(MChar(10));
      return 1;
    }
    // In a single line, Return goes on to the base class unless a handler waits for it. KeyUpEvent
    // uses the same test, so that the press and the release end up in the same place.
    if (OnEnter.GetHandlerCount() == 0)
      return MControl::Event(event);
    MOnNotifyParams params;
    params.Sender = static_cast<MControl*>(this);
    OnEnter.Execute(MEventProcessor::Global, params);
    return 1;
  }
  case K::KeyEscape:
    return MControl::Event(event);
  case 'A':
  case 'C':
  case 'V':
    if (ctrl && event.KeyCode == 'A')
    {
      // Unlike the menu's "Select all", this moves the cursor to the end and stores the real
      // length, so Shift movements go on from there.
      SelectionStart = 0;
      SetTextCursorPos(length);
      SelectionEnd = CursorPos;
      Invalidate();
    }
    else if (ctrl && event.KeyCode == 'C')
      CopySelection();
    else if (ctrl && event.KeyCode == 'V' && !ReadOnly)
      PasteSelection();
    // These letters are consumed with or without Ctrl. A plain letter enters the text through the
    // character event, Kind 15.
    return 1;
  default:
    // An editable field keeps its other keys to itself, so typing does not trigger anything in the
    // base class. A read-only field has no use for them and passes them on.
    return ReadOnly ? MControl::Event(event) : 1;
  }
}

int MEdit::KeyUpEvent(MSystemEventParams const& event)
{
  using K = MSystemEventParams;
  // The releases follow the same split as the presses in KeyDownEvent: what an editable field
  // consumed there is consumed here too.
  if (ReadOnly)
    return MControl::Event(event);
  switch (event.KeyCode)
  {
  case K::KeyReturn:
    return MultiLine || OnEnter.GetHandlerCount() != 0 ? 1 : MControl::Event(event);
  case K::KeyEscape:
    return MControl::Event(event);
  case K::KeyUp:
  case K::KeyDown:
    return MultiLine ? 1 : MControl::Event(event);
  case K::KeyF1:
    if (MWindowsModule* module = GetModule())
      module->DoHelp(0, this);
    return 1;
  default:
    return 1;
  }
}

int MEdit::Event(MSystemEventParams const& event)
{
  using K = MSystemEventParams;
  switch (event.Kind)
  {
  case K::LeftDown:
    StartBlink();
    // A plain click sets the cursor and the anchor, and Shift extends the selection from the old
    // anchor to the clicked place.
    MoveTo(GetXYIndex(event.Position.x, event.Position.y), (event.Flags & K::ShiftKey) != 0);
    return 1;
  case K::LeftDoubleClick:
    SelectWordAt(event.Position);
    return 1;
  case 9:
    // With the left button held, the end follows the pointer while the start stays where the press
    // put it.
    if (!GetFlag(Flag::LeftPressed))
      return MControl::Event(event);
    SetTextCursorPos(GetXYIndex(event.Position.x, event.Position.y));
    if (SelectionEnd != CursorPos)
    {
      SelectionEnd = CursorPos;
      Invalidate();
    }
    EnsureTextCursorVisible();
    return 1;
  case K::RightDown:
    return 1;
  case K::RightUp:
    ShowEditMenu();
    return 1;
  case 10:
    // The wheel of a multi-line field goes to its vertical bar, whose move the field follows.
    if ((event.Flags & (K::CommandKey | K::OptionKey | K::ShiftKey)) != 0 || !MultiLine)
      return MControl::Event(event);
    return m_vScrollBar->Event(event);
  case 13:
    return KeyDownEvent(event);
  case 14:
    return KeyUpEvent(event);
  case 15:
    // Characters below 32 are refused here; Tab and the line feed come in through KeyDownEvent.
    // The limit is tested before a selection would be replaced, so a full field takes no character
    // even when text is selected.
    if (!ReadOnly && event.Character >= 32 && m_text.GetLength() < MaxLength &&
        CharFilter->IsGoodCharacter(MChar(event.Character)))
      InsertCharacter(MChar(event.Character));
    return 1;
  case 16:
    StartBlink();
    return MControl::Event(event);
  case 17:
    CursorShown = 0;
    Invalidate();
    MTimer::Stop();
    return MControl::Event(event);
  default:
    return MControl::Event(event);
  }
}

int MEdit::GetCursor(MVector2DT<int>, MCursor**) { return MStdCursor::Ibeam; }

// ---- Clipboard and edit menu -------------------------------------------------------------------------------------

void MEdit::ShowClipboardError(MStringT<60> const& message)
{
  MShowError(*this, MContent(message, MContent::TextOptions()), MStringT<60>());
}

void MEdit::CopySelection()
{
  // A masked field holds a secret: it never reaches the clipboard.
  if (!HasSelection() || ShowChar.Code != 0)
    return;
  int first, last;
  GetSelection(first, last);
  int const from = std::max(first, 0);
  // The last index is inclusive, hence the + 1: a selection from 2 to 5 gives first 2 and last 4,
  // so three characters are copied.
  int const count = std::min(last - first + 1, m_text.GetLength() - from);
  if (count <= 0)
    return;
  try
  {
    MClipboard::Set(m_text.GetSubString(from, count));
  }
  catch (MException const& e)
  {
    ShowClipboardError(e.GetMessage());
  }
}

void MEdit::PasteSelection()
{
  MStringT<60> c;
  try
  {
    // An empty clipboard pastes nothing without an error window; other failures are shown.
    if (!MClipboard::HasText())
      return;
    c = MClipboard::Get();
  }
  catch (MException const& e)
  {
    ShowClipboardError(e.GetMessage());
    return;
  }
  // Cut before the conversion and the filter below, so a huge clipboard does not cost their time.
  if (c.GetLength() > PasteLimit)
    c.SetLength(PasteLimit);
  // A field already at its limit takes nothing: the selection goes, nothing comes in, nothing is notified.
  bool const atLimit = m_text.GetLength() >= MaxLength;
  if (HasSelection())
    DeleteSelection();
  int const length = m_text.GetLength();
  if (atLimit || length >= MaxLength)
    return;
  // Line feeds and tabs become spaces before the filter runs, so the filter judges the characters
  // that would really be inserted into a single line.
  if (!MultiLine)
    c.WhiteSpaceToSpace();
  MCharFilter::Interface const& filter = *CharFilter;
  c.CutOffInsideT([&filter](MChar ch) { return !filter.IsGoodCharacter(ch); });
  // Shortened after the filter, so refused characters do not use up the room. With 3 places left
  // and a filter that refuses letters, "12ab34" becomes "1234" and then "123"; cutting first would
  // have left just "12".
  if (c.GetLength() > MaxLength - length)
    c.SetLength(MaxLength - length);
  int const at = std::min(CursorPos, length);
  m_text.Insert(at, c);
  CursorPos = std::min(at + c.GetLength(), m_text.GetLength());
  SelectionStart = CursorPos;
  ActualiseLineList();
  EnsureTextCursorVisible();
  Invalidate();
  ExecuteOnChange();
}

bool MEdit::IsEditMenuItemEnabled(long long id) const noexcept
{
  switch (id)
  {
  // Copy and Cut need a selection and an unmasked text; Cut must also be allowed to write. The
  // menu uses this test to grey out its entries, and OnEditMenu repeats it for the answer.
  case 0:
  case 2:
    return HasSelection() && ShowChar.Code == 0 && (id == 0 || !ReadOnly);
  case 1:
    return !ReadOnly;
  case 3:
    return !ReadOnly && !m_text.IsEmpty();
  case 4:
    return true;
  default:
    return false;
  }
}

void MEdit::ShowEditMenu()
{
  // The menu of the last call is kept until here and replaced by the new one.
  m_editMenu.reset();
  auto menu = std::make_unique<MMenuT<MList<MMenuItem, 0>>>(*this, MStringT<60>());
  struct Entry
  {
    char const* text;
    MStdIcon::Enum icon;
    bool present;
  } const entries[] = {{"Copy", MStdIcon::Clipboardcopy, true},
                       {"Paste", MStdIcon::Clipboardpaste, !ReadOnly},
                       {"Cut", MStdIcon::Delete, !ReadOnly},
                       {"Clear", MStdIcon::Eraser, !ReadOnly},
                       {"Select all", MStdIcon::Selector, true}};
  // The id of an entry is its place in the table, not in the menu: a read-only field shows just
  // Copy and "Select all", still with ids 0 and 4. The order of the table must therefore match the
  // cases in IsEditMenuItemEnabled and OnEditMenu.
  for (int id = 0; id < 5; ++id)
    if (entries[id].present)
    {
      auto* item = new MMenuItem(MStringT<60>(entries[id].text), MStringT<60>(), entries[id].icon, id);
      item->SetEnabled(IsEditMenuItemEnabled(id) ? 1 : 0);
      menu->Add(item);
    }
  m_editMenu = std::move(menu);
  OnEditMenu(m_editMenu->DoModal());
}

void MEdit::OnEditMenu(long long id)
{
  // A disabled entry does nothing, whatever the menu answered.
  if (!IsEditMenuItemEnabled(id))
    return;
  switch (id)
  {
  case 0:
    CopySelection();
    break;
  case 1:
    PasteSelection();
    break;
  case 2:
    // The copy comes first, because it reads the range that the deletion removes.
    CopySelection();
    if (HasSelection())
      DeleteSelection();
    DropSelection();
    Invalidate();
    ExecuteOnChange();
    break;
  case 3:
    SetText(MStringT<60>());
    Invalidate();
    ExecuteOnChange();
    break;
  case 4:
    // The cursor stays where it is, so the view does not jump to the end of the text.
    if (SelectionStart != 0 || SelectionEnd != SelectAllEnd)
    {
      SelectionStart = 0;
      SelectionEnd = SelectAllEnd;
    }
    Invalidate();
    break;
  default:
    break;
  }
}

// ---- On-screen keyboard ------------------------------------------------------------------------------------------

MKeyboardControl* MEdit::CreateVirtualKeyboard(MControl& parent)
{
  auto* keyboard = new MKeyboardControl(parent, MStringT<60>("Keyboard"), CharFilter, MultiLine ? 1 : 0);
  // This keyboard types straight into the field, whereas the one from ShowKeyboard works on a
  // copy.
  keyboard->TargetEdit = this;
  return keyboard;
}

void MEdit::OnKeyboardDestroyed(MOnNotifyParams&)
{
  // The edit is a child of the keyboard and goes with it, so both pointers are cleared together;
  // the destructor and ShowKeyboard would otherwise use a deleted object.
  m_keyboard = nullptr;
  m_keyboardEdit = nullptr;
}

void MEdit::ShowKeyboard()
{
  MWindowsModule* module = GetModule();
  MControl* root = module ? module->GetRootControl() : nullptr;
  if (!root)
    return;
  m_keyboardEdit = nullptr;
  if (m_keyboard)
  {
    // An earlier keyboard is unhooked and then deleted, and its pointers are cleared by hand,
    // since OnKeyboardDestroyed is no longer called for it.
    m_keyboard->OnDestroy.Delete(this);
    delete m_keyboard;
    m_keyboard = nullptr;
  }
  auto* keyboard = new MKeyboardControl(*root, MStringT<60>("Keyboard"), CharFilter, MultiLine ? 1 : 0);
  m_keyboard = keyboard;
  keyboard->OnDestroy.Add(this, &MEdit::OnKeyboardDestroyed);
  keyboard->ControlType = MControlType::Window;
  auto* edit = new MEdit(*keyboard, MStringT<60>("Edit"), m_text, 0);
  edit->Font = MStdFont::Large1;
  CloneEditState(*edit);
  edit->LayoutRatio.y = MultiLine ? 100 : 0;
  keyboard->GetEditLayout().Add(*edit);
  keyboard->TargetEdit = edit;
  m_keyboardEdit = edit;
  auto* close = new MButton(*keyboard, MStringT<60>("Close"), MContent(MStringT<60>("Close"), MSet<char>{3, 4}));
  close->ModalValue = 2;
  close->SetFlag(Flag::TabStop, false);
  keyboard->GetButtonLayout().Add(*close);
  keyboard->MakeWindow(this, MStringT<60>("Keyboard"), 1, MVector2DT<int>(0, 0), MVector2DT<int>(1, 1), 0);
  keyboard->SetCaptionType(MCaptionType::None);
  keyboard->FirstInitialize();
  // A click outside the keyboard deactivates it, which closes it; its state is not saved.
  keyboard->SetFlag2(Flag2::CloseModalOnDeactivation, true);
  keyboard->SetFlag2(Flag2::AutoSaveState, false);
  keyboard->PlaceWindowOverControl(*this, 0);
  keyboard->OnClose.Add(this, &MEdit::OnShowKeyboardClose);
  edit->SetFocus();
  keyboard->ShowModal();
}

void MEdit::OnShowKeyboardClose(MOnNotifyParams&)
{
  // The copy's text, cursor and selection come back before the two notices, so that handlers read
  // the new text. The notices go out on each close, whether or not the text changed.
  if (m_keyboardEdit)
    m_keyboardEdit->CloneEditState(*this);
  ExecuteOnChange();
  MOnNotifyParams params;
  params.Sender = static_cast<MControl*>(this);
  OnEnter.Execute(MEventProcessor::Global, params);
}

// ---- Help, state, definition, measuring --------------------------------------------------------------------------

void MEdit::GetHelpInfo(MXmlItem& item)
{
  if (!GetHelpMessage().IsEmpty())
    item.SetAttribute("info", GetHelpMessage());
  item.SetAttribute("controlname", MStringT<60>("Edit"));
  item.SetAttribute("control",
                    MStringT<60>("Edit control provides a standard way to specify any kind of text or numeric "
                                 "string. It can have a limited length or a limited set of allowed characters."));
  static char const* const hints[] = {
      "<control>Shift+arrows/Home/End</control> modifies selection.",
      "<control>Ctrl+C</control> copies the selected text to the system clipboard.",
      "<control>Ctrl+V</control> pastes text from the system clipboard replacing the selected text or inserting it "
      "at the current cursor position.",
      "<control>Ctrl+A</control> selects the whole text.",
      "<control>Ctrl+Tab</control> inserts a tabulation character. This combination is provided because the Tab "
      "key alone moves the keyboard focus to the next control."};
  for (char const* hint : hints)
    item.AddSubItem(MStringT<60>("controlitem"))->SetValue(MVariant(MStringT<60>(hint)));
}

bool MEdit::SaveState(MXmlItem& item)
{
  MControl::SaveState(item);
  // A masked field's text is a secret: it is never written into the window-state file.
  if (ShowChar.Code == 0)
    item.SetAttribute("text", m_text);
  return true;
}

void MEdit::LoadState(MXmlItem& item)
{
  MControl::LoadState(item);
  if (item.HasAttribute("text"))
  {
    m_text = item.GetAttribute().GetString();
    // The cursor and selection are kept inside the loaded text.
    CursorPos = std::min(CursorPos, m_text.GetLength());
    // The start must be a valid position, but an end of -1 is left alone because it means that
    // nothing is selected.
    SelectionStart = std::clamp(SelectionStart, 0, m_text.GetLength());
    if (SelectionEnd > m_text.GetLength())
      SelectionEnd = m_text.GetLength();
  }
  // This notice is sent even when the item holds no text.
  MOnNotifyParams params;
  params.Sender = static_cast<MControl*>(this);
  OnStateLoaded.ExecuteImmediately(params);
}

void MEdit::LoadDefinition(MXmlItem& item)
{
  MControl::LoadDefinition(item);
  // Answers whether the attribute exists and leaves the field untouched when it does not, so
  // defaults survive. The lowest bit decides: 1 and 3 mean true, 2 means false. GetAttribute takes
  // no name and reads what HasAttribute has just found, so the two calls must stay together.
  auto flag = [&item](MStringAndHashT<24> const& name, bool& field) {
    if (!item.HasAttribute(name))
      return false;
    field = (item.GetAttribute().GetInt8() & 1) != 0;
    return true;
  };
  bool wrap = WrapLines;
  if (flag("wraplines", wrap) && wrap != WrapLines)
  {
    WrapLines = wrap;
    if (GetWindow().GetFlag(Flag::WindowInitialized))
    {
      ActualiseLineList();
      Invalidate();
    }
  }
  bool readOnly = ReadOnly;
  if (flag("readonly", readOnly))
    SetReadOnly(readOnly ? 1 : 0);
  bool multiLine = MultiLine;
  if (flag("multiline", multiLine))
    MultiLine = multiLine;
  flag("centertext", CenterText);
  if (item.HasAttribute("maxlength"))
    SetMaxLength(item.GetAttribute().GetInt32());
  // The text is set before the cursor and the selection, because both are clamped to its length
  // and SetText would drop a selection set earlier.
  if (item.HasAttribute("text"))
    SetText(item.GetAttribute().GetString());
  if (item.HasAttribute("cursorpos"))
    SetTextCursorPos(item.GetAttribute().GetInt32());
  if (item.HasAttribute("showchar"))
  {
    MStringT<60> const s = item.GetAttribute().GetString();
    if (!s.IsEmpty())
      ShowChar = s[0];
  }
  // Selection ends from a definition are kept to the text (the select-all end and −1 stay as they are).
  int const length = m_text.GetLength();
  int start = SelectionStart, end = SelectionEnd;
  if (item.HasAttribute("selectionstart"))
    start = std::clamp(item.GetAttribute().GetInt32(), 0, length);
  if (item.HasAttribute("selectionend"))
  {
    end = item.GetAttribute().GetInt32();
    // For a text of 5 characters, -7 becomes -1, 9 becomes 5, and the select-all end stays.
    if (end < -1)
      end = -1;
    else if (end > length && end != SelectAllEnd)
      end = length;
  }
  SetSelection(start, end);
  if (item.HasAttribute("filter"))
  {
    MStringT<60> const name = item.GetAttribute().GetString();
    // An unknown filter name accepts all characters, while a missing attribute keeps the current
    // filter.
    MCharFilter::Interface const* filter = &MCharFilter::All;
    if (name == "int")
      filter = &MCharFilter::Integer;
    else if (name == "float")
      filter = &MCharFilter::Float;
    SetCharFilter(*filter);
  }
}

void MEdit::GetMinimalClientAreaSize(int& w, int& h)
{
  // The width stays the caller's, at least 1: the base counts a minimal size only when both sides are non-zero.
  w = std::max(w, 1);
  // A field with 5 minimal lines and a line height of 16 asks for 80 pixels.
  h = MinimalLines * LineHeight();
}

unsigned char MEdit::DetectResizability() { return MultiLine ? 3 : 1; }

void MEdit::InitializeControl()
{
  MControl::InitializeControl();
  // Wrapping and the visible line count depend on the field's size and font, so the list is built
  // after the base class has initialised the control.
  ActualiseLineList();
}

// ---- Painting ----------------------------------------------------------------------------------------------------

void MEdit::Paint(MDrawer& drawer)
{
  MStringT<60> const s = GetDisplayedText();
  // With no characters left there is nothing to mark. Dropping the selection before GetSelection
  // runs keeps the code below from working with a stale range.
  if (s.IsEmpty() && HasSelection())
    DropSelection();
  // Painted with the font the field measures with (the style's for the control's font and state), so hit tests,
  // scrolling and the drawn text agree.
  MFont& font = MeasuringFont();
  MColor const color = drawer.GetColor(TextColor);
  int first, last;
  GetSelection(first, last);
  MRectT<int> const field = GetFieldRect(GetClientRect());
  MClipRect const clip(drawer, field, 1);
  if (clip.IsEmpty())
    return;
  bool const focused = &GetWindow() != this && GetWindow().GetFocusedControl() == this;
  char const centre = CenterText ? 1 : 0;
  MLineParams cursorLine;
  cursorLine.Color = MColor(255, 255, 255, 255);
  // Inverting what lies beneath keeps the cursor visible on light and dark backgrounds alike; the
  // selection is drawn the same way.
  cursorLine.Operation = MColorOp::Invert;
  auto width = [&font](MStringT<60> const& t) { return t.IsEmpty() ? 0 : font.GetTextWidth(t); };
  // The hint shows just in an empty field without the focus. An empty field with the focus goes
  // on, so that its cursor is drawn.
  if (s.IsEmpty() && !focused)
  {
    if (!HintText.IsEmpty())
      MDrawerAligned::TextOut(drawer, drawer.GetFont(MStdFont::Italic), field, HintText,
                              MSet<char>::FromBits(char(16 | 8 | centre)), color, MColorOp::AlphaBlend);
    return;
  }
  if (MultiLine)
  {
    int const h = std::max(font.GetProcessor() ? font.GetProcessor()->GetLineHeight() : 0, 1);
    int const x0 = field.left - HScroll;
    int y = field.top;
    int const count = int(Lines.size());
    for (int i = std::max(FirstLine, 0); i < count && y <= field.bottom; ++i, y += h)
    {
      MEditLine const& l = Lines[std::size_t(i)];
      MStringT<60> const line = s.GetSubString(l.Start, l.Length);
      MDrawerAligned::TextOut(drawer, font, MRectT<int>(x0, y, field.right, field.bottom), line,
                              MSet<char>::FromBits(char(16 | centre)), color, MColorOp::AlphaBlend);
      if (HasSelection())
      {
        // The selection is turned into indexes within this line, both inclusive. For a line
        // starting at 10 with 5 characters, a selection of 8 to 12 gives 0 to 2; for a line
        // starting at 20 it gives b = -8, and nothing is filled.
        int const a = std::max(first - l.Start, 0), b = std::min(last - l.Start, l.Length - 1);
        if (b >= a)
        {
          int const xa = x0 + width(line.GetSubString(0, a));
          drawer.FillRectangle(MRectT<int>(xa, y, xa + width(line.GetSubString(a, b - a + 1)) - 1, y + h - 1),
                               MColor(255, 255, 255, 255), MColorOp::Invert);
        }
      }
      int const c = CursorPos - l.Start;
      if (c >= 0 && (i == count - 1 || c <= l.Length) && CursorShown == 1 && !ReadOnly)
      {
        int const x = x0 + width(line.GetSubString(0, c));
        drawer.Line(MVector2DT<int>(x, y), MVector2DT<int>(x, y + h - 1), cursorLine);
      }
    }
    return;
  }
  // In the single-line mode HScroll is a character index, and it is settled here, while painting.
  // Text that fits starts at 0, and a cursor left of the view becomes the first shown character.
  // Otherwise the start moves right until the cursor fits: with 10 pixels per character, 100
  // available and the cursor at 15, a start of 0 becomes 5.
  int f = HScroll;
  int const available = field.right - field.left;
  if (width(s) < available)
    f = 0;
  else if (CursorPos < f)
    f = CursorPos;
  else
    while (f < s.GetLength() && width(s.GetSubString(f, CursorPos - f)) > available)
      ++f;
  if (f != HScroll)
  {
    HScroll = f;
    ActualiseScrollBars();
  }
  MStringT<60> const shown = Tail(s, f);
  MDrawerAligned::TextOut(drawer, font, field, shown, MSet<char>::FromBits(char(16 | 8 | centre)), color,
                          MColorOp::AlphaBlend);
  int const a = std::max(first - f, 0), b = std::max(last - f, 0);
  // An empty selection (both ends equal) fills nothing.
  if (HasSelection() && last >= first && b >= a)
  {
    int const xa = field.left + width(shown.GetSubString(0, a));
    drawer.FillRectangle(MRectT<int>(xa, field.top, xa + width(shown.GetSubString(a, b - a + 1)) - 1, field.bottom),
                         MColor(255, 255, 255, 255), MColorOp::Invert);
  }
  if (CursorShown == 1 && !ReadOnly)
  {
    int const x = field.left + width(shown.GetSubString(0, std::max(CursorPos - f, 0)));
    drawer.Line(MVector2DT<int>(x, field.top), MVector2DT<int>(x, field.bottom), cursorLine);
  }
}

// ---- The multi-line field ----------------------------------------------------------------------------------------

MEditMultiLine::MEditMultiLine(MControl& parent, MStringT<60> const& name, MStringT<60> const& text)
    : MEdit(parent, name, text, 1)
{
  // Set directly instead of through SetMultiLine, since no lines have to be rebuilt yet:
  // InitializeControl does that with the mode already in place. The base constructor has run as
  // for a single line, with both bars hidden, and ActualiseScrollBars shows them later.
  MultiLine = true;
  LayoutRatio.y = 100;
  // Makes GetMinimalClientAreaSize ask for the height of five lines.
  MinimalLines = 5;
}
