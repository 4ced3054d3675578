// FillRoundRectangle of the software drawer with AlphaBlend at alpha 128 and Copy, on 8 × 8 r 2, 40 × 20 r 4,
// 200 × 100 r 12, 256 × 256 r 64 and 1000 × 700 r 8, beside cairo filling the same outline (corner arcs of radius
// r + 0.5 about the corner centres' pixel centres) on an ARGB32 surface with OVER and SOURCE in the same run.
// Counters: "us_per_call" ours, "cairo_us_per_call", and "ratio" = cairo time / ours (goal ≥ 1.0).
// RoundHuge: a 100 000 × 100 000 shape of radius 40 000 clipped to 1000 × 700, beside a plain fill of that clip:
// the work is bounded by what is visible ("ratio" = plain fill time / ours).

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
  constexpr int SurfaceW = 1000, SurfaceH = 700;

  struct RoundCase
  {
    MColorOp::Enum op;
    cairo_operator_t cairo;
    unsigned char alpha;
    char const* name;
  };
  RoundCase const Cases[] = {{MColorOp::AlphaBlend, CAIRO_OPERATOR_OVER, 128, "AlphaBlend 128 vs OVER"},
                             {MColorOp::Copy, CAIRO_OPERATOR_SOURCE, 255, "Copy vs SOURCE"}};
  struct Shape
  {
    int w, h, radius;
  };
  Shape const Shapes[] = {{8, 8, 2}, {40, 20, 4}, {200, 100, 12}, {256, 256, 64}, {1000, 700, 8}};

  void RoundPath(cairo_t* cr, MRectT<int> r, int g)
  {
    double const k = g + 0.5, pi = 3.14159265358979323846;
    cairo_new_path(cr);
    cairo_arc(cr, r.left + g + 0.5, r.top + g + 0.5, k, pi, 1.5 * pi);
    cairo_arc(cr, r.right - g + 0.5, r.top + g + 0.5, k, 1.5 * pi, 2 * pi);
    cairo_arc(cr, r.right - g + 0.5, r.bottom - g + 0.5, k, 0, 0.5 * pi);
    cairo_arc(cr, r.left + g + 0.5, r.bottom - g + 0.5, k, 0.5 * pi, pi);
    cairo_close_path(cr);
  }

  void Round(benchmark::State& state)
  {
    RoundCase const& c = Cases[state.range(0)];
    Shape const& shape = Shapes[state.range(1)];
    int const reps = std::max(1, 65536 / (shape.w * shape.h));
    MColor const colour(200, 120, 40, c.alpha);

    MRasterBenchTargets t(SurfaceW, SurfaceH);
    t.SetCairoSource(c.cairo, colour);
    int const o = shape.w < SurfaceW ? 1 : 0;
    MRectT<int> const rect(o, o, o + shape.w - 1, o + shape.h - 1);

    auto const [ours, theirs] = TimeInTurn(
        state,
        [&]
        {
          for (int i = 0; i < reps; ++i)
            t.drawer.FillRoundRectangle(rect, shape.radius, colour, c.op);
          benchmark::DoNotOptimize(t.bitmap.GetPixels());
        },
        [&]
        {
          for (int i = 0; i < reps; ++i)
          {
            RoundPath(t.cr, rect, shape.radius);
            cairo_fill(t.cr);
          }
          cairo_surface_flush(t.surface);
        });
    double const calls = double(state.iterations()) * reps;
    ReportTimeBeside(state, "us_per_call", ours, "cairo_us_per_call", theirs, calls, 1e6);
    state.SetLabel(std::string(c.name) + " " + std::to_string(shape.w) + " x " + std::to_string(shape.h) + " r " +
                   std::to_string(shape.radius));
  }

  void RoundHuge(benchmark::State& state)
  {
    RoundCase const& c = Cases[state.range(0)];
    MColor const colour(200, 120, 40, c.alpha);
    MBitmap bitmap(MVector2DT<int>(SurfaceW, SurfaceH));
    bitmap.Fill(MColor(30, 60, 90, 255));
    MDrawerToMBitmap drawer(bitmap);
    // The top-left corner's arc crosses the view.
    MRectT<int> const huge(-11716, -11716, 88283, 88283); // centre (28284, 28284)
    auto const [ours, plain] = TimeInTurn(
        state,
        [&]
        {
          drawer.FillRoundRectangle(huge, 40000, colour, c.op);
          benchmark::DoNotOptimize(bitmap.GetPixels());
        },
        [&]
        {
          drawer.FillRectangle(MRectT<int>(0, 0, SurfaceW - 1, SurfaceH - 1), colour, c.op);
          benchmark::DoNotOptimize(bitmap.GetPixels());
        });
    double const calls = double(state.iterations());
    ReportTimeBeside(state, "us_per_call", ours, "plain_fill_us_per_call", plain, calls, 1e6);
    state.SetLabel(std::string(c.name) + " 100000 x 100000 r 40000 clipped to 1000 x 700");
  }
} // namespace

BENCHMARK(Round)->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4}})->Unit(benchmark::kMicrosecond);
BENCHMARK(RoundHuge)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
