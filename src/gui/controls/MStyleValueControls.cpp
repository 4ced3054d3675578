// The base style's placeholder looks of knobs, rotators, vertical sliders and trackers: plain shapes in the style's
// colours (shape for the travel, blue for the value's part, text for pointers and handles), so a window without a
// real style still shows each value and where it can be grabbed.

#include "gui/controls/MStyle.h"

#include "gui/MControl.h"
#include "gui/MDrawer.h"
#include "gui/MDrawingTypes.h"
#include "gui/controls/MControlValue.h"
#include "gui/controls/MValueControls.h"
#include "kernel/threads/MSynchronizer.h"
#include "values/MValue.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace
{
  constexpr double Pi = std::numbers::pi;
  /// Angle between straight down and each end of a knob's travel.
  constexpr double BaseAngle = Pi / 4;
  /// The largest step between the points of an arc, in radians (about two degrees).
  constexpr double ArcStep = Pi / 90;

  /// A ratio kept to 0..1; not a number reads as 0.
  double Kept(double ratio) noexcept { return ratio > 0 ? (ratio < 1 ? ratio : 1) : 0; }

  double RatioOf(MValue const* value, bool visual)
  {
    return value ? Kept(visual ? value->GetRatioVisual() : value->GetRatio()) : 0;
  }
  double OriginOf(MValue const* value) { return value ? Kept(value->GetOrigin()) : 0; }

  double AngleOf(double ratio) noexcept { return BaseAngle - Pi / 2 + (2 * Pi - 2 * BaseAngle) * ratio; }

  /// The software fill truncates vertices to whole pixels and paints its outline's pixels too: vertices go to the
  /// nearest pixel here and the shapes are drawn half a pixel inside their outline, so what is painted covers the
  /// shape's own area.
  MVector2DT<double> Snapped(double x, double y) { return MVector2DT<double>(std::floor(x + 0.5), std::floor(y + 0.5)); }

  MVector2DT<double> OnCircle(double cx, double cy, double radius, double angle)
  {
    return Snapped(cx - radius * std::cos(angle), cy - radius * std::sin(angle));
  }

  /// The ring between two radii over the ratios `from` to `to` (from ≤ to); a pie when the inner radius is 0.
  void FillSector(MDrawer& drawer, double cx, double cy, double inner, double outer, double from, double to,
                  MColor color)
  {
    // Half a pixel in from each end and each radius.
    outer -= 0.5;
    inner = inner > 0 ? inner + 0.5 : 0;
    double const trim = outer > 0.5 ? 0.5 / outer : 0;
    double a0 = AngleOf(from) + trim, a1 = AngleOf(to) - trim;
    if (a1 <= a0 || outer <= inner)
      return;
    int const steps = std::max(1, int(std::ceil((a1 - a0) / ArcStep)));
    MPolygonT<MVector2DT<double>> points;
    for (int i = 0; i <= steps; ++i)
      points.Add(OnCircle(cx, cy, outer, a0 + (a1 - a0) * double(i) / double(steps)));
    if (inner > 0)
      for (int i = steps; i >= 0; --i)
        points.Add(OnCircle(cx, cy, inner, a0 + (a1 - a0) * double(i) / double(steps)));
    else
      points.Add(Snapped(cx, cy));
    drawer.FillPolygonF(points, color, MColorOp::Copy, MVector2DT<int>());
  }

  /// Rows or columns `a` to `b` in either order.
  MRectT<int> Span(bool vertical, int a, int b, int across0, int across1)
  {
    int const lo = std::min(a, b), hi = std::max(a, b);
    return vertical ? MRectT<int>(across0, lo, across1, hi) : MRectT<int>(lo, across0, hi, across1);
  }

  int Centre(int lo, int hi) noexcept { return int((static_cast<long long>(lo) + hi) / 2); }
} // namespace

