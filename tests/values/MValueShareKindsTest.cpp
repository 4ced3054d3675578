// Share and integer kinds: whole and signed percent, the A/B blend, the number with four decimals, the signed and
// the one-based integer. Roundings are checked against Python's round() (halves to even).
#include "values/MValueShareKinds.h"

#include "support/MPythonOracle.h"
#include "values/MContent.h"
#include "values/MValueIntKinds.h"
#include "values/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  using MValueTesting::Text;

  /// Python prints one line per sample through `expression` (of x); the lines in order.
  std::vector<std::string> PythonLines(std::vector<double> const& samples, std::string const& expression)
  {
    std::ostringstream script;
    script << "for x in [";
    for (double x : samples)
      script << "float.fromhex('" << MOracleFormat::HexFloat(x) << "'),";
    script << "]:\n    print(" << expression << ")\n";
    MPythonOracle oracle = MPythonOracle::Inline(script.str());
    // EXPECT is used because ASSERT needs a function returning void. After a failure the lines may
    // be missing, so callers must check the count before indexing.
    EXPECT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<std::string> lines;
    std::istringstream answers(oracle.Output());
    for (std::string line; std::getline(answers, line);)
      lines.push_back(line);
    return lines;
  }
} // namespace

TEST(MValueShareKinds, WholePercentRoundsHalvesToEven)
{
  std::vector<double> const samples{0.505, 0.515, -0.004, 0.125, 0.135, 1.0, 0.0, -0.255, 0.334, 0.995};
  // 0.505 and 0.515 land on 50.5 and 51.5 and go to the even neighbours 50 and 52. For -0.004
  // Python's round gives the integer 0, so no minus sign may appear.
  auto expected = PythonLines(samples, "'%d%%' % round(x * 100)");
  ASSERT_EQ(expected.size(), samples.size());
  MValuePercentsRough rough(0.0, -1, 1);
  for (size_t i = 0; i < samples.size(); ++i)
  {
    rough.SetValue(samples[i]);
    EXPECT_EQ(Text(rough.GetText_()), expected[i]) << samples[i];
    // The same text must come out when the value first goes through the knob ratio and back: 0.334
    // in -1..1 is ratio 0.667.
    EXPECT_EQ(Text(rough.GetRatioText(rough.ValueToRatio(samples[i]))), expected[i]) << samples[i];
  }
  // The spelled-out rows, and the text input of plain percent: 33.4 stores 0.334 and shows 33.
  EXPECT_EQ(expected[0], "50%");
  EXPECT_EQ(expected[1], "52%");
  EXPECT_EQ(expected[2], "0%");
  EXPECT_TRUE(rough.SetText_("33.4"));
  EXPECT_NEAR(rough.GetValue(), 0.334, 1e-12);
  EXPECT_EQ(Text(rough.GetText_()), "33%");
  // The typed 50 is the value 0.5, not the ratio 0.5; in the range -1..1 it stands at 0.75.
  EXPECT_DOUBLE_EQ(rough.ParseRatioText("50"), rough.ValueToRatio(0.5));
  // Far values show the int limits instead of overflowing.
  MValuePercentsRough wide(0.0, -1e300, 1e300);
  // Times 100 this is 1e302, far outside int, where a plain conversion would be undefined; the
  // number is limited first.
  wide.SetValue(1e300);
  EXPECT_EQ(Text(wide.GetText_()), std::to_string(INT_MAX) + "%");
}

TEST(MValueShareKinds, SignedPercent)
{
  // Positive values get a plus and zero gets no sign. Under one percent there are two decimals,
  // from there on one.
  MValuePercentsWithSign sign(0.0, -1, 1);
  for (auto [v, text] :
       {std::pair{0.125, "+12.5%"}, {0.005, "+0.50%"}, {-0.2, "-20.0%"}, {0.0, "0.00%"}, {-0.005, "-0.50%"}})
  {
    sign.SetValue(v);
    EXPECT_EQ(Text(sign.GetText_()), text) << v;
    EXPECT_EQ(Text(sign.GetRatioText(sign.ValueToRatio(v))), text) << v;
  }
  // A comma is read as the decimal separator, so this is -12.5 percent, stored as -0.125.
  EXPECT_TRUE(sign.SetText_("-12,5"));
  EXPECT_DOUBLE_EQ(sign.GetValue(), -0.125);
}

TEST(MValueShareKinds, FourDecimals)
{
  MValueDouble4 d(0.0, 0, 1);
  d.SetValue(0.0625);
  EXPECT_EQ(Text(d.GetText_()), "0.0625");
  EXPECT_DOUBLE_EQ(d.GetIncrement(), 0.00025);
  EXPECT_TRUE(d.SetText_("0.25"));
  EXPECT_DOUBLE_EQ(d.GetValue(), 0.25);
  MValueScalePowerT<MValueDouble4, 4> knob(0.0, 0, 1);
  EXPECT_DOUBLE_EQ(knob.ValueToRatio(0.0625), 0.5);
  EXPECT_EQ(Text(knob.GetRatioText(0.5)), "0.0625");
  // ParseRatioText returns the knob position, so the typed 0.0625 comes back as its fourth root.
  EXPECT_DOUBLE_EQ(knob.ParseRatioText("0.0625"), 0.5);
}

