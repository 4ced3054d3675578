/*
 * Converts rectangles and positions between a point space whose y grows upwards and a pixel space
 * whose y grows downwards with inclusive right and bottom edges. Vertical flips go through B,
 * positions scale by G, and extents scale by G or R depending on the method. Results bound for int
 * pass through the saturating Round and Trunc; the methods are const and keep no state between
 * calls.
 */
#include "gui/windowsystem/MWindowGeometry.h"

#include <algorithm>
#include <cmath>

namespace MWindowGeometryMath
{
  namespace
  {
    int Saturate(double whole) noexcept
    {
      // NaN fails both range tests below and would reach the cast, which is undefined for it.
      if (std::isnan(whole))
        return 0;
      if (whole >= 2147483647.0)
        return 2147483647;
      if (whole <= -2147483648.0)
        return -2147483647 - 1;
      return static_cast<int>(whole);
    }
  }

  // nearbyint follows the current rounding mode; by default halves go to even, so 2.5 gives 2.
  int Round(double value) noexcept { return Saturate(std::nearbyint(value)); }
  int Trunc(double value) noexcept { return Saturate(std::trunc(value)); }
} // namespace MWindowGeometryMath

using MWindowGeometryMath::Round;
using MWindowGeometryMath::Trunc;

namespace
{
  // Inclusive edges in 64 bits: a saturated start plus an extent stays in range.
  int EdgeOf(int start, long long extent) noexcept
  {
    long long const edge = static_cast<long long>(start) + extent - 1;
    return edge > 2147483647 ? 2147483647 : edge < -2147483647 ? -2147483647 : int(edge);
  }
}

MRectT<int> MWindowGeometry::ScreenRect(MPlatform::PointRect const& v) const noexcept
{
  // Flips before truncating. The far edges scale the last point, not the last pixel: X 10, W 100,
  // G 2 gives right 218.
  double const t = std::trunc(B + 1.0 - (v.Y + v.H));
  return {Round(Trunc(v.X) * G), Round(t * G), Round(Trunc(v.X + v.W - 1.0) * G), Round(std::trunc(v.H - 1.0 + t) * G)};
}

MRectT<int> MWindowGeometry::ControlScreenRect(MPlatform::PointRect const& v) const noexcept
{
  double const t = std::trunc(B + 1.0 - (v.Y + v.H));
  // Counts whole points covered, then scales by R, so X 10, W 100 with G = R = 2 ends at 20 + 200
  // − 1 = 219.
  double const w = std::trunc(v.X - 1.0 + v.W) - std::trunc(v.X) + 1.0;
  double const h = std::trunc(v.H - 1.0 + t) - t + 1.0;
  int const left = Round(Trunc(v.X) * G);
  int const top = Round(t * G);
  return {left, top, EdgeOf(left, Round(w * R)), EdgeOf(top, Round(h * R))};
}

MRectT<int> MWindowGeometry::PositionAndSize(MPlatform::PointRect const& f) const noexcept
{
  // Truncates before flipping, unlike ControlScreenRect: B 99, Y 0.5, H 10 gives 90 here, 89
  // there.
  double const t = B - std::trunc(f.Y + f.H - 1.0);
  double const h = std::trunc(f.Y + f.H - 1.0) - std::trunc(f.Y) + 1.0;
  double const w = std::trunc(f.X - 1.0 + f.W) - std::trunc(f.X) + 1.0;
  int const top = Round(t * G);
  int const left = Round(Trunc(f.X) * G);
  return {left, top, EdgeOf(left, Round(w * R)), EdgeOf(top, Round(h * R))};
}

MPlatform::PointRect MWindowGeometry::FrameOf(MRectT<int> const& r) const noexcept
{
  double const l = Round(r.left * (1.0 / G));
  double const t = Round(r.top * (1.0 / G));
  // Widened to double first, since right − left can overflow int.
  double const w = Round((static_cast<double>(r.right) - r.left + 1.0) * (1.0 / R));
  double const h = Round((static_cast<double>(r.bottom) - r.top + 1.0) * (1.0 / R));
  return {l, B - (t + h - 1.0), w, h};
}

MVector2DT<double> MWindowGeometry::TopLeftOf(MVector2DT<int> const& p) const noexcept
{
  return {static_cast<double>(Round(p.x * (1.0 / G))), B + 1.0 - Round(p.y * (1.0 / G))};
}

MVector2DT<int> MWindowGeometry::ScreenPosition(double x, double y) const noexcept
{
  return {Round(x * G), Round((B - y) * G)};
}

MVector2DT<double> MWindowGeometry::PointsOf(MVector2DT<int> const& p) const noexcept
{
  return {p.x / G, B - p.y / G};
}

bool MWindowGeometry::IsScaleChange(double oldScale, double newScale) noexcept
{
  // The negated comparison makes a NaN difference count as a change.
  return !(std::fabs(newScale - oldScale) < 1e-10);
}

MPlatform::PointRect MWindowGeometry::InvalidRect(MRectT<int> const& r, int height) const noexcept
{
  // At least 1, so a G below 1 cannot divide by zero.
  long long const k = std::max(1, Trunc(G));
  long long const l = r.left, t = r.top, right = r.right, b = r.bottom;
  // C++ division truncates towards zero, as asked.
  return {double(l / k), double((height - b) / k), double((right - l + 1) / k), double((b - t + 1) / k)};
}

double MWindowGeometry::GpuDrawingScale(bool gpu, double s, bool& pending, int resizeFix) const noexcept
{
  bool const equal = G == s;
  if (gpu)
  {
    // While the scales differ, pending stays set and later GPU calls return the same factor.
    if (equal || !pending)
    {
      pending = false;
      return 1.0;
    }
    // Differ, still pending: the fix scales by G / S unless it is off (or only meant for software drawing).
    return resizeFix != 0 && resizeFix != 2 ? G / s : 1.0;
  }
  if (!equal)
  {
    pending = false;
    return 1.0;
  }
  // Re-arms the GPU fix; a resizeFix of 2 still scales here.
  pending = true;
  return resizeFix == 0 ? 1.0 : 1.0 / G;
}
