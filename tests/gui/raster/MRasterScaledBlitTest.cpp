// The scaled blit: a table of geometry cases (the position each column samples, what stays untouched) in the
// nearest and bilinear modes and transposed, the effective alpha, every operation through the dispatcher, clipping
// as a property, hostile input, the sized copies, no allocation per call, a single-precision Python model of the
// scaled and rotated pixels; and the rotated blit's clipping property.

#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "gui/raster/MRasterScaledBlit.h"
#include "MRasterTestOps.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  // The geometry cases draw into row 0 alone, so rows 1 to 3 and the columns past the widest
  // destination (right edge 20) show any stray write. The transposed run swaps the two numbers.
  constexpr int TW = 24, TH = 4;
  // Marks pixels no blit has written. Checks tell drawn from undrawn by comparing with this
  // colour, so a drawn pixel that happened to equal it would count as undrawn.
  MColor const Untouched(250, 251, 252, 7);
  MColorOp::CopyOp const Opaque(255, 255, 255, 255);
  constexpr double Pi = std::numbers::pi;

  using MRasterTest::RandomSource;

  using MRasterTest::Transposed;

  // A bitmap without a pixel pointer compares as different, even from another such bitmap, so a
  // check on the result cannot pass because both sides came out empty.
  bool SamePixels(MBitmap const& a, MBitmap const& b)
  {
    if (a.GetSize() != b.GetSize() || !a.GetPixels() || !b.GetPixels())
      return false;
    for (int i = 0; i < a.GetWidth() * a.GetHeight(); ++i)
      if (!(a.GetPixels()[i] == b.GetPixels()[i]))
        return false;
    return true;
  }

  // Counts over the whole bitmap whatever its clip, so callers compare with the full area: 120 for
  // 12 × 10, 80 for 10 × 8, 4 for 2 × 2.
  int CountUntouched(MBitmap const& b)
  {
    int n = 0;
    for (int i = 0; i < b.GetWidth() * b.GetHeight(); ++i)
      n += b.GetPixels()[i] == Untouched;
    return n;
  }

  // n counts samples, not intervals: Steps(5, 0, 2.25) gives 0, 2.25, 4.5, 6.75, 9. Each value is
  // worked out from its index instead of being added up, so rounding does not build up along the
  // run. n = 0 gives an empty list.
  std::vector<double> Steps(int n, double start, double step)
  {
    std::vector<double> v;
    for (int j = 0; j < n; ++j)
      v.push_back(start + j * step);
    return v;
  }

  // One row of destination (row 0) from row 0 of a sw × sh source; column first + i samples positions[i] (before
  // the limit to the last column), every other pixel untouched.
  struct Case
  {
    char const* name;
    // Both sizes matter although one row is sampled: with either of them below 2, mode 1 is
    // expected to sample nearest.
    int sw, sh;
    // The source positions of the destination's left and right columns, so the step is (x1 − x0) /
    // (right − left): edges 0 and 4 over columns 0 to 8 give 0.5.
    float x0, x1;
    MRectT<int> dest;
    // The clip limits columns only; RunCase lets it span every row.
    int clipLeft, clipRight;
    // Target column of positions[0]. It is above dest.left when leading columns fall before the
    // source, and has no effect when positions is empty.
    int first;
    // An empty list means that the case must leave the whole target untouched.
    std::vector<double> positions;
  };

  // Built once, on the first call, and handed out by reference, so the loops over modes and axes
  // share one table.
  std::vector<Case> const& Cases()
  {
    // Leading columns: edges −2 and 7 over columns 0 to 9 have step 1, so columns 0 and 1 are
    // skipped and column 2 starts at 0. With −2.5 the whole steps before 0 are again 2, and column
    // 2 samples 0, not −0.39. Trailing columns: a far edge of 10 on a 10-wide source reaches the
    // width, so the run ends at position 9 and the columns at 9.5 and 10 stay untouched; a far
    // edge of 9.5 does not reach it, so every column is drawn and the last is held at column 9.
    static std::vector<Case> const cases = {
      {"step 0.5", 5, 5, 0, 4, {0, 0, 8, 0}, 0, TW - 1, 0, Steps(9, 0, 0.5)},
      {"step 2.25", 10, 10, 0, 9, {0, 0, 4, 0}, 0, TW - 1, 0, Steps(5, 0, 2.25)},
      {"left clipping keeps the positions", 10, 10, 0, 9, {-5, 0, 4, 0}, 0, TW - 1, 0, Steps(5, 5, 1)},
      {"negative start restarts at 0", 10, 10, -2, 7, {0, 0, 9, 0}, 0, TW - 1, 2, Steps(8, 0, 1)},
      {"only the last column left", 10, 10, -10.5f, -0.5f, {0, 0, 10, 0}, 0, TW - 1, 10, {0}},
      {"fractional start restarts at 0", 10, 10, -2.5f, 7, {0, 0, 9, 0}, 0, TW - 1, 2, Steps(8, 0, 19.0 / 18)},
      {"far edge at the width cuts", 10, 10, 0, 19, {0, 0, 19, 0}, 0, TW - 1, 0, Steps(10, 0, 1)},
      {"far edge past the width cuts", 10, 10, 0, 10, {0, 0, 20, 0}, 0, TW - 1, 0, Steps(19, 0, 0.5)},
      {"far edge below the width draws all", 10, 10, 0, 9.5f, {0, 0, 19, 0}, 0, TW - 1, 0, Steps(20, 0, 0.5)},
      {"far edge just below the width", 10, 10, 0, 9.99f, {0, 0, 9, 0}, 0, TW - 1, 0, Steps(10, 0, 9.99f / 9.0f)},
      {"clip ending inside the source: no cut", 10, 10, 0, 30, {0, 0, 20, 0}, 0, 2, 0, Steps(3, 0, 1.5)},
      {"clip ending past the width: cut", 10, 10, 0, 30, {0, 0, 20, 0}, 0, 7, 0, Steps(7, 0, 1.5)},
      {"one-pixel-wide source, zero step", 1, 5, 0, 0, {0, 0, 10, 0}, 0, TW - 1, 0, Steps(11, 0, 0)},
      {"one-pixel-wide source reaching its width", 1, 5, 0, 1, {0, 0, 10, 0}, 0, TW - 1, 0, {0}},
      {"one destination column samples x0", 10, 10, 2, 8, {3, 0, 3, 0}, 0, TW - 1, 3, {2}},
      {"edges wholly past the source", 10, 10, 12, 30, {0, 0, 9, 0}, 0, TW - 1, 0, {}},
      {"start between the last column and the width", 10, 10, 9.5f, 30, {0, 0, 9, 0}, 0, TW - 1, 0, {9.5}},
      {"destination left of the clip", 5, 5, 0, 4, {0, 0, 4, 0}, 6, TW - 1, 0, {}},
      {"a 1 x 1 source", 1, 1, 0, 0, {2, 0, 6, 0}, 0, TW - 1, 2, Steps(5, 0, 0)},
      {"inverted destination", 5, 5, 0, 4, {4, 0, 0, 0}, 0, TW - 1, 0, {}},
      {"reversed edges", 5, 5, 4, 0, {0, 0, 4, 0}, 0, TW - 1, 0, {}},
    };
    return cases;
  }

  // Works out the wanted sample apart from the blit, using the bitmap's own samplers on row 0.
  MColor Expected(MBitmap const& source, double position, int mode)
  {
    // The limit comes after the narrowing to float. A position of 9.5 on a 10-wide source becomes
    // 9, which is how the table can list positions past the last column.
    float const p = std::min(float(position), float(source.GetWidth() - 1));
    // Bilinear sampling needs a neighbour in both directions, so a source one pixel wide or high
    // falls through to the nearest sample below.
    if (mode == 1 && source.GetWidth() >= 2 && source.GetHeight() >= 2)
      return source.GetItemf(p, 0.0f);
    // nearbyint follows the current rounding mode, by default halves to even: 0.5 gives column 0,
    // 1.5 gives column 2.
    return source.GetPixel(int(std::nearbyint(p)), 0);
  }

  // Runs one case on a TW × TH target, the axes exchanged when `transposed`; the result read back in case axes.
  MBitmap RunCase(Case const& c, MBitmap const& source, int mode, bool transposed)
  {
    MBitmap target(transposed ? MVector2DT<int>(TH, TW) : MVector2DT<int>(TW, TH));
    // Filled before the clip is set, so the marker colour covers the pixels outside the clip as
    // well.
    target.Fill(Untouched);
    MRectT<int> const clip(c.clipLeft, 0, c.clipRight, TH - 1);
    if (!transposed)
    {
      target.SetClipRect(clip);
      target.StretchBlt(c.dest, source, c.x0, 0.0f, c.x1, 0.0f, Opaque, mode);
      return target;
    }
    target.SetClipRect(Transposed(clip));
    // Here x0 and x1 go in as the top and bottom edges, so the same table also checks how rows are
    // stepped, skipped and cut. Destination, clip and source must all be transposed together, or
    // the positions would no longer match the case.
    target.StretchBlt(Transposed(c.dest), Transposed(source), 0.0f, c.x0, 0.0f, c.x1, Opaque, mode);
    return Transposed(target);
  }
} // namespace

