#include "audio/types/MColor.h"

#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

TEST(MColor, LayoutAndWord)
{
  MColor c = MColor::FromWord(0xFF000080u);
  EXPECT_EQ(c, MColor(128, 0, 0, 255));
  EXPECT_EQ(MColor(1, 2, 3, 4).GetWord(), 0x04030201u);
  unsigned char bytes[4] = {10, 20, 30, 40};
  MColor fromMemory;
  static_assert(sizeof(fromMemory) == sizeof(bytes));
  std::memcpy(&fromMemory, bytes, 4);
  EXPECT_EQ(fromMemory, MColor(10, 20, 30, 40));
}

TEST(MColor, SetHsvExactValues)
{
  struct Case
  {
    unsigned char H, S, V;
    MColor Expected;
  } cases[] = {
    {0, 255, 255, {255, 0, 0}},   {85, 255, 255, {1, 255, 0}},   {170, 255, 255, {0, 3, 255}},
    {43, 255, 255, {253, 255, 0}}, {255, 255, 255, {255, 0, 5}}, {128, 128, 200, {99, 200, 200}},
    {213, 100, 50, {50, 30, 50}}, {77, 0, 90, {90, 90, 90}},     {200, 0, 0, {0, 0, 0}},
    {0, 255, 0, {0, 0, 0}},
  };
  for (Case const& c : cases)
  {
    MColor color(7, 7, 7, 33);
    color.SetHSV(c.H, c.S, c.V);
    EXPECT_EQ(color, MColor(c.Expected.R, c.Expected.G, c.Expected.B, 33)) << int(c.H) << ' ' << int(c.S) << ' '
                                                                           << int(c.V);
  }
}

TEST(MColor, SetHsvRunsRoundTheHueCircleWithoutJumps)
{
  // At full saturation and value every channel moves by at most one 256th of the circle times six per step, so a
  // misplaced sector shows as a jump of about 255.
  MColor previous;
  previous.SetHSV(255, 255, 255);
  for (int h = 0; h < 256; ++h)
  {
    MColor c;
    c.SetHSV(static_cast<unsigned char>(h), 255, 255);
    EXPECT_LE(std::abs(c.R - previous.R), 7) << h;
    EXPECT_LE(std::abs(c.G - previous.G), 7) << h;
    EXPECT_LE(std::abs(c.B - previous.B), 7) << h;
    EXPECT_EQ(std::max({c.R, c.G, c.B}), 255) << h;
    previous = c;
  }
}

TEST(MColor, SetHsvAgreesWithPythonColorsys)
{
  // colorsys works in fractions; the byte form reads hue as h/256 and the others as x/255, and its shifts by 8 stay
  // within 2 of the exact result.
  std::ostringstream input;
  for (int h = 0; h < 256; ++h)
    for (int s = 0; s < 256; s += 15)
      for (int v = 0; v < 256; v += 15)
        input << h << ' ' << s << ' ' << v << '\n';
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MPythonOracle oracle("tests/audio/colorsys_oracle.py");
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  std::istringstream cases(input.str());
  int h, s, v;
  int count = 0;
  while (cases >> h >> s >> v)
  {
    double r, g, b;
    ASSERT_TRUE(static_cast<bool>(lines >> r >> g >> b));
    MColor c(0, 0, 0, 200);
    c.SetHSV(static_cast<unsigned char>(h), static_cast<unsigned char>(s), static_cast<unsigned char>(v));
    EXPECT_NEAR(c.R, r, 2.0) << h << ' ' << s << ' ' << v;
    EXPECT_NEAR(c.G, g, 2.0) << h << ' ' << s << ' ' << v;
    EXPECT_NEAR(c.B, b, 2.0) << h << ' ' << s << ' ' << v;
    EXPECT_EQ(c.A, 200);
    ++count;
  }
  EXPECT_EQ(count, 256 * 18 * 18);
}
