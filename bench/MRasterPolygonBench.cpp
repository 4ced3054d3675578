// FillPolygon with 10, 20 and 40 random vertices and FillTriangle with sides of 8 … 256 pixels on 512 × 600 (AlphaBlend
// at alpha 200), beside cairo filling the same paths on a surface of the same size with OVER, once with
// ANTIALIAS_NONE (the fair match: hard edges) and once with its default antialiasing (for context). Counters:
// "ratio" = cairo ANTIALIAS_NONE time / ours (goal ≥ 1.0), "ratio_aa" = cairo antialiased time / ours. Each timed
// span fills many shapes, so the clock's own cost does not count.

#include "MRasterBenchTargets.h"
#include "MTimeInTurn.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <random>
#include <string>
#include <vector>

namespace
{
  constexpr int SurfaceW = 512, SurfaceH = 600;
  constexpr int Shapes = 64;

  void Run(benchmark::State& state, std::vector<MPolygonT<MVector2DT<int>>>& shapes, bool triangles,
           std::string const& label)
  {
    MColor const colour(200, 120, 40, 200);
    MRasterBenchTargets t(SurfaceW, SurfaceH);
    cairo_set_fill_rule(t.cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgba(t.cr, colour.R / 255.0, colour.G / 255.0, colour.B / 255.0, colour.A / 255.0);
    auto cairoFill = [&](cairo_antialias_t antialias)
    {
      cairo_set_antialias(t.cr, antialias);
      for (auto const& p : shapes)
      {
        cairo_move_to(t.cr, p[0].x + 0.5, p[0].y + 0.5);
        for (int i = 1; i < p.GetCount(); ++i)
          cairo_line_to(t.cr, p[i].x + 0.5, p[i].y + 0.5);
        cairo_close_path(t.cr);
        cairo_fill(t.cr);
      }
      cairo_surface_flush(t.surface);
      benchmark::ClobberMemory();
    };
    auto const [ours, none, aa] = TimeInTurn(
        state,
        [&]
        {
          for (auto& p : shapes)
          {
            if (triangles)
              t.drawer.FillTriangle(p[0], p[1], p[2], colour, MColorOp::AlphaBlend);
            else
              t.drawer.FillPolygon(p, colour, MColorOp::AlphaBlend, MVector2DT<int>());
          }
          benchmark::DoNotOptimize(t.bitmap.GetPixels());
        },
        [&] { cairoFill(CAIRO_ANTIALIAS_NONE); }, [&] { cairoFill(CAIRO_ANTIALIAS_DEFAULT); });
    state.counters["us_per_shape"] = ours / double(state.iterations()) / Shapes * 1e6;
    state.counters["ratio"] = none / ours;
    state.counters["ratio_aa"] = aa / ours;
    state.SetLabel(label);
  }

  void Polygon(benchmark::State& state)
  {
    int const vertices = int(state.range(0));
    std::mt19937 random{unsigned(vertices)};
    std::uniform_int_distribution<int> x(0, SurfaceW - 1), y(0, SurfaceH - 1);
    std::vector<MPolygonT<MVector2DT<int>>> shapes(Shapes);
    for (auto& p : shapes)
      for (int i = 0; i < vertices; ++i)
        p.Add(MVector2DT<int>(x(random), y(random)));
    Run(state, shapes, false, "FillPolygon " + std::to_string(vertices) + " vertices");
  }

  void Triangle(benchmark::State& state)
  {
    int const side = int(state.range(0));
    std::mt19937 random{unsigned(side)};
    std::uniform_int_distribution<int> x(0, SurfaceW - 1 - side), y(0, SurfaceH - 1 - side);
    std::vector<MPolygonT<MVector2DT<int>>> shapes(Shapes);
    for (auto& p : shapes)
    {
      int const left = x(random), top = y(random);
      p.Add(MVector2DT<int>(left, top));
      p.Add(MVector2DT<int>(left + side, top + side / 3));
      p.Add(MVector2DT<int>(left + side / 4, top + side));
    }
    Run(state, shapes, true, "FillTriangle " + std::to_string(side) + " px");
  }
} // namespace

BENCHMARK(Polygon)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(Triangle)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);
