// Filled discs: the worked rows and coverages, the coverage trace against a single-precision model in Python (also
// clipped), clipping that only removes pixels, all 26 operations applied to the trace, the drawer entry's limits,
// bounded work on huge radii, no allocation, and the disc against cairo's filled arc.

#include "gui/raster/MRasterDisc.h"

#include "MRasterTestOps.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"
#include "support/MTestRequirements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cairo.h>
#include <climits>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include <xmmintrin.h>

namespace
{
  using MRasterTest::Touch;

  using MRasterTest::Filled;

  // Runs the real FillCircle on a w × h surface with a recording operation in place of a colour
  // rule, so the result lists each visited pixel with its coverage in the order of the visits.
  // Callers compare these vectors with ==, which makes the visiting order part of what is checked,
  // not just the set of pixels.
  std::vector<Touch> Trace(int w, int h, MRectT<int> clip, MVector2DT<int> centre, int radius)
  {
    return MRasterTest::Trace(w, h, clip, [&](MRasterSurface const& surface, auto const& op)
                              { MRaster::FillCircle(surface, centre, radius, op); });
  }


  /// Alpha written by Copy at colour alpha 255 over a background of alpha 77 (untouched pixels read -1).
  std::vector<std::vector<int>> CopyAlphas(int w, int h, MVector2DT<int> centre, int radius,
                                           MRectT<int> const* clip = nullptr)
  {
    // The background's red is 9 and the colour's is 200, so red alone tells a written pixel from
    // an untouched one, whatever alpha Copy left there. At colour alpha 255 the alpha read back is
    // the coverage itself.
    MBitmap b = Filled(w, h, MColor(9, 9, 9, 77));
    MDrawerToMBitmap drawer(b);
    if (clip)
      drawer.SetClipRect(*clip);
    drawer.FillCircle(centre, radius, MColor(200, 100, 50, 255), MColorOp::Copy);
    std::vector<std::vector<int>> a(std::size_t(h), std::vector<int>(std::size_t(w), -1));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (b.GetPixel(x, y).R == 200)
          a[y][x] = b.GetPixel(x, y).A;
    return a;
  }

  bool Same(MBitmap const& a, MBitmap const& b)
  {
    for (int y = 0; y < a.GetSize().y; ++y)
      for (int x = 0; x < a.GetSize().x; ++x)
        if (!(a.GetPixel(x, y) == b.GetPixel(x, y)))
          return false;
    return a.GetSize().x == b.GetSize().x && a.GetSize().y == b.GetSize().y;
  }

  // Flattens a trace to text for failure messages, e.g. "(5,8,157)" for x 5, y 8, coverage 157.
  std::string Describe(std::vector<Touch> const& t)
  {
    std::ostringstream s;
    for (Touch const& p : t)
      s << "(" << p.x << "," << p.y << "," << p.coverage << ")";
    return s.str();
  }
} // namespace

