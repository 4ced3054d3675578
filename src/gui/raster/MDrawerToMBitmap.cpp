#include "gui/raster/MDrawerToMBitmap.h"

#include "gui/MFont.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MColorOpSpan.h"
#include "gui/raster/MRasterArcBlit.h"
#include "gui/raster/MRasterBandBlit.h"
#include "gui/raster/MRasterBlit.h"
#include "gui/raster/MRasterFill.h"
#include "gui/raster/MRasterLine.h"
#include "gui/raster/MRasterOutline.h"
#include "gui/raster/MRasterPattern.h"
#include "gui/raster/MRasterRotatedBlit.h"
#include "gui/raster/MRasterRoundOutline.h"
#include "gui/raster/MRasterScaledBlit.h"
#include "gui/raster/MRasterShapes.h"
#include "gui/raster/MRasterText.h"
#include "kernel/system/MException.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

void (*MDrawerToMBitmap::TestFaultHook)(char const* name) = nullptr;

namespace
{
  bool Valid(MColorOp::Enum op) noexcept { return op >= MColorOp::AlphaBlend && op <= MColorOp::DarkenByContrast; }

  MRectT<int> Normalised(MRectT<int> const& r) noexcept
  {
    return MRectT<int>(std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                       std::max(r.top, r.bottom));
  }

  /// The blits' operation value: white with the blit's alpha.
  MColor BlitColor(unsigned char alpha) noexcept { return MColor(255, 255, 255, alpha); }

  /// BitBlt under the 25 operations other than Copy. Kept out of line: their inlined loops need a frame of some
  /// kilobytes, which the many small Copy blits of a frame (glyphs, icons) would otherwise set up on every call.
  [[gnu::noinline]] void BlendBlit(MRasterSurface const& s, MRectT<int> r, MColor const* src, int sw, int sh,
                                   MVector2DT<int> from, unsigned char alpha, MColorOp::Enum op)
  {
    MColorOp::Visit(op, BlitColor(alpha), [&](auto o) { MRaster::BitBlt(s, r, src, sw, sh, from, o); });
  }

  template<class RowStep>
  void EachRow(MRasterSurface const& s, MRectT<int> r, RowStep step) noexcept
  {
    if (!s.Cut(r))
      return;
    int const n = r.right - r.left + 1;
    for (int y = r.top; y <= r.bottom; ++y)
      step(s.Row(y) + r.left, n);
  }

  // The dispatcher's own loops of FillRectangle: what depends on the colour is computed once per call.

  void FillInvert(MRasterSurface const& s, MRectT<int> r, unsigned w) noexcept
  {
    if (w == 0)
      return;
    EachRow(s, r, [w](MColor* p, int n) {
      for (int i = 0; i < n; ++i)
      {
        p[i].R = MColorOp::Blend(p[i].R, 255u - p[i].R, w);
        p[i].G = MColorOp::Blend(p[i].G, 255u - p[i].G, w);
        p[i].B = MColorOp::Blend(p[i].B, 255u - p[i].B, w);
      }
    });
  }

