// The colour operations against an outside reference: Debian's cairo (over pixman) compositing a solid colour
// through an A8 mask onto opaque destinations with the matching operator. Cairo blends premultiplied colours with
// its own rounding, so the results agree within a tolerance, not bit for bit. A failure writes our image, cairo's
// and their difference (×16) as PNG files into TMPDIR.

#include "gui/bitmaps/MBitmap.h"
#include "gui/bitmaps/MColorOp.h"
#include "gui/raster/MDrawerToMBitmap.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{
  // Both libraries start from the same pixels and draw the same shape, and the two results are
  // then compared channel by channel. Cairo needs premultiplied words, so Word and FromWord
  // convert at the border while the comparison itself is done on plain MColor values. The first
  // two tests walk the Checks table, one feeding single pixels through a mask, the other filling
  // clipped rectangles; the later ones cover gradients and rounded outlines. Wherever pixel memory
  // is written directly, cairo must be told with mark_dirty before it draws, and it must be
  // flushed before its memory is read back.
  constexpr int W = 64, H = 64;

  // One pairing of an operation with a cairo operator, plus the limits within which the two can be
  // compared. The flags either bend what cairo is given (halfAlpha, white) or narrow the cases
  // (fullCoverage, fullAlpha, minimumAlpha). The rectangle test does not read fullCoverage, since
  // it draws without a mask.
  struct Check
  {
    MColorOp::Enum op;
    cairo_operator_t cairo;
    // Becomes part of the PNG file names and the key of the recorded property, so it has to be
    // unique in the table and free of slashes.
    char const* name;
    /// Cairo's alpha is half the operation alpha (Average is OVER toward the mean).
    bool halfAlpha = false;
    /// Only full coverage, and only an operation alpha of 255 when `fullAlpha`.
    bool fullCoverage = false;
    bool fullAlpha = false;
    /// The colour is white whatever the case says (Invert as DIFFERENCE).
    bool white = false;
    /// Compared only from this operation alpha up (Copy's premultiplied result loses colour precision below).
    int minimumAlpha = 0;
    /// The tolerance when operation alpha and coverage are 255.
    int fullTolerance = 1;
  };

  // The rows are positional and omitted trailing fields take their defaults, so a new field
  // belongs at the end of Check. Copy needs full coverage because it stores the coverage in the
  // alpha, whereas SOURCE through a partial mask mixes the source with the destination.
  Check const Checks[] = {
    {MColorOp::AlphaBlend, CAIRO_OPERATOR_OVER, "AlphaBlend-OVER"},
    {MColorOp::Modulate, CAIRO_OPERATOR_MULTIPLY, "Modulate-MULTIPLY"},
    {MColorOp::Screen, CAIRO_OPERATOR_SCREEN, "Screen-SCREEN"},
    {MColorOp::Combine, CAIRO_OPERATOR_OVERLAY, "Combine-OVERLAY", false, false, false, false, 0, 2},
    {MColorOp::Min, CAIRO_OPERATOR_DARKEN, "Min-DARKEN"},
    {MColorOp::Max, CAIRO_OPERATOR_LIGHTEN, "Max-LIGHTEN"},
    {MColorOp::Add, CAIRO_OPERATOR_ADD, "Add-ADD"},
    {MColorOp::Invert, CAIRO_OPERATOR_DIFFERENCE, "Invert-DIFFERENCE", false, false, false, true},
    {MColorOp::Average, CAIRO_OPERATOR_OVER, "Average-OVER", true},
    {MColorOp::Copy, CAIRO_OPERATOR_SOURCE, "Copy-SOURCE", false, true, false, false, 64},
    {MColorOp::LightenByContrast, CAIRO_OPERATOR_COLOR_DODGE, "LightenByContrast-COLOR_DODGE", false, true, true},
    {MColorOp::DarkenByContrast, CAIRO_OPERATOR_COLOR_BURN, "DarkenByContrast-COLOR_BURN", false, true, true},
  };

  // The index runs to W - 1, so x = 0 gives 0, x = 1 gives 4 and x = 63 gives 255. Red follows the
  // column, green the row, and blue is scattered by the modulus so that it is not tied to either.
  MColor Destination(int x, int y)
  {
    // Opaque, every channel sweeping 0 … 255 with the ends included.
    auto ch = [](int v) { return static_cast<unsigned char>(std::min(255, v)); };
    return MColor(ch(x * 255 / (W - 1)), ch(y * 255 / (H - 1)), ch(((x * 37 + y * 11) % 64) * 255 / 63), 255);
  }
  // Mixes partial and full coverage over the image without a table: (0, 0) gives 0, and (11, 3)
  // gives 319 + 159 + 33 = 511, which masks to 255. The pixels at 255 are the ones held to the
  // tighter tolerance.
  unsigned char Coverage(int x, int y) { return static_cast<unsigned char>((x * 29 + y * 53 + x * y) & 255); }

  // Adding 127 before the division rounds to nearest: 200 at alpha 128 becomes 25727 / 255 = 100.
  // At alpha 255 each channel comes out unchanged, so opaque scenes enter cairo without loss.
  std::uint32_t Word(MColor c) // cairo's premultiplied native-endian ARGB32
  {
    auto pm = [&](unsigned v) { return (v * c.A + 127) / 255; };
    return std::uint32_t(c.A) << 24 | pm(c.R) << 16 | pm(c.G) << 8 | pm(c.B);
  }
  // Undoes Word as far as 8 bits allow: 100 at alpha 128 becomes (25500 + 64) / 128 = 199, one
  // below the 200 it came from. Alpha 0 carries no colour and yields 0 in all channels instead of
  // dividing by zero; the cap at 255 covers a channel larger than its alpha.
  MColor FromWord(std::uint32_t w) // unpremultiplied
  {
    unsigned const a = w >> 24;
    auto un = [&](unsigned v) { return static_cast<unsigned char>(a ? std::min(255u, (v * 255 + a / 2) / a) : 0); };
    return MColor(un((w >> 16) & 255), un((w >> 8) & 255), un(w & 255), static_cast<unsigned char>(a));
  }

  // Holds one reference to a W × H cairo surface and drops it on destruction. A copy would drop
  // the same reference twice, so images are handed around by reference or pointer.
  struct Image
  {
    explicit Image(cairo_format_t format) : surface(cairo_image_surface_create(format, W, H)) {}
    ~Image() { cairo_surface_destroy(surface); }
    // The stride is counted in bytes and chosen by cairo, so rows are reached through it and not
    // through W.
    unsigned char* Row(int y) { return cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface); }
    // Valid only for CAIRO_FORMAT_ARGB32, where a pixel is a 32-bit word; masks in A8 are written
    // through Row, one byte per pixel.
    std::uint32_t& Pixel(int x, int y) { return reinterpret_cast<std::uint32_t*>(Row(y))[x]; }
    cairo_surface_t* surface;
  };

  // The name must differ between cases, or a later failure overwrites the pictures of an earlier
  // one. The returned text is a pattern standing for the three paths, meant for the failure
  // message. An unset or empty TMPDIR falls back to /tmp.
  std::string WriteImages(std::string const& name, std::vector<MColor> const& ours, std::vector<MColor> const& theirs)
  {
    char const* folder = std::getenv("TMPDIR");
    std::string const base = std::string(folder && *folder ? folder : "/tmp") + "/MRasterCairoCheck-" + name;
    Image a(CAIRO_FORMAT_ARGB32), b(CAIRO_FORMAT_ARGB32), d(CAIRO_FORMAT_ARGB32);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
      {
        MColor const o = ours[y * W + x], t = theirs[y * W + x];
        a.Pixel(x, y) = Word(o);
        b.Pixel(x, y) = Word(t);
        // A difference of 3 shows as 48, and from 16 upwards it saturates at 255. The difference
        // image is opaque and carries only the colour channels, so pixels that differ in alpha
        // alone appear black.
        auto diff = [](int p, int q) { return static_cast<unsigned char>(std::min(255, 16 * std::abs(p - q))); };
        d.Pixel(x, y) = Word(MColor(diff(o.R, t.R), diff(o.G, t.G), diff(o.B, t.B), 255));
      }
    // The pixels were stored straight into the surface memory, so cairo is told before it reads
    // them for the PNG files.
    for (Image* i : {&a, &b, &d})
      cairo_surface_mark_dirty(i->surface);
    cairo_surface_write_to_png(a.surface, (base + "-ours.png").c_str());
    cairo_surface_write_to_png(b.surface, (base + "-theirs.png").c_str());
    cairo_surface_write_to_png(d.surface, (base + "-diff.png").c_str());
    return base + "-{ours,theirs,diff}.png";
  }
} // namespace

