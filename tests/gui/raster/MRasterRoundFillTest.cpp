// Filled rounded rectangles: the drawer entry's limits, the coverage trace against a single-precision model in
// Python, each pixel processed once, clipping that only removes pixels, all 26 operations applied to the trace,
// bounded work on huge shapes, and the antialiased corners against cairo's filled arcs.

#include "gui/raster/MRasterRoundFill.h"

#include "MRasterTestOps.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cairo.h>
#include <climits>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
  using MRasterTest::Touch;

  /// The template's pixels in order, on a surface of `w` × `h` with `clip`.
  using MRasterTest::Filled;

  std::vector<Touch> Trace(int w, int h, MRectT<int> clip, MRectT<int> rect, int radius)
  {
    return MRasterTest::Trace(w, h, clip, [&](MRasterSurface const& surface, auto const& op)
                              { MRaster::FillRoundRectangle(surface, rect, radius, op); });
  }


  /// Alpha written by Copy at colour alpha 255 over a background of alpha 77 (untouched pixels read -1).
  std::vector<std::vector<int>> CopyAlphas(int w, int h, MRectT<int> rect, int radius)
  {
    MBitmap b = Filled(w, h, MColor(9, 9, 9, 77));
    MDrawerToMBitmap(b).FillRoundRectangle(rect, radius, MColor(200, 100, 50, 255), MColorOp::Copy);
    std::vector<std::vector<int>> a(std::size_t(h), std::vector<int>(std::size_t(w), -1));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
      {
        MColor const p = b.GetPixel(x, y);
        if (p.R == 200)
          a[y][x] = p.A;
      }
    return a;
  }

  std::string Describe(std::vector<Touch> const& t)
  {
    std::ostringstream s;
    for (Touch const& p : t)
      s << "(" << p.x << "," << p.y << "," << p.coverage << ")";
    return s.str();
  }
} // namespace

TEST(MRasterRoundFill, TheWorkedExampleExactly)
{
  // Rows 1 … 10 by columns 1 … 12; -1: untouched.
  std::vector<std::vector<int>> expected(12, std::vector<int>(14, -1));
  int const end[] = {135, 224, 255, 255, 255, 255, 224, 135};
  int const edge[] = {0, 135, 224, 255, 255}; // rows 2 … 6 at columns 1 and 12
  for (int k = 0; k < 8; ++k)
    expected[1][3 + k] = expected[10][3 + k] = end[k];
  for (int row = 2; row <= 9; ++row)
  {
    int const e = edge[std::min(row, 11 - row) - 2];
    expected[row][1] = expected[row][12] = e;
    for (int x = 2; x <= 11; ++x)
      expected[row][x] = 255;
  }
  int written = 0;
  for (auto const& row : expected)
    written += int(std::count_if(row.begin(), row.end(), [](int v) { return v >= 0; }));
  EXPECT_EQ(written, 112);
  EXPECT_EQ(CopyAlphas(14, 12, {1, 1, 12, 10}, 4), expected);
  EXPECT_EQ(CopyAlphas(14, 12, {1, 1, 12, 10}, 100), expected) << "the radius is limited to (10 - 1) / 2";
  EXPECT_EQ(CopyAlphas(14, 12, {12, 10, 1, 1}, 4), expected) << "corners in any order";
  EXPECT_EQ(CopyAlphas(14, 12, {12, 1, 1, 10}, 4), expected);

  // Colour alpha 0: AlphaBlend changes nothing, Copy writes the colour with alpha 0 over the whole shape.
  MBitmap b = Filled(14, 12, MColor(9, 9, 9, 77));
  MDrawerToMBitmap drawer(b);
  drawer.FillRoundRectangle({1, 1, 12, 10}, 4, MColor(200, 100, 50, 0), MColorOp::AlphaBlend);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 14; ++x)
      ASSERT_EQ(b.GetPixel(x, y), MColor(9, 9, 9, 77)) << x << "," << y;
  drawer.FillRoundRectangle({1, 1, 12, 10}, 4, MColor(200, 100, 50, 0), MColorOp::Copy);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 14; ++x)
      ASSERT_EQ(b.GetPixel(x, y), expected[y][x] >= 0 ? MColor(200, 100, 50, 0) : MColor(9, 9, 9, 77)) << x << "," << y;
}

