/*
 * Runs the window system on an X server: it opens the connection, keeps a window record with a
 * pixel buffer for each id, and puts painted areas on the screen. Open fills the connection record
 * that the methods share through m_x. PumpEvents feeds events to HandleEvent, then restores
 * exposed areas and runs due timers, while Update takes the dirty rectangle, runs the paint
 * callback and goes on to Present. X requests fail asynchronously, so error counts are compared
 * around a sync where the outcome matters. Callbacks may destroy windows, so ids are looked up
 * again afterwards.
 */
#include "platform/x11/MPlatformX11WindowBackend.h"

#include "platform/clock/MPlatformClock.h"
#include "platform/runloop/MPlatformRunLoop.h"
#include "platform/windowsystem/MPlatformEnvironment.h"
#include "platform/x11/MPlatformX11Connection.h"
#include "platform/x11/MPlatformXSettings.h"

#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <map>
#include <tmmintrin.h>
#include <utility>
#include <poll.h>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace
{
  // RGBA bytes to the usual TrueColor word (0x00RRGGBB, little-endian), `count` pixels. SSE2 is the x86-64
  // baseline; where the processor has SSSE3 one byte shuffle does the work of five operations.
  void SwizzleRowSse2(std::uint8_t const* from, char* to, std::size_t count) noexcept
  {
    // Four pixels at a time: R to bits 16..23, G stays, B to bits 0..7.
    __m128i const green = _mm_set1_epi32(0x0000FF00);
    __m128i const low = _mm_set1_epi32(0x000000FF);
    std::size_t i = 0;
    // Testing i + 4 keeps the 16-byte load and store inside the row; the one to three pixels that
    // may remain go through the loop below.
    for (; i + 4 <= count; i += 4)
    {
      // Unaligned load and store, because a dirty area may begin at any pixel of a row.
      __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(from + i * 4));
      __m128i const r = _mm_slli_epi32(_mm_and_si128(v, low), 16);
      __m128i const b = _mm_and_si128(_mm_srli_epi32(v, 16), low);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i * 4),
                       _mm_or_si128(_mm_or_si128(r, b), _mm_and_si128(v, green)));
    }
    for (; i < count; ++i)
    {
      std::uint32_t v;
      std::memcpy(&v, from + i * 4, 4);
      // Bytes R 11, G 22, B 33, A 44 (hex) load as 0x44332211 and become 0x00112233, which is
      // stored as 33 22 11 00. Alpha is dropped.
      std::uint32_t const out = ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
      std::memcpy(to + i * 4, &out, 4);
    }
  }

  // The attribute lets this one function use SSSE3 whatever the build's baseline is, so it may run
  // only after the processor check made for swizzleRow.
  __attribute__((target("ssse3"))) void SwizzleRowSsse3(std::uint8_t const* from, char* to,
                                                         std::size_t count) noexcept
  {
    // Bytes B, G, R of each pixel to the low three places, the top byte cleared (index with its high bit set).
    __m128i const order = _mm_setr_epi8(2, 1, 0, -128, 6, 5, 4, -128, 10, 9, 8, -128, 14, 13, 12, -128);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
      __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(from + i * 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i * 4), _mm_shuffle_epi8(v, order));
    }
    // Fewer than four pixels are left here, so the SSE2 version goes straight to its
    // pixel-by-pixel loop.
    if (i < count)
      SwizzleRowSse2(from + i * 4, to + i * 4, count - i);
  }

  using SwizzleRow = void (*)(std::uint8_t const*, char*, std::size_t) noexcept;
  // The choice is made once, during static initialisation, and Present then calls through the
  // pointer for each row.
  SwizzleRow const swizzleRow = []
  {
    __builtin_cpu_init(); // static initialisers may run before the compiler's own
    return __builtin_cpu_supports("ssse3") ? SwizzleRowSsse3 : SwizzleRowSse2;
  }();

  /// Whether the image's pixels are the usual TrueColor words 0x00RRGGBB of 32 bits, least significant byte first,
  /// on this (little-endian) machine: bytes B, G, R and a pad byte.
  bool IsServerOrder(XImage const& image, int const shift[3], int const bits[3]) noexcept
  {
    // Each condition is needed before a painter may write into the image directly: with another
    // shift, width or byte order the same bytes would show as other colours.
    return std::endian::native == std::endian::little && image.bits_per_pixel == 32 && image.byte_order == LSBFirst &&
           bits[0] == 8 && bits[1] == 8 && bits[2] == 8 && shift[0] == 16 && shift[1] == 8 && shift[2] == 0;
  }

  // One handler serves every connection of ours: Xlib keeps a single process-wide error handler, and the host
  // may rely on its own for its connections.
  struct ErrorHandlerState
  {
    // The handlers found when ours were installed. Errors of connections that are not in Ours are
    // passed on to them.
    XErrorHandler Previous = nullptr;
    XIOErrorHandler PreviousIo = nullptr;
    // The counter points into a Connection, so the entry has to go before that object is freed.
    std::vector<std::pair<Display*, int*>> Ours; // a connection and its error counter
  };
  ErrorHandlerState errorHandler;

  int OnXIOError(Display* display)
  {
    // Xlib's own handler ends the process; for our connection the exit handler marks it lost instead.
    for (auto const& entry : errorHandler.Ours)
      if (entry.first == display)
        return 0;
    return errorHandler.PreviousIo ? errorHandler.PreviousIo(display) : 0;
  }

  // Counts an error on one of our connections and lets the program go on. FailedSince compares
  // this counter, which is how a method learns that a request was refused.
  int OnXError(Display* display, XErrorEvent* event)
  {
    for (auto const& [ours, counter] : errorHandler.Ours)
      if (ours == display)
      {
        ++*counter;
        return 0;
      }
    return errorHandler.Previous ? errorHandler.Previous(display, event) : 0;
  }

  // The handlers are installed with the first connection only; later ones just join the list. Our
  // own function is not stored as its own predecessor, because passing an error on would then
  // recurse without end.
  void RegisterConnection(Display* display, int* counter)
  {
    if (errorHandler.Ours.empty())
    {
      XErrorHandler const previous = XSetErrorHandler(OnXError);
      errorHandler.Previous = previous == OnXError ? nullptr : previous;
      XIOErrorHandler const previousIo = XSetIOErrorHandler(OnXIOError);
      errorHandler.PreviousIo = previousIo == OnXIOError ? nullptr : previousIo;
    }
    errorHandler.Ours.emplace_back(display, counter);
  }

  // The destructor calls this after XCloseDisplay, so errors that arrive while the connection
  // closes still find their counter.
  void UnregisterConnection(Display* display)
  {
    std::erase_if(errorHandler.Ours, [display](auto const& entry) { return entry.first == display; });
    if (!errorHandler.Ours.empty())
      return;
    // Give the handler back only when nobody installed another over ours meanwhile.
    XErrorHandler const current = XSetErrorHandler(errorHandler.Previous);
    // Setting a handler is how Xlib tells which one was installed, hence the swap and, where it
    // was somebody else's, the swap back.
    if (current != OnXError)
      XSetErrorHandler(current);
    XIOErrorHandler const currentIo = XSetIOErrorHandler(errorHandler.PreviousIo);
    if (currentIo != OnXIOError)
      XSetIOErrorHandler(currentIo);
    errorHandler.Previous = nullptr;
    errorHandler.PreviousIo = nullptr;
  }

  // Gives the position of the lowest set bit: 0x00FF0000 gives 16. A zero mask gives 0; without
  // the first test the loop would not end.
  int ChannelShift(unsigned long mask)
  {
    int shift = 0;
    while (mask && !(mask & 1))
    {
      mask >>= 1;
      ++shift;
    }
    return shift;
  }

  // Counts the set bits as the channel's width: 0xF800 gives 5.
  int ChannelBits(unsigned long mask)
  {
    int bits = 0;
    for (; mask; mask >>= 1)
      bits += int(mask & 1);
    return bits;
  }

  // Gives the smallest rectangle around both. An empty one must not take part, or its coordinates
  // would stretch the result. Two small areas in opposite corners become one that covers nearly
  // the whole window.
  MPlatform::Rect Unite(MPlatform::Rect const& a, MPlatform::Rect const& b)
  {
    if (a.IsEmpty())
      return b;
    if (b.IsEmpty())
      return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
  }

  // Limits a rectangle to an image of the given size. Right and Bottom are inclusive, so a width
  // of 100 allows columns 0 to 99. A rectangle wholly outside comes back with its edges crossed,
  // which the callers catch with IsEmpty.
  MPlatform::Rect Cut(MPlatform::Rect const& r, int width, int height)
  {
    return {std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, width - 1), std::min(r.Bottom, height - 1)};
  }

  // The table's order is the cursor numbering, so entries must not be moved. A value outside it
  // gives the arrow.
  unsigned int FontCursorShape(int cursor)
  {
    // The standard cursor values: arrow, I-beam, crosshair, pointing hand, closed hand, left-right, up-down.
    static unsigned int const shapes[] = {
        XC_left_ptr, XC_xterm, XC_crosshair, XC_hand2, XC_fleur, XC_sb_h_double_arrow, XC_sb_v_double_arrow};
    return cursor >= 0 && cursor < int(std::size(shapes)) ? shapes[cursor] : XC_left_ptr;
  }
} // namespace

namespace MPlatform
{

  namespace
  {
    // The pointer is the Connection that Open registered; it has to stay at its address until the
    // display is closed.
    void IoErrorExit(Display*, void* data)
    {
      // Returning keeps the process alive; Xlib marks the connection dead and every later request is a no-op.
      static_cast<X11WindowBackend::Connection*>(data)->Lost = true;
    }

