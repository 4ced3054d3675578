#pragma once

// The window back end under the GUI's one window-system core: screens, system windows and their back buffers, and
// the pointer, as bytes and plain records. The default back end is headless (HeadlessWindowBackend): windows and
// events are records, painting goes into each window's RGBA back buffer, and tests set the screens and the pointer.
// Rectangles are inclusive (a W × H area is (0, 0, W − 1, H − 1)); positions are screen pixels. [main thread]

#include "platform/windowsystem/MPlatformInputEvent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace MPlatform
{
  /// An inclusive rectangle; empty when Right < Left or Bottom < Top.
  struct Rect
  {
    int Left = 0;
    int Top = 0;
    int Right = -1;
    int Bottom = -1;
    bool IsEmpty() const noexcept { return Right < Left || Bottom < Top; }
    int Width() const noexcept { return IsEmpty() ? 0 : Right - Left + 1; }
    int Height() const noexcept { return IsEmpty() ? 0 : Bottom - Top + 1; }
    bool Contains(int x, int y) const noexcept { return x >= Left && x <= Right && y >= Top && y <= Bottom; }
    bool operator==(Rect const&) const noexcept = default;
  };

  /// A rectangle in points with the origin at the bottom-left of the main screen and y up; (X, Y) is its
  /// bottom-left corner.
  struct PointRect
  {
    double X = 0.0;
    double Y = 0.0;
    double W = 0.0;
    double H = 0.0;
    bool operator==(PointRect const&) const noexcept = default;
  };

  /// One screen: its frame in the virtual desktop and its pixels per point.
  struct Screen
  {
    Rect Frame;
    double BackingScale = 1.0;
  };

  /// A window's id; 0 names no window.
  using WindowId = std::uint64_t;

  // ---- The window system core's events, drops and cursors (see WindowBackend's second block) ----------------
  /// Files dropped on a view: UTF-8 paths in the order of the drop, and whether the drop carried data at all (a
  /// drop that carried none, or none the back end could read, fails). X and Y as in InputEvent.
  struct DropData
  {
    std::vector<std::string> Paths;
    bool HasData = true;
    double X = 0.0;
    double Y = 0.0;
    /// A source that promises files instead of naming them: called with the folder they go to (UTF-8), it writes
    /// them there and answers their names as the source chose them, in order. Empty for a drop of paths.
    std::function<std::vector<std::string>(std::string const& folder)> Promise{};
  };

  /// What a view tells the window system. Each may be empty; a back end calls them on the main thread and copies
  /// the callback first (it may destroy the window).
  struct WindowCallbacks
  {
    /// A pointer or key event; answers whether the GUI consumed it (an unconsumed key goes on to the host).
    std::function<int(WindowId window, InputEvent const& event)> Input;
    /// The window was moved or resized by the user or the system, or its backing scale changed.
    std::function<void(WindowId window)> Moved;
    std::function<void(WindowId window)> Resized;
    std::function<void(WindowId window)> ScaleChanged;
    /// Its host destroyed the view (its system parent went away); the window's id stays valid until destroyed.
    std::function<void(WindowId window)> ViewDestroyed;
    /// Files were dropped on a view registered with SetDropTarget.
    std::function<void(WindowId window, DropData const& drop)> Drop;
  };

  /// The standard cursors a back end shows; every other value shows the arrow.
  namespace StandardCursor
  {
    constexpr int Arrow = 0;
    constexpr int IBeam = 1;
    constexpr int Crosshair = 2;
    constexpr int PointingHand = 3;
    constexpr int ClosedHand = 4;
    constexpr int ResizeLeftRight = 5;
    constexpr int ResizeUpDown = 6;
  }

  /// A cursor image: Width × Height pixels of R, G, B, A (straight alpha), rows Width × 4 bytes apart, its hot spot
  /// in those pixels, and the pixels per point it was drawn for.
  struct RgbaCursor
  {
    std::vector<std::uint8_t> Pixels;
    int Width = 0;
    int Height = 0;
    int HotX = 0;
    int HotY = 0;
    double Density = 1.0;
  };

  /// What a back end keeps of a window.
  struct WindowState
  {
    WindowId Id = 0;
    /// A view for a host's parent view, without a frame of its own.
    bool Embedded = false;
    std::string Title;
    Rect Frame;
    bool Visible = false;
    WindowId Owner = 0;
    void* SystemParent = nullptr;
    /// The window keeps receiving the pointer's events while a button is held outside it.
    bool MouseCaptured = false;
    /// The cursor shown over the window: a cursor value, −1 for the system's default cursor.
    int Cursor = -1;
    /// Maximized (filling its screen's visible frame; Frame before it is in NormalFrame) or minimized.
    bool Maximized = false;
    bool Minimized = false;
    Rect NormalFrame;

    // The window system core's block (headless records them).
    /// The standard cursor shown (StandardCursor), −1 while an image cursor or none is shown.
    int ShownStandardCursor = -1;
    /// The image cursor shown (no pixels while a standard cursor or none is shown).
    RgbaCursor ShownImageCursor;
    bool DropTarget = false;
    /// The backing scale set by HeadlessWindowBackend::SetWindowScale; 0 follows the screen's.
    double Scale = 0.0;
  };

  /// A window's back buffer: Width × Height pixels of 4 bytes R, G, B, A, rows Stride bytes apart.
  struct BackBuffer
  {
    std::uint8_t* Pixels = nullptr;
    int Width = 0;
    int Height = 0;
    int Stride = 0;
    /// The bytes are B, G, R, A instead (the screen's own order: presenting copies them as they are).
    bool Bgra = false;
  };

  /// Paints `dirty` (window pixels) of a window into its back buffer; called synchronously by Update.
  using PaintCallback = std::function<void(WindowId window, Rect const& dirty)>;
  /// Told that the window became (true) or stopped being (false) the key window.
  using ActivationCallback = std::function<void(WindowId window, bool active)>;

  class WindowBackend
  {
  public:
    virtual ~WindowBackend() = default;

    virtual int GetScreenCount() const = 0;
    /// Screen `i`; the main screen for an index out of range.
    virtual Screen GetScreen(int i) const = 0;
    virtual int GetMainScreen() const = 0;
    /// The screen that contains the point, else the main screen.
    virtual int GetScreenAt(int x, int y) const = 0;

    /// A new window, hidden, with a back buffer of its frame's size. [allocates]
    virtual WindowId CreateWindow(bool embedded, std::string_view title, Rect const& frame) = 0;
    /// Removes the window and its buffer; windows it owned lose their owner. An unknown id does nothing.
    virtual void DestroyWindow(WindowId window) = 0;
    /// The window's state, or null for an unknown id.
    virtual WindowState const* GetWindow(WindowId window) const = 0;
    virtual void SetTitle(WindowId window, std::string_view title) = 0;
    /// Moves and sizes the window; a new size makes a new buffer (transparent black), all of it dirty.
    virtual void SetFrame(WindowId window, Rect const& frame) = 0;
    virtual void SetVisible(WindowId window, bool visible) = 0;
    virtual void SetOwner(WindowId window, WindowId owner) = 0;
    virtual void SetSystemParent(WindowId window, void* parent) = 0;

    /// The window's back buffer (empty for an unknown id).
    virtual BackBuffer GetBackBuffer(WindowId window) = 0;
    /// Adds a rectangle (window pixels, cut to the buffer) to the dirty region, kept as its bounding rectangle.
    virtual void Invalidate(WindowId window, Rect const& area) = 0;
    virtual Rect GetDirtyRect(WindowId window) const = 0;
    virtual void SetPaintCallback(WindowId window, PaintCallback callback) = 0;
    /// Paints the dirty region at once through the callback, then clears it; nothing when it is empty.
    virtual void Update(WindowId window) = 0;

    /// The pointer on the screen and the buttons and modifiers held (0x01 left, 0x02 middle, 0x04 right, 0x10
    /// command, 0x20 option, 0x40 shift).
    virtual void GetPointer(int& x, int& y) const = 0;
    virtual unsigned GetButtons() const = 0;
    /// Moves the pointer; false when the back end cannot.
    virtual bool SetPointer(int x, int y) = 0;

    /// Captures the pointer for the window (or releases it). An unknown id does nothing.
    virtual void SetMouseCapture(WindowId window, bool on) = 0;
    /// Shows a cursor value over the window; −1 the default cursor. An unknown id does nothing.
    virtual void SetCursor(WindowId window, int cursor) = 0;
    /// Brings the window to the front and makes it the key window: the old key window's callback hears false,
    /// then the new one's true. Nothing when it already is the key window or the id is unknown.
    virtual void SetKeyWindow(WindowId window) = 0;
    /// The key window, 0 for none.
    virtual WindowId GetKeyWindow() const = 0;
    virtual void SetActivationCallback(WindowId window, ActivationCallback callback) = 0;

    /// Maximizes the window to its screen's visible frame, remembering the frame it had, or gives that frame back.
    /// Nothing for an unknown id or when it already is in that state. The base has no such state.
    virtual void SetMaximized(WindowId, bool) {}
    /// Minimizes the window (or restores it). Nothing for an unknown id.
    virtual void SetMinimized(WindowId, bool) {}

    // ---- The window system core: points, events, presenting, pointer, cursors, loops and drops -------------------
    // Every operation of this block has a neutral default, so a back end builds before it implements them.

    /// Screen `i`'s frame and its usable area (without panels and docks), in points (see PointRect). The defaults
    /// read the pixel frame divided by the backing scale, flipped on the main screen's height.
    virtual PointRect GetScreenPointFrame(int i) const;
    virtual PointRect GetScreenVisibleFrame(int i) const { return GetScreenPointFrame(i); }
    /// The window's backing scale (pixels per point of its view): its screen's by default.
    virtual double GetWindowScale(WindowId window) const;

    /// Installs the window's event callbacks (replacing the earlier ones). An unknown id does nothing.
    virtual void SetWindowCallbacks(WindowId, WindowCallbacks) {}
    /// A Control-click with the left button counts as a right click (off on Linux, where Control is Command).
    virtual bool IsControlClickRightClick() const { return false; }

    /// Shows the rectangle `dirty` (window pixels) of the back buffer on the screen; the default does nothing.
    virtual void Present(WindowId, Rect const&) {}
    /// Copies what the window shows (the last presented pixels, R, G, B, A, rows width × 4 bytes) into `pixels`;
    /// false when the back end cannot.
    virtual bool Capture(WindowId, std::vector<std::uint8_t>&, int&, int&) { return false; }
    /// The window's GL surface (an EGLSurface of the process-wide context) of its buffer's size, made at the first
    /// call; null when the back end has none. Swap shows what was drawn into it.
    virtual void* GetGLSurface(WindowId) { return nullptr; }
    virtual void SwapGLSurface(WindowId) {}
    /// Whether the window system's start makes the process-wide GL context for this back end's windows (a back end
    /// with GL surfaces for them); the base has none.
    virtual bool WantsGLContext() const { return false; }

    /// Hides the pointer (or shows it again); nesting is not counted.
    virtual void SetPointerHidden(bool) {}
    virtual bool IsPointerHidden() const { return false; }
    /// Drops the pointer motion events queued so far (after a warp, so it does not come back as a move).
    virtual void DropQueuedMotion() {}

    /// Shows a standard cursor (StandardCursor) or an image over the window. An unknown id does nothing; a cursor
    /// without pixels shows the arrow.
    virtual void SetStandardCursor(WindowId, int) {}
    virtual void SetImageCursor(WindowId, RgbaCursor const&) {}

    /// Runs at most `maxEvents` pending events of the system (callbacks) and the due timers; answers how many
    /// events it ran. The default runs the due timers only.
    virtual int PumpEvents(int maxEvents);
    /// Waits for an event or the next timer deadline, at most `timeoutMs` ms; the default does not wait.
    virtual void WaitForEvents(int) {}

    /// Makes the window a target of file drops (or stops it being one). An unknown id does nothing.
    virtual void SetDropTarget(WindowId, bool) {}

    /// An embedded view takes the keyboard from its host's window (a click in it while embedded views may take the
    /// keyboard). Nothing for a window that is not an embedded view; the default does nothing.
    virtual void FocusView(WindowId) {}

    /// Whether a person drives the windows on a display: modal loops then wait for the display's events (up to the
    /// next timer) and end only when stopped, instead of ending when nothing is left to run. The default: false.
    virtual bool IsInteractive() const { return false; }

    /// While on, a click outside every window of ours reaches the top-level window as the loss of the key window
    /// (its activation callback hears false), so a pop-up that closes on deactivation sees it even where no
    /// window manager moves the focus. The default does nothing.
    virtual void SetPopupGrab(WindowId, bool) {}
  };

  /// Windows and events as records, painting into bitmaps: the back end of tests, CI and hosts without a display.
  class HeadlessWindowBackend final : public WindowBackend
  {
  public:
    /// One 1920 × 1080 screen at scale 1.
    HeadlessWindowBackend();
    ~HeadlessWindowBackend() override;

    /// Replaces the screens (at least one; an empty list keeps the default screen) and names the main one.
    void SetScreens(std::vector<Screen> screens, int mainScreen = 0);
    void SetButtons(unsigned buttons) noexcept { m_buttons = buttons; }
    /// Whether SetPointer may move the pointer (true at construction); a refused move answers false.
    void SetPointerWarpAllowed(bool allowed) noexcept { m_warpAllowed = allowed; }
    /// Moves of the pointer that SetPointer made.
    int GetPointerWarpCount() const noexcept { return m_warps; }
    /// Sets the pointer as the user moves it (tests keep it in step with the events they inject).
    void MovePointer(int x, int y) noexcept
    {
      m_pointerX = x;
      m_pointerY = y;
    }
    /// The key window changes as the user clicks another window (the callbacks hear it as from SetKeyWindow);
    /// 0 makes no window the key window.
    void ChangeKeyWindow(WindowId window);
    /// Every window's id, oldest first.
    std::vector<WindowId> GetWindowIds() const;

    // ---- The window system core's block: injected events, presented images, points ------------------------------
    /// Replaces the usable area of screen `i` (points; by default its whole frame).
    void SetScreenVisibleFrame(int i, PointRect const& visible);
    /// Hands an event to the window's Input callback at once; answers its result (0 without one).
    int InjectInput(WindowId window, InputEvent const& event);
    /// Queues an event for PumpEvents (the system's queue); Motion events are what DropQueuedMotion drops.
    void QueueInput(WindowId window, InputEvent const& event);
    std::size_t GetQueuedInputCount() const noexcept { return m_queue.size(); }
    int GetDroppedMotionCount() const noexcept { return m_droppedMotion; }
    /// A drop on the window (its Drop callback runs when it is a drop target); false when it is none.
    bool InjectDrop(WindowId window, DropData const& drop);
    /// The host destroys the view's parent: the ViewDestroyed callback runs and the system parent is cleared.
    void DestroyViewByHost(WindowId window);
    /// The user (or the window manager) gives the window a new frame: it is set and the Resized callback runs when
    /// the size changed, the Moved callback when the place did.
    void ChangeFrameByUser(WindowId window, Rect const& frame);
    /// The window's backing scale changes (0: back to its screen's); the ScaleChanged callback runs on a change.
    void SetWindowScale(WindowId window, double scale);
    /// The pixels last presented (R, G, B, A, the buffer's size; transparent black before any Present) and how
    /// many presents there were.
    BackBuffer GetPresentedImage(WindowId window);
    int GetPresentCount(WindowId window) const;
    Rect GetLastPresentedRect(WindowId window) const;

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
    void SetSystemParent(WindowId window, void* parent) override;
    BackBuffer GetBackBuffer(WindowId window) override;
    void Invalidate(WindowId window, Rect const& area) override;
    Rect GetDirtyRect(WindowId window) const override;
    void SetPaintCallback(WindowId window, PaintCallback callback) override;
    void Update(WindowId window) override;
    void GetPointer(int& x, int& y) const override;
    unsigned GetButtons() const override { return m_buttons; }
    bool SetPointer(int x, int y) override;
    void SetMouseCapture(WindowId window, bool on) override;
    void SetCursor(WindowId window, int cursor) override;
    void SetKeyWindow(WindowId window) override;
    WindowId GetKeyWindow() const override { return m_keyWindow; }
    void SetActivationCallback(WindowId window, ActivationCallback callback) override;
    void SetMaximized(WindowId window, bool maximized) override;
    void SetMinimized(WindowId window, bool minimized) override;

    // The window system core's block.
    PointRect GetScreenVisibleFrame(int i) const override;
    double GetWindowScale(WindowId window) const override;
    void SetWindowCallbacks(WindowId window, WindowCallbacks callbacks) override;
    void Present(WindowId window, Rect const& dirty) override;
    bool Capture(WindowId window, std::vector<std::uint8_t>& pixels, int& width, int& height) override;
    /// An off-screen pbuffer of the buffer's size (made again when the size changes), only when the process-wide
    /// context exists and windows may draw through it (GlContext::IsAllowedForWindows). Swapping reads it back
    /// into the presented image, as a present of the whole window.
    void* GetGLSurface(WindowId window) override;
    void SwapGLSurface(WindowId window) override;
    /// Only when VORNHELM_HEADLESS_GL is "1": headless programs and tests paint in software unless they ask.
    bool WantsGLContext() const override;
    /// Whether the window has been given a GL surface.
    bool HasGLSurface(WindowId window) const;
    void SetPointerHidden(bool hidden) override { m_pointerHidden = hidden; }
    bool IsPointerHidden() const override { return m_pointerHidden; }
    void DropQueuedMotion() override;
    void SetStandardCursor(WindowId window, int cursor) override;
    void SetImageCursor(WindowId window, RgbaCursor const& cursor) override;
    int PumpEvents(int maxEvents) override;
    void SetDropTarget(WindowId window, bool on) override;

    /// A window with its buffer (the back end's own record).
    struct Window;

  private:
    Window* Find(WindowId window) const noexcept;

    std::vector<Screen> m_screens;
    int m_main = 0;
    std::vector<std::unique_ptr<Window>> m_windows;
    WindowId m_nextId = 1;
    int m_pointerX = 0;
    int m_pointerY = 0;
    unsigned m_buttons = 0;
    bool m_warpAllowed = true;
    int m_warps = 0;
    WindowId m_keyWindow = 0;
    // The window system core's block.
    std::vector<PointRect> m_visible;
    struct QueuedInput
    {
      WindowId Window;
      InputEvent Event;
    };
    std::vector<QueuedInput> m_queue;
    int m_droppedMotion = 0;
    bool m_pointerHidden = false;
  };

  /// The back end the window system uses: a headless one until another is installed. [main thread]
  WindowBackend& GetWindowBackend();
  /// Installs a back end (null restores the built-in headless one); returns the previous one, not owned.
  WindowBackend* SetWindowBackend(WindowBackend* backend);

  // ---- Choosing the back end (the window system core's block) ----------------------------------------------------
  /// Makes the X11 back end when a display opens, else null (the back end stays the maker's to keep). The X11
  /// library registers it; an empty maker removes it.
  using WindowBackendMaker = std::function<WindowBackend*()>;
  void SetX11WindowBackendMaker(WindowBackendMaker maker);
  /// Chooses the back end once, unless one is installed (which stays): VORNHELM_WINDOW_SYSTEM "headless" forces
  /// the headless one and "x11" the X11 one (headless, with a message on standard error, when no display opens);
  /// unset, X11 when its maker gives one, else headless. Returns the back end in use. [main thread]
  WindowBackend& ChooseWindowBackend();
  /// Tests: the next ChooseWindowBackend chooses again.
  void ResetWindowBackendChoiceForTesting() noexcept;
} // namespace MPlatform
