// The one-pixel runs and the rectangle outlines: the runs of all 26 operations at the strength of the operation
// alpha, the outline's pixel order and corners, clipping, and the dispatch of every operation.

#include "gui/raster/MRasterOutline.h"

#include "MRasterTestOps.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

using MRasterTest::RecordingOp;
using MRasterTest::Touch;

namespace
{
  using Trace = std::vector<Touch>;

  // The constructor gives surface a pointer into pixels, so pixels must stay declared above
  // surface: members are initialised in declaration order. The rectangle's right and bottom are
  // inclusive, hence w - 1 and h - 1, and the stride equals the width.
  struct Canvas
  {
    Canvas(int w, int h) : pixels(std::size_t(w) * h), surface{pixels.data(), w, h, w, MRectT<int>(0, 0, w - 1, h - 1)}
    {
    }
    std::vector<MColor> pixels;
    MRasterSurface surface;

    // The operation is handed the address of log, so the trace must outlive it. Successive
    // recorders given the same log append to one sequence.
    RecordingOp Recorder(Trace& log) { return RecordingOp{MColor(), pixels.data(), surface.Stride, &log}; }
  };

  // Both ends are inclusive, so Row(5, 2, 12) holds eleven touches, and x1 beyond x2 gives an
  // empty trace. The row comes first here, while Column takes its x first.
  Trace Row(int y, int x1, int x2)
  {
    Trace t;
    for (int x = x1; x <= x2; ++x)
      t.push_back({x, y, 255});
    return t;
  }
  Trace Column(int x, int y1, int y2)
  {
    Trace t;
    for (int y = y1; y <= y2; ++y)
      t.push_back({x, y, 255});
    return t;
  }
  // Concatenates without sorting, so comparing against the result checks the drawing order and any
  // repeated pixel, not just which pixels were hit.
  Trace Join(std::initializer_list<Trace> parts)
  {
    Trace t;
    for (Trace const& p : parts)
      t.insert(t.end(), p.begin(), p.end());
    return t;
  }
} // namespace

// Predicts each run on a copy of the pixels with MColorOp::Apply, then compares the whole bitmap.
// A second part uses the recorder, because equal pixels alone can't show the order of the touches.
TEST(MRasterOutline, RunsApplyEveryOperationAtTheStrengthOfItsAlpha)
{
  std::mt19937 random(110);
  MRasterTest::ForEachOperation(
      [&](auto prototype)
      {
        using Op = decltype(prototype);
        // The four pairs of ends are ascending, descending, a single pixel, and one reaching past
        // the clip on both sides.
        for (int alpha : {0, 1, 128, 254, 255})
          for (auto [a, b] : {std::pair(2, 7), std::pair(7, 2), std::pair(4, 4), std::pair(-3, 20)})
            for (bool horizontal : {true, false})
            {
              Canvas canvas(12, 12);
              // The clip leaves a one-pixel border inside the buffer, so a run that ignores it
              // changes real pixels and shows up in the comparison.
              canvas.surface.Clip = MRectT<int>(1, 1, 10, 10);
              MRasterTest::Randomise(canvas.pixels.data(), 144, random);
              std::vector<MColor> expected = canvas.pixels;
              MColor const colour(200, 60, 130, static_cast<unsigned char>(alpha));
              // Sort the ends, then clamp them to the clip: (7, 2) becomes 2 to 7, and (-3, 20)
              // becomes 1 to 10.
              int const first = std::max(std::min(a, b), 1), last = std::min(std::max(a, b), 10);
              for (int i = first; i <= last; ++i)
                MColorOp::Apply<Op::Value>(expected[horizontal ? 5 * 12 + i : i * 12 + 5], colour, unsigned(alpha));
              if (horizontal)
                MRaster::HLine(canvas.surface, a, 5, b, Op(colour));
              else
                MRaster::VLine(canvas.surface, 5, a, b, Op(colour));
              // Counting over all 144 pixels catches stray writes beside the run as well as wrong
              // values in it, and gives one failure message per run.
              int wrong = 0;
              for (int i = 0; i < 144; ++i)
                wrong += !(canvas.pixels[std::size_t(i)] == expected[std::size_t(i)]);
              EXPECT_EQ(wrong, 0) << "operation " << int(Op::Value) << " alpha " << alpha << " ends " << a << ", " << b
                                  << (horizontal ? " row" : " column");
            }
      });

  Canvas canvas(12, 12);
  canvas.surface.Clip = MRectT<int>(1, 1, 10, 10);
  Trace log;
  // Ends 9 and 0 become x = 1 to 9 once sorted and clipped; the column below, 11 to 8, becomes y =
  // 8 to 10.
  MRaster::HLine(canvas.surface, 9, 3, 0, canvas.Recorder(log));
  MRaster::VLine(canvas.surface, 2, 11, 8, canvas.Recorder(log));
  MRaster::HLine(canvas.surface, 0, 0, 9, canvas.Recorder(log));  // row outside the clip
  MRaster::VLine(canvas.surface, 11, 0, 9, canvas.Recorder(log)); // column outside the clip
  EXPECT_EQ(log, Join({Row(3, 1, 9), Column(2, 8, 10)})) << "clipped, in increasing order, ends in either order";
}

