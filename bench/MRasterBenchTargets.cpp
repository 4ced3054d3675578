/*
 * Builds the cairo side of the raster comparisons and keeps its pixels matched to our bitmaps. A
 * target fills both surfaces with one background, after which callers draw through its drawer or
 * its context. A source image fills or takes over our bitmap first and then derives cairo's
 * premultiplied copy from it, so later writes to the bitmap don't reach that copy. The free
 * functions draw by setting a pattern matrix, which maps target coordinates back to image
 * coordinates.
 */
#include "MRasterBenchTargets.h"

#include <cmath>
#include <random>
#include <utility>

void CairoBlit(cairo_t* cr, cairo_surface_t* image, double sx, double sy, double sw, double sh, double dx, double dy,
               double dw, double dh)
{
  cairo_pattern_t* p = cairo_pattern_create_for_surface(image);
  cairo_matrix_t m;
  // The call added last applies first, so x becomes (x - dx) * sw / dw + sx. With sx 8, sw 8, dx
  // 18 and dw 84, target 18 reads from 8 and target 102 from 16.
  cairo_matrix_init_translate(&m, sx, sy);
  cairo_matrix_scale(&m, sw / dw, sh / dh);
  cairo_matrix_translate(&m, -dx, -dy);
  cairo_pattern_set_matrix(p, &m);
  cairo_pattern_set_filter(p, CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  cairo_set_source(cr, p);
  cairo_rectangle(cr, dx, dy, dw, dh);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

void CairoNinePatch(cairo_t* cr, cairo_surface_t* skin, MRectT<int> const& r)
{
  double const xs[4] = {0, 8, 16, 24}, ys[4] = {0, 8, 16, 24};
  // The + 1 turns inclusive bounds into edges: left 10 and right 109 give 10, 18, 102, 110. The
  // rectangle must exceed 16 pixels each way, because CairoBlit divides by the middle part's size.
  double const dx[4] = {double(r.left), r.left + 8.0, r.right + 1 - 8.0, r.right + 1.0};
  double const dy[4] = {double(r.top), r.top + 8.0, r.bottom + 1 - 8.0, r.bottom + 1.0};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      CairoBlit(cr, skin, xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j], dx[i], dy[j], dx[i + 1] - dx[i],
                dy[j + 1] - dy[j]);
}

void CairoRotatedKnob(cairo_t* cr, cairo_pattern_t* knob, MVector2DT<int> at, double angle)
{
  cairo_matrix_t m;
  // The point at + (32, 32) lands on image point (32, 32) at every angle. The filled square itself
  // doesn't turn.
  cairo_matrix_init_translate(&m, 32, 32);
  cairo_matrix_rotate(&m, angle);
  cairo_matrix_translate(&m, -32 - at.x, -32 - at.y);
  cairo_pattern_set_matrix(knob, &m);
  cairo_set_source(cr, knob);
  cairo_rectangle(cr, at.x, at.y, 64, 64);
  cairo_fill(cr);
}

MRasterBenchTargets::MRasterBenchTargets(int width, int height, MColor background)
    : bitmap(MVector2DT<int>(width, height)), drawer(bitmap),
      surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), cr(cairo_create(surface))
{
  bitmap.Fill(background);
  cairo_set_source_rgba(cr, background.R / 255.0, background.G / 255.0, background.B / 255.0, background.A / 255.0);
  // SOURCE stores the background's alpha as given instead of blending it; OVER is then set for
  // callers.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

MRasterBenchTargets::~MRasterBenchTargets()
{
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void MRasterBenchTargets::SetCairoSource(cairo_operator_t op, MColor colour)
{
  cairo_set_operator(cr, op);
  cairo_set_source_rgba(cr, colour.R / 255.0, colour.G / 255.0, colour.B / 255.0, colour.A / 255.0);
}

void MRasterBenchTargets::PaintClipped(cairo_pattern_t* pattern, MRectT<int> dest, double radius, double sweep)
{
  // Clips only ever shrink, so without the save and restore repeated calls would intersect their
  // pies and rectangles.
  cairo_save(cr);
  if (sweep > 0)
  {
    // Cairo's angle is ours + π/2.
    double const quarter = std::acos(0.0);
    // Bounds 10 to 73 give 42, the middle of the edges 10 and 74.
    double const cx = (dest.left + dest.right) * 0.5 + 0.5, cy = (dest.top + dest.bottom) * 0.5 + 0.5;
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_move_to(cr, cx, cy);
    cairo_arc(cr, cx, cy, radius, quarter, quarter + sweep);
    cairo_close_path(cr);
    cairo_clip(cr);
  }
  cairo_rectangle(cr, dest.left, dest.top, dest.right - dest.left + 1, dest.bottom - dest.top + 1);
  cairo_clip(cr);
  cairo_set_source(cr, pattern);
  cairo_paint(cr);
  cairo_restore(cr);
}

MRasterBenchImage::MRasterBenchImage(int width, int height, unsigned seed, Alpha alpha)
    : bitmap(MVector2DT<int>(width, height))
{
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
    {
      // A word is drawn whatever the alpha kind, so one seed gives the same colours for all three.
      std::uint32_t const r = random();
      unsigned a = 255;
      if (alpha == Alpha::Translucent)
        a = (r >> 24) | 0x80;
      else if (alpha == Alpha::Knob)
      {
        // At width 64 the edge starts 30 pixels from the centre: distance 31 gives alpha 127, and
        // 32 gives 0.
        double const d = std::hypot(x - (width - 1) / 2.0, y - (height - 1) / 2.0) - width / 2.0 + 2;
        a = d <= 0 ? 255 : d >= 2 ? 0 : unsigned(255 * (1 - d / 2));
      }
      bitmap.GetPixels()[y * width + x] = MColor(static_cast<unsigned char>(r), static_cast<unsigned char>(r >> 8),
                                                 static_cast<unsigned char>(r >> 16), static_cast<unsigned char>(a));
    }
  MakeCairoCopy();
}

MRasterBenchImage::MRasterBenchImage(MBitmap pixels) : bitmap(std::move(pixels))
{
  MakeCairoCopy();
}

// Nulling the source's pointer leaves one owner to destroy the surface.
MRasterBenchImage::MRasterBenchImage(MRasterBenchImage&& other) noexcept
    : bitmap(std::move(other.bitmap)), image(std::exchange(other.image, nullptr))
{
}

MRasterBenchImage::~MRasterBenchImage()
{
  if (image != nullptr)
    cairo_surface_destroy(image);
}

void MRasterBenchImage::MakeCairoCopy()
{
  int const w = bitmap.GetWidth(), h = bitmap.GetHeight();
  image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  for (int y = 0; y < h; ++y)
  {
    // The stride counts bytes and may exceed w * 4, so rows are stepped before the cast.
    auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(image) +
                                                 y * cairo_image_surface_get_stride(image));
    for (int x = 0; x < w; ++x)
      row[x] = PremultipliedARGB(bitmap.GetPixels()[y * w + x]);
  }
  // Cairo must be told of pixels written behind its back.
  cairo_surface_mark_dirty(image);
}
