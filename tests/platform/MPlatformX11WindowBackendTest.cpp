// The X11 window back end under an Xvfb of the test's own: what a second connection (the "host", or a screen
// grabber) sees of our windows and views, the checked requests on a host's XIDs, a lost server, screens and the
// pointer through xdotool.
#include "platform/x11/MPlatformX11WindowBackend.h"

#include "platform/launch/MPlatformLaunch.h"
#include "support/MTestRequirements.h"
#include "support/MX11TestClient.h"
#include "support/MXvfb.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

using MPlatform::Rect;
using MPlatform::WindowId;
using MPlatform::X11WindowBackend;

namespace
{
  using Client = MTest::X11Client;

  using MTest::PumpUntil;

  /// A pattern whose every pixel differs from its neighbours: R from x, G from y, B fixed.
  std::uint32_t Pattern(int x, int y)
  {
    // 7 and 5 are odd, so a step of one pixel changes its channel and the values repeat only after
    // 256 pixels. Pattern(20, 10) is 0x8C325A: 20 * 7 = 0x8C, 10 * 5 = 0x32. The top byte stays 0,
    // so the value compares directly with a grabbed pixel.
    return (std::uint32_t(x * 7 & 255) << 16) | (std::uint32_t(y * 5 & 255) << 8) | 0x5A;
  }

  // Only installs the callback; nothing is drawn until an Update finds something dirty. The lambda
  // keeps a reference to the back end, so the back end has to outlive it.
  void PaintPattern(X11WindowBackend& backend, WindowId id)
  {
    backend.SetPaintCallback(id,
                             [&backend](WindowId window, Rect const& dirty)
                             {
                               // Fetched anew on each paint, because SetFrame gives the window
                               // another buffer and a kept pointer would be stale.
                               MPlatform::BackBuffer buffer = backend.GetBackBuffer(window);
                               // Rect edges are inclusive, here and in the whole test: 0 to 199 is
                               // 200 pixels, hence <= and not <.
                               for (int y = dirty.Top; y <= dirty.Bottom; ++y)
                                 for (int x = dirty.Left; x <= dirty.Right; ++x)
                                 {
                                   // Stride counts bytes from row to row and x counts 4-byte
                                   // pixels, so pixel (20, 10) starts at 10 * Stride + 80.
                                   std::uint8_t* p = buffer.Pixels + y * buffer.Stride + x * 4;
                                   std::uint32_t const c = Pattern(x, y);
                                   // The buffer's bytes are R, G, B, A, or the screen's B, G, R, A.
                                   p[buffer.Bgra ? 2 : 0] = std::uint8_t(c >> 16);
                                   // Green is byte 1 in both orders; only red and blue change
                                   // places.
                                   p[1] = std::uint8_t(c >> 8);
                                   p[buffer.Bgra ? 0 : 2] = std::uint8_t(c);
                                   p[3] = 255;
                                 }
                             });
  }

  // The pixels a grab of a painted area should return: row after row without padding, pixel (x, y)
  // at y * width + x. The offsets are for a grab that starts inside the pattern; at 0 the grab has
  // to start at the painted window's own corner.
  std::vector<std::uint32_t> Expected(int width, int height, int offsetX = 0, int offsetY = 0)
  {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        pixels.push_back(Pattern(x + offsetX, y + offsetY));
    return pixels;
  }

  int Tool(std::vector<std::string> const& arguments) { return MTest::RunTool(arguments); }
} // namespace

