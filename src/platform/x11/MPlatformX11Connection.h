#pragma once

// The X11 back end's connection record, shared by its sources (private to vh_platform_x11).

#include "platform/opengl/MGlContext.h"
#include "platform/x11/MPlatformX11WindowBackend.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace MPlatform
{
  /// What we offer on the CLIPBOARD selection while we own it, and the large transfers (INCR) under way.
  struct X11Clipboard
  {
    ::Window Owner = 0;
    bool Owned = false;
    /// Target atom → bytes.
    std::map<Atom, std::string> Offers;
    struct Transfer
    {
      ::Window Requestor = 0;
      Atom Property = 0;
      Atom Target = 0;
      std::string Data;
      std::size_t Sent = 0;
      std::chrono::steady_clock::time_point Last;
    };
    std::vector<Transfer> Transfers;
    Atom Selection = 0;
    Atom Targets = 0;
    Atom Incr = 0;
    Atom TextUtf8Mime = 0;
    /// The properties answers arrive in, one after the other: an owner still sending pieces of a read we gave up
    /// writes into another property than the next read's.
    Atom Properties[4] = {0, 0, 0, 0};
    unsigned NextProperty = 0;
  };

  /// The drag that is over one of our windows now (XDND, version 5), and the protocol's atoms.
  struct X11Drop
  {
    Atom Aware = 0;
    Atom Enter = 0;
    Atom Position = 0;
    Atom StatusMessage = 0; // XdndStatus (Xlib names a type "Status")
    Atom Leave = 0;
    Atom Drop = 0;
    Atom Finished = 0;
    Atom Selection = 0;
    Atom TypeList = 0;
    Atom ActionCopy = 0;
    Atom UriList = 0;
    Atom Property = 0;
    ::Window Source = 0;
    ::Window Target = 0;
    bool OffersUriList = false;
    bool Converting = false;
    int X = 0;
    int Y = 0;
    std::chrono::steady_clock::time_point Since;
  };

  /// Reads the whole property (deleting it), at most `maxBytes` of it. False when it cannot be read or is larger.
  bool ReadWholeProperty(Display* dpy, ::Window window, Atom property, Atom& type, int& format, std::string& bytes,
                         std::size_t maxBytes);

  struct X11WindowBackend::Connection
  {
    Display* Dpy = nullptr;
    int ScreenNumber = 0;
    ::Window Root = 0;
    Visual* TheVisual = nullptr;
    int Depth = 0;
    GC Gc = nullptr;
    ::Window Holder = 0;
    int Errors = 0;
    bool Lost = false;
    int Shift[3] = {0, 0, 0};
    int Bits[3] = {8, 8, 8};
    Atom NetWmName = 0;
    Atom Utf8String = 0;
    Atom MotifHints = 0;
    Atom WmProtocols = 0;
    Atom WmDeleteWindow = 0;
    std::vector<Screen> Screens;
    int MainScreen = 0;
    /// The scale in use: XSETTINGS Xft/DPI while a settings manager publishes a sound one, else Xft.dpi's.
    double DpiScale = 1.0;
    double ResourceDpiScale = 1.0;
    double SettingsDpiScale = 0; ///< 0: no settings manager, or no sound Xft/DPI in its settings
    /// The settings manager's window we watch (0: none), its selection, its settings property and MANAGER.
    ::Window SettingsOwner = 0;
    Atom SettingsSelection = 0;
    Atom SettingsProperty = 0;
    Atom Manager = 0;
    /// The server offers MIT-SHM (it may still refuse a segment: a server on another machine).
    bool Shm = false;
    /// The server offers XFixes 4 (hiding the pointer).
    bool Fixes = false;
    /// We hid the pointer (one XFixesHideCursor: the server counts them per client).
    bool PointerHidden = false;
    std::map<unsigned int, Cursor> Cursors;

    // The CLIPBOARD selection (MPlatformX11Clipboard.cpp).
    X11Clipboard Clipboard;
    // Drops on our top-level windows (MPlatformX11Drop.cpp).
    X11Drop Drop;
    // Pointer and key input (MPlatformX11Input.cpp): the last press, to tell a double click.
    struct Press
    {
      ::Window Window = 0;
      unsigned Button = 0;
      Time When = 0;
      int X = 0;
      int Y = 0;
      /// The last press was the second click of a double click (a third starts again).
      bool WasDouble = false;
    } LastPress;

    bool Usable() const noexcept { return Dpy && !Lost; }

    /// Runs the requests so far and answers whether any of them failed since `before`.
    bool FailedSince(int before)
    {
      XSync(Dpy, False);
      return Lost || Errors != before;
    }
  };

  struct X11WindowBackend::Window
  {
    WindowState State;
    ::Window X = 0;
    std::vector<std::uint8_t> Pixels;
    int Width = 0;
    int Height = 0;
    Rect Dirty;
    Rect Exposed;
    PaintCallback Paint;
    ActivationCallback Activation;
    std::function<void(WindowId)> ViewDestroyed;
    XImage* Image = nullptr;
    std::vector<char> ImageData;
    /// The server's pixels are the usual 0x00RRGGBB words: the image itself is the back buffer (bytes B, G, R, A)
    /// and a present puts it as it stands. Otherwise Pixels holds R, G, B, A, converted at each present.
    bool ServerOrder = false;
    /// The image lives in a shared-memory segment the server reads (MIT-SHM).
    bool Shared = false;
    XShmSegmentInfo Segment{};
    DropCallback Drop;
    /// The image cursor made for the window (freed with the next one or the window).
    Cursor ImageCursor = 0;
    /// The window system's callbacks (SetWindowCallbacks).
    WindowCallbacks Callbacks;
    /// The GL surface of the process-wide context (GetGLSurface), and the serial of the context it was made for.
    GlWindowSurface Gl;
    /// The window surface of its own while the process-wide context is on our display (preferred to Gl).
    GlX11WindowSurface GlWindow;
    /// The window shows what GL swapped, not its image: exposures repaint through the GUI instead.
    bool ShowsGl = false;
    /// Set by a swap of GlWindow: the update around it presents nothing of the image.
    bool GlSwapped = false;
  };
} // namespace MPlatform
