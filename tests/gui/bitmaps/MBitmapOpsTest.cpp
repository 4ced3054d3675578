// Clipping, fast blits, crops, sampling, scaling, turns and the colour adjustments of bitmaps. The turns, crops and
// reductions are checked against Pillow (tests/gui/data/image_oracle.py) on random pixels; the edge cases as tables.
#include "gui/bitmaps/MBitmap.h"
#include "gui/bitmaps/MColorOp.h"
#include "gui/bitmaps/MGeometry2D.h"

#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace
{
  // MRectT bounds are inclusive, so a 10 x 10 bitmap gives (0, 0, 9, 9) and the right edge is the
  // width minus 1.
  MRectT<int> Whole(MBitmap const& b) { return MRectT<int>(0, 0, b.GetWidth() - 1, b.GetHeight() - 1); }

  // A bitmap of random pixels (alpha random too) of the given size.
  MBitmap Random(int w, int h, unsigned seed, bool opaque = false)
  {
    MBitmap b(MVector2DT<int>(w, h));
    std::mt19937 rng(seed);
    // The order in which a compiler evaluates the rng() arguments is unspecified, so the same seed
    // may fill the channels differently elsewhere. Tests therefore compare with the bitmap made
    // here, never with fixed random values. An opaque bitmap draws three numbers per pixel instead
    // of four.
    for (int i = 0; i < w * h; ++i)
      b.GetPixels()[i] = MColor((unsigned char)rng(), (unsigned char)rng(), (unsigned char)rng(),
                                opaque ? 255 : (unsigned char)rng());
    return b;
  }

  bool SamePixels(MBitmap const& a, MBitmap const& b)
  {
    // The sizes have to match first, because the loop walks over a's extent and would otherwise
    // ask b for pixels it does not have.
    if (a.GetSize() != b.GetSize())
      return false;
    for (int y = 0; y < a.GetHeight(); ++y)
      for (int x = 0; x < a.GetWidth(); ++x)
        if (!(a.GetPixel(x, y) == b.GetPixel(x, y)))
          return false;
    return true;
  }

  std::string Raw(MBitmap const& b)
  {
    // Four bytes per pixel in memory order, rows without gaps. Widening to size_t before the
    // multiplication keeps the product out of int range limits.
    return std::string(reinterpret_cast<char const*>(b.GetPixels()), std::size_t(b.GetWidth()) * b.GetHeight() * 4);
  }

  // One (width, height, RGBA) record of the oracle's output, from `at` on.
  MBitmap Record(std::string const& out, std::size_t& at)
  {
    // The header is two 32-bit integers in the machine's own byte order, copied with memcpy
    // because `at` need not be aligned. Moving `at` past header and pixels lets consecutive calls
    // read consecutive records: a 10 x 6 record takes 8 + 240 bytes. The output has to hold the
    // complete record.
    std::int32_t wh[2];
    std::memcpy(wh, out.data() + at, 8);
    at += 8;
    MBitmap b(MVector2DT<int>(wh[0], wh[1]));
    std::size_t const n = std::size_t(wh[0]) * wh[1] * 4;
    std::memcpy(b.GetPixels(), out.data() + at, n);
    at += n;
    return b;
  }
} // namespace