  // Add and Subtract: the three amounts ((s + 1) × w) >> 8, saturated four pixels at a time; alpha untouched.
  template<bool Adding>
  void FillAdd(MRasterSurface const& s, MRectT<int> r, MColor c, unsigned w) noexcept
  {
    auto amount = [w](unsigned v) { return static_cast<unsigned char>(((v + 1u) * w) >> 8); };
    MColor const e(amount(c.R), amount(c.G), amount(c.B), 0);
    std::uint32_t word;
    std::memcpy(&word, &e, 4);
    __m128i const e4 = _mm_set1_epi32(static_cast<int>(word));
    auto const add = [&e4](__m128i d) { return Adding ? _mm_adds_epu8(d, e4) : _mm_subs_epu8(d, e4); };
    EachRow(s, r, [&](MColor* p, int n) {
      int i = 0;
      // Sixteen pixels a step: four independent loads and stores.
      for (; i + 16 <= n; i += 16)
      {
        __m128i* q = reinterpret_cast<__m128i*>(p + i);
        __m128i const a = _mm_loadu_si128(q), b = _mm_loadu_si128(q + 1), c = _mm_loadu_si128(q + 2),
                      d = _mm_loadu_si128(q + 3);
        _mm_storeu_si128(q, add(a));
        _mm_storeu_si128(q + 1, add(b));
        _mm_storeu_si128(q + 2, add(c));
        _mm_storeu_si128(q + 3, add(d));
      }
      for (; i + 4 <= n; i += 4)
      {
        __m128i* q = reinterpret_cast<__m128i*>(p + i);
        _mm_storeu_si128(q, add(_mm_loadu_si128(q)));
      }
      for (; i < n; ++i)
        if constexpr (Adding)
        {
          p[i].R = static_cast<unsigned char>(std::min(p[i].R + e.R, 255));
          p[i].G = static_cast<unsigned char>(std::min(p[i].G + e.G, 255));
          p[i].B = static_cast<unsigned char>(std::min(p[i].B + e.B, 255));
        }
        else
        {
          p[i].R = static_cast<unsigned char>(std::max(p[i].R - e.R, 0));
          p[i].G = static_cast<unsigned char>(std::max(p[i].G - e.G, 0));
          p[i].B = static_cast<unsigned char>(std::max(p[i].B - e.B, 0));
        }
    });
  }

  // LightenByContrast: the three values e, and 255 stored without dividing where e is 255.
  void FillDodge(MRasterSurface const& s, MRectT<int> r, MColor c, unsigned w) noexcept
  {
    unsigned const e[3] = {((c.R + 1u) * w) >> 8, ((c.G + 1u) * w) >> 8, ((c.B + 1u) * w) >> 8};
    auto dodge = [](unsigned char p, unsigned k) {
      return k == 255 ? static_cast<unsigned char>(255)
                      : static_cast<unsigned char>(std::min(p * 255u / (255u - k), 255u));
    };
    EachRow(s, r, [&](MColor* p, int n) {
      for (int i = 0; i < n; ++i)
      {
        p[i].R = dodge(p[i].R, e[0]);
        p[i].G = dodge(p[i].G, e[1]);
        p[i].B = dodge(p[i].B, e[2]);
      }
    });
  }

  // The operations with pixel kernels: the whole rectangle in one call, the colour's set-up done once.
  template<class Op>
  void FillRows(MRasterSurface const& s, MRectT<int> r, Op const& op) noexcept
  {
    if (s.Cut(r))
      MColorOpSpan::ShapeRows(op, s.Row(r.top) + r.left, s.Stride, r.right - r.left + 1, r.bottom - r.top + 1, 255);
  }

  // A blit only reads its source: the const accessor counts no write, so a source's kept Add amounts stay.
  MColor const* SourcePixels(MBitmap const& source) noexcept { return source.GetPixels(); }

  // A source with 32-bit pixels to sample (not empty, not palettised).
  bool Sampleable(MBitmap const& source) noexcept
  {
    return source.GetWidth() > 0 && source.GetHeight() > 0 && SourcePixels(source);
  }
} // namespace

MDrawerToMBitmap::MDrawerToMBitmap(MColor* pixels, int width, int height, int stride) noexcept
    : m_pixels(pixels), m_width(pixels ? std::max(width, 0) : 0), m_height(pixels ? std::max(height, 0) : 0),
      m_stride(stride), m_clip(0, 0, m_width - 1, m_height - 1)
{
}

void MDrawerToMBitmap::SetTarget(MBitmap* bitmap) noexcept
{
  m_bitmap = bitmap;
  m_pixels = nullptr;
  m_width = m_height = m_stride = 0;
  m_clip = MRectT<int>(0, 0, -1, -1);
}

bool MDrawerToMBitmap::Surface(MRasterSurface& surface) const noexcept
{
  if (m_bitmap)
  {
    MColor* pixels = m_bitmap->GetPixels();
    if (!pixels)
      return false;
    surface = MRasterSurface{pixels, m_bitmap->GetWidth(), m_bitmap->GetHeight(), m_bitmap->GetWidth(),
                             m_bitmap->GetClipRect()};
    return true;
  }
  if (!m_pixels)
    return false;
  surface = MRasterSurface{m_pixels, m_width, m_height, m_stride, m_clip};
  return true;
}