TEST(MValueShareKinds, BlendOfAAndB)
{
  std::vector<double> const samples{0.0, 1.0, 0.5, 0.125, 0.25, 0.135, 0.875, 0.005};
  // The A share is 100 minus the rounded B share, so that the two add up to 100: 0.125 rounds to B
  // 12 and leaves A 88.
  auto expected = PythonLines(samples, "'A %d%% , B %d%%' % (100 - round(x * 100), round(x * 100))");
  ASSERT_EQ(expected.size(), samples.size());
  // With the range 0..1 the value and the ratio are the same number, so one sample list serves
  // both text calls.
  MValueRatioAB ab(0.5, 0, 1);
  for (size_t i = 0; i < samples.size(); ++i)
  {
    EXPECT_EQ(Text(ab.GetRatioText(samples[i])), expected[i]) << samples[i];
    ab.SetValue(samples[i]);
    EXPECT_EQ(Text(ab.GetText_()), expected[i]) << samples[i];
  }
  EXPECT_EQ(expected[3], "A 88% , B 12%");

  // Typed numbers are the B share; the shown text reads as the B share it names.
  for (auto [text, ratio] : {std::pair{"30", 0.3},
                             {"30,5", 0.305},
                             {"150", 1.0},
                             {"-20", 0.0},
                             {"A 88% , B 12%", 0.12},
                             {"A 0% , B 100%", 1.0},
                             {"A", 0.0},
                             {"nothing", 0.0}})
    EXPECT_DOUBLE_EQ(ab.ParseRatioText(text), ratio) << text;
  // The number after the B counts. Taking the first number in the text would store 0.75 and swap
  // the blend.
  EXPECT_TRUE(ab.SetText_("A 75% , B 25%"));
  EXPECT_DOUBLE_EQ(ab.GetValue(), 0.25);
  EXPECT_TRUE(ab.SetText_("30,5"));
  EXPECT_DOUBLE_EQ(ab.GetValue(), 0.305);

  // Without arguments the blend starts fully on B, and that is also its default.
  MValueRatioAB fresh;
  EXPECT_EQ(fresh.GetValue(), 1.0);
  EXPECT_EQ(fresh.GetDefaultValue(), 1.0);
  EXPECT_EQ(Text(fresh.GetText_()), "A 0% , B 100%");
}

TEST(MValueIntKinds, SignedCount)
{
  MValueIntSigned plain;
  EXPECT_EQ(plain.GetMinimum(), 0);
  EXPECT_EQ(plain.GetMaximum(), 1);
  MValueIntSigned count(0, -3, 3);
  for (auto [v, text] : {std::pair{2, "+2"}, {-2, "-2"}, {3, "+3"}})
  {
    count.SetValue(v);
    EXPECT_EQ(Text(count.GetText_()), text) << v;
  }
  EXPECT_EQ(Text(count.GetRatioText(1.0)), "+3");
  // The range -3..3 is six wide, so +2 stands at (2 + 3) / 6. A leading plus or space is accepted,
  // and a number without a sign counts as positive.
  EXPECT_DOUBLE_EQ(count.ParseRatioText("+2"), 5.0 / 6);
  EXPECT_DOUBLE_EQ(count.ParseRatioText(" +2"), 5.0 / 6);
  EXPECT_DOUBLE_EQ(count.ParseRatioText("-3"), 0.0);
  EXPECT_DOUBLE_EQ(count.ParseRatioText("1"), 4.0 / 6);
  EXPECT_TRUE(count.SetText_("+1"));
  EXPECT_EQ(count.GetValue(), 1);
}

