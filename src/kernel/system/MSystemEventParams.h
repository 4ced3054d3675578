#pragma once

// MSystemEventParams: the record of one mouse, keyboard, focus or window event as the window system delivers it to
// a window's top-level control. Plain data; the dispatch that reads it comes with the GUI core.

#include "kernel/containers/MVector2D.h"

#include <cstdint>

class MControl;

struct MSystemEventParams
{
  /// The button kinds, which the plug-in core and the host adapters read, and the kind a handler sets to consume
  /// an event.
  enum ButtonKind : int
  {
    Consumed = -1,
    LeftDown = 0,
    RightDown = 1,
    MiddleDown = 2,
    LeftUp = 3,
    RightUp = 4,
    MiddleUp = 5,
    LeftDoubleClick = 6,
    RightDoubleClick = 7,
    MiddleDoubleClick = 8,
  };
  /// The key codes the window system writes into KeyCode; other keys give their character, letters in upper case.
  enum KeyCodes : int
  {
    KeyHome = 1,
    KeyEnd = 4,
    KeyInsert = 5,
    KeyBackspace = 8,
    KeyTab = 9,
    KeyPageUp = 11,
    KeyPageDown = 12,
    KeyReturn = 13,
    KeyEscape = 27,
    KeyLeft = 28,
    KeyRight = 29,
    KeyUp = 30,
    KeyDown = 31,
    KeySpace = 32,
    KeyHelp = 114,
    KeyDelete = 127,
    KeyPad0 = 256, // to KeyPad0 + 9
    KeyPadMultiply = 266,
    KeyPadAdd = 267,
    KeyPadSubtract = 268,
    KeyPadDecimal = 269,
    KeyPadDivide = 270,
    KeyF1 = 300, // to KeyF1 + 11
    KeyPrint = 321,
  };
  /// The modifier keys of Flags (its button bits are 0x01, 0x02 and 0x04).
  static constexpr std::uint8_t CommandKey = 0x10;
  static constexpr std::uint8_t OptionKey = 0x20;
  static constexpr std::uint8_t ShiftKey = 0x40;

  /// The control the window system addressed (a window's top-level control) or the control that built the record.
  MControl* Control = nullptr;
  /// The event kind: 0-2 button down (left, right, middle), 3-5 button up, 6-8 double click, 9 pointer moved,
  /// 10 wheel, 11 pointer entered, 12 pointer left, 13 key down, 14 key up, 15 character, 16 focus gained, 17 focus
  /// lost, 18 activation changed, 19 being hidden, 21 a menu or pop-up window closed.
  int Kind = 0;
  /// Pointer position in window coordinates (also filled for keyboard events).
  MVector2DT<int> Position;
  /// 0x01 left, 0x02 middle, 0x04 right button; 0x10 control (command) key, 0x20 option, 0x40 shift.
  std::uint8_t Flags = 0;
  /// Key of a key event.
  int KeyCode = 0;
  /// UTF-16 code unit of a character event.
  std::uint16_t Character = 0;
  /// Vertical wheel movement times 120, truncated.
  int WheelDelta = 0;
  /// Positive: hover and capture tracking are left alone; non-zero: a left button down moves neither focus nor
  /// capture. The window system's events carry 0.
  int TrackingSuppressor = 0;
  /// The pointer of a multi-touch surface (0 for the mouse); graphs follow up to 16 at once.
  int ContactID = 0;
  /// Kind 18: 1 when the window became active; kind 21: the window that closed.
  std::uint64_t Argument = 0;
  /// Kind 18 sent to an owner: the window being activated; kind 21: the modal value.
  std::uint64_t SecondArgument = 0;
};
