// The list box's selection model, check marks, clicks, keys, drag moves, help texts and saved state.
#include "gui/controls/MListBox.h"

#include "gui/MSystemEventParams.h"
#include "gui/controls/MScrollBar.h"
#include "data/xml/MXmlItem.h"

#include <algorithm>

namespace
{
  constexpr int MovableByBackgroundBit = 14;
  constexpr int HasSystemParentBit = 8;
  // Event kind 10 with one of these held goes to MControl::Event instead of the scroll bar.
  constexpr std::uint8_t Modifiers =
      MSystemEventParams::CommandKey | MSystemEventParams::OptionKey | MSystemEventParams::ShiftKey;

  bool IsNavigationKey(int key) noexcept
  {
    switch (key)
    {
    case MSystemEventParams::KeyHome:
    case MSystemEventParams::KeyEnd:
    case MSystemEventParams::KeyPageUp:
    case MSystemEventParams::KeyPageDown:
    case MSystemEventParams::KeyLeft:
    case MSystemEventParams::KeyRight:
    case MSystemEventParams::KeyUp:
    case MSystemEventParams::KeyDown:
      return true;
    default:
      return false;
    }
  }
}

void MListBox::QueueSelChange()
{
  MOnNotifyParams params;
  params.Sender = this;
  OnSelChange.Execute(MEventProcessor::Global, params);
}

// An index without a row reads as enabled, with the selected bit clear, so callers can pass a
// current index that is out of range without testing it first.
MListItemState::Set MListBox::GetItemState(int index)
{
  if (!Provider || index < 0 || index >= GetCount())
    return MListItemState::EnabledBit;
  MListBoxItem* item = Provider->GetItem(index);
  return item ? item->GetState() : MListItemState::Set(MListItemState::EnabledBit);
}

// ---- Selection --------------------------------------------------------------------------------------------------

void MListBox::SetSelected(MTypeStorage<int, int> const& storage, char fire)
{
  int const value = storage.Get();
  if (!Provider || value < 0 || value >= GetCount())
    return;
  // A storage that is not its own points at an int kept elsewhere: Selected is bound to that int,
  // and binding the same pointer again changes nothing.
  if (!storage.IsOwn())
  {
    if (Selected.Pointer == storage.Pointer)
      return;
    Selected.Pointer = storage.Pointer;
    Selected.Set = storage.Set;
  }
  else if (storage.Set)
  {
    // With Set, the value is written through the pointer already held, so a binding to an outside
    // int survives. The last branch replaces the whole storage instead.
    if (*Selected.Pointer == value)
      return;
    *Selected.Pointer = value;
  }
  else
  {
    if (Selected.IsOwn() && Selected.Own == value)
      return;
    Selected = storage;
  }
  // Reached only when something changed, since each branch above returns early otherwise. Shift
  // ranges start from Anchor, so moving the current row this way also restarts the range.
  Anchor = GetCurrent();
  Invalidate();
  EnsureVisible(GetCurrent());
  if (fire)
    QueueSelChange();
}

// Changes one row's selected bit and leaves the current index and Anchor alone. A row already in
// the wanted state causes no redraw and no event.
void MListBox::SetSelected(int index, char select, char fire)
{
  if (!GetListFlag(MultiSelect) || !Provider || index < 0 || index >= GetCount())
    return;
  MListBoxItem* item = Provider->GetItem(index);
  if (!item || item->IsSelected() == (select != 0))
    return;
  item->SetSelected(select ? 1 : 0);
  InvalidateItem(index);
  if (fire)
    QueueSelChange();
}