TEST(MValueIntKinds, OneBasedIndex)
{
  // The stored index runs 0..7 and the text shows 1..8. Reading takes one off again: "5" is index
  // 4 at ratio 4 / 7, and "0" would be -1 and is limited to 0.
  MValueIntPlus1 bank(0, 0, 7);
  EXPECT_EQ(Text(bank.GetText_()), "1");
  for (auto [text, ratio] :
       {std::pair{"8", 1.0}, {"0", 0.0}, {"1", 0.0}, {"5", 4.0 / 7}, {"-4", 0.0}, {"99", 1.0}, {"x", 0.0}})
    EXPECT_DOUBLE_EQ(bank.ParseRatioText(text), ratio) << text;

  EXPECT_TRUE(bank.SetText_("5"));
  EXPECT_EQ(bank.GetValue(), 4);
  // SetText_ reports whether the value changed, not whether the text could be read.
  EXPECT_FALSE(bank.SetText_("5")) << "unchanged";
  // Taking one off the smallest int would overflow, so the reading must be limited before or while
  // it is shifted. The result is true because the index moves from 4 to 0.
  EXPECT_TRUE(bank.SetText_("-2147483648")) << "no wrap below the range";
  EXPECT_EQ(bank.GetValue(), 0);

  // Ratio texts round halves to even: 0..4 at 0.625 stands at 2.5, shown as index 2 plus one.
  std::vector<double> const ratios{0.0, 0.625, 0.875, 0.125, 0.375, 1.0};
  // Rounding comes before the one is added. 0.875 stands at 3.5, rounds to 4 and shows 5; adding
  // first would round 4.5 to 4.
  auto expected = PythonLines(ratios, "round(0 + 4 * x) + 1");
  MValueIntPlus1 four(0, 0, 4);
  ASSERT_EQ(expected.size(), ratios.size());
  for (size_t i = 0; i < ratios.size(); ++i)
    EXPECT_EQ(Text(four.GetRatioText(ratios[i])), expected[i]) << ratios[i];

  // The value menu: entry i shows minimum + i + 1 and selects minimum + i.
  MValueIntPlus1 shifted(2, 2, 5);
  for (int i = 0; i < 4; ++i)
  {
    EXPECT_EQ(Text(shifted.GetAvailableValueContent(i).GetText()), std::to_string(2 + i + 1)) << i;
    // The entry number counts from the minimum, so entry 0 selects 2, which is shown as 3.
    shifted.SetAvailableValue(i);
    EXPECT_EQ(shifted.GetValue(), 2 + i) << i;
    EXPECT_EQ(Text(shifted.GetText_()), std::to_string(2 + i + 1)) << i;
  }
  // An entry past the end is limited to the last one. The loop has just left the value at 5, so
  // nothing changes and the call returns false.
  EXPECT_FALSE(shifted.SetAvailableValue(99)) << "already at the maximum";
  EXPECT_EQ(shifted.GetValue(), 5);

  MValueIntPlus1 patterned(0, 0, 7);
  // The pattern receives the shown number, not the stored index.
  patterned.SetFormat("Bank {0}");
  EXPECT_EQ(Text(patterned.GetText_()), "Bank 1");
  EXPECT_EQ(Text(patterned.GetRatioText(1.0)), "Bank 8");
}

TEST(MValueShareKinds, KnobScalesOverTheNewKinds)
{
  using Power4 = MValueScalePowerT<MValueDouble4, 4>;
  Power4 knob(0.0, 0, 1);
  EXPECT_TRUE(knob.Increase(1));
  // 0.00025 to the fourth power is 3.90625e-15; a step along the value would have given 0.00025.
  EXPECT_NEAR(knob.GetValue(), 3.90625e-15, 1e-20) << "one step along the knob, not along the value";
  EXPECT_TRUE(knob.Increase(4000));
  EXPECT_EQ(knob.GetValue(), 1.0);
  EXPECT_FALSE(knob.Increase(1));
  knob.SetValue(0.0);
  EXPECT_FALSE(knob.Increase(-1));

  float floats[] = {0.0f, 0.5f, 1.0f, 7.0f};
  // The fourth element lies outside the count and must keep its 7. A count of 0, as used further
  // down, touches nothing.
  knob.ConvertRatioBackArray(floats, 3);
  EXPECT_EQ(floats[0], 0.0f);
  EXPECT_EQ(floats[1], 0.0625f);
  EXPECT_EQ(floats[2], 1.0f);
  EXPECT_EQ(floats[3], 7.0f) << "beyond the count";
  double doubles[] = {0.5};
  knob.ConvertRatioBackArray(doubles, 0);
  EXPECT_EQ(doubles[0], 0.5);

  MValueScalePowerT<MValuePercentsRough, 2> power2(0.0, 0, 1);
  // The power curve lets a negative share become NaN, while the square root kind below turns it
  // into 0. Code that switches between the two can't rely on the same result.
  EXPECT_TRUE(std::isnan(power2.ConvertRatio(-0.5)));
  EXPECT_DOUBLE_EQ(power2.ConvertRatio(0.25), 0.5);
  MValueScaleSqrT<MValuePercentsRough> root(0.0, 0, 1);
  EXPECT_EQ(root.ConvertRatio(-0.5), 0.0);

  // A compressor-style ratio on the fourth-power knob, set up 1..20 with default 20.
  MValueScalePowerT<MValueRatioT<20>, 4> ratio(20.0, 1, 20);
  EXPECT_EQ(Text(ratio.GetText_()), "Infinity");
  // 1 + 19 * 0.0625 = 2.1875. "Infinity" above appears because the value equals the kind's
  // template argument, 20.
  EXPECT_DOUBLE_EQ(ratio.RatioToValue(0.5), 2.1875);
  EXPECT_EQ(Text(ratio.GetRatioText(0.5)), "2.19 : 1");
  // A text of the form "1 : n" means 2 - n, so this is 2 - 4 = -2, which lies under the minimum 1.
  EXPECT_EQ(ratio.ParseRatioText("1 : 4"), 0.0) << "the value -2, limited to the minimum";
  // (4 - 1) / 19 is the linear share; two square roots make the fourth root, about 0.63 of the
  // travel.
  EXPECT_DOUBLE_EQ(ratio.ParseRatioText("4"), std::sqrt(std::sqrt(3.0 / 19)));
}
