// Block transfer and mask blit of the software drawer: every operation through the dispatcher against a per-pixel
// model written from the geometry (not from the clipping code), the mask rows against the pixel-by-pixel path, the
// order and coverage each pixel is visited with, and the documented edge cases.

#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "gui/raster/MRasterBlit.h"

#include "MRasterTestOps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace
{
  using MRasterTest::Touch;

  MBitmap RandomBitmap(int w, int h, std::mt19937& random)
  {
    MBitmap b(MVector2DT<int>(w, h));
    MRasterTest::Randomise(b.GetPixels(), w * h, random);
    return b;
  }

  std::vector<MColor> Pixels(MBitmap const& b)
  {
    return std::vector<MColor>(b.GetPixels(), b.GetPixels() + b.GetWidth() * b.GetHeight());
  }

  struct Case
  {
    MRectT<int> dest, clip;
    MVector2DT<int> from;
    unsigned char alpha;
  };

  Case RandomCase(std::mt19937& random)
  {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    int const l = pick(-3, 10), t = pick(-3, 8);
    Case c{MRectT<int>(l, t, l + pick(-1, 20), t + pick(-1, 14)),
           MRectT<int>(pick(0, 5), pick(0, 4), pick(9, 21), pick(7, 16)), MVector2DT<int>(pick(-3, 5), pick(-3, 4)),
           static_cast<unsigned char>(pick(0, 3) == 0 ? 255 : pick(0, 255))};
    return c;
  }

  // The destination pixels a transfer reaches: inside the rectangle and the clip, with a source pixel in range.
  template<class Step>
  void EachReached(Case const& c, int sw, int sh, Step step)
  {
    for (int y = c.dest.top; y <= c.dest.bottom; ++y)
      for (int x = c.dest.left; x <= c.dest.right; ++x)
      {
        int const sx = c.from.x + x - c.dest.left, sy = c.from.y + y - c.dest.top;
        if (x >= c.clip.left && x <= c.clip.right && y >= c.clip.top && y <= c.clip.bottom && sx >= 0 && sy >= 0 &&
            sx < sw && sy < sh)
          step(x, y, sx, sy);
      }
  }
} // namespace

TEST(MRasterBlit, BitBltOfEveryOperationMatchesThePixelModel)
{
  std::mt19937 random(122);
  constexpr int W = 22, H = 17, SW = 13, SH = 10;
  int reached = 0;
  for (int round = 0; round < 40; ++round)
  {
    Case const c = RandomCase(random);
    EachReached(c, SW, SH, [&](int, int, int, int) { ++reached; });
    MBitmap const target = RandomBitmap(W, H, random);
    MBitmap source = RandomBitmap(SW, SH, random);
    MRasterTest::ForEachOperation([&](auto o) {
      constexpr MColorOp::Enum V = decltype(o)::Value;
      MBitmap ours(target);
      ours.SetClipRect(c.clip);
      ours.SetChanged(false);
      MDrawerToMBitmap(ours).BitBlt(c.dest, source, c.from, c.alpha, V);
      std::vector<MColor> model = Pixels(target);
      decltype(o) const op(MColor(255, 255, 255, c.alpha));
      EachReached(c, SW, SH, [&](int x, int y, int sx, int sy) {
        MColor const s = source.GetPixels()[sy * SW + sx];
        if (V == MColorOp::Copy)
          model[y * W + x] = s; // all four bytes, the alpha argument ignored
        else
          op.ProcessPixel(model[y * W + x], s);
      });
      EXPECT_EQ(Pixels(ours), model) << "operation " << V << " round " << round;
      EXPECT_TRUE(ours.IsChanged()) << V;
    });
  }
  EXPECT_GT(reached, 400); // the seeded cases draw (about 20 pixels a case), not only miss
}

