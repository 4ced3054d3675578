// Alpha masks: the MASK stream (and hostile forms of it), turns, coloured bitmaps, discs, stretching and adding.
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "data/streams/MMemoryStream.h"
#include "kernel/system/MException.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace
{
  std::vector<unsigned char> MaskBytes(std::int32_t w, std::int32_t h, int coverage, char const* magic = "MASK")
  {
    std::vector<unsigned char> bytes(magic, magic + 4);
    for (std::int32_t v : {w, h, 0, 0})
      for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * i)));
    for (int i = 0; i < coverage; ++i)
      bytes.push_back(static_cast<unsigned char>(i * 3));
    return bytes;
  }
}

TEST(MAlphaMask, LoadsAMaskStream)
{
  MAlphaMask mask;
  std::vector<unsigned char> const bytes = MaskBytes(8, 8, 64);
  mask.Load(bytes.data(), static_cast<int>(bytes.size()), 0);
  EXPECT_EQ(mask.GetWidth(), 8);
  EXPECT_EQ(mask.GetHeight(), 8);
  EXPECT_EQ(mask.GetItem(7, 7), 63 * 3);
  EXPECT_EQ(mask.GetItem(1, 0), 3);
  EXPECT_EQ(mask.GetClipRect().right, 7);

  // zlib-compressed as a whole, and a plain block handed in as compressed (read again plainly).
  std::vector<unsigned char> packed(compressBound(bytes.size()));
  uLongf packedSize = packed.size();
  ASSERT_EQ(compress(packed.data(), &packedSize, bytes.data(), bytes.size()), Z_OK);
  MAlphaMask inflated;
  inflated.Load(packed.data(), static_cast<int>(packedSize), 1);
  EXPECT_EQ(inflated.GetWidth(), 8);
  EXPECT_EQ(inflated.GetItem(7, 7), 63 * 3);
  MAlphaMask plain;
  plain.Load(bytes.data(), static_cast<int>(bytes.size()), 1);
  EXPECT_EQ(plain.GetItem(7, 7), 63 * 3);
}

TEST(MAlphaMask, HostileStreamsAreRefusedAndChangeNothing)
{
  struct Case
  {
    std::vector<unsigned char> bytes;
    MString message;
  };
  MString const invalid("Alphamask stream content is invalid.");
  MString const shortRead("Could not read the required data from stream.");
  std::vector<Case> const cases = {
    {MaskBytes(2, 2, 4, "MASX"), invalid},
    {MaskBytes(-1, 2, 0), invalid},
    {MaskBytes(2, -5, 0), invalid},
    {MaskBytes(65536, 65536, 0), invalid}, // 4 GiB: above the cap
    {MaskBytes(4, 4, 15), shortRead},      // the coverage cut short
    {std::vector<unsigned char>{'M', 'A', 'S', 'K', 1, 0}, shortRead},
    {std::vector<unsigned char>{'M', 'A'}, shortRead},
  };
  for (Case const& c : cases)
  {
    MAlphaMask mask;
    std::vector<unsigned char> const good = MaskBytes(3, 1, 3);
    mask.Load(good.data(), static_cast<int>(good.size()), 0);
    try
    {
      mask.Load(c.bytes.data(), static_cast<int>(c.bytes.size()), 0);
      ADD_FAILURE() << "accepted case " << (&c - cases.data());
    }
    catch (MException const& e)
    {
      EXPECT_EQ(e.GetMessage(), c.message) << "case " << (&c - cases.data());
    }
    EXPECT_EQ(mask.GetWidth(), 3) << "the mask is unchanged";
    EXPECT_EQ(mask.GetItem(2, 0), 6);
  }
}

TEST(MAlphaMask, TurnsAQuarterEitherWay)
{
  MAlphaMask source;
  source.Create(MVector2DT<int>(3, 2));
  for (int i = 0; i < 6; ++i)
    source.GetBytes()[i] = static_cast<unsigned char>(10 + i); // row 0: 10 11 12, row 1: 13 14 15
  MAlphaMask left, right;
  source.GetRotatedL(left);
  ASSERT_EQ(left.GetWidth(), 2);
  ASSERT_EQ(left.GetHeight(), 3);
  EXPECT_EQ(left.GetItem(0, 2), 10) << "the top-left byte goes to the bottom left";
  EXPECT_EQ(left.GetItem(0, 0), 12);
  EXPECT_EQ(left.GetItem(1, 0), 15);
  source.GetRotatedR(right);
  ASSERT_EQ(right.GetWidth(), 2);
  EXPECT_EQ(right.GetItem(1, 0), 10) << "the top-left byte goes to the top right";
  EXPECT_EQ(right.GetItem(0, 0), 13);
  EXPECT_EQ(right.GetItem(0, 2), 15);
}

