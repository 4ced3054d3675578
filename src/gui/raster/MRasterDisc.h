#pragma once

// The antialiased filled disc of every colour operation. Rows and edge coverages are the alpha masks' discs
// (MDiscRows). The coverage of a pixel does not depend on the clip: the rows −r and r give each of their pixels its
// own coverage, every other row gives its two ends −w and w theirs and 255 between; the clip only removes pixels,
// so a repaint of part of a disc gives the same pixels as drawing it whole. Every pixel is handed to the operation
// exactly once, coverage 0 included. Bounds and squares are 64-bit and rows and runs are cut to the clip before
// any work, so a huge radius costs only its visible part.

#include "gui/MVector2D.h"
#include "gui/bitmaps/MDiscRows.h"
#include "gui/raster/MRasterRoundFill.h"
#include "gui/raster/MRasterSurface.h"

#include <algorithm>

namespace MRaster
{
  /// Fills the disc of radius `radius` around `centre`; a radius ≤ 0 draws nothing. [any thread; no allocation]
  template<class Operation>
  void FillCircle(MRasterSurface const& s, MVector2DT<int> centre, int radius, Operation const& op) noexcept
  {
    using Wide = long long;
    if (!s.Pixels || radius <= 0)
      return;
    Wide const cx = centre.x, cy = centre.y, r = radius;
    if (cx + r < s.Clip.left || cx - r > s.Clip.right || cy + r < s.Clip.top || cy - r > s.Clip.bottom)
      return;
    Wide const first = std::max<Wide>(-r, Wide(s.Clip.top) - cy), last = std::min<Wide>(r, Wide(s.Clip.bottom) - cy);
    for (Wide dy = first; dy <= last; ++dy)
    {
      Wide const w = MDiscRows::HalfWidth(r, dy);
      Wide const from = std::max<Wide>(-w, Wide(s.Clip.left) - cx), to = std::min<Wide>(w, Wide(s.Clip.right) - cx);
      if (from > to)
        continue;
      Wide const y = cy + dy;
      if (dy == -r || dy == r)
      {
        MColor* row = s.Row(int(y));
        for (Wide dx = from; dx <= to; ++dx)
          op.ProcessShapePixel(row[cx + dx], MDiscRows::Coverage(r, dx, dy));
        continue;
      }
      unsigned char const end = MDiscRows::Coverage(r, w, dy);
      RoundFillDetail::Pixel(s, cx - w, y, end, op);
      RoundFillDetail::Run(s, y, cx - w + 1, cx + w - 1, 255, op);
      RoundFillDetail::Pixel(s, cx + w, y, end, op);
    }
  }
} // namespace MRaster
