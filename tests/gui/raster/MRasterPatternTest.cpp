// The tiled pattern blit: which source pixel lands where (tables over clipping, phase and tile shapes), Copy's alpha,
// the calls that draw nothing, hostile tiles and phases, and every operation against its own source-form rule.

#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "gui/raster/MRasterPattern.h"
#include "MRasterTestOps.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{
  // Differs from every Coded pixel in blue and alpha, so a pixel left alone can't be mistaken for
  // one that was copied.
  MColor const Untouched(250, 251, 252, 7);

  /// A source whose pixel (x, y) is (x, y, 99, 255): what lands says where it came from.
  MBitmap Coded(int w, int h)
  {
    // Coordinates are stored in unsigned chars, so positions stay distinct only up to 256 pixels a
    // side.
    MBitmap b(MVector2DT<int>(w, h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        b.GetPixels()[y * w + x] = MColor(static_cast<unsigned char>(x), static_cast<unsigned char>(y), 99, 255);
    return b;
  }

  // The % operator truncates towards zero, so a negative offset needs the extra b: -4 % 3 is -1,
  // plus 3 gives 2. b must be positive.
  long long Mod(long long a, long long b) { return ((a % b) + b) % b; }
} // namespace

// Checks each blit twice: against a few landings written out by hand, and then against the tiling
// formula for every target pixel. The hand-written ones guard against a mistake shared by the
// formula and the blit.
TEST(MRasterPattern, TilesLandWhereTheUnclippedRectangleWouldShowThem)
{
  struct Case
  {
    char const* name;
    int sw, sh;
    // The tile is in source coordinates, dest and clip are in target coordinates, and all edges
    // are inclusive.
    MRectT<int> tile, dest, clip;
    // Expected individual landings: target (x, y) ← source (sx, sy).
    std::vector<std::pair<MVector2DT<int>, MVector2DT<int>>> landings;
  };
  // In the first case, target (12, 6) is 2 right and 1 below the destination corner (10, 5), so it
  // shows source (2, 1); at x = 13 the offset 3 wraps to column 0. In the last, target (0, 0) is
  // offset (4, 3) from the corner (-4, -3), which wraps to (1, 1) in a 3 by 2 tile.
  Case const cases[] = {
    {"clipped start", 3, 2, {0, 0, 2, 1}, {10, 5, 17, 8}, {12, 6, 19, 11},
     {{{12, 6}, {2, 1}}, {{13, 6}, {0, 1}}, {{12, 7}, {2, 0}}, {{17, 8}, {1, 1}}}},
    {"inner tile", 4, 4, {1, 1, 2, 2}, {0, 0, 4, 2}, {0, 0, 19, 11},
     {{{0, 0}, {1, 1}}, {{1, 0}, {2, 1}}, {{2, 0}, {1, 1}}, {{3, 0}, {2, 1}}, {{4, 0}, {1, 1}},
      {{0, 1}, {1, 2}}, {{0, 2}, {1, 1}}}},
    {"one pixel", 4, 4, {3, 2, 3, 2}, {2, 3, 6, 9}, {0, 0, 19, 11}, {{{2, 3}, {3, 2}}, {{6, 9}, {3, 2}}}},
    {"tile cut to the source", 3, 2, {-5, -1, 9, 0}, {0, 0, 7, 3}, {0, 0, 19, 11},
     {{{0, 0}, {0, 0}}, {{3, 0}, {0, 0}}, {{5, 0}, {2, 0}}, {{0, 1}, {0, 0}}}},
    {"destination off the left", 3, 2, {0, 0, 2, 1}, {-4, -3, 5, 2}, {0, 0, 19, 11},
     {{{0, 0}, {1, 1}}, {{1, 0}, {2, 1}}, {{0, 1}, {1, 0}}}},
  };
  for (Case const& c : cases)
  {
    MBitmap source = Coded(c.sw, c.sh);
    MBitmap target(MVector2DT<int>(20, 12));
    target.Fill(Untouched);
    MDrawerToMBitmap drawer(target);
    drawer.SetClipRect(c.clip);
    drawer.PatBltFromRect(c.dest, source, c.tile, 255, MColorOp::Copy);
    for (auto const& [at, from] : c.landings)
      EXPECT_EQ(target.GetPixel(at.x, at.y), source.GetPixel(from.x, from.y)) << c.name << " at " << at.x << ',' << at.y;
    // Every pixel: the defining formula inside destination ∩ clip (the tile cut to the source), untouched outside.
    MRectT<int> const t(std::max(c.tile.left, 0), std::max(c.tile.top, 0), std::min(c.tile.right, c.sw - 1),
                        std::min(c.tile.bottom, c.sh - 1));
    // The period is that of the tile after cutting: {-5, -1, 9, 0} on a 3 by 2 source becomes {0,
    // 0, 2, 0}, so it repeats every 3 columns and every single row. The cut tile's corner still
    // lands on the destination's corner.
    int const tw = t.right - t.left + 1, th = t.bottom - t.top + 1;
    int wrong = 0;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 20; ++x)
      {
        bool const in = x >= std::max(c.dest.left, c.clip.left) && x <= std::min(c.dest.right, c.clip.right) &&
                        y >= std::max(c.dest.top, c.clip.top) && y <= std::min(c.dest.bottom, c.clip.bottom);
        // Offsets are measured from the unclipped destination corner, so moving the clip changes
        // which pixels show but not where the tiles lie.
        MColor const want = in ? source.GetPixel(t.left + int(Mod(x - c.dest.left, tw)), t.top + int(Mod(y - c.dest.top, th)))
                               : Untouched;
        wrong += !(target.GetPixel(x, y) == want);
      }
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

TEST(MRasterPattern, ThePhaseAnchorsTheTilesAndHostilePhasesWrapWithoutOverflow)
{
  // One row of three pixels whose red values are 0, 1 and 2, so red alone names the source column.
  MBitmap source = Coded(3, 1);
  MBitmap target(MVector2DT<int>(6, 1));
  struct Case
  {
    int phaseX;
    int columns[6];
  };
  // The expected column is (x - phase) mod 3. Phase 2 at x = 0 gives -2, which wraps to 1; phase
  // -1 gives 1 directly.
  Case const cases[] = {
    {2, {1, 2, 0, 1, 2, 0}},
    {0, {0, 1, 2, 0, 1, 2}},
    {-1, {1, 2, 0, 1, 2, 0}},
    {INT_MIN, {2, 0, 1, 2, 0, 1}}, // −2³¹ ≡ 1 (mod 3): x = 0 lies 2 past a tile corner
    {INT_MAX, {2, 0, 1, 2, 0, 1}}, // 2³¹ − 1 ≡ 1 (mod 3)
  };
  for (Case const& c : cases)
  {
    target.Fill(Untouched);
    // The surface is built by hand to call PatBlt directly, where the phase is an argument of its
    // own and need not match the destination's left edge.
    MRasterSurface s{target.GetPixels(), 6, 1, 6, MRectT<int>(0, 0, 5, 0)};
    MRaster::PatBlt(s, MRectT<int>(0, 0, 5, 0), source.GetPixels(), 3, 1, MRectT<int>(0, 0, 2, 0),
                    MColorOp::CopyOp(255, 255, 255, 255), c.phaseX, 0);
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(int(target.GetPixel(x, 0).R), c.columns[x]) << "phase " << c.phaseX << " x " << x;
  }
  // A destination at the far end of the coordinate range, a tile two billion pixels wide: cut to the source.
  target.Fill(Untouched);
  // The destination spans 2³² columns, a width that doesn't fit in an int, so the clipping and the
  // phase can't rely on int differences. The source is one row high, which leaves only the
  // horizontal phase to check.
  MDrawerToMBitmap(target).PatBltFromRect(MRectT<int>(INT_MIN, INT_MIN, INT_MAX, INT_MAX), source,
                                          MRectT<int>(INT_MIN, INT_MIN, INT_MAX, INT_MAX), 255, MColorOp::Copy);
  // The phase is the destination's left, −2³¹: x = 0 lies 2 past a tile corner, as above.
  for (int x = 0; x < 6; ++x)
    EXPECT_EQ(int(target.GetPixel(x, 0).R), (x + 2) % 3) << x;
}

TEST(MRasterPattern, CopyHonoursTheAlphaAndEmptyCallsDrawNothing)
{
  MBitmap source(MVector2DT<int>(1, 1));
  source.GetPixels()[0] = MColor(10, 20, 30, 200);
  MBitmap target(MVector2DT<int>(4, 4));
  MDrawerToMBitmap drawer(target);
  struct Case
  {
    int alpha;
    MColor want;
  };
  // Copy scales the source's alpha and leaves its colour as it is: 200 × 128 / 255 is about 100.4,
  // stored as 100. At alpha 0 it still writes the pixel, with alpha 0, rather than skipping it.
  for (Case const& c : {Case{128, MColor(10, 20, 30, 100)}, Case{0, MColor(10, 20, 30, 0)},
                        Case{255, MColor(10, 20, 30, 200)}})
  {
    target.Fill(Untouched);
    drawer.PatBltFromRect(MRectT<int>(1, 1, 2, 2), source, MRectT<int>(0, 0, 0, 0),
                          static_cast<unsigned char>(c.alpha), MColorOp::Copy);
    EXPECT_EQ(target.GetPixel(1, 1), c.want) << "alpha " << c.alpha;
    // (1, 1) and (2, 2) are opposite corners of the inclusive destination; the bitmap's own
    // corners (0, 0) and (3, 3) lie just outside it.
    EXPECT_EQ(target.GetPixel(2, 2), c.want) << "alpha " << c.alpha;
    EXPECT_EQ(target.GetPixel(0, 0), Untouched);
    EXPECT_EQ(target.GetPixel(3, 3), Untouched);
  }

  MBitmap empty;
  MBitmap wide = Coded(3, 3);
  struct Nothing
  {
    char const* name;
    // Held by pointer so that the entries can share the two bitmaps above, which must outlive the
    // table.
    MBitmap* source;
    MRectT<int> dest, tile;
    MColorOp::Enum op;
  };
  // Each entry spoils one input and keeps the rest valid, so a failure points at a single check.
  // The tile {3, 0, 5, 2} cut to a 3-wide source has left 3 and right 2, hence nothing to repeat.
  // The destination starting at x = 4 lies past the target's last column, 3.
  Nothing const nothing[] = {
    {"0-wide source", &empty, {0, 0, 3, 3}, {0, 0, 0, 0}, MColorOp::Copy},
    {"empty tile", &wide, {0, 0, 3, 3}, {0, 0, -1, -1}, MColorOp::Copy},
    {"inverted tile", &wide, {0, 0, 3, 3}, {2, 2, 0, 0}, MColorOp::Copy},
    {"tile wholly outside the source", &wide, {0, 0, 3, 3}, {3, 0, 5, 2}, MColorOp::Copy},
    {"inverted destination", &wide, {3, 3, 0, 0}, {0, 0, 2, 2}, MColorOp::Copy},
    {"destination outside the clip", &wide, {4, 0, 9, 3}, {0, 0, 2, 2}, MColorOp::Copy},
    {"operation 0", &wide, {0, 0, 3, 3}, {0, 0, 2, 2}, MColorOp::None},
    {"operation 27", &wide, {0, 0, 3, 3}, {0, 0, 2, 2}, static_cast<MColorOp::Enum>(27)},
  };
  for (Nothing const& n : nothing)
  {
    // Refill before each call, so that pixels drawn by one failing entry don't count against the
    // next.
    target.Fill(Untouched);
    target.SetChanged(false);
    drawer.PatBltFromRect(n.dest, *n.source, n.tile, 255, n.op);
    int changed = 0;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        changed += !(target.GetPixel(x, y) == Untouched);
    EXPECT_EQ(changed, 0) << n.name;
  }
}

TEST(MRasterPattern, EveryOperationAppliesItsSourceFormToTheTiledPixel)
{
  std::mt19937 random(125);
  MBitmap source(MVector2DT<int>(5, 4));
  MRasterTest::Randomise(source.GetPixels(), 20, random);
  // The clip lies inside the destination but not at its corner, so drawing starts partway into a
  // tile: target (0, 2) has offset (2, 1) from (-2, 1) and takes source (3, 1). The tile is 3 by 3
  // and leaves out part of the 5 by 4 source.
  MRectT<int> const tile(1, 0, 3, 2), dest(-2, 1, 13, 9), clip(0, 2, 11, 8);
  MRasterTest::ForEachOperation([&](auto type) {
    using Op = decltype(type);
    for (int alpha : {255, 100, 0})
    {
      MBitmap target(MVector2DT<int>(14, 10));
      MRasterTest::Randomise(target.GetPixels(), 140, random);
      // The expected value starts from the pixel as it was before the blit, because an operation
      // may combine the source with what is already there.
      MBitmap const before(target);
      MDrawerToMBitmap drawer(target);
      drawer.SetClipRect(clip);
      // Cleared after the random fill, so that the flag checked below comes from the blit itself.
      // It is expected at alpha 0 too.
      target.SetChanged(false);
      drawer.PatBltFromRect(dest, source, tile, static_cast<unsigned char>(alpha), Op::Value);
      EXPECT_TRUE(target.IsChanged());
      // The weight goes in as the operation's alpha with white as its colour, and the source pixel
      // is then passed to ProcessPixel separately.
      Op const op(255, 255, 255, static_cast<unsigned char>(alpha));
      int wrong = 0;
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 14; ++x)
        {
          MColor want = before.GetPixel(x, y);
          // Testing the clip alone is enough here, since every clipped pixel is also inside the
          // destination. The divisor 3 is the tile's width and height and must follow any change
          // to it.
          if (x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom)
            op.ProcessPixel(want, source.GetPixel(tile.left + int(Mod(x - dest.left, 3)), tile.top + int(Mod(y - dest.top, 3))));
          wrong += !(target.GetPixel(x, y) == want);
        }
      EXPECT_EQ(wrong, 0) << "operation " << int(Op::Value) << " alpha " << alpha;
    }
  });
}

// Against cairo: a surface pattern of the tile with CAIRO_EXTEND_REPEAT, translated to the unclipped corner and
// painted through the clip onto an opaque target. Copy at 255 against SOURCE and an opaque AlphaBlend against OVER
// are identical; at partial weights (cairo premultiplies the source and rounds its own way) they stay within 3 per
// channel, the colour operations' bound against cairo.
TEST(MRasterPattern, AgreesWithCairosRepeatedSurfacePattern)
{
  constexpr int W = 64, H = 48;
  std::mt19937 random(7);
  // Packs a colour as cairo's ARGB32 holds it: one native-endian 32-bit word, alpha in the top
  // byte, colours multiplied by alpha. At alpha 255 the rounding returns v unchanged; 200 at alpha
  // 128 gives 25727 / 255, which is 100.
  auto word = [](MColor c) {
    auto pm = [&](unsigned v) { return (v * c.A + 127) / 255; };
    return std::uint32_t(c.A) << 24 | pm(c.R) << 16 | pm(c.G) << 8 | pm(c.B);
  };
  struct Case
  {
    MColorOp::Enum op;
    cairo_operator_t cairo;
    int alpha;
    bool opaqueSource;
    int tolerance;
  };
  Case const cases[] = {
    {MColorOp::Copy, CAIRO_OPERATOR_SOURCE, 255, true, 0},
    {MColorOp::AlphaBlend, CAIRO_OPERATOR_OVER, 255, true, 0},
    {MColorOp::AlphaBlend, CAIRO_OPERATOR_OVER, 255, false, 3},
    {MColorOp::AlphaBlend, CAIRO_OPERATOR_OVER, 128, false, 3},
    {MColorOp::Add, CAIRO_OPERATOR_ADD, 255, false, 3},
  };
  // The tile is 7 by 5, the size of the pattern surface created below, so the literal sizes there
  // must change with it.
  MRectT<int> const tile(2, 1, 8, 5), dest(-3, 4, 57, 50), clip(5, 0, 60, 40);
  for (Case const& c : cases)
  {
    MBitmap source(MVector2DT<int>(11, 7));
    MRasterTest::Randomise(source.GetPixels(), 77, random);
    // Premultiplying a translucent colour loses precision, so the cases with tolerance 0 need
    // every source alpha at 255.
    if (c.opaqueSource)
      for (int i = 0; i < 77; ++i)
        source.GetPixels()[i].A = 255;
    MBitmap target(MVector2DT<int>(W, H));
    cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_surface_t* pat = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 7, 5);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
      {
        // An opaque target keeps the result opaque under these operators, so cairo's premultiplied
        // channels can be compared directly with the bitmap's plain ones. x * 4 reaches 252 and y
        // * 5 reaches 235, so neither wraps.
        MColor const d(static_cast<unsigned char>(x * 4), static_cast<unsigned char>(y * 5),
                       static_cast<unsigned char>((x * 7 + y * 3) & 255), 255);
        target.GetPixels()[y * W + x] = d;
        // cairo's stride counts bytes, so the row offset is added to the byte pointer before the
        // cast, and x then steps in whole pixels.
        reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(dst) + y * cairo_image_surface_get_stride(dst))[x] =
            word(d);
      }
    // Only the tile is copied into the pattern surface, because cairo repeats a surface as a
    // whole.
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x)
        reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(pat) + y * cairo_image_surface_get_stride(pat))[x] =
            word(source.GetPixel(tile.left + x, tile.top + y));
    // cairo has to be told that the pixels were written directly before it draws with these
    // surfaces.
    cairo_surface_mark_dirty(dst);
    cairo_surface_mark_dirty(pat);
    cairo_t* cr = cairo_create(dst);
    // cairo takes a width and height, so the inclusive edges become 57 - 5 + 1 = 53 and 40 - 4 + 1
    // = 37. Whole-number edges keep the clip free of partly covered pixels.
    cairo_rectangle(cr, 5, 4, 53, 37); // destination ∩ clip: (5, 4) … (57, 40)
    cairo_clip(cr);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(pat);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    // Nearest sampling takes each pattern pixel unblended, as the blit does.
    cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
    cairo_matrix_t m;
    // A pattern matrix maps from target to pattern space, hence the minus signs. Target x = 5
    // becomes 5 + 3 = 8, which repeats to pattern column 1, that is source column 3.
    cairo_matrix_init_translate(&m, -dest.left, -dest.top);
    cairo_pattern_set_matrix(p, &m);
    cairo_set_source(cr, p);
    cairo_set_operator(cr, c.cairo);
    cairo_paint_with_alpha(cr, c.alpha / 255.0);
    // The context holds its own reference to the pattern, so this one can be released now.
    cairo_pattern_destroy(p);
    cairo_destroy(cr);
    // Pending drawing must reach the image memory before the loop below reads it.
    cairo_surface_flush(dst);

    MDrawerToMBitmap drawer(target);
    drawer.SetClipRect(clip);
    drawer.PatBltFromRect(dest, source, tile, static_cast<unsigned char>(c.alpha), c.op);
    int worst = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
      {
        std::uint32_t const t =
            reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(dst) + y * cairo_image_surface_get_stride(dst))[x];
        MColor const o = target.GetPixel(x, y);
        // Keeps the largest difference in any channel over the whole picture, including pixels
        // outside the clip, which both sides should have left at their starting colour.
        worst = std::max({worst, std::abs(int(o.R) - int((t >> 16) & 255)), std::abs(int(o.G) - int((t >> 8) & 255)),
                          std::abs(int(o.B) - int(t & 255)), std::abs(int(o.A) - int(t >> 24))});
      }
    EXPECT_LE(worst, c.tolerance) << "operation " << int(c.op) << " alpha " << c.alpha << " opaque " << c.opaqueSource;
    // The surfaces are released only after the comparison, which reads dst's memory directly.
    cairo_surface_destroy(pat);
    cairo_surface_destroy(dst);
  }
}