TEST(MRasterCairoCheck, ColourOperationsAgreeWithCairo)
{
  // Only the three colour channels are used; the alpha comes from the list below. The 0 and 255
  // channels reach the limits of the operations, including the dodge and burn cases left out
  // further down.
  MColor const colours[] = {{255, 255, 255}, {0, 0, 0}, {128, 128, 128}, {255, 0, 64}, {30, 200, 90}, {1, 254, 127}};
  int const alphas[] = {255, 254, 200, 128, 64, 1};
  for (Check const& check : Checks)
  {
    int worstFull = 0, worst = 0;
    for (MColor colour : colours)
      for (int alpha : alphas)
      {
        // The contrast rows keep only alpha 255, and Copy with its minimum of 64 drops only alpha
        // 1.
        if ((check.fullAlpha && alpha != 255) || alpha < check.minimumAlpha)
          continue;
        MColor const c = check.white ? MColor(255, 255, 255, static_cast<unsigned char>(alpha))
                                     : MColor(colour.R, colour.G, colour.B, static_cast<unsigned char>(alpha));
        Image dst(CAIRO_FORMAT_ARGB32), mask(CAIRO_FORMAT_A8);
        std::vector<MColor> ours(W * H), theirs(W * H);
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x)
          {
            unsigned char const k = check.fullCoverage ? 255 : Coverage(x, y);
            mask.Row(y)[x] = k;
            MColor p = Destination(x, y);
            // Cairo's copy has to be stored before Visit runs, because ProcessShapePixel changes p
            // in place. After that p holds our result, and both sides have started from the same
            // colour.
            dst.Pixel(x, y) = Word(p);
            MColorOp::Visit(check.op, c, [&](auto o) { o.ProcessShapePixel(p, k); });
            ours[y * W + x] = p;
          }
        cairo_surface_mark_dirty(dst.surface);
        cairo_surface_mark_dirty(mask.surface);
        cairo_t* cr = cairo_create(dst.surface);
        cairo_set_operator(cr, check.cairo);
        // Halving in floating point keeps the exact middle: alpha 255 becomes 127.5 / 255 = 0.5,
        // which moves OVER exactly half way to the colour. An integer half would give 127 and a
        // bias.
        double const a = (check.halfAlpha ? alpha / 2.0 : alpha) / 255.0;
        // This call takes a colour that is not premultiplied, so the channels are passed as they
        // are and cairo applies the alpha itself.
        cairo_set_source_rgba(cr, c.R / 255.0, c.G / 255.0, c.B / 255.0, a);
        cairo_mask_surface(cr, mask.surface, 0, 0);
        cairo_destroy(cr);
        // Completes pending drawing before the surface memory is read directly.
        cairo_surface_flush(dst.surface);
        int caseWorst = 0;
        bool bad = false;
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x)
          {
            MColor const t = FromWord(dst.Pixel(x, y));
            theirs[y * W + x] = t;
            MColor const o = ours[y * W + x];
            MColor const d = Destination(x, y);
            // Where the rules differ by definition, not by rounding: the dodge of a black channel by a full colour
            // channel is 255 here (e = 255) and 0 in cairo; the burn of a white channel by a zero colour channel
            // 0 here (b = 255) and 255 in cairo.
            auto skip = [&](unsigned char dc, unsigned char sc) {
              return (check.op == MColorOp::LightenByContrast && dc == 0 && sc == 255) ||
                     (check.op == MColorOp::DarkenByContrast && dc == 255 && sc == 0);
            };
            int e = 0;
            if (!skip(d.R, c.R))
              e = std::max(e, std::abs(o.R - t.R));
            if (!skip(d.G, c.G))
              e = std::max(e, std::abs(o.G - t.G));
            if (!skip(d.B, c.B))
              e = std::max(e, std::abs(o.B - t.B));
            // Alpha is compared even where skip leaves out colour channels.
            e = std::max(e, std::abs(o.A - t.A));
            // Full weight means that neither alpha nor coverage scales the result, which leaves
            // the least room for rounding. Such pixels must meet the row's own tolerance; the
            // others may be off by 3.
            bool const full = alpha == 255 && (check.fullCoverage || Coverage(x, y) == 255);
            if (full)
              worstFull = std::max(worstFull, e);
            caseWorst = std::max(caseWorst, e);
            // Decided per pixel and not from caseWorst, because the bounds differ: 2 off at full
            // weight fails AlphaBlend, while 3 off at a partial weight passes.
            bad = bad || e > (full ? check.fullTolerance : 3);
          }
        worst = std::max(worst, caseWorst);
        // A non-fatal failure, so the remaining cases still run. WriteImages sits inside the
        // streamed message and therefore writes files only for a failing case.
        if (bad)
          ADD_FAILURE() << check.name << " colour " << int(c.R) << "," << int(c.G) << "," << int(c.B) << " alpha "
                        << alpha << ": differs by up to " << caseWorst << "; images in "
                        << WriteImages(std::string(check.name) + "-" + std::to_string(c.R) + "-" + std::to_string(c.G) +
                                         "-" + std::to_string(c.B) + "-" + std::to_string(alpha),
                                       ours, theirs);
      }
    RecordProperty(check.name, std::to_string(worst) + " (" + std::to_string(worstFull) + " at full weight)");
  }
}

