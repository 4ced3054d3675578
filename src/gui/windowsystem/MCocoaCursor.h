#pragma once

// MCocoaCursor: the window system's form of one MCursor, kept in that cursor's tagged slots under
// MCocoaCursor::Tag (owned, so MCursor::Clear and the cursor's destructor delete it): the image the back end shows
// and its size and hot spot in points.

#include "kernel/containers/MTagSet.h"
#include "platform/windowsystem/MPlatformWindowBackend.h"

class MCursor;

struct MCocoaCursor final : MTaggedObject
{
  static constexpr int Tag = 0x44433357;

  /// Made from the cursor's bitmap: a density of 0 or less counts as 1; without a bitmap (or with an empty or
  /// palettised one) no image is made and the standard cursor of the cursor's value is shown.
  explicit MCocoaCursor(MCursor& cursor);

  /// An image was made.
  bool Valid = false;
  MPlatform::RgbaCursor Image;
  /// The size in points (pixels / density) and the hot spot in points (pixels / density), integer divisions.
  int PointWidth = 0;
  int PointHeight = 0;
  int HotPointX = 0;
  int HotPointY = 0;

  /// The back end's standard cursor for a cursor value (MStdCursor 0 to 15); −1 above 15 (nothing is shown).
  static int StandardCursorOf(int value) noexcept;
};