TEST(MRasterOutline, RowsTakeTheCornersAndColumnsStartInside)
{
  struct Case
  {
    MRectT<int> r;
    MRectT<int> clip;
    Trace expected;
  };
  MRectT<int> const all(0, 0, 39, 39);
  // The expected order is top row, bottom row, left column, right column. Columns run from top + 1
  // to bottom - 1, so {2, 5, 12, 30} gives columns from 6 to 29 and the rows own the corners. With
  // left equal to right, both columns fall on the same pixels and are logged twice.
  Case const cases[] = {
      {{2, 5, 12, 30}, all, Join({Row(5, 2, 12), Row(30, 2, 12), Column(2, 6, 29), Column(12, 6, 29)})},
      // Straddling the clip's left edge: the rows are cut, the left column dropped, none drawn at the edge.
      {{-3, 2, 6, 6}, MRectT<int>(0, 0, 39, 39), Join({Row(2, 0, 6), Row(6, 0, 6), Column(6, 3, 5)})},
      {{4, 4, 4, 8}, all, Join({Row(4, 4, 4), Row(8, 4, 4), Column(4, 5, 7), Column(4, 5, 7)})},
      // Under three rows: the rows as written (one row: twice) and no columns.
      {{3, 7, 9, 7}, all, Join({Row(7, 3, 9), Row(7, 3, 9)})},
      {{3, 7, 9, 8}, all, Join({Row(7, 3, 9), Row(8, 3, 9)})},
      {{3, 3, 9, 9}, MRectT<int>(20, 20, 30, 30), {}},
      {{3, 3, 9, 9}, MRectT<int>(0, 0, -1, -1), {}},
  };
  for (Case const& c : cases)
  {
    Canvas canvas(40, 40);
    canvas.surface.Clip = c.clip;
    Trace log;
    MRaster::Rectangle(canvas.surface, c.r, canvas.Recorder(log));
    EXPECT_EQ(log, c.expected) << c.r.left << ", " << c.r.top << ", " << c.r.right << ", " << c.r.bottom;
  }

  // 4 × 4: no pixel processed twice.
  Canvas canvas(8, 8);
  Trace log;
  MRaster::Rectangle(canvas.surface, MRectT<int>(1, 1, 4, 4), canvas.Recorder(log));
  // insert reports false for a pair already present, which exposes a repeated pixel. The count is
  // two rows of 4 plus two columns of 2, making 12.
  std::set<std::pair<int, int>> seen;
  for (Touch const& t : log)
    EXPECT_TRUE(seen.insert({t.x, t.y}).second) << t.x << ", " << t.y;
  EXPECT_EQ(seen.size(), 12u);
}