TEST(MBitmapClipTest, RectanglesBlitsAndLinesClipAsTheTablesSay)
{
  MBitmap target(MVector2DT<int>(10, 10));
  MBitmap source(MVector2DT<int>(4, 4));
  // `empty` is the value ClipRectangle returns: true when nothing is left. A rectangle that is
  // already inverted (left 3, right 2) comes back unchanged. In the last row only the right edge
  // is pulled in, from 12 to 9, which leaves left 10 beyond it and so makes the rectangle empty.
  struct RectCase
  {
    MRectT<int> in, out;
    bool empty;
  } const rects[] = {
    {{3, 3, 2, 8}, {3, 3, 2, 8}, true},
    {{-5, -5, 100, 100}, {0, 0, 9, 9}, false},
    {{2, 3, 4, 5}, {2, 3, 4, 5}, false},
    {{10, 0, 12, 3}, {10, 0, 9, 3}, true},
  };
  for (auto const& c : rects)
  {
    MRectT<int> r = c.in;
    EXPECT_EQ(target.ClipRectangle(r), c.empty);
    EXPECT_EQ(r, c.out);
  }

  // Clipping on the left or top moves the source position along with the destination. In the first
  // row the destination starts at -2, so two source columns are skipped; columns 2 and 3 of the 4
  // remain and the destination ends at 1. A negative source position works the other way: (-1, -2)
  // pushes the destination from (1, 1) to (2, 3). In the fourth row, source column 4 is already
  // past the end, which leaves right at -1.
  struct BlitCase
  {
    MRectT<int> dest;
    MVector2DT<int> pos;
    MRectT<int> clip;
    MRectT<int> outDest;
    MVector2DT<int> outPos;
    bool empty;
  } const blits[] = {
    {{-2, 0, 5, 3}, {0, 0}, {0, 0, 9, 9}, {0, 0, 1, 3}, {2, 0}, false},
    {{1, 1, 8, 8}, {-1, -2}, {0, 0, 9, 9}, {2, 3, 5, 6}, {0, 0}, false},
    {{0, 0, 9, 9}, {1, 1}, {2, 2, 5, 5}, {2, 2, 2, 2}, {3, 3}, false},
    {{0, 0, 9, 9}, {4, 0}, {0, 0, 9, 9}, {0, 0, -1, 3}, {4, 0}, true},
    {{5, 5, 4, 4}, {0, 0}, {0, 0, 9, 9}, {5, 5, 4, 4}, {0, 0}, true},
  };
  for (auto const& c : blits)
  {
    // The clip rectangle stays on the target until it is set again, so each case sets its own,
    // even where it is the whole bitmap.
    target.SetClipRect(c.clip);
    MRectT<int> dest = c.dest;
    MVector2DT<int> pos = c.pos;
    EXPECT_EQ(target.ClipBlockTransfer(dest, source, pos), c.empty);
    EXPECT_EQ(dest, c.outDest);
    EXPECT_EQ(pos, c.outPos);
  }

  // The first row shows that the ends may be exchanged: a starts on the right at x = 20 and comes
  // back as the left end. In the fourth row x grows by 2 while y grows by 40, so y = 0 is met at x
  // = 2.5 and y = 10 at x = 3. A rectangle without width keeps no line, even one passing through
  // it.
  struct LineCase
  {
    MRectT<double> r;
    MVector2DT<double> a, b, outA, outB;
    bool remains;
  } const lines[] = {
    {{0, 0, 10, 10}, {20, 5}, {-10, 5}, {0, 5}, {10, 5}, true},
    {{0, 0, 0, 10}, {1, 1}, {2, 2}, {1, 1}, {2, 2}, false},
    {{0, 0, 10, 10}, {-5, -5}, {15, 15}, {0, 0}, {10, 10}, true},
    {{0, 0, 10, 10}, {2, -10}, {4, 30}, {2.5, 0}, {3, 10}, true},
    {{0, 0, 10, 10}, {-5, 1}, {-1, 9}, {-5, 1}, {-1, 9}, false},
    {{0, 0, 10, 10}, {3, 4}, {5, 6}, {3, 4}, {5, 6}, true},
  };
  for (auto const& c : lines)
  {
    MVector2DT<double> a = c.a, b = c.b;
    EXPECT_EQ(MGeometry2D::ClipLine(c.r, a, b), c.remains);
    // The end points are compared only when something remains; for a rejected line the table makes
    // no demand on them.
    if (c.remains)
    {
      EXPECT_NEAR(a.x, c.outA.x, 1e-12);
      EXPECT_NEAR(a.y, c.outA.y, 1e-12);
      EXPECT_NEAR(b.x, c.outB.x, 1e-12);
      EXPECT_NEAR(b.y, c.outB.y, 1e-12);
    }
  }
}

