/*
 * Translates one back-end input event into the numbers the GUI dispatches: event types, a state
 * byte, a position, a wheel delta and key records. The functions keep no state, so each result
 * depends only on its arguments. The type numbers of TypesOf have the meaning State expects in
 * `type`, and KeysOf needs the byte State builds. For a key, KeysOf tries DirectKeyOf first and
 * KeypadKeyOf later, and each answers −1 to pass the key on.
 */
#include "gui/windowsystem/MWindowSystemInput.h"

#include "gui/windowsystem/MWindowGeometry.h"

#include <cmath>

namespace MWindowSystemInput
{
  // Joins the held buttons with the button `type` names, so a button's own down event reports it
  // even when Buttons lacks it: type 1 with nothing held gives 0x04. The up types 3 to 5 add
  // nothing.
  std::uint8_t State(MPlatform::InputEvent const& event, int type, bool controlClickIsRightClick) noexcept
  {
    using namespace MPlatform;
    bool const left = (event.Buttons & InputButton::LeftHeld) != 0 || type == 0 || type == 6;
    bool const right = (event.Buttons & InputButton::RightHeld) != 0 || type == 1 || type == 7;
    bool const middle = (event.Buttons & InputButton::MiddleHeld) != 0 || type == 2 || type == 8;
    unsigned state = (left ? 0x01u : 0u) | (middle ? 0x02u : 0u) | (right ? 0x04u : 0u);
    if (event.Modifiers & InputModifier::Command)
      state |= 0x10;
    if (event.Modifiers & InputModifier::Option)
      state |= 0x20;
    if (event.Modifiers & InputModifier::Shift)
      state |= 0x40;
    // The mask 0x72 keeps the middle button and the modifiers and drops both left and right before
    // right is set. Control has no bit of its own: left with Shift and Control goes from 0x41 to
    // 0x44.
    if (controlClickIsRightClick && (event.Modifiers & InputModifier::Control) && left)
      state = (state & 0x72u) | 0x04u;
    return static_cast<std::uint8_t>(state);
  }

  MVector2DT<int> Position(MPlatform::InputEvent const& event, MInputContext const& context) noexcept
  {
    // The fraction goes before the scaling, not after it: 10.7 at factor 1.5 becomes 10, then 15.
    int x = MWindowGeometryMath::Trunc(event.X);
    int y = MWindowGeometryMath::Trunc(event.Y);
    if (context.Factor != 1.0)
    {
      x = MWindowGeometryMath::Round(x * context.Factor);
      y = MWindowGeometryMath::Round(y * context.Factor);
    }
    // The event's y counts up from the bottom edge: height 600 and y 50 give 550. The subtraction
    // is done in 64 bits because a large negative y would overflow an int.
    long long const flipped = static_cast<long long>(context.Height) - y;
    return {x, flipped > 2147483647 ? 2147483647 : flipped < -2147483647 ? -2147483647 : int(flipped)};
  }

  int WheelDelta(double deltaY) noexcept { return MWindowGeometryMath::Trunc(deltaY * 120.0); }

  MouseTypes TypesOf(MPlatform::InputEvent const& event, bool controlClickIsRightClick) noexcept
  {
    using MPlatform::InputKind;
    // A button outside 0 to 2 counts as 0, which keeps the sums below within their groups of
    // three: 0 to 2 down, 3 to 5 up, 6 to 8 double click.
    int button = event.Button >= 0 && event.Button <= 2 ? event.Button : 0;
    // Where a Control-click is a right click, the left button's down and up arrive as the right button's.
    if (controlClickIsRightClick && button == MPlatform::InputButton::Left &&
        (event.Modifiers & MPlatform::InputModifier::Control))
      button = MPlatform::InputButton::Right;
    switch (event.Kind)
    {
    case InputKind::ButtonDown:
      // Only a count of exactly 2 is a double click; button 1 then gives 7 followed by 1. A third
      // click is a plain button down again.
      if (event.Clicks == 2)
        return {6 + button, button, 2};
      return {button, -1, 1};
    case InputKind::ButtonUp:
      return {3 + button, -1, 1};
    case InputKind::Motion:
      return {9, -1, 1};
    case InputKind::Wheel:
      // A small turn can truncate to nothing: 0.005 × 120 is 0.6, hence delta 0 and Count 0.
      return WheelDelta(event.DeltaY) == 0 ? MouseTypes{10, -1, 0} : MouseTypes{10, -1, 1};
    default:
      return {0, -1, 0};
    }
  }

