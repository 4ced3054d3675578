// Styled boxes painted by the software drawer with AlphaBlend at alpha 128 on opaque scenes, against Debian's cairo
// filling the same areas with OVER: the frame as an even-odd pair of rectangles, side bars and trapezoid rows as
// rectangles. A pixel painted twice or outside the box differs in colour or coverage.

#include "gui/MDrawer.h"
#include "gui/MRectangleDrawParams.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

namespace
{
  // The largest border, 5, gives boxes of at most 40 by 30 pixels, so every box fits with room to
  // spare and the position draws never take a remainder by zero.
  constexpr int W = 64, H = 48;
  // Both colours have channels of 200 or more and the backgrounds stay at or below 90, so one
  // blend at 128 moves every channel by about 55 or more. A painted pixel is therefore always told
  // apart from an untouched one.
  MColor const Border(200, 250, 230, 128);
  MColor const Fill(250, 210, 200, 128);

  // Empty and inverted sizes are dropped here because cairo accepts a negative width or height and
  // would fill the area on the other side of the point.
  void Rect(cairo_t* cr, long x, long y, long w, long h)
  {
    if (w > 0 && h > 0)
      cairo_rectangle(cr, double(x), double(y), double(w), double(h));
  }

  /// The border's area as cairo rectangles, worked out from the shape.
  void BorderPath(cairo_t* cr, MRectangleDrawParams const& p)
  {
    // Right and bottom are inclusive, hence the + 1: edges 10 and 19 make a width of 10.
    long const L = p.rect.left, T = p.rect.top, R = p.rect.right, B = p.rect.bottom, w = p.borderWidth;
    long const bw = R - L + 1, bh = B - T + 1;
    switch (p.cornerType)
    {
    // The single bars stop w pixels short of both ends. With a height of 11 and w = 3 a side bar
    // covers rows T + 3 to T + 7.
    case MCornerType::RoundLeftLine:
      return Rect(cr, L, T + w, w, bh - 2 * w);
    case MCornerType::RoundRightLine:
      return Rect(cr, R - w + 1, T + w, w, bh - 2 * w);
    case MCornerType::RoundLeftRightLine:
      Rect(cr, L, T + w, w, bh - 2 * w);
      return Rect(cr, R - w + 1, T + w, w, bh - 2 * w);
    case MCornerType::RoundTopLine:
      return Rect(cr, L + w, T, bw - 2 * w, w);
    case MCornerType::RoundBottomLine:
      return Rect(cr, L + w, B - w + 1, bw - 2 * w, w);
    case MCornerType::RoundTopBottomLine:
      Rect(cr, L + w, T, bw - 2 * w, w);
      return Rect(cr, L + w, B - w + 1, bw - 2 * w, w);
    case MCornerType::TriangleExterior:
      // Row i is painted at the top and mirrored at the bottom, widening towards the box. With w =
      // 3 the left inset runs 2, 1, 0 but the right inset 3, 2, 1, so the two slopes are not
      // mirror images.
      for (long i = 0; i < w; ++i)
      {
        long const x1 = L + w - 1 - i, x2 = R - w + i;
        Rect(cr, x1, T + i, x2 - x1 + 1, 1);
        Rect(cr, x1, B - i, x2 - x1 + 1, 1);
      }
      Rect(cr, L, T + w, w, bh - 2 * w);
      return Rect(cr, R - w + 1, T + w, w, bh - 2 * w);
    default:
    {
      // The second rectangle becomes a hole under the even-odd rule. The frame is at least one
      // pixel thick even for a width of 0.
      long const t = std::max(w, 1L);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      Rect(cr, L, T, bw, bh);
      Rect(cr, L + t, T + t, bw - 2 * t, bh - 2 * t);
      return;
    }
    }
  }

  // An ARGB32 word holds alpha in its top byte and premultiplied colours below. The surface stays
  // opaque under OVER, so the colours can be read without dividing by alpha.
  MColor FromCairo(std::uint32_t v)
  {
    return MColor(static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                  static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 24));
  }
} // namespace

