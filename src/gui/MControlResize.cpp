// Moving windows by their background or caption and resizing them by their borders, without the platform's frame:
// the border zones, the pending position and size within the minimal and maximal sizes, and live or rubber-band
// application.

#include "gui/MControl.h"

#include "gui/MSystemEventParams.h"
#include "gui/controls/MStyle.h"
#include "gui/windowsystem/MWindowSystem.h"

#include <algorithm>

MVector2DT<int> MControlResizeAdd;

namespace
{
  bool Maximized(MControl& window)
  {
    MWindowSystem* system = MControl::GetWindowSystem();
    return window.HasSystemWindow() && system && system->IsMaximized(window);
  }

  bool LiveResizing()
  {
    MWindowSystem* system = MControl::GetWindowSystem();
    return system && (system->GetCapabilities() & 2) != 0;
  }
} // namespace

bool MControl::IsResizable(char both) const noexcept
{
  if (IsCollapsed())
    return false;
  bool const x = GetFlag2(Flag2::ResizableX), y = GetFlag2(Flag2::ResizableY);
  return both ? x && y : x || y;
}

int MControl::IsResizePoint(MVector2DT<int> const& position)
{
  if (IsCollapsed() || !(GetFlag2(Flag2::ResizableX) || GetFlag2(Flag2::ResizableY)) || Maximized(*this))
    return 0;
  MVector2DT<int> const e = GetEffectiveSize();
  // 64 bits: a position from the platform may lie anywhere.
  long long const x = position.x, y = position.y;
  long long const dx = std::min<long long>(x, e.x - x), dy = std::min<long long>(y, e.y - y);
  MStyle* style = GetMainStyle();
  long long b = style ? style->ConvertStandardX(GetCurrentResizingBorderSize()) : GetCurrentResizingBorderSize();
  // Only a corner takes the whole width; a straight edge a quarter of it.
  if (b < dx || b < dy)
    b /= 4;
  bool const embedded = GetFlag2(Flag2::HasSystemParent);
  int sides = 0;
  if (GetFlag2(Flag2::ResizableX))
  {
    if (x > e.x - b)
      sides |= 2;
    else if (x < b && !embedded)
      sides |= 1;
  }
  if (GetFlag2(Flag2::ResizableY))
  {
    if (y > e.y - b)
      sides |= 8;
    else if (y < b && !embedded)
      sides |= 4;
  }
  if (sides != 0 && ControlAtPos(position, 1))
    return 0;
  return sides;
}

void MControl::StartResize(MVector2DT<int> position, int sides)
{
  ReleaseCapture();
  if (m_hoveredChild)
  {
    MControl* hovered = m_hoveredChild;
    m_hoveredChild = nullptr;
    hovered->LetMouseLeave();
  }
  MVector2DT<int> const e = GetEffectiveSize();
  MControlResizeAdd = MVector2DT<int>((sides & 3) ? e.x - position.x : 0, (sides & 12) ? e.y - position.y : 0);
  if (Maximized(*this))
    return;
  MWindowSystem* system = GetWindowSystem();
  if (HasSystemWindow() && system)
  {
    MRectT<int> const frame = system->GetPositionAndSize(*this);
    m_position = MVector2DT<int>(frame.left, frame.top);
  }
  m_resizeSides = static_cast<unsigned char>(sides & 15);
  ActualiseResizingPos(position);
  if (!LiveResizing() && HasSystemWindow() && system)
  {
    m_pendingSize = ModifyResize(m_pendingSize);
    system->DrawResizeRect(*this, m_pendingPosition.x, m_pendingPosition.y, m_pendingSize.x, m_pendingSize.y, true);
  }
  SetFlag2(Flag2::TrackingPaused, true);
  SetCapture();
}

void MControl::ActualiseResizingPos(MVector2DT<int> pointer)
{
  MVector2DT<int> const e = GetEffectiveSize();
  MVector2DT<int> const minimal = m_minimalSize;
  m_pendingPosition = m_position;
  // 64-bit sums: a hostile pointer position or grab distance cannot overflow.
  long long w = e.x, h = e.y;
  if (m_resizeSides & 1)
  {
    long long px = static_cast<long long>(m_position.x) + pointer.x;
    w = static_cast<long long>(e.x) - pointer.x;
    if (w < minimal.x)
    {
      px = static_cast<long long>(m_position.x) + e.x - minimal.x;
      w = minimal.x;
    }
    m_pendingPosition.x = int(std::clamp<long long>(px, -2147483647LL, 2147483647LL));
  }
  else if (m_resizeSides & 2)
    w = static_cast<long long>(pointer.x) + MControlResizeAdd.x;
  if (m_resizeSides & 4)
  {
    long long py = static_cast<long long>(m_position.y) + pointer.y;
    h = static_cast<long long>(e.y) - pointer.y;
    if (h < minimal.y)
    {
      py = static_cast<long long>(m_position.y) + e.y - minimal.y;
      h = minimal.y;
    }
    m_pendingPosition.y = int(std::clamp<long long>(py, -2147483647LL, 2147483647LL));
  }
  else if (m_resizeSides & 8)
    h = static_cast<long long>(pointer.y) + MControlResizeAdd.y;
  w = std::max<long long>(std::min<long long>(w, GetFlag2(Flag2::ResizableX) ? MaximalSize.x : minimal.x), minimal.x);
  h = std::max<long long>(std::min<long long>(h, GetFlag2(Flag2::ResizableY) ? MaximalSize.y : minimal.y), minimal.y);
  m_pendingSize = MVector2DT<int>(int(w), int(h));
}