void MListBox::SetSelectedOnly(int index, char fire)
{
  if (!GetListFlag(MultiSelect))
  {
    SetSelected(MTypeStorage<int, int>(index), fire);
    return;
  }
  if (!Provider || index < 0 || index >= GetCount())
    return;
  // Moves the current row silently; the event at the end then stands for the whole change. Should
  // index already be current, this does nothing, and the rows are still cleared below.
  SetSelected(MTypeStorage<int, int>(index), 0);
  int const count = GetCount();
  for (int i = 0; i < count; ++i)
    if (MListBoxItem* item = Provider->GetItem(i))
      item->SetSelected(0);
  Invalidate();
  SetSelected(GetCurrent(), 1, 0);
  if (fire)
    QueueSelChange();
}

// Writes the bits straight to the rows, disabled ones included, and fires a single event even if
// no row changed. The current index stays where it was.
void MListBox::SelectAll(char select, char fire)
{
  if (!GetListFlag(MultiSelect) || !Provider)
    return;
  int const count = GetCount();
  for (int i = 0; i < count; ++i)
    if (MListBoxItem* item = Provider->GetItem(i))
      item->SetSelected(select ? 1 : 0);
  if (fire)
    QueueSelChange();
  Invalidate();
}

// True for an empty list; a null row counts as not selected and makes it false.
bool MListBox::IsSelectedAll()
{
  int const count = GetCount();
  for (int i = 0; i < count; ++i)
    if (!(GetItemState(i) & MListItemState::SelectedBit))
      return false;
  return true;
}

// ---- Check marks -------------------------------------------------------------------------------------------------

void MListBox::SetItemCheck(int index, int check, char fire)
{
  if (!Provider || index < 0 || index >= GetCount())
    return;
  MListBoxItem* item = Provider->GetItem(index);
  // An unchanged mark ends here, so a bulk call fires only for rows that really change. Neither
  // the enabled state nor HasCheckBox is tested here; that is left to the callers.
  if (!item || (item->GetState() & MListItemState::CheckMask) == check)
    return;
  item->SetCheck(check);
  InvalidateItem(index);
  if (fire)
  {
    MOnItemParams<MListBoxItem*> params;
    params.Sender = this;
    params.Value = item;
    OnItemCheck.Execute(MEventProcessor::Global, params);
  }
}

// Fires one event per changed row, not one for the whole call. With rows 1, 2 and 4 selected, 2
// disabled and 4 already carrying the mark, only row 1 changes and fires.
void MListBox::SetSelectionCheck(char check, char fire)
{
  if (!GetListFlag(MultiSelect) || !Provider)
    return;
  int const count = GetCount();
  for (int i = 0; i < count; ++i)
  {
    MListItemState::Set const state = GetItemState(i);
    if ((state & MListItemState::SelectedBit) && (state & MListItemState::EnabledBit))
      SetItemCheck(i, check, fire);
  }
  Invalidate();
}

void MListBox::ToggleCheck(int index, char fire)
{
  if (!Provider || index < 0 || index >= GetCount())
    return;
  MListItemState::Set const state = GetItemState(index);
  // The new mark comes from this row alone, and a selected row passes it on to the whole
  // selection, so mixed marks become uniform. Any nonzero mark turns into 0: 2 gives 0, and 0
  // gives 1.
  int const inverse = (state & MListItemState::CheckMask) != 0 ? 0 : 1;
  if (GetListFlag(MultiSelect) && (state & MListItemState::SelectedBit))
    SetSelectionCheck(char(inverse), fire);
  else if (state & MListItemState::EnabledBit)
    SetItemCheck(index, inverse, fire);
}

int MListBox::GetItemByID(MStringT<60> const& id)
{
  int const count = GetCount();
  if (id.IsEmpty() || count == 0)
    return -1;
  // Only the first row is asked, so the rows of a list must agree on whether they can give an ID.
  // When two rows share an ID, the first one is found.
  MListBoxItem* first = Provider->GetItem(0);
  if (!first || !first->CanGenerateID())
    return -1;
  for (int i = 0; i < count; ++i)
    if (MListBoxItem* item = Provider->GetItem(i); item && item->GetItemID().Compare(id) == 0)
      return i;
  return -1;
}

// ---- Clicks and events --------------------------------------------------------------------------------------------