TEST(MRasterBlit, AlphaMaskOfEveryOperationMatchesThePixelModel)
{
  std::mt19937 random(1122);
  constexpr int W = 22, H = 17, MW = 13, MH = 10;
  for (int round = 0; round < 40; ++round)
  {
    Case const c = RandomCase(random);
    MBitmap const target = RandomBitmap(W, H, random);
    MAlphaMask mask;
    mask.Create(MVector2DT<int>(MW, MH));
    for (int i = 0; i < MW * MH; ++i)
      mask.GetBytes()[i] = static_cast<unsigned char>(i % 5 == 0 ? (i % 2) * 255 : random());
    MColor colour = MColor::FromWord(random());
    if (round % 4 == 0)
      colour.A = round % 8 == 0 ? 255 : 0;
    MRasterTest::ForEachOperation([&](auto o) {
      constexpr MColorOp::Enum V = decltype(o)::Value;
      MBitmap ours(target);
      ours.SetClipRect(c.clip);
      ours.SetChanged(false);
      MDrawerToMBitmap(ours).AlphaMask(c.dest, mask, c.from, colour, V);
      std::vector<MColor> model = Pixels(target);
      decltype(o) const op(colour);
      EachReached(c, MW, MH,
                  [&](int x, int y, int sx, int sy) { op.ProcessShapePixel(model[y * W + x], mask.GetItem(sx, sy)); });
      EXPECT_EQ(Pixels(ours), model) << "operation " << V << " round " << round;
      EXPECT_TRUE(ours.IsChanged()) << V;

      // The rows (four pixels at a time where the operation has them) against the pixel-by-pixel path, which the
      // inversion flag takes, over the complemented mask.
      MAlphaMask complement;
      complement.Create(MVector2DT<int>(MW, MH));
      for (int i = 0; i < MW * MH; ++i)
        complement.GetBytes()[i] = static_cast<unsigned char>(255 - mask.GetBytes()[i]);
      MBitmap each(target);
      each.SetClipRect(c.clip);
      MRasterSurface const s{each.GetPixels(), W, H, W, each.GetClipRect()};
      MRaster::AlphaMask(s, c.dest, complement.GetBytes(), MW, MH, c.from, op, true);
      EXPECT_EQ(Pixels(each), model) << "inverted, operation " << V;
    });
  }
}

TEST(MRasterBlit, MaskPixelsAreVisitedOnceInRowOrderWithTheirOwnByte)
{
  constexpr int W = 12, H = 10, MW = 6, MH = 5;
  std::vector<MColor> pixels(W * H);
  std::vector<unsigned char> mask(MW * MH);
  for (int i = 0; i < MW * MH; ++i)
    mask[i] = static_cast<unsigned char>(i * 7 + 3);
  mask[2 * MW + 3] = 200;
  struct
  {
    MRectT<int> dest, clip;
    MVector2DT<int> from;
  } const cases[] = {
    {{2, 1, 20, 20}, {0, 0, 11, 9}, {0, 0}},    // cut to the mask
    {{2, 1, 20, 20}, {0, 0, 11, 9}, {-2, -1}},  // negative position: starts 2 right, 1 down, reads from 0
    {{-3, -2, 8, 8}, {0, 0, 11, 9}, {0, 0}},    // the target's edge: the mask keeps its offset
    {{1, 1, 9, 9}, {4, 3, 6, 4}, {1, 0}},       // a small clip
    {{0, 0, 5, 4}, {0, 0, 11, 9}, {6, 0}},      // a position at the mask's width: nothing
    {{0, 0, -1, 4}, {0, 0, 11, 9}, {0, 0}},     // an empty rectangle: nothing
  };
  for (auto const& c : cases)
    for (bool inverted : {false, true})
    {
      std::vector<Touch> log;
      MRasterTest::RecordingOp const op{MColor(), pixels.data(), W, &log};
      MRasterSurface const s{pixels.data(), W, H, W, c.clip};
      MRaster::AlphaMask(s, c.dest, mask.data(), MW, MH, c.from, op, inverted);
      std::vector<Touch> expected;
      Case const model{c.dest, c.clip, c.from, 0};
      EachReached(model, MW, MH, [&](int x, int y, int sx, int sy) {
        int const m = mask[sy * MW + sx];
        expected.push_back(Touch{x, y, inverted ? 255 - m : m});
      });
      EXPECT_EQ(log, expected) << c.dest.left << "," << c.dest.top << " from " << c.from.x << "," << c.from.y;
    }
  // 200 reaches the operation as 200, as 55 inverted.
  std::vector<Touch> log;
  MRasterTest::RecordingOp const op{MColor(), pixels.data(), W, &log};
  MRasterSurface const s{pixels.data(), W, H, W, MRectT<int>(0, 0, W - 1, H - 1)};
  MRaster::AlphaMask(s, MRectT<int>(5, 5, 5, 5), mask.data(), MW, MH, MVector2DT<int>(3, 2), op, false);
  MRaster::AlphaMask(s, MRectT<int>(5, 5, 5, 5), mask.data(), MW, MH, MVector2DT<int>(3, 2), op, true);
  EXPECT_EQ(log, (std::vector<Touch>{{5, 5, 200}, {5, 5, 55}}));
}

