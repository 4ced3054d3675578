// The mask disc and the fractional mask line against an independent Python model (tests/gui/raster/mask_model.py)
// that follows the same steps with single-precision arithmetic emulated: every byte must match.

#include "gui/bitmaps/MAlphaMask.h"

#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  // One drawing job. A disc uses cx, cy and r, a line uses a and b; the unused fields stay zero
  // and are neither drawn nor sent to the model.
  struct Shape
  {
    bool disc;
    int w, h;
    MRectT<int> clip;
    int cx, cy, r;
    MVector2DT<double> a, b;
  };

  // Draws the shape at full strength on a cleared mask and lists the non-zero bytes as "x y
  // value", row by row with single spaces. At width 140, index 141 is written as column 1, row 1.
  // The model's output lines must have this same form; a shape that draws nothing gives an empty
  // string.
  std::string Draw(Shape const& s)
  {
    MAlphaMask m;
    m.Create(MVector2DT<int>(s.w, s.h));
    m.Fill(0);
    m.SetClipRect(s.clip);
    if (s.disc)
      m.FillCircle(MVector2DT<int>(s.cx, s.cy), s.r, MAlphaOp::Add{255});
    else
      m.LineF(s.a, s.b, MAlphaOp::Add{255});
    std::ostringstream out;
    bool first = true;
    for (int i = 0; i < s.w * s.h; ++i)
      if (unsigned const v = m.GetBytes()[i])
      {
        out << (first ? "" : " ") << i % s.w << ' ' << i / s.w << ' ' << v;
        first = false;
      }
    return out.str();
  }
} // namespace

TEST(MAlphaMaskModel, DiscsAndLinesMatchTheModelByteForByte)
{
  std::mt19937 random(22204);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  std::vector<Shape> shapes;
  // Every radius 1 … 64 whole, then the same radii cut by seeded clips and centres near or past the edges.
  for (int r = 1; r <= 64; ++r)
    shapes.push_back({true, 140, 140, {0, 0, 139, 139}, 70, 70, r, {}, {}});
  // Left and top stay at 60 or below and right and bottom at 70 or above, so the clip is never
  // empty. The braced list fixes the order in which the picks are made.
  for (int r = 1; r <= 64; ++r)
    shapes.push_back({true, 140, 140, {pick(0, 60), pick(0, 60), pick(70, 139), pick(70, 139)}, pick(-20, 160),
                      pick(-20, 160), r, {}, {}});
  std::uniform_real_distribution<double> coordinate(-15.0, 75.0);
  for (int i = 0; i < 300; ++i)
  {
    MVector2DT<double> a(coordinate(random), coordinate(random)), b(coordinate(random), coordinate(random));
    if (i % 5 == 0) // horizontal, vertical and steep lines
      b.y = a.y;
    else if (i % 5 == 1)
      b.x = a.x;
    else if (i % 5 == 2)
      b.x = a.x + (b.y - a.y) * 0.0004;
    // Only a is cut to whole numbers, and after the cases above. When i is a multiple of 35, b.y
    // still has the uncut a.y, so the line can slope by less than a pixel.
    if (i % 7 == 0) // integer ends
      a = MVector2DT<double>(double(int(a.x)), double(int(a.y)));
    shapes.push_back({false, 64, 64, {pick(0, 20), pick(0, 20), pick(30, 63), pick(30, 63)}, 0, 0, 0, a, b});
  }
  std::ostringstream input;
  for (Shape const& s : shapes)
  {
    input << (s.disc ? 'C' : 'L') << ' ' << s.w << ' ' << s.h << ' ' << s.clip.left << ' ' << s.clip.top << ' '
          << s.clip.right << ' ' << s.clip.bottom << ' ';
    // Hexadecimal floats carry the exact double to the model; the stream's default six digits
    // would round it and bytes could then differ.
    if (s.disc)
      input << s.cx << ' ' << s.cy << ' ' << s.r << '\n';
    else
      input << MOracleFormat::HexFloat(s.a.x) << ' ' << MOracleFormat::HexFloat(s.a.y) << ' '
            << MOracleFormat::HexFloat(s.b.x) << ' ' << MOracleFormat::HexFloat(s.b.y) << '\n';
  }
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MPythonOracle oracle("tests/gui/raster/mask_model.py");
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  int drawn = 0;
  // Shapes and output lines are paired by position alone, so the model must print a line for each
  // shape, an empty one where nothing is drawn.
  for (Shape const& s : shapes)
  {
    std::string expected;
    ASSERT_TRUE(static_cast<bool>(std::getline(lines, expected)));
    std::string const got = Draw(s);
    drawn += !got.empty();
    if (s.disc)
      EXPECT_EQ(got, expected) << "disc at " << s.cx << "," << s.cy << " radius " << s.r;
    else
      EXPECT_EQ(got, expected) << "line " << s.a.x << "," << s.a.y << " to " << s.b.x << "," << s.b.y;
  }
  EXPECT_GT(drawn, 200); // more than half the shapes reach their clip
}
