/*
 * Checks how a platform InputEvent is turned into the numbers the GUI's controls receive, using
 * tables of hand-made events and no window or back end. Two small builders make the pointer and
 * key events, and each test runs its table through the translating functions. The functions build
 * on each other: the message type found for a pointer event goes into the state byte, and a key
 * event's state byte goes into its key records. Whether a Control-click counts as a right click is
 * passed in by the caller, so both answers are tested on one machine.
 */
#include "gui/windowsystem/MWindowSystemInput.h"

#include <gtest/gtest.h>

#include <string>

using MPlatform::InputEvent;
using MPlatform::InputKind;
namespace Mod = MPlatform::InputModifier;
namespace Held = MPlatform::InputButton;
namespace In = MWindowSystemInput;

namespace
{
  // The argument button is the one that changed, buttons the mask of those held down at the time;
  // the two are independent, and a motion event uses only the mask.
  InputEvent Button(InputKind kind, int button, int clicks = 1, unsigned modifiers = 0, unsigned buttons = 0)
  {
    InputEvent e;
    e.Kind = kind;
    e.Button = button;
    e.Clicks = clicks;
    e.Modifiers = modifiers;
    e.Buttons = buttons;
    return e;
  }

  // Characters is UTF-16 text as the platform delivers it. It may be empty or longer than one
  // unit, which stands for input that is no single key. The keypad argument tells apart keys that
  // give the same character.
  InputEvent Key(std::u16string characters, unsigned modifiers = 0,
                 MPlatform::KeypadKey keypad = MPlatform::KeypadKey::None, InputKind kind = InputKind::KeyDown)
  {
    InputEvent e;
    e.Kind = kind;
    e.Characters = std::move(characters);
    e.Modifiers = modifiers;
    e.Keypad = keypad;
    return e;
  }
}

// The low bits are the buttons: 0x01 left, 0x02 middle, 0x04 right. Command, Option and Shift
// together add 0x70, Shift alone 0x40; Control adds no bit and only turns left into right where
// that is asked for. So left and middle held with Control and Shift give 0x04 + 0x02 + 0x40 =
// 0x46.
TEST(MWindowSystemInput, StateBytesOfButtonsAndModifiers)
{
  struct Case
  {
    unsigned Buttons, Modifiers;
    // The message type being sent, or -1 for none. A button-down or double-click type sets its
    // button's bit even when the held mask is empty, as type 7 gives 0x04.
    int Type;
    bool ControlClickIsRight;
    unsigned State;
  } const cases[] = {
    {0, 0, -1, false, 0x00},
    {Held::LeftHeld, 0, -1, false, 0x01},
    {Held::RightHeld, 0, -1, false, 0x04},
    {Held::MiddleHeld, 0, -1, false, 0x02},
    {0, 0, 0, false, 0x01},
    {0, 0, 7, false, 0x04},
    {0, 0, 2, false, 0x02},
    {0, Mod::Command | Mod::Option | Mod::Shift, -1, false, 0x70},
    // Control with the left button is the right button where a Control-click is a right click...
    {Held::LeftHeld | Held::MiddleHeld, Mod::Control | Mod::Shift, -1, true, 0x46},
    {0, Mod::Control, 0, true, 0x04},
    // ... and stays the left button on Linux, where Control is the Command modifier's key.
    {0, Mod::Control, 0, false, 0x01},
    {0, Mod::Control, -1, true, 0x00},
  };
  for (Case const& c : cases)
  {
    InputEvent const e = Button(InputKind::Motion, 0, 1, c.Modifiers, c.Buttons);
    EXPECT_EQ(In::State(e, c.Type, c.ControlClickIsRight), c.State)
      << "buttons " << c.Buttons << " modifiers " << c.Modifiers << " type " << c.Type;
  }
}

// The event's y runs upwards from the bottom of the view, the control's downwards from the top.
// Fractions of a point are dropped before scaling: 10.9 at factor 2 gives 10 * 2 = 20 and not 21,
// and y 140.9 gives 300 - 140 * 2 = 20. The scaled value is rounded: 1.25 at factor 1.5 becomes 1
// * 1.5 = 1.5 and then 2.
TEST(MWindowSystemInput, PositionsFlipAndScaleIntoTheControl)
{
  struct Case
  {
    double X, Y, Factor;
    // The view's height in pixels, already multiplied by the factor, since the flip happens after
    // scaling.
    int Height;
    MVector2DT<int> Position;
  } const cases[] = {
    // Ten points from the left and ten below the top of a 150-point view at factor 2 (300 pixels high).
    {10, 140, 2, 300, {20, 20}},
    {10.9, 140.9, 2, 300, {20, 20}},
    {10, 140, 1, 150, {10, 10}},
    {0, 0, 1, 150, {0, 150}},
    // Outside the view, left of it: truncation goes towards zero.
    {-3.7, 151, 1, 150, {-3, -1}},
    {1.25, 0, 1.5, 100, {2, 100}},
  };
  for (Case const& c : cases)
  {
    InputEvent e;
    e.X = c.X;
    e.Y = c.Y;
    EXPECT_EQ(In::Position(e, MInputContext{c.Factor, c.Height, false}), c.Position) << c.X << "," << c.Y;
  }
}

