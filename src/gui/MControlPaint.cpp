// The control's geometry, initialisation, invalidation and painting, and the window renderer.

#include "gui/MControl.h"

#include "gui/opengl/MDrawerOpenGL.h"
#include "gui/MLayout.h"
#include "gui/MRenderer.h"
#include "gui/controls/MStyle.h"
#include "gui/controls/MWindows.h"
#include "gui/controls/MWindowsModule.h"
#include "gui/windowsystem/MWindowSystem.h"
#include "kernel/system/MException.h"
#include "kernel/threads/MLock.h"
#include "kernel/threads/MSynchronizer.h"
#include "platform/opengl/MPlatformOpenGL.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
  // One lock for all windows guards the pending and repaint rectangles and each window's invalid
  // region. AcquireRepaintRectangle takes it again for each visible child while still holding it,
  // so it has to stay re-entrant.
  MLock PaintLock;

  // Edges are inclusive. Disjoint inputs give an inverted result: 0..9 and 20..29 become 20..9, so
  // a caller that needs a real area tests it with IsEmpty first.
  MRectT<int> Intersect(MRectT<int> const& a, MRectT<int> const& b) noexcept
  {
    return MRectT<int>(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                       std::min(a.bottom, b.bottom));
  }

  // Gives an empty input no special treatment: its edges would still stretch the result. Callers
  // therefore sort out empty rectangles before they merge.
  MRectT<int> Union(MRectT<int> const& a, MRectT<int> const& b) noexcept
  {
    return MRectT<int>(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                       std::max(a.bottom, b.bottom));
  }

  bool Inside(MRectT<int> const& inner, MRectT<int> const& outer) noexcept
  {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
  }

  MRectT<int> Moved(MRectT<int> const& r, MVector2DT<int> by) noexcept
  {
    return MRectT<int>(r.left + by.x, r.top + by.y, r.right + by.x, r.bottom + by.y);
  }

  // Callers add in 64 bits and clamp here, because a wrapped int sum would turn a far right edge
  // into a negative one.
  int Saturate(long long v) noexcept { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v); }
}

// Code that locks through this name excludes the invalidation and painting steps below, since it
// is the same lock object.
MLock& MControl::MPaintingInfo::Lock = PaintLock;

MWindowSystem* MControl::GetWindowSystem() noexcept
{
  // Null while no MWindows instance exists, so callers check the result before they use it.
  return MWindows::Instance ? MWindows::Instance->GetWindowSystem() : nullptr;
}

// ---- Geometry ---------------------------------------------------------------------------------------------------

MVector2DT<int> MControl::GetEffectiveSize() const noexcept
{
  if (!IsCollapsed())
    return m_size;
  // A collapsed control keeps its full width but takes only the collapsed height: 200 × 150 with a
  // collapsed size of 80 × 20 counts as 200 × 20. m_size itself stays untouched for the later
  // expansion.
  return MVector2DT<int>(std::max(m_size.x, m_collapsedSize.x), m_collapsedSize.y);
}

MVector2DT<int> MControl::GetOriginInParent() const noexcept
{
  // An overlay's position already counts from the window's origin; ComputeAbsoluteOrigin takes it
  // over without adding the parent's.
  if (GetFlag(Flag::OverlayControl))
    return m_position;
  // LayoutItself computes the position from a rectangle in the parent's coordinates, so the client
  // corner is already contained and must not be added again.
  if (GetFlag(Flag::PlacedByLayout))
    return GetFlag(33) ? m_position : MVector2DT<int>(m_position.x + m_offset.x, m_position.y + m_offset.y);
  // Other children are placed relative to the parent's client area: position (10, 10) in a client
  // area starting at (4, 20) gives (14, 30), plus the offset.
  MVector2DT<int> client = m_parent ? MVector2DT<int>(std::max(m_parent->m_clientRect.left, 0),
                                                      std::max(m_parent->m_clientRect.top, 0))
                                    : MVector2DT<int>();
  if (m_parent && m_parent->m_clientRect.IsEmpty())
    client = MVector2DT<int>();
  return MVector2DT<int>(m_position.x + m_offset.x + client.x, m_position.y + m_offset.y + client.y);
}

MRectT<int> MControl::GetRect() const noexcept
{
  MVector2DT<int> o = GetOriginInParent();
  MVector2DT<int> s = GetEffectiveSize();
  // Right and bottom are inclusive: origin 10 and width 5 give 10..14, and width 0 gives a right
  // edge one below the left.
  return MRectT<int>(o.x, o.y, Saturate(static_cast<long long>(o.x) + s.x - 1),
                     Saturate(static_cast<long long>(o.y) + s.y - 1));
}

// Reads the parent's stored absolute origin, so the parent has to be computed first;
// initialisation goes from the top down for this reason.
void MControl::ComputeAbsoluteOrigin() noexcept
{
  if (!m_parent)
  {
    m_absoluteOrigin = MVector2DT<int>();
    return;
  }
  MVector2DT<int> o = GetOriginInParent();
  if (GetFlag(Flag::OverlayControl))
    m_absoluteOrigin = o;
  else
    // Stored definitions may place controls near the ends of int: the sum saturates as the rectangles do.
    m_absoluteOrigin = MVector2DT<int>(Saturate(static_cast<long long>(o.x) + m_parent->m_absoluteOrigin.x),
                                       Saturate(static_cast<long long>(o.y) + m_parent->m_absoluteOrigin.y));
}

// The clipping is done in the parent's coordinates, and the result is then moved into the
// control's own. A control at x = 40, 20 wide, in a parent visible up to 49 gets 0..9.
void MControl::ComputeVisibleRect() noexcept
{
  MVector2DT<int> s = GetEffectiveSize();
  if (!m_parent)
  {
    m_visibleRect = MRectT<int>(0, 0, s.x - 1, s.y - 1);
    return;
  }
  MRectT<int> r = GetRect();
  // m_clientRect holds only what the layouts have left over. A control that a layout placed lies
  // outside that remainder, so it is cut by the full client rectangle saved before the layouts
  // ran.
  if (!GetFlag(Flag::OverlayControl))
    r = Intersect(r, GetFlag(Flag::PlacedByLayout) ? m_parent->m_fullClientRect : m_parent->m_clientRect);
  r = Intersect(r, m_parent->m_visibleRect);
  MVector2DT<int> o = GetOriginInParent();
  m_visibleRect = r.IsEmpty() ? MRectT<int>() : Moved(r, MVector2DT<int>(-o.x, -o.y));
}

bool MControl::IsVisibleTotally() const noexcept
{
  // Only the control's own size is tested; of the ancestors just the Visible flag counts. A
  // control clipped away completely can therefore still pass.
  MVector2DT<int> s = GetEffectiveSize();
  if (s.x <= 0 || s.y <= 0)
    return false;
  for (MControl const* c = this; c; c = c->m_parent)
    if (!c->GetFlag(Flag::Visible))
      return false;
  return true;
}

