#pragma once

// Aligned drawing over any MDrawer: an image or mask placed in a rectangle by alignment bits (shrunk keeping its
// aspect when larger), and text laid out in a rectangle with the layout flags of MRenderingDrawer, tinted, with the
// optional text shadow. They draw through the drawer's blits only, so every drawer has them; masks are drawn as
// their coloured bitmaps (MAlphaMask::GetBitmap).

#include "audio/types/MColor.h"
#include "gui/MDrawer.h"
#include "kernel/containers/MSet.h"
#include "kernel/strings/MString.h"

class MAlphaMask;
class MBitmap;
class MFont;

namespace MDrawerAligned
{
  /// The rectangle drawn for a source rectangle `from` (or, when `size.x` is not negative, that size in pixels) in
  /// `dest`: alignment bits 4 stretch the width, else 1 left, else 2 right, else centre; 32 stretch the height, else
  /// 8 top, else 16 bottom, else centre. Extents are corner differences; a source larger than `dest` is shrunk
  /// keeping its aspect (integer division); a centred start is dest start + (free + 1) / 2. Empty, and nothing
  /// drawn, when the image's or the destination's extent is 0 or less (one pixel wide or high).
  MRectT<int> GetRect(MRectT<int> const& dest, MRectT<int> const& from, MSet<unsigned char> align,
                      MVector2DT<int> size = MVector2DT<int>(-1, -1)) noexcept;

  /// Draws the part `from` of a bitmap aligned in `dest`: unscaled when the drawn extent is the source's, else
  /// stretched. Returns the rectangle drawn. [main thread]
  MRectT<int> Blt(MDrawer& drawer, MRectT<int> const& dest, MBitmap& bitmap, MRectT<int> const& from,
                  MSet<unsigned char> align, unsigned char alpha, MColorOp::Enum op,
                  MVector2DT<int> size = MVector2DT<int>(-1, -1));
  /// The same for a mask tinted with `color`. [main thread; makes the mask's coloured bitmap once per colour]
  MRectT<int> Blt(MDrawer& drawer, MRectT<int> const& dest, MAlphaMask& mask, MRectT<int> const& from,
                  MSet<unsigned char> align, MColor color, MColorOp::Enum op,
                  MVector2DT<int> size = MVector2DT<int>(-1, -1));

  /// Lays out and draws `text` in `r` (the drawer's coordinates) with the layout flags. Nothing when the colour's
  /// alpha is 0 or the font has no processor. With a line height of at least 11 and ((alpha + 1) × shadowAlpha) >> 8
  /// non-zero, a shadow in the inverted RGB with that alpha is drawn first, one pixel right and down. An exception
  /// other than MException is reported ("MDrawer::AlignedTextOut") and swallowed. [main thread; allocates a mask of
  /// the visible part of `r`]
  void TextOut(MDrawer& drawer, MFont& font, MRectT<int> const& r, MStringT<60> const& text, MSet<char> flags,
               MColor color, MColorOp::Enum op, int shadowAlpha = 0);
}