// The types come in groups of three, ordered left, right, middle: 0 to 2 for down, 3 to 5 for up,
// 6 to 8 for the double click; 9 is motion. A right double click is therefore 7, followed by 1.
TEST(MWindowSystemInput, TheTypesAPointerEventSends)
{
  struct Case
  {
    InputEvent Event;
    bool ControlClickIsRight;
    // Count says how many types are to be sent, and 0 marks an event that is no pointer message,
    // such as a key. Second is -1 where there is none.
    int First, Second, Count;
  } const cases[] = {
    {Button(InputKind::ButtonDown, Held::Left), false, 0, -1, 1},
    {Button(InputKind::ButtonDown, Held::Right), false, 1, -1, 1},
    {Button(InputKind::ButtonDown, Held::Middle), false, 2, -1, 1},
    // The second click of a double click: 6 first, its button down only when 6 is not consumed.
    {Button(InputKind::ButtonDown, Held::Left, 2), false, 6, 0, 2},
    {Button(InputKind::ButtonDown, Held::Right, 2), false, 7, 1, 2},
    {Button(InputKind::ButtonDown, Held::Middle, 2), false, 8, 2, 2},
    {Button(InputKind::ButtonUp, Held::Left), false, 3, -1, 1},
    {Button(InputKind::ButtonUp, Held::Right), false, 4, -1, 1},
    {Button(InputKind::ButtonUp, Held::Middle), false, 5, -1, 1},
    {Button(InputKind::Motion, 0), false, 9, -1, 1},
    // A Control-click is a right click, down and up, only where the back end says so.
    {Button(InputKind::ButtonDown, Held::Left, 1, Mod::Control), true, 1, -1, 1},
    {Button(InputKind::ButtonUp, Held::Left, 1, Mod::Control), true, 4, -1, 1},
    {Button(InputKind::ButtonDown, Held::Left, 1, Mod::Control), false, 0, -1, 1},
    {Key(u"a"), false, 0, -1, 0},
  };
  for (Case const& c : cases)
  {
    In::MouseTypes const t = In::TypesOf(c.Event, c.ControlClickIsRight);
    EXPECT_EQ(t.Count, c.Count) << c.First;
    EXPECT_EQ(t.First, c.First) << c.First;
    // Second has a meaning only when two types are sent, so its value is left open otherwise.
    if (c.Count == 2)
    {
      EXPECT_EQ(t.Second, c.Second) << c.First;
    }
  }
  // A Control-click's state: the right button with the modifiers kept.
  InputEvent const controlClick = Button(InputKind::ButtonDown, Held::Left, 1, Mod::Control | Mod::Shift);
  // The type found is 1, the right button down, which gives 0x04; Shift adds 0x40 and Control
  // nothing.
  EXPECT_EQ(In::State(controlClick, In::TypesOf(controlClick, true).First, true), 0x44);
}

// One wheel step is 120 units: -1.5 gives -180 and 2.0 gives 240. The fraction is dropped, so
// 0.004 gives 0.48 and then 0, and a delta of 0 sends no message. A huge value is held at the
// largest int, because converting an out-of-range double to int is undefined in C++.
TEST(MWindowSystemInput, WheelDeltas)
{
  struct Case
  {
    double DeltaY;
    int Delta, Count;
  } const cases[] = {{0.004, 0, 0}, {-1.5, -180, 1}, {2.0, 240, 1}, {0.0, 0, 0}, {1e300, 2147483647, 1}};
  for (Case const& c : cases)
  {
    InputEvent e;
    e.Kind = InputKind::Wheel;
    e.DeltaY = c.DeltaY;
    EXPECT_EQ(In::WheelDelta(c.DeltaY), c.Delta) << c.DeltaY;
    EXPECT_EQ(In::TypesOf(e, false).Count, c.Count) << c.DeltaY;
  }
}