TEST(MBitmapClipTest, FastBlitsAndFillsCopyExactlyTheClippedRegion)
{
  MBitmap source = Random(4, 4, 7);
  MBitmap target(MVector2DT<int>(10, 10));
  // The flag is cleared first so that the next expectation can only be met by the blit itself.
  target.SetChanged(false);
  target.BitBltFast(MRectT<int>(-2, 0, 5, 3), source, MVector2DT<int>(0, 0));
  EXPECT_TRUE(target.IsChanged());
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
    {
      // The destination asks for 8 columns from -2 on, but the source has 4. Its columns 0 and 1
      // fall off the left edge, and 2 and 3 land on x = 0 and 1. Everything else keeps the opaque
      // white of a new bitmap.
      MColor const expected = x <= 1 && y <= 3 ? source.GetPixel(x + 2, y) : MColor(255, 255, 255, 255);
      EXPECT_EQ(target.GetPixel(x, y), expected) << x << "," << y;
    }
  // Nothing left after clipping: no pixel and no flag.
  target.SetChanged(false);
  // The blit lies right of the last column, 9, and the fill rectangle is inverted, so both are
  // dropped before they touch pixels or flag.
  target.BitBltFast(MRectT<int>(12, 0, 15, 3), source, MVector2DT<int>(0, 0));
  target.FillRectangleFast(MRectT<int>(3, 3, 2, 2), MColor(1, 2, 3, 4));
  EXPECT_FALSE(target.IsChanged());

  // Fill (0, 0, 3, 9) meets clip (2, 2, 6, 6) in columns 2 to 3 and rows 2 to 6, the region
  // `inside` describes below.
  target.SetClipRect(MRectT<int>(2, 2, 6, 6));
  target.FillRectangleFast(MRectT<int>(0, 0, 3, 9), MColor(1, 2, 3, 4));
  EXPECT_TRUE(target.IsChanged());
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
    {
      bool const inside = x >= 2 && x <= 3 && y >= 2 && y <= 6;
      if (inside)
      {
        EXPECT_EQ(target.GetPixel(x, y), MColor(1, 2, 3, 4));
      }
      else
      {
        // Outside pixels hold either white or the earlier random blit, so this relies on the
        // seeded source not containing the fill colour.
        EXPECT_NE(target.GetPixel(x, y), MColor(1, 2, 3, 4));
      }
    }

  // Within one bitmap, moved down and right over itself: the result is the copy of the old pixels.
  MBitmap self = Random(8, 8, 9);
  // The untouched copy is needed because the blit overwrites its own source. A plain top-down copy
  // would fail here: row 6 reads row 3, which by then already holds the moved row 0.
  MBitmap before(self);
  self.BitBltFast(MRectT<int>(2, 3, 7, 7), self, MVector2DT<int>(0, 0));
  for (int y = 3; y < 8; ++y)
    for (int x = 2; x < 8; ++x)
      EXPECT_EQ(self.GetPixel(x, y), before.GetPixel(x - 2, y - 3));
}

TEST(MBitmapClipTest, CropKeepsTheOldPixelsAndPalettisedCopiesOwnTheirIndices)
{
  MBitmap b = Random(10, 10, 3);
  MBitmap old(b);
  // Cropping to the full size counts as no change, so the flag must stay clear; the next crop
  // really shrinks the bitmap and must set it.
  b.SetChanged(false);
  b.Crop(MRectT<int>(0, 0, 9, 9));
  EXPECT_FALSE(b.IsChanged());
  // The rectangle is first clipped to (0, 0, 4, 4), giving 5 x 5 and not the 8 x 8 asked for.
  // Since the origin stays at (0, 0), old and new coordinates agree.
  b.Crop(MRectT<int>(-3, -3, 4, 4));
  ASSERT_EQ(b.GetSize(), MVector2DT<int>(5, 5));
  EXPECT_EQ(b.GetClipRect(), Whole(b));
  EXPECT_TRUE(b.IsChanged());
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(b.GetPixel(x, y), old.GetPixel(x, y));
  b.Crop(MRectT<int>(7, 7, 9, 9)); // outside: empty
  EXPECT_FALSE(b.HasPixels());

  MPalette palette;
  // The red channel equals the index, so a colour read back tells which index was used.
  for (int i = 0; i < 256; ++i)
    palette.Entries[i] = MColor((unsigned char)i, 0, 0, 255);
  // Created on the heap so that it can be deleted while the copy lives on; the copy's pixels are
  // read only after that, which proves that it does not share the index buffer.
  auto* indexed = new MBitmap;
  indexed->CreatePalletized(MVector2DT<int>(3, 2), palette);
  for (int i = 0; i < 6; ++i)
    indexed->GetIndices()[i] = (unsigned char)(10 * i);
  MBitmap copy(*indexed);
  EXPECT_NE(copy.GetIndices(), indexed->GetIndices());
  delete indexed;
  ASSERT_TRUE(copy.IsPalletized());
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(copy.GetPixel(i % 3, i / 3), MColor((unsigned char)(10 * i), 0, 0, 255));
  // Cropping resolves the indices into real colours. The new (0, 1) is the old (1, 1), whose index
  // is 4 x 10 = 40.
  copy.Crop(MRectT<int>(1, 0, 2, 1));
  EXPECT_FALSE(copy.IsPalletized());
  EXPECT_EQ(copy.GetPixel(0, 1), MColor(40, 0, 0, 255));
}

