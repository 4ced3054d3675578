/*
 * Implements a drawer that stands in front of another one and gives it a shifted coordinate
 * system. Each call fetches the inner drawer through Inner; line, shape and bitmap operations move
 * their destination by the origin with Shift, while the size and clip queries convert back with
 * Sub. Resource, colour, metric and state calls pass through unchanged. Without an inner drawer,
 * drawing does nothing and queries return a neutral value.
 */
#include "gui/MDrawer.h"

#include "gui/MFont.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "kernel/system/MDebugCheck.h"

// GetIcon returns a reference, so it needs a real object even when there is no inner drawer. The
// static is built on the first call and shared by all callers; as the reference is not const, a
// change made through it would be seen by later ones.
MAlphaMask& MDrawer::EmptyMask()
{
  static MAlphaMask mask;
  return mask;
}

MBitmap& MDrawer::EmptyBitmap()
{
  static MBitmap bitmap;
  return bitmap;
}

// Stands in for a font in the same way: one default-constructed object, shared and living until
// the program ends.
MFont& MDrawer::PlainFont()
{
  static MFont font;
  return font;
}

// Returns null when no inner drawer is set; the operation text is reported only when
// VH_DEBUG_CHECKS is on. Callers therefore have to test the result in every build.
MDrawer* MDrawer::Inner(char const* operation) const noexcept
{
  if (!Drawer && VH_DEBUG_CHECKS)
    MDebugCheckFailed(operation);
  return Drawer;
}

int MDrawer::GetWidth() const
{
  // A width of 0 means that none was set, and the inner drawer's is used. Width and height are
  // tested separately, so one can be fixed while the other follows the inner drawer.
  if (Size.x != 0)
    return Size.x;
  MDrawer* d = Inner("MDrawer::GetWidth: no inner drawer");
  // What remains to the right of the origin: an inner width of 200 and an Origin.x of 10 give 190.
  return d ? Sub(d->GetWidth(), Origin.x) : 0;
}

int MDrawer::GetHeight() const
{
  if (Size.y != 0)
    return Size.y;
  MDrawer* d = Inner("MDrawer::GetHeight: no inner drawer");
  return d ? Sub(d->GetHeight(), Origin.y) : 0;
}

MAlphaMask& MDrawer::GetIcon(MStdIcon::Enum id)
{
  MDrawer* d = Inner("MDrawer::GetIcon: no inner drawer");
  return d ? d->GetIcon(id) : EmptyMask();
}

MBitmap& MDrawer::GetBitmap(MStdBitmap::Enum id)
{
  MDrawer* d = Inner("MDrawer::GetBitmap: no inner drawer");
  return d ? d->GetBitmap(id) : EmptyBitmap();
}

MFont& MDrawer::GetFont(MStdFont::Enum id)
{
  MDrawer* d = Inner("MDrawer::GetFont: no inner drawer");
  return d ? d->GetFont(id) : PlainFont();
}

MColor MDrawer::GetColor(MStdColor::Enum id)
{
  MDrawer* d = Inner("MDrawer::GetColor: no inner drawer");
  return d ? d->GetColor(id) : MColor();
}

// With no inner drawer the colour comes back as it was given, so callers can use the result
// without a test.
MColor MDrawer::AdjustColor(MColor color)
{
  MDrawer* d = Inner("MDrawer::AdjustColor: no inner drawer");
  return d ? d->AdjustColor(color) : color;
}

int MDrawer::GetMetrics(MStyleMetrics::Enum metric)
{
  MDrawer* d = Inner("MDrawer::GetMetrics: no inner drawer");
  return d ? d->GetMetrics(metric) : 0;
}

// The fallback is the value itself, not 0, so sizes passed through here stay usable when there is
// no inner drawer to scale them.
int MDrawer::ConvertStandardX(int value)
{
  MDrawer* d = Inner("MDrawer::ConvertStandardX: no inner drawer");
  return d ? d->ConvertStandardX(value) : value;
}

int MDrawer::ConvertStandardY(int value)
{
  MDrawer* d = Inner("MDrawer::ConvertStandardY: no inner drawer");
  return d ? d->ConvertStandardY(value) : value;
}

// The state is kept by the inner drawer, not here: SetControlState hands it on and this call reads
// it back from there, so anyone using the inner drawer directly shares it.
MControlState::Set MDrawer::GetControlState() const
{
  MDrawer* d = Inner("MDrawer::GetControlState: no inner drawer");
  return d ? d->GetControlState() : MControlState::Set();
}

void MDrawer::SetControlState(MControlState::Set state)
{
  if (MDrawer* d = Inner("MDrawer::SetControlState: no inner drawer"))
    d->SetControlState(state);
}

