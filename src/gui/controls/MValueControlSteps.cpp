/*
 * Applies user input to a control's bound values: a chosen step count or ratio goes to the value
 * that Target picks, the control is refreshed when something changed, and the change handler runs.
 * The pointer functions form a sequence over one drag: pin at the press, put back after a move,
 * show again when the drag ends with the button still down. No state is kept here, so the anchor
 * of a drag belongs to the caller, who passes it in control coordinates.
 */
#include "gui/controls/MValueControlSteps.h"

#include "data/xml/MXmlItem.h"
#include "gui/MSystemEventParams.h"
#include "gui/controls/MControlValue.h"
#include "gui/controls/MMenu.h"
#include "gui/controls/MWindows.h"
#include "gui/windowsystem/MWindowSystem.h"
#include "values/MValue.h"

#include <cmath>
#include <memory>

namespace MValueControlSteps
{
  MValue* Target(MControlValue& control, bool maximum) noexcept
  {
    return maximum ? control.GetMaximumValue() : control.GetValue();
  }

  bool Increase(MControlValue& control, int steps, bool maximum)
  {
    MValue* target = Target(control, maximum);
    if (steps == 0 || !target)
      return false;
    // The handler below runs even when this reports no change, so a false result with a target and
    // a nonzero step count does not mean that nobody was notified.
    bool const changed = target->Increase(steps);
    if (changed)
      control.Actualise();
    control.ExecuteOnChangeImmediately();
    return changed;
  }

  bool SetRatio(MControlValue& control, double ratio, bool maximum)
  {
    MValue* target = Target(control, maximum);
    if (!target)
      return false;
    // A handle geometry over a track of no length gives no number: the value stays where it is.
    if (std::isnan(ratio))
      ratio = target->GetRatio();
    // Must follow the NaN replacement: NaN fails both comparisons and would pass through
    // unclamped. Otherwise -0.2 becomes 0 and 1.3 becomes 1.
    ratio = ratio < 0 ? 0 : ratio > 1 ? 1 : ratio;
    bool const changed = target->SetRatio(ratio);
    if (changed)
      control.Actualise();
    control.ExecuteOnChangeImmediately();
    return changed;
  }

  bool Default(MControlValue& control, MSystemEventParams const* event)
  {
    if (event && control.GetValue())
    {
      // Ctrl counts only when no other bit under the 0x70 mask is set; flags outside the mask have
      // no influence.
      bool const ctrlOnly = (event->Flags & 0x70) == MSystemEventParams::CommandKey;
      // The setting swaps the two gestures. When it is nonzero, Ctrl alone opens the menu and a
      // plain right click resets; when it is zero, the plain click opens the menu and Ctrl alone
      // resets.
      if ((MWindows::RightClickDefault.load() != 0) == ctrlOnly)
      {
        // The menu's own result is dropped, so the caller gets true even when the user dismissed
        // it without choosing.
        DefaultMenu(control);
        return true;
      }
    }
    bool changed = false;
    if (MValue* value = control.GetValue())
      changed = value->SetDefault() || changed;
    // SetDefault stands left of the || so that it runs even if the first value already changed;
    // swapped, short-circuiting would skip this reset.
    if (MValue* maximum = control.GetMaximumValue())
      changed = maximum->SetDefault() || changed;
    // Unlike in Increase and SetRatio, the handler runs before the refresh, so the refresh also
    // covers whatever the handler altered.
    control.ExecuteOnChangeImmediately();
    if (changed)
      control.Actualise();
    return changed;
  }

  bool DefaultMenu(MControlValue& control)
  {
    // Declared outside the block so that the menu is destroyed before the choice is acted on;
    // change handlers and the help then run with the menu gone.
    long long chosen;
    {
      MMenu menu(control, MStringT<60>());
      menu.Add(new MMenuItem(MStringT<60>("Default value"),
                             MStringT<60>("Resets the parameter to its default value."), MStdIcon::Reset, 1));
      if (!control.GetHelpMessage().IsEmpty())
        menu.Add(new MMenuItem(MStringT<60>("Help"), MStringT<60>("Displays information about the parameter."),
                               MStdIcon::Help, 2));
      chosen = menu.DoModal();
    }
    if (chosen == 1)
    {
      bool changed = false;
      if (MValue* value = control.GetValue())
        changed = value->SetDefault() || changed;
      if (MValue* maximum = control.GetMaximumValue())
        changed = maximum->SetDefault() || changed;
      control.ExecuteOnChangeImmediately();
      if (changed)
        control.Actualise();
      return true;
    }
    if (chosen == 2)
    {
      control.GetWindow().DoHelp(0, &control);
      return true;
    }
    return false;
  }

  bool EditText(MControlValue& control, bool maximum)
  {
    return maximum ? control.ShowEditText(1) : control.EnterValueByText();
  }

  int WheelSteps(int delta) noexcept
  {
    // Truncates toward zero: 240 gives 2 and -180 gives -1. Smaller deltas would divide to 0, so
    // they count as one whole step by sign: 30 gives 1.
    if (delta > 119 || delta < -119)
      return delta / 120;
    return delta > 0 ? 1 : delta < 0 ? -1 : 0;
  }

