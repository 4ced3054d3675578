/*
 * Checks the MColorOp pixel operations in three ways: a table of exact results, rules that hold
 * across the operations, and a Python model fed with the same cases. An operation has two forms:
 * the shape form mixes in its own colour by coverage, the source form mixes in a source pixel, and
 * in both the operation's alpha scales the weight. Shape and Source find the operation type from
 * its enum value through Visit, while ForEachOperation walks the types themselves. Comparisons are
 * exact, so a rounding difference of 1 fails. Without a configured oracle the model test is
 * skipped and the others still run.
 */
#include "gui/bitmaps/MColorOp.h"

#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <tuple>
#include <vector>

namespace
{
  using namespace MColorOp;

  using AllOperations =
    std::tuple<AlphaBlendOp, CombineOp, ModulateOp, ScreenOp, ModulateScreenOp, ScreenModulateOp, ColorOp,
               ColorWithSaturationOp, ColorMulSaturationOp, CopySOp, CopyVOp, CopyOp, OverlayOp, InvertOp, AddOp,
               SubtractOp, AverageOp, MinOp, MaxOp, LightenOp, DarkenOp, DifferenceOp, IncContrastOp, DecContrastOp,
               LightenByContrastOp, DarkenByContrastOp>;
  // The operations have the enum values 1 to 26, with None at 0. A new one has to join the tuple,
  // and the 26 here, in ForEachOperation and in the random cases has to grow with it.
  static_assert(std::tuple_size_v<AllOperations> == 26);

