// The software drawer's scaled and rotated blits beside pixman and cairo doing the same work in the same run:
// - StretchBlt of an opaque square in modes 0, 1 and 2 (the bitmap's Copy member) to 8 … 256 px, down from twice
//   the size and up from half of it, beside pixman_image_composite32 SRC with the filter of the mode (NEAREST,
//   BILINEAR, a separable cubic convolution); bilinear also from 128² up to 512² and from 512² down to 100²;
// - StretchBlt at 1:1 over 512 × 512 through the drawer (bilinear; Copy vs SRC, AlphaBlend at alpha 128 vs OVER
//   under a solid 50 % mask): the scaled loop has no unscaled shortcut, so this prints that gap;
// - RotatedBlt of 64² and 128² knobs at 17 angles (AlphaBlend vs cairo's rotated bilinear OVER, the same matrix).
// Counters: "us_per_call" ours, "reference_us_per_call", and "ratio" = reference time / ours (goal ≥ 1.0).

#include "MRasterBenchTargets.h"
#include "MTimeInTurn.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <pixman.h>
#include <random>
#include <string>
#include <vector>

namespace
{

  // Random opaque pixels; the same bytes serve pixman as a8b8g8r8 (R, G, B, A in memory).
  MBitmap Opaque(int w, int h, unsigned seed)
  {
    MBitmap b(MVector2DT<int>(w, h));
    std::mt19937 random(seed);
    for (int i = 0; i < w * h; ++i)
    {
      std::uint32_t const r = random();
      b.GetPixels()[i] = MColor(static_cast<unsigned char>(r), static_cast<unsigned char>(r >> 8),
                                static_cast<unsigned char>(r >> 16), 255);
    }
    return b;
  }

  pixman_image_t* Wrap(std::vector<std::uint32_t>& words, MBitmap const& b)
  {
    words.assign(b.GetPixels() == nullptr ? 0 : std::size_t(b.GetWidth()) * std::size_t(b.GetHeight()), 0);
    for (std::size_t i = 0; i < words.size(); ++i)
    {
      MColor const p = b.GetPixels()[i];
      words[i] = std::uint32_t(p.A) << 24 | std::uint32_t(p.B) << 16 | std::uint32_t(p.G) << 8 | p.R;
    }
    return pixman_image_create_bits(PIXMAN_a8b8g8r8, b.GetWidth(), b.GetHeight(), words.data(), b.GetWidth() * 4);
  }

  template<class Ours, class Theirs>
  void Measure(benchmark::State& state, int reps, Ours&& ours, Theirs&& theirs, std::string const& label)
  {
    auto const [a, b] = TimeInTurn(
        state,
        [&]
        {
          for (int i = 0; i < reps; ++i)
            ours(i);
        },
        [&]
        {
          for (int i = 0; i < reps; ++i)
            theirs(i);
        });
    double const calls = double(state.iterations()) * reps;
    ReportTimeBeside(state, "us_per_call", a, "reference_us_per_call", b, calls, 1e6);
    state.SetLabel(label);
  }