TEST(MPlatformX11WindowBackend, WindowsOpenWhereAskedShowWhatTheyPaintedAndHide)
{
  // Comes before the connections below, so it is destroyed after them and the server is still
  // there when they close.
  VH_REQUIRE_XVFB(display);
  std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  Client grabber;
  ASSERT_TRUE(grabber.Dpy);

  // One character of two bytes and one of three. The euro sign has no place in Latin-1, so the
  // comparison below fails if the title is stored in that encoding.
  std::string const title = "Vorschau K\xC3\xBChl \xE2\x82\xAC";
  WindowId const id = backend->CreateWindow(false, title, Rect{100, 50, 299, 199});
  ::Window const xid = backend->GetXWindow(id);
  ASSERT_NE(xid, 0u);
  PaintPattern(*backend, id);
  // The dirty area is in the window's own coordinates: the frame starts at (100, 50), yet the
  // rectangle starts at (0, 0).
  EXPECT_EQ(backend->GetDirtyRect(id), (Rect{0, 0, 199, 149})) << "a new window is dirty as a whole";
  backend->SetVisible(id, true);
  // Mapping is asynchronous, and XGetImage fails on a window that is not viewable, so the test
  // waits here before anything is painted or grabbed.
  ASSERT_TRUE(PumpUntil(*backend, [&] { return grabber.Attributes(xid).map_state == IsViewable; }));
  backend->Update(id);
  EXPECT_TRUE(backend->GetDirtyRect(id).IsEmpty());
  XSync(grabber.Dpy, False);

  XWindowAttributes const attributes = grabber.Attributes(xid);
  EXPECT_EQ(attributes.x, 100);
  EXPECT_EQ(attributes.y, 50);
  EXPECT_EQ(attributes.width, 200);
  EXPECT_EQ(attributes.height, 150);
  // Our requests and the grabber's reach the server on two connections: wait until ours have been handled.
  EXPECT_TRUE(PumpUntil(*backend, [&] { return grabber.Grab(xid, 0, 0, 200, 150) == Expected(200, 150); }))
      << "the second connection sees what we painted";
  // Our own capture reads the same from the server.
  std::vector<std::uint8_t> captured;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(backend->Capture(id, captured, width, height));
  ASSERT_EQ(width, 200);
  ASSERT_EQ(height, 150);
  // The captured rows are packed: pixel (20, 10) starts at byte (10 * 200 + 20) * 4 = 8080. Red
  // (140) comes first and green (50) next, whatever order the back buffer uses.
  EXPECT_EQ(captured[(10 * 200 + 20) * 4 + 0], std::uint8_t(Pattern(20, 10) >> 16));
  EXPECT_EQ(captured[(10 * 200 + 20) * 4 + 1], std::uint8_t(Pattern(20, 10) >> 8));

  // The title in UTF-8, undecorated for a window manager.
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length of 1024 is in 32-bit units, so up to 4096 bytes come back. For a property of format
  // 8, items counts bytes, which gives the string its length below. Xlib allocates data, so XFree
  // has to release it.
  XGetWindowProperty(grabber.Dpy, xid, XInternAtom(grabber.Dpy, "_NET_WM_NAME", False), 0, 1024, False, AnyPropertyType,
                     &type, &format, &items, &after, &data);
  ASSERT_TRUE(data);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), items), title);
  EXPECT_EQ(type, XInternAtom(grabber.Dpy, "UTF8_STRING", False));
  XFree(data);

  // An exposure (another window over it, then gone) is put back from the buffer without painting again.
  int paints = 0;
  // From here on a paint would only count and draw nothing, so the pattern can return to the
  // screen only out of the buffer.
  backend->SetPaintCallback(id, [&](WindowId, Rect const&) { ++paints; });
  ::Window const cover = XCreateSimpleWindow(grabber.Dpy, grabber.Root(), 120, 60, 50, 50, 0, 0, 0xFF0000);
  XSetWindowAttributes over{};
  // Has to be set before the window is mapped, since the server looks at the flag when it handles
  // the map request.
  over.override_redirect = True;
  XChangeWindowAttributes(grabber.Dpy, cover, CWOverrideRedirect, &over);
  XMapRaised(grabber.Dpy, cover);
  XSync(grabber.Dpy, False);
  XDestroyWindow(grabber.Dpy, cover);
  XSync(grabber.Dpy, False);
  ASSERT_TRUE(PumpUntil(*backend, [&] { return grabber.Grab(xid, 0, 0, 200, 150) == Expected(200, 150); }));
  EXPECT_EQ(paints, 0);

  // A new size makes a new buffer, all of it dirty; Hide unmaps, Show maps.
  backend->SetFrame(id, Rect{10, 20, 109, 99});
  // 10 to 109 by 20 to 99 is 100 by 80. The new buffer and its dirty area are there as soon as
  // SetFrame returns; only the server's side, checked below, needs waiting for.
  EXPECT_EQ(backend->GetDirtyRect(id), (Rect{0, 0, 99, 79}));
  EXPECT_EQ(backend->GetBackBuffer(id).Width, 100);
  XSync(grabber.Dpy, False);
  ASSERT_TRUE(PumpUntil(*backend,
                        [&]
                        {
                          // Attributes are relative to the parent. No window manager puts a frame
                          // around the window, so its parent is the root and x and y are screen
                          // positions.
                          XWindowAttributes const a = grabber.Attributes(xid);
                          return a.x == 10 && a.y == 20 && a.width == 100 && a.height == 80;
                        }));
  backend->SetVisible(id, false);
  ASSERT_TRUE(PumpUntil(*backend, [&] { return grabber.Attributes(xid).map_state == IsUnmapped; }));
  EXPECT_FALSE(backend->GetWindow(id)->Visible);
  backend->SetVisible(id, true);
  ASSERT_TRUE(PumpUntil(*backend, [&] { return grabber.Attributes(xid).map_state == IsViewable; }));

  // An owned window is transient for its owner.
  WindowId const owned = backend->CreateWindow(false, "owned", Rect{0, 0, 9, 9});
  backend->SetOwner(owned, id);
  ::Window transientFor = 0;
  XSync(grabber.Dpy, False);
  // The hint travels on the back end's connection, so the question is repeated until it has
  // arrived.
  ASSERT_TRUE(PumpUntil(
      *backend, [&]
      { return XGetTransientForHint(grabber.Dpy, backend->GetXWindow(owned), &transientFor) && transientFor == xid; }));
  backend->DestroyWindow(id);
  // Destroying the owner does not destroy the owned window: its entry stays and its owner is reset
  // to 0.
  EXPECT_EQ(backend->GetWindow(owned)->Owner, 0u);
  EXPECT_EQ(backend->GetSwallowedErrorCount(), 0);
}

