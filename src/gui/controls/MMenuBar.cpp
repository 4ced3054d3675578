/*
 * Lays out, paints and drives a horizontal row of entries with drop-down menus. ComputeItemSizes
 * stores each entry's size, and positions, hit tests, painting and the minimal size are derived
 * from those widths plus the style's metrics, so it has to run before them. Event turns presses
 * and keys into changes of Selected and MenuMode, and ShowSubMenu runs the highlighted entry's
 * menu in menu mode. The menu's queued OnClose comes back to OnSubMenuClose, which leaves menu
 * mode and passes a choice on through OnMenu. PopupOpenBit and m_shown together record which menu
 * is up.
 */
#include "gui/controls/MMenuBar.h"

#include "data/xml/MXmlItem.h"
#include "gui/MDrawer.h"
#include "gui/MDrawerUsingStyle.h"
#include "gui/MSystemEventParams.h"
#include "gui/controls/MControlContent.h"
#include "gui/controls/MStyle.h"

#include <algorithm>
#include <climits>

namespace
{
  /// Bit 62 of the flags: a menu of the bar is shown.
  constexpr int PopupOpenBit = 62;

  // Null when the control has no main style, so callers test the result: metrics then keep their
  // defaults and Paint draws contents without frames.
  MStyle* StyleOf(MControl& control)
  {
    MStyle* style = control.GetMainStyle();
    return style ? &style->GetStyleForWindow(control.GetWindow()) : nullptr;
  }

  // Edges are inclusive. Rectangles that do not meet give a right edge left of the left one (or
  // bottom above top), which Paint catches with IsEmpty.
  MRectT<int> Intersect(MRectT<int> const& a, MRectT<int> const& b) noexcept
  {
    return MRectT<int>(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                       std::min(a.bottom, b.bottom));
  }
} // namespace

// ---- Item ----------------------------------------------------------------------------------------------------------

template<class M>
MMenuBarT<M>::Item::Item(MContent content, M* menu, char deleteMenu, char showsMenu)
    : Content(std::move(content)), Menu(menu),
      Flags(static_cast<unsigned char>((deleteMenu & 1 ? DeleteMenu : 0) | (showsMenu & 1 ? ShowsMenu : 0)))
{
  // When the menu is destroyed elsewhere, the handler nulls Menu, so neither the destructor nor
  // HasMenu touches a dead pointer.
  if (Menu)
    Menu->OnDestroy.Add(this, &Item::OnMenuDestroyed);
}

template<class M>
MMenuBarT<M>::Item::~Item()
{
  if (Menu && (Flags & DeleteMenu))
    delete Menu;
}

// ---- The bar -------------------------------------------------------------------------------------------------------

template<class M>
MMenuBarT<M>::MMenuBarT(MControl& parent, MStringT<60> const& name) : MControl(parent, name)
{
  ControlType = MControlType::Menubar;
  LayoutRatio.y = 0;
  SetFlag(Flag::HoverLook, true);
}

template<class M>
MMenuBarT<M>::~MMenuBarT()
{
  // The menus go before the bar's own parts: their close handlers name the bar.
  Entries.clear();
}

template<class M>
typename MMenuBarT<M>::Item& MMenuBarT<M>::Add(std::unique_ptr<Item> item)
{
  // Taken before the move empties `item`. The reference stays valid as the vector grows, because
  // only the owning pointers move, not the entries.
  Item& added = *item;
  Entries.push_back(std::move(item));
  if (added.Menu)
    added.Menu->OnClose.Add(this, &MMenuBarT::OnSubMenuClose);
  return added;
}

template<class M>
typename MMenuBarT<M>::Metrics MMenuBarT<M>::GetBarMetrics()
{
  // Starts with the defaults 4, 4 and 0, which remain in force when there is no style.
  Metrics m;
  if (MStyle* style = StyleOf(*this))
  {
    m.L = style->GetMetrics(MStyleMetrics::MenuBarLeftSize);
    m.R = style->GetMetrics(MStyleMetrics::MenuBarRightSize);
    m.O = style->GetMetrics(MStyleMetrics::MenuBarOverlapSize);
  }
  return m;
}