    /// The scale the resource text's Xft.dpi asks for (another client's text: 1 unless finite and positive).
    double DpiScaleOf(char const* resources)
    {
      // 96 dpi is scale 1 and stays in force when no line counts. A line "Xft.dpi: 144" gives 144
      // / 96 = 1.5.
      double dpi = 96.0;
      if (resources)
      {
        std::string_view text(resources);
        std::size_t at = 0;
        while (at < text.size())
        {
          // For a last line without a newline find returns npos, which min cuts to the end of the
          // text.
          std::size_t const end = std::min(text.find('\n', at), text.size());
          std::string_view const line = text.substr(at, end - at);
          // The name has to stand at the very start of the line with the colon right behind it;
          // other spellings are passed over.
          if (line.substr(0, 8) == "Xft.dpi:")
          {
            // strtod needs a terminated string, which a view into the text is not. It skips the
            // blanks or tabs after the colon by itself.
            std::string const value(line.substr(8));
            char* stop = nullptr;
            double const read = std::strtod(value.c_str(), &stop);
            // Another client's text: only a finite, positive number counts.
            if (stop != value.c_str() && std::isfinite(read) && read > 0.0 && read < 1e6)
              dpi = read;
          }
          // The search goes on after a match: a later valid line replaces an earlier one, while an
          // invalid line changes nothing.
          at = end + 1;
        }
      }
      return dpi / 96.0;
    }

    // Xlib took this string when the connection was opened, so it serves for the start only. Later
    // changes are read from the root property by ReadResourceDpi.
    double ReadDpiScale(Display* display) { return DpiScaleOf(XResourceManagerString(display)); }
  } // namespace

  // Opens the connection and prepares what the other methods rely on: error handling, pixel
  // layout, atoms, helper windows, screens and scale. Returns null when the server cannot be
  // reached.
  std::unique_ptr<X11WindowBackend> X11WindowBackend::Open(char const* display)
  {
    Display* dpy = XOpenDisplay(display);
    if (!dpy)
      return nullptr;
    auto x = std::make_unique<Connection>();
    x->Dpy = dpy;
    // Registered before the first request that could fail, so that Xlib's default handler does not
    // end the process.
    RegisterConnection(dpy, &x->Errors);
    // Both handlers hold pointers into the Connection. They stay valid when x is moved into the
    // backend, because only the unique_ptr moves, not the object.
    XSetIOErrorExitHandler(dpy, IoErrorExit, x.get());
    x->ScreenNumber = DefaultScreen(dpy);
    x->Root = RootWindow(dpy, x->ScreenNumber);
    x->TheVisual = DefaultVisual(dpy, x->ScreenNumber);
    x->Depth = DefaultDepth(dpy, x->ScreenNumber);
    // The masks give each channel's place in a pixel: on a 16-bit 5-6-5 visual the shifts are 11,
    // 5, 0 and the widths 5, 6, 5.
    unsigned long const masks[3] = {x->TheVisual->red_mask, x->TheVisual->green_mask, x->TheVisual->blue_mask};
    for (int c = 0; c < 3; ++c)
    {
      x->Shift[c] = ChannelShift(masks[c]);
      x->Bits[c] = ChannelBits(masks[c]);
    }
    x->Gc = XCreateGC(dpy, x->Root, 0, nullptr);
    // False makes the server create a name it does not know yet, so an atom is not None merely
    // because no other client has used it.
    x->NetWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
    x->Utf8String = XInternAtom(dpy, "UTF8_STRING", False);
    x->MotifHints = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
    x->WmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    x->WmDeleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    x->DpiScale = x->ResourceDpiScale = ReadDpiScale(dpy);
    // Xft.dpi lives in the root window's RESOURCE_MANAGER: a desktop that changes it tells us by this property. A
    // new XSETTINGS manager announces itself by a MANAGER message to the root window's structure listeners.
    XSelectInput(dpy, x->Root, PropertyChangeMask | StructureNotifyMask);
    // The selection is named after the screen: screen 0 gives _XSETTINGS_S0.
    x->SettingsSelection = XInternAtom(dpy, ("_XSETTINGS_S" + std::to_string(x->ScreenNumber)).c_str(), False);
    x->SettingsProperty = XInternAtom(dpy, "_XSETTINGS_SETTINGS", False);
    x->Manager = XInternAtom(dpy, "MANAGER", False);
    x->Shm = XShmQueryExtension(dpy) == True;
    int fixesEvent = 0;
    int fixesError = 0;
    // The query overwrites these with the version the server offers. Hiding the pointer needs
    // version 4.
    int fixesMajor = 4;
    int fixesMinor = 0;
    x->Fixes = XFixesQueryExtension(dpy, &fixesEvent, &fixesError) && XFixesQueryVersion(dpy, &fixesMajor, &fixesMinor) &&
               fixesMajor >= 4;
    // A held key repeats as presses only, not as release-press pairs (where the server supports it).
    XkbSetDetectableAutoRepeat(dpy, True, nullptr);

    // Views without a parent wait in a window that is never shown.
    XSetWindowAttributes holder{};
    // Window managers leave override-redirect windows alone, so the holder is neither framed nor
    // placed.
    holder.override_redirect = True;
    x->Holder = XCreateWindow(dpy, x->Root, -10, -10, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                              CWOverrideRedirect, &holder);

    // The selection's owner and requestor: a window that is never shown.
    XSetWindowAttributes board{};
    // Transfers in pieces (INCR) are driven by PropertyNotify events, so this window has to ask
    // for them.
    board.event_mask = PropertyChangeMask;
    // An InputOnly window has no pixels, which is why its depth must be 0.
    x->Clipboard.Owner =
        XCreateWindow(dpy, x->Root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &board);
    x->Clipboard.Selection = XInternAtom(dpy, "CLIPBOARD", False);
    x->Clipboard.Targets = XInternAtom(dpy, "TARGETS", False);
    x->Clipboard.Incr = XInternAtom(dpy, "INCR", False);
    x->Clipboard.TextUtf8Mime = XInternAtom(dpy, "text/plain;charset=utf-8", False);
    for (int i = 0; i < 4; ++i)
      x->Clipboard.Properties[i] = XInternAtom(dpy, ("VORNHELM_SELECTION_" + std::to_string(i)).c_str(), False);

    X11Drop& drop = x->Drop;
    drop.Aware = XInternAtom(dpy, "XdndAware", False);
    drop.Enter = XInternAtom(dpy, "XdndEnter", False);
    drop.Position = XInternAtom(dpy, "XdndPosition", False);
    drop.StatusMessage = XInternAtom(dpy, "XdndStatus", False);
    drop.Leave = XInternAtom(dpy, "XdndLeave", False);
    drop.Drop = XInternAtom(dpy, "XdndDrop", False);
    drop.Finished = XInternAtom(dpy, "XdndFinished", False);
    drop.Selection = XInternAtom(dpy, "XdndSelection", False);
    drop.TypeList = XInternAtom(dpy, "XdndTypeList", False);
    drop.ActionCopy = XInternAtom(dpy, "XdndActionCopy", False);
    drop.UriList = XInternAtom(dpy, "text/uri-list", False);
    drop.Property = XInternAtom(dpy, "VORNHELM_DROP", False);

    // Screens: XRandR's monitors, else the root window.
    int eventBase = 0;
    int errorBase = 0;
    if (XRRQueryExtension(dpy, &eventBase, &errorBase))
    {
      int count = 0;
      // True asks for active monitors only.
      XRRMonitorInfo* monitors = XRRGetMonitors(dpy, x->Root, True, &count);
      for (int i = 0; monitors && i < count; ++i)
      {
        XRRMonitorInfo const& m = monitors[i];
        if (m.width <= 0 || m.height <= 0)
          continue;
        // The index is the place in Screens, not i: a monitor skipped above would otherwise shift
        // it.
        if (m.primary)
          x->MainScreen = int(x->Screens.size());
        // The right and bottom edges are inclusive: a monitor at x 1920 that is 1280 wide covers
        // 1920 to 3199. The scale stored here is not the one handed out; GetScreen fills that in
        // on each call.
        x->Screens.push_back(Screen{Rect{m.x, m.y, m.x + m.width - 1, m.y + m.height - 1}, 1.0});
      }
      if (monitors)
        XRRFreeMonitors(monitors);
    }
    // The rest of the class indexes Screens with MainScreen unchecked, so the list must hold at
    // least one entry.
    if (x->Screens.empty())
    {
      x->Screens.push_back(
          Screen{Rect{0, 0, DisplayWidth(dpy, x->ScreenNumber) - 1, DisplayHeight(dpy, x->ScreenNumber) - 1}, 1.0});
      x->MainScreen = 0;
    }
    // Waits until the server has handled the set-up requests, so their errors are counted before a
    // later check takes its starting value.
    XSync(dpy, False);
    SetDisplayOpen(true);
    // The process-wide GL context, when made from now on, lives on this server: windows get surfaces of their own.
    GlContext::UseX11Display(dpy, XVisualIDFromVisual(x->TheVisual));
    std::unique_ptr<X11WindowBackend> backend(new X11WindowBackend(std::move(x)));
    // This needs the finished object. No window exists yet, so a changed scale is stored without a
    // callback being run.
    backend->ReadSettingsDpi();
    return backend;
  }

  X11WindowBackend::X11WindowBackend(std::unique_ptr<Connection> connection) : m_x(std::move(connection)) {}

  // The order matters: windows go while the connection still works, then the shared resources,
  // then GL's hold on the display, then the display itself. The error handlers go last, so that
  // errors from closing are still caught.
  X11WindowBackend::~X11WindowBackend()
  {
    // DestroyWindow takes the entry out of the list, which is what ends this loop.
    while (!m_windows.empty())
      DestroyWindow(m_windows.back()->State.Id);
    Display* dpy = m_x->Dpy;
    SetPointerHidden(false);
    // On a lost connection nothing can be sent, and the server frees a client's resources by
    // itself when the connection ends.
    if (m_x->Usable())
    {
      for (auto const& [shape, cursor] : m_x->Cursors)
        XFreeCursor(dpy, cursor);
      XDestroyWindow(dpy, m_x->Holder);
      XDestroyWindow(dpy, m_x->Clipboard.Owner);
      XFreeGC(dpy, m_x->Gc);
    }
    // EGL lets go of the display (and a context made on it) before it closes.
    GlContext::ForgetX11Display(dpy);
    XCloseDisplay(dpy);
    UnregisterConnection(dpy);
    // Other backends may still be open in this process; the display counts as closed only after
    // the last one.
    if (errorHandler.Ours.empty())
      SetDisplayOpen(false);
  }

  // Gives −1 once the connection is lost; poll ignores a negative descriptor.
  int X11WindowBackend::GetConnectionFd() const noexcept
  {
    return m_x->Usable() ? ConnectionNumber(m_x->Dpy) : -1;
  }

