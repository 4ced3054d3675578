/*
 * Checks the byte layout of MColor, its conversions to and from HSV and text, its tinting of a
 * pixel towards a target, and the colours it gives to plugin category names. Fixed tables pin
 * exact bytes, since rounding and truncation belong to the expected results. Wide sweeps are
 * compared with a Python script: a test writes its inputs to a stream, hands them to the oracle,
 * then reads the answers back in the same order. The sweeps are skipped when no Python is
 * configured, so the tables and the hue circle walk have to hold on their own.
 */
#include "audio/types/MColor.h"

#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

TEST(MColor, LayoutAndWord)
{
  // Red sits in the lowest byte of the word and alpha in the highest, so 0xFF000080 gives red 0x80
  // = 128 and alpha 255.
  MColor c = MColor::FromWord(0xFF000080u);
  EXPECT_EQ(c, MColor(128, 0, 0, 255));
  EXPECT_EQ(MColor(1, 2, 3, 4).GetWord(), 0x04030201u);
  unsigned char bytes[4] = {10, 20, 30, 40};
  MColor fromMemory;
  // The copy below fills the whole object only if it is exactly four bytes; a further member or
  // padding stops the build here. In memory the order is red, green, blue, alpha.
  static_assert(sizeof(fromMemory) == sizeof(bytes));
  std::memcpy(&fromMemory, bytes, 4);
  EXPECT_EQ(fromMemory, MColor(10, 20, 30, 40));
}

TEST(MColor, SetHsvExactValues)
{
  // Hue counts 256 steps to the circle, so 85 is just short of a third: 85 * 6 = 510, two below
  // 512 where the next sector begins, and red is still 1. Likewise 170 leaves green at 3.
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
    // The sevens expose a channel that SetHSV forgets to write, and the 33 shows that alpha is
    // left alone. The alpha of Expected is therefore not used.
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
  // Starting from hue 255 makes the first step the wrap from 255 to 0, so the seam of the circle
  // is tested too: (255, 0, 5) to (255, 0, 0).
  previous.SetHSV(255, 255, 255);
  for (int h = 0; h < 256; ++h)
  {
    MColor c;
    c.SetHSV(static_cast<unsigned char>(h), 255, 255);
    // One step of hue moves a channel by about 6 * 255 / 256, just under 6, and truncation can add
    // one more, hence 7. The operands promote to int, so a falling channel gives a negative
    // difference and does not wrap.
    EXPECT_LE(std::abs(c.R - previous.R), 7) << h;
    EXPECT_LE(std::abs(c.G - previous.G), 7) << h;
    EXPECT_LE(std::abs(c.B - previous.B), 7) << h;
    // At full saturation and value at least one channel has to be 255 at any hue, which catches a
    // sector that is smooth but too dark.
    EXPECT_EQ(std::max({c.R, c.G, c.B}), 255) << h;
    previous = c;
  }
}

TEST(MColor, SetHsvAgreesWithPythonColorsys)
{
  // colorsys works in fractions; the byte form reads hue as h/256 and the others as x/255, and its shifts by 8 stay
  // within 2 of the exact result.
  std::ostringstream input;
  // Steps of 15 land on both ends, 0 and 255 = 17 * 15, which makes 18 values each for saturation
  // and value and 82944 rows in all.
  for (int h = 0; h < 256; ++h)
    for (int s = 0; s < 256; s += 15)
      for (int v = 0; v < 256; v += 15)
        input << h << ' ' << s << ' ' << v << '\n';
  // GTEST_SKIP returns from the test body, so nothing below runs without Python and the test
  // counts as skipped, not passed.
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MPythonOracle oracle("tests/audio/colorsys_oracle.py");
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  std::istringstream cases(input.str());
  int h, s, v;
  int count = 0;
  // The inputs are read back from the same text the oracle received, which keeps row n of the
  // answers paired with row n of the cases.
  while (cases >> h >> s >> v)
  {
    double r, g, b;
    // A short or unreadable answer ends the test here; going on would compare against numbers that
    // were never read.
    ASSERT_TRUE(static_cast<bool>(lines >> r >> g >> b));
    MColor c(0, 0, 0, 200);
    c.SetHSV(static_cast<unsigned char>(h), static_cast<unsigned char>(s), static_cast<unsigned char>(v));
    EXPECT_NEAR(c.R, r, 2.0) << h << ' ' << s << ' ' << v;
    EXPECT_NEAR(c.G, g, 2.0) << h << ' ' << s << ' ' << v;
    EXPECT_NEAR(c.B, b, 2.0) << h << ' ' << s << ' ' << v;
    EXPECT_EQ(c.A, 200);
    ++count;
  }
  // The loop also ends quietly on a failed read of its inputs, so the count proves that the whole
  // grid was compared.
  EXPECT_EQ(count, 256 * 18 * 18);
}

