#include "gui/controls/MWindows.h"

#include <gtest/gtest.h>

TEST(MWindows, SaturationAntialiasingIsAnOnByteAtLoad)
{
  static_assert(sizeof(MWindows::SaturationAntialiasing) == 1);
  EXPECT_EQ(MWindows::SaturationAntialiasing.load(), 1);
}