TEST(MAlphaMask, ColouredBitmapFollowsTheCoverageOncePerColour)
{
  MAlphaMask mask;
  mask.Create(MVector2DT<int>(2, 1));
  mask.GetBytes()[0] = 255;
  mask.GetBytes()[1] = 0;
  MBitmap& red = mask.GetBitmap(MColor(255, 0, 0, 255));
  EXPECT_EQ(red.GetPixel(0, 0).A, 255);
  EXPECT_EQ(red.GetPixel(1, 0).A, 0);
  EXPECT_EQ(red.GetPixel(0, 0).R, 255);
  EXPECT_EQ(&mask.GetBitmap(MColor(255, 0, 0, 255)), &red) << "the same colour reuses the bitmap";
  MBitmap& half = mask.GetBitmap(MColor(0, 0, 255, 128));
  EXPECT_EQ(half.GetPixel(0, 0).A, (129 * 255) >> 8);
  EXPECT_EQ(half.GetPixel(0, 0).B, 255);
}

TEST(MAlphaMask, DiscsAreClippedAndNegativeRadiiDrawNothing)
{
  MAlphaMask mask;
  mask.Create(MVector2DT<int>(30, 30));
  mask.Fill(0);
  mask.FillCircle(MVector2DT<int>(15, 15), -3, MAlphaOp::Set{255});
  for (int i = 0; i < 900; ++i)
    ASSERT_EQ(mask.GetBytes()[i], 0);
  mask.SetClipRect(MRectT<int>(10, 0, 29, 29));
  mask.FillCircle(MVector2DT<int>(7, 15), 10, MAlphaOp::Set{255});
  EXPECT_EQ(mask.GetItem(9, 15), 0) << "outside the clip";
  EXPECT_EQ(mask.GetItem(10, 15), 255) << "the first drawn column takes the edge coverage, full inside the circle";
  EXPECT_EQ(mask.GetItem(12, 15), 255);
  EXPECT_EQ(mask.GetItem(20, 15), 0);
  EXPECT_GT(mask.GetItem(17, 15), 0) << "the rim is covered";
}

TEST(MAlphaMask, StretchingAndAdding)
{
  MAlphaMask source;
  source.Create(MVector2DT<int>(2, 2));
  source.GetBytes()[0] = 0;
  source.GetBytes()[1] = 255;
  source.GetBytes()[2] = 0;
  source.GetBytes()[3] = 255;
  MAlphaMask wide;
  wide.CreateSized(source, MVector2DT<int>(5, 2), 0);
  EXPECT_EQ(wide.GetItem(0, 0), 0);
  EXPECT_EQ(wide.GetItem(4, 0), 255);
  EXPECT_EQ(wide.GetItem(2, 0), 127) << "a wider copy samples between pixels even when mode 0 is asked";
  MAlphaMask same;
  same.CreateSized(source, MVector2DT<int>(2, 2), 0);
  EXPECT_EQ(same.GetItem(1, 1), 255);
  wide.ChangeSize(MVector2DT<int>(5, 2), 0);
  EXPECT_EQ(wide.GetItem(2, 0), 127);

  MAlphaMask target;
  target.Create(MVector2DT<int>(3, 3));
  target.Fill(200);
  target.AlphaMask(MVector2DT<int>(2, 2), source, MAlphaOp::Add{255});
  EXPECT_EQ(target.GetItem(2, 2), 200);
  target.AlphaMask(MVector2DT<int>(1, 1), source, MAlphaOp::Add{255});
  EXPECT_EQ(target.GetItem(2, 2), 255) << "adding saturates";
  EXPECT_EQ(target.GetItem(1, 1), 200);
  target.AlphaMask(MVector2DT<int>(-1, -1), source, MAlphaOp::Add{127});
  EXPECT_EQ(target.GetItem(0, 0), 255) << "clipped at the mask's corner: (128 * 255) >> 8 added";
}

// Resized masks sample as resized bitmaps do (their red channel holding the same bytes), in every mode.
TEST(MAlphaMask, ResizingSamplesAsBitmapsDo)
{
  MAlphaMask mask;
  mask.Create(MVector2DT<int>(5, 4));
  MBitmap bitmap(MVector2DT<int>(5, 4));
  for (int i = 0; i < 20; ++i)
  {
    unsigned char const v = static_cast<unsigned char>((i * 97 + 13) % 256);
    mask.GetBytes()[i] = v;
    bitmap.GetPixels()[i] = MColor(v, 0, 0, 255);
  }
  for (int mode = 0; mode < 3; ++mode)
    for (MVector2DT<int> size : {MVector2DT<int>(13, 9), MVector2DT<int>(3, 3), MVector2DT<int>(5, 7)})
    {
      MAlphaMask m;
      m.CreateSized(mask, size, mode);
      MBitmap b;
      b.CreateSized(bitmap, size, mode);
      ASSERT_EQ(m.GetWidth(), b.GetWidth());
      int differing = 0;
      for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
          differing += m.GetItem(x, y) != b.GetPixel(x, y).R;
      EXPECT_EQ(differing, 0) << "mode " << mode << " size " << size.x << "x" << size.y;
    }
}
