/*
 * Supplies a style's plain defaults for layout, look and value handles. Sizes come from the
 * control's rectangles, the metrics and the unit conversion, the last two read through virtual
 * methods, so a derived style that changes them shifts these results too. Two pairs mirror each
 * other and must change together: client area with full size, and tracker handle with tracker
 * ratio.
 */
#include "gui/controls/MStyle.h"

#include "gui/MControl.h"
#include "gui/MDrawer.h"

#include <algorithm>

void MStyle::SetupControlClientArea(MControl& control, MRectT<int>& content, MRectT<int>& client)
{
  MVector2DT<int> const size = control.GetEffectiveSize();
  // Edges are inclusive, hence the - 1. With the default metrics at factor 1, a check box 100 wide
  // gets a client from 8 + 4 = 12 to 99; one too narrow for that gets an empty client starting at
  // right + 1, not a further inverted one.
  content = client = MRectT<int>(0, 0, size.x - 1, size.y - 1);
  // A check box's label starts right of its box.
  if (control.ControlType == MControlType::Checkbox)
    client.left = int(std::min<long long>((long long)client.right + 1, (long long)client.left + GetCheckBoxSize(control) +
                                                                          ConvertStandardX(GetMetrics(MStyleMetrics::LabelSpace))));
}

MVector2DT<int> MStyle::ClientAreaSizeToSize(MControl& control, MVector2DT<int> client, int)
{
  if (control.ControlType != MControlType::Checkbox)
    return client;
  int const box = GetCheckBoxSize(control);
  // Adds back what SetupControlClientArea takes off: 88 + 8 + 4 = 100. The sum is 64-bit so a huge
  // client width stops at the int maximum instead of overflowing.
  long long const x = (long long)client.x + box + ConvertStandardX(GetMetrics(MStyleMetrics::LabelSpace));
  return MVector2DT<int>(int(std::min<long long>(x, 2147483647LL)), std::max(client.y, box));
}

MAlphaMask& MStyle::GetIcon(MStdIcon::Enum, MControl*, MControlState::Set) { return MDrawer::EmptyMask(); }

MBitmap& MStyle::GetBitmap(MStdBitmap::Enum, MControl*, MControlState::Set) { return MDrawer::EmptyBitmap(); }

MFont& MStyle::GetFont(MStdFont::Enum, MControl*, MControlState::Set) { return MDrawer::PlainFont(); }

MColor MStyle::GetValueButtonColor(MControl& control, int buttonAlpha, int buttonColorize)
{
  MColor c = GetColor(MStdColor::Shape, &control, control.GetControlState());
  // The clamp follows the choice, so a metric outside 0..255 is limited as well.
  int const alpha = std::clamp(buttonAlpha < 0 ? GetMetrics(MStyleMetrics::ValueButtonAlpha) : buttonAlpha, 0, 255);
  int const strength =
      std::clamp(buttonColorize < 0 ? GetMetrics(MStyleMetrics::ValueButtonColorize) : buttonColorize, 0, 255);
  MColor const tint = control.GetColorizeValue();
  // The tint's alpha only switches tinting on; the strength alone sets the mix.
  if (tint.A != 0 && strength != 0)
  {
    // The weights add up to 255, which keeps the result in a byte: 200 towards 100 at strength 128
    // gives 38200 / 255 = 149.
    auto mix = [strength](unsigned char a, unsigned char b) {
      return static_cast<unsigned char>((int(a) * (255 - strength) + int(b) * strength) / 255);
    };
    c = MColor(mix(c.R, tint.R), mix(c.G, tint.G), mix(c.B, tint.B), c.A);
  }
  // The + 1 lets an opaque colour take the bar's alpha exactly: (256 × 64) >> 8 = 64.
  c.A = static_cast<unsigned char>(((int(c.A) + 1) * alpha) >> 8);
  return c;
}

// ---- Placeholder geometry of the value controls ------------------------------------------------------------------

namespace
{
  constexpr int HandleLength = 10;

  /// The ratio kept to 0..1 (not a number reads as 0) times a length, rounded.
  int Along(double ratio, int length) noexcept
  {
    // Negated so that not a number lands here too; converting it to int would be undefined.
    if (!(ratio > 0))
      return 0;
    if (ratio >= 1)
      return length;
    return int(ratio * double(length) + 0.5);
  }
} // namespace

MRectT<int> MStyle::GetVTrackerButtonArea(MControl& control, double ratio)
{
  MRectT<int> const c = control.GetClientRect();
  int const track = c.bottom - c.top + 1 - HandleLength;
  // y grows downwards, so the ratio is subtracted: rows 0 to 109 leave a track of 100, and 0.25
  // puts the handle on rows 75 to 84.
  int const bottom = c.bottom - Along(ratio, track > 0 ? track : 0);
  return MRectT<int>(c.left, bottom - HandleLength + 1, c.right, bottom);
}

MRectT<int> MStyle::GetTrackerButtonArea(MControl& control, double ratio)
{
  MRectT<int> const c = control.GetClientRect();
  int const track = c.right - c.left + 1 - HandleLength;
  int const left = c.left + Along(ratio, track > 0 ? track : 0);
  return MRectT<int>(left, c.top, left + HandleLength - 1, c.bottom);
}

// Reverses GetTrackerButtonArea: in a client of columns 0 to 109, x = 30 gives (30 - 5) / 100 =
// 0.25, whose handle covers 25 to 34.
double MStyle::GetTrackerRatio(MControl& control, MVector2DT<int> position)
{
  MRectT<int> const c = control.GetClientRect();
  int const track = c.right - c.left + 1 - HandleLength;
  if (track <= 0)
    return std::nan("");
  // The handle's centre lies half a handle right of its left edge.
  return (double(position.x) - double(c.left) - double(HandleLength) / 2) / double(track);
}
