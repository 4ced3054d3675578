#pragma once

// Tree controls: MTreeT is the node of a tree (parent, siblings, level, owned children); MTreeControlT<T> shows a
// tree of such nodes as indented rows with connecting lines, parent crosses, optional check boxes and each node's
// content, keeps one selected node, opens and closes branches by mouse and keys and scrolls with its bar. The rows
// are pointers into the tree, rebuilt by ActualiseState after every change of open states or of the root.
// MTreeControl is the tree of the "treecontrol" definition element over MTreeControlItem nodes.
//
// What a node type T offers the control: GetState() (an MListItemState byte), IsOpen(), SetOpen(bool) (a node may
// read or drop its children there), IsEnabled(), GetCheck(), SetCheck(int), HasCheckBox(), HasSubItems() (whether
// it shows a parent cross) and GetContent(MControl&, MListItemState::Set).
//
// Threads: main thread only; events are queued on MEventProcessor::Global.

#include "data/xml/MXmlItem.h"
#include "gui/MDrawer.h"
#include "gui/MFont.h"
#include "gui/MFontProcessor.h"
#include "gui/MSystemEventParams.h"
#include "gui/controls/MControlContent.h"
#include "gui/controls/MCursor.h"
#include "gui/controls/MListBox.h"
#include "gui/controls/MScrollBar.h"
#include "gui/controls/MStyle.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

/// A node of a tree: children are owned and deleted with their parent.
template<class T>
class MTreeT
{
public:
  MTreeT() = default;
  virtual ~MTreeT() = default;
  MTreeT(MTreeT const&) = delete;
  MTreeT& operator=(MTreeT const&) = delete;

  T* Parent = nullptr;
  T* Next = nullptr;
  T* Previous = nullptr;
  /// 0 for a root, the parent's level + 1 below it.
  int Level = 0;
  std::vector<std::unique_ptr<T>> Children;

  /// Links `child` after the last child and takes it. [allocates]
  T& AddChild(std::unique_ptr<T> child)
  {
    T& c = *child;
    c.Parent = static_cast<T*>(this);
    c.Level = Level + 1;
    c.Next = nullptr;
    c.Previous = Children.empty() ? nullptr : Children.back().get();
    if (c.Previous)
      c.Previous->Next = &c;
    Children.push_back(std::move(child));
    return c;
  }
  /// Deletes every child (and so their subtrees).
  void DeleteChildren() noexcept { Children.clear(); }
  /// Relinks the sibling chain in the order of Children.
  void RelinkChildren() noexcept
  {
    for (std::size_t i = 0; i < Children.size(); ++i)
    {
      Children[i]->Previous = i ? Children[i - 1].get() : nullptr;
      Children[i]->Next = i + 1 < Children.size() ? Children[i + 1].get() : nullptr;
    }
  }
  /// True when this node lies above `item` (not for the item itself).
  bool IsAncestorOf(T const* item) const noexcept
  {
    for (T const* p = item ? item->Parent : nullptr; p; p = p->Parent)
      if (p == this)
        return true;
    return false;
  }
};

template<class T>
class MTreeControlT : public MListBoxBase
{
public:
  /// Bits of TreeFlags.
  enum TreeFlag : unsigned
  {
    OwnsRoot = 1,
    ShowRoot = 2,
    /// One branch open at a time: a click opens the clicked branch (closing the others first with CloseOthers).
    OneBranch = 4,
    CloseOthers = 8,
  };

  /// An empty tree (no root) under `parent`; owns and shows the root it is given. [main thread; allocates]
  MTreeControlT(MControl& parent, MStringT<60> const& name) : MListBoxBase(parent, name)
  {
    ControlType = MControlType::Control;
    // The list's rule: rows take the style's fonts of their contents, not the control's.
    SetFlag(40, false);
    ScrollBar->OnChange.Add(this, &MTreeControlT::OnScrollBarMove);
  }
  ~MTreeControlT() override
  {
    if (TreeFlags & OwnsRoot)
      delete Root;
    Root = nullptr;
  }