void MStyle::PaintKnobBackground(MControlValue& knob, MDrawer& drawer)
{
  MRectT<int> const c = knob.GetClientRect();
  if (c.IsEmpty())
    return;
  int const height = c.bottom - c.top + 1, width = c.right - c.left + 1;
  int const side = std::min(width, height);
  if (side < 4)
    return;
  int const top = c.top + (height - side) / 2;
  // Pixel centres lie on whole coordinates, so the square's middle is half a pixel off them for an even side.
  double const cx = c.left + (side - 1) / 2.0, cy = top + (side - 1) / 2.0;
  double const outer = side / 2.0 - 1;
  double const inner = std::max(0.0, outer - std::max(2.0, side / 8.0));
  int const state = knob.GetControlState();
  MValue const* value = knob.GetValue();
  double const ratio = RatioOf(value, true), origin = OriginOf(value);

  FillSector(drawer, cx, cy, inner, outer, 0, 1, GetColor(MStdColor::Shape, &knob, state));
  if (ratio != origin)
    FillSector(drawer, cx, cy, inner, outer, std::min(ratio, origin), std::max(ratio, origin),
               GetColor(MStdColor::Blue, &knob, state));

  // The pointer: a bar from the centre to a pixel inside the ring, as wide as a sixteenth of the square (2 at
  // least).
  double const a = AngleOf(ratio);
  double const ux = -std::cos(a), uy = -std::sin(a);
  // A bar along an axis has its long sides on whole pixels, which the fill paints too: those come in half a pixel.
  bool const axial = std::fabs(ux) < 1e-6 || std::fabs(uy) < 1e-6;
  double const reach = std::max(1.0, inner - 1.5), half = std::max(1.0, side / 32.0) - (axial ? 0.5 : 0);
  MPolygonT<MVector2DT<double>> bar;
  bar.Add(Snapped(cx - uy * half, cy + ux * half));
  bar.Add(Snapped(cx - uy * half + ux * reach, cy + ux * half + uy * reach));
  bar.Add(Snapped(cx + uy * half + ux * reach, cy - ux * half + uy * reach));
  bar.Add(Snapped(cx + uy * half, cy - ux * half));
  drawer.FillPolygonF(bar, GetColor(MStdColor::Text, &knob, state), MColorOp::Copy, MVector2DT<int>());

  // The texts right of the square and the label space (a knob paints nothing itself): a knob's label in the upper
  // half and the value below it, or the value over the whole height without a label. Value texts keep their case.
  MRectT<int> const text(int(std::min<long long>((long long)c.left + side + ConvertStandardX(GetMetrics(MStyleMetrics::LabelSpace)),
                                                 (long long)c.right + 1)),
                         c.top, c.right, c.bottom);
  if (text.IsEmpty())
    return;
  MClipRect const clip(drawer, text, 1);
  if (clip.IsEmpty())
    return;
  MLockerT<1> lock(knob.GetContentLock());
  knob.ActualiseContent();
  MDrawerContentStyle contentStyle(drawer);
  MContent label;
  if (MKnob* k = dynamic_cast<MKnob*>(&knob))
    label = k->GetLabelContent();
  MRectT<int> valueRect = text;
  if (!label.IsEmpty() && !label.GetText().IsEmpty())
  {
    int const middle = int(((long long)text.top + text.bottom) / 2);
    label.Paint(drawer, contentStyle, MRectT<int>(text.left, text.top, text.right, middle), nullptr, 255);
    valueRect.top = middle + 1;
  }
  struct Restore
  {
    MControl& control;
    bool capitals;
    ~Restore() { control.SetFlag(MControlContent::CapitalsFlag, capitals); }
  } restore{knob, knob.GetFlag(MControlContent::CapitalsFlag)};
  knob.SetFlag(MControlContent::CapitalsFlag, false);
  knob.GetContent(&drawer, MVector2DT<int>(valueRect.right - valueRect.left + 1, valueRect.bottom - valueRect.top + 1))
      .Paint(drawer, contentStyle, valueRect, nullptr, knob.ContentAlpha);
}

namespace
{
  /// The groove, the value's part and the handles of a slider (`vertical`) or tracker, from the handles the style
  /// gives for ratios. `handles` are the ratios that get a handle; the blue part runs between `from` and `to`.
  template<class HandleOf>
  void PaintTrack(MStyle& style, MControl& control, MDrawer& drawer, bool vertical, HandleOf handleOf, double from,
                  double to, std::initializer_list<double> handles)
  {
    MRectT<int> const c = control.GetClientRect();
    if (c.IsEmpty())
      return;
    int const state = control.GetControlState();
    int const across0 = vertical ? c.left : c.top, across1 = vertical ? c.right : c.bottom;
    int const thickness = std::max(2, (across1 - across0 + 1) / 4);
    int const groove0 = across0 + (across1 - across0 + 1 - thickness) / 2, groove1 = groove0 + thickness - 1;
    auto centreOf = [&](double ratio) {
      MRectT<int> const h = handleOf(ratio);
      return vertical ? Centre(h.top, h.bottom) : Centre(h.left, h.right);
    };
    drawer.FillRectangle(Span(vertical, centreOf(0), centreOf(1), groove0, groove1),
                         style.GetColor(MStdColor::Shape, &control, state), MColorOp::Copy);
    if (from != to)
      drawer.FillRectangle(Span(vertical, centreOf(from), centreOf(to), groove0, groove1),
                           style.GetColor(MStdColor::Blue, &control, state), MColorOp::Copy);
    for (double ratio : handles)
    {
      MRectT<int> const h = handleOf(ratio);
      drawer.FillRectangle(h, style.GetColor(MStdColor::Text, &control, state), MColorOp::Copy);
      int const grip = vertical ? Centre(h.top, h.bottom) : Centre(h.left, h.right);
      drawer.FillRectangle(vertical ? MRectT<int>(h.left, grip, h.right, grip) : MRectT<int>(grip, h.top, grip, h.bottom),
                           style.GetColor(MStdColor::Shape, &control, state), MColorOp::Copy);
    }
  }
} // namespace

void MStyle::PaintVTrackerBackground(MControlValue& slider, MDrawer& drawer)
{
  MValue const* value = slider.GetValue();
  double const ratio = RatioOf(value, false);
  PaintTrack(*this, slider, drawer, true, [&](double r) { return GetVTrackerButtonArea(slider, r); },
             OriginOf(value), ratio, {ratio});
}

void MStyle::PaintTrackerBackground(MControlValue& tracker, MDrawer& drawer)
{
  MValue const* value = tracker.GetValue();
  MValue const* maximum = tracker.GetMaximumValue();
  double const ratio = RatioOf(value, false);
  auto handleOf = [&](double r) { return GetTrackerButtonArea(tracker, r); };
  if (maximum)
  {
    double const top = RatioOf(maximum, false);
    PaintTrack(*this, tracker, drawer, false, handleOf, ratio, top, {ratio, top});
  }
  else
    PaintTrack(*this, tracker, drawer, false, handleOf, OriginOf(value), ratio, {ratio});
}
