/*
 * Drives the in-memory window back end through its public calls and compares what it records with
 * what a real window system would be expected to show: screens, windows, pixels, input, cursors
 * and drops. Tests build their own back end, so ids and callbacks do not carry over, but within a
 * test later expectations rest on state left by earlier calls, such as a dirty region that was
 * already painted. Two tests also change the process-wide back end and put the built-in one back
 * at their end. A Rect includes its Right and Bottom, so a width is Right - Left + 1, while a
 * PointRect holds an origin and a size.
 */
#include "platform/windowsystem/MPlatformWindowBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

using MPlatform::HeadlessWindowBackend;
using MPlatform::Rect;
using MPlatform::Screen;

TEST(MPlatformWindowBackend, ScreensDefaultAndLookup)
{
  HeadlessWindowBackend backend;
  ASSERT_EQ(backend.GetScreenCount(), 1);
  EXPECT_EQ(backend.GetScreen(0).Frame, (Rect{0, 0, 1919, 1079}));
  EXPECT_EQ(backend.GetScreen(0).BackingScale, 1.0);
  EXPECT_EQ(backend.GetScreenAt(5000, 5000), 0) << "outside every screen: the main one";

  // The second argument is the index of the main screen. Screen 0 covers columns 0 to 1279 and
  // screen 1 columns 1280 to 4159, which is 4159 - 1280 + 1 = 2880 pixels.
  backend.SetScreens({Screen{Rect{0, 0, 1279, 799}, 1.0}, Screen{Rect{1280, 0, 4159, 1799}, 2.0}}, 1);
  EXPECT_EQ(backend.GetMainScreen(), 1);
  EXPECT_EQ(backend.GetScreenAt(100, 100), 0);
  EXPECT_EQ(backend.GetScreenAt(1280, 0), 1);
  // Column -1 lies on neither screen, so the lookup falls back to the main screen. That is index 1
  // now, which tells this fallback apart from one that simply returns 0.
  EXPECT_EQ(backend.GetScreenAt(-1, 0), 1);
  EXPECT_EQ(backend.GetScreen(7).BackingScale, 2.0) << "a bad index reads the main screen";
  backend.SetScreens({});
  EXPECT_EQ(backend.GetScreenCount(), 2) << "an empty list keeps the screens";
  // A main index beyond the list, 5 with a single screen, falls back to 0.
  backend.SetScreens({Screen{Rect{0, 0, 99, 99}, 1.0}}, 5);
  EXPECT_EQ(backend.GetMainScreen(), 0);
}

TEST(MPlatformWindowBackend, WindowsAreRecords)
{
  HeadlessWindowBackend backend;
  auto a = backend.CreateWindow(false, "Editor", Rect{100, 50, 499, 349});
  auto b = backend.CreateWindow(true, "", Rect{0, 0, 9, 9});
  // Id 0 stands for "no window"; it is also what Owner and GetKeyWindow read when there is none.
  ASSERT_NE(a, 0u);
  ASSERT_NE(a, b);
  auto const* state = backend.GetWindow(a);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->Title, "Editor");
  EXPECT_FALSE(state->Embedded);
  EXPECT_FALSE(state->Visible) << "new windows are hidden";
  EXPECT_TRUE(backend.GetWindow(b)->Embedded);
  backend.SetTitle(a, "Renamed");
  backend.SetVisible(a, true);
  // Only the address matters: the parent is an opaque handle that has to come back unchanged.
  int parentView = 0;
  backend.SetSystemParent(b, &parentView);
  backend.SetOwner(b, a);
  backend.SetOwner(a, a); // a window cannot own itself
  EXPECT_EQ(backend.GetWindow(a)->Title, "Renamed");
  EXPECT_TRUE(backend.GetWindow(a)->Visible);
  EXPECT_EQ(backend.GetWindow(b)->SystemParent, &parentView);
  EXPECT_EQ(backend.GetWindow(b)->Owner, a);
  EXPECT_EQ(backend.GetWindow(a)->Owner, 0u);
  // The ids come in the order of creation.
  EXPECT_EQ(backend.GetWindowIds(), (std::vector<MPlatform::WindowId>{a, b}));

  backend.DestroyWindow(a);
  EXPECT_EQ(backend.GetWindow(a), nullptr);
  EXPECT_EQ(backend.GetWindow(b)->Owner, 0u) << "an owned window loses its owner";
  backend.DestroyWindow(a); // unknown ids do nothing
  backend.SetTitle(a, "x");
  // Asking for the buffer of a destroyed window gives one with null Pixels, so callers have to
  // test Pixels before they draw.
  EXPECT_EQ(backend.GetBackBuffer(a).Pixels, nullptr);
}