// Shared and plain images, each painted in the server's byte order (put as they stand) and in R, G, B, A (converted
// at each present), show the same pixels to another client.
TEST(MPlatformX11WindowBackend, SharedAndPlainImagesShowTheSamePixels)
{
  VH_REQUIRE_XVFB(display);
  std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  Client grabber;
  ASSERT_TRUE(grabber.Dpy);
  for (int kind = 0; kind < 4; ++kind)
  {
    // The four rounds are 0: shared, server order; 1: plain, server order; 2: shared, converted;
    // 3: plain, converted.
    bool const shared = kind % 2 == 0;
    bool const serverOrder = kind < 2;
    SCOPED_TRACE(serverOrder ? "server order" : "converted");
    // Both switches are set before the window is created, because the checks right after creation
    // look at the image it was given.
    backend->SetSharedMemoryEnabled(shared);
    backend->SetServerOrderEnabled(serverOrder);
    // Inclusive edges make this 321 by 241 pixels, the size used by the grabs and the index
    // arithmetic below.
    WindowId const id = backend->CreateWindow(false, "image", Rect{0, 0, 320, 240});
    EXPECT_EQ(backend->UsesSharedMemory(id), shared) << "Xvfb on this machine offers MIT-SHM";
    EXPECT_EQ(backend->GetBackBuffer(id).Bgra, serverOrder) << "Xvfb's visual is 0x00RRGGBB";
    ::Window const xid = backend->GetXWindow(id);
    PaintPattern(*backend, id);
    backend->SetVisible(id, true);
    ASSERT_TRUE(PumpUntil(*backend, [&] { return grabber.Attributes(xid).map_state == IsViewable; }));
    backend->Update(id);
    EXPECT_TRUE(PumpUntil(*backend, [&] { return grabber.Grab(xid, 0, 0, 321, 241) == Expected(321, 241); }))
        << shared;
    // A part repainted in another colour reaches the screen alone.
    backend->SetPaintCallback(id, [&](WindowId window, Rect const& dirty) {
      // All four bytes become 0xFF, which is white in either byte order, so this painter need not
      // look at Bgra.
      MPlatform::BackBuffer buffer = backend->GetBackBuffer(window);
      for (int y = dirty.Top; y <= dirty.Bottom; ++y)
        for (int x = dirty.Left; x <= dirty.Right; ++x)
          std::fill_n(buffer.Pixels + y * buffer.Stride + x * 4, 4, std::uint8_t(0xFF));
    });
    // Marks 10 by 5 pixels. Setting another callback does not make the window dirty, so this call
    // decides what Update repaints; white outside this area would break the comparison.
    backend->Invalidate(id, Rect{10, 10, 19, 14});
    backend->Update(id);
    std::vector<std::uint32_t> expected = Expected(321, 241);
    for (int y = 10; y <= 14; ++y)
      for (int x = 10; x <= 19; ++x)
        expected[std::size_t(y * 321 + x)] = 0xFFFFFF;
    EXPECT_TRUE(PumpUntil(*backend, [&] { return grabber.Grab(xid, 0, 0, 321, 241) == expected; })) << shared;
    // A new size makes a new image of the same kind.
    backend->SetFrame(id, Rect{0, 0, 99, 99});
    EXPECT_EQ(backend->UsesSharedMemory(id), shared);
    EXPECT_EQ(backend->GetBackBuffer(id).Bgra, serverOrder);
    backend->DestroyWindow(id);
  }
  EXPECT_EQ(backend->GetSwallowedErrorCount(), 0);
}