  bool X11WindowBackend::IsConnectionLost() const noexcept
  {
    return m_x->Lost;
  }

  unsigned long X11WindowBackend::GetHolderWindow() const noexcept
  {
    return m_x->Holder;
  }

  // The count only grows, so a caller compares it before and after a step.
  int X11WindowBackend::GetSwallowedErrorCount() const noexcept
  {
    return m_x->Errors;
  }

  // Despite its name this is the scale in use, which may come from XSETTINGS instead of the
  // resource text. The high-dpi switch does not affect it.
  double X11WindowBackend::GetResourceDpiScale() const
  {
    return m_x->DpiScale;
  }

  // With a scale of 1 the switch changes nothing to see, so nobody is told. The flag is set before
  // the callbacks run, because GetScreen reads it for the scale it reports.
  void X11WindowBackend::SetHighDpiEnabled(bool enabled)
  {
    if (m_highDpi == enabled)
      return;
    bool const changes = m_x->DpiScale != 1.0;
    m_highDpi = enabled;
    if (changes)
      TellScaleChanged();
  }

  // HandleEvent calls this when the root window's RESOURCE_MANAGER changes.
  void X11WindowBackend::ReadResourceDpi()
  {
    if (!m_x->Usable())
      return;
    // Another client's property: only a Latin-1 text of sound size counts; anything else reads as 96 dpi.
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The length is counted in units of four bytes, hence the division. A nonzero rest in after
    // means the text was longer than allowed, and it is then not used at all.
    if (XGetWindowProperty(m_x->Dpy, m_x->Root, XA_RESOURCE_MANAGER, 0, MaxResourceBytes / 4, False, XA_STRING, &type,
                           &format, &count, &after, &data) == Success &&
        type == XA_STRING && format == 8 && after == 0 && data)
      text.assign(reinterpret_cast<char const*>(data), count);
    if (data)
      XFree(data);
    // A text that was missing or refused is empty here, which gives scale 1 and not the previous
    // value.
    m_x->ResourceDpiScale = DpiScaleOf(text.c_str());
    UpdateDpiScale();
  }

  // Finds the present settings manager, watches its window and takes Xft/DPI from its settings.
  // HandleEvent calls this again when the settings change, when the manager goes and when a new
  // one announces itself.
  void X11WindowBackend::ReadSettingsDpi()
  {
    if (!m_x->Usable())
      return;
    Display* dpy = m_x->Dpy;
    // The manager's window tells us when its settings change (PropertyNotify) and when it goes (DestroyNotify).
    // It may vanish between the requests: the handler swallows the errors, and nothing is read then.
    int const before = m_x->Errors;
    ::Window const owner = XGetSelectionOwner(dpy, m_x->SettingsSelection);
    // Events are requested only for a window not watched yet. When no manager is left the owner is
    // stored as None, so HandleEvent stops matching its events.
    if (owner != m_x->SettingsOwner)
    {
      m_x->SettingsOwner = owner;
      if (owner != None)
        XSelectInput(dpy, owner, PropertyChangeMask | StructureNotifyMask);
    }
    // Stays 0 unless a sound value is found, and 0 makes UpdateDpiScale fall back to Xft.dpi. A
    // value of 147456 is 144 dpi, which gives 1.5.
    double scale = 0;
    if (owner != None)
    {
      Atom type = None;
      int format = 0;
      unsigned long items = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      std::int32_t value = 0;
      // Another client's bytes: the right type and format, whole, and a positive value (1024ths of a dpi).
      if (XGetWindowProperty(dpy, owner, m_x->SettingsProperty, 0, MaxResourceBytes / 4, False,
                             m_x->SettingsProperty, &type, &format, &items, &after, &data) == Success &&
          !m_x->FailedSince(before) && data && type == m_x->SettingsProperty && format == 8 && after == 0 &&
          FindXSettingsInteger(std::string_view(reinterpret_cast<char const*>(data), items), "Xft/DPI", value) &&
          value > 0)
        scale = double(value) / 1024.0 / 96.0;
      if (data)
        XFree(data);
    }
    m_x->SettingsDpiScale = scale;
    UpdateDpiScale();
  }

  // Picks the scale from the two sources, with XSETTINGS first. The new value is stored even while
  // high-dpi is off, so that switching it on later uses the right one; windows hear of it only
  // while it is on.
  void X11WindowBackend::UpdateDpiScale()
  {
    double const scale = m_x->SettingsDpiScale > 0 ? m_x->SettingsDpiScale : m_x->ResourceDpiScale;
    if (scale == m_x->DpiScale)
      return;
    m_x->DpiScale = scale;
    if (m_highDpi)
      TellScaleChanged();
  }

  void X11WindowBackend::TellScaleChanged()
  {
    // Every window's backing scale follows: tell each that still exists (a callback may destroy windows).
    std::vector<WindowId> ids;
    for (auto const& w : m_windows)
      ids.push_back(w->State.Id);
    for (WindowId id : ids)
      if (Window* w = Find(id))
      {
        // Copied, because a callback that destroys its window would otherwise destroy the function
        // that is still running.
        auto callback = w->Callbacks.ScaleChanged;
        if (callback)
          callback(id);
      }
  }

  // Gives null for an id that is unknown or already destroyed. The pointer holds only until the
  // window is destroyed, so look it up again after running a callback.
  X11WindowBackend::Window* X11WindowBackend::Find(WindowId window) const noexcept
  {
    for (auto const& w : m_windows)
      if (w->State.Id == window)
        return w.get();
    return nullptr;
  }

  // Windows that lost their X window have X at 0; the second test keeps a lookup of 0 from finding
  // one of them.
  X11WindowBackend::Window* X11WindowBackend::FindX(unsigned long xWindow) const noexcept
  {
    for (auto const& w : m_windows)
      if (w->X == xWindow && xWindow != 0)
        return w.get();
    return nullptr;
  }

  unsigned long X11WindowBackend::GetXWindow(WindowId window) const noexcept
  {
    Window const* w = Find(window);
    return w ? w->X : 0;
  }

  int X11WindowBackend::GetScreenCount() const
  {
    return int(m_x->Screens.size());
  }

  // An index out of range gives the main screen. The scale is filled in here, so a copy kept by
  // the caller does not follow later changes.
  Screen X11WindowBackend::GetScreen(int i) const
  {
    Screen screen = m_x->Screens[std::size_t(i >= 0 && i < GetScreenCount() ? i : m_x->MainScreen)];
    screen.BackingScale = m_highDpi ? m_x->DpiScale : 1.0;
    return screen;
  }

  int X11WindowBackend::GetMainScreen() const
  {
    return m_x->MainScreen;
  }

  // Where screens overlap, as mirrored ones do, the first in the list wins. A point on no screen
  // gives the main screen.
  int X11WindowBackend::GetScreenAt(int x, int y) const
  {
    for (int i = 0; i < GetScreenCount(); ++i)
      if (m_x->Screens[std::size_t(i)].Frame.Contains(x, y))
        return i;
    return m_x->MainScreen;
  }

  // Releases the image whichever way it was made. A window without one is left as it is, so
  // MakeImage can call this first in each case.
  void X11WindowBackend::FreeImage(Window& window)
  {
    if (!window.Image)
      return;
    if (window.Shared)
    {
      if (m_x->Usable())
      {
        // The server lets go first, and the sync makes sure it has done so before our own mapping
        // is removed.
        XShmDetach(m_x->Dpy, &window.Segment);
        XSync(m_x->Dpy, False);
      }
      // Needed on a lost connection too. The segment is already marked for removal, so it
      // disappears with its last user.
      shmdt(window.Segment.shmaddr);
      window.Shared = false;
      window.Segment = XShmSegmentInfo{};
    }
    window.Image->data = nullptr; // ours, not Xlib's to free
    XDestroyImage(window.Image);
    window.Image = nullptr;
  }

  // Tries to place the window's image in shared memory. When a step fails, the earlier ones are
  // undone and Image and Shared stay as they were, so MakeImage can go on with a plain image.
  bool X11WindowBackend::MakeSharedImage(Window& window)
  {
    XImage* image = XShmCreateImage(m_x->Dpy, m_x->TheVisual, unsigned(m_x->Depth), ZPixmap, nullptr, &window.Segment,
                                    unsigned(window.Width), unsigned(window.Height));
    if (!image)
      return false;
    // Taken from the line length Xlib chose, which may include padding, not from the width.
    std::size_t const bytes = std::size_t(image->bytes_per_line) * std::size_t(window.Height);
    // The private key makes a new segment each time, and mode 0600 keeps other ordinary users from
    // attaching to it.
    int const id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void* address = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
    // shmat reports failure as −1, not as null. A failed shmget is given the same value above, so
    // one test covers both.
    if (address == reinterpret_cast<void*>(-1))
    {
      // A System V segment outlives its process unless it is marked for removal, so it must not be
      // left behind here.
      if (id >= 0)
        shmctl(id, IPC_RMID, nullptr);
      XDestroyImage(image);
      return false;
    }
    window.Segment.shmid = id;
    window.Segment.shmaddr = static_cast<char*>(address);
    window.Segment.readOnly = False;
    image->data = window.Segment.shmaddr;
    // A server on another machine cannot attach: checked at once, and the plain path is taken instead.
    int const before = m_x->Errors;
    // XShmAttach only queues the request. The server's refusal arrives as an error, which the sync
    // inside FailedSince brings in.
    bool const attached = XShmAttach(m_x->Dpy, &window.Segment) && !m_x->FailedSince(before);
    // Marked for removal now: it goes when both sides have let go, whatever happens to either.
    shmctl(id, IPC_RMID, nullptr);
    if (!attached)
    {
      // The segment was marked above, so this last detach frees it. The data pointer is cleared
      // because the memory behind it is gone.
      shmdt(address);
      image->data = nullptr;
      XDestroyImage(image);
      window.Segment = XShmSegmentInfo{};
      return false;
    }
    window.Image = image;
    window.Shared = true;
    return true;
  }