TEST(MPlatformWindowBackend, BackBufferDirtyRegionAndSynchronousPaint)
{
  HeadlessWindowBackend backend;
  auto w = backend.CreateWindow(false, "W", Rect{10, 20, 49, 39});
  MPlatform::BackBuffer buffer = backend.GetBackBuffer(w);
  ASSERT_NE(buffer.Pixels, nullptr);
  EXPECT_EQ(buffer.Width, 40);
  EXPECT_EQ(buffer.Height, 20);
  // The stride counts bytes: 40 pixels of 4 bytes each, with no padding.
  EXPECT_EQ(buffer.Stride, 160);
  // Dirty rectangles are relative to the buffer: the window sits at (10, 20), yet its region
  // starts at (0, 0).
  EXPECT_EQ(backend.GetDirtyRect(w), (Rect{0, 0, 39, 19})) << "a new buffer is dirty as a whole";

  std::vector<Rect> painted;
  // The callback gets only the id and the rectangle and fetches the buffer itself. Its loops run
  // up to and including Right and Bottom, as the rectangle is inclusive.
  backend.SetPaintCallback(w, [&](MPlatform::WindowId id, Rect const& dirty) {
    EXPECT_EQ(id, w);
    painted.push_back(dirty);
    MPlatform::BackBuffer b = backend.GetBackBuffer(id);
    for (int y = dirty.Top; y <= dirty.Bottom; ++y)
      for (int x = dirty.Left; x <= dirty.Right; ++x)
      {
        std::uint8_t* p = b.Pixels + y * b.Stride + x * 4;
        p[0] = 255, p[1] = 128, p[2] = 0, p[3] = 255;
      }
  });
  backend.Update(w);
  ASSERT_EQ(painted.size(), 1u);
  // Painting empties the region, which is why the next Update has nothing to do.
  EXPECT_TRUE(backend.GetDirtyRect(w).IsEmpty());
  backend.Update(w);
  EXPECT_EQ(painted.size(), 1u) << "nothing dirty, nothing painted";

  backend.Invalidate(w, Rect{5, 5, 9, 9});
  // The part past column 39 is cut off, leaving {30, 2, 39, 3}. Joined with {5, 5, 9, 9} that
  // gives left 5, top 2, right 39 and bottom 9, including pixels neither call named.
  backend.Invalidate(w, Rect{30, 2, 100, 3});
  backend.Invalidate(w, Rect{-5, -5, -1, -1}); // outside: ignored
  EXPECT_EQ(backend.GetDirtyRect(w), (Rect{5, 2, 39, 9})) << "the bounding rectangle, cut to the buffer";
  backend.Update(w);
  ASSERT_EQ(painted.size(), 2u);
  EXPECT_EQ(painted[1], (Rect{5, 2, 39, 9}));
  buffer = backend.GetBackBuffer(w);
  // Green of the bottom right pixel, byte (19 * 40 + 39) * 4 + 1 = 3197. Row 19 lies outside the
  // second paint, so its value comes from the first and shows that pixels survive between updates.
  EXPECT_EQ(buffer.Pixels[(19 * 40 + 39) * 4 + 1], 128);

  // A new size is a new buffer; a move alone keeps it.
  backend.SetFrame(w, Rect{0, 0, 39, 19});
  EXPECT_TRUE(backend.GetDirtyRect(w).IsEmpty());
  EXPECT_EQ(backend.GetBackBuffer(w).Pixels[1], 128);
  backend.SetFrame(w, Rect{0, 0, 9, 4});
  buffer = backend.GetBackBuffer(w);
  EXPECT_EQ(buffer.Width, 10);
  // This byte was 128 in the old buffer; 0 shows that the new one starts cleared instead of taking
  // over the old pixels.
  EXPECT_EQ(buffer.Pixels[1], 0);
  EXPECT_EQ(backend.GetDirtyRect(w), (Rect{0, 0, 9, 4}));
  // Empty and absurd frames hold no buffer.
  backend.SetFrame(w, Rect{0, 0, -1, 10});
  EXPECT_EQ(backend.GetBackBuffer(w).Pixels, nullptr);
  // The width would be 4000000001, more than a 32-bit int can hold. The size has to be worked out
  // in a wider type, or it could wrap to a value that looks usable.
  backend.SetFrame(w, Rect{-2000000000, 0, 2000000000, 10});
  EXPECT_EQ(backend.GetBackBuffer(w).Pixels, nullptr);
  backend.Invalidate(w, Rect{0, 0, 5, 5});
  EXPECT_TRUE(backend.GetDirtyRect(w).IsEmpty());
}

