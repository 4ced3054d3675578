/*
 * Places images, masks and text inside a rectangle and draws them only through blits of the given
 * drawer, so the drawer's own coordinates and clip apply. Images and masks take the same path: a
 * rectangle is computed from the alignment bits, then blitted unscaled or stretched. Text of the
 * namespace function is laid out in a temporary mask first and blitted as a coloured bitmap. The
 * two drawer methods at the end differ: one hands itself to the image path, the other bypasses the
 * mask and calls the drawer's text core with chain-wide coordinates.
 */
#include "gui/MDrawerAligned.h"

#include "gui/MFont.h"
#include "gui/MFontProcessor.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "kernel/system/MException.h"

#include <algorithm>

namespace
{
  // Repeats the saturation of MDrawer::Saturate, which is protected and so out of reach for the
  // free functions here.
  int Clamp(long long v) noexcept
  {
    return v > 2147483647LL ? 2147483647 : v < -2147483648LL ? int(-2147483647 - 1) : int(v);
  }

  // The differences are taken in 64 bits because the distance between two int corners can exceed
  // the int range.
  bool SameExtents(MRectT<int> const& a, MRectT<int> const& b) noexcept
  {
    return (long long)a.right - a.left == (long long)b.right - b.left &&
           (long long)a.bottom - a.top == (long long)b.bottom - b.top;
  }

  /// One axis: a fill bit takes the whole extent, else the start bit, else the end bit, else centred.
  void Place(long long destStart, long long destEnd, long long extent, bool start, bool end, bool stretch, int& from,
             int& to) noexcept
  {
    // Centring gives an odd leftover to the start side: destination 0 to 10 with extent 5 starts
    // at (10 - 5 + 1) / 2 = 3 and ends at 8, leaving 3 before and 2 after.
    long long a;
    if (stretch)
    {
      a = destStart;
      extent = destEnd - destStart;
    }
    else if (start)
      a = destStart;
    else if (end)
      a = destEnd - extent;
    else
      a = destStart + (destEnd - destStart - extent + 1) / 2;
    from = Clamp(a);
    to = Clamp(a + extent);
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
    // Corners are inclusive, so the pixel count is the difference plus one.
    mask.Create(MVector2DT<int>(visible.right - visible.left + 1, visible.bottom - visible.top + 1));
    mask.Fill(0);
    // The layout still sees the whole rectangle, so clipping does not move the text. With r from
    // 10 to 109 and a clip from 50 to 79, the mask is 30 wide and the local rectangle runs from
    // -40 to 59.
    MRectT<int> const local(r.left - visible.left, r.top - visible.top, r.right - visible.left,
                            r.bottom - visible.top);
    mask.AlignedTextOut(local, text, font, flags, MAlphaOp::Add{255});
    drawer.BitBlt(visible, mask.GetBitmap(color), MVector2DT<int>(0, 0), 255, op);
  }
}

MRectT<int> MDrawerAligned::GetRect(MRectT<int> const& dest, MRectT<int> const& from, MSet<unsigned char> align,
                                    MVector2DT<int> size) noexcept
{
  // Extents are corner differences; a wanted size counts pixels, so its extent is one less.
  long long sw = size.x >= 0 ? (long long)size.x - 1 : (long long)from.right - from.left;
  // The sign of size.x alone decides for both axes; a size of (20, -1) therefore gives a height
  // extent of -2 and an empty result.
  long long sh = size.x >= 0 ? (long long)size.y - 1 : (long long)from.bottom - from.top;
  long long const dw = (long long)dest.right - dest.left;
  long long const dh = (long long)dest.bottom - dest.top;
  // Also keeps zero out of the divisors below.
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
    return MRectT<int>(0, 0, -1, -1);
  if (sw > dw || sh > dh)
  {
    // Products of two 33-bit extents need more than 64 bits.
    __extension__ using Wide = __int128;
    // Cross-multiplied test for dh / sh < dw / sw, meaning the height is the tighter limit.
    // Extents 200 by 100 in 100 by 100 compare 20000 with 10000, so the width limits and the
    // result is 100 by 50.
    if (Wide(dh) * sw < Wide(dw) * sh)
    {
      // Must precede the assignment to sh, since the ratio needs the old height. The quotient may
      // truncate to 0, which still leaves one pixel because corners are inclusive.
      sw = static_cast<long long>(Wide(dh) * sw / sh);
      sh = dh;
    }
    else
    {
      sh = static_cast<long long>(Wide(dw) * sh / sw);
      sw = dw;
    }
  }
  MRectT<int> r;
  // Set members are bit positions, so member 2 is the bit of value 4. Stretching comes after the
  // shrink and replaces that axis's extent, so the aspect is then no longer kept.
  Place(dest.left, dest.right, sw, align.Contains(0), align.Contains(1), align.Contains(2), r.left, r.right);
  Place(dest.top, dest.bottom, sh, align.Contains(3), align.Contains(4), align.Contains(5), r.top, r.bottom);
  return r;
}

