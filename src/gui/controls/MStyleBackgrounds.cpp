// The base style's placeholder backgrounds of buttons and progress bars: plain fills in the style's colours, so a
// window without a real style still shows where its buttons are, which one is pressed and how far a bar has come.

#include "gui/controls/MStyle.h"

#include "gui/MControl.h"
#include "gui/MDrawer.h"
#include "gui/controls/MCheckBox.h"
#include "gui/controls/MControlValue.h"
#include "gui/controls/MProgressBar.h"

#include <cmath>

bool MStyle::PaintBackground(MControl& control, MDrawer& drawer)
{
  if (control.ControlType == MControlType::Button)
    PaintButtonBackground(control, drawer);
  else if (control.ControlType == MControlType::Checkbox)
  {
    if (MCheckBox* box = dynamic_cast<MCheckBox*>(&control))
      PaintCheckBoxBackground(*box, drawer);
  }
  else if (control.ControlType == MControlType::Progressbar)
  {
    if (MProgressBar* bar = dynamic_cast<MProgressBar*>(&control))
      PaintProgressBarBackground(*bar, drawer);
  }
  else if (control.ControlType == MControlType::Knob || control.ControlType == MControlType::Rotator ||
           control.ControlType == MControlType::Vtracker || control.ControlType == MControlType::Tracker)
  {
    if (MControlValue* value = dynamic_cast<MControlValue*>(&control))
    {
      if (control.ControlType == MControlType::Vtracker)
        PaintVTrackerBackground(*value, drawer);
      else if (control.ControlType == MControlType::Tracker)
        PaintTrackerBackground(*value, drawer);
      else
        PaintKnobBackground(*value, drawer);
    }
  }
  return true;
}

void MStyle::PaintButtonBackground(MControl& button, MDrawer& drawer)
{
  MRectT<int> const r = button.GetContentRect();
  if (r.IsEmpty())
    return;
  int const state = button.GetControlState();
  drawer.Rectangle(r, GetColor(MStdColor::Text, &button, state), MColorOp::Copy);
  MRectT<int> const inside(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
  if (inside.IsEmpty())
    return;
  MColor fill = GetColor((state & MControlState::Clicked) ? MStdColor::Blue : MStdColor::Shape, &button, state);
  if (button.ColorizeColor.A != 0)
    fill = MColor(button.ColorizeColor.R, button.ColorizeColor.G, button.ColorizeColor.B, 255);
  drawer.FillRectangle(inside, fill, MColorOp::Copy);
}

void MStyle::PaintProgressBarBackground(MProgressBar& bar, MDrawer& drawer)
{
  MRectT<int> const r = bar.GetContentRect();
  if (r.IsEmpty())
    return;
  int const state = bar.GetControlState();
  drawer.FillRectangle(r, GetColor(MStdColor::Shape, &bar, state), MColorOp::Copy);
  double ratio = bar.GetRatio(bar.Value);
  // A value past either end fills nothing or the whole track; a ratio that is not a number fills nothing.
  ratio = std::isfinite(ratio) ? (ratio < 0 ? 0 : ratio > 1 ? 1 : ratio) : 0;
  int const width = r.right - r.left + 1;
  int const done = int(std::nearbyint(ratio * double(width)));
  if (done > 0)
    drawer.FillRectangle(MRectT<int>(r.left, r.top, r.left + done - 1, r.bottom), GetColor(MStdColor::Blue, &bar, state),
                         MColorOp::Copy);
}
