/*
 * Builds a panel of keys and turns a click on a key into events for the target edit field. The
 * constructor creates the layouts, then fills them with blocks of keys; AddKey connects each key's
 * click to OnPressCharacter or OnPressKey, which hand the clicked key to PressCharacter or
 * PressKey. Those two start from an event made by Record, add the character or key code and pass
 * it straight to TargetEdit, or do nothing while it is null. The Find methods search the same tree
 * of nested containers that the constructor built.
 */
#include "gui/controls/MKeyboardControl.h"

#include "gui/MLayout.h"
#include "gui/MSystemEventParams.h"
#include "gui/controls/MContainer.h"
#include "gui/controls/MEdit.h"
#include "gui/controls/MSpacer.h"
#include "gui/windowsystem/MWindowSystem.h"

namespace
{
#include "gui/controls/MKeyboardMasks.inc"

  // The new group is a child of `parent` but stands in no layout yet: the caller adds it to one
  // and gives it a layout for its own children.
  MContainer& Group(MControl& parent, char const* name, int ratioX)
  {
    auto* c = new MContainer(parent, MStringT<60>(name));
    c->ControlType = MControlType::Empty;
    c->SetFlag(MControl::Flag::TabStop, false);
    c->SetFlag(MControl::Flag::NoOwnLook, true);
    c->SetFlag(52, true); // uses the parent's help
    c->SetFlag(55, true); // help passes through
    c->LayoutRatio.x = ratioX;
    return *c;
  }

  MContent TextContent(char const* text) { return MContent(MStringT<60>(text), MSet<char>{3, 4}); }

  MContent MaskContent(MAlphaMask& mask)
  {
    MContent c;
    c.SetMask(mask, MStdColor::Shape);
    return c;
  }
}

MKeyboardControl::MKeyboardControl(MControl& parent, MStringT<60> const& name, MCharFilter::Interface const* filter,
                                   char multiLine)
    : MControl(parent, name)
{
  ControlType = MControlType::Empty;
  // The icons are loaded before any key is made, because the BackSpace and Enter keys take them as
  // masks further down.
  EnterIcon.Load(MKeyboardControlEnter, int(sizeof MKeyboardControlEnter), 0);
  BackspaceIcon.Load(MKeyboardControlBackspace, int(sizeof MKeyboardControlBackspace), 0);
  MLayout* keys;
  // With one line the edit field gets the top layout and the keys the horizontal one. With several
  // lines the keys go to a bottom layout, created after the buttons' one, and the edit field gets
  // the horizontal one.
  if (!multiLine)
  {
    m_editLayout = &MLayoutTop::Create(*this);
    m_buttonLayout = &MLayoutBottom::Create(*this);
    keys = &MLayoutHorizontal::Create(*this);
  }
  else
  {
    m_buttonLayout = &MLayoutBottom::Create(*this);
    keys = &MLayoutBottom::Create(*this);
    m_editLayout = &MLayoutHorizontal::Create(*this);
  }
  // Either bit of 9 (8 or 1) brings the letters and bit 2 brings the numbers. Without a filter, 23
  // & 9 is 1 and 23 & 2 is 2, so both blocks are built; a mask of 2 gives numbers alone.
  unsigned const mask = filter ? filter->GetCharacterMask() : 23u;
  bool const letters = (mask & 9u) != 0;
  bool const numbers = (mask & 2u) != 0;
  auto spacer = [&] { keys->Add(*new MSpacer(*this, MStringT<60>(), MVector2DT<int>(8, 8), MVector2DT<int>(0, 0))); };
  if (letters)
  {
    MContainer& block = Group(*this, "Letters", 10);
    MLayoutVertical::Create(block);
    keys->Add(block);
    // The shorter the row, the wider its borders: ten keys with none, nine with 10 on both sides,
    // seven with 20 on the left and 30 on the right.
    CreateButtonLine(block, "QWERTYUIOP", filter, 0, 0);
    CreateButtonLine(block, "ASDFGHJKL", filter, 10, 10);
    CreateButtonLine(block, "ZXCVBNM", filter, 20, 30);
    MContainer& bar = Group(block, "SpacebarContainer", 100);
    block.GetLayouts().back()->Add(bar);
    MLayoutOccupyBorder::Create(bar, 30, 0, 40, 0);
    // The space bar is never disabled by the filter.
    MKeyboardKey& space = AddKey(bar, MStringT<60>("Spacebar"), TextContent(""), 32, false);
    bar.SetClientLayout(&space);
    spacer();
  }
  if (numbers)
  {
    MContainer& block = Group(*this, "Numbers", 3);
    MLayoutVertical::Create(block);
    keys->Add(block);
    for (char const* row : {"789", "456", "123", ".0-"})
      CreateButtonLine(block, row, filter, 0, 0);
    // Beside the letters the two blocks have the ratios 3 and 10; without them the numbers get a
    // least width of their own.
    if (!letters)
      block.MinClientSizeX = 150;
  }
  spacer();
  MContainer& special = Group(*this, "SpecKeys2", 0);
  MLayout& column = MLayoutVertical::Create(special);
  keys->Add(special);
  column.Add(AddKey(special, MStringT<60>("BackSpace"), MaskContent(BackspaceIcon), 8, true));
  column.Add(AddKey(special, MStringT<60>("Delete"), TextContent("Del"), 127, true));
  if (multiLine)
  {
    column.Add(AddKey(special, MStringT<60>("Tab"), TextContent("Tab"), 9, true));
    MContent enter = TextContent("Enter");
    enter.SetMask(EnterIcon, MStdColor::Shape);
    column.Add(AddKey(special, MStringT<60>("Enter"), enter, 13, true));
  }
}

