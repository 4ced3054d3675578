#include "platform/windowsystem/MPlatformWindowBackend.h"

#include <algorithm>

namespace MPlatform
{
  struct HeadlessWindowBackend::Window
  {
    WindowState State;
    std::vector<std::uint8_t> Pixels;
    int Width = 0;
    int Height = 0;
    Rect Dirty;
    PaintCallback Paint;
    ActivationCallback Activation;
  };

  namespace
  {
    // A side beyond this makes no buffer: 32768 × 32768 pixels would be 4 GiB.
    constexpr long long MaxSide = 32768;

    int SideOf(int first, int last) noexcept
    {
      long long extent = static_cast<long long>(last) - first + 1;
      return extent <= 0 || extent > MaxSide ? 0 : static_cast<int>(extent);
    }

    Rect Intersect(Rect const& a, Rect const& b) noexcept
    {
      return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
              std::min(a.Bottom, b.Bottom)};
    }

    void SetFrameOf(HeadlessWindowBackend::Window& w, Rect const& frame)
    {
      w.State.Frame = frame;
      int width = SideOf(frame.Left, frame.Right);
      int height = SideOf(frame.Top, frame.Bottom);
      if (width == w.Width && height == w.Height)
        return;
      if (width == 0 || height == 0)
        width = height = 0;
      w.Width = width;
      w.Height = height;
      w.Pixels.assign(std::size_t(width) * std::size_t(height) * 4, 0);
      w.Dirty = width ? Rect{0, 0, width - 1, height - 1} : Rect{};
    }
  }

  HeadlessWindowBackend::HeadlessWindowBackend() : m_screens{Screen{Rect{0, 0, 1919, 1079}, 1.0}} {}

  HeadlessWindowBackend::~HeadlessWindowBackend() = default;

  void HeadlessWindowBackend::SetScreens(std::vector<Screen> screens, int mainScreen)
  {
    if (screens.empty())
      return;
    m_screens = std::move(screens);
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
    w->State.Id = m_nextId++;
    w->State.Embedded = embedded;
    w->State.Title = std::string(title);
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
    if (m_keyWindow == window)
      m_keyWindow = 0;
    for (auto const& w : m_windows)
      if (w->State.Owner == window)
        w->State.Owner = 0;
  }

  WindowState const* HeadlessWindowBackend::GetWindow(WindowId window) const
  {
    Window* w = Find(window);
    return w ? &w->State : nullptr;
  }

  void HeadlessWindowBackend::SetTitle(WindowId window, std::string_view title)
  {
    if (Window* w = Find(window))
      w->State.Title = std::string(title);
  }

  void HeadlessWindowBackend::SetFrame(WindowId window, Rect const& frame)
  {
    if (Window* w = Find(window))
      SetFrameOf(*w, frame);
  }

  void HeadlessWindowBackend::SetMaximized(WindowId window, bool maximized)
  {
    Window* w = Find(window);
    if (!w || w->State.Maximized == maximized)
      return;
    if (maximized)
    {
      // The screen that holds the window's centre; headless screens have no menu bar or dock to leave out.
      Rect const f = w->State.Frame;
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
    if (window != 0 && Find(window))
      ChangeKeyWindow(window);
  }

  void HeadlessWindowBackend::ChangeKeyWindow(WindowId window)
  {
    if (window == m_keyWindow || (window != 0 && !Find(window)))
      return;
    WindowId const old = m_keyWindow;
    m_keyWindow = window;
    // Copies: a callback may destroy its window (and with it the stored callback).
    if (Window* w = Find(old); w && w->Activation)
    {
      ActivationCallback callback = w->Activation;
      callback(old, false);
    }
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

  namespace
  {
    WindowBackend* Installed = nullptr;

    HeadlessWindowBackend& BuiltIn()
    {
      static HeadlessWindowBackend backend;
      return backend;
    }
  }

  WindowBackend& GetWindowBackend()
  {
    return Installed ? *Installed : BuiltIn();
  }

  WindowBackend* SetWindowBackend(WindowBackend* backend)
  {
    WindowBackend* previous = Installed ? Installed : &BuiltIn();
    Installed = backend;
    return previous;
  }
} // namespace MPlatform