template<class Step>
bool MDrawerToMBitmap::Guarded(char const* name, Step&& step) noexcept
{
  try
  {
    if (TestFaultHook)
      TestFaultHook(name);
    if (m_bitmap)
      m_bitmap->SetChanged(true);
    step();
    return true;
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException(name);
  }
  return false;
}

int MDrawerToMBitmap::GetWidth() const { return m_bitmap ? m_bitmap->GetWidth() : m_width; }
int MDrawerToMBitmap::GetHeight() const { return m_bitmap ? m_bitmap->GetHeight() : m_height; }

MRectT<int> MDrawerToMBitmap::GetClipRect() const { return m_bitmap ? m_bitmap->GetClipRect() : m_clip; }

void MDrawerToMBitmap::SetClipRect(MRectT<int> const& clip)
{
  if (m_bitmap)
    m_bitmap->SetClipRect(clip);
  else if (m_pixels)
    m_clip = MRectT<int>(std::max(clip.left, 0), std::max(clip.top, 0), std::min(clip.right, m_width - 1),
                         std::min(clip.bottom, m_height - 1));
}

// ---- Blits --------------------------------------------------------------------------------------------------------

void MDrawerToMBitmap::PatBltFromRect(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha,
                                      MColorOp::Enum op)
{
  MRasterSurface s;
  if (!SourcePixels(source) || !Surface(s) || !Valid(op))
    return;
  // The phase is the destination's own corner as passed, so clipping never shifts the pattern.
  Guarded("MDrawerToMBitmap::PatBlt", [&] {
    MColorOp::Visit(op, BlitColor(alpha), [&](auto o) {
      MRaster::PatBlt(s, r, SourcePixels(source), source.GetWidth(), source.GetHeight(), from, o, r.left, r.top);
    });
  });
}

void MDrawerToMBitmap::BitBlt(MRectT<int> r, MBitmap& source, MVector2DT<int> from, unsigned char alpha,
                              MColorOp::Enum op)
{
  if (op == MColorOp::Copy && m_bitmap)
  {
    // All four bytes of every pixel at full strength, the alpha argument ignored; rows overlapping within one
    // bitmap are moved as through a temporary. The bitmap clips it itself: no surface is set up for it (the
    // small blits of glyphs and icons would pay for that on every call).
    if (!m_bitmap->GetPixels())
      return;
    Guarded("MDrawerToMBitmap::BitBlt", [&] {
      if (SourcePixels(source)) // not empty or palettised
        m_bitmap->BitBltFast(r, source, from);
    });
    return;
  }
  MRasterSurface s;
  if (!Surface(s) || !Valid(op))
    return;
  Guarded("MDrawerToMBitmap::BitBlt", [&] {
    MBitmap const& reading = source;
    MColor const* src = SourcePixels(reading);
    if (!src) // empty or palettised
      return;
    // A source added again and again keeps its amounts beside it; never within one bitmap, where each source pixel
    // must be read just before its target pixel is written.
    std::size_t const sourceBytes = std::size_t(source.GetWidth()) * std::size_t(source.GetHeight()) * sizeof(MColor);
    std::size_t const targetBytes = std::size_t(s.Stride) * std::size_t(s.Height) * sizeof(MColor);
    if (op == MColorOp::Add && !MRaster::Overlap(src, sourceBytes, s.Pixels, targetBytes))
      if (unsigned char const* amounts = reading.GetAddAmounts(alpha))
      {
        MRaster::AddAmounts(s, r, amounts, source.GetWidth(), source.GetHeight(), from);
        return;
      }
    if (op == MColorOp::Copy)
    {
      if (MRaster::ClipTransfer(s.Clip, r, source.GetWidth(), source.GetHeight(), from))
        MPerformancePrimitives::CopyImage4(src + (long long)from.y * source.GetWidth() + from.x,
                                           (long long)source.GetWidth() * 4, s.Row(r.top) + r.left,
                                           (long long)s.Stride * 4, r.right - r.left + 1, r.bottom - r.top + 1);
      return;
    }
    BlendBlit(s, r, src, source.GetWidth(), source.GetHeight(), from, alpha, op);
  });
}

