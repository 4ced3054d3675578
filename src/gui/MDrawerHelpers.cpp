// The compound drawing helpers of MDrawer and the keyword tables of their fill modes and gradient types.

#include "gui/MDrawer.h"
#include "gui/MDrawerFillModes.h"
#include "gui/bitmaps/MBitmap.h"
#include "kernel/system/MException.h"
#include "values/MKeywordResolver.h"

#include <algorithm>
#include <cmath>

namespace
{
  struct MBitmapFillNames
  {
    static constexpr int NamedCount = MBitmapFill::Count;
    static constexpr char const* const* Names = MBitmapFill::Names;
  };
  struct MGradientTypeNames
  {
    static constexpr int NamedCount = MGradientType::Count;
    static constexpr char const* const* Names = MGradientType::Names;
  };

  int Clamp(long long v) noexcept
  {
    return v > 2147483647LL ? 2147483647 : v < -2147483648LL ? int(-2147483647 - 1) : int(v);
  }

  /// c1 at w = 0, c2 at w = 255, else each channel (alpha too) (c2 × w + c1 × (255 − w)) >> 8.
  MColor Mix(MColor c1, MColor c2, unsigned w) noexcept
  {
    if (w == 0)
      return c1;
    if (w == 255)
      return c2;
    auto ch = [w](unsigned a, unsigned b) { return static_cast<unsigned char>((b * w + a * (255u - w)) >> 8); };
    return MColor(ch(c1.R, c2.R), ch(c1.G, c2.G), ch(c1.B, c2.B), ch(c1.A, c2.A));
  }
} // namespace

int MBitmapFill::IndexOf(MStringT<60> const& text) { return MKeywordIndexOf<MBitmapFillNames>(text); }
int MGradientType::IndexOf(MStringT<60> const& text) { return MKeywordIndexOf<MGradientTypeNames>(text); }

void MDrawer::StretchBltCenter(MVector2DT<int> centre, MBitmap& bitmap, MVector2DT<int> size, unsigned char alpha,
                               MColorOp::Enum op)
{
  long long const left = (long long)centre.x - size.x / 2, top = (long long)centre.y - size.y / 2;
  StretchBlt(MRectT<int>(Clamp(left), Clamp(top), Clamp(left + size.x - 1), Clamp(top + size.y - 1)), bitmap,
             MRectT<int>(0, 0, bitmap.GetWidth() - 1, bitmap.GetHeight() - 1), alpha, op);
}

void MDrawer::StretchBltBottomStretch(MRectT<int> r, MBitmap& bitmap, int stretched, MColor fill,
                                      unsigned char alpha, MColorOp::Enum op)
{
  long long const W = bitmap.GetWidth(), H = bitmap.GetHeight();
  if (W <= 0 || H <= 0) // a skin image that failed to load: nothing to scale by
    return;
  long long const n = std::clamp<long long>(stretched, 0, H);
  long long const m = ((long long)r.right - r.left + 1) * H / W;
  long long yEnd = (long long)r.top + m - 1;
  long long sourceBottom = H - 1;
  if (n > 0)
  {
    yEnd -= m * n / H;
    sourceBottom = H - 1 - n;
  }
  StretchBlt(MRectT<int>(r.left, r.top, r.right, Clamp(yEnd)), bitmap,
             MRectT<int>(0, 0, int(W - 1), int(sourceBottom)), alpha, op);
  if (r.right < r.left || r.bottom < yEnd + 1)
    return;
  MRectT<int> const rest(r.left, Clamp(yEnd + 1), r.right, r.bottom);
  if (n > 0)
  {
    StretchBlt(rest, bitmap, MRectT<int>(0, int(H - n), int(W - 1), int(H - 1)), alpha, op);
    return;
  }
  if (fill.A == 0)
    return;
  FillRectangle(rest, MColor(fill.R, fill.G, fill.B, static_cast<unsigned char>(((fill.A + 1u) * alpha) >> 8)), op);
}