TEST(MRasterDisc, WorkedRowsAndCoverages)
{
  // Row half-widths, top to bottom, for r = 1 … 5.
  std::vector<std::vector<int>> const widths = {
      {1, 1, 1}, {1, 2, 2, 2, 1}, {2, 3, 3, 3, 3, 3, 2}, {2, 3, 4, 4, 4, 4, 4, 3, 2}, {2, 4, 4, 5, 5, 5, 5, 5, 4, 4, 2}};
  for (int r = 1; r <= 5; ++r)
  {
    // The 13 × 13 bitmap leaves one free column and row around the largest disc: at r 5 about
    // centre 6 the widest row spans columns 1 to 11.
    std::vector<std::vector<int>> const a = CopyAlphas(13, 13, {6, 6}, r);
    std::vector<int> got;
    for (int y = 0; y < 13; ++y)
    {
      int const n = int(std::count_if(a[y].begin(), a[y].end(), [](int v) { return v >= 0; }));
      // Rows the disc doesn't reach are skipped, so the list starts at the disc's top row. A row
      // with 3 written pixels gives (3 - 1) / 2 = 1.
      if (n)
        got.push_back((n - 1) / 2);
      if (n)
      {
        // Looks at the pixel just left of where a centred run begins. For half-width 5 that is
        // column 6 - 5 - 1 = 0, still inside the bitmap.
        EXPECT_EQ(a[y][6 - (n - 1) / 2 - 1], -1) << "contiguous and centred, r " << r;
      }
    }
    EXPECT_EQ(got, widths[std::size_t(r - 1)]) << "r " << r;
  }
  // The corners are √2 from the centre, and the expected 149 agrees with 255 × (r + 1 - √2) =
  // 149.4.
  std::vector<std::vector<int>> const one = CopyAlphas(5, 5, {2, 2}, 1);
  std::vector<std::vector<int>> const block = {
      {-1, -1, -1, -1, -1}, {-1, 149, 255, 149, -1}, {-1, 255, 255, 255, -1}, {-1, 149, 255, 149, -1}, {-1, -1, -1, -1, -1}};
  EXPECT_EQ(one, block);
  // Row 1 is two above the centre, and columns 2 to 4 are its whole run. Its ends lie √5 = 2.236
  // away: 255 × (3 - 2.236) = 194.8, which rounds to 195.
  std::vector<std::vector<int>> const two = CopyAlphas(7, 7, {3, 3}, 2);
  EXPECT_EQ(std::vector<int>(two[1].begin() + 2, two[1].begin() + 5), (std::vector<int>{195, 255, 195}));
  // Row 1 is three above the centre. One column aside the distance is √10, giving 255 × (4 -
  // 3.162) = 213.6, hence 214; two aside it is √13, giving 100.6, hence 101.
  std::vector<std::vector<int>> const three = CopyAlphas(9, 9, {4, 4}, 3);
  EXPECT_EQ(std::vector<int>(three[1].begin() + 2, three[1].begin() + 7), (std::vector<int>{101, 214, 255, 214, 101}));
  EXPECT_EQ(three[7], three[1]);
  // Rows ± 2 at columns ± 3 mirror the offsets (± 2, ± 3) checked above across the diagonal, so
  // they must carry the same 101. The next loop does the same for 214.
  for (int y : {2, 6})
  {
    EXPECT_EQ(three[y][1], 101);
    EXPECT_EQ(three[y][7], 101);
    EXPECT_EQ(three[y][4], 255);
  }
  for (int y : {3, 5})
  {
    EXPECT_EQ(three[y][1], 214);
    EXPECT_EQ(three[y][7], 214);
  }
  EXPECT_EQ(three[4][1], 255);
}

TEST(MRasterDisc, TheEntryAndItsLimits)
{
  MBitmap const clean = Filled(12, 12, MColor(9, 9, 9, 77));
  // A radius of zero or less must draw nothing. INT_MIN is included because it has no positive
  // counterpart in an int, so code that negates or squares it would overflow.
  for (int r : {0, -1, INT_MIN})
  {
    MBitmap b(clean);
    MDrawerToMBitmap(b).FillCircle({5, 5}, r, MColor(200, 100, 50, 255), MColorOp::Copy);
    EXPECT_TRUE(Same(b, clean)) << "r " << r;
  }
  // These values lie just outside the 26 operations; the entry must ignore them and leave the
  // bitmap as it was.
  for (int op : {0, 27})
  {
    MBitmap b(clean);
    MDrawerToMBitmap(b).FillCircle({5, 5}, 3, MColor(200, 100, 50, 255), MColorOp::Enum(op));
    EXPECT_TRUE(Same(b, clean)) << "op " << op;
  }
  // Operation alpha 0: AlphaBlend changes nothing, Copy writes (R, G, B, 0); AlphaBlend at 255 keeps the alpha.
  {
    MBitmap b(clean);
    // As this call must leave the bitmap unchanged, the same bitmap can serve for the Copy that
    // follows.
    MDrawerToMBitmap(b).FillCircle({5, 5}, 3, MColor(200, 100, 50, 0), MColorOp::AlphaBlend);
    EXPECT_TRUE(Same(b, clean));
    MDrawerToMBitmap(b).FillCircle({5, 5}, 3, MColor(200, 100, 50, 0), MColorOp::Copy);
    EXPECT_EQ(b.GetPixel(5, 5), MColor(200, 100, 50, 0));
    // The offset here is (-3, -2), where the coverage is 101. The colour channels are still
    // replaced in full; coverage scales just the alpha, and 0 stays 0.
    EXPECT_EQ(b.GetPixel(2, 3), MColor(200, 100, 50, 0)) << "an edge pixel";
    EXPECT_EQ(b.GetPixel(1, 1), MColor(9, 9, 9, 77));
    MBitmap c(clean);
    MDrawerToMBitmap(c).FillCircle({5, 5}, 3, MColor(200, 100, 50, 255), MColorOp::AlphaBlend);
    EXPECT_EQ(c.GetPixel(5, 5), MColor(200, 100, 50, 77));
    EXPECT_EQ(c.GetPixel(8, 5), MColor(200, 100, 50, 77)) << "row 0's end is at 255";
  }
  // A palettised target is refused by the template: a surface without pixels.
  std::vector<Touch> log;
  MRasterTest::RecordingOp recorder;
  recorder.Log = &log;
  // The clip is valid and would hold the whole disc, columns and rows 2 to 8, so the null pixel
  // pointer is the one thing that can keep the log empty.
  MRaster::FillCircle(MRasterSurface{nullptr, 10, 10, 10, {0, 0, 9, 9}}, {5, 5}, 3, recorder);
  EXPECT_TRUE(log.empty());
}

