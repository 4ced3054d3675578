#pragma once

// The one-pixel runs and the rectangle outlines of every colour operation, at full coverage (weight = the operation
// alpha) and without antialiasing. A run takes its ends in either order and is clipped once before its loop;
// its pixels are processed once each, left to right or top to bottom. [any thread; no allocation]

#include "gui/raster/MColorOpSpan.h"
#include "gui/raster/MRasterSurface.h"

#include <algorithm>
#include <type_traits>

namespace MRaster
{
  /// Row `y` from column x1 to x2 (either order).
  template<class Operation>
  void HLine(MRasterSurface const& surface, int x1, int y, int x2, Operation const& op)
  {
    if (y < surface.Clip.top || y > surface.Clip.bottom)
      return;
    int const first = std::max(std::min(x1, x2), surface.Clip.left);
    int const last = std::min(std::max(x1, x2), surface.Clip.right);
    if (first > last)
      return;
    MColor* row = surface.Row(y);
    // The colour operations themselves run their span loops, which give exactly the pixel rule's result; any other
    // operation type (one derived from them included) is handed each pixel.
    if constexpr (requires { Operation::Value; })
      if constexpr (std::is_same_v<Operation, MColorOp::Operation<Operation::Value>>)
      {
        MColorOpSpan::Shape(op, row + first, last - first + 1, 255);
        return;
      }
    for (int x = first; x <= last; ++x)
      op.ProcessShapePixel(row[x], 255);
  }

  /// Column `x` from row y1 to y2 (either order).
  template<class Operation>
  void VLine(MRasterSurface const& surface, int x, int y1, int y2, Operation const& op)
  {
    if (x < surface.Clip.left || x > surface.Clip.right)
      return;
    int const first = std::max(std::min(y1, y2), surface.Clip.top);
    int const last = std::min(std::max(y1, y2), surface.Clip.bottom);
    for (int y = first; y <= last; ++y)
      op.ProcessShapePixel(surface.Row(y)[x], 255);
  }

  /// The outline of the normalised rectangle `r`: the top row, the bottom row, then the left and right columns
  /// between them, so the rows take the corners. Under three rows high there are no rows between, and no columns
  /// are drawn (a one-row rectangle has its row processed twice, as top and as bottom). A one-column rectangle has
  /// its inner pixels processed twice, by both columns.
  template<class Operation>
  void Rectangle(MRasterSurface const& surface, MRectT<int> const& r, Operation const& op)
  {
    HLine(surface, r.left, r.top, r.right, op);
    HLine(surface, r.left, r.bottom, r.right, op);
    if ((long long)r.bottom - r.top < 2)
      return;
    VLine(surface, r.left, r.top + 1, r.bottom - 1, op);
    VLine(surface, r.right, r.top + 1, r.bottom - 1, op);
  }
} // namespace MRaster
