#pragma once

// MPlatform::X11WindowBackend: the window back end over an X server (Xlib). Free windows are undecorated top-level
// windows placed where asked; embedded windows are views that live in a host's window (SetSystemParent with the
// host's XID) or, without one, in a hidden holder window. Painting goes into each window's back buffer as with the
// headless back end (on the usual 0x00RRGGBB visual its bytes are B, G, R, A: the image the server reads itself);
// Update paints the dirty region through the callback and puts it on the screen, and PumpEvents puts exposed areas
// back from the buffer (a window showing GL frames paints them again instead).
//
// Faults of other clients must not end the host: one X error handler swallows the errors of our connection (and
// passes every other connection's on to the handler installed before it); requests that can fail on a host's XID
// are checked synchronously; a lost server marks the connection lost (the GUI stops using it) instead of ending
// the process.
//
// Threads: main thread only, as every back end.

#include "platform/windowsystem/MPlatformWindowBackend.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace MPlatform
{
  class X11WindowBackend final : public WindowBackend
  {
  public:
    /// Opens a connection to `display` (null: $DISPLAY); null when no display opens.
    static std::unique_ptr<X11WindowBackend> Open(char const* display = nullptr);
    ~X11WindowBackend() override;
    X11WindowBackend(X11WindowBackend const&) = delete;
    X11WindowBackend& operator=(X11WindowBackend const&) = delete;

    // ---- The X11 side: the connection, events, pixels on the screen --------------------------------------------
    /// The connection's file descriptor, for a host's run loop to wait on; −1 once the connection is lost.
    int GetConnectionFd() const noexcept;
    /// The server went away (or closed our connection): every call since does nothing.
    bool IsConnectionLost() const noexcept;
    /// Handles at most `maxEvents` pending events (exposures, structure changes, focus), puts exposed areas back
    /// on the screen, then runs the due timers; answers how many events it handled.
    int PumpEvents(int maxEvents = 100) override;
    /// Waits until the connection has an event, the next timer is due or `timeoutMs` ms passed.
    void WaitForEvents(int timeoutMs) override;
    /// Puts the rectangle `dirty` (window pixels) of the back buffer on the screen (MIT-SHM when the server
    /// offers it, else XPutImage).
    void Present(WindowId window, Rect const& dirty) override;
    /// Reads what the window shows from the server (XGetImage): R, G, B, A (A 255), rows width × 4 bytes. False for
    /// an unknown or unmapped window.
    bool Capture(WindowId window, std::vector<std::uint8_t>& pixels, int& width, int& height) override;
    /// The X window of a window (0 for an unknown id or a view its host destroyed).
    unsigned long GetXWindow(WindowId window) const noexcept;
    /// The hidden window that holds embedded views without a parent.
    unsigned long GetHolderWindow() const noexcept;
    /// Told when the host destroyed an embedded view's parent (the view went with it); the id stays valid.
    void SetViewDestroyedCallback(WindowId window, std::function<void(WindowId)> callback);
    /// The pixels per point the desktop asks for: the XSETTINGS Xft/DPI (in 1024ths of a dpi) / 96 while a
    /// settings manager publishes a positive one, else Xft.dpi / 96 from the root window's RESOURCE_MANAGER (1
    /// unless it is finite and positive). Both are followed as they change: with high DPI on, every window hears
    /// ScaleChanged at a new value.
    double GetResourceDpiScale() const;
    /// Whether screens report GetResourceDpiScale as their backing scale (off: 1).
    void SetHighDpiEnabled(bool enabled);
    /// The usable part of screen `i` (without panels and docks): its frame cut to the desktop's _NET_WORKAREA,
    /// the whole frame when the property is missing or malformed (another client's data).
    Rect GetScreenWorkArea(int i) const;
    /// Shows an image cursor over the window: `rgba` holds width × height pixels R, G, B, A with straight alpha,
    /// premultiplied for Xcursor here; the hot spot is kept inside the image. An empty image shows the arrow.
    void SetImageCursor(WindowId window, std::uint8_t const* rgba, int width, int height, int hotX, int hotY);
    /// Drops the pointer motion queued so far (after a warp, so it does not come back as a move); answers how
    /// many events went.
    int DropQueuedMotionCounted();
    void DropQueuedMotion() override { DropQueuedMotionCounted(); }
    /// Whether the window's image is shared with the server (MIT-SHM) rather than sent with XPutImage.
    bool UsesSharedMemory(WindowId window) const noexcept;
    /// Whether windows made or resized from now on may share their image with the server (on at the start).
    void SetSharedMemoryEnabled(bool enabled) noexcept;
    /// Whether windows made or resized from now on paint in the server's byte order where its visual allows (on at
    /// the start); off, their back buffers are R, G, B, A, converted at each present (as on other visuals).
    void SetServerOrderEnabled(bool enabled) noexcept { m_serverOrder = enabled; }
    /// Hands a move of the top-level window with the held left button to the window manager
    /// (_NET_WM_MOVERESIZE); false when no window manager that offers it runs: the GUI moves the window itself.
    bool StartWindowMoving(WindowId window);
    /// The double-click time in ms: the settings manager's XSETTINGS "Net/DoubleClickTime" when it publishes a sound
    /// one (1 to 10000), else 400.
    int GetDoubleClickTime() const;
    /// Errors of our connection swallowed so far (a test reads them).
    int GetSwallowedErrorCount() const noexcept;

    // ---- The CLIPBOARD selection: texts in UTF-8 and framework types under atoms of their own names ------------
    /// What reading the clipboard found.
    enum class ClipboardStatus
    {
      Ok,
      /// No client owns the selection.
      NoOwner,
      /// The owner has no data of the type, or only an empty one.
      NoSuchType,
      /// The owner did not answer in time, sent more than the cap, or data of the wrong type or format.
      Failed,
    };
    /// The most bytes one read takes from another client.
    static constexpr std::size_t MaxClipboardBytes = std::size_t(64) << 20;
    /// How long a read waits for each answer of another client (a dead owner cannot hang the GUI).
    static constexpr int ClipboardTimeoutMs = 1000;
    /// Takes the selection with a UTF-8 text, offered as UTF8_STRING, "text/plain;charset=utf-8" and STRING (Latin-1,
    /// '?' for every other character); replaces what we offered. False when the selection could not be taken.
    bool SetClipboardText(std::string_view utf8);
    /// Takes the selection with bytes of a framework type, offered under the atom of the type's name.
    bool SetClipboardData(std::string_view type, std::string_view bytes);
    /// Reads the selection's text as UTF-8 (UTF8_STRING, then "text/plain;charset=utf-8", then STRING).
    ClipboardStatus GetClipboardText(std::string& utf8, std::size_t maxBytes = MaxClipboardBytes);
    /// Reads the selection's data of a framework type.
    ClipboardStatus GetClipboardData(std::string_view type, std::string& bytes,
                                     std::size_t maxBytes = MaxClipboardBytes);
    /// Whether we own the selection now.
    bool OwnsClipboard() const noexcept;
    /// Whether any client (we included) owns the selection now.
    bool HasClipboardOwner() const;

    // ---- Drops (XDND) on top-level windows: "text/uri-list" files of this host ---------------------------------
    /// Receives the paths (UTF-8) of files dropped on the window and the drop's position in window pixels.
    using DropCallback = std::function<void(WindowId window, std::vector<std::string> const& paths, int x, int y)>;
    /// Makes the top-level window accept file drops (an empty callback refuses them again). Embedded views cannot
    /// be drop targets: the host's top-level window is the one other clients see.
    void SetDropCallback(WindowId window, DropCallback callback);

    // ---- WindowBackend ------------------------------------------------------------------------------------------
    int GetScreenCount() const override;
    Screen GetScreen(int i) const override;
    int GetMainScreen() const override;
    int GetScreenAt(int x, int y) const override;
    WindowId CreateWindow(bool embedded, std::string_view title, Rect const& frame) override;
    void DestroyWindow(WindowId window) override;
    WindowState const* GetWindow(WindowId window) const override;
    void SetTitle(WindowId window, std::string_view title) override;
    void SetFrame(WindowId window, Rect const& frame) override;
    void SetVisible(WindowId window, bool visible) override;
    void SetOwner(WindowId window, WindowId owner) override;
    /// `parent` is the host's XID (cast to a pointer); null parks the view in the holder. A parent that is not a
    /// window of the server leaves the view where it is.
    void SetSystemParent(WindowId window, void* parent) override;
    BackBuffer GetBackBuffer(WindowId window) override;
    void Invalidate(WindowId window, Rect const& area) override;
    Rect GetDirtyRect(WindowId window) const override;
    void SetPaintCallback(WindowId window, PaintCallback callback) override;
    void Update(WindowId window) override;
    void GetPointer(int& x, int& y) const override;
    unsigned GetButtons() const override;
    bool SetPointer(int x, int y) override;
    void SetMouseCapture(WindowId window, bool on) override;
    void SetCursor(WindowId window, int cursor) override;
    void SetKeyWindow(WindowId window) override;
    WindowId GetKeyWindow() const override;
    void SetActivationCallback(WindowId window, ActivationCallback callback) override;

    // ---- The window system core's block ------------------------------------------------------------------------
    /// The work area (GetScreenWorkArea) in points, y up from the bottom of the main screen.
    PointRect GetScreenVisibleFrame(int i) const override;
    /// Input, Resized, Moved, ScaleChanged, ViewDestroyed and Drop; the host destroying a view calls both its
    /// ViewDestroyed and the callback of SetViewDestroyedCallback.
    void SetWindowCallbacks(WindowId window, WindowCallbacks callbacks) override;
    void SetStandardCursor(WindowId window, int cursor) override;
    /// Needs Width × Height × 4 bytes of pixels; a smaller or empty image shows the arrow.
    void SetImageCursor(WindowId window, RgbaCursor const& cursor) override;
    /// Top-level windows only (see SetDropCallback): drops reach the Drop callback in points.
    void SetDropTarget(WindowId window, bool on) override;
    /// XSetInputFocus on the view (its keys come to us, not to the host's window, until the host takes it back).
    void FocusView(WindowId window) override;
    /// True while the connection holds.
    bool IsInteractive() const override;
    /// A GL surface of the process-wide context for the window (only when it exists and may draw for windows). The
    /// context is made on this server's EGL display when it is made after this back end opened (the GUI's start
    /// does): the window then has an EGL window surface of its own, and a swap shows it with no read-back (swap
    /// interval 0); an exposure makes the exposed area dirty, for the GUI to paint it again. A context made
    /// elsewhere (the surfaceless platform) gives an off-screen surface of the window's size instead: swapping reads
    /// it into the window's image and puts that on the screen, as a present of the whole window.
    void* GetGLSurface(WindowId window) override;
    void SwapGLSurface(WindowId window) override;
    /// X11 windows draw through the process-wide context.
    bool WantsGLContext() const override { return true; }
    /// Whether the window's GL surface is an EGL window surface of its own (not the off-screen one read back).
    bool HasOwnGLSurface(WindowId window) const noexcept;
    /// Hides the pointer on the screen (XFixes) or shows it again; false from IsPointerHidden when the server has
    /// no XFixes 4 and nothing happened.
    void SetPointerHidden(bool hidden) override;
    bool IsPointerHidden() const override;
    /// Grabs the pointer for the window (owner events: our own windows still get theirs), again after a mouse
    /// capture ends and once the window is mapped; the first press outside our windows ends the grab and tells the
    /// window it lost the key window. Hiding or destroying the window ends it too. Pop-ups nest: when the inner one
    /// ends, the grab goes back to the one that opened it.
    void SetPopupGrab(WindowId window, bool on) override;
    /// The window the pointer is grabbed for as a pop-up (the innermost; 0: none).
    WindowId GetPopupGrab() const noexcept { return m_popups.empty() ? 0 : m_popups.back(); }

    struct Connection;
    struct Window;

  private:
    explicit X11WindowBackend(std::unique_ptr<Connection> connection);
    Window* Find(WindowId window) const noexcept;
    Window* FindX(unsigned long xWindow) const noexcept;
    void MakeImage(Window& window);
    /// The back buffer's pixels: the image itself in the server's order, else the R, G, B, A copy (null: none).
    static std::uint8_t* BufferOf(Window& window) noexcept;
    /// Puts `area` of the window's image on the screen (through shared memory when the image is shared).
    void PutImage(Window& window, Rect const& area);
    bool MakeSharedImage(Window& window);
    void FreeImage(Window& window);
    void HandleEvent(void const* event);
    bool HandleClipboardEvent(void const* event);
    bool HandleDropEvent(void const* event);
    bool HandleInputEvent(void const* event);
    void EndDrop(bool accepted);
    bool GrabPointerFor(Window& window);
    void ForgetPopup(WindowId window);
    void ReadResourceDpi();
    /// Finds the settings manager (watching its window) and reads its Xft/DPI.
    void ReadSettingsDpi();
    /// Takes the scale the two sources give together; tells the windows when it changed.
    void UpdateDpiScale();
    void TellScaleChanged();
    /// The most of another client's resource text read for Xft.dpi.
    static constexpr long MaxResourceBytes = 1L << 20;
    void DropStaleClipboardTransfers();
    bool TakeClipboard(std::map<unsigned long, std::string> offers);
    ClipboardStatus ReadClipboard(unsigned long target, std::string& bytes, std::size_t maxBytes, unsigned long& type);

    std::unique_ptr<Connection> m_x;
    std::vector<std::unique_ptr<Window>> m_windows;
    WindowId m_nextId = 1;
    WindowId m_keyWindow = 0;
    bool m_highDpi = false;
    bool m_sharedMemory = true;
    bool m_serverOrder = true;
    std::vector<WindowId> m_popups;
  };

  // ---- Behind the window system: the X11 back end chosen when a display opens ---------------------------------
  /// Registers the maker ChooseWindowBackend asks: it opens $DISPLAY and keeps the back end it made (null when no
  /// display opens). The GUI's window system calls it before choosing. [main thread]
  void RegisterX11WindowBackend();
  /// The back end the registered maker made, null before (or after CloseRegisteredX11WindowBackend).
  X11WindowBackend* GetRegisteredX11WindowBackend() noexcept;
  /// Uninstalls the registered maker's back end (when it is the one in use) and closes it; the next choice may
  /// make another. [main thread]
  void CloseRegisteredX11WindowBackend();
} // namespace MPlatform
