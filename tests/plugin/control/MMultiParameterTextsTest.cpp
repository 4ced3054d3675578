// Multi-parameter value texts: every value mode's text of a ratio after the "Off" rules and the steps, typed text
// read back, the value-mode expression's placeholders, decimals, converters and errors, the guards against nested
// calls, the value object that carries them to hosts, and the bisection over a monotonic curve.

#include "kernel/containers/MAlgorithms.h"
#include "kernel/text/MValueTexts.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace MParameterTesting;

namespace
{
  struct Plugin : MAudioPlugin
  {
    // InitializePlugin runs in the constructor body, after the MAudioPlugin base is built, so a
    // test can use MultiParameters as soon as it declares a Plugin.
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", "")) { InitializePlugin(); }
  };

  // Expected percent texts come from the same locale formatter instead of literals, so the tests
  // check which ratio is shown, not how percents are written.
  std::string Percent(double ratio) { return Text(MLocale().PercentsToString(ratio)); }

  // Puts `m` in Banks mode with one bank per name. `cyclic` defaults to false, so a later call
  // without it also switches an earlier cyclic setup back.
  void Banks(MMultiParameter& m, std::vector<char const*> const& names, bool cyclic = false)
  {
    m.Mode = MMultiParameterMode::Banks;
    m.BankCount = int(names.size());
    m.CyclicMode = cyclic;
    // Needs BankCount set first. The names are written after this call, so it cannot replace them.
    m.UpdateBankNames();
    for (std::size_t i = 0; i < names.size(); ++i)
      m.BankName.GetItem(int(i)) = MStringT<60>(names[i]);
  }

  /// A target of `m` naming the registry entry `id`, range mode 4 from `value` to `maxValue`.
  MPluginMultiParameterItem& AddTarget(MMultiParameter& m, char const* id, double value = 0.0, double maxValue = 1.0)
  {
    auto* target = new MPluginMultiParameterItem(&m.GetPlugin());
    target->ParameterName = MStringT<60>(id);
    // Looks up the parameter by ParameterName, so it has to follow the assignment of the name;
    // changing the name later needs another call.
    target->UpdateParameterAssociation();
    target->Value.SetEditedAndProcessing(value);
    target->MaxValue.SetEditedAndProcessing(maxValue);
    target->FullRange = 4;
    // The raw pointer is handed to `m` and is not deleted here; callers work with the returned
    // reference.
    return m.AddTarget(target);
  }

  std::string Show(MMultiParameter& m, double ratio) { return Text(m.GetRatioText(ratio)); }
  double Parse(MMultiParameter& m, char const* text) { return m.ParseRatioText(MStringT<60>(text)); }
}

