/*
 * Measures and places the children of a control for a family of layouts: strips along one side,
 * rows or columns that fill an area, a grid, an overlay, reserved borders and a frame with
 * corners. Measuring runs through GetSizeOrMinSize, which folds child sizes into the caller's
 * accumulators fw, fh, cw, ch and the slacks sl, st, sr, sb. Placing runs through ExecuteLayout,
 * which takes a rectangle with inclusive edges, hands parts of it to children by LayoutItself and
 * returns what is left. Plastic children's sizes and the grid's row records are stored between
 * steps, so the order of the steps matters.
 */
#include "gui/MLayout.h"

#include "gui/MControl.h"
#include "gui/controls/MStyle.h"
#include "data/xml/MXmlItem.h"
#include "kernel/system/MException.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

namespace
{
  // Sizes and borders may come from definitions: twice a border added to a size saturates instead of wrapping.
  int Plus2(int size, int border) noexcept
  {
    long long v = static_cast<long long>(size) + 2LL * border;
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
  }
}

// The outer width is the larger of minimal and effective width plus the border on both sides:
// minimal 80, effective 100 and border 4 give 108. A plastic child counts with its minimal width
// alone (88 here), so code that wants another plastic width has to write it into the minimal size
// first.
int MLayout::CurrentSizeComputer::GetW(MControl& c)
{
  int const bx = c.GetEffectiveLayoutBorder().x;
  if (c.GetFlag(MControl::Flag::Plastic))
    return Plus2(c.GetMinimalSize().x, bx);
  return Plus2(std::max(c.GetMinimalSize().x, c.GetEffectiveSize().x), bx);
}

int MLayout::CurrentSizeComputer::GetH(MControl& c)
{
  int const by = c.GetEffectiveLayoutBorder().y;
  // A collapsed child drops its minimal height, since that height would otherwise keep the room of
  // the expanded child occupied. Its effective height then decides alone, and for a collapsed
  // plastic child only the border remains.
  int const minimal = c.IsCollapsed() ? 0 : c.GetMinimalSize().y;
  if (c.GetFlag(MControl::Flag::Plastic))
    return Plus2(minimal, by);
  return Plus2(std::max(c.GetEffectiveSize().y, minimal), by);
}

// A child without a ratio on this axis is not resized by the layout, so its present width counts
// as a lower bound beside the minimal one. A child with a ratio can shrink and counts with its
// minimal width only. With size 120 and minimal 80 the first gives 120 and the second 80, each
// plus the border.
int MLayout::MinimalSizeComputer::GetW(MControl& c)
{
  int const bx = c.GetEffectiveLayoutBorder().x;
  if (c.IsCollapsed())
    return Plus2(c.GetCollapsedSize().x, bx);
  if (c.LayoutRatio.x == 0 && !c.GetFlag(MControl::Flag::Plastic))
    return Plus2(std::max(c.GetMinimalSize().x, c.GetSize().x), bx);
  return Plus2(c.GetMinimalSize().x, bx);
}

int MLayout::MinimalSizeComputer::GetH(MControl& c)
{
  int const by = c.GetEffectiveLayoutBorder().y;
  if (c.IsCollapsed())
    return Plus2(c.GetCollapsedSize().y, by);
  if (c.LayoutRatio.y == 0 && !c.GetFlag(MControl::Flag::Plastic))
    return Plus2(std::max(c.GetMinimalSize().y, c.GetSize().y), by);
  return Plus2(c.GetMinimalSize().y, by);
}

// The style of the first child stands for the whole layout, so a layout without children has no
// spacing at all. LayoutSpace is an offset to the metric and may be negative; the sum stops at 0,
// so a metric of 6 with an offset of -10 gives 0 and children do not overlap.
int MLayout::GetSpacing() const noexcept
{
  if (m_controls.empty())
    return 0;
  MStyle* style = m_controls.front()->GetMainStyle();
  long long const m = style ? style->GetMetrics(MStyleMetrics::DefLayoutSpace) : MStyleMetrics::Defaults[4];
  long long const s = m + LayoutSpace;
  return s < 0 ? 0 : s > INT_MAX ? INT_MAX : int(s);
}

namespace
{
  int Clamp(long long v) noexcept { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v); }

  // A definition value of a 32-bit attribute when the item has it.
  void ReadInt(MXmlItem& item, char const* name, int& field)
  {
    // GetAttribute takes no name here and goes with the HasAttribute call just before it, so
    // nothing may come between the two. Without the attribute the field keeps its former value,
    // which makes the member's initial value the default.
    if (item.HasAttribute(MStringAndHashT<24>(name)))
      field = item.GetAttribute().GetInt32();
  }

  // The length of a plastic child along the vertical axis for the outer width `cross` (vertical), or along the
  // horizontal axis for the outer height `cross`.
  int PlasticLength(MControl& child, bool vertical, int cross)
  {
    // The outer measure is turned into a client measure, the child answers with the client length
    // it needs for that, and the style turns this back into an outer length. Without a style,
    // outer and client measures are taken as equal. The layout border is not part of either, so a
    // caller that has one must take it off before the call.
    MStyle* style = child.GetMainStyle();
    char const across = vertical ? 0 : 1;
    int client = style ? style->GetClientSizeFromSize(child, across, cross) : cross;
    int const length = child.GetPlasticClientSize(vertical ? 0 : 1, client);
    return style ? style->GetSizeFromClientSize(child, char(1 - across), length) : length;
  }

  // A collapsed child gives up its share in a column, where collapsing reduces its height, and is
  // then laid out with its collapsed height. In a row it keeps its share, because the collapsed
  // state is not asked there.
  bool IsRatioChild(MControl& c, bool vertical) noexcept
  {
    return vertical ? c.LayoutRatio.y != 0 && !c.IsCollapsed() : c.LayoutRatio.x != 0;
  }

  int Ratio(MControl& c, bool vertical) noexcept { return vertical ? c.LayoutRatio.y : c.LayoutRatio.x; }

  int Length(MControl& c, bool vertical, MLayout::SizeComputer& computer)
  {
    return vertical ? computer.GetH(c) : computer.GetW(c);
  }

  // The check has to run before the switch in ExecuteLayout, whose default branch would treat an
  // invalid side as the bottom.
  void CheckSide(MSide::Enum side)
  {
    if (side < MSide::Left || side > MSide::Bottom)
      throw MException(MStringT<60>(), MStringT<60>("Invalid side-layout direction."), 0);
  }
}

void MLayout::LoadDefinition(MXmlItem& item)
{
  ReadInt(item, "layoutspace", LayoutSpace);
  ReadInt(item, "deflayoutborderx", DefaultLayoutBorderX);
  ReadInt(item, "deflayoutbordery", DefaultLayoutBorderY);
}

void MLayoutSideBase::LoadControlDefinition(MControl& child, MXmlItem& item)
{
  // LayoutValue is extra room after this child, on top of the layout's spacing. The grid keeps its
  // packed spans in the same field, so the value has a meaning only together with the layout that
  // the child is in.
  ReadInt(item, "space", child.LayoutValue);
}

int MLayoutSideBase::LargestVisible(bool width, SizeComputer& computer)
{
  int largest = -1;
  // The flag lets the first visible child replace the start value even when its size is below -1.
  // INT_MIN then means that no child is visible, which the callers must tell apart from visible
  // children of size 0.
  bool any = false;
  for (int i = 0; i < GetCount(); ++i)
  {
    MControl& c = GetControl(i);
    if (!c.IsVisible())
      continue;
    int const v = width ? computer.GetW(c) : computer.GetH(c);
    largest = any ? std::max(largest, v) : v;
    any = true;
  }
  return any ? largest : INT_MIN;
}

// Sums the lengths along the axis, with one spacing added per visible child, the last one
// included. Lengths 20, 30 and 40 with spacing 5 therefore give Fixed = 105 although only 100 are
// needed, and the users of the sum take one spacing off again. It also has a side effect: plastic
// children are measured for the width or height `cross` and keep the result as their size, so it
// must run before AccomplishLayout.
MLayoutSideBase::Totals MLayoutSideBase::CalculateLayoutTotalSize(bool vertical, int cross, SizeComputer& computer)
{
  Totals t;
  long long const s = GetSpacing();
  for (int i = 0; i < GetCount(); ++i)
  {
    MControl& c = GetControl(i);
    if (!c.IsVisible())
      continue;
    ++t.Visible;
    MVector2DT<int> const border = c.GetEffectiveLayoutBorder();
    int const ratio = Ratio(c, vertical);
    if (c.GetFlag(MControl::Flag::Plastic))
    {
      int const length = PlasticLength(c, vertical, Clamp(static_cast<long long>(cross) -
                                                          2LL * (vertical ? border.x : border.y)));
      MVector2DT<int> size = c.GetSize();
      (vertical ? size.y : size.x) = length;
      // AccomplishLayout gives a plastic child without a ratio the length it reads from GetSize,
      // so the length measured for this cross size must be stored by then.
      c.StoreSize(size);
      (ratio != 0 ? t.PlasticRatio : t.PlasticFixed) += length;
      t.Ratios += ratio;
    }
    else if (IsRatioChild(c, vertical))
      t.Ratios += ratio;
    else
      t.Fixed += Length(c, vertical, computer);
    t.Fixed += s + c.LayoutValue;
  }
  return t;
}