namespace
{
  // Must hold the same pixels as LoadScene, as the tests take Destination for the state before
  // drawing on both sides.
  MBitmap OpaqueScene()
  {
    MBitmap b(MVector2DT<int>(W, H));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        b.GetPixels()[y * W + x] = Destination(x, y);
    return b;
  }

  void LoadScene(Image& dst)
  {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        dst.Pixel(x, y) = Word(Destination(x, y));
    cairo_surface_mark_dirty(dst.surface);
  }

  // MRectT includes its right and bottom edges while cairo takes a width and height, hence the +
  // 1: columns 3 to 10 are 8 wide. Whole-number edges keep the clip free of partial coverage. The
  // rectangle must not be empty.
  void CairoClip(cairo_t* cr, MRectT<int> const& clip)
  {
    cairo_rectangle(cr, clip.left, clip.top, clip.right - clip.left + 1, clip.bottom - clip.top + 1);
    cairo_clip(cr);
  }
} // namespace

// FillRectangle through the software drawer against cairo_rectangle(l, t, r − l + 1, b − t + 1) filled with the
// matching operator, on seeded scenes with clipping: the same pixels are touched, colours within the bounds above.
TEST(MRasterCairoCheck, FilledRectanglesAgreeWithCairo)
{
  // A fixed seed makes the scenes repeatable. All rows draw from the same sequence, so adding a
  // row or changing the number of scenes alters those that follow.
  std::mt19937 random(2350);
  long compared = 0;
  for (Check const& check : Checks)
    for (int scene = 0; scene < 24; ++scene)
    {
      // The minimum is applied by raising the value, not by drawing again: for Copy a random 10
      // becomes 64.
      int const alpha = check.fullAlpha ? 255 : std::max<int>(check.minimumAlpha, int(random() % 256));
      MColor c = MColor::FromWord(random());
      if (check.white)
        c = MColor(255, 255, 255);
      // Set last, because the white replacement above overwrites the whole colour including its
      // alpha.
      c.A = static_cast<unsigned char>(alpha);
      // Each corner coordinate lies between -10 and 73, so rectangles hang over the edges and left
      // may exceed right. The drawer gets the corners as they fall, while cairo gets them sorted
      // in n, so swapped corners are expected to fill the same area.
      MRectT<int> const rect(int(random() % (W + 20)) - 10, int(random() % (H + 20)) - 10,
                             int(random() % (W + 20)) - 10, int(random() % (H + 20)) - 10);
      // The left edge lies between -4 and 59 and the right edge is at least 8 further on, so the
      // clip may hang over the bitmap but always meets it. The same holds vertically.
      MRectT<int> clip(int(random() % W) - 4, int(random() % H) - 4, 0, 0);
      clip.right = clip.left + 8 + int(random() % W);
      clip.bottom = clip.top + 8 + int(random() % H);

      MBitmap ours = OpaqueScene();
      MDrawerToMBitmap drawer(ours);
      drawer.SetClipRect(clip);
      // Read back from the drawer, so that cairo and the expected area below use the clip that is
      // really in force.
      MRectT<int> const inside = drawer.GetClipRect();
      drawer.FillRectangle(rect, c, check.op);

      Image dst(CAIRO_FORMAT_ARGB32);
      LoadScene(dst);
      cairo_t* cr = cairo_create(dst.surface);
      CairoClip(cr, inside);
      MRectT<int> const n(std::min(rect.left, rect.right), std::min(rect.top, rect.bottom),
                          std::max(rect.left, rect.right), std::max(rect.top, rect.bottom));
      cairo_rectangle(cr, n.left, n.top, n.right - n.left + 1, n.bottom - n.top + 1);
      cairo_set_operator(cr, check.cairo);
      double const a = (check.halfAlpha ? alpha / 2.0 : alpha) / 255.0;
      cairo_set_source_rgba(cr, c.R / 255.0, c.G / 255.0, c.B / 255.0, a);
      cairo_fill(cr);
      cairo_destroy(cr);
      cairo_surface_flush(dst.surface);

      int worst = 0, touchedOurs = 0, touchedTheirs = 0, misplaced = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
          MColor const o = ours.GetPixel(x, y), t = FromWord(dst.Pixel(x, y)), d = Destination(x, y);
          bool const in = x >= std::max(n.left, inside.left) && x <= std::min(n.right, inside.right) &&
                          y >= std::max(n.top, inside.top) && y <= std::min(n.bottom, inside.bottom);
          // Counts changed colours, not written pixels: an operation that reproduces the
          // destination is not counted. Both totals serve only the failure message.
          touchedOurs += !(o == d);
          touchedTheirs += !(t == d);
          if (!in)
          {
            // Exact equality is fair here, since an opaque pixel passes through Word and FromWord
            // unchanged. A pixel counts once, whether one image or both changed it.
            misplaced += !(o == d) || !(t == d);
            continue;
          }
          auto skip = [&](unsigned char dc, unsigned char sc) {
            return (check.op == MColorOp::LightenByContrast && dc == 0 && sc == 255) ||
                   (check.op == MColorOp::DarkenByContrast && dc == 255 && sc == 0);
          };
          int e = std::abs(o.A - t.A);
          if (!skip(d.R, c.R))
            e = std::max(e, std::abs(o.R - t.R));
          if (!skip(d.G, c.G))
            e = std::max(e, std::abs(o.G - t.G));
          if (!skip(d.B, c.B))
            e = std::max(e, std::abs(o.B - t.B));
          worst = std::max(worst, e);
          ++compared;
        }
      EXPECT_EQ(misplaced, 0) << check.name << " scene " << scene << ": a pixel outside rectangle and clip moved";
      // A rectangle has full coverage throughout, so the alpha alone decides which tolerance
      // applies.
      EXPECT_LE(worst, alpha == 255 ? check.fullTolerance : 3)
          << check.name << " scene " << scene << " alpha " << alpha << " (touched: ours " << touchedOurs
          << ", cairo " << touchedTheirs << ")";
    }
  // Guards against passing with nothing compared. The 12 rows of 24 scenes make 288 fills, so the
  // bound asks for about 35 pixels each on average.
  EXPECT_GT(compared, 10000) << "the scenes fill something";
}