// The callback removes the very window whose Update is still running. Update therefore must not
// touch the window's record after the callback returns, and the callback object has to stay alive
// until it does, although the record that held it is gone.
TEST(MPlatformWindowBackend, APaintThatDestroysItsWindowIsSafe)
{
  HeadlessWindowBackend backend;
  auto w = backend.CreateWindow(false, "W", Rect{0, 0, 9, 9});
  int calls = 0;
  backend.SetPaintCallback(w, [&](MPlatform::WindowId id, Rect const&) {
    ++calls;
    backend.DestroyWindow(id);
  });
  backend.Update(w);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(backend.GetWindow(w), nullptr);
}

TEST(MPlatformWindowBackend, PointerAndButtonsAndTheInstalledBackend)
{
  HeadlessWindowBackend backend;
  EXPECT_TRUE(backend.SetPointer(640, 360));
  backend.SetButtons(0x01 | 0x40);
  int x = 0, y = 0;
  backend.GetPointer(x, y);
  EXPECT_EQ(x, 640);
  EXPECT_EQ(y, 360);
  EXPECT_EQ(backend.GetButtons(), 0x41u);

  // Taken before the swap, so that it can be compared with what SetWindowBackend returns: the back
  // end in use until then.
  MPlatform::WindowBackend& builtIn = MPlatform::GetWindowBackend();
  MPlatform::WindowBackend* previous = MPlatform::SetWindowBackend(&backend);
  EXPECT_EQ(previous, &builtIn);
  EXPECT_EQ(&MPlatform::GetWindowBackend(), &backend);
  // Null brings the built-in back end back. This has to happen before `backend` goes out of scope,
  // or the process-wide pointer would outlive its object.
  MPlatform::SetWindowBackend(nullptr);
  EXPECT_EQ(&MPlatform::GetWindowBackend(), &builtIn);
}

TEST(MPlatformWindowBackend, WarpCaptureCursorAndTheKeyWindow)
{
  HeadlessWindowBackend backend;
  backend.SetPointerWarpAllowed(false);
  EXPECT_FALSE(backend.SetPointer(5, 6)) << "a forbidden warp";
  // Starting at -1 shows that GetPointer really writes: the 0 below is the untouched starting
  // position, not a leftover of the refused warp to 5.
  int x = -1, y = -1;
  backend.GetPointer(x, y);
  EXPECT_EQ(x, 0);
  backend.SetPointerWarpAllowed(true);
  EXPECT_TRUE(backend.SetPointer(5, 6));
  // The refused warp is not counted.
  EXPECT_EQ(backend.GetPointerWarpCount(), 1);
  backend.MovePointer(7, 8);
  EXPECT_EQ(backend.GetPointerWarpCount(), 1) << "the user's moves are no warps";

  MPlatform::WindowId const a = backend.CreateWindow(false, "A", {0, 0, 99, 99});
  MPlatform::WindowId const b = backend.CreateWindow(false, "B", {0, 0, 99, 99});
  EXPECT_FALSE(backend.GetWindow(a)->MouseCaptured);
  EXPECT_EQ(backend.GetWindow(a)->Cursor, -1) << "the default cursor at first";
  backend.SetMouseCapture(a, true);
  backend.SetCursor(a, 4);
  EXPECT_TRUE(backend.GetWindow(a)->MouseCaptured);
  EXPECT_EQ(backend.GetWindow(a)->Cursor, 4);
  EXPECT_FALSE(backend.GetWindow(b)->MouseCaptured);
  backend.SetMouseCapture(999, true); // unknown: nothing

  std::vector<std::string> notices;
  // Both windows share one recorder, so the list also shows the order of notices between them: "+"
  // for gaining the key state, "-" for losing it.
  auto record = [&](MPlatform::WindowId w, bool active) {
    notices.push_back(std::to_string(w) + (active ? "+" : "-"));
  };
  backend.SetActivationCallback(a, record);
  backend.SetActivationCallback(b, record);
  backend.SetKeyWindow(a);
  // Naming the current key window again sends no notice. The change to b then tells a of its loss
  // before b of its gain, and the unknown id 999 leaves b in place.
  backend.SetKeyWindow(a);
  backend.ChangeKeyWindow(b);
  backend.SetKeyWindow(999);
  EXPECT_EQ(backend.GetKeyWindow(), b);
  EXPECT_EQ(notices, (std::vector<std::string>{std::to_string(a) + "+", std::to_string(a) + "-",
                                                std::to_string(b) + "+"}));
  backend.DestroyWindow(b);
  // The key state does not pass to a, although a still exists.
  EXPECT_EQ(backend.GetKeyWindow(), 0u) << "a destroyed key window leaves none";
}

