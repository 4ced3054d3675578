/*
 * Draws the square and the strip from two cached images and turns mouse positions back into
 * channel values. The fills, GetFieldPosition, Paint and Event share one mapping for each
 * FixedChannel, with upward channels running from 255 at the top to 0 at the bottom, so a change
 * to one of them must be made in all. Code that sets the channels or FixedChannel from outside has
 * to call both fills and Invalidate, as nothing here notices the assignment.
 */
#include "gui/editors/colors/MColorEditorField.h"

#include "gui/MDrawer.h"
#include "gui/MSystemEventParams.h"

#include <algorithm>

namespace
{
  constexpr int StripLeft = 256 + 16;
  /// Columns beyond this pick in the strip.
  constexpr int StripPickFrom = 263;

  MColor FromHSV(int h, int s, int v)
  {
    MColor c;
    c.SetHSV(static_cast<unsigned char>(h), static_cast<unsigned char>(s), static_cast<unsigned char>(v));
    c.A = 255;
    return c;
  }
}

MColorEditorField::MColorEditorField(MControl& parent, MStringT<60> const& id) : MControl(parent, id)
{
  ControlType = MControlType::Nobackground;
  SetFlag(Flag::TabStop, false);
  FieldBitmap.Create(MVector2DT<int>(256, 256));
  SelectorBitmap.Create(MVector2DT<int>(24, 256));
  FillFieldBitmap();
  FillSelectorBitmap();
}

// The whole row gets one colour, so only 256 conversions are needed. The row length comes from the
// bitmap's own width.
void MColorEditorField::FillSelectorBitmap()
{
  MColor* pixels = SelectorBitmap.GetPixels();
  if (!pixels)
    return;
  int const width = SelectorBitmap.GetWidth();
  for (int y = 0; y < 256; ++y)
  {
    int const j = 255 - y;
    MColor const c = FixedChannel == 0   ? FromHSV(j, 255, 255)
                     : FixedChannel == 1 ? FromHSV(Hue, j, Value)
                                         : FromHSV(Hue, Saturation, j);
    std::fill(pixels + y * width, pixels + y * width + width, c);
  }
  SelectorBitmap.SetChanged(true);
}

// This converts 65536 pixels, far more than the strip, which is why Event calls it only for a pick
// in the strip.
void MColorEditorField::FillFieldBitmap()
{
  MColor* pixels = FieldBitmap.GetPixels();
  if (!pixels)
    return;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      pixels[y * 256 + x] = FixedChannel == 0   ? FromHSV(Hue, x, 255 - y)
                            : FixedChannel == 1 ? FromHSV(x, Saturation, 255 - y)
                                                : FromHSV(x, 255 - y, Value);
  FieldBitmap.SetChanged(true);
}

// The inverse of the image layout: with FixedChannel 0 and saturation and value at 128 the point
// is (128, 127). Both coordinates stay within 0 to 255, so Paint can use them as a pixel index.
MVector2DT<int> MColorEditorField::GetFieldPosition() const noexcept
{
  switch (FixedChannel)
  {
  case 0:
    return MVector2DT<int>(Saturation, 255 - Value);
  case 1:
    return MVector2DT<int>(Hue, 255 - Value);
  default:
    return MVector2DT<int>(Hue, 255 - Saturation);
  }
}

void MColorEditorField::GetMinimalClientAreaSize(int& width, int& height)
{
  width = 312;
  height = 256;
}

void MColorEditorField::Paint(MDrawer& drawer)
{
  MRectT<int> const r = GetClientRect();
  drawer.BitBlt(MRectT<int>(r.left, r.top, r.left + 255, r.top + 255), FieldBitmap, MVector2DT<int>(0, 0), 255,
                MColorOp::Copy);
  MVector2DT<int> const at = GetFieldPosition();
  MColor const under = FieldBitmap.GetPixels()[at.y * 256 + at.x];
  // The weights add up to 65535, so the shift by 23 leaves just 0 for a dark pixel or 1 for a
  // bright one. Grey 128 gives 8388480, below 2^23, and gets a white circle; grey 129 gives
  // 8454015 and gets a black one.
  unsigned const luma = (under.R * 19595u + under.G * 38469u + under.B * 7471u) >> 23;
  unsigned char const grey = luma == 0 ? 255 : 0;
  drawer.Circle(MVector2DT<int>(r.left + at.x, r.top + at.y), 4, MColor(grey, grey, grey, under.A),
                MColorOp::AlphaBlend);
  drawer.BitBlt(MRectT<int>(r.left + StripLeft, r.top, r.right, r.bottom), SelectorBitmap, MVector2DT<int>(0, 0), 255,
                MColorOp::Copy);
  int const strip = FixedChannel == 0 ? Hue : FixedChannel == 1 ? Saturation : Value;
  int const row = r.top + 255 - strip;
  MLineParams line;
  line.Color = drawer.GetColor(MStdColor::Shape);
  drawer.Line(MVector2DT<int>(r.left + 264, row), MVector2DT<int>(r.left + 271, row), line);
  drawer.Line(MVector2DT<int>(r.left + 296, row), MVector2DT<int>(r.left + 304, row), line);
}

int MColorEditorField::Event(MSystemEventParams const& event)
{
  if (event.Kind != MSystemEventParams::LeftDown && event.Kind != 9)
    return MControl::Event(event);
  if (!GetFlag(Flag::LeftPressed))
    return 1;
  MRectT<int> const r = GetClientRect();
  MVector2DT<int> const origin = GetAbsoluteOrigin();
  // Widened before subtracting so that extreme coordinates cannot overflow an int.
  long long const x = (long long)event.Position.x - origin.x - r.left;
  long long const y = (long long)event.Position.y - origin.y - r.top;
  // Clamping lets a drag go past the edge and stay at the end of the range: y = -5 gives 260 and
  // becomes 255.
  auto const up = static_cast<unsigned char>(std::clamp(255 - y, 0LL, 255LL));
  auto const across = static_cast<unsigned char>(std::clamp(x, 0LL, 255LL));
  // Columns 256 to 263 still count as the square and clamp to 255. The choice is made anew for
  // each event from x alone.
  if (x > StripPickFrom)
  {
    (FixedChannel == 0 ? Hue : FixedChannel == 1 ? Saturation : Value) = up;
    FillFieldBitmap();
  }
  else
  {
    switch (FixedChannel)
    {
    case 0:
      Saturation = across;
      Value = up;
      break;
    case 1:
      Hue = across;
      Value = up;
      break;
    default:
      Hue = across;
      Saturation = up;
      break;
    }
    FillSelectorBitmap();
  }
  Invalidate();
  ExecuteOnChange();
  return 1;
}