  // Calls f once per operation type with a default-constructed object. The fold over the comma
  // operator runs the calls in tuple order.
  template<class F>
  void ForEachOperation(F&& f)
  {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (f(std::tuple_element_t<I, AllOperations>{}), ...);
    }(std::make_index_sequence<26>{});
  }

  // The colour's alpha is the operation alpha, so alpha 128 with coverage 128 gives weight 64. The
  // pixel comes in by value and the changed copy goes back. Visit returns false for a value
  // without an operation, which fails the test here.
  MColor Shape(Enum op, MColor pixel, MColor color, unsigned char coverage)
  {
    EXPECT_TRUE(Visit(op, color, [&](auto o) { o.ProcessShapePixel(pixel, coverage); }));
    return pixel;
  }
  // The operation is built from white with the given alpha; the colour mixed in is the source
  // pixel's, and the source pixel's own alpha scales the weight too.
  MColor Source(Enum op, MColor pixel, MColor source, unsigned char alpha)
  {
    EXPECT_TRUE(Visit(op, MColor(255, 255, 255, alpha), [&](auto o) { o.ProcessPixel(pixel, source); }));
    return pixel;
  }

  // The channels are unsigned char: to_string prints their numbers, where a stream would print
  // characters. The same format feeds the model.
  std::string Text(MColor c)
  {
    return std::to_string(c.R) + " " + std::to_string(c.G) + " " + std::to_string(c.B) + " " + std::to_string(c.A);
  }

  // Each row: operation, destination, colour (its alpha the operation alpha), coverage, expected pixel. With an
  // opaque colour the coverage is the weight.
  struct Row
  {
    Enum op;
    // A colour written with three numbers has alpha 255.
    MColor pixel, color;
    unsigned char coverage;
    MColor expected;
    char const* what;
  };
  // At a partial weight w, AlphaBlend and Invert give (d * (255 - w) + s * w) >> 8, rounding down.
  // White at 128 over black is 255 * 128 >> 8 = 127, and 100 inverted at 128 is (100 * 127 + 155 *
  // 128) >> 8 = 127. Weight 255 takes the result whole: the Max row keeps 200, where the formula
  // would give 199.
  Row const Rows[] = {
    {AlphaBlend, {0, 0, 0, 255}, {255, 255, 255, 128}, 255, {127, 127, 127, 255}, "white at half alpha over black"},
    {Combine, {64, 192, 128, 255}, {128, 128, 128}, 255, {64, 192, 128, 255}, "mid-grey colour leaves the pixel"},
    {Screen, {128, 0, 50, 9}, {128, 0, 0}, 255, {192, 0, 50, 9}, "128 over 128 is 192, 0 over 0 stays"},
    {Modulate, {255, 128, 0, 255}, {255, 128, 255}, 255, {255, 64, 0, 255}, ""},
    {ModulateScreen, {0, 128, 255, 255}, {100, 100, 100}, 255, {0, 113, 255, 255}, ""},
    {ScreenModulate, {0, 128, 255, 255}, {100, 100, 100}, 255, {100, 113, 100, 255}, ""},
    {Difference, {150, 100, 0, 255}, {100, 150, 0}, 255, {0, 50, 0, 255}, "s - d clamps at 0, not |s - d|"},
    {IncContrast, {137, 130, 127, 255}, {0, 0, 0}, 255, {255, 178, 127, 255}, "quotient 170 limited to 128"},
    {IncContrast, {255, 0, 126, 255}, {0, 0, 0}, 255, {255, 0, 110, 255}, "the 32-bit product and the -127 limit"},
    {IncContrast, {128, 126, 127, 255}, {100, 100, 100}, 255, {137, 117, 127, 255}, "truncates toward zero"},
    {DecContrast, {255, 0, 127, 255}, {128, 128, 128}, 255, {191, 64, 127, 255}, ""},
    {LightenByContrast, {10, 77, 0, 255}, {255, 0, 128}, 255, {255, 77, 0, 255}, "dodge at e = 255, 0, 128"},
    {LightenByContrast, {0, 1, 200, 255}, {254, 254, 254}, 255, {0, 255, 255, 255}, "dodge at e = 254"},
    {DarkenByContrast, {10, 77, 255, 255}, {0, 255, 128}, 255, {0, 77, 255, 255}, "burn at b = 255, 0, 127"},
    {DarkenByContrast, {10, 200, 127, 255}, {128, 128, 128}, 255, {0, 145, 0, 255}, "negative quotient"},
    {Lighten, {0, 0, 0, 255}, {255, 0, 0}, 255, {255, 255, 255, 255}, "black becomes grey V'"},
    {Lighten, {100, 50, 0, 255}, {255, 0, 0}, 128, {228, 114, 0, 255}, ""},
    {Lighten, {0, 0, 0, 7}, {100, 0, 0}, 128, {50, 50, 50, 7}, "V = 0 at half weight"},
    {Darken, {200, 100, 0, 255}, {128, 0, 0}, 255, {73, 36, 0, 255}, ""},
    {Darken, {10, 200, 30, 255}, {0, 0, 0}, 255, {0, 0, 0, 255}, "black makes any pixel black"},
    {Darken, {0, 0, 0, 255}, {128, 0, 0}, 255, {0, 0, 0, 255}, "V = 0 stays black"},
    {Overlay, {1, 2, 3, 0}, {9, 8, 7}, 0, {9, 8, 7, 0}, "weight 0 over alpha 0 takes the colour"},
    {Overlay, {0, 0, 0, 200}, {255, 255, 255}, 128, {127, 127, 127, 255}, "alpha 200 + 128 limited"},
    {Average, {100, 100, 100, 255}, {200, 201, 0}, 255, {150, 150, 50, 255}, ""},
    {Average, {5, 6, 7, 0}, {200, 201, 0}, 128, {200, 201, 0, 128}, "alpha 0 takes the colour with alpha w"},
    {Add, {10, 250, 0, 255}, {255, 10, 0}, 255, {255, 255, 0, 255}, ""},
    {Subtract, {10, 250, 5, 255}, {255, 10, 0}, 255, {0, 240, 5, 255}, ""},
    {Invert, {0, 100, 255, 44}, {1, 2, 3}, 128, {127, 127, 126, 44}, "keeps the alpha"},
    {Color, {90, 90, 90, 255}, {255, 0, 0}, 255, {90, 90, 90, 255}, "a grey has saturation 0"},
    {Color, {200, 100, 100, 255}, {0, 0, 255}, 255, {100, 101, 200, 255}, ""},
    {Color, {200, 100, 100, 255}, {255, 0, 60}, 255, {200, 100, 123, 255}, "the hue -10 wraps to 246"},
    {ColorWithSaturation, {100, 100, 100, 255}, {255, 0, 0}, 255, {100, 0, 0, 255}, ""},
    {CopyS, {200, 100, 100, 255}, {128, 128, 128}, 255, {200, 200, 200, 255}, ""},
    {CopyV, {200, 100, 100, 255}, {50, 50, 50}, 255, {50, 25, 25, 255}, ""},
    {Copy, {1, 2, 3, 4}, {9, 8, 7, 100}, 0, {9, 8, 7, 0}, "weight 0 still copies, with alpha 0"},
    {Copy, {1, 2, 3, 4}, {9, 8, 7, 100}, 255, {9, 8, 7, 100}, ""},
    {Min, {10, 200, 30, 255}, {100, 100, 100}, 255, {10, 100, 30, 255}, ""},
    {Max, {10, 200, 30, 255}, {100, 100, 100}, 255, {100, 200, 100, 255}, ""},
  };

  // 8 reds * 3 greens * 4 alphas plus two extra colours make 98 pixels. The caller pairs each with
  // each, 9604 pairs per operation with seven alphas on top, so one more value here adds a lot of
  // work.
  std::vector<MColor> SamplePixels()
  {
    std::vector<MColor> out;
    unsigned char const v[] = {0, 1, 64, 127, 128, 200, 254, 255};
    for (unsigned char r : v)
      for (unsigned char g : {0, 128, 255})
        for (unsigned char a : {0, 1, 200, 255})
          out.emplace_back(r, g, static_cast<unsigned char>(255 - r), a);
    // Two colours for the hue: one with equal green and blue, one whose negative hue wraps to 246.
    out.emplace_back(200, 100, 100, 255);
    out.emplace_back(255, 0, 60, 255);
    return out;
  }
} // namespace

