// RoundRectangle (rounded-rectangle outlines) of the software drawer with Lighten, DarkenByContrast and AlphaBlend
// at alpha 128, on 16 × 16 r 4, 200 × 100 r 4, 12 and 40, and 256 × 256 r 64, beside cairo stroking the same
// rounded path (quarter circles of radius r about the corner centres' pixel centres) at width 1 with COLOR_DODGE,
// COLOR_BURN and OVER on an ARGB32 surface in the same run. Counters: "ns_per_call" ours, "cairo_ns_per_call",
// and "ratio" = cairo time / ours (goal ≥ 1.0).

#include "MRasterBenchTargets.h"
#include "MTimeInTurn.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cairo.h>
#include <string>

namespace
{
  constexpr int SurfaceW = 300, SurfaceH = 300;

  struct OutlineCase
  {
    MColorOp::Enum op;
    cairo_operator_t cairo;
    unsigned char alpha;
    char const* name;
  };
  OutlineCase const Cases[] = {
      {MColorOp::Lighten, CAIRO_OPERATOR_COLOR_DODGE, 255, "Lighten vs COLOR_DODGE"},
      {MColorOp::DarkenByContrast, CAIRO_OPERATOR_COLOR_BURN, 255, "DarkenByContrast vs COLOR_BURN"},
      {MColorOp::AlphaBlend, CAIRO_OPERATOR_OVER, 128, "AlphaBlend 128 vs OVER"}};
  struct Shape
  {
    int w, h, radius;
  };
  Shape const Shapes[] = {{16, 16, 4}, {200, 100, 4}, {200, 100, 12}, {200, 100, 40}, {256, 256, 64}};

  void OutlinePath(cairo_t* cr, MRectT<int> r, int g)
  {
    double const pi = 3.14159265358979323846;
    double const l = r.left + 0.5, t = r.top + 0.5, rr = r.right + 0.5, b = r.bottom + 0.5;
    cairo_new_path(cr);
    cairo_arc(cr, rr - g, t + g, g, -pi / 2, 0);
    cairo_arc(cr, rr - g, b - g, g, 0, pi / 2);
    cairo_arc(cr, l + g, b - g, g, pi / 2, pi);
    cairo_arc(cr, l + g, t + g, g, pi, 3 * pi / 2);
    cairo_close_path(cr);
  }

  void RoundOutline(benchmark::State& state)
  {
    OutlineCase const& c = Cases[state.range(0)];
    Shape const& shape = Shapes[state.range(1)];
    int const reps = std::max(1, 4096 / (shape.w + shape.h));
    MColor const colour(200, 120, 40, c.alpha);

    MRasterBenchTargets t(SurfaceW, SurfaceH);
    t.SetCairoSource(c.cairo, colour);
    cairo_set_line_width(t.cr, 1);
    MRectT<int> const rect(2, 2, 2 + shape.w - 1, 2 + shape.h - 1);

    auto const [ours, theirs] = TimeInTurn(
        state,
        [&]
        {
          for (int i = 0; i < reps; ++i)
            t.drawer.RoundRectangle(rect, shape.radius, colour, c.op);
          benchmark::DoNotOptimize(t.bitmap.GetPixels());
        },
        [&]
        {
          for (int i = 0; i < reps; ++i)
          {
            OutlinePath(t.cr, rect, shape.radius);
            cairo_stroke(t.cr);
          }
          cairo_surface_flush(t.surface);
        });
    double const calls = double(state.iterations()) * reps;
    ReportTimeBeside(state, "ns_per_call", ours, "cairo_ns_per_call", theirs, calls, 1e9);
    state.SetLabel(std::string(c.name) + " " + std::to_string(shape.w) + " x " + std::to_string(shape.h) + " r " +
                   std::to_string(shape.radius));
  }
} // namespace

BENCHMARK(RoundOutline)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3, 4}})->Unit(benchmark::kMicrosecond);
