// Pointer and key events of the server as the window system's InputEvent: positions in points from the view's
// bottom-left corner with y up, buttons and modifiers as its bits, keys as the characters they type.
#include "platform/x11/MPlatformX11Connection.h"
#include "platform/x11/MPlatformX11WindowBackend.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cstdint>
#include <cstdlib>

namespace MPlatform
{
  namespace
  {
    unsigned HeldButtons(unsigned state) noexcept
    {
      unsigned held = 0;
      if (state & Button1Mask)
        held |= InputButton::LeftHeld;
      if (state & Button3Mask)
        held |= InputButton::RightHeld;
      if (state & Button2Mask)
        held |= InputButton::MiddleHeld;
      return held;
    }

    /// Control is the main shortcut key on Linux (Command), Alt the second (Option).
    unsigned ModifiersOf(unsigned state) noexcept
    {
      unsigned modifiers = 0;
      if (state & ControlMask)
        modifiers |= InputModifier::Command;
      if (state & Mod1Mask)
        modifiers |= InputModifier::Option;
      if (state & ShiftMask)
        modifiers |= InputModifier::Shift;
      return modifiers;
    }

    /// X buttons 1, 2, 3 as left, middle, right; −1 for the others.
    int ButtonOf(unsigned button) noexcept
    {
      switch (button)
      {
      case Button1:
        return InputButton::Left;
      case Button2:
        return InputButton::Middle;
      case Button3:
        return InputButton::Right;
      default:
        return -1;
      }
    }

    unsigned HeldBitOf(int button) noexcept
    {
      return button == InputButton::Left    ? InputButton::LeftHeld
             : button == InputButton::Right ? InputButton::RightHeld
                                            : InputButton::MiddleHeld;
    }

    /// The keypad key of a keypad keysym (after NumLock and Shift), else none.
    KeypadKey KeypadOf(KeySym symbol) noexcept
    {
      if (symbol >= XK_KP_0 && symbol <= XK_KP_9)
        return KeypadKey(int(KeypadKey::Digit0) + int(symbol - XK_KP_0));
      switch (symbol)
      {
      case XK_KP_Decimal:
        return KeypadKey::Decimal;
      case XK_KP_Multiply:
        return KeypadKey::Multiply;
      case XK_KP_Add:
        return KeypadKey::Add;
      case XK_KP_Subtract:
        return KeypadKey::Subtract;
      case XK_KP_Divide:
        return KeypadKey::Divide;
      case XK_KP_Enter:
        return KeypadKey::Enter;
      default:
        return KeypadKey(); // KeypadKey::None (Xlib defines None as a macro)
      }
    }

    /// What a keysym types: special keys as the function-key characters, Latin-1 and Unicode keysyms as their
    /// character; 0 for a key that types nothing (modifiers, dead keys, unknown symbols).
    char32_t CharacterOf(KeySym symbol) noexcept
    {
      if (symbol >= XK_F1 && symbol <= XK_F35)
        return char32_t(FunctionKey::F1 + (symbol - XK_F1));
      if (symbol >= XK_KP_0 && symbol <= XK_KP_9)
        return char32_t(U'0' + (symbol - XK_KP_0));
      switch (symbol)
      {
      case XK_BackSpace:
        return 8;
      case XK_Tab:
        return 9;
      case XK_ISO_Left_Tab:
        return FunctionKey::BackTab;
      case XK_Return:
      case XK_KP_Enter:
        return 13;
      case XK_Escape:
        return 27;
      case XK_Delete:
      case XK_KP_Delete:
        return FunctionKey::ForwardDelete;
      case XK_Up:
      case XK_KP_Up:
        return FunctionKey::Up;
      case XK_Down:
      case XK_KP_Down:
        return FunctionKey::Down;
      case XK_Left:
      case XK_KP_Left:
        return FunctionKey::Left;
      case XK_Right:
      case XK_KP_Right:
        return FunctionKey::Right;
      case XK_Insert:
      case XK_KP_Insert:
        return FunctionKey::Insert;
      case XK_Home:
      case XK_KP_Home:
        return FunctionKey::Home;
      case XK_Begin:
      case XK_KP_Begin:
        return FunctionKey::Begin;
      case XK_End:
      case XK_KP_End:
        return FunctionKey::End;
      case XK_Prior:
      case XK_KP_Prior:
        return FunctionKey::PageUp;
      case XK_Next:
      case XK_KP_Next:
        return FunctionKey::PageDown;
      case XK_Print:
        return FunctionKey::PrintScreen;
      case XK_Scroll_Lock:
        return FunctionKey::ScrollLock;
      case XK_Pause:
        return FunctionKey::Pause;
      case XK_Menu:
        return FunctionKey::Menu;
      case XK_Help:
        return FunctionKey::Help;
      case XK_KP_Decimal:
        return U'.';
      case XK_KP_Multiply:
        return U'*';
      case XK_KP_Add:
        return U'+';
      case XK_KP_Subtract:
        return U'-';
      case XK_KP_Divide:
        return U'/';
      case XK_KP_Space:
        return U' ';
      case XK_KP_Equal:
        return U'=';
      default:
        break;
      }
      if ((symbol >= 0x20 && symbol <= 0x7E) || (symbol >= 0xA0 && symbol <= 0xFF))
        return char32_t(symbol); // Latin-1 keysyms are their code points
      if ((symbol & 0xFF000000UL) == 0x01000000UL)
      {
        char32_t const c = char32_t(symbol & 0x00FFFFFFUL);
        // Unicode keysyms; never a surrogate or beyond the code space.
        if (c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF) && c >= 0x20)
          return c;
      }
      return 0;
    }

