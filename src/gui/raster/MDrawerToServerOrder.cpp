/*
 * Draws with the base drawer into a surface that stores red and blue the other way round from
 * MColor, converting what goes in rather than how it is drawn. Apart from SetPixel, the overrides
 * hand their base call to Run, which picks one of two ways. Usually the colour, or a copy of the
 * source pixels, is swapped and the surface is left alone; for hue operations the clip area itself
 * is swapped, drawn on with plain colours and swapped back. The counter m_depth tells overrides
 * reached from inside a base call that the conversion is done. Source copies stay in m_scratch and
 * m_sampled and are overwritten by later calls, so one drawer must not draw on two threads at
 * once.
 */
#include "gui/raster/MDrawerToServerOrder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace
{
  // Its own inverse: (200, 10, 30, 255) becomes (30, 10, 200, 255), and a second call restores it.
  // A colour swapped twice on its way to the pixels is therefore wrong again, which is what
  // m_depth guards against.
  MColor Swapped(MColor c) noexcept { return MColor(c.B, c.G, c.R, c.A); }
  MLineParams Swapped(MLineParams p) noexcept
  {
    p.Color = Swapped(p.Color);
    return p;
  }

  /// The operations whose result is not the same under a swap of R and B (hue in 8-bit steps).
  bool IsHsv(MColorOp::Enum op) noexcept
  {
    // An operation listed here needlessly still draws correctly and only costs two passes over the
    // clip. One that treats R and B differently and is left out gets wrong colours, so a new
    // operation has to be checked against this list.
    return op == MColorOp::Color || op == MColorOp::ColorWithSaturation || op == MColorOp::ColorMulSaturation ||
           op == MColorOp::CopyS || op == MColorOp::CopyV;
  }

  void SwapRow(MColor* row, int count) noexcept
  {
    for (int i = 0; i < count; ++i)
      std::swap(row[i].R, row[i].B);
  }

  /// How far beyond their source rectangle the bilinear, band, rotated and arc blits may sample.
  constexpr int SampleMargin = 2;
} // namespace

// The base keeps its pixel pointer and stride private, so both are held a second time here for
// SwapClip.
MDrawerToServerOrder::MDrawerToServerOrder(MColor* pixels, int width, int height, int stride) noexcept
  : MDrawerToMBitmap(pixels, width, height, stride), m_surface(pixels), m_surfaceStride(stride)
{
}

// Calls `draw` exactly once. Its argument says whether the callee must swap colours and source
// pixels (true) or pass them on as they are (false).
template<class Draw>
void MDrawerToServerOrder::Run(MColorOp::Enum op, Draw&& draw)
{
  // A base method may call another virtual drawing method: FillRectangleGradient issues one
  // FillRectangle per column or row, and these arrive here with m_depth at 1. Their colours are
  // already in the order the surface has at that moment. Converting again would undo the colour
  // swap or, for a hue operation, swap the clip back in the middle of the drawing.
  if (m_depth > 0)
  {
    draw(false);
    return;
  }
  // Counted up and down by an object, so the depth also returns to its old value when `draw`
  // throws, for instance when a source copy cannot be allocated. A count left above 0 would switch
  // off the conversion for all later calls.
  struct Depth
  {
    int& Count;
    explicit Depth(int& count) noexcept : Count(++count) {}
    ~Depth() { --Count; }
  } const depth(m_depth);
  // These rules treat R and B alike, so swapped input on the swapped surface gives exactly the
  // swapped result, and no surface pixel needs converting.
  if (!IsHsv(op))
  {
    draw(true);
    return;
  }
  // Hue depends on which byte is red, so the surface is brought into MColor order first. Swapping
  // the clip area is enough, as drawing does not reach outside it. The destructor of `back`
  // restores the surface order, even after an exception.
  SwapClip();
  struct SwapBack
  {
    MDrawerToServerOrder& Drawer;
    ~SwapBack() { Drawer.SwapClip(); }
  } const back{*this};
  draw(false);
}