  int DragUnits(int distance, double factor) noexcept
  {
    if (!std::isfinite(factor) || factor <= 0)
      factor = 1;
    // A distance of 10 at factor 1.5 gives 40 / 1.5 = 26.67, hence 27 units. The product is formed
    // in double, so a large distance cannot overflow an int.
    double const units = std::nearbyint(4.0 * double(distance) / factor);
    // Limited before the cast, because converting an out-of-range double to int is undefined. The
    // limits are symmetric, so the result can be negated without overflow.
    return units >= 2147483647.0 ? 2147483647 : units <= -2147483647.0 ? -2147483647 : int(units);
  }

  double DPIFactor(MControl& control)
  {
    MWindowSystem* system = MControl::GetWindowSystem();
    double const factor = system ? system->GetDPIFactor(control) : 1.0;
    // Callers may divide by the result: zero, negative, infinite and NaN factors all become 1.
    return std::isfinite(factor) && factor > 0 ? factor : 1.0;
  }

  void PinPointerAtAnchor(MControl& control, MVector2DT<int> anchor)
  {
    MControl& window = control.GetWindow();
    MWindowSystem* system = MControl::GetWindowSystem();
    if (MWindows::EnableTabletMode.load() || MWindows::ForceEnableTabletMode.load() || !window.HasSystemWindow() ||
        !system)
      return;
    // Shifts control coordinates by the control's origin: anchor (10, 5) in a control at (200,
    // 100) is passed on as (210, 105).
    MVector2DT<int> const origin = control.GetAbsoluteOrigin();
    // The first call pins the pointer where it is; it moves nothing.
    system->SetWindowMouseCursorPos(window, MVector2DT<int>(anchor.x + origin.x, anchor.y + origin.y));
  }

  void KeepPointerAtAnchor(MControl& control, MVector2DT<int>& anchor, MVector2DT<int> position,
                           MSystemEventParams const& event)
  {
    // A move that ends on the anchor, such as one caused by putting the pointer back, needs no
    // further warp.
    if (position.x == anchor.x && position.y == anchor.y)
      return;
    MControl& window = control.GetWindow();
    MWindowSystem* system = MControl::GetWindowSystem();
    if (event.TrackingSuppressor > 0 || MWindows::EnableTabletMode.load() || MWindows::ForceEnableTabletMode.load() ||
        !window.HasSystemWindow() || !system)
    {
      // Where the pointer may not be moved, the anchor moves instead, so the next call compares
      // with the latest position. A refused warp below is handled the same way.
      anchor = position;
      return;
    }
    MVector2DT<int> const origin = control.GetAbsoluteOrigin();
    if (!system->SetWindowMouseCursorPos(window, MVector2DT<int>(anchor.x + origin.x, anchor.y + origin.y)))
      anchor = position;
  }

  void ShowPinnedPointer(MControl& control)
  {
    MControl& window = control.GetWindow();
    MWindowSystem* system = MControl::GetWindowSystem();
    if (!window.HasSystemWindow() || !system)
      return;
    // Setting the capture again (or letting it go when nothing holds it) releases the pinned pointer.
    system->SetMouseCapture(window, window.GetCaptureChild() != nullptr);
  }

  bool KeyUpConsumed(MSystemEventParams const& event, bool dragging) noexcept
  {
    switch (event.KeyCode)
    {
    case MSystemEventParams::KeyHome:
    case MSystemEventParams::KeyEnd:
    case MSystemEventParams::KeyLeft:
    case MSystemEventParams::KeyRight:
    case MSystemEventParams::KeyUp:
    case MSystemEventParams::KeyDown:
      return true;
    // Outside a drag these two are reported as not consumed, so the caller can leave them to
    // others.
    case MSystemEventParams::KeyEscape:
    case MSystemEventParams::KeyBackspace:
      return dragging;
    default:
      return false;
    }
  }

  // These three test one bit each, so a combination such as Ctrl+Shift satisfies two of them,
  // unlike the exclusive Ctrl test in Default.
  bool Ctrl(MSystemEventParams const& event) noexcept { return event.Flags & MSystemEventParams::CommandKey; }
  bool Alt(MSystemEventParams const& event) noexcept { return event.Flags & MSystemEventParams::OptionKey; }
  bool Shift(MSystemEventParams const& event) noexcept { return event.Flags & MSystemEventParams::ShiftKey; }

  MVector2DT<int> Local(MControl& control, MSystemEventParams const& event) noexcept
  {
    // Reverses the shift made in PinPointerAtAnchor: an event at (210, 105) over a control at
    // (200, 100) gives (10, 5).
    MVector2DT<int> const origin = control.GetAbsoluteOrigin();
    return MVector2DT<int>(event.Position.x - origin.x, event.Position.y - origin.y);
  }

  bool ShiftHeldNow(MControl& control) noexcept
  {
    // Asks for the current button state instead of reading an event's flags, so it can be used
    // where no event is at hand.
    return control.GetWindow().HasSystemWindow() && (MControl::GetButtons() & MSystemEventParams::ShiftKey);
  }

  void AddHelpItems(MXmlItem& item, std::initializer_list<char const*> texts)
  {
    for (char const* text : texts)
      item.AddSubItem(MStringT<60>("controlitem"))->SetValue(MVariant(MStringT<60>(text)));
  }

  void SetHelpNames(MXmlItem& item, char const* name, char const* description)
  {
    item.SetAttribute("controlname", MVariant(MStringT<60>(name)));
    item.SetAttribute("control", MVariant(MStringT<60>(description)));
  }
} // namespace MValueControlSteps