TEST(MRasterBlit, BlockTransferEdgeCases)
{
  auto single = [](MColor c) {
    MBitmap b(MVector2DT<int>(1, 1));
    b.GetPixels()[0] = c;
    return b;
  };
  // Weight 128 for a source alpha of 128 at 255; the target keeps its alpha.
  {
    MBitmap target = single(MColor(0, 0, 255, 255));
    MBitmap source = single(MColor(255, 0, 0, 128));
    MDrawerToMBitmap(target).BitBlt(MRectT<int>(0, 0, 0, 0), source, MVector2DT<int>(0, 0), 255,
                                    MColorOp::AlphaBlend);
    EXPECT_EQ(target.GetPixels()[0], MColor(127, 0, 126, 255));
    MBitmap black = single(MColor(0, 0, 0, 255));
    MBitmap white = single(MColor(255, 255, 255, 255));
    MDrawerToMBitmap(black).BitBlt(MRectT<int>(0, 0, 0, 0), white, MVector2DT<int>(0, 0), 128, MColorOp::AlphaBlend);
    EXPECT_EQ(black.GetPixels()[0], MColor(127, 127, 127, 255));
  }
  // Source alpha 0, or blit alpha 0: nothing changes except Overlay and Average over transparent targets; Copy copies.
  {
    MColor const targets[] = {MColor(10, 20, 30, 255), MColor(10, 20, 30, 0)};
    for (MColor t : targets)
      MRasterTest::ForEachOperation([&](auto o) {
        constexpr MColorOp::Enum V = decltype(o)::Value;
        struct
        {
          MColor source;
          unsigned char alpha;
        } const sources[] = {{MColor(200, 100, 50, 0), 255}, {MColor(200, 100, 50, 255), 0}};
        for (auto const& s : sources)
        {
          MBitmap target = single(t);
          MBitmap source = single(s.source);
          MDrawerToMBitmap(target).BitBlt(MRectT<int>(0, 0, 0, 0), source, MVector2DT<int>(0, 0), s.alpha, V);
          MColor expected = t;
          if (V == MColorOp::Copy)
            expected = s.source;
          else if ((V == MColorOp::Overlay || V == MColorOp::Average) && t.A == 0)
            expected = MColor(200, 100, 50, 0);
          EXPECT_EQ(target.GetPixels()[0], expected) << V << " target alpha " << int(t.A);
        }
      });
  }
  // Clip (2, 2, 7, 7): exactly those 36 pixels change, each from the source pixel with the same coordinates.
  {
    MBitmap target(MVector2DT<int>(10, 10)), source(MVector2DT<int>(10, 10));
    for (int i = 0; i < 100; ++i)
    {
      target.GetPixels()[i] = MColor(0, 0, 0, 255);
      source.GetPixels()[i] = MColor(static_cast<unsigned char>(i), 1, 2, 255);
    }
    target.SetClipRect(MRectT<int>(2, 2, 7, 7));
    MDrawerToMBitmap(target).BitBlt(MRectT<int>(0, 0, 9, 9), source, MVector2DT<int>(0, 0), 255,
                                    MColorOp::AlphaBlend);
    int changed = 0;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x)
      {
        bool const inside = x >= 2 && x <= 7 && y >= 2 && y <= 7;
        changed += inside;
        EXPECT_EQ(target.GetPixels()[y * 10 + x], inside ? source.GetPixels()[y * 10 + x] : MColor(0, 0, 0, 255));
      }
    EXPECT_EQ(changed, 36);
  }
  // Source position (−3, 0) of a 5-wide source: columns 3..7 take source columns 0..4; x = width draws nothing.
  for (MColorOp::Enum op : {MColorOp::AlphaBlend, MColorOp::Copy})
  {
    MBitmap target(MVector2DT<int>(10, 1)), source(MVector2DT<int>(5, 1));
    for (int i = 0; i < 10; ++i)
      target.GetPixels()[i] = MColor(0, 0, 0, 255);
    for (int i = 0; i < 5; ++i)
      source.GetPixels()[i] = MColor(static_cast<unsigned char>(100 + i), 0, 0, 255);
    MDrawerToMBitmap drawer(target);
    drawer.BitBlt(MRectT<int>(0, 0, 9, 0), source, MVector2DT<int>(5, 0), 255, op);
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(target.GetPixels()[i].R, 0) << i;
    drawer.BitBlt(MRectT<int>(0, 0, 9, 0), source, MVector2DT<int>(-3, 0), 255, op);
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(target.GetPixels()[i].R, i >= 3 && i <= 7 ? 100 + i - 3 : 0) << i;
  }
  // An empty or palettised source draws nothing.
  {
    MBitmap target = single(MColor(1, 2, 3, 4));
    MBitmap empty, palettised;
    palettised.CreatePalletized(MVector2DT<int>(1, 1));
    for (MColorOp::Enum op : {MColorOp::AlphaBlend, MColorOp::Copy})
    {
      MDrawerToMBitmap(target).BitBlt(MRectT<int>(0, 0, 0, 0), empty, MVector2DT<int>(0, 0), 255, op);
      MDrawerToMBitmap(target).BitBlt(MRectT<int>(0, 0, 0, 0), palettised, MVector2DT<int>(0, 0), 255, op);
    }
    EXPECT_EQ(target.GetPixels()[0], MColor(1, 2, 3, 4));
  }
}