// Run calls this in pairs, and the clip is read anew each time. It must be the same on both calls,
// or some pixels stay in the wrong order.
void MDrawerToServerOrder::SwapClip() noexcept
{
  MRectT<int> const clip = GetClipRect();
  // An empty clip such as {0, 0, -1, -1} leaves nothing to swap. Otherwise both edges are
  // inclusive, hence the + 1 in the row length below.
  if (!m_surface || clip.left > clip.right || clip.top > clip.bottom)
    return;
  for (int y = clip.top; y <= clip.bottom; ++y)
    SwapRow(m_surface + std::ptrdiff_t(y) * m_surfaceStride + clip.left, clip.right - clip.left + 1);
}

// Copies the part of `region` that lies inside the source into m_scratch with R and B swapped, and
// sets `origin` to the source position of its first pixel. Corners may come in any order. On
// false, `origin` is unchanged and nothing is to be drawn. There is only one m_scratch, so the
// copy lasts until the next call; nested blits do not come here, because Run passes them false.
bool MDrawerToServerOrder::SwappedPart(MBitmap& source, MRectT<int> region, MVector2DT<int>& origin)
{
  MColor const* pixels = source.GetPixels();
  int const width = source.GetWidth();
  int const height = source.GetHeight();
  if (!pixels || width <= 0 || height <= 0)
    return false;
  if (region.left > region.right)
    std::swap(region.left, region.right);
  if (region.top > region.bottom)
    std::swap(region.top, region.bottom);
  region.left = std::max(region.left, 0);
  region.top = std::max(region.top, 0);
  region.right = std::min(region.right, width - 1);
  region.bottom = std::min(region.bottom, height - 1);
  if (region.left > region.right || region.top > region.bottom)
    return false;
  int const w = region.right - region.left + 1;
  int const h = region.bottom - region.top + 1;
  // A copy of the same size is reused without clearing, since the loop below writes each of its
  // pixels.
  if (m_scratch.GetWidth() != w || m_scratch.GetHeight() != h || !m_scratch.GetPixels())
    m_scratch.Create(MVector2DT<int>(w, h));
  MColor* to = m_scratch.GetPixels();
  for (int y = 0; y < h; ++y)
  {
    MColor const* from = pixels + std::ptrdiff_t(region.top + y) * width + region.left;
    MColor* row = to + std::ptrdiff_t(y) * w;
    for (int x = 0; x < w; ++x)
      row[x] = Swapped(from[x]);
  }
  origin = MVector2DT<int>(region.left, region.top);
  return true;
}

// Returns a swapped copy with the full size of the source, so callers can pass their `from`
// rectangle unchanged. Only `from` and its margin are refreshed; pixels elsewhere may be left over
// from an earlier source of the same size. The bitmap belongs to m_sampled and must not be kept by
// the caller. Null means nothing is drawn.
MBitmap* MDrawerToServerOrder::SwappedSampled(MBitmap& source, MRectT<int> from)
{
  MColor const* pixels = source.GetPixels();
  int const width = source.GetWidth();
  int const height = source.GetHeight();
  if (!pixels || width <= 0 || height <= 0)
    return nullptr;
  // Grown in 64 bits and cut to the source: a rectangle near the int range does not wrap.
  auto cut = [](long long v, int size) { return int(std::clamp<long long>(v, 0, size - 1)); };
  // With a width of 64, columns 60 … 63 grow to 58 … 65 and are cut to 58 … 63.
  int const left = cut((long long)std::min(from.left, from.right) - SampleMargin, width);
  int const right = cut((long long)std::max(from.left, from.right) + SampleMargin, width);
  int const top = cut((long long)std::min(from.top, from.bottom) - SampleMargin, height);
  int const bottom = cut((long long)std::max(from.top, from.bottom) + SampleMargin, height);
  auto same = [&](std::unique_ptr<MBitmap> const& b) { return b->GetWidth() == width && b->GetHeight() == height; };
  // Bitmaps are matched by size alone, never by source, which is enough because the needed pixels
  // are copied again on each call.
  auto it = std::find_if(m_sampled.begin(), m_sampled.end(), same);
  if (it == m_sampled.end())
  {
    constexpr std::size_t Kept = 4;
    // The list runs from most to least recently used, so the last entry is the one to give up.
    if (m_sampled.size() >= Kept)
      m_sampled.pop_back();
    auto made = std::make_unique<MBitmap>();
    made->Create(MVector2DT<int>(width, height));
    if (!made->GetPixels())
      return nullptr;
    m_sampled.insert(m_sampled.begin(), std::move(made));
  }
  else
    std::rotate(m_sampled.begin(), it, it + 1);
  MBitmap& part = *m_sampled.front();
  MColor* to = part.GetPixels();
  for (int y = top; y <= bottom; ++y)
  {
    std::ptrdiff_t const row = std::ptrdiff_t(y) * width;
    for (int x = left; x <= right; ++x)
      to[row + x] = Swapped(pixels[row + x]);
  }
  return &part;
}

