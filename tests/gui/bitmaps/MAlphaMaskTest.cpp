// Alpha masks: the MASK stream (and hostile forms of it), turns, coloured bitmaps, discs, stretching and adding.
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "data/streams/MMemoryStream.h"
#include "kernel/system/MException.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
  // Builds a stream of four magic bytes, then w, h and two zeros as 32-bit little-endian numbers,
  // 20 bytes in all, then coverage bytes 0, 3, 6 and so on. The coverage count is separate from w
  // and h so that a header can promise more than follows. The cast to unsigned before the shift
  // turns -1 into four bytes of 255.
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
  // Column 7 of row 7 is byte 7 * 8 + 7 = 63, which holds 189, so no value has wrapped past 255
  // yet.
  EXPECT_EQ(mask.GetItem(7, 7), 63 * 3);
  EXPECT_EQ(mask.GetItem(1, 0), 3);
  // The clip's right edge is inclusive: width 8 gives 7.
  EXPECT_EQ(mask.GetClipRect().right, 7);

  // zlib-compressed as a whole, and a plain block handed in as compressed (read again plainly).
  std::vector<unsigned char> packed(compressBound(bytes.size()));
  // On entry this is the room in the buffer, and compress replaces it with the length written.
  // Load must therefore get packedSize, as packed.size() is only the upper bound.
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
  // The two negative sizes come with no coverage and still expect the "invalid" message, so the
  // header has to be judged before the coverage is read. 65536 * 65536 is 2^32, which becomes 0 in
  // 32 bits, so the cap has to be tested in a wider type.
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
    // A valid 3 by 1 mask with bytes 0, 3, 6 goes in first, so that a refused load has something
    // it could spoil.
    mask.Load(good.data(), static_cast<int>(good.size()), 0);
    try
    {
      mask.Load(c.bytes.data(), static_cast<int>(c.bytes.size()), 0);
      // Reached only when Load returns without throwing. c refers to an element of the vector, so
      // the pointer difference is the index of the case.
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
  // A left turn takes the source byte at (x, y) to (y, width - 1 - x): 12 at (2, 0) lands on (0,
  // 0) and 15 at (2, 1) on (1, 0).
  source.GetRotatedL(left);
  ASSERT_EQ(left.GetWidth(), 2);
  ASSERT_EQ(left.GetHeight(), 3);
  EXPECT_EQ(left.GetItem(0, 2), 10) << "the top-left byte goes to the bottom left";
  EXPECT_EQ(left.GetItem(0, 0), 12);
  EXPECT_EQ(left.GetItem(1, 0), 15);
  // A right turn takes (x, y) to (height - 1 - y, x): 13 at (0, 1) lands on (0, 0) and 15 at (2,
  // 1) on (0, 2).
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
  // The colour's alpha is raised by one before it scales the coverage, so 255 gives (256 * 255) >>
  // 8 = 255 without loss, while 128 gives 32895 >> 8 = 128. The colour channel itself is not
  // scaled.
  EXPECT_EQ(half.GetPixel(0, 0).A, (129 * 255) >> 8);
  EXPECT_EQ(half.GetPixel(0, 0).B, 255);
}