// Every case runs four times, in two modes and along both axes, and the full target is compared
// each time, so a pixel drawn outside the expected run fails just as a wrong sample does.
TEST(MRasterScaledBlit, EachColumnSamplesItsStatedPosition)
{
  for (int mode : {0, 1})
    for (bool transposed : {false, true})
      for (Case const& c : Cases())
      {
        MBitmap const source = RandomSource(c.sw, c.sh, 7);
        MBitmap const target = RunCase(c, source, mode, transposed);
        int wrong = 0;
        for (int y = 0; y < TH; ++y)
          for (int x = 0; x < TW; ++x)
          {
            // Index into positions; negative for the columns left of the first drawn one.
            int const i = x - c.first;
            // The range test on i also guards the lookup in positions, which is read for drawn
            // pixels only.
            bool const drawn = y == 0 && i >= 0 && i < int(c.positions.size());
            // Copy at 255 writes the sample itself: ((A + 1) × 255) >> 8 = A.
            MColor const want = drawn ? Expected(source, c.positions[i], mode) : Untouched;
            if (!(target.GetPixel(x, y) == want))
            {
              ++wrong;
              // ADD_FAILURE does not stop the test, so one run lists every wrong pixel of every
              // case.
              ADD_FAILURE() << c.name << " mode " << mode << (transposed ? " transposed" : "") << ": pixel " << x
                            << ',' << y;
            }
          }
        EXPECT_EQ(wrong, 0) << c.name;
      }
}

// Nearest rounds halves to even: the columns two stretches of one row take.
TEST(MRasterScaledBlit, NearestTakesTheseColumns)
{
  // The source stores each pixel's column in R and its row in G, so reading R back from the target
  // tells which column was taken. Columns must stay below 256 to fit.
  auto columns = [](int w, float x1, int right) {
    MBitmap source(MVector2DT<int>(w, w));
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < w; ++y)
        source.GetPixels()[y * w + x] = MColor(static_cast<unsigned char>(x), static_cast<unsigned char>(y), 0, 255);
    MBitmap target(MVector2DT<int>(right + 1, 1));
    target.StretchBlt(MRectT<int>(0, 0, right, 0), source, 0.0f, 0.0f, x1, 0.0f, Opaque, 0);
    std::vector<int> v;
    for (int x = 0; x <= right; ++x)
      v.push_back(target.GetPixel(x, 0).R);
    return v;
  };
  // Step 4 / 8 = 0.5 gives positions 0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4. The halves go to the even
  // neighbour, so column 2 is taken three times and columns 1 and 3 once each.
  EXPECT_EQ(columns(5, 4, 8), (std::vector<int>{0, 0, 1, 2, 2, 2, 3, 4, 4}));
  // Step 9 / 4 = 2.25 gives 0, 2.25, 4.5, 6.75, 9; 4.5 goes down to the even column 4.
  EXPECT_EQ(columns(10, 9, 4), (std::vector<int>{0, 2, 4, 7, 9}));
  // The row is rounded once per row, halves to even too: rows at 0, 0.5, 1, 1.5, 2 take 0, 0, 1, 2, 2.
  MBitmap source(MVector2DT<int>(3, 3));
  for (int i = 0; i < 9; ++i)
    source.GetPixels()[i] = MColor(static_cast<unsigned char>(i % 3), static_cast<unsigned char>(i / 3), 0, 255);
  MBitmap target(MVector2DT<int>(1, 5));
  // The destination is one column wide with both x edges at 1, so only the row position changes:
  // (2 − 0) / 4 = 0.5 per row.
  target.StretchBlt(MRectT<int>(0, 0, 0, 4), source, 1.0f, 0.0f, 1.0f, 2.0f, Opaque, 0);
  std::vector<int> rows;
  for (int y = 0; y < 5; ++y)
    rows.push_back(target.GetPixel(0, y).G);
  EXPECT_EQ(rows, (std::vector<int>{0, 0, 1, 2, 2}));
}