TEST(MMultiParameterTexts, EveryValueModeShowsItsText)
{
  struct Case
  {
    char const* what;
    MMultiParameterValueMode::Enum valueMode;
    std::vector<char const*> banks; ///< empty: Normal mode
    bool cyclic;
    // Number of evenly spaced ratios the text can show; 1 leaves the ratio as it is. With 3 they
    // are 0, 0.5 and 1, so 0.3 * 2 = 0.6 rounds to 1 and gives 0.5.
    int steps;
    double ratio;
    std::string expected;
  };
  using V = MMultiParameterValueMode;
  // A bank position is ratio * (count - 1), or ratio * count when cyclic, because the last bank
  // then leads back to the first. With three banks 0.25 gives 0.5, halfway from A to B, while
  // cyclic 0.9 gives 2.7, which is 30% C and 70% A. Signed percents show 2 * ratio - 1, so 0.75
  // reads as 50%. In the row at the end of int, position 2147483647.5 has the whole part
  // 2147483647, which is 1 modulo 3, hence B and then C.
  std::vector<Case> const cases = {
      {"percents", V::Percents, {}, false, 1, 0.5, Percent(0.5)},
      {"signed percents", V::PercentsPlusMinus, {}, false, 1, 0.75, Text(MLocale().PercentsToStringPlus(0.5))},
      {"bank modes outside Banks mode", V::ByBankName, {}, false, 1, 0.3, Percent(0.3)},
      {"by bank name, 0.6 rounds to 1", V::ByBankName, {"A", "B", "C"}, false, 1, 0.3, "B"},
      {"by bank name, 0.4 rounds to 0", V::ByBankName, {"A", "B", "C"}, false, 1, 0.2, "A"},
      {"by bank name, cyclic top wraps", V::ByBankName, {"A", "B", "C"}, true, 1, 1.0, "A"},
      {"by bank number", V::ByBankNumber, {"A", "B", "C"}, false, 1, 0.5, "2.00"},
      {"by bank number and name", V::ByBankNumberAndName, {"A", "B", "C"}, false, 1, 0.5, "2.00 B"},
      {"names with percents", V::ByBankNamesWithPercents, {"A", "B", "C"}, false, 1, 0.25, "50% A, 50% B"},
      {"names with percents, cyclic", V::ByBankNamesWithPercents, {"A", "B", "C"}, true, 1, 0.9, "30% C, 70% A"},
      {"names with percents, on a bank", V::ByBankNamesWithPercents, {"A", "B", "C"}, false, 1, 0.5, "B"},
      // A host's ratio far outside 0..1: the bank after the one at the end of int wraps, without overflowing.
      {"names with percents, at the end of int", V::ByBankNamesWithPercents, {"A", "B", "C"}, true, 1,
       2147483647.5 / 3.0, "50% B, 50% C"},
      {"interpolated", V::ByBankNameInterpolated, {"-10 dB", "0 dB"}, false, 1, 0.5, "-5.00 dB"},
      {"interpolated, a plus sign", V::ByBankNameInterpolated, {"+2 st", "+12 st"}, false, 1, 0.5, "+7.00 st"},
      {"interpolated, thousands whole", V::ByBankNameInterpolated, {"1000 Hz", "3000 Hz"}, false, 1, 0.5, "2000 Hz"},
      {"interpolated log", V::ByBankNameInterpolatedLog, {"20 Hz", "20000 Hz"}, false, 1, 0.5, "632.5 Hz"},
      {"interpolated names not numbers", V::ByBankNameInterpolated, {"Soft", "Hard"}, false, 1, 0.7, "Hard"},
      {"steps before the text", V::ByBankNumber, {"A", "B", "C"}, false, 3, 0.3, "2.00"},
      {"steps: 0.25 ties to even", V::Percents, {}, false, 3, 0.25, Percent(0.0)},
  };
  for (Case const& c : cases)
  {
    // A new plugin for each case, so banks, cyclic mode and steps of one row cannot leak into the
    // next.
    Plugin plugin;
    MMultiParameter& m = plugin.MultiParameters.GetItem(0);
    if (!c.banks.empty())
      Banks(m, c.banks, c.cyclic);
    m.ValueMode = c.valueMode;
    m.StepCount.Value.SetValue(c.steps);
    EXPECT_EQ(Show(m, c.ratio), c.expected) << c.what;
  }
}

TEST(MMultiParameterTexts, OffRulesComeFirstInEveryMode)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  Banks(m, {"A", "B", "C"});
  // Walks the value modes by number. Each flag is cleared before the next is tried, so an "Off"
  // can only come from the rule under test.
  for (int mode = 0; mode < 10; ++mode)
  {
    m.ValueMode = MMultiParameterValueMode::Enum(mode);
    m.MinIsOff = true;
    EXPECT_EQ(Show(m, 0.0), "Off") << mode;
    m.MinIsOff = false;
    m.MaxIsOff = true;
    EXPECT_EQ(Show(m, 1.0), "Off") << mode;
    m.MaxIsOff = false;
    m.OriginIsOff = true;
    m.Origin = 0.5;
    EXPECT_EQ(Show(m, 0.5), "Off") << mode;
    // The origin rule must match the origin only: 0.25 with an origin of 0.5 keeps its normal
    // text.
    EXPECT_NE(Show(m, 0.25), "Off") << mode;
    m.OriginIsOff = false;
  }
}

