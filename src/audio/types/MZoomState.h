#pragma once

// MZoomState: the visible window of a graph view in normalised coordinates, with its scales. A plain record: the
// graph editors apply it; its owner stores it.

class MXmlStore;

#include "kernel/strings/MString.h"

class MZoomState
{
public:
  double MinX = 0.0, MinY = 0.0, MaxX = 1.0, MaxY = 1.0;
  /// Logarithmic-scale switches of the two axes.
  bool LX = false, LY = false;

  /// Saves or loads the six fields in sub-item `name` of the store's item (missing fields load their defaults).
  void Store(MXmlStore& store, MStringT<60> const& name);
};