  // Builds the back buffer and the image for the present size, after creation and after each
  // change of size. The old picture is lost, which is why the whole window ends up dirty. Painting
  // goes straight into the image where the server's layout allows it, otherwise into Pixels.
  void X11WindowBackend::MakeImage(Window& window)
  {
    FreeImage(window);
    window.ServerOrder = false;
    window.Pixels.assign(std::size_t(window.Width) * std::size_t(window.Height) * 4, 0);
    window.ImageData.clear();
    if (window.Width > 0 && window.Height > 0 && m_x->Usable())
    {
      // Shared memory is tried only when the server offers it and it is switched on; a failure
      // there leads to the plain image below.
      if (!(m_x->Shm && m_sharedMemory && MakeSharedImage(window)))
      {
        window.ImageData.assign(std::size_t(window.Width) * std::size_t(window.Height) * 4, 0);
        // A line length of 0 lets Xlib work it out from the depth and the 32-bit padding. The
        // pixels stay in our vector.
        window.Image = XCreateImage(m_x->Dpy, m_x->TheVisual, unsigned(m_x->Depth), ZPixmap, 0, window.ImageData.data(),
                                    unsigned(window.Width), unsigned(window.Height), 32, 0);
        // A server whose pixels are not 32 bits wide gets the image Xlib laid out for it.
        if (window.Image &&
            std::size_t(window.Image->bytes_per_line) * std::size_t(window.Height) > window.ImageData.size())
        {
          // Growing the vector may move its storage, so the image needs the new address.
          window.ImageData.assign(std::size_t(window.Image->bytes_per_line) * std::size_t(window.Height), 0);
          window.Image->data = window.ImageData.data();
        }
      }
      // Painted straight into the image: nothing to convert at a present (the drawer paints B, G, R, A).
      if (m_serverOrder && window.Image && IsServerOrder(*window.Image, m_x->Shift, m_x->Bits) &&
          window.Image->bytes_per_line == window.Width * 4)
      {
        // The line length had to match as well, because GetBackBuffer reports a stride of Width *
        // 4.
        window.ServerOrder = true;
        // Swapping with an empty vector gives the memory back, which clear would not. From here on
        // BufferOf returns the image's own bytes.
        std::vector<std::uint8_t>().swap(window.Pixels);
      }
    }
    window.Dirty = Rect{0, 0, window.Width - 1, window.Height - 1};
  }

  bool X11WindowBackend::UsesSharedMemory(WindowId id) const noexcept
  {
    Window const* w = Find(id);
    return w && w->Shared;
  }

  // Takes effect the next time an image is made; windows keep the one they have until they change
  // size.
  void X11WindowBackend::SetSharedMemoryEnabled(bool enabled) noexcept
  {
    m_sharedMemory = enabled;
  }

  // Makes a top-level window, or an embedded view that waits in the holder until SetSystemParent
  // moves it. On a lost connection the caller still gets an id and a state, but there is no X
  // window or image behind them.
  WindowId X11WindowBackend::CreateWindow(bool embedded, std::string_view title, Rect const& frame)
  {
    auto window = std::make_unique<Window>();
    // Ids are counted up, not taken over from destroyed windows, so a stale id finds nothing
    // instead of a stranger.
    window->State.Id = m_nextId++;
    window->State.Embedded = embedded;
    window->State.Title = std::string(title);
    window->State.Frame = frame;
    // The server refuses a window with a zero side, so an empty frame still gets one pixel.
    window->Width = std::max(frame.Width(), 1);
    window->Height = std::max(frame.Height(), 1);
    if (m_x->Usable())
    {
      Display* dpy = m_x->Dpy;
      XSetWindowAttributes attributes{};
      attributes.background_pixmap = None; // the buffer paints every pixel; no flash of a background
      // Keeps the old pixels in the top-left corner when the size changes, where the server would
      // otherwise discard them.
      attributes.bit_gravity = NorthWestGravity;
      attributes.event_mask = ExposureMask | StructureNotifyMask | FocusChangeMask | ButtonPressMask |
                              ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask | EnterWindowMask |
                              LeaveWindowMask;
      window->X = XCreateWindow(dpy, embedded ? m_x->Holder : m_x->Root, frame.Left, frame.Top, unsigned(window->Width),
                                unsigned(window->Height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWBackPixmap | CWBitGravity | CWEventMask, &attributes);
      // A view lives inside another client's window, out of the window manager's sight, so these
      // properties are for top-level windows only.
      if (!embedded)
      {
        // Undecorated, where asked: the window manager gets the position and size as the user's.
        long hints[5] = {2, 0, 0, 0, 0}; // flags: decorations; decorations: none
        // Xlib reads format-32 data as an array of long, so the values must be long although 32
        // bits of each reach the server.
        XChangeProperty(dpy, window->X, m_x->MotifHints, m_x->MotifHints, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(hints), 5);
        XSizeHints size{};
        size.flags = USPosition | USSize;
        size.x = frame.Left;
        size.y = frame.Top;
        size.width = window->Width;
        size.height = window->Height;
        XSetWMNormalHints(dpy, window->X, &size);
        // With this protocol listed, a window manager asks by message to close the window instead
        // of cutting the connection.
        XSetWMProtocols(dpy, window->X, &m_x->WmDeleteWindow, 1);
        // Other clients may drag over it (XDND 5); drops are refused until a callback takes them.
        long const version = 5;
        XChangeProperty(dpy, window->X, m_x->Drop.Aware, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char const*>(&version), 1);
      }
      MakeImage(*window);
    }
    WindowId const id = window->State.Id;
    m_windows.push_back(std::move(window));
    // SetTitle finds the window by id, so it can run only once the window is in the list.
    SetTitle(id, title);
    // Made before the id is handed out: another client given the XID (a host, a test) finds the window.
    if (m_x->Usable())
      XSync(m_x->Dpy, False);
    return id;
  }

  // Takes the window out of the list first, so the steps below and what they call no longer find
  // it. An unknown id does nothing.
  void X11WindowBackend::DestroyWindow(WindowId id)
  {
    auto it = std::find_if(m_windows.begin(), m_windows.end(), [id](auto const& w) { return w->State.Id == id; });
    if (it == m_windows.end())
      return;
    std::unique_ptr<Window> window = std::move(*it);
    m_windows.erase(it);
    // Windows owned by this one stay open; they only lose the link, which would otherwise name a
    // dead id.
    for (auto const& other : m_windows)
      if (other->State.Owner == id)
        other->State.Owner = 0;
    if (m_keyWindow == id)
      m_keyWindow = 0;
    // If this was the innermost pop-up, the grab passes to the one before it or is released.
    ForgetPopup(id);
    window->GlWindow.Reset(); // before its X window goes
    FreeImage(*window);
    if (m_x->Usable() && window->ImageCursor)
      XFreeCursor(m_x->Dpy, window->ImageCursor);
    // X is already 0 when the server reported the window's end through DestroyNotify; then there
    // is nothing left to destroy.
    if (m_x->Usable() && window->X)
    {
      // The host may have destroyed the view's window already; the handler swallows that error.
      XDestroyWindow(m_x->Dpy, window->X);
      XFlush(m_x->Dpy);
    }
  }

  // Null for an unknown id. The state belongs to the window and is gone with it.
  WindowState const* X11WindowBackend::GetWindow(WindowId window) const
  {
    Window const* w = Find(window);
    return w ? &w->State : nullptr;
  }

  void X11WindowBackend::SetTitle(WindowId id, std::string_view title)
  {
    Window* w = Find(id);
    if (!w)
      return;
    w->State.Title = std::string(title);
    // The state keeps a view's title as well, but only top-level windows have one to show.
    if (!m_x->Usable() || !w->X || w->State.Embedded)
      return;
    auto const* bytes = reinterpret_cast<unsigned char const*>(title.data());
    // Written twice: _NET_WM_NAME is what newer window managers read, WM_NAME what older ones and
    // simple tools look at.
    XChangeProperty(m_x->Dpy, w->X, m_x->NetWmName, m_x->Utf8String, 8, PropModeReplace, bytes, int(title.size()));
    XChangeProperty(m_x->Dpy, w->X, XA_WM_NAME, m_x->Utf8String, 8, PropModeReplace, bytes, int(title.size()));
  }

  void X11WindowBackend::SetFrame(WindowId id, Rect const& frame)
  {
    Window* w = Find(id);
    if (!w)
      return;
    // Compares the sizes after the limit of one pixel: a frame 0 wide and one 1 wide give the same
    // window, so the image need not be rebuilt.
    bool const resized = std::max(frame.Width(), 1) != w->Width || std::max(frame.Height(), 1) != w->Height;
    // Stored before the server answers, so the ConfigureNotify that follows finds the same frame
    // and no Moved or Resized callback runs for our own call.
    w->State.Frame = frame;
    if (resized)
    {
      w->Width = std::max(frame.Width(), 1);
      w->Height = std::max(frame.Height(), 1);
      MakeImage(*w);
    }
    // A view moves and sizes inside its host's window; the host's window itself is the host's.
    if (m_x->Usable() && w->X)
      XMoveResizeWindow(m_x->Dpy, w->X, frame.Left, frame.Top, unsigned(w->Width), unsigned(w->Height));
  }

  void X11WindowBackend::SetVisible(WindowId id, bool visible)
  {
    Window* w = Find(id);
    if (!w)
      return;
    // Recorded even when nothing can be sent: SetSystemParent maps a view by this flag.
    w->State.Visible = visible;
    if (!visible)
      ForgetPopup(id); // the server would end a grab whose window is unmapped
    if (!m_x->Usable() || !w->X)
      return;
    if (visible)
      XMapWindow(m_x->Dpy, w->X);
    else
      XUnmapWindow(m_x->Dpy, w->X);
    XFlush(m_x->Dpy);
  }

  void X11WindowBackend::SetOwner(WindowId id, WindowId owner)
  {
    Window* w = Find(id);
    if (!w)
      return;
    Window const* o = Find(owner);
    // An owner that does not exist is stored as 0, and the hint is then removed, not set.
    w->State.Owner = o ? owner : 0;
    if (!m_x->Usable() || !w->X || w->State.Embedded)
      return;
    if (o && o->X)
      XSetTransientForHint(m_x->Dpy, w->X, o->X);
    else
      XDeleteProperty(m_x->Dpy, w->X, XA_WM_TRANSIENT_FOR);
  }

  // Moves a view into the host's window, or back into the holder when the parent is null. If the
  // server refuses, the method returns early and SystemParent keeps its old value.
  void X11WindowBackend::SetSystemParent(WindowId id, void* parent)
  {
    Window* w = Find(id);
    if (!w || !w->State.Embedded || !m_x->Usable() || !w->X)
      return;
    Display* dpy = m_x->Dpy;
    ::Window const target = parent ? ::Window(reinterpret_cast<std::uintptr_t>(parent)) : m_x->Holder;
    int const before = m_x->Errors;
    if (parent)
    {
      // The host's XID comes first: a stale one must fail here, checked, not later in an unchecked request.
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(dpy, target, &attributes) || m_x->FailedSince(before))
        return;
    }
    XReparentWindow(dpy, w->X, target, w->State.Frame.Left, w->State.Frame.Top);
    if (m_x->FailedSince(before))
      return;
    // Asking again for a window that is already mapped has no effect, so this is right whether or
    // not the move kept it mapped.
    if (w->State.Visible)
      XMapWindow(dpy, w->X);
    XFlush(dpy);
    // Comes last, because key events are forwarded to this window: it may name only a parent the
    // server has accepted.
    w->State.SystemParent = parent;
  }

