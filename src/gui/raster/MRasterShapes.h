#pragma once

// The shape members the software drawer dispatches to whose drawing is still to be written: circle outlines. Each
// is a template over the operation type, like the filled rectangle, and draws nothing yet; the drawer's dispatch,
// guard and changed flag already run around them. The graphs close the caller's list and fill it as a polygon. Drawn: the filled rounded rectangle (MRasterRoundFill.h),
// the polygon fill (MRasterPolygon.h), lines (MRasterLine.h), rectangle outlines (MRasterOutline.h) and
// rounded-rectangle outlines (MRasterRoundOutline.h), filled discs (MRasterDisc.h).

#include "gui/MDrawingTypes.h"
#include "gui/MVector2D.h"
#include "gui/raster/MRasterDisc.h"
#include "gui/raster/MRasterPolygon.h"
#include "gui/raster/MRasterRoundFill.h"
#include "gui/raster/MRasterSurface.h"

namespace MRaster
{
  template<class Operation>
  void Circle(MRasterSurface const&, MVector2DT<int>, int, Operation const&) noexcept
  {
  }
} // namespace MRaster
