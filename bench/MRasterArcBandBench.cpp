// StretchBltArc of 64 × 64 and 128 × 128 frames over the sectors 0 … π and 0 … 2π (AlphaBlend vs cairo's OVER
// through a pie clip without antialiasing, nearest), and StretchBltH / StretchBltV of a 256 × 32 band from a 64 × 8
// source (AlphaBlend vs OVER from a bilinear pattern scaled along one axis with EXTEND_REPEAT), on the same target
// surface in the same run. Counters: "us_per_call" ours, "cairo_us_per_call", and "ratio" = cairo time / ours
// (goal ≥ 1.0).

#include "MRasterBenchTargets.h"
#include "MTimeInTurn.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <string>

namespace
{
  constexpr int SurfaceW = 400, SurfaceH = 300;
  constexpr double Pi = 3.14159265358979323846;

  enum Kind
  {
    Arc,
    BandH,
    BandV
  };
  struct Case
  {
    Kind kind;
    int size;     // the arc's square frame
    double sweep; // the arc's upper limit
    char const* name;
  };
  Case const Cases[] = {
      {Arc, 64, Pi, "StretchBltArc 64 x 64 over 0 .. pi"},
      {Arc, 64, 2 * Pi, "StretchBltArc 64 x 64 over 0 .. 2 pi"},
      {Arc, 128, Pi, "StretchBltArc 128 x 128 over 0 .. pi"},
      {Arc, 128, 2 * Pi, "StretchBltArc 128 x 128 over 0 .. 2 pi"},
      {BandH, 0, 0, "StretchBltH 256 x 32 from 64 x 8"},
      {BandV, 0, 0, "StretchBltV 32 x 256 from 8 x 64"},
  };

  void ArcBand(benchmark::State& state)
  {
    Case const& c = Cases[state.range(0)];
    int const sw = c.kind == Arc ? c.size : c.kind == BandH ? 64 : 8;
    int const sh = c.kind == Arc ? c.size : c.kind == BandH ? 8 : 64;
    MRasterBenchImage picture(sw, sh, 1, MRasterBenchImage::Alpha::Translucent);
    MBitmap& source = picture.bitmap;
    MRasterBenchTargets t(SurfaceW, SurfaceH);
    cairo_set_operator(t.cr, CAIRO_OPERATOR_OVER);

    int const dw = c.kind == Arc ? c.size : c.kind == BandH ? 256 : 32;
    int const dh = c.kind == Arc ? c.size : c.kind == BandH ? 32 : 256;
    MRectT<int> const dest(10, 10, 10 + dw - 1, 10 + dh - 1), from(0, 0, sw - 1, sh - 1);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(picture.image);
    cairo_matrix_t m;
    if (c.kind == Arc)
    {
      cairo_matrix_init_translate(&m, -dest.left, -dest.top);
      cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    }
    else
    {
      // Position (X − L) × step along the stretched axis, pixel centres matched; the band repeats on the other.
      double const step = double(float(c.kind == BandH ? sw - 1 : sh - 1) / float(c.kind == BandH ? dw - 1 : dh - 1));
      double const o = 0.5 - step * (10 + 0.5);
      if (c.kind == BandH)
        cairo_matrix_init(&m, step, 0, 0, 1, o, -10);
      else
        cairo_matrix_init(&m, 1, 0, 0, step, -10, o);
      cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    }
    cairo_pattern_set_matrix(pattern, &m);
    int const reps = c.kind == Arc ? (c.size == 64 ? 16 : 4) : 8;

    auto const [ours, theirs] = TimeInTurn(
        state,
        [&]
        {
          for (int i = 0; i < reps; ++i)
            if (c.kind == Arc)
              t.drawer.StretchBltArc(dest, source, from, 0, c.sweep, 255, MColorOp::AlphaBlend);
            else if (c.kind == BandH)
              t.drawer.StretchBltH(dest, source, from, 255, MColorOp::AlphaBlend);
            else
              t.drawer.StretchBltV(dest, source, from, 255, MColorOp::AlphaBlend);
          benchmark::DoNotOptimize(t.bitmap.GetPixels());
        },
        [&]
        {
          for (int i = 0; i < reps; ++i)
            t.PaintClipped(pattern, dest, c.kind == Arc ? c.size : 0, c.kind == Arc ? c.sweep : 0);
          cairo_surface_flush(t.surface);
        });
    cairo_pattern_destroy(pattern);
    double const calls = double(state.iterations()) * reps;
    ReportTimeBeside(state, "us_per_call", ours, "cairo_us_per_call", theirs, calls, 1e6);
    state.SetLabel(std::string(c.name) + ", AlphaBlend vs OVER");
  }
} // namespace

BENCHMARK(ArcBand)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
