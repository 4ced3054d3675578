// The arc blit: which pixels each pair of limits draws (a table over a 5 × 5 destination, both orders, exact limits,
// clipping), truncated sampling and the stretched cut, every operation against its own source-form rule, and the
// dispatcher's refusals.

#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "gui/raster/MRasterArcBlit.h"
#include "MRasterTestOps.h"
#include "support/MPythonOracle.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
  // A pixel made by Coded has blue 99 and alpha 255, so it can never equal this colour. Tests that
  // read a target back depend on that: a sample equal to it would count as not drawn.
  MColor const Untouched(250, 251, 252, 7);
  constexpr double Pi = 3.14159265358979323846;

  /// A source whose pixel (x, y) is (x, y, 99, 255).
  MBitmap Coded(int w, int h)
  {
    // The coordinates are stored in bytes, so sizes must stay at or below 256 for each pixel to
    // name its own position.
    MBitmap b(MVector2DT<int>(w, h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        b.GetPixels()[y * w + x] = MColor(static_cast<unsigned char>(x), static_cast<unsigned char>(y), 99, 255);
    return b;
  }

  /// The drawn pixels of a target as rows of '#' (drawn) and '.' (untouched).
  std::vector<std::string> Drawn(MBitmap const& b)
  {
    // Only colours are compared, so this tells what a blit left behind, not whether it wrote a
    // pixel twice.
    std::vector<std::string> rows;
    for (int y = 0; y < b.GetHeight(); ++y)
    {
      std::string row;
      for (int x = 0; x < b.GetWidth(); ++x)
        row += b.GetPixel(x, y) == Untouched ? '.' : '#';
      rows.push_back(row);
    }
    return rows;
  }
} // namespace

TEST(MRasterArcBlit, TheLimitsSelectTheSectorAboutTheDestinationsCentre)
{
  // The size serves for both source and destination, which makes the scale exactly one. The limits
  // are in radians, and drawn holds the expected rows in the form that Drawn returns.
  struct Case
  {
    char const* name;
    int size;
    double limit1, limit2;
    MRectT<int> clip;
    std::vector<std::string> drawn;
  };
  // Rectangles include their right and bottom edges, so 0 to 4 covers five pixels.
  MRectT<int> const all(0, 0, 4, 4);
  // Angles start straight down and grow clockwise: left is π/2, up is π, right is 3π/2. With size
  // 5 the centre is (2, 2). For limits 0 and π, pixel (2, 0) lies at exactly π and is drawn, while
  // the centre counts as 3π/2 and (2, 4) as 2π, so both stay out. With size 4 the centre falls at
  // 1.5, no pixel lies on the vertical, and each row gets two pixels.
  Case const cases[] = {
    {"0 to π: the left half and straight up", 5, 0, Pi, all, {"###..", "###..", "##...", "##...", "##..."}},
    {"π to 2π: the right half and the whole middle column", 5, Pi, 2 * Pi, all,
     {"..###", "..###", "..###", "..###", "..###"}},
    {"π to 0 alike", 5, Pi, 0, all, {"###..", "###..", "##...", "##...", "##..."}},
    {"0 to 2π: everything", 5, 0, 2 * Pi, all, {"#####", "#####", "#####", "#####", "#####"}},
    {"0 to 6.28: not straight down", 5, 0, 6.28, all, {"#####", "#####", "#####", "##.##", "##.##"}},
    {"π/2 to 3π/2: the upper half and the middle row", 5, Pi / 2, 3 * Pi / 2, all,
     {"#####", "#####", "#####", ".....", "....."}},
    {"both 3π/2: the centre and right of it", 5, 3 * Pi / 2, 3 * Pi / 2, all,
     {".....", ".....", "..###", ".....", "....."}},
    {"even size: no middle column", 4, 0, Pi, MRectT<int>(0, 0, 3, 3), {"##..", "##..", "##..", "##.."}},
    {"clipped: the unclipped sector cut", 5, 0, Pi, MRectT<int>(0, 0, 2, 4),
     {"###..", "###..", "##...", "##...", "##..."}},
    {"clipped to the right half: nothing of 0 to π/2", 5, 0, Pi / 2, MRectT<int>(3, 0, 4, 4),
     {".....", ".....", ".....", ".....", "....."}},
    {"NaN limit", 5, std::numeric_limits<double>::quiet_NaN(), 2 * Pi, all,
     {".....", ".....", ".....", ".....", "....."}},
    {"infinite limits: everything", 5, -std::numeric_limits<double>::infinity(),
     std::numeric_limits<double>::infinity(), all, {"#####", "#####", "#####", "#####", "#####"}},
  };
  for (Case const& c : cases)
  {
    MBitmap const source = Coded(c.size, c.size);
    MBitmap target(MVector2DT<int>(c.size, c.size));
    target.Fill(Untouched);
    MRasterSurface const s{target.GetPixels(), c.size, c.size, c.size, c.clip};
    // The far source edge is the last pixel index, not the size. For size 5 the step is 4 / 4 = 1,
    // so pixel (x, y) samples (x, y), which the loop below relies on.
    float const e = float(c.size - 1);
    MRaster::StretchBltArc(s, MRectT<int>(0, 0, c.size - 1, c.size - 1), source, 0, 0, e, e, c.limit1, c.limit2,
                           MColorOp::CopyOp(255, 255, 255, 255));
    EXPECT_EQ(Drawn(target), c.drawn) << c.name;
    for (int y = 0; y < c.size; ++y)
      for (int x = 0; x < c.size; ++x)
        if (!(target.GetPixel(x, y) == Untouched))
        {
          EXPECT_EQ(target.GetPixel(x, y), source.GetPixel(x, y)) << c.name << " at " << x << ',' << y;
        }
  }
  // Compared exactly, because the sector test includes its limits: a result one rounding step
  // above 2π would drop the lower middle column from the \"0 to 2π\" row of the table.
  EXPECT_EQ(MRaster::ArcAngle(0, 1), 2 * Pi) << "straight down is 2π, never 0";
  // The centre has no direction of its own, so it takes the angle of straight right, 3π/2. This is
  // why π to 2π includes it and 0 to π does not.
  EXPECT_EQ(MRaster::ArcAngle(0, 0), 4.71238898038469) << "the centre";
  EXPECT_NEAR(MRaster::ArcAngle(-1, 0), Pi / 2, 1e-15);
  EXPECT_NEAR(MRaster::ArcAngle(0, -1), Pi, 1e-15);
}

TEST(MRasterArcBlit, SamplesByTruncationWithTheStretchedCut)
{
  // Source and destination are one row high, so only the horizontal stepping shows. The first
  // limit is fixed at 0; with limit2 at 2π the sector removes nothing, and with π it keeps what
  // lies left of the centre.
  struct Case
  {
    char const* name;
    int sw;
    float x0, x1;
    MRectT<int> dest;
    double limit2;
    std::vector<int> columns; // per destination column 0 … 9: the source column, or −1 for untouched
  };
  // The step is (x1 − x0) / (right − left). Five columns over ten give 4/9, so column 3 sits at
  // 1.33 and takes source column 1, while column 2 at 0.89 still takes 0. With the far edge at 5
  // the step is 5/9: column 8 lands at 4.44, past the last index 4, and stays untouched although
  // truncation alone would give 4. Over nine columns the centre is column 4 itself, whose angle
  // 3π/2 lies outside 0 to π.
  Case const cases[] = {
    {"5 columns over 10", 5, 0, 4, {0, 0, 9, 0}, 2 * Pi, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4}},
    {"10 columns over 5", 10, 0, 9, {0, 0, 4, 0}, 2 * Pi, {0, 2, 4, 6, 9, -1, -1, -1, -1, -1}},
    {"far edge at the width", 5, 0, 5, {0, 0, 9, 0}, 2 * Pi, {0, 0, 1, 1, 2, 2, 3, 3, -1, -1}},
    {"start left of the source", 10, -2, 7, {0, 0, 9, 0}, 2 * Pi, {-1, -1, 0, 1, 2, 3, 4, 5, 6, 7}},
    {"start left of the source, left of the centre", 10, -2, 7, {0, 0, 9, 0}, Pi, {-1, -1, 0, 1, 2, -1, -1, -1, -1, -1}},
    {"one row: left of the centre only", 10, 0, 9, {0, 0, 8, 0}, Pi, {0, 1, 2, 3, -1, -1, -1, -1, -1, -1}},
    {"edges wholly past the source", 10, 12, 30, {0, 0, 9, 0}, 2 * Pi, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
  };
  for (Case const& c : cases)
  {
    MBitmap const source = Coded(c.sw, 1);
    MBitmap target(MVector2DT<int>(10, 1));
    target.Fill(Untouched);
    MRasterSurface const s{target.GetPixels(), 10, 1, 10, MRectT<int>(0, 0, 9, 0)};
    MRaster::StretchBltArc(s, c.dest, source, c.x0, 0, c.x1, 0, 0, c.limit2, MColorOp::CopyOp(255, 255, 255, 255));
    for (int x = 0; x < 10; ++x)
    {
      MColor const want = c.columns[x] < 0 ? Untouched : source.GetPixel(c.columns[x], 0);
      EXPECT_EQ(target.GetPixel(x, 0), want) << c.name << " column " << x;
    }
  }
}

TEST(MRasterArcBlit, EveryOperationAppliesItsSourceFormToTheSample)
{
  // A fixed seed gives the same pixels on every run, so a failure can be repeated.
  std::mt19937 random(26);
  MBitmap source(MVector2DT<int>(9, 7));
  MRasterTest::Randomise(source.GetPixels(), 63, random);
  // The destination starts left of the clip and ends beyond it on the right and at the bottom, so
  // the centre and the steps must come from the whole rectangle. Columns 0 to 15 and rows 1 to 12
  // remain visible, hence the 16 × 12 below.
  MRectT<int> const dest(-2, 1, 17, 14), clip(0, 0, 15, 12), from(1, 0, 8, 6);
  // The samples and the drawn set: Copy at 255 writes each sample unchanged.
  MBitmap samples(MVector2DT<int>(18, 16));
  samples.Fill(Untouched);
  MDrawerToMBitmap sampler(samples);
  sampler.SetClipRect(clip);
  // This picture serves as both mask and expected sample for every operation that follows. The
  // limits run 1.0 to 5.0 here and are swapped in the calls under test, so a dependence on their
  // order would show as wrong pixels.
  sampler.StretchBltArc(dest, source, from, 1.0, 5.0, 255, MColorOp::Copy);
  int drawn = 0;
  for (int i = 0; i < 18 * 16; ++i)
    drawn += !(samples.GetPixels()[i] == Untouched);
  // The bounds keep the later comparison meaningful: an empty mask would let a blit that draws
  // nothing pass, and a full one would not exercise the limits.
  EXPECT_GT(drawn, 80) << "a sector of about 5/8 of the visible 16 × 12";
  EXPECT_LT(drawn, 16 * 12);
  // The lambda receives a value only to carry its type; decltype recovers the operation class,
  // whose Value is the number handed to the dispatcher.
  MRasterTest::ForEachOperation([&](auto type) {
    using Op = decltype(type);
    for (int alpha : {255, 100, 0})
    {
      MBitmap target(MVector2DT<int>(18, 16));
      // Random destination pixels matter for operations that read what is already there. The
      // generator runs on, so each alpha gets a different background.
      MRasterTest::Randomise(target.GetPixels(), 18 * 16, random);
      MBitmap const before(target);
      MDrawerToMBitmap drawer(target);
      drawer.SetClipRect(clip);
      // The flag is cleared after the target has been filled, so only the blit can set it again.
      // It is expected even at alpha 0.
      target.SetChanged(false);
      drawer.StretchBltArc(dest, source, from, 5.0, 1.0, static_cast<unsigned char>(alpha), Op::Value);
      EXPECT_TRUE(target.IsChanged());
      Op const op(255, 255, 255, static_cast<unsigned char>(alpha));
      int wrong = 0;
      for (int i = 0; i < 18 * 16; ++i)
      {
        // Outside the mask the expected pixel is simply the earlier one, so a stray write beyond
        // the sector or the clip counts as wrong too.
        MColor want = before.GetPixels()[i];
        if (!(samples.GetPixels()[i] == Untouched))
          op.ProcessPixel(want, samples.GetPixels()[i]);
        wrong += !(target.GetPixels()[i] == want);
      }
      EXPECT_EQ(wrong, 0) << "operation " << int(Op::Value) << " alpha " << alpha;
    }
  });
}

TEST(MRasterArcBlit, DispatcherDrawsNothingForEmptySourcesOrUnknownOperationsAndSurvivesHostileRectangles)
{
  MBitmap empty;
  MBitmap source = Coded(6, 6);
  MBitmap target(MVector2DT<int>(12, 12));
  MDrawerToMBitmap drawer(target);
  target.Fill(Untouched);
  // The limits 0 and 7 span more than a full turn (2π is about 6.28), so in these calls the sector
  // cannot be the reason that nothing appears.
  drawer.StretchBltArc(MRectT<int>(0, 0, 11, 11), empty, MRectT<int>(0, 0, 5, 5), 0, 7, 255, MColorOp::Copy);
  drawer.StretchBltArc(MRectT<int>(0, 0, 11, 11), source, MRectT<int>(0, 0, 5, 5), 0, 7, 255, MColorOp::None);
  drawer.StretchBltArc(MRectT<int>(0, 0, 11, 11), source, MRectT<int>(0, 0, 5, 5), 0, 7, 255,
                       static_cast<MColorOp::Enum>(27));
  // Right and bottom lie before left and top, so the destination is empty. The single check below
  // covers all four calls.
  drawer.StretchBltArc(MRectT<int>(11, 11, 0, 0), source, MRectT<int>(0, 0, 5, 5), 0, 7, 255, MColorOp::Copy);
  EXPECT_EQ(Drawn(target), std::vector<std::string>(12, std::string(12, '.')));
  // Extreme rectangles: every write lies in the target, every read in the source (the sanitizers watch).
  MRectT<int> const huge(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  // The width from INT_MIN to INT_MAX is 2³² pixels, which does not fit in an int, so edge
  // differences taken in int would overflow. These calls have no expected picture.
  drawer.StretchBltArc(huge, source, MRectT<int>(0, 0, 5, 5), 0, 7, 255, MColorOp::AlphaBlend);
  drawer.StretchBltArc(huge, source, huge, 0, 7, 255, MColorOp::Copy);
  drawer.StretchBltArc(MRectT<int>(0, 0, 11, 11), source, huge, 0, 7, 255, MColorOp::Copy);
  drawer.StretchBltArc(MRectT<int>(INT_MAX - 1, 0, INT_MAX, 11), source, MRectT<int>(0, 0, 5, 5), 0, 7, 255,
                       MColorOp::Copy);
}

// Against cairo: a nearest-filtered pattern with the same scale (shifted 1/1000 px so that pixman's nearest, which
// steps down on exact whole positions, truncates like ours) painted with SOURCE through the destination rectangle
// and a pie of the limits, clipped without antialiasing. The two differ only at pixels within 0.5 px of a limit ray
// (or at the centre), where a pixel centre on the ray may fall to either side.
TEST(MRasterArcBlit, AgreesWithCairosPieClippedNearestPaint)
{
  MBitmap source(MVector2DT<int>(13, 11));
  std::mt19937 random(3);
  MRasterTest::Randomise(source.GetPixels(), 13 * 11, random);
  // Cairo's ARGB32 stores colours multiplied by alpha. With alpha 255 the stored and the plain
  // values are the same, so the channels can be compared directly.
  for (int i = 0; i < 13 * 11; ++i)
    source.GetPixels()[i].A = 255;
  struct Case
  {
    MRectT<int> dest, from;
    double lo, hi;
  };
  // The second case puts both rays on the vertical through column 15, where whole pixel centres
  // meet the ray. The third is a narrow sector of 0.9 radians that leaves out the centre.
  Case const cases[] = {
    {{2, 3, 34, 29}, {0, 0, 12, 10}, 0.4, 5.1},
    {{0, 0, 30, 30}, {1, 0, 12, 9}, 0.0, 3.14159265358979},
    {{5, 1, 37, 31}, {0, 0, 12, 10}, 2.0, 2.9},
    {{3, 3, 33, 33}, {0, 0, 12, 10}, 4.0, 6.283185307179586},
  };
  constexpr int W = 40, H = 34;
  for (Case const& c : cases)
  {
    MBitmap target(MVector2DT<int>(W, H));
    target.Fill(MColor(9, 8, 7, 255));
    cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 13, 11);
    // The stride counts bytes, so the row offset is added to the byte pointer before the cast to
    // 32-bit pixels.
    auto pixel = [](cairo_surface_t* s, int x, int y) -> std::uint32_t& {
      return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x];
    };
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        pixel(dst, x, y) = 0xFF090807u;
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 13; ++x)
      {
        MColor const p = source.GetPixel(x, y);
        pixel(src, x, y) = 0xFF000000u | std::uint32_t(p.R) << 16 | std::uint32_t(p.G) << 8 | p.B;
      }
    // Cairo must be told that the pixels were written directly, or it may go on using what it knew
    // of the surface before.
    cairo_surface_mark_dirty(dst);
    cairo_surface_mark_dirty(src);
    // The scale divides differences of edges, not pixel counts, so first and last pixels map onto
    // each other: in the first case 12 / 32 = 0.375.
    double const kx = double(c.from.right - c.from.left) / (c.dest.right - c.dest.left);
    double const ky = double(c.from.bottom - c.from.top) / (c.dest.bottom - c.dest.top);
    cairo_matrix_t m;
    // A pattern matrix leads from the destination to the source, and the call made last acts
    // first. In the first case the centre of column 18 is 18.5; less 2.5 it is 16, times 0.375 it
    // is 6, and the shift makes 6.001, which lies in source column 6.
    cairo_matrix_init_translate(&m, c.from.left + 0.001, c.from.top + 0.001);
    cairo_matrix_scale(&m, kx, ky);
    cairo_matrix_translate(&m, -(c.dest.left + 0.5), -(c.dest.top + 0.5));
    double const cx = (c.dest.left + c.dest.right) * 0.5, cy = (c.dest.top + c.dest.bottom) * 0.5;
    cairo_t* cr = cairo_create(dst);
    // Without this, pixels on the edge of the pie would be mixtures of source and background and
    // could match neither side exactly.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(cr, c.dest.left, c.dest.top, c.dest.right - c.dest.left + 1, c.dest.bottom - c.dest.top + 1);
    cairo_clip(cr);
    // Our angle 0 points down and grows clockwise on screen: cairo's angle is ours + π/2.
    cairo_move_to(cr, cx + 0.5, cy + 0.5);
    // The radius of 100 reaches beyond every corner of the destinations, so only the two straight
    // edges of the pie cut anything.
    cairo_arc(cr, cx + 0.5, cy + 0.5, 100, c.lo + Pi / 2, c.hi + Pi / 2);
    cairo_close_path(cr);
    // A second clip intersects with the first, leaving the part of the pie inside the destination.
    cairo_clip(cr);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(src);
    cairo_pattern_set_matrix(p, &m);
    cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, p);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    cairo_destroy(cr);
    cairo_surface_flush(dst);

    MDrawerToMBitmap(target).StretchBltArc(c.dest, source, c.from, c.hi, c.lo, 255, MColorOp::Copy);
    // Takes an offset from the centre. Ahead of the centre it measures the distance across the
    // ray, behind it the distance to the centre, so the opposite half of the line gets no
    // allowance. For limit 0 the ray points along (0, 1): offset (0, 3) is on it, (0, −3) is not.
    auto nearRay = [&](double px, double py, double phi) {
      double const a = phi + Pi / 2, dx = std::cos(a), dy = std::sin(a);
      double const along = px * dx + py * dy;
      return along >= 0 ? std::abs(px * dy - py * dx) < 0.5 : std::hypot(px, py) < 0.5;
    };
    int differing = 0, unexplained = 0, drawn = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
      {
        std::uint32_t const t = pixel(dst, x, y);
        MColor const o = target.GetPixel(x, y);
        MColor const theirs(static_cast<unsigned char>(t >> 16), static_cast<unsigned char>(t >> 8),
                            static_cast<unsigned char>(t), 255);
        drawn += !(o == MColor(9, 8, 7, 255));
        if (o == theirs)
          continue;
        ++differing;
        if (!nearRay(x - cx, y - cy, c.lo) && !nearRay(x - cx, y - cy, c.hi))
        {
          ++unexplained;
          ADD_FAILURE() << "limits " << c.lo << ' ' << c.hi << " pixel " << x << ',' << y;
        }
      }
    // Two blank pictures would agree, so a minimum number of drawn pixels is required.
    EXPECT_GT(drawn, 60) << "limits " << c.lo << ' ' << c.hi;
    EXPECT_EQ(unexplained, 0) << differing << " differing pixels";
    cairo_surface_destroy(src);
    cairo_surface_destroy(dst);
  }
}