void MDrawer::FillBlt(MRectT<int> const& r, MBitmap& bitmap, MRectT<int> const& from, MSet<char> mode,
                      unsigned char alpha, MColorOp::Enum op)
{
  if (bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0)
    return;
  unsigned const f = static_cast<unsigned char>(mode.GetBits());
  if (f & MBitmapFill::Disabled)
    return;
  switch (f)
  {
  case MBitmapFill::Stretch:
    return StretchBlt(r, bitmap, from, alpha, op);
  case MBitmapFill::HPattern:
    return StretchBltV(r, bitmap, from, alpha, op);
  case MBitmapFill::VPattern:
    return StretchBltH(r, bitmap, from, alpha, op);
  case MBitmapFill::Pattern:
    return PatBltFromRect(r, bitmap, from, alpha, op);
  default:
    throw MException(MStringT<60>(), "Invalid bitmap layout flags specified for processing.", 0);
  }
}

double MDrawer::StretchBltWithCorners(MRectT<int> const& D, MBitmap& bitmap, MRectT<int> const& S,
                                      MVector2DT<int> corner, MSet<char> fc, MSet<char> fh, MSet<char> fv,
                                      unsigned char alpha, MColorOp::Enum op, double s)
{
  int const W = bitmap.GetWidth(), H = bitmap.GetHeight();
  if (W <= 0 || H <= 0)
    return 1.0;
  long long const dxExtent = (long long)D.right - D.left, dyExtent = (long long)D.bottom - D.top;
  bool const unscaled = std::abs(s - 1.0) < 1e-10;
  if (dxExtent == (long long)S.right - S.left && dyExtent == (long long)S.bottom - S.top &&
      ((corner.x == 0 && corner.y == 0) || unscaled))
  {
    BitBlt(D, bitmap, MVector2DT<int>(S.left, S.top), alpha, op);
    return 1.0;
  }
  // Negative corner sizes (from a style file) count as none: they would reach beyond D on both sides.
  int const cx = std::min((W - 1) / 2, std::max(corner.x, 0));
  int const cy = std::min((H - 1) / 2, std::max(corner.y, 0));
  if (cx <= 0 && cy <= 0)
  {
    FillBlt(D, bitmap, S, fc, alpha, op);
    return 1.0;
  }
  bool const exact = dxExtent + 1 >= 2LL * cx && dyExtent + 1 >= 2LL * cy && unscaled;
  int dx = cx, dy = cy;
  double result = s;
  if (!exact)
  {
    if (cx > 0)
      result = std::min(result, double(dxExtent) / (2.0 * cx));
    if (cy > 0)
      result = std::min(result, double(dyExtent) / (2.0 * cy));
    dx = int(cx * result);
    dy = int(cy * result);
  }
  if (dy > 0)
  {
    FillBlt(MRectT<int>(D.left + dx, D.top, D.right - dx, D.top + dy - 1), bitmap,
            MRectT<int>(S.left + cx, S.top, S.right - cx, S.top + cy - 1), fh, alpha, op);
    FillBlt(MRectT<int>(D.left + dx, D.bottom - dy + 1, D.right - dx, D.bottom), bitmap,
            MRectT<int>(S.left + cx, S.bottom - cy + 1, S.right - cx, S.bottom), fh, alpha, op);
  }
  if (dy > 0 && dx > 0)
  {
    MVector2DT<int> const to[4] = {{D.left, D.top},
                                   {D.left, D.bottom - dy + 1},
                                   {D.right - dx + 1, D.top},
                                   {D.right - dx + 1, D.bottom - dy + 1}};
    for (int i = 0; i < 4; ++i)
    {
      MRectT<int> const target(to[i].x, to[i].y, to[i].x + dx - 1, to[i].y + dy - 1);
      bool const left = i < 2, top = i % 2 == 0;
      if (exact)
        BitBlt(target, bitmap,
               MVector2DT<int>(left ? S.left : S.right - dx + 1, top ? S.top : S.bottom - dy + 1), alpha, op);
      else
      {
        int const sl = left ? S.left : S.right - cx + 1, st = top ? S.top : S.bottom - cy + 1;
        StretchBlt(target, bitmap, MRectT<int>(sl, st, sl + cx - 1, st + cy - 1), alpha, op);
      }
    }
  }
  if (dx > 0)
  {
    FillBlt(MRectT<int>(D.left, D.top + dy, D.left + dx - 1, D.bottom - dy), bitmap,
            MRectT<int>(S.left, S.top + cy, S.left + cx - 1, S.bottom - cy), fv, alpha, op);
    FillBlt(MRectT<int>(D.right - dx + 1, D.top + dy, D.right, D.bottom - dy), bitmap,
            MRectT<int>(S.right - cx + 1, S.top + cy, S.right, S.bottom - cy), fv, alpha, op);
  }
  FillBlt(MRectT<int>(D.left + dx, D.top + dy, D.right - dx, D.bottom - dy), bitmap,
          MRectT<int>(S.left + cx, S.top + cy, S.right - cx, S.bottom - cy), fc, alpha, op);
  return result;
}