TEST(MRasterDisc, ClipEdges)
{
  // Touching the clip only at cx - r = right: the leftmost column, the ends of rows -2 … 2 (half-width 5).
  std::vector<Touch> const left = Trace(20, 20, {0, 0, 5, 19}, {10, 10}, 5);
  EXPECT_EQ(left, (std::vector<Touch>{{5, 8, 157}, {5, 9, 230}, {5, 10, 255}, {5, 11, 230}, {5, 12, 157}}))
      << Describe(left);
  EXPECT_TRUE(Trace(20, 20, {0, 0, 4, 19}, {10, 10}, 5).empty());
  // Both inverted clips lie across the disc, so swapping their edges instead of treating them as
  // empty would produce pixels.
  EXPECT_TRUE(Trace(20, 20, {0, 12, 19, 8}, {10, 10}, 5).empty()) << "top > bottom";
  EXPECT_TRUE(Trace(20, 20, {12, 0, 8, 19}, {10, 10}, 5).empty()) << "left > right";
  // A one-column clip through the centre: one pixel per row, all 255 for r 2.
  std::vector<Touch> const column = Trace(20, 20, {10, 0, 10, 19}, {10, 10}, 2);
  EXPECT_EQ(column, (std::vector<Touch>{{10, 8, 255}, {10, 9, 255}, {10, 10, 255}, {10, 11, 255}, {10, 12, 255}}));
  // r 20 with the clip top at y - 19: 255 at x ± 7 and 98 at x ± 8 of that row, as unclipped.
  MRectT<int> const clip(0, 11, 59, 59);
  std::vector<std::vector<int>> const clipped = CopyAlphas(60, 60, {30, 30}, 20, &clip);
  std::vector<std::vector<int>> const whole = CopyAlphas(60, 60, {30, 30}, 20);
  for (int x : {23, 37})
  {
    EXPECT_EQ(clipped[11][x], 255);
    EXPECT_EQ(whole[11][x], 255);
  }
  for (int x : {22, 38})
  {
    EXPECT_EQ(clipped[11][x], 98);
    EXPECT_EQ(whole[11][x], 98);
  }
  // Row 10 is the disc's topmost row, one above the clip, and must stay untouched.
  EXPECT_EQ(clipped[10], std::vector<int>(60, -1));
}

TEST(MRasterDisc, ClippingOnlyRemovesPixels)
{
  // The fixed seed repeats the same rounds in each run, so a failure can be reproduced.
  std::mt19937 random(1320);
  for (int round = 0; round < 3000; ++round)
  {
    // The cast comes before the subtraction because the generator returns unsigned values, which
    // would wrap below zero. Centres run from -10 to 49 and -10 to 39, partly off the 48 × 40
    // surface.
    MVector2DT<int> const c(int(random() % 60) - 10, int(random() % 50) - 10);
    int const r = 1 + int(random() % 30);
    // The four edges are drawn independently, so many clips have left > right or top > bottom. No
    // pixel passes the filter below for those, and FillCircle must then visit none either.
    MRectT<int> const clip(int(random() % 48), int(random() % 40), int(random() % 48), int(random() % 40));
    std::vector<Touch> const whole = Trace(48, 40, {0, 0, 47, 39}, c, r);
    std::vector<Touch> expected;
    // The filter keeps the order of the unclipped trace, so a clipped fill must also visit its
    // surviving pixels in that order and with the same coverage.
    for (Touch const& p : whole)
      if (p.x >= clip.left && p.x <= clip.right && p.y >= clip.top && p.y <= clip.bottom)
        expected.push_back(p);
    ASSERT_EQ(Trace(48, 40, clip, c, r), expected) << c.x << "," << c.y << " r " << r;
  }
}

