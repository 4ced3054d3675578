// The one-axis stretched blits: a table of geometry cases (positions sampled per column, band rows per row, what stays
// untouched), StretchBltV as the transpose of StretchBltH, every operation against its own source-form rule, and
// hostile rectangles.

#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "gui/raster/MRasterBandBlit.h"
#include "MRasterTestOps.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

namespace
{
  // Wider than high on purpose of the table's geometry: destinations there end at column 19 and
  // row 6 at the latest, which leaves untouched pixels to check.
  constexpr int TW = 24, TH = 8;
  MColor const Untouched(250, 251, 252, 7);

  using MRasterTest::RandomSource;

  using MRasterTest::Transposed;

  // The axes are treated differently: x0 and x1 are fractional edges of the stretched range, while
  // y0 and y1 are whole rows, both included, of a band that repeats unscaled down the destination.
  struct Case
  {
    char const* name;
    int sw, sh;
    float x0, x1;
    int y0, y1;
    MRectT<int> dest;
    MRectT<int> clip;
    // Column firstColumn + i samples positions[i]; row firstRow + j takes band row rows[j]; all else untouched.
    int firstColumn;
    // Positions in the source, possibly fractional. An empty list means that the case must draw
    // nothing.
    std::vector<double> positions;
    int firstRow;
    std::vector<int> rows;
  };

  MRectT<int> const All(0, 0, TW - 1, TH - 1);

  // Gives n positions from 0, held at last. Steps(17, 11.0 / 19, 9) ends with 16 × 0.579 = 9.26,
  // which becomes 9, the last column of a source ten wide.
  std::vector<double> Steps(int n, double step, double last)
  {
    std::vector<double> v;
    for (int j = 0; j < n; ++j)
      v.push_back(std::min(j * step, last));
    return v;
  }

  std::vector<Case> const& Cases()
  {
    // In the first case the step is 4 / 8 = 0.5, and the halves 0.5, 1.5 and 2.5 round to 0, 2 and
    // 2. A band of rows 1 to 3 over seven rows gives 1, 2, 3, 1, 2, 3, 1; clipping off two rows
    // leaves 3, 1, 2, 3, 1, since the phase belongs to the destination's top. A band of −3 to 1 is
    // first cut to 0 to 1 and then repeats. From −2.5 the step is 9.5 / 9, so column 2 would sit
    // at −0.39; it takes 0 and stepping goes on from there.
    static std::vector<Case> const cases = {
      {"nearest halves to even", 5, 1, 0, 4, 0, 0, {0, 0, 8, 1}, All, 0, {0, 0, 1, 2, 2, 2, 3, 4, 4}, 0, {0, 0}},
      {"band repeats from the top", 10, 10, 0, 9, 1, 3, {0, 0, 4, 6}, All, 0, {0, 2.25, 4.5, 6.75, 9}, 0,
       {1, 2, 3, 1, 2, 3, 1}},
      {"phase anchored under a clipped top", 10, 10, 0, 9, 1, 3, {0, 0, 4, 6}, {0, 2, TW - 1, TH - 1}, 0,
       {0, 2.25, 4.5, 6.75, 9}, 2, {3, 1, 2, 3, 1}},
      {"band cut to the source", 5, 5, 0, 4, -3, 1, {0, 0, 4, 3}, All, 0, {0, 1, 2, 3, 4}, 0, {0, 1, 0, 1}},
      {"band below the source", 5, 5, 0, 4, 7, 9, {0, 0, 4, 3}, All, 0, {}, 0, {}},
      {"left clipping keeps the positions", 10, 1, 0, 9, 0, 0, {-5, 0, 4, 0}, All, 0, {5, 6, 7, 8, 9}, 0, {0}},
      {"negative start", 10, 1, -2, 7, 0, 0, {0, 0, 9, 0}, All, 2, {0, 1, 2, 3, 4, 5, 6, 7}, 0, {0}},
      {"restart at 0 after a fractional start", 10, 1, -2.5f, 7, 0, 0, {0, 0, 9, 0}, All, 2, Steps(8, 19.0 / 18, 9), 0,
       {0}},
      {"far end limited to the last column", 10, 1, -2, 9, 0, 0, {0, 0, 19, 0}, All, 3, Steps(17, 11.0 / 19, 9), 0,
       {0}},
      {"range past the width ends the run", 10, 1, 0, 19, 0, 0, {0, 0, 19, 0}, All, 0, Steps(10, 1, 9), 0, {0}},
      {"zero step", 10, 1, 0, 0, 0, 0, {0, 0, 10, 0}, All, 0, Steps(11, 0, 0), 0, {0}},
      {"one destination column", 10, 1, 2, 8, 0, 0, {3, 0, 3, 0}, All, 3, {2}, 0, {0}},
      {"range wholly past the source", 10, 10, 12, 30, 0, 0, {0, 0, 9, 0}, All, 0, {}, 0, {}},
      {"start on the width", 5, 1, 5, 5, 0, 0, {0, 0, 4, 0}, All, 0, {4}, 0, {0}},
      {"destination left of the clip", 5, 5, 0, 9, 0, 0, {3, 0, 3, 0}, {5, 0, TW - 1, TH - 1}, 0, {}, 0, {}},
      {"one pixel source", 1, 1, 0, 0, 0, 0, {0, 0, 7, 3}, All, 0, Steps(8, 0, 0), 0, {0, 0, 0, 0}},
      {"inverted destination", 5, 5, 0, 4, 0, 4, {4, 0, 0, 4}, All, 0, {}, 0, {}},
      {"reversed range", 5, 5, 4, 0, 0, 4, {0, 0, 4, 4}, All, 0, {}, 0, {}},
      {"reversed band", 5, 5, 0, 4, 3, 1, {0, 0, 4, 4}, All, 0, {}, 0, {}},
    };
    return cases;
  }