void MDrawerToMBitmap::AlphaMask(MRectT<int> r, MAlphaMask& mask, MVector2DT<int> from, MColor color,
                                 MColorOp::Enum op)
{
  MRasterSurface s;
  if (!Surface(s) || !Valid(op))
    return;
  Guarded("MDrawerToMBitmap::AlphaMask", [&] {
    MColorOp::Visit(op, color, [&](auto o) {
      MRaster::AlphaMask(s, r, mask.GetBytes(), mask.GetWidth(), mask.GetHeight(), from, o, false);
    });
  });
}

void MDrawerToMBitmap::StretchBlt(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha,
                                  MColorOp::Enum op)
{
  MRasterSurface s;
  if (!Sampleable(source) || !Surface(s) || !Valid(op))
    return;
  Guarded("MDrawerToMBitmap::StretchBlt", [&] {
    // The source rectangle's integers are sample positions of its first and last pixels; always bilinear.
    MColorOp::Visit(op, BlitColor(alpha), [&](auto o) {
      MRaster::StretchBlt(s, r, source, float(from.left), float(from.top), float(from.right), float(from.bottom), o,
                          1);
    });
  });
}

void MDrawerToMBitmap::StretchBltF(MRectT<double> r, MBitmap& source, MRectT<int> from, unsigned char alpha,
                                   MColorOp::Enum op)
{
  // Nearest integers, halves to even; a non-finite coordinate draws nothing, a huge one saturates.
  if (!std::isfinite(r.left) || !std::isfinite(r.top) || !std::isfinite(r.right) || !std::isfinite(r.bottom))
    return;
  auto round = [](double v) { return int(std::nearbyint(std::clamp(v, -2147483648.0, 2147483647.0))); };
  StretchBlt(MRectT<int>(round(r.left), round(r.top), round(r.right), round(r.bottom)), source, from, alpha, op);
}

// The stretched axis goes over as float positions, the repeated band as whole rows (columns).
void MDrawerToMBitmap::StretchBltH(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha,
                                   MColorOp::Enum op)
{
  MRasterSurface s;
  if (!Sampleable(source) || !Surface(s) || !Valid(op))
    return;
  Guarded("MDrawerToMBitmap::StretchBltH", [&] {
    MColorOp::Visit(op, BlitColor(alpha), [&](auto o) {
      MRaster::StretchBltH(s, r, source, float(from.left), from.top, float(from.right), from.bottom, o);
    });
  });
}

void MDrawerToMBitmap::StretchBltV(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha,
                                   MColorOp::Enum op)
{
  MRasterSurface s;
  if (!Sampleable(source) || !Surface(s) || !Valid(op))
    return;
  Guarded("MDrawerToMBitmap::StretchBltV", [&] {
    MColorOp::Visit(op, BlitColor(alpha), [&](auto o) {
      MRaster::StretchBltV(s, r, source, from.left, float(from.top), from.right, float(from.bottom), o);
    });
  });
}

void MDrawerToMBitmap::RotatedBlt(MRectT<int> r, MBitmap& source, MRectT<int> from, float angle, unsigned char alpha,
                                  MColorOp::Enum op)
{
  MRasterSurface s;
  if (!Sampleable(source) || !Surface(s) || !Valid(op))
    return;
  Guarded("MDrawerToMBitmap::RotatedBlt", [&] {
    MColorOp::Visit(op, BlitColor(alpha), [&](auto o) {
      MRaster::RotatedBlt(s, r, source, float(from.left), float(from.top), float(from.right), float(from.bottom),
                          angle, o);
    });
  });
}

