#pragma once

// The block-transfer and mask-blit members of the software drawer, templates over the operation type.
// - BitBlt: a source bitmap's pixels at the same size through the operation's source form; rows top to bottom,
//   pixels left to right, each source pixel read just before its target pixel is written (so a blit within one
//   bitmap that moves content up or left gives the moved picture).
// - AlphaMask: the operation colour through a coverage mask, each clipped pixel once through the shape form with the
//   mask byte (or its complement 255 − m under the inversion flag) as coverage.
// Both clip as ClipTransfer describes, in 64-bit arithmetic, and allocate nothing.

#include "gui/MVector2D.h"
#include "gui/raster/MColorOpSpan.h"
#include "gui/raster/MRasterSurface.h"

#include <algorithm>
#include <climits>
#include <cstddef>

namespace MRaster
{
  /// Cuts `dest` and moves `from` for a transfer from a `width` × `height` source: the left (top) edge onto the clip
  /// first, the source position advancing alike; then a negative source position to 0, the edge advancing by its
  /// magnitude; then right and bottom to the clip and to the source's extent. False when nothing is left.
  inline bool ClipTransfer(MRectT<int> const& clip, MRectT<int>& dest, int width, int height,
                           MVector2DT<int>& from) noexcept
  {
    if (dest.left > dest.right || dest.top > dest.bottom || width <= 0 || height <= 0)
      return false;
    long long l = dest.left, t = dest.top, r = dest.right, b = dest.bottom;
    long long sx = from.x, sy = from.y;
    if (l < clip.left)
    {
      sx += clip.left - l;
      l = clip.left;
    }
    if (t < clip.top)
    {
      sy += clip.top - t;
      t = clip.top;
    }
    if (sx < 0)
    {
      l -= sx;
      sx = 0;
    }
    if (sy < 0)
    {
      t -= sy;
      sy = 0;
    }
    r = std::min<long long>(r, clip.right);
    b = std::min<long long>(b, clip.bottom);
    if ((r - l) + sx >= width)
      r = l + width - 1 - sx;
    if ((b - t) + sy >= height)
      b = t + height - 1 - sy;
    if (r < l || b < t)
      return false;
    // Everything left lies inside the clip and the source: the values fit an int.
    dest = MRectT<int>(int(l), int(t), int(r), int(b));
    from = MVector2DT<int>(int(sx), int(sy));
    return true;
  }

  /// `source` (`width` × `height` pixels, rows `width` apart) from `from` into `r`, through `op.ProcessPixel`.
  template<class Operation>
  void BitBlt(MRasterSurface const& s, MRectT<int> r, MColor const* source, int width, int height,
              MVector2DT<int> from, Operation const& op) noexcept
  {
    if (!source || !ClipTransfer(s.Clip, r, width, height, from))
      return;
    int const n = r.right - r.left + 1;
    for (int y = r.top; y <= r.bottom; ++y)
    {
      MColor* row = s.Row(y) + r.left;
      MColor const* srow = source + std::ptrdiff_t(from.y + (y - r.top)) * width + from.x;
      for (int i = 0; i < n; ++i)
        op.ProcessPixel(row[i], srow[i]);
    }
  }

  /// The colour of `op` through `mask` (`width` × `height` bytes, rows `width` apart) from `from` into `r`. Without
  /// the inversion flag a row goes through MColorOpSpan (exactly the shape form, four pixels at a time where it
  /// can); with it pixel by pixel at 255 − m.
  template<class Operation>
  void AlphaMask(MRasterSurface const& s, MRectT<int> r, unsigned char const* mask, int width, int height,
                 MVector2DT<int> from, Operation const& op, bool inverted) noexcept
  {
    if (!mask || !ClipTransfer(s.Clip, r, width, height, from))
      return;
    int const n = r.right - r.left + 1;
    for (int y = r.top; y <= r.bottom; ++y)
    {
      MColor* row = s.Row(y) + r.left;
      unsigned char const* mrow = mask + std::ptrdiff_t(from.y + (y - r.top)) * width + from.x;
      if (!inverted)
        MColorOpSpan::Shape(op, row, n, mrow);
      else
        for (int i = 0; i < n; ++i)
          op.ProcessShapePixel(row[i], static_cast<unsigned char>(255 - mrow[i]));
    }
  }
} // namespace MRaster