// Gradients against cairo's linear gradient from l + 0.5 to r + 0.5 (pixel centres) with EXTEND_PAD, opaque
// colours, drawn with Copy and SOURCE: within 3 per channel.
TEST(MRasterCairoCheck, GradientsAgreeWithCairosLinearGradient)
{
  std::mt19937 random(2203);
  for (int scene = 0; scene < 40; ++scene)
  {
    MColor c1 = MColor::FromWord(random()), c2 = MColor::FromWord(random());
    // With opaque ends, premultiplied and plain interpolation are the same, so only the ramp
    // itself is tested.
    c1.A = c2.A = 255;
    bool const horizontal = scene % 2 == 0;
    // The near edges lie between -8 and 11 and the far ones between 30 and 69, so the ramp always
    // has a positive length. It may begin outside the clip, which shows whether colours are
    // counted from the rectangle and not from the first visible pixel.
    MRectT<int> const r(int(random() % 20) - 8, int(random() % 20) - 8, 30 + int(random() % 40),
                        30 + int(random() % 40));
    // Stays within the bitmap and is never empty (0 … 9 to 54 … 63), so cairo can be given the
    // same rectangle directly.
    MRectT<int> const clip(int(random() % 10), int(random() % 10), W - 1 - int(random() % 10),
                           H - 1 - int(random() % 10));
    MBitmap ours = OpaqueScene();
    MDrawerToMBitmap drawer(ours);
    drawer.SetClipRect(clip);
    drawer.FillRectangleGradient(r, c1, c2, horizontal ? MOrientation::Horizontal : MOrientation::Vertical,
                                 MColorOp::Copy);

    Image dst(CAIRO_FORMAT_ARGB32);
    LoadScene(dst);
    cairo_t* cr = cairo_create(dst.surface);
    CairoClip(cr, clip);
    // With the ends on pixel centres, pixel x lies at (x - left) / (right - left) of the ramp, so
    // the first pixel has exactly c1 and the last exactly c2. From -8 to 30, pixel 11 lies at 19 /
    // 38, the middle.
    cairo_pattern_t* g = horizontal ? cairo_pattern_create_linear(r.left + 0.5, 0, r.right + 0.5, 0)
                                    : cairo_pattern_create_linear(0, r.top + 0.5, 0, r.bottom + 0.5);
    cairo_pattern_add_color_stop_rgba(g, 0, c1.R / 255.0, c1.G / 255.0, c1.B / 255.0, 1);
    cairo_pattern_add_color_stop_rgba(g, 1, c2.R / 255.0, c2.G / 255.0, c2.B / 255.0, 1);
    cairo_pattern_set_extend(g, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, g);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(cr, r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1);
    cairo_fill(cr);
    // The context keeps its own reference to the pattern, so this only gives up ours.
    cairo_pattern_destroy(g);
    cairo_destroy(cr);
    cairo_surface_flush(dst.surface);

    int worst = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
      {
        MColor const o = ours.GetPixel(x, y), t = FromWord(dst.Pixel(x, y));
        // Covers the whole bitmap, so pixels outside the clip are checked against the untouched
        // scene as well.
        worst = std::max({worst, std::abs(o.R - t.R), std::abs(o.G - t.G), std::abs(o.B - t.B), std::abs(o.A - t.A)});
      }
    EXPECT_LE(worst, 3) << "scene " << scene << (horizontal ? " horizontal" : " vertical");
  }
}