TEST(MRasterScaledBlit, ModesAndEffectiveAlpha)
{
  MBitmap const source = RandomSource(6, 5, 9);
  MBitmap target(MVector2DT<int>(12, 10));
  // Mode 3 (and −1) draws nothing; mode 2 is bicubic.
  target.Fill(Untouched);
  target.StretchBlt(MRectT<int>(0, 0, 11, 9), source, 0, 0, 5, 4, Opaque, 3);
  target.StretchBlt(MRectT<int>(0, 0, 11, 9), source, 0, 0, 5, 4, Opaque, -1);
  // All 12 × 10 pixels are still untouched after both calls; this has to be checked before the
  // bicubic call draws.
  EXPECT_EQ(CountUntouched(target), 120);
  target.StretchBlt(MRectT<int>(0, 0, 11, 9), source, 0, 0, 5, 4, Opaque, 2);
  // One pixel stands for the mode: column 3 and row 7 lie at 3 and 7 steps of 5/11 and 4/9 from
  // the source's origin.
  EXPECT_EQ(target.GetPixel(3, 7), source.GetItemfCubic(3.0f * (5.0f / 11.0f), 7.0f * (4.0f / 9.0f)));
  // Mode 1 on a one-pixel-high source samples nearest.
  MBitmap const line = RandomSource(5, 1, 10);
  MBitmap a(MVector2DT<int>(12, 1)), b(MVector2DT<int>(12, 1));
  // The source is 5 × 1, so the bilinear call must give the same pixels as the nearest call below
  // it.
  a.StretchBlt(MRectT<int>(0, 0, 11, 0), line, 0, 0, 4, 0, Opaque, 1);
  b.StretchBlt(MRectT<int>(0, 0, 11, 0), line, 0, 0, 4, 0, Opaque, 0);
  EXPECT_TRUE(SamePixels(a, b));

  // ((sample A + 1) × opA) >> 8: 255 and 128 give 128, 127 and 255 give 127, sample A 0 gives 0.
  struct AlphaCase
  {
    // want is the alpha that Copy should store, not a blended colour.
    unsigned char sampleA, opA, want;
  };
  // Adding 1 to the sample's alpha makes an opaque sample a factor of 256, so the shift returns
  // opA unchanged: 256 × 128 >> 8 = 128. The next case is 128 × 255 = 32640, which shifts to 127.
  // A transparent sample gives 1 × 255 >> 8 = 0.
  for (AlphaCase c : {AlphaCase{255, 128, 128}, AlphaCase{127, 255, 127}, AlphaCase{0, 255, 0}, AlphaCase{0, 0, 0}})
  {
    MBitmap pixel(MVector2DT<int>(1, 1));
    pixel.GetPixels()[0] = MColor(10, 20, 30, c.sampleA);
    // A 1 × 1 source with both edges at 0 has step 0, so all four target pixels take the same
    // sample and checking the far corner also shows that the whole destination was reached.
    MBitmap copy(MVector2DT<int>(2, 2)), blend(MVector2DT<int>(2, 2));
    copy.Fill(Untouched);
    blend.Fill(Untouched);
    MDrawerToMBitmap(copy).StretchBlt(MRectT<int>(0, 0, 1, 1), pixel, MRectT<int>(0, 0, 0, 0), c.opA, MColorOp::Copy);
    MDrawerToMBitmap(blend).StretchBlt(MRectT<int>(0, 0, 1, 1), pixel, MRectT<int>(0, 0, 0, 0), c.opA,
                                       MColorOp::AlphaBlend);
    EXPECT_EQ(copy.GetPixel(1, 1), MColor(10, 20, 30, c.want)) << int(c.sampleA) << ' ' << int(c.opA);
    // The blended target is checked only for the cases whose effective alpha is 0.
    if (c.want == 0)
    {
      EXPECT_EQ(CountUntouched(blend), 4) << "AlphaBlend leaves the pixel at a = 0";
    }
  }
}

// The dispatcher passes its integer source rectangle as edges and samples bilinearly; every operation applies its
// source form to that sample.
TEST(MRasterScaledBlit, EveryOperationAppliesItsSourceFormToTheBilinearSample)
{
  std::mt19937 random(130);
  MBitmap source = RandomSource(7, 5, 11);
  // The destination starts three columns left of the clip and one row above it, so sampling has to
  // begin partway into the source rectangle.
  MRectT<int> const dest(-2, 1, 17, 12), clip(1, 2, 14, 11);
  MRectT<int> const from(1, 0, 6, 4);
  MRasterTest::ForEachOperation([&](auto prototype) {
    using Op = decltype(prototype);
    for (int alpha : {255, 100, 0})
    {
      MBitmap target(MVector2DT<int>(20, 14));
      MRasterTest::Randomise(target.GetPixels(), 280, random);
      // Copied before the blit, because operations may combine the sample with what the target
      // already holds; both sides have to start from the same random pixels.
      MBitmap expected(target);
      MDrawerToMBitmap drawer(target);
      drawer.SetClipRect(clip);
      drawer.StretchBlt(dest, source, from, static_cast<unsigned char>(alpha), Op::Value);
      // The reference operation gets white with the tested alpha, matching a drawer call that
      // takes an alpha and no colour.
      Op const op(MColor(255, 255, 255, static_cast<unsigned char>(alpha)));
      // The destination spans 19 column steps and 11 row steps, and the source 5 and 4.
      float const stepX = 5.0f / 19.0f, stepY = 4.0f / 11.0f;
      // The clip's left column 1 is 3 steps after the destination's −2, and its top row 2 is 1
      // step after 1. The loop below adds offsets from this corner in the same order of float
      // operations; another order could change the last bit and so a blended value.
      float const px = 1.0f + 3.0f * stepX, py = 0.0f + 1.0f * stepY; // the positions at the clip's corner
      for (int y = clip.top; y <= clip.bottom; ++y)
        for (int x = clip.left; x <= clip.right; ++x)
          op.ProcessPixel(expected.GetPixels()[y * 20 + x],
                          source.GetItemf(float(x - clip.left) * stepX + px, float(y - clip.top) * stepY + py));
      // The full target is compared, so pixels outside the clip must still equal the random
      // background.
      ASSERT_TRUE(SamePixels(target, expected)) << MColorOp::Names[Op::Value] << " alpha " << alpha;
    }
  });
}