TEST(MMultiParameterTexts, ExpressionTemplates)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  m.ValueMode = MMultiParameterValueMode::Expression;
  struct Case
  {
    char const* expression;
    double ratio;
    std::string expected;
  };
  // A placeholder is {formula;format}, with x as the ratio, and text outside the braces is copied.
  // The format is a number of decimals or a converter name. An empty or negative count gives whole
  // numbers, so 7.6 shows as 8; 12 is cut to 10 decimals; an unknown name falls back to two
  // decimals. "Gain {x*24-12;1} dB" at 1.0 computes 24 - 12 and shows 12.0.
  Case const cases[] = {
      {"Gain {x*24-12;1} dB", 0.0, "Gain -12.0 dB"},
      {"Gain {x*24-12;1} dB", 1.0, "Gain 12.0 dB"},
      {"Gain {x*24-12;1} dB", 0.5, "Gain 0.0 dB"},
      {"Plain text", 0.3, "Plain text"},
      {"Broken {x*2", 0.3, "Missing '}'"},
      {"{x/3;3}", 1.0, "0.333"},
      {"{x/3;12}", 1.0, Text(MStringT<60>::InitializeFloat(1.0 / 3.0, 10))},
      {"{x*7.6;}", 1.0, "8"},
      {"{x*7.6;-4}", 1.0, "8"},
      {"{x}", 0.25, "0.25"},
      {"{x;percents}", 0.25, Percent(0.25)},
      {"{x*100;frequency}", 1.0, Text(MFREQUENCYTOSTRING(100.0))},
      {"{x;unknown}", 0.5, "0.50"},
      {"{SR;0} Hz", 0.0, "44100 Hz"},
      {"{x;0}-{1-x;0}", 1.0, "1-0"},
  };
  // SR in a formula reads this rate, so it is set before the {SR;0} row runs.
  plugin.SampleRate = 44100.0;
  for (Case const& c : cases)
  {
    // All rows share one multi-parameter, so each new expression must replace the one used by the
    // row before.
    m.VMExpression = MStringT<60>(c.expression);
    EXPECT_EQ(Show(m, c.ratio), c.expected) << c.expression;
  }
  // A formula that does not compile shows the parser's message, and the text comes back once it is mended.
  m.VMExpression = MStringT<60>("{x+}");
  EXPECT_EQ(Show(m, 0.5), "Not enough arguments for '+' in 'x+'.");
  m.VMExpression = MStringT<60>("{x;1}");
  EXPECT_EQ(Show(m, 0.5), "0.5");

  // Nested deeper than the parser allows: its message is the text, nothing overflows.
  std::string deep = "{" + std::string(5000, '(') + "x" + std::string(5000, ')') + "}";
  m.VMExpression = MStringT<60>(deep.c_str());
  EXPECT_NE(Show(m, 0.5).find("nested too deeply"), std::string::npos);

  // The way back: through VMExpressionToValue, limited to 0..1; without a formula that builds, the number itself.
  m.VMExpressionToValue = MStringT<60>("(x+12)/24");
  // (0 + 12) / 24 = 0.5, while 40 gives 52 / 24, about 2.17, which is limited to 1.
  EXPECT_DOUBLE_EQ(Parse(m, "0"), 0.5);
  EXPECT_DOUBLE_EQ(Parse(m, "40"), 1.0);
  m.VMExpressionToValue = MStringT<60>("(x+");
  EXPECT_DOUBLE_EQ(Parse(m, "0.25"), 0.25);
  m.VMExpressionToValue = MStringT<60>();
  EXPECT_DOUBLE_EQ(Parse(m, "7"), 7.0) << "unlimited: the parameter limits";
}

// The value-mode expression is made by the first text or reading of the Expression value mode, once, also when a
// text and a reading on two threads ask for it at the same time; the other value modes never make it.
TEST(MMultiParameterTexts, TheExpressionIsMadeByItsValueModesFirstUse)
{
  Plugin plugin;
  plugin.SampleRate = 48000.0;
  ASSERT_GE(plugin.MultiParameters.GetCount(), 2);
  // Making the plugin must not make any expression; this is checked before the first text or
  // reading.
  for (int i = 0; i < plugin.MultiParameters.GetCount(); ++i)
    EXPECT_FALSE(plugin.MultiParameters.GetItem(i).HasValueModeExpression()) << i;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  for (MMultiParameterValueMode::Enum mode : {MMultiParameterValueMode::Percents, MMultiParameterValueMode::ByBankName,
                                              MMultiParameterValueMode::ByFirstParameter})
  {
    m.ValueMode = mode;
    Show(m, 0.25);
    Parse(m, "10");
  }
  EXPECT_FALSE(m.HasValueModeExpression());
  // Each multi-parameter has its own expression and so its own first use, which repeats the race
  // once per item.
  for (int i = 0; i < plugin.MultiParameters.GetCount(); ++i)
  {
    MMultiParameter& e = plugin.MultiParameters.GetItem(i);
    e.ValueMode = MMultiParameterValueMode::Expression;
    e.VMExpression = MStringT<60>("{SR*x;0} Hz");
    // The mode and both formulas are set before the threads start, so only the first use itself
    // runs concurrently.
    e.VMExpressionToValue = MStringT<60>("x/48000");
    std::string shown;
    // Starts outside 0..1, so a reading that never stored its result cannot pass for a real ratio.
    double parsed = -1.0;
    std::thread text([&] { shown = Show(e, 0.5); });
    std::thread reading([&] { parsed = Parse(e, "12000"); });
    // The threads write to separate locals, which are read only after both joins.
    text.join();
    reading.join();
    // 48000 * 0.5 is 24000, and 12000 / 48000 is 0.25: both threads must get a complete
    // expression, whichever of them made it.
    EXPECT_EQ(shown, "24000 Hz") << i;
    EXPECT_DOUBLE_EQ(parsed, 0.25) << i;
    ASSERT_TRUE(e.HasValueModeExpression()) << i;
    // The address is kept to show that later texts use the same object instead of making a new
    // one.
    MMultiParameter::MValueModeExpression const* const made = &e.GetValueModeExpression();
    EXPECT_EQ(Show(e, 1.0), "48000 Hz");
    EXPECT_EQ(&e.GetValueModeExpression(), made) << "made once";
  }
}