MRectT<int> MDrawerAligned::Blt(MDrawer& drawer, MRectT<int> const& dest, MBitmap& bitmap,
                                MRectT<int> const& from, MSet<unsigned char> align, unsigned char alpha,
                                MColorOp::Enum op, MVector2DT<int> size)
{
  MRectT<int> const r = GetRect(dest, from, align, size);
  if (r.IsEmpty())
    return r;
  // Compared with the source part even when a size was passed, so a size equal to the source's
  // still takes the unscaled blit.
  if (SameExtents(r, from))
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
  // Fetched only once something will be drawn; the colour travels in this bitmap, hence the blit
  // alpha of 255.
  MBitmap& bitmap = mask.GetBitmap(color);
  if (SameExtents(r, from))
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
    // Adding 1 makes full opacity exact: A = 255 with shadowAlpha 128 gives 128, A = 127 gives 64.
    int const shadow = ((color.A + 1) * shadowAlpha) >> 8;
    if (font.GetProcessor()->GetLineHeight() >= 11 && shadow > 0)
    {
      // shadowAlpha is an int and may exceed 255, so the result is limited before it is narrowed
      // to a byte.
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
    // Passed on to the caller, unlike in MDrawer::AlignedTextOut; without this handler the next
    // one would swallow it.
    throw;
  }
  catch (...)
  {
    MReportSystemException("MDrawer::AlignedTextOut");
  }
}

MRectT<int> MDrawer::AlignedBlt(MRectT<int> const& dest, MBitmap& bitmap, MRectT<int> const& from,
                                MSet<unsigned char> align, unsigned char alpha, MColorOp::Enum op,
                                MVector2DT<int> size)
{
  // dest goes on without the origin, because the virtual blits called on this drawer add it
  // themselves.
  return MDrawerAligned::Blt(*this, dest, bitmap, from, align, alpha, op, size);
}

void MDrawer::AlignedTextOut(MFont& font, MRectT<int> const& r, MStringT<60> const& text, MSet<char> alignment,
                             MColor color, MColorOp::Enum op)
{
  try
  {
    if (color.A == 0)
      return;
    // Every forwarding drawer down the chain shifts its own blits, but the text core goes on unshifted: add all the
    // origins here (drawers with a surface hold 0). The bound only stops a chain made into a ring.
    long long ox = 0, oy = 0;
    int depth = 0;
    for (MDrawer const* d = this; d && depth < 256; d = d->Drawer, ++depth)
    {
      ox += d->Origin.x;
      oy += d->Origin.y;
    }
    // With origins x of 10 here, 100 in the next drawer and 0 in the last, a left of 3 becomes
    // 113.
    MRectT<int> const at(Clamp(r.left + ox), Clamp(r.top + oy), Clamp(r.right + ox), Clamp(r.bottom + oy));
    // Only this drawer's shadow setting counts, not those down the chain. As a byte it keeps the
    // result at 255 or less, so no limit is needed.
    int const shadow = ((color.A + 1) * TextShadowAlpha) >> 8;
    // A font without processor gets no shadow; its text goes on to the core, which draws nothing with it (drawers
    // that record calls, as measuring ones do, still see it).
    if (shadow != 0 && font.GetProcessor() && font.GetProcessor()->GetLineHeight() >= 11)
      AlignedTextOutCore(font,
                         MRectT<int>(Clamp(at.left + 1LL), Clamp(at.top + 1LL), Clamp(at.right + 1LL),
                                     Clamp(at.bottom + 1LL)),
                         text, alignment,
                         MColor(static_cast<unsigned char>(255 - color.R), static_cast<unsigned char>(255 - color.G),
                                static_cast<unsigned char>(255 - color.B), static_cast<unsigned char>(shadow)),
                         op);
    // Comes after the shadow so that the text lies on top of it.
    AlignedTextOutCore(font, at, text, alignment, color, op);
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MDrawer::AlignedTextOut");
  }
}
