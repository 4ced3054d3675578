// The X11 back end behind the window system's interface, under an Xvfb of the test's own: which back end is chosen,
// and what the interface's operations do on the server.
#include "platform/x11/MPlatformX11WindowBackend.h"

#include "platform/launch/MPlatformLaunch.h"
#include "support/MTestRequirements.h"
#include "support/MX11TestClient.h"
#include "support/MXvfb.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

using MPlatform::PointRect;
using MPlatform::Rect;
using MPlatform::WindowBackend;
using MPlatform::WindowId;
using MPlatform::X11WindowBackend;

namespace
{
  using Client = MTest::X11Client;

  using MTest::PumpUntil;

  int Tool(std::vector<std::string> const& arguments) { return MTest::RunTool(arguments); }

  /// What a window's callbacks heard.
  struct Heard
  {
    int Resized = 0;
    int Moved = 0;
    int ScaleChanged = 0;
    int ViewDestroyed = 0;
    // The lambdas capture this, so the counts go to the object Callbacks() was called on, not to a
    // copy of it. Input is left unset here; the tests that need it build their own callbacks.
    MPlatform::WindowCallbacks Callbacks()
    {
      MPlatform::WindowCallbacks callbacks;
      callbacks.Resized = [this](WindowId) { ++Resized; };
      callbacks.Moved = [this](WindowId) { ++Moved; };
      callbacks.ScaleChanged = [this](WindowId) { ++ScaleChanged; };
      callbacks.ViewDestroyed = [this](WindowId) { ++ViewDestroyed; };
      return callbacks;
    }
  };

  /// Sets VORNHELM_WINDOW_SYSTEM (null unsets it) and the choice back to the test's headless one at the end.
  struct ChoiceScope
  {
    // Runs on an early return from a failed ASSERT too, so the next test in the process starts
    // from headless. The X11 back end is closed and its maker emptied before the choice is reset,
    // so a later choice finds neither.
    ~ChoiceScope()
    {
      MPlatform::CloseRegisteredX11WindowBackend();
      MPlatform::SetX11WindowBackendMaker({});
      MPlatform::SetWindowBackend(nullptr);
      MPlatform::ResetWindowBackendChoiceForTesting();
      setenv("VORNHELM_WINDOW_SYSTEM", "headless", 1);
    }
    // Drops the installed back end and the remembered choice first, so that ChooseWindowBackend
    // decides from the variable as it stands now. That lets one test go through several values in
    // turn.
    WindowBackend& Choose(char const* forced)
    {
      MPlatform::SetWindowBackend(nullptr);
      MPlatform::ResetWindowBackendChoiceForTesting();
      if (forced)
        setenv("VORNHELM_WINDOW_SYSTEM", forced, 1);
      else
        unsetenv("VORNHELM_WINDOW_SYSTEM");
      return MPlatform::ChooseWindowBackend();
    }
  };
} // namespace