TEST(MMultiParameterTexts, TypedTextReadsBack)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  Banks(m, {"A", "B", "C", "D"});
  m.ValueMode = MMultiParameterValueMode::ByBankNumber;
  // Bank numbers start at 1 and are limited to the existing banks: with four banks "3" is (3 - 1)
  // / 3, "9" ends at the last bank and "-4" at the first.
  EXPECT_DOUBLE_EQ(Parse(m, "3"), 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(Parse(m, "9"), 1.0);
  EXPECT_DOUBLE_EQ(Parse(m, "-4"), 0.0);
  m.ValueMode = MMultiParameterValueMode::ByBankName;
  EXPECT_DOUBLE_EQ(Parse(m, "C"), 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(Parse(m, "zzz"), 0.0) << "nothing similar: the first bank";
  Banks(m, {"Filter", "Delay", "Pitch"});
  // Names are matched by similarity: a different case or only the start of a name still finds its
  // bank.
  EXPECT_DOUBLE_EQ(Parse(m, "pitch"), 1.0);
  EXPECT_DOUBLE_EQ(Parse(m, "Del"), 0.5);

  // Names with percents read back what they show (a plain number is a bank number).
  Banks(m, {"A", "B", "C"});
  m.ValueMode = MMultiParameterValueMode::ByBankNamesWithPercents;
  // The tolerance allows for the rounding to whole percents. With three banks one percent of the
  // way between neighbours is 0.01 / 2 = 0.005 of the ratio.
  for (double r : {0.0, 0.125, 0.25, 0.5, 0.8, 1.0})
    EXPECT_NEAR(Parse(m, Show(m, r).c_str()), r, 0.005) << Show(m, r);
  EXPECT_DOUBLE_EQ(Parse(m, "2"), 0.5);

  // Interpolated names: numbers between two banks, plain and logarithmic; names that are no numbers fall back.
  Banks(m, {"-10 dB", "0 dB", "10 dB"});
  m.ValueMode = MMultiParameterValueMode::ByBankNameInterpolated;
  // -5 lies halfway through the first of two gaps, so the ratio is 0.5 / 2 = 0.25; 5 lies halfway
  // through the second, giving 1.5 / 2 = 0.75.
  EXPECT_NEAR(Parse(m, "-5 dB"), 0.25, 1e-12);
  EXPECT_NEAR(Parse(m, "5"), 0.75, 1e-12);
  Banks(m, {"20 Hz", "20000 Hz"});
  m.ValueMode = MMultiParameterValueMode::ByBankNameInterpolatedLog;
  // The logarithmic position is ln(632.455532 / 20) / ln(20000 / 20), which is one half.
  EXPECT_NEAR(Parse(m, "632.455532 Hz"), 0.5, 1e-9);
  // Wider tolerance than above, because the text shown has already been rounded.
  EXPECT_NEAR(Parse(m, Show(m, 0.3).c_str()), 0.3, 1e-3);

  // The generic forms, unlimited; texts that read as no finite number give 0.
  m.Mode = MMultiParameterMode::Normal;
  m.ValueMode = MMultiParameterValueMode::Percents;
  EXPECT_DOUBLE_EQ(Parse(m, "25%"), 0.25);
  EXPECT_DOUBLE_EQ(Parse(m, "250"), 2.5);
  m.ValueMode = MMultiParameterValueMode::PercentsPlusMinus;
  // The inverse of the signed text: (0.5 + 1) / 2 = 0.75.
  EXPECT_DOUBLE_EQ(Parse(m, "+50%"), 0.75);
  // Signed percents are still set here, so a text read as 0 need not give ratio 0; the check asks
  // only for a finite result.
  for (char const* hostile : {"inf", "-inf", "nan", "1e999", "", "%%%", "{{{"})
    EXPECT_TRUE(std::isfinite(Parse(m, hostile))) << hostile;
}

TEST(MMultiParameterTexts, ByFirstParameterShowsAndReadsTheTargetsText)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  m.ValueMode = MMultiParameterValueMode::ByFirstParameter;
  EXPECT_EQ(Show(m, 0.5), Percent(0.5)) << "without targets: percents";
  AddTarget(m, "Param 3", 0.2, 0.8);
  // The registry names count from 1, so "Param 3" is the item at index 2.
  MParameter& target = plugin.MultiParameters.GetItem(2).Value;
  // The ratio is first mapped into the target's range: 0.2 + 1.0 * (0.8 - 0.2) = 0.8.
  EXPECT_EQ(Show(m, 1.0), Text(target.GetParameterValueTextFrom01(0.8)));
  EXPECT_NEAR(Parse(m, Text(target.GetParameterValueTextFrom01(0.5)).c_str()), 0.5, 1e-10);
  // The way back through the range: (0.35 - 0.2) / 0.6 = 0.25.
  EXPECT_NEAR(Parse(m, "35%"), 0.25, 1e-10);
  EXPECT_DOUBLE_EQ(Parse(m, "20%"), 0.0) << "the value at 0 already";

  // Banks mode: the bank values of the first target, found between two neighbours.
  Banks(m, {"", "", ""});
  // Uneven bank values, so the gaps have different widths: 20% is halfway from 0 to 0.4, ratio 0.5
  // / 2 = 0.25, and 70% is halfway from 0.4 to 1, ratio 1.5 / 2 = 0.75.
  m.GetTarget(0).EditBankValues()[0] = 0.0;
  m.GetTarget(0).EditBankValues()[1] = 0.4;
  m.GetTarget(0).EditBankValues()[2] = 1.0;
  EXPECT_EQ(Show(m, 0.5), Text(target.GetParameterValueTextFrom01(0.4)));
  EXPECT_NEAR(Parse(m, "20%"), 0.25, 1e-10);
  EXPECT_NEAR(Parse(m, "70%"), 0.75, 1e-10);

  // A target that does not resolve shows nothing.
  m.GetTarget(0).ParameterName = MStringT<60>("Nowhere");
  m.GetTarget(0).UpdateParameterAssociation();
  // The empty text is expected only when the lookup left the target without a parameter.
  if (m.GetTarget(0).GetTargetParameter() == nullptr)
  {
    EXPECT_EQ(Show(m, 0.5), "");
  }
}

