// Fuzz target: the software drawer's primitives (fills, outlines, lines, circles, discs, polygons, graph areas and
// bands, every blit and the mask blit, and the scaled and rotated blit templates called directly with float edges)
// over a script of calls with extreme integers, floats, NaN and infinities, invalid operation values and palettised
// or empty sources; graph calls also leave their lists as they were. Checked
// after every call: no crash or sanitizer report; no pixel outside the clip changed, neither in the target nor in a
// canary frame of 8 pixels around it in the same rows (so writes past the target's edges are seen without a
// sanitizer too); and bounded time: each call's work is bounded by the clip's area and the call's point count, so a
// call on this target of at most 48 x 40 pixels takes well under a second, which the target checks.
#include "MFuzzSupport.h"
#include "gui/MDrawingTypes.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "gui/raster/MRasterRotatedBlit.h"
#include "gui/raster/MRasterScaledBlit.h"

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

using MFuzzSupport::Check;

namespace
{
  constexpr int Frame = 8;
  MColor const Canary(0x5a, 0xa5, 0x3c, 0xc3);

  // Typed values: a quarter from a table of extremes, the rest small (so most calls land on the target) or raw.
  struct Script
  {
    MFuzzSupport::Reader in;

    int Int()
    {
      static int const extremes[] = {INT_MIN, INT_MIN + 1, -1000000, -65536, -1, 0, 1, 2, 47, 65536, 1000000,
                                     INT_MAX - 1, INT_MAX, INT_MIN / 2, INT_MAX / 2, -2};
      std::uint8_t const s = in.Byte();
      switch (s & 3)
      {
      case 0: return extremes[(s >> 2) % 16];
      case 1: return int(in.Byte()) - 64;
      case 2: return int(s >> 2) - 8;
      default: return int(in.Word());
      }
    }
    float Float()
    {
      static float const extremes[] = {std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::max(),
                                       -std::numeric_limits<float>::max(),
                                       1e-40f,
                                       -0.0f,
                                       0.0f,
                                       0.5f,
                                       -2.5f,
                                       9.99f,
                                       1e30f,
                                       -1e30f,
                                       4.611686e18f,
                                       2147483648.0f,
                                       -2147483904.0f};
      std::uint8_t const s = in.Byte();
      switch (s & 3)
      {
      case 0: return extremes[(s >> 2) % 16];
      case 1: return float(int(in.Byte()) - 64) / 8.0f;
      case 2: return float(int(s >> 2) - 8);
      default: return in.Float();
      }
    }
    double Double()
    {
      std::uint8_t const s = in.Byte();
      if ((s & 3) == 3)
        return in.Double();
      if ((s & 3) == 2)
        return double(Float()) * 1e10;
      return double(Float());
    }
    std::uint8_t Byte() { return in.Byte(); }
    MColor Color() { return MColor::FromWord(in.Word()); }
    MColorOp::Enum Op() { return static_cast<MColorOp::Enum>(in.Byte() % 28); }
    // Each value read in its own statement: the order of a call's arguments is unspecified.
    MRectT<int> Rect()
    {
      int const l = Int(), t = Int(), r = Int(), b = Int();
      return MRectT<int>(l, t, r, b);
    }
    MVector2DT<int> Point()
    {
      int const x = Int(), y = Int();
      return MVector2DT<int>(x, y);
    }
    MVector2DT<double> PointF()
    {
      double const x = Double(), y = Double();
      return MVector2DT<double>(x, y);
    }
  };

  struct Canvas
  {
    int w, h, stride;
    std::vector<MColor> pixels; // (h + 2 Frame) rows of stride = w + 2 Frame
    MRectT<int> clip;

    MColor* Origin() { return pixels.data() + std::ptrdiff_t(Frame) * stride + Frame; }
    // Every pixel outside the clip (in target coordinates, the frame included) still the canary.
    void CheckOutside()
    {
      for (int y = -Frame; y < h + Frame; ++y)
        for (int x = -Frame; x < w + Frame; ++x)
        {
          bool const inside = x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom;
          if (!inside)
            Check(Origin()[std::ptrdiff_t(y) * stride + x] == Canary);
        }
    }
  };

