#include "gui/raster/MColorOpSpan.h"

#include <gtest/gtest.h>

#include <random>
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

  template<class F>
  void ForEachOperation(F&& f)
  {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (f(std::tuple_element_t<I, AllOperations>{}), ...);
    }(std::make_index_sequence<std::tuple_size_v<AllOperations>>{});
  }

  std::vector<MColor> Pixels(std::mt19937& random, int n)
  {
    std::vector<MColor> out(n);
    for (MColor& c : out)
    {
      unsigned const r = random();
      c = MColor::FromWord(r);
      if ((r & 7) == 0)
        c.A = 0; // transparent pixels take Overlay's and Average's other branch
      else if ((r & 15) == 1)
        c = MColor(0, 0, 0, c.A); // black: Lighten's and Darken's brightest channel 0
      else if ((r & 15) == 3)
        c = MColor(255, 0, c.B, c.A); // the channel ends, which ModulateScreen and ScreenModulate take apart
    }
    return out;
  }
} // namespace

TEST(MColorOpSpan, RunsGiveWhatThePixelRuleGives)
{
  std::mt19937 random(4242);
  // AlphaBlend's runs from 32 pixels on take its pixel kernel, the shorter ones the inline loops.
  int const lengths[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 12, 13, 17, 18, 19, 21, 29, 31, 32, 33, 47, 64};
  unsigned char const alphas[] = {0, 1, 127, 128, 200, 254, 255};
  ForEachOperation([&](auto prototype) {
    using Op = decltype(prototype);
    for (unsigned char alpha : alphas)
      for (int n : lengths)
      {
        Op const op(MColor::FromWord(random()).R, static_cast<unsigned char>(random()),
                    static_cast<unsigned char>(random()), alpha);
        std::vector<MColor> const start = Pixels(random, n);
        // One coverage for the run, every value.
        for (int k = 0; k < 256; k += (n > 8 ? 1 : 17))
        {
          std::vector<MColor> run = start, each = start;
          MColorOpSpan::Shape(op, run.data(), n, static_cast<unsigned char>(k));
          for (MColor& p : each)
            op.ProcessShapePixel(p, static_cast<unsigned char>(k));
          ASSERT_EQ(run, each) << Names[Op::Value] << " alpha " << int(alpha) << " coverage " << k << " n " << n;
        }
        // A coverage per pixel, the ends included.
        std::vector<unsigned char> coverage(n);
        for (unsigned char& c : coverage)
        {
          unsigned const r = random();
          c = (r & 3) == 0 ? 0 : (r & 3) == 1 ? 255 : static_cast<unsigned char>(r >> 8);
        }
        std::vector<MColor> run = start, each = start;
        MColorOpSpan::Shape(op, run.data(), n, coverage.data());
        for (int i = 0; i < n; ++i)
          op.ProcessShapePixel(each[i], coverage[i]);
        ASSERT_EQ(run, each) << Names[Op::Value] << " alpha " << int(alpha) << " ramp n " << n;
      }
  });
}

// The channel rules over every pair of destination and colour channel: each colour channel value s in turn, a run of
// 256 pixels whose channels take every value, at full weight (the rule's target itself) and at weights between, the
// smallest and largest included. The contrast quotients of every numerator their ranges reach are among them. Each
// colour comes twice: with its green channel s ^ 0x33 and with green 255 (a colour with a full channel takes another
// DecContrast product).
TEST(MColorOpSpan, ChannelRulesHoldForEveryChannelPair)
{
  std::vector<MColor> start(256);
  for (int d = 0; d < 256; ++d)
    start[std::size_t(d)] = MColor(static_cast<unsigned char>(d), static_cast<unsigned char>(255 - d),
                                   static_cast<unsigned char>(d ^ 0x5a), 255);
  auto const check = [&](auto prototype) {
    using Op = decltype(prototype);
    for (int s = 0; s < 256; ++s)
      for (bool fullGreen : {false, true})
        for (int coverage : {255, 128, 1, 77, 254})
        {
          Op const op(static_cast<unsigned char>(s), static_cast<unsigned char>(fullGreen ? 255 : s ^ 0x33),
                      static_cast<unsigned char>(255 - s), 255);
          std::vector<MColor> run = start, each = start;
          MColorOpSpan::Shape(op, run.data(), 256, static_cast<unsigned char>(coverage));
          for (MColor& p : each)
            op.ProcessShapePixel(p, static_cast<unsigned char>(coverage));
          ASSERT_EQ(run, each) << Names[Op::Value] << " colour " << s << (fullGreen ? " green 255" : "")
                               << " coverage " << coverage;
        }
  };
  check(AlphaBlendOp{});
  check(IncContrastOp{});
  check(DecContrastOp{});
  check(ModulateScreenOp{});
  check(ScreenModulateOp{});
}