TEST(MDrawerStyledRectCairo, FramesSideLinesAndTrapezoidsAgreeWithCairo)
{
  std::mt19937 random(1260);
  struct Shape
  {
    // The type is the number cast to the corner enumeration, w the border width in pixels.
    int type, w;
  };
  Shape const shapes[] = {{0, 1}, {0, 3}, {3, 1}, {3, 3}, {4, 2}, {5, 4}, {6, 1}, {6, 4}, {7, 3},
                          {8, 2}, {10, 2}, {10, 3}, {10, 5}};
  long compared = 0;
  for (Shape const& shape : shapes)
    for (int scene = 0; scene < 8; ++scene)
    {
      SCOPED_TRACE("type " + std::to_string(shape.type) + " w " + std::to_string(shape.w) + " scene " +
                   std::to_string(scene));
      MBitmap ours(MVector2DT<int>(W, H));
      for (int i = 0; i < W * H; ++i)
      {
        // One random word supplies three channels from its low three bytes, each reduced to 0 …
        // 90.
        unsigned const r = random();
        ours.GetPixels()[i] = MColor(static_cast<unsigned char>(r % 91), static_cast<unsigned char>((r >> 8) % 91),
                                     static_cast<unsigned char>((r >> 16) % 91), 255);
      }
      // Taken before painting, this copy is both cairo's backdrop and the yardstick for which
      // pixels moved.
      MBitmap const original(ours);

      int const w = shape.w;
      // At least 2 * w + 1 pixels each way leaves one or more pixels of fill inside the border.
      int const bw = 2 * w + 1 + int(random() % 30), bh = 2 * w + 1 + int(random() % 20);
      int const left = int(random() % unsigned(W - bw)), top = int(random() % unsigned(H - bh));
      MRectangleDrawParams p;
      p.rect = MRectT<int>(left, top, left + bw - 1, top + bh - 1);
      p.borderOp = p.fillOp = MColorOp::AlphaBlend;
      p.borderWidth = w;
      p.borderColor = Border;
      p.fillColor = p.fillColor2 = Fill;
      p.cornerType = MCornerType::Enum(shape.type);
      // Scenes 3 and 7 of each shape have a fully transparent border.
      bool const border = scene % 4 != 3;
      if (!border)
        p.borderColor.A = 0;
      MDrawerToMBitmap drawer(ours);
      drawer.PaintRectangle(p);

      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
      unsigned char* data = cairo_image_surface_get_data(surface);
      int const stride = cairo_image_surface_get_stride(surface);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
          MColor const c = original.GetPixel(x, y);
          reinterpret_cast<std::uint32_t*>(data + y * stride)[x] =
              0xFF000000u | (unsigned(c.R) << 16) | (unsigned(c.G) << 8) | unsigned(c.B);
        }
      // Cairo must be told about pixels written behind its back before it draws on them.
      cairo_surface_mark_dirty(surface);
      cairo_t* cr = cairo_create(surface);
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
      // Without a visible border the fill is expected to reach the outer edges, so the inset drops
      // to 0.
      int const s = border ? w : 0;
      Rect(cr, left + s, top + s, bw - 2 * s, bh - 2 * s);
      cairo_set_source_rgba(cr, Fill.R / 255.0, Fill.G / 255.0, Fill.B / 255.0, Fill.A / 255.0);
      cairo_fill(cr);
      // cairo_fill has emptied the path, so the border starts from a fresh one and does not fill
      // the inside again.
      if (border)
      {
        BorderPath(cr, p);
        cairo_set_source_rgba(cr, Border.R / 255.0, Border.G / 255.0, Border.B / 255.0, Border.A / 255.0);
        cairo_fill(cr);
      }
      cairo_destroy(cr);
      // Pending drawing has to reach the memory before the pixels are read directly.
      cairo_surface_flush(surface);

      int worst = 0, coverageDiffers = 0, touched = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
          MColor const o = ours.GetPixel(x, y), d = original.GetPixel(x, y);
          MColor const t = FromCairo(reinterpret_cast<std::uint32_t const*>(data + y * stride)[x]);
          bool const oursMoved = !(o == d), theirsMoved = !(t == d);
          coverageDiffers += oursMoved != theirsMoved;
          touched += oursMoved;
          // Three levels leave room for different rounding, yet a double blend stands out: 90
          // under a 200 fill gives about 145 once and about 172 twice.
          worst = std::max({worst, std::abs(o.R - t.R), std::abs(o.G - t.G), std::abs(o.B - t.B),
                            std::abs(o.A - t.A)});
          ++compared;
        }
      cairo_surface_destroy(surface);
      EXPECT_EQ(coverageDiffers, 0);
      EXPECT_LE(worst, 3);
      EXPECT_GT(touched, 0);
    }
  // 13 shapes by 8 scenes by 3072 pixels make 319488 comparisons; the bound catches loops that
  // silently shrink.
  EXPECT_GT(compared, 100000);
}