  MColor Sample(MBitmap const& source, double position, int row)
  {
    // Fractional positions are read through GetItemf only when the source has at least two pixels
    // each way; thinner sources take the nearest pixel. In the default rounding mode nearbyint
    // sends halves to the even neighbour, as the first case of the table expects.
    if (source.GetWidth() >= 2 && source.GetHeight() >= 2)
      return source.GetItemf(float(position), float(row));
    return source.GetPixel(int(std::nearbyint(position)), row);
  }
} // namespace

TEST(MRasterBandBlit, StretchBltHSamplesTheStatedPositionsAndBandRows)
{
  for (Case const& c : Cases())
  {
    MBitmap const source = RandomSource(c.sw, c.sh, 3);
    MBitmap target(MVector2DT<int>(TW, TH));
    target.Fill(Untouched);
    MRasterSurface const s{target.GetPixels(), TW, TH, TW, c.clip};
    MRaster::StretchBltH(s, c.dest, source, c.x0, c.y0, c.x1, c.y1, MColorOp::CopyOp(255, 255, 255, 255));
    int wrong = 0;
    for (int y = 0; y < TH; ++y)
      for (int x = 0; x < TW; ++x)
      {
        // Offsets into the two lists. A pixel must fall inside both to count as drawn, so one
        // empty list leaves the whole target untouched.
        int const i = x - c.firstColumn, j = y - c.firstRow;
        bool const drawn = i >= 0 && i < int(c.positions.size()) && j >= 0 && j < int(c.rows.size());
        // Copy at 255 writes the sample itself: ((A + 1) × 255) >> 8 = A.
        MColor const want = drawn ? Sample(source, c.positions[i], c.rows[j]) : Untouched;
        if (!(target.GetPixel(x, y) == want))
        {
          ++wrong;
          ADD_FAILURE() << c.name << ": pixel " << x << ',' << y;
        }
      }
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

TEST(MRasterBandBlit, StretchBltVIsTheTransposeOfStretchBltH)
{
  for (Case const& c : Cases())
  {
    MBitmap const source = RandomSource(c.sw, c.sh, 4);
    MBitmap const flipped = Transposed(source);
    // Both targets are square because the transposed picture needs as many rows as the other has
    // columns; TH rows would cut it off.
    MBitmap h(MVector2DT<int>(TW, TW)), v(MVector2DT<int>(TW, TW));
    h.Fill(Untouched);
    v.Fill(Untouched);
    // The full clip grows with the square target. Other clips keep their numbers, and the vertical
    // call gets the same clip transposed.
    MRectT<int> const clip = c.clip == All ? MRectT<int>(0, 0, TW - 1, TW - 1) : c.clip;
    // Blending at 200 makes the result depend on both the sample and the background, so a
    // difference in either shows. The vertical call swaps each pair of source edges, so its y
    // edges are the stretched ones.
    MRaster::StretchBltH(MRasterSurface{h.GetPixels(), TW, TW, TW, clip}, c.dest, source, c.x0, c.y0, c.x1, c.y1,
                         MColorOp::AlphaBlendOp(255, 255, 255, 200));
    MRaster::StretchBltV(MRasterSurface{v.GetPixels(), TW, TW, TW, Transposed(clip)}, Transposed(c.dest), flipped,
                         c.y0, c.x0, c.y1, c.x1, MColorOp::AlphaBlendOp(255, 255, 255, 200));
    int wrong = 0;
    for (int y = 0; y < TW; ++y)
      for (int x = 0; x < TW; ++x)
        wrong += !(h.GetPixel(x, y) == v.GetPixel(y, x));
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

TEST(MRasterBandBlit, EveryOperationAppliesItsSourceFormToTheSample)
{
  MBitmap source = RandomSource(7, 5, 9);
  // The range begins at −1, before the source, but the clip hides the columns this leaves undrawn:
  // the step is 7 / 23, so position 0 is reached near column 0.3, and the clip starts at 1. All 18
  // × 6 clip pixels are therefore drawn.
  MRectT<int> const dest(-3, 1, 20, 9), clip(1, 2, 18, 7), from(-1, 1, 6, 3);
  for (bool vertical : {false, true})
  {
    // The samples: Copy at 255 writes each one unchanged.
    MBitmap samples(MVector2DT<int>(TW, TH + 4));
    samples.Fill(Untouched);
    MDrawerToMBitmap sampler(samples);
    sampler.SetClipRect(clip);
    if (vertical)
      sampler.StretchBltV(dest, source, from, 255, MColorOp::Copy);
    else
      sampler.StretchBltH(dest, source, from, 255, MColorOp::Copy);
    int drawn = 0;
    for (int i = 0; i < TW * (TH + 4); ++i)
      drawn += !(samples.GetPixels()[i] == Untouched);
    EXPECT_EQ(drawn, 18 * 6) << "the whole visible destination";
    MRasterTest::ForEachOperation([&](auto type) {
      using Op = decltype(type);
      // Seeding by operation makes each one's backgrounds independent of which others ran before
      // it, and the same for both directions.
      std::mt19937 random(unsigned(Op::Value));
      for (int alpha : {255, 100, 0})
      {
        MBitmap target(MVector2DT<int>(TW, TH + 4));
        MRasterTest::Randomise(target.GetPixels(), TW * (TH + 4), random);
        MBitmap const before(target);
        MDrawerToMBitmap drawer(target);
        drawer.SetClipRect(clip);
        // Cleared after the random fill so that the check below sees the blit's own effect, which
        // is expected at alpha 0 as well.
        target.SetChanged(false);
        if (vertical)
          drawer.StretchBltV(dest, source, from, static_cast<unsigned char>(alpha), Op::Value);
        else
          drawer.StretchBltH(dest, source, from, static_cast<unsigned char>(alpha), Op::Value);
        EXPECT_TRUE(target.IsChanged());
        Op const op(255, 255, 255, static_cast<unsigned char>(alpha));
        int wrong = 0;
        for (int i = 0; i < TW * (TH + 4); ++i)
        {
          MColor want = before.GetPixels()[i];
          // Pixels the sampler left alone must keep their earlier value, so writes outside the
          // clip are caught here too.
          if (!(samples.GetPixels()[i] == Untouched))
            op.ProcessPixel(want, samples.GetPixels()[i]);
          wrong += !(target.GetPixels()[i] == want);
        }
        EXPECT_EQ(wrong, 0) << "operation " << int(Op::Value) << " alpha " << alpha << " vertical " << vertical;
      }
    });
  }
}

TEST(MRasterBandBlit, DispatchersDrawNothingForEmptySourcesOrUnknownOperationsAndSurviveHostileRectangles)
{
  MBitmap empty;
  MBitmap source = RandomSource(10, 3, 5);
  MBitmap target(MVector2DT<int>(TW, TH));
  MDrawerToMBitmap drawer(target);
  for (bool vertical : {false, true})
  {
    // The direction comes from the enclosing loop; the rectangles are passed on as they are, not
    // transposed.
    auto call = [&](MRectT<int> r, MBitmap& s, MRectT<int> from, MColorOp::Enum op) {
      if (vertical)
        drawer.StretchBltV(r, s, from, 255, op);
      else
        drawer.StretchBltH(r, s, from, 255, op);
    };
    target.Fill(Untouched);
    call(All, empty, MRectT<int>(0, 0, 9, 2), MColorOp::Copy);
    call(All, source, MRectT<int>(0, 0, 9, 2), MColorOp::None);
    call(All, source, MRectT<int>(0, 0, 9, 2), static_cast<MColorOp::Enum>(27));
    int changed = 0;
    for (int i = 0; i < TW * TH; ++i)
      changed += !(target.GetPixels()[i] == Untouched);
    // Checked before the extreme rectangles, because those may draw into the same target.
    EXPECT_EQ(changed, 0) << "vertical " << vertical;
    // Extreme rectangles: everything written lies inside the target (the sanitizers watch the reads).
    MRectT<int> const huge(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    call(huge, source, MRectT<int>(0, 0, 9, 2), MColorOp::AlphaBlend);
    call(huge, source, huge, MColorOp::Copy);
    // Only one axis is extreme in this call and the next, so the stretched range and the repeated
    // band each meet it alone, in either direction.
    call(All, source, MRectT<int>(INT_MIN, 0, INT_MAX, 2), MColorOp::Copy);
    call(All, source, MRectT<int>(0, INT_MIN, 9, INT_MAX), MColorOp::Copy);
    call(MRectT<int>(INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX), source, MRectT<int>(0, 0, 9, 2), MColorOp::Copy);
  }
  // Through the dispatcher the whole source (0, 0, w − 1, h − 1) maps its first and last columns onto the
  // destination's and repeats all rows from the top.
  target.Fill(Untouched);
  // The step is 9 / 18 = 0.5, so column 20 lands exactly on source column 9. Rows 1 to 7 take 0,
  // 1, 2, 0, 1, 2, 0: row 3 shows the last source row and row 4 starts over. Column 21 lies just
  // past the included right edge.
  drawer.StretchBltH(MRectT<int>(2, 1, 20, 7), source, MRectT<int>(0, 0, 9, 2), 255, MColorOp::Copy);
  EXPECT_EQ(target.GetPixel(2, 1), source.GetPixel(0, 0));
  EXPECT_EQ(target.GetPixel(20, 1), source.GetPixel(9, 0));
  EXPECT_EQ(target.GetPixel(20, 3), source.GetPixel(9, 2));
  EXPECT_EQ(target.GetPixel(2, 4), source.GetPixel(0, 0));
  EXPECT_EQ(target.GetPixel(21, 1), Untouched);
}

// Flush-to-zero and denormals-are-zero (as a host may leave them on the painting thread) change nothing: the steps
// and positions never reach the denormal range, even for tiny steps over huge destinations.
TEST(MRasterBandBlit, FlushToZeroChangesNothing)
{
  MBitmap source = RandomSource(9, 6, 8);
  struct Call
  {
    MRectT<int> dest, from;
  };
  // The third destination is 2³² columns wide, which makes the step about 8 / 2³², or 1.9e-9:
  // tiny, yet far above the smallest normal float, about 1.2e-38. The last has a single pixel on
  // both sides, so its edge differences are zero.
  Call const calls[] = {{{-3, -2, 30, 12}, {-2, 0, 8, 5}}, {{0, 0, 23, 7}, {0, 0, 8, 5}},
                        {{INT_MIN, 0, INT_MAX, 7}, {0, 0, 8, 5}}, {{2, 1, 2, 1}, {3, 2, 3, 2}}};
  // Each run starts from a fresh target, and the four blits draw over one another in a fixed
  // order, so the two results can differ only through the floating-point mode.
  auto draw = [&](Call const& c) {
    MBitmap target(MVector2DT<int>(TW, TH));
    target.Fill(Untouched);
    MDrawerToMBitmap d(target);
    d.StretchBltH(c.dest, source, c.from, 200, MColorOp::AlphaBlend);
    d.StretchBltV(c.dest, source, c.from, 150, MColorOp::Add);
    d.StretchBltArc(c.dest, source, c.from, 0.5, 5.5, 255, MColorOp::Screen);
    d.RotatedBlt(c.dest, source, c.from, 0.3f, 255, MColorOp::Copy);
    return std::vector<MColor>(target.GetPixels(), target.GetPixels() + TW * TH);
  };
  // This control register belongs to the thread, so the setting applies to the drawing done here
  // and must be put back for whatever runs next.
  unsigned const saved = _mm_getcsr();
  for (Call const& c : calls)
  {
    // Both bits are cleared explicitly, so the plain run does not depend on the mode the test was
    // started in.
    _mm_setcsr(saved & ~0x8040u);
    std::vector<MColor> const plain = draw(c);
    _mm_setcsr(saved | 0x8040u); // FTZ (bit 15) and DAZ (bit 6)
    std::vector<MColor> const flushed = draw(c);
    _mm_setcsr(saved);
    EXPECT_TRUE(plain == flushed) << c.dest.left << ',' << c.dest.top << ',' << c.dest.right << ',' << c.dest.bottom;
  }
}
