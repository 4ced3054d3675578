#include "gui/bitmaps/MBitmap.h"
#include "gui/bitmaps/MColorOp.h"
#include "gui/bitmaps/MGeometry2D.h"

#include <cstdlib>
#include <utility>

bool MGeometry2D::ClipLine(MRectT<int> const& r, MVector2DT<int>& a, MVector2DT<int>& b) noexcept
{
  if (r.right < r.left || r.bottom < r.top)
    return false;
  if (a.x > b.x)
    std::swap(a, b);
  auto outcode = [&r](MVector2DT<int> const& p) {
    return (p.x < r.left ? 1 : 0) + (p.x > r.right ? 2 : 0) + (p.y < r.top ? 4 : 0) + (p.y > r.bottom ? 8 : 0);
  };
  int ca = outcode(a), cb = outcode(b);
  if (ca & cb)
    return false;
  if ((ca | cb) & 1)
  {
    a.y = a.y + ((b.y - a.y) * (r.left - a.x)) / (b.x - a.x);
    a.x = r.left;
  }
  if ((ca | cb) & 2)
  {
    b.y = b.y - ((b.y - a.y) * (b.x - r.right)) / (b.x - a.x);
    b.x = r.right;
  }
  ca = outcode(a);
  cb = outcode(b);
  if (ca & cb)
    return false;
  if ((ca | cb) & 4)
  {
    if (a.y < r.top)
    {
      a.x = a.x + ((r.top - a.y) * (b.x - a.x)) / (b.y - a.y);
      a.y = r.top;
    }
    else
    {
      b.x = b.x + ((b.x - a.x) * (r.top - b.y)) / (b.y - a.y);
      b.y = r.top;
    }
  }
  if ((ca | cb) & 8)
  {
    if (a.y > r.bottom)
    {
      a.x = a.x - ((b.x - a.x) * (a.y - r.bottom)) / (b.y - a.y);
      a.y = r.bottom;
    }
    else
    {
      b.x = b.x - ((b.x - a.x) * (b.y - r.bottom)) / (b.y - a.y);
      b.y = r.bottom;
    }
  }
  return true;
}

template<class Operation>
void MBitmap::Line(MVector2DT<int> from, MVector2DT<int> to, Operation operation)
{
  MColor* pixels = GetPixels();
  if (pixels == nullptr)
    return;
  MRectT<int> const clip = m_clip;
  if (!MGeometry2D::ClipLine(clip, from, to))
    return;
  int const width = m_width;
  auto process = [&](int x, int y, int coverage) {
    if (x < clip.left || x > clip.right || y < clip.top || y > clip.bottom)
      return;
    operation.ProcessShapePixel(pixels[y * width + x], static_cast<unsigned char>(coverage));
  };
  int const dx = to.x - from.x, dy = to.y - from.y;
  bool const majorX = std::abs(dx) > std::abs(dy);
  int const d = majorX ? std::abs(dx) : std::abs(dy);
  int const m = majorX ? std::abs(dy) : std::abs(dx);
  int const majorStep = (majorX ? dx : dy) < 0 ? -1 : 1;
  int const minorDifference = majorX ? dy : dx;
  int const t = minorDifference < 0 ? -1 : 1;
  int x = from.x, y = from.y;
  int e = -d;
  int& major = majorX ? x : y;
  int& minor = majorX ? y : x;
  int const majorEnd = majorX ? to.x : to.y;
  while (major != majorEnd)
  {
    int const u = (256 * (d + e)) / (2 * d);
    process(x, y, 255 - std::abs(u));
    if (u != 0)
    {
      int const s = u > 0 ? t : -t;
      if (majorX)
        process(x, y + s, std::abs(u));
      else
        process(x + s, y, std::abs(u));
    }
    e += 2 * m;
    if (e >= 0)
    {
      e -= 2 * d;
      minor += t;
    }
    major += majorStep;
  }
  process(x, y, 255);
  SetChanged(true);
}

template void MBitmap::Line<MAverageMaxProcessor>(MVector2DT<int>, MVector2DT<int>, MAverageMaxProcessor);