// ---- Points, injected events, presenting, cursors and drops ------------------------------------------------------

TEST(MPlatformWindowBackend, ScreensInPointsWithYUpAndTheirUsableAreas)
{
  HeadlessWindowBackend backend;
  EXPECT_EQ(backend.GetScreenPointFrame(0), (MPlatform::PointRect{0, 0, 1920, 1080}));
  // A 2560 × 1600 pixel main screen at scale 2 left of a 1280 × 1024 screen at scale 1, tops aligned: places by
  // the main screen's scale, extents by each screen's own.
  backend.SetScreens({Screen{Rect{0, 0, 2559, 1599}, 2.0}, Screen{Rect{2560, 0, 3839, 1023}, 1.0}}, 0);
  EXPECT_EQ(backend.GetScreenPointFrame(0), (MPlatform::PointRect{0, 0, 1280, 800}));
  // Screen 1 starts at pixel column 2560, which is 2560 / 2 = 1280 points by the main screen's
  // scale. With y pointing up from the main screen's bottom, the shared top edge is at 800, so a
  // screen 1024 points high has its origin at 800 - 1024 = -224.
  EXPECT_EQ(backend.GetScreenPointFrame(1), (MPlatform::PointRect{1280, 800 - 1024, 1280, 1024}))
    << "the second screen reaches 224 points below the main screen's bottom";
  // The usable area is the whole screen until one is set, and setting it for screen 0 leaves
  // screen 1 alone.
  EXPECT_EQ(backend.GetScreenVisibleFrame(0), backend.GetScreenPointFrame(0));
  backend.SetScreenVisibleFrame(0, MPlatform::PointRect{0, 70, 1280, 705});
  EXPECT_EQ(backend.GetScreenVisibleFrame(0), (MPlatform::PointRect{0, 70, 1280, 705}));
  EXPECT_EQ(backend.GetScreenVisibleFrame(1), backend.GetScreenPointFrame(1));
  // NaN fails every ordered comparison, so a test like `scale <= 0` would let it through; the
  // check has to be written so that NaN counts as bad.
  backend.SetScreens({Screen{Rect{0, 0, 0, 0}, std::numeric_limits<double>::quiet_NaN()}});
  EXPECT_EQ(backend.GetScreenPointFrame(0), (MPlatform::PointRect{0, 0, 1, 1})) << "a bad scale reads as 1";
  EXPECT_EQ(backend.GetWindowScale(99), 1.0);
}