TEST(MBitmapClipTest, AttachmentsAndTheCachedTextureDieWithTheBitmap)
{
  // Static because a local class cannot use automatic variables of the function around it.
  static int alive = 0;
  // One type serves both as attachment and as cached texture, so a single counter shows whether
  // either leaks or is deleted twice.
  struct Counted : MTaggedObject, MCachedTexture
  {
    Counted() { ++alive; }
    ~Counted() override { --alive; }
  };
  {
    // The inner block ends the life of both bitmaps before the final count is taken.
    MBitmap b(MVector2DT<int>(2, 2));
    // OwnedPointer hands the object over to the bitmap's attachments, which is why the test never
    // deletes it.
    b.GetAttachments().Add(0x41424344, MItemType::OwnedPointer, new Counted);
    b.SetCachedTexture(new Counted);
    EXPECT_EQ(alive, 2);
    MBitmap copy(b); // a copy has neither
    EXPECT_EQ(copy.GetCachedTexture(), nullptr);
    // Create drops only the texture. The attachment survives new pixels and goes with the bitmap,
    // hence a count of 1 here and 0 after the block.
    b.Create(MVector2DT<int>(3, 3)); // new pixels: the texture is stale and goes
    EXPECT_EQ(b.GetCachedTexture(), nullptr);
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
}

TEST(MBitmapSamplingTest, BilinearAndBicubicSamplesFollowTheIntegerRules)
{
  // Black and white side by side make the rounding visible. Halfway, 255 / 2 = 127.5 is truncated
  // to 127; alpha is 255 in both pixels and still comes out as 254, as two truncated halves add
  // up.
  MBitmap pair(MVector2DT<int>(2, 1));
  pair.GetPixels()[0] = MColor(0, 0, 0, 255);
  pair.GetPixels()[1] = MColor(255, 255, 255, 255);
  EXPECT_EQ(pair.GetItemf(0.5f, 0.0f), MColor(127, 127, 127, 254));
  EXPECT_EQ(pair.GetItemf(1.0f, 0.0f), MColor(255, 255, 255, 255));
  // Outside positions are clamped into the bitmap, never read beside it.
  EXPECT_EQ(pair.GetItemf(-3.0f, -8.0f), MColor(0, 0, 0, 255));
  EXPECT_EQ(pair.GetItemf(9.0f, 4.0f), MColor(255, 255, 255, 255));
  EXPECT_EQ(pair.GetItemfCubic(1e9f, -1e9f), MColor(255, 255, 255, 255));
  // NaN compares false with everything, so a careless clamp would let it through to the conversion
  // to int. It has to end at the first pixel.
  EXPECT_EQ(pair.GetItemf(NAN, NAN), MColor(0, 0, 0, 255));

  MBitmap b = Random(7, 5, 11);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
    {
      // On whole positions the neighbours have no weight, so both samplers must return the pixel
      // exactly, including the last column and row, which have no neighbour beyond them.
      EXPECT_EQ(b.GetItemfCubic(float(x), float(y)), b.GetPixel(x, y));
      EXPECT_EQ(b.GetItemf(float(x), float(y)), b.GetPixel(x, y));
    }
  // Equal neighbours must give the same value back at any fraction. Since the result is truncated,
  // the smallest loss in the arithmetic would show as 9 instead of 10. Position 4.0 is the last
  // column.
  MBitmap uniform(MVector2DT<int>(5, 4));
  uniform.Fill(MColor(10, 200, 30, 99));
  for (float p : {0.0f, 0.3f, 1.7f, 3.99f, 4.0f})
    EXPECT_EQ(uniform.GetItemfCubic(p, p * 0.7f), MColor(10, 200, 30, 99));

  // Between pixels the bilinear sample lies within the neighbours' range, 1 below for the shift by 8.
  for (float x = 0.0f; x < 6.0f; x += 0.37f)
  {
    // y is whole, so only the left and right neighbours contribute. x stops below 6, which keeps
    // ix + 1 inside the 7 columns.
    MColor const s = b.GetItemf(x, 2.0f);
    int const ix = int(x);
    MColor const l = b.GetPixel(ix, 2), r = b.GetPixel(ix + 1, 2);
    EXPECT_GE(s.R + 1, std::min(l.R, r.R));
    EXPECT_LE(s.R, std::max(l.R, r.R));
  }
}

// The bicubic sample against the curve written out channel by channel (four rows along x, then along y, each limited
// to 0 … 255 and truncated): random positions, inside and beyond the edges, over pixels at 0 and 255 whose curves
// overshoot both limits, with flush-to-zero and denormals-are-zero off and on.
TEST(MBitmapSamplingTest, BicubicSamplesEqualTheCurveChannelByChannel)
{
  std::mt19937 rng(2207);
  MBitmap b(MVector2DT<int>(9, 6));
  for (int i = 0; i < 9 * 6; ++i)
  {
    // About a quarter of the channels are 0, a quarter 255 and the rest random, which gives the
    // steep jumps that make the curve overshoot.
    auto channel = [&] { unsigned const v = rng() % 4; return static_cast<unsigned char>(v == 0 ? 0 : v == 1 ? 255 : rng()); };
    b.GetPixels()[i] = MColor(channel(), channel(), channel(), channel());
  }
  // A Catmull-Rom cubic through p1 (t = 0) and p2 (t = 1), with p0 and p3 shaping the slopes. For
  // 0, 255, 255, 0 at t = 0.5 it gives 286.875, which is limited to 255. The order of the float
  // operations matters, since the samples are compared for exact equality.
  auto curve = [](float p0, float p1, float p2, float p3, float t) {
    float const s = (p2 - p0) * (t * 0.5f) + p1 +
                    t * t * (2.0f * p2 + p0 + 0.5f * (((p1 - p2) * 3.0f - p0 + p3) * t + (-5.0f * p1 - p3)));
    return s <= 0.0f ? 0.0f : s >= 255.0f ? 255.0f : float(int(s));
  };
  // Positions are clamped to the last column 8 and row 5 before they are split into whole part and
  // fraction, so a position beyond the edge has fraction 0.
  auto model = [&](float x, float y) {
    x = std::min(std::max(x, 0.0f), 8.0f);
    y = std::min(std::max(y, 0.0f), 5.0f);
    int const ix = int(x), iy = int(y);
    float const tx = x - float(ix), ty = y - float(iy);
    unsigned char out[4];
    for (int k = 0; k < 4; ++k)
    {
      float rows[4];
      for (int r = 0; r < 4; ++r)
      {
        float p[4];
        for (int c = 0; c < 4; ++c)
        {
          // The four neighbours run from one before to two after the position, and those past an
          // edge repeat the edge pixel: at ix = 8 the columns are 7, 8, 8, 8.
          MColor const q = b.GetPixel(std::min(std::max(ix + c - 1, 0), 8), std::min(std::max(iy + r - 1, 0), 5));
          p[c] = float(k == 0 ? q.R : k == 1 ? q.G : k == 2 ? q.B : q.A);
        }
        // Each row result is already limited and truncated here, so running along y first would
        // give other values.
        rows[r] = curve(p[0], p[1], p[2], p[3], tx);
      }
      out[k] = static_cast<unsigned char>(curve(rows[0], rows[1], rows[2], rows[3], ty));
    }
    return MColor(out[0], out[1], out[2], out[3]);
  };
  // 0x8000 is flush-to-zero and 0x0040 denormals-are-zero. The register belongs to the thread, so
  // the saved value is put back before the expectation; otherwise the mode would leak into later
  // tests.
  unsigned const saved = _mm_getcsr();
  // x runs from -1.5 to 10 against a last column of 8, and y, scaled by 0.6, from -0.9 to 6
  // against a last row of 5, so samples fall beyond every edge.
  std::uniform_real_distribution<float> position(-1.5f, 10.0f);
  for (unsigned csr : {saved & ~0x8040u, saved | 0x8040u})
  {
    _mm_setcsr(csr);
    // Mismatches are counted so that a fault gives one message per mode instead of thousands.
    int wrong = 0;
    for (int i = 0; i < 4000; ++i)
    {
      float const x = position(rng), y = position(rng) * 0.6f;
      wrong += !(b.GetItemfCubic(x, y) == model(x, y));
    }
    _mm_setcsr(saved);
    EXPECT_EQ(wrong, 0) << (csr & 0x8040u ? "FTZ/DAZ" : "");
  }
}

TEST(MBitmapSamplingTest, HalfSizedCopiesWeighByAlpha)
{
  // Colours are averaged with alpha as weight, alpha plainly, both truncated. In the last row red
  // is 200 x 100 / 150 = 133, green 200 x 50 / 150 = 66 and alpha 150 / 4 = 37. One visible pixel
  // among clear ones keeps its colour undiluted. With no alpha at all there are no weights, and
  // the first pixel's colour is taken.
  struct Case
  {
    MColor q[4];
    MColor expected;
  } const cases[] = {
    {{{0, 9, 9, 255}, {1, 9, 9, 255}, {2, 9, 9, 255}, {3, 9, 9, 255}}, {1, 9, 9, 255}},
    {{{255, 255, 255, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {255, 255, 255, 63}},
    {{{40, 50, 60, 0}, {0, 0, 0, 0}, {1, 2, 3, 0}, {0, 0, 0, 0}}, {40, 50, 60, 0}},
    {{{200, 0, 0, 100}, {0, 200, 0, 50}, {0, 0, 0, 0}, {0, 0, 0, 0}}, {133, 66, 0, 37}},
  };
  for (auto const& c : cases)
  {
    MBitmap block(MVector2DT<int>(2, 2));
    std::copy(c.q, c.q + 4, block.GetPixels());
    MBitmap half;
    half.CreateHalfSized(block);
    ASSERT_EQ(half.GetSize(), MVector2DT<int>(1, 1));
    EXPECT_EQ(half.GetPixel(0, 0), c.expected);
  }
  // Sizes are halved rounding down, so 5 x 3 becomes 2 x 1. A width of 1 becomes 0, and the result
  // must be empty although `half` still held pixels from the call before.
  MBitmap odd(MVector2DT<int>(5, 3)), half;
  half.CreateHalfSized(odd);
  EXPECT_EQ(half.GetSize(), MVector2DT<int>(2, 1));
  MBitmap thin(MVector2DT<int>(1, 9));
  half.CreateHalfSized(thin);
  EXPECT_FALSE(half.HasPixels());

  // The sized copy: same size duplicates, half size is the half-sized copy whatever the mode.
  MBitmap source = Random(9, 6, 5), sized, halved;
  halved.CreateHalfSized(source);
  for (int mode : {0, 1, 2})
  {
    // 4 x 3 counts as half of 9 x 6 because 9 / 2 is rounded down.
    sized.CreateSized(source, MVector2DT<int>(4, 3), mode);
    EXPECT_TRUE(SamePixels(sized, halved)) << mode;
    sized.CreateSized(source, source.GetSize(), mode);
    EXPECT_TRUE(SamePixels(sized, source)) << mode;
  }
  // Other sizes stretch corner to corner: the corners are the source's corners.
  for (int mode : {0, 1, 2})
  {
    // The last target column, 16, maps to 16 x 8 / 16 = 8, the last source column, so no mode has
    // anything to interpolate at the corners.
    sized.CreateSized(source, MVector2DT<int>(17, 4), mode);
    ASSERT_EQ(sized.GetSize(), MVector2DT<int>(17, 4));
    EXPECT_EQ(sized.GetPixel(0, 0), source.GetPixel(0, 0)) << mode;
    EXPECT_EQ(sized.GetPixel(16, 3), source.GetPixel(8, 5)) << mode;
  }
  source.SetChanged(false);
  source.ChangeSize(source.GetSize(), 1);
  EXPECT_FALSE(source.IsChanged());
  source.ChangeSize(MVector2DT<int>(3, 2), 2);
  EXPECT_EQ(source.GetSize(), MVector2DT<int>(3, 2));
  EXPECT_EQ(source.GetClipRect(), Whole(source));
}

TEST(MBitmapSamplingTest, TurnsCropsAndReductionsAgreeWithPillow)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  int const w = 10, h = 6;
  // Opaque pixels all weigh the same in the half-sized copy, so only rounding can differ from
  // Pillow's mean.
  MBitmap source = Random(w, h, 21, true);
  MPythonOracle oracle("tests/gui/data/image_oracle.py");
  oracle.Argument("ops").FileArgument(Raw(source)).Argument(std::to_string(w)).Argument(std::to_string(h));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  // The three records are read in the order the script writes them, each call continuing where the
  // last one stopped.
  std::size_t at = 0;
  MBitmap const turned = Record(oracle.Output(), at);
  MBitmap const cropped = Record(oracle.Output(), at);
  MBitmap const reduced = Record(oracle.Output(), at);

  MBitmap ours(source);
  ours.RotateRight();
  EXPECT_TRUE(SamePixels(ours, turned));
  // Four quarter turns must restore the bitmap; with unequal sides this also proves that width and
  // height are exchanged each time.
  for (int i = 0; i < 3; ++i)
    ours.RotateRight();
  EXPECT_TRUE(SamePixels(ours, source));

  ours = source;
  ours.Crop(MRectT<int>(1, 1, w - 2, h - 3)); // Pillow's box excludes its right and bottom edges
  EXPECT_TRUE(SamePixels(ours, cropped));

  // Pillow rounds the 2 x 2 mean, we truncate it: within 1.
  ours.CreateHalfSized(source);
  ASSERT_EQ(ours.GetSize(), reduced.GetSize());
  for (int y = 0; y < ours.GetHeight(); ++y)
    for (int x = 0; x < ours.GetWidth(); ++x)
    {
      MColor const a = ours.GetPixel(x, y), b = reduced.GetPixel(x, y);
      EXPECT_LE(std::abs(a.R - b.R), 1);
      EXPECT_LE(std::abs(a.G - b.G), 1);
      EXPECT_LE(std::abs(a.B - b.B), 1);
      EXPECT_EQ(a.A, 255);
    }

  MBitmap indexed;
  MPalette palette;
  indexed.CreatePalletized(MVector2DT<int>(3, 2), palette);
  for (int i = 0; i < 6; ++i)
    indexed.GetIndices()[i] = (unsigned char)i;
  indexed.RotateRight();
  ASSERT_TRUE(indexed.IsPalletized());
  EXPECT_EQ(indexed.GetSize(), MVector2DT<int>(2, 3));
  // Indices 0 1 2 over 3 4 5 become the rows 3 0, 4 1 and 5 2 when turned clockwise.
  EXPECT_EQ(indexed.GetIndices()[0], 3); // the old (0, 1)
}

TEST(MBitmapSamplingTest, RotatedBlitsAndOverlayLines)
{
  MBitmap source = Random(8, 6, 4);
  MBitmap target(MVector2DT<int>(8, 6));
  target.Fill(MColor(1, 2, 3, 4));
  target.SetChanged(false);
  target.RotatedBlt<MColorOp::CopyOp, MBitmap>(Whole(target), source, 0, 0, 7, 5, 0.0f,
                                               MColorOp::CopyOp(255, 255, 255, 255));
  EXPECT_TRUE(SamePixels(target, source));
  // Unlike BitBltFast, RotatedBlt leaves the changed flag alone.
  EXPECT_FALSE(target.IsChanged());

  // An odd side puts a pixel exactly on the centre, (4, 4), which no angle moves. At 45 degrees a
  // target corner is 4 x 1.414 = 5.66 away from it along a source axis, outside the 9 x 9 source,
  // so the background shows there.
  MBitmap square = Random(9, 9, 8);
  MBitmap turned(MVector2DT<int>(9, 9));
  turned.Fill(MColor(1, 2, 3, 4));
  turned.RotatedBlt<MColorOp::CopyOp, MBitmap>(Whole(turned), square, 0, 0, 8, 8, float(M_PI / 4),
                                               MColorOp::CopyOp(255, 255, 255, 255));
  EXPECT_EQ(turned.GetPixel(0, 0), MColor(1, 2, 3, 4));
  EXPECT_EQ(turned.GetPixel(8, 8), MColor(1, 2, 3, 4));
  EXPECT_EQ(turned.GetPixel(4, 4), square.GetPixel(4, 4)); // the centre stays

  MBitmap line(MVector2DT<int>(1, 3));
  line.GetPixels()[0] = MColor(0, 0, 0, 0);
  line.GetPixels()[1] = MColor(0, 0, 0, 255);
  line.GetPixels()[2] = MColor(9, 9, 9, 255);
  // The ends may come in either order and are clipped: 1 to -5 covers rows 1 and 0. Over a clear
  // pixel the colour is taken as it is, with its alpha of 128. Over opaque black it is scaled by
  // 128 / 255, so 200 becomes 100, and alpha stays 255.
  line.VLine<MColorOp::OverlayOp>(0, 1, -5, MColorOp::OverlayOp(200, 100, 50, 128));
  EXPECT_EQ(line.GetPixel(0, 0), MColor(200, 100, 50, 128));
  EXPECT_EQ(line.GetPixel(0, 1), MColor(100, 50, 25, 255));
  EXPECT_EQ(line.GetPixel(0, 2), MColor(9, 9, 9, 255));
  line.VLine<MColorOp::OverlayOp>(3, 0, 2, MColorOp::OverlayOp(1, 1, 1, 255)); // outside the clip
  EXPECT_EQ(line.GetPixel(0, 2), MColor(9, 9, 9, 255));
}

TEST(MBitmapAdjustTest, RepairsAndAdjustmentsFollowTheIntegerRules)
{
  // The visible pixel's neighbours take its colour, pure red as 254 (255 marks "not repaired"); the diagonal spread
  // reaches the rest of a 3 x 3 block.
  MBitmap b(MVector2DT<int>(3, 3));
  b.Fill(MColor(7, 7, 7, 0));
  b.GetPixels()[1 * 3 + 1] = MColor(255, 0, 0, 255);
  b.FixZeroAlpha();
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(b.GetPixels()[i], i == 4 ? MColor(255, 0, 0, 255) : MColor(254, 0, 0, 0)) << i;
  // In a column, the pixel two below has no visible neighbour and no diagonal: it keeps the marker.
  MBitmap column(MVector2DT<int>(1, 3));
  column.Fill(MColor(7, 7, 7, 0));
  column.GetPixels()[0] = MColor(10, 20, 30, 40);
  // The repair changes pixels but must not mark the bitmap as changed, in contrast to the
  // adjustments below.
  column.SetChanged(false);
  column.FixZeroAlpha();
  EXPECT_EQ(column.GetPixel(0, 1), MColor(10, 20, 30, 0));
  EXPECT_EQ(column.GetPixel(0, 2), MColor(255, 0, 0, 0));
  EXPECT_FALSE(column.IsChanged());

  MBitmap grey(MVector2DT<int>(3, 1));
  grey.GetPixels()[0] = MColor(0, 100, 255, 9);
  grey.GetPixels()[1] = MColor(127, 128, 1, 9);
  grey.GetPixels()[2] = MColor(200, 100, 0, 9);
  MBitmap before(grey);
  grey.SetChanged(false);
  // Neutral settings leave every pixel as it was, yet the flag is set: it records the call, not a
  // difference.
  grey.AdjustContrastBrightness(1.0, 0.0);
  EXPECT_TRUE(grey.IsChanged());
  EXPECT_TRUE(SamePixels(grey, before));
  // Contrast 0 flattens every channel to the middle, so three different pixels end at one grey;
  // alpha is kept.
  grey.AdjustContrastBrightness(0.0, 0.1);
  for (int x = 0; x < 3; ++x)
    EXPECT_EQ(grey.GetPixel(x, 0), MColor(153, 153, 153, 9));
  grey = before;
  // For example 100 gives -27 x 2 + 127 = 73, while 0 gives -127 and 255 gives 383, which are
  // limited to 0 and 255.
  grey.AdjustContrastBrightness(2.0, 0.0); // (v - 127) x 510 / 255 + 127, clamped
  EXPECT_EQ(grey.GetPixel(0, 0), MColor(0, 73, 255, 9));
  EXPECT_EQ(grey.GetPixel(1, 0), MColor(127, 129, 0, 9));

  grey = before;
  // Taking all saturation away keeps the HSV value, which is the largest channel: (0, 100, 255)
  // turns into 255 grey, not into its mean.
  grey.AdjustHSV(0, -1, 0);
  for (int x = 0; x < 3; ++x)
  {
    MColor const p = grey.GetPixel(x, 0), o = before.GetPixel(x, 0);
    unsigned char const m = std::max({o.R, o.G, o.B});
    EXPECT_EQ(p, MColor(m, m, m, 9));
  }

  // The largest channel v becomes 255 - v and the others keep their ratio to it: 200 becomes 55,
  // and 100 becomes 100 x 55 / 200 = 27.5, truncated to 27. Black has no ratio to keep and turns
  // white.
  MBitmap inv(MVector2DT<int>(3, 1));
  inv.GetPixels()[0] = MColor(0, 0, 0, 5);
  inv.GetPixels()[1] = MColor(255, 255, 255, 6);
  inv.GetPixels()[2] = MColor(200, 100, 0, 7);
  inv.InvertBrightness();
  EXPECT_EQ(inv.GetPixel(0, 0), MColor(255, 255, 255, 5));
  EXPECT_EQ(inv.GetPixel(1, 0), MColor(0, 0, 0, 6));
  EXPECT_EQ(inv.GetPixel(2, 0), MColor(55, 27, 0, 7));

  MBitmap sat(MVector2DT<int>(1, 1));
  sat.GetPixels()[0] = MColor(200, 100, 0, 1);
  sat.ChangeSaturation(0, 0.0f);
  EXPECT_EQ(sat.GetPixel(0, 0), MColor(200, 200, 200, 1));

  // Palettised bitmaps are adjusted through their palettes; the indices stay.
  MBitmap indexed;
  MPalette palette;
  for (MColor& c : palette.Entries)
    c = MColor(200, 100, 0, 255);
  indexed.CreatePalletized(MVector2DT<int>(2, 1), palette);
  indexed.GetIndices()[0] = 3;
  indexed.GetIndices()[1] = 4;
  indexed.InvertBrightness();
  // No pixel uses entry 200, so this shows that the whole palette is adjusted and not just the
  // entries in use.
  EXPECT_EQ(indexed.GetPalette()->Entries[200], MColor(55, 27, 0, 255));
  EXPECT_EQ(indexed.GetIndices()[1], 4);
}