void MListBox::OnItemClick(MSystemEventParams const& event, int index)
{
  int const count = GetCount();
  if (event.Kind == MSystemEventParams::LeftUp || index < 0 || !Provider || index >= count)
    return;
  MListBoxItem* item = Provider->GetItem(index);
  bool handled = false;
  // The row's hook runs first and the list box's only if the row declined. Whichever takes the
  // click also suppresses the selection change and its event.
  if (event.Kind == MSystemEventParams::LeftDown)
    handled = (item && item->ProcessLClick(*this)) || ProcessLClick(index);
  else if (event.Kind == MSystemEventParams::LeftDoubleClick)
    handled = (item && item->ProcessLDblClick(*this)) || ProcessLDblClick(index);
  else if (event.Kind == MSystemEventParams::RightDown)
    handled = (item && item->ProcessRClick(*this)) || ProcessRClick(index);
  if (handled)
  {
    Invalidate();
    return;
  }
  if (!GetListFlag(MultiSelect))
  {
    SetSelected(MTypeStorage<int, int>(index), 1);
    return;
  }
  int const i = std::min(index, count - 1);
  auto deselectAll = [&] {
    for (int k = 0; k < count; ++k)
      if (MListBoxItem* row = Provider->GetItem(k))
        row->SetSelected(0);
    Invalidate();
  };
  if (event.Flags & MSystemEventParams::ShiftKey)
  {
    deselectAll();
    // An anchor outside the rows (they changed since) selects up to the nearest end.
    int const last = std::min(std::max(i, Anchor), count - 1);
    // With Anchor 9 left over in a list now 6 rows long, a click on row 2 selects 2 to 5. With
    // Anchor -1, a click on row 3 selects 0 to 3.
    for (int k = std::max(std::min(i, Anchor), 0); k <= last; ++k)
      SetSelected(k, 1, 0);
    InvalidateItem(i);
    InvalidateItem(GetCurrent());
    // SetSelected would move Anchor to i here. Leaving Anchor alone lets the next Shift click span
    // from the same start: Anchor 2 with a click on 5 selects 2 to 5, then a click on 0 selects 0
    // to 2.
    WriteCurrent(i);
  }
  else
  {
    bool const selected = (GetItemState(i) & MListItemState::SelectedBit) != 0;
    if (event.Flags & MSystemEventParams::CommandKey)
      SetSelected(i, selected ? 0 : 1, 0);
    else if (i == GetCurrent())
    {
      // A plain click on the current row makes it the only selected one if it was not selected,
      // and clears everything if all rows were. Otherwise the selection stays. In a list of one
      // row, repeated clicks therefore switch it on and off.
      if (!selected)
      {
        deselectAll();
        SetSelected(i, 1, 0);
      }
      else if (IsSelectedAll())
        deselectAll();
    }
    else
    {
      // Pressing on a row that is already selected can leave the other selected rows alone, so
      // that DragMoveTo still finds the whole group to move.
      bool const keepGroup = selected && GetFlag2(MovableByBackgroundBit) && !GetFlag2(HasSystemParentBit);
      if (!keepGroup)
        deselectAll();
      SetSelected(i, 1, 0);
    }
    InvalidateItem(i);
    SetSelected(MTypeStorage<int, int>(i), 0);
    // Set here as well because SetSelected returns before touching Anchor when i is already the
    // current row.
    Anchor = i;
  }
  QueueSelChange();
}

