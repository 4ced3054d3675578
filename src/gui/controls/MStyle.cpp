#include "gui/controls/MStyle.h"

#include "gui/MControl.h"

void MStyle::SetupControlClientArea(MControl& control, MRectT<int>& content, MRectT<int>& client)
{
  MVector2DT<int> const size = control.GetEffectiveSize();
  content = client = MRectT<int>(0, 0, size.x - 1, size.y - 1);
}