template<class M>
void MMenuBarT<M>::ComputeItemSizes(int height)
{
  MDrawerUsingStyle<MDrawer> measure;
  measure.Control = this;
  measure.Style = StyleOf(*this);
  measure.ControlState = GetControlState();
  MDrawerContentStyle style(measure);
  for (auto& entry : Entries)
  {
    // An entry without content gets an empty text, so the measuring below has a content to work
    // on.
    if (entry->Content.IsEmpty())
      entry->Content = MContent(MStringT<60>(), MSet<char>());
    entry->Content.SetAlignment(0);
    MVector2DT<int> const size = entry->Content.GetSize(measure, style);
    entry->Width = size.x;
    entry->Height = size.y;
    unsigned short const kind = entry->Content.GetKind();
    // Mark-up can always reflow; plain text only without an image and without option 4. Other
    // contents keep their measured size even in a taller bar.
    bool const reflows =
        (kind & MContent::HasSTMLFlag) ||
        ((kind & MContent::HasText) && !(kind & MContent::HasImage) && !entry->Content.GetOptions().Contains(4));
    if (entry->Height < height && reflows)
    {
      // The width is measured again for the new height but never shrinks. A text of 50 by 14 in a
      // bar of height 20 becomes 20 high and at least 50 wide.
      entry->Width = std::max(entry->Width, entry->Content.GetWidth(measure, style, height));
      entry->Height = height;
    }
  }
}

// Adds up the entries before `index`, each taking L + width + R less the overlap O. With L = R =
// 4, O = 2 and widths 30 and 40, entry 2 starts 36 + 46 = 82 pixels right of the client edge. The
// sum is kept in 64 bits and clamped, so huge widths cannot overflow.
template<class M>
int MMenuBarT<M>::GetItemLeft(int index)
{
  Metrics const m = GetBarMetrics();
  long long x = GetClientRect().left;
  for (int j = 0; j < index && j < GetCount(); ++j)
    x += (long long)m.L + Entries[std::size_t(j)]->Width + m.R - m.O;
  return int(std::clamp<long long>(x, INT_MIN, INT_MAX));
}

template<class M>
int MMenuBarT<M>::GetItemAtPos(int x, int y)
{
  MRectT<int> const& client = GetClientRect();
  if (y < client.top || y > client.bottom)
    return -1;
  Metrics const m = GetBarMetrics();
  for (int i = 0; i < GetCount(); ++i)
  {
    long long const left = GetItemLeft(i);
    // Both ends count as inside, hence the −1. Where entries overlap, the shared pixels go to the
    // lower index, as the loop stops at the first hit.
    if (x >= left && x <= left + m.L + Entries[std::size_t(i)]->Width + m.R - 1)
      return i;
  }
  return -1;
}

template<class M>
void MMenuBarT<M>::GetMinimalClientAreaSize(int& width, int& height)
{
  if (Entries.empty())
  {
    width = height = 0;
    return;
  }
  // `height` is input as well as output: the incoming value is the height contents may reflow to,
  // and the tallest entry replaces it below.
  ComputeItemSizes(height);
  Metrics const m = GetBarMetrics();
  // n entries overlap n − 1 times, so the sum starts at −(n − 1) · O. Three entries of width 30
  // with L = R = 4 and O = 2 give −4 + 3 · 38 = 110.
  long long w = (long long)(1 - GetCount()) * m.O;
  int h = 0;
  for (auto& entry : Entries)
  {
    w += (long long)m.L + entry->Width + m.R;
    h = std::max(h, entry->Height);
  }
  width = int(std::clamp<long long>(w, 0, INT_MAX));
  height = h;
}

template<class M>
void MMenuBarT<M>::InitializeControl()
{
  MControl::InitializeControl();
  MRectT<int> const& client = GetClientRect();
  // The client edges are inclusive, so rows 10 to 29 make a height of 20.
  ComputeItemSizes(client.bottom - client.top + 1);
}

template<class M>
void MMenuBarT<M>::Paint(MDrawer& drawer)
{
  if (Entries.empty())
    return;
  Metrics const m = GetBarMetrics();
  // The clip rectangle on entry to Paint; each item narrows it for itself and puts it back
  // afterwards.
  MRectT<int> const entry = drawer.GetClipRect();
  MRectT<int> const& client = GetClientRect();
  MVector2DT<int> const size = GetEffectiveSize();
  MStyle* style = StyleOf(*this);
  auto paintOne = [&](int i)
  {
    Item& item = *Entries[std::size_t(i)];
    int const left = GetItemLeft(i);
    // The frame covers the control's full height, while the content below is confined to the
    // client rows.
    MRectT<int> const frame(left, 0, left + m.L + item.Width + m.R - 1, size.y - 1);
    MRectT<int> const clip = Intersect(Intersect(frame, MRectT<int>(client.left, 0, client.right, size.y - 1)), entry);
    // Returns before the clip is changed, so there is nothing to restore.
    if (clip.IsEmpty())
      return;
    drawer.SetClipRect(clip);
    if (style)
      style->PaintMenuBarItem(*this, drawer, frame, i == Selected, item.HasMenu());
    PaintItemContent(drawer, i, MRectT<int>(left + m.L, client.top, left + m.L + item.Width - 1, client.bottom),
                     GetControlState());
    drawer.SetClipRect(entry);
  };
  // The highlighted entry is painted last, so that its frame lies over its neighbours where
  // entries overlap.
  for (int i = 0; i < GetCount(); ++i)
    if (i != Selected)
      paintOne(i);
  if (Selected >= 0 && Selected < GetCount())
    paintOne(Selected);
}

