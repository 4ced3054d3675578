// One-pixel lines of the software drawer beside cairo stroking the same geometry at width 1 on an ARGB32 surface, in
// the same run, AlphaBlend at alpha 128 beside OVER and Copy beside SOURCE:
// - 1000 integer and 1000 fractional segments of 8 to 400 px in seeded directions, each one call (cairo: one
//   move_to/line_to/stroke each, through pixel centres), and a 1000-point PolyLineF (cairo: one path, one stroke);
// - Rectangle outlines 16 × 16 and 200 × 100 (cairo: the rectangle through the pixel centres, stroked);
// - RoundRectangle (rounded-rectangle outlines) with Lighten, DarkenByContrast, AlphaBlend at alpha 128 and Copy, on
//   16 × 16 r 4, 200 × 100 r 4, 12 and 40, and 256 × 256 r 64, beside cairo stroking the same rounded path (quarter
//   circles of radius r about the corner centres' pixel centres) with COLOR_DODGE, COLOR_BURN, OVER and SOURCE.
// Counters: "ns_per_call" ours, "cairo_ns_per_call", and "ratio" = cairo time / ours (goal ≥ 1.0).

#include "MRasterBenchTargets.h"
#include "MTimeInTurn.h"
#include "gui/MDrawingTypes.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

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
      {MColorOp::AlphaBlend, CAIRO_OPERATOR_OVER, 128, "AlphaBlend 128 vs OVER"},
      {MColorOp::Copy, CAIRO_OPERATOR_SOURCE, 255, "Copy vs SOURCE"}};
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

  /// Times outlines of `shape` drawn by `ours(drawer, rect, colour)` beside cairo stroking `path(cr, rect)`, as
  /// nanoseconds per call (enough calls per pass that both take a few µs).
  template<class Ours, class Path>
  void TimeOutlines(benchmark::State& state, OutlineCase const& c, Shape const& shape, Ours ours, Path path)
  {
    int const reps = std::max(1, 4096 / (shape.w + shape.h));
    MColor const colour(200, 120, 40, c.alpha);

    MRasterBenchTargets t(SurfaceW, SurfaceH);
    t.SetCairoSource(c.cairo, colour);
    cairo_set_line_width(t.cr, 1);
    MRectT<int> const rect(2, 2, 2 + shape.w - 1, 2 + shape.h - 1);

    auto const [mine, theirs] = TimeInTurn(
        state,
        [&]
        {
          for (int i = 0; i < reps; ++i)
            ours(t.drawer, rect, colour);
          benchmark::DoNotOptimize(t.bitmap.GetPixels());
        },
        [&]
        {
          for (int i = 0; i < reps; ++i)
          {
            path(t.cr, rect);
            cairo_stroke(t.cr);
          }
          cairo_surface_flush(t.surface);
        });
    double const calls = double(state.iterations()) * reps;
    ReportTimeBeside(state, "ns_per_call", mine, "cairo_ns_per_call", theirs, calls, 1e9);
  }

  void RoundOutline(benchmark::State& state)
  {
    OutlineCase const& c = Cases[state.range(0)];
    Shape const& shape = Shapes[state.range(1)];
    TimeOutlines(
        state, c, shape,
        [&](auto& drawer, MRectT<int> const& rect, MColor const& colour)
        { drawer.RoundRectangle(rect, shape.radius, colour, c.op); },
        [&](cairo_t* cr, MRectT<int> const& rect) { OutlinePath(cr, rect, shape.radius); });
    state.SetLabel(std::string(c.name) + " " + std::to_string(shape.w) + " x " + std::to_string(shape.h) + " r " +
                   std::to_string(shape.radius));
  }

  constexpr int LineSurface = 512, Segments = 1000;
  OutlineCase const LineCases[] = {{MColorOp::AlphaBlend, CAIRO_OPERATOR_OVER, 128, "AlphaBlend 128 vs OVER"},
                                   {MColorOp::Copy, CAIRO_OPERATOR_SOURCE, 255, "Copy vs SOURCE"}};

  /// Seeded segments of 8 to 400 px inside the surface; `fractional` leaves the ends off the pixel grid.
  std::vector<std::pair<MVector2DT<double>, MVector2DT<double>>> SegmentsOf(bool fractional)
  {
    std::mt19937 random(fractional ? 1240u : 124u);
    std::uniform_real_distribution<double> position(0, LineSurface - 1), length(8, 400), turn(0, 6.283185307179586);
    std::vector<std::pair<MVector2DT<double>, MVector2DT<double>>> out;
    while (out.size() < std::size_t(Segments))
    {
      double const x = position(random), y = position(random), l = length(random), a = turn(random);
      double const x2 = x + l * std::cos(a), y2 = y + l * std::sin(a);
      if (x2 < 0 || y2 < 0 || x2 > LineSurface - 1 || y2 > LineSurface - 1)
        continue;
      if (fractional)
        out.push_back({{x, y}, {x2, y2}});
      else
        out.push_back({{std::round(x), std::round(y)}, {std::round(x2), std::round(y2)}});
    }
    return out;
  }

  /// Kind 0 integer segments, 1 fractional segments, 2 one 1000-point PolyLineF.
  void Lines(benchmark::State& state)
  {
    int const kind = int(state.range(0));
    OutlineCase const& c = LineCases[state.range(1)];
    MColor const colour(200, 120, 40, c.alpha);
    MLineParams params;
    params.Color = colour;
    params.Operation = c.op;
    MRasterBenchTargets t(LineSurface, LineSurface);
    t.SetCairoSource(c.cairo, colour);
    cairo_set_line_width(t.cr, 1);
    cairo_set_line_cap(t.cr, CAIRO_LINE_CAP_SQUARE);
    auto const segments = SegmentsOf(kind == 1);
    MPolygonT<MVector2DT<double>> polyline;
    if (kind == 2)
    {
      polyline.Add(segments[0].first);
      for (int i = 0; i < Segments - 1; ++i)
        polyline.Add(segments[std::size_t(i)].second);
    }

    auto const [ours, theirs] = TimeInTurn(
        state,
        [&]
        {
          if (kind == 0)
            for (auto const& [a, b] : segments)
              t.drawer.Line(MVector2DT<int>(int(a.x), int(a.y)), MVector2DT<int>(int(b.x), int(b.y)), params);
          else if (kind == 1)
            for (auto const& [a, b] : segments)
              t.drawer.LineF(a, b, params);
          else
            t.drawer.PolyLineF(polyline, params, MVector2DT<int>(0, 0));
          benchmark::DoNotOptimize(t.bitmap.GetPixels());
        },
        [&]
        {
          if (kind == 2)
          {
            cairo_new_path(t.cr);
            for (auto const& p : polyline)
              cairo_line_to(t.cr, p.x + 0.5, p.y + 0.5);
            cairo_stroke(t.cr);
          }
          else
            for (auto const& [a, b] : segments)
            {
              cairo_move_to(t.cr, a.x + 0.5, a.y + 0.5);
              cairo_line_to(t.cr, b.x + 0.5, b.y + 0.5);
              cairo_stroke(t.cr);
            }
          cairo_surface_flush(t.surface);
        });
    double const calls = double(state.iterations()) * (kind == 2 ? 1 : Segments);
    ReportTimeBeside(state, "ns_per_call", ours, "cairo_ns_per_call", theirs, calls, 1e9);
    char const* const what[] = {"1000 integer segments 8-400 px", "1000 fractional segments 8-400 px",
                                "1000-point PolyLineF"};
    state.SetLabel(std::string(what[kind]) + ", " + c.name);
  }

  void Rectangles(benchmark::State& state)
  {
    Shape const shapes[] = {{16, 16, 0}, {200, 100, 0}};
    Shape const& shape = shapes[state.range(0)];
    OutlineCase const& c = LineCases[state.range(1)];
    TimeOutlines(
        state, c, shape,
        [&](auto& drawer, MRectT<int> const& rect, MColor const& colour) { drawer.Rectangle(rect, colour, c.op); },
        [](cairo_t* cr, MRectT<int> const& rect)
        { cairo_rectangle(cr, rect.left + 0.5, rect.top + 0.5, rect.right - rect.left, rect.bottom - rect.top); });
    state.SetLabel("Rectangle " + std::to_string(shape.w) + " x " + std::to_string(shape.h) + ", " + c.name);
  }
} // namespace

BENCHMARK(RoundOutline)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3, 4}})->Unit(benchmark::kMicrosecond);
BENCHMARK(Lines)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(Rectangles)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
