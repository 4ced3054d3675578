#pragma once

// MProgressBar: a bar with a percentage text over the range Min … Max. The style paints the bar as the control's
// background (type "progressbar") from GetRatio(Value); the control paints the text, centred, in the shape colour
// dimmed by the style metric UnitAlphaProgressBar. Nothing clamps: a value above Max shows more than 100 %.

#include "gui/MControl.h"

class MProgressBar : public MControl
{
public:
  /// The definitions' progress bar: range 0 … 100 at 0, no tab stop, no look of its own, layout ratio y 0.
  explicit MProgressBar(MControl& parent, MStringT<60> const& id = MStringT<60>());

  double Min = 0;
  double Max = 100;
  double Value = 0;

  /// The common attributes, then "min", "max" and "value" (doubles) when present.
  void LoadDefinition(MXmlItem& item) override;
  /// (x − Min) / (Max − Min), 1 for a range narrower than 1e-10, 0 for a result that is not finite.
  double GetRatio(double x) const noexcept;
  /// The percentage Paint shows: the ratio × 100 rounded to nearest (ties to even), 100 for a range narrower
  /// than 1e-10; 0 when not finite, else within the 32-bit range.
  int GetPercent() const noexcept;
  /// The size of the text "100%" in the control's font.
  void GetMinimalClientAreaSize(int& width, int& height) override;
  void Paint(MDrawer& drawer) override;
  unsigned char DetectResizability() override { return 3; }
  bool HasHelpInfo() const noexcept { return true; }
  /// "Progress-bar" and its one-sentence description under "controlname" and "control".
  void GetHelpInfo(MXmlItem& item) override;
};