void MDrawerToMBitmap::StretchBltArc(MRectT<int> r, MBitmap& source, MRectT<int> from, double limit1, double limit2,
                                     unsigned char alpha, MColorOp::Enum op)
{
  MRasterSurface s;
  if (!Sampleable(source) || !Surface(s) || !Valid(op))
    return;
  Guarded("MDrawerToMBitmap::StretchBltArc", [&] {
    MColorOp::Visit(op, BlitColor(alpha), [&](auto o) {
      MRaster::StretchBltArc(s, r, source, float(from.left), float(from.top), float(from.right), float(from.bottom),
                             limit1, limit2, o);
    });
  });
}

// ---- Text ---------------------------------------------------------------------------------------------------------

void MDrawerToMBitmap::AlignedTextOutCore(MFont& font, MRectT<int> r, MStringT<60> const& text,
                                          MSet<char> alignment, MColor color, MColorOp::Enum op)
{
  // Each glyph of the layout goes straight through the mask blit of the operation.
  MRasterSurface s;
  if (!Surface(s) || !Valid(op))
    return;
  Guarded("MDrawerToMBitmap::AlignedTextOut", [&] {
    if (!font.GetProcessor())
      return;
    MColorOp::Visit(op, color, [&](auto o) {
      MRenderingStringSource source(text, font);
      MRenderingDrawer engine(r, source, alignment);
      MRaster::TextOut(MRaster::MTextSurfaceTarget{s}, engine, o);
    });
  });
}

// ---- Lines --------------------------------------------------------------------------------------------------------

// The current points live in the target bitmap (its pen positions), or in the drawer over a pixel surface.
MVector2DT<int> MDrawerToMBitmap::CurrentPoint() const noexcept
{
  return m_bitmap ? m_bitmap->GetPenPosition() : m_point;
}

MVector2DT<double> MDrawerToMBitmap::CurrentPointF() const noexcept
{
  return m_bitmap ? m_bitmap->GetPenPositionF() : m_pointF;
}

void MDrawerToMBitmap::SetCurrentPoint(MVector2DT<int> const& point) noexcept
{
  if (m_bitmap)
    m_bitmap->SetPenPosition(point);
  m_point = point;
}

void MDrawerToMBitmap::SetCurrentPointF(MVector2DT<double> const& point) noexcept
{
  if (m_bitmap)
    m_bitmap->SetPenPositionF(point);
  m_pointF = point;
}

void MDrawerToMBitmap::LineTo(MVector2DT<int> const& point, MLineParams const& params)
{
  MRasterSurface s;
  if (!Surface(s))
    return;
  if (m_lineCounter <= 0)
    SetCurrentPoint(point); // the operation is not looked at
  else if (Valid(params.Operation) && point != CurrentPoint())
  {
    // An exception leaves the counter and the current point as they were.
    bool const done = Guarded("MDrawerToMBitmap::LineTo", [&] {
      MColorOp::Visit(params.Operation, params.Color, [&](auto o) { MRaster::Line(s, CurrentPoint(), point, o); });
      SetCurrentPoint(point);
    });
    if (!done)
      return;
  }
  ++m_lineCounter;
}

void MDrawerToMBitmap::Line(MVector2DT<int> const& from, MVector2DT<int> const& to, MLineParams const& params)
{
  MRasterSurface s;
  if (Surface(s) && Valid(params.Operation))
    Guarded("MDrawerToMBitmap::Line",
            [&] { MColorOp::Visit(params.Operation, params.Color, [&](auto o) { MRaster::Line(s, from, to, o); }); });
}

void MDrawerToMBitmap::LineToF(MVector2DT<double> const& point, MLineParams const& params)
{
  MRasterSurface s;
  if (!Surface(s))
    return;
  if (m_lineCounter <= 0)
    SetCurrentPointF(point);
  else if (Valid(params.Operation))
  {
    MVector2DT<double> const current = CurrentPointF();
    // A difference that is not a number counts as small: nothing drawn.
    bool const moves = std::abs(current.x - point.x) >= 1e-10 || std::abs(current.y - point.y) >= 1e-10;
    if (moves)
    {
      bool const done = Guarded("MDrawerToMBitmap::LineToF", [&] {
        MColorOp::Visit(params.Operation, params.Color, [&](auto o) { MRaster::Line(s, current, point, o); });
        SetCurrentPointF(point);
      });
      if (!done)
        return;
    }
  }
  ++m_lineCounter;
}