TEST(MRasterRoundFill, SmallShapes)
{
  std::vector<std::vector<int>> const three = {{149, 255, 149}, {255, 255, 255}, {149, 255, 149}};
  std::vector<int> const outer = {44, 195, 255, 255, 195, 44}, second = {195, 255, 255, 255, 255, 195};
  std::vector<int> const full(6, 255);
  std::vector<std::vector<int>> const six = {outer, second, full, full, second, outer};
  for (int radius : {1, 2, 50})
    EXPECT_EQ(CopyAlphas(3, 3, {0, 0, 2, 2}, radius), three) << "radius " << radius;
  for (int radius : {2, 3, 1000})
    EXPECT_EQ(CopyAlphas(6, 6, {0, 0, 5, 5}, radius), six) << "radius " << radius;

  // Radius 0 or negative, a single pixel, shapes one or two pixels thin: every pixel once at 255, row by row.
  struct Case
  {
    MRectT<int> rect;
    int radius;
  };
  Case const plain[] = {{{0, 0, 6, 4}, 0}, {{0, 0, 6, 4}, -1}, {{0, 0, 6, 4}, INT_MIN},
                        {{3, 2, 3, 2}, 5}, {{0, 2, 6, 2}, 5},  {{2, 0, 2, 4}, 5},
                        {{0, 1, 6, 2}, 5}, {{1, 0, 2, 4}, 9},  {{0, 0, 1, 1}, 1}};
  for (Case const& c : plain)
  {
    std::vector<Touch> const t = Trace(8, 6, {0, 0, 7, 5}, c.rect, c.radius);
    std::set<std::pair<int, int>> seen;
    for (Touch const& p : t)
    {
      EXPECT_EQ(p.coverage, 255);
      EXPECT_TRUE(seen.insert({p.x, p.y}).second) << "twice: " << p.x << "," << p.y;
      EXPECT_TRUE(p.x >= c.rect.left && p.x <= c.rect.right && p.y >= c.rect.top && p.y <= c.rect.bottom);
    }
    EXPECT_EQ(int(t.size()), (c.rect.right - c.rect.left + 1) * (c.rect.bottom - c.rect.top + 1)) << Describe(t);
    // Through the entry too: a negative radius is the plain rectangle.
    std::vector<std::vector<int>> a = CopyAlphas(8, 6, c.rect, c.radius);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x)
      {
        bool const in = x >= c.rect.left && x <= c.rect.right && y >= c.rect.top && y <= c.rect.bottom;
        EXPECT_EQ(a[y][x], in ? 255 : -1);
      }
  }

  // Width 2g + 1: no upper or lower band, and the right inner run of each corner row starts at the centre column.
  std::vector<Touch> const t = Trace(9, 12, {0, 0, 8, 11}, {0, 0, 8, 11}, 4);
  auto const first = std::find_if(t.begin(), t.end(), [](Touch const& p) { return p.y != 4 && p.y != 5 && p.y != 6; });
  ASSERT_NE(first, t.end());
  EXPECT_EQ(first->y, 0) << "the walk starts with the first row, not a band: " << Describe(t);
  std::vector<Touch> row1;
  std::copy_if(t.begin(), t.end(), std::back_inserter(row1), [](Touch const& p) { return p.y == 1; });
  // h(-3) = trunc(sqrtf(16 - 6.25) + 0.99) = 4; the edge's distance 5 gives coverage 0.
  std::vector<Touch> const expectRow1 = {{0, 1, 0},   {1, 1, 255}, {2, 1, 255}, {3, 1, 255}, {4, 1, 255},
                                         {5, 1, 255}, {6, 1, 255}, {7, 1, 255}, {8, 1, 0}};
  EXPECT_EQ(row1, expectRow1) << "left edge, left run 1 … 3, right run from the centre column 4 … 7, right edge";
}