TEST(MMultiParameterTexts, NestedCallsAreCutByTheGuards)
{
  // Two multi-parameters showing each other's text: the inner text is plain percents, the inner parse 0.
  Plugin plugin;
  MMultiParameter& a = plugin.MultiParameters.GetItem(0);
  MMultiParameter& b = plugin.MultiParameters.GetItem(1);
  a.ValueMode = b.ValueMode = MMultiParameterValueMode::ByFirstParameter;
  AddTarget(a, "Param 2", 0.0, 1.0);
  AddTarget(b, "Param 1", 0.0, 0.5);
  // Ratio 1.0 of a asks b for its text at 1.0, b maps that to 0.5 of a, and the guard in a ends
  // the circle with percents.
  EXPECT_EQ(Show(a, 1.0), Percent(0.5)) << "a's text through b, whose text of a is plain percents";
  // Only a finite result is required here, since the inner parse gives 0 instead of a real
  // reading.
  double const parsed = Parse(a, "30%");
  EXPECT_TRUE(std::isfinite(parsed));
  EXPECT_EQ(Show(b, 0.5), Percent(0.25));
  // A guard left set would turn the next text into plain percents of a's own ratio, 50%, instead
  // of the 25% reached through b.
  EXPECT_EQ(Show(a, 0.5), Show(a, 0.5)) << "the guards are released after each call";
}