void MControl::StartMove(MVector2DT<int> position)
{
  if (Maximized(*this))
    return;
  MWindowSystem* system = GetWindowSystem();
  if (HasSystemWindow() && system)
  {
    MRectT<int> const frame = system->GetPositionAndSize(*this);
    m_position = MVector2DT<int>(frame.left, frame.top);
    if (system->StartWindowMoving(*this))
      return;
  }
  m_pendingPosition = position;
  SetFlag2(Flag2::TrackingPaused, true);
  SetFlag2(MoveFlag2::Moving, true);
  SetCapture();
}

namespace
{
  /// Applies the pending size: an embedded window changes its size only.
  void ApplyPending(MControl& window, MVector2DT<int> position, MVector2DT<int> size)
  {
    if (window.GetFlag2(MControl::Flag2::HasSystemParent))
    {
      window.SetSize(size);
      return;
    }
    window.SetPosition(position);
    window.AcceptResize(size);
    window.UpdateSystemWindowPositionAndSize();
  }
} // namespace

bool MControl::ProcessMouseMoveForResizeMove(MVector2DT<int> position)
{
  MWindowSystem* system = GetWindowSystem();
  bool const withSystem = HasSystemWindow() && system;
  if (GetFlag2(MoveFlag2::Moving))
  {
    MVector2DT<int> const screen = withSystem ? system->GetMouseCursorPos() : MVector2DT<int>();
    MVector2DT<int> const now(screen.x - m_pendingPosition.x, screen.y - m_pendingPosition.y);
    if (withSystem)
      system->SetPosition(*this, now);
    return true;
  }
  if (m_resizeSides == 0)
    return false;
  if (LiveResizing())
  {
    ActualiseResizingPos(position);
    m_pendingSize = ModifyResize(m_pendingSize);
    ApplyPending(*this, m_pendingPosition, m_pendingSize);
    return true;
  }
  if (withSystem)
  {
    m_pendingSize = ModifyResize(m_pendingSize);
    system->DrawResizeRect(*this, m_pendingPosition.x, m_pendingPosition.y, m_pendingSize.x, m_pendingSize.y, false);
  }
  ActualiseResizingPos(position);
  if (withSystem)
  {
    m_pendingSize = ModifyResize(m_pendingSize);
    system->DrawResizeRect(*this, m_pendingPosition.x, m_pendingPosition.y, m_pendingSize.x, m_pendingSize.y, true);
  }
  return true;
}

bool MControl::FinishResizeMove(MVector2DT<int> position)
{
  MWindowSystem* system = GetWindowSystem();
  bool const withSystem = HasSystemWindow() && system;
  bool const moving = GetFlag2(MoveFlag2::Moving);
  if (moving)
  {
    SetFlag2(Flag2::TrackingPaused, false);
    SetFlag2(MoveFlag2::Moving, false);
    ReleaseCapture();
    if (m_resizeSides == 0)
      return true;
  }
  if (m_resizeSides == 0)
    return false;
  if (!LiveResizing() && withSystem)
    system->DrawResizeRect(*this, m_pendingPosition.x, m_pendingPosition.y, m_pendingSize.x, m_pendingSize.y, false);
  ActualiseResizingPos(position);
  m_pendingSize = ModifyResize(m_pendingSize);
  ApplyPending(*this, m_pendingPosition, m_pendingSize);
  Invalidate();
  if (GetFlag(Flag::WindowInitialized) && HasSystemWindow() && system)
  {
    PerformInvalidate();
    system->Update(*this);
  }
  m_resizeSides = 0;
  SetFlag2(Flag2::TrackingPaused, false);
  ReleaseCapture();
  return true;
}

void MControl::AcceptResize(MVector2DT<int> size)
{
  if (size.x < 1 || size.y < 1)
    m_size = m_minimalSize;
  else
  {
    if (size == m_size)
      return;
    if (!IsCollapsed())
      m_size = MVector2DT<int>(std::max(size.x, m_minimalSize.x), std::max(size.y, m_minimalSize.y));
  }
  if (!m_window->GetFlag(Flag::WindowInitialized))
    return;
  if (IsTopLevel())
    FirstInitialize();
  else if (IsVisible())
  {
    Invalidate();
    InitializeAllControls();
  }
}

void MControl::SetWindowPosition(MVector2DT<int> const& position)
{
  if (HasSystemWindow())
    if (MWindowSystem* system = GetWindowSystem())
      system->SetPosition(*this, position);
}

void MControl::SetWindowPositionAndSize(MRectT<int> const& r)
{
  m_position = MVector2DT<int>(r.left, r.top);
  AcceptResize(MVector2DT<int>(int(std::clamp<long long>(static_cast<long long>(r.right) - r.left + 1, -2147483647LL,
                                                         2147483647LL)),
                               int(std::clamp<long long>(static_cast<long long>(r.bottom) - r.top + 1, -2147483647LL,
                                                         2147483647LL))));
  UpdateSystemWindowPositionAndSize();
}

int MControl::StartResizeOrMove(MSystemEventParams const& event)
{
  if (!IsTopLevel() || event.Kind != MSystemEventParams::LeftDown)
    return 0;
  if (!IsCollapsed() && IsResizable(0))
    if (int const sides = IsResizePoint(event.Position))
    {
      StartResize(event.Position, sides);
      return 1;
    }
  if (GetFlag2(WindowFlag2::MovableByBackground) && !GetFlag2(Flag2::HasSystemParent))
  {
    if (GetFlag2(MoveFlag2::MovableOnlyByCaption))
    {
      MStyle* style = GetMainStyle();
      if (!style || !style->IsInsideControlCaption(*this, event.Position))
        return 0;
    }
    ReleaseCapture();
    StartMove(event.Position);
    return 1;
  }
  return 0;
}