TEST(MRasterRoundFill, TheEntryLimitEqualsTheTemplatesOwn)
{
  using namespace MRaster::RoundFillDetail;
  for (int g = 1; g <= 300; ++g)
  {
    EXPECT_EQ(HalfWidth(g, 0), g);
    EXPECT_EQ(HalfWidth(g, 1), g);
    EXPECT_EQ(HalfWidth(g, -1), g);
    EXPECT_EQ(Coverage(g, 0, g), 255);
    EXPECT_EQ(Coverage(g, 0, -g), 255);
    EXPECT_GE(HalfWidth(g, g), 1);
  }
  // A surface without 32-bit pixels (a palettised target) is refused by the template itself.
  std::vector<Touch> log;
  MRasterTest::RecordingOp recorder;
  recorder.Log = &log;
  MRaster::FillRoundRectangle(MRasterSurface{nullptr, 10, 10, 10, {0, 0, 9, 9}}, {1, 1, 8, 8}, 3, recorder);
  EXPECT_TRUE(log.empty());
  // The template called with a radius above both halves gives what the entry's limit gives.
  std::mt19937 random(127);
  for (int round = 0; round < 200; ++round)
  {
    int const l = int(random() % 10), t = int(random() % 10);
    int const r = l + int(random() % 20), b = t + int(random() % 20);
    int const limit = (std::min(r - l + 1, b - t + 1) - 1) / 2;
    EXPECT_EQ(Trace(32, 32, {0, 0, 31, 31}, {l, t, r, b}, 1000), Trace(32, 32, {0, 0, 31, 31}, {l, t, r, b}, limit));
  }
}

TEST(MRasterRoundFill, CoverageTracesAgreeWithTheSinglePrecisionModel)
{
  struct Case
  {
    MRectT<int> rect;
    int radius;
    MRectT<int> clip;
  };
  std::vector<Case> cases = {
      {{1, 1, 12, 10}, 4, {0, 0, 63, 47}},      {{0, 0, 5, 5}, 2, {0, 0, 63, 47}},
      {{0, 0, 2, 2}, 1, {0, 0, 63, 47}},        {{0, 0, 8, 11}, 4, {0, 0, 63, 47}},
      {{2, 3, 60, 40}, 18, {0, 0, 63, 47}},     {{2, 3, 60, 40}, 0, {0, 0, 63, 47}},
      {{5, 5, 40, 30}, 9, {0, 0, 12, 12}},      {{5, 5, 40, 30}, 9, {20, 0, 63, 47}},
      {{-30, -20, 50, 60}, 30, {0, 0, 63, 47}}, {{0, 0, 63, 47}, 23, {10, 10, 5, 20}},
  };
  std::mt19937 random(1270);
  for (int round = 0; round < 60; ++round)
  {
    int const l = int(random() % 70) - 10, t = int(random() % 60) - 10;
    MRectT<int> const rect(l, t, l + int(random() % 70), t + int(random() % 60));
    int const cl = int(random() % 40), ct = int(random() % 30);
    cases.push_back({rect,
                     int(random() % 40) - 2,
                     {cl, ct, std::min(63, cl + int(random() % 64)), std::min(47, ct + int(random() % 48))}});
  }
  std::ostringstream input;
  for (Case const& c : cases)
    input << c.rect.left << ' ' << c.rect.top << ' ' << c.rect.right << ' ' << c.rect.bottom << ' ' << c.radius << ' '
          << c.clip.left << ' ' << c.clip.top << ' ' << c.clip.right << ' ' << c.clip.bottom << '\n';
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MPythonOracle oracle("tests/gui/raster/round_fill_model.py");
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  for (Case const& c : cases)
  {
    std::string line;
    ASSERT_TRUE(static_cast<bool>(std::getline(lines, line)));
    std::istringstream values(line);
    std::vector<Touch> expected;
    Touch p{};
    while (values >> p.x >> p.y >> p.coverage)
      expected.push_back(p);
    // The template takes the radius as given (a negative one as 0); the model the same.
    std::vector<Touch> const got = Trace(64, 48, c.clip, c.rect, c.radius);
    EXPECT_EQ(got, expected) << "rect " << c.rect.left << "," << c.rect.top << "," << c.rect.right << ","
                             << c.rect.bottom << " radius " << c.radius << "\n ours   " << Describe(got) << "\n model  "
                             << Describe(expected);
  }
}

