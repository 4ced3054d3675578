// The base style's placeholder looks of splitter bars and tabs.

#include "gui/controls/MStyle.h"

#include "gui/MControl.h"
#include "gui/MDrawer.h"

// The active splitter takes the blue and an idle one the shape colour; PaintTabSetButton uses the
// two the other way round.
void MStyle::PaintSplitter(MControl& splitter, MDrawer& drawer, MRectT<int> r, int, bool active)
{
  MColor const color = GetColor(active ? MStdColor::Blue : MStdColor::Shape, &splitter, splitter.GetControlState());
  drawer.FillRectangle(r, color, MColorOp::Copy);
}

// The selected tab takes the shape colour.
void MStyle::PaintTabSetButton(MControl& tabSet, MDrawer& drawer, MRectT<int> r, bool selected)
{
  MColor const color = GetColor(selected ? MStdColor::Shape : MStdColor::Blue, &tabSet, tabSet.GetControlState());
  drawer.FillRectangle(r, color, MColorOp::Copy);
}