// Finds the smallest extent at which each ratio child still gets its own length from its share.
// Lengths 30 and 50 with ratios 1 and 2 ask for 30 * 3 / 1 = 90 and 50 * 3 / 2 = 75, so 90 are
// needed, and the shares are then 30 and 60. Plastic children are passed over here, as their
// lengths are already in the totals.
int MLayoutSideBase::DistributeRatio(bool vertical, long long fixed, long long ratios, SizeComputer& computer)
{
  long long need = 0;
  if (ratios >= 1)
    for (int i = 0; i < GetCount(); ++i)
    {
      MControl& c = GetControl(i);
      int const ratio = Ratio(c, vertical);
      if (!c.IsVisible() || c.GetFlag(MControl::Flag::Plastic) || ratio <= 0 || (vertical && c.IsCollapsed()))
        continue;
      // A 32-bit length times a sum of 32-bit ratios fits in 64 bits as long as fewer than 2^31 children add up.
      need = std::max(need, static_cast<long long>(Length(c, vertical, computer)) * ratios / ratio);
    }
  // `fixed` holds one spacing more than there are gaps between the children, so one is removed.
  // The floor at 0 covers the case without visible children, where only the subtraction would
  // remain.
  return Clamp(std::max(0LL, fixed - GetSpacing() + need));
}

// Places the visible children one after another along the axis; across it each gets the full
// breadth of `r`. `fixed` and `ratios` must come from CalculateLayoutTotalSize for the same axis
// and the same visibility of the children, otherwise the shares do not add up to the extent.
void MLayoutSideBase::AccomplishLayout(bool vertical, MRectT<int> const& r, long long fixed, long long ratios)
{
  int visible = 0;
  MControl* only = nullptr;
  for (int i = 0; i < GetCount(); ++i)
    if (GetControl(i).IsVisible())
    {
      ++visible;
      only = &GetControl(i);
    }
  if (visible == 0)
    return;
  // A lone visible child fills the rectangle whatever its ratio, size or maximum, so none of the
  // rules below apply to it.
  if (visible == 1)
  {
    only->LayoutItself(r);
    return;
  }
  // One visible child with flag 18 or 19 changes the room that is shared out: it starts from the
  // whole extent less one spacing instead of the extent less the fixed lengths. With extent 200,
  // spacing 5 and fixed 85, that is 195 instead of 120.
  bool keep = false;
  for (int i = 0; i < GetCount(); ++i)
    keep = keep || (GetControl(i).IsVisible() && (GetControl(i).GetFlag(18) || GetControl(i).GetFlag(19)));
  long long const s = GetSpacing();
  long long const nearEdge = vertical ? r.top : r.left;
  long long const farEdge = vertical ? r.bottom : r.right;
  // Edges are inclusive, so 0 to 99 is an extent of 100. The same + 1 and - 1 return wherever a
  // position is turned into a length or back.
  long long const extent = farEdge - nearEdge + 1;
  long long available = std::max(0LL, keep ? extent - s : extent - (fixed - s));
  long long p = Reversed ? farEdge : nearEdge;
  int const n = GetCount();
  for (int k = 0; k < n; ++k)
  {
    // Reversed starts with the last child at the far edge and walks back, so the children keep
    // their order on screen. What changes is where unused room ends up: at the near edge instead
    // of the far one.
    int const i = Reversed ? n - 1 - k : k;
    MControl& c = GetControl(i);
    if (!c.IsVisible())
      continue;
    MVector2DT<int> const border = c.GetEffectiveLayoutBorder();
    int const ratio = Ratio(c, vertical);
    long long length = 0;
    bool shares = false;
    MVector2DT<int> const minimal = c.GetMinimalSize();
    // Such a child keeps the proportion of its minimal size and takes the largest width that fits
    // both the room and the height. With minimal 40 x 20, 100 of room and a height of 30 the width
    // is min(100 * 20, 30 * 40) / 20 = 60. The tests above 0 also keep the division valid.
    if (!vertical && (c.GetFlag(18) || c.GetFlag(19)) && minimal.x > 0 && minimal.y > 0)
    {
      long long g = available;
      // The children with a higher index must still get their minimal widths, so these are set
      // aside before the proportional width is chosen.
      for (int j = i + 1; j < n; ++j)
        g -= GetControl(j).GetMinimalSize().x;
      long long const height = static_cast<long long>(r.bottom) - r.top - 2LL * border.y + 1;
      length = std::min(g * minimal.y, height * minimal.x) / minimal.y;
      shares = true;
    }
    else if (!vertical && i == 0 && c.GetFlag(MControl::Flag::PartOfParent))
    {
      // In a reversed row child 0 comes last, so the distance from the current position to the
      // left edge is the room that is still free, and the child takes all of it.
      length = p - r.left + 1;
      shares = ratio != 0;
    }
    else if (IsRatioChild(c, vertical))
    {
      // The share is taken from the room and the ratios that are still open, not from the original
      // totals. For 100 and three ratios of 1 this gives 33, then 67 / 2 = 33, then 34, so
      // rounding loses no pixel.
      length = ratios != 0 ? static_cast<long long>(ratio) * available / ratios : 0;
      bool const resizable = c.GetFlag2(vertical ? MControl::Flag2::ResizableY : MControl::Flag2::ResizableX);
      // A resizable child is limited by its maximal size, any other by its minimal size, so the
      // latter does not grow beyond it although it has a ratio. INT_MAX stands for no limit and
      // must not go through the style's conversion.
      int const m = resizable ? (vertical ? c.MaximalSize.y : c.MaximalSize.x) : (vertical ? minimal.y : minimal.x);
      if (m != INT_MAX)
      {
        MStyle* style = c.GetMainStyle();
        int const cap = style ? (vertical ? style->ConvertStandardY(m) : style->ConvertStandardX(m)) : m;
        length = std::min(length, static_cast<long long>(cap));
      }
      shares = true;
    }
    else
    {
      MVector2DT<int> const size = c.GetSize();
      // A child without a share keeps its own length. Collapsed in a column it takes its collapsed
      // height; collapsed in a row it keeps at least its normal width. The border is added on both
      // sides, because the place handed to the child includes it.
      MVector2DT<int> const collapsed = c.GetCollapsedSize();
      length = vertical ? (c.IsCollapsed() ? collapsed.y : size.y) + 2LL * border.y
                        : (c.IsCollapsed() ? std::max(size.x, collapsed.x) : size.x) + 2LL * border.x;
    }
    if (shares)
    {
      // Both sums shrink with the child just placed, so what a limited child leaves over goes to
      // the ones after it. With 100 of room, two ratios of 1 and the first child limited to 20,
      // the second gets 80.
      available -= length;
      ratios -= ratio;
    }
    long long const start = Reversed ? p - length + 1 : p;
    long long const end = Reversed ? p : p + length - 1;
    MRectT<int> place = r;
    (vertical ? place.top : place.left) = Clamp(start);
    (vertical ? place.bottom : place.right) = Clamp(end);
    c.LayoutItself(place);
    // The next child starts one past this one, after the spacing and this child's own extra room.
    // From p = 0 with length 50, spacing 5 and LayoutValue 2, the child covers 0 to 49 and the
    // next begins at 57.
    p = Reversed ? start - 1 - s - c.LayoutValue : end + 1 + s + c.LayoutValue;
  }
}

// The owner's layout list takes ownership and the caller gets only a reference, which is good as
// long as the list keeps the layout. The reference is taken before the move, since the unique_ptr
// is empty afterwards. Until the move it also frees the layout if the list cannot grow.
MLayoutSide& MLayoutSide::Create(MControl& owner, MSide::Enum side)
{
  auto layout = std::unique_ptr<MLayoutSide>(new MLayoutSide(owner, side));
  MLayoutSide& made = *layout;
  owner.GetLayouts().push_back(std::move(layout));
  return made;
}

