// The mapping of a controller's bipolar output onto a target's range, per mode, with inversion and the limits.

#include "plugin/control/MRangeMode.h"

#include <gtest/gtest.h>

#include <limits>

TEST(MRangeMode, EveryModeMapsTheAmountOntoTheRange)
{
  struct Case
  {
    double amount, value, maxValue, range;
    int mode, invert;
    double expected;
  };
  double const nan = std::numeric_limits<double>::quiet_NaN();
  Case const cases[] = {
      {0, 0.3, 0, 0.8, 0, 0, 0.3},
      {1, 0.3, 0, 0.8, 0, 0, 0.6},     // half-width min(0.7, 0.3, 0.4)
      {-1, 0.3, 0, 0.8, 0, 0, 0.0},
      {1, 0.3, 0, 0.8, 1, 0, 0.8},     // centre pushed to 0.4
      {-1, 0.3, 0, 0.8, 1, 0, 0.0},
      {1, 0.3, 0, 0.5, 2, 0, 0.8},     // up by at most Range
      {-1, 0.3, 0, 0.5, 2, 0, 0.3},
      {1, 0.3, 0, 0.5, 3, 0, 0.0},     // down by at most Value
      {0, 0.6, 0, 0.4, 3, 0, 0.4},
      {-1, 0.2, 0.9, 0, 4, 0, 0.2},
      {1, 0.2, 0.9, 0, 4, 0, 0.9},
      {1, 0.2, 0.9, 0, 4, 1, 0.2},     // inverted
      {1, 1.7, 0, 0, 7, 0, 1.0},       // unknown mode: Value, limited
      {1, -0.5, 0, 0, 7, 0, 0.0},
      {nan, 0.5, 0, 0.5, 0, 0, 0.0},   // not a number gives 0
      {5, 0.9, 0, 1, 1, 0, 1.0},       // beyond the bipolar range: limited
  };
  for (Case const& c : cases)
    EXPECT_NEAR(MRangeMode::GetValue(c.amount, c.value, c.maxValue, c.range, c.mode, c.invert), c.expected, 1e-15)
        << c.amount << " " << c.value << " mode " << c.mode << (c.invert ? " inverted" : "");
}