  T* Root = nullptr;
  /// Never deleted by the control.
  T* Selected = nullptr;
  /// The listed nodes in display order.
  std::vector<T*> Rows;
  /// A node EnsureVisible was asked for while the row height was unknown.
  T* Pending = nullptr;
  unsigned TreeFlags = OwnsRoot | ShowRoot | CloseOthers;
  // Painting geometry in pixels.
  int LeftMargin = 2;
  int Indent = 14;
  int LineOffset = 5;
  int LineGap = 2;
  int CrossSize = 9;
  /// Queued after a check toggle and after an open/close toggle, with the node.
  MEvent<MOnItemParams<T*>, MHandlerNoAdditionals> OnItemCheck;
  MEvent<MOnItemParams<T*>, MHandlerNoAdditionals> OnItemOpen;

  bool GetTreeFlag(unsigned bit) const noexcept { return (TreeFlags & bit) != 0; }
  void SetTreeFlag(unsigned bit, bool on) noexcept { TreeFlags = on ? TreeFlags | bit : TreeFlags & ~bit; }

  /// Replaces the root (deleting an owned old one); once the window is initialised the selection is cleared and
  /// the rows are rebuilt.
  void SetRoot(T* root)
  {
    if (root == Root)
      return;
    if (TreeFlags & OwnsRoot)
      delete Root;
    Root = root;
    Pending = nullptr;
    if (GetWindow().GetFlag(Flag::WindowInitialized))
    {
      Selected = nullptr;
      Actualise();
      Invalidate();
    }
    else if (Selected && Selected != root && !(root && root->IsAncestorOf(Selected)))
      Selected = nullptr;
  }
  /// Deletes the root whether owned or not; the caller sets a new one.
  void Clear()
  {
    delete Root;
    Root = nullptr;
    Selected = Pending = nullptr;
    Rows.clear();
    Invalidate();
  }

  /// Makes `item` (may be null) the selection, scrolls to it and repaints; with `notify` OnSelChange is queued.
  void SetSelectedItem(T* item, char notify)
  {
    if (item == Selected)
      return;
    Selected = item;
    EnsureVisible(item);
    Invalidate();
    if (notify)
      QueueSelChange();
  }
  /// Opens (the whole subtree) or closes (the direct children only) below `item`, the root when null.
  void _ExpandTree(T* item, char open)
  {
    T* node = item ? item : Root;
    if (!node)
      return;
    for (auto& child : node->Children)
    {
      child->SetOpen(open != 0);
      if (open)
        _ExpandTree(child.get(), open);
    }
  }
  /// _ExpandTree, then the item's ancestors opened or closed (not the item itself), then Actualise when asked.
  void ExpandTree(T* item, char open, char actualise)
  {
    _ExpandTree(item, open);
    for (T* p = item ? item->Parent : nullptr; p; p = p->Parent)
      p->SetOpen(open != 0);
    if (actualise)
      Actualise();
  }

  /// Scrolls `item`'s row into view; before there are rows, or when the item is not listed, opens its ancestors
  /// instead; while the row height is unknown remembers the item for the next ActualiseState.
  void EnsureVisible(T* item)
  {
    if (!item)
      return;
    if (Rows.empty())
    {
      OpenAncestors(*item);
      Actualise();
      return;
    }
    if (ItemHeight <= 0)
    {
      Pending = item;
      return;
    }
    int const row = GetRowOf(item);
    if (row < 0)
    {
      OpenAncestors(*item);
      Actualise();
      return;
    }
    ScrollToRow(row);
  }
  /// Scrolls row `row` (kept to the rows) into view.
  void EnsureVisible(int row)
  {
    if (Rows.empty())
      return;
    row = std::clamp(row, 0, int(Rows.size()) - 1);
    if (ItemHeight <= 0)
    {
      Pending = Rows[std::size_t(row)];
      return;
    }
    ScrollToRow(row);
  }

