#pragma once

// The shape members the software drawer dispatches to, each a template over the operation type like the filled
// rectangle: the filled rounded rectangle (MRasterRoundFill.h), the polygon fill (MRasterPolygon.h), filled discs
// (MRasterDisc.h) and circle outlines (MRasterCircle.h); lines (MRasterLine.h), rectangle outlines
// (MRasterOutline.h) and rounded-rectangle outlines (MRasterRoundOutline.h) are included where they are drawn. The
// graphs close the caller's list and fill it as a polygon.

#include "gui/raster/MRasterCircle.h"
#include "gui/raster/MRasterDisc.h"
#include "gui/raster/MRasterPolygon.h"
#include "gui/raster/MRasterRoundFill.h"
#include "gui/raster/MRasterSurface.h"