MKeyboardControl::~MKeyboardControl() = default;

int MKeyboardControl::Event(MSystemEventParams const& event)
{
  // The user clicked outside the keyboard window: it closes as its Close button would close it (the edit field
  // takes its text back from the close notification).
  if (event.Kind == 18 && event.Argument == 0 && event.Control == this && IsTopLevel() && HasSystemWindow() &&
      GetFlag2(Flag2::CloseModalOnDeactivation) && IsWindowVisible())
  {
    CloseWindow();
    return 1;
  }
  return MControl::Event(event);
}

MKeyboardKey& MKeyboardControl::AddKey(MControl& parent, MStringT<60> const& name, MContent const& content, int code,
                                       bool special)
{
  auto* key = new MKeyboardKey(parent, name, content, code);
  if (special)
    key->OnClick.Add(this, &MKeyboardControl::OnPressKey);
  else
    key->OnClick.Add(this, &MKeyboardControl::OnPressCharacter);
  return *key;
}

void MKeyboardControl::CreateButtonLine(MControl& container, char const* characters,
                                        MCharFilter::Interface const* filter, int leftBorder, int rightBorder)
{
  MContainer& line = Group(container, "ButtonLine", 100);
  // The line goes into the container's last layout, so the caller must have created the layout for
  // the lines before this call and no other one after it.
  container.GetLayouts().back()->Add(line);
  MLayoutOccupyBorder::Create(line, leftBorder, 0, rightBorder, 0);
  MLayout& row = MLayoutHorizontal::Create(line);
  for (char const* p = characters; *p; ++p)
  {
    char const text[2] = {*p, 0};
    // Character keys have an empty name, which is how FindCharacterKey tells them from the named
    // keys.
    MKeyboardKey& key = AddKey(line, MStringT<60>(), TextContent(text), static_cast<unsigned char>(*p), false);
    key.Font = MStdFont::Large2;
    row.Add(key);
    if (filter && !filter->IsGoodCharacter(MChar(char16_t(static_cast<unsigned char>(*p)))))
      key.SetEnabled(false);
  }
}