  // Gives the caller memory to paint into, or an empty result without a window or buffer. The last
  // field says whether the bytes are B, G, R, A or R, G, B, A. The address holds until the window
  // changes size or is destroyed.
  BackBuffer X11WindowBackend::GetBackBuffer(WindowId id)
  {
    Window* w = Find(id);
    std::uint8_t* pixels = w ? BufferOf(*w) : nullptr;
    if (!pixels)
      return {};
    return {pixels, w->Width, w->Height, w->Width * 4, w->ServerOrder};
  }

  // Adds to the area waiting for the next Update; nothing is painted here. Parts outside the
  // window are cut off, and an area wholly outside leaves the dirty rectangle unchanged.
  void X11WindowBackend::Invalidate(WindowId id, Rect const& area)
  {
    Window* w = Find(id);
    if (!w)
      return;
    Rect const cut = Cut(area, w->Width, w->Height);
    if (!cut.IsEmpty())
      w->Dirty = Unite(w->Dirty, cut);
  }

  Rect X11WindowBackend::GetDirtyRect(WindowId id) const
  {
    Window const* w = Find(id);
    return w ? w->Dirty : Rect{};
  }

  void X11WindowBackend::SetPaintCallback(WindowId id, PaintCallback callback)
  {
    if (Window* w = Find(id))
      w->Paint = std::move(callback);
  }

  // Paints what is dirty and shows it. With nothing dirty the callback is not run.
  void X11WindowBackend::Update(WindowId id)
  {
    Window* w = Find(id);
    if (!w || w->Dirty.IsEmpty())
      return;
    Rect const dirty = w->Dirty;
    // Cleared before painting, so that an Invalidate made by the callback waits for the next
    // Update and is not wiped out after it.
    w->Dirty = Rect{};
    PaintCallback paint = w->Paint; // the callback may replace itself or destroy the window
    // Only a swap made during this paint may stop the present below, so a mark left from an
    // earlier one is removed.
    w->GlSwapped = false;
    if (paint)
      paint(id, dirty);
    w = Find(id);
    if (!w)
      return;
    // A swap of the window's own GL surface showed the paint already; the image holds an older picture.
    if (std::exchange(w->GlSwapped, false))
      return;
    // The picture now comes from the image again, so later exposures can be restored from it.
    w->ShowsGl = false;
    Present(id, dirty);
  }

  // Brings an area of the back buffer to the screen, converting it first unless it was painted in
  // the server's order. The dirty rectangle is not touched, so PumpEvents can use this to restore
  // exposed parts.
  void X11WindowBackend::Present(WindowId id, Rect const& dirty)
  {
    Window* w = Find(id);
    if (!w || !w->Image || !m_x->Usable() || !w->X)
      return;
    Rect const area = Cut(dirty, w->Width, w->Height);
    if (area.IsEmpty())
      return;
    XImage* image = w->Image;
    if (w->ServerOrder)
    {
      PutImage(*w, area);
      return;
    }
    // The fastest usable way is chosen once for the whole area: one shuffle for the usual layout,
    // shifts for other layouts of 8-bit channels, and Xlib's own pixel writer for the rest.
    bool const direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && m_x->Bits[0] == 8 &&
                        m_x->Bits[1] == 8 && m_x->Bits[2] == 8;
    // The usual TrueColor layout (0x00RRGGBB): one swizzle of the little-endian RGBA word, which vectorises.
    bool const usual = direct && m_x->Shift[0] == 16 && m_x->Shift[1] == 8 && m_x->Shift[2] == 0;
    int const shiftR = m_x->Shift[0];
    int const shiftG = m_x->Shift[1];
    int const shiftB = m_x->Shift[2];
    std::size_t const count = std::size_t(area.Width());
    // Bottom is inclusive, hence <=; the same holds for Right in the pixel loop further down.
    for (int y = area.Top; y <= area.Bottom; ++y)
    {
      std::uint8_t const* from =
          w->Pixels.data() + (std::size_t(y) * std::size_t(w->Width) + std::size_t(area.Left)) * 4;
      char* row = image->data + std::size_t(y) * std::size_t(image->bytes_per_line) + std::size_t(area.Left) * 4;
      if (usual)
        swizzleRow(from, row, count);
      else if (direct)
      {
        // For layouts such as blue in bits 16 to 23 and red in bits 0 to 7.
        for (std::size_t i = 0; i < count; ++i, from += 4)
        {
          std::uint32_t const out = (std::uint32_t(from[0]) << shiftR) | (std::uint32_t(from[1]) << shiftG) |
                                    (std::uint32_t(from[2]) << shiftB);
          std::memcpy(row + i * 4, &out, 4);
        }
      }
      else
      {
        for (int x = area.Left; x <= area.Right; ++x, from += 4)
        {
          unsigned long pixel = 0;
          for (int c = 0; c < 3; ++c)
          {
            // Scales 0..255 to the channel's width and rounds: for 5 bits top is 31, so 128
            // becomes (128 * 31 + 127) / 255 = 16, and 255 becomes 31.
            unsigned long const top = (1ul << m_x->Bits[c]) - 1;
            pixel |= ((from[c] * top + 127) / 255) << m_x->Shift[c];
          }
          // XPutPixel takes care of pixel size and byte order, at the price of one call for each
          // pixel.
          XPutPixel(image, x, y, pixel);
        }
      }
    }
    PutImage(*w, area);
  }

  void X11WindowBackend::PutImage(Window& w, Rect const& area)
  {
    if (w.Shared)
    {
      // Source and target positions are the same, as the image has the window's size. False asks
      // for no completion event; the sync takes its place.
      XShmPutImage(m_x->Dpy, w.X, m_x->Gc, w.Image, area.Left, area.Top, area.Left, area.Top, unsigned(area.Width()),
                   unsigned(area.Height()), False);
      // The server reads the segment after the call: done before the next paint writes into it.
      XSync(m_x->Dpy, False);
    }
    else
    {
      XPutImage(m_x->Dpy, w.X, m_x->Gc, w.Image, area.Left, area.Top, area.Left, area.Top, unsigned(area.Width()),
                unsigned(area.Height()));
      // XPutImage has read the pixels by the time it returns, so the buffer may be painted again
      // at once and a flush is enough.
      XFlush(m_x->Dpy);
    }
  }

  // The one place that knows where the painted pixels live. Null when there is no image or the
  // buffer is empty, and callers must check for that.
  std::uint8_t* X11WindowBackend::BufferOf(Window& w) noexcept
  {
    if (w.ServerOrder)
      return w.Image ? reinterpret_cast<std::uint8_t*>(w.Image->data) : nullptr;
    return w.Pixels.empty() ? nullptr : w.Pixels.data();
  }

  // Reads back what the server shows, not the back buffer, as R, G, B, A rows from the top with
  // alpha 255. The outputs are left alone on failure, for instance when the window is not on the
  // screen.
  bool X11WindowBackend::Capture(WindowId id, std::vector<std::uint8_t>& pixels, int& width, int& height)
  {
    Window const* w = Find(id);
    if (!w || !m_x->Usable() || !w->X)
      return false;
    int const before = m_x->Errors;
    XImage* image = XGetImage(m_x->Dpy, w->X, 0, 0, unsigned(w->Width), unsigned(w->Height), AllPlanes, ZPixmap);
    if (!image || m_x->FailedSince(before))
    {
      if (image)
        XDestroyImage(image);
      return false;
    }
    width = w->Width;
    height = w->Height;
    pixels.resize(std::size_t(width) * std::size_t(height) * 4);
    std::uint8_t* to = pixels.data();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
      {
        unsigned long const pixel = XGetPixel(image, x, y);
        for (int c = 0; c < 3; ++c)
        {
          // Widens a channel to 8 bits: a 5-bit 16 becomes 16 * 255 / 31 = 131. A channel without
          // bits has top at 0, and the divisor is then 1.
          unsigned long const top = (1ul << m_x->Bits[c]) - 1;
          *to++ = std::uint8_t(((pixel >> m_x->Shift[c]) & top) * 255 / (top ? top : 1));
        }
        *to++ = 255;
      }
    XDestroyImage(image);
    return true;
  }

  // The position is in pixels of the root window; 0, 0 on a lost connection.
  void X11WindowBackend::GetPointer(int& x, int& y) const
  {
    x = 0;
    y = 0;
    if (!m_x->Usable())
      return;
    ::Window root = 0;
    ::Window child = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned mask = 0;
    XQueryPointer(m_x->Dpy, m_x->Root, &root, &child, &x, &y, &windowX, &windowY, &mask);
  }