TEST(MPlatformWindowBackend, InjectedAndQueuedEventsReachTheCallbacks)
{
  HeadlessWindowBackend backend;
  auto const w = backend.CreateWindow(false, "w", Rect{0, 0, 99, 99});
  std::vector<MPlatform::InputKind> seen;
  std::vector<std::string> dropped;
  int destroyed = 0, scaled = 0;
  MPlatform::WindowCallbacks callbacks;
  // What this returns is what InjectInput hands back to its caller.
  callbacks.Input = [&](MPlatform::WindowId, MPlatform::InputEvent const& e) {
    seen.push_back(e.Kind);
    return 1;
  };
  callbacks.Drop = [&](MPlatform::WindowId, MPlatform::DropData const& d) { dropped = d.Paths; };
  callbacks.ViewDestroyed = [&](MPlatform::WindowId) { ++destroyed; };
  callbacks.ScaleChanged = [&](MPlatform::WindowId) { ++scaled; };
  backend.SetWindowCallbacks(w, callbacks);

  MPlatform::InputEvent down;
  down.Kind = MPlatform::InputKind::ButtonDown;
  EXPECT_EQ(backend.InjectInput(w, down), 1);
  EXPECT_EQ(backend.InjectInput(w + 1, down), 0) << "an unknown window consumes nothing";

  // A default event is a motion, as the last entry of `seen` confirms.
  MPlatform::InputEvent move;
  backend.QueueInput(w, move);
  backend.QueueInput(w, down);
  backend.QueueInput(w, move);
  // Takes out both motions around the button press and keeps the press. The motion queued
  // afterwards stays, so two events are left to pump.
  backend.DropQueuedMotion();
  EXPECT_EQ(backend.GetDroppedMotionCount(), 2);
  backend.QueueInput(w, move);
  EXPECT_EQ(backend.PumpEvents(1), 1) << "at most the number asked for";
  EXPECT_EQ(backend.PumpEvents(100), 1);
  EXPECT_EQ(backend.PumpEvents(100), 0);
  // The first press came straight from InjectInput, the other two entries from the queue in their
  // order.
  EXPECT_EQ(seen, (std::vector<MPlatform::InputKind>{MPlatform::InputKind::ButtonDown,
                                                     MPlatform::InputKind::ButtonDown, MPlatform::InputKind::Motion}));

  EXPECT_FALSE(backend.InjectDrop(w, MPlatform::DropData{{"/a"}, true, 0, 0})) << "not a drop target yet";
  // A Drop callback alone is not enough: the window also has to be declared a drop target.
  backend.SetDropTarget(w, true);
  EXPECT_TRUE(backend.InjectDrop(w, MPlatform::DropData{{"/a", "/b"}, true, 0, 0}));
  EXPECT_EQ(dropped, (std::vector<std::string>{"/a", "/b"}));

  backend.SetWindowScale(w, 1.0);
  EXPECT_EQ(scaled, 0) << "the same scale as its screen's is no change";
  backend.SetWindowScale(w, 2.0);
  EXPECT_EQ(scaled, 1);
  EXPECT_EQ(backend.GetWindowScale(w), 2.0);

  int parent = 0;
  backend.SetSystemParent(w, &parent);
  // The host takes away the native view, not the window: ViewDestroyed fires and the parent is
  // cleared, but the record stays and can still be looked up.
  backend.DestroyViewByHost(w);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(backend.GetWindow(w)->SystemParent, nullptr);
}