  template<class P>
  void Points(Script& s, MPolygonT<P>& list, P (Script::*read)())
  {
    int const n = s.Byte() % 13;
    for (int i = 0; i < n; ++i)
      list.Add((s.*read)());
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  MFuzzSupport::SilenceAlerts();
  Script s{MFuzzSupport::Reader{data, size}};
  Canvas c;
  c.w = 1 + s.Byte() % 48;
  c.h = 1 + s.Byte() % 40;
  c.stride = c.w + 2 * Frame;
  c.pixels.assign(std::size_t(c.stride) * std::size_t(c.h + 2 * Frame), Canary);
  MDrawerToMBitmap drawer(c.Origin(), c.w, c.h, c.stride);
  MRectT<int> const clip = s.Rect();
  drawer.SetClipRect(clip);
  c.clip = drawer.GetClipRect();
  Check(c.clip.IsEmpty() || (c.clip.left >= 0 && c.clip.top >= 0 && c.clip.right < c.w && c.clip.bottom < c.h));
  if (c.clip.IsEmpty())
    c.clip = MRectT<int>(0, 0, -1, -1);
  MRasterSurface const surface{c.Origin(), c.w, c.h, c.stride, c.clip};

  // Sources: a small one of the script's pixels, a palettised one and an empty one.
  int const sw = 1 + s.Byte() % 9;
  int const sh = 1 + s.Byte() % 9;
  MBitmap source(MVector2DT<int>(sw, sh));
  for (int i = 0; i < sw * sh; ++i)
    source.GetPixels()[i] = s.Color();
  MBitmap indexed, empty;
  indexed.CreatePalletized(MVector2DT<int>(sw, sh));
  MAlphaMask mask;
  mask.Create(MVector2DT<int>(sw, sh));
  for (int i = 0; i < sw * sh; ++i)
    mask.GetBytes()[i] = s.Byte();

  for (int call = 0; call < 48 && s.in.More(); ++call)
  {
    std::uint8_t const which = s.Byte();
    MBitmap& from = (which & 0x80) == 0 ? source : (which & 0x40) ? indexed : empty;
    MColorOp::Enum const op = s.Op();
    MColor const color = s.Color();
    unsigned char const alpha = color.A;
    MLineParams const line{color, 1, op};
    auto const start = std::chrono::steady_clock::now();
    switch (which % 29)
    {
    case 0: drawer.FillRectangle(s.Rect(), color, op); break;
    case 1: drawer.Rectangle(s.Rect(), color, op); break;
    case 2:
    {
      MRectT<int> const r = s.Rect();
      drawer.FillRoundRectangle(r, s.Int(), color, op);
      break;
    }
    case 3:
    {
      MRectT<int> const r = s.Rect();
      drawer.RoundRectangle(r, s.Int(), color, op);
      break;
    }
    case 4:
    {
      MVector2DT<int> const p = s.Point();
      drawer.Circle(p, s.Int(), color, op);
      break;
    }
    case 5:
    {
      MVector2DT<int> const p = s.Point();
      drawer.FillCircle(p, s.Int(), color, op);
      break;
    }
    case 6:
    {
      MVector2DT<int> const a = s.Point(), b = s.Point();
      drawer.Line(a, b, line);
      break;
    }
    case 7:
    {
      MVector2DT<double> const a = s.PointF(), b = s.PointF();
      drawer.LineF(a, b, line);
      break;
    }
    case 8:
    {
      MVector2DT<int> const a = s.Point(), b = s.Point(), d = s.Point();
      drawer.FillTriangle(a, b, d, color, op);
      break;
    }
    case 9:
    {
      MPolygonT<MVector2DT<int>> points;
      Points(s, points, &Script::Point);
      drawer.FillPolygon(points, color, op, s.Point());
      break;
    }
    case 10:
    {
      MPolygonT<MVector2DT<double>> points;
      Points(s, points, &Script::PointF);
      drawer.FillPolygonF(points, color, op, s.Point());
      break;
    }
    case 11:
    {
      MPolygonT<MVector2DT<int>> points;
      Points(s, points, &Script::Point);
      drawer.PolyLine(points, line, s.Point());
      break;
    }
    case 12:
    {
      MPolygonT<MVector2DT<double>> points;
      Points(s, points, &Script::PointF);
      drawer.PolyLineF(points, line, s.Point());
      break;
    }
    case 13:
    {
      MRectT<int> const r = s.Rect();
      drawer.BitBlt(r, from, s.Point(), alpha, op);
      break;
    }
    case 14:
    {
      MRectT<int> const r = s.Rect(), f = s.Rect();
      drawer.StretchBlt(r, from, f, alpha, op);
      break;
    }
    case 15:
    {
      double const l = s.Double(), t = s.Double(), rr = s.Double(), b = s.Double();
      drawer.StretchBltF(MRectT<double>(l, t, rr, b), from, s.Rect(), alpha, op);
      break;
    }
    case 16:
    {
      MRectT<int> const r = s.Rect(), f = s.Rect();
      drawer.StretchBltH(r, from, f, alpha, op);
      break;
    }
    case 17:
    {
      MRectT<int> const r = s.Rect(), f = s.Rect();
      drawer.StretchBltV(r, from, f, alpha, op);
      break;
    }
    case 18:
    {
      MRectT<int> const r = s.Rect(), f = s.Rect();
      drawer.RotatedBlt(r, from, f, s.Float(), alpha, op);
      break;
    }
    case 19:
    {
      MRectT<int> const r = s.Rect(), f = s.Rect();
      double const a = s.Double(), b = s.Double();
      drawer.StretchBltArc(r, from, f, a, b, alpha, op);
      break;
    }
    case 20:
    {
      MRectT<int> const r = s.Rect(), f = s.Rect();
      drawer.PatBltFromRect(r, from, f, alpha, op);
      break;
    }
    case 21:
    {
      MRectT<int> const r = s.Rect();
      drawer.AlphaMask(r, mask, s.Point(), color, op);
      break;
    }
    case 22: drawer.SetPixel(s.Point(), color); break;
    case 23:
    {
      MRectT<int> const r = s.Rect();
      MColor const second = s.Color();
      drawer.FillRectangleGradient(r, color, second,
                                   (s.Byte() & 1) ? MOrientation::Horizontal : MOrientation::Vertical, op);
      break;
    }
    case 24:
    {
      // The scaled blit template with float edges and any mode.
      MRectT<int> const r = s.Rect();
      float const x0 = s.Float(), y0 = s.Float(), x1 = s.Float(), y1 = s.Float();
      int const mode = int(s.Byte() % 5) - 1;
      MColorOp::Visit(op == MColorOp::None ? MColorOp::Copy : op, color, [&](auto o) {
        MRaster::StretchBlt(surface, r, from, x0, y0, x1, y1, o, mode);
      });
      break;
    }
    case 25:
    {
      // The rotated blit template with float edges.
      MRectT<int> const r = s.Rect();
      float const l = s.Float(), t = s.Float(), rr = s.Float(), b = s.Float();
      float const angle = s.Float();
      MColorOp::Visit(op == MColorOp::None ? MColorOp::Copy : op, color, [&](auto o) {
        MRaster::RotatedBlt(surface, r, from, l, t, rr, b, angle, o);
      });
      break;
    }
    case 26:
    {
      // A graph area down (or up) to a base line, the list restored after the call.
      MPolygonT<MVector2DT<double>> points;
      Points(s, points, &Script::PointF);
      int const base = s.Int();
      MGraphColorsConstant colors(color, s.Color());
      colors.SetAlpha(s.Float());
      int const count = points.GetCount();
      drawer.PaintHorizontalGraph(points, base, colors, op, s.Point());
      Check(points.GetCount() == count);
      break;
    }
    case 27:
    {
      // A band between two curves, also one list as both.
      MPolygonT<MVector2DT<double>> upper, lower;
      Points(s, upper, &Script::PointF);
      Points(s, lower, &Script::PointF);
      int const count = upper.GetCount();
      bool const same = s.Byte() & 1;
      drawer.PaintHorizontalIntervalGraph(upper, same ? upper : lower, color, op, s.Point());
      Check(upper.GetCount() == count);
      break;
    }
    default:
    {
      MVector2DT<int> const p = s.Point();
      drawer.LineTo(p, line);
      drawer.LineToF(s.PointF(), line);
      break;
    }
    }
    Check(std::chrono::steady_clock::now() - start < std::chrono::seconds(1));
    c.CheckOutside();
  }
  return 0;
}