template <MSide::Enum S>
MLayoutSideOf<S>& MLayoutSideOf<S>::Create(MControl& owner)
{
  auto layout = std::unique_ptr<MLayoutSideOf>(new MLayoutSideOf(owner));
  MLayoutSideOf& made = *layout;
  owner.GetLayouts().push_back(std::move(layout));
  return made;
}
// The body of Create is in this source file, so the sides must be instantiated here for other
// sources to link against them.
template class MLayoutSideOf<MSide::Left>;
template class MLayoutSideOf<MSide::Right>;
template class MLayoutSideOf<MSide::Top>;
template class MLayoutSideOf<MSide::Bottom>;

MRectT<int> MLayoutSide::ExecuteLayout(MControl&, MRectT<int> const& r)
{
  if (GetCount() == 0)
    return r;
  CheckSide(m_side);
  bool const column = Vertical();
  // The breadth of a strip with a single plastic child follows from the strip's length, for
  // example its width from the height of `r`. It is written into the minimal size because
  // CurrentSizeComputer reads nothing else for plastic children, and so it must happen before
  // LargestVisible is called.
  if (GetCount() == 1)
  {
    MControl& c = GetControl(0);
    if (c.GetFlag(MControl::Flag::Plastic) && c.IsVisible())
    {
      MVector2DT<int> minimal = c.GetMinimalSize();
      if (column)
        minimal.x = PlasticLength(c, false, Clamp(static_cast<long long>(r.bottom) - r.top + 1));
      else
        minimal.y = PlasticLength(c, true, Clamp(static_cast<long long>(r.right) - r.left + 1));
      c.SetMinimalSize(minimal);
    }
  }
  CurrentSizeComputer computer;
  int const w = LargestVisible(column, computer);
  // Without a visible child the strip vanishes together with its spacing, and the rectangle goes
  // on unchanged.
  if (w == INT_MIN)
    return r;
  Totals const t = CalculateLayoutTotalSize(column, w, computer);
  if (w <= 0)
    return r;
  long long const s = GetSpacing();
  MRectT<int> strip = r;
  MRectT<int> rest = r;
  // The strip takes w pixels at its side and the rest begins after the spacing. For the left side
  // with r.left = 0, w = 50 and s = 5, the strip is 0 to 49 and the rest starts at 55.
  switch (m_side)
  {
  case MSide::Left:
    strip.right = Clamp(static_cast<long long>(r.left) + w - 1);
    rest.left = Clamp(static_cast<long long>(r.left) + w + s);
    break;
  case MSide::Right:
    strip.left = Clamp(static_cast<long long>(r.right) - w + 1);
    rest.right = Clamp(static_cast<long long>(r.right) - w - s);
    break;
  case MSide::Top:
    strip.bottom = Clamp(static_cast<long long>(r.top) + w - 1);
    rest.top = Clamp(static_cast<long long>(r.top) + w + s);
    break;
  default:
    strip.top = Clamp(static_cast<long long>(r.bottom) - w + 1);
    rest.bottom = Clamp(static_cast<long long>(r.bottom) - w - s);
    break;
  }
  // Plastic children with a ratio are left out of the fixed part, since AccomplishLayout gives
  // them a share of the free room; counting their length here too would take that room twice.
  AccomplishLayout(column, strip, t.Fixed + t.PlasticFixed, t.Ratios);
  return rest;
}

// The strip adds its breadth and spacing to the frame (fw or fh), takes the same amount off the
// client extent collected so far, and raises the client extent along the strip to what its
// children need. Without a visible child, or with a breadth of 0 or less, the accumulators stay as
// they are.
void MLayoutSide::GetSizeOrMinSize(MControl&, int& fw, int& fh, int& cw, int& ch, int& sl, int& st, int& sr,
                                   int& sb, SizeComputer& computer)
{
  if (GetCount() == 0)
    return;
  CheckSide(m_side);
  bool const column = Vertical();
  int const w = LargestVisible(column, computer);
  if (w == INT_MIN)
    return;
  Totals const t = CalculateLayoutTotalSize(column, w, computer);
  if (w <= 0)
    return;
  long long const f = DistributeRatio(column, t.Fixed + t.PlasticFixed, t.Ratios, computer);
  long long const taken = static_cast<long long>(w) + GetSpacing();
  long long const s = GetSpacing();
  if (column)
  {
    fw = Clamp(fw + taken);
    // If the client extent is smaller than what the strip takes, the shortfall becomes slack, at
    // most one spacing. With w = 50, s = 5 and cw = 52, lowered is -3, so the slack is 3 and cw
    // becomes 0; with cw = 0 the slack is the full 5. It has to be worked out before cw is
    // overwritten.
    long long const lowered = cw - taken;
    (m_side == MSide::Left ? sl : sr) = Clamp(std::max(0LL, std::min(s, -lowered)));
    st = sb = 0;
    cw = Clamp(std::max(0LL, lowered));
    ch = Clamp(std::max(static_cast<long long>(ch), f));
  }
  else
  {
    fh = Clamp(fh + taken);
    long long const lowered = ch - taken;
    sl = sr = 0;
    (m_side == MSide::Top ? st : sb) = Clamp(std::max(0LL, std::min(s, -lowered)));
    ch = Clamp(std::max(0LL, lowered));
    cw = Clamp(std::max(static_cast<long long>(cw), f));
  }
}

void MLayoutSide::GetMinSize(MControl& control, int& fw, int& fh, int& cw, int& ch, int& sl, int& st, int& sr,
                             int& sb)
{
  // The same preparation of a lone plastic child as in ExecuteLayout, but while measuring there is
  // no rectangle yet. The control's minimal client size, converted by its style, takes its place;
  // ExecuteLayout later overwrites the result with one for the real extent.
  if (GetCount() == 1)
  {
    MControl& c = GetControl(0);
    if (c.GetFlag(MControl::Flag::Plastic) && c.IsVisible())
    {
      MStyle* style = control.GetMainStyle();
      MVector2DT<int> minimal = c.GetMinimalSize();
      if (Vertical())
        minimal.x = PlasticLength(c, false, style ? style->ConvertStandardY(control.MinClientSizeY)
                                                  : control.MinClientSizeY);
      else
        minimal.y = PlasticLength(c, true, style ? style->ConvertStandardX(control.MinClientSizeX)
                                                 : control.MinClientSizeX);
      c.SetMinimalSize(minimal);
    }
  }
  MinimalSizeComputer computer;
  GetSizeOrMinSize(control, fw, fh, cw, ch, sl, st, sr, sb, computer);
}

// Bit 1 stands for the width and bit 2 for the height. A strip can pass on a change only along its
// own axis, so a column answers 2 or 0 and a row 1 or 0, and the first child that qualifies
// settles it.
unsigned char MLayoutSide::DetectResizability()
{
  bool const column = Vertical();
  for (int i = 0; i < GetCount(); ++i)
  {
    MControl& c = GetControl(i);
    if (!c.IsVisible())
      continue;
    if (column && c.LayoutRatio.y > 0 && (c.DetectResizability() & 2))
      return 2;
    if (!column && c.LayoutRatio.x > 0 && (c.DetectResizability() & 1))
      return 1;
  }
  return 0;
}

MLayoutClient& MLayoutClient::Create(MControl& owner, bool vertical)
{
  auto layout = std::unique_ptr<MLayoutClient>(new MLayoutClient(owner, vertical));
  MLayoutClient& made = *layout;
  owner.GetLayouts().push_back(std::move(layout));
  return made;
}

template <bool V>
MLayoutClientOf<V>& MLayoutClientOf<V>::Create(MControl& owner)
{
  auto layout = std::unique_ptr<MLayoutClientOf>(new MLayoutClientOf(owner));
  MLayoutClientOf& made = *layout;
  owner.GetLayouts().push_back(std::move(layout));
  return made;
}
template class MLayoutClientOf<true>;
template class MLayoutClientOf<false>;

// The direction flips as soon as no visible child is expanded, which includes a layout with no
// visible children. Measuring and placing both ask here, so a child that collapses between the two
// can turn the direction and make the measured sizes stale.
bool MLayoutClient::IsVertical() const noexcept
{
  bool vertical = Orientation == 1;
  if (FlipWhenCollapsed)
  {
    bool expanded = false;
    for (int i = 0; i < GetCount(); ++i)
      expanded = expanded || (GetControl(i).IsVisible() && !GetControl(i).IsCollapsed());
    if (!expanded)
      vertical = !vertical;
  }
  return vertical;
}

