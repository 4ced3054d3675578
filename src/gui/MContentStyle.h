#pragma once

// What contents ask of the style while they measure and paint: fonts, standard colours, metrics, icons and
// standard bitmaps, and the conversion of standard GUI units to screen pixels. The style drawer answers it for the
// control being painted; tests answer it with fixed values.

#include "audio/types/MColor.h"
#include "values/MEnumerations.h"

class MFont;
class MAlphaMask;
class MBitmap;

class MContentStyle
{
public:
  /// Metrics of contents: the spaces between text and image and the borders around a content, in pixels.
  enum Metric : int
  {
    XSpaceInMContent = 0,
    YSpaceInMContent = 1,
    XBorderInMContent = 2,
    YBorderInMContent = 3
  };

  virtual ~MContentStyle() = default;
  /// The style's font; -1 the font of the control being painted. Null when there is none.
  virtual MFont* GetFont(int font) = 0;
  virtual MColor GetColor(MStdColor::Enum color) = 0;
  virtual int GetMetrics(Metric metric) = 0;
  /// The standard icon as a mask; null when the style draws none.
  virtual MAlphaMask* GetIcon(MStdIcon::Enum icon) = 0;
  virtual MBitmap* GetBitmap(MStdBitmap::Enum bitmap) = 0;
  virtual int ConvertStandardX(int value) { return value; }
  virtual int ConvertStandardY(int value) { return value; }
};
