#pragma once

// MPlatform::X11WindowBackend: the window back end over an X server (Xlib). Free windows are undecorated top-level
// windows placed where asked; embedded windows are views that live in a host's window (SetSystemParent with the
// host's XID) or, without one, in a hidden holder window. Painting goes into each window's RGBA back buffer as with
// the headless back end; Update paints the dirty region through the callback and puts it on the screen, and
// PumpEvents puts exposed areas back from the buffer.
//
// Faults of other clients must not end the host: one X error handler swallows the errors of our connection (and
// passes every other connection's on to the handler installed before it); requests that can fail on a host's XID
// are checked synchronously; a lost server marks the connection lost (the GUI stops using it) instead of ending
// the process.
//
// Threads: main thread only, as every back end.

#include "platform/windowsystem/MPlatformWindowBackend.h"

#include <cstdint>
#include <functional>
#include <memory>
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
    int PumpEvents(int maxEvents = 100);
    /// Waits until the connection has an event or `timeoutMs` ms passed.
    void WaitForEvents(int timeoutMs);
    /// Puts the rectangle `dirty` (window pixels) of the back buffer on the screen (MIT-SHM when the server
    /// offers it, else XPutImage).
    void Present(WindowId window, Rect const& dirty);
    /// Reads what the window shows from the server (XGetImage): R, G, B, A (A 255), rows width × 4 bytes. False for
    /// an unknown or unmapped window.
    bool Capture(WindowId window, std::vector<std::uint8_t>& pixels, int& width, int& height);
    /// The X window of a window (0 for an unknown id or a view its host destroyed).
    unsigned long GetXWindow(WindowId window) const noexcept;
    /// The hidden window that holds embedded views without a parent.
    unsigned long GetHolderWindow() const noexcept;
    /// Told when the host destroyed an embedded view's parent (the view went with it); the id stays valid.
    void SetViewDestroyedCallback(WindowId window, std::function<void(WindowId)> callback);
    /// The pixels per point Xft.dpi asks for (Xft.dpi / 96; 1 unless it is finite and positive).
    double GetResourceDpiScale() const;
    /// Whether screens report GetResourceDpiScale as their backing scale (off: 1).
    void SetHighDpiEnabled(bool enabled);
    /// Errors of our connection swallowed so far (a test reads them).
    int GetSwallowedErrorCount() const noexcept;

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

    struct Connection;
    struct Window;

  private:
    explicit X11WindowBackend(std::unique_ptr<Connection> connection);
    Window* Find(WindowId window) const noexcept;
    Window* FindX(unsigned long xWindow) const noexcept;
    void MakeImage(Window& window);
    void HandleEvent(void const* event);

    std::unique_ptr<Connection> m_x;
    std::vector<std::unique_ptr<Window>> m_windows;
    WindowId m_nextId = 1;
    WindowId m_keyWindow = 0;
    bool m_highDpi = false;
  };
} // namespace MPlatform