TEST(MPlatformX11WindowSystem, TheRegisteredMakerGivesX11WhenADisplayOpensUnlessHeadlessIsForced)
{
  VH_REQUIRE_XVFB(display);
  ChoiceScope scope;
  MPlatform::RegisterX11WindowBackend();
  // The reference is kept for the whole test: after X11 is closed, and again without a display,
  // the choice must come back to this same object, not to a second headless one.
  WindowBackend& builtIn = scope.Choose("headless");
  EXPECT_NE(dynamic_cast<MPlatform::HeadlessWindowBackend*>(&builtIn), nullptr) << "forced headless";
  EXPECT_EQ(MPlatform::GetRegisteredX11WindowBackend(), nullptr) << "no connection opened when headless is forced";

  // The null entry stands for an unset variable. The cast gives both entries the type char const*;
  // without it the braced list has no common type to deduce.
  for (char const* forced : {static_cast<char const*>(nullptr), "x11"})
  {
    WindowBackend& chosen = scope.Choose(forced);
    auto* x11 = dynamic_cast<X11WindowBackend*>(&chosen);
    ASSERT_NE(x11, nullptr) << (forced ? forced : "unset");
    EXPECT_EQ(x11, MPlatform::GetRegisteredX11WindowBackend());
    EXPECT_GE(x11->GetConnectionFd(), 0);
    EXPECT_EQ(&MPlatform::GetWindowBackend(), &chosen);
  }

  // Closing it uninstalls it; without a display the choice falls back to headless.
  MPlatform::CloseRegisteredX11WindowBackend();
  EXPECT_EQ(&MPlatform::GetWindowBackend(), &builtIn);
  // Copied into a string because setenv may invalidate the pointer getenv returned. The checks up
  // to the line that puts DISPLAY back are EXPECTs, as a failing ASSERT would return with the bad
  // display still set.
  std::string const saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  setenv("DISPLAY", ":65000", 1);
  for (char const* forced : {static_cast<char const*>(nullptr), "x11"})
    EXPECT_EQ(&scope.Choose(forced), &builtIn) << (forced ? forced : "unset") << " without a display";
  setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_EQ(MPlatform::GetRegisteredX11WindowBackend(), nullptr);
}

TEST(MPlatformX11WindowSystem, StandardAndImageCursorsShowOnTheServerAndABadImageShowsTheArrow)
{
  VH_REQUIRE_XVFB(display);
  std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  Client other;
  ASSERT_TRUE(other.Dpy);
  WindowId const id = backend->CreateWindow(false, "cursors", Rect{0, 0, 199, 199});
  backend->SetVisible(id, true);
  // The server shows a window's cursor only while the pointer is over it and it is viewable, so
  // the test waits for the map before moving the pointer. Rect's right and bottom are inclusive,
  // so the window is 200 by 200 and (50, 50) lies inside it.
  ASSERT_TRUE(PumpUntil(*backend, [&] { return other.Viewable(backend->GetXWindow(id)); }));
  ASSERT_TRUE(backend->SetPointer(50, 50));
  // A value that later image and standard cursors must leave alone; the check after the loop reads
  // it back.
  backend->SetCursor(id, 42);
  // The pointer query is a round trip: the server has run our cursor requests before the other client asks.
  auto shownWidth = [&] {
    backend->GetButtons();
    return other.CursorWidth();
  };

  MPlatform::RgbaCursor image;
  // Three RGBA pixels in one row, 3 * 1 * 4 = 12 bytes: opaque red, half-transparent green and
  // fully transparent blue. The unusual width of 3 is what tells this image from a font cursor in
  // the checks below.
  image.Pixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0};
  image.Width = 3;
  image.Height = 1;
  backend->SetImageCursor(id, image);
  EXPECT_EQ(shownWidth(), 3);
  // -1 records that no standard cursor is shown while an image is.
  EXPECT_EQ(backend->GetWindow(id)->ShownStandardCursor, -1);
  EXPECT_EQ(backend->GetWindow(id)->ShownImageCursor.Pixels, image.Pixels);

  // The value asked for and the one that must be recorded. The literals 1 and 6 pin the numbers
  // behind IBeam and ResizeUpDown; 99 and -1 are outside the known cursors and fall back to the
  // arrow.
  struct Case
  {
    int Cursor;
    int Shown;
  } const standards[] = {{MPlatform::StandardCursor::IBeam, 1}, {MPlatform::StandardCursor::ResizeUpDown, 6},
                         {99, MPlatform::StandardCursor::Arrow}, {-1, MPlatform::StandardCursor::Arrow}};
  for (Case const& c : standards)
  {
    // The image goes back on before each case, so a width other than 3 proves that this very call
    // replaced it. Otherwise the font cursor of the case before would satisfy the check.
    backend->SetImageCursor(id, image);
    backend->SetStandardCursor(id, c.Cursor);
    EXPECT_NE(shownWidth(), 3) << c.Cursor << ": a font cursor replaced the image";
    EXPECT_EQ(backend->GetWindow(id)->ShownStandardCursor, c.Shown) << c.Cursor;
    EXPECT_TRUE(backend->GetWindow(id)->ShownImageCursor.Pixels.empty());
  }
  EXPECT_EQ(backend->GetWindow(id)->Cursor, 42) << "the tree's cursor value stays";

  // An image whose pixels are fewer than its size claims, or none, shows the arrow and reads nothing past them.
  for (std::size_t bytes : {std::size_t(0), std::size_t(11)})
  {
    backend->SetImageCursor(id, image);
    MPlatform::RgbaCursor bad = image;
    bad.Pixels.resize(bytes);
    backend->SetImageCursor(id, bad);
    EXPECT_NE(shownWidth(), 3) << bytes;
    EXPECT_EQ(backend->GetWindow(id)->ShownStandardCursor, MPlatform::StandardCursor::Arrow) << bytes;
  }
  EXPECT_EQ(backend->GetSwallowedErrorCount(), 0);
}

