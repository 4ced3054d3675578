// FillRectangle of the software drawer with Copy, AlphaBlend at alpha 128 and Add, on squares of 8 … 256 pixels and
// on 1000 × 700, beside cairo filling the same rectangles of a surface of the same size with SOURCE, OVER and ADD in
// the same run. Counters: "Mpix_per_s" ours, "cairo_Mpix_per_s", and "ratio" = cairo time / ours (goal ≥ 1.0). Small
// rectangles are filled many times per timed span, so the clock's own cost does not count.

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

  struct FillCase
  {
    MColorOp::Enum op;
    cairo_operator_t cairo;
    unsigned char alpha;
    char const* name;
  };
  FillCase const Cases[] = {{MColorOp::Copy, CAIRO_OPERATOR_SOURCE, 255, "Copy vs SOURCE"},
                            {MColorOp::AlphaBlend, CAIRO_OPERATOR_OVER, 128, "AlphaBlend 128 vs OVER"},
                            {MColorOp::Add, CAIRO_OPERATOR_ADD, 255, "Add vs ADD"}};

  void Fill(benchmark::State& state)
  {
    FillCase const& c = Cases[state.range(0)];
    int const side = int(state.range(1));
    int const w = side ? side : SurfaceW, h = side ? side : SurfaceH;
    int const reps = std::max(1, 65536 / (w * h));
    MColor const colour(200, 120, 40, c.alpha);

    MRasterBenchTargets t(SurfaceW, SurfaceH);
    t.SetCairoSource(c.cairo, colour);
    MRectT<int> const rect(side ? 1 : 0, side ? 1 : 0, (side ? 1 : 0) + w - 1, (side ? 1 : 0) + h - 1);

    auto const [ours, theirs] = TimeInTurn(
        state,
        [&]
        {
          for (int i = 0; i < reps; ++i)
            t.drawer.FillRectangle(rect, colour, c.op);
          benchmark::DoNotOptimize(t.bitmap.GetPixels());
        },
        [&]
        {
          for (int i = 0; i < reps; ++i)
          {
            cairo_rectangle(t.cr, rect.left, rect.top, w, h);
            cairo_fill(t.cr);
          }
          cairo_surface_flush(t.surface);
        });
    double const pixels = double(state.iterations()) * reps * w * h;
    ReportRateBeside(state, "Mpix_per_s", ours, "cairo_Mpix_per_s", theirs, pixels / 1e6);
    state.SetLabel(std::string(c.name) + " " + std::to_string(w) + " x " + std::to_string(h));
  }
} // namespace

// Side 0 is the 1000 × 700 rectangle.
BENCHMARK(Fill)->ArgsProduct({{0, 1, 2}, {8, 16, 32, 64, 128, 256, 0}})->Unit(benchmark::kMicrosecond);