TEST(MRasterRoundFill, EachPixelIsProcessedOnce)
{
  std::mt19937 random(12);
  MBitmap b(MVector2DT<int>(40, 30));
  MRasterTest::Randomise(b.GetPixels(), 40 * 30, random);
  MBitmap const before(b);
  MRectT<int> const rect(2, 3, 37, 26);
  std::vector<Touch> const t = Trace(40, 30, {0, 0, 39, 29}, rect, 9);
  std::set<std::pair<int, int>> touched;
  for (Touch const& p : t)
    EXPECT_TRUE(touched.insert({p.x, p.y}).second) << p.x << "," << p.y;
  MDrawerToMBitmap(b).FillRoundRectangle(rect, 9, MColor(0, 0, 0, 255), MColorOp::Invert);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
    {
      MColor const d = before.GetPixel(x, y), p = b.GetPixel(x, y);
      bool const in = touched.count({x, y}) != 0;
      // Invert at full strength; the coverage weighs it at the edge, but a full-coverage pixel is 255 - d.
      unsigned char cov = 0;
      for (Touch const& q : t)
        if (q.x == x && q.y == y)
          cov = static_cast<unsigned char>(q.coverage);
      if (!in)
      {
        EXPECT_EQ(p, d) << x << "," << y;
      }
      else if (cov == 255)
      {
        EXPECT_EQ(p, MColor(static_cast<unsigned char>(255 - d.R), static_cast<unsigned char>(255 - d.G),
                            static_cast<unsigned char>(255 - d.B), d.A))
            << x << "," << y;
      }
    }

  // A coverage-0 edge pixel is still processed: Overlay and Average over alpha 0 take the colour with alpha 0.
  for (MColorOp::Enum op : {MColorOp::Overlay, MColorOp::Average, MColorOp::Copy})
  {
    MBitmap clear = Filled(14, 12, MColor(1, 2, 3, 0));
    MDrawerToMBitmap(clear).FillRoundRectangle({1, 1, 12, 10}, 4, MColor(200, 100, 50, 255), op);
    EXPECT_EQ(clear.GetPixel(1, 2), MColor(200, 100, 50, 0)) << MColorOp::Names[op];
    EXPECT_EQ(clear.GetPixel(12, 2), MColor(200, 100, 50, 0)) << MColorOp::Names[op];
    EXPECT_EQ(clear.GetPixel(0, 2), MColor(1, 2, 3, 0)) << MColorOp::Names[op];
  }
}

// Every member applies its operation's rule once to each pixel of the recorded trace, at the trace's coverage, on
// random targets (alpha 0 and 255 among them) at operation alphas 0, 1, 128 and 255, through a random clip.
TEST(MRasterRoundFill, AllOperationsApplyTheirRuleToTheTrace)
{
  std::mt19937 random(2601);
  MRasterTest::ForEachOperation(
      [&](auto prototype)
      {
        using Op = decltype(prototype);
        for (unsigned char alpha : {0, 1, 128, 255})
          for (int round = 0; round < 8; ++round)
          {
            int const w = 8 + int(random() % 40), h = 6 + int(random() % 30);
            MBitmap ours(MVector2DT<int>(w, h));
            MRasterTest::Randomise(ours.GetPixels(), w * h, random);
            for (int i = 0; i < w * h; i += 5)
              ours.GetPixels()[i].A = 255;
            MBitmap reference(ours);
            MRectT<int> const clip(int(random() % 8) - 2, int(random() % 6) - 2, w - 1 - int(random() % 8), h + 2);
            MRectT<int> const rect(int(random() % (w + 4)) - 2, int(random() % (h + 4)) - 2,
                                   int(random() % (w + 4)) - 2, int(random() % (h + 4)) - 2);
            int const radius = int(random() % 20);
            MColor color = MColor::FromWord(random());
            color.A = alpha;

            MDrawerToMBitmap drawer(ours);
            drawer.SetClipRect(clip);
            drawer.FillRoundRectangle(rect, radius, color, Op::Value);

            reference.SetClipRect(clip);
            MRectT<int> const n(std::min(rect.left, rect.right), std::min(rect.top, rect.bottom),
                                std::max(rect.left, rect.right), std::max(rect.top, rect.bottom));
            int const limited = std::min((std::min(n.right - n.left, n.bottom - n.top)) / 2, radius);
            Op const op(color);
            for (Touch const& p : Trace(w, h, reference.GetClipRect(), n, limited))
              op.ProcessShapePixel(reference.GetPixels()[p.y * w + p.x], static_cast<unsigned char>(p.coverage));
            for (int y = 0; y < h; ++y)
              for (int x = 0; x < w; ++x)
                ASSERT_EQ(ours.GetPixel(x, y), reference.GetPixel(x, y))
                    << MColorOp::Names[Op::Value] << " alpha " << int(alpha) << " at " << x << "," << y;
          }
      });
}