// The state may be held by the control itself or in a variable shared through a pointer. A shared
// argument binds to that variable, an own value with Set writes through the current pointer, and
// an own value without Set ends the sharing but keeps the last value.
void MControl::SetCollapsed(MTypeStorage<char, char> state)
{
  // Read before anything is rebound, because the branch that ends the sharing needs the value the
  // shared variable had.
  char const before = m_collapsed.Get();
  bool const wasShared = !m_collapsed.IsOwn();
  if (!state.IsOwn())
  {
    if (m_collapsed.Pointer == state.Pointer)
      return;
    m_collapsed = state;
    m_collapsed.Set = true;
  }
  else if (state.Set)
  {
    // Writing through the pointer changes the shared variable too if the control is bound to one.
    if (*m_collapsed.Pointer == state.Own)
      return;
    *m_collapsed.Pointer = state.Own;
    m_collapsed.Set = true;
  }
  else
  {
    if (!wasShared)
      return;
    m_collapsed = MTypeStorage<char, char>(before);
    m_collapsed.Set = false;
  }
  OnCollapsedChanged();
  // The ring links controls that collapse together. The walk ends at a null link or on coming back
  // to this control, so a control without partners skips it.
  for (MControl* c = m_collapseRing; c && c != this; c = c->m_collapseRing)
  {
    c->m_collapsed = m_collapsed;
    c->OnCollapsedChanged();
  }
  bool const collapsed = IsCollapsed();
  // GetEffectiveSize reads m_collapsedSize, so it has to be current before the window is measured
  // and laid out again.
  if (collapsed)
    if (MStyle* style = GetMainStyle())
      m_collapsedSize = style->GetCollapsedControlSize(*this);
  MControl& window = *m_window;
  if (!window.GetFlag(Flag::WindowInitialized))
    return;
  if (m_parent)
  {
    // Measured before the window is initialised again: collapsing subtracts from this size,
    // expanding compares the new size with it.
    MVector2DT<int> e = window.GetEffectiveSize();
    if (collapsed)
    {
      // Flags 15 and 16 say on which axis the window grew at the last expansion, and only there is
      // space given back. With flag 16 set, a control 100 high and 20 collapsed makes the window
      // 80 lower.
      if (GetFlag(15))
        e.x -= std::max(0, m_size.x - m_collapsedSize.x);
      if (GetFlag(16))
        e.y -= std::max(0, m_size.y - m_collapsedSize.y);
      if (GetFlag(15) || GetFlag(16))
        window.m_size = e;
      // Clearing flag 26 makes FirstInitialize detect the minimal sizes again; otherwise the
      // window would keep those of the former state.
      window.SetFlag(26, false);
      window.FirstInitialize();
    }
    else
    {
      window.SetFlag(26, false);
      window.FirstInitialize();
      MVector2DT<int> const now = window.GetEffectiveSize();
      // Remembers the growth for the next collapse. A window going from 300 × 200 to 300 × 280
      // sets flag 16 and clears flag 15.
      SetFlag(15, e.x < now.x);
      SetFlag(16, e.y < now.y);
    }
    return;
  }
  SetFlag(26, false);
  FirstInitialize();
}

void MControl::SetSize(MVector2DT<int> size)
{
  // Returning on an equal size also ends the chain in which a layout pass sets the same size
  // again.
  if (size == m_size)
    return;
  m_size = size;
  if (!IsTopLevel())
  {
    // Before the window is initialised the size is only stored; the coming initialisation lays
    // everything out. DetectMinimalSize relies on this when it sets the sizes of children.
    if (!m_window->GetFlag(Flag::WindowInitialized))
      return;
    // The layout decides such a control's place and that of its neighbours, so the parent is laid
    // out again rather than this control alone.
    if (GetFlag(Flag::PlacedByLayout) && m_parent)
    {
      m_parent->InitializeAllControls();
      m_parent->Invalidate();
    }
    else
      Invalidate();
    return;
  }
  // FirstInitializeRound clears this flag before it detects sizes, so a SetSize call from inside
  // the detection does not start another initialisation.
  if (GetFlag(Flag::WindowInitialized))
    FirstInitialize();
  MWindowSystem* system = GetWindowSystem();
  if (!HasSystemWindow() || !system)
    return;
  if (!MWindows::AllowWindowsBiggerThanScreen)
  {
    // Screen edges are inclusive, hence the + 1: a screen of 0..1919 allows a width of 1920.
    MRectT<int> screen = system->GetControlScreenRect(*this);
    m_size.x = std::min(m_size.x, screen.right - screen.left + 1);
    m_size.y = std::min(m_size.y, screen.bottom - screen.top + 1);
  }
  if (GetFlag(Flag::WindowInitialized))
  {
    // Only the size changes; the window keeps the top left corner the window system reports now.
    MRectT<int> frame = system->GetPositionAndSize(*this);
    system->SetPositionAndSize(*this, MRectT<int>(frame.left, frame.top, Saturate(static_cast<long long>(frame.left) + m_size.x - 1),
                                                  Saturate(static_cast<long long>(frame.top) + m_size.y - 1)));
  }
}

// Places the control inside r, which is in the parent's coordinates with inclusive edges. Each
// axis is stretched, attached to one edge or centred, and the effective border is kept free at the
// edges used.
void MControl::LayoutItself(MRectT<int> const& r)
{
  // In 64 bits and saturated: stored definitions may give borders, sizes and rectangles near the ends of int.
  long long const left = r.left, top = r.top, right = r.right, bottom = r.bottom;
  long long const bx = m_effectiveLayoutBorder.x;
  long long const by = m_effectiveLayoutBorder.y;
  // Takes the whole rectangle less the border on both sides: 0..99 with a border of 5 gives
  // position 5 and size 90.
  auto fill = [&] {
    m_position = MVector2DT<int>(Saturate(left + bx), Saturate(top + by));
    m_size = MVector2DT<int>(Saturate(right - bx - m_position.x + 1), Saturate(bottom - by - m_position.y + 1));
  };
  bool const keepX = GetFlag(18), keepY = GetFlag(19);
  if (keepX)
  {
    // Flags 18 and 19 together keep the proportions of the minimal size. Without two positive
    // minimal sizes there is no ratio to keep, and the control fills the rectangle instead.
    long long const mw = m_minimalSize.x, mh = m_minimalSize.y;
    if (keepY && mw > 0 && mh > 0)
    {
      // Each side is below 2^34 and each minimal size below 2^31: the products fit.
      long long const k = std::min((right - left - 2 * bx + 1) * mh, (bottom - top - 2 * by + 1) * mw);
      // k compares both axes on one scale, so the tighter one decides. In 200 × 100 with a minimal
      // size of 40 × 40, k is min(8000, 4000) = 4000, which gives 100 × 100.
      long long const width = k / mh, height = k / mw;
      m_position.x = Saturate(std::max(left + bx, (left + right) / 2 - (width + 1) / 2));
      m_position.y = Saturate(std::max(top + by, (top + bottom) / 2 - (height + 1) / 2));
      m_size = MVector2DT<int>(Saturate(width), Saturate(height));
    }
    else
      fill();
  }
  else if (Placement == 16 || keepY)
    fill();
  else
  {
    // Placement bits 1 and 2 attach to the left and right edge, 4 and 8 to the top and bottom;
    // with neither bit of an axis the control is centred. In 0..99, a width of 30 with border 5
    // starts at 65 on the right and at 35 when centred.
    MVector2DT<int> const e = GetEffectiveSize();
    if (LayoutRatio.x != 0 || GetFlag(Flag::Plastic))
    {
      m_position.x = Saturate(left + bx);
      m_size.x = Saturate(right - bx - m_position.x + 1);
    }
    else if (Placement & 1)
      m_position.x = Saturate(left + bx);
    else if (Placement & 2)
      m_position.x = Saturate(right - e.x - bx + 1);
    else
      m_position.x = Saturate(left + (right - left - e.x + 1) / 2);
    if (LayoutRatio.y != 0 || GetFlag(Flag::Plastic))
    {
      m_position.y = Saturate(top + by);
      // A collapsed control keeps its stored full height, which it needs when it is expanded
      // again.
      if (!IsCollapsed())
        m_size.y = Saturate(bottom - by - m_position.y + 1);
    }
    else if (Placement & 4)
      m_position.y = Saturate(top + by);
    else if (Placement & 8)
      m_position.y = Saturate(bottom - e.y - by + 1);
    else
      m_position.y = Saturate(top + (bottom - top - e.y + 1) / 2);
  }
  // The position has changed, and the control's own children will add to this origin.
  ComputeAbsoluteOrigin();
}