    void AppendUtf16(std::u16string& out, char32_t c)
    {
      if (c < 0x10000)
        out.push_back(char16_t(c));
      else
      {
        c -= 0x10000;
        out.push_back(char16_t(0xD800 + (c >> 10)));
        out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
      }
    }
  } // namespace

  bool X11WindowBackend::HandleInputEvent(void const* raw)
  {
    XEvent const& event = *static_cast<XEvent const*>(raw);
    int const type = event.type;
    if (type != ButtonPress && type != ButtonRelease && type != MotionNotify && type != KeyPress &&
        type != KeyRelease)
      return false;
    Window* w = FindX(event.xany.window);
    if (!w)
      return true;
    WindowId const id = w->State.Id;
    if (type == ButtonPress && id == m_popup &&
        (event.xbutton.x < 0 || event.xbutton.y < 0 || event.xbutton.x >= w->Width || event.xbutton.y >= w->Height))
    {
      // A press outside our windows under the pop-up's grab: the pop-up lost the key window, as a window manager
      // would tell it; the press itself belongs to the other client.
      m_popup = 0;
      XUngrabPointer(m_x->Dpy, CurrentTime);
      XFlush(m_x->Dpy);
      if (m_keyWindow == id)
        m_keyWindow = 0;
      auto activation = w->Activation; // it may destroy the window
      if (activation)
        activation(id, false);
      return true;
    }
    double const scale = GetWindowScale(id);
    auto place = [&](InputEvent& input, int x, int y) {
      input.X = x / scale;
      input.Y = (w->Height - y) / scale;
    };
    InputEvent input;
    if (type == ButtonPress || type == ButtonRelease)
    {
      XButtonEvent const& b = event.xbutton;
      place(input, b.x, b.y);
      input.Modifiers = ModifiersOf(b.state);
      if (b.button == Button4 || b.button == Button5)
      {
        // A wheel notch is a press and a release: the press is the notch.
        if (type == ButtonRelease)
          return true;
        input.Kind = InputKind::Wheel;
        input.DeltaY = b.button == Button4 ? 1.0 : -1.0;
        input.Buttons = HeldButtons(b.state);
      }
      else
      {
        int const button = ButtonOf(b.button);
        if (button < 0)
          return true; // horizontal wheel and extra buttons: nothing
        input.Button = button;
        if (type == ButtonPress)
        {
          input.Kind = InputKind::ButtonDown;
          // The state is the one before the press: the pressed button is held from now on.
          input.Buttons = HeldButtons(b.state) | HeldBitOf(button);
          Connection::Press& last = m_x->LastPress;
          bool const isDouble = !last.WasDouble && last.Window == b.window && last.Button == b.button &&
                                b.time - last.When <= Time(GetDoubleClickTime()) && std::abs(b.x - last.X) <= 4 &&
                                std::abs(b.y - last.Y) <= 4;
          input.Clicks = isDouble ? 2 : 1;
          last = Connection::Press{b.window, b.button, b.time, b.x, b.y, isDouble};
        }
        else
        {
          input.Kind = InputKind::ButtonUp;
          // The state is the one before the release: the released button is in it.
          input.Buttons = HeldButtons(b.state);
        }
      }
    }
    else if (type == MotionNotify)
    {
      XMotionEvent const& m = event.xmotion;
      input.Kind = InputKind::Motion;
      place(input, m.x, m.y);
      input.Modifiers = ModifiersOf(m.state);
      input.Buttons = HeldButtons(m.state);
    }
    else
    {
      XKeyEvent key = event.xkey;
      input.Kind = type == KeyPress ? InputKind::KeyDown : InputKind::KeyUp;
      place(input, key.x, key.y);
      input.Modifiers = ModifiersOf(key.state);
      input.Buttons = HeldButtons(key.state);
      // The keysym after Shift, Lock and NumLock (XLookupString does not apply Control to it); what it types
      // ignores the other modifiers.
      KeySym symbol = NoSymbol;
      char ignored[8];
      XLookupString(&key, ignored, int(sizeof ignored), &symbol, nullptr);
      input.Keypad = KeypadOf(symbol);
      if (char32_t const c = CharacterOf(symbol))
        AppendUtf16(input.Characters, c);
    }
    auto callback = w->Callbacks.Input; // it may destroy the window
    int const consumed = callback ? callback(id, input) : 0;
    bool const key = type == KeyPress || type == KeyRelease;
    Window const* view = key && !consumed ? Find(id) : nullptr;
    if (view && view->State.Embedded && view->State.SystemParent && m_x->Usable())
    {
      // A key the GUI did not take goes on to the host's window, as if the view were not there (a stale parent's
      // error is swallowed with our connection's others).
      XEvent forwarded = event;
      auto const parent = ::Window(reinterpret_cast<std::uintptr_t>(view->State.SystemParent));
      forwarded.xkey.window = parent;
      XSendEvent(m_x->Dpy, parent, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &forwarded);
      XFlush(m_x->Dpy);
    }
    return true;
  }
} // namespace MPlatform