namespace
{
  // Copies element by element into a std::string, keeping one char of each; that is enough for the
  // hexadecimal digits it is used on.
  std::string Narrow(MStringT<60> const& text)
  {
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i)
      out += static_cast<char>(text[i]);
    return out;
  }

  MColor Parsed(char const* text)
  {
    // Parsing starts from a colour with four distinct nonzero channels, so one that ParseString
    // leaves unwritten shows up. Even the empty text has to overwrite them all, giving (0, 0, 0,
    // 255).
    MColor c(1, 2, 3, 4);
    c.ParseString(MStringT<60>(text));
    return c;
  }
}

TEST(MColor, TextFormReadsAndWrites)
{
  EXPECT_EQ(MColor(255, 128, 0, 255).GetString(), MStringT<60>("FF8000FF"));
  EXPECT_EQ(MColor(10, 0, 0, 5).GetString(), MStringT<60>("0A000005"));
  // Eight characters are read as RRGGBBAA. The other lengths listed take the low 24 bits as RRGGBB
  // with alpha 255: "FF8000FFAA" ends in 00FFAA and gives (0, 255, 170). A '#' is no digit, so the
  // scan stops at once with 0.
  struct Case
  {
    char const* Text;
    MColor Expected;
  } cases[] = {
      {"ff8000", {255, 128, 0, 255}},     {"FF800080", {255, 128, 0, 128}}, {"#FF0000", {0, 0, 0, 255}},
      {"", {0, 0, 0, 255}},               {"FF8000FFAA", {0, 255, 170, 255}},
      // Eight characters decide the layout, not eight digits: the scan stops at 'x' and the missing digits are 0.
      {"12x45678", {0, 0, 0, 0x12}},      {"1", {0, 0, 1, 255}},
      // Twenty digits wrap the 64-bit accumulator; the low three bytes still come out.
      {"FFFFFFFFFFFFFFFF123456", {0x12, 0x34, 0x56, 255}},
  };
  for (Case const& c : cases)
    EXPECT_EQ(Parsed(c.Text), c.Expected) << c.Text;
  // GetString writes alpha as well, eight digits in all, so a colour survives the round trip even
  // with alpha 0.
  for (MColor c : {MColor(0, 0, 0, 0), MColor(255, 255, 255, 255), MColor(1, 2, 254, 16)})
    EXPECT_EQ(Parsed(Narrow(c.GetString()).c_str()), c);
}

TEST(MColor, TextFormAgreesWithPythonFormat)
{
  std::ostringstream input;
  std::vector<MColor> colors;
  for (int i = 0; i < 256; ++i)
  {
    // The casts reduce modulo 256, which spreads the channels: i = 100 gives 155, 700 - 512 = 188
    // and 1305 - 1280 = 25.
    MColor c(static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i), static_cast<unsigned char>(i * 7),
             static_cast<unsigned char>(i * 13 + 5));
    colors.push_back(c);
    input << int(c.R) << ' ' << int(c.G) << ' ' << int(c.B) << ' ' << int(c.A) << '\n';
  }
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MPythonOracle oracle("tests/audio/colorsys_oracle.py");
  oracle.Argument("text").Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  for (MColor c : colors)
  {
    std::string expected;
    ASSERT_TRUE(static_cast<bool>(lines >> expected));
    // Comparing text and not numbers also pins the upper case digits and the leading zeros.
    EXPECT_EQ(Narrow(c.GetString()), expected);
  }
}

TEST(MColor, GetHsvFollowsTheRedGreenBlueOrder)
{
  // A sixth of the circle is 42.5 steps, truncated to 42. A red maximum with more blue than green
  // gives a negative hue that wraps: (100, 50, 100) has -42, stored as 256 - 42 = 214. Its
  // saturation is 50 * 255 / 100 = 127.5, cut to 127.
  struct Case
  {
    MColor Color;
    int H, S, V;
  } cases[] = {
      {{255, 0, 128}, 235, 255, 255}, {{0, 255, 0}, 85, 255, 255}, {{255, 128, 0}, 21, 255, 255},
      {{90, 90, 90}, 0, 0, 90},       {{0, 0, 0}, 0, 0, 0},        {{0, 0, 255}, 170, 255, 255},
      // Ties: red and green at the maximum take the red formula, green and blue the green one.
      {{200, 200, 0}, 42, 255, 200},  {{0, 200, 200}, 127, 255, 200}, {{100, 50, 100}, 214, 127, 100},
  };
  for (Case const& c : cases)
  {
    // Starting at 1 shows that grey and black really write 0 for hue and saturation and do not
    // leave the outputs untouched.
    unsigned char h = 1, s = 1, v = 1;
    c.Color.GetHSV(h, s, v);
    EXPECT_EQ(int(h), c.H) << int(c.Color.R) << ' ' << int(c.Color.G) << ' ' << int(c.Color.B);
    EXPECT_EQ(int(s), c.S);
    EXPECT_EQ(int(v), c.V);
  }
}

