// One editor frame drawn by the software drawer beside cairo drawing the same scene and a memset of the surface, in
// the same run, against the 16.7 ms of a 60 Hz frame: an 800 × 500 background stretched from 400 × 250 (bilinear),
// 30 rotated 64 × 64 knobs (AlphaBlend, bilinear), 10 nine-patch panels (24 × 24 skin, 8-pixel corners), three
// 256-point graph areas (AlphaBlend 128) and 40 dots (FillCircle radius 4).
// Counters: "us_per_frame" ours, "cairo_us_per_frame", "memset_us_per_frame", "budget_us" (16 700),
// "ratio" = cairo time / ours (goal ≥ 1.0) and "budget_share" = ours / budget.

#include "MRasterBenchTargets.h"
#include "MTimeInTurn.h"
#include "gui/MDrawingTypes.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
  constexpr int W = 800, H = 500;
  constexpr double BudgetUs = 16700;

  // The images, surface, curves and layout are built before TimeInTurn, so only the three passes
  // handed to it are measured.
  void Frame(benchmark::State& state)
  {
    using Alpha = MRasterBenchImage::Alpha;
    MRasterBenchImage background(400, 250, 1, Alpha::Opaque), knob(64, 64, 2, Alpha::Knob);
    MRasterBenchImage panel(24, 24, 3, Alpha::Opaque);
    MBitmap bitmap(MVector2DT<int>(W, H));
    MDrawerToMBitmap drawer(bitmap);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_t* cr = cairo_create(surface);
    MGraphColorsConstant colors(MColor(200, 120, 40, 128), MColor(200, 120, 40, 128));
    MPolygonT<MVector2DT<double>> graphs[3];
    // Each graph advances one pixel per point and starts 260 after the last, so they cover x 20 to
    // 275, 280 to 535 and 540 to 795. The curve stays within 340 to 420, above the base line at
    // 440.
    for (int g = 0; g < 3; ++g)
      for (int i = 0; i < 256; ++i)
        graphs[g].Add(MVector2DT<double>(20 + 260 * g + i, 380 + 40 * std::sin(i * 0.05 + g) * std::cos(i * 0.013)));
    // Ten knobs per row at a step of 76, which leaves 12 pixels between 64-pixel knobs. Knob 29
    // starts at (704, 242) and ends at x 767, inside the frame.
    auto knobAt = [](int k) { return MVector2DT<int>(20 + (k % 10) * 76, 90 + (k / 10) * 76); };
    // The right and bottom edges are inclusive, so + 149 and + 34 give panels of 150 × 35. Panel 9
    // covers x 644 to 793 and y 50 to 84, just above the first knob row at 90.
    auto panelAt = [](int k)
    { return MRectT<int>(20 + (k % 5) * 156, 10 + (k / 5) * 40, 20 + (k % 5) * 156 + 149, 10 + (k / 5) * 40 + 34); };
    auto dotAt = [](int k) { return MVector2DT<int>(30 + (k % 20) * 38, 470 + (k / 20) * 14); };
    auto angle = [](int k) { return float(-2.4 + 0.16 * k); };
    // Supplies only the byte value and the length of the memset, 800 × 500 × 4 = 1 600 000 bytes;
    // the drawers never read it.
    std::vector<unsigned char> blank(std::size_t(W) * H * 4);
    auto const [ours, theirs, cleared] = TimeInTurn(
        state,
        [&]
        {
          // Copy over the whole surface comes first: it replaces what the last pass and the memset
          // left in the shared bitmap, so the blended shapes meet the same background in each
          // frame.
          drawer.StretchBlt({0, 0, W - 1, H - 1}, background.bitmap, {0, 0, 399, 249}, 255, MColorOp::Copy);
          for (int k = 0; k < 10; ++k)
            drawer.StretchBltWithCorners(panelAt(k), panel.bitmap, {0, 0, 23, 23}, {8, 8}, MSet<char>(), MSet<char>(),
                                         MSet<char>(), 255, MColorOp::AlphaBlend, 1.0);
          for (int k = 0; k < 30; ++k)
          {
            MVector2DT<int> const p = knobAt(k);
            drawer.RotatedBlt({p.x, p.y, p.x + 63, p.y + 63}, knob.bitmap, {0, 0, 63, 63}, angle(k), 255,
                              MColorOp::AlphaBlend);
          }
          for (auto& g : graphs)
            drawer.PaintHorizontalGraph(g, 440, colors, MColorOp::AlphaBlend, {0, 0});
          for (int k = 0; k < 40; ++k)
            drawer.FillCircle(dotAt(k), 4, MColor(250, 220, 90, 255), MColorOp::AlphaBlend);
          benchmark::DoNotOptimize(bitmap.GetPixels());
        },
        [&]
        {
          // The context keeps its operator between passes and the previous one ended with OVER, so
          // SOURCE has to be set again for the background.
          cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
          CairoBlit(cr, background.image, 0, 0, 400, 250, 0, 0, W, H);
          cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
          for (int k = 0; k < 10; ++k)
            CairoNinePatch(cr, panel.image, panelAt(k));
          // One pattern serves all 30 knobs of a frame; creating and destroying it counts towards
          // cairo's time.
          cairo_pattern_t* knobPattern = cairo_pattern_create_for_surface(knob.image);
          cairo_pattern_set_filter(knobPattern, CAIRO_FILTER_BILINEAR);
          for (int k = 0; k < 30; ++k)
            CairoRotatedKnob(cr, knobPattern, knobAt(k), angle(k));
          cairo_pattern_destroy(knobPattern);
          cairo_set_source_rgba(cr, 200 / 255.0, 120 / 255.0, 40 / 255.0, 128 / 255.0);
          for (auto& g : graphs)
          {
            cairo_new_path(cr);
            // With no current point after cairo_new_path, the first cairo_line_to acts as a move,
            // so the path starts on the curve.
            for (auto const& q : g)
              cairo_line_to(cr, q.x, q.y);
            // The two lower corners bring the path down to 440, the level PaintHorizontalGraph is
            // given. Index 255 is the last of the 256 points and must follow that count.
            cairo_line_to(cr, g[255].x, 440);
            cairo_line_to(cr, g[0].x, 440);
            cairo_close_path(cr);
            cairo_fill(cr);
          }
          cairo_set_source_rgb(cr, 250 / 255.0, 220 / 255.0, 90 / 255.0);
          for (int k = 0; k < 40; ++k)
          {
            MVector2DT<int> const p = dotAt(k);
            cairo_new_path(cr);
            cairo_arc(cr, p.x + 0.5, p.y + 0.5, 4, 0, 2 * 3.14159265358979323846);
            cairo_fill(cr);
          }
          cairo_surface_flush(surface);
        },
        [&] { std::memset(static_cast<void*>(bitmap.GetPixels()), int(blank[0]), blank.size()); });
    double const frames = double(state.iterations());
    // The times are totals in seconds over all iterations: 8.35 s for 1000 frames gives 8350 µs
    // per frame and a budget_share of 0.5.
    state.counters["us_per_frame"] = ours / frames * 1e6;
    state.counters["cairo_us_per_frame"] = theirs / frames * 1e6;
    state.counters["memset_us_per_frame"] = cleared / frames * 1e6;
    state.counters["budget_us"] = BudgetUs;
    state.counters["ratio"] = theirs / ours;
    state.counters["budget_share"] = ours / frames * 1e6 / BudgetUs;
    state.SetLabel("frame 800 x 500: background, 30 knobs, 10 panels, 3 graphs, 40 dots");
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
} // namespace

BENCHMARK(Frame)->Unit(benchmark::kMillisecond);