TEST(MRasterBlit, BlitsWithinOneBitmap)
{
  // A one-pixel-wide column 0, 10, 20, 30: blending reads each pixel just before writing its target, so moving rows
  // down repeats the first one and moving them up gives the moved picture; Copy moves the picture either way.
  struct
  {
    MColorOp::Enum op;
    MRectT<int> dest;
    int fromY;
    int expected[4];
  } const cases[] = {
    {MColorOp::AlphaBlend, {0, 1, 0, 3}, 0, {0, 0, 0, 0}},
    {MColorOp::AlphaBlend, {0, 0, 0, 2}, 1, {10, 20, 30, 30}},
    {MColorOp::Copy, {0, 1, 0, 3}, 0, {0, 0, 10, 20}},
    {MColorOp::Copy, {0, 0, 0, 2}, 1, {10, 20, 30, 30}},
  };
  for (auto const& c : cases)
    for (bool surface : {false, true})
    {
      MBitmap column(MVector2DT<int>(1, 4));
      for (int i = 0; i < 4; ++i)
        column.GetPixels()[i] = MColor(static_cast<unsigned char>(10 * i), 0, 0, 255);
      if (surface)
        MDrawerToMBitmap(column.GetPixels(), 1, 4, 1)
          .BitBlt(c.dest, column, MVector2DT<int>(0, c.fromY), 255, c.op);
      else
        MDrawerToMBitmap(column).BitBlt(c.dest, column, MVector2DT<int>(0, c.fromY), 255, c.op);
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(column.GetPixels()[i].R, c.expected[i]) << c.op << " from " << c.fromY << " row " << i;
    }
  // AlphaBlend moving a row right within itself reads what it wrote (the first pixel repeats), four-pixel loop or
  // not; into another bitmap the same row is the moved picture.
  for (bool same : {true, false})
  {
    MBitmap wide(MVector2DT<int>(13, 1)), other(MVector2DT<int>(13, 1));
    for (int i = 0; i < 13; ++i)
      wide.GetPixels()[i] = other.GetPixels()[i] = MColor(static_cast<unsigned char>(10 * i), 0, 0, 255);
    MDrawerToMBitmap(same ? wide : other).BitBlt(MRectT<int>(1, 0, 12, 0), wide, MVector2DT<int>(0, 0), 255,
                                                 MColorOp::AlphaBlend);
    MBitmap const& result = same ? wide : other;
    for (int i = 0; i < 13; ++i)
      EXPECT_EQ(result.GetPixels()[i].R, same ? 0 : 10 * std::max(i - 1, 0)) << same << " " << i;
  }
  // Overlapping rows moved right within one row by Copy: the moved picture, not a repeat.
  MBitmap row(MVector2DT<int>(6, 1));
  for (int i = 0; i < 6; ++i)
    row.GetPixels()[i] = MColor(static_cast<unsigned char>(i), 0, 0, 255);
  MDrawerToMBitmap(row).BitBlt(MRectT<int>(2, 0, 5, 0), row, MVector2DT<int>(0, 0), 0, MColorOp::Copy);
  int const moved[] = {0, 1, 0, 1, 2, 3};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(row.GetPixels()[i].R, moved[i]) << i;
}