TEST(MPlatformX11WindowBackend, ViewsLiveInTheHostsWindowAndHearWhenItIsDestroyed)
{
  VH_REQUIRE_XVFB(display);
  std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  Client host;
  ASSERT_TRUE(host.Dpy);
  ::Window const hostWindow = XCreateSimpleWindow(host.Dpy, host.Root(), 30, 40, 400, 300, 0, 0, 0x000000);
  XMapWindow(host.Dpy, hostWindow);
  // The back end uses this window's XID from another connection. Without the round trip its
  // request could reach the server before the window exists.
  XSync(host.Dpy, False);

  // The first argument makes this a view. Its rectangle is relative to the parent it will get: 160
  // by 100 pixels at (10, 20).
  WindowId const view = backend->CreateWindow(true, "", Rect{10, 20, 169, 119});
  ::Window const xid = backend->GetXWindow(view);
  EXPECT_EQ(host.Parent(xid), backend->GetHolderWindow()) << "without a parent the view waits in the holder";
  PaintPattern(*backend, view);
  int destroyed = 0;
  backend->SetViewDestroyedCallback(view,
                                    [&](WindowId window)
                                    {
                                      EXPECT_EQ(window, view);
                                      ++destroyed;
                                    });
  // The XID is carried in the pointer's value. It points to nothing and is only converted back or
  // compared, as in the next check.
  backend->SetSystemParent(view, reinterpret_cast<void*>(std::uintptr_t(hostWindow)));
  EXPECT_EQ(backend->GetWindow(view)->SystemParent, reinterpret_cast<void*>(std::uintptr_t(hostWindow)));
  backend->SetVisible(view, true);
  // A window is viewable only when its ancestors are mapped too, so this also depends on the host
  // window having been mapped above.
  ASSERT_TRUE(PumpUntil(*backend, [&] { return host.Attributes(xid).map_state == IsViewable; }));
  EXPECT_EQ(host.Children(hostWindow), std::vector<::Window>{xid}) << "XQueryTree lists our view as its child";
  backend->Update(view);
  // Grabbing the parent includes its visible child. The grab starts at the view's corner, (10,
  // 20), so the pattern is expected from its own (0, 0).
  EXPECT_TRUE(PumpUntil(*backend, [&] { return host.Grab(hostWindow, 10, 20, 160, 100) == Expected(160, 100); }))
      << "it paints in the host's window";

  // Position and size move only the view.
  backend->SetFrame(view, Rect{0, 0, 59, 39});
  ASSERT_TRUE(PumpUntil(*backend, [&] { return host.Attributes(xid).width == 60; }));
  XWindowAttributes const hostAttributes = host.Attributes(hostWindow);
  EXPECT_EQ(hostAttributes.width, 400);
  EXPECT_EQ(hostAttributes.height, 300);
  EXPECT_EQ(host.Attributes(xid).x, 0);

  // Parked in the holder, then back in a parent.
  backend->SetSystemParent(view, nullptr);
  // Asked at once on the other connection, without pumping: the server must have done the
  // reparenting by the time SetSystemParent returns.
  EXPECT_EQ(host.Parent(xid), backend->GetHolderWindow());
  EXPECT_TRUE(host.Children(hostWindow).empty());
  EXPECT_EQ(backend->GetWindow(view)->SystemParent, nullptr);
  backend->SetSystemParent(view, reinterpret_cast<void*>(std::uintptr_t(hostWindow)));
  EXPECT_EQ(host.Parent(xid), hostWindow);

  // The host destroys its window: the view goes with it, and we hear it once.
  XDestroyWindow(host.Dpy, hostWindow);
  // Destroying a window destroys its children on the server. The back end made no such request and
  // learns of it only through an event, hence the pumping that follows.
  XSync(host.Dpy, False);
  ASSERT_TRUE(PumpUntil(*backend, [&] { return destroyed > 0; }));
  EXPECT_EQ(destroyed, 1);
  // The XID is cleared while the entry for the id is kept, so later calls can tell that there is
  // no window left to send requests for.
  EXPECT_EQ(backend->GetXWindow(view), 0u);
  EXPECT_NE(backend->GetWindow(view), nullptr) << "the id stays valid until destroyed";
  // Every call on the view is safe now, and destroying it sends nothing to the gone window.
  backend->SetFrame(view, Rect{0, 0, 9, 9});
  backend->Update(view);
  backend->SetSystemParent(view, nullptr);
  backend->DestroyWindow(view);
  // Gives late events time to arrive, so that a second report of the same destruction would be
  // counted before the last check.
  backend->PumpEvents(100);
  EXPECT_EQ(destroyed, 1);
}