  /// The row of `item`, -1 when it is not listed.
  int GetRowOf(T const* item) const noexcept
  {
    auto const it = std::find(Rows.begin(), Rows.end(), item);
    return it == Rows.end() ? -1 : int(it - Rows.begin());
  }
  int GetRowCount() const noexcept { return int(Rows.size()); }

  /// The check of an enabled node flips (grayed becomes off); OnItemCheck is queued.
  void ToggleCheck(T& item)
  {
    if (!item.IsEnabled())
      return;
    item.SetCheck(item.GetCheck() == 0 ? 1 : 0);
    InvalidateRow(GetRowOf(&item));
    QueueItem(OnItemCheck, &item);
  }
  /// Opens or closes a node with children; a selection below a closed node moves to it. OnItemOpen and
  /// OnSelChange are queued.
  void ToggleOpenItem(T& item)
  {
    if (!item.HasSubItems())
      return;
    if (item.IsOpen())
    {
      if (item.IsAncestorOf(Selected))
        Selected = &item;
      item.SetOpen(false);
    }
    else
    {
      item.SetOpen(true);
      if (!item.Children.empty())
        EnsureVisible(item.Children.back().get());
      EnsureVisible(&item);
    }
    Actualise();
    QueueItem(OnItemOpen, &item);
    QueueSelChange();
  }

  /// Row height from the font, "itemheight" and the style's least row height; the check size from the style.
  void ActualiseItemHeight()
  {
    MStyle* style = GetStyle();
    int font = 0;
    if (style)
      if (MFontProcessor* processor = style->GetFont(Font, this, GetControlState()).GetProcessor())
        font = processor->GetLineHeight();
    int fixed = 0;
    if (FixedItemHeight >= 1)
      fixed = PixelItemHeight || !style ? FixedItemHeight : style->ConvertStandardY(FixedItemHeight);
    ItemHeight = std::max(fixed, font);
    if (style)
    {
      ItemHeight = std::max(ItemHeight, style->ConvertStandardY(style->GetMetrics(MStyleMetrics::ListRowHeight)));
      CheckSize = style->ConvertStandardX(style->GetMetrics(MStyleMetrics::CheckBoxSize));
    }
  }
  /// Rebuilds the rows (every child of a hidden root is listed), keeps or replaces the selection (the first row,
  /// silently), scrolls to a pending node and sets the bar up in pixels.
  void ActualiseState()
  {
    ActualiseItemHeight();
    Rows.clear();
    bool selectedListed = false;
    if (Root)
    {
      if (TreeFlags & ShowRoot)
        Walk(Root, selectedListed);
      else if (Root->IsOpen())
        for (auto& child : Root->Children)
          Walk(child.get(), selectedListed);
    }
    if (!selectedListed)
      Selected = nullptr;
    if (!Selected && !Rows.empty())
      Selected = Rows.front();
    MRectT<int> const& c = GetClientRect();
    int const clientHeight = std::max(c.bottom - c.top + 1, 0);
    long long const rows = (long long)Rows.size();
    int const total = int(std::clamp<long long>(rows * ItemHeight, 0, INT_MAX));
    int const page = std::max(std::min(total, clientHeight), 1);
    ScrollBar->Minimum = 0;
    ScrollBar->Maximum = total - 1;
    ScrollBar->PageSize = page;
    ScrollBar->Position = std::max(std::min(total - page, ScrollBar->Position), 0);
    bool const scrolls = total > page;
    if (ScrollBar->HideWhenFull)
      ScrollBar->SetVisible(scrolls ? 1 : 0);
    else
      ScrollBar->SetEnabled(scrolls ? 1 : 0);
    ScrollBar->Invalidate();
    if (Pending)
    {
      T* pending = Pending;
      Pending = nullptr;
      if (GetRowOf(pending) >= 0)
        ScrollToRow(GetRowOf(pending));
    }
    if (Selected && ItemHeight > 0)
      ScrollToRow(GetRowOf(Selected));
  }
  void Actualise()
  {
    ActualiseState();
    Invalidate();
  }