// Called for each new row the pointer reaches during a drag; t must be a valid row index. Rows
// really move at each step, so a later step starts from the new order.
void MListBox::DragMoveTo(int t)
{
  int const current = GetCurrent();
  // A negative MoveStart means no move has happened yet. It is taken once per drag, so the events
  // report where the drag began and not the previous step.
  if (MoveStart < 0)
    MoveStart = current;
  int const count = GetCount();
  if (!GetListFlag(MultiSelect))
    Provider->Move(current, t);
  else
  {
    int const d = t - current;
    if (d >= 0)
    {
      // Going down, rows are handled from the end, so a move shifts only rows already visited.
      // limit keeps the group from landing on itself at the end. Of 6 rows with 2 and 4 selected,
      // moving current 2 to 4 gives d = 2: row 4 goes to 5, limit becomes 4, and row 2 goes to 4.
      int limit = count - 1;
      for (int i = count - 1; i >= 0; --i)
        if (GetItemState(i) & MListItemState::SelectedBit)
        {
          int const p = std::clamp(std::min(i + d, limit), 0, count - 1);
          Provider->Move(i, p);
          limit = p - 1;
        }
    }
    else
    {
      // The mirror case, from the front. With 1 and 3 selected and current 3 moved to 1, d is -2:
      // row 1 stops at 0, limit becomes 1, and row 3 goes to 1.
      int limit = 0;
      for (int i = 0; i < count; ++i)
        if (GetItemState(i) & MListItemState::SelectedBit)
        {
          int const p = std::clamp(std::max(i + d, limit), 0, count - 1);
          Provider->Move(i, p);
          limit = p + 1;
        }
    }
  }
  WriteCurrent(t);
  Anchor = t;
  MoveCurrent = t;
  EnsureVisible(t);
  Invalidate();
  MOnItemParams<MVector2DT<int>> params;
  params.Sender = this;
  params.Value = MVector2DT<int>(MoveStart, MoveCurrent);
  // Run at once for each step, while FinishMouseMove reports the finished move once through the
  // event processor.
  OnItemMoving.ExecuteImmediately(params);
}

// Safe to call repeatedly: resetting MoveStart makes a second call send nothing. A drag from row 1
// over 2 to 4 reports (1, 4).
void MListBox::FinishMouseMove()
{
  MousePressed = false;
  if (MoveStart >= 0)
  {
    MOnItemParams<MVector2DT<int>> params;
    params.Sender = this;
    params.Value = MVector2DT<int>(MoveStart, MoveCurrent);
    OnItemMove.Execute(MEventProcessor::Global, params);
    MoveStart = -1;
    QueueSelChange();
  }
}

void MListBox::AfterDragDrop(MControl&, MStringT<60> const&, MVector2DT<int>, char dropped)
{
  // Clearing MoveStart first means a completed drop is not also reported as a reordering of this
  // list.
  if (dropped)
    MoveStart = -1;
  FinishMouseMove();
}

