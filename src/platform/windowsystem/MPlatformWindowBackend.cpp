/*
 * Keeps windows, screens, pointer and queued input as plain records, so the GUI's window code runs
 * without a display, and decides which back end the process uses. Callers name a window by id and
 * methods look it up through Find; most setters ignore an unknown id. Painting flows from
 * Invalidate through Update and the paint callback into a back buffer, and Present or
 * SwapGLSurface then fills a second, presented image that Capture reads. The Inject, Queue and
 * ChangeFrameByUser calls stand in for the system and run the window's callbacks. Callbacks may
 * destroy windows, so code looks a window up again after one.
 */
#include "platform/windowsystem/MPlatformWindowBackend.h"

#include "platform/clock/MPlatformClock.h"
#include "platform/opengl/MGlContext.h"
#include "platform/runloop/MPlatformRunLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace MPlatform
{
  // Pixels is what gets painted, Presented is what a screen would show; keeping them apart means
  // painting stays unseen until a present. Presented catches up with a new size only when it is
  // next used, so its own width and height are stored beside it.
  struct HeadlessWindowBackend::Window
  {
    WindowState State;
    std::vector<std::uint8_t> Pixels;
    // Width and Height are either both positive or both 0; the other methods test only Width to
    // learn whether a buffer exists.
    int Width = 0;
    int Height = 0;
    Rect Dirty;
    PaintCallback Paint;
    ActivationCallback Activation;
    // The window system core's block.
    WindowCallbacks Callbacks;
    std::vector<std::uint8_t> Presented;
    int PresentedWidth = 0;
    int PresentedHeight = 0;
    int PresentCount = 0;
    Rect LastPresented;
    // The GL surface: an off-screen pbuffer of the buffer's size.
    GlWindowSurface Gl;
  };

  namespace
  {
    // A side beyond this makes no buffer: 32768 × 32768 pixels would be 4 GiB.
    constexpr long long MaxSide = 32768;

    // Pixels covered by an inclusive range, or 0 when no buffer can be made: 0 to 1919 gives 1920,
    // 0 to -1 gives 0, and 0 to 32768 gives 32769, which is over the limit and so becomes 0. The
    // sum is done in long long because the difference of two ints can overflow an int.
    int SideOf(int first, int last) noexcept
    {
      long long extent = static_cast<long long>(last) - first + 1;
      return extent <= 0 || extent > MaxSide ? 0 : static_cast<int>(extent);
    }

    // Areas that don't meet come out as an empty rectangle, not an error: columns 0 to 9 and 20 to
    // 29 give Left 20 and Right 9. Callers must test IsEmpty before using the result.
    Rect Intersect(Rect const& a, Rect const& b) noexcept
    {
      return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
              std::min(a.Bottom, b.Bottom)};
    }

    // Shared by creation, moving and maximizing. The frame is stored as asked for even when it is
    // too large or empty to have a buffer, so State.Frame and the buffer's size can differ.
    void SetFrameOf(HeadlessWindowBackend::Window& w, Rect const& frame)
    {
      w.State.Frame = frame;
      int width = SideOf(frame.Left, frame.Right);
      int height = SideOf(frame.Top, frame.Bottom);
      // A pure move keeps the painted pixels and the dirty area.
      if (width == w.Width && height == w.Height)
        return;
      // One unusable side drops both, which keeps the rule that Width == 0 means no buffer.
      if (width == 0 || height == 0)
        width = height = 0;
      w.Width = width;
      w.Height = height;
      // This may move the storage, so a BackBuffer obtained before a resize must not be used after
      // it.
      w.Pixels.assign(std::size_t(width) * std::size_t(height) * 4, 0);
      w.Dirty = width ? Rect{0, 0, width - 1, height - 1} : Rect{};
    }
  }

  HeadlessWindowBackend::HeadlessWindowBackend() : m_screens{Screen{Rect{0, 0, 1919, 1079}, 1.0}} {}

  // Defaulted here and not in the header because destroying the unique_ptr elements needs the
  // complete Window type, which only this file defines.
  HeadlessWindowBackend::~HeadlessWindowBackend() = default;

  void HeadlessWindowBackend::SetScreens(std::vector<Screen> screens, int mainScreen)
  {
    // Keeps m_screens from ever being empty; GetScreen relies on that when it falls back to the
    // main screen.
    if (screens.empty())
      return;
    m_screens = std::move(screens);
    // Usable areas are stored by screen index, so those of the old screens would attach themselves
    // to the wrong new ones.
    m_visible.clear();
    m_main = mainScreen >= 0 && mainScreen < int(m_screens.size()) ? mainScreen : 0;
  }

  std::vector<WindowId> HeadlessWindowBackend::GetWindowIds() const
  {
    std::vector<WindowId> ids;
    for (auto const& w : m_windows)
      ids.push_back(w->State.Id);
    return ids;
  }

  int HeadlessWindowBackend::GetScreenCount() const { return int(m_screens.size()); }

  Screen HeadlessWindowBackend::GetScreen(int i) const
  {
    return i >= 0 && i < int(m_screens.size()) ? m_screens[std::size_t(i)] : m_screens[std::size_t(m_main)];
  }

  int HeadlessWindowBackend::GetMainScreen() const { return m_main; }

  int HeadlessWindowBackend::GetScreenAt(int x, int y) const
  {
    for (std::size_t i = 0; i < m_screens.size(); ++i)
      if (m_screens[i].Frame.Contains(x, y))
        return int(i);
    return m_main;
  }

  HeadlessWindowBackend::Window* HeadlessWindowBackend::Find(WindowId window) const noexcept
  {
    for (auto const& w : m_windows)
      if (w->State.Id == window)
        return w.get();
    return nullptr;
  }

  WindowId HeadlessWindowBackend::CreateWindow(bool embedded, std::string_view title, Rect const& frame)
  {
    auto w = std::make_unique<Window>();
    // Ids start at 1 and only count up, so 0 stays free for "no window" and the id of a destroyed
    // window does not come to name a newer one.
    w->State.Id = m_nextId++;
    w->State.Embedded = embedded;
    w->State.Title = std::string(title);
    // The new record is 0 × 0, so any usable frame counts as a size change here, which allocates
    // the buffer and marks all of it dirty.
    SetFrameOf(*w, frame);
    m_windows.push_back(std::move(w));
    return m_windows.back()->State.Id;
  }

  void HeadlessWindowBackend::DestroyWindow(WindowId window)
  {
    auto it = std::find_if(m_windows.begin(), m_windows.end(),
                           [window](auto const& w) { return w->State.Id == window; });
    if (it == m_windows.end())
      return;
    m_windows.erase(it);
    // The key window is cleared without running an activation callback, since the record that held
    // it is already gone.
    if (m_keyWindow == window)
      m_keyWindow = 0;
    for (auto const& w : m_windows)
      if (w->State.Owner == window)
        w->State.Owner = 0;
  }

  WindowState const* HeadlessWindowBackend::GetWindow(WindowId window) const
  {
    Window* w = Find(window);
    // Points into the live record: later setters show through it, and it dangles once the window
    // is destroyed.
    return w ? &w->State : nullptr;
  }

  void HeadlessWindowBackend::SetTitle(WindowId window, std::string_view title)
  {
    if (Window* w = Find(window))
      w->State.Title = std::string(title);
  }

  void HeadlessWindowBackend::SetFrame(WindowId window, Rect const& frame)
  {
    Window* w = Find(window);
    if (!w)
      return;
    // Must be read before the frame changes. If SetWindowScale gave the window a scale of its own,
    // both readings are that scale and no callback runs.
    double const oldScale = GetWindowScale(window);
    SetFrameOf(*w, frame);
    // A move onto a screen of another backing scale changes the window's scale.
    if (GetWindowScale(window) != oldScale)
      if (auto callback = w->Callbacks.ScaleChanged)
        callback(window);
  }

  void HeadlessWindowBackend::SetMaximized(WindowId window, bool maximized)
  {
    Window* w = Find(window);
    // Also protects NormalFrame: maximizing twice would otherwise save the maximized frame as the
    // one to go back to.
    if (!w || w->State.Maximized == maximized)
      return;
    if (maximized)
    {
      // The screen that holds the window's centre; headless screens have no menu bar or dock to leave out.
      Rect const f = w->State.Frame;
      // Frame (100, 100, 899, 699) is 800 × 600, so the point looked up is (500, 400). A centre on
      // no screen selects the main one.
      Screen const screen = GetScreen(GetScreenAt(f.Left + f.Width() / 2, f.Top + f.Height() / 2));
      w->State.NormalFrame = f;
      w->State.Maximized = true;
      SetFrameOf(*w, screen.Frame);
    }
    else
    {
      w->State.Maximized = false;
      SetFrameOf(*w, w->State.NormalFrame);
    }
  }

  void HeadlessWindowBackend::SetMinimized(WindowId window, bool minimized)
  {
    if (Window* w = Find(window))
      w->State.Minimized = minimized;
  }

  void HeadlessWindowBackend::SetVisible(WindowId window, bool visible)
  {
    if (Window* w = Find(window))
      w->State.Visible = visible;
  }

  void HeadlessWindowBackend::SetOwner(WindowId window, WindowId owner)
  {
    // An unknown owner, or the window itself, is recorded as no owner.
    if (Window* w = Find(window))
      w->State.Owner = owner != window && Find(owner) ? owner : 0;
  }

  void HeadlessWindowBackend::SetSystemParent(WindowId window, void* parent)
  {
    if (Window* w = Find(window))
      w->State.SystemParent = parent;
  }

  BackBuffer HeadlessWindowBackend::GetBackBuffer(WindowId window)
  {
    Window* w = Find(window);
    if (!w || w->Width == 0)
      return {};
    return {w->Pixels.data(), w->Width, w->Height, w->Width * 4};
  }

  void HeadlessWindowBackend::Invalidate(WindowId window, Rect const& area)
  {
    Window* w = Find(window);
    if (!w || w->Width == 0)
      return;
    Rect cut = Intersect(area, Rect{0, 0, w->Width - 1, w->Height - 1});
    if (cut.IsEmpty())
      return;
    Rect& d = w->Dirty;
    // The union can cover clean pixels: (0, 0, 9, 9) and (50, 50, 59, 59) become (0, 0, 59, 59).
    // An empty area is replaced, not merged, because its -1 edges are no real bounds.
    d = d.IsEmpty() ? cut
                    : Rect{std::min(d.Left, cut.Left), std::min(d.Top, cut.Top), std::max(d.Right, cut.Right),
                           std::max(d.Bottom, cut.Bottom)};
  }

  Rect HeadlessWindowBackend::GetDirtyRect(WindowId window) const
  {
    Window* w = Find(window);
    return w ? w->Dirty : Rect{};
  }

  void HeadlessWindowBackend::SetPaintCallback(WindowId window, PaintCallback callback)
  {
    if (Window* w = Find(window))
      w->Paint = std::move(callback);
  }

  void HeadlessWindowBackend::Update(WindowId window)
  {
    Window* w = Find(window);
    if (!w || w->Dirty.IsEmpty())
      return;
    Rect dirty = w->Dirty;
    // Cleared before painting, so that an Invalidate made by the paint callback survives for the
    // next Update. It is cleared even when no callback is set.
    w->Dirty = Rect{};
    // A copy: the callback may destroy the window or replace its callback.
    PaintCallback paint = w->Paint;
    if (paint)
      paint(window, dirty);
  }

  void HeadlessWindowBackend::GetPointer(int& x, int& y) const
  {
    x = m_pointerX;
    y = m_pointerY;
  }

  bool HeadlessWindowBackend::SetPointer(int x, int y)
  {
    // A refused move leaves both the position and the warp count as they were.
    if (!m_warpAllowed)
      return false;
    m_pointerX = x;
    m_pointerY = y;
    ++m_warps;
    return true;
  }

  void HeadlessWindowBackend::SetMouseCapture(WindowId window, bool on)
  {
    if (Window* w = Find(window))
      w->State.MouseCaptured = on;
  }

  void HeadlessWindowBackend::SetCursor(WindowId window, int cursor)
  {
    if (Window* w = Find(window))
      w->State.Cursor = cursor;
  }

  void HeadlessWindowBackend::SetKeyWindow(WindowId window)
  {
    // Unlike ChangeKeyWindow, this can't be used to leave no key window: 0 is ignored.
    if (window != 0 && Find(window))
      ChangeKeyWindow(window);
  }

  void HeadlessWindowBackend::ChangeKeyWindow(WindowId window)
  {
    if (window == m_keyWindow || (window != 0 && !Find(window)))
      return;
    WindowId const old = m_keyWindow;
    // Set before either callback runs, so GetKeyWindow already answers the new window inside them.
    m_keyWindow = window;
    // Copies: a callback may destroy its window (and with it the stored callback).
    if (Window* w = Find(old); w && w->Activation)
    {
      ActivationCallback callback = w->Activation;
      callback(old, false);
    }
    // The first callback may have destroyed this window or moved the key status on; in both cases
    // it must not be told it became active. Looking it up afresh also avoids a stale pointer.
    if (Window* w = Find(window); w && w->Activation && m_keyWindow == window)
    {
      ActivationCallback callback = w->Activation;
      callback(window, true);
    }
  }

  void HeadlessWindowBackend::SetActivationCallback(WindowId window, ActivationCallback callback)
  {
    if (Window* w = Find(window))
      w->Activation = std::move(callback);
  }

  // ---- The window system core's block ------------------------------------------------------------------------

  namespace
  {
    // Zero, negative, infinite and NaN scales count as 1, so the divisions below always have a
    // usable divisor.
    double UsableScale(double scale) noexcept { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }
  }

  // Example: the main screen is 1920 × 1080 at scale 1, and a 2560 × 1440 screen at scale 2 has
  // its top left at pixel (1920, 0). Its height is 720 points and the main bottom is 1080, so Y is
  // 1080 - 0 - 720 = 360, and the result is (1920, 360, 1280, 720).
  PointRect WindowBackend::GetScreenPointFrame(int i) const
  {
    Screen const screen = GetScreen(i);
    Screen const main = GetScreen(GetMainScreen());
    double const scale = UsableScale(screen.BackingScale);
    double const mainScale = UsableScale(main.BackingScale);
    // Pixels y down from the main screen's top to points y up from its bottom: places in the desktop by the main
    // screen's scale, extents by the screen's own.
    double const mainTop = static_cast<double>(main.Frame.Top) / mainScale;
    double const mainBottom = mainTop + main.Frame.Height() / mainScale;
    double const top = static_cast<double>(screen.Frame.Top) / mainScale;
    double const height = screen.Frame.Height() / scale;
    return {static_cast<double>(screen.Frame.Left) / mainScale, mainBottom - top - height,
            screen.Frame.Width() / scale, height};
  }

  double WindowBackend::GetWindowScale(WindowId window) const
  {
    WindowState const* state = GetWindow(window);
    if (!state)
      return UsableScale(GetScreen(GetMainScreen()).BackingScale);
    // The sum is widened first because two large int edges can overflow; their mean fits an int
    // again.
    long long const cx = (static_cast<long long>(state->Frame.Left) + state->Frame.Right) / 2;
    long long const cy = (static_cast<long long>(state->Frame.Top) + state->Frame.Bottom) / 2;
    return UsableScale(GetScreen(GetScreenAt(int(cx), int(cy))).BackingScale);
  }

  int WindowBackend::PumpEvents(int)
  {
    RunDueTimers(GetAbsoluteTime());
    return 0;
  }

  void HeadlessWindowBackend::SetScreenVisibleFrame(int i, PointRect const& visible)
  {
    if (i < 0 || i >= int(m_screens.size()))
      return;
    // The list is created on first use, and the other screens get the negative width that
    // GetScreenVisibleFrame reads as "not set".
    if (m_visible.size() < m_screens.size())
      m_visible.resize(m_screens.size(), PointRect{0, 0, -1, -1});
    m_visible[std::size_t(i)] = visible;
  }

  PointRect HeadlessWindowBackend::GetScreenVisibleFrame(int i) const
  {
    int const index = i >= 0 && i < int(m_screens.size()) ? i : m_main;
    // A negative width marks a screen whose usable area was never set.
    if (std::size_t(index) < m_visible.size() && m_visible[std::size_t(index)].W >= 0)
      return m_visible[std::size_t(index)];
    return GetScreenPointFrame(index);
  }

  double HeadlessWindowBackend::GetWindowScale(WindowId window) const
  {
    Window* w = Find(window);
    // The window's own scale wins over its screen's; exactly 0 means it has none.
    if (w && w->State.Scale != 0.0)
      return UsableScale(w->State.Scale);
    return WindowBackend::GetWindowScale(window);
  }

  void HeadlessWindowBackend::SetWindowCallbacks(WindowId window, WindowCallbacks callbacks)
  {
    if (Window* w = Find(window))
      w->Callbacks = std::move(callbacks);
  }

  int HeadlessWindowBackend::InjectInput(WindowId window, InputEvent const& event)
  {
    Window* w = Find(window);
    if (!w || !w->Callbacks.Input)
      return 0;
    auto input = w->Callbacks.Input;
    return input(window, event);
  }

  void HeadlessWindowBackend::QueueInput(WindowId window, InputEvent const& event)
  {
    m_queue.push_back(QueuedInput{window, event});
  }

  void HeadlessWindowBackend::DropQueuedMotion()
  {
    auto const motion = [](QueuedInput const& q) { return q.Event.Kind == InputKind::Motion; };
    auto const count = std::count_if(m_queue.begin(), m_queue.end(), motion);
    // Counted before the erase, while the motion events are still in the queue. Other events keep
    // their order.
    m_droppedMotion += int(count);
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(), motion), m_queue.end());
  }

  int HeadlessWindowBackend::PumpEvents(int maxEvents)
  {
    int ran = 0;
    while (ran < maxEvents && !m_queue.empty())
    {
      // Copied and removed before it is handled, because the handler may call QueueInput or
      // DropQueuedMotion and change the queue. Events it queues can still run in this same call,
      // up to maxEvents.
      QueuedInput const next = m_queue.front();
      m_queue.erase(m_queue.begin());
      // An event whose window is gone does nothing but still counts as run.
      InjectInput(next.Window, next.Event);
      ++ran;
    }
    RunDueTimers(GetAbsoluteTime());
    return ran;
  }

  bool HeadlessWindowBackend::InjectDrop(WindowId window, DropData const& drop)
  {
    Window* w = Find(window);
    if (!w || !w->State.DropTarget || !w->Callbacks.Drop)
      return false;
    auto callback = w->Callbacks.Drop;
    callback(window, drop);
    // Reports that the callback ran, not whether it accepted the drop.
    return true;
  }

  void HeadlessWindowBackend::DestroyViewByHost(WindowId window)
  {
    Window* w = Find(window);
    if (!w)
      return;
    // The state changes before the callback, which therefore already sees a hidden window without
    // a parent. The record itself stays until DestroyWindow.
    w->State.SystemParent = nullptr;
    w->State.Visible = false;
    if (auto callback = w->Callbacks.ViewDestroyed)
      callback(window);
  }

  void HeadlessWindowBackend::ChangeFrameByUser(WindowId window, Rect const& frame)
  {
    Window* w = Find(window);
    if (!w)
      return;
    Rect const old = w->State.Frame;
    // May run ScaleChanged first, so the order is ScaleChanged, Resized, Moved, with a new lookup
    // after each step that could destroy the window.
    SetFrame(window, frame);
    w = Find(window);
    if (!w)
      return;
    // From (0, 0, 99, 99), a change to (10, 0, 109, 99) only moves and (0, 0, 199, 99) only
    // resizes, while dragging the left edge to (-50, 0, 99, 99) does both.
    if (old.Width() != frame.Width() || old.Height() != frame.Height())
      if (auto callback = w->Callbacks.Resized)
        callback(window);
    w = Find(window);
    if (w && (old.Left != frame.Left || old.Top != frame.Top))
      if (auto callback = w->Callbacks.Moved)
        callback(window);
  }

  void HeadlessWindowBackend::SetWindowScale(WindowId window, double scale)
  {
    Window* w = Find(window);
    if (!w)
      return;
    double const old = GetWindowScale(window);
    w->State.Scale = scale;
    // Effective scales are compared: setting 1.0 on a window that already follows a screen of
    // scale 1 runs no callback. The frame and buffer are not resized.
    if (GetWindowScale(window) != old)
      if (auto callback = w->Callbacks.ScaleChanged)
        callback(window);
  }

  void HeadlessWindowBackend::Present(WindowId window, Rect const& dirty)
  {
    Window* w = Find(window);
    if (!w)
      return;
    // After a resize the old image is discarded, so pixels outside the presented rectangle are
    // transparent black until they are presented too. Both buffers now have the same size, which
    // the row copy below needs.
    if (w->PresentedWidth != w->Width || w->PresentedHeight != w->Height)
    {
      w->Presented.assign(w->Pixels.size(), 0);
      w->PresentedWidth = w->Width;
      w->PresentedHeight = w->Height;
    }
    // Counts every call for a known window, even one that copies nothing; LastPresented is then
    // empty.
    ++w->PresentCount;
    w->LastPresented = Rect{};
    if (w->Width == 0)
      return;
    Rect const cut = Intersect(dirty, Rect{0, 0, w->Width - 1, w->Height - 1});
    if (cut.IsEmpty())
      return;
    w->LastPresented = cut;
    std::size_t const stride = std::size_t(w->Width) * 4;
    for (int y = cut.Top; y <= cut.Bottom; ++y)
    {
      // With a width of 100 and a cut of (10, 5, 19, 6), the stride is 400, row 5 starts at byte
      // 2040 and 40 bytes are copied per row.
      std::size_t const at = std::size_t(y) * stride + std::size_t(cut.Left) * 4;
      std::memcpy(w->Presented.data() + at, w->Pixels.data() + at, std::size_t(cut.Width()) * 4);
    }
  }

  bool HeadlessWindowBackend::Capture(WindowId window, std::vector<std::uint8_t>& pixels, int& width, int& height)
  {
    BackBuffer const image = GetPresentedImage(window);
    // Without a buffer the output arguments are left untouched.
    if (!image.Pixels)
      return false;
    pixels.assign(image.Pixels, image.Pixels + std::size_t(image.Stride) * std::size_t(image.Height));
    width = image.Width;
    height = image.Height;
    return true;
  }

  void* HeadlessWindowBackend::GetGLSurface(WindowId window)
  {
    Window* w = Find(window);
    if (!w || w->Width == 0)
      return nullptr;
    return w->Gl.Get(w->Width, w->Height);
  }

  void HeadlessWindowBackend::SwapGLSurface(WindowId window)
  {
    // Showing a pbuffer is reading it back: the presented image is then what a screen would show.
    Window* w = Find(window);
    GlPbuffer* surface = w ? w->Gl.Current(w->Width, w->Height) : nullptr;
    if (!surface)
      return;
    GlContext& context = surface->Context();
    // Called for its side effect: it gives Presented the current size, so the read-back below has
    // room for the whole image.
    GetPresentedImage(window);
    GlCurrent current(context, surface);
    // A failed switch to the context is not counted as a present.
    if (!current.IsCurrent())
      return;
    ReadPixelsTopDown(context.Api(), w->Width, w->Height, w->Presented.data());
    ++w->PresentCount;
    w->LastPresented = Rect{0, 0, w->Width - 1, w->Height - 1};
  }

  bool HeadlessWindowBackend::WantsGLContext() const
  {
    char const* wanted = std::getenv("VORNHELM_HEADLESS_GL");
    return wanted && std::strcmp(wanted, "1") == 0;
  }

  bool HeadlessWindowBackend::HasGLSurface(WindowId window) const
  {
    Window* w = Find(window);
    return w && w->Gl.Exists();
  }

  BackBuffer HeadlessWindowBackend::GetPresentedImage(WindowId window)
  {
    Window* w = Find(window);
    if (!w || w->Width == 0)
      return {};
    if (w->PresentedWidth != w->Width || w->PresentedHeight != w->Height)
    {
      // Reading the image after a resize, before any new present, yields transparent black and not
      // the old picture.
      w->Presented.assign(w->Pixels.size(), 0);
      w->PresentedWidth = w->Width;
      w->PresentedHeight = w->Height;
    }
    return {w->Presented.data(), w->Width, w->Height, w->Width * 4};
  }

  int HeadlessWindowBackend::GetPresentCount(WindowId window) const
  {
    Window* w = Find(window);
    return w ? w->PresentCount : 0;
  }

  Rect HeadlessWindowBackend::GetLastPresentedRect(WindowId window) const
  {
    Window* w = Find(window);
    return w ? w->LastPresented : Rect{};
  }

  void HeadlessWindowBackend::SetStandardCursor(WindowId window, int cursor)
  {
    if (Window* w = Find(window))
    {
      w->State.ShownStandardCursor = cursor;
      // At most one kind of cursor is recorded as shown: setting a standard one drops the image,
      // and SetImageCursor sets the standard one to -1.
      w->State.ShownImageCursor = RgbaCursor{};
    }
  }

  void HeadlessWindowBackend::SetImageCursor(WindowId window, RgbaCursor const& cursor)
  {
    Window* w = Find(window);
    if (!w)
      return;
    if (cursor.Pixels.empty())
    {
      SetStandardCursor(window, StandardCursor::Arrow);
      return;
    }
    w->State.ShownImageCursor = cursor;
    w->State.ShownStandardCursor = -1;
  }

  void HeadlessWindowBackend::SetDropTarget(WindowId window, bool on)
  {
    if (Window* w = Find(window))
      w->State.DropTarget = on;
  }

  namespace
  {
    WindowBackend* Installed = nullptr;

    HeadlessWindowBackend& BuiltIn()
    {
      // Built on first use and kept for the rest of the program, so references to it stay valid
      // while another back end is installed.
      static HeadlessWindowBackend backend;
      return backend;
    }
  }

  namespace
  {
    WindowBackendMaker X11Maker;
    bool Chosen = false;
  }

  void SetX11WindowBackendMaker(WindowBackendMaker maker) { X11Maker = std::move(maker); }

  // Clears only the flag. A back end that is still installed keeps ending the choice early, so
  // call SetWindowBackend(nullptr) as well to choose anew.
  void ResetWindowBackendChoiceForTesting() noexcept { Chosen = false; }

  WindowBackend& ChooseWindowBackend()
  {
    if (Installed || Chosen)
      return GetWindowBackend();
    // Set before the outcome is known, so a headless result is final too: a maker registered later
    // is not asked.
    Chosen = true;
    char const* forced = std::getenv("VORNHELM_WINDOW_SYSTEM");
    std::string const choice = forced ? forced : "";
    if (choice == "headless")
      return GetWindowBackend();
    // An unknown name is only reported; the choice goes on as if the variable were unset.
    if (choice != "" && choice != "x11")
      std::fprintf(stderr, "VORNHELM_WINDOW_SYSTEM: unknown window system \"%s\"; choosing by the display\n",
                   choice.c_str());
    WindowBackend* x11 = X11Maker ? X11Maker() : nullptr;
    if (x11)
      Installed = x11;
    else if (choice == "x11")
      std::fprintf(stderr, "VORNHELM_WINDOW_SYSTEM=x11: no X11 display opened; the headless window system runs\n");
    return GetWindowBackend();
  }

  WindowBackend& GetWindowBackend()
  {
    return Installed ? *Installed : BuiltIn();
  }

  WindowBackend* SetWindowBackend(WindowBackend* backend)
  {
    // Never null: with nothing installed it is the built-in one. Passing that pointer back
    // installs it explicitly, and ChooseWindowBackend then treats the choice as made; null does
    // not.
    WindowBackend* previous = Installed ? Installed : &BuiltIn();
    Installed = backend;
    return previous;
  }
} // namespace MPlatform