TEST(MPlatformX11WindowBackend, ErrorsOfOurConnectionAreSwallowedAndOthersPassOn)
{
  VH_REQUIRE_XVFB(display);
  // The host's own handler, installed before ours.
  static int hostErrors = 0;
  hostErrors = 0;
  // Xlib has one error handler for the whole process, not one for each connection. The earlier
  // handler is kept so it can be restored at the end.
  XErrorHandler const before = XSetErrorHandler(
      [](Display*, XErrorEvent*)
      {
        // Returning lets the program go on, where Xlib's default handler would end the process.
        ++hostErrors;
        return 0;
      });
  {
    // The scope closes the back end and the client, so that the code after it can look at the
    // handler left in place.
    std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
    ASSERT_TRUE(backend);
    Client host;
    ASSERT_TRUE(host.Dpy);
    ::Window const stale = XCreateSimpleWindow(host.Dpy, host.Root(), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(host.Dpy, stale);
    // Makes sure the window is gone before its XID is handed to the back end, which must then find
    // it invalid.
    XSync(host.Dpy, False);

    WindowId const view = backend->CreateWindow(true, "", Rect{0, 0, 49, 49});
    // A stale host XID: checked first, refused, the view stays in the holder and the process lives.
    backend->SetSystemParent(view, reinterpret_cast<void*>(std::uintptr_t(stale)));
    EXPECT_EQ(backend->GetWindow(view)->SystemParent, nullptr);
    EXPECT_EQ(host.Parent(backend->GetXWindow(view)), backend->GetHolderWindow());
    // The check of the stale XID itself draws an error from the server. It is counted here and
    // kept from the host's handler.
    EXPECT_GT(backend->GetSwallowedErrorCount(), 0);
    EXPECT_EQ(hostErrors, 0) << "our error did not reach the host's handler";

    // The host's own bad request still reaches its handler.
    XMapWindow(host.Dpy, stale);
    // Errors arrive asynchronously; the round trip delivers this one before the counter is read.
    XSync(host.Dpy, False);
    EXPECT_EQ(hostErrors, 1);
  }
  // Our handler went with our last connection: the host's is in place again.
  XErrorHandler const current = XSetErrorHandler(before);
  // Xlib can only report the handler while setting another, so `before` was installed for a moment
  // to read it. This check only rules out `before`; the counted error below shows that the test's
  // handler is really the one in place.
  EXPECT_NE(current, before) << "the test's own handler";
  XSetErrorHandler(current);
  {
    Client host;
    ASSERT_TRUE(host.Dpy);
    // No window has this XID. The error takes the counter from 1 to 2 with no back end open.
    XMapWindow(host.Dpy, 0x7FFFFF);
    XSync(host.Dpy, False);
  }
  EXPECT_EQ(hostErrors, 2);
  XSetErrorHandler(before);
}

TEST(MPlatformX11WindowBackend, ALostServerEndsOurConnectionNotTheProcess)
{
  VH_REQUIRE_XVFB(display);
  std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  WindowId const id = backend->CreateWindow(false, "gone", Rect{0, 0, 99, 99});
  backend->SetVisible(id, true);
  EXPECT_GE(backend->GetConnectionFd(), 0);
  display.Stop();
  // A lost connection is noticed only when it is used, so each round waits, pumps and makes a
  // round trip. The limit of five keeps the test from hanging if the loss goes unnoticed.
  for (int i = 0; i < 5 && !backend->IsConnectionLost(); ++i)
  {
    backend->WaitForEvents(50);
    backend->PumpEvents(100);
    backend->GetButtons();
  }
  EXPECT_TRUE(backend->IsConnectionLost());
  EXPECT_EQ(backend->GetConnectionFd(), -1);
  // Every call afterwards is harmless.
  backend->Invalidate(id, Rect{0, 0, 9, 9});
  backend->Update(id);
  backend->SetFrame(id, Rect{0, 0, 49, 49});
  EXPECT_FALSE(backend->SetPointer(1, 1));
  backend->DestroyWindow(id);
  // Reset explicitly, since closing a back end whose server is gone must not end the process
  // either.
  backend.reset();
}

TEST(MPlatformX11WindowBackend, ScreensScaleAndThePointer)
{
  VH_REQUIRE_PROGRAM("xdotool");
  VH_REQUIRE_XVFB(display, 1024, 768);
  // Stays connected while the back ends below come and go. An X server by default resets when its
  // last client leaves, which would drop the root's properties.
  Client client;
  ASSERT_TRUE(client.Dpy);
  {
    std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
    ASSERT_TRUE(backend);
    ASSERT_EQ(backend->GetScreenCount(), 1);
    EXPECT_EQ(backend->GetScreen(0).Frame, (Rect{0, 0, 1023, 767}));
    EXPECT_EQ(backend->GetResourceDpiScale(), 1.0) << "no Xft.dpi: 96";

    // Pointer: a warp that XQueryPointer confirms; buttons and modifiers through xdotool.
    ASSERT_TRUE(backend->SetPointer(300, 200));
    int x = 0;
    int y = 0;
    backend->GetPointer(x, y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 200);
    ASSERT_EQ(Tool({"xdotool", "mousedown", "1"}), 0) << "xdotool is part of the set-up";
    // The bits add up over the next checks: button 1 is 0x01, ctrl adds 0x10, shift and button 3
    // together add 0x44 to make 0x55. Alt with button 2 is 0x22 once the others are released.
    EXPECT_EQ(backend->GetButtons(), 0x01u);
    ASSERT_EQ(Tool({"xdotool", "keydown", "ctrl"}), 0);
    EXPECT_EQ(backend->GetButtons(), 0x11u);
    ASSERT_EQ(Tool({"xdotool", "keydown", "shift", "mousedown", "3"}), 0);
    EXPECT_EQ(backend->GetButtons(), 0x55u);
    ASSERT_EQ(Tool({"xdotool", "keyup", "ctrl", "keyup", "shift", "mouseup", "1", "mouseup", "3", "keydown", "alt",
                    "mousedown", "2"}),
              0);
    EXPECT_EQ(backend->GetButtons(), 0x22u);
    Tool({"xdotool", "keyup", "alt", "mouseup", "2"});
    EXPECT_EQ(backend->GetButtons(), 0u);
  }

  // Xft.dpi is another client's text: read when finite and positive, else 96.
  struct Case
  {
    char const* resources;
    double scale;
  };
  // The scale is the value divided by 96: 144 gives 1.5 and 192 gives 2. The entry may follow
  // other lines, with a tab or a space after the colon. 1e999 is too large for a double and is
  // treated like the written inf.
  Case const cases[] = {
      {"Xft.antialias:\t1\nXft.dpi:\t144\n", 1.5},
      {"Xft.dpi: 192", 2.0},
      {"Xft.dpi:\tnan\n", 1.0},
      {"Xft.dpi:\t-96\n", 1.0},
      {"Xft.dpi:\tinf\n", 1.0},
      {"Xft.dpi:\t0\n", 1.0},
      {"Xft.dpi:\tlots\n", 1.0},
      {"Xft.dpi:\t1e999\n", 1.0},
  };
  for (Case const& c : cases)
  {
    XChangeProperty(client.Dpy, client.Root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(c.resources), int(std::string(c.resources).size()));
    // The text has to be on the server before the next back end opens, as each case reads it
    // through a new one.
    XSync(client.Dpy, False);
    std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
    ASSERT_TRUE(backend);
    EXPECT_EQ(backend->GetResourceDpiScale(), c.scale) << c.resources;
    // The resource's scale is reported at once, but a screen takes it over only after the switch:
    // for 144 it is 1.0 here and 1.5 below.
    EXPECT_EQ(backend->GetScreen(0).BackingScale, 1.0) << "only with high DPI on";
    backend->SetHighDpiEnabled(true);
    EXPECT_EQ(backend->GetScreen(0).BackingScale, c.scale) << c.resources;
  }
}

TEST(MPlatformX11WindowBackend, FocusCaptureAndCursors)
{
  VH_REQUIRE_XVFB(display);
  std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  Client other;
  ASSERT_TRUE(other.Dpy);
  WindowId const a = backend->CreateWindow(false, "a", Rect{0, 0, 99, 99});
  WindowId const b = backend->CreateWindow(false, "b", Rect{200, 0, 299, 99});
  std::vector<std::string> heard;
  for (WindowId id : {a, b})
    backend->SetActivationCallback(id, [&heard, a](WindowId window, bool active)
                                   { heard.push_back(std::string(window == a ? "a" : "b") + (active ? "+" : "-")); });
  backend->SetVisible(a, true);
  backend->SetVisible(b, true);
  // Both windows must be viewable first, because the server refuses to give the focus to a window
  // that is not.
  ASSERT_TRUE(PumpUntil(*backend,
                        [&]
                        {
                          return other.Attributes(backend->GetXWindow(b)).map_state == IsViewable &&
                                 other.Attributes(backend->GetXWindow(a)).map_state == IsViewable;
                        }));
  backend->SetKeyWindow(a);
  // Each change of focus is awaited before the next is requested, which fixes the order of the
  // callbacks: the loss for a is reported before the gain for b.
  ASSERT_TRUE(PumpUntil(*backend, [&] { return backend->GetKeyWindow() == a; }));
  backend->SetKeyWindow(b);
  ASSERT_TRUE(PumpUntil(*backend, [&] { return backend->GetKeyWindow() == b; }));
  EXPECT_EQ(heard, (std::vector<std::string>{"a+", "a-", "b+"}));

  // A captured pointer is ours: another client cannot grab it.
  backend->SetMouseCapture(a, true);
  EXPECT_TRUE(backend->GetWindow(a)->MouseCaptured);
  // The server answers this from its own state, so the capture must already have reached it when
  // SetMouseCapture returns.
  EXPECT_EQ(XGrabPointer(other.Dpy, other.Root(), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                         CurrentTime),
            AlreadyGrabbed);
  backend->SetMouseCapture(a, false);
  EXPECT_FALSE(backend->GetWindow(a)->MouseCaptured);
  EXPECT_EQ(XGrabPointer(other.Dpy, other.Root(), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                         CurrentTime),
            GrabSuccess);
  // Ends the grab that the successful check has just made, which would otherwise keep the pointer
  // with the other client.
  XUngrabPointer(other.Dpy, CurrentTime);
  XSync(other.Dpy, False);

  // -1 and 99 lie outside the run from 0 to 6. They are stored as given, and the error count at
  // the end shows that they led to no bad request.
  for (int cursor : {-1, 0, 1, 2, 3, 4, 5, 6, 99})
  {
    backend->SetCursor(a, cursor);
    EXPECT_EQ(backend->GetWindow(a)->Cursor, cursor);
  }
  backend->PumpEvents(100);
  EXPECT_EQ(backend->GetSwallowedErrorCount(), 0);
}

TEST(MPlatformX11WindowBackend, WorkAreasComeFromTheDesktopsPropertyWhenItIsSound)
{
  VH_REQUIRE_XVFB(display);
  std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  Client desktop;
  ASSERT_TRUE(desktop.Dpy);
  Atom const workArea = XInternAtom(desktop.Dpy, "_NET_WORKAREA", False);
  Atom const current = XInternAtom(desktop.Dpy, "_NET_CURRENT_DESKTOP", False);
  EXPECT_EQ(backend->GetScreenWorkArea(0), (Rect{0, 0, 1279, 1023})) << "no property: the whole screen";
  struct Case
  {
    // Xlib takes data of format 32 as an array of long, even where a long has 64 bits. Each
    // desktop has four values: x, y, width, height.
    std::vector<long> values;
    int format;
    long currentDesktop; // −1: no property
    Rect expected;
  };
  // The values become inclusive edges: 30 + 994 - 1 = 1023 is the bottom in the first case.
  // Desktop 1 reads the second group of four: left 100, right 100 + 1180 - 1 = 1279.
  Case const cases[] = {
      {{0, 30, 1280, 994}, 32, -1, Rect{0, 30, 1279, 1023}},
      {{0, 30, 1280, 994, 100, 0, 1180, 1024}, 32, 1, Rect{100, 0, 1279, 1023}},
      {{0, 30, 1280, 994, 100, 0, 1180, 1024}, 32, 7, Rect{0, 30, 1279, 1023}}, // no such desktop: the first
      {{0, 30, 1280}, 32, -1, Rect{0, 0, 1279, 1023}},                          // too short
      {{0, 30, 1280, 994}, 8, -1, Rect{0, 0, 1279, 1023}},                      // wrong format
      {{0, 0, 0xFFFFFFFF, 0xFFFFFFFF}, 32, -1, Rect{0, 0, 1279, 1023}},         // cut to the screen
      {{5000, 5000, 10, 10}, 32, -1, Rect{0, 0, 1279, 1023}},                   // off the screen: ignored
  };
  for (Case const& c : cases)
  {
    // The 16 bytes sent for format 8 are as many as four 32-bit values take up, so only the format
    // tells them from a usable property. The case's own values are not sent then.
    if (c.format == 32)
      XChangeProperty(desktop.Dpy, desktop.Root(), workArea, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char const*>(c.values.data()), int(c.values.size()));
    else
      XChangeProperty(desktop.Dpy, desktop.Root(), workArea, XA_CARDINAL, 8, PropModeReplace,
                      reinterpret_cast<unsigned char const*>("0123456789abcdef"), 16);
    // The cases share one server, so without the deletion a desktop number from an earlier case
    // would still be in force.
    if (c.currentDesktop >= 0)
      XChangeProperty(desktop.Dpy, desktop.Root(), current, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char const*>(&c.currentDesktop), 1);
    else
      XDeleteProperty(desktop.Dpy, desktop.Root(), current);
    XSync(desktop.Dpy, False);
    // The back end has been open since before the first case and is not pumped, so this call
    // itself has to come up with the new values.
    EXPECT_EQ(backend->GetScreenWorkArea(0), c.expected) << c.values.size() << " values, format " << c.format;
  }
}

TEST(MPlatformX11WindowBackend, ImageCursorsArePremultipliedAndWarpsDropTheirMotion)
{
  VH_REQUIRE_PROGRAM("xdotool");
  VH_REQUIRE_XVFB(display);
  std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  Client other;
  ASSERT_TRUE(other.Dpy);
  WindowId const id = backend->CreateWindow(false, "cursor", Rect{0, 0, 199, 199});
  backend->SetVisible(id, true);
  ASSERT_TRUE(PumpUntil(*backend, [&] { return other.Attributes(backend->GetXWindow(id)).map_state == IsViewable; }));
  // The cursor image read below is the one on display, so the pointer must be over this window for
  // its cursor to show.
  ASSERT_TRUE(backend->SetPointer(50, 50));

  // Two pixels: opaque orange and half-transparent white; the hot spot is kept inside.
  std::uint8_t const rgba[] = {255, 128, 0, 255, 255, 255, 255, 128};
  backend->SetImageCursor(id, rgba, 2, 1, 5, -3);
  backend->PumpEvents(100);
  backend->GetButtons(); // a round trip, as below
  XFixesCursorImage* shown = XFixesGetCursorImage(other.Dpy);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->width, 2);
  EXPECT_EQ(shown->height, 1);
  // The hot spot of (5, -3) is moved to the nearest pixel of the 2 by 1 image: 5 becomes 1 and -3
  // becomes 0.
  EXPECT_EQ(shown->xhot, 1);
  EXPECT_EQ(shown->yhot, 0);
  // XFixes delivers pixels as alpha, red, green, blue in an unsigned long, and the cast keeps the
  // low 32 bits. Opaque orange keeps its colour: 255, 128, 0 is FF, 80, 00.
  EXPECT_EQ(std::uint32_t(shown->pixels[0]), 0xFFFF8000u);
  EXPECT_EQ(std::uint32_t(shown->pixels[1]), 0x80808080u) << "premultiplied: 255 × 128 / 255";
  XFree(shown);
  // Font cursors take over again.
  backend->SetCursor(id, 1);
  backend->GetButtons(); // a round trip on our connection: the server has run our cursor request
  shown = XFixesGetCursorImage(other.Dpy);
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->width, 2);
  XFree(shown);

  // Motion queued by moves (a warp back, as pinning does) is dropped before it is seen.
  ASSERT_EQ(Tool({"xdotool", "mousemove", "60", "60", "mousemove", "70", "70"}), 0);
  backend->SetPointer(50, 50);
  // At least one, since the number of motion events queued by the moves is not fixed. The second
  // call must find none, so the first one has to empty the queue of motion.
  EXPECT_GE(backend->DropQueuedMotionCounted(), 1);
  EXPECT_EQ(backend->DropQueuedMotionCounted(), 0);
  int x = 0;
  int y = 0;
  // Dropping the events does not undo the warp: the pointer is at (50, 50) and not at the tool's
  // last (70, 70).
  backend->GetPointer(x, y);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 50);
  EXPECT_EQ(backend->GetSwallowedErrorCount(), 0);
}