template<class M>
void MMenuBarT<M>::PaintItemContent(MDrawer& drawer, int index, MRectT<int> r, MControlState::Set state)
{
  // The caller's control state is put back at the end, since the drawer is shared with the rest of
  // the painting.
  MControlState::Set const saved = drawer.GetControlState();
  drawer.SetControlState(state);
  MDrawerContentStyle style(drawer);
  Entries[std::size_t(index)]->Content.Paint(drawer, style, r, nullptr, 255);
  drawer.SetControlState(saved);
}

// Clears only the bar's record of a shown menu; the menu itself gets no call. Once cleared,
// ShowSubMenu will run the same entry's menu again.
template<class M>
void MMenuBarT<M>::CloseSubMenu(int index)
{
  if (index >= 0 && index < GetCount() && Entries[std::size_t(index)]->HasMenu())
  {
    SetFlag(PopupOpenBit, false);
    m_shown = -1;
  }
}

template<class M>
void MMenuBarT<M>::Highlight(int index)
{
  // An unchanged index ends here, so OnChange fires only for a real change of the highlight.
  if (index == Selected)
    return;
  Selected = index;
  Invalidate();
  ExecuteOnChange();
}

template<class M>
void MMenuBarT<M>::SetSelected(int index)
{
  // Selecting the same entry again in menu mode keeps the record, and ShowSubMenu then sees the
  // menu as already shown and does not restart it.
  if (index != Selected || !MenuMode)
    CloseSubMenu(Selected);
  Highlight(index);
  ShowSubMenu(index);
}

template<class M>
void MMenuBarT<M>::ShowSubMenu(int index)
{
  if (!MenuMode || index < 0 || index >= GetCount() || !Entries[std::size_t(index)]->HasMenu())
    return;
  // A menu already shown stays where it is: pointer moves over its entry do not run it again.
  if (GetFlag(PopupOpenBit) && m_shown == index)
    return;
  // Recorded before ShowModal, so a further call for the same entry while the menu runs returns at
  // the check above.
  SetFlag(PopupOpenBit, true);
  m_shown = index;
  Entries[std::size_t(index)]->Menu->ShowModal();
}

// `entry` loses its type on the way, so a receiver must cast it back to exactly MMenuItem when
// `menu` is set and to the bar's Item when it is null; a cast straight to a base class could give
// a wrong address.
template<class M>
void MMenuBarT<M>::QueueMenu(M* menu, void* entry)
{
  MOnMenuParams params;
  params.Sender = this;
  params.Menu = menu;
  params.Entry = entry;
  OnMenu.Execute(MEventProcessor::Global, params);
}

template<class M>
void MMenuBarT<M>::OnSubMenuClose(MOnNotifyParams& params)
{
  MenuMode = 0;
  // Add attaches this handler to the menus' OnClose, and the downcast relies on the sender being
  // such a menu.
  auto* menu = static_cast<M*>(static_cast<MControl*>(params.Sender));
  int const current = menu->GetCurrent();
  // The call arrives through the queue, so the current row is checked against the list as it is
  // now. Closing without a choice takes the other branch, which keeps the highlight for further
  // key presses.
  if (menu->GetChosen() != -1 && current >= 0 && current < menu->GetCount())
  {
    QueueMenu(menu, menu->GetList()[current]);
    CloseSubMenu(Selected);
    Highlight(-1);
  }
  else
    CloseSubMenu(Selected);
}