TEST(MAlphaMask, DiscsAreClippedAndNegativeRadiiDrawNothing)
{
  MAlphaMask mask;
  mask.Create(MVector2DT<int>(30, 30));
  mask.Fill(0);
  mask.FillCircle(MVector2DT<int>(15, 15), -3, MAlphaOp::Set{255});
  // ASSERT ends the test at the first wrong byte instead of reporting up to 900 of them.
  for (int i = 0; i < 900; ++i)
    ASSERT_EQ(mask.GetBytes()[i], 0);
  mask.SetClipRect(MRectT<int>(10, 0, 29, 29));
  // The centre lies left of the clip, so each row of the disc starts at column 10. Column 17 is at
  // distance 10, right on the radius, and column 20 is at 13, beyond the rim.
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
  // Five columns are spread over source positions 0 to 1, so column 2 samples at 0.5, halfway
  // between 0 and 255, and 127.5 is cut to 127.
  EXPECT_EQ(wide.GetItem(2, 0), 127) << "a wider copy samples between pixels even when mode 0 is asked";
  MAlphaMask same;
  same.CreateSized(source, MVector2DT<int>(2, 2), 0);
  EXPECT_EQ(same.GetItem(1, 1), 255);
  // Changing to the size the mask already has leaves the samples as they were.
  wide.ChangeSize(MVector2DT<int>(5, 2), 0);
  EXPECT_EQ(wide.GetItem(2, 0), 127);

  MAlphaMask target;
  target.Create(MVector2DT<int>(3, 3));
  target.Fill(200);
  // Only the source's top-left byte falls inside the 3 by 3 target here, and it is 0, so the 200
  // stays.
  target.AlphaMask(MVector2DT<int>(2, 2), source, MAlphaOp::Add{255});
  EXPECT_EQ(target.GetItem(2, 2), 200);
  // One step up and left, the source's 255 at (1, 1) now meets target pixel (2, 2), where 200 +
  // 255 stops at 255.
  target.AlphaMask(MVector2DT<int>(1, 1), source, MAlphaOp::Add{255});
  EXPECT_EQ(target.GetItem(2, 2), 255) << "adding saturates";
  EXPECT_EQ(target.GetItem(1, 1), 200);
  // Only source byte (1, 1) is left inside, at the target's (0, 0). It adds 127, and 200 + 127
  // saturates as well.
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
    // 97 is odd, so it shares no factor with 256 and the 20 bytes all differ; a sample taken from
    // a wrong pixel is then likely to show.
    unsigned char const v = static_cast<unsigned char>((i * 97 + 13) % 256);
    mask.GetBytes()[i] = v;
    bitmap.GetPixels()[i] = MColor(v, 0, 0, 255);
  }
  // The sizes cover growing both ways, shrinking both ways, and growing in height alone with the
  // width kept.
  for (int mode = 0; mode < 3; ++mode)
    for (MVector2DT<int> size : {MVector2DT<int>(13, 9), MVector2DT<int>(3, 3), MVector2DT<int>(5, 7)})
    {
      MAlphaMask m;
      m.CreateSized(mask, size, mode);
      MBitmap b;
      b.CreateSized(bitmap, size, mode);
      ASSERT_EQ(m.GetWidth(), b.GetWidth());
      // Counting the differences gives one failure for each mode and size instead of one for each
      // pixel.
      int differing = 0;
      for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
          differing += m.GetItem(x, y) != b.GetPixel(x, y).R;
      EXPECT_EQ(differing, 0) << "mode " << mode << " size " << size.x << "x" << size.y;
    }
}

namespace
{
  // Clears after Create, so the exact sums and rows below do not depend on what Create leaves in
  // the bytes.
  void Blank(MAlphaMask& m, int w, int h)
  {
    m.Create(MVector2DT<int>(w, h));
    m.Fill(0);
  }
  // Both ends are included: x0 = 2 and x1 = 6 give five values.
  std::vector<int> Row(MAlphaMask const& m, int y, int x0, int x1)
  {
    std::vector<int> v;
    for (int x = x0; x <= x1; ++x)
      v.push_back(m.GetItem(x, y));
    return v;
  }
  // Sums the whole mask whatever its clip. When the expected pixels are already known to match, an
  // equal total proves that no other byte was touched.
  long long Total(MAlphaMask const& m)
  {
    long long s = 0;
    for (int i = 0; i < m.GetWidth() * m.GetHeight(); ++i)
      s += m.GetBytes()[i];
    return s;
  }
} // namespace

TEST(MAlphaMask, AddingAMaskSaturatesAndInverts)
{
  MAlphaMask source;
  Blank(source, 3, 2);
  source.GetBytes()[0] = 200;
  source.GetBytes()[1] = 255;
  source.GetBytes()[2] = 0;
  // Coverage c adds ((strength + 1) * c) >> 8, where an inverted source uses 255 - c. At strength
  // 127, c = 200 adds 100; inverted it becomes 55 and adds 27.
  struct
  {
    unsigned char strength;
    int inverted;
    int expected[3];
  } const cases[] = {
      {255, 0, {255, 255, 100}},             // 200 onto 100 saturates
      {127, 0, {100 + 100, 100 + 127, 100}}, // (128 × c) >> 8
      {127, 1, {100 + 27, 100, 100 + 127}},  // complements: 55, 0, 255
      {255, 1, {155, 100, 255}},
  };
  for (auto const& c : cases)
  {
    MAlphaMask target;
    Blank(target, 5, 3);
    target.Fill(100);
    // A negative source position starts one column later and reads from 0; the clip cuts the bottom row.
    target.SetClipRect(MRectT<int>(0, 0, 4, 0));
    // The rectangle asks for columns 1 to 9, but the source has three columns and starts one late,
    // so only columns 2 to 4 change and column 1 keeps its 100.
    target.AlphaMask(MRectT<int>(1, 0, 9, 9), source, MVector2DT<int>(-1, 0), MAlphaOp::Add{c.strength}, c.inverted);
    EXPECT_EQ(Row(target, 0, 0, 4), (std::vector<int>{100, 100, c.expected[0], c.expected[1], c.expected[2]}))
        << int(c.strength) << " inverted " << c.inverted;
    EXPECT_EQ(Row(target, 1, 0, 4), (std::vector<int>(5, 100))) << "outside the clip";
  }
}