void MControl::ExecuteLayout()
{
  if (!GetFlag(Flag::Visible))
    return;
  MVector2DT<int> const s = GetEffectiveSize();
  // Starts from the whole control; the style then takes its frame and similar parts off the two
  // rectangles.
  m_contentRect = m_clientRect = MRectT<int>(0, 0, s.x - 1, s.y - 1);
  if (MStyle* style = GetMainStyle())
    style->SetupControlClientArea(*this, m_contentRect, m_clientRect);
  // Saved before the layouts cut pieces off, for the clipping in ComputeVisibleRect.
  m_fullClientRect = m_clientRect;
  ComputeAbsoluteOrigin();
  // Layouts measure children by their effective size, so the collapsed sizes have to be fresh
  // before the first layout runs.
  for (MControl* child : m_children)
    if (child->IsCollapsed())
      if (MStyle* style = GetMainStyle())
        child->m_collapsedSize = style->GetCollapsedControlSize(*child);
  // Each layout gets what the one before it left, so the order in m_layouts decides who lies
  // further out. The client layout finally takes the remainder.
  for (auto const& layout : m_layouts)
    m_clientRect = layout->ExecuteLayout(*this, m_clientRect);
  m_contentRect = Intersect(m_contentRect, m_clientRect);
  if (m_clientLayout)
    m_clientLayout->LayoutItself(m_clientRect);
}

void MControl::DPIChanged(double oldScale, double newScale)
{
  // A scale that is not positive and finite would make sizes of infinity or NaN.
  if (!(std::isfinite(oldScale) && std::isfinite(newScale) && oldScale > 0 && newScale > 0))
    return;
  // Clears the stored pointers to hovered children from here up to the window, as the controls
  // under the mouse are about to move.
  for (MControl* c = this; c; c = c->m_parent)
    c->m_hoveredChild = nullptr;
  m_window->m_focusedControl = nullptr;
  m_focusPathChild = nullptr;
  MWindowSystem* system = GetWindowSystem();
  if (HasSystemWindow() && system)
  {
    // The window system's frame is taken as the current position, since m_position may be behind
    // it.
    MRectT<int> frame = system->GetPositionAndSize(*this);
    m_position = MVector2DT<int>(frame.left, frame.top);
  }
  MVector2DT<int> const e = GetEffectiveSize();
  double const f = newScale / oldScale;
  auto scale = [f](int v) {
    // Truncates and then clamps while still in double, because converting an out-of-range double
    // to int is undefined. A width of 101 going from scale 1 to 1.5 becomes 151.
    double const x = std::trunc(double(v) * f);
    return x >= 2147483647.0 ? INT_MAX : x <= -2147483648.0 ? INT_MIN : int(x);
  };
  m_size = MVector2DT<int>(scale(e.x), scale(e.y));
  MVector2DT<int> const after = GetEffectiveSize();
  // The minimal sizes belong to the old scale and have to be detected again.
  SetFlag(26, false);
  if (m_window->GetFlag(Flag::WindowInitialized))
  {
    if (IsTopLevel())
      FirstInitialize();
    else if (IsVisibleTotally())
    {
      Invalidate();
      InitializeAllControls();
    }
  }
  AfterChangeSize(e, after);
}

// Returns the screen size in unscaled units: 2560 pixels at a factor of 1.25 give 2048. Without a
// window system the result is 0 × 0, which PlasticAdaptSize has to cope with.
MVector2DT<int> MControl::GetScreenSizeDPI()
{
  MWindowSystem* system = GetWindowSystem();
  if (!system)
    return {};
  MRectT<int> screen = m_window->HasSystemWindow() ? system->GetControlScreenRect(*m_window) : system->GetScreenRect(nullptr);
  double const dpi = system->GetDPIFactor(*m_window);
  return MVector2DT<int>(int(std::nearbyint((screen.right - screen.left + 1) / dpi)),
                         int(std::nearbyint((screen.bottom - screen.top + 1) / dpi)));
}

// ---- Style and initialisation -------------------------------------------------------------------------------------

MStyle* MControl::GetMainStyle() const noexcept
{
  MStyle* style = m_window->m_style;
  if (!style && m_module)
    style = m_module->GetDefaultStyle();
  return style ? &style->GetStyleForWindow(*m_window) : nullptr;
}

void MControl::SetStyle(MStyle* style)
{
  MStyle* current = GetMainStyle();
  // Compares the variants for this window, not the pointers passed in; setting the style that
  // already applies would otherwise tear down and rebuild everything.
  if (style && current == &style->GetStyleForWindow(*m_window))
    return;
  if (!style && style == m_style)
    return;
  // Has to run while m_style is still the old style, since DeInitializeStyle looks up the style
  // that must release its data.
  DeInitializeStyle();
  m_style = style;
  ReInitialize();
}

void MControl::DeInitializeStyle()
{
  // The flag pairs each DestroyControl with an earlier InitializeControl, so a second call does
  // nothing here. Children are visited either way, as they may be set up when this control is not.
  if (GetFlag(Flag::StyleSetUp))
  {
    SetFlag(Flag::StyleSetUp, false);
    if (MRenderer* renderer = m_window->m_renderer.get())
      renderer->DestroyControl(*this);
    if (MStyle* style = GetMainStyle())
      style->DestroyControl(*this);
  }
  for (MControl* child : m_children)
    child->DeInitializeStyle();
}

void MControl::PrepareStructuralChange()
{
  // The mouse-leave handling may end with this control deleted. The weak reference outlives it and
  // tells whether the members may still be touched.
  std::weak_ptr<void> const alive = Liveness();
  LetMouseLeave();
  if (alive.expired())
    return;
  ForgetFocusBelow();
}

void MControl::PrepareChangeStyle()
{
  std::weak_ptr<void> const alive = Liveness();
  LetMouseLeave();
  if (alive.expired())
    return;
  ForgetFocusBelow();
  if (MWindowSystem* system = GetWindowSystem(); system && m_window->HasSystemWindow())
    system->PrepareChangeStyle(*m_window);
  // The old style releases its data first; sizes placed by layouts are then reset and flag 26
  // cleared, so the next initialisation measures with the new style.
  DeInitializeStyle();
  SetupDefaultSize();
  SetFlag(26, false);
}

void MControl::ForgetFocusBelow() noexcept
{
  // The focus references may run into the part being rebuilt: the window's focused control, if inside this
  // control, and the focus path from the window down through it go.
  MControl& window = *m_window;
  // Walks up from the focused control; meeting this one on the way means that the focus lies in
  // the part being rebuilt.
  for (MControl* c = window.m_focusedControl; c; c = c->m_parent)
    if (c == this)
    {
      window.m_focusedControl = nullptr;
      break;
    }
  m_focusedControl = nullptr;
  m_focusPathChild = nullptr;
  // Cuts only the links that lead to this control. A focus path that runs through a sibling stays
  // intact.
  for (MControl* c = this; c->m_parent; c = c->m_parent)
    if (c->m_parent->m_focusPathChild == c)
      c->m_parent->m_focusPathChild = nullptr;
}