// The inner clip is expressed in this drawer's coordinates. With an origin of (10, 20), an inner
// clip from (10, 20) to (110, 70) is returned as (0, 0) to (100, 50). Without an inner drawer the
// result is a default rectangle.
MRectT<int> MDrawer::GetClipRect() const
{
  MDrawer* d = Inner("MDrawer::GetClipRect: no inner drawer");
  if (!d)
    return MRectT<int>();
  MRectT<int> const c = d->GetClipRect();
  return MRectT<int>(Sub(c.left, Origin.x), Sub(c.top, Origin.y), Sub(c.right, Origin.x), Sub(c.bottom, Origin.y));
}

// The reverse of GetClipRect: the rectangle is moved by the origin before it is handed on, so a
// clip that was read, changed and put back lands in the right place.
void MDrawer::SetClipRect(MRectT<int> const& clip)
{
  if (MDrawer* d = Inner("MDrawer::SetClipRect: no inner drawer"))
    d->SetClipRect(Shift(clip));
}

// Every drawing operation: the inner drawer's, with the destination moved by the origin.
#define VH_FORWARD(name, ...)                                                                                          \
  if (MDrawer* d = Inner("MDrawer::" #name ": no inner drawer"))                                                       \
  d->name(__VA_ARGS__)

// Only the destination r is moved; from lies in the source bitmap's own coordinates and must stay
// as it is. The same split holds for the other bitmap and mask operations below. When Inner
// returns null, the macro's if skips the whole call, including the evaluation of its arguments.
void MDrawer::PatBltFromRect(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha, MColorOp::Enum op)
{
  VH_FORWARD(PatBltFromRect, Shift(r), source, from, alpha, op);
}

void MDrawer::BitBlt(MRectT<int> r, MBitmap& source, MVector2DT<int> from, unsigned char alpha, MColorOp::Enum op)
{
  VH_FORWARD(BitBlt, Shift(r), source, from, alpha, op);
}

void MDrawer::AlphaMask(MRectT<int> r, MAlphaMask& mask, MVector2DT<int> from, MColor color, MColorOp::Enum op)
{
  VH_FORWARD(AlphaMask, Shift(r), mask, from, color, op);
}

void MDrawer::StretchBlt(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha, MColorOp::Enum op)
{
  VH_FORWARD(StretchBlt, Shift(r), source, from, alpha, op);
}

void MDrawer::StretchBltF(MRectT<double> r, MBitmap& source, MRectT<int> from, unsigned char alpha, MColorOp::Enum op)
{
  VH_FORWARD(StretchBltF, Shift(r), source, from, alpha, op);
}

// Goes through this drawer's own BitBlt with r unshifted, because BitBlt adds the origin; a Shift
// here as well would move the image twice. The inner drawer thus receives a BitBlt, not a
// BitBltImage.
void MDrawer::BitBltImage(MRectT<int> r, MBitmap& source, MVector2DT<int> from, unsigned char alpha, MColorOp::Enum op)
{
  BitBlt(r, source, from, alpha, op);
}

void MDrawer::BitBltImage(MRectT<int> r, MAlphaMask& mask, MVector2DT<int> from, MColor color, MColorOp::Enum op)
{
  AlphaMask(r, mask, from, color, op);
}

void MDrawer::StretchBltH(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha, MColorOp::Enum op)
{
  VH_FORWARD(StretchBltH, Shift(r), source, from, alpha, op);
}

void MDrawer::StretchBltV(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha, MColorOp::Enum op)
{
  VH_FORWARD(StretchBltV, Shift(r), source, from, alpha, op);
}

// The angle does not depend on position, so it is passed on as given; only the rectangle moves.
void MDrawer::RotatedBlt(MRectT<int> r, MBitmap& source, MRectT<int> from, float angle, unsigned char alpha,
                         MColorOp::Enum op)
{
  VH_FORWARD(RotatedBlt, Shift(r), source, from, angle, alpha, op);
}

void MDrawer::StretchBltArc(MRectT<int> r, MBitmap& source, MRectT<int> from, double limit1, double limit2,
                            unsigned char alpha, MColorOp::Enum op)
{
  VH_FORWARD(StretchBltArc, Shift(r), source, from, limit1, limit2, alpha, op);
}

void MDrawer::AlignedTextOutCore(MFont& font, MRectT<int> r, MStringT<60> const& text, MSet<char> alignment,
                                 MColor color, MColorOp::Enum op)
{
  VH_FORWARD(AlignedTextOutCore, font, r, text, alignment, color, op);
}

// Each point is moved at the moment it is passed on and is not remembered here. Changing Origin in
// the middle of a LineTo sequence would leave the earlier points at the old offset.
void MDrawer::LineTo(MVector2DT<int> const& point, MLineParams const& params)
{
  VH_FORWARD(LineTo, Shift(point), params);
}

void MDrawer::Line(MVector2DT<int> const& from, MVector2DT<int> const& to, MLineParams const& params)
{
  VH_FORWARD(Line, Shift(from), Shift(to), params);
}

void MDrawer::LineToF(MVector2DT<double> const& point, MLineParams const& params)
{
  VH_FORWARD(LineToF, Shift(point), params);
}

void MDrawer::LineF(MVector2DT<double> const& from, MVector2DT<double> const& to, MLineParams const& params)
{
  VH_FORWARD(LineF, Shift(from), Shift(to), params);
}

// Carries no position, so there is nothing to move.
void MDrawer::LineFinish() { VH_FORWARD(LineFinish); }

void MDrawer::Rectangle(MRectT<int> r, MColor color, MColorOp::Enum op) { VH_FORWARD(Rectangle, Shift(r), color, op); }

void MDrawer::FillRectangle(MRectT<int> r, MColor color, MColorOp::Enum op)
{
  VH_FORWARD(FillRectangle, Shift(r), color, op);
}

void MDrawer::FillRectangleGradient(MRectT<int> r, MColor first, MColor second, MOrientation::Enum orientation,
                                    MColorOp::Enum op)
{
  VH_FORWARD(FillRectangleGradient, Shift(r), first, second, orientation, op);
}

// The radius is a length, not a position, and is not shifted; the same goes for the circles below.
void MDrawer::RoundRectangle(MRectT<int> r, int radius, MColor color, MColorOp::Enum op)
{
  VH_FORWARD(RoundRectangle, Shift(r), radius, color, op);
}

void MDrawer::FillRoundRectangle(MRectT<int> r, int radius, MColor color, MColorOp::Enum op)
{
  VH_FORWARD(FillRoundRectangle, Shift(r), radius, color, op);
}

void MDrawer::Circle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op)
{
  VH_FORWARD(Circle, Shift(centre), radius, color, op);
}

void MDrawer::FillCircle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op)
{
  VH_FORWARD(FillCircle, Shift(centre), radius, color, op);
}