// A key can give two records, a character and a key code. Letters use the upper-case code, so a
// and A both give 65. Keypad digits start at 256 (keypad 5 is 261), its operators follow from 266,
// and F1 to F12 start at 300 (F5 is 304). Command, Option and a key release suppress the character
// but not the key code.
TEST(MWindowSystemInput, KeysGiveTheirCharactersAndKeyCodes)
{
  using MPlatform::KeypadKey;
  namespace F = MPlatform::FunctionKey;
  struct Case
  {
    char const* Name;
    InputEvent Event;
    bool Valid, SendCharacter;
    // Type is 13 for a key going down and 14 for one coming up.
    int Character, Type, KeyCode;
    // True in this table only for the 5 of the main keys; the keypad's 5 has another key code and
    // does not get it.
    bool HandledAnyway;
  } const cases[] = {
    {"a", Key(u"a"), true, true, 97, 13, 65, false},
    {"command a", Key(u"a", Mod::Command), true, false, 97, 13, 65, false},
    {"option a", Key(u"a", Mod::Option), true, false, 97, 13, 65, false},
    {"shift A", Key(u"A", Mod::Shift), true, true, 65, 13, 65, false},
    {"a up", Key(u"a", 0, KeypadKey::None, InputKind::KeyUp), true, false, 97, 14, 65, false},
    {"5", Key(u"5"), true, true, 53, 13, 53, true},
    {"keypad 5", Key(u"5", 0, KeypadKey::Digit5), true, true, 53, 13, 261, false},
    {"keypad 0", Key(u"0", 0, KeypadKey::Digit0), true, true, 48, 13, 256, false},
    {"keypad 9", Key(u"9", 0, KeypadKey::Digit9), true, true, 57, 13, 265, false},
    {"keypad *", Key(u"*", 0, KeypadKey::Multiply), true, true, 42, 13, 266, false},
    {"keypad +", Key(u"+", 0, KeypadKey::Add), true, true, 43, 13, 267, false},
    {"keypad -", Key(u"-", 0, KeypadKey::Subtract), true, true, 45, 13, 268, false},
    {"keypad .", Key(u".", 0, KeypadKey::Decimal), true, true, 46, 13, 269, false},
    {"keypad /", Key(u"/", 0, KeypadKey::Divide), true, true, 47, 13, 270, false},
    {"keypad enter", Key(u"\x03", 0, KeypadKey::Enter), true, true, 3, 13, 13, false},
    {"return", Key(u"\r"), true, true, 13, 13, 13, false},
    {"keypad return", Key(u"\r", 0, KeypadKey::Enter), true, true, 13, 13, 13, false},
    {"tab", Key(u"\t"), true, true, 9, 13, 9, false},
    {"back tab", Key(std::u16string(1, F::BackTab), Mod::Shift), true, true, 9, 13, 9, false},
    {"space", Key(u" "), true, true, 32, 13, 32, false},
    {"escape", Key(u"\x1b"), true, false, 0, 13, 27, false},
    {"backspace", Key(u"\b"), true, false, 0, 13, 8, false},
    {"delete 127", Key(std::u16string(1, char16_t(127))), true, false, 0, 13, 8, false},
    {"forward delete", Key(std::u16string(1, F::ForwardDelete)), true, false, 0, 13, 127, false},
    {"F1", Key(std::u16string(1, F::F1)), true, false, 0, 13, 300, false},
    {"F5", Key(std::u16string(1, char16_t(F::F1 + 4))), true, false, 0, 13, 304, false},
    {"F12", Key(std::u16string(1, char16_t(F::F1 + 11))), true, false, 0, 13, 311, false},
    {"F13 is a plain character", Key(std::u16string(1, char16_t(F::F1 + 12))), true, true, 0xF710, 13, 0xF710, false},
    {"up", Key(std::u16string(1, F::Up)), true, false, 0, 13, 30, false},
    {"down", Key(std::u16string(1, F::Down)), true, false, 0, 13, 31, false},
    {"left", Key(std::u16string(1, F::Left)), true, false, 0, 13, 28, false},
    {"right", Key(std::u16string(1, F::Right)), true, false, 0, 13, 29, false},
    {"insert", Key(std::u16string(1, F::Insert)), true, false, 0, 13, 5, false},
    {"home", Key(std::u16string(1, F::Home)), true, false, 0, 13, 1, false},
    {"begin", Key(std::u16string(1, F::Begin)), true, false, 0, 13, 1, false},
    {"end", Key(std::u16string(1, F::End)), true, false, 0, 13, 4, false},
    {"page up", Key(std::u16string(1, F::PageUp)), true, false, 0, 13, 11, false},
    {"page down", Key(std::u16string(1, F::PageDown)), true, false, 0, 13, 12, false},
    {"print screen", Key(std::u16string(1, F::PrintScreen)), true, false, 0, 13, 321, false},
    {"print", Key(std::u16string(1, F::Print)), true, false, 0, 13, 321, false},
    {"help", Key(std::u16string(1, F::Help)), true, false, 0, 13, 114, false},
    {"pause is a plain character", Key(std::u16string(1, F::Pause)), true, true, 0xF730, 13, 0xF730, false},
    {"a dead key", Key(u""), false, false, 0, 13, 0, false},
    {"composed input", Key(u"ab"), false, false, 0, 13, 0, false},
  };
  for (Case const& c : cases)
  {
    // No message type and no button play a part here; the state only carries the modifiers that
    // KeysOf needs to decide about the character.
    std::uint8_t const state = In::State(c.Event, -1, false);
    In::KeyRecords const k = In::KeysOf(c.Event, state);
    EXPECT_EQ(k.Valid, c.Valid) << c.Name;
    // An event that is no single key has no further fields worth comparing.
    if (!c.Valid)
      continue;
    EXPECT_EQ(k.SendCharacter, c.SendCharacter) << c.Name;
    // Character is compared only when it is sent. Command with a lists 97 in the table, but that
    // value is never checked.
    if (c.SendCharacter)
    {
      EXPECT_EQ(k.Character, c.Character) << c.Name;
    }
    EXPECT_EQ(k.Type, c.Type) << c.Name;
    EXPECT_EQ(k.KeyCode, c.KeyCode) << c.Name;
    EXPECT_EQ(k.HandledAnyway, c.HandledAnyway) << c.Name;
  }
}
