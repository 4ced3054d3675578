// The software drawer's tiled, rotated and arc blits beside cairo doing the same work in the same run, on a
// 1000 × 700 opaque target: PatBltFromRect filling it from a 16 × 16 tile (Copy vs SOURCE, AlphaBlend vs OVER with a
// repeated surface pattern), RotatedBlt of a 64 × 64 knob frame by 0.7 rad (AlphaBlend vs OVER, bilinear, the same
// matrix) and StretchBltArc of a 64 × 64 frame over 0 … π (AlphaBlend vs OVER, nearest, under a pie clip).
// Counters: "us_per_call" ours, "cairo_us_per_call", and "ratio" = cairo time / ours (goal ≥ 1.0).

#include "MRasterBenchTargets.h"
#include "MTimeInTurn.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <string>

namespace
{
  constexpr int SurfaceW = 1000, SurfaceH = 700;
  constexpr double Pi = 3.14159265358979323846;

  enum Kind
  {
    Pattern,
    Rotated,
    Arc
  };
  struct BlitCase
  {
    Kind kind;
    MColorOp::Enum op;
    cairo_operator_t cairo;
    char const* name;
  };
  BlitCase const Cases[] = {
      {Pattern, MColorOp::Copy, CAIRO_OPERATOR_SOURCE, "PatBlt 1000 x 700 from 16 x 16, Copy vs SOURCE"},
      {Pattern, MColorOp::AlphaBlend, CAIRO_OPERATOR_OVER, "PatBlt 1000 x 700 from 16 x 16, AlphaBlend vs OVER"},
      {Rotated, MColorOp::AlphaBlend, CAIRO_OPERATOR_OVER, "RotatedBlt 64 x 64 by 0.7, AlphaBlend vs OVER bilinear"},
      {Arc, MColorOp::AlphaBlend, CAIRO_OPERATOR_OVER, "StretchBltArc 64 x 64 over 0 .. pi, AlphaBlend vs OVER"},
  };

  void Blit(benchmark::State& state)
  {
    BlitCase const& c = Cases[state.range(0)];
    int const size = c.kind == Pattern ? 16 : 64;
    int const reps = c.kind == Pattern ? 1 : 64;
    MRasterBenchImage picture(size, size, 1, MRasterBenchImage::Alpha::Translucent);
    MBitmap& source = picture.bitmap;
    MRasterBenchTargets t(SurfaceW, SurfaceH);

    MRectT<int> const dest =
        c.kind == Pattern ? MRectT<int>(0, 0, SurfaceW - 1, SurfaceH - 1) : MRectT<int>(100, 100, 163, 163);
    MRectT<int> const from(0, 0, size - 1, size - 1);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(picture.image);
    cairo_matrix_t m;
    if (c.kind == Pattern)
    {
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
      cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
      cairo_matrix_init_identity(&m);
    }
    else if (c.kind == Rotated)
    {
      double const cxy = (size - 1) / 2.0;
      cairo_matrix_init_translate(&m, cxy + 0.5, cxy + 0.5);
      cairo_matrix_rotate(&m, 0.7);
      cairo_matrix_translate(&m, -cxy, -cxy);
      cairo_matrix_translate(&m, -(dest.left + 0.5), -(dest.top + 0.5));
      cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    }
    else
    {
      cairo_matrix_init_translate(&m, -dest.left, -dest.top);
      cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    }
    cairo_pattern_set_matrix(pattern, &m);
    cairo_set_operator(t.cr, c.cairo);

    auto const [ours, theirs] = TimeInTurn(
        state,
        [&]
        {
          for (int i = 0; i < reps; ++i)
            if (c.kind == Pattern)
              t.drawer.PatBltFromRect(dest, source, from, 255, c.op);
            else if (c.kind == Rotated)
              t.drawer.RotatedBlt(dest, source, from, 0.7f, 255, c.op);
            else
              t.drawer.StretchBltArc(dest, source, from, 0, Pi, 255, c.op);
          benchmark::DoNotOptimize(t.bitmap.GetPixels());
        },
        [&]
        {
          for (int i = 0; i < reps; ++i)
            t.PaintClipped(pattern, dest, c.kind == Arc ? 64 : 0, c.kind == Arc ? Pi : 0);
          cairo_surface_flush(t.surface);
        });
    cairo_pattern_destroy(pattern);
    double const calls = double(state.iterations()) * reps;
    ReportTimeBeside(state, "us_per_call", ours, "cairo_us_per_call", theirs, calls, 1e6);
    state.SetLabel(c.name);
  }
} // namespace

BENCHMARK(Blit)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