// Rounded-rectangle outlines against cairo stroking the rounded path through the pixel centres (quarter circles of
// radius r about the arc centres) at width 1 on an A8 surface, ours read as Copy's alpha (each pixel is written once
// for r ≥ 1). Geometry only: the runs strictly between the corners exact, each pixel near, the ink a stated share
// of cairo's (the arcs, as circle outlines do, carry about 0.9 of cairo's ink). Then LightenByContrast and
// DarkenByContrast at full alpha through the outline against COLOR_DODGE and COLOR_BURN on an opaque scene.
namespace
{
  // Leaves room for the largest outlines below: radius 39 reaches column 105 and radius 40 reaches
  // row 99.
  constexpr int RW = 128, RH = 128;

  // Cairo's angles grow from +x towards +y, which points down, so the arcs run clockwise from the
  // top right corner. Each cairo_arc first draws a line from the current point, which supplies the
  // right, bottom and left sides; closing the path adds the top. The radius must not exceed half
  // of either side.
  void RoundedPath(cairo_t* cr, MRectT<int> const& r, int radius)
  {
    // On pixel centres a stroke of width 1 fills whole pixels along the straight sides: a line at
    // 5.5 covers 5 to 6, exactly row 5.
    double const l = r.left + 0.5, t = r.top + 0.5, rr = r.right + 0.5, b = r.bottom + 0.5, k = radius;
    double const pi = 3.14159265358979323846;
    cairo_new_sub_path(cr);
    cairo_arc(cr, rr - k, t + k, k, -pi / 2, 0);
    cairo_arc(cr, rr - k, b - k, k, 0, pi / 2);
    cairo_arc(cr, l + k, b - k, k, pi / 2, pi);
    cairo_arc(cr, l + k, t + k, k, pi, 3 * pi / 2);
    cairo_close_path(cr);
  }