void MControl::ReInitialize()
{
  // A fixed minimal size (SetConstantSize) is never detected again: its size stays rather than becoming 0 × 0.
  if (GetFlag(Flag::SizeFollowsMinimalSize) && !GetFlag(25))
    m_size = MVector2DT<int>();
  // Without an initialised window there is nothing to lay out or repaint yet, so only the minimal
  // size is brought up to date.
  if (!m_window->GetFlag(Flag::WindowInitialized))
  {
    DetectMinimalSize();
    return;
  }
  SetFlag(26, false);
  if (IsTopLevel())
    FirstInitialize();
  else if (IsVisibleTotally() || GetFlag(Flag::Visible))
  {
    Invalidate();
    InitializeAllControls();
  }
}

MColor MControl::GetColor(MStdColor::Enum color) const
{
  MStyle* style = GetMainStyle();
  return style ? style->GetColor(color, const_cast<MControl*>(this), GetControlState()) : MColor(0, 0, 0);
}

MFont& MControl::GetFontObject() const
{
  MStyle* style = GetMainStyle();
  return style ? style->GetFont(Font, const_cast<MControl*>(this), GetControlState()) : MDrawer::PlainFont();
}

int MControl::GetContainerType() const noexcept
{
  // Looks at the ancestors only, nearest first, so the control's own type never decides. Without a
  // match the result is 2.
  for (MControl const* c = m_parent; c; c = c->m_parent)
    if ((c->ControlType >= 2 && c->ControlType <= 5) || c->ControlType == 17 || c->ControlType == 23)
      return c->ControlType;
  return 2;
}

MColor MControl::GetColorizeValue() const noexcept
{
  MColor c = ColorizeColor;
  // Only the alpha goes to 0 when colouring is off for this group of types; the colour channels
  // keep their values.
  if (ControlType > 6 ? !MWindows::EnableColorize : !MWindows::EnableColorizePanels)
    c.A = 0;
  return c;
}

int MControl::GetControlState() const noexcept
{
  bool enabled = GetFlag(Flag::Enabled);
  for (MControl const* c = this; enabled && c->m_parent; c = c->m_parent)
  {
    MControl const* p = c->m_parent;
    if (!(c->GetFlag(Flag::PartOfParent) || p->GetFlag2(Flag2::LendsEnabledLook) || c->GetFlag2(2)))
    {
      enabled = false;
      break;
    }
    enabled = p->GetFlag(Flag::Enabled);
  }
  // The state is a bit set passed to the style: 1 enabled, 2 focused, 4 for flag 44 where allowed,
  // 8 pressed. An enabled control with the focus gives 3.
  int state = enabled ? 1 : 0;
  if (m_window->m_focusedControl == this)
    state |= 2;
  if (GetFlag2(3) && GetFlag(44))
    state |= 4;
  if (GetFlag(Flag::PressedLook) && GetFlag(58))
    state |= 8;
  return state;
}

void MControl::InitializeState()
{
  MVector2DT<int> border;
  if (MStyle* style = GetMainStyle())
    border = style->GetDefaultLayoutBorder(*this);
  // The larger border wins on each axis: (2, 8) here and (4, 4) from the style give (4, 8).
  // LayoutItself and DetectMinimalSize both use this result.
  m_effectiveLayoutBorder = MVector2DT<int>(std::max(LayoutBorder.x, border.x), std::max(LayoutBorder.y, border.y));
}

// The border and the style's data come before the layout, which uses them. Children read the
// client and visible rectangles set here, so they can only follow afterwards.
void MControl::InitializeControl()
{
  InitializeState();
  if (MStyle* style = GetMainStyle())
    style->InitControl(*this);
  if (MRenderer* renderer = m_window->m_renderer.get())
    renderer->InitControl(*this);
  SetFlag(Flag::StyleSetUp, true);
  ExecuteLayout();
  ComputeVisibleRect();
}

void MControl::Initialize()
{
  if (m_window->GetFlag(Flag::WindowInitialized))
    InitializeAllControls();
  else
    InitializeControl();
}

void MControl::InitializeAllControls()
{
  if (!m_window->GetFlag(Flag::WindowInitialized))
    return;
  InitializeControl();
  // Parents come before children, as each child reads its parent's origin and rectangles. Hidden
  // children are passed over and need an initialisation of their own when they are shown.
  for (MControl* child : m_children)
    if (child->GetFlag(Flag::Visible))
      child->InitializeAllControls();
  SetFlag(Flag::ControlsInitialized, true);
}

void MControl::FirstInitialize()
{
  // The second flag stops a nested call, for instance from a SetSize while the window's state is
  // loading.
  if (!IsTopLevel() || GetFlag(Flag::FirstInitializing))
    return;
  // A loaded state (or a handler on the way) may change the style: the procedure then starts again with the new
  // one. The state loads once, so a second round settles; the bound only guards against a style that keeps
  // changing.
  for (int round = 0; round < 8; ++round)
    if (FirstInitializeRound())
      return;
}

bool MControl::FirstInitializeRound()
{
  // While this flag is off, SetSize only stores sizes and Invalidate does nothing, so the
  // detection cannot set off layout or painting halfway through.
  SetFlag(Flag::WindowInitialized, false);
  SetFlag(Flag::FirstInitializing, true);
  MWindowSystem* system = GetWindowSystem();
  if (HasSystemWindow() && system)
    system->InitializeWindowControl(*this);
  if (ControlType != 1 && ControlType != 2 && ControlType != 23)
    ControlType = 2;
  MStyle* const style = GetMainStyle();
  if (IsCollapsed() && style)
    m_collapsedSize = style->GetCollapsedControlSize(*this);
  ActualiseControlChain();
  // Flag 26 marks the minimal sizes as detected. Code that changes something they depend on clears
  // it to have them measured again here.
  if ((GetFlag(Flag::DetectMinimalWidth) || GetFlag(Flag::DetectMinimalHeight)) && !GetFlag(26))
  {
    // Sizes left from an earlier round would act as a lower bound in DetectMinimalSize, so
    // controls placed by layouts start again at 0 × 0.
    SetupDefaultSize();
    DetectMinimalSize();
    SetFlag(26, true);
    if (GetFlag2(Flag2::DetectResizability))
    {
      unsigned char const resizable = DetectResizability();
      SetFlag2(Flag2::ResizableX, resizable & 1);
      SetFlag2(Flag2::ResizableY, resizable & 2);
    }
  }
  SetFlag(Flag::WindowInitialized, true);
  if (GetFlag2(Flag2::AutoSaveState) && !GetFlag2(StateFlag2::StateLoaded))
  {
    // Set before loading, so that neither a nested call nor the next round loads the state a
    // second time.
    SetFlag2(StateFlag2::StateLoaded, true);
    LoadState();
  }
  // A window that may not stay maximized (no Maximize button, collapsed, or not resizable both ways) comes back
  // to its normal frame.
  bool const resizableX = GetFlag2(Flag2::ResizableX), resizableY = GetFlag2(Flag2::ResizableY);
  bool const keepsMaximized = (CaptionButtonsShown & 2) && !IsCollapsed() && resizableX && resizableY;
  if (!keepsMaximized && (resizableX || resizableY) && HasSystemWindow() && system && system->IsMaximized(*this))
  {
    // Ends a running drag first: capture, resize sides and the moving flag all refer to the
    // maximized frame.
    system->SetMouseCapture(*this, false);
    system->UnMaximize(*this);
    m_resizeSides = 0;
    SetFlag2(MoveFlag2::Moving, false);
  }
  if (GetFlag2(Flag2::MoveToScreenCenter) && !GetFlag2(29))
  {
    MRectT<int> screen;
    if (system)
      screen = m_ownerWindow && m_ownerWindow->HasSystemWindow() ? system->GetControlScreenRect(*m_ownerWindow)
                                                                 : system->GetScreenRect(nullptr);
    if (system)
    {
      MVector2DT<int> const e = GetEffectiveSize();
      // For a screen of 0..1919 and a window 800 wide, cx is 959 and the window starts at 559. The
      // flag is cleared afterwards, so the window is centred only once.
      int const cx = (screen.left + screen.right) / 2, cy = (screen.top + screen.bottom) / 2;
      m_position = MVector2DT<int>(std::max(0, cx - e.x / 2), std::max(0, cy - e.y / 2));
      if (HasSystemWindow())
        system->SetPosition(*this, m_position);
    }
    SetFlag2(Flag2::MoveToScreenCenter, false);
  }
  // Everything measured in this round used the old style. Returning false makes FirstInitialize
  // start over before any control is laid out.
  if (GetMainStyle() != style)
  {
    SetFlag(Flag::FirstInitializing, false);
    return false;
  }
  InitializeAllControls();
  SetFlag(Flag::FirstInitializing, false);
  // Needs the visible rectangles from the step above and the WindowInitialized flag; earlier it
  // would have had no effect.
  Invalidate();
  if (HasSystemWindow() && system)
    UpdateSystemWindowPositionAndSize();
  UpdateCursor();
  return true;
}