TEST(MRasterDisc, CoverageTracesAgreeWithTheSinglePrecisionModel)
{
  struct Case
  {
    MVector2DT<int> centre;
    int radius;
    MRectT<int> clip;
  };
  std::vector<Case> cases;
  // For each radius: a whole disc where it fits, then one whose clip begins a column right of the
  // centre, then one near the bottom-left corner. That last one crosses the bottom edge from r 3
  // (45 + 3 = 48) and the left edge from r 4.
  for (int r = 1; r <= 12; ++r)
  {
    cases.push_back({{32, 24}, r, {0, 0, 63, 47}});
    cases.push_back({{32, 24}, r, {33, 20, 63, 47}});
    cases.push_back({{3, 45}, r, {0, 0, 63, 47}});
  }
  // Radii 40, 93, 146 and 199. The farthest pixel, (0, 0), is √(32² + 24²) = 40 from the centre,
  // so these discs reach over the whole surface.
  for (int r = 40; r <= 199; r += 53)
    cases.push_back({{32, 24}, r, {0, 0, 63, 47}});
  std::mt19937 random(132);
  // Radii run from -2 to 37, so the model and FillCircle must also agree on discs that draw
  // nothing. Right and bottom are built from left and top, so these clips are never inverted.
  for (int round = 0; round < 80; ++round)
  {
    int const cl = int(random() % 40), ct = int(random() % 30);
    cases.push_back({{int(random() % 90) - 13, int(random() % 70) - 11},
                     int(random() % 40) - 2,
                     {cl, ct, std::min(63, cl + int(random() % 64)), std::min(47, ct + int(random() % 48))}});
  }
  std::ostringstream input;
  // One line of seven integers per case. The answers are read back in the same order, one line
  // each, so both loops must walk the cases alike.
  for (Case const& c : cases)
    input << c.centre.x << ' ' << c.centre.y << ' ' << c.radius << ' ' << c.clip.left << ' ' << c.clip.top << ' '
          << c.clip.right << ' ' << c.clip.bottom << '\n';
  if (!MPythonOracle::IsConfigured())
    VH_SKIP_OR_FAIL("Python oracle not configured");
  MPythonOracle oracle("tests/gui/raster/disc_model.py");
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  for (Case const& c : cases)
  {
    std::string line;
    // A blank line is a valid answer, meaning no pixels; a missing one fails here, so truncated
    // output can't pass as an empty trace.
    ASSERT_TRUE(static_cast<bool>(std::getline(lines, line)));
    std::istringstream values(line);
    std::vector<Touch> expected;
    Touch p{};
    // The line is a flat run of x, y, coverage triples, and reading stops when no full triple is
    // left.
    while (values >> p.x >> p.y >> p.coverage)
      expected.push_back(p);
    std::vector<Touch> const got = Trace(64, 48, c.clip, c.centre, c.radius);
    EXPECT_EQ(got, expected) << c.centre.x << "," << c.centre.y << " r " << c.radius << "\n ours   " << Describe(got)
                             << "\n model  " << Describe(expected);
  }
}

