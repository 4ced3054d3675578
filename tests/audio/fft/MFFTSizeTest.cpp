#include "audio/fft/MFFTSize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(MFFTSize, NearestPowerOfTwoTiesDownAndKeepsSmallSizes)
{
  struct Case
  {
    double size;
    int expected;
  };
  Case const cases[] = {
      {1881.6, 2048}, {1536, 1024}, {6144, 4096}, {1365, 1024}, {7526, 8192},   {3, 2},
      {5, 4},         {6, 4},       {7, 8},       {1024, 1024}, {1535.9, 1024}, {1536.1, 2048},
      {2.9, 2},       {2, 2},       {1, 1},       {0, 0},       {-5.5, -5},     {1e12, 1073741824},
  };
  for (Case const& c : cases)
    EXPECT_EQ(MNearestPowerOfTwo(c.size), c.expected) << c.size;
  EXPECT_EQ(MNearestPowerOfTwo(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(MNearestPowerOfTwo(std::numeric_limits<double>::infinity()), 1073741824);
  EXPECT_EQ(MNearestPowerOfTwo(-std::numeric_limits<double>::infinity()), std::numeric_limits<int>::min());
}