// Against a Python model of the pattern and arc blits (single-precision steps through struct.pack('f')): random
// destinations, clips, tiles, source edges and limits, the drawn pixels and the source pixel each takes compared
// exactly, in drawing order.
TEST(MRasterArcBlit, PatternAndArcTracesEqualThePythonModel)
{
  constexpr int W = 40, H = 30;
  std::mt19937 random(1024);
  // Both ends are included: pick(−10, 30) chooses among 41 values.
  auto pick = [&](int lo, int hi) { return lo + int(random() % unsigned(hi - lo + 1)); };
  struct Case
  {
    bool arc;
    int sw, sh;
    MRectT<int> dest, clip, from;
    double limit1, limit2;
  };
  std::vector<Case> cases;
  std::ostringstream input;
  for (int i = 0; i < 300; ++i)
  {
    // Odd cases are arcs and even ones patterns, so the two kinds alternate in the input and in
    // the answers.
    Case c{i % 2 == 1, pick(1, 12), pick(1, 9), {}, {}, {}, 0, 0};
    c.dest = MRectT<int>(pick(-10, 30), pick(-10, 20), 0, 0);
    // A right edge one less than the left makes an empty rectangle; the various moduli spread such
    // cases over both axes and both rectangles.
    c.dest.right = c.dest.left + (i % 17 == 0 ? -1 : pick(0, 35));
    c.dest.bottom = c.dest.top + (i % 19 == 0 ? -1 : pick(0, 25));
    c.clip = MRectT<int>(pick(0, 20), pick(0, 15), 0, 0);
    c.clip.right = std::min(W - 1, c.clip.left + pick(0, 39));
    c.clip.bottom = std::min(H - 1, c.clip.top + pick(0, 29));
    c.from = MRectT<int>(pick(-3, c.sw - 1), pick(-3, c.sh - 1), 0, 0);
    c.from.right = c.from.left + (i % 13 == 0 ? -1 : pick(0, c.sw + 3));
    c.from.bottom = c.from.top + (i % 23 == 0 ? -1 : pick(0, c.sh + 3));
    c.limit1 = pick(0, 700) / 100.0;
    // The remainders 1 and 3 occur only for odd numbers, hence for arcs. They place a limit
    // exactly on straight down or straight right, which random hundredths would never hit.
    c.limit2 = i % 10 == 1 ? 2 * Pi : i % 10 == 3 ? 3 * Pi / 2 : pick(0, 700) / 100.0;
    cases.push_back(c);
    input << (c.arc ? "arc " : "pattern ") << c.sw << ' ' << c.sh << ' ' << c.dest.left << ' ' << c.dest.top << ' '
          << c.dest.right << ' ' << c.dest.bottom << ' ' << c.clip.left << ' ' << c.clip.top << ' ' << c.clip.right
          << ' ' << c.clip.bottom << ' ' << c.from.left << ' ' << c.from.top << ' ' << c.from.right << ' '
          << c.from.bottom;
    char limits[64];
    // Seventeen significant digits carry a double through text unchanged, so the model works with
    // the same limits to the last bit.
    std::snprintf(limits, sizeof limits, " %.17g %.17g\n", c.limit1, c.limit2);
    input << (c.arc ? limits : "\n");
  }
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MPythonOracle oracle("tests/gui/raster/blit_model.py");
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  int drawnCases = 0;
  for (Case const& c : cases)
  {
    std::string line;
    // The model answers with one line per case in input order, and a case that draws nothing still
    // needs its empty line. A missing one stops the test here, before later cases are compared
    // with the wrong answers.
    ASSERT_TRUE(static_cast<bool>(std::getline(lines, line)));
    std::istringstream values(line);
    std::vector<std::array<int, 4>> expected, got;
    std::array<int, 4> p{};
    while (values >> p[0] >> p[1] >> p[2] >> p[3])
      expected.push_back(p);
    // The coded source makes every written pixel name its source pixel.
    MBitmap source = Coded(c.sw, c.sh);
    MBitmap target(MVector2DT<int>(W, H));
    target.Fill(Untouched);
    MDrawerToMBitmap drawer(target);
    drawer.SetClipRect(c.clip);
    if (c.arc)
      drawer.StretchBltArc(c.dest, source, c.from, c.limit1, c.limit2, 255, MColorOp::Copy);
    else
      drawer.PatBltFromRect(c.dest, source, c.from, 255, MColorOp::Copy);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (MColor const q = target.GetPixel(x, y); !(q == Untouched))
          got.push_back({x, y, q.R, q.G});
    // The target is read row by row and cannot tell when a pixel was written, so the model's list
    // is put in the same order. A pixel listed twice by the model would still fail, since the
    // target yields it once.
    std::sort(expected.begin(), expected.end(), [](auto const& a, auto const& b) {
      return a[1] != b[1] ? a[1] < b[1] : a[0] < b[0];
    });
    drawnCases += !expected.empty();
    EXPECT_EQ(got, expected) << (c.arc ? "arc" : "pattern") << " dest " << c.dest.left << ',' << c.dest.top << ','
                             << c.dest.right << ',' << c.dest.bottom << " from " << c.from.left << ',' << c.from.top
                             << ',' << c.from.right << ',' << c.from.bottom;
  }
  EXPECT_GT(drawnCases, 60) << "cases that draw something";
}
