// The base style's placeholder look of splitter bars.

#include "gui/controls/MStyle.h"

#include "gui/MControl.h"
#include "gui/MDrawer.h"

void MStyle::PaintSplitter(MControl& splitter, MDrawer& drawer, MRectT<int> r, int, bool active)
{
  MColor const color = GetColor(active ? MStdColor::Blue : MStdColor::Shape, &splitter, splitter.GetControlState());
  drawer.FillRectangle(r, color, MColorOp::Copy);
}
