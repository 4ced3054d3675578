// The splitter: sharing the space among columns and rows, laying out the cells, the bars' hit tests, painting,
// dragging and the saved sizes.

#include "gui/controls/MSplitter.h"

#include "data/xml/MXmlItem.h"
#include "gui/MDefinitionAttributes.h"
#include "gui/MDrawer.h"
#include "gui/MSystemEventParams.h"
#include "gui/controls/MStyle.h"
#include "kernel/text/MStringFormatter.h"

#include <algorithm>
#include <cmath>
#include <climits>

namespace
{
  /// A size as whole pixels, truncated; sizes beyond the int range (from a saved state) are limited first.
  int Pixels(double v) noexcept
  {
    // Only NaN differs from itself. Converting NaN or a value outside the int range to int is
    // undefined, so these cases must be handled before the cast.
    if (!(v == v))
      return 0;
    if (v >= 2147483647.0)
      return INT_MAX;
    if (v <= -2147483648.0)
      return INT_MIN;
    return int(v);
  }

  // Callers do their sums in long long and narrow them here, so an extreme size or margin ends at
  // the int limit instead of wrapping round.
  int Saturate(long long v) noexcept { return int(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

  MStringT<60> Key(char const* stem, int index)
  {
    // The index replaces {0}, so "row{0}" with 2 gives "row2". SaveState and LoadState must pass
    // the same stems, or saved sizes are not found again.
    return MStringT<60>::Format(MStringT<60>(stem)).arg(index).GetString();
  }
}

MSplitter::MSplitter(MControl& parent, MStringT<60> const& name, char frame) : MPanel(parent, name, frame)
{
  // Without a frame no background is drawn by default; a "background" attribute read in
  // LoadDefinition replaces this choice.
  if (!frame)
    ControlType = MControlType::Nobackground;
  SetFlag(Flag::MinimalSizeCoversChildren, false);
  SetFlag(Flag::HoverLook, true);
  SetFlag(HelpThroughFlag, true);
}

void MSplitter::SetCount(MVector2DT<int> const& count)
{
  int const columns = std::max(count.x, 0);
  int const rows = std::max(count.y, 0);
  // m_cells, Rows and Columns must keep matching dimensions, because the layout code indexes all
  // three with the same r and c without checking.
  m_cells.resize(std::size_t(rows));
  for (auto& row : m_cells)
    row.resize(std::size_t(columns));
  Rows.resize(std::size_t(rows));
  Columns.resize(std::size_t(columns));
  // The last bar has index columns - 2, as three columns have bars 0 and 1. A negative result
  // means no active bar, whether it is -1 or -2.
  ActiveColumnBar = std::min(ActiveColumnBar, columns - 2);
  ActiveRowBar = std::min(ActiveRowBar, rows - 2);
  Relayout();
}

void MSplitter::SetCell(MVector2DT<int> const& cell, MControl* control)
{
  // Cells outside the grid are ignored rather than written out of bounds.
  if (cell.x < 0 || cell.y < 0 || cell.x >= int(Columns.size()) || cell.y >= int(Rows.size()))
    return;
  m_cells[std::size_t(cell.y)][std::size_t(cell.x)].Control = control;
  // A null control empties the cell but leaves the sizes of its column and row as they are.
  if (!control)
    return;
  RowCol& column = Columns[std::size_t(cell.x)];
  // Only a column without a size takes the ratio, so the first control placed there decides the
  // weight and later ones, or sizes already laid out, are not overridden.
  if (column.Size <= 1e-10)
    column.Size = control->LayoutRatio.x;
  RowCol& row = Rows[std::size_t(cell.y)];
  if (row.Size <= 1e-10)
    row.Size = control->LayoutRatio.y;
}

MControl* MSplitter::GetCell(MVector2DT<int> const& cell) const noexcept
{
  if (cell.x < 0 || cell.y < 0 || cell.x >= int(Columns.size()) || cell.y >= int(Rows.size()))
    return nullptr;
  return m_cells[std::size_t(cell.y)][std::size_t(cell.x)].Control;
}

void MSplitter::Relayout()
{
  MControl& window = GetWindow();
  // Before the window is initialised there is nothing to lay out again, so SetCount can be called
  // while a definition is still being loaded.
  if (!window.GetFlag(Flag::WindowInitialized))
    return;
  if (IsTopLevel())
    FirstInitialize();
  else if (IsVisible())
  {
    Invalidate();
    InitializeAllControls();
  }
}

int MSplitter::GetColumnBarZone() const
{
  MStyle* style = GetMainStyle();
  int const bar = style ? style->GetMetrics(MStyleMetrics::SplitterColumnBar) : MStyleMetrics::Defaults[23];
  // A bar of 4 pixels with BarMargin 2 gives a zone of 8. Layout, hit test, painting and dragging
  // all use this zone and must agree on it.
  return Saturate((long long)bar + 2LL * BarMargin);
}

int MSplitter::GetRowBarZone() const
{
  MStyle* style = GetMainStyle();
  int const bar = style ? style->GetMetrics(MStyleMetrics::SplitterRowBar) : MStyleMetrics::Defaults[22];
  return Saturate((long long)bar + 2LL * BarMargin);
}

void MSplitter::ComputeMinimalSizes()
{
  // Column minima are reset first because they grow as a maximum across all rows; without the
  // reset a column could never shrink after its widest control was replaced.
  for (auto& column : Columns)
    column.MinimalSize = 1;
  for (std::size_t r = 0; r < m_cells.size(); ++r)
  {
    long long rowMinimum = 0;
    for (std::size_t c = 0; c < m_cells[r].size(); ++c)
    {
      Cell& cell = m_cells[r][c];
      if (cell.Control)
      {
        MVector2DT<int> const m = cell.Control->GetMinimalSize();
        MVector2DT<int> const b = cell.Control->GetEffectiveLayoutBorder();
        // The layout border counts on both sides: a control 50 wide with a border of 3 needs 56,
        // which makes its column's minimum at least 57.
        cell.MinimalWidth = Saturate((long long)m.x + 2LL * b.x);
        cell.MinimalHeight = Saturate((long long)m.y + 2LL * b.y);
      }
      else
        cell.MinimalWidth = cell.MinimalHeight = 1;
      rowMinimum = std::max<long long>(rowMinimum, cell.MinimalHeight);
      // Columns: one more than the largest cell.
      Columns[c].MinimalSize = std::max(Columns[c].MinimalSize, Saturate((long long)cell.MinimalWidth + 1));
    }
    // The extra pixel absorbs a fraction. DistributeSpace ignores a shortfall below one pixel, so
    // a repaired row can end just under its minimum and, once truncated, still hold its tallest
    // cell.
    Rows[r].MinimalSize = Saturate(rowMinimum + 1);
  }
}

void MSplitter::DistributeSpace(int space, std::vector<RowCol>& list)
{
  // With no room at all the sizes stay untouched, so the proportions survive until there is space
  // again.
  if (space < 1 || list.empty())
    return;
  double sum = 0;
  for (RowCol& r : list)
  {
    r.Size = std::max(r.Size, double(r.MinimalSize));
    sum += std::max(r.Size, 1.0);
  }
  if (sum != double(space))
    for (RowCol& r : list)
    {
      // Scaling keeps the proportions: sizes 100 and 200 with space 600 become 200 and 400,
      // provided neither was below its minimum.
      double scaled = r.Size * double(space) / sum;
      // Sizes near the double range (from a saved state) overflow in that order.
      if (!std::isfinite(scaled))
        scaled = r.Size * (double(space) / sum);
      // The lower limit of 1 keeps a record from vanishing, which also keeps the sum above zero in
      // the next call.
      r.Size = std::max(std::min(scaled, double(space)), 1.0);
    }
  // Whole pixels below or above each minimum.
  auto excess = [](RowCol const& r) { return (long long)std::trunc(r.Size - double(r.MinimalSize)); };
  long long deficit = 0, surplus = 0;
  for (RowCol const& r : list)
  {
    long long const d = excess(r);
    if (d < 0)
      deficit -= d;
    else
      surplus += d;
  }
  // When the surplus cannot cover the whole deficit nothing is repaired, and the proportional
  // sizes stand even though some are below their minimum.
  if (deficit <= 0 || surplus < deficit)
    return;
  // Surplus is taken in list order, not evenly. Sizes 40 and 160 with minima 40 and 10 scale to 20
  // and 80 in a space of 100; the deficit of 20 comes from the second, leaving 40 and 60.
  for (RowCol& r : list)
  {
    long long const d = excess(r);
    if (d < 0)
      r.Size = r.MinimalSize;
    else
    {
      long long const give = std::min(d, deficit);
      r.Size -= double(give);
      deficit -= give;
    }
  }
}

void MSplitter::InitializeControl()
{
  MControl::InitializeControl();
  int const columnZone = GetColumnBarZone();
  int const rowZone = GetRowBarZone();
  // The minima must be fresh before DistributeSpace runs, because it both raises sizes to them and
  // repairs against them.
  ComputeMinimalSizes();
  MRectT<int> const layout = GetClientRect();
  long long const width = (long long)layout.right - layout.left + 1;
  long long const height = (long long)layout.bottom - layout.top + 1;
  long long const columnBars = std::max<long long>((long long)Columns.size() - 1, 0);
  long long const rowBars = std::max<long long>((long long)Rows.size() - 1, 0);
  // Bars take their room first: 3 columns in a width of 316 with zones of 8 leave 300 pixels to
  // share.
  DistributeSpace(Saturate(width - columnBars * columnZone), Columns);
  DistributeSpace(Saturate(height - rowBars * rowZone), Rows);
  long long x = layout.left;
  for (std::size_t c = 0; c < Columns.size(); ++c)
  {
    // Edges are inclusive. A column of 100 starting at 0 ends at 99, and with a zone of 8 the next
    // starts at 108. Sizes are truncated exactly as in BarAt and Paint, so the bars fall into the
    // gaps.
    long long const right = x - 1 + Pixels(Columns[c].Size);
    long long y = layout.top;
    for (std::size_t r = 0; r < Rows.size(); ++r)
    {
      long long const bottom = y - 1 + Pixels(Rows[r].Size);
      if (MControl* control = m_cells[r][c].Control)
        control->LayoutItself(MRectT<int>(Saturate(x), Saturate(y), Saturate(right), Saturate(bottom)));
      y = bottom + rowZone + 1;
    }
    x = right + columnZone + 1;
  }
}

void MSplitter::GetMinimalClientAreaSize(int& w, int& h)
{
  ComputeMinimalSizes();
  // An empty grid gives minus one bar zone here, which the limit to 0 below removes.
  long long width = ((long long)Columns.size() - 1) * GetColumnBarZone();
  for (RowCol const& c : Columns)
    width += c.MinimalSize;
  long long height = ((long long)Rows.size() - 1) * GetRowBarZone();
  for (RowCol const& r : Rows)
    height += r.MinimalSize;
  w = Saturate(std::max<long long>(width, 0));
  h = Saturate(std::max<long long>(height, 0));
}

unsigned char MSplitter::DetectResizability()
{
  InitializeState();
  unsigned char result = 0;
  if (Rows.empty() || Columns.empty())
    return 0;
  for (auto const& row : m_cells)
    for (Cell const& cell : row)
      if (cell.Control && cell.Control->IsVisible())
      {
        // Bit 1 stands for width and bit 2 for height. One visible control with a positive ratio
        // is enough to set a bit, and hidden controls do not count.
        if (cell.Control->LayoutRatio.x > 0)
          result |= 1;
        if (cell.Control->LayoutRatio.y > 0)
          result |= 2;
      }
  return result;
}

namespace
{
  /// The first bar zone of `list` (all but the last record) holding `p`, walking from `origin`; −1 when none. The
  /// zone's start is returned in `start`.
  int BarAt(long long p, long long origin, int zone, std::vector<MSplitter::RowCol> const& list, long long& start)
  {
    long long position = origin;
    // The last record has no bar after it, and writing i + 1 < size() avoids the unsigned wrap
    // that size() - 1 would give for an empty list.
    for (std::size_t i = 0; i + 1 < list.size(); ++i)
    {
      long long const zoneStart = position + Pixels(list[i].Size);
      long long const zoneEnd = zoneStart + zone;
      // The zone is half open: after a first column of 100 with zone 8, points 100 to 107 hit bar
      // 0 and 108 belongs to the next column.
      if (p >= zoneStart && p < zoneEnd)
      {
        start = zoneStart;
        return int(i);
      }
      position = zoneEnd;
    }
    return -1;
  }
}

void MSplitter::GetSplitterIndices(int x, int y, int& column, int& row, char grab)
{
  column = row = -1;
  MRectT<int> const layout = GetClientRect();
  if (x < layout.left || x > layout.right || y < layout.top || y > layout.bottom)
    return;
  long long start = 0;
  // Column and row are looked up independently, so a point where two bars cross reports both and a
  // drag there moves both.
  column = BarAt(x, layout.left, GetColumnBarZone(), Columns, start);
  if (column >= 0 && grab)
    GrabOffsetX = Saturate(x - start);
  row = BarAt(y, layout.top, GetRowBarZone(), Rows, start);
  if (row >= 0 && grab)
    GrabOffsetY = Saturate(y - start);
}

void MSplitter::Paint(MDrawer& drawer)
{
  MStyle* base = GetMainStyle();
  if (!base)
    return;
  MStyle& style = base->GetStyleForWindow(GetWindow());
  MRectT<int> const layout = GetClientRect();
  int const columnZone = GetColumnBarZone();
  long long position = layout.left;
  for (std::size_t i = 0; i + 1 < Columns.size(); ++i)
  {
    long long const start = position + Pixels(Columns[i].Size);
    long long const end = start + columnZone;
    // Only the bar is painted, not its margins: a zone from 100 to 107 with BarMargin 2 is painted
    // from 102 to 105.
    style.PaintSplitter(*this, drawer,
                        MRectT<int>(Saturate(start + BarMargin), layout.top, Saturate(end - BarMargin - 1),
                                    layout.bottom),
                        MOrientation::Vertical, int(i) == ActiveColumnBar);
    position = end;
  }
  int const rowZone = GetRowBarZone();
  position = layout.top;
  for (std::size_t i = 0; i + 1 < Rows.size(); ++i)
  {
    long long const start = position + Pixels(Rows[i].Size);
    long long const end = start + rowZone;
    style.PaintSplitter(*this, drawer,
                        MRectT<int>(layout.left, Saturate(start + BarMargin), layout.right,
                                    Saturate(end - BarMargin - 1)),
                        MOrientation::Horizontal, int(i) == ActiveRowBar);
    position = end;
  }
}

void MSplitter::Drag(int position, int active, int grabOffset, int zone, int origin, std::vector<RowCol>& list)
{
  if (active < 0 || std::size_t(active) + 1 >= list.size())
    return;
  // Subtracting the grab offset keeps the bar under the pointer where it was caught. Pressed at
  // 103 on a bar zone starting at 100 and moved to 123, it asks for a first size of 120.
  long long wanted = (long long)position - grabOffset - origin;
  for (int k = 0; k < active; ++k)
    wanted -= Pixels(list[std::size_t(k)].Size + zone);
  RowCol& first = list[std::size_t(active)];
  RowCol& second = list[std::size_t(active) + 1];
  // Only the two neighbours of the bar change and their whole-pixel total is kept. With sizes 100
  // and 50, a wanted 120 gives 120 and 30, but a second minimum of 40 stops it at 110 and 40.
  long long const pair = Pixels(first.Size + second.Size);
  // The first record's minimum wins when both cannot be met.
  long long const size = std::max<long long>(std::min<long long>(wanted, pair - second.MinimalSize), first.MinimalSize);
  first.Size = double(size);
  second.Size = double(pair - size);
}

int MSplitter::Event(MSystemEventParams const& event)
{
  MVector2DT<int> const origin = GetAbsoluteOrigin();
  // Event positions are turned into coordinates relative to the control, which GetSplitterIndices
  // and Drag expect.
  int const x = Saturate((long long)event.Position.x - origin.x);
  int const y = Saturate((long long)event.Position.y - origin.y);
  switch (event.Kind)
  {
  case MSystemEventParams::LeftDown:
  {
    int column = -1, row = -1;
    // The grab argument of 1 records the offsets that later moves need.
    GetSplitterIndices(x, y, column, row, 1);
    if (column < 0 && row < 0)
      return 1;
    ActiveColumnBar = column;
    ActiveRowBar = row;
    Invalidate();
    return 1;
  }
  case MSystemEventParams::LeftUp:
    ActiveColumnBar = ActiveRowBar = -1;
    Invalidate();
    return 1;
  case 9:
  {
    if (!GetFlag(Flag::LeftPressed))
      return 1;
    MRectT<int> const layout = GetClientRect();
    // Both calls are made each time; Drag returns at once for a bar index of -1, so a plain column
    // drag leaves the rows alone.
    Drag(x, ActiveColumnBar, GrabOffsetX, GetColumnBarZone(), layout.left, Columns);
    Drag(y, ActiveRowBar, GrabOffsetY, GetRowBarZone(), layout.top, Rows);
    if (ActiveColumnBar >= 0 || ActiveRowBar >= 0)
      Relayout();
    return 1;
  }
  default:
    return MControl::Event(event);
  }
}

int MSplitter::GetCursor(MVector2DT<int> position, MCursor** cursor)
{
  // During a drag the active bars decide the cursor, so it stays the same when the pointer runs
  // ahead of the bar. Otherwise the hit test runs without grab and leaves the recorded offsets
  // alone.
  int column = ActiveColumnBar, row = ActiveRowBar;
  if (column < 0 && row < 0)
    GetSplitterIndices(position.x, position.y, column, row, 0);
  if (column >= 0 && row >= 0)
    return MStdCursor::Size;
  if (column >= 0)
    return MStdCursor::Arrowlr;
  if (row >= 0)
    return MStdCursor::Arrowud;
  return MControl::GetCursor(position, cursor);
}

void MSplitter::LoadDefinition(MXmlItem& item)
{
  MControl::LoadDefinition(item);
  if (item.HasAttribute("background"))
    ControlType = MDefinitionSwitch(item) ? MControlType::Control : MControlType::Nobackground;
  int columns = 1, rows = 1;
  if (item.HasAttribute("columns"))
    columns = item.GetAttribute().GetInt32();
  if (item.HasAttribute("rows"))
    rows = item.GetAttribute().GetInt32();
  SetCount(MVector2DT<int>(columns, rows));
  // Without columns the index arithmetic below would divide by zero.
  if (columns < 1)
    return;
  int const count = GetCount().x * GetCount().y;
  // Children fill the grid row by row: with 3 columns, child 4 goes to column 1, row 1. Children
  // beyond the last cell get none.
  for (int i = 0; i < GetChildCount() && i < count; ++i)
    SetCell(MVector2DT<int>(i % columns, i / columns), &GetChild(i));
}

bool MSplitter::SaveState(MXmlItem& item)
{
  MControl::SaveState(item);
  for (std::size_t i = 0; i < Rows.size(); ++i)
    item.SetAttribute(MStringAndHashT<24>(Key("row{0}", int(i))), MVariant(Rows[i].Size));
  for (std::size_t i = 0; i < Columns.size(); ++i)
    item.SetAttribute(MStringAndHashT<24>(Key("columns{0}", int(i))), MVariant(Columns[i].Size));
  return true;
}

void MSplitter::LoadState(MXmlItem& item)
{
  MControl::LoadState(item);
  // Sizes that are not finite are ignored: they could not be laid out as pixels.
  auto load = [&item](char const* stem, std::vector<RowCol>& list) {
    // Only records of the present grid are looked up, so the count must be set before the state is
    // loaded; a missing attribute leaves its size unchanged.
    for (std::size_t i = 0; i < list.size(); ++i)
      if (item.HasAttribute(MStringAndHashT<24>(Key(stem, int(i)))))
      {
        double const v = item.GetAttribute().GetDouble();
        if (std::isfinite(v))
          list[i].Size = v;
      }
  };
  load("row{0}", Rows);
  load("columns{0}", Columns);
}
