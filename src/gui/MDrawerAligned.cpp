#include "gui/MDrawerAligned.h"

#include "gui/MFont.h"
#include "gui/MFontProcessor.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "kernel/system/MException.h"

#include <algorithm>

namespace
{
  void Place(int destStart, int destEnd, int extent, bool start, bool end, bool stretch, int& from, int& to) noexcept
  {
    if (stretch)
    {
      from = destStart;
      to = destEnd;
      return;
    }
    if (start)
      from = destStart;
    else if (end)
      from = destEnd - extent;
    else
      from = destStart + (destEnd - destStart - extent + 1) / 2;
    to = from + extent;
  }

  /// One pass of text in one colour: laid out into a mask of the visible part of `r`, drawn as its coloured bitmap.
  void DrawText(MDrawer& drawer, MFont& font, MRectT<int> const& r, MStringT<60> const& text, MSet<char> flags,
                MColor color, MColorOp::Enum op)
  {
    MRectT<int> const clip = drawer.GetClipRect();
    MRectT<int> const visible(std::max(r.left, clip.left), std::max(r.top, clip.top), std::min(r.right, clip.right),
                              std::min(r.bottom, clip.bottom));
    if (visible.IsEmpty())
      return;
    MAlphaMask mask;
    mask.Create(MVector2DT<int>(visible.right - visible.left + 1, visible.bottom - visible.top + 1));
    mask.Fill(0);
    MRectT<int> const local(r.left - visible.left, r.top - visible.top, r.right - visible.left,
                            r.bottom - visible.top);
    mask.AlignedTextOut(local, text, font, flags, MAlphaOp::Add{255});
    drawer.BitBlt(visible, mask.GetBitmap(color), MVector2DT<int>(0, 0), 255, op);
  }
}

MRectT<int> MDrawerAligned::GetRect(MRectT<int> const& dest, MRectT<int> const& from, MSet<unsigned char> align,
                                    MVector2DT<int> size) noexcept
{
  long long sw = size.x >= 0 ? size.x : from.right - from.left;
  long long sh = size.x >= 0 ? size.y : from.bottom - from.top;
  long long const dw = dest.right - dest.left;
  long long const dh = dest.bottom - dest.top;
  if (dest.IsEmpty() || from.IsEmpty() || sw < 0 || sh < 0)
    return MRectT<int>(0, 0, -1, -1);
  if (sw > dw || sh > dh)
  {
    if (sw * dh > sh * dw)
    {
      sh = sw > 0 ? sh * dw / sw : sh;
      sw = dw;
    }
    else
    {
      sw = sh > 0 ? sw * dh / sh : sw;
      sh = dh;
    }
  }
  MRectT<int> r;
  Place(dest.left, dest.right, static_cast<int>(sw), align.Contains(0), align.Contains(1), align.Contains(2), r.left,
        r.right);
  Place(dest.top, dest.bottom, static_cast<int>(sh), align.Contains(3), align.Contains(4), align.Contains(5), r.top,
        r.bottom);
  return r;
}

MRectT<int> MDrawerAligned::Blt(MDrawer& drawer, MRectT<int> const& dest, MBitmap& bitmap,
                                MRectT<int> const& from, MSet<unsigned char> align, unsigned char alpha,
                                MColorOp::Enum op, MVector2DT<int> size)
{
  MRectT<int> const r = GetRect(dest, from, align, size);
  if (r.IsEmpty())
    return r;
  if (r.right - r.left == from.right - from.left && r.bottom - r.top == from.bottom - from.top)
    drawer.BitBlt(r, bitmap, MVector2DT<int>(from.left, from.top), alpha, op);
  else
    drawer.StretchBlt(r, bitmap, from, alpha, op);
  return r;
}

MRectT<int> MDrawerAligned::Blt(MDrawer& drawer, MRectT<int> const& dest, MAlphaMask& mask, MRectT<int> const& from,
                                MSet<unsigned char> align, MColor color, MColorOp::Enum op, MVector2DT<int> size)
{
  MRectT<int> const r = GetRect(dest, from, align, size);
  if (r.IsEmpty())
    return r;
  MBitmap& bitmap = mask.GetBitmap(color);
  if (r.right - r.left == from.right - from.left && r.bottom - r.top == from.bottom - from.top)
    drawer.BitBlt(r, bitmap, MVector2DT<int>(from.left, from.top), 255, op);
  else
    drawer.StretchBlt(r, bitmap, from, 255, op);
  return r;
}

void MDrawerAligned::TextOut(MDrawer& drawer, MFont& font, MRectT<int> const& r, MStringT<60> const& text,
                             MSet<char> flags, MColor color, MColorOp::Enum op, int shadowAlpha)
{
  try
  {
    if (color.A == 0 || !font.GetProcessor())
      return;
    int const shadow = ((color.A + 1) * shadowAlpha) >> 8;
    if (font.GetProcessor()->GetLineHeight() >= 11 && shadow > 0)
    {
      MColor const inverted(static_cast<unsigned char>(255 - color.R), static_cast<unsigned char>(255 - color.G),
                            static_cast<unsigned char>(255 - color.B),
                            static_cast<unsigned char>(std::min(255, shadow)));
      DrawText(drawer, font, MRectT<int>(r.left + 1, r.top + 1, r.right + 1, r.bottom + 1), text, flags, inverted,
               op);
    }
    DrawText(drawer, font, r, text, flags, color, op);
  }
  catch (MException const&)
  {
    throw;
  }
  catch (...)
  {
    MReportSystemException("MDrawer::AlignedTextOut");
  }
}