TEST(MPlatformX11WindowBackend, WindowMovesGoToAWindowManagerOnlyWhenOneOffersThem)
{
  VH_REQUIRE_XVFB(display);
  std::unique_ptr<X11WindowBackend> backend = X11WindowBackend::Open();
  ASSERT_TRUE(backend);
  WindowId const id = backend->CreateWindow(false, "move", Rect{0, 0, 99, 99});
  WindowId const view = backend->CreateWindow(true, "", Rect{0, 0, 9, 9});
  EXPECT_FALSE(backend->StartWindowMoving(id)) << "no window manager: the GUI moves the window";

  // A window manager of the test's own: the EWMH check window and the list of what it supports.
  Client manager;
  ASSERT_TRUE(manager.Dpy);
  ::Window const check = XCreateSimpleWindow(manager.Dpy, manager.Root(), 0, 0, 1, 1, 0, 0, 0);
  Atom const checkAtom = XInternAtom(manager.Dpy, "_NET_SUPPORTING_WM_CHECK", False);
  Atom const supported = XInternAtom(manager.Dpy, "_NET_SUPPORTED", False);
  Atom const moveResize = XInternAtom(manager.Dpy, "_NET_WM_MOVERESIZE", False);
  // The root names the check window, the check window names itself, and the root lists the move as
  // supported. Each missing step must still refuse the move; the self-reference tells a living
  // manager from an XID left behind.
  XChangeProperty(manager.Dpy, manager.Root(), checkAtom, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char const*>(&check), 1);
  XSync(manager.Dpy, False);
  EXPECT_FALSE(backend->StartWindowMoving(id)) << "the check window does not name itself";
  XChangeProperty(manager.Dpy, check, checkAtom, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char const*>(&check), 1);
  XSync(manager.Dpy, False);
  EXPECT_FALSE(backend->StartWindowMoving(id)) << "the move is not offered";
  long const offers[] = {long(checkAtom), long(moveResize)};
  XChangeProperty(manager.Dpy, manager.Root(), supported, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char const*>(offers), 2);
  // The request is a client message sent to the root, and this mask lets the manager receive it.
  // It also brings notices about other windows, so the loop below has to filter.
  XSelectInput(manager.Dpy, manager.Root(), SubstructureNotifyMask);
  XSync(manager.Dpy, False);
  // The request carries the pointer's position on the root, so these numbers come back as the
  // first two values of the message.
  ASSERT_TRUE(backend->SetPointer(40, 30));
  EXPECT_FALSE(backend->StartWindowMoving(view)) << "a view is the host's to move";
  EXPECT_TRUE(backend->StartWindowMoving(id));
  XEvent event{};
  bool heard = false;
  // Waits about two seconds at most: 200 rounds of 10 ms. XPending is asked first because
  // XNextEvent would block on an empty queue. The loop stops at the match, so the event still
  // holds it for the checks.
  for (int i = 0; i < 200 && !heard; ++i)
  {
    while (!heard && XPending(manager.Dpy))
    {
      XNextEvent(manager.Dpy, &event);
      heard = event.type == ClientMessage && event.xclient.message_type == moveResize;
    }
    if (!heard)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(heard);
  EXPECT_EQ(event.xclient.window, backend->GetXWindow(id));
  EXPECT_EQ(event.xclient.data.l[0], 40);
  EXPECT_EQ(event.xclient.data.l[1], 30);
  // 8 is the EWMH direction for moving a window, as opposed to resizing it by an edge or corner.
  EXPECT_EQ(event.xclient.data.l[2], 8);
  // A manager that is gone (its check window destroyed) is none.
  XDestroyWindow(manager.Dpy, check);
  XSync(manager.Dpy, False);
  // The root's properties still name the check window and offer the move, so the back end must
  // look at the window itself again and not rely on its earlier answer.
  EXPECT_FALSE(backend->StartWindowMoving(id));
}
