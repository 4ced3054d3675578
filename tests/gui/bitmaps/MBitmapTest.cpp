/*
 * Checks MBitmap from creation to whole-bitmap edits in both of its layouts: plain pixels, and a
 * palette with one index byte per pixel. The tests write through GetPixels or GetIndices and read
 * back through GetPixel, which ties the row-by-row order of the buffers to coordinates. Creating
 * and editing raise the changed flag, so it is lowered with SetChanged(false) before a call whose
 * effect on it is checked. Clip rectangles have inclusive corners, hence an empty bitmap's
 * rectangle ends at -1.
 */
#include "gui/bitmaps/MBitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <new>

namespace
{
  // Both corners are inclusive: a 3 x 2 bitmap gives (0, 0, 2, 1).
  MRectT<int> Whole(MBitmap const& b) { return MRectT<int>(0, 0, b.GetWidth() - 1, b.GetHeight() - 1); }

  // No two entries are equal, so a wrong index shows: entry 7 is (7, 248, 3, 200) and entry 220 is
  // (220, 35, 110, 200).
  MPalette Ramp()
  {
    MPalette palette;
    for (int i = 0; i < 256; ++i)
      palette.Entries[i] = MColor((unsigned char)i, (unsigned char)(255 - i), (unsigned char)(i / 2), 200);
    return palette;
  }
} // namespace

TEST(MBitmapTest, NewBitmapsAreEmptyScalableAndOfDensityOne)
{
  MBitmap b;
  EXPECT_EQ(b.GetWidth(), 0);
  EXPECT_EQ(b.GetHeight(), 0);
  EXPECT_FALSE(b.HasPixels());
  EXPECT_FALSE(b.IsPalletized());
  EXPECT_EQ(b.GetClipRect(), MRectT<int>(0, 0, -1, -1));
  EXPECT_TRUE(b.IsScalable());
  EXPECT_FALSE(b.IsChanged());
  EXPECT_EQ(b.GetPixelDensity(), 1);
  EXPECT_EQ(b.GetPixels(), nullptr);
  EXPECT_EQ(b.GetPalette(), nullptr);
  EXPECT_EQ(b.GetIndices(), nullptr);
}

TEST(MBitmapTest, CreateMakesOpaqueWhiteAndKeepsPixelsOfTheSameSize)
{
  MBitmap b(MVector2DT<int>(3, 2));
  ASSERT_TRUE(b.HasPixels());
  EXPECT_EQ(b.GetClipRect(), Whole(b));
  EXPECT_TRUE(b.IsChanged());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(b.GetPixel(x, y), MColor(255, 255, 255, 255));

  // Index 4 is row 1 * width 3 + column 1, the pixel read back below as (1, 1).
  b.GetPixels()[4] = MColor(1, 2, 3, 4);
  b.SetChanged(false);
  b.Create(MVector2DT<int>(3, 2));
  EXPECT_TRUE(b.IsChanged());
  EXPECT_EQ(b.GetPixel(1, 1), MColor(1, 2, 3, 4)) << "same size: the pixels stay";

  // Still six pixels, so Create has to compare width and height, not the pixel count.
  b.Create(MVector2DT<int>(2, 3));
  EXPECT_EQ(b.GetPixel(1, 1), MColor(255, 255, 255, 255)) << "another size: new white pixels";

  for (MVector2DT<int> size : {MVector2DT<int>(0, 5), MVector2DT<int>(5, 0), MVector2DT<int>(-1, 4)})
  {
    b.Create(size);
    EXPECT_FALSE(b.HasPixels());
    EXPECT_EQ(b.GetSize(), MVector2DT<int>(0, 0));
    EXPECT_EQ(b.GetClipRect(), MRectT<int>(0, 0, -1, -1));
  }
}

TEST(MBitmapTest, ImpossibleSizesThrowInsteadOfOverflowing)
{
  MBitmap b;
  // INT_MAX * INT_MAX wraps to 1 in 32 bits; a size computed that way would ask for one pixel and
  // not throw.
  EXPECT_THROW(b.Create(MVector2DT<int>(INT_MAX, INT_MAX)), std::bad_alloc);
  EXPECT_FALSE(b.HasPixels());
}

TEST(MBitmapTest, PalettisedBitmapsHoldPaletteAndIndices)
{
  MBitmap b;
  b.CreatePalletized(MVector2DT<int>(4, 3), Ramp());
  ASSERT_TRUE(b.IsPalletized());
  EXPECT_EQ(b.GetPixels(), nullptr);
  ASSERT_NE(b.GetIndices(), nullptr);
  EXPECT_EQ(b.GetPalette()->Entries[7], Ramp().Entries[7]);
  for (int i = 0; i < 12; ++i)
    b.GetIndices()[i] = (unsigned char)(i * 20);
  // (3, 2) is index 2 * 4 + 3 = 11, which holds 11 * 20 = 220.
  EXPECT_EQ(b.GetPixel(3, 2), Ramp().Entries[220]);

  // Same size and layout: palette and indices stay even when another palette is passed.
  MPalette other;
  b.CreatePalletized(MVector2DT<int>(4, 3), other);
  EXPECT_EQ(b.GetPalette()->Entries[7], Ramp().Entries[7]);

  MBitmap copy(b);
  EXPECT_TRUE(copy.IsPalletized());
  EXPECT_EQ(copy.GetPixel(3, 2), Ramp().Entries[220]);
  EXPECT_NE(copy.GetIndices(), b.GetIndices());

  b.SetChanged(false);
  b.MakeNonpalletized();
  EXPECT_FALSE(b.IsPalletized());
  EXPECT_TRUE(b.IsChanged());
  // The indices end at 220, so the mask changes none of them. The pixels take the entry's alpha of
  // 200 as well.
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(b.GetPixels()[i], Ramp().Entries[(i * 20) & 255]);
}

