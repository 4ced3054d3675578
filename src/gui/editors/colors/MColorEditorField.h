#pragma once

// MColorEditorField: the hue/saturation/value field of the colour editor: a 256 × 256 square of two channels with
// the third (FixedChannel: 0 hue, 1 saturation, 2 value) held fixed, and a 24-pixel strip of the fixed channel 16
// pixels to its right. Both are kept as images, refilled only when a channel they show changes. Picking with the
// left button sets the square's two channels or the strip's one and raises the change event.

#include "gui/MControl.h"
#include "gui/bitmaps/MBitmap.h"

class MColorEditorField : public MControl
{
public:
  /// No background, no tab stop; hue 0, saturation and value 128, the images filled. [main thread; allocates]
  MColorEditorField(MControl& parent, MStringT<60> const& id);

  unsigned char Hue = 0;
  unsigned char Saturation = 128;
  unsigned char Value = 128;
  /// 0 hue, 1 saturation, 2 value: the channel of the strip, fixed in the square.
  int FixedChannel = 0;
  MBitmap FieldBitmap;
  MBitmap SelectorBitmap;

  /// The strip's image: row y shows the fixed channel at 255 − y (hue at full saturation and value).
  void FillSelectorBitmap();
  /// The square's image: column x and row y show the two other channels at x and 255 − y.
  void FillFieldBitmap();
  /// The square's coordinates of the current colour (x across, y = 255 − the upward channel).
  MVector2DT<int> GetFieldPosition() const noexcept;
  /// 312 × 256.
  void GetMinimalClientAreaSize(int& width, int& height) override;
  void Paint(MDrawer& drawer) override;
  /// A left press, and a move while the left button pressed on the field is held, pick; both are handled.
  int Event(MSystemEventParams const& event) override;
};