namespace
{
  // Searches depth first and stops at the first match; `found` must be null on entry, or nothing
  // is searched. A null `name` means a search by code.
  void Collect(MControl const& c, MStringT<60> const* name, int code, MKeyboardKey*& found)
  {
    for (int i = 0; i < c.GetChildCount() && !found; ++i)
    {
      MControl& child = c.GetChild(i);
      if (auto* key = dynamic_cast<MKeyboardKey*>(&child))
      {
        // A code matches unnamed keys only: 65 finds the "A" key, while 8 or 32 finds nothing,
        // since BackSpace and Spacebar have names.
        bool const match = name ? key->GetID() == *name : (key->Code == code && key->GetID().IsEmpty());
        if (match)
          found = key;
      }
      else
        Collect(child, name, code, found);
    }
  }
}

MKeyboardKey* MKeyboardControl::FindKey(MStringT<60> const& name) const
{
  MKeyboardKey* found = nullptr;
  Collect(*this, &name, 0, found);
  return found;
}

MKeyboardKey* MKeyboardControl::FindCharacterKey(int code) const
{
  MKeyboardKey* found = nullptr;
  Collect(*this, nullptr, code, found);
  return found;
}

bool MKeyboardControl::KeepsCapital(MStringT<60> const& text, int cursor, int selectionFirst)
{
  // Typing replaces a selection, so the text before its first character counts, not the text
  // before the cursor. At position 0 this gives -1, the loop is skipped and the capital stays.
  int i = (selectionFirst >= 0 ? selectionFirst : cursor) - 1;
  // Walks back over spaces and other marks to the nearest letter, digit or sentence end. In "Hi. "
  // with the cursor at 4 it passes the space and meets '.', so true; in "Hi, " it reaches 'i', so
  // false.
  for (i = std::min(i, text.GetLength() - 1); i >= 0; --i)
  {
    unsigned const c = text[i].Code;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      return false;
    if (c == '.' || c == '!' || c == '?')
      return true;
  }
  return true;
}

MSystemEventParams MKeyboardControl::Record(int kind) const
{
  MSystemEventParams record;
  record.Control = TargetEdit;
  record.Kind = kind;
  MControl& window = GetWindow();
  // Mouse position and buttons are filled in only when there is a system window to ask; otherwise
  // the record keeps its defaults for them.
  if (window.HasSystemWindow())
    if (MWindowSystem* system = GetWindowSystem())
    {
      record.Position = system->GetWindowMouseCursorPos(window);
      record.Flags = static_cast<std::uint8_t>(system->GetButtons());
    }
  return record;
}

void MKeyboardControl::PressCharacter(MKeyboardKey const& key)
{
  if (!TargetEdit)
    return;
  int c = key.Code;
  // Only capitals change: 'A' (65) becomes 'a' (97), while digits, '.', '-' and the space go out
  // as they are.
  int const lower = c >= 'A' && c <= 'Z' ? c + 32 : c;
  int first, last;
  TargetEdit->GetSelection(first, last);
  // Without a selection, -1 makes KeepsCapital look from the text cursor, and `first` is not used.
  if (!KeepsCapital(TargetEdit->GetText(), TargetEdit->GetTextCursorPos(), TargetEdit->HasSelection() ? first : -1))
    c = lower;
  MSystemEventParams record = Record(15);
  record.Character = static_cast<std::uint16_t>(c);
  TargetEdit->Event(record);
}

void MKeyboardControl::PressKey(MKeyboardKey const& key)
{
  if (!TargetEdit)
    return;
  MSystemEventParams record = Record(13);
  // Tab with Command: the field inserts a tab instead of moving the focus.
  if (key.Code == 9)
    record.Flags = static_cast<std::uint8_t>(record.Flags | MSystemEventParams::CommandKey);
  record.KeyCode = key.Code;
  // The local pointer sends key down and key up to the same field even if handling the first event
  // changes TargetEdit. The record is reused, so both carry the same code, flags and position.
  MEdit* target = TargetEdit;
  target->Event(record);
  record.Kind = 14;
  target->Event(record);
}

void MKeyboardControl::OnPressCharacter(MOnClickParams& params)
{
  if (auto const* key = dynamic_cast<MKeyboardKey const*>(params.GetControl()))
    PressCharacter(*key);
}

void MKeyboardControl::OnPressKey(MOnClickParams& params)
{
  if (auto const* key = dynamic_cast<MKeyboardKey const*>(params.GetControl()))
    PressKey(*key);
}