MRectT<int> MLayoutClient::ExecuteLayout(MControl&, MRectT<int> const& r)
{
  // This layout uses up whatever it is given, so it returns an empty rectangle even when nothing
  // was placed. With inclusive edges, 0 to -1 is an extent of 0.
  MRectT<int> const none(0, 0, -1, -1);
  if (GetCount() == 0)
    return none;
  bool const vertical = IsVertical();
  CurrentSizeComputer computer;
  // The children fill the full breadth of `r`, so plastic ones are measured for that breadth and
  // not for the largest child, as MLayoutSide does with its strip.
  long long const cross = vertical ? static_cast<long long>(r.right) - r.left + 1
                                   : static_cast<long long>(r.bottom) - r.top + 1;
  Totals const t = CalculateLayoutTotalSize(vertical, Clamp(cross), computer);
  if (t.Visible > 0)
    AccomplishLayout(vertical, r, t.Fixed + t.PlasticFixed, t.Ratios);
  return none;
}

void MLayoutClient::GetSizeOrMinSize(MControl&, int& fw, int& fh, int& cw, int& ch, int& sl, int& st, int& sr,
                                     int& sb, SizeComputer& computer)
{
  if (GetCount() == 0)
    return;
  bool const vertical = IsVertical();
  int const w = LargestVisible(vertical, computer);
  if (w != INT_MIN)
  {
    Totals const t = CalculateLayoutTotalSize(vertical, w, computer);
    // PlasticRatio is included here, unlike in ExecuteLayout. DistributeRatio passes over plastic
    // children, so without this term the measured extent would have no room for plastic children
    // that have a ratio.
    long long const f =
        DistributeRatio(vertical, t.Fixed + t.PlasticRatio + t.PlasticFixed, t.Ratios, computer);
    long long const taken = static_cast<long long>(w) + GetSpacing();
    if (vertical)
    {
      fw = Clamp(fw + taken);
      cw = Clamp(std::max(0LL, cw - taken));
      ch = Clamp(std::max(static_cast<long long>(ch), f));
    }
    else
    {
      fh = Clamp(fh + taken);
      ch = Clamp(std::max(0LL, ch - taken));
      cw = Clamp(std::max(static_cast<long long>(cw), f));
    }
  }
  // The client area has no neighbour to share a gap with, so all slacks are cleared, also when no
  // child is visible. A layout without children returns earlier and leaves them alone.
  sl = st = sr = sb = 0;
}

unsigned char MLayoutClient::DetectResizability()
{
  unsigned char bits = 0;
  for (int i = 0; i < GetCount(); ++i)
  {
    MControl& c = GetControl(i);
    if (!c.IsVisible())
      continue;
    unsigned char const own = c.DetectResizability();
    if (c.LayoutRatio.x > 0)
      bits |= own & 1;
    if (c.LayoutRatio.y > 0)
      bits |= own & 2;
  }
  return bits;
}

// ---- Grid -----------------------------------------------------------------------------------------------------------

namespace
{
  int ClampTo(long long v, int low, int high) noexcept { return v < low ? low : v > high ? high : int(v); }
  // These two helpers give the outer size at which a child stands now. A collapsed child keeps at
  // least its normal width, so that its column does not jump, while its height switches to the
  // collapsed one.
  long long EffectiveWidth(MControl& c) noexcept
  {
    MVector2DT<int> const size = c.GetSize();
    return (c.IsCollapsed() ? std::max(size.x, c.GetCollapsedSize().x) : size.x) + 2LL * c.GetEffectiveLayoutBorder().x;
  }
  long long EffectiveHeight(MControl& c) noexcept
  {
    return (c.IsCollapsed() ? c.GetCollapsedSize().y : c.GetSize().y) + 2LL * c.GetEffectiveLayoutBorder().y;
  }
}

// The first row is added at once so that the cursor stands on an existing row. With 0 columns no
// cells exist, and GetCell then answers null for each position.
MLayoutGrid::MLayoutGrid(MControl& owner, int columns) : MLayout(owner), m_columns(ClampTo(columns, 0, MaxColumns))
{
  AddRow();
}

MLayoutGrid& MLayoutGrid::Create(MControl& owner, int columns)
{
  auto layout = std::unique_ptr<MLayoutGrid>(new MLayoutGrid(owner, columns));
  MLayoutGrid& made = *layout;
  owner.GetLayouts().push_back(std::move(layout));
  return made;
}

// Both spans share LayoutValue: the low 16 bits hold the horizontal span, the high 16 bits the
// vertical one, each signed. Spans 2 and 3 are stored as 3 * 65536 + 2 = 196610.
int MLayoutGrid::GetHSpan(MControl const& child) noexcept
{
  return static_cast<std::int16_t>(static_cast<std::uint32_t>(child.LayoutValue) & 0xFFFFu);
}

int MLayoutGrid::GetVSpan(MControl const& child) noexcept
{
  return static_cast<std::int16_t>(static_cast<std::uint32_t>(child.LayoutValue) >> 16);
}

namespace
{
  void StoreSpans(MControl& child, int h, int v) noexcept
  {
    // The step through an unsigned 16-bit value keeps a negative horizontal span from spreading
    // its sign bits into the half of the vertical span.
    std::uint32_t const low = static_cast<std::uint16_t>(static_cast<std::int16_t>(ClampTo(h, -32768, 32767)));
    std::uint32_t const high = static_cast<std::uint16_t>(static_cast<std::int16_t>(ClampTo(v, -32768, 32767)));
    child.LayoutValue = static_cast<int>(low | (high << 16));
  }
}

void MLayoutGrid::SetVSpan(MControl& child, int span) noexcept { StoreSpans(child, GetHSpan(child), span); }

MControl* MLayoutGrid::GetCell(int row, int column) const noexcept
{
  if (row < 0 || column < 0 || column >= m_columns)
    return nullptr;
  long long const i = static_cast<long long>(row) * m_columns + column;
  return i < m_cells.GetCount() ? m_cells[int(i)] : nullptr;
}

// Cells are stored row by row, so a new row goes at the end and the index of the existing cells
// does not change. The cursor moves to the start of the new row, even if the row before it was
// only partly filled.
void MLayoutGrid::AddRow()
{
  m_rows.push_back(Row{});
  m_cells.SetCountZeroIfChanged(int(m_rows.size()) * m_columns);
  m_cursorRow = int(m_rows.size()) - 1;
  m_cursorColumn = 0;
}

// The cursor may rest one row past the end, and that row is created only when it is needed. A last
// row that is exactly full is therefore not followed by an empty one.
void MLayoutGrid::Advance()
{
  if (m_cursorRow == int(m_rows.size()))
    AddRow();
  if (++m_cursorColumn >= m_columns)
  {
    m_cursorColumn = 0;
    ++m_cursorRow;
  }
}

void MLayoutGrid::OmitOneField() { Advance(); }

void MLayoutGrid::Add(MControl& child)
{
  if (m_cursorRow == int(m_rows.size()))
    AddRow();
  // The child leaves any layout it is in (possibly a cell of this grid) before it takes the cursor's cell.
  RegisterControl(child);
  // A grid with 0 columns still registers the child but has no cell for it, so it is not placed.
  // Otherwise a cell that is already taken is freed first; its old child leaves the grid entirely
  // rather than staying registered without a cell.
  if (m_columns > 0)
  {
    int const i = m_cursorRow * m_columns + m_cursorColumn;
    if (MControl* old = m_cells[i]; old && old != &child)
      UnregisterControl(*old);
    m_cells[i] = &child;
  }
  // Spans start again at 1 x 1, which discards what LayoutValue held before, so spans must be set
  // after Add.
  StoreSpans(child, 1, 1);
  if (++m_cursorColumn >= m_columns)
  {
    m_cursorColumn = 0;
    ++m_cursorRow;
  }
}

void MLayoutGrid::UnregisterControl(MControl& child) noexcept
{
  MLayout::UnregisterControl(child);
  // The cell becomes a hole and the other children keep their places. A spanning child is stored
  // in its first cell only, so the search can stop at the first match.
  for (int i = 0; i < m_cells.GetCount(); ++i)
    if (m_cells[i] == &child)
    {
      m_cells[i] = nullptr;
      break;
    }
}

// With `advance` the cursor skips the fields that the child covers, two of them for a span of 3.
// This is right only straight after Add, while the cursor stands just behind the child. The span
// is stored without a check against the row; the measuring and placing code cuts it to the columns
// that remain.
void MLayoutGrid::SetHSpan(MControl& child, int span, char advance)
{
  StoreSpans(child, span, GetVSpan(child));
  if (span >= 2 && advance)
    for (int i = 1; i < span; ++i)
      Advance();
}

