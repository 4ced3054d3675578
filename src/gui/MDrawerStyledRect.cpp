// Styled boxes: MDrawer::PaintRectangle and its two straight border bars, drawn only through the drawer's own
// operations, and the keyword table of the corner types.
//
// Coordinates are worked out in 64 bits and saturated to the int range, so widths and corner sizes from style files
// cannot overflow. A bar or background whose extents come out inverted (a width of 0, or a box too small for the
// border) is skipped rather than handed to FillRectangle, which would turn it round and paint outside the box.

#include "gui/MDrawer.h"
#include "gui/MRectangleDrawParams.h"
#include "values/MKeywordResolver.h"

#include <algorithm>
#include <initializer_list>

namespace
{
  struct MCornerTypeNames
  {
    static constexpr int NamedCount = MCornerType::Count;
    static constexpr char const* const* Names = MCornerType::Names;
  };

  int Clamp(long long v) noexcept
  {
    return v > 2147483647LL ? 2147483647 : v < -2147483648LL ? int(-2147483647 - 1) : int(v);
  }

  using Point = MVector2DT<int>;
  MVector2DT<int> P(long long x, long long y) noexcept { return MVector2DT<int>(Clamp(x), Clamp(y)); }
  MRectT<int> Box(long long l, long long t, long long r, long long b) noexcept
  {
    return MRectT<int>(Clamp(l), Clamp(t), Clamp(r), Clamp(b));
  }

  void Set(MPolygonT<Point>& polygon, std::initializer_list<Point> points)
  {
    polygon.Clear(false, false);
    for (Point const& p : points)
      polygon.Add(p);
  }

  bool Visible(MColor c) noexcept { return c.A != 0; }
  int NonNegative(int v) noexcept { return v < 0 ? 0 : v; }
} // namespace

int MCornerType::IndexOf(MStringT<60> const& text) { return MKeywordIndexOf<MCornerTypeNames>(text); }

void MDrawer::PaintRectangleBordersLR(MRectangleDrawParams const& params, int inset, char left, char right)
{
  long long const l = params.rect.left, t = params.rect.top, r = params.rect.right, b = params.rect.bottom;
  long long const w = params.borderWidth, from = std::max(t + inset, t), to = std::min(b - inset, b);
  if (w <= 0 || from > to)
    return;
  // In a box narrower than 2w the right bar starts after the left one.
  long long const leftEnd = left ? std::min(l + w - 1, r) : l - 1;
  if (left && leftEnd >= l)
    FillRectangle(Box(l, from, leftEnd, to), params.borderColor, params.borderOp);
  long long const rightStart = std::max(r - w + 1, leftEnd + 1);
  if (right && rightStart <= r)
    FillRectangle(Box(rightStart, from, r, to), params.borderColor, params.borderOp);
}

void MDrawer::PaintRectangleBordersUD(MRectangleDrawParams const& params, int inset, char top, char bottom)
{
  long long const l = params.rect.left, t = params.rect.top, r = params.rect.right, b = params.rect.bottom;
  long long const w = params.borderWidth, from = std::max(l + inset, l), to = std::min(r - inset, r);
  if (w <= 0 || from > to)
    return;
  long long const topEnd = top ? std::min(t + w - 1, b) : t - 1;
  if (top && topEnd >= t)
    FillRectangle(Box(from, t, to, topEnd), params.borderColor, params.borderOp);
  long long const bottomStart = std::max(b - w + 1, topEnd + 1);
  if (bottom && bottomStart <= b)
    FillRectangle(Box(from, bottomStart, to, b), params.borderColor, params.borderOp);
}

