#pragma once

// The filled-rectangle member of every colour operation: each pixel of the rectangle within the clip, row by row
// from the top and left to right, processed once by the operation's shape form at coverage 255 (weight = the
// operation alpha). The software drawer sends the operations without a loop of its own here; its own loops must
// give exactly these pixels (tests compare them for all 26 operations).

#include "gui/raster/MRasterSurface.h"

namespace MRaster
{
  /// Fills the normalised rectangle `r` (left ≤ right, top ≤ bottom) with `op`. [any thread; no allocation]
  template<class Operation>
  void FillRectangle(MRasterSurface const& surface, MRectT<int> r, Operation const& op) noexcept
  {
    if (!surface.Cut(r))
      return;
    for (int y = r.top; y <= r.bottom; ++y)
    {
      MColor* row = surface.Row(y);
      for (int x = r.left; x <= r.right; ++x)
        op.ProcessShapePixel(row[x], 255);
    }
  }
} // namespace MRaster