TEST(MAlphaMask, DiscRowsAndEdgeCoverage)
{
  MAlphaMask one;
  Blank(one, 9, 9);
  one.FillCircle(MVector2DT<int>(4, 4), 1, MAlphaOp::Add{255});
  // Edge coverage is radius - distance + 1, clamped to 0 … 1 and scaled to 255. The diagonal
  // neighbour is at √2, so 1 - 1.414 + 1 = 0.586 gives 149, while the straight neighbours at
  // distance 1 are full.
  EXPECT_EQ(Row(one, 3, 2, 6), (std::vector<int>{0, 149, 255, 149, 0}));
  EXPECT_EQ(Row(one, 4, 2, 6), (std::vector<int>{0, 255, 255, 255, 0}));
  EXPECT_EQ(Row(one, 5, 2, 6), (std::vector<int>{0, 149, 255, 149, 0}));
  EXPECT_EQ(Total(one), 4 * 149 + 5 * 255);

  MAlphaMask two;
  Blank(two, 9, 9);
  two.FillCircle(MVector2DT<int>(4, 4), 2, MAlphaOp::Add{255});
  // Pixels at distance √5 get 2 - 2.236 + 1 = 0.764, or 195. The corner at √8 would come to 44 by
  // the same sum but must stay 0: the row's span ends before it.
  EXPECT_EQ(Row(two, 2, 2, 6), (std::vector<int>{0, 195, 255, 195, 0}));
  EXPECT_EQ(Row(two, 3, 2, 6), (std::vector<int>{195, 255, 255, 255, 195}));
  EXPECT_EQ(Row(two, 4, 2, 6), (std::vector<int>{255, 255, 255, 255, 255}));
  EXPECT_EQ(Row(two, 6, 2, 6), (std::vector<int>{0, 195, 255, 195, 0}));

  MAlphaMask three;
  Blank(three, 11, 11);
  three.FillCircle(MVector2DT<int>(5, 5), 3, MAlphaOp::Add{255});
  // For radius 3 the two edge values come from distances √10, giving 214, and √13, giving 101. The
  // rows mirror each other about the middle one, which is full across all seven pixels.
  std::vector<std::vector<int>> const rows = {{0, 101, 214, 255, 214, 101, 0},     {101, 255, 255, 255, 255, 255, 101},
                                              {214, 255, 255, 255, 255, 255, 214}, {255, 255, 255, 255, 255, 255, 255},
                                              {214, 255, 255, 255, 255, 255, 214}, {101, 255, 255, 255, 255, 255, 101},
                                              {0, 101, 214, 255, 214, 101, 0}};
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(Row(three, 2 + i, 2, 8), rows[i]) << "row " << i;
  EXPECT_EQ(Total(three),
            0 + 2 * (2 * 101 + 2 * 214 + 255) + 2 * (2 * 101 + 5 * 255) + 2 * (2 * 214 + 5 * 255) + 7 * 255);

  // Adding twice at half strength, and Set over the same rows: one disc code, the operator decides the byte.
  MAlphaMask half;
  Blank(half, 9, 9);
  half.FillCircle(MVector2DT<int>(4, 4), 1, MAlphaOp::Add{127});
  half.FillCircle(MVector2DT<int>(4, 4), 1, MAlphaOp::Add{127});
  // Each pass cuts 149 * 128 / 256 = 74.5 down to 74, so two passes make 148, not 149.
  EXPECT_EQ(half.GetItem(3, 3), 2 * ((149 * 128) >> 8));
  MAlphaMask set;
  Blank(set, 9, 9);
  set.Fill(7);
  set.FillCircle(MVector2DT<int>(4, 4), 1, MAlphaOp::Set{255});
  // Set replaces the byte, so the edge is 149 and not 7 + 149, while the corners outside the disc
  // keep their 7.
  EXPECT_EQ(Row(set, 3, 2, 6), (std::vector<int>{7, 149, 255, 149, 7}));

  // A radius of 0 or less, or a disc outside the clip, draws nothing; a huge radius is defined.
  MAlphaMask none;
  Blank(none, 9, 9);
  for (int r : {0, -1, -50})
    none.FillCircle(MVector2DT<int>(4, 4), r, MAlphaOp::Add{255});
  // This disc ends left of column 0, so it never reaches the mask.
  none.FillCircle(MVector2DT<int>(-5, 4), 3, MAlphaOp::Add{255});
  EXPECT_EQ(Total(none), 0);
  // With the largest int as radius, r + 1 and r * r no longer fit in an int, yet all 81 pixels
  // must come out full.
  none.FillCircle(MVector2DT<int>(4, 4), 2147483647, MAlphaOp::Add{255});
  EXPECT_EQ(Total(none), 81 * 255);
}