// Clipping only removes pixels: for edges inside the source, a clipped blit draws exactly the clipped part of the
// whole one's pixels, each within two levels (bilinear) or one source column (nearest) of the whole one's, as the
// clipped start may differ in its last bit.
TEST(MRasterScaledBlit, ClippingOnlyRemovesPixels)
{
  std::mt19937 random(1305);
  // Both ends are included, and lo must not exceed hi.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  auto edge = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  // Nearest rounds use this ramp, where neighbouring columns or rows differ by one level, so a
  // difference in R or G reads directly as a distance in the source.
  MBitmap ramp(MVector2DT<int>(37, 23)); // R the column, G the row
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x)
      ramp.GetPixels()[y * 37 + x] = MColor(static_cast<unsigned char>(x), static_cast<unsigned char>(y), 9, 255);
  MBitmap const noisy = RandomSource(37, 23, 77);
  for (int round = 0; round < 300; ++round)
  {
    int const mode = round % 2;
    // Bilinear rounds use random pixels instead.
    MBitmap const& source = mode == 0 ? ramp : noisy;
    float const x0 = edge(0, 30), y0 = edge(0, 18);
    // The far edges stay below the last column 36 and the last row 22, so no pixel is dropped for
    // lying outside the source and only the clip can remove any.
    float const x1 = edge(x0, 35.99f), y1 = edge(y0, 21.99f);
    int const l = pick(-40, 30), t = pick(-30, 20);
    MRectT<int> const dest(l, t, l + pick(0, 70), t + pick(0, 50));
    // The ranges overlap, so the clip can come out inverted, for example left 30 and right 20.
    // Then no pixel counts as inside and the clipped target must stay wholly untouched.
    MRectT<int> const clip(pick(0, 30), pick(0, 20), pick(20, 47), pick(15, 31));
    MBitmap whole(MVector2DT<int>(48, 32)), clipped(MVector2DT<int>(48, 32));
    whole.Fill(Untouched);
    clipped.Fill(Untouched);
    whole.StretchBlt(dest, source, x0, y0, x1, y1, Opaque, mode);
    clipped.SetClipRect(clip);
    clipped.StretchBlt(dest, source, x0, y0, x1, y1, Opaque, mode);
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 48; ++x)
      {
        bool const in = x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom;
        MColor const w = whole.GetPixel(x, y), c = clipped.GetPixel(x, y);
        // Outside the clip, or where the whole blit drew nothing, the clipped blit must have drawn
        // nothing either.
        if (!in || w == Untouched)
        {
          wrong += !(c == Untouched);
          continue;
        }
        int const limit = mode == 0 ? 1 : 2;
        // An untouched pixel is wrong here even if its colour is close, because the whole blit did
        // draw it.
        wrong += c == Untouched || std::abs(c.R - w.R) > limit || std::abs(c.G - w.G) > limit ||
                 std::abs(c.B - w.B) > limit || std::abs(c.A - w.A) > limit;
      }
    ASSERT_EQ(wrong, 0) << "round " << round << " mode " << mode;
  }
}

// The calls come in two groups. Those up to the count of 80 must draw nothing at all; those after
// the clip is set may draw, but only inside it.
TEST(MRasterScaledBlit, RefusesDegenerateAndHostileInput)
{
  MBitmap source = RandomSource(6, 4, 4);
  MBitmap target(MVector2DT<int>(10, 8));
  target.Fill(Untouched);
  MDrawerToMBitmap drawer(target);
  MRectT<int> const all(0, 0, 9, 7), whole(0, 0, 5, 3);
  MBitmap empty;
  drawer.StretchBlt(all, empty, whole, 255, MColorOp::Copy);
  // The operation None, and below it a number cast to the enumeration, must both leave the target
  // as it is.
  drawer.StretchBlt(all, source, whole, 255, MColorOp::None);
  drawer.StretchBlt(all, source, whole, 255, static_cast<MColorOp::Enum>(27));
  // A reversed source rectangle, then a reversed destination, then one that lies wholly beyond the
  // 10 × 8 target.
  drawer.StretchBlt(all, source, MRectT<int>(5, 0, 0, 3), 255, MColorOp::Copy);
  drawer.StretchBlt(MRectT<int>(9, 7, 0, 0), source, whole, 255, MColorOp::Copy);
  drawer.StretchBlt(MRectT<int>(20, 20, 30, 30), source, whole, 255, MColorOp::Copy);
  double const nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // The double version has to reject NaN and infinity before converting to int, since converting
  // such a value is undefined in C++.
  drawer.StretchBltF(MRectT<double>(nan, 0, 9, 7), source, whole, 255, MColorOp::Copy);
  drawer.StretchBltF(MRectT<double>(0, 0, inf, 7), source, whole, 255, MColorOp::Copy);
  drawer.StretchBltF(MRectT<double>(0, -inf, 9, 7), source, whole, 255, MColorOp::Copy);
  float const fnan = std::numeric_limits<float>::quiet_NaN(), finf = std::numeric_limits<float>::infinity();
  // The last pair is finite at both ends, yet 3e38 − (−3e38) = 6e38 is above the largest float,
  // about 3.4e38, so the difference overflows to infinity. Each pair is tried on the x edges in
  // bilinear mode and on the y edges in nearest mode.
  for (auto [x0, x1] : {std::pair{fnan, 5.0f}, {0.0f, fnan}, {-finf, 5.0f}, {0.0f, finf}, {-3e38f, 3e38f}})
  {
    target.StretchBlt(all, source, x0, 0, x1, 3, Opaque, 1);
    target.StretchBlt(all, source, 0, x0, 5, x1, Opaque, 0);
  }
  // A palettised source or target is never read or written as 32-bit pixels.
  MBitmap indexed;
  indexed.CreatePalletized(MVector2DT<int>(6, 4));
  drawer.StretchBlt(all, indexed, whole, 255, MColorOp::Copy);
  target.StretchBlt(all, indexed, 0, 0, 5, 3, Opaque, 1);
  // One count covers every refused call above, so a failure here does not tell which of them drew.
  EXPECT_EQ(CountUntouched(target), 80);
  MBitmap indexedTarget;
  indexedTarget.CreatePalletized(MVector2DT<int>(6, 4));
  // Nothing is asserted about this target; the two calls only have to return normally.
  indexedTarget.StretchBlt(MRectT<int>(0, 0, 5, 3), source, 0, 0, 5, 3, Opaque, 1);
  MDrawerToMBitmap(indexedTarget).StretchBlt(MRectT<int>(0, 0, 5, 3), source, whole, 255, MColorOp::Copy);

  // Extreme rectangles and edges draw a bounded, clipped result: the canary outside the clip stays.
  drawer.SetClipRect(MRectT<int>(2, 2, 7, 5));
  // The calls below go through the drawer and through the bitmap itself, so the clip is set on
  // both.
  target.SetClipRect(MRectT<int>(2, 2, 7, 5));
  // The width of this rectangle, INT_MAX − INT_MIN, does not fit in an int, so any size or offset
  // taken from it needs a wider type.
  MRectT<int> const huge(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  drawer.StretchBlt(huge, source, whole, 255, MColorOp::AlphaBlend);
  drawer.StretchBlt(all, source, huge, 255, MColorOp::Copy);
  drawer.StretchBlt(huge, source, huge, 255, MColorOp::Add);
  drawer.StretchBltF(MRectT<double>(-1e300, -1e300, 1e300, 1e300), source, whole, 255, MColorOp::Copy);
  drawer.StretchBlt(MRectT<int>(INT_MAX - 1, 0, INT_MAX, 7), source, whole, 255, MColorOp::Copy);
  for (int mode : {0, 1, 2})
  {
    target.StretchBlt(huge, source, -1e30f, -1e30f, 1e30f, 1e30f, Opaque, mode);
    // Edges this close together give a step near 1e-31, so every column samples practically the
    // same position.
    target.StretchBlt(all, source, 1e-30f, 1e-30f, 2e-30f, 2e-30f, Opaque, mode);
    // The opposite extreme: a narrow rectangle whose distance to the clip is itself close to the
    // int limit.
    target.StretchBlt(MRectT<int>(INT_MIN, 0, INT_MIN + 3, 7), source, 0, 0, 5, 3, Opaque, mode);
  }
  int changedOutside = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x)
      if (!(x >= 2 && x <= 7 && y >= 2 && y <= 5))
        changedOutside += !(target.GetPixel(x, y) == Untouched);
  EXPECT_EQ(changedOutside, 0);
  // At least one pixel inside the clip must have changed, so refusing every extreme call would not
  // pass.
  EXPECT_LT(CountUntouched(target), 80);
}

