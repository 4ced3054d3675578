#include "gui/raster/MDrawerToMBitmap.h"

#include "gui/bitmaps/MBitmap.h"

#include <algorithm>
#include <cstring>

namespace
{
  // The weight of a source pixel under the blit's alpha: ((sA + 1) × A) >> 8.
  unsigned SourceWeight(unsigned char sourceAlpha, unsigned char alpha) noexcept
  {
    return ((unsigned(sourceAlpha) + 1u) * alpha) >> 8;
  }

  bool Draws(MColorOp::Enum op) noexcept { return op == MColorOp::AlphaBlend || op == MColorOp::Copy; }

  void Apply(MColor& d, MColor s, unsigned w, MColorOp::Enum op) noexcept
  {
    if (op == MColorOp::Copy)
      MColorOp::CopyPixel(d, s, w);
    else
      MColorOp::AlphaBlendPixel(d, s, w);
  }
}

MDrawerToMBitmap::MDrawerToMBitmap(MBitmap& bitmap) noexcept
    : MDrawerToMBitmap(bitmap.GetPixels(), bitmap.GetPixels() ? bitmap.GetWidth() : 0,
                       bitmap.GetPixels() ? bitmap.GetHeight() : 0, bitmap.GetWidth())
{
}

MDrawerToMBitmap::MDrawerToMBitmap(MColor* pixels, int width, int height, int stride) noexcept
    : m_pixels(pixels), m_width(pixels ? std::max(width, 0) : 0), m_height(pixels ? std::max(height, 0) : 0),
      m_stride(stride), m_clip(0, 0, m_width - 1, m_height - 1)
{
}

MRectT<int> MDrawerToMBitmap::Cut(MRectT<int> const& r) const noexcept
{
  return MRectT<int>(std::max(r.left, m_clip.left), std::max(r.top, m_clip.top), std::min(r.right, m_clip.right),
                     std::min(r.bottom, m_clip.bottom));
}

void MDrawerToMBitmap::SetClipRect(MRectT<int> const& clip)
{
  m_clip = MRectT<int>(std::max(clip.left, 0), std::max(clip.top, 0), std::min(clip.right, m_width - 1),
                       std::min(clip.bottom, m_height - 1));
}

void MDrawerToMBitmap::FillRectangle(MRectT<int> r, MColor color, MColorOp::Enum op)
{
  MRectT<int> const area = Cut(r);
  if (area.IsEmpty() || !Draws(op))
    return;
  unsigned const w = color.A; // coverage 255: the weight is the operation alpha
  if (op == MColorOp::AlphaBlend && w == 0)
    return;
  int const width = area.right - area.left + 1;
  for (int y = area.top; y <= area.bottom; ++y)
  {
    MColor* row = m_pixels + std::ptrdiff_t(y) * m_stride + area.left;
    if (op == MColorOp::Copy)
    {
      std::fill(row, row + width, MColor(color.R, color.G, color.B, static_cast<unsigned char>(w)));
      continue;
    }
    if (w == 255)
    {
      // The opaque blend writes the colour and keeps each pixel's alpha.
      for (int x = 0; x < width; ++x)
        row[x] = MColor(color.R, color.G, color.B, row[x].A);
      continue;
    }
    for (int x = 0; x < width; ++x)
      MColorOp::AlphaBlendPixel(row[x], color, w);
  }
}

void MDrawerToMBitmap::BitBlt(MRectT<int> r, MBitmap& source, MVector2DT<int> from, unsigned char alpha,
                              MColorOp::Enum op)
{
  MColor const* src = source.GetPixels();
  if (!src || !Draws(op))
    return;
  // The destination is cut to the clip and to the part the source covers.
  MRectT<int> area = Cut(r);
  area.left = std::max(area.left, r.left - from.x);
  area.top = std::max(area.top, r.top - from.y);
  area.right = std::min(area.right, r.left - from.x + source.GetWidth() - 1);
  area.bottom = std::min(area.bottom, r.top - from.y + source.GetHeight() - 1);
  if (area.IsEmpty())
    return;
  for (int y = area.top; y <= area.bottom; ++y)
  {
    MColor* row = m_pixels + std::ptrdiff_t(y) * m_stride;
    MColor const* srow = src + std::ptrdiff_t(y - r.top + from.y) * source.GetWidth() + (from.x - r.left);
    for (int x = area.left; x <= area.right; ++x)
      Apply(row[x], srow[x], SourceWeight(srow[x].A, alpha), op);
  }
}

void MDrawerToMBitmap::StretchBlt(MRectT<int> r, MBitmap& source, MRectT<int> from,
                                  unsigned char alpha, MColorOp::Enum op)
{
  MColor const* src = source.GetPixels();
  if (!src || !Draws(op) || r.IsEmpty() || from.IsEmpty())
    return;
  MRectT<int> const area = Cut(r);
  if (area.IsEmpty())
    return;
  // The destination's first and last columns map onto the source rectangle's edges; positions round to nearest.
  long long const dw = std::max(r.right - r.left, 1);
  long long const dh = std::max(r.bottom - r.top, 1);
  long long const sw = from.right - from.left;
  long long const sh = from.bottom - from.top;
  for (int y = area.top; y <= area.bottom; ++y)
  {
    long long sy = from.top + ((y - r.top) * sh * 2 + dh) / (2 * dh);
    if (sy < 0 || sy >= source.GetHeight())
      continue;
    MColor* row = m_pixels + std::ptrdiff_t(y) * m_stride;
    for (int x = area.left; x <= area.right; ++x)
    {
      long long sx = from.left + ((x - r.left) * sw * 2 + dw) / (2 * dw);
      if (sx < 0 || sx >= source.GetWidth())
        continue;
      MColor const s = src[sy * source.GetWidth() + sx];
      Apply(row[x], s, SourceWeight(s.A, alpha), op);
    }
  }
}