namespace
{
  // Moves a source rectangle into the coordinates of m_scratch: columns 10 … 19 with origin 10
  // become 0 … 9. The order of the corners is kept, and results outside the int range are clamped
  // instead of wrapping.
  MRectT<int> Less(MRectT<int> r, MVector2DT<int> o) noexcept
  {
    auto sub = [](int v, int by) { return int(std::clamp<long long>((long long)v - by, INT32_MIN, INT32_MAX)); };
    return MRectT<int>(sub(r.left, o.x), sub(r.top, o.y), sub(r.right, o.x), sub(r.bottom, o.y));
  }
} // namespace

// ---- Blits: a swapped copy of the sampled part ------------------------------------------------------------------

void MDrawerToServerOrder::PatBltFromRect(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha,
                                          MColorOp::Enum op)
{
  Run(op, [&](bool swapped) {
    MVector2DT<int> origin;
    if (!swapped)
      MDrawerToMBitmap::PatBltFromRect(r, source, from, alpha, op);
    else if (SwappedPart(source, from, origin))
      MDrawerToMBitmap::PatBltFromRect(r, m_scratch, Less(from, origin), alpha, op);
  });
}

void MDrawerToServerOrder::BitBlt(MRectT<int> r, MBitmap& source, MVector2DT<int> from, unsigned char alpha,
                                  MColorOp::Enum op)
{
  Run(op, [&](bool swapped) {
    if (!swapped)
      return MDrawerToMBitmap::BitBlt(r, source, from, alpha, op);
    // Both corners of `r` are inclusive: 5 … 14 is 10 pixels, so from.x = 20 needs source columns
    // 20 … 29. The sums are done in 64 bits because the difference of two extreme ints does not
    // fit into an int.
    long long const w = std::abs((long long)r.right - r.left) + 1;
    long long const h = std::abs((long long)r.bottom - r.top) + 1;
    auto end = [](int v, long long n) { return int(std::clamp<long long>(v + n - 1, INT32_MIN, INT32_MAX)); };
    MVector2DT<int> origin;
    // A start outside the source keeps its offset: from.x = -3 gives origin 0 and is passed on as
    // -3, so the pixels land where they would without the copy.
    if (SwappedPart(source, MRectT<int>(from.x, from.y, end(from.x, w), end(from.y, h)), origin))
      MDrawerToMBitmap::BitBlt(r, m_scratch, MVector2DT<int>(from.x - origin.x, from.y - origin.y), alpha, op);
  });
}

void MDrawerToServerOrder::StretchBlt(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha,
                                      MColorOp::Enum op)
{
  Run(op, [&](bool swapped) {
    if (!swapped)
      MDrawerToMBitmap::StretchBlt(r, source, from, alpha, op);
    else if (MBitmap* part = SwappedSampled(source, from))
      MDrawerToMBitmap::StretchBlt(r, *part, from, alpha, op);
  });
}

void MDrawerToServerOrder::StretchBltH(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha,
                                       MColorOp::Enum op)
{
  Run(op, [&](bool swapped) {
    if (!swapped)
      MDrawerToMBitmap::StretchBltH(r, source, from, alpha, op);
    else if (MBitmap* part = SwappedSampled(source, from))
      MDrawerToMBitmap::StretchBltH(r, *part, from, alpha, op);
  });
}