// StretchBltF rounds its destination halves to even.
TEST(MRasterScaledBlit, StretchBltFRoundsHalvesToEven)
{
  MBitmap source = RandomSource(6, 5, 12);
  MBitmap a(MVector2DT<int>(12, 10)), b(MVector2DT<int>(12, 10));
  a.Fill(Untouched);
  b.Fill(Untouched);
  // 0.5 goes to 0, 1.5 to 2, 8.5 to 8 and 7.5 to 8, which is the integer rectangle used below.
  // Rounding halves up would give 1, 2, 9, 8 instead.
  MDrawerToMBitmap(a).StretchBltF({0.5, 1.5, 8.5, 7.5}, source, {0, 0, 5, 4}, 255, MColorOp::Copy);
  MDrawerToMBitmap(b).StretchBlt({0, 2, 8, 8}, source, {0, 0, 5, 4}, 255, MColorOp::Copy);
  EXPECT_TRUE(SamePixels(a, b));
}

// The sized copy passes its own mode (a wider target samples at least bilinearly) and converts a palettised source.
TEST(MRasterScaledBlit, SizedCopiesPassTheirModeAndConvertPalettes)
{
  MBitmap const source = RandomSource(9, 6, 13);
  for (int mode : {0, 1, 2})
    for (MVector2DT<int> size : {MVector2DT<int>(5, 4), MVector2DT<int>(13, 9), MVector2DT<int>(7, 11)})
    {
      MBitmap sized, expected(size);
      sized.CreateSized(source, size, mode);
      // Only the width decides: 13 × 9 turns mode 0 into bilinear, while 7 × 11 is taller than the
      // source but not wider and keeps mode 0. Bicubic is kept for every size.
      int const sampling = size.x > 9 && mode < 2 ? 1 : mode;
      // The edges 8 and 5 are the last column and row of the 9 × 6 source, so the corners of the
      // copy sample the corners of the picture.
      expected.StretchBlt(MRectT<int>(0, 0, size.x - 1, size.y - 1), source, 0, 0, 8, 5, Opaque, sampling);
      EXPECT_TRUE(SamePixels(sized, expected)) << mode << ' ' << size.x << 'x' << size.y;
    }
  MBitmap indexed;
  indexed.CreatePalletized(MVector2DT<int>(9, 6));
  // Every entry has its own R, so a wrong index shows up as a wrong colour.
  for (int i = 0; i < 256; ++i)
    indexed.GetPalette()->Entries[i] =
      MColor(static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i), 7, 255);
  // The product wraps modulo 256; 37 is odd, so the 54 indices are all different.
  for (int i = 0; i < 54; ++i)
    indexed.GetIndices()[i] = static_cast<unsigned char>(i * 37);
  MBitmap colours;
  // The reference path converts a duplicate to plain colours first and leaves the indexed bitmap
  // as it is for the direct call.
  colours.Duplicate(indexed);
  colours.MakeNonpalletized();
  MBitmap a, b;
  a.CreateSized(indexed, MVector2DT<int>(13, 5), 1);
  b.CreateSized(colours, MVector2DT<int>(13, 5), 1);
  ASSERT_TRUE(a.GetPixels());
  EXPECT_TRUE(SamePixels(a, b));
}

TEST(MRasterScaledBlit, FlushToZeroChangesNothing)
{
  // The top edge 1e-39 is denormal, below the smallest normal float of about 1.2e-38, so with
  // denormals-are-zero it is read as 0.
  MBitmap const source = RandomSource(17, 13, 14);
  // The three modes draw over each other, and each destination is one column narrower than the one
  // before. Column 37 therefore keeps the nearest result, column 36 the bilinear one, and the
  // columns before them the bicubic one, so one comparison covers all three modes.
  auto draw = [&] {
    MBitmap target(MVector2DT<int>(40, 30));
    target.Fill(Untouched);
    for (int mode : {0, 1, 2})
      target.StretchBlt(MRectT<int>(-3, -2, 37 - mode, 27), source, 0.3f, 1e-39f, 16.0f, 12.7f, Opaque, mode);
    return target;
  };
  MBitmap const plain = draw();
  // The control register belongs to the thread and would stay changed for later tests, so it is
  // put back as soon as the second drawing is done.
  unsigned const saved = _mm_getcsr();
  _mm_setcsr(saved | 0x8040u); // FTZ (bit 15) and DAZ (bit 6)
  MBitmap const flushed = draw();
  _mm_setcsr(saved);
  EXPECT_TRUE(SamePixels(plain, flushed));
}

TEST(MRasterScaledBlit, NoAllocationPerCall)
{
  // Without a working counter a count of 0 would prove nothing, so the test fails here instead of
  // passing.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MBitmap source = RandomSource(64, 64, 15);
  MBitmap target(MVector2DT<int>(200, 150));
  MDrawerToMBitmap drawer(target);
  // Created after the bitmaps and the drawer, whose buffers are part of the setup and not of a
  // call.
  MAllocationCounter counter;
  for (MColorOp::Enum op : {MColorOp::Copy, MColorOp::AlphaBlend, MColorOp::Color, MColorOp::Add})
  {
    drawer.StretchBlt(MRectT<int>(-5, 3, 180, 140), source, MRectT<int>(0, 0, 63, 63), 200, op);
    drawer.RotatedBlt(MRectT<int>(10, 10, 100, 100), source, MRectT<int>(0, 0, 63, 63), 0.7f, 200, op);
  }
  for (int mode : {0, 1, 2})
    target.StretchBlt(MRectT<int>(0, 0, 99, 99), source, 0, 0, 63, 63, Opaque, mode);
  EXPECT_EQ(counter.GetCount(), 0);
}

// The rotated blit: a clipped call equals the whole call restricted to the clip, exactly, over random clips, angles
// and destinations.
TEST(MRasterScaledBlit, RotatedClippingOnlyRemovesPixels)
{
  // The fixed seed makes a failing round repeatable; the failure message gives its number and
  // angle.
  std::mt19937 random(1307);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  MBitmap source = RandomSource(19, 13, 16);
  for (int round = 0; round < 200; ++round)
  {
    float const angle = std::uniform_real_distribution<float>(-7.0f, 7.0f)(random);
    int const l = pick(-20, 30), t = pick(-20, 20);
    MRectT<int> const dest(l, t, l + pick(0, 50), t + pick(0, 40));
    // Left is at most 6 and right at least 7, top at most 4 and bottom at least 5, so the source
    // rectangle is never reversed and stays within 19 × 13.
    MRectT<int> const from(pick(0, 6), pick(0, 4), pick(7, 18), pick(5, 12));
    MRectT<int> const clip(pick(0, 30), pick(0, 20), pick(15, 47), pick(10, 31));
    MBitmap whole(MVector2DT<int>(48, 32)), clipped(MVector2DT<int>(48, 32));
    whole.Fill(Untouched);
    clipped.Fill(Untouched);
    MDrawerToMBitmap(whole).RotatedBlt(dest, source, from, angle, 180, MColorOp::Copy);
    MDrawerToMBitmap d(clipped);
    d.SetClipRect(clip);
    d.RotatedBlt(dest, source, from, angle, 180, MColorOp::Copy);
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 48; ++x)
      {
        bool const in = x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom;
        // The comparison is exact, with no tolerance as in the scaled test: a pixel's sample must
        // not depend on where the clip begins.
        wrong += !(clipped.GetPixel(x, y) == (in ? whole.GetPixel(x, y) : Untouched));
      }
    ASSERT_EQ(wrong, 0) << "round " << round << " angle " << angle;
  }
}

