// A 512-point PaintHorizontalGraph over 512 × 200 (AlphaBlend 128) beside cairo filling the same closed path with
// OVER, without antialiasing and with the default; a 512-point PolyLineF beside cairo's stroke of width 1, for
// context. Counters: "us_per_call" ours, "cairo_us_per_call", and "ratio" = cairo time / ours (goal ≥ 1.0).

#include "MRasterBenchTargets.h"
#include "MTimeInTurn.h"
#include "gui/MDrawingTypes.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <cmath>
#include <string>

namespace
{
  constexpr int W = 512, H = 200, Points = 512;

  // As W equals Points, the x step is 511 / 511 = 1, one point per pixel column. The sine product
  // keeps y between 20 and 180, and the last term adds 0, 0.37 or 0.74 in turn, so neighbouring
  // points jump by fractions of a pixel and still fit the height of 200.
  MPolygonT<MVector2DT<double>> Curve()
  {
    MPolygonT<MVector2DT<double>> c;
    for (int i = 0; i < Points; ++i)
      c.Add(MVector2DT<double>(i * double(W - 1) / (Points - 1),
                               100 + 80 * std::sin(i * 0.05) * std::cos(i * 0.013) + 0.37 * (i % 3)));
    return c;
  }

  // Each callable must make exactly one call per pass, because the total is divided by the
  // iteration count alone.
  template<class Ours, class Theirs>
  void Run(benchmark::State& state, Ours&& ours, Theirs&& theirs, std::string const& label)
  {
    auto const [a, b] = TimeInTurn(
        state, [&] { ours(); }, [&] { theirs(); });
    double const calls = double(state.iterations());
    ReportTimeBeside(state, "us_per_call", a, "cairo_us_per_call", b, calls, 1e6);
    state.SetLabel(label);
  }

  void Graph(benchmark::State& state)
  {
    // Argument 0 selects hard edges for cairo, 1 its default antialiasing; our side draws the same
    // in both runs.
    bool const antialias = state.range(0) != 0;
    MRasterBenchTargets t(W, H);
    MGraphColorsConstant colors(MColor(200, 120, 40, 128), MColor(200, 120, 40, 128));
    MPolygonT<MVector2DT<double>> curve = Curve();
    cairo_set_antialias(t.cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgba(t.cr, 200 / 255.0, 120 / 255.0, 40 / 255.0, 128 / 255.0);
    Run(
        state,
        [&] {
          t.drawer.PaintHorizontalGraph(curve, H - 1, colors, MColorOp::AlphaBlend, {0, 0});
        },
        [&]
        {
          cairo_new_path(t.cr);
          for (auto const& p : curve)
            cairo_line_to(t.cr, p.x, p.y);
          // Closes the area along y = 199, the same base line our call gets as H - 1.
          cairo_line_to(t.cr, curve[Points - 1].x, H - 1);
          cairo_line_to(t.cr, curve[0].x, H - 1);
          cairo_close_path(t.cr);
          cairo_fill(t.cr);
          // Makes cairo finish any pending drawing inside its own timed span.
          cairo_surface_flush(t.surface);
        },
        std::string("512-point graph over 512 x 200, AlphaBlend 128 vs OVER, cairo ") +
            (antialias ? "default antialiasing" : "ANTIALIAS_NONE"));
  }

  void PolyLine(benchmark::State& state)
  {
    MRasterBenchTargets t(W, H);
    MPolygonT<MVector2DT<double>> curve = Curve();
    cairo_set_line_width(t.cr, 1.0);
    cairo_set_source_rgba(t.cr, 200 / 255.0, 120 / 255.0, 40 / 255.0, 1.0);
    MLineParams const params{MColor(200, 120, 40, 255), 1, MColorOp::AlphaBlend};
    Run(
        state,
        [&] {
          t.drawer.PolyLineF(curve, params, {0, 0});
        },
        [&]
        {
          cairo_new_path(t.cr);
          // Whole coordinates are pixel corners in cairo, so the half-pixel shift puts the stroke
          // on pixel centres: a point at (10, 100) goes to (10.5, 100.5), and a level stroke of
          // width 1 there fills row 100 instead of straddling 99 and 100.
          for (auto const& p : curve)
            cairo_line_to(t.cr, p.x + 0.5, p.y + 0.5);
          cairo_stroke(t.cr);
          cairo_surface_flush(t.surface);
        },
        "512-point PolyLineF vs cairo stroke width 1, for context");
  }
} // namespace

BENCHMARK(Graph)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(PolyLine)->Unit(benchmark::kMicrosecond);