// Every operation applies its rule once to each pixel of the recorded trace, at the trace's coverage, on random
// targets (alpha 0 and 255 among them) at operation alphas 0, 1, 128 and 255, through a random clip.
TEST(MRasterDisc, AllOperationsApplyTheirRuleToTheTrace)
{
  std::mt19937 random(2602);
  // The lambda runs once per operation type; the prototype just carries the type, and its Value
  // selects the same operation at the drawer. A failing ASSERT returns from this call of the
  // lambda alone.
  MRasterTest::ForEachOperation(
      [&](auto prototype)
      {
        using Op = decltype(prototype);
        for (unsigned char alpha : {0, 1, 128, 255})
          for (int round = 0; round < 6; ++round)
          {
            int const w = 8 + int(random() % 40), h = 6 + int(random() % 30);
            MBitmap ours(MVector2DT<int>(w, h));
            MRasterTest::Randomise(ours.GetPixels(), w * h, random);
            // Makes every fifth pixel opaque, since random bytes would seldom give alpha 255.
            for (int i = 0; i < w * h; i += 5)
              ours.GetPixels()[i].A = 255;
            // Copied before anything is drawn, so both bitmaps start from identical random pixels.
            MBitmap reference(ours);
            // The clip may reach two pixels past the left, top and bottom edges, and on the
            // narrowest bitmaps left can exceed right.
            MRectT<int> const clip(int(random() % 8) - 2, int(random() % 6) - 2, w - 1 - int(random() % 8), h + 2);
            MVector2DT<int> const c(int(random() % (w + 8)) - 4, int(random() % (h + 8)) - 4);
            int const radius = 1 + int(random() % 20);
            MColor color = MColor::FromWord(random());
            // Set after the random word, which would otherwise decide the alpha under test.
            color.A = alpha;
            MDrawerToMBitmap drawer(ours);
            drawer.SetClipRect(clip);
            drawer.FillCircle(c, radius, color, Op::Value);
            reference.SetClipRect(clip);
            // The trace uses the rectangle the bitmap reports, not the raw one, because the raw
            // one can lie partly outside the pixels that are indexed below.
            std::vector<Touch> const t = Trace(w, h, reference.GetClipRect(), c, radius);
            std::set<std::pair<int, int>> seen;
            Op const op(color);
            for (Touch const& p : t)
            {
              // A pixel visited twice would be blended twice. Replaying the trace would repeat
              // that mistake on the reference and hide it, so duplicates are rejected here.
              ASSERT_TRUE(seen.insert({p.x, p.y}).second) << "twice: " << p.x << "," << p.y;
              op.ProcessShapePixel(reference.GetPixels()[p.y * w + p.x], static_cast<unsigned char>(p.coverage));
            }
            // Compares the whole bitmap, so a pixel written outside the trace fails as well as a
            // wrong blend inside it.
            for (int y = 0; y < h; ++y)
              for (int x = 0; x < w; ++x)
                ASSERT_EQ(ours.GetPixel(x, y), reference.GetPixel(x, y))
                    << MColorOp::Names[Op::Value] << " alpha " << int(alpha) << " at " << x << "," << y;
          }
      });
}

TEST(MRasterDisc, HugeRadiiAndCentresCostTheirVisiblePart)
{
  // Radius up to the int range, centres at its ends: defined, and only the pixels inside the clip are visited.
  std::vector<Touch> const huge = Trace(32, 16, {0, 0, 31, 15}, {16, 8}, INT_MAX);
  EXPECT_EQ(huge.size(), 32u * 16u);
  for (Touch const& p : huge)
  {
    ASSERT_EQ(p.coverage, 255);
  }
  // The disc's bounding box starts at INT_MAX - (INT_MAX - 5) = 5 and so overlaps the view, but
  // the view lies near the box's corner, about √2 radii from the centre. A test of the box alone
  // would not be enough.
  EXPECT_TRUE(Trace(32, 16, {0, 0, 31, 15}, {INT_MAX, INT_MAX}, INT_MAX - 5).empty());
  // Here INT_MIN + INT_MAX = -1, so the disc ends one pixel short of the view.
  EXPECT_TRUE(Trace(32, 16, {0, 0, 31, 15}, {INT_MIN, INT_MIN}, INT_MAX).empty());
  // The right end is at INT_MIN + 1000 + INT_MAX = 999, well past column 31, and the edge is
  // practically straight over 16 rows, so the whole view is covered.
  EXPECT_EQ(Trace(32, 16, {0, 0, 31, 15}, {INT_MIN + 1000, 8}, INT_MAX).size(), 32u * 16u);
  // A disc whose edge crosses the view: its right end in the clip, the rest outside.
  std::vector<Touch> const edge = Trace(32, 16, {0, 0, 31, 15}, {-1000000 + 10, 8}, 1000000);
  EXPECT_FALSE(edge.empty());
  for (Touch const& p : edge)
  {
    ASSERT_LE(p.x, 11);
  }
}