// All three corners move by the same origin, so the triangle keeps its shape.
void MDrawer::FillTriangle(MVector2DT<int> a, MVector2DT<int> b, MVector2DT<int> c, MColor color, MColorOp::Enum op)
{
  VH_FORWARD(FillTriangle, Shift(a), Shift(b), Shift(c), color, op);
}

// The points are left untouched and the origin goes into the offset instead, which spares a copy
// and leaves the caller's polygon unchanged. With an origin of (10, 20), an offset of (5, 5)
// becomes (15, 25). The polygon and graph operations below work the same way.
void MDrawer::PolyLine(MPolygonT<MVector2DT<int>>& points, MLineParams const& params, MVector2DT<int> const& offset)
{
  VH_FORWARD(PolyLine, points, params, Shift(offset));
}

void MDrawer::PolyLineF(MPolygonT<MVector2DT<double>>& points, MLineParams const& params,
                        MVector2DT<int> const& offset)
{
  VH_FORWARD(PolyLineF, points, params, Shift(offset));
}

void MDrawer::FillPolygon(MPolygonT<MVector2DT<int>>& points, MColor color, MColorOp::Enum op,
                          MVector2DT<int> const& offset)
{
  VH_FORWARD(FillPolygon, points, color, op, Shift(offset));
}

void MDrawer::FillPolygonF(MPolygonT<MVector2DT<double>>& points, MColor color, MColorOp::Enum op,
                           MVector2DT<int> const& offset)
{
  VH_FORWARD(FillPolygonF, points, color, op, Shift(offset));
}

void MDrawer::PaintHorizontalPolyLine(MPolygonT<MVector2DT<double>>& points, MLineParams const& params,
                                      MVector2DT<int> const& offset)
{
  VH_FORWARD(PaintHorizontalPolyLine, points, params, Shift(offset));
}

void MDrawer::PaintHorizontalGraph(MPolygonT<MVector2DT<double>>& points, int mode, MGraphColors& colors,
                                   MColorOp::Enum op, MVector2DT<int> const& offset)
{
  VH_FORWARD(PaintHorizontalGraph, points, mode, colors, op, Shift(offset));
}

// One offset serves both curves, so the upper and lower edges stay aligned with each other.
void MDrawer::PaintHorizontalIntervalGraph(MPolygonT<MVector2DT<double>>& upper, MPolygonT<MVector2DT<double>>& lower,
                                           MColor color, MColorOp::Enum op, MVector2DT<int> const& offset)
{
  VH_FORWARD(PaintHorizontalIntervalGraph, upper, lower, color, op, Shift(offset));
}

void MDrawer::SetPixel(MVector2DT<int> const& point, MColor color) { VH_FORWARD(SetPixel, Shift(point), color); }

#undef VH_FORWARD