TEST(MBitmapTest, CopiesShareNothingAndTakeANewBitmapsFlags)
{
  MBitmap a(MVector2DT<int>(2, 2));
  a.GetPixels()[3] = MColor(9, 8, 7, 6);
  // Both values differ from those of a new bitmap, so the copy below shows that it does not take
  // them over.
  a.SetPixelDensity(2);
  a.SetScalable(false);
  MBitmap b(a);
  EXPECT_EQ(b.GetPixel(1, 1), MColor(9, 8, 7, 6));
  EXPECT_EQ(b.GetPixelDensity(), 1);
  EXPECT_TRUE(b.IsScalable());
  b.GetPixels()[3] = MColor();
  EXPECT_EQ(a.GetPixel(1, 1), MColor(9, 8, 7, 6));

  MBitmap c(MVector2DT<int>(5, 5));
  c = a;
  EXPECT_EQ(c.GetSize(), MVector2DT<int>(2, 2));
  EXPECT_EQ(c.GetClipRect(), Whole(c));
  // Assigning a bitmap to itself must keep the pixels; releasing the old buffer before copying
  // would lose them.
  MBitmap& alias = c;
  c = alias;
  EXPECT_EQ(c.GetPixel(1, 1), MColor(9, 8, 7, 6));
  MBitmap empty;
  c = empty;
  EXPECT_FALSE(c.HasPixels());
}

TEST(MBitmapTest, ClipRectangleIsLimitedToTheBitmap)
{
  MBitmap b(MVector2DT<int>(10, 5));
  // -3 rises to 0 and 20 falls to 9, the last column; rows 2 to 3 already fit.
  b.SetClipRect(MRectT<int>(-3, 2, 20, 3));
  EXPECT_EQ(b.GetClipRect(), MRectT<int>(0, 2, 9, 3));
  // Left 8 lies beyond right 2 and top 4 beyond bottom 1: the corners are not swapped, the result
  // is empty.
  b.SetClipRect(MRectT<int>(8, 4, 2, 1));
  EXPECT_TRUE(b.GetClipRect().IsEmpty());
  b.Clear();
  EXPECT_EQ(b.GetClipRect(), MRectT<int>(0, 0, -1, -1));
}

TEST(MBitmapTest, WholeBitmapOperationsTouchPixelsOrPaletteEntries)
{
  MBitmap rgb(MVector2DT<int>(2, 1));
  rgb.GetPixels()[0] = MColor(10, 20, 30, 40);
  rgb.GetPixels()[1] = MColor(200, 100, 0, 255);
  rgb.SetChanged(false);
  // Red and blue change places in the second pixel too, giving (0, 100, 200, 255); Invert then
  // makes it (255, 155, 55) and keeps the alpha.
  rgb.SwapToGetRGBA();
  EXPECT_FALSE(rgb.IsChanged()) << "the swap runs while loading";
  EXPECT_EQ(rgb.GetPixel(0, 0), MColor(30, 20, 10, 40));
  rgb.Invert();
  EXPECT_TRUE(rgb.IsChanged());
  EXPECT_EQ(rgb.GetPixel(0, 0), MColor(225, 235, 245, 40));
  EXPECT_EQ(rgb.GetPixel(1, 0), MColor(255, 155, 55, 255));
  rgb.SetAlpha(7);
  EXPECT_EQ(rgb.GetPixel(1, 0), MColor(255, 155, 55, 7));
  rgb.Fill(MColor(1, 2, 3, 4));
  EXPECT_EQ(rgb.GetPixel(0, 0), MColor(1, 2, 3, 4));
  EXPECT_EQ(rgb.GetPixel(1, 0), MColor(1, 2, 3, 4));

  MBitmap indexed;
  indexed.CreatePalletized(MVector2DT<int>(3, 3), Ramp());
  for (int i = 0; i < 9; ++i)
    indexed.GetIndices()[i] = (unsigned char)i;
  indexed.Fill(MColor(5, 6, 7, 8));
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(indexed.GetPalette()->Entries[i], MColor(5, 6, 7, 8));
  EXPECT_EQ(indexed.GetIndices()[8], 8) << "indices are left alone";

  // Without pixels these calls do nothing, and none of them creates a buffer.
  MBitmap empty;
  empty.Fill(MColor());
  empty.Invert();
  empty.MakeNonpalletized();
  EXPECT_FALSE(empty.HasPixels());
}
