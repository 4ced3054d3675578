// The list box's model, layout, geometry and painting (its selection, input and state are MListBoxInput.cpp).
#include "gui/controls/MListBox.h"

#include "data/xml/MXmlItem.h"
#include "gui/MContentStyle.h"
#include "gui/MDefinitionAttributes.h"
#include "gui/MDrawer.h"
#include "gui/MDrawerUsingStyle.h"
#include "gui/MFont.h"
#include "gui/MFontProcessor.h"
#include "gui/MLayout.h"
#include "gui/controls/MScrollBar.h"
#include "gui/controls/MStyle.h"
#include "kernel/strings/MStringAndHash.h"

#include <algorithm>
#include <climits>

namespace
{
  constexpr int StyleFontBit = 40;

  // Saturates instead of wrapping: 3,000,000 rows of 1,000 pixels would be 3,000,000,000 and
  // become 2,147,483,647.
  int ToInt(long long v) noexcept { return int(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

  // Edges are inclusive. Rectangles that do not meet give a right or bottom edge before the left
  // or top one (rows 0..19 and 30..49 give top 30, bottom 19), so callers check IsEmpty before
  // using the result.
  MRectT<int> Intersection(MRectT<int> const& a, MRectT<int> const& b) noexcept
  {
    return MRectT<int>(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                       std::min(a.bottom, b.bottom));
  }

}

/// What contents ask while they measure and paint, answered by a drawer (which answers from the control's style).
class MListContentStyle : public MContentStyle
{
public:
  explicit MListContentStyle(MDrawer& drawer) noexcept : m_drawer(drawer) {}
  MFont* GetFont(int font) override { return &m_drawer.GetFont(MStdFont::Enum(font)); }
  MColor GetColor(MStdColor::Enum color) override { return m_drawer.GetColor(color); }
  int GetMetrics(Metric) override { return 0; }
  MAlphaMask* GetIcon(MStdIcon::Enum icon) override { return &m_drawer.GetIcon(icon); }
  MBitmap* GetBitmap(MStdBitmap::Enum bitmap) override { return &m_drawer.GetBitmap(bitmap); }
  int ConvertStandardX(int value) override { return m_drawer.ConvertStandardX(value); }
  int ConvertStandardY(int value) override { return m_drawer.ConvertStandardY(value); }

private:
  // Only a reference: the drawer must outlive this object. The methods below create the drawer
  // first, in the same scope.
  MDrawer& m_drawer;
};

// ---- MListBoxBase ------------------------------------------------------------------------------------------------

MListBoxBase::MListBoxBase(MControl* parent, MStringT<60> const& name) : MControl(parent, name)
{
  ScrollBar = new MScrollBar(*this, MStringT<60>("VScrollBar"), MOrientation::Vertical, 0, 100, 0, 10);
  ScrollBar->MinClientSizeX = 16;
  ScrollBar->StoreSize(MVector2DT<int>(16, 0));
  MLayoutSide::Create(*this, MSide::Right).Add(*ScrollBar);
}

MListBoxBase::~MListBoxBase() = default;

void MListBoxBase::LoadDefinition(MXmlItem& item)
{
  MControl::LoadDefinition(item);
  // Neither MDefinitionSwitch nor GetAttribute() is given a name: they read the attribute that
  // HasAttribute has just found, so each test must stay directly before its read.
  if (item.HasAttribute("itemchecks"))
    ItemChecks = MDefinitionSwitch(item);
  if (item.HasAttribute("itemheight"))
    FixedItemHeight = item.GetAttribute().GetInt32();
  if (item.HasAttribute("minvisiblerows"))
    MinVisibleRows = std::clamp(item.GetAttribute().GetInt32(), 0, 1 << 16);
}

// ---- MListBox: construction ----------------------------------------------------------------------------------------

MListBox::MListBox(MControl* parent, MStringT<60> const& name) : MListBoxBase(parent, name)
{
  Flags = static_cast<std::uint16_t>((1u << OwnsProvider) | (1u << KeepSelection));
  ControlType = MControlType::Control;
  SetFlag(StyleFontBit, false);
  ScrollBar->OnChange.Add(this, &MListBox::OnScrollBarMove);
}

MListBox::MListBox(MControl& parent, MStringT<60> const& name, MListBox const& other) : MListBox(parent, name)
{
  // Copies the control flags except those that describe the state of one particular control, such
  // as having a system window or being initialised. The new list has to reach those states itself.
  for (int bit = 0; bit < 64; ++bit)
    if (bit != Flag::Root && bit != Flag::ControlsInitialized && bit != Flag::WindowInitialized &&
        bit != Flag::FirstInitializing && bit != Flag::HasSystemWindow && bit != Flag::InWindowsControlList)
      SetFlag(bit, other.GetFlag(bit));
  ControlType = other.ControlType;
  Font = other.Font;
  LayoutRatio = other.LayoutRatio;
  Placement = other.Placement;
  MinClientSizeX = other.MinClientSizeX;
  MinClientSizeY = other.MinClientSizeY;
  ItemHeight = other.ItemHeight;
  ItemChecks = other.ItemChecks;
  PixelItemHeight = other.PixelItemHeight;
  CheckSize = other.CheckSize;
  CheckMargin = other.CheckMargin;
  MinVisibleRows = other.MinVisibleRows;
  FixedItemHeight = other.FixedItemHeight;
  Selected = other.Selected;
  ColumnCount = other.ColumnCount;
  ColumnWidth = other.ColumnWidth;
  // The provider is never shared: without one the list cannot own one.
  Flags = other.Flags;
  DragText = other.DragText;
}

MListBox::~MListBox()
{
  // The flag may be set while Provider is null, as in a list copied from an owning one; deleting
  // null does nothing.
  if (GetListFlag(OwnsProvider))
    delete Provider;
  Provider = nullptr;
}

void MListBox::SetProvider(MListBoxItemProvider* provider, bool owns)
{
  // Passing the present provider again does not delete it and only changes the ownership. Nothing
  // is measured or repainted here; that is left to a call of Actualise.
  if (provider != Provider && GetListFlag(OwnsProvider))
    delete Provider;
  Provider = provider;
  SetListFlag(OwnsProvider, owns);
}

// A provider's negative count reads as 0, so the loops and index checks below need no test of
// their own.
int MListBox::GetCount() const { return Provider ? std::max(Provider->GetCount(), 0) : 0; }

// A repaint is enough: GetItemRect reads the bar's position each time, so no row stores a place
// that would have to be updated.
void MListBox::OnScrollBarMove(MOnNotifyParams&) { Invalidate(); }

int MListBox::GetScrollPixels() const noexcept { return ScrollBar->GetScrollPosition(); }

int MListBox::MeasureContentHeight(MContent const& content)
{
  MDrawerUsingStyle<MDrawer> measure;
  measure.Control = this;
  MStyle* style = GetMainStyle();
  measure.Style = style ? &style->GetStyleForWindow(GetWindow()) : nullptr;
  measure.ControlState = GetControlState();
  MListContentStyle contentStyle(measure);
  return content.GetMinimalHeight(measure, contentStyle);
}

void MListBox::InitializeControl()
{
  MControl::InitializeControl();
  MoveStart = MoveCurrent = -1;
  Actualise();
}

// ---- Row height and layout -------------------------------------------------------------------------------------------

namespace
{
  // Null when the control has no main style; callers must test for it.
  MStyle* StyleOf(MControl& control)
  {
    MStyle* style = control.GetMainStyle();
    return style ? &style->GetStyleForWindow(control.GetWindow()) : nullptr;
  }
}

// Without a fixed height the tallest row sets the height of all rows; with one, the fixed value
// does, but no less than the font's line height. In both cases the style's own row height is a
// lower limit.
void MListBox::ActualiseItemHeight()
{
  MStyle* style = StyleOf(*this);
  if (FixedItemHeight < 1)
  {
    if (!Provider)
      ItemHeight = 0;
    else
    {
      Provider->UpdateProvider();
      MRectT<int> const& c = GetClientRect();
      // Edges are inclusive, so 0..199 is 200 pixels wide. Before the client area has a width the
      // rows are measured as if there were no limit.
      int const available = c.right - c.left > 0 ? c.right - c.left + 1 : INT_MAX;
      int const count = GetCount();
      int const current = GetCurrent();
      int height = 0;
      // Asks every row, so the cost grows with the list; a fixed item height avoids this pass.
      for (int i = 0; i < count; ++i)
      {
        MListBoxItem* item = Provider->GetItem(i);
        if (!item)
          continue;
        // Room for the box with a margin on both sides: a margin of 4 and a box of 13 take 21
        // pixels from the row's content.
        int const reserved = ItemChecks && item->HasCheckBox() ? 2 * CheckMargin + CheckSize : 0;
        height = std::max(height, item->GetItemHeight(*this, available - reserved, i == current ? 1 : 0));
      }
      ItemHeight = height;
    }
  }
  else
  {
    // The value is taken as pixels when the list says so, or when there is no style to convert
    // standard units.
    int const fixed = PixelItemHeight || !style ? FixedItemHeight : style->ConvertStandardY(FixedItemHeight);
    int font = 0;
    if (style)
      if (MFontProcessor* processor = style->GetFont(Font, this, GetControlState()).GetProcessor())
        font = processor->GetLineHeight();
    ItemHeight = std::max(fixed, font);
  }
  if (style)
  {
    ItemHeight = std::max(ItemHeight, style->ConvertStandardY(style->GetMetrics(MStyleMetrics::ListRowHeight)));
    CheckSize = style->ConvertStandardX(style->GetMetrics(MStyleMetrics::CheckBoxSize));
  }
}

// The order matters: the current row is settled first because row heights are measured with it,
// the row height and columns then give the total height, and the scroll range follows from that. A
// postponed EnsureVisible comes last, when the range it needs is known.
void MListBox::Actualise()
{
  if (!Provider)
  {
    ScrollBar->SetAll(0, 1, 0, 1, 0);
    ScrollBar->SetEnabled(0);
  }
  else
  {
    Provider->UpdateProvider();
    int const count = GetCount();
    int index = GetCurrent();
    if (index < 0)
      index = 0;
    // Looks forward only: with 5 rows, current row 3 and rows 3 and 4 disabled, the index runs to
    // 5 and is then set back to 4, the last row.
    if (GetListFlag(SkipDisabled))
      while (index < count && !(GetItemState(index) & MListItemState::EnabledBit))
        ++index;
    if (index >= count)
      index = count - 1;
    // An empty list arrives here with -1 and keeps 0 as its current index, though no such row
    // exists.
    if (index < 0)
      index = 0;
    // Written without an event: a correction made here does not queue OnSelChange.
    WriteCurrent(index);

    ActualiseItemHeight();
    MRectT<int> const& c = GetClientRect();
    int const clientWidth = std::max(c.right - c.left + 1, 0);
    int const clientHeight = std::max(c.bottom - c.top + 1, 0);
    if (GetListFlag(ComputeColumnCount))
    {
      if (count <= 1)
        ColumnCount = 1;
      else
      {
        MDrawerUsingStyle<MDrawer> measure;
        measure.Control = this;
        measure.Style = StyleOf(*this);
        measure.ControlState = GetControlState();
        MListContentStyle contentStyle(measure);
        int widest = 0;
        for (int i = 0; i < count; ++i)
          if (MListBoxItem* item = Provider->GetItem(i))
            widest = std::max(widest, item->GetContent(*this, item->GetState()).GetSize(measure, contentStyle).x);
        // Each column gets the widest content plus 20 pixels. A client width of 500 and a widest
        // row of 80 give 5 columns, limited to the number of rows and to at least 1.
        long long const columns = clientWidth / ((long long)widest + 20);
        ColumnCount = int(std::max<long long>(std::min<long long>(columns, count), 1));
      }
    }
    int const columns = GetColumns();
    // The division drops the remainder: 500 pixels in 3 columns give 166 each and leave 2 unused
    // at the right.
    ColumnWidth = clientWidth / columns;
    // Rounds up so that a partly filled last row counts: 10 items in 3 columns need (10 + 2) / 3 =
    // 4 rows.
    long long const rows = ((long long)count + columns - 1) / columns;
    int const total = ToInt(rows * ItemHeight);

    // A negative bar position stands for none: the last position remembered here is used instead,
    // if there is one.
    int taken = ScrollBar->Position;
    if (taken >= 0)
      m_rememberedScroll = taken;
    else if (m_rememberedScroll >= 0)
      taken = m_rememberedScroll;
    int const page = std::max(std::min(total, clientHeight), 1);
    // Keeps the last page full when the list has become shorter: with a total of 1000, a page of
    // 300 and an old position of 900, the result is 700.
    int const position = std::max(std::min(total - page, taken), 0);
    bool const scrolls = total > page;
    // SetAll would enable the bar by its own rule (a range one longer than the page); the list's rule decides.
    ScrollBar->Minimum = 0;
    // The maximum is the last pixel, not the total, so the furthest position is Maximum - PageSize
    // + 1, here 999 - 300 + 1 = 700. EnsureVisible counts the same way.
    ScrollBar->Maximum = total - 1;
    ScrollBar->PageSize = page;
    ScrollBar->Position = position;
    if (ScrollBar->HideWhenFull)
      ScrollBar->SetVisible(scrolls ? 1 : 0);
    else
      ScrollBar->SetEnabled(scrolls ? 1 : 0);
    ScrollBar->Invalidate();
  }
  if (Provider && GetListFlag(MultiSelect) && GetListFlag(KeepSelection))
  {
    int const count = GetCount();
    bool any = false;
    for (int i = 0; i < count && !any; ++i)
      any = (GetItemState(i) & MListItemState::SelectedBit) != 0;
    // When no row is selected the current one becomes so; the last argument keeps this silent.
    if (!any)
      SetSelected(GetCurrent(), 1, 0);
  }
  if (PendingVisible >= 0)
  {
    int const pending = PendingVisible;
    // Cleared before the call because EnsureVisible stores the row again while the row height is
    // still 0; clearing it afterwards would lose that request.
    PendingVisible = -1;
    EnsureVisible(pending);
  }
  Invalidate();
}

// ---- Geometry --------------------------------------------------------------------------------------------------------

MRectT<int> MListBox::GetItemRect(int index)
{
  if (!Provider || index < 0 || index >= GetCount())
    return MRectT<int>();
  // Items fill a row from left to right before the next one starts: index 7 in 3 columns is column
  // 1 of row 2. With rows of 20 pixels, a scroll position of 25 and a client top of 0, its
  // rectangle runs from 15 to 34.
  int const columns = GetColumns();
  int const column = columns >= 2 ? index % columns : 0;
  long long const row = columns >= 2 ? index / columns : index;
  MRectT<int> const& c = GetClientRect();
  long long const left = (long long)c.left + (long long)column * ColumnWidth;
  long long const top = (long long)c.top + row * ItemHeight - GetScrollPixels();
  return MRectT<int>(ToInt(left), ToInt(top), ToInt(left + ColumnWidth - 1), ToInt(top + ItemHeight - 1));
}

int MListBox::GetItemAtPos(MVector2DT<int> const& position)
{
  int const count = GetCount();
  if (count == 0 || ColumnWidth <= 0 || ItemHeight <= 0)
    return -1;
  MRectT<int> const& c = GetClientRect();
  int const columns = GetColumns();
  // A point in the strip right of the last column still counts as that column.
  long long const column = std::clamp<long long>(((long long)position.x - c.left) / ColumnWidth, 0, columns - 1);
  long long const row = ((long long)position.y - c.top + GetScrollPixels()) / ItemHeight;
  long long const index = row * columns + column;
  // The last row may have empty cells: with 10 items in 3 columns, row 3 column 2 gives 11, which
  // is no item.
  return index < 0 || index >= count ? -1 : int(index);
}

MRectT<int> MListBox::GetCheckRect(MRectT<int> const& r) const noexcept
{
  if (r.IsEmpty())
    return r;
  int const left = r.left + CheckMargin;
  // Centred by halves: a box of 13 in a row of 20 starts 10 - 6 = 4 pixels below the row's top and
  // ends at 16.
  int const top = r.top + ItemHeight / 2 - CheckSize / 2;
  return MRectT<int>(left, top, left + CheckSize - 1, top + CheckSize - 1);
}

void MListBox::EnsureVisible(int index)
{
  int const count = GetCount();
  if (!Provider || count == 0)
    return;
  index = std::clamp(index, 0, count - 1);
  if (ItemHeight <= 0)
  {
    PendingVisible = index;
    return;
  }
  int const columns = GetColumns();
  long long const row = columns >= 2 ? index / columns : index;
  long long const top = row * ItemHeight;
  long long const bottom = top + ItemHeight - 1;
  long long const p = GetScrollPixels();
  long long const g = ScrollBar->PageSize;
  // The page shows p .. p + g - 1: a row is visible when its last pixel is inside, and a row below the page scrolls
  // until its last pixel is the page's last.
  if (p <= top && p + g - 1 >= bottom)
  {
    Invalidate();
    return;
  }
  // A row above the page, or one taller than the page, is aligned at its top. Otherwise its last
  // pixel sets the position: row 7 of height 20 ends at 159, so a page of 100 moves to 60.
  long long wanted = (p > top || g < ItemHeight) ? top : bottom - g + 1;
  if (wanted < ScrollBar->Minimum)
    wanted = ScrollBar->Minimum;
  if (wanted + g - 1 > ScrollBar->Maximum)
    wanted = (long long)ScrollBar->Maximum - g + 1;
  int const position = ToInt(std::max<long long>(wanted, 0));
  if (position != ScrollBar->Position)
  {
    ScrollBar->Position = position;
    ScrollBar->Invalidate();
    // The handlers run at once here, whereas Actualise changes the position without calling them.
    ScrollBar->ExecuteOnChangeImmediately();
  }
  Invalidate();
}

void MListBox::InvalidateItem(int index)
{
  if (Provider)
    Invalidate(GetItemRect(index));
}

void MListBox::GetMinimalClientAreaSize(int& width, int& height)
{
  ActualiseItemHeight();
  // The width covers just the check boxes and their margins, for example 21 pixels per column with
  // a box of 13, so long texts do not widen the minimum.
  width = ToInt((2LL * CheckMargin + CheckSize) * GetColumns());
  height = ToInt((long long)MinVisibleRows * ItemHeight);
}

// ---- Painting ----------------------------------------------------------------------------------------------------

void MListBox::Paint(MDrawer& drawer)
{
  if (!Provider)
    return;
  Provider->UpdateProvider();
  if (ItemHeight <= 0)
    return;
  MRectT<int> const entry = drawer.GetClipRect();
  MRectT<int> const& client = GetClientRect();
  MRectT<int> const clip = Intersection(entry, client);
  if (!clip.IsEmpty())
    drawer.SetClipRect(clip);
  int const count = GetCount();
  int const columns = GetColumns();
  // Starts at the first row that reaches into the page, so rows scrolled out above cost nothing:
  // position 45 with rows of 20 gives row 2, which is index 6 in 3 columns.
  long long const first = (long long)(GetScrollPixels() / ItemHeight) * columns;
  for (long long index = first; index < count; ++index)
  {
    MRectT<int> r = GetItemRect(int(index));
    // Tops do not decrease as the index grows, so no later row can be visible. A row outside the
    // clip is merely skipped below, because one after it may still lie inside.
    if (r.top > client.bottom)
      break;
    // Cut from the clip found on entry, not from the one in force, which belongs to the row before
    // and would leave nothing to draw.
    MRectT<int> const visible = Intersection(Intersection(r, client), entry);
    if (visible.IsEmpty())
      continue;
    drawer.SetClipRect(visible);
    PaintItem(drawer, r, int(index));
  }
  drawer.SetClipRect(entry);
}

void MListBox::PaintItem(MDrawer& drawer, MRectT<int> r, int index)
{
  if (index < 0 || index >= GetCount())
    return;
  MListBoxItem* item = Provider->GetItem(index);
  if (!item)
    return;
  MListItemState::Set state = item->GetState();
  // In a single-selection list the current row is drawn as selected whatever its own flag says; in
  // a multi-selection list its own flag decides.
  if (!GetListFlag(MultiSelect) && index == GetCurrent())
    state = MListItemState::Set(state | MListItemState::SelectedBit);
  MControlState::Set look = GetControlState();
  if (!(state & MListItemState::EnabledBit))
    look &= ~MControlState::Enabled;
  // A row that paints itself ends the work here, before the drawer's state is changed, so there is
  // nothing to restore.
  if (item->Paint(*this, drawer, r, look, index))
    return;
  MControlState::Set const saved = drawer.GetControlState();
  drawer.SetControlState(look);
  MColor fill(0, 0, 0, 0);
  MColor frame(0, 0, 0, 0);
  // Colours given by the row replace the style's painting altogether, and one with alpha 0 is not
  // drawn; a row with neither colour visible therefore has no background.
  if (item->GetColors(*this, state, r, fill, frame))
  {
    if (fill.A != 0)
      drawer.FillRectangle(r, fill, MColorOp::AlphaBlend);
    if (frame.A != 0)
      drawer.Rectangle(r, frame, MColorOp::AlphaBlend);
  }
  else if (MStyle* style = StyleOf(*this))
    style->PaintControlItem(*this, drawer, r, state, index == GetCurrent());
  int left = r.left;
  if (ItemChecks && item->HasCheckBox())
  {
    // The same rectangle that GetCursor tests, so the pointer changes exactly over the painted
    // box.
    MRectT<int> const box = GetCheckRect(GetItemRect(index));
    if (MStyle* style = StyleOf(*this))
      style->PaintControlCheck(*this, drawer, state, box);
    // Content starts after the box and its margin: in a row at 0 with margin 4 and size 13, the
    // box covers 4..16 and the content begins at 20.
    left = box.right + CheckMargin;
  }
  MContent content = item->GetContent(*this, state);
  PaintItemContent(drawer, content, MRectT<int>(left, r.top, r.right, r.bottom), look, index);
  drawer.SetControlState(saved);
}

void MListBox::PaintItemContent(MDrawer& drawer, MContent& content, MRectT<int> r, MControlState::Set state, int)
{
  r.left += 2;
  r.right -= 2;
  MControlState::Set const saved = drawer.GetControlState();
  drawer.SetControlState(state);
  MListContentStyle style(drawer);
  // "left,center": left (1) and vertically centred.
  unsigned char const alignment = 1;
  content.Paint(drawer, style, r, &alignment, 255);
  drawer.SetControlState(saved);
}

int MListBox::GetCursor(MVector2DT<int> position, MCursor** cursor)
{
  if (ItemChecks)
  {
    int const index = GetItemAtPos(position);
    // An index of 0 or more implies a provider, because GetCount is 0 without one.
    if (index >= 0)
      if (MListBoxItem* item = Provider->GetItem(index); item && item->HasCheckBox())
      {
        MRectT<int> const box = GetCheckRect(GetItemRect(index));
        // Both ends belong to the box, as GetCheckRect returns its last pixel and not the one
        // after it.
        if (position.x >= box.left && position.x <= box.right && position.y >= box.top && position.y <= box.bottom)
          return item->IsEnabled() ? MStdCursor::Link : MStdCursor::No;
      }
  }
  return MControl::GetCursor(position, cursor);
}

// ---- Definition ----------------------------------------------------------------------------------------------------

void MListBox::LoadDefinition(MXmlItem& item)
{
  MListBoxBase::LoadDefinition(item);
  // An absent attribute leaves the flag as it was, so settings made before loading survive.
  auto flag = [&](MStringAndHashT<24> const& name, int bit) {
    if (item.HasAttribute(name))
      SetListFlag(bit, MDefinitionSwitch(item));
  };
  flag("multiselect", MultiSelect);
  flag("selectonmove", SelectOnMove);
  flag("itemmovable", ItemMovable);
  if (item.HasAttribute("columncount"))
    ColumnCount = std::clamp(item.GetAttribute().GetInt32(), 1, 1 << 16);
  if (item.HasAttribute("columnwidth"))
    ColumnWidth = item.GetAttribute().GetInt32();
  flag("computecolumncount", ComputeColumnCount);
  // Needs the provider to be set before the definition is loaded. An index outside the list is
  // ignored rather than clamped, and the selection is made without an event.
  if (item.HasAttribute("selected") && Provider)
  {
    int const index = item.GetAttribute().GetInt32();
    if (index >= 0 && index < GetCount())
      SetSelected(MTypeStorage<int, int>(index), 0);
  }
}
