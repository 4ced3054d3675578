// The software drawer's tiled, rotated and arc blits beside cairo doing the same work in the same run, on a
// 1000 × 700 opaque target: PatBltFromRect filling it from a 16 × 16 tile (Copy vs SOURCE, AlphaBlend vs OVER with a
// repeated surface pattern), RotatedBlt of a 64 × 64 knob frame by 0.7 rad (AlphaBlend vs OVER, bilinear, the same
// matrix) and StretchBltArc of a 64 × 64 frame over 0 … π (AlphaBlend vs OVER, nearest, under a pie clip).
// Counters: "us_per_call" ours, "cairo_us_per_call", and "ratio" = cairo time / ours (goal ≥ 1.0).

#include "MTimeInTurn.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdint>
#include <random>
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
    MBitmap source(MVector2DT<int>(size, size));
    std::mt19937 random(1);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
      {
        std::uint32_t const r = random();
        MColor const p(static_cast<unsigned char>(r), static_cast<unsigned char>(r >> 8),
                       static_cast<unsigned char>(r >> 16), static_cast<unsigned char>((r >> 24) | 0x80));
        source.GetPixels()[y * size + x] = p;
        auto pm = [&](unsigned v) { return (v * p.A + 127) / 255; };
        reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(image) +
                                         y * cairo_image_surface_get_stride(image))[x] =
            std::uint32_t(p.A) << 24 | pm(p.R) << 16 | pm(p.G) << 8 | pm(p.B);
      }
    cairo_surface_mark_dirty(image);
    MBitmap bitmap(MVector2DT<int>(SurfaceW, SurfaceH));
    bitmap.Fill(MColor(30, 60, 90, 255));
    MDrawerToMBitmap drawer(bitmap);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, SurfaceW, SurfaceH);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 30 / 255.0, 60 / 255.0, 90 / 255.0);
    cairo_paint(cr);

    MRectT<int> const dest =
        c.kind == Pattern ? MRectT<int>(0, 0, SurfaceW - 1, SurfaceH - 1) : MRectT<int>(100, 100, 163, 163);
    MRectT<int> const from(0, 0, size - 1, size - 1);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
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
    cairo_set_operator(cr, c.cairo);

    auto const [ours, theirs] = TimeInTurn(
        state,
        [&]
        {
          for (int i = 0; i < reps; ++i)
            if (c.kind == Pattern)
              drawer.PatBltFromRect(dest, source, from, 255, c.op);
            else if (c.kind == Rotated)
              drawer.RotatedBlt(dest, source, from, 0.7f, 255, c.op);
            else
              drawer.StretchBltArc(dest, source, from, 0, Pi, 255, c.op);
          benchmark::DoNotOptimize(bitmap.GetPixels());
        },
        [&]
        {
          for (int i = 0; i < reps; ++i)
          {
            cairo_save(cr);
            if (c.kind == Arc)
            {
              double const cx = (dest.left + dest.right) * 0.5 + 0.5, cy = (dest.top + dest.bottom) * 0.5 + 0.5;
              cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
              cairo_move_to(cr, cx, cy);
              cairo_arc(cr, cx, cy, 64, Pi / 2, 3 * Pi / 2);
              cairo_close_path(cr);
              cairo_clip(cr);
            }
            cairo_rectangle(cr, dest.left, dest.top, dest.right - dest.left + 1, dest.bottom - dest.top + 1);
            cairo_clip(cr);
            cairo_set_source(cr, pattern);
            cairo_paint(cr);
            cairo_restore(cr);
          }
          cairo_surface_flush(surface);
        });
    cairo_pattern_destroy(pattern);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_surface_destroy(image);
    double const calls = double(state.iterations()) * reps;
    ReportTimeBeside(state, "us_per_call", ours, "cairo_us_per_call", theirs, calls, 1e6);
    state.SetLabel(c.name);
  }
} // namespace

BENCHMARK(Blit)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
