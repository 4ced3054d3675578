// The base style's placeholder check box: a framed square left of the label, filled by the state, so a window
// without a real style still shows which boxes are set.

#include "gui/controls/MStyle.h"

#include "gui/MControl.h"
#include "gui/MDrawer.h"
#include "gui/controls/MCheckBox.h"

#include <algorithm>

int MStyle::GetCheckBoxSize(MControl&) { return std::max(ConvertStandardY(GetMetrics(MStyleMetrics::CheckBoxSize)), 0); }

void MStyle::PaintCheckBoxBackground(MCheckBox& box, MDrawer& drawer)
{
  // The control's whole area: its content rectangle is cut to the label's client area.
  MVector2DT<int> const size = box.GetEffectiveSize();
  MRectT<int> const r(0, 0, size.x - 1, size.y - 1);
  if (r.IsEmpty())
    return;
  int const height = r.bottom - r.top + 1;
  int const side = std::min({GetCheckBoxSize(box), height, r.right - r.left + 1});
  if (side < 1)
    return;
  int const top = r.top + (height - side) / 2;
  MRectT<int> const square(r.left, top, r.left + side - 1, top + side - 1);
  int const look = box.GetControlState();
  drawer.Rectangle(square, GetColor(MStdColor::Text, &box, look), MColorOp::Copy);
  char const state = box.GetState();
  if (state == 0)
    return;
  int const inset = (box.CheckBoxFlags & MCheckBox::RadioButton) || box.GetGroup() ? 2 : 1;
  MRectT<int> const inside(square.left + inset, square.top + inset, square.right - inset, square.bottom - inset);
  if (!inside.IsEmpty())
    drawer.FillRectangle(inside, GetColor(state == 1 ? MStdColor::Blue : MStdColor::Shape, &box, look),
                         MColorOp::Copy);
}