int MListBox::Event(MSystemEventParams const& event)
{
  int const count = GetCount();
  // Past this point there is at least one row, which the code below relies on when it uses
  // Provider and clamps to count - 1.
  if (count == 0)
    return MControl::Event(event);
  MVector2DT<int> const origin = GetAbsoluteOrigin();
  MVector2DT<int> const local(event.Position.x - origin.x, event.Position.y - origin.y);
  MRectT<int> const& client = GetClientRect();
  bool const inside =
      local.x >= client.left && local.x <= client.right && local.y >= client.top && local.y <= client.bottom;
  int const current = GetCurrent();
  // Takes a long long so that adding a page to the index cannot overflow an int before clamping.
  // With 10 rows, 14 becomes 9 and -4 becomes 0.
  auto clamped = [&](long long index) { return int(std::max<long long>(std::min<long long>(index, count - 1), 0)); };
  auto press = [&](bool checkRow) -> int {
    if (!inside)
      return 1;
    int const item = GetItemAtPos(local);
    MousePressed = true;
    if (item < 0)
      return 1;
    MListBoxItem* row = Provider->GetItem(item);
    // Only a single left press passes checkRow, so a double click on the box does not toggle it
    // again. A hit on the box ends the press here and leaves the selection as it was.
    if (checkRow && ItemChecks && row && row->HasCheckBox())
    {
      MRectT<int> const box = GetCheckRect(GetItemRect(item));
      if (local.x >= box.left && local.x <= box.right && local.y >= box.top && local.y <= box.bottom)
      {
        ToggleCheck(item, 1);
        return 1;
      }
    }
    if (GetListFlag(SkipDisabled) && !(GetItemState(item) & MListItemState::EnabledBit))
      return 1;
    OnItemClick(event, item);
    return 1;
  };
  // Changes nothing; it only decides whether a key is swallowed or passed to MControl::Event. The
  // key handling of kind 13 also falls back on it, so both kinds agree on which keys belong to the
  // list box.
  auto keyUp = [&](int key) -> int {
    if (IsNavigationKey(key) || key == MSystemEventParams::KeyDelete)
      return 1;
    if (key == MSystemEventParams::KeyReturn)
    {
      if (GetListFlag(MultiSelect))
        return 1;
      MListBoxItem* row = Provider->GetItem(clamped(current));
      // Mirrors the Return handling below: the key is kept if it would toggle a check box or if a
      // handler is attached.
      if ((ItemChecks && row && row->HasCheckBox()) || OnListDblClick.GetHandlerCount() > 0)
        return 1;
      return MControl::Event(event);
    }
    if (key == MSystemEventParams::KeyEscape && GetListFlag(MultiSelect))
      return 1;
    return MControl::Event(event);
  };

  switch (event.Kind)
  {
  case MSystemEventParams::LeftDown:
  case MSystemEventParams::LeftDoubleClick:
    DoubleClicked = event.Kind == MSystemEventParams::LeftDoubleClick;
    // Forgets any earlier drag, so this press cannot report a move that belongs to the last one.
    MoveStart = MoveCurrent = -1;
    if (!inside)
      return 1;
    return press(event.Kind == MSystemEventParams::LeftDown);
  case 9:
  {
    // In this mode the row under the pointer is selected as it moves, with no earlier press
    // needed, and dragging is never reached.
    if (GetListFlag(SelectOnMove))
    {
      DoubleClicked = false;
      MoveStart = MoveCurrent = -1;
      return press(false);
    }
    if (!MousePressed)
      return 1;
    int const item = GetItemAtPos(local);
    if (GetListFlag(DragSource) && item >= 0)
      StartDragDrop(DragText);
    // DragMoveTo makes item the current row, so further movement over the same row does nothing
    // until the pointer reaches another one. A double click blocks reordering until the button is
    // released.
    if (!DoubleClicked && GetListFlag(ItemMovable) && item >= 0 && item != GetCurrent())
      DragMoveTo(item);
    return 1;
  }
  case MSystemEventParams::LeftUp:
  {
    MousePressed = false;
    DoubleClicked = false;
    // Comes before the inside test so that a drag released outside the list box is still finished
    // and reported.
    FinishMouseMove();
    if (!inside)
      return MControl::Event(event);
    int const item = GetItemAtPos(local);
    if (item >= 0 && item == GetCurrent())
      OnItemClick(event, item);
    return 1;
  }
  case MSystemEventParams::RightDown:
  case MSystemEventParams::RightUp:
  {
    int const item = GetItemAtPos(local);
    if (item >= 0)
      OnItemClick(event, item);
    return 1;
  }
  case 10:
    if (event.Flags & Modifiers)
      return MControl::Event(event);
    if (GetListFlag(SelectOnMove))
      return 1;
    return ScrollBar->Event(event);
  case 13:
  {
    int const columns = GetColumns();
    switch (event.KeyCode)
    {
    case MSystemEventParams::KeyHome:
      OnItemClick(event, 0);
      return 1;
    case MSystemEventParams::KeyEnd:
      OnItemClick(event, count - 1);
      return 1;
    case MSystemEventParams::KeyPageUp:
    case MSystemEventParams::KeyPageDown:
      if (ItemHeight > 0)
      {
        // Whole rows per page times columns: a PageSize of 205 with an ItemHeight of 20 and 2
        // columns moves by 20 items. The test above keeps out a division by zero.
        long long const rows = (long long)(ScrollBar->PageSize / ItemHeight) * columns;
        OnItemClick(event, clamped(event.KeyCode == MSystemEventParams::KeyPageUp ? current - rows : current + rows));
      }
      return 1;
    case MSystemEventParams::KeyUp:
      // One visual row is columns items. With 3 columns, Up goes from 4 to 1 and Down from 4 to 7;
      // Up from 1 would give -2 and is clamped to 0.
      OnItemClick(event, clamped((long long)current - columns));
      return 1;
    case MSystemEventParams::KeyDown:
      OnItemClick(event, clamped((long long)current + columns));
      return 1;
    case MSystemEventParams::KeyLeft:
    case MSystemEventParams::KeyRight:
      if (columns >= 2)
        OnItemClick(event, clamped(event.KeyCode == MSystemEventParams::KeyLeft ? current - 1LL : current + 1LL));
      return 1;
    case MSystemEventParams::KeyReturn:
    {
      if (GetListFlag(MultiSelect))
      {
        // In multi-select mode Return toggles the current row's selection; check boxes and
        // OnListDblClick come into play only in single mode.
        SetSelected(current, (GetItemState(current) & MListItemState::SelectedBit) ? 0 : 1, 1);
        return 1;
      }
      MListBoxItem* row = Provider->GetItem(clamped(current));
      if (ItemChecks && row && row->HasCheckBox())
      {
        ToggleCheck(current, 1);
        return 1;
      }
      MOnNotifyParams params;
      params.Sender = this;
      // The key counts as used only if Execute reports so; otherwise it goes on to
      // MControl::Event.
      if (OnListDblClick.Execute(MEventProcessor::Global, params))
        return 1;
      return MControl::Event(event);
    }
    case MSystemEventParams::KeyEscape:
      if (GetListFlag(MultiSelect))
      {
        // Clears without an event, whereas selecting everything with A below does fire one.
        SelectAll(0, 0);
        return 1;
      }
      return keyUp(event.KeyCode);
    case 'A':
      if (GetListFlag(MultiSelect) && (event.Flags & MSystemEventParams::CommandKey))
      {
        SelectAll(1, 1);
        return 1;
      }
      return keyUp(event.KeyCode);
    case MSystemEventParams::KeyDelete:
      if (OnDeleteKey())
        return 1;
      return MControl::Event(event);
    default:
      return keyUp(event.KeyCode);
    }
  }
  case 14:
    return keyUp(event.KeyCode);
  case 18:
    // Ends a drag that gets no button release, then still lets the base class see the event.
    FinishMouseMove();
    return MControl::Event(event);
  default:
    return MControl::Event(event);
  }
}