  /// Our outline's coverage: Copy's alpha on a transparent bitmap.
  std::vector<int> OurCoverage(MRectT<int> const& r, int radius)
  {
    MBitmap bitmap(MVector2DT<int>(RW, RH));
    // Starts from alpha 0, so pixels the outline never touches read as coverage 0.
    bitmap.Fill(MColor(0, 0, 0, 0));
    MDrawerToMBitmap(bitmap).RoundRectangle(r, radius, MColor(255, 255, 255, 255), MColorOp::Copy);
    std::vector<int> out(std::size_t(RW) * RH);
    for (int i = 0; i < RW * RH; ++i)
      out[std::size_t(i)] = bitmap.GetPixels()[i].A;
    return out;
  }
} // namespace

TEST(MRasterCairoCheck, RoundedOutlinesFollowCairosStrokedRoundedPath)
{
  double lowest = 2, highest = 0;
  int worstPixel = 0;
  for (int radius = 1; radius <= 40; ++radius)
  {
    // The sides grow with the radius, so straight runs of constant length remain: for radius 4 the
    // top runs between the corners from column 12 to 30, 19 pixels, and the vertical sides keep
    // 13. The varying left edge shifts the outline across columns.
    MRectT<int> const r(3 + radius % 5, 5, 3 + radius % 5 + 2 * radius + 20, 5 + 2 * radius + 14);
    std::vector<int> const ours = OurCoverage(r, radius);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, RW, RH);
    cairo_t* cr = cairo_create(s);
    cairo_set_line_width(cr, 1);
    RoundedPath(cr, r, radius);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    unsigned char const* data = cairo_image_surface_get_data(s);
    int const stride = cairo_image_surface_get_stride(s);
    long long inkOurs = 0, inkTheirs = 0;
    int runDifferences = 0, caseWorst = 0;
    for (int y = 0; y < RH; ++y)
      for (int x = 0; x < RW; ++x)
      {
        int const o = ours[std::size_t(y) * RW + x], q = data[y * stride + x];
        inkOurs += o;
        inkTheirs += q;
        // The strict comparisons leave out the pixels where an arc meets its side, so the exact
        // match is asked only of purely straight pixels.
        bool const run = ((y == r.top || y == r.bottom) && x > r.left + radius && x < r.right - radius) ||
                         ((x == r.left || x == r.right) && y > r.top + radius && y < r.bottom - radius);
        runDifferences += run && o != q;
        caseWorst = std::max(caseWorst, std::abs(o - q));
      }
    // Only now, because data points into memory owned by the surface.
    cairo_surface_destroy(s);
    EXPECT_EQ(runDifferences, 0) << "radius " << radius;
    // Radius 1 is exempt from the bound per pixel, but its runs and its ink ratio are still
    // checked.
    if (radius >= 2)
    {
      EXPECT_LE(caseWorst, 80) << "radius " << radius;
      worstPixel = std::max(worstPixel, caseWorst);
    }
    double const ratio = double(inkOurs) / double(inkTheirs);
    EXPECT_GE(ratio, 0.88) << "radius " << radius;
    EXPECT_LE(ratio, 1.0) << "radius " << radius;
    lowest = std::min(lowest, ratio);
    highest = std::max(highest, ratio);
  }
  // Measured 0.923 … 0.983 and 72.
  std::printf("rounded outline ink ratio %.3f … %.3f, worst pixel %d for r ≥ 2\n", lowest, highest, worstPixel);
}

