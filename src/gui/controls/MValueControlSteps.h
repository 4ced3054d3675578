#pragma once

// The operations of value controls that the dragging kinds, the switcher and the tracker share: stepping and
// setting the ratio of the value or the second ("maximum") value with the change reported at once, the reset or
// "Default value" menu of a right click, the wheel's step count, the drag distance in steps, keeping the pointer
// where a drag began, and the usage hints of help texts.
//
// Threads: main thread only.

#include "gui/MVector2D.h"
#include "kernel/strings/MString.h"

#include <initializer_list>

class MControl;
class MControlValue;
class MValue;
class MXmlItem;
struct MSystemEventParams;

namespace MValueControlSteps
{
  /// The value, or the second value when `maximum` (null when that one is not bound).
  MValue* Target(MControlValue& control, bool maximum) noexcept;
  /// Nothing for 0 steps or no target; else MValue::Increase, a refresh when it changed, and OnChange at once in
  /// either case. True when the value changed.
  bool Increase(MControlValue& control, int steps, bool maximum);
  /// Sets the target's ratio kept to 0..1 (a ratio that is not a number keeps the current one), a refresh when it
  /// changed, and OnChange at once in every case. Nothing without a target.
  bool SetRatio(MControlValue& control, double ratio, bool maximum);
  /// The right click's reset: with an event and a value, the "Default value" menu when MWindows::RightClickDefault
  /// has the truth of "Ctrl alone held" (returns true), else both values to their defaults with OnChange (a
  /// refresh when either changed; returns whether either did).
  bool Default(MControlValue& control, MSystemEventParams const* event);
  /// The menu "Default value" (id 1, resets both values) and "Help" (id 2, only with a help text: the module's
  /// help for the control). True when an entry was chosen.
  bool DefaultMenu(MControlValue& control);
  /// The text entry for the value (or the second value): the confirmed text is read by the value's SetText_, kept
  /// to its range, OnChange raised and the control refreshed. Nothing without that value or a text entry.
  bool EditText(MControlValue& control, bool maximum);
  /// The wheel's steps: delta / 120 truncated when |delta| > 119, else its sign.
  int WheelSteps(int delta) noexcept;
  /// Drag units of a distance: round(4 × distance / factor) (the factor kept finite and positive).
  int DragUnits(int distance, double factor) noexcept;
  /// The window's DPI factor for the control (1 without a window system).
  double DPIFactor(MControl& control);
  /// After a drag move to `position` (control coordinates): the anchor follows the pointer with a positive
  /// tracking suppressor, in tablet mode, without a system window or when the window system refuses to move the
  /// pointer; otherwise the pointer is put back on the anchor and the anchor stays.
  /// At a drag's press: the window system holds the pointer where it is (the anchor), so the drag's moves warp
  /// it back there. Nothing in tablet mode or without a system window.
  void PinPointerAtAnchor(MControl& control, MVector2DT<int> anchor);
  void KeepPointerAtAnchor(MControl& control, MVector2DT<int>& anchor, MVector2DT<int> position,
                           MSystemEventParams const& event);
  /// A drag that ends while its button is still held (focus lost, the pointer taken away): the window system shows
  /// the pointer it held hidden, and the window keeps or leaves the capture as it stands. A release needs no call:
  /// letting the capture go shows the pointer.
  void ShowPinnedPointer(MControl& control);
  /// A key release the dragging controls take: the keys they step with, and Escape or Backspace while `dragging`.
  bool KeyUpConsumed(MSystemEventParams const& event, bool dragging) noexcept;
  /// Ctrl (Command), Alt and Shift of an event.
  bool Ctrl(MSystemEventParams const& event) noexcept;
  bool Alt(MSystemEventParams const& event) noexcept;
  bool Shift(MSystemEventParams const& event) noexcept;
  /// The event's position relative to the control.
  MVector2DT<int> Local(MControl& control, MSystemEventParams const& event) noexcept;
  /// Whether the window system reports Shift held (only for a control whose window has a system window).
  bool ShiftHeldNow(MControl& control) noexcept;
  /// Appends one "controlitem" sub-item per text.
  void AddHelpItems(MXmlItem& item, std::initializer_list<char const*> texts);
  /// Sets "controlname" and "control".
  void SetHelpNames(MXmlItem& item, char const* name, char const* description);
} // namespace MValueControlSteps
