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
