/*
 * Keeps an integer position inside a paged range and turns it into locator pixels and back. Keys,
 * wheel, arrows, track and dragging all end in MoveTo, which clamps, stores, repaints and notifies
 * only on a real change; SetAll and SetFullSize replace the whole range and notify even when
 * nothing changed. Mouse events go from Event to the window's style, which supplies the arrow size
 * for the Default operations. Those test against LocatorStart and LocatorEnd as
 * CalculateLocatorPosition last left them, since moving the position does not update the pixels.
 */
#include "gui/controls/MScrollBar.h"

#include "data/xml/MXmlItem.h"
#include "gui/MDefinitionAttributes.h"
#include "gui/MSystemEventParams.h"
#include "gui/controls/MStyle.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
  constexpr int UseParentHelpBit = 52;

  int ToInt(long long v) noexcept { return int(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

  /// Nearest integer, ties to even, kept to the int range (NaN gives 0).
  long long RoundEven(double v) noexcept
  {
    if (std::isnan(v))
      return 0;
    double const r = std::nearbyint(v);
    // 9e18 lies below 2^63, so the cast is defined and adding an int to the result still fits in
    // 64 bits.
    if (r >= 9.0e18)
      return (long long)9.0e18;
    if (r <= -9.0e18)
      return (long long)-9.0e18;
    return (long long)r;
  }

}

MScrollBar::MScrollBar(MControl& parent, MStringT<60> const& name, MOrientation::Enum orientation, int minimum,
                       int maximum, int position, int pageSize)
    : MControl(&parent, name), PageSize(pageSize), Minimum(minimum), Maximum(maximum)
{
  // Clamp reads PageSize, Minimum and Maximum, so they have to be set before this.
  Position = Clamp(position);
  SetOrientation(orientation == MOrientation::Horizontal);
  Placement = 0;
  SetFlag(Flag::TabStop, false);
  SetFlag(UseParentHelpBit, true);
}

MScrollBar::~MScrollBar() = default;

void MScrollBar::SetOrientation(bool horizontal) noexcept
{
  ControlType = horizontal ? MControlType::Hscrollbar : MControlType::Vscrollbar;
  LayoutRatio = horizontal ? MVector2DT<int>(100, 0) : MVector2DT<int>(0, 100);
}

int MScrollBar::GetLength() const noexcept
{
  MRectT<int> const r = GetRect();
  // The rectangle's right and bottom edges count as pixels of the bar, hence the + 1; an inverted
  // rectangle gives length 0.
  long long const length = IsHorizontal() ? (long long)r.right - r.left + 1 : (long long)r.bottom - r.top + 1;
  return ToInt(std::max<long long>(length, 0));
}

int MScrollBar::GetStep() const noexcept { return std::max(PageSize / 16, 1); }

int MScrollBar::Clamp(long long p) const noexcept
{
  long long const last = (long long)Maximum - PageSize + 1;
  // The minimum is tested last so that it wins when the page is longer than the range: 0..9 with
  // page 20 has last = −10, so position 5 drops to −10 and comes back as 0.
  if (p >= Minimum && p > last)
    p = last;
  if (p < Minimum)
    p = Minimum;
  return ToInt(p);
}

void MScrollBar::ShowOrEnable(bool on)
{
  if (HideWhenFull)
    SetVisible(on ? 1 : 0);
  else
    SetEnabled(on ? 1 : 0);
}

void MScrollBar::SetAll(int minimum, int maximum, int position, int pageSize, char notify)
{
  Minimum = minimum;
  Maximum = maximum;
  // The order matters: the page is limited to the range first, then the position to the limited
  // page, then the bar is switched. Range 0..99 with page 100 fails 99 >= 0 + 100 and turns the
  // bar off; page 99 leaves it on.
  long long page = std::min<long long>(pageSize, (long long)maximum - minimum + 1);
  PageSize = page < 2 ? 1 : ToInt(page);
  long long p = std::min<long long>(position, (long long)Maximum - PageSize + 1);
  Position = ToInt(std::max<long long>(p, Minimum));
  ShowOrEnable((long long)Maximum >= (long long)Minimum + PageSize);
  Invalidate();
  if (notify)
    ExecuteOnChangeImmediately();
}

int MScrollBar::MoveTo(long long position, char notify)
{
  int const p = Clamp(position);
  // Compares with the stored Position, not the clamped one: if a definition left 500 where the
  // last position is 90, moving to 90 still counts as a change and corrects the field. A step
  // against either end of the range changes nothing and stays silent.
  if (p == Position)
    return 0;
  Position = p;
  Invalidate();
  if (notify)
    ExecuteOnChangeImmediately();
  return 1;
}

int MScrollBar::SetPosition(int position, char notify) { return MoveTo(position, notify); }

void MScrollBar::SetFullSize(char notify)
{
  Minimum = 0;
  Maximum = 100;
  PageSize = 100;
  Position = 0;
  // OnChange handlers run while the bar is still on; it is switched off only after them.
  ShowOrEnable(true);
  Invalidate();
  if (notify)
    ExecuteOnChangeImmediately();
  ShowOrEnable(false);
}

void MScrollBar::EnsureVisible(int start, int end, char notify)
{
  long long const p = GetScrollPosition();
  if (start >= p && (long long)end <= p + PageSize)
    return;
  // With page 10 at position 0, units 12..14 (end 15) move the position to 5, so 5..14 show. Units
  // lying before the position, or too many for the page, put start first instead.
  long long const wanted = ((long long)end - start < PageSize && start >= p) ? (long long)end - PageSize : start;
  MoveTo(wanted, notify);
}

void MScrollBar::PageUp(char notify) { MoveTo((long long)GetScrollPosition() - PageSize, notify); }

void MScrollBar::PageDown(char notify) { MoveTo((long long)GetScrollPosition() + PageSize, notify); }

void MScrollBar::ScrollHome(char notify) { MoveTo(Minimum, notify); }

void MScrollBar::ScrollEnd(char notify)
{
  MoveTo(Maximum < Minimum ? (long long)Minimum : (long long)Maximum - PageSize + 1, notify);
}

void MScrollBar::CalculateLocatorPosition(int arrowSize, int minimalLocatorSize)
{
  // Fractions of the track; an empty range keeps 0..1, so the locator fills it.
  double s = 0.0;
  double e = 1.0;
  if (Maximum >= Minimum)
  {
    long long const p = GetScrollPosition();
    double const unit = 1.0 / (double((long long)Maximum - Minimum) + 1.0);
    auto limit = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
    s = limit(double(p - Minimum) * unit);
    e = limit(double(p + PageSize - Minimum) * unit);
  }
  // One less than the pixels between the arrows, because LocatorEnd is itself a locator pixel.
  // Length 121 with arrows of 10 gives 100; range 0..99, page 25 at 50 then puts the locator at
  // 60..85.
  double const track = double(GetLength()) - 2.0 * arrowSize - 1.0;
  s *= track;
  e *= track;
  if (e - s + 1.0 < minimalLocatorSize)
  {
    // What one side cannot take goes to the other: s 0, e 4 and a least length of 20 grow by 7.5
    // each way to −7.5..11.5, then shift to 0..19. The final limits cut the locator to the track
    // when the least length does not fit.
    double const grow = (minimalLocatorSize - (e - s + 1.0)) / 2.0;
    double const s1 = s - grow;
    double e1 = e + grow;
    if (s1 < 0)
      e1 += -s1;
    double s2 = std::max(s1, 0.0);
    if (e1 > track)
      s2 -= e1 - track;
    e = std::min(e1, track);
    s = std::max(s2, 0.0);
  }
  LocatorStart = ToInt((long long)arrowSize + RoundEven(s));
  LocatorEnd = ToInt((long long)arrowSize + RoundEven(e));
}

int MScrollBar::DefaultProcessScrollBarMouseEvent(int arrowSize, MSystemEventParams const& event)
{
  int const length = GetLength();
  MVector2DT<int> const origin = GetAbsoluteOrigin();
  long long c = IsHorizontal() ? (long long)event.Position.x - origin.x : (long long)event.Position.y - origin.y;
  // A pointer beyond the bar counts as its nearest end pixel, so a drag carries on outside it.
  c = std::clamp<long long>(c, 0, std::max(length - 1, 0));
  bool const press = event.Kind == MSystemEventParams::LeftDown;
  long long const p = GetScrollPosition();
  // These zones apply only while no drag runs; a dragged locator may pass over the arrows without
  // stepping. Only a press moves the position here, other events are just consumed.
  if (!Dragging)
  {
    if (c < arrowSize)
    {
      if (press)
        MoveTo(p - GetStep(), 1);
      return 1;
    }
    if (c > (long long)length - arrowSize)
    {
      if (press)
        MoveTo(p + GetStep(), 1);
      return 1;
    }
    if (c < LocatorStart || c > LocatorEnd)
    {
      DragOffset = -1;
      if (press)
        MoveTo(c < LocatorStart ? p - PageSize : p + PageSize, 1);
      return 1;
    }
  }
  switch (event.Kind)
  {
  case 9:
  {
    if (DragOffset < 0)
      return 1;
    // A track of no pixels has no position to drag to.
    double const track = double(length) - 2.0 * arrowSize;
    if (!(track > 0))
      return 1;
    double const start = double(c - arrowSize - DragOffset);
    // Inverse of the locator mapping: with length 121 and arrows of 10 the track is 101, so on
    // range 0..99 a pointer at 70 holding offset 5 gives 55 · 100 / 101 = 54.45, cut to 54. MoveTo
    // clamps the result.
    double const moved = double(Minimum) + start * (double((long long)Maximum - Minimum) + 1.0) / track;
    double const t = std::trunc(moved);
    long long const wanted = t >= 9.0e18 ? (long long)9.0e18 : t <= -9.0e18 ? (long long)-9.0e18 : (long long)t;
    MoveTo(wanted, 1);
    return 1;
  }
  case MSystemEventParams::LeftUp:
    DragOffset = -1;
    Dragging = 0;
    return 1;
  case MSystemEventParams::LeftDown:
    // Remembers where the locator was grabbed, so that it does not jump to put its start under the
    // pointer.
    DragOffset = ToInt(c - LocatorStart);
    Dragging = 1;
    return 1;
  default:
    return 1;
  }
}

int MScrollBar::DefaultGetScrollBarCursor(int arrowSize, MVector2DT<int> const& position, MCursor**)
{
  if (Dragging)
    return MStdCursor::Move;
  // The bar's origin is not subtracted here, unlike in the mouse handling, so the position has to
  // be relative to the bar.
  long long const c = IsHorizontal() ? position.x : position.y;
  long long const length = GetLength();
  if (c < arrowSize || c > length - arrowSize)
    return MStdCursor::Link;
  if (c >= LocatorStart && c <= LocatorEnd)
    return MStdCursor::Move;
  return MStdCursor::Arrow;
}

int MScrollBar::Event(MSystemEventParams const& event)
{
  MStyle* style = GetMainStyle();
  switch (event.Kind)
  {
  case MSystemEventParams::LeftDown:
  case MSystemEventParams::LeftUp:
    if (style)
      style->GetStyleForWindow(GetWindow()).ProcessScrollBarMouseEvent(*this, event);
    return 1;
  case 9:
    // Without a held button the event belongs to the base class.
    if (!GetFlag(Flag::LeftPressed))
      return MControl::Event(event);
    if (style)
      style->GetStyleForWindow(GetWindow()).ProcessScrollBarMouseEvent(*this, event);
    return 1;
  case 10:
  {
    int const d = event.WheelDelta;
    // Deltas of 120 or more scale, so 180 is 1.5 steps, or 9 units with page 100 (step 6); any
    // smaller non-zero delta counts as one whole step. A positive delta raises a horizontal
    // position and lowers a vertical one.
    double const steps = (d > 119 || d < -119) ? d / 120.0 : double((d > 0) - (d < 0));
    long long const amount = RoundEven(steps * GetStep());
    long long const p = GetScrollPosition();
    MoveTo(IsHorizontal() ? p + amount : p - amount, 1);
    return 1;
  }
  case 13:
    switch (event.KeyCode)
    {
    case MSystemEventParams::KeyHome:
      ScrollHome(1);
      return 1;
    case MSystemEventParams::KeyEnd:
      ScrollEnd(1);
      return 1;
    case MSystemEventParams::KeyPageUp:
      PageUp(1);
      return 1;
    case MSystemEventParams::KeyPageDown:
      PageDown(1);
      return 1;
    case MSystemEventParams::KeyLeft:
    case MSystemEventParams::KeyDown:
      MoveTo((long long)GetScrollPosition() + GetStep(), 1);
      return 1;
    case MSystemEventParams::KeyRight:
    case MSystemEventParams::KeyUp:
      MoveTo((long long)GetScrollPosition() - GetStep(), 1);
      return 1;
    default:
      return MControl::Event(event);
    }
  case 14:
    switch (event.KeyCode)
    {
    // The same eight keys as under 13, consumed without effect so that the base class does not act
    // on them; a key added there belongs here too.
    case MSystemEventParams::KeyHome:
    case MSystemEventParams::KeyEnd:
    case MSystemEventParams::KeyPageUp:
    case MSystemEventParams::KeyPageDown:
    case MSystemEventParams::KeyLeft:
    case MSystemEventParams::KeyRight:
    case MSystemEventParams::KeyUp:
    case MSystemEventParams::KeyDown:
      return 1;
    default:
      return MControl::Event(event);
    }
  default:
    return MControl::Event(event);
  }
}

int MScrollBar::GetCursor(MVector2DT<int> position, MCursor** cursor)
{
  if (MStyle* style = GetMainStyle())
    return style->GetStyleForWindow(GetWindow()).GetScrollBarCursor(*this, position, cursor);
  // Without a style the bar is treated as having no arrows.
  return DefaultGetScrollBarCursor(0, position, cursor);
}

void MScrollBar::Paint(MDrawer& drawer)
{
  if (MStyle* style = GetMainStyle())
    style->GetStyleForWindow(GetWindow()).PaintScrollBar(*this, drawer);
}

void MScrollBar::LoadDefinition(MXmlItem& item)
{
  MControl::LoadDefinition(item);
  // The orientation given to the constructor is replaced even when the attribute is absent.
  SetOrientation(item.HasAttribute("vertical") && !MDefinitionSwitch(item));
  // Stored directly rather than through SetAll, so neither the page nor the enabled state is
  // adjusted here.
  if (item.HasAttribute("mmin"))
    Minimum = item.GetAttribute().GetInt32();
  if (item.HasAttribute("mmax"))
    Maximum = item.GetAttribute().GetInt32();
  if (item.HasAttribute("pagesize"))
    PageSize = item.GetAttribute().GetInt32();
  if (item.HasAttribute("position"))
    Position = item.GetAttribute().GetInt32();
}

bool MScrollBar::SaveState(MXmlItem& item)
{
  MControl::SaveState(item);
  item.SetAttribute("mmin", MVariant(Minimum));
  item.SetAttribute("mmax", MVariant(Maximum));
  // The state's key is "pos", while a definition uses "position"; LoadState depends on this
  // spelling.
  item.SetAttribute("pos", MVariant(Position));
  item.SetAttribute("pagesize", MVariant(PageSize));
  return true;
}

void MScrollBar::LoadState(MXmlItem& item)
{
  MControl::LoadState(item);
  // Absent attributes keep the present values. All four are collected before SetAll so that the
  // position is clamped against the loaded range and not the old one.
  int minimum = Minimum, maximum = Maximum, position = Position, page = PageSize;
  if (item.HasAttribute("mmin"))
    minimum = item.GetAttribute().GetInt32();
  if (item.HasAttribute("mmax"))
    maximum = item.GetAttribute().GetInt32();
  if (item.HasAttribute("pos"))
    position = item.GetAttribute().GetInt32();
  if (item.HasAttribute("pagesize"))
    page = item.GetAttribute().GetInt32();
  SetAll(minimum, maximum, position, page, 0);
}