TEST(MColorOp, EveryExampleAndTrapHoldsExactly)
{
  for (Row const& row : Rows)
    EXPECT_EQ(Text(Shape(row.op, row.pixel, row.color, row.coverage)), Text(row.expected))
      << Names[row.op] << " " << row.what;
  unsigned char h, s, v;
  // Red is the largest channel and blue exceeds green, so the hue is negative: -42.5 * 60 / 255 =
  // -10.
  MColor(255, 0, 60).GetHSV(h, s, v);
  EXPECT_EQ(h, 246) << "the hue keeps the low 8 bits of -10";
  MColor none;
  // Values outside 1 to 26 select no operation, and Visit reports that by returning false.
  EXPECT_FALSE(Visit(None, MColor(), [&](auto o) { o.ProcessShapePixel(none, 255); }));
  EXPECT_FALSE(Visit(static_cast<Enum>(27), MColor(), [&](auto o) { o.ProcessShapePixel(none, 255); }));
}

TEST(MColorOp, WeightsOfBothForms)
{
  for (unsigned a = 0; a < 256; ++a)
  {
    MColor pixel(1, 2, 3, 4);
    // Copy writes the weight into the pixel's alpha, which makes the weight visible.
    CopyOp(9, 9, 9, static_cast<unsigned char>(a)).ProcessShapePixel(pixel, 255);
    EXPECT_EQ(pixel.A, a) << "coverage 255 gives the operation alpha";
    EXPECT_EQ(ShapeWeight(a, 0), 0u);
    // A plain product >> 8 would give 254 for 255 and 255; the weight has to reach 255 for full
    // strength.
    EXPECT_EQ(ShapeWeight(255, a), a) << "alpha 255 gives the coverage";
    EXPECT_EQ(SourceWeight(0, a), 0u) << "a transparent source pixel weighs nothing";
  }
  EXPECT_EQ(ShapeWeight(255, 128), 128u);
  // 128 * 128 / 255 is 64.25, cut to 64.
  EXPECT_EQ(ShapeWeight(128, 128), 64u);
  EXPECT_EQ(SourceWeight(128, 255), 128u);
  EXPECT_EQ(SourceWeight(255, 255), 255u);
  MColor pixel(1, 2, 3, 4);
  // Operation alpha 255 and source alpha 128 give weight 128.
  CopyOp(MColor(255, 255, 255, 255)).ProcessPixel(pixel, MColor(7, 8, 9, 128));
  EXPECT_EQ(pixel, MColor(7, 8, 9, 128)) << "Copy's source form takes the source with alpha w";
}

