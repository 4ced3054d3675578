#pragma once

// The shape members the software drawer dispatches to whose drawing is still to be written: rectangle and
// rounded-rectangle outlines, filled rounded rectangles, circles, polygons (a triangle is a polygon of three),
// lines and the two graphs. Each is a template over the operation type, like the filled rectangle, and draws
// nothing yet; the drawer's dispatch, guard and changed flag already run around them.

#include "gui/MDrawingTypes.h"
#include "gui/MVector2D.h"
#include "gui/raster/MRasterSurface.h"

namespace MRaster
{
  template<class Operation>
  void FillRoundRectangle(MRasterSurface const&, MRectT<int>, int, Operation const&) noexcept
  {
  }
  template<class Operation>
  void Circle(MRasterSurface const&, MVector2DT<int>, int, Operation const&) noexcept
  {
  }
  template<class Operation>
  void FillCircle(MRasterSurface const&, MVector2DT<int>, int, Operation const&) noexcept
  {
  }
  /// Every point moved by `offset`.
  template<class Operation, class Point>
  void FillPolygon(MRasterSurface const&, MPolygonT<Point> const&, MVector2DT<int>, Operation const&) noexcept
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