  int DirectKeyOf(char16_t c) noexcept
  {
    using namespace MPlatform;
    switch (c)
    {
    case FunctionKey::Up:
      return 30;
    case FunctionKey::Down:
      return 31;
    case FunctionKey::Left:
      return 28;
    case FunctionKey::Right:
      return 29;
    case FunctionKey::Insert:
      return 5;
    case FunctionKey::ForwardDelete:
      return 127;
    case FunctionKey::Home:
    case FunctionKey::Begin:
      return 1;
    case FunctionKey::End:
      return 4;
    case FunctionKey::PageUp:
      return 11;
    case FunctionKey::PageDown:
      return 12;
    case FunctionKey::PrintScreen:
    case FunctionKey::Print:
      return 321;
    case FunctionKey::Help:
      return 114;
    // Both inputs mean backspace. The result 127 above is a key code for forward delete and has
    // nothing to do with the character 127 here.
    case 8:
    case 127:
      return 8;
    case 27:
      return 27;
    // The function keys are consecutive, so F5 gives 304 and F12 gives 311.
    default:
      // F1 to F12 only; F13 and higher are plain characters.
      if (c >= FunctionKey::F1 && c <= FunctionKey::F1 + 11)
        return 300 + (c - FunctionKey::F1);
      return -1;
    }
  }

  int KeypadKeyOf(MPlatform::KeypadKey key) noexcept
  {
    using MPlatform::KeypadKey;
    switch (key)
    {
    case KeypadKey::Decimal:
      return 269;
    case KeypadKey::Multiply:
      return 266;
    case KeypadKey::Add:
      return 267;
    case KeypadKey::Divide:
      return 270;
    case KeypadKey::Enter:
      return 13;
    case KeypadKey::Subtract:
      return 268;
    case KeypadKey::None:
      return -1;
    // Relies on the digit enumerators being consecutive: digit 7 gives 263, and digit 9 gives 265,
    // just below Multiply. A new non-digit enumerator needs a case of its own, or it lands here.
    default:
      return 256 + (static_cast<int>(key) - static_cast<int>(KeypadKey::Digit0));
    }
  }

  KeyRecords KeysOf(MPlatform::InputEvent const& event, std::uint8_t state) noexcept
  {
    KeyRecords out;
    // Only a single UTF-16 unit makes a record; empty text and surrogate pairs leave Valid false.
    if ((event.Kind != MPlatform::InputKind::KeyDown && event.Kind != MPlatform::InputKind::KeyUp) ||
        event.Characters.size() != 1)
      return out;
    out.Valid = true;
    out.Type = event.Kind == MPlatform::InputKind::KeyDown ? 13 : 14;
    char16_t const c = event.Characters[0];
    // Returning here leaves Character 0 and SendCharacter false, so a direct key never sends a
    // character record.
    if (int const direct = DirectKeyOf(c); direct >= 0)
    {
      out.KeyCode = direct;
      return out;
    }
    // Tab, space and return are tested before the keypad, so a keypad key that yields one of these
    // characters gets the character's code.
    if (c == 9 || c == 25)
      out.KeyCode = out.Character = 9;
    else if (c == 32 || c == 13)
      out.KeyCode = out.Character = c;
    else if (int const keypad = KeypadKeyOf(event.Keypad); keypad >= 0)
    {
      out.KeyCode = keypad;
      out.Character = c;
    }
    else
    {
      // Key codes use the capital letter while the character keeps its case: 'a' gives key code 65
      // and character 97. Keypad digits took the branch above, so HandledAnyway marks
      // main-keyboard digits only.
      out.KeyCode = c >= u'a' && c <= u'z' ? c - 32 : c;
      out.Character = c;
      out.HandledAnyway = c >= u'0' && c <= u'9';
    }
    // 0x30 is Command and Option together; Shift does not suppress the character.
    out.SendCharacter = out.Type == 13 && (state & 0x30) == 0;
    return out;
  }
} // namespace MWindowSystemInput
