// Circle of the software drawer with AlphaBlend at alpha 128 and Copy, for radii 4, 16, 64 and 128, beside cairo's
// arc about the centre pixel's middle stroked at width 1 on an ARGB32 surface with OVER and SOURCE in the same run.
// Counters: "ns_per_call" ours, "cairo_ns_per_call", and "ratio" = cairo time / ours (goal ≥ 1.0).
// CircleHuge: radius 1 000 000 crossing a 1000 × 700 view, beside a radius 340 circle drawn whole in it ("ratio" =
// the small circle's time / ours): the walk is bounded by what is visible.

#include "MRasterBenchTargets.h"
#include "MTimeInTurn.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <string>

namespace
{
  constexpr int SurfaceW = 1000, SurfaceH = 700;

  struct CircleCase
  {
    MColorOp::Enum op;
    cairo_operator_t cairo;
    unsigned char alpha;
    char const* name;
  };
  CircleCase const Cases[] = {{MColorOp::AlphaBlend, CAIRO_OPERATOR_OVER, 128, "AlphaBlend 128 vs OVER"},
                              {MColorOp::Copy, CAIRO_OPERATOR_SOURCE, 255, "Copy vs SOURCE"}};
  int const Radii[] = {4, 16, 64, 128};

  void Circle(benchmark::State& state)
  {
    CircleCase const& c = Cases[state.range(0)];
    int const radius = Radii[state.range(1)];
    int const reps = 64;
    MColor const colour(200, 120, 40, c.alpha);
    MRasterBenchTargets t(SurfaceW, SurfaceH);
    t.SetCairoSource(c.cairo, colour);
    cairo_set_line_width(t.cr, 1.0);
    MVector2DT<int> const centre(300, 300);

    auto const [ours, theirs] = TimeInTurn(
        state,
        [&]
        {
          for (int i = 0; i < reps; ++i)
            t.drawer.Circle(centre, radius, colour, c.op);
          benchmark::DoNotOptimize(t.bitmap.GetPixels());
        },
        [&]
        {
          for (int i = 0; i < reps; ++i)
          {
            cairo_new_path(t.cr);
            cairo_arc(t.cr, centre.x + 0.5, centre.y + 0.5, radius, 0, 2 * 3.14159265358979323846);
            cairo_stroke(t.cr);
          }
          cairo_surface_flush(t.surface);
        });
    double const calls = double(state.iterations()) * reps;
    ReportTimeBeside(state, "ns_per_call", ours, "cairo_ns_per_call", theirs, calls, 1e9);
    state.SetLabel(std::string(c.name) + " r " + std::to_string(radius));
  }

  void CircleHuge(benchmark::State& state)
  {
    CircleCase const& c = Cases[state.range(0)];
    MColor const colour(200, 120, 40, c.alpha);
    MBitmap bitmap(MVector2DT<int>(SurfaceW, SurfaceH));
    bitmap.Fill(MColor(30, 60, 90, 255));
    MDrawerToMBitmap drawer(bitmap);
    // The outline passes through the view near its diagonal.
    MVector2DT<int> const centre(500 - 707107, 350 - 707107);
    auto const [ours, small] = TimeInTurn(
        state,
        [&]
        {
          drawer.Circle(centre, 1000000, colour, c.op);
          benchmark::DoNotOptimize(bitmap.GetPixels());
        },
        [&]
        {
          drawer.Circle(MVector2DT<int>(500, 350), 340, colour, c.op);
          benchmark::DoNotOptimize(bitmap.GetPixels());
        });
    double const calls = double(state.iterations());
    ReportTimeBeside(state, "ns_per_call", ours, "small_circle_ns_per_call", small, calls, 1e9);
    state.SetLabel(std::string(c.name) + " r 1000000 clipped to 1000 x 700");
  }
} // namespace

BENCHMARK(Circle)->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->Unit(benchmark::kMicrosecond);
BENCHMARK(CircleHuge)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
