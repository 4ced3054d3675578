#pragma once

// The shape members the software drawer dispatches to whose drawing is still to be written: filled circles and the
// two graphs. Each is a template over the operation type, like the filled rectangle, and draws nothing yet; the
// drawer's dispatch, guard and changed flag already run around them. Drawn: the filled rounded rectangle
// (MRasterRoundFill.h), the polygon fill (MRasterPolygon.h), lines (MRasterLine.h), rectangle outlines
// (MRasterOutline.h), rounded-rectangle outlines (MRasterRoundOutline.h) and circle outlines (MRasterCircle.h).

#include "gui/MDrawingTypes.h"
#include "gui/MVector2D.h"
#include "gui/raster/MRasterCircle.h"
#include "gui/raster/MRasterPolygon.h"
#include "gui/raster/MRasterRoundFill.h"
#include "gui/raster/MRasterSurface.h"

namespace MRaster
{
  template<class Operation>
  void FillCircle(MRasterSurface const&, MVector2DT<int>, int, Operation const&) noexcept
  {
  }
  template<class Operation>
  void HorizontalGraph(MRasterSurface const&, MPolygonT<MVector2DT<double>> const&, int, MGraphColors&,
                       Operation const&, MVector2DT<int>) noexcept
  {
  }
  template<class Operation>
  void HorizontalIntervalGraph(MRasterSurface const&, MPolygonT<MVector2DT<double>> const&,
                               MPolygonT<MVector2DT<double>> const&, Operation const&, MVector2DT<int>) noexcept
  {
  }
} // namespace MRaster