TEST(MRasterRoundFill, ClippingOnlyRemovesPixels)
{
  std::mt19937 random(99);
  for (int round = 0; round < 300; ++round)
  {
    int const l = int(random() % 50) - 5, t = int(random() % 40) - 5;
    MRectT<int> const rect(l, t, l + int(random() % 50), t + int(random() % 40));
    int const radius = int(random() % 30);
    int const cl = 1 + int(random() % 30), ct = 1 + int(random() % 20);
    MRectT<int> const clip(cl, ct, cl + int(random() % 30), ct + int(random() % 25)); // inside 1 … 61 × 1 … 46
    std::vector<Touch> const whole = Trace(64, 48, {0, 0, 63, 47}, rect, radius);
    std::vector<Touch> restricted;
    std::copy_if(whole.begin(), whole.end(), std::back_inserter(restricted),
                 [&](Touch const& p)
                 { return p.x >= clip.left && p.x <= clip.right && p.y >= clip.top && p.y <= clip.bottom; });
    std::vector<Touch> clipped = Trace(64, 48, clip, rect, radius);
    // Order may differ only within a row's full-coverage runs; compare as sets of (x, y, coverage) per row.
    auto key = [](Touch const& a, Touch const& b) { return std::tie(a.y, a.x) < std::tie(b.y, b.x); };
    std::sort(restricted.begin(), restricted.end(), key);
    std::sort(clipped.begin(), clipped.end(), key);
    ASSERT_EQ(clipped, restricted) << "round " << round;
  }

  // Through the drawer: a canary border outside the clip stays, the inside equals the unclipped call's.
  MBitmap whole = Filled(30, 24, MColor(5, 6, 7, 8)), part = whole;
  MDrawerToMBitmap(whole).FillRoundRectangle({2, 2, 27, 21}, 8, MColor(250, 40, 90, 200), MColorOp::Add);
  MDrawerToMBitmap drawer(part);
  drawer.SetClipRect({3, 1, 12, 9}); // through one corner
  drawer.FillRoundRectangle({2, 2, 27, 21}, 8, MColor(250, 40, 90, 200), MColorOp::Add);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 30; ++x)
    {
      bool const in = x >= 3 && x <= 12 && y >= 1 && y <= 9;
      ASSERT_EQ(part.GetPixel(x, y), in ? whole.GetPixel(x, y) : MColor(5, 6, 7, 8)) << x << "," << y;
    }
  EXPECT_TRUE(Trace(30, 24, {12, 0, 3, 23}, {2, 2, 27, 21}, 8).empty()) << "a clip with left > right";
}

TEST(MRasterRoundFill, HugeShapesAreDefinedAndWalkOnlyWhatIsVisible)
{
  // The whole int range: the visible middle is a band at full coverage (the squares are formed in 64 bits).
  std::vector<Touch> const t = Trace(16, 16, {0, 0, 15, 15}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, INT_MAX);
  ASSERT_EQ(t.size(), 256u);
  for (Touch const& p : t)
    EXPECT_EQ(p.coverage, 255);
  MBitmap b = Filled(16, 16, MColor());
  MDrawerToMBitmap(b).FillRoundRectangle({INT_MAX, INT_MAX, INT_MIN, INT_MIN}, INT_MAX, MColor(1, 2, 3, 255),
                                         MColorOp::Copy);
  EXPECT_EQ(b.GetPixel(7, 9), MColor(1, 2, 3, 255));

  // A radius near 2^30 with its top-left corner in view: each visible row one span, each pixel once; 16 rows of a
  // corner a billion rows tall finish at once.
  int const g = 1 << 30;
  std::vector<Touch> const corner = Trace(64, 16, {0, 0, 63, 15}, {-g + 32, -8, g, INT_MAX}, g);
  std::set<std::pair<int, int>> seen;
  std::vector<int> least(16, 64), most(16, -1), count(16, 0);
  for (Touch const& p : corner)
  {
    EXPECT_TRUE(seen.insert({p.x, p.y}).second);
    least[p.y] = std::min(least[p.y], p.x);
    most[p.y] = std::max(most[p.y], p.x);
    ++count[p.y];
  }
  // Single precision cannot resolve g² − (|d| − 0.5)² this far out, so the spans are coarse, but defined.
  for (int y = 0; y < 16; ++y)
  {
    EXPECT_GT(count[y], 0) << "row " << y;
    EXPECT_EQ(count[y], most[y] - least[y] + 1) << "row " << y << " is one unbroken span";
  }

  // A rounded background 100 000 tall scrolled mostly out of view: only its visible middle rows are processed.
  MRectT<int> const tall(0, -50000, 63, 50000);
  std::vector<Touch> const view = Trace(64, 16, {0, 0, 63, 15}, tall, 20);
  EXPECT_EQ(view.size(), 64u * 16u) << "the middle band only";
}