TEST(MRasterBlit, MaskEdgeCases)
{
  MAlphaMask mask;
  mask.Create(MVector2DT<int>(4, 3));
  for (int i = 0; i < 12; ++i)
    mask.GetBytes()[i] = static_cast<unsigned char>(i * 20);
  // Copy writes the colour with alpha ((A + 1) × c) >> 8 into every clipped pixel, also where c = 0 and when A = 0.
  for (unsigned char a : {255, 100, 0})
  {
    MBitmap target(MVector2DT<int>(6, 5));
    for (int i = 0; i < 30; ++i)
      target.GetPixels()[i] = MColor(9, 9, 9, 9);
    MDrawerToMBitmap(target).AlphaMask(MRectT<int>(1, 1, 9, 9), mask, MVector2DT<int>(0, 0), MColor(50, 60, 70, a),
                                       MColorOp::Copy);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x)
      {
        bool const inside = x >= 1 && x <= 4 && y >= 1 && y <= 3;
        MColor const expected =
          inside ? MColor(50, 60, 70, static_cast<unsigned char>(((a + 1) * mask.GetItem(x - 1, y - 1)) >> 8))
                 : MColor(9, 9, 9, 9);
        EXPECT_EQ(target.GetPixels()[y * 6 + x], expected) << x << "," << y << " alpha " << int(a);
      }
  }
  // Operation 0 and 27 draw nothing and leave the changed flag alone; an empty mask draws nothing.
  MBitmap target(MVector2DT<int>(3, 3));
  for (int i = 0; i < 9; ++i)
    target.GetPixels()[i] = MColor(9, 9, 9, 9);
  target.SetChanged(false);
  MDrawerToMBitmap drawer(target);
  for (int op : {0, 27})
  {
    drawer.AlphaMask(MRectT<int>(0, 0, 2, 2), mask, MVector2DT<int>(0, 0), MColor(1, 2, 3, 255),
                     static_cast<MColorOp::Enum>(op));
    drawer.BitBlt(MRectT<int>(0, 0, 2, 2), target, MVector2DT<int>(1, 1), 255, static_cast<MColorOp::Enum>(op));
  }
  EXPECT_FALSE(target.IsChanged());
  MAlphaMask empty;
  drawer.AlphaMask(MRectT<int>(0, 0, 2, 2), empty, MVector2DT<int>(0, 0), MColor(1, 2, 3, 255), MColorOp::Copy);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(target.GetPixels()[i], MColor(9, 9, 9, 9));
}