void MDrawerToMBitmap::LineF(MVector2DT<double> const& from, MVector2DT<double> const& to, MLineParams const& params)
{
  MRasterSurface s;
  if (Surface(s) && Valid(params.Operation))
    Guarded("MDrawerToMBitmap::Line",
            [&] { MColorOp::Visit(params.Operation, params.Color, [&](auto o) { MRaster::Line(s, from, to, o); }); });
}

void MDrawerToMBitmap::PolyLine(MPolygonT<MVector2DT<int>>& points, MLineParams const& params,
                                MVector2DT<int> const& offset)
{
  MRasterSurface s;
  if (!Surface(s) || !Valid(params.Operation) || points.GetCount() < 2)
    return;
  Guarded("MDrawerToMBitmap::PolyLine", [&] {
    MColorOp::Visit(params.Operation, params.Color, [&](auto o) {
      auto moved = [&](MVector2DT<int> const& p) { return MVector2DT<int>(Add(p.x, offset.x), Add(p.y, offset.y)); };
      MVector2DT<int> previous = moved(points[0]);
      SetCurrentPoint(previous);
      for (int i = 1; i < points.GetCount(); ++i)
      {
        MVector2DT<int> const p = moved(points[i]);
        if (p == previous)
          continue;
        MRaster::Line(s, previous, p, o);
        SetCurrentPoint(p);
        previous = p;
      }
    });
  });
}

void MDrawerToMBitmap::PolyLineF(MPolygonT<MVector2DT<double>>& points, MLineParams const& params,
                                 MVector2DT<int> const& offset)
{
  MRasterSurface s;
  if (!Surface(s) || !Valid(params.Operation) || points.GetCount() < 2)
    return;
  Guarded("MDrawerToMBitmap::PolyLineF", [&] {
    MColorOp::Visit(params.Operation, params.Color, [&](auto o) {
      auto moved = [&](MVector2DT<double> const& p) {
        return MVector2DT<double>(p.x + double(offset.x), p.y + double(offset.y));
      };
      MVector2DT<double> previous = moved(points[0]);
      SetCurrentPointF(previous);
      for (int i = 1; i < points.GetCount(); ++i)
      {
        MVector2DT<double> const p = moved(points[i]);
        // Compared with the last point drawn to. A point with a coordinate that is not a number is skipped, and
        // the chain goes on from the point before it.
        if (std::isnan(p.x) || std::isnan(p.y) ||
            !(std::abs(p.x - previous.x) >= 1e-10 || std::abs(p.y - previous.y) >= 1e-10))
          continue;
        MRaster::Line(s, previous, p, o);
        SetCurrentPointF(p);
        previous = p;
      }
    });
  });
}

void MDrawerToMBitmap::PaintHorizontalPolyLine(MPolygonT<MVector2DT<double>>& points, MLineParams const& params,
                                               MVector2DT<int> const& offset)
{
  PolyLineF(points, params, offset);
}

// ---- Shapes -------------------------------------------------------------------------------------------------------

void MDrawerToMBitmap::Rectangle(MRectT<int> r, MColor color, MColorOp::Enum op)
{
  r = Normalised(r);
  MRasterSurface s;
  if (Surface(s) && Valid(op))
    Guarded("MDrawerToMBitmap::Rectangle",
            [&] { MColorOp::Visit(op, color, [&](auto o) { MRaster::Rectangle(s, r, o); }); });
}