TEST(MRasterDisc, DiscsAndPolyLinesAllocateNothing)
{
  // Without a working counter the final count of 0 would prove nothing.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MBitmap b = Filled(64, 64, MColor(1, 2, 3, 4));
  MDrawerToMBitmap drawer(b);
  MPolygonT<MVector2DT<int>> points;
  MPolygonT<MVector2DT<double>> pointsF;
  for (int i = 0; i < 100; ++i)
  {
    points.Add({i % 64, (i * 7) % 64});
    pointsF.Add({i * 0.6, 30 + 20 * std::sin(i * 0.3)});
  }
  // Created after the bitmap, the drawer and both polygons are set up, so that their own
  // allocations stay out of the count.
  MAllocationCounter counter;
  drawer.FillCircle({32, 32}, 20, MColor(200, 100, 50, 128), MColorOp::AlphaBlend);
  // Radius 300 covers the whole 64 × 64 bitmap, whose farthest pixel is about 45 from the centre.
  drawer.FillCircle({32, 32}, 300, MColor(200, 100, 50, 128), MColorOp::Copy);
  drawer.FillCircle({32, 32}, 7, MColor(200, 100, 50, 128), MColorOp::Overlay);
  drawer.PolyLine(points, MLineParams{MColor(200, 100, 50, 128), 1, MColorOp::AlphaBlend}, {1, 1});
  drawer.PolyLineF(pointsF, MLineParams{MColor(200, 100, 50, 128), 1, MColorOp::Add}, {0, 0});
  EXPECT_EQ(counter.GetCount(), 0);
}

// Cairo's arc of radius r + 0.5 about the pixel centre, filled with default antialiasing on an A8 surface, against
// Copy's alpha: summed coverage within 1.5 % for r ≥ 3, each pixel within 112 (end pixels the half-width leaves
// out), every pixel whose 3 × 3 neighbourhood cairo fills is 255 and every one whose neighbourhood it leaves empty
// is untouched.
TEST(MRasterDisc, AgreesWithCairo)
{
  double lowest = 1, highest = 0;
  int worstPixel = 0;
  for (int r = 1; r <= 60; ++r)
  {
    // Leaves four empty pixels on each side: the disc spans columns 4 to 2r + 4 of 0 to 2r + 8.
    int const size = 2 * r + 9, c = r + 4;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, size, size);
    cairo_t* cr = cairo_create(surface);
    // Cairo's coordinates run along pixel edges, so the centre of pixel c is c + 0.5. The extra
    // half in the radius puts the rim at c + r + 1, the outer edge of the last column.
    cairo_arc(cr, c + 0.5, c + 0.5, r + 0.5, 0, 2 * 3.14159265358979323846);
    cairo_fill(cr);
    cairo_destroy(cr);
    // Cairo requires a flush before its pixel memory is read directly.
    cairo_surface_flush(surface);
    unsigned char const* data = cairo_image_surface_get_data(surface);
    // Rows may be padded, so they must be stepped by the stride, not by the width.
    int const stride = cairo_image_surface_get_stride(surface);
    // Reads as empty outside the surface, so the 3 × 3 neighbourhoods of border pixels need no
    // special case.
    auto theirs = [&](int x, int y)
    { return x < 0 || y < 0 || x >= size || y >= size ? 0 : int(data[y * stride + x]); };
    std::vector<std::vector<int>> const ours = CopyAlphas(size, size, {c, c}, r);
    double ourTotal = 0, theirTotal = 0;
    int worst = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
      {
        // Pixels near the rim, with neither a full nor an empty neighbourhood, are held just to
        // the per-pixel bound and the summed coverage, as the two ways of antialiasing differ
        // there.
        bool full = true, empty = true;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
          {
            full = full && theirs(x + dx, y + dy) == 255;
            empty = empty && theirs(x + dx, y + dy) == 0;
          }
        int const o = ours[std::size_t(y)][std::size_t(x)];
        if (full)
        {
          EXPECT_EQ(o, 255) << "r " << r << " at " << x << "," << y;
        }
        if (empty)
        {
          EXPECT_EQ(o, -1) << "r " << r << " at " << x << "," << y;
        }
        // An untouched pixel is marked -1 and must count as coverage 0, here and in the difference
        // below.
        ourTotal += std::max(o, 0);
        theirTotal += theirs(x, y);
        worst = std::max(worst, std::abs(std::max(o, 0) - theirs(x, y)));
      }
    cairo_surface_destroy(surface);
    double const ratio = ourTotal / theirTotal;
    // The smallest discs are mostly rim. At r 1 our sum is 5 × 255 + 4 × 149 = 1871, against an
    // ideal π × 1.5² × 255 = 1802, a ratio of 1.04 that the 1.5 % bound would reject.
    if (r >= 3)
    {
      EXPECT_NEAR(ratio, 1.0, 0.015) << "r " << r;
      lowest = std::min(lowest, ratio);
      highest = std::max(highest, ratio);
    }
    EXPECT_LE(worst, 112) << "r " << r;
    worstPixel = std::max(worstPixel, worst);
  }
  std::printf("disc against cairo, r 3..60: coverage ratio %.4f .. %.4f, worst pixel %d\n", lowest, highest,
              worstPixel);
}