TEST(MAlphaMask, DiscSpansCutByTheClipAreEnds)
{
  // The clip's edge column takes the edge coverage of its own distance; inside it stays 255.
  MAlphaMask m;
  Blank(m, 20, 20);
  m.SetClipRect(MRectT<int>(10, 0, 19, 19));
  m.FillCircle(MVector2DT<int>(7, 10), 6, MAlphaOp::Add{255});
  EXPECT_EQ(m.GetItem(9, 10), 0);
  EXPECT_EQ(m.GetItem(10, 10), 255); // distance 3 inside radius 6
  EXPECT_EQ(m.GetItem(12, 8), 255);
  // Row dy = 5: the span's cut end at column 10 (dx = 3, distance √34) is an edge pixel.
  float const cov = std::min(1.0f, std::max(0.0f, (6.0f - std::sqrt(34.0f)) + 1.0f));
  // √34 is about 5.83, so the sum is 6 - 5.83 + 1 = 1.17, clamped to 1: even this cut end expects
  // 255.
  EXPECT_EQ(m.GetItem(10, 15), int(std::nearbyint(cov * 255.0f)));
}

TEST(MAlphaMask, LinesSpreadEachSplatOverFourPixels)
{
  // A line of length n gets trunc(n) + 1 splats one pixel apart, each shared out by its fraction.
  // From 2.5 to 4.5 there are three, each giving 128 to the left column and 127 to the right, so
  // columns 3 and 4 add up to 255 and the ends keep 128 and 127. A row position of 3.5 splits the
  // same way between two rows.
  struct
  {
    MVector2DT<double> a, b;
    int row;
    std::vector<int> expected; // pixels 0 … 6 of `row`
    std::vector<int> next;     // pixels 0 … 6 of the row below
  } const cases[] = {
      {{2, 3}, {5, 3}, 3, {0, 0, 255, 255, 255, 255, 0}, {0, 0, 0, 0, 0, 0, 0}},
      {{5, 3}, {2, 3}, 3, {0, 0, 255, 255, 255, 255, 0}, {0, 0, 0, 0, 0, 0, 0}},
      {{2.5, 3}, {4.5, 3}, 3, {0, 0, 128, 255, 255, 127, 0}, {0, 0, 0, 0, 0, 0, 0}},
      {{2, 3.5}, {5, 3.5}, 3, {0, 0, 128, 128, 128, 128, 0}, {0, 0, 127, 127, 127, 127, 0}},
  };
  for (auto const& c : cases)
  {
    MAlphaMask m;
    Blank(m, 8, 8);
    m.LineF(c.a, c.b, MAlphaOp::Add{255});
    EXPECT_EQ(Row(m, c.row, 0, 6), c.expected) << c.a.x << "," << c.a.y;
    EXPECT_EQ(Row(m, c.row + 1, 0, 6), c.next) << c.a.x << "," << c.a.y;
    long long expectedTotal = 0;
    for (int v : c.expected)
      expectedTotal += v;
    for (int v : c.next)
      expectedTotal += v;
    EXPECT_EQ(Total(m), expectedTotal) << "nothing outside the two rows";
  }
  // A steep line walks from the smaller y, either way round.
  for (bool reversed : {false, true})
  {
    MAlphaMask m;
    Blank(m, 8, 8);
    MVector2DT<double> a(3, 1), b(3, 4);
    // Swapping the ends must give the same four full pixels in rows 1 to 4, so the result does not
    // depend on the direction given.
    m.LineF(reversed ? b : a, reversed ? a : b, MAlphaOp::Add{255});
    for (int y = 0; y < 8; ++y)
      EXPECT_EQ(m.GetItem(3, y), y >= 1 && y <= 4 ? 255 : 0) << y;
    EXPECT_EQ(Total(m), 4 * 255);
  }
  // Equal ends: one splat. A line running past the right clip edge stops its walk there.
  MAlphaMask dot;
  Blank(dot, 8, 8);
  // Length 0 still gives trunc(0) + 1 = 1 splat, and at a whole position it falls on a single
  // pixel.
  dot.LineF({2, 2}, {2, 2}, MAlphaOp::Add{255});
  EXPECT_EQ(dot.GetItem(2, 2), 255);
  EXPECT_EQ(Total(dot), 255);
  MAlphaMask edge;
  Blank(edge, 8, 8);
  edge.SetClipRect(MRectT<int>(0, 0, 5, 7));
  // The splat at 4.5 puts 128 in column 4 and 127 in column 5. One at 5.5 would add 128 more to
  // column 5, so the expected 127 shows that the walk ended before it.
  edge.LineF({4.5, 2}, {9, 2}, MAlphaOp::Add{255});
  EXPECT_EQ(Row(edge, 2, 3, 7), (std::vector<int>{0, 128, 127, 0, 0}));
  // Non-finite coordinates and masks one pixel wide or high draw nothing.
  double const bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  MAlphaMask m;
  Blank(m, 8, 8);
  // Each bad value takes the place of each of the four coordinates in turn; a check on only one
  // end or one axis would leave a non-zero total.
  for (double v : bad)
  {
    m.LineF({v, 1}, {4, 4}, MAlphaOp::Add{255});
    m.LineF({1, v}, {4, 4}, MAlphaOp::Add{255});
    m.LineF({1, 1}, {v, 4}, MAlphaOp::Add{255});
    m.LineF({1, 1}, {4, v}, MAlphaOp::Add{255});
  }
  EXPECT_EQ(Total(m), 0);
  // A splat covers two by two pixels, so a mask with a single column or row has no room for one,
  // even for the dot at (0, 0).
  for (MVector2DT<int> size : {MVector2DT<int>(1, 8), MVector2DT<int>(8, 1)})
  {
    MAlphaMask thin;
    Blank(thin, size.x, size.y);
    thin.LineF({0, 0}, {7, 7}, MAlphaOp::Add{255});
    thin.LineF({0, 0}, {0, 0}, MAlphaOp::Add{255});
    EXPECT_EQ(Total(thin), 0);
  }
}