TEST(MRasterOutline, TheDispatcherNormalisesAndSendsEveryOperationToItsRule)
{
  std::mt19937 random(1109);
  MColor const colour(30, 200, 90, 140);
  MRasterTest::ForEachOperation(
      [&](auto prototype)
      {
        using Op = decltype(prototype);
        // Both bitmaps start with the same random pixels; a is drawn through the drawer, b by
        // replaying the operation's rule.
        MBitmap a(MVector2DT<int>(16, 16)), b(MVector2DT<int>(16, 16));
        MRasterTest::Randomise(a.GetPixels(), 256, random);
        std::copy(a.GetPixels(), a.GetPixels() + 256, b.GetPixels());
        // Both pairs of edges are given reversed; the expected outline below uses the sorted form
        // (2, 5, 12, 13).
        MDrawerToMBitmap(a).Rectangle(MRectT<int>(12, 13, 2, 5), colour, Op::Value);
        // The rule along the outline's own order.
        Canvas canvas(16, 16);
        // Only the coordinates in the log matter here: the canvas supplies the outline's path, and
        // the colours are worked out on b.
        Trace log;
        MRaster::Rectangle(canvas.surface, MRectT<int>(2, 5, 12, 13), canvas.Recorder(log));
        for (Touch const& t : log)
          Op(colour).ProcessShapePixel(b.GetPixels()[t.y * 16 + t.x], 255);
        int wrong = 0;
        for (int i = 0; i < 256; ++i)
          wrong += !(a.GetPixels()[i] == b.GetPixels()[i]);
        EXPECT_EQ(wrong, 0) << "operation " << int(Op::Value);
        EXPECT_TRUE(a.IsChanged());
      });

  MBitmap t(MVector2DT<int>(8, 8));
  t.Fill(MColor(9, 9, 9, 200));
  MDrawerToMBitmap drawer(t);
  // The bitmap is filled at alpha 200, so a change to the alpha channel alone would also fail the
  // comparison.
  drawer.Rectangle(MRectT<int>(1, 1, 5, 5), MColor(50, 60, 70, 0), MColorOp::AlphaBlend);
  EXPECT_EQ(t.GetPixel(1, 1), MColor(9, 9, 9, 200)) << "AlphaBlend at alpha 0 changes nothing";
  drawer.Rectangle(MRectT<int>(1, 1, 5, 5), MColor(50, 60, 70, 0), MColorOp::Copy);
  EXPECT_EQ(t.GetPixel(1, 1), MColor(50, 60, 70, 0)) << "Copy at alpha 0 writes alpha 0";
  // (5, 3) lies on the right column and (3, 3) in the interior, which an outline must leave alone.
  EXPECT_EQ(t.GetPixel(5, 3), MColor(50, 60, 70, 0));
  EXPECT_EQ(t.GetPixel(3, 3), MColor(9, 9, 9, 200));

  // One column, five rows, Invert: the ends inverted once, the middle twice (unchanged).
  t.Fill(MColor(10, 20, 30, 255));
  // The top and bottom rows touch y = 1 and y = 5 once each, giving 255 - 10 = 245 in red. The
  // left and right columns coincide on y = 2 to 4, so a second inversion brings 245 back to 10.
  drawer.Rectangle(MRectT<int>(6, 1, 6, 5), MColor(0, 0, 0, 255), MColorOp::Invert);
  EXPECT_EQ(t.GetPixel(6, 1), MColor(245, 235, 225, 255));
  EXPECT_EQ(t.GetPixel(6, 5), MColor(245, 235, 225, 255));
  for (int y = 2; y <= 4; ++y)
    EXPECT_EQ(t.GetPixel(6, y), MColor(10, 20, 30, 255)) << y;
}