TEST(MColor, FloatSetHsvEdges)
{
  MColor c(7, 8, 9, 33);
  c.SetHSV(1.0f, 1.0f, 1.0f);
  EXPECT_EQ(c, MColor(7, 8, 9, 33)) << "a hue of a full turn names no sector";
  // Hues below zero and NaN are ignored like a full turn: the colour keeps all its channels, and
  // nothing is wrapped or clamped.
  c.SetHSV(-0.1f, 1.0f, 1.0f);
  EXPECT_EQ(c, MColor(7, 8, 9, 33));
  c.SetHSV(std::nanf(""), 1.0f, 1.0f);
  EXPECT_EQ(c, MColor(7, 8, 9, 33));
  // With saturation 0 the hue plays no part, and 0.999 * 255 = 254.7 becomes 254.
  c.SetHSV(0.3f, 0.0f, 0.999f);
  EXPECT_EQ(c, MColor(254, 254, 254, 33)) << "the grey path truncates";
  c.SetHSV(0.0f, 1.0f, 1.0f);
  EXPECT_EQ(c, MColor(255, 0, 0, 33));
  c.SetHSV(2.0f / 3.0f, 1.0f, 1.0f);
  EXPECT_EQ(c, MColor(0, 0, 255, 33));
}

TEST(MColor, FloatSetHsvAgreesWithPythonColorsys)
{
  std::ostringstream input;
  std::vector<float> values;
  // Hue ends at 119/120 because a hue of 1 leaves the colour unchanged. Every twentieth step falls
  // on a sector border, where a wrong comparison would show.
  for (int h = 0; h < 120; ++h)
    for (int s = 0; s <= 10; ++s)
      for (int v = 0; v <= 10; v += 2)
      {
        float hf = float(h) / 120.0f, sf = float(s) / 10.0f, vf = float(v) / 10.0f;
        values.insert(values.end(), {hf, sf, vf});
        input << MOracleFormat::HexFloat(hf) << ' ' << MOracleFormat::HexFloat(sf) << ' '
              << MOracleFormat::HexFloat(vf) << '\n';
      }
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MPythonOracle oracle("tests/audio/colorsys_oracle.py");
  oracle.Argument("float").Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  // The floats lie flat in triples of hue, saturation and value, so the index moves by three for
  // each answer line.
  for (std::size_t i = 0; i < values.size(); i += 3)
  {
    int r, g, b;
    ASSERT_TRUE(static_cast<bool>(lines >> r >> g >> b));
    MColor c(0, 0, 0, 77);
    c.SetHSV(values[i], values[i + 1], values[i + 2]);
    // Float against colorsys's double arithmetic, and truncation on the grey path: within 1.
    int const tolerance = 1;
    EXPECT_NEAR(c.R, r, tolerance) << values[i] << ' ' << values[i + 1] << ' ' << values[i + 2];
    EXPECT_NEAR(c.G, g, tolerance) << values[i] << ' ' << values[i + 1] << ' ' << values[i + 2];
    EXPECT_NEAR(c.B, b, tolerance) << values[i] << ' ' << values[i + 1] << ' ' << values[i + 2];
    EXPECT_EQ(c.A, 77);
  }
}

