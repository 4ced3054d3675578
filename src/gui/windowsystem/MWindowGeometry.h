#pragma once

// The window system's translation between the back end's points (y up from the bottom of the main screen) and the
// control tree's device pixels (y down from the top of the main screen). Three values fix it: G, the global factor
// (the largest backing scale of the screens at start; 1 with EnableHDPI off), which scales positions on the screen;
// R, a window's own factor, which scales window and view extents; and B, the main screen's top row in points (its
// height minus 1 for a screen at (0, 0)), about which y flips: a framework top t and a back-end top edge y satisfy
// t = B + 1 − y. Rectangles of the control tree are inclusive. rnd rounds to the nearest (ties to even), trunc
// towards zero; both saturate to the int range and read NaN as 0. [any thread: pure functions]

#include "gui/MRect.h"
#include "gui/MVector2D.h"
#include "platform/windowsystem/MPlatformWindowBackend.h"

namespace MWindowGeometryMath
{
  /// Nearest integer, ties to even, saturated to the int range; NaN gives 0.
  int Round(double value) noexcept;
  /// Towards zero, saturated to the int range; NaN gives 0.
  int Trunc(double value) noexcept;
} // namespace MWindowGeometryMath

struct MWindowGeometry
{
  double G = 1.0;
  double R = 1.0;
  double B = 0.0;

  /// B of a main screen's frame: its top row in points.
  static double BottomOf(MPlatform::PointRect const& mainFrame) noexcept { return mainFrame.Y + mainFrame.H - 1.0; }

  /// A screen's usable area in framework coordinates: every edge scaled by G (the right and bottom edges are the
  /// scaled last point, so 1440 points at G = 2 end at 2878).
  MRectT<int> ScreenRect(MPlatform::PointRect const& visible) const noexcept;
  /// A screen's usable area as a window sees it: its position scaled by G, its extent by R.
  MRectT<int> ControlScreenRect(MPlatform::PointRect const& visible) const noexcept;
  /// A window's rectangle on the screen from its frame: position by G, extent by R.
  MRectT<int> PositionAndSize(MPlatform::PointRect const& frame) const noexcept;
  /// The frame that PositionAndSize reads back as `rect`.
  MPlatform::PointRect FrameOf(MRectT<int> const& rect) const noexcept;
  /// The back end's top-left corner (x, top edge y) for a window moved to `position`, keeping the top edge that
  /// PositionAndSize reads back.
  MVector2DT<double> TopLeftOf(MVector2DT<int> const& position) const noexcept;
  /// The pointer at (x, y) points on the screen in framework screen coordinates.
  MVector2DT<int> ScreenPosition(double x, double y) const noexcept;
  /// The pointer at framework screen coordinates in points (for warping).
  MVector2DT<double> PointsOf(MVector2DT<int> const& position) const noexcept;

  /// The area of a view (points, y up from its bottom) to redraw for the framework rectangle `rect` of a control
  /// `height` pixels high: each value divided by G truncated (at least 1), integer divisions.
  MPlatform::PointRect InvalidRect(MRectT<int> const& rect, int height) const noexcept;
  /// The GPU path's drawing scale of a paint, from GPU drawing on, G, the view's scale S, the pending scale fix
  /// (updated in place) and the resize-fix switch (0 off, 1 on, 2 on only while GPU drawing is off).
  double GpuDrawingScale(bool gpu, double viewScale, bool& scaleFixPending, int resizeFix) const noexcept;

  /// A window's scale moved from `oldScale` to `newScale` by enough to re-lay its tree (1e-10 or more).
  static bool IsScaleChange(double oldScale, double newScale) noexcept;
};
