// The value-to-colour map of value-coloured graphs: stops hit exactly, mixing between them, the ends, and alpha.
#include "gui/MGraphColors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
  std::uint32_t Word(MColor c) { return c.GetWord(); }
}

TEST(MGraphColorsValueToColor, StopsMixingEndsAndAlpha)
{
  MGraphColorsValueToColorT<9> map(MGraphValueColorStops, MColor(1, 2, 3, 4));
  EXPECT_TRUE(map.IsConstant());
  EXPECT_EQ(Word(map.GetColor(0)), Word(MColor(80, 0, 0)));
  EXPECT_EQ(Word(map.GetColor(1)), Word(MColor(180, 10, 238)));
  EXPECT_EQ(Word(map.GetColor(8.0f / 9)), Word(MColor(180, 10, 238)));
  for (int k = 0; k < 9; ++k)
    EXPECT_EQ(Word(map.GetColor(float(k) / 9)), Word(MGraphValueColorStops[k])) << k;
  // Outside 0 … 1 and not a number: the end stops.
  EXPECT_EQ(Word(map.GetColor(-3)), Word(MColor(80, 0, 0)));
  EXPECT_EQ(Word(map.GetColor(7)), Word(MColor(180, 10, 238)));
  EXPECT_EQ(Word(map.GetColor(std::nanf(""))), Word(MColor(80, 0, 0)));
  // Half-way between stops 0 and 1: t = round(0.5 · 255) = 128, (255·128 + 80·127) / 256 = 167; alpha
  // mixes too, (255·128 + 255·127) / 256 = 254.
  EXPECT_EQ(Word(map.GetColor(0.5f / 9)), Word(MColor(167, 0, 0, 254)));
  // Half-way between stops 4 and 5: (2·128 + 23·127) / 256 = 12, (220·128 + 184·127) / 256 = 201, (248·128 +
  // 47·127) / 256 = 147.
  EXPECT_EQ(Word(map.GetColor(4.5f / 9)), Word(MColor(12, 201, 147, 254)));
  EXPECT_EQ(Word(map.GetColorBase(0.3f)), Word(MColor(1, 2, 3, 4)));

  map.SetAlpha(0.5f);
  EXPECT_EQ(map.GetColor(0).A, 127);
  EXPECT_EQ(Word(map.GetColorBase(0)), Word(MColor(1, 2, 3, 4)));
  map.SetAlpha(9);
  EXPECT_EQ(map.GetStop(3).A, 255);
  map.SetAlpha(-1);
  EXPECT_EQ(map.GetStop(3).A, 0);
}
