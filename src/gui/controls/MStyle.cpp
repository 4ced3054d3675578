#include "gui/controls/MStyle.h"

#include "gui/MControl.h"
#include "gui/MDrawer.h"

void MStyle::SetupControlClientArea(MControl& control, MRectT<int>& content, MRectT<int>& client)
{
  MVector2DT<int> const size = control.GetEffectiveSize();
  content = client = MRectT<int>(0, 0, size.x - 1, size.y - 1);
}

MAlphaMask& MStyle::GetIcon(MStdIcon::Enum, MControl*, MControlState::Set) { return MDrawer::EmptyMask(); }

MBitmap& MStyle::GetBitmap(MStdBitmap::Enum, MControl*, MControlState::Set) { return MDrawer::EmptyBitmap(); }

MFont& MStyle::GetFont(MStdFont::Enum, MControl*, MControlState::Set) { return MDrawer::PlainFont(); }