// The golden scene (tests/gui/raster/golden/discs.png, written only by disc_golden.py from the single-precision model
// and reviewed by eye): radii 1 to 12 whole and each under its own clip, Copy of an opaque colour, so the alpha is
// the coverage; compared exactly, with flush-to-zero and denormals-are-zero off and on.
TEST(MRasterDisc, GoldenSceneMatchesItsPNG)
{
  char const* root = std::getenv("VH_SOURCE_DIR");
  ASSERT_TRUE(root && *root) << "VH_SOURCE_DIR is not set";
  std::string const folder = std::string(root) + "/tests/gui/raster/golden/";
  MBitmap golden;
  golden.LoadPNG(MStringT<60>((folder + "discs.png").c_str()));
  // The comparison at the end indexes 200 × 56 pixels of this image, so its size must be settled
  // first.
  ASSERT_EQ(golden.GetSize(), MVector2DT<int>(200, 56));
  struct Disc
  {
    MVector2DT<int> centre;
    int radius;
    MRectT<int> clip;
  };
  std::vector<Disc> discs;
  std::ifstream manifest(folder + "discs.txt");
  ASSERT_TRUE(manifest.good());
  std::string line;
  while (std::getline(manifest, line))
  {
    // Blank lines and lines starting with # carry no disc.
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream words(line);
    Disc d;
    words >> d.centre.x >> d.centre.y >> d.radius >> d.clip.left >> d.clip.top >> d.clip.right >> d.clip.bottom;
    ASSERT_FALSE(words.fail()) << line;
    discs.push_back(d);
  }
  // Twelve radii, each whole and clipped. The count keeps a shortened manifest from passing with
  // fewer discs.
  ASSERT_EQ(discs.size(), 24u);
  unsigned const saved = _mm_getcsr();
  // Bit 15 (0x8000) of the SSE control register is flush-to-zero and bit 6 (0x0040) is
  // denormals-are-zero; the other bits keep their saved values.
  for (unsigned csr : {saved & ~0x8040u, saved | 0x8040u})
  {
    MBitmap target(MVector2DT<int>(200, 56));
    target.Fill(MColor(40, 44, 52, 255));
    MDrawerToMBitmap drawer(target);
    // The changed mode covers the drawing alone and is restored before the comparison, so it can't
    // leak into the test framework or later tests.
    _mm_setcsr(csr);
    for (Disc const& d : discs)
    {
      // The clip stays with the drawer, so it is set anew for each disc.
      drawer.SetClipRect(d.clip);
      drawer.FillCircle(d.centre, d.radius, MColor(250, 200, 40, 255), MColorOp::Copy);
    }
    _mm_setcsr(saved);
    int differing = 0;
    // Counting the differences gives one failure with a total in place of up to 11200 messages.
    for (int i = 0; i < 200 * 56; ++i)
      differing += !(target.GetPixels()[i] == golden.GetPixels()[i]);
    EXPECT_EQ(differing, 0) << (csr & 0x8040u ? "FTZ/DAZ" : "");
  }
}