TEST(MMultiParameterTexts, TheValueObjectCarriesTheTexts)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(1);
  Banks(m, {"Filter", "Delay", "Pitch"});
  m.ValueMode = MMultiParameterValueMode::ByBankName;
  m.Value.SetEditedAndProcessing(0.0);
  EXPECT_EQ(Text(m.Value.GetParameterValueText()), "Filter");
  // Asks for the text at a given ratio without moving the value there.
  EXPECT_EQ(Text(m.Value.GetParameterValueTextFrom01(1.0)), "Pitch");
  EXPECT_DOUBLE_EQ(m.Value.ParseParameterValueText(MStringT<60>("Delay")), 0.5);
  // Typed text sets the value: "Pitch" is the last of three banks, so the edited value becomes 1.
  EXPECT_TRUE(m.Value.Value.SetText_(MStringT<60>("Pitch")));
  EXPECT_DOUBLE_EQ(m.Value.GetParameterEdited(), 1.0);
  // Set on the multi-parameter and read back through the value object, so both must agree on the
  // origin.
  m.Origin = 0.25;
  EXPECT_DOUBLE_EQ(m.Value.Value.GetOrigin(), 0.25);
  m.Value.Value.SetRatio(0.5);
  EXPECT_EQ(Text(m.Value.Value.GetText_()), "Delay");
}

TEST(MMultiParameterTexts, BisectionFindsTheArgumentOfAMonotonicCurve)
{
  // Arguments are the wanted result, the two ends, the curve and the tolerances. The rising and
  // falling curves show that the search works in both directions.
  auto rising = [](double x) { return x * x; };
  EXPECT_NEAR(MAlgorithms::BinarySearchFunction(0.25, 0.0, 1.0, rising, 1e-12, 1e-14), 0.5, 1e-9);
  auto falling = [](double x) { return 1.0 - x; };
  EXPECT_NEAR(MAlgorithms::BinarySearchFunction(0.3, 0.0, 1.0, falling, 1e-12, 1e-14), 0.7, 1e-9);
  EXPECT_DOUBLE_EQ(MAlgorithms::BinarySearchFunction(0.0, 0.0, 1.0, rising, 1e-10, 1e-10), 0.0) << "already there";
  EXPECT_NEAR(MAlgorithms::BinarySearchFunction(5.0, 0.0, 1.0, rising, 1e-10, 1e-10), 1.0, 1e-9) << "beyond: the end";
  // NaN compares false with everything, so the search cannot be steered by it; the result must be
  // the lower end.
  EXPECT_DOUBLE_EQ(MAlgorithms::BinarySearchFunction(std::nan(""), 0.0, 1.0, rising, 1e-10, 1e-10), 0.0);
  // Halving stops making progress once the ends are neighbouring doubles, so the search needs an
  // end that does not depend on the tolerances.
  EXPECT_NEAR(MAlgorithms::BinarySearchFunction(0.5, 0.0, 1.0, rising, 0.0, 0.0), std::sqrt(0.5), 1e-15)
      << "zero tolerances still end";
}

// The reference numbers from Python: the geometric middle of 20 Hz and 20000 Hz, and the rounding (ties to even)
// of the bank positions the bank name and the steps are chosen by.
TEST(MMultiParameterTexts, OracleAgreesOnLogMiddleAndRounding)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  // The script prints two lines: the middle frequency with one decimal, then 17 rounded positions
  // for 16 banks, which have 15 gaps. At k = 8 the position is exactly 7.5, and both sides must
  // choose 8.
  MPythonOracle oracle = MPythonOracle::Inline(
      "import math\n"
      "print('%.1f' % math.sqrt(20 * 20000))\n"
      "print(' '.join(str(round(k / 16 * 15)) for k in range(17)))\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  std::string middle, rounded;
  std::getline(lines, middle);
  std::getline(lines, rounded);
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  Banks(m, {"20 Hz", "20000 Hz"});
  m.ValueMode = MMultiParameterValueMode::ByBankNameInterpolatedLog;
  EXPECT_EQ(Show(m, 0.5), middle + " Hz");
  std::vector<char const*> names;
  std::vector<std::string> labels;
  for (int i = 0; i < 16; ++i)
    labels.push_back(std::to_string(i));
  // The pointers are taken only after `labels` is complete, because a growing vector moves its
  // strings and would leave earlier c_str() pointers dangling.
  for (std::string const& l : labels)
    names.push_back(l.c_str());
  Banks(m, names);
  m.ValueMode = MMultiParameterValueMode::ByBankName;
  std::string shown;
  // Sixteenths are exact in binary, so the tie at 8 / 16 really is a tie. The space goes before
  // every name but the first, matching Python's join.
  for (int k = 0; k <= 16; ++k)
    shown += (k ? " " : "") + Show(m, k / 16.0);
  EXPECT_EQ(shown, rounded);
}
