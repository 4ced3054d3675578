#pragma once

// What the X11 tests do on the server besides the back end under test: another client (a host, a window manager,
// a screen grabber), pumping the back end until something holds, and running the command-line tools (xdotool,
// xclip) with their output captured. Tests link Xlib and XFixes (PkgConfig::VH_TEST_X11) and vh_platform_launch.

#include "platform/launch/MPlatformLaunch.h"
#include "platform/windowsystem/MPlatformWindowBackend.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace MTest
{
  /// Another client on the same server, on a connection of its own.
  struct X11Client
  {
    Display* Dpy = XOpenDisplay(nullptr);
    X11Client() = default;
    X11Client(X11Client const&) = delete;
    X11Client& operator=(X11Client const&) = delete;
    ~X11Client()
    {
      if (Dpy)
        XCloseDisplay(Dpy);
    }
    ::Window Root() const { return DefaultRootWindow(Dpy); }

    XWindowAttributes Attributes(::Window window) const
    {
      XWindowAttributes attributes{};
      XGetWindowAttributes(Dpy, window, &attributes);
      return attributes;
    }
    bool Viewable(::Window window) const { return Attributes(window).map_state == IsViewable; }

    /// The window's pixels as 0xRRGGBB, read by XGetImage on this connection (empty when it cannot be read).
    std::vector<std::uint32_t> Grab(::Window window, int x, int y, int width, int height) const
    {
      std::vector<std::uint32_t> pixels;
      XImage* image = XGetImage(Dpy, window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
      if (!image)
        return pixels;
      for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
          pixels.push_back(std::uint32_t(XGetPixel(image, column, row) & 0xFFFFFF));
      XDestroyImage(image);
      return pixels;
    }
    /// One pixel of the window (0xRRGGBB), 0xFFFFFFFF when it cannot be read.
    std::uint32_t PixelAt(::Window window, int x, int y) const
    {
      std::vector<std::uint32_t> const one = Grab(window, x, y, 1, 1);
      return one.empty() ? 0xFFFFFFFFu : one[0];
    }

    ::Window Parent(::Window window) const
    {
      ::Window root = 0;
      ::Window parent = 0;
      ::Window* children = nullptr;
      unsigned count = 0;
      XQueryTree(Dpy, window, &root, &parent, &children, &count);
      if (children)
        XFree(children);
      return parent;
    }

    std::vector<::Window> Children(::Window window) const
    {
      ::Window root = 0;
      ::Window parent = 0;
      ::Window* children = nullptr;
      unsigned count = 0;
      XQueryTree(Dpy, window, &root, &parent, &children, &count);
      std::vector<::Window> list(children, children + count);
      if (children)
        XFree(children);
      return list;
    }

    /// The width of the cursor the server shows now (XFixes), −1 when it cannot tell.
    int CursorWidth() const
    {
      XFixesCursorImage* shown = XFixesGetCursorImage(Dpy);
      int const width = shown ? shown->width : -1;
      if (shown)
        XFree(shown);
      return width;
    }
  };

  /// Pumps the back end's events (and due timers) until `done` holds, at most `wait`; answers `done()`.
  inline bool PumpUntil(MPlatform::WindowBackend& backend, std::function<bool()> const& done,
                        std::chrono::milliseconds wait = std::chrono::milliseconds(2000))
  {
    auto const deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline)
    {
      backend.PumpEvents(100);
      if (done())
        return true;
      backend.WaitForEvents(10);
    }
    return done();
  }

  /// Runs a tool to its end (argument vector, no shell); its exit status, −1 when it did not exit.
  inline int RunTool(std::vector<std::string> const& arguments, std::string* output = nullptr)
  {
    std::string captured;
    int const status = MPlatform::RunProcessCapturingOutput(arguments, nullptr, 1 << 20, captured);
    if (output)
      *output = captured;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  /// Runs a tool to its end while the back end's events are pumped (the tool talks to us through the server, as
  /// xclip reading our selection does); its standard output.
  inline std::string RunToolPumping(MPlatform::WindowBackend& backend, std::vector<std::string> const& arguments,
                                    int* exitCode = nullptr)
  {
    std::atomic<bool> done{false};
    std::string output;
    int status = -1;
    std::thread program([&] {
      status = MPlatform::RunProcessCapturingOutput(arguments, nullptr, std::size_t(1) << 28, output);
      done = true;
    });
    while (!done)
    {
      backend.PumpEvents(100);
      backend.WaitForEvents(5);
    }
    program.join();
    if (exitCode)
      *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
  }

  /// Lets xclip offer the file on the CLIPBOARD selection (it stays in the background until another client takes
  /// the selection) and waits, at most 3 s, until it owns it.
  inline bool XclipOffers(std::string const& file, std::vector<std::string> extra = {})
  {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
      return false;
    Atom const clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    ::Window const before = XGetSelectionOwner(dpy, clipboard);
    std::vector<std::string> arguments{"xclip", "-selection", "clipboard", "-i"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(file);
    long const pid = MPlatform::StartProcess(arguments, nullptr);
    if (pid < 0)
    {
      XCloseDisplay(dpy);
      return false;
    }
    MPlatform::WaitForProcess(pid); // xclip forks its server and the first process ends
    bool owned = false;
    for (int i = 0; i < 300 && !owned; ++i)
    {
      ::Window const owner = XGetSelectionOwner(dpy, clipboard);
      owned = owner != None && owner != before;
      if (!owned)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XCloseDisplay(dpy);
    return owned;
  }
} // namespace MTest