void MDrawerToServerOrder::StretchBltV(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha,
                                       MColorOp::Enum op)
{
  Run(op, [&](bool swapped) {
    if (!swapped)
      MDrawerToMBitmap::StretchBltV(r, source, from, alpha, op);
    else if (MBitmap* part = SwappedSampled(source, from))
      MDrawerToMBitmap::StretchBltV(r, *part, from, alpha, op);
  });
}

void MDrawerToServerOrder::RotatedBlt(MRectT<int> r, MBitmap& source, MRectT<int> from, float angle,
                                      unsigned char alpha, MColorOp::Enum op)
{
  Run(op, [&](bool swapped) {
    if (!swapped)
      MDrawerToMBitmap::RotatedBlt(r, source, from, angle, alpha, op);
    else if (MBitmap* part = SwappedSampled(source, from))
      MDrawerToMBitmap::RotatedBlt(r, *part, from, angle, alpha, op);
  });
}

void MDrawerToServerOrder::StretchBltArc(MRectT<int> r, MBitmap& source, MRectT<int> from, double limit1,
                                         double limit2, unsigned char alpha, MColorOp::Enum op)
{
  Run(op, [&](bool swapped) {
    if (!swapped)
      MDrawerToMBitmap::StretchBltArc(r, source, from, limit1, limit2, alpha, op);
    else if (MBitmap* part = SwappedSampled(source, from))
      MDrawerToMBitmap::StretchBltArc(r, *part, from, limit1, limit2, alpha, op);
  });
}

// ---- Everything drawn in a colour: the colour swapped ---------------------------------------------------------

void MDrawerToServerOrder::AlphaMask(MRectT<int> r, MAlphaMask& mask, MVector2DT<int> from, MColor color,
                                     MColorOp::Enum op)
{
  // The mask holds coverage and no colour, so it is used as it is.
  Run(op, [&](bool swapped) { MDrawerToMBitmap::AlphaMask(r, mask, from, swapped ? Swapped(color) : color, op); });
}

void MDrawerToServerOrder::AlignedTextOutCore(MFont& font, MRectT<int> r, MStringT<60> const& text,
                                              MSet<char> alignment, MColor color, MColorOp::Enum op)
{
  Run(op, [&](bool swapped) {
    MDrawerToMBitmap::AlignedTextOutCore(font, r, text, alignment, swapped ? Swapped(color) : color, op);
  });
}

// Each call is a Run of its own, so with a hue operation every segment swaps the whole clip twice,
// however short it is. PolyLine does that once for all its segments.
void MDrawerToServerOrder::LineTo(MVector2DT<int> const& point, MLineParams const& params)
{
  Run(params.Operation,
      [&](bool swapped) { MDrawerToMBitmap::LineTo(point, swapped ? Swapped(params) : params); });
}

void MDrawerToServerOrder::Line(MVector2DT<int> const& from, MVector2DT<int> const& to, MLineParams const& params)
{
  Run(params.Operation,
      [&](bool swapped) { MDrawerToMBitmap::Line(from, to, swapped ? Swapped(params) : params); });
}

void MDrawerToServerOrder::LineToF(MVector2DT<double> const& point, MLineParams const& params)
{
  Run(params.Operation,
      [&](bool swapped) { MDrawerToMBitmap::LineToF(point, swapped ? Swapped(params) : params); });
}

void MDrawerToServerOrder::LineF(MVector2DT<double> const& from, MVector2DT<double> const& to,
                                 MLineParams const& params)
{
  Run(params.Operation,
      [&](bool swapped) { MDrawerToMBitmap::LineF(from, to, swapped ? Swapped(params) : params); });
}

void MDrawerToServerOrder::Rectangle(MRectT<int> r, MColor color, MColorOp::Enum op)
{
  Run(op, [&](bool swapped) { MDrawerToMBitmap::Rectangle(r, swapped ? Swapped(color) : color, op); });
}