void MLayoutGrid::LoadDefinition(MXmlItem& item)
{
  MLayout::LoadDefinition(item);
  if (item.HasAttribute(MStringAndHashT<24>("columns")))
  {
    // A definition is a file: the count is bounded so that the cells stay addressable and allocation bounded.
    m_columns = ClampTo(item.GetAttribute().GetInt32(), 1, MaxColumns);
    // A new column count changes which row and column an index belongs to, so the cells are
    // cleared. Columns must therefore be read before children are added. A cursor beyond the new
    // row end moves to the start of the next row.
    m_cells.SetCountZeroIfChanged(int(m_rows.size()) * m_columns);
    for (int i = 0; i < m_cells.GetCount(); ++i)
      m_cells[i] = nullptr;
    if (m_cursorColumn >= m_columns)
    {
      m_cursorColumn = 0;
      ++m_cursorRow;
    }
  }
  if (item.HasAttribute(MStringAndHashT<24>("verticalfill")))
    VerticalFill = (item.GetAttribute().GetInt8() & 1) != 0;
}

void MLayoutGrid::LoadControlDefinition(MControl& child, MXmlItem& item)
{
  if (item.HasAttribute(MStringAndHashT<24>("hspan")))
  {
    int const n = item.GetAttribute().GetInt32();
    // The span is kept inside the child's row, so that it covers only cells that exist.
    int column = m_columns - 1;
    for (int i = 0; i < m_cells.GetCount(); ++i)
      if (m_cells[i] == &child)
      {
        column = i % m_columns;
        break;
      }
    // With 4 columns, a child in column 2 and a wanted span of 5, the span becomes 2 and the
    // cursor skips one field. A child found in no cell is treated as standing in the last column
    // and gets a span of 1.
    int const span = ClampTo(n, 1, std::max(1, m_columns - column));
    SetHSpan(child, span, 0);
    for (int i = 1; i < span; ++i)
      Advance();
  }
  // The bound is what 16 signed bits can hold. Rows below may be added later, so the span is not
  // compared with the row count here; ExecuteLayout cuts it to the rows that exist.
  if (item.HasAttribute(MStringAndHashT<24>("vspan")))
    SetVSpan(child, ClampTo(item.GetAttribute().GetInt32(), 1, 32767));
}

// `vs` is the gap between rows and `hs` the gap between columns, from two different style metrics
// of the first child. LayoutSpace shifts both, and neither falls below 0.
void MLayoutGrid::Spacings(long long& vs, long long& hs) const noexcept
{
  vs = hs = 0;
  if (GetCount() == 0)
    return;
  MStyle* style = GetControl(0).GetMainStyle();
  long long const row = style ? style->GetMetrics(MStyleMetrics::DefLayoutSpace) : MStyleMetrics::Defaults[4];
  long long const column = style ? style->GetMetrics(MStyleMetrics::DefGridLayoutSpace) : MStyleMetrics::Defaults[5];
  vs = std::max(0LL, row + LayoutSpace);
  hs = std::max(0LL, column + LayoutSpace);
}

// Gives the marked rows the height their plastic children need at the given column widths, so the
// widths must be final by now. Rows without visible children carry the mark too and get height 0.
// A child that spans several rows does not raise its first row.
void MLayoutGrid::MeasurePlasticRows(std::vector<long long> const& widths)
{
  int const n = int(m_rows.size());
  bool any = false;
  for (Row const& row : m_rows)
    any = any || row.PlasticOnly;
  if (!any)
    return;
  for (int r = 0; r < n; ++r)
  {
    if (!m_rows[std::size_t(r)].PlasticOnly)
      continue;
    long long h = 0;
    for (int c = 0; c < m_columns; ++c)
    {
      MControl* child = GetCell(r, c);
      if (child && child->IsVisible() && child->GetFlag(MControl::Flag::Plastic) && GetVSpan(*child) <= 1)
        h = std::max(h, static_cast<long long>(PlasticLength(*child, true, Clamp(widths[std::size_t(c)]))));
    }
    m_rows[std::size_t(r)].Height = Clamp(h);
  }
}