  unsigned X11WindowBackend::GetButtons() const
  {
    if (!m_x->Usable())
      return 0;
    ::Window root = 0;
    ::Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned mask = 0;
    if (!XQueryPointer(m_x->Dpy, m_x->Root, &root, &child, &rootX, &rootY, &windowX, &windowY, &mask))
      return 0;
    // Mouse buttons take the low bits and modifiers the bits from 0x10 up: the left button held
    // with Control gives 0x11. X counts the right button as 3, so it comes out as 0x04.
    unsigned buttons = 0;
    if (mask & Button1Mask)
      buttons |= 0x01;
    if (mask & Button2Mask)
      buttons |= 0x02;
    if (mask & Button3Mask)
      buttons |= 0x04;
    if (mask & ControlMask)
      buttons |= 0x10;
    if (mask & Mod1Mask)
      buttons |= 0x20;
    if (mask & ShiftMask)
      buttons |= 0x40;
    return buttons;
  }

  // True means the request was sent, not that the pointer has arrived.
  bool X11WindowBackend::SetPointer(int x, int y)
  {
    if (!m_x->Usable())
      return false;
    XWarpPointer(m_x->Dpy, None, m_x->Root, 0, 0, 0, 0, x, y);
    XFlush(m_x->Dpy);
    return true;
  }

  void X11WindowBackend::SetMouseCapture(WindowId id, bool on)
  {
    Window* w = Find(id);
    if (!w)
      return;
    // Cleared first, so the flag stays false when the server refuses the grab or nothing can be
    // sent.
    w->State.MouseCaptured = false;
    if (!m_x->Usable() || !w->X)
      return;
    // Our own grabs replace each other, so a capture takes the pointer from an open pop-up. Ending
    // the capture must hand it back, or a click outside would no longer close the pop-up.
    if (on)
      w->State.MouseCaptured = GrabPointerFor(*w);
    else if (Window* popup = Find(GetPopupGrab()); popup && popup->X)
      GrabPointerFor(*popup); // the pop-up keeps watching for an outside click
    else
      XUngrabPointer(m_x->Dpy, CurrentTime);
    // Synchronous, so another client's grab sees the pointer free (or taken) as soon as this returns.
    XSync(m_x->Dpy, False);
  }

