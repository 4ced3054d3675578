#pragma once

// Integer plane geometry of the software drawer.

#include "gui/MRect.h"
#include "gui/MVector2D.h"

namespace MGeometry2D
{
  /// Moves a and b onto the part of the segment inside `r` (inclusive on all sides), a left of b (the exchange
  /// stays in the caller's points whatever the result); false when nothing remains. Integer arithmetic truncating
  /// toward zero, so the clipped ends are integers and the segment is drawn between them afresh.
  bool ClipLine(MRectT<int> const& r, MVector2DT<int>& a, MVector2DT<int>& b) noexcept;
} // namespace MGeometry2D

namespace MGeometry2D
{
  /// The same in doubles: a and b are moved onto the part of the segment inside `r`, a left of b; false when nothing
  /// remains or the rectangle is not wider and higher than 1e-10. The points may be changed even when false is
  /// returned.
  bool ClipLine(MRectT<double> const& r, MVector2DT<double>& a, MVector2DT<double>& b) noexcept;
} // namespace MGeometry2D