void MDrawerToMBitmap::FillRectangle(MRectT<int> r, MColor color, MColorOp::Enum op)
{
  r = Normalised(r);
  MRasterSurface s;
  if (!Surface(s) || !Valid(op))
    return;
  Guarded("MDrawerToMBitmap::FillRectangle", [&] {
    unsigned const w = color.A; // ((A + 1) × 255) >> 8 is A for every A
    switch (op)
    {
    case MColorOp::AlphaBlend:
      if (w != 255) // the member's rows (MColorOpSpan: exact to the rule)
        return FillRows(s, r, MColorOp::AlphaBlendOp(color));
      [[fallthrough]];
    case MColorOp::Copy:
      if (m_bitmap)
        return m_bitmap->FillRectangleFast(r, color);
      return EachRow(s, r, [color](MColor* p, int n) { std::fill(p, p + n, color); });
    case MColorOp::ModulateScreen:
      return FillRows(s, r, MColorOp::ModulateScreenOp(color));
    case MColorOp::ScreenModulate:
      return FillRows(s, r, MColorOp::ScreenModulateOp(color));
    case MColorOp::Overlay:
      return FillRows(s, r, MColorOp::OverlayOp(color));
    case MColorOp::Average:
      return FillRows(s, r, MColorOp::AverageOp(color));
    case MColorOp::IncContrast:
      return FillRows(s, r, MColorOp::IncContrastOp(color));
    case MColorOp::DecContrast:
      return FillRows(s, r, MColorOp::DecContrastOp(color));
    case MColorOp::Invert:
      return FillInvert(s, r, w);
    case MColorOp::Add:
      return FillAdd<true>(s, r, color, w);
    case MColorOp::Subtract:
      return FillAdd<false>(s, r, color, w);
    case MColorOp::Lighten:
      return FillRows(s, r, MColorOp::LightenOp(color));
    case MColorOp::Darken:
      return FillRows(s, r, MColorOp::DarkenOp(color));
    case MColorOp::LightenByContrast:
      return FillDodge(s, r, color, w);
    default:
      MColorOp::Visit(op, color, [&](auto o) { MRaster::FillRectangle(s, r, o); });
    }
  });
}

void MDrawerToMBitmap::FillRectangleGradient(MRectT<int> r, MColor first, MColor second,
                                             MOrientation::Enum orientation, MColorOp::Enum op)
{
  r = Normalised(r);
  MRasterSurface s;
  if (!Surface(s) || !Valid(op))
    return;
  // Each line goes through FillRectangle with its own guard and operation check.
  Guarded("MDrawerToMBitmap::FillRectangleGradient",
          [&] { FillRectangleGradientDefault(r, first, second, orientation, op); });
}

void MDrawerToMBitmap::RoundRectangle(MRectT<int> r, int radius, MColor color, MColorOp::Enum op)
{
  r = Normalised(r);
  MRasterSurface s;
  if (Surface(s) && Valid(op))
    Guarded("MDrawerToMBitmap::RoundRectangle",
            [&] { MColorOp::Visit(op, color, [&](auto o) { MRaster::RoundRectangle(s, r, radius, o); }); });
}

void MDrawerToMBitmap::FillRoundRectangle(MRectT<int> r, int radius, MColor color, MColorOp::Enum op)
{
  r = Normalised(r);
  // At most half the shorter side less one, at least 0 (a negative radius draws the plain rectangle); 64 bits so
  // that a rectangle across the whole int range is defined.
  long long const shorter = std::min((long long)r.right - r.left, (long long)r.bottom - r.top);
  radius = int(std::max<long long>(std::min<long long>(shorter / 2, radius), 0));
  MRasterSurface s;
  if (Surface(s) && Valid(op))
    Guarded("MDrawerToMBitmap::FillRoundRectangle",
            [&] { MColorOp::Visit(op, color, [&](auto o) { MRaster::FillRoundRectangle(s, r, radius, o); }); });
}

void MDrawerToMBitmap::Circle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op)
{
  MRasterSurface s;
  if (Surface(s) && Valid(op))
    Guarded("MDrawerToMBitmap::Circle",
            [&] { MColorOp::Visit(op, color, [&](auto o) { MRaster::Circle(s, centre, radius, o); }); });
}

void MDrawerToMBitmap::FillCircle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op)
{
  MRasterSurface s;
  if (Surface(s) && Valid(op))
    Guarded("MDrawerToMBitmap::FillCircle",
            [&] { MColorOp::Visit(op, color, [&](auto o) { MRaster::FillCircle(s, centre, radius, o); }); });
}

