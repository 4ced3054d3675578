// FillCircle of the software drawer with AlphaBlend at alpha 128 and Copy, at r = 2, 3, 8, 32 and 128, beside cairo
// filling the arc of radius r + 0.5 about the centre pixel's centre on an ARGB32 surface with OVER and SOURCE in the
// same run. Counters: "us_per_call" ours, "cairo_us_per_call", and "ratio" = cairo time / ours (goal ≥ 1.0).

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

  struct DiscCase
  {
    MColorOp::Enum op;
    cairo_operator_t cairo;
    unsigned char alpha;
    char const* name;
  };
  DiscCase const Cases[] = {{MColorOp::AlphaBlend, CAIRO_OPERATOR_OVER, 128, "AlphaBlend 128 vs OVER"},
                            {MColorOp::Copy, CAIRO_OPERATOR_SOURCE, 255, "Copy vs SOURCE"}};
  int const Radii[] = {2, 3, 8, 32, 128};

  void Disc(benchmark::State& state)
  {
    DiscCase const& c = Cases[state.range(0)];
    int const r = Radii[state.range(1)];
    int const reps = std::max(1, 65536 / ((2 * r + 1) * (2 * r + 1)));
    MColor const colour(200, 120, 40, c.alpha);
    MRasterBenchTargets t(SurfaceW, SurfaceH);
    t.SetCairoSource(c.cairo, colour);
    MVector2DT<int> const centre(SurfaceW / 2, SurfaceH / 2);

    auto const [ours, theirs] = TimeInTurn(
        state,
        [&]
        {
          for (int i = 0; i < reps; ++i)
            t.drawer.FillCircle(centre, r, colour, c.op);
          benchmark::DoNotOptimize(t.bitmap.GetPixels());
        },
        [&]
        {
          for (int i = 0; i < reps; ++i)
          {
            cairo_new_path(t.cr);
            cairo_arc(t.cr, centre.x + 0.5, centre.y + 0.5, r + 0.5, 0, 2 * 3.14159265358979323846);
            cairo_fill(t.cr);
          }
          cairo_surface_flush(t.surface);
        });
    double const calls = double(state.iterations()) * reps;
    ReportTimeBeside(state, "us_per_call", ours, "cairo_us_per_call", theirs, calls, 1e6);
    state.SetLabel(std::string(c.name) + " r " + std::to_string(r));
  }
} // namespace

BENCHMARK(Disc)->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4}})->Unit(benchmark::kMicrosecond);