  // With the third argument True, events over our own windows still go to those windows; what
  // happens elsewhere is reported to this one. Fails when another client holds the pointer or the
  // window is not viewable yet.
  bool X11WindowBackend::GrabPointerFor(Window& window)
  {
    return XGrabPointer(m_x->Dpy, window.X, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                        GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
  }

  // Takes a pop-up off the stack, where the innermost stands last. With 3 and 7 open, closing 3
  // leaves the grab with 7, while closing 7 gives it back to 3. An id that is not in the list does
  // nothing.
  void X11WindowBackend::ForgetPopup(WindowId id)
  {
    auto const found = std::find(m_popups.begin(), m_popups.end(), id);
    if (found == m_popups.end())
      return;
    bool const innermost = found + 1 == m_popups.end();
    m_popups.erase(found);
    // Only the innermost pop-up holds the grab, so removing one further out changes nothing at the
    // server.
    if (!innermost || !m_x->Usable())
      return;
    // The pop-up that opened this one watches for the outside click again.
    if (Window* outer = Find(GetPopupGrab()); outer && outer->X)
      GrabPointerFor(*outer);
    else
      XUngrabPointer(m_x->Dpy, CurrentTime);
    XFlush(m_x->Dpy);
  }

  void X11WindowBackend::SetPopupGrab(WindowId id, bool on)
  {
    if (!on)
    {
      ForgetPopup(id);
      if (m_x->Usable())
        XSync(m_x->Dpy, False);
      return;
    }
    Window* w = Find(id);
    if (!w || w->State.Embedded || !m_x->Usable() || !w->X)
      return;
    // An id already in the list moves to the end and is not entered twice, so one ForgetPopup is
    // enough to remove it.
    m_popups.erase(std::remove(m_popups.begin(), m_popups.end(), id), m_popups.end());
    m_popups.push_back(id);
    // Not yet viewable (a window manager maps it later): the grab follows its MapNotify.
    GrabPointerFor(*w);
    XSync(m_x->Dpy, False);
  }

  void X11WindowBackend::SetCursor(WindowId id, int cursor)
  {
    Window* w = Find(id);
    if (!w)
      return;
    w->State.Cursor = cursor;
    if (!m_x->Usable() || !w->X)
      return;
    // A negative value removes the window's own cursor, and the parent's shows instead.
    if (cursor < 0)
    {
      XUndefineCursor(m_x->Dpy, w->X);
      return;
    }
    unsigned int const shape = FontCursorShape(cursor);
    // Font cursors are made once for each shape and shared by the windows of the connection, so
    // they are freed in the destructor and not with a window.
    auto found = m_x->Cursors.find(shape);
    if (found == m_x->Cursors.end())
      found = m_x->Cursors.emplace(shape, XCreateFontCursor(m_x->Dpy, shape)).first;
    XDefineCursor(m_x->Dpy, w->X, found->second);
    XFlush(m_x->Dpy);
  }

  void X11WindowBackend::SetImageCursor(WindowId id, std::uint8_t const* rgba, int width, int height, int hotX,
                                        int hotY)
  {
    Window* w = Find(id);
    if (!w || !m_x->Usable() || !w->X)
      return;
    // Without usable pixels the arrow is shown. The limit also keeps width * height at 1048576 or
    // less, well inside an int.
    if (!rgba || width <= 0 || height <= 0 || width > 1024 || height > 1024)
    {
      SetCursor(id, 0);
      return;
    }
    XcursorImage* image = XcursorImageCreate(width, height);
    if (!image)
      return;
    // The hot spot has to lie inside the picture, so one given outside is moved to the nearest
    // edge.
    image->xhot = unsigned(std::clamp(hotX, 0, width - 1));
    image->yhot = unsigned(std::clamp(hotY, 0, height - 1));
    for (int i = 0; i < width * height; ++i)
    {
      std::uint8_t const* p = rgba + std::size_t(i) * 4;
      // A colour of 200 at alpha 128 becomes (200 * 128 + 127) / 255 = 100.
      unsigned const a = p[3];
      // Xcursor takes ARGB with the colour premultiplied by alpha.
      auto premultiply = [a](unsigned c) { return (c * a + 127) / 255; };
      image->pixels[i] = (XcursorPixel(a) << 24) | (XcursorPixel(premultiply(p[0])) << 16) |
                         (XcursorPixel(premultiply(p[1])) << 8) | XcursorPixel(premultiply(p[2]));
    }
    Cursor const cursor = XcursorImageLoadCursor(m_x->Dpy, image);
    XcursorImageDestroy(image);
    if (!cursor)
      return;
    // The window gets the new cursor first; only then is the old one freed, so there is no moment
    // without an image.
    XDefineCursor(m_x->Dpy, w->X, cursor);
    if (w->ImageCursor)
      XFreeCursor(m_x->Dpy, w->ImageCursor);
    w->ImageCursor = cursor;
    XFlush(m_x->Dpy);
  }

  void X11WindowBackend::SetStandardCursor(WindowId id, int cursor)
  {
    Window* w = Find(id);
    if (!w)
      return;
    int const standard = cursor >= StandardCursor::Arrow && cursor <= StandardCursor::ResizeUpDown
                             ? cursor
                             : StandardCursor::Arrow;
    // The font cursors follow the standard numbering; the cursor value the tree set stays as it was.
    int const value = w->State.Cursor;
    // SetCursor writes its argument into State.Cursor, hence the value saved before and put back
    // after.
    SetCursor(id, standard);
    w->State.Cursor = value;
    // These two fields tell what is shown at the moment: a standard cursor clears the image, and
    // an image sets the standard one to −1.
    w->State.ShownStandardCursor = standard;
    w->State.ShownImageCursor = RgbaCursor{};
  }

  void X11WindowBackend::SetImageCursor(WindowId id, RgbaCursor const& cursor)
  {
    Window* w = Find(id);
    if (!w)
      return;
    // The pixel array must really hold four bytes for each pixel, as the loop reads that far: 16
    // by 16 needs 1024. The sides are widened before they are multiplied.
    bool const sound = cursor.Width > 0 && cursor.Height > 0 && cursor.Width <= 1024 && cursor.Height <= 1024 &&
                       cursor.Pixels.size() >= std::size_t(cursor.Width) * std::size_t(cursor.Height) * 4;
    if (!sound)
    {
      SetStandardCursor(id, StandardCursor::Arrow);
      return;
    }
    SetImageCursor(id, cursor.Pixels.data(), cursor.Width, cursor.Height, cursor.HotX, cursor.HotY);
    w->State.ShownStandardCursor = -1;
    w->State.ShownImageCursor = cursor;
  }

  void X11WindowBackend::SetWindowCallbacks(WindowId id, WindowCallbacks callbacks)
  {
    if (Window* w = Find(id))
      w->Callbacks = std::move(callbacks);
  }

  // Connects the raw drop callback to Callbacks.Drop. Switching it off leaves an empty callback,
  // and HandleDropEvent then refuses drags over the window.
  void X11WindowBackend::SetDropTarget(WindowId id, bool on)
  {
    Window* w = Find(id);
    if (!w || w->State.Embedded)
      return;
    w->State.DropTarget = on;
    if (!on)
    {
      SetDropCallback(id, {});
      return;
    }
    // The window is looked up when the drop happens, and its Drop callback is read only then, so
    // callbacks set after this call are used as well.
    SetDropCallback(id, [this](WindowId window, std::vector<std::string> const& paths, int x, int y) {
      Window* target = Find(window);
      if (!target || !target->Callbacks.Drop)
        return;
      double const scale = GetWindowScale(window);
      // Window pixels, y down, to points from the view's bottom-left corner, y up.
      DropData const drop{paths, true, x / scale, (target->Height - y) / scale};
      auto callback = target->Callbacks.Drop;
      callback(window, drop);
    });
  }

  // Gives the work area in points with y up, measured from the bottom of the main screen. One 1920
  // by 1080 screen at scale 1 with a 30-pixel panel at the bottom has its work area at top 0,
  // height 1050, which gives y = 1080 − 0 − 1050 = 30.
  PointRect X11WindowBackend::GetScreenVisibleFrame(int i) const
  {
    int const index = i >= 0 && i < GetScreenCount() ? i : GetMainScreen();
    Rect const area = GetScreenWorkArea(index);
    Screen const screen = GetScreen(index);
    Screen const main = GetScreen(GetMainScreen());
    double const scale = screen.BackingScale > 0 ? screen.BackingScale : 1.0;
    double const mainScale = main.BackingScale > 0 ? main.BackingScale : 1.0;
    // As the screen's frame in points (places by the main screen's scale, extents by the screen's own), y flipped
    // on the main screen's bottom.
    double const mainBottom = main.Frame.Top / mainScale + main.Frame.Height() / mainScale;
    double const top = screen.Frame.Top / mainScale + (area.Top - screen.Frame.Top) / scale;
    double const left = screen.Frame.Left / mainScale + (area.Left - screen.Frame.Left) / scale;
    double const height = area.Height() / scale;
    return {left, mainBottom - top - height, area.Width() / scale, height};
  }

  // Gives the part of a screen that panels leave free, or the whole frame when the window manager
  // publishes nothing usable.
  Rect X11WindowBackend::GetScreenWorkArea(int i) const
  {
    Rect const frame = GetScreen(i).Frame;
    if (!m_x->Usable())
      return frame;
    Display* dpy = m_x->Dpy;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Rect area = frame;
    // _NET_WORKAREA: x, y, width, height per desktop, as CARDINALs; the current desktop's, else the first.
    if (XGetWindowProperty(dpy, m_x->Root, XInternAtom(dpy, "_NET_WORKAREA", False), 0, 4 * 64, False, XA_CARDINAL,
                           &type, &format, &items, &after, &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && items >= 4)
    {
      // The read above covers up to 64 desktops of four values each; desktop 2 begins at value 8.
      unsigned long desktop = 0;
      Atom currentType = None;
      int currentFormat = 0;
      unsigned long currentItems = 0;
      unsigned char* current = nullptr;
      if (XGetWindowProperty(dpy, m_x->Root, XInternAtom(dpy, "_NET_CURRENT_DESKTOP", False), 0, 1, False, XA_CARDINAL,
                             &currentType, &currentFormat, &currentItems, &after, &current) == Success &&
          current && currentType == XA_CARDINAL && currentFormat == 32 && currentItems == 1)
        desktop = reinterpret_cast<unsigned long const*>(current)[0];
      if (current)
        XFree(current);
      // Both properties come from another client and need not agree. An index past the list would
      // read beyond the array.
      if (desktop >= items / 4)
        desktop = 0;
      long const* values = reinterpret_cast<long const*>(data) + desktop * 4;
      // Each value is a 32-bit CARDINAL: cut to the range of a pixel position before use.
      auto pixel = [](long v) { return int(std::clamp<long>(v, 0, 1L << 24)); };
      Rect const work{pixel(values[0]), pixel(values[1]), pixel(values[0]) + pixel(values[2]) - 1,
                      pixel(values[1]) + pixel(values[3]) - 1};
      // The published area spans the whole root window, so it is cut to this screen. If the two do
      // not meet, the full frame stays.
      Rect const cut{std::max(frame.Left, work.Left), std::max(frame.Top, work.Top), std::min(frame.Right, work.Right),
                     std::min(frame.Bottom, work.Bottom)};
      if (!cut.IsEmpty())
        area = cut;
    }
    if (data)
      XFree(data);
    return area;
  }

  // Asks the window manager to carry on a drag of the window. False means that no running manager
  // offers this, and nothing has been changed then.
  bool X11WindowBackend::StartWindowMoving(WindowId id)
  {
    Window const* w = Find(id);
    if (!w || w->State.Embedded || !m_x->Usable() || !w->X)
      return false;
    Display* dpy = m_x->Dpy;
    // Reads a property that must hold exactly one window id; anything else counts as not found and
    // gives 0.
    auto readWindow = [dpy](::Window from, Atom property, ::Window& found)
    {
      Atom type = None;
      int format = 0;
      unsigned long items = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      bool const ok = XGetWindowProperty(dpy, from, property, 0, 1, False, XA_WINDOW, &type, &format, &items, &after,
                                         &data) == Success &&
                      data && type == XA_WINDOW && format == 32 && items == 1;
      found = ok ? ::Window(reinterpret_cast<long const*>(data)[0]) : 0;
      if (data)
        XFree(data);
      return ok;
    };
    // A running window manager names a child window that names itself (the EWMH check), and lists the move.
    Atom const check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    ::Window manager = 0;
    ::Window self = 0;
    int const before = m_x->Errors;
    // A manager that died can leave its property on the root window. Its child window is then gone
    // or no longer names itself, and one of these tests fails.
    if (!readWindow(m_x->Root, check, manager) || !readWindow(manager, check, self) || m_x->FailedSince(before) ||
        self != manager)
      return false;
    Atom const moveResize = XInternAtom(dpy, "_NET_WM_MOVERESIZE", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool offered = false;
    if (XGetWindowProperty(dpy, m_x->Root, XInternAtom(dpy, "_NET_SUPPORTED", False), 0, 4096, False, XA_ATOM, &type,
                           &format, &items, &after, &data) == Success &&
        data && type == XA_ATOM && format == 32)
      for (unsigned long i = 0; i < items && !offered; ++i)
        offered = Atom(reinterpret_cast<long const*>(data)[i]) == moveResize;
    if (data)
      XFree(data);
    if (!offered)
      return false;
    // The message needs the pointer's place on the root window, where the manager takes up the
    // drag.
    int x = 0;
    int y = 0;
    GetPointer(x, y);
    // The manager takes the pointer from here on.
    XUngrabPointer(dpy, CurrentTime);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = w->X;
    message.xclient.message_type = moveResize;
    message.xclient.format = 32;
    message.xclient.data.l[0] = x;
    message.xclient.data.l[1] = y;
    message.xclient.data.l[2] = 8; // _NET_WM_MOVERESIZE_MOVE
    message.xclient.data.l[3] = Button1;
    message.xclient.data.l[4] = 1; // a normal application
    // The window manager is the client that listens on the root window with these masks, so this
    // is how the message reaches it.
    XSendEvent(dpy, m_x->Root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XFlush(dpy);
    return true;
  }

  // Gives the time in milliseconds from the desktop's settings. It is read anew at each call, so a
  // change counts from the next press, at the cost of a few round trips.
  int X11WindowBackend::GetDoubleClickTime() const
  {
    constexpr int fallback = 400;
    if (!m_x->Usable())
      return fallback;
    Display* dpy = m_x->Dpy;
    std::string const selection = "_XSETTINGS_S" + std::to_string(m_x->ScreenNumber);
    ::Window const manager = XGetSelectionOwner(dpy, XInternAtom(dpy, selection.c_str(), False));
    if (manager == None)
      return fallback;
    Atom const settings = XInternAtom(dpy, "_XSETTINGS_SETTINGS", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The manager may vanish between the two requests: the handler swallows the error and nothing is read.
    int const before = m_x->Errors;
    // The length is in units of four bytes, so up to 1 MiB of settings is read.
    int const result = XGetWindowProperty(dpy, manager, settings, 0, 256 * 1024, False, settings, &type, &format,
                                          &items, &after, &data);
    std::int32_t value = 0;
    bool const found = result == Success && !m_x->FailedSince(before) && data && type == settings && format == 8 &&
                       FindXSettingsInteger(std::string_view(reinterpret_cast<char const*>(data), items),
                                            "Net/DoubleClickTime", value);
    if (data)
      XFree(data);
    // Values outside 1 to 10000 ms are treated as missing: with 0 hardly a double click could
    // succeed.
    return found && value >= 1 && value <= 10000 ? int(value) : fallback;
  }

  // Throws away the pointer motion still waiting, for the windows of this connection, and returns
  // how many events that was. Other events keep their place in the queue.
  int X11WindowBackend::DropQueuedMotionCounted()
  {
    if (!m_x->Usable())
      return 0;
    // Brings what the server has already sent into Xlib's queue, since the check below should see
    // it too.
    XSync(m_x->Dpy, False);
    int dropped = 0;
    XEvent event;
    while (XCheckTypedEvent(m_x->Dpy, MotionNotify, &event))
      ++dropped;
    return dropped;
  }

  // Only asks for the focus. m_keyWindow changes when FocusIn arrives in HandleEvent, so
  // GetKeyWindow still gives the old window right after this call.
  void X11WindowBackend::SetKeyWindow(WindowId id)
  {
    Window* w = Find(id);
    // An embedded view is not raised among its host's windows, and takes the keyboard only through FocusView.
    if (!w || id == m_keyWindow || !m_x->Usable() || !w->X || w->State.Embedded)
      return;
    XRaiseWindow(m_x->Dpy, w->X);
    // An unmapped window cannot take the focus (BadMatch, swallowed); the focus events report what happened.
    XSetInputFocus(m_x->Dpy, w->X, RevertToParent, CurrentTime);
    XFlush(m_x->Dpy);
  }

  // The focus events of a view do not touch m_keyWindow, so GetKeyWindow keeps naming a top-level
  // window.
  void X11WindowBackend::FocusView(WindowId id)
  {
    Window* w = Find(id);
    if (!w || !w->State.Embedded || !m_x->Usable() || !w->X)
      return;
    // An unviewable view cannot take the focus (BadMatch, swallowed).
    XSetInputFocus(m_x->Dpy, w->X, RevertToParent, CurrentTime);
    XFlush(m_x->Dpy);
  }

  WindowId X11WindowBackend::GetKeyWindow() const
  {
    return m_keyWindow;
  }

  void X11WindowBackend::SetActivationCallback(WindowId id, ActivationCallback callback)
  {
    if (Window* w = Find(id))
      w->Activation = std::move(callback);
  }

  // Kept apart from Callbacks.ViewDestroyed; HandleEvent calls both, this one first.
  void X11WindowBackend::SetViewDestroyedCallback(WindowId id, std::function<void(WindowId)> callback)
  {
    if (Window* w = Find(id))
      w->ViewDestroyed = std::move(callback);
  }

  // Sends one event to whoever it concerns. The clipboard, drop and input handlers come first, and
  // each returns true when it has used the event up; what remains is about settings or about one
  // of our windows.
  void X11WindowBackend::HandleEvent(void const* raw)
  {
    XEvent const& event = *static_cast<XEvent const*>(raw);
    if (HandleClipboardEvent(raw) || HandleDropEvent(raw) || HandleInputEvent(raw))
      return;
    if (event.type == PropertyNotify && event.xproperty.window == m_x->Root &&
        event.xproperty.atom == XA_RESOURCE_MANAGER)
    {
      ReadResourceDpi();
      return;
    }
    bool const settingsChanged =
        m_x->SettingsOwner != 0 &&
        ((event.type == PropertyNotify && event.xproperty.window == m_x->SettingsOwner &&
          event.xproperty.atom == m_x->SettingsProperty) ||
         (event.type == DestroyNotify && event.xdestroywindow.window == m_x->SettingsOwner));
    // The second word of a MANAGER message names the selection that was taken; managers of other
    // selections are of no interest here.
    bool const newManager = event.type == ClientMessage && event.xclient.window == m_x->Root &&
                            event.xclient.message_type == m_x->Manager && event.xclient.format == 32 &&
                            Atom(event.xclient.data.l[1]) == m_x->SettingsSelection;
    if (settingsChanged || newManager)
    {
      ReadSettingsDpi();
      return;
    }
    Window* w = FindX(event.xany.window);
    if (!w)
      return;
    WindowId const id = w->State.Id;
    switch (event.type)
    {
    case Expose:
      // Only collected here: an uncovered window often brings several of these in a row, and
      // PumpEvents restores their union in one go.
      w->Exposed =
          Unite(w->Exposed, Cut(Rect{event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width - 1,
                                     event.xexpose.y + event.xexpose.height - 1},
                                w->Width, w->Height));
      break;
    case DestroyNotify:
      // Only a window we still hold gets here: the host destroyed the view's parent and the view with it.
      if (event.xdestroywindow.window == w->X)
      {
        // The record stays until DestroyWindow, but with X at 0 the other methods send nothing
        // more for a window that no longer exists.
        w->X = 0;
        w->State.SystemParent = nullptr;
        w->State.Visible = false;
        if (m_keyWindow == id)
          m_keyWindow = 0;
        // Both are copied before the first one runs, since it may destroy the window and the
        // second with it.
        auto callback = w->ViewDestroyed;
        auto viewDestroyed = w->Callbacks.ViewDestroyed;
        if (callback)
          callback(id);
        if (viewDestroyed)
          viewDestroyed(id);
      }
      break;
    case ConfigureNotify:
      if (!w->State.Embedded && event.xconfigure.window == w->X)
      {
        Rect const frame{event.xconfigure.x, event.xconfigure.y, event.xconfigure.x + event.xconfigure.width - 1,
                         event.xconfigure.y + event.xconfigure.height - 1};
        Rect const old = w->State.Frame;
        // Taken before the frame changes, so that the scales before and after can be compared
        // below.
        double const oldScale = GetWindowScale(id);
        // A new size needs a new image before Resized runs, as that callback may paint at once.
        if (frame.Width() != w->Width || frame.Height() != w->Height)
        {
          w->Width = std::max(frame.Width(), 1);
          w->Height = std::max(frame.Height(), 1);
          MakeImage(*w);
        }
        w->State.Frame = frame;
        // Our own SetFrame already holds the frame the server reports: only the user's or the manager's changes
        // are told. Each callback is copied first (it may destroy the window).
        bool const resized = frame.Width() != old.Width() || frame.Height() != old.Height();
        bool const moved = frame.Left != old.Left || frame.Top != old.Top;
        bool const rescaled = GetWindowScale(id) != oldScale;
        WindowCallbacks const callbacks = w->Callbacks;
        if (resized && callbacks.Resized)
          callbacks.Resized(id);
        if (moved && callbacks.Moved && Find(id))
          callbacks.Moved(id);
        if (rescaled && callbacks.ScaleChanged && Find(id))
          callbacks.ScaleChanged(id);
      }
      break;
    case MapNotify:
      // The grab tried in SetPopupGrab fails while the window is not mapped, so it is made up for
      // here.
      if (GetPopupGrab() == id && event.xmap.window == w->X)
        GrabPointerFor(*w);
      break;
    case FocusIn:
    case FocusOut:
      // Focus that only moves to a child of the window, or follows the pointer, does not change
      // which window is active. A view's focus is left out as well.
      if (!w->State.Embedded && event.xfocus.detail != NotifyPointer && event.xfocus.detail != NotifyInferior)
      {
        bool const in = event.type == FocusIn;
        // Skips events that bring nothing new. A late FocusOut of a window that is no longer the
        // key window must not clear the one that has taken over.
        if (in == (m_keyWindow == id))
          break;
        // Updated before the callback, so code that asks GetKeyWindow from there sees the new
        // state.
        m_keyWindow = in ? id : 0;
        auto callback = w->Activation;
        if (callback)
          callback(id, in);
      }
      break;
    default:
      break;
    }
  }

  // One turn of the event loop: at most maxEvents events, then exposed areas, overdue transfers
  // and timers. The limit keeps a flood of events from holding up the steps after the loop.
  int X11WindowBackend::PumpEvents(int maxEvents)
  {
    int handled = 0;
    // The connection is tested on each round, because handling an event may be what finds it lost.
    // XPending also sends requests that are still buffered.
    while (m_x->Usable() && handled < maxEvents && XPending(m_x->Dpy) > 0)
    {
      XEvent event;
      XNextEvent(m_x->Dpy, &event);
      ++handled;
      HandleEvent(&event);
    }
    // Exposed areas come back from the buffer; what is still to paint waits for the GUI's own update.
    std::vector<WindowId> exposed;
    // The ids are collected first, since painting or a callback could change the list during the
    // walk.
    for (auto const& w : m_windows)
      if (!w->Exposed.IsEmpty())
        exposed.push_back(w->State.Id);
    for (WindowId id : exposed)
      if (Window* w = Find(id))
      {
        Rect const area = w->Exposed;
        // Cleared before the repair, so an area is handled once.
        w->Exposed = Rect{};
        // What GL drew lives on the server only: the GUI's next update paints it again.
        if (w->ShowsGl && w->GlWindow.Current())
          Invalidate(id, area);
        else
          Present(id, area);
      }
    DropStaleClipboardTransfers();
    // A source that never delivers its data cannot keep a drop open.
    if (m_x->Drop.Converting &&
        std::chrono::steady_clock::now() - m_x->Drop.Since > std::chrono::milliseconds(ClipboardTimeoutMs))
      EndDrop(false);
    RunDueTimers(GetAbsoluteTime());
    return handled;
  }

  // Waits until the server sends something, the next timer is due or the time is up, whichever
  // comes first. Nothing is read here; PumpEvents does that.
  void X11WindowBackend::WaitForEvents(int timeoutMs)
  {
    // Events that Xlib has already read are not visible to poll, so they must be checked first or
    // the wait could sleep on them.
    if (!m_x->Usable() || XPending(m_x->Dpy) > 0)
      return;
    double const untilDue = (GetNextTimerDue() - GetAbsoluteTime()) * 1000.0;
    // A negative timeout would make poll wait without end, so it is raised to 0.
    int wait = std::max(timeoutMs, 0);
    // Rounded up: with 0.4 ms left the wait is 1 ms. Rounding down would give 0 and keep the
    // caller spinning until the timer is due.
    if (untilDue < double(wait))
      wait = untilDue > 0.0 ? int(std::ceil(untilDue)) : 0;
    pollfd connection{ConnectionNumber(m_x->Dpy), POLLIN, 0};
    poll(&connection, 1, wait);
  }

  // The server counts hide requests, so each must be matched by one show. Calls that change
  // nothing are dropped, and the flag moves only when a request was really sent.
  void X11WindowBackend::SetPointerHidden(bool hidden)
  {
    if (hidden == m_x->PointerHidden || !m_x->Usable() || !m_x->Fixes)
      return;
    if (hidden)
      XFixesHideCursor(m_x->Dpy, m_x->Root);
    else
      XFixesShowCursor(m_x->Dpy, m_x->Root);
    XFlush(m_x->Dpy);
    m_x->PointerHidden = hidden;
  }

  bool X11WindowBackend::IsPointerHidden() const
  {
    return m_x->PointerHidden;
  }

  // Prefers a surface on the X window itself. Where that is not to be had, the result is an
  // off-screen surface of the window's size, which SwapGLSurface copies into the image. Null for a
  // window without a buffer.
  void* X11WindowBackend::GetGLSurface(WindowId id)
  {
    Window* w = Find(id);
    if (!w || !BufferOf(*w))
      return nullptr;
    if (m_x->Usable() && w->X)
      if (void* own = w->GlWindow.Get(m_x->Dpy, w->X))
        return own;
    return w->Gl.Get(w->Width, w->Height);
  }

  bool X11WindowBackend::HasOwnGLSurface(WindowId id) const noexcept
  {
    Window const* w = Find(id);
    return w && w->GlWindow.Current();
  }

  // Shows what GL has drawn. A surface of the window's own is swapped by GL directly; otherwise
  // the pixels are read back into the image and presented like painted ones.
  void X11WindowBackend::SwapGLSurface(WindowId id)
  {
    Window* w = Find(id);
    if (w && w->GlWindow.Current())
    {
      if (m_x->Usable() && w->GlWindow.Swap())
      {
        XFlush(m_x->Dpy);
        // The two marks serve different readers: ShowsGl sends later exposures back to the GUI,
        // and GlSwapped tells the surrounding Update not to put the older image over this picture.
        w->ShowsGl = w->GlSwapped = true;
      }
      return;
    }
    // From here on the image holds the picture, so exposures can be restored from it.
    if (w)
      w->ShowsGl = false;
    GlPbuffer* surface = w ? w->Gl.Current(w->Width, w->Height) : nullptr;
    std::uint8_t* const pixels = surface ? BufferOf(*w) : nullptr;
    if (!pixels)
      return;
    {
      GlCurrent current(surface->Context(), surface);
      if (!current.IsCurrent())
        return;
      // Into the window's image: exposures later put back what the GPU drew.
      ReadPixelsTopDown(surface->Context().Api(), w->Width, w->Height, pixels, w->ServerOrder);
    }
    // GL may have drawn anywhere, so the whole window is put and not just a dirty part.
    Present(id, Rect{0, 0, w->Width - 1, w->Height - 1});
  }

  bool X11WindowBackend::IsInteractive() const
  {
    return m_x->Usable();
  }
} // namespace MPlatform
