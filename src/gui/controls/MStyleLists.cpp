// The base style's scroll-bar and list-row placeholders: the geometry and behaviour are the controls' own defaults,
// the look is plain fills, so tests of the geometry run through the style and a real style replaces only the look.
#include "gui/controls/MStyle.h"

#include "gui/MControl.h"
#include "gui/MDrawer.h"
#include "gui/controls/MListBox.h"
#include "gui/controls/MScrollBar.h"

#include <algorithm>

int MStyle::GetScrollBarArrowSize(MScrollBar& bar)
{
  MVector2DT<int> const size = bar.GetEffectiveSize();
  int const thickness = bar.IsHorizontal() ? size.y : size.x;
  // A bar 16 thick and 30 long gets arrows of 10, so one at each end still leaves a third between
  // them. The inner max keeps the upper bound from falling below 0, which std::clamp requires.
  return std::clamp(thickness, 0, std::max(bar.GetLength() / 3, 0));
}

int MStyle::GetScrollBarMinimalLocatorSize(MScrollBar& bar)
{
  // At a resize factor of 1.5 this is 12 pixels.
  return bar.IsHorizontal() ? ConvertStandardX(8) : ConvertStandardY(8);
}

int MStyle::ProcessScrollBarMouseEvent(MScrollBar& bar, MSystemEventParams const& event)
{
  // Passes the same arrow size that PaintScrollBar places the locator with, so clicks and painting
  // agree on where the arrows end.
  return bar.DefaultProcessScrollBarMouseEvent(GetScrollBarArrowSize(bar), event);
}

int MStyle::GetScrollBarCursor(MScrollBar& bar, MVector2DT<int> const& position, MCursor** cursor)
{
  return bar.DefaultGetScrollBarCursor(GetScrollBarArrowSize(bar), position, cursor);
}

void MStyle::PaintScrollBar(MScrollBar& bar, MDrawer& drawer)
{
  // Has to come before LocatorStart and LocatorEnd are read below. It also precedes the enabled
  // test, so a disabled bar gets its locator placed although nothing is painted.
  bar.CalculateLocatorPosition(GetScrollBarArrowSize(bar), GetScrollBarMinimalLocatorSize(bar));
  if (!bar.IsEnabled())
    return;
  MVector2DT<int> const size = bar.GetEffectiveSize();
  // The locator spans the bar's full thickness; its two ends are inclusive pixels along the bar.
  MRectT<int> const locator = bar.IsHorizontal() ? MRectT<int>(bar.LocatorStart, 0, bar.LocatorEnd, size.y - 1)
                                                 : MRectT<int>(0, bar.LocatorStart, size.x - 1, bar.LocatorEnd);
  drawer.FillRectangle(locator, GetColor(MStdColor::Shape, &bar, bar.GetControlState()), MColorOp::Copy);
}

void MStyle::PaintControlItem(MListBox& list, MDrawer& drawer, MRectT<int> r, unsigned char state, bool current)
{
  MColor const blue = GetColor(MStdColor::Blue, &list, list.GetControlState());
  // Selection wins: a row both selected and current is filled and gets no separate frame.
  if (state & MListItemState::SelectedBit)
    drawer.FillRectangle(r, blue, MColorOp::Copy);
  else if (current)
    drawer.Rectangle(r, blue, MColorOp::Copy);
}

void MStyle::PaintControlCheck(MListBox& list, MDrawer& drawer, unsigned char state, MRectT<int> r)
{
  int const look = list.GetControlState();
  drawer.Rectangle(r, GetColor(MStdColor::Text, &list, look), MColorOp::Copy);
  // Two pixels in from each side: a box over 0 to 7 is filled over 2 to 5.
  MRectT<int> const inside(r.left + 2, r.top + 2, r.right - 2, r.bottom - 2);
  // Only the check bits count here, so selection does not alter the box. Values other than 1 and 2
  // leave just the frame.
  int const check = state & MListItemState::CheckMask;
  if (check == 1)
    drawer.FillRectangle(inside, GetColor(MStdColor::Text, &list, look), MColorOp::Copy);
  else if (check == 2)
    drawer.FillRectangle(inside, GetColor(MStdColor::Shape, &list, look), MColorOp::Copy);
}