  void InitializeControl() override
  {
    MListBoxBase::InitializeControl();
    ActualiseState();
  }
  void GetMinimalClientAreaSize(int& width, int& height) override
  {
    ActualiseItemHeight();
    width = 0;
    height = int(std::min<long long>((long long)MinVisibleRows * ItemHeight, INT_MAX));
  }
  /// The list-box attributes, then "showroot".
  void LoadDefinition(MXmlItem& item) override
  {
    MListBoxBase::LoadDefinition(item);
    if (item.HasAttribute("showroot"))
      SetTreeFlag(ShowRoot, item.GetAttribute().GetInt8() != 0);
  }

  /// The content a row shows.
  virtual MContent GetItemContent(T& item, MListItemState::Set state) { return item.GetContent(*this, state); }

  /// The row's indentation level: the depth below the root, one more when the root is shown, so the first listed
  /// level is always 1 and has room for its lines and cross.
  int PaintLevel(T const& item) const noexcept
  {
    int const below = Root ? item.Level - Root->Level : item.Level;
    return below + ((TreeFlags & ShowRoot) ? 1 : 0);
  }
  /// The column where a row's check box or content starts.
  int ItemColumn(T const& item) const noexcept { return GetClientRect().left + LeftMargin + PaintLevel(item) * Indent; }

  void Paint(MDrawer& drawer) override
  {
    if (!Root || ItemHeight <= 0)
      return;
    MRectT<int> const entry = drawer.GetClipRect();
    MRectT<int> const& client = GetClientRect();
    MRectT<int> const clip = Intersect(entry, client);
    if (clip.IsEmpty())
      return;
    int const p = ScrollBar->GetScrollPosition();
    for (std::size_t i = std::size_t(p / ItemHeight); i < Rows.size(); ++i)
    {
      long long const top = (long long)client.top + (long long)i * ItemHeight - p;
      if (top > client.bottom)
        break;
      MRectT<int> const row(client.left, int(top), client.right, int(top + ItemHeight - 1));
      MRectT<int> const visible = Intersect(row, clip);
      if (visible.IsEmpty())
        continue;
      drawer.SetClipRect(visible);
      PaintItem(drawer, MRectT<int>(client.left + 2, row.top, client.right - 2, row.bottom), client, int(i));
    }
    drawer.SetClipRect(entry);
  }
  virtual void PaintItem(MDrawer& drawer, MRectT<int> row, MRectT<int> const& client, int index)
  {
    T& item = *Rows[std::size_t(index)];
    MStyle* style = GetStyle();
    MControlState::Set look = GetControlState();
    if (!item.IsEnabled())
      look &= ~MControlState::Enabled;
    MControlState::Set const saved = drawer.GetControlState();
    drawer.SetControlState(look);
    MListItemState::Set state = item.GetState();
    bool const selected = &item == Selected;
    if (selected && item.IsEnabled())
      state = MListItemState::Set(state | MListItemState::SelectedBit);
    if (style)
      style->PaintTreeControlItem(*this, drawer, row, state, selected);
    int const lvl = PaintLevel(item);
    int const base = client.left + LeftMargin;
    int const x0 = base + lvl * Indent;
    int const mid = (row.top + row.bottom) / 2;
    MRectT<int> check;
    int textLeft = x0;
    bool const hasCheck = ItemChecks && item.HasCheckBox();
    if (hasCheck)
    {
      int const t = row.top + ItemHeight / 2 - CheckSize / 2;
      check = MRectT<int>(x0, t, x0 + CheckSize - 1, t + CheckSize - 1);
      textLeft = x0 + CheckSize - 1 + CheckMargin;
    }
    if (style && lvl > 0)
    {
      int x = base + (lvl - 1) * Indent + LineOffset;
      style->PaintTreeControlLine(*this, drawer, x, row.top, x, item.Next ? row.bottom : mid);
      style->PaintTreeControlLine(*this, drawer, x, mid, x0 - LineGap, mid);
      if (item.HasSubItems())
        style->PaintTreeControlParentCross(*this, drawer, MRectT<int>(x - 4, mid - 4, x + 5, mid + 5), x, mid,
                                           item.IsOpen());
      T const* stop = (TreeFlags & ShowRoot) ? nullptr : Root;
      for (T const* a = item.Parent; a && a != stop && x - Indent >= base; a = a->Parent)
      {
        x -= Indent;
        if (a->Next)
          style->PaintTreeControlLine(*this, drawer, x, row.top, x, row.bottom);
      }
    }
    MContent content = GetItemContent(item, state);
    MDrawerContentStyle contentStyle(drawer);
    unsigned char const alignment = 1; // left, vertically centred
    content.Paint(drawer, contentStyle, MRectT<int>(textLeft, row.top, row.right, row.bottom), &alignment, 255);
    if (hasCheck && style)
      style->PaintTreeControlCheck(*this, drawer, state, check);
    drawer.SetControlState(saved);
  }