  // One square of `sourceSide` stretched to `side` in `mode`, beside pixman SRC with the mode's filter.
  void StretchCase(benchmark::State& state, int mode, int sourceSide, int side, bool down)
  {
    MBitmap const source = Opaque(sourceSide, sourceSide, 7);
    MBitmap target(MVector2DT<int>(side, side));
    target.Fill(MColor(30, 60, 90, 255));
    std::vector<std::uint32_t> sourceWords, targetWords;
    pixman_image_t* src = Wrap(sourceWords, source);
    pixman_image_t* dst = Wrap(targetWords, target);
    // Destination centre X + 0.5 to the source pixel-centre coordinate X · step + 0.5, step (s − 1) / (d − 1).
    double const step = double(sourceSide - 1) / double(side - 1);
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = t.matrix[1][1] = pixman_double_to_fixed(step);
    t.matrix[0][2] = t.matrix[1][2] = pixman_double_to_fixed(0.5 - 0.5 * step);
    pixman_image_set_transform(src, &t);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    if (mode == 2)
    {
      int n = 0;
      pixman_fixed_t* params = pixman_filter_create_separable_convolution(
          &n, pixman_double_to_fixed(down ? step : 1.0), pixman_double_to_fixed(down ? step : 1.0), PIXMAN_KERNEL_CUBIC,
          PIXMAN_KERNEL_CUBIC, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE, 4, 4);
      pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
      std::free(params);
    }
    else
      pixman_image_set_filter(src, mode == 0 ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR, nullptr, 0);
    int const reps = std::max(1, 65536 / (side * side));
    MRectT<int> const dest(0, 0, side - 1, side - 1);
    float const edge = float(sourceSide - 1);
    Measure(
        state, reps,
        [&](int)
        {
          target.StretchBlt(dest, source, 0.0f, 0.0f, edge, edge, MColorOp::CopyOp(255, 255, 255, 255), mode);
          benchmark::DoNotOptimize(target.GetPixels());
        },
        [&](int) { pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, side, side); },
        std::string("StretchBlt mode ") + std::to_string(mode) + (down ? " down " : " up ") +
            std::to_string(sourceSide) + " -> " + std::to_string(side) +
            (mode == 0   ? " vs NEAREST"
             : mode == 1 ? " vs BILINEAR"
                         : " vs cubic"));
    double const pixels = double(side) * double(side);
    state.counters["Mpix_per_s"] = pixels / state.counters["us_per_call"]; // pixels per µs
    state.counters["reference_Mpix_per_s"] = pixels / state.counters["reference_us_per_call"];
    pixman_image_unref(src);
    pixman_image_unref(dst);
  }

  // range(0): mode, range(1): destination side, range(2): 1 down from twice the side, 0 up from half of it.
  void StretchSquare(benchmark::State& state)
  {
    int const mode = int(state.range(0)), side = int(state.range(1));
    bool const down = state.range(2) != 0;
    StretchCase(state, mode, down ? 2 * side : std::max(side / 2, 2), side, down);
  }

  // Bilinear from range(0) to range(1) px square (128 up to 512, 512 down to 100).
  void StretchBilinear(benchmark::State& state)
  {
    int const from = int(state.range(0)), to = int(state.range(1));
    StretchCase(state, 1, from, to, to < from);
  }

  // range(0): 0 Copy vs SRC, 1 AlphaBlend at 128 vs OVER under a 50 % mask; 512 × 512 at 1:1 through the drawer.
  void StretchUnscaled(benchmark::State& state)
  {
    bool const blend = state.range(0) != 0;
    constexpr int Side = 512;
    MBitmap source = Opaque(Side, Side, 8);
    MBitmap target = Opaque(Side, Side, 9);
    MDrawerToMBitmap drawer(target);
    std::vector<std::uint32_t> sourceWords, targetWords;
    pixman_image_t* src = Wrap(sourceWords, source);
    pixman_image_t* dst = Wrap(targetWords, target);
    pixman_color_t const half{0, 0, 0, 0x8080};
    pixman_image_t* mask = pixman_image_create_solid_fill(&half);
    MRectT<int> const all(0, 0, Side - 1, Side - 1);
    Measure(
        state, 1,
        [&](int)
        {
          drawer.StretchBlt(all, source, all, blend ? 128 : 255, blend ? MColorOp::AlphaBlend : MColorOp::Copy);
          benchmark::DoNotOptimize(target.GetPixels());
        },
        [&](int)
        {
          pixman_image_composite32(blend ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, src, blend ? mask : nullptr, dst, 0, 0, 0, 0,
                                   0, 0, Side, Side);
        },
        blend ? "StretchBlt 1:1 512 x 512, AlphaBlend 128 vs OVER with a 50 % mask"
              : "StretchBlt 1:1 512 x 512, Copy vs SRC");
    pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
  }

  // range(0): knob side; 17 angles over a turn per repetition.
  void RotatedKnob(benchmark::State& state)
  {
    int const side = int(state.range(0));
    MRasterBenchImage picture(side, side, 10, MRasterBenchImage::Alpha::Knob);
    MBitmap& knob = picture.bitmap;
    int const W = 2 * side, H = 2 * side;
    MRasterBenchTargets t(W, H);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(picture.image);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    MRectT<int> const dest(side / 2, side / 2, side / 2 + side - 1, side / 2 + side - 1);
    MRectT<int> const from(0, 0, side - 1, side - 1);
    auto angle = [](int i) { return float(-2.5 + 5.0 * i / 16.0); };
    Measure(
        state, 17,
        [&](int i)
        {
          t.drawer.RotatedBlt(dest, knob, from, angle(i), 255, MColorOp::AlphaBlend);
          benchmark::DoNotOptimize(t.bitmap.GetPixels());
        },
        [&](int i)
        {
          double const c = (side - 1) / 2.0;
          cairo_matrix_t m;
          cairo_matrix_init_translate(&m, c + 0.5, c + 0.5);
          cairo_matrix_rotate(&m, angle(i));
          cairo_matrix_translate(&m, -c, -c);
          cairo_matrix_translate(&m, -(dest.left + 0.5), -(dest.top + 0.5));
          cairo_pattern_set_matrix(pattern, &m);
          cairo_save(t.cr);
          cairo_rectangle(t.cr, dest.left, dest.top, side, side);
          cairo_clip(t.cr);
          cairo_set_source(t.cr, pattern);
          cairo_paint(t.cr);
          cairo_restore(t.cr);
          cairo_surface_flush(t.surface);
        },
        "RotatedBlt " + std::to_string(side) + " x " + std::to_string(side) +
            " at 17 angles, AlphaBlend vs OVER bilinear");
    cairo_pattern_destroy(pattern);
  }
} // namespace

BENCHMARK(StretchSquare)->ArgsProduct({{0, 1, 2}, {8, 32, 64, 256}, {1, 0}})->Unit(benchmark::kMicrosecond);
BENCHMARK(StretchBilinear)->Args({128, 512})->Args({512, 100})->Unit(benchmark::kMicrosecond);
BENCHMARK(StretchUnscaled)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(RotatedKnob)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);