// Lighten and Darken over every brightest channel v with every channel d ≤ v beside it, the new value v2 taking
// every value on its side of v (colour brightness B at full weight moves v by B, or by 256 − B down): the quotients
// d × v2 ÷ v, the whole ones among them, against the pixel rule, with d in red and again in green.
TEST(MColorOpSpan, LightenAndDarkenQuotientsHoldForEveryChannelAndValue)
{
  // Each v's pixels are padded to a multiple of eight (d = v again), so every block of eight shares its v and takes
  // one form: a block that mixed values could hide a form's fault behind another's.
  std::vector<MColor> start;
  for (int v = 0; v < 256; ++v)
    for (int d = 0; d <= v || start.size() % 8 != 0; ++d)
    {
      int const c = d <= v ? d : v;
      start.push_back(MColor(static_cast<unsigned char>(c), static_cast<unsigned char>(v),
                             static_cast<unsigned char>((c * 7) % (v + 1)), static_cast<unsigned char>(v ^ c)));
    }
  // The same blocks with red and green swapped: the one-weight form scales green in its own byte, apart from red
  // and blue.
  for (std::size_t i = 0, blocks = start.size(); i < blocks; ++i)
    start.push_back(MColor(start[i].G, start[i].R, start[i].B, start[i].A));
  int const n = int(start.size());
  auto const check = [&](auto prototype) {
    using Op = decltype(prototype);
    for (int b = 0; b < 256; ++b)
    {
      Op const op(static_cast<unsigned char>(b / 2), static_cast<unsigned char>(b), static_cast<unsigned char>(b / 3),
                  255);
      std::vector<MColor> run = start, each = start;
      MColorOpSpan::Shape(op, run.data(), n, static_cast<unsigned char>(255));
      for (MColor& p : each)
        op.ProcessShapePixel(p, 255);
      ASSERT_EQ(run, each) << Names[Op::Value] << " brightest colour channel " << b;
    }
  };
  check(LightenOp{});
  check(DarkenOp{});
}

// The HSV operations against the pixel rule over the quotients of byte HSV: every pair of brightest and darkest
// channel (the saturation (max − min) × 255 / max), and every spread with every middle channel between (the hue's
// numerator over 6 × spread, of either sign), each in all six arrangements of the channels, so every channel is the
// brightest, red before green before blue on ties. CopyV takes colours of every kind of value, the others colours in
// every hue sector, grey and fully saturated among them; at full weight (the target itself) and between. Color,
// ColorWithSaturation and ColorMulSaturation do not use the pixel's hue and take the pairs alone.
TEST(MColorOpSpan, HSVRulesHoldForEverySaturationAndHueQuotient)
{
  std::vector<MColor> start;
  auto const arrangements = [&](int max, int min, int middle) {
    int const v[3] = {max, min, middle};
    int const order[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (auto const& o : order)
      start.push_back(MColor(static_cast<unsigned char>(v[o[0]]), static_cast<unsigned char>(v[o[1]]),
                             static_cast<unsigned char>(v[o[2]]), static_cast<unsigned char>(max ^ middle)));
  };
  for (int max = 0; max < 256; ++max)
    for (int min = 0; min <= max; ++min)
      arrangements(max, min, (min + max + (max & 1)) / 2);
  int const pairs = int(start.size()); // the targets that take the pixel's saturation and value alone
  for (int spread = 1; spread < 256; ++spread)
    for (int above = 0; above <= spread; ++above)
    {
      int const min = (spread * 7 + above) % (256 - spread);
      arrangements(min + spread, min, min + above);
    }
  auto const check = [&](auto op, int coverage) {
    using Op = decltype(op);
    constexpr bool pixelHue = Op::Value == CopyV || Op::Value == CopyS;
    int const n = pixelHue ? int(start.size()) : pairs;
    std::vector<MColor> run(start.begin(), start.begin() + n), each = run;
    MColorOpSpan::Shape(op, run.data(), n, static_cast<unsigned char>(coverage));
    for (MColor& p : each)
      op.ProcessShapePixel(p, static_cast<unsigned char>(coverage));
    ASSERT_EQ(run, each) << Names[Op::Value] << " colour " << int(op.Color.R) << ' ' << int(op.Color.G) << ' '
                         << int(op.Color.B) << " coverage " << coverage;
  };
  for (int value : {0, 1, 2, 127, 200, 254, 255})
    for (int coverage : {255, 100})
      check(CopyVOp(static_cast<unsigned char>(value / 3), static_cast<unsigned char>(value),
                    static_cast<unsigned char>(value / 2), 255),
            coverage);
  // Hues 0 … 255 in steps that meet every sector at both of its ends and between, saturations 0, 1, between, 255.
  for (int hue = 0; hue < 256; hue += 11)
    for (int saturation : {0, 1, 90, 255})
    {
      MColor colour(0, 0, 0, 255);
      colour.SetHSV(static_cast<unsigned char>(hue), static_cast<unsigned char>(saturation),
                    static_cast<unsigned char>(255 - hue / 4));
      int const coverage = hue % 2 ? 160 : 255;
      check(ColorOp(colour), coverage);
      check(ColorWithSaturationOp(colour), coverage);
      check(ColorMulSaturationOp(colour), coverage);
      check(CopySOp(colour), coverage);
    }
}

// A rectangle at one coverage gives each row what the run of that row gives it, for every operation (those with a
// pixel kernel or a fill take the rectangle in one call), and leaves the pixels between the rows alone.
TEST(MColorOpSpan, RectanglesGiveEachRowTheRunOfThatRow)
{
  std::mt19937 random(4243);
  ForEachOperation([&](auto prototype) {
    using Op = decltype(prototype);
    for (int n : {1, 5, 8, 31, 64, 67})
      for (int coverage : {0, 1, 128, 255})
      {
        Op const op(MColor::FromWord(random()));
        int const rows = 3, stride = n + 3;
        std::vector<MColor> const start = Pixels(random, stride * rows);
        std::vector<MColor> rectangle = start, each = start;
        MColorOpSpan::ShapeRows(op, rectangle.data(), stride, n, rows, static_cast<unsigned char>(coverage));
        for (int y = 0; y < rows; ++y)
          MColorOpSpan::Shape(op, each.data() + y * stride, n, static_cast<unsigned char>(coverage));
        ASSERT_EQ(rectangle, each) << Names[Op::Value] << " n " << n << " coverage " << coverage;
      }
  });
}
