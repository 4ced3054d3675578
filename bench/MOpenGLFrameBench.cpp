// One editor frame of 200 drawing calls through the GPU drawer on Mesa's llvmpipe (an EGL pbuffer, no display),
// beside the same frame through the software drawer, cairo drawing the same scene and a memset of the surface, in
// the same run, against the 16.7 ms of a 60 Hz frame. The scene on 800 × 500: a background stretched from
// 400 × 250, 10 nine-patch panels, 30 rotated 64 × 64 knobs, 3 arc-cut knob rings, 3 graph areas (AlphaBlend 128)
// with their 2-pixel curves, 50 meter bars (AlphaBlend 128), 40 rounded buttons (radius 4), 20 one-pixel lines and
// 40 dots (radius 4). The GPU frame runs from StartPainting to glFinish (llvmpipe has drawn every pixel); its
// textures are uploaded in the first frame and drawn from the cache after that, as in a window.
// Counters: "us_per_frame" the GPU drawer, "software_us_per_frame", "cairo_us_per_frame", "memset_us_per_frame",
// "budget_us" (16 700), "ratio" = software time / GPU time and "cairo_ratio" = cairo time / GPU time (≥ 1: the GPU
// frame is as fast), "budget_share" = GPU time / budget.

#include "MRasterBenchTargets.h"
#include "MTimeInTurn.h"
#include "gui/MDrawingTypes.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/opengl/MDrawerOpenGL.h"
#include "platform/opengl/MGlApi.h"
#include "platform/opengl/MGlContext.h"

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
  constexpr int W = 800, H = 500;
  constexpr double BudgetUs = 16700;
  constexpr double Pi = 3.14159265358979323846;

  void SetSource(cairo_t* cr, MColor c) { cairo_set_source_rgba(cr, c.R / 255.0, c.G / 255.0, c.B / 255.0, c.A / 255.0); }

  /// The scene's places and sources, shared by the three drawings.
  struct Scene
  {
    using Alpha = MRasterBenchImage::Alpha;
    MRasterBenchImage background{400, 250, 1, Alpha::Opaque}, knob{64, 64, 2, Alpha::Knob}, panel{24, 24, 3, Alpha::Opaque};
    MGraphColorsConstant colors{MColor(200, 120, 40, 128), MColor(200, 120, 40, 128)};
    MPolygonT<MVector2DT<double>> graphs[3];
    MColor const bar{80, 200, 120, 128}, button{60, 70, 90, 255}, line{230, 230, 230, 255}, dot{250, 220, 90, 255},
      curve{255, 240, 200, 255};

    Scene()
    {
      for (int g = 0; g < 3; ++g)
        for (int i = 0; i < 256; ++i)
          graphs[g].Add(MVector2DT<double>(20 + 260 * g + i, 380 + 40 * std::sin(i * 0.05 + g) * std::cos(i * 0.013)));
    }
    static MVector2DT<int> KnobAt(int k) { return {20 + (k % 10) * 76, 90 + (k / 10) * 76}; }
    static MRectT<int> PanelAt(int k)
    {
      return {20 + (k % 5) * 156, 10 + (k / 5) * 40, 20 + (k % 5) * 156 + 149, 10 + (k / 5) * 40 + 34};
    }
    static MVector2DT<int> DotAt(int k) { return {30 + (k % 20) * 38, 470 + (k / 20) * 14}; }
    static float Angle(int k) { return float(-2.4 + 0.16 * k); }
    static MRectT<int> BarAt(int k) { return {700 + (k % 5) * 18, 100 + (k / 5) * 26, 700 + (k % 5) * 18 + 11, 100 + (k / 5) * 26 + 19}; }
    static MRectT<int> ButtonAt(int k) { return {10 + (k % 20) * 34, 330 + (k / 20) * 20, 10 + (k % 20) * 34 + 29, 330 + (k / 20) * 20 + 14}; }
    static MRectT<int> ArcAt(int k) { return {250 + 100 * k, 240, 250 + 100 * k + 63, 240 + 63}; }

    /// The 200 calls through any drawer.
    void Draw(MDrawer& d)
    {
      d.StretchBlt({0, 0, W - 1, H - 1}, background.bitmap, {0, 0, 399, 249}, 255, MColorOp::Copy);
      for (int k = 0; k < 10; ++k)
        d.StretchBltWithCorners(PanelAt(k), panel.bitmap, {0, 0, 23, 23}, {8, 8}, MSet<char>(), MSet<char>(),
                                MSet<char>(), 255, MColorOp::AlphaBlend, 1.0);
      for (int k = 0; k < 30; ++k)
      {
        MVector2DT<int> const p = KnobAt(k);
        d.RotatedBlt({p.x, p.y, p.x + 63, p.y + 63}, knob.bitmap, {0, 0, 63, 63}, Angle(k), 255, MColorOp::AlphaBlend);
      }
      for (int k = 0; k < 3; ++k)
        d.StretchBltArc(ArcAt(k), knob.bitmap, {0, 0, 63, 63}, 0.4, 0.4 + 1.8 * (k + 1), 255, MColorOp::AlphaBlend);
      for (auto& g : graphs)
      {
        d.PaintHorizontalGraph(g, 440, colors, MColorOp::AlphaBlend, {0, 0});
        d.PaintHorizontalPolyLine(g, {curve, 2, MColorOp::AlphaBlend}, {0, 0});
      }
      for (int k = 0; k < 50; ++k)
        d.FillRectangle(BarAt(k), bar, MColorOp::AlphaBlend);
      for (int k = 0; k < 40; ++k)
        d.FillRoundRectangle(ButtonAt(k), 4, button, MColorOp::AlphaBlend);
      for (int k = 0; k < 20; ++k)
        d.Line({10, 60 + 3 * k}, {790, 64 + 3 * k}, {line, 1, MColorOp::AlphaBlend});
      for (int k = 0; k < 40; ++k)
        d.FillCircle(DotAt(k), 4, dot, MColorOp::AlphaBlend);
    }

    /// The same scene through cairo.
    void Draw(cairo_t* cr)
    {
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      CairoBlit(cr, background.image, 0, 0, 400, 250, 0, 0, W, H);
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
      for (int k = 0; k < 10; ++k)
        CairoNinePatch(cr, panel.image, PanelAt(k));
      cairo_pattern_t* knobPattern = cairo_pattern_create_for_surface(knob.image);
      cairo_pattern_set_filter(knobPattern, CAIRO_FILTER_BILINEAR);
      for (int k = 0; k < 30; ++k)
        CairoRotatedKnob(cr, knobPattern, KnobAt(k), Angle(k));
      for (int k = 0; k < 3; ++k)
      {
        // The pie from our angle 0.4 (cairo's is ours + π/2) over the sweep, cut to the rectangle.
        MRectT<int> const r = ArcAt(k);
        cairo_matrix_t m;
        cairo_matrix_init_translate(&m, -r.left, -r.top);
        cairo_pattern_set_matrix(knobPattern, &m);
        cairo_save(cr);
        double const cx = r.left + 32.0, cy = r.top + 32.0;
        cairo_move_to(cr, cx, cy);
        cairo_arc(cr, cx, cy, 46, Pi / 2 + 0.4, Pi / 2 + 0.4 + 1.8 * (k + 1));
        cairo_close_path(cr);
        cairo_clip(cr);
        cairo_rectangle(cr, r.left, r.top, 64, 64);
        cairo_clip(cr);
        cairo_set_source(cr, knobPattern);
        cairo_paint(cr);
        cairo_restore(cr);
      }
      cairo_pattern_destroy(knobPattern);
      for (auto& g : graphs)
      {
        SetSource(cr, colors.GetColor(0));
        cairo_new_path(cr);
        for (auto const& q : g)
          cairo_line_to(cr, q.x, q.y);
        cairo_line_to(cr, g[255].x, 440);
        cairo_line_to(cr, g[0].x, 440);
        cairo_close_path(cr);
        cairo_fill(cr);
        SetSource(cr, curve);
        cairo_set_line_width(cr, 2);
        cairo_new_path(cr);
        for (auto const& q : g)
          cairo_line_to(cr, q.x + 0.5, q.y + 0.5);
        cairo_stroke(cr);
      }
      SetSource(cr, bar);
      for (int k = 0; k < 50; ++k)
      {
        MRectT<int> const r = BarAt(k);
        cairo_rectangle(cr, r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1);
        cairo_fill(cr);
      }
      SetSource(cr, button);
      for (int k = 0; k < 40; ++k)
      {
        MRectT<int> const r = ButtonAt(k);
        double const x0 = r.left, y0 = r.top, x1 = r.right + 1.0, y1 = r.bottom + 1.0, q = 4;
        cairo_new_path(cr);
        cairo_arc(cr, x1 - q, y0 + q, q, -Pi / 2, 0);
        cairo_arc(cr, x1 - q, y1 - q, q, 0, Pi / 2);
        cairo_arc(cr, x0 + q, y1 - q, q, Pi / 2, Pi);
        cairo_arc(cr, x0 + q, y0 + q, q, Pi, 3 * Pi / 2);
        cairo_close_path(cr);
        cairo_fill(cr);
      }
      SetSource(cr, line);
      cairo_set_line_width(cr, 1);
      for (int k = 0; k < 20; ++k)
      {
        cairo_move_to(cr, 10.5, 60.5 + 3 * k);
        cairo_line_to(cr, 790.5, 64.5 + 3 * k);
        cairo_stroke(cr);
      }
      SetSource(cr, dot);
      for (int k = 0; k < 40; ++k)
      {
        MVector2DT<int> const p = DotAt(k);
        cairo_new_path(cr);
        cairo_arc(cr, p.x + 0.5, p.y + 0.5, 4, 0, 2 * Pi);
        cairo_fill(cr);
      }
    }
  };

  void OpenGLFrame(benchmark::State& state)
  {
    std::string why;
    MPlatform::GlContext* context = MPlatform::GlContext::Global(&why);
    if (!context)
    {
      state.SkipWithError(("no EGL context on Mesa: " + why).c_str());
      return;
    }
    auto surface = std::make_unique<MPlatform::GlPbuffer>(*context, W, H);
    if (!surface->IsValid())
    {
      state.SkipWithError("no 800 x 500 pbuffer");
      return;
    }
    MPlatform::GlCurrent current(*context, surface.get());
    if (!current.IsCurrent())
    {
      state.SkipWithError("the context cannot be made current");
      return;
    }
    MPlatform::GlApi& gl = context->Api();
    MDrawerOpenGL drawer(gl);
    auto scene = std::make_unique<Scene>();
    MRasterBenchTargets software(W, H);
    std::vector<unsigned char> blank(std::size_t(W) * H * 4);
    auto const [gpu, ours, theirs, cleared] = TimeInTurn(
        state,
        [&]
        {
          drawer.StartPainting({W, H}, {1.0, 1.0});
          scene->Draw(drawer);
          drawer.FinishPainting();
          gl.Finish();
        },
        [&]
        {
          scene->Draw(software.drawer);
          benchmark::DoNotOptimize(software.bitmap.GetPixels());
        },
        [&]
        {
          scene->Draw(software.cr);
          cairo_surface_flush(software.surface);
        },
        [&] { std::memset(static_cast<void*>(software.bitmap.GetPixels()), int(blank[0]), blank.size()); });
    double const frames = double(state.iterations());
    state.counters["us_per_frame"] = gpu / frames * 1e6;
    state.counters["software_us_per_frame"] = ours / frames * 1e6;
    state.counters["cairo_us_per_frame"] = theirs / frames * 1e6;
    state.counters["memset_us_per_frame"] = cleared / frames * 1e6;
    state.counters["budget_us"] = BudgetUs;
    state.counters["ratio"] = ours / gpu;
    state.counters["cairo_ratio"] = theirs / gpu;
    state.counters["budget_share"] = gpu / frames * 1e6 / BudgetUs;
    state.SetLabel(std::string("200 calls on 800 x 500, ") + context->Renderer());
    // The sources' textures queue their names as they go; they are deleted with the context still current.
    scene.reset();
    drawer.ReleaseTextures();
  }
} // namespace

BENCHMARK(OpenGLFrame)->Unit(benchmark::kMillisecond);