MRectT<int> MLayoutGrid::ExecuteLayout(MControl&, MRectT<int> const& r)
{
  if (m_rows.empty())
    return r;
  int const C = m_columns, N = int(m_rows.size());
  long long vs, hs;
  Spacings(vs, hs);
  std::vector<long long> W(std::size_t(C), 0), Rc(std::size_t(C), 0), U(std::size_t(C), 0), Rr(std::size_t(N), 0);
  auto visibleAt = [&](int row, int c) -> MControl* {
    MControl* child = GetCell(row, c);
    return child && child->IsVisible() ? child : nullptr;
  };
  // 1. Fixed widths and column use.
  for (int c = 0; c < C; ++c)
    for (int row = 0; row < N; ++row)
    {
      // The PlasticOnly marks and row heights read in these first two steps are the ones left by
      // the preceding measuring or placing pass; this pass renews them only in step 4. So the grid
      // should be measured before it is placed.
      MControl* child = visibleAt(row, c);
      if (!child || m_rows[std::size_t(row)].PlasticOnly)
        continue;
      int const span = std::min(GetHSpan(*child), C - c);
      std::size_t const k = std::size_t(c);
      if (span <= 1)
      {
        if (child->GetFlag(MControl::Flag::Plastic))
          W[k] = std::max(W[k], static_cast<long long>(PlasticLength(*child, false, m_rows[std::size_t(row)].Height)));
        else if (child->LayoutRatio.x != 0)
          Rc[k] = std::max(Rc[k], static_cast<long long>(child->LayoutRatio.x));
        else
          W[k] = std::max(W[k], EffectiveWidth(*child));
      }
      // Columns covered by a span count as used as well, so they get their gap even when no child
      // starts in them.
      for (int j = 0; j < span; ++j)
        ++U[std::size_t(c + j)];
    }
  // 2. Spanning children.
  for (int c = 0; c < C; ++c)
    for (int row = 0; row < N; ++row)
    {
      MControl* child = visibleAt(row, c);
      if (!child)
        continue;
      int const span = std::min(GetHSpan(*child), C - c);
      if (span < 2)
        continue;
      long long const need = child->GetFlag(MControl::Flag::Plastic)
                                 ? PlasticLength(*child, false, m_rows[std::size_t(row)].Height)
                                 : child->GetMinimalSize().x;
      long long sumW = 0, sumR = 0, maxR = 0, fixedW = 0;
      for (int j = c; j < c + span; ++j)
      {
        sumW += W[std::size_t(j)];
        sumR += Rc[std::size_t(j)];
        maxR = std::max(maxR, Rc[std::size_t(j)]);
        if (Rc[std::size_t(j)] == 0)
          fixedW += W[std::size_t(j)];
      }
      // A spanning child with a ratio hands it to its first column, but only if no column under it
      // has an equal or larger one already. It asks for no fixed width.
      if (child->LayoutRatio.x > 0)
      {
        if (maxR < child->LayoutRatio.x)
          Rc[std::size_t(c)] = child->LayoutRatio.x;
      }
      else if (need > sumW)
      {
        if (maxR <= 0)
        {
          // Without ratio columns the missing width is split evenly and the first column also
          // takes the remainder. If 31 are missing over 3 columns, the first grows by 11 and the
          // others by 10 each.
          long long const a = (need - sumW) / span;
          for (int j = c + 1; j < c + span; ++j)
            W[std::size_t(j)] += a;
          W[std::size_t(c)] += (need - sumW) - (span - 1) * a;
        }
        else if (sumR != 0)
        {
          // Columns without a ratio keep their width, and the ratio columns get lower bounds for
          // the rest. A need of 100 with 40 fixed and ratios 1 and 2 gives bounds of 20 and 40,
          // which step 6 respects.
          long long const rest = need - fixedW;
          for (int j = c; j < c + span; ++j)
            if (Rc[std::size_t(j)] != 0)
              W[std::size_t(j)] = std::max(W[std::size_t(j)], rest * Rc[std::size_t(j)] / sumR);
        }
      }
    }
  // 3. Used columns and the ratio sum.
  long long used = 0, S = 0, fixedWidths = 0;
  for (int c = 0; c < C; ++c)
  {
    used += U[std::size_t(c)] > 0;
    S += Rc[std::size_t(c)];
    if (Rc[std::size_t(c)] == 0)
      fixedWidths += W[std::size_t(c)];
  }
  // Unused columns take no gap, so n used columns have n - 1 gaps. The maximum covers a grid in
  // which no column is used.
  long long const gaps = std::max(used - 1, 0LL);
  // 4. Row heights from the children's current heights.
  for (int row = 0; row < N; ++row)
  {
    Row& rec = m_rows[std::size_t(row)];
    rec.PlasticOnly = true;
    long long h = 0;
    for (int c = 0; c < C; ++c)
    {
      MControl* child = visibleAt(row, c);
      if (!child || GetVSpan(*child) > 1)
        continue;
      if (!child->GetFlag(MControl::Flag::Plastic))
        rec.PlasticOnly = false;
      h = std::max(h, EffectiveHeight(*child));
      Rr[std::size_t(row)] = std::max(Rr[std::size_t(row)], static_cast<long long>(child->LayoutRatio.y));
    }
    rec.Height = C == 0 ? 0 : Clamp(h);
  }
  // 5. Vertical fill.
  if (VerticalFill)
  {
    // The free height is what remains after the fixed rows and the gaps; rows with neither ratio
    // nor height cost no gap. A height of 200, one fixed row of 50, two rows of ratio 1 and a gap
    // of 10 leave 200 - 50 - 20 = 130, so 65 for each ratio row.
    long long avail = static_cast<long long>(r.bottom) - r.top + 1, sumR = 0, count = 0;
    for (int row = 0; row < N; ++row)
      if (Rr[std::size_t(row)] != 0)
      {
        sumR += Rr[std::size_t(row)];
        ++count;
      }
      else if (m_rows[std::size_t(row)].Height > 0)
      {
        avail -= m_rows[std::size_t(row)].Height;
        ++count;
      }
    avail -= (count - 1) * vs;
    for (int row = 0; row < N; ++row)
      if (Rr[std::size_t(row)] != 0 && sumR != 0)
      {
        long long const h = Rr[std::size_t(row)] * avail / sumR;
        m_rows[std::size_t(row)].Height = Clamp(h);
        avail -= h;
        sumR -= Rr[std::size_t(row)];
      }
  }
  // 6. Ratio columns share what the fixed columns and the gaps leave.
  long long rest = static_cast<long long>(r.right) - r.left + 1 - gaps * hs - fixedWidths;
  for (int c = 0; c < C; ++c)
    if (Rc[std::size_t(c)] > 0 && S != 0)
    {
      // A column does not fall below the bound from step 2, and the ones after it share what then
      // remains. With 100 of room, two ratios of 1 and a bound of 70 on the first, the widths are
      // 70 and 30.
      W[std::size_t(c)] = std::max(W[std::size_t(c)], rest * Rc[std::size_t(c)] / S);
      rest -= W[std::size_t(c)];
      S -= Rc[std::size_t(c)];
    }
  // 7. Rows of plastic children only, for these widths.
  MeasurePlasticRows(W);
  // 8. Column edges.
  std::vector<long long> E(std::size_t(C), 0);
  // E[c] is where the next column begins, so it already includes the gap, and a child ending in
  // column c has its right edge at E[c] - hs - 1. From 0 with widths 50 and 30 and a gap of 5, E
  // is 55 and 90, and column 1 covers 55 to 84.
  long long x = r.left;
  for (int c = 0; c < C; ++c)
  {
    x += W[std::size_t(c)] + (U[std::size_t(c)] > 0 ? hs : 0);
    E[std::size_t(c)] = x;
  }
  auto edge = [&](int c) { return c < 0 ? static_cast<long long>(r.left) : E[std::size_t(c)]; };
  // 9. Placement.
  long long y = r.top;
  for (int row = 0; row < N; ++row)
  {
    long long const height = m_rows[std::size_t(row)].Height;
    // A row without height is skipped with its gap, and children that start in it are not placed.
    if (height <= 0)
      continue;
    for (int c = 0; c < C; ++c)
    {
      MControl* child = visibleAt(row, c);
      if (!child)
        continue;
      int const v = std::min(N - row, GetVSpan(*child));
      // A child over v rows also covers the v - 1 gaps between them. At y = 0 with heights 20 and
      // 30 and a gap of 5, the bottom is -1 + 5 + 50 = 54.
      long long bottom = y - 1 + (v - 1) * vs;
      for (int k = row; k < row + v; ++k)
        bottom += m_rows[std::size_t(k)].Height;
      if (v < 1)
        bottom = y - 1 + (v - 1) * vs;
      MRectT<int> const place(Clamp(edge(c - 1)), Clamp(y),
                              Clamp(edge(c - 1 + std::min(C - c, GetHSpan(*child))) - hs - 1), Clamp(bottom));
      child->LayoutItself(place);
    }
    y += vs + height;
  }
  // y already includes the gap after the last placed row, so the remaining rectangle starts clear
  // of the grid and keeps its full width.
  return MRectT<int>(r.left, Clamp(y), r.right, r.bottom);
}

// The grid is a band at the top: it leaves fw and sb as they are.
void MLayoutGrid::GetSizeOrMinSize(MControl&, int& /*fw*/, int& fh, int& cw, int& ch, int& sl, int& st, int& sr,
                                   int& /*sb*/, SizeComputer& computer)
{
  int const C = m_columns, N = int(m_rows.size());
  long long vs, hs;
  Spacings(vs, hs);
  auto visibleAt = [&](int row, int c) -> MControl* {
    MControl* child = GetCell(row, c);
    return child && child->IsVisible() ? child : nullptr;
  };
  // 1. Row heights and marks from the computer.
  for (int row = 0; row < N; ++row)
  {
    // The marks and heights written here outlast the call: the column step below skips marked
    // rows, and the next ExecuteLayout begins with them. A child over several rows affects neither
    // the height nor the mark.
    Row& rec = m_rows[std::size_t(row)];
    rec.PlasticOnly = true;
    long long h = 0;
    for (int c = 0; c < C; ++c)
    {
      MControl* child = visibleAt(row, c);
      if (!child || GetVSpan(*child) > 1)
        continue;
      if (!child->GetFlag(MControl::Flag::Plastic))
        rec.PlasticOnly = false;
      h = std::max(h, static_cast<long long>(computer.GetH(*child)));
    }
    rec.Height = Clamp(h);
  }
  if (C == 0)
    return;
  // 2. Column widths over the unmarked rows.
  std::vector<long long> W(std::size_t(C), 0), Rc(std::size_t(C), 0);
  int smallest = INT_MAX, largest = INT_MIN;
  long long used = 0;
  for (int c = 0; c < C; ++c)
  {
    bool holds = false;
    for (int row = 0; row < N; ++row)
    {
      MControl* child = visibleAt(row, c);
      if (!child || m_rows[std::size_t(row)].PlasticOnly)
        continue;
      holds = true;
      int const span = std::min(C - c, GetHSpan(*child));
      // The range of spans found here limits the loop of step 3, so that it does not try spans
      // that no child has.
      smallest = std::min(smallest, span);
      largest = std::max(largest, span);
      if (span > 1)
        continue;
      std::size_t const k = std::size_t(c);
      if (child->GetFlag(MControl::Flag::Plastic))
        W[k] = std::max(W[k], static_cast<long long>(PlasticLength(*child, false, m_rows[std::size_t(row)].Height)));
      else
      {
        W[k] = std::max(W[k], static_cast<long long>(computer.GetW(*child)));
        Rc[k] = std::max(Rc[k], static_cast<long long>(child->LayoutRatio.x));
      }
    }
    used += holds;
  }
  if (largest == INT_MIN)
    return;
  // 3. Spanning children, shortest spans first.
  for (int g = std::max(2, smallest); g <= largest; ++g)
    for (int c = 0; c < C; ++c)
      for (int row = 0; row < N; ++row)
      {
        MControl* child = visibleAt(row, c);
        if (!child || m_rows[std::size_t(row)].PlasticOnly || std::min(C - c, GetHSpan(*child)) != g)
          continue;
        // Shorter spans have already widened their columns when a longer one is looked at, so the
        // longer one asks only for what is still missing.
        long long const need = computer.GetW(*child);
        long long total = 0;
        bool ratioSeen = false;
        for (int j = c; j < c + g; ++j)
        {
          total += W[std::size_t(j)];
          if (Rc[std::size_t(j)] == 0)
            continue;
          // The walk ends at the first ratio column. If the widths up to there do not suffice, the
          // ratio columns under the child get the need less the fixed widths, split by ratio: 120
          // with 30 fixed and ratios 1 and 2 gives at least 30 and 60.
          ratioSeen = true;
          if (need > total)
          {
            long long fixedW = 0, sumR = 0;
            for (int k = c; k < c + g; ++k)
            {
              fixedW += Rc[std::size_t(k)] == 0 ? W[std::size_t(k)] : 0;
              sumR += Rc[std::size_t(k)];
            }
            if (sumR != 0)
              for (int k = c; k < c + g; ++k)
                if (Rc[std::size_t(k)] != 0)
                  W[std::size_t(k)] = std::max(W[std::size_t(k)], (need - fixedW) * Rc[std::size_t(k)] / sumR);
          }
          break;
        }
        if (ratioSeen || need <= total)
          continue;
        long long d = need - total;
        // Widths of 0 offer no proportion to grow by and would lead to a division by 0, so the
        // first column takes the whole width, and the child's ratio with it.
        if (total == 0)
        {
          W[std::size_t(c)] = d;
          Rc[std::size_t(c)] = std::max(Rc[std::size_t(c)], static_cast<long long>(child->LayoutRatio.x));
          continue;
        }
        // The columns grow in proportion to their widths, with the shrinking remainder as the base
        // so that the last one takes the rounding. Widths 20 and 60 with a need of 100 grow by 20
        // * 20 / 80 = 5 and then 15 * 60 / 60 = 15, to 25 and 75.
        for (int j = c; j < c + g && total > 0; ++j)
        {
          long long const former = W[std::size_t(j)];
          long long const grow = d * former / total;
          W[std::size_t(j)] += grow;
          d -= grow;
          total -= former;
        }
      }
  // 4. Every ratio column at least its width at its share.
  long long S = 0;
  for (long long rc : Rc)
    S += rc;
  if (S > 0)
  {
    // ExecuteLayout splits the room by ratio, so the narrowest valid total is the one where each
    // ratio column's share reaches its width. Widths 30 and 50 with ratios 1 and 2 give max(90,
    // 75) = 90, and the columns become 30 and 60.
    long long e = 0;
    for (int c = 0; c < C; ++c)
      if (Rc[std::size_t(c)] > 0)
        e = std::max(e, W[std::size_t(c)] * S / Rc[std::size_t(c)]);
    for (int c = 0; c < C; ++c)
      if (Rc[std::size_t(c)] > 0)
        W[std::size_t(c)] = e * Rc[std::size_t(c)] / S;
  }
  // 5. Rows of plastic children only.
  MeasurePlasticRows(W);
  // 6. and 7. The band's size into the accumulators.
  long long width = hs * (used - 1), height = 0;
  for (long long w : W)
    width += w;
  bool anyRow = false;
  for (Row const& rec : m_rows)
    if (rec.Height > 0)
    {
      // Each row with height brings a gap, the last one included, which separates the band from
      // what lies below. This matches the position that ExecuteLayout returns.
      height += rec.Height + vs;
      anyRow = true;
    }
  if (!anyRow)
    height = vs;
  fh = Clamp(fh + height);
  // As for a strip at the top: the band's height is taken off the client height, and a shortfall
  // becomes slack of at most one row gap. With ch = 40, a height of 43 and vs = 5, st is 3 and ch
  // is 0.
  long long const lowered = ch - height;
  sl = sr = 0;
  st = Clamp(std::max(0LL, std::min(vs, -lowered)));
  ch = Clamp(std::max(0LL, lowered));
  cw = Clamp(std::max(static_cast<long long>(cw), width));
}