void MDrawer::FillRectangleGradientDefault(MRectT<int> r, MColor first, MColor second,
                                           MOrientation::Enum orientation, MColorOp::Enum op)
{
  if (r.right < r.left || r.bottom < r.top)
    return;
  MRectT<int> const clip = GetClipRect();
  // 64-bit weights: (k − start) × 255 passes the int range beyond 8.4 million pixels.
  if (orientation == MOrientation::Horizontal)
  {
    long long const n = std::max<long long>((long long)r.right - r.left, 1);
    for (long long x = std::max(r.left, clip.left), end = std::min(r.right, clip.right); x <= end; ++x)
      FillRectangle(MRectT<int>(int(x), r.top, int(x), r.bottom),
                    Mix(first, second, unsigned((x - r.left) * 255 / n)), op);
    return;
  }
  long long const n = std::max<long long>((long long)r.bottom - r.top, 1);
  for (long long y = std::max(r.top, clip.top), end = std::min(r.bottom, clip.bottom); y <= end; ++y)
    FillRectangle(MRectT<int>(r.left, int(y), r.right, int(y)), Mix(first, second, unsigned((y - r.top) * 255 / n)),
                  op);
}

void MDrawer::FillRectangleGradientFull(MRectT<int> r, MColor first, MColor second, MGradientType::Enum type,
                                        MColorOp::Enum op)
{
  switch (type)
  {
  case MGradientType::Vertical:
    return FillRectangleGradient(r, first, second, MOrientation::Vertical, op);
  case MGradientType::VerticalInverted:
    return FillRectangleGradient(r, second, first, MOrientation::Vertical, op);
  case MGradientType::VerticalDouble:
    return FillRectangleGradientDouble(r, first, second, MOrientation::Vertical, op);
  case MGradientType::VerticalDoubleInverted:
    return FillRectangleGradientDouble(r, second, first, MOrientation::Vertical, op);
  case MGradientType::Horizontal:
    return FillRectangleGradient(r, first, second, MOrientation::Horizontal, op);
  case MGradientType::HorizontalInverted:
    return FillRectangleGradient(r, second, first, MOrientation::Horizontal, op);
  case MGradientType::HorizontalDouble:
    return FillRectangleGradientDouble(r, first, second, MOrientation::Horizontal, op);
  case MGradientType::HorizontalDoubleInverted:
    return FillRectangleGradientDouble(r, second, first, MOrientation::Horizontal, op);
  default:
    return;
  }
}

void MDrawer::FillRectangleGradientDouble(MRectT<int> r, MColor first, MColor second, MOrientation::Enum orientation,
                                          MColorOp::Enum op)
{
  if (orientation == MOrientation::Vertical)
  {
    int const m = int(((long long)r.top + r.bottom) / 2); // 64-bit: the sum may pass the int range
    FillRectangleGradient(MRectT<int>(r.left, r.top, r.right, m), first, second, orientation, op);
    FillRectangleGradient(MRectT<int>(r.left, Clamp((long long)m + 1), r.right, r.bottom), second, first, orientation,
                          op);
    return;
  }
  int const m = int(((long long)r.left + r.right) / 2);
  FillRectangleGradient(MRectT<int>(r.left, r.top, m, r.bottom), first, second, orientation, op);
  FillRectangleGradient(MRectT<int>(Clamp((long long)m + 1), r.top, r.right, r.bottom), second, first, orientation,
                        op);
}

void MDrawer::DrawSelection(MRectT<int> r, MStdColor::Enum color)
{
  MColor const c = GetColor(color);
  MRectT<int> const n(std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                      std::max(r.top, r.bottom));
  FillRectangle(n, MColor(c.R, c.G, c.B, static_cast<unsigned char>((c.A * 50u + 50u) >> 8)), MColorOp::AlphaBlend);
  Rectangle(n, MColor(c.R, c.G, c.B, 255), MColorOp::AlphaBlend);
}