// ---- Help and saved state -----------------------------------------------------------------------------------------

void MListBox::GetHelpInfo(MXmlItem& item)
{
  MControl::GetHelpInfo(item);
  item.SetAttribute("controlname",
                    MVariant(MStringT<60>(GetListFlag(MultiSelect) ? "Multi-selection listbox" : "Listbox")));
  auto add = [&](char const* text) {
    item.AddSubItem(MStringT<60>("controlitem"))->SetValue(MVariant(MStringT<60>(text)));
  };
  add("<control>Left mouse button</control> selects an item. If you click on a check-box, the item will be "
      "checked/unchecked.");
  if (GetListFlag(ItemMovable))
    add("<control>Left mouse button drag</control> changes the order of items by moving the selected item(s).");
  add("<control>Mouse-wheel</control> scrolls the view.");
  add("<control>Arrow keys</control>, <control>Page Up</control> and <control> Page Down</control> move the "
      "selection.");
  add("<control>Space</control> checks or unchecks the selected item(s).");
  add("<control>Home</control> key selects the first item, <control>End</control> selects the last one.");
  if (GetListFlag(MultiSelect))
  {
    add("<control>Click with Ctrl</control> inverts the items selection state.");
    add("<control>Click with Shift</control> selects all items from the clicked one to the selected one.");
  }
}

