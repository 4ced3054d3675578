#pragma once

// MPlatform::InputEvent: one pointer or keyboard event as a window back end reports it, before the window system
// turns it into the GUI's event record. Neutral over the systems: positions are points in the view with the origin
// at its bottom-left corner and y up; keys give the UTF-16 characters they type without modifiers, special keys as
// the private-use function-key characters below; keypad keys are named apart, since they type the same characters
// as the main keyboard.

#include <cstdint>
#include <string>

namespace MPlatform
{
  enum class InputKind : std::uint8_t
  {
    ButtonDown,
    ButtonUp,
    /// The pointer moved (with or without buttons held).
    Motion,
    Wheel,
    KeyDown,
    KeyUp,
  };

  /// The buttons of an input event: Button (0 left, 1 right, 2 middle) and the held bits of Buttons.
  namespace InputButton
  {
    constexpr int Left = 0;
    constexpr int Right = 1;
    constexpr int Middle = 2;
    constexpr unsigned LeftHeld = 0x01;
    constexpr unsigned RightHeld = 0x02;
    constexpr unsigned MiddleHeld = 0x04;
  }

  /// The modifier keys of Modifiers. Command is the system's main shortcut key (Control on Linux), Option the
  /// second one (Alt); Control is a separate control key, which the GUI reads only where a Control-click is a right
  /// click (WindowBackend::IsControlClickRightClick).
  namespace InputModifier
  {
    constexpr unsigned Command = 0x01;
    constexpr unsigned Option = 0x02;
    constexpr unsigned Shift = 0x04;
    constexpr unsigned Control = 0x08;
  }

  /// The keys of the numeric keypad (None for every other key).
  enum class KeypadKey : std::uint8_t
  {
    None,
    Digit0,
    Digit1,
    Digit2,
    Digit3,
    Digit4,
    Digit5,
    Digit6,
    Digit7,
    Digit8,
    Digit9,
    Decimal,
    Multiply,
    Add,
    Subtract,
    Divide,
    Enter,
  };

  /// The characters special keys type (Characters holds one of them): the private-use function-key range.
  namespace FunctionKey
  {
    constexpr char16_t Up = 0xF700;
    constexpr char16_t Down = 0xF701;
    constexpr char16_t Left = 0xF702;
    constexpr char16_t Right = 0xF703;
    /// F1 to F35 are F1 + 0 to F1 + 34.
    constexpr char16_t F1 = 0xF704;
    constexpr char16_t Insert = 0xF727;
    constexpr char16_t ForwardDelete = 0xF728;
    constexpr char16_t Home = 0xF729;
    constexpr char16_t Begin = 0xF72A;
    constexpr char16_t End = 0xF72B;
    constexpr char16_t PageUp = 0xF72C;
    constexpr char16_t PageDown = 0xF72D;
    constexpr char16_t PrintScreen = 0xF72E;
    constexpr char16_t ScrollLock = 0xF72F;
    constexpr char16_t Pause = 0xF730;
    constexpr char16_t Print = 0xF738;
    constexpr char16_t Menu = 0xF735;
    constexpr char16_t Help = 0xF746;
    /// Tab with Shift (back tab).
    constexpr char16_t BackTab = 0x19;
  }

  struct InputEvent
  {
    InputKind Kind = InputKind::Motion;
    /// The button of ButtonDown and ButtonUp (InputButton::Left, Right or Middle).
    int Button = InputButton::Left;
    /// ButtonDown: 1 for a single click, 2 for the second click of a double click.
    int Clicks = 1;
    /// The pointer in the view, in points from its bottom-left corner, y up.
    double X = 0.0;
    double Y = 0.0;
    /// Wheel: the vertical movement in notches (one notch of a mouse wheel is 1), positive away from the user.
    double DeltaY = 0.0;
    /// KeyDown and KeyUp: what the key types without modifiers, as UTF-16 (none for a dead key, several for
    /// composed input).
    std::u16string Characters;
    KeypadKey Keypad = KeypadKey::None;
    /// InputModifier bits held.
    unsigned Modifiers = 0;
    /// InputButton held bits.
    unsigned Buttons = 0;
  };
} // namespace MPlatform