unsigned char MLayoutGrid::DetectResizability()
{
  unsigned char bits = 0;
  for (int i = 0; i < m_cells.GetCount(); ++i)
  {
    MControl* child = m_cells[i];
    if (!child || !child->IsVisible())
      continue;
    if (child->LayoutRatio.x > 0)
      bits |= child->DetectResizability() & 1;
    // Row heights follow the ratios only with VerticalFill; without it a taller grid would not
    // pass any height on to its children, so the vertical bit stays clear.
    if (VerticalFill && child->LayoutRatio.y > 0)
      bits |= child->DetectResizability() & 2;
  }
  return bits;
}

// ---- Overlay and border-reserving layouts -----------------------------------------------------------------------

MLayoutSwitch& MLayoutSwitch::Create(MControl& owner, bool countHiddenChildren)
{
  auto layout = std::unique_ptr<MLayoutSwitch>(new MLayoutSwitch(owner, countHiddenChildren));
  MLayoutSwitch& made = *layout;
  owner.GetLayouts().push_back(std::move(layout));
  return made;
}

// The first visible child gets the whole rectangle and nothing remains; further visible children
// are not placed. If none is visible, the rectangle passes on untouched.
MRectT<int> MLayoutSwitch::ExecuteLayout(MControl&, MRectT<int> const& r)
{
  for (int i = 0; i < GetCount(); ++i)
    if (GetControl(i).IsVisible())
    {
      GetControl(i).LayoutItself(r);
      return MRectT<int>(0, 0, -1, -1);
    }
  return r;
}

void MLayoutSwitch::GetSizeOrMinSize(MControl&, int&, int&, int& cw, int& ch, int& sl, int& st, int& sr, int& sb,
                                     SizeComputer& computer)
{
  // Heights are gathered before widths, because a plastic child's width depends on the common
  // height. With CountHiddenChildren hidden children count too, so the measured size does not
  // depend on which child is shown. fw and fh stay as they are, since the children lie over the
  // client area and not beside it.
  int h = 0;
  for (int i = 0; i < GetCount(); ++i)
    if (CountHiddenChildren || GetControl(i).IsVisible())
      h = std::max(h, computer.GetH(GetControl(i)));
  int w = 0;
  for (int i = 0; i < GetCount(); ++i)
  {
    MControl& c = GetControl(i);
    if (!CountHiddenChildren && !c.IsVisible())
      continue;
    w = std::max(w, c.GetFlag(MControl::Flag::Plastic) ? PlasticLength(c, false, h) : computer.GetW(c));
  }
  cw = std::max(cw, w);
  ch = std::max(ch, h);
  sl = st = sr = sb = 0;
}

unsigned char MLayoutSwitch::DetectResizability()
{
  // Visibility is not asked, so the answer covers the hidden children as well as the shown one.
  unsigned char bits = 0;
  for (int i = 0; i < GetCount(); ++i)
    bits |= GetControl(i).DetectResizability();
  return bits;
}

MLayoutOccupyBorder& MLayoutOccupyBorder::Create(MControl& owner, int x1, int y1, int x2, int y2)
{
  auto layout = std::unique_ptr<MLayoutOccupyBorder>(new MLayoutOccupyBorder(owner, x1, y1, x2, y2));
  MLayoutOccupyBorder& made = *layout;
  owner.GetLayouts().push_back(std::move(layout));
  return made;
}

void MLayoutOccupyBorder::LoadDefinition(MXmlItem& item)
{
  MLayout::LoadDefinition(item);
  ReadInt(item, "x1", X1);
  ReadInt(item, "y1", Y1);
  ReadInt(item, "x2", X2);
  ReadInt(item, "y2", Y2);
}

MRectT<int> MLayoutOccupyBorder::ExecuteLayout(MControl& control, MRectT<int> const& r)
{
  MStyle* style = control.GetMainStyle();
  long long const x1 = style ? style->ConvertStandardX(X1) : X1, x2 = style ? style->ConvertStandardX(X2) : X2;
  long long const y1 = style ? style->ConvertStandardY(Y1) : Y1, y2 = style ? style->ConvertStandardY(Y2) : Y2;
  // The borders are in the style's standard units and are converted first. Without a style, 0 to
  // 99 with X1 = 10 and X2 = 20 becomes 10 to 79. Borders wider than the rectangle leave it one
  // pixel wide, because the right edge stops at the left one; top and bottom work alike.
  long long const left = r.left + x1, top = r.top + y1;
  return MRectT<int>(Clamp(left), Clamp(top), Clamp(std::max(r.right - x2, left)), Clamp(std::max(r.bottom - y2, top)));
}

void MLayoutOccupyBorder::GetSizeOrMinSize(MControl& control, int& fw, int& fh, int& cw, int& ch, int& sl, int& st,
                                           int& sr, int& sb, SizeComputer&)
{
  long long const s = GetSpacing();
  MStyle* style = control.GetMainStyle();
  // Both borders of an axis are added and converted as one sum. Without style and children,
  // borders of 10 + 20 across and 5 + 5 down turn cw = 100, ch = 50 into 70 and 40, while fw grows
  // by 30 and fh by 10.
  int const sumX = Clamp(static_cast<long long>(X1) + X2), sumY = Clamp(static_cast<long long>(Y1) + Y2);
  long long const x = style ? style->ConvertStandardX(sumX) : sumX;
  long long const y = style ? style->ConvertStandardY(sumY) : sumY;
  fh = Clamp(fh + y + s);
  ch = Clamp(std::max(0LL, ch - (y + s)));
  cw = Clamp(std::max(static_cast<long long>(cw), x));
  fw = Clamp(fw + x + s);
  cw = Clamp(std::max(0LL, cw - (x + s)));
  ch = Clamp(std::max(static_cast<long long>(ch), y));
  sl = st = sr = sb = 0;
}

