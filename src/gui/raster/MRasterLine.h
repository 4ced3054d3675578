#pragma once

// The antialiased one-pixel lines of every colour operation, over a raster surface. One body each serves the 26
// operation types, the compound processor of the waveform images (MBitmap::Line) and any test operation, so every
// caller gets the same pixels in the same order.
//
// Integer points: a Bresenham walk along the major axis (x when |dx| > |dy|, so 45° and zero length walk along y).
// Each step processes the walk's pixel at 255 − |u| and, when u ≠ 0, its minor-axis neighbour at |u|, u / 256 being
// the signed distance of the ideal line from the walk's pixel; the last pixel gets 255. The segment is clipped first
// (MGeometry2D::ClipLine) and drawn between its clipped ends; a pixel outside the clip is skipped.
//
// Fractional points: the clipped segment is sampled one unit of length apart from its left end (or, near vertical,
// from its end with the smaller y), each sample splatted bilinearly onto its pixel and the neighbours right and
// below. Nothing is drawn unless all four coordinates are finite before and after clipping (no endless walk).
// [any thread; no allocation]

#include "gui/bitmaps/MGeometry2D.h"
#include "gui/raster/MRasterSurface.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace MRaster
{
  template<class Operation>
  void Line(MRasterSurface const& surface, MVector2DT<int> from, MVector2DT<int> to, Operation const& op)
  {
    MRectT<int> const clip = surface.Clip;
    if (!MGeometry2D::ClipLine(clip, from, to))
      return;
    auto process = [&](int x, int y, long long coverage)
    {
      if (surface.Contains(x, y))
        op.ProcessShapePixel(surface.Row(y)[x], static_cast<unsigned char>(coverage));
    };
    // Both ends lie in the clip, so the extents fit 32 bits; 256 × (D + e) may not, hence 64 bits.
    long long const dx = (long long)to.x - from.x, dy = (long long)to.y - from.y;
    bool const majorX = std::llabs(dx) > std::llabs(dy);
    long long const d = majorX ? std::llabs(dx) : std::llabs(dy);
    long long const m = majorX ? std::llabs(dy) : std::llabs(dx);
    int const majorStep = (majorX ? dx : dy) < 0 ? -1 : 1;
    int const t = (majorX ? dy : dx) < 0 ? -1 : 1;
    int x = from.x, y = from.y;
    int& major = majorX ? x : y;
    int& minor = majorX ? y : x;
    int const majorEnd = majorX ? to.x : to.y;
    long long e = -d;
    while (major != majorEnd)
    {
      long long const u = (256 * (d + e)) / (2 * d);
      process(x, y, 255 - std::llabs(u));
      if (u != 0)
      {
        int const s = u > 0 ? t : -t;
        if (majorX)
          process(x, y + s, std::llabs(u));
        else
          process(x + s, y, std::llabs(u));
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
  }

  namespace Detail
  {
    /// The bilinear splat of one sample: (ix + 1, iy + 1), (ix + 1, iy), (ix, iy + 1), (ix, iy), weight 0 skipped.
    template<class Operation>
    void Splat(MRasterSurface const& surface, double x, double y, Operation const& op)
    {
      int const ix = int(x), iy = int(y);
      unsigned const fx = unsigned(int((x - ix) * 255)) & 255u;
      unsigned const fy = unsigned(int((y - iy) * 255)) & 255u;
      auto process = [&](int px, int py, unsigned weight)
      {
        if (weight != 0 && surface.Contains(px, py))
          op.ProcessShapePixel(surface.Row(py)[px], static_cast<unsigned char>(weight));
      };
      process(ix + 1, iy + 1, ((fx + 1) * fy) >> 8);
      process(ix + 1, iy, ((fx + 1) * (255 - fy)) >> 8);
      process(ix, iy + 1, ((256 - fx) * fy) >> 8);
      process(ix, iy, ((256 - fx) * (255 - fy)) >> 8);
    }
  } // namespace Detail

  template<class Operation>
  void Line(MRasterSurface const& surface, MVector2DT<double> from, MVector2DT<double> to, Operation const& op)
  {
    auto finite = [&]
    { return std::isfinite(from.x) && std::isfinite(from.y) && std::isfinite(to.x) && std::isfinite(to.y); };
    if (!finite())
      return;
    MRectT<double> const clip(surface.Clip.left, surface.Clip.top, surface.Clip.right, surface.Clip.bottom);
    if (!MGeometry2D::ClipLine(clip, from, to) || !finite())
      return;
    double const dx = to.x - from.x, dy = to.y - from.y;
    double const len = std::sqrt(dx * dx + dy * dy);
    double ux = 1, uy = dy;
    if (len != 0)
    {
      double const r = 1 / len;
      ux = r * dx;
      uy = dy * r;
    }
    double const epsilon = double(1.2e-38f);
    if (std::abs(ux) >= 0.001)
    {
      double x = from.x, y = from.y;
      do
      {
        Detail::Splat(surface, x, y, op);
        x += ux;
        y += uy;
      } while (!(x > to.x + epsilon));
      return;
    }
    bool const down = to.y >= from.y;
    double x = down ? from.x : to.x, y = down ? from.y : to.y;
    double const sx = down ? ux : -ux, sy = down ? uy : -uy;
    double const end = down ? to.y : from.y;
    do
    {
      Detail::Splat(surface, x, y, op);
      x += sx;
      y += sy;
    } while (!(y > end + epsilon));
  }
} // namespace MRaster