TEST(MColor, ColorizeCases)
{
  using A = MColorizationBrightnessAlgorithm;
  // The pixel (200, 100, 50) has value 200 and saturation 150 * 255 / 200 = 191, the sP of the
  // sums below. Its alpha 9 survives in each case; the target's alpha only sets the strength of
  // the tint.
  struct Case
  {
    MColor Pixel, Target;
    // Used as switches: 1 takes the target's saturation or lets its value act on the brightness, 0
    // stays with the pixel's own. Algorithm matters only while Brightness is on.
    char Saturation, Brightness;
    A::Enum Algorithm;
    // For the half-transparent case the sums are 25400 >> 8 = 99, 38300 >> 8 = 149 and 6350 >> 8 =
    // 24.
    MColor Expected;
  } cases[] = {
      // A transparent target leaves the pixel alone.
      {{200, 100, 50, 9}, {0, 255, 0, 0}, 1, 1, A::FullBrightness, {200, 100, 50, 9}},
      // Opaque target, own saturation: hue of green, pixel's value 200, saturation (sP + 1) * 255 / 256 = 191.
      {{200, 100, 50, 9}, {0, 255, 0, 255}, 0, 0, A::FullBrightness, {51, 200, 50, 9}},
      // Target's saturation taken: fully saturated green of value 200.
      {{200, 100, 50, 9}, {0, 255, 0, 255}, 1, 0, A::FullBrightness, {0, 200, 0, 9}},
      // Full brightness with a dark target (vT 64): ((200 + 1) * 129) >> 8 = 101.
      {{200, 100, 50, 9}, {0, 64, 0, 255}, 1, 1, A::FullBrightness, {0, 101, 0, 9}},
      // Full brightness with a bright target (vT 255): 255 - ((56 * 1) >> 8) = 255; hue 85 at full value is (1, 255, 0).
      {{200, 100, 50, 9}, {0, 255, 0, 255}, 1, 1, A::FullBrightness, {1, 255, 0, 9}},
      // Linear: 200 + 64 - 128 = 136.
      {{200, 100, 50, 9}, {0, 64, 0, 255}, 1, 1, A::LinearBrightness, {0, 136, 0, 9}},
      // Only saturated, on a grey pixel: the value stays.
      {{120, 120, 120, 9}, {0, 255, 0, 255}, 1, 1, A::BrightnessOnlySaturated, {0, 120, 0, 9}},
      // Only saturated, saturated pixel: 200 + (127 * 191 * 191) / 32768 = 341 clamped to 255.
      {{200, 100, 50, 9}, {0, 255, 0, 255}, 1, 1, A::BrightnessOnlySaturated, {1, 255, 0, 9}},
      // An unknown algorithm keeps the value.
      {{200, 100, 50, 9}, {0, 64, 0, 255}, 1, 1, static_cast<A::Enum>(7), {0, 200, 0, 9}},
      // Half-transparent target: (P * 127 + T * 128) >> 8 per channel against (0, 200, 0).
      {{200, 100, 50, 9}, {0, 255, 0, 128}, 1, 0, A::FullBrightness, {99, 149, 24, 9}},
  };
  // The loop variable has to stay a reference into the array, because the failure message gets the
  // case number by subtracting addresses.
  for (Case const& c : cases)
  {
    MColor p = c.Pixel;
    p.Colorize(c.Target, c.Saturation, c.Brightness, c.Algorithm);
    EXPECT_EQ(p, c.Expected) << int(p.R) << ' ' << int(p.G) << ' ' << int(p.B) << ' ' << int(p.A) << " case "
                             << (&c - cases);
  }
  // Without the brightness switch the pixel's largest channel is kept whatever the algorithm.
  for (int algorithm = 0; algorithm < 3; ++algorithm)
  {
    MColor p(30, 180, 90, 255);
    // The target's value is 255, so any algorithm that ignored the switch and brightened the pixel
    // would lift the maximum above 180.
    p.Colorize(MColor(255, 0, 0, 255), 1, 0, static_cast<A::Enum>(algorithm));
    EXPECT_EQ(std::max({p.R, p.G, p.B}), 180);
  }
}

TEST(MColor, BrightnessAlgorithmNames)
{
  using A = MColorizationBrightnessAlgorithm;
  // Names match without regard to case. Empty and unknown texts do not fail but fall back to
  // FullBrightness.
  EXPECT_EQ(A::ParseString(MStringT<60>("Linear brightness")), A::LinearBrightness);
  EXPECT_EQ(A::ParseString(MStringT<60>("brightness ONLY saturated")), A::BrightnessOnlySaturated);
  EXPECT_EQ(A::ParseString(MStringT<60>("Full brightness")), A::FullBrightness);
  EXPECT_EQ(A::ParseString(MStringT<60>("")), A::FullBrightness);
  EXPECT_EQ(A::ParseString(MStringT<60>("Sideways")), A::FullBrightness);
}

TEST(MColor, PluginCategoryColours)
{
  // Case is ignored here too. "Stomps FX 2" does not inherit the colour of "Stomps FX", and an
  // empty name gets the same colour as "Analyzer". Expected names three channels, so the
  // comparison covers the constructor's default alpha as well.
  struct Case
  {
    char const* Name;
    MColor Expected;
  } cases[] = {
      {"dynamics", {127, 93, 0}},   {"DYNAMICS", {127, 93, 0}},    {"Tape Delay", {114, 127, 0}},
      {"Multiband FX", {127, 0, 0}}, {"EQ FX", {0, 127, 27}},      {"Analyzer", {79, 108, 127}},
      {"Stomps FX", {127, 93, 0}},  {"Stomps FX 2", {127, 0, 0}}, {"Stereo", {0, 127, 125}},
      {"", {79, 108, 127}},         {"Pitch Shift", {127, 0, 50}}, {"Instrument", {127, 42, 110}},
  };
  for (Case const& c : cases)
    EXPECT_EQ(MColor::GetColorByPluginCategory(MStringT<60>(c.Name)), c.Expected) << c.Name;
}