void MDrawerToServerOrder::FillRectangle(MRectT<int> r, MColor color, MColorOp::Enum op)
{
  Run(op, [&](bool swapped) { MDrawerToMBitmap::FillRectangle(r, swapped ? Swapped(color) : color, op); });
}

// Both end colours are swapped here, and the strips drawn between them come back through
// FillRectangle at depth 1, where they are left alone.
void MDrawerToServerOrder::FillRectangleGradient(MRectT<int> r, MColor first, MColor second,
                                                 MOrientation::Enum orientation, MColorOp::Enum op)
{
  Run(op, [&](bool swapped) {
    MDrawerToMBitmap::FillRectangleGradient(r, swapped ? Swapped(first) : first, swapped ? Swapped(second) : second,
                                            orientation, op);
  });
}

void MDrawerToServerOrder::RoundRectangle(MRectT<int> r, int radius, MColor color, MColorOp::Enum op)
{
  Run(op, [&](bool swapped) { MDrawerToMBitmap::RoundRectangle(r, radius, swapped ? Swapped(color) : color, op); });
}

void MDrawerToServerOrder::FillRoundRectangle(MRectT<int> r, int radius, MColor color, MColorOp::Enum op)
{
  Run(op,
      [&](bool swapped) { MDrawerToMBitmap::FillRoundRectangle(r, radius, swapped ? Swapped(color) : color, op); });
}

void MDrawerToServerOrder::Circle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op)
{
  Run(op, [&](bool swapped) { MDrawerToMBitmap::Circle(centre, radius, swapped ? Swapped(color) : color, op); });
}

void MDrawerToServerOrder::FillCircle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op)
{
  Run(op, [&](bool swapped) { MDrawerToMBitmap::FillCircle(centre, radius, swapped ? Swapped(color) : color, op); });
}

void MDrawerToServerOrder::FillTriangle(MVector2DT<int> a, MVector2DT<int> b, MVector2DT<int> c, MColor color,
                                        MColorOp::Enum op)
{
  Run(op, [&](bool swapped) { MDrawerToMBitmap::FillTriangle(a, b, c, swapped ? Swapped(color) : color, op); });
}

void MDrawerToServerOrder::PolyLine(MPolygonT<MVector2DT<int>>& points, MLineParams const& params,
                                    MVector2DT<int> const& offset)
{
  Run(params.Operation,
      [&](bool swapped) { MDrawerToMBitmap::PolyLine(points, swapped ? Swapped(params) : params, offset); });
}

void MDrawerToServerOrder::PolyLineF(MPolygonT<MVector2DT<double>>& points, MLineParams const& params,
                                     MVector2DT<int> const& offset)
{
  Run(params.Operation,
      [&](bool swapped) { MDrawerToMBitmap::PolyLineF(points, swapped ? Swapped(params) : params, offset); });
}

void MDrawerToServerOrder::FillPolygon(MPolygonT<MVector2DT<int>>& points, MColor color, MColorOp::Enum op,
                                       MVector2DT<int> const& offset)
{
  Run(op,
      [&](bool swapped) { MDrawerToMBitmap::FillPolygon(points, swapped ? Swapped(color) : color, op, offset); });
}

void MDrawerToServerOrder::FillPolygonF(MPolygonT<MVector2DT<double>>& points, MColor color, MColorOp::Enum op,
                                        MVector2DT<int> const& offset)
{
  Run(op,
      [&](bool swapped) { MDrawerToMBitmap::FillPolygonF(points, swapped ? Swapped(color) : color, op, offset); });
}

// Without an operation there is no hue case to consider, so this does not go through Run. Inside a
// hue operation the surface is in MColor order for the moment and the nested colour is plain, so
// passing it unchanged is right there too.
void MDrawerToServerOrder::SetPixel(MVector2DT<int> const& point, MColor color)
{
  // All four bytes as given, in the surface's order (a nested call's colour is in it already).
  MDrawerToMBitmap::SetPixel(point, m_depth > 0 ? color : Swapped(color));
}