// ---- Corner layout ------------------------------------------------------------------------------------------------

MLayoutCorner& MLayoutCorner::Create(MControl& owner)
{
  auto layout = std::unique_ptr<MLayoutCorner>(new MLayoutCorner(owner));
  MLayoutCorner& made = *layout;
  owner.GetLayouts().push_back(std::move(layout));
  return made;
}

MLayoutClient& MLayoutCorner::GetBorder(int index) noexcept
{
  switch (index)
  {
  case 0:
    return m_left;
  case 1:
    return m_top;
  case 2:
    return m_right;
  default:
    return m_bottom;
  }
}

void MLayoutCorner::LoadControlDefinition(MControl& child, MXmlItem& item)
{
  static char const* const targetNames[] = {"corner0", "corner1", "corner2", "corner3",
                                            "left",    "top",     "right",   "bottom"};
  MStringT<60> const target = item.GetExistingAttribute(MStringAndHashT<24>("target")).GetString();
  int index = -1;
  for (int i = 0; i < 8 && index < 0; ++i)
    if (target == targetNames[i])
      index = i;
  // An unknown target stops here, before the child or any corner is changed.
  if (index < 0)
    throw MException(MStringT<60>(), MStringT<60>("Invalid target for corner layout."), 0);
  if (index < 4)
  {
    // A previous child of the corner is released first. RegisterControl has to come before the
    // assignment: a child moved from another corner leaves its old place in that call, and
    // UnregisterControl clears each corner that points to it.
    if (MControl* old = m_corners[index]; old && old != &child)
      UnregisterControl(*old);
    RegisterControl(child);
    child.Placement = 0;
    m_corners[index] = &child;
    return;
  }
  Border& border = index == 4 ? m_left : index == 5 ? m_top : index == 6 ? m_right : m_bottom;
  // The child belongs to the nested border layout, not to the corner layout, whose own count
  // covers corner children only. LayoutValue is cleared because it may still hold a value from
  // another layout and the "space" attribute is optional.
  border.RegisterControl(child);
  child.LayoutValue = 0;
  border.LoadControlDefinition(child, item);
}

void MLayoutCorner::UnregisterControl(MControl& child) noexcept
{
  MLayout::UnregisterControl(child);
  for (MControl*& corner : m_corners)
    if (corner == &child)
      corner = nullptr;
}

// The result is a number so that callers can multiply a gap by it and get none beside an empty or
// hidden corner.
int MLayoutCorner::Visible(int corner) const noexcept
{
  return m_corners[corner] && m_corners[corner]->IsVisible() ? 1 : 0;
}

// Measures the four borders with zeroed accumulators. For left and right, a[0] is the thickness
// and a[3] the length; for top and bottom, a[1] and a[2]. Visible corner children then raise the
// thickness of the two sides they touch: left 30 with a corner 45 wide gives lw = 45.
void MLayoutCorner::GetBorderSizes(MControl& control, int& lw, int& th, int& rw, int& bh, int& rowWidth,
                                   int& columnHeight)
{
  auto measure = [&](MLayout& border, int* a) {
    for (int i = 0; i < 8; ++i)
      a[i] = 0;
    border.GetMinSize(control, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
  };
  int a[8];
  measure(m_left, a);
  lw = a[0];
  columnHeight = a[3];
  measure(m_right, a);
  rw = a[0];
  columnHeight = std::max(columnHeight, a[3]);
  measure(m_top, a);
  th = a[1];
  rowWidth = a[2];
  measure(m_bottom, a);
  bh = a[1];
  rowWidth = std::max(rowWidth, a[2]);
  // Corners are numbered row by row: 0 top left, 1 top right, 2 bottom left, 3 bottom right. The
  // cells in ExecuteLayout use the same order.
  bool const left[4] = {true, false, true, false}, top[4] = {true, true, false, false};
  for (int i = 0; i < 4; ++i)
  {
    if (!Visible(i))
      continue;
    MVector2DT<int> const m = m_corners[i]->GetMinimalSize();
    (left[i] ? lw : rw) = std::max(left[i] ? lw : rw, m.x);
    (top[i] ? th : bh) = std::max(top[i] ? th : bh, m.y);
  }
}

MRectT<int> MLayoutCorner::ExecuteLayout(MControl& control, MRectT<int> const& r)
{
  // Without a corner child GetSpacing would answer 0 although the borders may have children, so
  // LayoutSpace alone serves as the gap, not below 0.
  long long const s = GetCount() > 0 ? GetSpacing() : std::max(0, LayoutSpace);
  int lw, th, rw, bh, rowWidth, columnHeight;
  GetBorderSizes(control, lw, th, rw, bh, rowWidth, columnHeight);
  long long const L = r.left, T = r.top, R = r.right, B = r.bottom;
  auto rect = [](long long l, long long t, long long rr, long long b) {
    return MRectT<int>(Clamp(l), Clamp(t), Clamp(rr), Clamp(b));
  };
  MRectT<int> const cells[4] = {rect(L, T, L + lw - 1, T + th - 1), rect(R - rw + 1, T, R, T + th - 1),
                                rect(L, B - bh + 1, L + lw - 1, B), rect(R - rw + 1, B - bh + 1, R, B)};
  for (int i = 0; i < 4; ++i)
    if (Visible(i))
      m_corners[i]->LayoutItself(cells[i]);
  int const c0 = Visible(0), c1 = Visible(1), c2 = Visible(2), c3 = Visible(3);
  // Each border runs between its two corners and keeps a gap only towards a visible one. With T =
  // 0, th = 20, s = 5 and corner 0 visible, the left border starts at 25; without that child it
  // starts at 20.
  m_left.ExecuteLayout(control, rect(L, T + th + c0 * s, L + lw - 1, B - bh - c2 * s));
  m_top.ExecuteLayout(control, rect(L + lw + c0 * s, T, R - rw - c1 * s, T + th - 1));
  m_right.ExecuteLayout(control, rect(R - rw + 1, T + th + c1 * s, R, B - bh - c3 * s));
  m_bottom.ExecuteLayout(control, rect(L + lw + c2 * s, B - bh + 1, R - rw - c3 * s, B));
  // The middle remains for what follows, with a gap only towards sides that have a thickness.
  return rect(L + lw + (lw > 0 ? s : 0), T + th + (th > 0 ? s : 0), R - rw - (rw > 0 ? s : 0),
              B - bh - (bh > 0 ? s : 0));
}

void MLayoutCorner::GetSizeOrMinSize(MControl& control, int& fw, int& fh, int& cw, int& ch, int& sl, int& st,
                                     int& sr, int& sb, SizeComputer&)
{
  int lw, th, rw, bh, rowWidth, columnHeight;
  GetBorderSizes(control, lw, th, rw, bh, rowWidth, columnHeight);
  long long const s = GetCount() > 0 ? GetSpacing() : 0;
  int const c0 = Visible(0), c1 = Visible(1), c2 = Visible(2), c3 = Visible(3);
  long long const x = static_cast<long long>(lw) + rw + s * std::max(c0 + c2, c1 + c3);
  long long const y = static_cast<long long>(th) + bh + s * std::max(c0 + c1, c2 + c3);
  fw = Clamp(fw + x);
  fh = Clamp(fh + y);
  cw = Clamp(std::max(0LL, cw - x));
  ch = Clamp(std::max(0LL, ch - y));
  // The lengths of the borders are applied after the thicknesses have been taken off, because they
  // run beside the client area: it must be at least as wide as the top and bottom borders need and
  // as high as the left and right ones need.
  cw = std::max(cw, rowWidth);
  ch = std::max(ch, columnHeight);
  sl = st = sr = sb = 0;
}

unsigned char MLayoutCorner::DetectResizability()
{
  // Corner children have no say here, as their cells follow the thickness of the borders and do
  // not take part in sharing out room.
  return static_cast<unsigned char>(m_left.DetectResizability() | m_top.DetectResizability() |
                                    m_right.DetectResizability() | m_bottom.DetectResizability());
}