// Against the single-precision Python model (blit_model.py: every float operation rounded through struct, glibc's
// sinf and cosf through ctypes, the bitmap's bilinear and bicubic samplers): random destinations, clips, source edges
// and angles; every drawn pixel and its sample compared exactly, with flush-to-zero and denormals-are-zero off and on.
TEST(MRasterScaledBlit, ScaledAndRotatedPixelsEqualThePythonModel)
{
  // The cases are sent as text, one per line, and the model answers one line for each in the same
  // order. Both blits are then called on the bitmap directly, because these calls accept
  // fractional source edges.
  constexpr int W = 40, H = 30;
  std::mt19937 random(1306);
  auto pick = [&](int lo, int hi) { return lo + int(random() % unsigned(hi - lo + 1)); };
  // Multiples of 1/8 in this range are exact floats, so the edges and their differences carry no
  // rounding of their own.
  auto eighth = [&](int lo, int hi) { return float(pick(lo * 8, hi * 8)) / 8.0f; };
  struct Case
  {
    bool rotated;
    // The mode is used by stretched cases only, and the angle by rotated ones only.
    int sw, sh, mode;
    MRectT<int> dest, clip;
    float x0, y0, x1, y1, angle;
  };
  std::vector<Case> cases;
  std::string input;
  for (int i = 0; i < 400; ++i)
  {
    // Odd cases rotate and even ones stretch. The mode comes from i / 2, so the stretched cases 0,
    // 2, 4, 6 run through modes 0, 1, 2, 0.
    Case c{i % 2 == 1, pick(1, 12), pick(1, 9), (i / 2) % 3, {}, {}, 0, 0, 0, 0, 0};
    c.dest = MRectT<int>(pick(-10, 25), pick(-10, 18), 0, 0);
    // Every 17th case ends one column before it starts and every 19th one row, giving empty
    // destinations on purpose.
    c.dest.right = c.dest.left + (i % 17 == 0 ? -1 : pick(0, 35));
    c.dest.bottom = c.dest.top + (i % 19 == 0 ? -1 : pick(0, 25));
    c.clip = MRectT<int>(pick(0, 15), pick(0, 10), 0, 0);
    // Held to the target's last column and row. The left edge is at most 15 and the top at most
    // 10, so the clip is not empty.
    c.clip.right = std::min(W - 1, c.clip.left + pick(5, 39));
    c.clip.bottom = std::min(H - 1, c.clip.top + pick(5, 29));
    c.x0 = eighth(-3, c.sw - 1);
    c.y0 = eighth(-3, c.sh - 1);
    // Every 13th case puts the right edge half a pixel before the left one, and every 23rd does
    // the same with the rows.
    c.x1 = c.x0 + (i % 13 == 0 ? -0.5f : eighth(0, c.sw + 3));
    c.y1 = c.y0 + (i % 23 == 0 ? -0.5f : eighth(0, c.sh + 3));
    if (c.rotated)
    {
      // Inside the source: the rotated blit samples its edges as they are.
      c.x0 = std::max(c.x0, 0.0f);
      c.y0 = std::max(c.y0, 0.0f);
      // Only odd i reach this line, so i % 10 equal to 1 or 3 makes one rotated case in five
      // exactly the float nearest π and another in five exactly 0; the others are random.
      c.angle = i % 10 == 1 ? float(Pi) : i % 10 == 3 ? 0.0f : std::uniform_real_distribution<float>(-7, 7)(random);
    }
    cases.push_back(c);
    char line[400];
    // %a writes hexadecimal floats, which carry every bit, so the model works on the same edges
    // and not on decimal approximations.
    std::snprintf(line, sizeof line, "%s %d %d %d %d %d %d %d %d %d %d %a %a %a %a %s\n",
                  c.rotated ? "rotated" : "stretch", c.sw, c.sh, c.dest.left, c.dest.top, c.dest.right, c.dest.bottom,
                  c.clip.left, c.clip.top, c.clip.right, c.clip.bottom, double(c.x0), double(c.y0), double(c.x1),
                  double(c.y1), c.rotated ? "" : std::to_string(c.mode).c_str());
    if (c.rotated)
    {
      // For a rotated case the last %s is empty, so the line ends in a space and a newline. The
      // newline is cut off and the angle is written after the space, in the place where a
      // stretched case has its mode.
      line[std::strlen(line) - 1] = 0;
      std::snprintf(line + std::strlen(line), sizeof line - std::strlen(line), "%a\n", double(c.angle));
    }
    input += line;
  }
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MPythonOracle oracle("tests/gui/raster/blit_model.py");
  oracle.Input(input);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  int drawnCases = 0;
  unsigned const saved = _mm_getcsr();
  for (Case const& c : cases)
  {
    std::string line;
    // A case that draws nothing still needs its own line, an empty one, or every later case would
    // be compared with the wrong answer.
    ASSERT_TRUE(static_cast<bool>(std::getline(lines, line)));
    std::istringstream values(line);
    std::vector<std::array<int, 6>> expected;
    std::array<int, 6> p{};
    // Six numbers per drawn pixel: x, y, then R, G, B, A.
    while (values >> p[0] >> p[1] >> p[2] >> p[3] >> p[4] >> p[5])
      expected.push_back(p);
    // Sorted by row and then by column, the order in which the loop below collects the drawn
    // pixels.
    std::sort(expected.begin(), expected.end(), [](auto const& a, auto const& b) {
      return a[1] != b[1] ? a[1] < b[1] : a[0] < b[0];
    });
    // Counted from the model's answers, not from the blit's.
    drawnCases += !expected.empty();
    MBitmap source(MVector2DT<int>(c.sw, c.sh));
    // Only sw and sh are sent to the model, not the pixels, so it has to build the same picture by
    // the same formulas. A change to them here needs the same change there. The casts wrap modulo
    // 256.
    for (int y = 0; y < c.sh; ++y)
      for (int x = 0; x < c.sw; ++x)
        source.GetPixels()[y * c.sw + x] =
          MColor(static_cast<unsigned char>(x * 53 + y * 29), static_cast<unsigned char>(x * 17 + y * 71 + 40),
                 static_cast<unsigned char>(x * x + 3 * y), static_cast<unsigned char>(x * 7 + y * 13 + 100));
    // First with both flag bits cleared, then with both set, whatever state the test started in.
    for (unsigned csr : {saved & ~0x8040u, saved | 0x8040u})
    {
      MBitmap target(MVector2DT<int>(W, H));
      target.Fill(Untouched);
      target.SetClipRect(c.clip);
      // The flags are changed around the blit alone, so the fill, the collecting and the test
      // framework run with the saved state.
      _mm_setcsr(csr);
      if (c.rotated)
        target.RotatedBlt(c.dest, source, c.x0, c.y0, c.x1, c.y1, c.angle, Opaque);
      else
        target.StretchBlt(c.dest, source, c.x0, c.y0, c.x1, c.y1, Opaque, c.mode);
      _mm_setcsr(saved);
      std::vector<std::array<int, 6>> got;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          if (MColor const q = target.GetPixel(x, y); !(q == Untouched))
            got.push_back({x, y, q.R, q.G, q.B, q.A});
      ASSERT_EQ(got, expected) << (c.rotated ? "rotated" : "stretch") << " mode " << c.mode << " dest "
                               << c.dest.left << ',' << c.dest.top << ',' << c.dest.right << ',' << c.dest.bottom
                               << " edges " << c.x0 << ',' << c.y0 << ',' << c.x1 << ',' << c.y1 << " angle "
                               << c.angle << (csr & 0x8040u ? " FTZ/DAZ" : "");
    }
  }
  // Guards against an empty success: if model and blit both drew nothing, every comparison above
  // would still pass.
  EXPECT_GT(drawnCases, 100) << "cases that draw something";
}

