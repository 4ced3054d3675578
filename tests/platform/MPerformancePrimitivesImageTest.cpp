// The four-byte image copy and fill: exact regions, strides, overlap in both directions, empty regions.
#include "platform/ipp/MPerformancePrimitives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
  // A 10 x 8 image of words that name their position.
  std::vector<std::uint32_t> Numbered()
  {
    std::vector<std::uint32_t> image(80);
    for (std::uint32_t i = 0; i < 80; ++i)
      image[i] = 0x01000000u * i + i;
    return image;
  }
} // namespace

TEST(MPerformancePrimitivesImageTest, CopiesRegionsBetweenAndWithinImages)
{
  std::vector<std::uint32_t> const source = Numbered();
  std::vector<std::uint32_t> target(6 * 5, 7);
  // 3 x 2 pixels from (2, 1) of the 10-wide source to (1, 2) of the 6-wide target.
  MPerformancePrimitives::CopyImage4(source.data() + 12, 40, target.data() + 13, 24, 3, 2);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x)
    {
      bool const inside = x >= 1 && x <= 3 && y >= 2 && y <= 3;
      EXPECT_EQ(target[y * 6 + x], inside ? source[(y - 1) * 10 + x + 1] : 7u) << x << "," << y;
    }
  // Moved down-right and up-left within one image: as if through a copy of the old pixels.
  for (int direction : {1, -1})
  {
    std::vector<std::uint32_t> image = Numbered();
    std::vector<std::uint32_t> const old = image;
    int const from = direction > 0 ? 0 : 23, to = direction > 0 ? 23 : 0; // (0, 0) and (3, 2)
    MPerformancePrimitives::CopyImage4(image.data() + from, 40, image.data() + to, 40, 6, 5);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x)
        EXPECT_EQ(image[to + y * 10 + x], old[from + y * 10 + x]);
  }
  std::vector<std::uint32_t> untouched = Numbered();
  MPerformancePrimitives::CopyImage4(source.data(), 40, untouched.data() + 1, 40, 0, 5);
  MPerformancePrimitives::CopyImage4(source.data(), 40, untouched.data() + 1, 40, 5, -1);
  EXPECT_EQ(untouched, Numbered());
}

// Every row width from 1 to 34 pixels (the short rows copied inline, up to 32 pixels, and the longer ones), moved
// within one image by a pixel or more in each direction, rows overlapping themselves included: as if through a copy
// of the old pixels, and nothing outside the region changes.
TEST(MPerformancePrimitivesImageTest, MovesRowsOfEveryWidthWithinOneImage)
{
  constexpr int W = 80, H = 12;
  struct Shift
  {
    int dx, dy;
  } const shifts[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {3, 2}, {-3, -2}, {5, -1}, {-2, 3}, {17, 0}};
  for (int width = 1; width <= 34; ++width)
    for (Shift const shift : shifts)
    {
      std::vector<std::uint32_t> image(W * H);
      for (std::uint32_t i = 0; i < image.size(); ++i)
        image[i] = 0x9E3779B9u * (i + 1);
      std::vector<std::uint32_t> expected = image;
      int const fx = 20, fy = 4, height = 5, tx = fx + shift.dx, ty = fy + shift.dy;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          expected[std::size_t((ty + y) * W + tx + x)] = image[std::size_t((fy + y) * W + fx + x)];
      MPerformancePrimitives::CopyImage4(image.data() + fy * W + fx, W * 4, image.data() + ty * W + tx, W * 4, width,
                                         height);
      ASSERT_EQ(image, expected) << "width " << width << " shift " << shift.dx << "," << shift.dy;
    }
}

// Rows of every width from 1 to 70 pixels between two images (the inline short rows, the 16-byte steps with their
// last step ending on the row, the library copy), at odd starts and strides: exactly the region changes.
TEST(MPerformancePrimitivesImageTest, CopiesRowsOfEveryWidthBetweenImages)
{
  constexpr int SW = 75, TW = 81, H = 4;
  std::vector<std::uint32_t> source(SW * H);
  for (std::uint32_t i = 0; i < source.size(); ++i)
    source[i] = 0x85EBCA6Bu * (i + 1);
  for (int width = 1; width <= 70; ++width)
  {
    std::vector<std::uint32_t> target(TW * (H + 2), 0xA5A5A5A5u), expected = target;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < width; ++x)
        expected[std::size_t((y + 1) * TW + 3 + x)] = source[std::size_t(y * SW + 1 + x)];
    MPerformancePrimitives::CopyImage4(source.data() + 1, SW * 4, target.data() + TW + 3, TW * 4, width, H);
    ASSERT_EQ(target, expected) << "width " << width;
  }
}

TEST(MPerformancePrimitivesImageTest, FillsRegionsWithFourBytes)
{
  for (unsigned char const* value : {(unsigned char const*)"\x01\x02\x03\x04", (unsigned char const*)"\x09\x09\x09\x09"})
  {
    std::vector<std::uint32_t> image(80, 0);
    MPerformancePrimitives::SetImage4(value, image.data() + 21, 40, 4, 3);
    std::uint32_t const word = value[0] | value[1] << 8 | value[2] << 16 | std::uint32_t(value[3]) << 24;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x)
        EXPECT_EQ(image[y * 10 + x], x >= 1 && x <= 4 && y >= 2 && y <= 4 ? word : 0u);
    MPerformancePrimitives::SetImage4(value, image.data(), 40, -3, 3);
    EXPECT_EQ(image[0], 0u);
    // Contiguous rows of an odd width: one run of 15 pixels, the 16th untouched.
    std::vector<std::uint32_t> block(16, 0);
    MPerformancePrimitives::SetImage4(value, block.data(), 12, 3, 5);
    for (int i = 0; i < 16; ++i)
      EXPECT_EQ(block[i], i < 15 ? word : 0u) << i;
  }
}

// Short rows take vector stores from the first 16-byte boundary, long ones a string store: every width across both,
// from every start within a boundary, fills exactly its pixels.
TEST(MPerformancePrimitivesImageTest, FillsRowsOfEveryWidthFromEveryAlignment)
{
  unsigned char const value[4] = {1, 2, 3, 4};
  std::uint32_t const word = 1u | 2u << 8 | 3u << 16 | 4u << 24;
  int const stride = 320;
  std::vector<std::uint32_t> image(std::size_t(stride) * 3 + 4, 0);
  int wrong = 0;
  for (int width = 1; width <= 300; ++width)
    for (int start = 0; start < 4; ++start)
    {
      std::fill(image.begin(), image.end(), 0u);
      MPerformancePrimitives::SetImage4(value, image.data() + stride + start, stride * 4, width, 2);
      for (int i = 0; i < int(image.size()); ++i)
      {
        int const y = i / stride, x = i % stride - start;
        bool const inside = (y == 1 || y == 2) && x >= 0 && x < width;
        wrong += image[std::size_t(i)] != (inside ? word : 0u);
      }
    }
  EXPECT_EQ(wrong, 0);
}