// ---- Windows ------------------------------------------------------------------------------------------------------

void MControl::SetRenderer(std::unique_ptr<MRenderer> renderer) noexcept
{
  m_renderer = std::move(renderer);
}

void MControl::CreateSystemWindow(bool embedded)
{
  MWindowSystem* system = GetWindowSystem();
  if (!system || !IsTopLevel() || IsRoot() || HasSystemWindow())
    return;
  // A renderer set beforehand through SetRenderer is kept; the default one is made only if there
  // is none.
  if (!m_renderer)
  {
    m_renderer = std::make_unique<MRenderer_ToWindow>(true);
    if (m_module)
      m_renderer->Initialize(*m_module);
  }
  SetFlag2(Flag2::Embedded, embedded);
  system->CreateWindowControl(*this, m_caption, 0, m_position, GetEffectiveSize(), embedded ? 1 : 0);
  // The creation may leave the control without a system window, so the flag is asked again before
  // the window is registered.
  if (HasSystemWindow())
    MWindows::Instance->AddWindow(*this);
}

void MControl::InitializeOpenGL(MDrawerOpenGL& drawer)
{
  MControl& window = *m_window;
  window.m_renderer = std::make_unique<MRenderer_ToWindow>(true);
  if (m_module)
    window.m_renderer->Initialize(*m_module);
  drawer.Control = &window;
  drawer.ReleaseTextures();
  MDrawerOpenGL::MaxTextureSize = MPlatform::GetMaxTextureSize();
  MDrawerOpenGL::NPOTTexturesSupported = 1;
  // From now on an invalidation only marks the window as invalid, without gathering rectangles,
  // and PaintDispatch paints each visible control's full visible rectangle.
  window.SetFlag(Flag::PaintedAsWhole, true);
  if (drawer.FrameBuffer)
    drawer.BindFrameBuffer(0);
}

void MControl::DestroySystemWindow() noexcept
{
  if (!HasSystemWindow())
    return;
  // The window leaves the list before it is hidden and destroyed, so the list never holds one that
  // is half taken down.
  if (MWindows::Instance)
    MWindows::Instance->RemoveWindow(*this);
  if (MWindowSystem* system = GetWindowSystem())
  {
    if (system->IsVisible(*this))
      system->Hide(*this);
    system->DestroyWindowControl(*this);
  }
  // Cleared last, as the steps above work on a window that still counts as existing; the flag also
  // makes a second call return at once.
  SetFlag(Flag::HasSystemWindow, false);
  SetOwnerWindow(nullptr);
}

// ---- Invalidation -------------------------------------------------------------------------------------------------

void MControl::Invalidate()
{
  ++m_invalidateCount;
  Invalidate(m_visibleRect);
}

bool MControl::InvalidateControl()
{
  MVector2DT<int> const e = GetEffectiveSize();
  return InvalidateControl(MRectT<int>(0, 0, e.x - 1, e.y - 1));
}

bool MControl::InvalidateControl(MRectT<int> const& r)
{
  // False means that nothing new was marked: the area is empty, the window is painted as a whole,
  // or no renderer exists.
  if (r.IsEmpty() || m_window->GetFlag(Flag::PaintedAsWhole))
    return false;
  MRenderer* renderer = m_window->m_renderer.get();
  if (!renderer)
    return false;
  MLockerT<1> lock(PaintLock, true, 1);
  return renderer->InvalidateControl(*this, r);
}

// Takes r in the control's own coordinates and records it twice: with the renderer for the
// control, and in window coordinates for the next PerformInvalidate.
void MControl::Invalidate(MRectT<int> r)
{
  MControl& window = *m_window;
  if (!window.HasSystemWindow() || !window.GetFlag(Flag::WindowInitialized) || !IsVisibleTotally())
    return;
  if (window.GetFlag(Flag::PaintedAsWhole))
  {
    MLockerT<1> lock(PaintLock, true, 1);
    window.m_windowInvalid = true;
    return;
  }
  r = Intersect(r, m_visibleRect);
  InvalidateControl(r);
  MRectT<int> w = Moved(r, m_absoluteOrigin);
  // The gathered region reaches one pixel further, which PerformInvalidate takes off again: 0..4
  // in a control at x = 10 is stored as 10..15 and handed on as 10..14.
  w.right += 1;
  w.bottom += 1;
  MLockerT<1> lock(PaintLock, true, 1);
  if (!window.m_windowInvalid || window.m_windowInvalidRect.IsEmpty())
  {
    window.m_windowInvalid = true;
    window.m_windowInvalidRect = w;
  }
  else if (!(w.right < w.left || w.bottom < w.top))
    window.m_windowInvalidRect = Union(window.m_windowInvalidRect, w);
}

void MControl::PerformInvalidate()
{
  MWindowSystem* system = GetWindowSystem();
  MRectT<int> region;
  {
    // The lock covers only the copying and resetting of the region. The window system is called
    // after its release, so it never runs with the painting state locked.
    MLockerT<1> lock(PaintLock, true, 1);
    if (!m_windowInvalid)
      return;
    m_windowInvalid = false;
    if (GetFlag(Flag::PaintedAsWhole))
      region = MRectT<int>(0, 0, m_size.x - 1, m_size.y - 1);
    else
    {
      // The region was gathered one pixel beyond the areas; the window system takes inclusive edges.
      region = MRectT<int>(m_windowInvalidRect.left, m_windowInvalidRect.top, m_windowInvalidRect.right - 1,
                           m_windowInvalidRect.bottom - 1);
      m_windowInvalidRect = MRectT<int>();
    }
  }
  if (system && HasSystemWindow())
    system->Invalidate(*this, region);
}