void MDrawer::PaintRectangle(MRectangleDrawParams const& given)
{
  bool const border = Visible(given.borderColor), fill = Visible(given.fillColor);
  if (!border && !fill)
    return;

  // Negative widths and corner sizes from style files count as 0: a negative width would grow the background.
  MRectangleDrawParams p = given;
  p.borderWidth = NonNegative(given.borderWidth);
  p.cornerSize = NonNegative(given.cornerSize);
  long long const w = p.borderWidth, c = p.cornerSize;
  long long const l = p.rect.left, t = p.rect.top, r = p.rect.right, b = p.rect.bottom;
  int const type = p.cornerType;

  if (type == MCornerType::Round && c > 0)
  {
    if (fill)
      FillRoundRectangle(p.rect, p.cornerSize, p.fillColor, p.fillOp);
    if (border)
      RoundRectangle(p.rect, p.cornerSize, p.borderColor, p.borderOp);
    return;
  }

  if (type == MCornerType::Triangle && c > 0 && w < c)
  {
    MPolygonT<Point> polygon;
    if (w <= 1)
    {
      Set(polygon, {P(l, t + c), P(l, b - c), P(l + c, b), P(r - c, b), P(r, b - c), P(r, t + c), P(r - c, t),
                    P(l + c, t)});
      if (fill)
        FillPolygon(polygon, p.fillColor, p.fillOp, Point());
      if (border)
      {
        polygon.Add(Point(polygon[0]));
        PolyLine(polygon, MLineParams{p.borderColor, 1, p.borderOp}, Point());
      }
      return;
    }
    if (fill)
    {
      Set(polygon, {P(l + w, t + c), P(l + w, b - c), P(l + c, b - w), P(r - c, b - w), P(r - w + 1, b - c),
                    P(r - w + 1, t + c), P(r - c, t + w - 1), P(l + c, t + w - 1)});
      FillPolygon(polygon, p.fillColor, p.fillOp, Point());
    }
    if (border)
    {
      Set(polygon, {P(l, t + c), P(l + w, t + c), P(l + c + 1, t + w), P(l + c + 1, t)});
      FillPolygon(polygon, p.borderColor, p.borderOp, Point());
      Set(polygon, {P(l, b - c - 1), P(l + w, b - c - 1), P(l + c + 1, b - w), P(l + c + 1, b)});
      FillPolygon(polygon, p.borderColor, p.borderOp, Point());
      Set(polygon, {P(r, b - c - 1), P(r - w, b - c - 1), P(r - c, b - w), P(r - c, b)});
      FillPolygon(polygon, p.borderColor, p.borderOp, Point());
      Set(polygon, {P(r, t + c), P(r - w, t + c), P(r - c, t + w), P(r - c, t)});
      FillPolygon(polygon, p.borderColor, p.borderOp, Point());
      PaintRectangleBordersLR(p, Clamp(c + 1), 1, 1);
      PaintRectangleBordersUD(p, Clamp(c + 1), 1, 1);
    }
    return;
  }

  // The plain and framed paths. "Triangle" with a border at least as wide as its corners takes the plain path's
  // square frame, so the border it asks for is drawn.
  bool const framed = ((type >= MCornerType::RoundExterior && type <= MCornerType::RoundTopBottomLine) ||
                       type == MCornerType::TriangleExterior) &&
                      w >= 2;

  if (fill)
  {
    long long const s = border ? w : 0;
    if (l + s <= r - s && t + s <= b - s)
    {
      MRectT<int> const inner = Box(l + s, t + s, r - s, b - s);
      if (p.fillColor == p.fillColor2)
        FillRectangle(inner, p.fillColor2, p.fillOp);
      else
        FillRectangleGradientFull(inner, p.fillColor, p.fillColor2, p.gradientType, p.fillOp);
    }
  }
  if (!border)
    return;

  int const wi = p.borderWidth;
  switch (type)
  {
  case MCornerType::RoundLeftLine:
    return PaintRectangleBordersLR(p, wi, 1, 0);
  case MCornerType::RoundRightLine:
    return PaintRectangleBordersLR(p, wi, 0, 1);
  case MCornerType::RoundLeftRightLine:
    return PaintRectangleBordersLR(p, wi, 1, 1);
  case MCornerType::RoundTopLine:
    return PaintRectangleBordersUD(p, wi, 1, 0);
  case MCornerType::RoundBottomLine:
    return PaintRectangleBordersUD(p, wi, 0, 1);
  case MCornerType::RoundTopBottomLine:
    return PaintRectangleBordersUD(p, wi, 1, 1);
  default:
    break;
  }

  if (framed && type == MCornerType::RoundExterior)
  {
    {
      // Each square limited to the box: in a box narrower than 2w it would reach outside.
      auto square = [&](long long x1, long long y1, long long x2, long long y2) {
        return Box(std::max(x1, l), std::max(y1, t), std::min(x2, r), std::min(y2, b));
      };
      MRectT<int> const squares[4] = {square(l, t, l + w - 1, t + w - 1), square(l, b - w + 1, l + w - 1, b),
                                      square(r - w + 1, b - w + 1, r, b), square(r - w + 1, t, r, t + w - 1)};
      Point const centres[4] = {P(l + w, t + w), P(l + w, b - w), P(r - w, b - w), P(r - w, t + w)};
      MClipRect clip(*this, squares[0], 1);
      for (int i = 0; i < 4; ++i)
      {
        if (i > 0)
          clip.Set(squares[i], 1);
        if (!clip.IsEmpty())
          FillCircle(centres[i], wi, p.borderColor, p.borderOp);
      }
    }
    PaintRectangleBordersLR(p, wi, 1, 1);
    PaintRectangleBordersUD(p, wi, 1, 1);
    return;
  }

  if (framed && type == MCornerType::TriangleExterior)
  {
    // In a box lower than 2w the top and bottom rows would meet; each row is painted once, within the box.
    for (long long i = 0; i < w && t + i <= b - i; ++i)
    {
      long long const x1 = l + w - 1 - i, x2 = r - w + i;
      long long const from = std::max(std::min(x1, x2), l), to = std::min(std::max(x1, x2), r);
      if (from > to)
        continue;
      FillRectangle(Box(from, t + i, to, t + i), p.borderColor, p.borderOp);
      if (t + i < b - i)
        FillRectangle(Box(from, b - i, to, b - i), p.borderColor, p.borderOp);
    }
    PaintRectangleBordersLR(p, wi, 1, 1);
    return;
  }

  // "Normal" and every other value: the square frame.
  if (w <= 1)
    return Rectangle(p.rect, p.borderColor, p.borderOp);
  PaintRectangleBordersLR(p, 0, 1, 1);
  PaintRectangleBordersUD(p, wi, 1, 1);
}