  /// Where a point (control coordinates) falls: its row (-1 outside), and whether on the check box or the cross.
  struct Hit
  {
    int Row = -1;
    bool Check = false;
    bool Cross = false;
  };
  Hit HitTest(MVector2DT<int> local)
  {
    Hit hit;
    MRectT<int> const& client = GetClientRect();
    if (!Root || Rows.empty() || ItemHeight <= 0 || local.x < client.left || local.x > client.right ||
        local.y < client.top || local.y > client.bottom)
      return hit;
    long long const row = ((long long)local.y - client.top + ScrollBar->GetScrollPosition()) / ItemHeight;
    if (row < 0 || row >= (long long)Rows.size())
      return hit;
    hit.Row = int(row);
    T& item = *Rows[std::size_t(row)];
    int const x0 = ItemColumn(item);
    hit.Check = ItemChecks && item.HasCheckBox() && local.x >= x0 && local.x <= x0 + CheckSize;
    hit.Cross = !hit.Check && item.HasSubItems() && local.x >= x0 - Indent && local.x <= x0;
    return hit;
  }

  int Event(MSystemEventParams const& event) override
  {
    if (!Root)
      return MListBoxBase::Event(event);
    MVector2DT<int> const origin = GetAbsoluteOrigin();
    MVector2DT<int> const local(event.Position.x - origin.x, event.Position.y - origin.y);
    switch (event.Kind)
    {
    case MSystemEventParams::LeftDown:
    case MSystemEventParams::LeftDoubleClick:
    {
      MRectT<int> const& client = GetClientRect();
      if (local.x < client.left || local.x > client.right || local.y < client.top || local.y > client.bottom)
        return MListBoxBase::Event(event);
      Hit const hit = HitTest(local);
      if (hit.Row < 0)
        return 1;
      T& item = *Rows[std::size_t(hit.Row)];
      if (hit.Check)
        ToggleCheck(item);
      else if (hit.Cross)
        ToggleOpenItem(item);
      else if (TreeFlags & OneBranch)
      {
        if (TreeFlags & CloseOthers)
          ExpandTree(Root, 0, 0);
        item.SetOpen(true);
        OpenAncestors(item);
        SetSelectedItem(&item, 1);
        Actualise();
        EnsureVisible(GetRowOf(&item));
      }
      else
      {
        SetSelectedItem(&item, 1);
        if (event.Kind == MSystemEventParams::LeftDoubleClick)
          ToggleOpenItem(item);
      }
      return 1;
    }
    case 10:
      if (event.Flags & (MSystemEventParams::CommandKey | MSystemEventParams::OptionKey | MSystemEventParams::ShiftKey))
        return MListBoxBase::Event(event);
      return ScrollBar->Event(event);
    case 13:
      if (!Selected || !IsTreeKey(event.KeyCode))
        return MListBoxBase::Event(event);
      OnKey(event.KeyCode);
      return 1;
    case 14:
      return IsTreeKey(event.KeyCode) ? 1 : MListBoxBase::Event(event);
    default:
      return MListBoxBase::Event(event);
    }
  }
  int GetCursor(MVector2DT<int> position, MCursor** cursor) override
  {
    Hit const hit = HitTest(position);
    if (hit.Row >= 0 && (hit.Check || hit.Cross))
      return MStdCursor::Link;
    return MListBoxBase::GetCursor(position, cursor);
  }
  void GetHelpInfo(MXmlItem& item) override
  {
    MListBoxBase::GetHelpInfo(item);
    item.SetAttribute("controlname", MStringT<60>("Tree-control"));
    char const* const hints[] = {
        "<control>Left mouse button</control> selects an item. If you click on a check-box, the item will be "
        "checked/unchecked.",
        "<control>Mouse-wheel</control>, <control>Up</control> and <control>Down</control> arrow keys, "
        "<control>Page Up</control> and <control> Page Down</control> move the selection.",
        "<control>Enter</control> opens/closes the selected item.",
        "<control>Space</control> checks or unchecks the selected item.",
        "<control>Home</control> key selects the topmost item, <control>End</control> selects the last one.",
    };
    for (char const* hint : hints)
      item.AddSubItem(MStringT<60>("controlitem"))->SetValue(MVariant(MStringT<60>(hint)));
  }

protected:
  void OnScrollBarMove(MOnNotifyParams&) { Invalidate(); }
  void QueueSelChange()
  {
    MOnNotifyParams params;
    params.Sender = this;
    OnSelChange.Execute(MEventProcessor::Global, params);
  }

private:
  static MRectT<int> Intersect(MRectT<int> const& a, MRectT<int> const& b) noexcept
  {
    return MRectT<int>(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                       std::min(a.bottom, b.bottom));
  }
  MStyle* GetStyle()
  {
    MStyle* style = GetMainStyle();
    return style ? &style->GetStyleForWindow(GetWindow()) : nullptr;
  }
  void Walk(T* item, bool& selectedListed)
  {
    Rows.push_back(item);
    if (item == Selected)
      selectedListed = true;
    if (item->IsOpen())
      for (auto& child : item->Children)
        Walk(child.get(), selectedListed);
  }
  void OpenAncestors(T& item)
  {
    for (T* p = item.Parent; p; p = p->Parent)
      p->SetOpen(true);
  }
  void ScrollToRow(int row)
  {
    if (row < 0 || ItemHeight <= 0)
      return;
    long long const y = (long long)std::min<std::size_t>(std::size_t(row), Rows.size() - 1) * ItemHeight;
    int const top = int(std::min<long long>(y, INT_MAX - ItemHeight));
    ScrollBar->EnsureVisible(top, top + ItemHeight, 1);
    Invalidate();
  }
  void InvalidateRow(int row)
  {
    if (row >= 0)
      Invalidate();
  }
  static void QueueItem(MEvent<MOnItemParams<T*>, MHandlerNoAdditionals>& event, T* item)
  {
    MOnItemParams<T*> params;
    params.Value = item;
    event.Execute(MEventProcessor::Global, params);
  }
  static bool IsTreeKey(int key) noexcept
  {
    switch (key)
    {
    case MSystemEventParams::KeyHome:
    case MSystemEventParams::KeyEnd:
    case MSystemEventParams::KeyPageUp:
    case MSystemEventParams::KeyPageDown:
    case MSystemEventParams::KeyReturn:
    case MSystemEventParams::KeyUp:
    case MSystemEventParams::KeyDown:
    case MSystemEventParams::KeySpace:
      return true;
    default:
      return false;
    }
  }
  void OnKey(int key)
  {
    if (Rows.empty())
      return;
    int const last = int(Rows.size()) - 1;
    int const i = GetRowOf(Selected);
    int const pageRows = ItemHeight > 0 ? ScrollBar->PageSize / ItemHeight : 0;
    auto select = [&](int row) { SetSelectedItem(Rows[std::size_t(std::clamp(row, 0, last))], 1); };
    switch (key)
    {
    case MSystemEventParams::KeyHome:
      select(0);
      break;
    case MSystemEventParams::KeyEnd:
      select(last);
      break;
    case MSystemEventParams::KeyPageUp:
      select(std::max(0, std::min(last, i - pageRows)));
      break;
    case MSystemEventParams::KeyPageDown:
      select(std::max(0, std::min(last, i + pageRows)));
      break;
    case MSystemEventParams::KeyReturn:
      ToggleOpenItem(*Selected);
      break;
    case MSystemEventParams::KeyUp:
      if (i > 0)
        select(i - 1);
      break;
    case MSystemEventParams::KeyDown:
      if (i < last)
        select(i < 0 ? 0 : i + 1);
      break;
    case MSystemEventParams::KeySpace:
      if (ItemChecks && Selected->HasCheckBox())
        ToggleCheck(*Selected);
      else
        ToggleOpenItem(*Selected);
      break;
    default:
      break;
    }
  }
};