TEST(MPlatformX11WindowSystem, UsableAreasAreInPointsWithYUpFromTheMainScreensBottom)
{
  VH_REQUIRE_XVFB(display, 1280, 1024);
  Client desktop;
  ASSERT_TRUE(desktop.Dpy);
  // 192 dpi against the usual 96 gives 2 pixels per point, but only once high DPI is enabled: the
  // first two checks still expect 1280 by 1024. The property is written and synced before Open, so
  // the back end finds it on connecting.
  char const resources[] = "Xft.dpi:\t192\n";
  XChangeProperty(desktop.Dpy, desktop.Root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<unsigned char const*>(resources), int(sizeof resources - 1));
  XSync(desktop.Dpy, False);
  std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  EXPECT_EQ(backend->GetScreenPointFrame(0), (PointRect{0, 0, 1280, 1024}));
  EXPECT_EQ(backend->GetScreenVisibleFrame(0), (PointRect{0, 0, 1280, 1024})) << "no work area: the whole screen";
  Atom const workArea = XInternAtom(desktop.Dpy, "_NET_WORKAREA", False);
  struct Case
  {
    // Xlib takes the data of a format 32 property as an array of long, even where long has 64
    // bits. The count passed with it is in elements, not bytes.
    std::vector<long> Area;
    bool HighDpi;
    PointRect Frame;
    // X measures from the top, this frame from the bottom: y is screen height minus top minus
    // height, divided by the scale. The second row gives 1024 - 0 - 1000 = 24 at one pixel per
    // point. The fourth has the same area at two, so x is 100 / 2 = 50, y is 24 / 2 = 12 and the
    // size 590 by 500.
    PointRect Visible;
  } const cases[] = {
      {{0, 30, 1280, 994}, false, {0, 0, 1280, 1024}, {0, 0, 1280, 994}},      // a panel at the top
      {{100, 0, 1180, 1000}, false, {0, 0, 1280, 1024}, {100, 24, 1180, 1000}}, // at the left and the bottom
      {{0, 30, 1280, 994}, true, {0, 0, 640, 512}, {0, 0, 640, 497}},          // at 2 pixels per point
      {{100, 0, 1180, 1000}, true, {0, 0, 640, 512}, {50, 12, 590, 500}},
      {{100, 0, 1180}, true, {0, 0, 640, 512}, {0, 0, 640, 512}}, // malformed: the whole screen
  };
  for (Case const& c : cases)
  {
    XChangeProperty(desktop.Dpy, desktop.Root(), workArea, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(c.Area.data()), int(c.Area.size()));
    // The sync puts the new area on the server before the back end's own connection asks for it.
    // The test pumps no events in between, so the getters must give the current value without
    // that.
    XSync(desktop.Dpy, False);
    backend->SetHighDpiEnabled(c.HighDpi);
    EXPECT_EQ(backend->GetScreenPointFrame(0), c.Frame) << c.Area[0] << " " << c.HighDpi;
    EXPECT_EQ(backend->GetScreenVisibleFrame(0), c.Visible) << c.Area[0] << " " << c.HighDpi;
    EXPECT_EQ(backend->GetScreenVisibleFrame(5), c.Visible) << "out of range: the main screen";
  }
}

