// BitBlt of the software drawer with AlphaBlend (alpha 200) and Add on squares of 8 … 256 pixels and on 1000 × 700,
// beside cairo painting the same premultiplied source with OVER (paint_with_alpha) and ADD; Copy beside memcpy of the
// same rows; both on a knob-like image at alpha 255; and AlphaMask AlphaBlend of glyph-sized masks (8 × 12, 16 × 16)
// at scattered positions, 10,000 calls per timed span, beside cairo_mask_surface of the same masks. "Add vs ADD" blits
// one source again and again, so from its second blit on it runs from the amounts the bitmap keeps; "Add first blit
// vs ADD" writes the source before every blit, so each is a first blit that computes the amounts itself. Counters:
// "Mpix_per_s" ours, "ref_Mpix_per_s", and "ratio" = reference time / ours (goal ≥ 1.0 beside cairo, ≥ 0.8 beside
// memcpy).

#include "MRasterBenchTargets.h"
#include "MTimeInTurn.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cairo.h>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
  constexpr int SurfaceW = 1000, SurfaceH = 700;

  struct Case
  {
    MColorOp::Enum op;
    cairo_operator_t cairo;
    unsigned char alpha;
    char const* name;
    bool firstBlit = false; ///< the source is written before each blit, so no blit finds kept amounts
  };
  Case const Cases[] = {{MColorOp::AlphaBlend, CAIRO_OPERATOR_OVER, 200, "AlphaBlend 200 vs OVER"},
                        {MColorOp::Add, CAIRO_OPERATOR_ADD, 255, "Add vs ADD"},
                        {MColorOp::Copy, CAIRO_OPERATOR_SOURCE, 255, "Copy vs memcpy"},
                        {MColorOp::Add, CAIRO_OPERATOR_ADD, 255, "Add first blit vs ADD", true}};

  void Report(benchmark::State& state, double ours, double theirs, double pixels, std::string const& label)
  {
    ReportRateBeside(state, "Mpix_per_s", ours, "ref_Mpix_per_s", theirs, pixels / 1e6);
    state.SetLabel(label);
  }

  /// `picture` (`side` × `side`, or 1000 × 700 at side 0) through `c`, ours beside the reference.
  void Transfer(benchmark::State& state, Case const& c, int side, MRasterBenchImage& picture,
                std::string const& name)
  {
    int const w = side ? side : SurfaceW, h = side ? side : SurfaceH;
    int const reps = std::max(1, 65536 / (w * h));
    MBitmap target(MVector2DT<int>(SurfaceW, SurfaceH));
    target.Fill(MColor(30, 60, 90, 255));
    MBitmap& source = picture.bitmap;
    MDrawerToMBitmap drawer(target);
    MRectT<int> const rect(side ? 1 : 0, side ? 1 : 0, (side ? 1 : 0) + w - 1, (side ? 1 : 0) + h - 1);

    cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, SurfaceW, SurfaceH);
    cairo_t* cr = cairo_create(dst);
    cairo_set_source_rgb(cr, 30 / 255.0, 60 / 255.0, 90 / 255.0);
    cairo_paint(cr);
    cairo_set_operator(cr, c.cairo);
    cairo_rectangle(cr, rect.left, rect.top, w, h);
    cairo_clip(cr);
    cairo_set_source_surface(cr, picture.image, rect.left, rect.top);
    std::vector<MColor> copyTarget(std::size_t(SurfaceW) * SurfaceH);

    auto const [ours, theirs] = TimeInTurn(
        state,
        [&]
        {
          for (int i = 0; i < reps; ++i)
          {
            if (c.firstBlit)
              benchmark::DoNotOptimize(source.GetPixels()); // the writable accessor: the pixels may have changed
            drawer.BitBlt(rect, source, MVector2DT<int>(0, 0), c.alpha, c.op);
          }
          benchmark::DoNotOptimize(target.GetPixels());
        },
        [&]
        {
          for (int i = 0; i < reps; ++i)
            if (c.op == MColorOp::Copy)
              for (int y = 0; y < h; ++y)
                std::memcpy(copyTarget.data() + std::size_t(rect.top + y) * SurfaceW + rect.left,
                            source.GetPixels() + std::size_t(y) * w, std::size_t(w) * 4);
            else if (c.op == MColorOp::AlphaBlend)
              cairo_paint_with_alpha(cr, c.alpha / 255.0);
            else
              cairo_paint(cr);
          cairo_surface_flush(dst);
          benchmark::DoNotOptimize(copyTarget.data());
        });
    cairo_destroy(cr);
    cairo_surface_destroy(dst);
    Report(state, ours, theirs, double(state.iterations()) * reps * w * h,
           name + " " + std::to_string(w) + " x " + std::to_string(h));
  }

  void Blit(benchmark::State& state)
  {
    Case const& c = Cases[state.range(0)];
    int const side = int(state.range(1));
    int const w = side ? side : SurfaceW, h = side ? side : SurfaceH;
    std::mt19937 random(23103);
    MBitmap pixels(MVector2DT<int>(w, h));
    for (int i = 0; i < w * h; ++i)
      pixels.GetPixels()[i] = MColor::FromWord(random());
    MRasterBenchImage picture(std::move(pixels));
    Transfer(state, c, side, picture, c.name);
  }

  // A knob-like image (opaque disc, transparent corners, a 2-pixel soft edge) at operation alpha 255, as skins are
  // drawn: whole blocks of opaque and of transparent pixels.
  Case const KnobCases[] = {{MColorOp::AlphaBlend, CAIRO_OPERATOR_OVER, 255, "AlphaBlend knob vs OVER"},
                            {MColorOp::Add, CAIRO_OPERATOR_ADD, 255, "Add knob vs ADD"}};

  void BlitKnob(benchmark::State& state)
  {
    Case const& c = KnobCases[state.range(0)];
    int const side = int(state.range(1));
    MRasterBenchImage picture(side, side, 23105, MRasterBenchImage::Alpha::Knob);
    Transfer(state, c, side, picture, c.name);
  }

  void Mask(benchmark::State& state)
  {
    int const w = int(state.range(0)), h = int(state.range(1));
    constexpr int Calls = 10000, Places = 256;
    std::mt19937 random(23104);
    MAlphaMask mask;
    mask.Create(MVector2DT<int>(w, h));
    cairo_surface_t* a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
      {
        unsigned char const m = static_cast<unsigned char>(random());
        mask.GetBytes()[y * w + x] = m;
        cairo_image_surface_get_data(a8)[y * cairo_image_surface_get_stride(a8) + x] = m;
      }
    cairo_surface_mark_dirty(a8);
    std::vector<MVector2DT<int>> places;
    for (int i = 0; i < Places; ++i)
      places.emplace_back(int(random() % (SurfaceW - w)), int(random() % (SurfaceH - h)));
    MBitmap target(MVector2DT<int>(SurfaceW, SurfaceH));
    target.Fill(MColor(30, 60, 90, 255));
    MDrawerToMBitmap drawer(target);
    cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, SurfaceW, SurfaceH);
    cairo_t* cr = cairo_create(dst);
    MColor const colour(230, 220, 40, 255);
    cairo_set_source_rgba(cr, colour.R / 255.0, colour.G / 255.0, colour.B / 255.0, 1.0);

    auto const [ours, theirs] = TimeInTurn(
        state,
        [&]
        {
          for (int i = 0; i < Calls; ++i)
          {
            MVector2DT<int> const p = places[i % Places];
            drawer.AlphaMask(MRectT<int>(p.x, p.y, p.x + w - 1, p.y + h - 1), mask, MVector2DT<int>(0, 0), colour,
                             MColorOp::AlphaBlend);
          }
          benchmark::DoNotOptimize(target.GetPixels());
        },
        [&]
        {
          for (int i = 0; i < Calls; ++i)
          {
            MVector2DT<int> const p = places[i % Places];
            cairo_mask_surface(cr, a8, p.x, p.y);
          }
          cairo_surface_flush(dst);
        });
    cairo_destroy(cr);
    cairo_surface_destroy(dst);
    cairo_surface_destroy(a8);
    Report(state, ours, theirs, double(state.iterations()) * Calls * w * h,
           "AlphaMask AlphaBlend vs cairo_mask_surface " + std::to_string(w) + " x " + std::to_string(h) +
               ", 10000 calls");
  }
} // namespace

// Side 0 is the 1000 × 700 rectangle.
BENCHMARK(Blit)->ArgsProduct({{0, 1, 2, 3}, {8, 16, 32, 64, 128, 256, 0}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BlitKnob)->ArgsProduct({{0, 1}, {64, 256}})->Unit(benchmark::kMicrosecond);
BENCHMARK(Mask)->Args({8, 12})->Args({16, 16})->Unit(benchmark::kMicrosecond);
