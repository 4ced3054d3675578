#include "gui/bitmaps/MBaseBitmap.h"

#include "gui/bitmaps/MGeometry2D.h"

#include <algorithm>
#include <climits>
#include <utility>

MBaseBitmap::~MBaseBitmap() { ReleaseTexture(); }

void MBaseBitmap::SetCachedTexture(MCachedTexture* texture) noexcept
{
  if (m_texture == texture)
    return;
  delete m_texture;
  m_texture = texture;
}

void MBaseBitmap::SetClipRect(MRectT<int> const& r) noexcept
{
  m_clip = MRectT<int>(std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, m_width - 1),
                       std::min(r.bottom, m_height - 1));
}

bool MBaseBitmap::ClipRectangle(MRectT<int>& r) const noexcept
{
  r.left = std::max(r.left, m_clip.left);
  r.top = std::max(r.top, m_clip.top);
  r.right = std::min(r.right, m_clip.right);
  r.bottom = std::min(r.bottom, m_clip.bottom);
  return r.right < r.left || r.bottom < r.top;
}

bool MBaseBitmap::ClipBlockTransfer(MRectT<int>& dest, MBaseBitmap const& source,
                                    MVector2DT<int>& sourcePos) const noexcept
{
  return ClipBlockTransfer(m_clip, dest, source.m_width, source.m_height, sourcePos);
}

bool MBaseBitmap::ClipBlockTransfer(MRectT<int> const& clip, MRectT<int>& dest, int width, int height,
                                    MVector2DT<int>& sourcePos) noexcept
{
  if (dest.left > dest.right || dest.top > dest.bottom)
    return true;
  // 64-bit arithmetic: the rectangle and position come from callers and may be far outside both bitmaps.
  long long l = dest.left, t = dest.top, r = dest.right, b = dest.bottom;
  long long sx = sourcePos.x, sy = sourcePos.y;
  if (l < clip.left)
  {
    sx += clip.left - l;
    l = clip.left;
  }
  if (t < clip.top)
  {
    sy += clip.top - t;
    t = clip.top;
  }
  if (sx < 0)
  {
    l -= sx;
    sx = 0;
  }
  if (sy < 0)
  {
    t -= sy;
    sy = 0;
  }
  r = std::min<long long>(r, clip.right);
  b = std::min<long long>(b, clip.bottom);
  if ((r - l) + sx >= width)
    r = l + width - 1 - sx;
  if ((b - t) + sy >= height)
    b = t + height - 1 - sy;
  auto narrow = [](long long v) { return int(std::clamp<long long>(v, INT_MIN, INT_MAX)); };
  dest = MRectT<int>(narrow(l), narrow(t), narrow(r), narrow(b));
  sourcePos = MVector2DT<int>(narrow(sx), narrow(sy));
  return r < l || b < t;
}

bool MGeometry2D::ClipLine(MRectT<double> const& r, MVector2DT<double>& a, MVector2DT<double>& b) noexcept
{
  double const x1 = r.left, y1 = r.top, x2 = r.right, y2 = r.bottom;
  if (x1 + 1e-10 >= x2 || y1 + 1e-10 >= y2)
    return false;
  if (a.x > b.x)
    std::swap(a, b);
  auto outcode = [&](MVector2DT<double> const& p) {
    return (p.x < x1 ? 1 : 0) | (p.x > x2 ? 2 : 0) | (p.y < y1 ? 4 : 0) | (p.y > y2 ? 8 : 0);
  };
  int ca = outcode(a), cb = outcode(b);
  if (ca & cb)
    return false;
  // A bit of either code in x means a.x < b.x (both on one side would share it), so the divisions are safe.
  if ((ca | cb) & 1)
  {
    a.y += (b.y - a.y) * (x1 - a.x) / (b.x - a.x);
    a.x = x1;
  }
  if ((ca | cb) & 2)
  {
    b.y += (a.y - b.y) * (b.x - x2) / (b.x - a.x);
    b.x = x2;
  }
  ca = outcode(a);
  cb = outcode(b);
  if (ca & cb)
    return false;
  auto moveToY = [](MVector2DT<double>& p, MVector2DT<double> const& other, double y) {
    p.x += (other.x - p.x) * (y - p.y) / (other.y - p.y);
    p.y = y;
  };
  if ((ca | cb) & 4)
  {
    if (a.y < y1)
      moveToY(a, b, y1);
    else
      moveToY(b, a, y1);
  }
  if ((ca | cb) & 8)
  {
    if (a.y > y2)
      moveToY(a, b, y2);
    else
      moveToY(b, a, y2);
  }
  // Moving an end onto a horizontal edge can carry its x a rounding past the other end's on a segment far shorter
  // than a pixel; a stays left of b, which the line walks rely on to end.
  if (a.x > b.x)
    std::swap(a, b);
  return true;
}