template<class M>
int MMenuBarT<M>::Event(MSystemEventParams const& event)
{
  MVector2DT<int> const origin = GetAbsoluteOrigin();
  MRectT<int> const& client = GetClientRect();
  int const x = event.Position.x - origin.x;
  // Hit tests use the middle of the client rows instead of the pointer's y, so only the horizontal
  // position picks an entry.
  int const middle = (client.top + client.bottom) / 2;
  switch (event.Kind)
  {
  case MSystemEventParams::LeftDown:
  case 9:
  {
    int const index = GetItemAtPos(x, middle);
    if (event.Kind == MSystemEventParams::LeftDown)
    {
      // A press toggles the mode: the first opens the menu under the pointer, the next one ends
      // menu mode.
      MenuMode = MenuMode ? 0 : 1;
      if (index >= 0 && !Entries[std::size_t(index)]->Menu)
      {
        Item& item = *Entries[std::size_t(index)];
        MOnNotifyParams click;
        click.Sender = &item;
        item.OnClick.Execute(MEventProcessor::Global, click);
        // A null menu tells OnMenu receivers that the bar entry itself was pressed. Menu mode is
        // switched off again below, as there is nothing to show.
        QueueMenu(nullptr, &item);
        if (Selected >= 0)
        {
          CloseSubMenu(Selected);
          Highlight(-1);
        }
        MenuMode = 0;
        return 1;
      }
    }
    if (index != Selected || !MenuMode)
      CloseSubMenu(Selected);
    Highlight(index);
    ShowSubMenu(index);
    return 1;
  }
  case 13:
    if (event.KeyCode == MSystemEventParams::KeyReturn)
    {
      MenuMode = 1;
      // Without a highlighted entry Selected is −1, which ShowSubMenu refuses.
      ShowSubMenu(Selected);
      return 1;
    }
    if (event.KeyCode == MSystemEventParams::KeyRight || event.KeyCode == MSystemEventParams::KeyLeft)
    {
      if (Entries.empty())
        return 1;
      int const step = event.KeyCode == MSystemEventParams::KeyRight ? 1 : -1;
      // Movement stops at the ends: with three entries, Right on entry 2 clamps 3 back to 2. With
      // no highlight, either key starts at entry 0.
      int const next = Selected < 0 ? 0 : std::clamp(Selected + step, 0, GetCount() - 1);
      if (next == Selected && MenuMode)
      {
        ShowSubMenu(next);
        return 1;
      }
      CloseSubMenu(Selected);
      Highlight(next);
      ShowSubMenu(next);
      return 1;
    }
    // Keys not handled above continue as kind 16 does: the first entry is highlighted if none is,
    // then the base class gets the event.
    [[fallthrough]];
  case 16:
    if (Selected < 0 && !Entries.empty())
    {
      Highlight(0);
      ShowSubMenu(0);
    }
    return MControl::Event(event);
  case 14:
    // Consumes the same three keys that kind 13 acts on, so the base class sees neither event for
    // them.
    if (event.KeyCode == MSystemEventParams::KeyReturn || event.KeyCode == MSystemEventParams::KeyRight ||
        event.KeyCode == MSystemEventParams::KeyLeft)
      return 1;
    if (Selected < 0 && !Entries.empty())
    {
      Highlight(0);
      ShowSubMenu(0);
    }
    return MControl::Event(event);
  case 17:
    if (Selected >= 0)
    {
      CloseSubMenu(Selected);
      Highlight(-1);
    }
    return MControl::Event(event);
  case 12:
    // The highlight stays while the bar has the focus or is in menu mode, so keyboard selection is
    // not lost here.
    if (GetWindow().GetFocusedControl() != this && !MenuMode)
      SetSelected(-1);
    return MControl::Event(event);
  default:
    return MControl::Event(event);
  }
}

template<class M>
int MMenuBarT<M>::GetCursor(MVector2DT<int> position, MCursor** cursor)
{
  int const index = GetItemAtPos(position.x, position.y);
  if (index >= 0 && Entries[std::size_t(index)]->HasMenu())
    return MStdCursor::Link;
  return MControl::GetCursor(position, cursor);
}

// The member templates are defined in this source file, so a bar over another menu type needs its
// own instantiation here.
template class MMenuBarT<MMenu>;

// ---- Definitions
// -----------------------------------------------------------------------------------------------------

void MMenuBar::LoadDefinition(MXmlItem& item)
{
  MControl::LoadDefinition(item);
  for (MXmlItem* sub = item.GetFirstSubItem(); sub; sub = sub->GetNext())
  {
    if (sub->GetName().Compare("item") != 0)
      continue;
    std::unique_ptr<MMenu> menu;
    if (sub->HasSubItem("item"))
    {
      menu = std::make_unique<MMenu>(*this, MStringT<60>());
      menu->LoadDefinition(*sub);
    }
    MContent content{MStringT<60>(), MSet<char>()};
    content.LoadDefinition(*sub);
    // The unique_ptr keeps the menu until the entry exists, so a failing construction still frees
    // it; release then leaves the entry as sole owner.
    auto entry = std::make_unique<Item>(content, menu.get(), 1, 1);
    menu.release();
    Add(std::move(entry));
  }
}