TEST(MPlatformWindowBackend, PresentCopiesOnlyTheDirtyRectangleAndCaptureReadsIt)
{
  HeadlessWindowBackend backend;
  auto const w = backend.CreateWindow(false, "w", Rect{0, 0, 3, 2});
  MPlatform::BackBuffer buffer = backend.GetBackBuffer(w);
  std::fill(buffer.Pixels, buffer.Pixels + buffer.Stride * buffer.Height, std::uint8_t(200));
  // The buffer is 4 by 3 pixels, so the request is cut to columns 1 to 3 and rows 1 to 2.
  backend.Present(w, Rect{1, 1, 9, 9});
  EXPECT_EQ(backend.GetLastPresentedRect(w), (Rect{1, 1, 3, 2})) << "cut to the buffer";
  std::vector<std::uint8_t> pixels;
  int width = 0, height = 0;
  // Capture reads the presented image, not the back buffer. The back buffer holds 200 everywhere,
  // so the zeros in row 0 and column 0 can only come from pixels that were not presented.
  ASSERT_TRUE(backend.Capture(w, pixels, width, height));
  ASSERT_EQ(width, 4);
  ASSERT_EQ(height, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(pixels[std::size_t(y * 16 + x * 4)], x >= 1 && y >= 1 ? 200 : 0) << x << "," << y;
  EXPECT_EQ(backend.GetPresentCount(w), 1);
  EXPECT_FALSE(backend.Capture(w + 1, pixels, width, height));
}

TEST(MPlatformWindowBackend, CursorsAndThePointersVisibility)
{
  HeadlessWindowBackend backend;
  auto const w = backend.CreateWindow(false, "w", Rect{0, 0, 9, 9});
  backend.SetStandardCursor(w, MPlatform::StandardCursor::IBeam);
  EXPECT_EQ(backend.GetWindow(w)->ShownStandardCursor, MPlatform::StandardCursor::IBeam);
  MPlatform::RgbaCursor image;
  image.Pixels.assign(4 * 4 * 4, 255);
  image.Width = image.Height = 4;
  backend.SetImageCursor(w, image);
  // A value of -1 means that an image is shown; standard and image cursors replace each other.
  EXPECT_EQ(backend.GetWindow(w)->ShownStandardCursor, -1);
  EXPECT_EQ(backend.GetWindow(w)->ShownImageCursor.Width, 4);
  backend.SetImageCursor(w, MPlatform::RgbaCursor{});
  EXPECT_EQ(backend.GetWindow(w)->ShownStandardCursor, MPlatform::StandardCursor::Arrow)
    << "an image without pixels shows the arrow";
  EXPECT_TRUE(backend.GetWindow(w)->ShownImageCursor.Pixels.empty());
  EXPECT_FALSE(backend.IsPointerHidden());
  backend.SetPointerHidden(true);
  EXPECT_TRUE(backend.IsPointerHidden());
}

TEST(MPlatformWindowBackend, TheBackEndIsChosenOnceByTheEnvironmentAndTheDisplay)
{
  struct Restore
  {
    // Runs however the test ends. The maker set below refers to locals of this test, so it must
    // not stay registered afterwards, and the environment variable would otherwise affect later
    // tests in the process.
    ~Restore()
    {
      MPlatform::SetX11WindowBackendMaker({});
      MPlatform::SetWindowBackend(nullptr);
      MPlatform::ResetWindowBackendChoiceForTesting();
      unsetenv("VORNHELM_WINDOW_SYSTEM");
    }
  } restore;
  HeadlessWindowBackend fakeX11;
  int made = 0;
  MPlatform::WindowBackend& builtIn = MPlatform::GetWindowBackend();
  // One row is the variable's value (null for unset), whether the maker succeeds, and whether X11
  // is expected. "headless" wins over a working display, "x11" still falls back to the built-in
  // back end without one, and the unknown "other" gives the same result as an unset variable.
  struct Case
  {
    char const* Forced;
    bool DisplayOpens;
    bool X11;
  } const cases[] = {{nullptr, true, true},   {nullptr, false, false}, {"headless", true, false},
                     {"x11", true, true},     {"x11", false, false},   {"other", true, true}};
  for (Case const& c : cases)
  {
    // Both have to be cleared for each row: an installed back end or a remembered choice would
    // decide the result before the row's values were looked at.
    MPlatform::SetWindowBackend(nullptr);
    MPlatform::ResetWindowBackendChoiceForTesting();
    if (c.Forced)
      setenv("VORNHELM_WINDOW_SYSTEM", c.Forced, 1);
    else
      unsetenv("VORNHELM_WINDOW_SYSTEM");
    // A null result stands for a display that cannot be opened.
    MPlatform::SetX11WindowBackendMaker([&]() -> MPlatform::WindowBackend* {
      ++made;
      return c.DisplayOpens ? &fakeX11 : nullptr;
    });
    MPlatform::WindowBackend* const expected = c.X11 ? static_cast<MPlatform::WindowBackend*>(&fakeX11) : &builtIn;
    EXPECT_EQ(&MPlatform::ChooseWindowBackend(), expected) << (c.Forced ? c.Forced : "unset") << c.DisplayOpens;
    // The count is taken after the first choice, so that an equal count below shows that the
    // second call did not run the maker again.
    int const madeBefore = made;
    EXPECT_EQ(&MPlatform::ChooseWindowBackend(), expected) << "chosen once";
    EXPECT_EQ(made, madeBefore);
  }
  // An installed back end stays, whatever the environment says.
  HeadlessWindowBackend installed;
  MPlatform::SetWindowBackend(&installed);
  // Resetting after the installation makes sure that the answer comes from the installed back end
  // and not from a remembered choice.
  MPlatform::ResetWindowBackendChoiceForTesting();
  setenv("VORNHELM_WINDOW_SYSTEM", "x11", 1);
  EXPECT_EQ(&MPlatform::ChooseWindowBackend(), &installed);
}