// Cairo filling the same outline (arcs of radius g + 0.5 about the corner centres' pixel centres) on an A8 surface,
// against Copy's alpha: full 3 × 3 neighbourhoods agree exactly, the total coverage within 0 … 4 % above cairo's
// (g ≥ 2; 6.4 % at g = 1), each pixel within 64 up to g = 9. Larger radii keep flat stretches of the arc at 255 by
// design (one antialiased pixel per row), so they are compared by the neighbourhood rule and the total only.
TEST(MRasterRoundFill, CornersAgreeWithCairo)
{
  for (int g = 1; g <= 40; ++g)
  {
    int const l = 3, t = 2, r = l + 2 * g + 7, b = t + 2 * g + 4;
    int const w = r + 4, h = b + 4;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* cr = cairo_create(surface);
    double const k = g + 0.5, pi = 3.14159265358979323846;
    cairo_new_path(cr);
    cairo_arc(cr, l + g + 0.5, t + g + 0.5, k, pi, 1.5 * pi);
    cairo_arc(cr, r - g + 0.5, t + g + 0.5, k, 1.5 * pi, 2 * pi);
    cairo_arc(cr, r - g + 0.5, b - g + 0.5, k, 0, 0.5 * pi);
    cairo_arc(cr, l + g + 0.5, b - g + 0.5, k, 0.5 * pi, pi);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    unsigned char const* data = cairo_image_surface_get_data(surface);
    int const stride = cairo_image_surface_get_stride(surface);
    auto theirs = [&](int x, int y) { return x < 0 || y < 0 || x >= w || y >= h ? 0 : int(data[y * stride + x]); };

    std::vector<std::vector<int>> const ours = CopyAlphas(w, h, {l, t, r, b}, g);
    double ourTotal = 0, theirTotal = 0;
    int worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
      {
        bool full = true, empty = true;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
          {
            full = full && theirs(x + dx, y + dy) == 255;
            empty = empty && theirs(x + dx, y + dy) == 0;
          }
        int const o = ours[y][x];
        if (full)
        {
          EXPECT_EQ(o, 255) << "g " << g << " at " << x << "," << y;
        }
        if (empty)
        {
          EXPECT_EQ(o, -1) << "g " << g << " at " << x << "," << y;
        }
        ourTotal += std::max(o, 0);
        theirTotal += theirs(x, y);
        worst = std::max(worst, std::abs(std::max(o, 0) - theirs(x, y)));
      }
    cairo_surface_destroy(surface);
    double const ratio = ourTotal / theirTotal;
    if (g >= 2)
    {
      EXPECT_GE(ratio, 1.0) << "g " << g;
      EXPECT_LE(ratio, 1.04) << "g " << g;
    }
    else
    {
      EXPECT_LE(ratio, 1.07) << "g " << g;
    }
    if (g <= 9)
    {
      EXPECT_LE(worst, 64) << "g " << g;
    }
  }
}

TEST(MRasterRoundFill, OperationsWithoutARunLoopProcessPixelByPixel)
{
  // A compound processor (colour, then alpha raised at the same coverage) is handed every pixel of the shape.
  MBitmap b = Filled(14, 12, MColor(9, 9, 9, 0));
  MCompoundProcessor<MColorOp::AlphaBlendOp, MAlphaOp::Max> const op{MColorOp::AlphaBlendOp(MColor(200, 100, 50)),
                                                                     MAlphaOp::Max{255}};
  MRaster::FillRoundRectangle(MRasterSurface{b.GetPixels(), 14, 12, 14, {0, 0, 13, 11}}, {1, 1, 12, 10}, 4, op);
  EXPECT_EQ(b.GetPixel(6, 5), MColor(200, 100, 50, 255));
  EXPECT_EQ(b.GetPixel(3, 1).A, 135) << "(135 × 256) >> 8";
  EXPECT_EQ(b.GetPixel(0, 5), MColor(9, 9, 9, 0));
}
