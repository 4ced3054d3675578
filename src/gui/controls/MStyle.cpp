#include "gui/controls/MStyle.h"

#include "gui/MControl.h"
#include "gui/MDrawer.h"

#include <algorithm>

void MStyle::SetupControlClientArea(MControl& control, MRectT<int>& content, MRectT<int>& client)
{
  MVector2DT<int> const size = control.GetEffectiveSize();
  content = client = MRectT<int>(0, 0, size.x - 1, size.y - 1);
}

MAlphaMask& MStyle::GetIcon(MStdIcon::Enum, MControl*, MControlState::Set) { return MDrawer::EmptyMask(); }

MBitmap& MStyle::GetBitmap(MStdBitmap::Enum, MControl*, MControlState::Set) { return MDrawer::EmptyBitmap(); }

MFont& MStyle::GetFont(MStdFont::Enum, MControl*, MControlState::Set) { return MDrawer::PlainFont(); }

MColor MStyle::GetValueButtonColor(MControl& control, int buttonAlpha, int buttonColorize)
{
  MColor c = GetColor(MStdColor::Shape, &control, control.GetControlState());
  int const alpha = std::clamp(buttonAlpha < 0 ? GetMetrics(MStyleMetrics::ValueButtonAlpha) : buttonAlpha, 0, 255);
  int const strength =
      std::clamp(buttonColorize < 0 ? GetMetrics(MStyleMetrics::ValueButtonColorize) : buttonColorize, 0, 255);
  MColor const tint = control.GetColorizeValue();
  if (tint.A != 0 && strength != 0)
  {
    auto mix = [strength](unsigned char a, unsigned char b) {
      return static_cast<unsigned char>((int(a) * (255 - strength) + int(b) * strength) / 255);
    };
    c = MColor(mix(c.R, tint.R), mix(c.G, tint.G), mix(c.B, tint.B), c.A);
  }
  c.A = static_cast<unsigned char>(((int(c.A) + 1) * alpha) >> 8);
  return c;
}