// Returns whether anything was written, by the base class or here. Rows are stored by ID and not
// by index, so a saved state still fits after rows are reordered; rows with an empty ID are left
// out.
bool MListBox::SaveState(MXmlItem& item)
{
  bool wrote = MControl::SaveState(item);
  int const count = GetCount();
  if (count == 0)
    return wrote;
  MListBoxItem* first = Provider->GetItem(0);
  if (!first || !first->CanGenerateID())
    return wrote;
  int const current = GetCurrent();
  if (current >= 0 && current < count)
    if (MListBoxItem* row = Provider->GetItem(current))
    {
      MStringT<60> const id = row->GetItemID();
      if (!id.IsEmpty())
      {
        item.SetAttribute("selected", MVariant(id));
        wrote = true;
      }
    }
  bool const multi = GetListFlag(MultiSelect);
  if (!ItemChecks && !multi)
    return wrote;
  for (int i = 0; i < count; ++i)
  {
    MListBoxItem* row = Provider->GetItem(i);
    if (!row)
      continue;
    MStringT<60> const id = row->GetItemID();
    int const check = ItemChecks ? (row->GetState() & MListItemState::CheckMask) : 0;
    bool const selected = multi && (row->GetState() & MListItemState::SelectedBit);
    // Rows with nothing set are skipped, which works because LoadState clears every row first. A
    // row "B" with check 1 that is not selected gives an item with id "B" and check 1, and no
    // "selected".
    if (id.IsEmpty() || (check == 0 && !selected))
      continue;
    MXmlItem* sub = item.AddSubItem(MStringT<60>("item"));
    sub->SetAttribute("id", MVariant(id));
    if (check != 0)
      sub->SetAttribute("check", MVariant(check));
    if (selected)
      sub->SetAttribute("selected", MVariant(1));
    wrote = true;
  }
  return wrote;
}

void MListBox::LoadState(MXmlItem& item)
{
  MControl::LoadState(item);
  if (!Provider)
    return;
  int const count = GetCount();
  for (int i = 0; i < count; ++i)
    if (MListBoxItem* row = Provider->GetItem(i))
    {
      // Reset directly on the rows, without events, so marks missing from the saved state do not
      // survive from before.
      row->SetCheck(0);
      row->SetSelected(0);
    }
  if (count == 0)
    return;
  MListBoxItem* first = Provider->GetItem(0);
  if (!first || !first->CanGenerateID())
    return;
  if (item.HasAttribute("selected"))
  {
    // An ID that no longer exists gives -1, and the current row then stays as it is.
    int const index = GetItemByID(item.GetAttribute().GetString());
    if (index >= 0)
      SetSelected(MTypeStorage<int, int>(index), 1);
  }
  if (!ItemChecks && !GetListFlag(MultiSelect))
    return;
  for (MXmlItem* sub = item.GetFirstSubItem(); sub; sub = sub->GetNext())
  {
    if (sub->GetName().Compare("item") != 0)
      continue;
    // A missing id becomes an empty string, for which GetItemByID returns -1, so the entry is
    // skipped.
    MStringT<60> const id = sub->HasAttribute("id") ? sub->GetAttribute().GetString() : MStringT<60>();
    int const index = GetItemByID(id);
    if (index < 0)
      continue;
    MListBoxItem* row = Provider->GetItem(index);
    // Restoring fires events, but only for rows whose state differs from the cleared one. A mark
    // is not applied to a row that no longer has a check box.
    if (ItemChecks && row && row->HasCheckBox())
      SetItemCheck(index, sub->HasAttribute("check") ? sub->GetAttribute().GetInt32() : 0, 1);
    if (GetListFlag(MultiSelect))
      SetSelected(index, sub->HasAttribute("selected") && sub->GetAttribute().GetInt32() != 0 ? 1 : 0, 1);
  }
}