TEST(MAlphaMask, StretchModesAndSteps)
{
  MAlphaMask source;
  Blank(source, 2, 2);
  source.GetBytes()[1] = source.GetBytes()[3] = 255;
  MAlphaMask m;
  Blank(m, 4, 3);
  // The background is 9 because the source also holds zeros: a Set that wrote them onto a cleared
  // mask would go unnoticed in the total.
  m.Fill(9);
  m.StretchBlt(MRectT<int>(0, 0, 2, 1), source, 0, 0, 1, 1, MAlphaOp::Set{255}, 3);
  EXPECT_EQ(Total(m), 12 * 9) << "mode 3 draws nothing";
  // A one-column destination samples x1 in every row.
  m.StretchBlt(MRectT<int>(3, 0, 3, 1), source, 1, 0, 1, 1, MAlphaOp::Set{255}, 0);
  EXPECT_EQ(m.GetItem(3, 0), 255);
  EXPECT_EQ(m.GetItem(3, 1), 255);
  // A 1-wide source is always nearest, also in mode 1 (and a later mode above 2 with it).
  MAlphaMask column;
  Blank(column, 1, 2);
  column.GetBytes()[1] = 200;
  MAlphaMask t;
  Blank(t, 1, 3);
  t.StretchBlt(MRectT<int>(0, 0, 0, 2), column, 0, 0, 0, 1, MAlphaOp::Set{255}, 1);
  // Three rows are spread over two source rows, so the first and last fall exactly on 0 and 200.
  // The middle row lies halfway between them and is left unchecked.
  EXPECT_EQ(Row(t, 2, 0, 0), (std::vector<int>{200}));
  EXPECT_EQ(t.GetItem(0, 0), 0);
}