TEST(MPlatformX11WindowSystem, CallbacksHearTheUsersFramesScaleChangesAndViewsTheirHostDestroyed)
{
  VH_REQUIRE_XVFB(display);
  Client manager;
  ASSERT_TRUE(manager.Dpy);
  char const resources[] = "Xft.dpi:\t144\n";
  XChangeProperty(manager.Dpy, manager.Root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<unsigned char const*>(resources), int(sizeof resources - 1));
  XSync(manager.Dpy, False);
  std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  Heard free;
  Heard view;
  WindowId const id = backend->CreateWindow(false, "frames", Rect{10, 10, 209, 109});
  backend->SetWindowCallbacks(id, free.Callbacks());
  backend->SetVisible(id, true);
  ::Window const xid = backend->GetXWindow(id);
  ASSERT_TRUE(PumpUntil(*backend, [&] { return manager.Viewable(xid); }));

  // Our own frame changes come back from the server without callbacks.
  backend->SetFrame(id, Rect{20, 30, 319, 229});
  XSync(manager.Dpy, False);
  // The condition is never true, so this pumps for the full time limit and gives a late echo of
  // our own change the chance to be miscounted.
  PumpUntil(*backend, [] { return false; });
  EXPECT_EQ(free.Resized + free.Moved, 0);

  // Another client (a window manager) moves, then sizes the window.
  XMoveWindow(manager.Dpy, xid, 40, 50);
  XSync(manager.Dpy, False);
  // The move keeps the 300 by 200 size from SetFrame, so it must count as a move alone. Waiting
  // for it before the resize keeps the two notifications apart.
  ASSERT_TRUE(PumpUntil(*backend, [&] { return free.Moved == 1; }));
  EXPECT_EQ(free.Resized, 0);
  XResizeWindow(manager.Dpy, xid, 250, 120);
  XSync(manager.Dpy, False);
  ASSERT_TRUE(PumpUntil(*backend, [&] { return free.Resized == 1; }));
  // The edges are inclusive: 40 + 250 - 1 = 289 and 50 + 120 - 1 = 169. The back buffer must have
  // followed the new width as well.
  EXPECT_EQ(backend->GetWindow(id)->Frame, (Rect{40, 50, 289, 169}));
  EXPECT_EQ(backend->GetBackBuffer(id).Width, 250);

  // Turning high DPI on changes every window's scale (Xft.dpi 144), once.
  WindowId const embedded = backend->CreateWindow(true, "view", Rect{0, 0, 99, 99});
  backend->SetWindowCallbacks(embedded, view.Callbacks());
  EXPECT_EQ(backend->GetWindowScale(id), 1.0);
  backend->SetHighDpiEnabled(true);
  // The second call changes nothing, so each window must still have heard just one change. The
  // scale is 144 / 96 = 1.5.
  backend->SetHighDpiEnabled(true);
  EXPECT_EQ(free.ScaleChanged, 1);
  EXPECT_EQ(view.ScaleChanged, 1);
  EXPECT_EQ(backend->GetWindowScale(id), 1.5);

  // The host destroys its window with our view in it: the view's ViewDestroyed runs once, the old hook too.
  ::Window const host = XCreateSimpleWindow(manager.Dpy, manager.Root(), 0, 0, 300, 300, 0, 0, 0);
  XMapWindow(manager.Dpy, host);
  XSync(manager.Dpy, False);
  int hooked = 0;
  backend->SetViewDestroyedCallback(embedded, [&](WindowId) { ++hooked; });
  backend->SetSystemParent(embedded, reinterpret_cast<void*>(host));
  backend->SetVisible(embedded, true);
  XDestroyWindow(manager.Dpy, host);
  XSync(manager.Dpy, False);
  ASSERT_TRUE(PumpUntil(*backend, [&] { return view.ViewDestroyed == 1; }));
  EXPECT_EQ(hooked, 1);
  EXPECT_EQ(free.ViewDestroyed, 0);
  // The X window is gone but the WindowId stays usable: the drop target checks below still look
  // the view up by it.
  EXPECT_EQ(backend->GetXWindow(embedded), 0u);

  // Embedded views are never drop targets; top-level windows become one and stop being one.
  backend->SetDropTarget(embedded, true);
  EXPECT_FALSE(backend->GetWindow(embedded)->DropTarget);
  backend->SetDropTarget(id, true);
  EXPECT_TRUE(backend->GetWindow(id)->DropTarget);
  backend->SetDropTarget(id, false);
  EXPECT_FALSE(backend->GetWindow(id)->DropTarget);
}