TEST(MColorOp, WeightZeroLeavesThePixelAndFullCoverageMatchesAnOpaqueSource)
{
  std::vector<MColor> const pixels = SamplePixels();
  // The prototype serves for its type alone; the operations under test are built below with their
  // own colours. A failing ASSERT leaves just this call of the lambda, so the remaining operations
  // are still checked.
  ForEachOperation([&](auto prototype) {
    using Op = decltype(prototype);
    for (MColor p : pixels)
      for (MColor s : pixels)
      {
        // Weight 0: coverage 0, or operation alpha 0 at any coverage.
        MColor zero = p;
        Op(MColor(s.R, s.G, s.B, 0)).ProcessShapePixel(zero, 255);
        MColor expected = p;
        // Weight 0 normally changes nothing. Copy still writes the colour, with alpha 0, and
        // Overlay and Average take the colour when the pixel's own alpha is 0.
        if (Op::Value == Copy || ((Op::Value == Overlay || Op::Value == Average) && p.A == 0))
          expected = MColor(s.R, s.G, s.B, 0);
        ASSERT_EQ(Text(zero), Text(expected)) << Names[Op::Value] << " over " << Text(p) << " with " << Text(s);
        for (unsigned char a : {0, 1, 64, 128, 200, 254, 255})
        {
          MColor shape = p, source = p;
          // Coverage 255 here and source alpha 255 in the next call both leave the weight at a, so
          // the two forms have to agree.
          Op(MColor(s.R, s.G, s.B, a)).ProcessShapePixel(shape, 255);
          Op(MColor(255, 255, 255, a)).ProcessPixel(source, MColor(s.R, s.G, s.B, 255));
          ASSERT_EQ(Text(shape), Text(source)) << Names[Op::Value] << " at alpha " << int(a);
        }
      }
  });
}