TEST(MRasterBlit, FourPixelRowsAreTheRuleForEverySourceAndBlitAlpha)
{
  // Every source alpha (including 0 and 255, the rule's two exact cases) under every blit alpha, the four-pixel
  // loop against the pixel rule.
  std::mt19937 random(231031);
  MBitmap source(MVector2DT<int>(256, 1)), target(MVector2DT<int>(256, 1));
  MRasterTest::Randomise(source.GetPixels(), 256, random);
  MRasterTest::Randomise(target.GetPixels(), 256, random);
  for (int i = 0; i < 256; ++i)
    source.GetPixels()[i].A = static_cast<unsigned char>(i);
  auto check = [&](auto prototype) {
    using Op = decltype(prototype);
    for (int alpha = 0; alpha < 256; ++alpha)
    {
      MBitmap ours(target);
      MDrawerToMBitmap(ours).BitBlt(MRectT<int>(0, 0, 255, 0), source, MVector2DT<int>(0, 0),
                                    static_cast<unsigned char>(alpha), Op::Value);
      std::vector<MColor> model = Pixels(target);
      Op const op(MColor(255, 255, 255, static_cast<unsigned char>(alpha)));
      for (int i = 0; i < 256; ++i)
        op.ProcessPixel(model[i], source.GetPixels()[i]);
      ASSERT_EQ(Pixels(ours), model) << Op::Value << " alpha " << alpha;
    }
  };
  check(MColorOp::AlphaBlendOp());
  check(MColorOp::AddOp());
}