TEST(MPlatformX11WindowSystem, PointerAndKeyEventsReachTheInputCallbackAsTheWindowSystemsRecords)
{
  VH_REQUIRE_PROGRAM("xdotool");
  VH_REQUIRE_XVFB(display);
  std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  Client other;
  ASSERT_TRUE(other.Dpy);
  using MPlatform::InputEvent;
  using MPlatform::InputKind;
  WindowId const id = backend->CreateWindow(false, "input", Rect{0, 0, 199, 99});
  std::vector<InputEvent> events;
  MPlatform::WindowCallbacks callbacks;
  callbacks.Input = [&](WindowId window, InputEvent const& event) {
    EXPECT_EQ(window, id);
    // Moving the pointer gives a varying number of motion records, so they are left out to keep
    // the expected counts exact.
    if (event.Kind != InputKind::Motion)
      events.push_back(event);
    return 1;
  };
  backend->SetWindowCallbacks(id, callbacks);
  backend->SetVisible(id, true);
  ASSERT_TRUE(PumpUntil(*backend, [&] { return other.Viewable(backend->GetXWindow(id)); }));
  backend->SetKeyWindow(id);
  // Clears the record, runs the tool and waits for count events, then listens 200 ms longer. It
  // returns true only for exactly count, so a surplus event fails as surely as a lost one.
  auto run = [&](std::vector<std::string> const& arguments, std::size_t count) {
    events.clear();
    EXPECT_EQ(Tool(arguments), 0) << arguments.back();
    PumpUntil(*backend, [&] { return events.size() >= count; });
    PumpUntil(*backend, [&] { return events.size() > count; }, std::chrono::milliseconds(200)); // nothing more
    return events.size() == count;
  };

  // Click 1 at (20, 20): a left down then up, the left button held in both, 80 points above the bottom.
  ASSERT_TRUE(run({"xdotool", "mousemove", "20", "20", "click", "1"}, 2)) << events.size();
  EXPECT_EQ(events[0].Kind, InputKind::ButtonDown);
  EXPECT_EQ(events[1].Kind, InputKind::ButtonUp);
  for (InputEvent const& e : events)
  {
    EXPECT_EQ(e.Button, MPlatform::InputButton::Left);
    EXPECT_EQ(e.Buttons, MPlatform::InputButton::LeftHeld);
    EXPECT_EQ(e.X, 20.0);
    // The window is 100 points high and y runs up from its bottom edge, so pixel row 20 becomes
    // 100 - 20 = 80.
    EXPECT_EQ(e.Y, 80.0);
    EXPECT_EQ(e.Modifiers, 0u);
  }
  EXPECT_EQ(events[0].Clicks, 1);

  // Two clicks within the double-click time: the second press is a double click; a later one is single again.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(run({"xdotool", "click", "--repeat", "2", "--delay", "60", "1"}, 4)) << events.size();
  EXPECT_EQ(events[0].Clicks, 1);
  EXPECT_EQ(events[2].Kind, InputKind::ButtonDown);
  EXPECT_EQ(events[2].Clicks, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(run({"xdotool", "click", "1"}, 2));
  EXPECT_EQ(events[0].Clicks, 1) << "after the double-click time";
  ASSERT_TRUE(run({"xdotool", "click", "3"}, 2));
  EXPECT_EQ(events[0].Button, MPlatform::InputButton::Right);
  EXPECT_EQ(events[0].Buttons, MPlatform::InputButton::RightHeld);

  // The wheel: a notch per press of buttons 4 and 5; 6 and 7 (horizontal) give nothing.
  ASSERT_TRUE(run({"xdotool", "click", "4", "click", "5", "click", "6", "click", "7"}, 2)) << events.size();
  EXPECT_EQ(events[0].Kind, InputKind::Wheel);
  EXPECT_EQ(events[0].DeltaY, 1.0);
  EXPECT_EQ(events[1].DeltaY, -1.0);

  // Keys: what they type without Control, special keys as function-key characters, keypad keys named apart.
  // Xlib defines None as a macro.
  constexpr MPlatform::KeypadKey NoKeypad{};
  // What the key's press must report. Control arrives as Command and Alt as Option, and neither
  // changes the character: ctrl+a still types "a", not a control code. F5 is four places after F1.
  struct Key
  {
    char const* Name;
    std::u16string Characters;
    unsigned Modifiers;
    MPlatform::KeypadKey Keypad;
  } const keys[] = {
      {"a", u"a", 0, NoKeypad},
      {"shift+a", u"A", MPlatform::InputModifier::Shift, NoKeypad},
      {"ctrl+a", u"a", MPlatform::InputModifier::Command, NoKeypad},
      {"alt+a", u"a", MPlatform::InputModifier::Option, NoKeypad},
      {"F5", std::u16string(1, char16_t(MPlatform::FunctionKey::F1 + 4)), 0, NoKeypad},
      {"Escape", u"\x1B", 0, NoKeypad},
      {"Left", std::u16string(1, MPlatform::FunctionKey::Left), 0, NoKeypad},
      {"KP_Add", u"+", 0, MPlatform::KeypadKey::Add},
      {"ISO_Left_Tab", std::u16string(1, MPlatform::FunctionKey::BackTab), MPlatform::InputModifier::Shift,
       NoKeypad},
  };
  for (Key const& k : keys)
  {
    // A modifier's own key events come too (typing nothing); the key's release types what the modifiers held
    // then give.
    events.clear();
    ASSERT_EQ(Tool({"xdotool", "key", k.Name}), 0) << k.Name;
    std::vector<InputEvent> typed;
    // Rebuilds typed from all events so far, so it can run any number of times. For shift+a it
    // drops the records of Shift itself, leaving the press and release of the letter.
    auto collect = [&] {
      typed.clear();
      for (InputEvent const& e : events)
        if (!e.Characters.empty())
          typed.push_back(e);
      return typed.size() >= 2;
    };
    PumpUntil(*backend, collect);
    // Calls collect again to refresh typed, and ends early only on a third typing event or if
    // fewer than two are there. In the normal case it waits out the 100 ms.
    PumpUntil(*backend, [&] { return !collect() || typed.size() > 2; }, std::chrono::milliseconds(100));
    collect();
    ASSERT_EQ(typed.size(), 2u) << k.Name << ": " << events.size() << " events";
    EXPECT_EQ(typed[0].Kind, InputKind::KeyDown) << k.Name;
    EXPECT_EQ(typed[0].Characters, k.Characters) << k.Name;
    EXPECT_EQ(typed[1].Kind, InputKind::KeyUp) << k.Name;
    EXPECT_EQ(typed[0].Modifiers, k.Modifiers) << k.Name;
    EXPECT_EQ(typed[0].Keypad, k.Keypad) << k.Name;
  }
  EXPECT_EQ(backend->GetSwallowedErrorCount(), 0);
}

TEST(MPlatformX11WindowSystem, KeysAViewDidNotTakeGoOnToTheHostsWindow)
{
  VH_REQUIRE_PROGRAM("xdotool");
  VH_REQUIRE_XVFB(display);
  std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  Client host;
  ASSERT_TRUE(host.Dpy);
  ::Window const hostWindow = XCreateSimpleWindow(host.Dpy, host.Root(), 0, 0, 300, 300, 0, 0, 0);
  XSelectInput(host.Dpy, hostWindow, KeyPressMask | KeyReleaseMask);
  XMapWindow(host.Dpy, hostWindow);
  XSync(host.Dpy, False);
  WindowId const id = backend->CreateWindow(true, "view", Rect{0, 0, 199, 99});
  backend->SetSystemParent(id, reinterpret_cast<void*>(hostWindow));
  backend->SetVisible(id, true);
  ::Window const view = backend->GetXWindow(id);
  ASSERT_TRUE(PumpUntil(*backend, [&] { return host.Viewable(view); }));
  int taken = 0;
  // The Input callback returns this and captures it by reference, so the test switches from
  // declining keys to taking them without installing new callbacks.
  int consume = 0;
  MPlatform::WindowCallbacks callbacks;
  callbacks.Input = [&](WindowId, MPlatform::InputEvent const& event) {
    if (event.Kind == MPlatform::InputKind::KeyDown || event.Kind == MPlatform::InputKind::KeyUp)
      ++taken;
    return consume;
  };
  backend->SetWindowCallbacks(id, callbacks);
  // The focus goes to the view itself, so the server delivers keys there; the host's window can
  // then get them only if the back end passes them on.
  XSetInputFocus(host.Dpy, view, RevertToParent, CurrentTime);
  XSync(host.Dpy, False);

  // Not consumed: the host's window gets the key's press and release, as events we sent.
  auto hostKeys = [&] {
    int count = 0;
    XEvent event;
    while (XCheckWindowEvent(host.Dpy, hostWindow, KeyPressMask | KeyReleaseMask, &event))
    {
      EXPECT_TRUE(event.xkey.send_event);
      ++count;
    }
    return count;
  };
  ASSERT_EQ(Tool({"xdotool", "key", "a"}), 0);
  ASSERT_TRUE(PumpUntil(*backend, [&] { return taken == 2; }));
  int forwarded = 0;
  ASSERT_TRUE(PumpUntil(*backend, [&] {
    XSync(host.Dpy, False);
    // Added up over the rounds, since the press and the release may arrive in different ones.
    // Ending at 2 also leaves the queue empty for the consumed case.
    forwarded += hostKeys();
    return forwarded == 2;
  })) << forwarded;

  // Consumed: the host hears nothing.
  consume = 1;
  taken = 0;
  ASSERT_EQ(Tool({"xdotool", "key", "b"}), 0);
  ASSERT_TRUE(PumpUntil(*backend, [&] { return taken == 2; }));
  // Nothing is expected, so there is no event to wait for: the 200 ms give a wrongly forwarded key
  // time to reach the host before the count.
  PumpUntil(*backend, [] { return false; }, std::chrono::milliseconds(200));
  XSync(host.Dpy, False);
  EXPECT_EQ(hostKeys(), 0);
  EXPECT_EQ(backend->GetSwallowedErrorCount(), 0);
}

TEST(MPlatformX11WindowSystem, ThePointerHidesOnceAndShowsOnlyWhenHidden)
{
  VH_REQUIRE_XVFB(display);
  std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  // The count at the start is the baseline, so only errors from the requests below can fail the
  // test.
  int const errors = backend->GetSwallowedErrorCount();
  // The server refuses (BadMatch) to show a pointer this client did not hide: no such request may go out.
  backend->SetPointerHidden(false);
  EXPECT_FALSE(backend->IsPointerHidden());
  // Each value comes twice in a row before it changes. The second false is the risky one: the
  // pointer is already shown, so passing the request on would raise the error count.
  for (bool hidden : {true, true, false, false, true})
  {
    backend->SetPointerHidden(hidden);
    EXPECT_EQ(backend->IsPointerHidden(), hidden);
  }
  backend->GetButtons(); // a round trip: every request so far has been answered
  EXPECT_EQ(backend->GetSwallowedErrorCount(), errors);
}
