/*
 * Cuts integer segments to a rectangle whose edges are inclusive, and draws antialiased lines into
 * a bitmap. The clipper settles left and right first, then top and bottom, sliding outside ends
 * along the segment. Drawing hands pixels, size and clip rectangle to the rasteriser, then marks
 * the bitmap changed.
 */
#include "gui/bitmaps/MBitmap.h"
#include "gui/bitmaps/MColorOp.h"
#include "gui/bitmaps/MGeometry2D.h"
#include "gui/raster/MRasterLine.h"

#include <utility>

// The ends may come back exchanged, and partly moved when the result is false.
bool MGeometry2D::ClipLine(MRectT<int> const& r, MVector2DT<int>& a, MVector2DT<int>& b) noexcept
{
  if (r.right < r.left || r.bottom < r.top)
    return false;
  if (a.x > b.x)
    std::swap(a, b);
  auto outcode = [&r](MVector2DT<int> const& p)
  { return (p.x < r.left ? 1 : 0) + (p.x > r.right ? 2 : 0) + (p.y < r.top ? 4 : 0) + (p.y > r.bottom ? 8 : 0); };
  // Differences and products wide enough for any two 32-bit points (a product of two 33-bit differences), so far
  // points clip like near ones; each result lies between the two ends' coordinates and fits 32 bits again.
  __extension__ typedef __int128 W;
  int ca = outcode(a), cb = outcode(b);
  if (ca & cb)
    return false;
  if ((ca | cb) & 1)
  {
    // After the swap only a can lie left of r, so b.x > a.x: with left 0, (-5, 0)-(5, 10) starts
    // at (0, 5).
    a.y = int(a.y + ((W(b.y) - a.y) * (W(r.left) - a.x)) / (W(b.x) - a.x));
    a.x = r.left;
  }
  if ((ca | cb) & 2)
  {
    b.y = int(b.y - ((W(b.y) - a.y) * (W(b.x) - r.right)) / (W(b.x) - a.x));
    b.x = r.right;
  }
  // The cuts above changed y, so the old codes are stale; a segment passing outside a corner is
  // rejected here.
  ca = outcode(a);
  cb = outcode(b);
  if (ca & cb)
    return false;
  if ((ca | cb) & 4)
  {
    if (a.y < r.top)
    {
      a.x = int(a.x + ((W(r.top) - a.y) * (W(b.x) - a.x)) / (W(b.y) - a.y));
      a.y = r.top;
    }
    else
    {
      b.x = int(b.x + ((W(b.x) - a.x) * (W(r.top) - b.y)) / (W(b.y) - a.y));
      b.y = r.top;
    }
  }
  if ((ca | cb) & 8)
  {
    if (a.y > r.bottom)
    {
      a.x = int(a.x - ((W(b.x) - a.x) * (W(a.y) - r.bottom)) / (W(b.y) - a.y));
      a.y = r.bottom;
    }
    else
    {
      b.x = int(b.x - ((W(b.x) - a.x) * (W(b.y) - r.bottom)) / (W(b.y) - a.y));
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
  MRaster::Line(MRasterSurface{pixels, m_width, m_height, m_width, m_clip}, from, to, operation);
  SetChanged(true);
}

// The body is visible only here, so another operation needs its own instantiation.
template void MBitmap::Line<MAverageMaxProcessor>(MVector2DT<int>, MVector2DT<int>, MAverageMaxProcessor);