void MControl::Update()
{
  MWindowSystem* system = GetWindowSystem();
  if (!IsTopLevel() || !GetFlag(Flag::WindowInitialized) || !HasSystemWindow() || !system)
    return;
  // Hands the gathered region over first; the window system would otherwise update without knowing
  // of it.
  PerformInvalidate();
  system->Update(*this);
}

// ---- Painting -----------------------------------------------------------------------------------------------------

bool MControl::PaintBackground(MDrawer& drawer)
{
  MStyle* style = GetMainStyle();
  // The result tells PaintControl whether Paint should follow; without a style it does.
  return style ? style->PaintBackground(*this, drawer) : true;
}

void MControl::PerformPaintDispatch() noexcept
{
  try
  {
    // Fixes what this paint covers before anything is drawn. Areas invalidated during the painting
    // go into the pending rectangles and wait for the next one.
    if (!GetFlag(Flag::PaintedAsWhole))
      AcquireRepaintRectangle(nullptr);
    PaintDispatch();
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    // An MException ends the paint silently and others are reported. Letting one out of this
    // noexcept function would end the program.
    MReportSystemException("MControl::PerformPaintDispatch");
  }
}

// Turns the pending areas of a whole subtree into repaint areas under the lock. r is the part the
// parent repaints, in this control's coordinates; it is added because the parent draws over it.
void MControl::AcquireRepaintRectangle(MRectT<int> const* r)
{
  if (m_window->GetFlag(Flag::PaintedAsWhole))
    return;
  MLockerT<1> lock(PaintLock, true, 1);
  m_repainting = m_pending;
  m_repaintRect = m_pendingRect;
  if (r)
  {
    m_repainting = true;
    if (m_repaintRect.IsEmpty())
      m_repaintRect = *r;
    else if (!r->IsEmpty())
      m_repaintRect = Union(m_repaintRect, *r);
  }
  for (MControl* child : m_children)
  {
    if (!child->IsVisibleTotally())
    {
      // A hidden child drops its pending area, so it does not come back as an outdated repaint
      // when the child is shown.
      child->m_pending = false;
      child->m_pendingRect = MRectT<int>();
      continue;
    }
    // If the parent repaints 0..49 and the child covers 40..59, the cut is 40..49 and the child
    // receives 0..9. Without a cut the child repaints only its own pending area.
    MRectT<int> const cut = Intersect(child->GetRect(), m_repaintRect);
    if (cut.IsEmpty() || !m_repainting)
      child->AcquireRepaintRectangle(nullptr);
    else
    {
      MVector2DT<int> const o = child->GetOriginInParent();
      MRectT<int> const inChild = Moved(cut, MVector2DT<int>(-o.x, -o.y));
      child->AcquireRepaintRectangle(&inChild);
    }
  }
  m_pending = false;
  m_pendingRect = MRectT<int>();
}

void MControl::PaintDispatch()
{
  if (!IsVisibleTotally())
    return;
  if (MStyle* style = GetMainStyle())
    style->PreparePainting(*this);
  // Flag 47 carries flag 46 across the painting. Afterwards flag 46 is taken from it, so a change
  // made directly to flag 46 meanwhile is lost.
  SetFlag(47, GetFlag(46));
  MRenderer* renderer = m_window->m_renderer.get();
  if (renderer)
  {
    if (m_window->GetFlag(Flag::PaintedAsWhole))
    {
      if (!m_visibleRect.IsEmpty())
        renderer->PaintControl(*this, m_visibleRect);
    }
    else if (m_repainting)
    {
      MRectT<int> const r = Intersect(m_repaintRect, m_visibleRect);
      if (!r.IsEmpty())
        renderer->PaintControl(*this, r);
    }
  }
  SetFlag(46, GetFlag(47));
  // Children are painted after their parent and in list order, so later ones lie on top;
  // ControlAtPos searches backwards to match.
  for (MControl* child : m_children)
    child->PaintDispatch();
}

// ---- The window renderer ------------------------------------------------------------------------------------------

bool MRenderer_ToWindow::InvalidateControl(MControl& control, MRectT<int> const& r)
{
  // MControl::InvalidateControl calls this with the painting lock held, which the reading and
  // rewriting of the pending rectangle needs. An area already inside it changes nothing and gives
  // false.
  MRectT<int> const pending = control.GetPendingRect();
  if (!pending.IsEmpty() && Inside(r, pending))
    return false;
  control.SetPendingRect(pending.IsEmpty() ? r : r.IsEmpty() ? pending : Union(pending, r), true);
  if (WindowMarking)
  {
    // Also marks the window's own background under the control, in window coordinates and cut to
    // what the window shows.
    MControl& window = control.GetWindow();
    MRectT<int> const w = Intersect(Moved(r, control.GetAbsoluteOrigin()), window.GetVisibleRect());
    MRectT<int> const wp = window.GetPendingRect();
    if (wp.IsEmpty() || !Inside(w, wp))
      window.SetPendingRect(wp.IsEmpty() ? w : w.IsEmpty() ? wp : Union(wp, w), true);
  }
  return true;
}

void MRenderer_ToWindow::PaintControl(MControl& control, MRectT<int> const& r)
{
  if (control.ControlType == 0)
    return;
  MWindowSystem* system = MControl::GetWindowSystem();
  MDrawer* drawer = system ? system->GetDrawer(control.GetWindow()) : nullptr;
  if (!drawer)
    return;
  MDrawerUsingStyle<MDrawer> styled;
  styled.Drawer = drawer;
  styled.Style = control.GetMainStyle();
  styled.Control = &control;
  styled.ControlState = control.GetControlState();
  styled.TextShadowAlpha = control.GetFlag(MControl::Flag::TextShadow) && styled.Style
                               ? styled.Style->GetTextShadowAlpha(control)
                               : 0;
  styled.Origin = control.GetAbsoluteOrigin();
  styled.Size = control.GetEffectiveSize();
  // r is in the control's coordinates while the drawer clips in those of the window.
  drawer->SetClipRect(Moved(r, control.GetAbsoluteOrigin()));
  // A collapsed control shows only its background, and a background that returns false suppresses
  // the content too.
  if (control.PaintBackground(styled) && !control.IsCollapsed())
    control.Paint(styled);
}

// ---- Minimal sizes ------------------------------------------------------------------------------------------------

namespace
{
  // The accumulators of a size detection: 64-bit, so sizes from definitions cannot wrap; clamped when stored.
  using Wide = long long;

  int Clamp(Wide v) noexcept { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v); }
}

void MControl::SetConstantSize(MVector2DT<int> size)
{
  // The detection is switched off before SetSize, whose initialisation could otherwise replace the
  // fixed size with a measured one.
  SetFlag(Flag::DetectMinimalWidth, false);
  SetFlag(Flag::DetectMinimalHeight, false);
  SetFlag(25, true);
  SetFlag2(Flag2::ResizableX, false);
  SetFlag2(Flag2::ResizableY, false);
  SetFlag2(Flag2::DetectResizability, false);
  SetSize(size);
  // Taken from m_size rather than the argument, since SetSize may have cut the size to the screen.
  m_minimalSize = m_size;
}

void MControl::SetupDefaultSize() noexcept
{
  if (GetFlag(Flag::PlacedByLayout) && GetFlag(Flag::SizeFollowsMinimalSize))
    m_size = MVector2DT<int>();
  for (MControl* child : m_children)
    child->SetupDefaultSize();
}