// A source added again and again keeps Add's amounts beside it; every way of writing its pixels makes the next blits
// take the new pixels. Each blit is checked against the rule over the source as it then is, so the kept amounts give
// the same bits as the rule too.
TEST(MRasterBlit, AddSeesEveryWriteToItsSourceAfterAKeptBlit)
{
  constexpr int W = 40, H = 12, SW = 37, SH = 9;
  MRectT<int> const dest(1, 2, 1 + SW - 1, 2 + SH - 1);
  struct Write
  {
    char const* name;
    void (*write)(MBitmap& source);
  };
  static MBitmap other; // a same-sized picture for the copying writes
  Write const writes[] = {
      {"raw pixel", [](MBitmap& b) { b.GetPixels()[5 * SW + 30] = MColor(1, 2, 3, 250); }},
      {"Fill", [](MBitmap& b) { b.Fill(MColor(90, 0, 200, 128)); }},
      {"SetAlpha", [](MBitmap& b) { b.SetAlpha(77); }},
      {"Invert", [](MBitmap& b) { b.Invert(); }},
      {"drawer SetPixel",
       [](MBitmap& b) { MDrawerToMBitmap(b).SetPixel(MVector2DT<int>(3, 4), MColor(9, 9, 9, 255)); }},
      {"drawer Add into it",
       [](MBitmap& b) {
         MDrawerToMBitmap(b).BitBlt(MRectT<int>(0, 0, SW - 1, SH - 1), other, {0, 0}, 255, MColorOp::Add);
       }},
      {"BitBltFast", [](MBitmap& b) { b.BitBltFast(MRectT<int>(2, 1, 20, 6), other, MVector2DT<int>(0, 0)); }},
      {"assignment", [](MBitmap& b) { b = other; }},
      {"TakeStorage",
       [](MBitmap& b)
       {
         MBitmap taken(other);
         b.TakeStorage(taken);
       }},
      {"Crop", [](MBitmap& b) { b.Crop(MRectT<int>(1, 1, SW - 3, SH - 2)); }},
      {"ChangeSize", [](MBitmap& b) { b.ChangeSize(MVector2DT<int>(SW - 6, SH - 3), 1); }},
      {"AdjustContrastBrightness", [](MBitmap& b) { b.AdjustContrastBrightness(0.4, 0.1); }},
      {"AdjustHSV", [](MBitmap& b) { b.AdjustHSV(40, 0.3, -0.2); }},
      {"SwapToGetRGBA", [](MBitmap& b) { b.SwapToGetRGBA(); }},
      {"Create at another size",
       [](MBitmap& b)
       {
         b.Create(MVector2DT<int>(SW - 4, SH));
         b.Fill(MColor(40, 50, 60, 200));
       }},
  };
  std::mt19937 random(1220);
  other = RandomBitmap(SW, SH, random);
  for (Write const& w : writes)
    for (unsigned char alpha : {255, 130})
    {
      MBitmap source = RandomBitmap(SW, SH, random);
      MBitmap const target = RandomBitmap(W, H, random);
      auto const blit = [&](int k)
      {
        MBitmap ours(target);
        MDrawerToMBitmap(ours).BitBlt(dest, source, MVector2DT<int>(0, 0), alpha, MColorOp::Add);
        std::vector<MColor> model = Pixels(target);
        MColorOp::AddOp const op(MColor(255, 255, 255, alpha));
        for (int y = 0; y < source.GetHeight(); ++y)
          for (int x = 0; x < source.GetWidth(); ++x)
            op.ProcessPixel(model[(dest.top + y) * W + dest.left + x],
                            std::as_const(source).GetPixels()[y * source.GetWidth() + x]);
        EXPECT_EQ(Pixels(ours), model) << w.name << " alpha " << int(alpha) << " blit " << k;
      };
      for (int k = 0; k < 3; ++k)
        blit(k);
      EXPECT_NE(std::as_const(source).GetAddAmounts(alpha), nullptr) << w.name; // the blits used kept amounts
      w.write(source);
      for (int k = 3; k < 6; ++k)
        blit(k);
    }
  // Another alpha is asked for: the amounts are made again for it, and again for the first.
  MBitmap source = RandomBitmap(SW, SH, random);
  MBitmap const target = RandomBitmap(W, H, random);
  for (unsigned char alpha : {255, 255, 255, 60, 60, 60, 255, 255})
  {
    MBitmap ours(target), model(target);
    MDrawerToMBitmap(ours).BitBlt(dest, source, MVector2DT<int>(0, 0), alpha, MColorOp::Add);
    MColorOp::AddOp const op(MColor(255, 255, 255, alpha));
    for (int y = 0; y < SH; ++y)
      for (int x = 0; x < SW; ++x)
        op.ProcessPixel(model.GetPixels()[(dest.top + y) * W + dest.left + x],
                        std::as_const(source).GetPixels()[y * SW + x]);
    EXPECT_EQ(Pixels(ours), Pixels(model)) << "alpha " << int(alpha);
  }
}

// Add within one bitmap (drawer over the bitmap or over its pixels), blitted repeatedly: never through kept amounts,
// each source pixel read just before its target is written, so moving a row right repeats its first pixel's sum.
TEST(MRasterBlit, AddWithinOneBitmapReadsThePixelsAsWritten)
{
  for (bool surface : {false, true})
  {
    MBitmap row(MVector2DT<int>(21, 1));
    std::vector<MColor> model(21);
    for (int i = 0; i < 21; ++i)
      row.GetPixels()[i] = model[i] = MColor(static_cast<unsigned char>(i), static_cast<unsigned char>(2 * i), 1, 255);
    MColorOp::AddOp const op(MColor(255, 255, 255, 255));
    // One drawer for all the blits: over the pixels it keeps their address, so the bitmap counts no write between
    // the blits and only the shared memory keeps its amounts out.
    MDrawerToMBitmap drawer = surface ? MDrawerToMBitmap(row.GetPixels(), 21, 1, 21) : MDrawerToMBitmap(row);
    for (int k = 0; k < 4; ++k)
    {
      drawer.BitBlt(MRectT<int>(1, 0, 20, 0), row, {0, 0}, 255, MColorOp::Add);
      for (int i = 1; i < 21; ++i)
        op.ProcessPixel(model[i], model[i - 1]);
      EXPECT_EQ(Pixels(row), model) << (surface ? "surface" : "bitmap") << " blit " << k;
    }
  }
}