/// A node of the definitions' tree: state flags (bits 0-1 check, 2 enabled, 4 open, 5 has a check box; new nodes
/// 52) and a content.
class MTreeControlItem : public MTreeT<MTreeControlItem>
{
public:
  /// Enabled, open, with a check box; an empty content with default settings, one line, "left,center".
  MTreeControlItem();

  unsigned char State = MListItemState::EnabledBit | MListItemState::OpenBit | MListItemState::HasCheckBoxBit;
  MContent Content;

  MListItemState::Set GetState() const noexcept { return MListItemState::Set(State & ~MListItemState::SelectedBit); }
  bool IsOpen() const noexcept { return (State & MListItemState::OpenBit) != 0; }
  void SetOpen(bool open) noexcept { SetBit(MListItemState::OpenBit, open); }
  bool IsEnabled() const noexcept { return (State & MListItemState::EnabledBit) != 0; }
  void SetEnabled(bool on) noexcept { SetBit(MListItemState::EnabledBit, on); }
  int GetCheck() const noexcept { return State & MListItemState::CheckMask; }
  void SetCheck(int check) noexcept
  {
    State = static_cast<unsigned char>((State & ~MListItemState::CheckMask) | (check & MListItemState::CheckMask));
  }
  bool HasCheckBox() const noexcept { return (State & MListItemState::HasCheckBoxBit) != 0; }
  void SetHasCheckBox(bool on) noexcept { SetBit(MListItemState::HasCheckBoxBit, on); }
  bool HasSubItems() const noexcept { return !Children.empty(); }
  MContent GetContent(MControl&, MListItemState::Set) const { return Content; }

  /// Reads the node's content and "check", "hascheckbox", "enabled", "open", "selected", then a child per "item"
  /// sub-element (recursively; the readers bound the depth). Answers the last node in document order whose
  /// "selected" is not 0, or null. [main thread; allocates]
  MTreeControlItem* LoadDefinition(MXmlItem& item);

private:
  void SetBit(unsigned bit, bool on) noexcept { State = static_cast<unsigned char>(on ? State | bit : State & ~bit); }
};

class MTreeControl : public MTreeControlT<MTreeControlItem>
{
public:
  using MTreeControlT::MTreeControlT;

  /// A new owned root with default settings.
  void CreateRoot();
  /// The tree attributes, then the root from the first "item" sub-element (an empty one when there is none; later
  /// ones are not read), the selected node, "checkboxes", "showroot" and "open" (true opens everything, false
  /// closes the root's children only). [main thread; allocates]
  void LoadDefinition(MXmlItem& item) override;
};