int MControl::GetPlasticClientSize(char, int)
{
  // A plastic control has to override this. With 0 as first argument it returns the height for a
  // given client width, with 1 the width for a given height.
  throw MException(MStringT<60>(), MStringT<60>("Service \"compute plastic control size\" is not implemented."), 0);
}

unsigned char MControl::DetectResizability()
{
  InitializeState();
  // Bit 1 stands for the width and bit 2 for the height. The parts' answers are combined, and the
  // search ends early once the client layout gives both.
  unsigned char result = 0;
  if (m_clientLayout && m_clientLayout->GetFlag(Flag::Visible))
  {
    result = m_clientLayout->DetectResizability();
    if (result == 3)
      return 3;
  }
  for (auto const& layout : m_layouts)
    result |= layout->DetectResizability();
  return result;
}

// Searches for a client size whose proportions come close to t, as height and width depend on each
// other. It starts with a candidate from the minimal width and one from the shorter screen side,
// then narrows them over four rounds.
void MControl::PlasticAdaptSize(int& w, int& h)
{
  SetFlag(Flag::Plastic, true);
  struct Candidate
  {
    int W = 0, H = 0;
  };
  try
  {
    Candidate c0;
    c0.W = w;
    GetMinimalClientAreaSize(c0.W, c0.H);
    c0.H = GetPlasticClientSize(0, c0.W);
    MVector2DT<int> const screen = GetScreenSizeDPI();
    int const m = std::min(screen.x, screen.y);
    // A zero screen height would divide by zero: at least 1.
    double const t = double(m) * PlasticAspectFactor / double(std::max(1, screen.y));
    MStyle* style = GetMainStyle();
    Candidate c1;
    int const startWidth = style ? style->GetClientSizeFromSize(*this, 0, m) : m;
    c1.H = GetPlasticClientSize(0, startWidth);
    c1.W = GetPlasticClientSize(1, c1.H);
    // Measures the distance from the wanted ratio, with 1 as a perfect match; values below 1 are
    // inverted so that too wide and too high compare alike. A height of 0 gets 1e300 and so loses.
    auto deviation = [t](Candidate const& c) {
      double r = double(c.H) * t / double(std::max(c.W, 1));
      return r >= 1 ? r : (r > 0 ? 1 / r : 1e300);
    };
    Candidate a = c0, b = c1, n;
    for (int round = 1; round <= 4; ++round)
    {
      // Tries the width that suits the mean height: heights 100 and 300 with t = 1.5 give 300.
      int x = int(std::nearbyint(double(Wide(a.H) + b.H) * t)) / 2;
      n.H = GetPlasticClientSize(0, x);
      n.W = GetPlasticClientSize(1, n.H);
      // Hitting a width already known brings nothing new, so the middle of the two widths is tried
      // instead.
      if (n.W == a.W || n.W == b.W)
      {
        x = int((Wide(a.W) + b.W) / 2);
        n.H = GetPlasticClientSize(0, x);
        n.W = GetPlasticClientSize(1, n.H);
      }
      if (round < 4)
      {
        if (deviation(a) > deviation(b))
          a = n;
        else
          b = n;
      }
    }
    Candidate const result = deviation(a) > deviation(b) ? b : n;
    w = std::max(w, result.W);
    h = std::max(h, result.H);
  }
  catch (...)
  {
    // GetPlasticClientSize may throw, and a flag left set would make LayoutItself stretch the
    // control from then on.
    SetFlag(Flag::Plastic, false);
    throw;
  }
  SetFlag(Flag::Plastic, false);
}

void MControl::DetectMinimalSize()
{
  InitializeState();
  MStyle* style = GetMainStyle();
  if (style)
    style->InitControl(*this);
  // Children are measured first, since everything below builds on their minimal sizes.
  for (MControl* child : m_children)
    child->DetectMinimalSize();

  int fw = 0, fh = 0, cw = 0, ch = 0, sl = 0, st = 0, sr = 0, sb = 0;
  bool const usesLayouts = GetFlag(Flag::LayoutsCountForMinimalSize);
  if (usesLayouts)
    for (auto const& layout : m_layouts)
      layout->GetMinSize(*this, fw, fh, cw, ch, sl, st, sr, sb);
  auto convertX = [style](int v) { return style ? style->ConvertStandardX(v) : v; };
  auto convertY = [style](int v) { return style ? style->ConvertStandardY(v) : v; };
  // The minimum includes the space the layouts take: 300 with fw = 80 leaves at least 220 for cw.
  if (MinClientSizeX != 0)
    cw = std::max(Clamp(std::max<Wide>(cw, Wide(convertX(MinClientSizeX)) - fw)), 0);
  if (MinClientSizeY != 0)
    ch = std::max(Clamp(std::max<Wide>(ch, Wide(convertY(MinClientSizeY)) - fh)), 0);

  bool empty = true;
  if (usesLayouts && m_clientLayout && m_clientLayout->GetFlag(Flag::Visible))
  {
    MControl& l = *m_clientLayout;
    Wide w, h;
    if (l.GetFlag(Flag::Plastic) && style)
    {
      // A plastic control offers two sizes: A keeps the minimal height and computes the width, B
      // the reverse. With cw = 100 and ch = 50, 160 × 60 exceeds by 70 and 120 × 80 by 50, so B is
      // taken; B also wins a tie.
      Wide const hA = std::max(ch, l.m_minimalSize.y);
      int const clientHA = style->GetClientSizeFromSize(l, 1, Clamp(hA));
      Wide const wA = std::max<Wide>(style->GetSizeFromClientSize(l, 0, l.GetPlasticClientSize(1, clientHA)), cw);
      Wide const wB = std::max(cw, l.m_minimalSize.x);
      int const clientWB = style->GetClientSizeFromSize(l, 0, Clamp(wB));
      Wide const hB = std::max<Wide>(style->GetSizeFromClientSize(l, 1, l.GetPlasticClientSize(0, clientWB)), ch);
      auto excess = [&](Wide ww, Wide hh) {
        return static_cast<unsigned long long>(std::max<Wide>(0, ww - cw) + std::max<Wide>(0, hh - ch));
      };
      if (excess(wA, hA) < excess(wB, hB))
        w = wA, h = hA;
      else
        w = wB, h = hB;
    }
    else if (l.IsCollapsed())
      w = std::max(cw, l.m_collapsedSize.x), h = std::max(ch, l.m_collapsedSize.y);
    else
      w = std::max(cw, l.m_minimalSize.x), h = std::max(ch, l.m_minimalSize.y);
    // The border lies on both sides, so it counts twice.
    cw = Clamp(w + 2LL * l.m_effectiveLayoutBorder.x);
    ch = Clamp(h + 2LL * l.m_effectiveLayoutBorder.y);
    empty = false;
  }

  MVector2DT<int> partBound;
  for (MControl* child : m_children)
    if (child->GetFlag(Flag::Visible) && child->GetFlag(Flag::PartOfParent))
      partBound = child->m_minimalSize;

  if (GetFlag(Flag::MinimalSizeCoversChildren))
    for (MControl* child : m_children)
      if (child->GetFlag(Flag::Visible) && !child->GetFlag(Flag::PlacedByLayout) &&
          !child->GetFlag(Flag::OverlayControl))
      {
        // Freely placed children need room up to their far edge: position 30 and width 50 ask for
        // 80.
        MVector2DT<int> const e = child->GetEffectiveSize();
        cw = std::max(cw, Clamp(Wide(child->m_position.x) + e.x));
        ch = std::max(ch, Clamp(Wide(child->m_position.y) + e.y));
        empty = false;
      }

  if (GetFlag(Flag::PlasticAdaptSize))
  {
    int w = cw, h = ch;
    PlasticAdaptSize(w, h);
    cw = std::max(cw, w);
    ch = std::max(ch, h);
  }
  else
  {
    int a = 0, b = 0;
    GetMinimalClientAreaSize(a, b);
    cw = std::max(cw, a);
    ch = std::max(ch, b);
    if (a != 0 && b != 0)
      empty = false;
  }
  if (empty)
  {
    // Without content the spacing reported by the layouts is dropped: fw = 20 with sl and sr of 4
    // leaves 12.
    fw = Clamp(Wide(fw) - sl - sr);
    fh = Clamp(Wide(fh) - st - sb);
  }
  MVector2DT<int> client(Clamp(Wide(fw) + cw), Clamp(Wide(fh) + ch));
  if (style)
  {
    MVector2DT<int> const least = style->GetMinimalClientSize(*this);
    client = MVector2DT<int>(std::max(client.x, least.x), std::max(client.y, least.y));
  }
  MVector2DT<int> size = style ? style->ClientAreaSizeToSize(*this, client, 0) : client;
  if (IsCollapsed() && style)
  {
    m_collapsedSize = style->GetCollapsedControlSize(*this);
    size = MVector2DT<int>(std::max(size.x, m_collapsedSize.x), std::max(size.y, m_collapsedSize.y));
  }
  size = MVector2DT<int>(std::max(size.x, partBound.x), std::max(size.y, partBound.y));
  PostProcessMinimalSize(size);
  // Applied after all the lower bounds, so the maximum wins over them. INT_MAX means no limit and
  // is not converted.
  if (MaximalSize.x != INT_MAX)
    size.x = std::min(size.x, convertX(MaximalSize.x));
  if (MaximalSize.y != INT_MAX)
    size.y = std::min(size.y, convertY(MaximalSize.y));

  bool const fixed = GetFlag(25);
  // An axis that is not detected, or a size fixed by flag 25, keeps its stored minimum whatever
  // was measured.
  if (!GetFlag(Flag::DetectMinimalWidth) || fixed)
    size.x = m_minimalSize.x;
  else
    m_minimalSize.x = size.x;
  if (!GetFlag(Flag::DetectMinimalHeight) || fixed)
    size.y = m_minimalSize.y;
  else
    m_minimalSize.y = size.y;
  // Kept apart because size may grow to the current size below, while an axis that cannot be
  // resized has to return to the minimum.
  MVector2DT<int> const minimal = size;
  if (GetFlag(24))
    LayoutRatio = m_minimalSize;
  if (GetFlag(Flag::SizeFollowsMinimalSize))
  {
    // The size normally only grows here. To let it shrink, callers set m_size to 0 × 0 beforehand,
    // as ReInitialize does.
    if (!GetFlag(28))
      size.x = std::max(size.x, m_size.x);
    if (!GetFlag(29))
      size.y = std::max(size.y, m_size.y);
    if (IsTopLevel() && GetFlag2(Flag2::DetectResizability) && !GetFlag(27))
    {
      unsigned char const resizable = DetectResizability();
      if (!(resizable & 1))
        size.x = minimal.x;
      if (!(resizable & 2))
        size.y = minimal.y;
    }
    SetSize(size);
  }
}

