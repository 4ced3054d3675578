// The base style's tree-row and menu-bar placeholders: plain fills, so tests of the geometry run through the style
// and a real style replaces only the look.
#include "gui/MControl.h"
#include "gui/MDrawer.h"
#include "gui/controls/MStyle.h"
#include "plugin/MListBoxItem.h"

#include <algorithm>

// Only a selected row is filled; for other rows nothing is drawn, so what lies beneath stays
// visible.
void MStyle::PaintTreeControlItem(MControl& tree, MDrawer& drawer, MRectT<int> r, unsigned char state, bool)
{
  if (state & MListItemState::SelectedBit)
    drawer.FillRectangle(r, GetColor(MStdColor::Blue, &tree, tree.GetControlState()), MColorOp::Copy);
}

void MStyle::PaintTreeControlCheck(MControl& tree, MDrawer& drawer, unsigned char state, MRectT<int> r)
{
  int const look = tree.GetControlState();
  drawer.Rectangle(r, GetColor(MStdColor::Text, &tree, look), MColorOp::Copy);
  // Rectangles include their right and bottom edges, so a box of 0..12 gives a mark of 2..10.
  MRectT<int> const inside(r.left + 2, r.top + 2, r.right - 2, r.bottom - 2);
  // Value 1 fills the mark in the text colour and 2 in the shape colour; any other value leaves
  // just the outline.
  int const check = state & MListItemState::CheckMask;
  if (check == 1)
    drawer.FillRectangle(inside, GetColor(MStdColor::Text, &tree, look), MColorOp::Copy);
  else if (check == 2)
    drawer.FillRectangle(inside, GetColor(MStdColor::Shape, &tree, look), MColorOp::Copy);
}

void MStyle::PaintTreeControlLine(MControl& tree, MDrawer& drawer, int x1, int y1, int x2, int y2)
{
  // The ends may come in either order, and a rectangle needs its smaller corner first: (5,9) to
  // (5,2) becomes 5,2,5,9, one pixel wide.
  MRectT<int> const r(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
  drawer.FillRectangle(r, GetColor(MStdColor::Shape, &tree, tree.GetControlState()), MColorOp::Copy);
}

void MStyle::PaintTreeControlParentCross(MControl& tree, MDrawer& drawer, MRectT<int> box, int x, int y, bool open)
{
  int const look = tree.GetControlState();
  MColor const text = GetColor(MStdColor::Text, &tree, look);
  drawer.Rectangle(box, text, MColorOp::Copy);
  drawer.FillRectangle(MRectT<int>(box.left + 2, y, box.right - 2, y), text, MColorOp::Copy);
  // The horizontal bar is drawn in both states; this vertical one turns the minus of an open row
  // into the plus of a closed one.
  if (!open)
    drawer.FillRectangle(MRectT<int>(x, box.top + 2, x, box.bottom - 2), text, MColorOp::Copy);
}

void MStyle::PaintMenuBarItem(MControl& bar, MDrawer& drawer, MRectT<int> r, bool selected, bool)
{
  if (selected)
    drawer.FillRectangle(r, GetColor(MStdColor::Blue, &bar, bar.GetControlState()), MColorOp::Copy);
}