// The golden scenes (tests/gui/raster/golden, written only by blit_golden.py from the single-precision model and
// reviewed by eye): a 64 x 64 knob turned and scaled into 96 x 96 by Copy, each compared exactly with its PNG, with
// flush-to-zero and denormals-are-zero off and on.
TEST(MRasterScaledBlit, GoldenScenesMatchTheirPNGs)
{
  // A missing or empty variable fails the test instead of skipping it.
  char const* root = std::getenv("VH_SOURCE_DIR");
  ASSERT_TRUE(root && *root) << "VH_SOURCE_DIR is not set";
  std::string const folder = std::string(root) + "/tests/gui/raster/golden/";
  MBitmap knob;
  knob.LoadPNG(MStringT<60>((folder + "knob.png").c_str()));
  ASSERT_EQ(knob.GetSize(), MVector2DT<int>(64, 64));
  std::ifstream manifest(folder + "manifest.txt");
  ASSERT_TRUE(manifest.good());
  std::string line;
  int scenes = 0;
  unsigned const saved = _mm_getcsr();
  while (std::getline(manifest, line))
  {
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream words(line);
    // The edges and the last word are read as text and converted by strtod, which also accepts
    // hexadecimal floats.
    std::string name, kind, e[4], last;
    MRectT<int> clip, dest;
    // A scene line holds the name, the kind, the clip, the destination, four source edges and one
    // last word: the angle for a rotated scene, the sampling mode otherwise.
    words >> name >> kind >> clip.left >> clip.top >> clip.right >> clip.bottom >> dest.left >> dest.top >>
      dest.right >> dest.bottom >> e[0] >> e[1] >> e[2] >> e[3] >> last;
    // A line with too few words leaves the stream in its failed state and stops the test with that
    // line shown.
    ASSERT_FALSE(words.fail()) << line;
    float edges[4];
    for (int i = 0; i < 4; ++i)
      edges[i] = float(std::strtod(e[i].c_str(), nullptr));
    MBitmap golden;
    golden.LoadPNG(MStringT<60>((folder + name + ".png").c_str()));
    ASSERT_EQ(golden.GetSize(), MVector2DT<int>(96, 96)) << name;
    for (unsigned csr : {saved & ~0x8040u, saved | 0x8040u})
    {
      MBitmap target(MVector2DT<int>(96, 96));
      // This background shows wherever the knob is not drawn, so it has to be the colour the PNGs
      // hold there.
      target.Fill(MColor(40, 44, 52, 255));
      target.SetClipRect(clip);
      _mm_setcsr(csr);
      // Any kind other than "rotated" is drawn as a stretch.
      if (kind == "rotated")
        target.RotatedBlt(dest, knob, edges[0], edges[1], edges[2], edges[3], float(std::strtod(last.c_str(), nullptr)),
                          Opaque);
      else
        target.StretchBlt(dest, knob, edges[0], edges[1], edges[2], edges[3], Opaque, std::atoi(last.c_str()));
      _mm_setcsr(saved);
      int differing = 0;
      for (int i = 0; i < 96 * 96; ++i)
        differing += !(target.GetPixels()[i] == golden.GetPixels()[i]);
      EXPECT_EQ(differing, 0) << name << (csr & 0x8040u ? " FTZ/DAZ" : "");
    }
    ++scenes;
  }
  // An empty or shortened manifest would otherwise pass without comparing anything. The number has
  // to be changed along with the list of scenes.
  EXPECT_EQ(scenes, 14);
}

// A transparent sample over a transparent target: Copy, Overlay and Average write its colour with alpha 0, AlphaBlend
// leaves the pixel; NaN positions sample as 0.
TEST(MRasterScaledBlit, TransparentSamplesOverTransparentTargetsAndNaNPositions)
{
  MBitmap pixel(MVector2DT<int>(1, 1));
  pixel.GetPixels()[0] = MColor(10, 20, 30, 0);
  // The effective alpha is ((0 + 1) × 255) >> 8 = 0 for each of the four operations.
  for (MColorOp::Enum op : {MColorOp::Copy, MColorOp::Overlay, MColorOp::Average, MColorOp::AlphaBlend})
  {
    MBitmap target(MVector2DT<int>(2, 1));
    target.Fill(MColor(200, 100, 50, 0));
    MDrawerToMBitmap(target).StretchBlt(MRectT<int>(0, 0, 1, 0), pixel, MRectT<int>(0, 0, 0, 0), 255, op);
    MColor const want = op == MColorOp::AlphaBlend ? MColor(200, 100, 50, 0) : MColor(10, 20, 30, 0);
    EXPECT_EQ(target.GetPixel(1, 0), want) << MColorOp::Names[op];
  }
  MBitmap const source = RandomSource(5, 4, 17);
  float const nan = std::numeric_limits<float>::quiet_NaN();
  // Each axis is handled by itself: a NaN in x still leaves y = 2 in force, and the reverse holds
  // in the bicubic check below.
  EXPECT_EQ(source.GetItemf(nan, nan), source.GetPixel(0, 0));
  EXPECT_EQ(source.GetItemf(nan, 2.0f), source.GetPixel(0, 2));
  EXPECT_EQ(source.GetItemfCubic(nan, nan), source.GetPixel(0, 0));
  EXPECT_EQ(source.GetItemfCubic(3.0f, nan), source.GetPixel(3, 0));
}