// ---- Drops ---------------------------------------------------------------------------------------------------------

MControl* MControl::ControlAtPos(MVector2DT<int>& position) const noexcept
{
  for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
  {
    MControl* child = *it;
    if (!child->IsVisibleTotally() || child->GetFlag(43))
      continue;
    MRectT<int> const r = child->GetRect();
    if (position.x >= r.left && position.x <= r.right && position.y >= r.top && position.y <= r.bottom)
    {
      MVector2DT<int> const o = child->GetOriginInParent();
      // Rebased only on a hit, so the caller can go on searching inside the child; without a hit
      // the position stays as it was.
      position = MVector2DT<int>(position.x - o.x, position.y - o.y);
      return child;
    }
  }
  return nullptr;
}

bool MControl::PerformAcceptFiles(MStringList& files)
{
  MControl& window = *m_window;
  // While a modal run holds the GUI, only its window takes drops; a window behind a modal window takes none.
  if (MWindowsModule* module = window.m_module; module && module->TopLevelModal)
  {
    if (module->TopLevelModal != &window)
      return false;
  }
  else
  {
    // Climbs to the nearest modal window or the last owner, then follows the modal children down.
    // If the deepest is another window, that one blocks this drop. The bound ends the walk even if
    // the links form a ring.
    MControl* start = &window;
    for (int i = 0; i < 1000 && !start->GetFlag(Flag::Modal) && start->m_ownerWindow; ++i)
      start = start->m_ownerWindow;
    MControl* deepest = nullptr;
    MControl* m = start->GetModalChild();
    for (int i = 0; i < 1000 && m; ++i, m = m->GetModalChild())
      deepest = m;
    if (deepest && deepest != &window)
      return false;
  }
  MWindowSystem* system = GetWindowSystem();
  MVector2DT<int> position =
      window.HasSystemWindow() && system ? system->GetWindowMouseCursorPos(window) : MVector2DT<int>();
  MControl* target = &window;
  // Goes down to the innermost control under the mouse, with the position converted at each step.
  while (MControl* inner = target->ControlAtPos(position))
    target = inner;
  // The nearest control that accepts files gets them, and its answer is final; controls further up
  // are not asked after a refusal.
  for (MControl* c = target; c; c = c->m_parent)
    if (c->AcceptsDroppedFiles())
      return c->AcceptFiles(files);
  return false;
}

bool MControl::CanDrop(MControl& source, MStringT<60> const& type, MVector2DT<int> position)
{
  // The position goes on unchanged: a parent that answers for its children hears where in the hit child it is.
  return m_parent ? m_parent->CanDrop(source, type, position) : false;
}

bool MControl::ProcessDrop(MControl& source, MStringT<60> const& type, MVector2DT<int> position)
{
  return m_parent ? m_parent->ProcessDrop(source, type, position) : false;
}

void MControl::RedetectMinimalSizeAndSetSizeToMinimum(char grow)
{
  MVector2DT<int> const before = GetEffectiveSize();
  // Without this reset the current size would be a lower bound and the control could not shrink.
  if (GetFlag(Flag::SizeFollowsMinimalSize))
    m_size = MVector2DT<int>();
  SetFlag(26, false);
  MControl& window = *m_window;
  bool const initialized = window.GetFlag(Flag::WindowInitialized);
  // Keeps SetSize from laying out the window during the detection. The former value is restored on
  // both ways out, since a window left uninitialised would no longer be painted.
  window.SetFlag(Flag::WindowInitialized, false);
  try
  {
    DetectMinimalSize();
  }
  catch (...)
  {
    window.SetFlag(Flag::WindowInitialized, initialized);
    throw;
  }
  window.SetFlag(Flag::WindowInitialized, initialized);
  if (grow)
  {
    MVector2DT<int> const now = GetEffectiveSize();
    // Growing keeps the larger value on each axis: 200 × 50 before and 120 × 80 now give 200 × 80.
    SetSize(MVector2DT<int>(std::max(before.x, now.x), std::max(before.y, now.y)));
  }
}