TEST(MRasterCairoCheck, RoundedOutlinesDodgeAndBurnAsCairo)
{
  // Pixels of full coverage (the runs and the arc pixels at 255) through the contrast operations at alpha 255
  // equal cairo's operator through the outline's mask within 1; where the rules differ by definition (see above)
  // the channel is left out.
  struct Case
  {
    MColorOp::Enum op;
    cairo_operator_t cairo;
  };
  Case const cases[] = {{MColorOp::LightenByContrast, CAIRO_OPERATOR_COLOR_DODGE},
                        {MColorOp::DarkenByContrast, CAIRO_OPERATOR_COLOR_BURN}};
  MRectT<int> const r(2, 3, 60, 58);
  int const radius = 13;
  std::vector<int> coverage(std::size_t(W) * H);
  {
    MBitmap b(MVector2DT<int>(W, H));
    b.Fill(MColor(0, 0, 0, 0));
    // A scratch drawing made only to learn the coverage. The contrast drawings below use the same
    // rectangle and radius, so this map tells which of their pixels had full coverage.
    MDrawerToMBitmap(b).RoundRectangle(r, radius, MColor(255, 255, 255, 255), MColorOp::Copy);
    for (int i = 0; i < W * H; ++i)
      coverage[std::size_t(i)] = b.GetPixels()[i].A;
  }
  // Channels of 1 and 254 come as near to the limits as possible without reaching the 0 and 255
  // for which skip leaves a channel out.
  for (Case const& c : cases)
    for (MColor colour : {MColor(200, 30, 128, 255), MColor(1, 254, 90, 255), MColor(128, 128, 128, 255)})
    {
      MBitmap ours = OpaqueScene();
      MDrawerToMBitmap(ours).RoundRectangle(r, radius, colour, c.op);
      Image dst(CAIRO_FORMAT_ARGB32), mask(CAIRO_FORMAT_A8);
      LoadScene(dst);
      // Partly covered pixels become 0 in the mask, so cairo leaves them alone; the comparison
      // passes over them too.
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          mask.Row(y)[x] = coverage[std::size_t(y) * W + x] == 255 ? 255 : 0;
      cairo_surface_mark_dirty(mask.surface);
      cairo_t* cr = cairo_create(dst.surface);
      cairo_set_operator(cr, c.cairo);
      cairo_set_source_rgba(cr, colour.R / 255.0, colour.G / 255.0, colour.B / 255.0, 1.0);
      cairo_mask_surface(cr, mask.surface, 0, 0);
      cairo_destroy(cr);
      cairo_surface_flush(dst.surface);
      int worst = 0, compared = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
          if (coverage[std::size_t(y) * W + x] != 255)
            continue;
          MColor const o = ours.GetPixel(x, y), t = FromWord(dst.Pixel(x, y)), d = Destination(x, y);
          auto skip = [&](unsigned char dc, unsigned char sc)
          {
            return (c.op == MColorOp::LightenByContrast && dc == 0 && sc == 255) ||
                   (c.op == MColorOp::DarkenByContrast && dc == 255 && sc == 0);
          };
          if (!skip(d.R, colour.R))
            worst = std::max(worst, std::abs(o.R - t.R));
          if (!skip(d.G, colour.G))
            worst = std::max(worst, std::abs(o.G - t.G));
          if (!skip(d.B, colour.B))
            worst = std::max(worst, std::abs(o.B - t.B));
          worst = std::max(worst, std::abs(o.A - t.A));
          ++compared;
        }
      // The straight runs alone supply 2 × 31 + 2 × 28 = 118 pixels, so falling to 100 or below
      // would mean that they are not at full coverage.
      EXPECT_GT(compared, 100);
      EXPECT_LE(worst, 1) << int(c.op) << " colour " << int(colour.R) << "," << int(colour.G) << "," << int(colour.B);
    }
}
