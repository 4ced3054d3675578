#pragma once

// The translation of the back end's input events (MPlatform::InputEvent) into the GUI's event records: the state
// byte of buttons and modifiers, the position in the window control, the event types a button sends, the wheel
// delta and the key codes and characters of a key. The window system dispatches what these give (with the modal
// rules); they decide nothing about controls. [any thread: pure functions]

#include "gui/MVector2D.h"
#include "platform/windowsystem/MPlatformInputEvent.h"

#include <cstdint>

/// What the position of an event needs of its window control.
struct MInputContext
{
  /// The window's DPI factor with EnableHDPI on, else 1.
  double Factor = 1.0;
  /// The control's current height in pixels.
  int Height = 0;
  /// A Control-click with the left button is a right click (the back end's flag).
  bool ControlClickIsRightClick = false;
};

namespace MWindowSystemInput
{
  /// The state byte: 0x01 left, 0x02 middle, 0x04 right button, 0x10 Command, 0x20 Option, 0x40 Shift. A button
  /// event of type 0 or 6 adds the left button, 1 or 7 the right one, 2 or 8 the middle one (`type` −1 adds
  /// none). With ControlClickIsRightClick, Control with the left button clears it and sets the right one.
  std::uint8_t State(MPlatform::InputEvent const& event, int type, bool controlClickIsRightClick) noexcept;
  /// The event's position in the window control: device pixels from its top-left corner, y down.
  MVector2DT<int> Position(MPlatform::InputEvent const& event, MInputContext const& context) noexcept;
  /// The wheel delta, trunc(deltaY × 120) (saturated); 0 sends nothing.
  int WheelDelta(double deltaY) noexcept;

  /// The types a pointer event sends: First, and Second only when the control did not consume First (the second
  /// click of a double click follows as its button down). Count 0: nothing to send.
  struct MouseTypes
  {
    int First = 0;
    int Second = -1;
    int Count = 0;
  };
  MouseTypes TypesOf(MPlatform::InputEvent const& event, bool controlClickIsRightClick) noexcept;

  /// The records a key event sends (type 13 or 14 from its kind).
  struct KeyRecords
  {
    /// False: nothing is sent and the key goes on to the host (a dead key or composed input).
    bool Valid = false;
    /// A character record of type 15 goes first (key down without Command or Option, not a direct key).
    bool SendCharacter = false;
    std::uint16_t Character = 0;
    /// The key record's type (13 down, 14 up) and key code.
    int Type = 13;
    int KeyCode = 0;
    /// A main-keyboard digit: the event counts as handled even when no control consumed it.
    bool HandledAnyway = false;
  };
  KeyRecords KeysOf(MPlatform::InputEvent const& event, std::uint8_t state) noexcept;

  /// The key code of a character in the direct-key table (arrows, function and editing keys, backspace,
  /// escape), else −1.
  int DirectKeyOf(char16_t c) noexcept;
  /// The key code of a keypad key, else −1.
  int KeypadKeyOf(MPlatform::KeypadKey key) noexcept;
} // namespace MWindowSystemInput