TEST(MColorOp, MatchesTheModelBitForBit)
{
  // In the shape form color is the operation's colour and k the coverage; in the source form color
  // is the source pixel and k the operation alpha.
  struct Case
  {
    bool shape;
    Enum op;
    MColor pixel, color;
    unsigned char k;
  };
  std::vector<Case> cases;
  // The table goes through the model as well, so table, code and model all have to agree.
  for (Row const& row : Rows)
    cases.push_back({true, row.op, row.pixel, row.color, row.coverage});
  // The fixed seed repeats the same cases on each run of a build, so a reported failure can be
  // found again.
  std::mt19937 random(120);
  auto byte = [&] {
    // Half the draws from the ends and the middle, where the rules branch.
    static unsigned char const special[] = {0, 1, 126, 127, 128, 129, 254, 255};
    // One draw serves both choices: bit 0 picks the kind, then bits 1 to 3 select a special value
    // or bits 8 to 15 form a plain byte. For example r = 5 gives special[2] = 126.
    unsigned r = random();
    return (r & 1) ? special[(r >> 1) & 7] : static_cast<unsigned char>(r >> 8);
  };
  for (int i = 0; i < 60000; ++i)
  {
    Case c;
    c.shape = (i & 1) == 0;
    // Cases 2n and 2n + 1 share an operation, one in each form: i = 0 and 1 give 1, 50 and 51 give
    // 26, and 52 starts again at 1. None is left out.
    c.op = static_cast<Enum>(1 + i / 2 % 26);
    c.pixel = MColor(byte(), byte(), byte(), byte());
    c.color = MColor(byte(), byte(), byte(), byte());
    c.k = byte();
    cases.push_back(c);
  }
  std::ostringstream input;
  // One line per case; the answers are matched to the cases by this order. The int casts keep the
  // bytes from being printed as characters.
  for (Case const& c : cases)
    input << (c.shape ? "shape " : "source ") << int(c.op) << ' ' << Text(c.pixel) << ' ' << Text(c.color) << ' '
          << int(c.k) << '\n';
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MPythonOracle oracle("tests/gui/raster/colorop_model.py");
  oracle.Input(input.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  int wrong = 0;
  for (Case const& c : cases)
  {
    int r, g, b, a;
    // Four numbers answer each case. A missing answer stops the test, because nothing after it
    // could be matched.
    ASSERT_TRUE(static_cast<bool>(lines >> r >> g >> b >> a));
    MColor const got = c.shape ? Shape(c.op, c.pixel, c.color, c.k) : Source(c.op, c.pixel, c.color, c.k);
    std::string const want = std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + " " +
                             std::to_string(a);
    // The count grows with each mismatch, but just the first 20 are printed; the check after the
    // loop reports the total.
    if (Text(got) != want && ++wrong <= 20)
      ADD_FAILURE() << Names[c.op] << (c.shape ? " shape " : " source ") << Text(c.pixel) << " with "
                    << Text(c.color) << " at " << int(c.k) << ": " << Text(got) << ", model " << want;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(MColor, CopySAndCopyVMixByTheColoursAlpha)
{
  MColor p(200, 100, 100, 77);
  // The grey has saturation 0, so the channels rise to the pixel's value of 200. Alpha 255
  // replaces outright; the mixing formula would give 200 * 255 >> 8 = 199.
  p.CopyS(MColor(128, 128, 128, 255));
  EXPECT_EQ(p, MColor(200, 200, 200, 77)) << "grey saturation, the pixel's alpha kept";
  p = MColor(200, 100, 100, 77);
  p.CopyV(MColor(50, 50, 50, 0));
  EXPECT_EQ(p, MColor(200, 100, 100, 77)) << "alpha 0 leaves the pixel";
  p.CopyV(MColor(50, 50, 50, 128));
  // The full result would be (50, 25, 25), value 50 with the channel ratios kept. At weight 128
  // red becomes (25400 + 6400) >> 8 = 124, green and blue (12700 + 3200) >> 8 = 62.
  EXPECT_EQ(p, MColor((200 * 127 + 50 * 128) >> 8, (100 * 127 + 25 * 128) >> 8, (100 * 127 + 25 * 128) >> 8, 77));
}

TEST(MColorOp, NamesResolveToTheirValues)
{
  // A name's position is its enum value, and the loop below runs to Count, so a new operation
  // needs its name here at the same place.
  char const* const expected[] = {"None", "AlphaBlend", "Combine", "Modulate", "Screen", "ModulateScreen",
                                  "ScreenModulate", "Color", "ColorWithSaturation", "ColorMulSaturation", "CopyS",
                                  "CopyV", "Copy", "Overlay", "Invert", "Add", "Subtract", "Average", "Min", "Max",
                                  "Lighten", "Darken", "Difference", "IncContrast", "DecContrast",
                                  "LightenByContrast", "DarkenByContrast"};
  for (int i = 0; i < Count; ++i)
  {
    EXPECT_STREQ(Names[i], expected[i]);
    EXPECT_EQ(IndexOf(MStringT<60>(Names[i])), i) << Names[i];
    // A failed lookup returns the fallback, which would still match for AlphaBlend itself; the
    // IndexOf check above covers that name.
    EXPECT_EQ(ParseString(MStringT<60>(Names[i]), AlphaBlend), static_cast<Enum>(i));
  }
  // A null entry after the last name ends the table.
  EXPECT_EQ(Names[Count], nullptr);
  EXPECT_EQ(IndexOf(MStringT<60>("copy")), Copy) << "letter case is ignored";
  EXPECT_EQ(IndexOf(MStringT<60>("ADD")), Add);
  EXPECT_EQ(IndexOf(MStringT<60>("Cop")), -1) << "a prefix is not a name";
  // The text begins with the name CopyS, but a longer text is not cut down to a name.
  EXPECT_EQ(IndexOf(MStringT<60>("CopySV")), -1);
  EXPECT_EQ(IndexOf(MStringT<60>()), -1);
  EXPECT_EQ(ParseString(MStringT<60>("Blur"), AlphaBlend), AlphaBlend) << "unknown: the fallback";
  EXPECT_EQ(ParseString(MStringT<60>("")), None);
}