void MDrawerToMBitmap::FillTriangle(MVector2DT<int> a, MVector2DT<int> b, MVector2DT<int> c, MColor color,
                                    MColorOp::Enum op)
{
  MRasterSurface s;
  if (!Surface(s) || !Valid(op))
    return;
  Guarded("MDrawerToMBitmap::FillTriangle", [&] {
    MPolygonT<MVector2DT<int>> corners; // three points fit the list's own storage
    corners.Add(a);
    corners.Add(b);
    corners.Add(c);
    MColorOp::Visit(op, color, [&](auto o) { MRaster::FillPolygon(s, corners, MVector2DT<int>(), o); });
  });
}

void MDrawerToMBitmap::FillPolygon(MPolygonT<MVector2DT<int>>& points, MColor color, MColorOp::Enum op,
                                   MVector2DT<int> const& offset)
{
  MRasterSurface s;
  if (Surface(s) && Valid(op))
    Guarded("MDrawerToMBitmap::FillPolygon",
            [&] { MColorOp::Visit(op, color, [&](auto o) { MRaster::FillPolygon(s, points, offset, o); }); });
}

void MDrawerToMBitmap::FillPolygonF(MPolygonT<MVector2DT<double>>& points, MColor color, MColorOp::Enum op,
                                    MVector2DT<int> const& offset)
{
  MRasterSurface s;
  if (Surface(s) && Valid(op))
    Guarded("MDrawerToMBitmap::FillPolygonF",
            [&] { MColorOp::Visit(op, color, [&](auto o) { MRaster::FillPolygon(s, points, offset, o); }); });
}

namespace
{
  /// Cuts a borrowed point list back to the count it had on entry, on every path out (an exception included).
  class MRestoreCount
  {
  public:
    MRestoreCount(MPolygonT<MVector2DT<double>>& points) noexcept : m_points(points), m_count(points.GetCount()) {}
    ~MRestoreCount() { m_points.DeleteAllFrom(m_count); }
    MRestoreCount(MRestoreCount const&) = delete;
    MRestoreCount& operator=(MRestoreCount const&) = delete;

  private:
    MPolygonT<MVector2DT<double>>& m_points;
    int m_count;
  };
} // namespace

void MDrawerToMBitmap::PaintHorizontalGraph(MPolygonT<MVector2DT<double>>& points, int mode, MGraphColors& colors,
                                            MColorOp::Enum op, MVector2DT<int> const& offset)
{
  MRasterSurface s;
  int const n = points.GetCount();
  if (n < 2 || !Surface(s) || !Valid(op))
    return;
  Guarded("MDrawerToMBitmap::PaintHorizontalGraph", [&] {
    MRestoreCount const restore(points);
    // Closed down (or up) to the base line: the last point's x, then the first point's x.
    MVector2DT<double> const last(points[n - 1].x, double(mode)), first(points[0].x, double(mode));
    points.Add(last);
    points.Add(first);
    FillPolygonF(points, colors.GetColorBase(0), op, offset);
  });
}

void MDrawerToMBitmap::PaintHorizontalIntervalGraph(MPolygonT<MVector2DT<double>>& upper,
                                                    MPolygonT<MVector2DT<double>>& lower, MColor color,
                                                    MColorOp::Enum op, MVector2DT<int> const& offset)
{
  MRasterSurface s;
  int const n = upper.GetCount();
  if (n < 2 || !Surface(s) || !Valid(op))
    return;
  Guarded("MDrawerToMBitmap::PaintHorizontalIntervalGraph", [&] {
    MRestoreCount const restore(upper);
    // The second curve reversed. Its count and each point are read before appending: the two lists may be one.
    int const m = lower.GetCount();
    for (int i = m - 1; i >= 0; --i)
    {
      MVector2DT<double> const p = lower[i];
      upper.Add(p);
    }
    FillPolygonF(upper, color, op, offset);
  });
}

void MDrawerToMBitmap::SetPixel(MVector2DT<int> const& point, MColor color)
{
  MRasterSurface s;
  if (!Surface(s) || !s.Contains(point.x, point.y))
    return;
  s.Row(point.y)[point.x] = color;
  if (m_bitmap)
    m_bitmap->SetChanged(true);
}