// At angle 0 with (0, 0, w − 1, h − 1) into w × h every pixel is its source pixel, for every size up to 40 × 40; π
// turns the picture upside down and mirrored, and on squares ±π/2 puts the source's left edge along the bottom (+)
// or the top (−).
TEST(MRasterScaledBlit, RotatedTurnsCopyEverySizeExactly)
{
  int wrongSizes = 0;
  for (int w = 1; w <= 40; ++w)
    for (int h = 1; h <= 40; ++h)
    {
      // h is at most 40, so w · 41 + h is a different number for every size.
      MBitmap source = RandomSource(w, h, unsigned(w * 41 + h));
      struct Turn
      {
        float angle;
        // A quarter turn swaps width and height, so its pixels fall exactly on source pixels only
        // when both are equal; other sizes skip it.
        bool square;
        // sx and sy give the source pixel expected at target pixel (x, y). Captureless lambdas
        // convert to these plain function pointers.
        int (*sx)(int x, int y, int w, int h);
        int (*sy)(int x, int y, int w, int h);
      };
      // For +π/2 on a 3 × 3 picture, target (0, 2) takes source (3 − 1 − 2, 0) = (0, 0) and target
      // (2, 2) takes (0, 2): the bottom row holds the source's left column, read downwards.
      Turn const turns[] = {
        {0.0f, false, [](int x, int, int, int) { return x; }, [](int, int y, int, int) { return y; }},
        {float(Pi), false, [](int x, int, int w, int) { return w - 1 - x; },
         [](int, int y, int, int h) { return h - 1 - y; }},
        {float(Pi / 2), true, [](int, int y, int w, int) { return w - 1 - y; }, [](int x, int, int, int) { return x; }},
        {float(-Pi / 2), true, [](int, int y, int, int) { return y; },
         [](int x, int, int, int h) { return h - 1 - x; }},
      };
      for (Turn const& turn : turns)
      {
        if (turn.square && w != h)
          continue;
        MBitmap target(MVector2DT<int>(w, h));
        target.Fill(Untouched);
        MDrawerToMBitmap(target).RotatedBlt(MRectT<int>(0, 0, w - 1, h - 1), source, MRectT<int>(0, 0, w - 1, h - 1),
                                            turn.angle, 255, MColorOp::Copy);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            wrong += !(target.GetPixel(x, y) == source.GetPixel(turn.sx(x, y, w, h), turn.sy(x, y, w, h)));
        if (wrong != 0)
        {
          // Counts failing pairs of size and angle, so one size can add up to four.
          ++wrongSizes;
          ADD_FAILURE() << w << " x " << h << " angle " << turn.angle << ": " << wrong << " pixels";
        }
      }
    }
  EXPECT_EQ(wrongSizes, 0);
}

// Runs of up to 2048 columns take the per-call column table, longer ones work each position out per pixel: both
// give the positions (x − L) · step + x0 of the rule, nearest and bilinear.
TEST(MRasterScaledBlit, LongRunsSampleTheSamePositionsAsShortOnes)
{
  MBitmap const source = RandomSource(37, 5, 18);
  // 2048 is the longest run that uses the table, 2049 the first without it, and 3001 lies well
  // past the limit.
  for (int width : {2048, 2049, 3001})
    for (int mode : {0, 1})
    {
      MBitmap target(MVector2DT<int>(width, 3));
      target.Fill(Untouched);
      // The rows sample 1, 2.25 and 3.5. In nearest mode these are rows 1, 2 and 4, the last being
      // a half that goes to the even row.
      target.StretchBlt(MRectT<int>(0, 0, width - 1, 2), source, 0.0f, 1.0f, 36.0f, 3.5f, Opaque, mode);
      float const stepX = 36.0f / float(width - 1), stepY = 2.5f / 2.0f;
      int wrong = 0;
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < width; ++x)
        {
          // The product for the last column can come out a bit above 36 through rounding, so it is
          // held at the source's last column.
          float const fx = std::min(float(x) * stepX, 36.0f), fy = float(y) * stepY + 1.0f;
          MColor const want = mode == 0 ? source.GetPixel(int(std::nearbyint(fx)), int(std::nearbyint(fy)))
                                        : source.GetItemf(fx, fy);
          wrong += !(target.GetPixel(x, y) == want);
        }
      EXPECT_EQ(wrong, 0) << "width " << width << " mode " << mode;
    }
}

// The four-lane column table gives the sampler's own Column for every column, cells held below the last column
// (read with the next one, a cell on it would read past the row), over starts before the source, steps running past
// its last column, exact ends, and sources 2 wide upwards.
TEST(MRasterScaledBlit, BilinearColumnTableEqualsTheSamplersColumns)
{
  struct Case
  {
    int sw;
    // The positions are i · step + start. The cases with a negative start check the columns before
    // the source, and {5, 0, 4} stays on the last column for the whole run.
    float step, start;
  } const cases[] = {{2, 0.25f, 0.0f},      {3, 1.0f, -2.5f},     {17, 0.37f, 0.125f}, {17, 1.0f, 0.0f},
                     {40, 2.05f, -1.0f},    {640, 0.999f, 0.3f},  {5, 0.0f, 4.0f},     {9, 1.0f / 3.0f, 7.9f},
                     {1000, 0.4883f, 0.0f}, {64, 63.0f / 511.0f, 0.0f}};
  // Two rows of the widest source serve every case. Only cells and weights are compared, so the
  // colours do not matter.
  std::vector<MColor> pixels(1000 * 2);
  for (Case const& c : cases)
  {
    MBilinearSampler const sampler(pixels.data(), c.sw, 2);
    // Runs of 1 and 3 are shorter than one group of four lanes, 4 fills one group exactly, 7 and
    // 37 leave three columns and one column over, and 2048 is a long run of full groups.
    for (long long n : {1LL, 3LL, 4LL, 7LL, 37LL, 2048LL})
    {
      std::vector<int> cell(static_cast<std::size_t>(n));
      std::vector<unsigned char> weight(static_cast<std::size_t>(n));
      MRaster::ScaledDetail::BilinearColumns(sampler, cell.data(), weight.data(), n, c.step, c.start, c.sw);
      float const last = float(c.sw - 1);
      for (long long i = 0; i < n; ++i)
      {
        float const fx = float(i) * c.step + c.start;
        int expectedCell = 0;
        unsigned expectedWeight = 0;
        // Only the right side is limited here; a negative position goes to Column as it is, so the
        // table has to treat it in the same way.
        sampler.Column(fx > last ? last : fx, expectedCell, expectedWeight);
        ASSERT_EQ(cell[std::size_t(i)], expectedCell) << "width " << c.sw << " step " << c.step << " column " << i;
        ASSERT_EQ(weight[std::size_t(i)], expectedWeight) << "width " << c.sw << " step " << c.step << " column " << i;
        // The cell is read together with cell + 1, so sw − 2 is the highest allowed value. A
        // position on the last column of a 5-wide source must therefore give cell 3, not 4.
        ASSERT_LE(cell[std::size_t(i)], c.sw - 2);
      }
    }
  }
}
