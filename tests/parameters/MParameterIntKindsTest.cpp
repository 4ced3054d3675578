// The integer parameter over the signed, the "Off"-at-minimum and the one-based kinds: each instance checked for
// the shared behaviour (rounding halves to even as Python's round(), NaN ratios, loading clamped, random settings
// only when allowed) and for its own texts.

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "parameters/MParameterInt.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MPlugin.h"
#include "support/MPythonOracle.h"
#include "values/MValueIntKinds.h"
#include "values/MValueScales.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace MParameterTesting;

namespace
{
  using Signed = MParameterIntT<MValueIntSigned>;
  using OffAtMinimum = MParameterIntT<MValueMinOffT<MValueNumber<int, int, 1, 0>>>;
  using OneBased = MParameterIntT<MValueIntPlus1>;

  template<class P>
  class MParameterIntKinds : public ::testing::Test
  {
  };
  using Kinds = ::testing::Types<Signed, OffAtMinimum, OneBased>;
  // Each TYPED_TEST below runs once for each type in Kinds, so a further integer kind is covered
  // by adding it there. The fixture holds nothing; the tests build their own TypeParam.
  TYPED_TEST_SUITE(MParameterIntKinds, Kinds);

  /// Python's round() of minimum + (maximum − minimum) × r for each ratio.
  std::vector<int> PythonRounded(int minimum, int maximum, std::vector<double> const& ratios)
  {
    // The ratios travel as hexadecimal floats, so Python computes with the same bits; a shortened
    // decimal text could move a product onto or off a tie.
    std::ostringstream script;
    script << "for r in [";
    for (double r : ratios)
      script << "float.fromhex('" << MOracleFormat::HexFloat(r) << "'),";
    // The limits apply after the rounding, as the out-of-range ratios need: over 0..4 the ratio
    // 2.0 gives 8 and ends as 4, and -1.0 gives -4 and ends as 0.
    script << "]:\n    print(min(max(round(" << minimum << " + (" << maximum << " - " << minimum << ") * r), "
           << minimum << "), " << maximum << "))\n";
    MPythonOracle oracle = MPythonOracle::Inline(script.str());
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
    // After a failure the list comes back short, and the caller's size check stops the test.
    EXPECT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<int> values;
    std::istringstream answers(oracle.Output());
    for (int v; answers >> v;)
      values.push_back(v);
    return values;
  }
} // namespace

TYPED_TEST(MParameterIntKinds, RatiosRoundHalvesToEven)
{
  TypeParam p;
  p.Value.SetRange(0, 4);
  p.SetI(nullptr, "Count", "", "", 0);
  // The first four are ties: times 4 they are 2.5, 3.5, 0.5 and 1.5, rounding to 2, 4, 0 and 2.
  // Rounding halves up would give 3 and 1 for the first and third.
  std::vector<double> const ratios{0.625, 0.875, 0.125, 0.375, 0.5, 1.0, 0.0, 0.3, 2.0, -1.0};
  auto expected = PythonRounded(0, 4, ratios);
  ASSERT_EQ(expected.size(), ratios.size());
  for (size_t i = 0; i < ratios.size(); ++i)
  {
    p.SetParameterEdited(ratios[i]);
    EXPECT_EQ(p.Value.GetValue(), expected[i]) << ratios[i];
    // The ratio reads back from the rounded value, not as it was set: 0.3 becomes 1.2, then 1, and
    // reads 0.25.
    EXPECT_DOUBLE_EQ(p.GetParameterEdited(), expected[i] / 4.0);
  }
  EXPECT_EQ(expected[0], 2);
  EXPECT_EQ(expected[1], 4);
  // A NaN ratio counts as 0.
  p.SetParameterEdited(0.5);
  // The ratio 0.5 has just put the value at 2, so true reports a real move to 0.
  EXPECT_TRUE(p.SetParameterEdited(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(p.Value.GetValue(), 0);
  // Both ends count: 0 to 4 is five values.
  EXPECT_EQ(p.GetParameterValueCount(), 5);
  EXPECT_EQ(p.GetParameterType(), 2);
}

TYPED_TEST(MParameterIntKinds, LoadingClampsAndMissingGivesTheDefault)
{
  MPlugin plugin{MPluginCreateParams("TestModule", "")};
  TypeParam p;
  p.Value.SetRange(-3, 3);
  p.SetI(&plugin, "Count", "Count", "", 1);
  {
    MXmlItem item;
    item.SetAttribute("#", char(1));
    item.SetAttribute("#Count", MVariant(99));
    MXmlStore store(0, item);
    plugin.Store(store);
    EXPECT_EQ(p.Value.GetValue(), 3);
  }
  {
    MXmlItem item;
    item.SetAttribute("#", char(1));
    MXmlStore store(0, item);
    plugin.Store(store);
    // The parameter still holds 3 from the block above, so reading 1 shows that an absent
    // attribute resets the value rather than leaving it alone.
    EXPECT_EQ(p.Value.GetValue(), 1);
  }
  // Saved only when it differs from the default.
  {
    MXmlItem item;
    MXmlStore store(MXmlStore::Saving, item);
    plugin.Store(store);
    // This relies on the load above having put the value back at its default of 1.
    EXPECT_FALSE(item.HasAttribute(MStringT<60>("#Count")));
  }
  p.Value.SetValue(-2);
  {
    MXmlItem item;
    MXmlStore store(MXmlStore::Saving, item);
    plugin.Store(store);
    ASSERT_TRUE(item.HasAttribute(MStringT<60>("#Count")));
    EXPECT_EQ(item.GetExistingAttribute(MStringT<60>("#Count")).GetInt32(), -2);
  }
}

TYPED_TEST(MParameterIntKinds, RandomOnlyWithItsBit)
{
  TypeParam p;
  p.Value.SetRange(0, 3);
  p.SetI(nullptr, "Count", "", "", 2);
  for (int i = 0; i < 50; ++i)
    p.GenerateRandomSettings();
  EXPECT_EQ(p.Value.GetValue(), 2);
  p.Options |= TypeParam::RandomAllowed;
  bool seen[4] = {};
  for (int i = 0; i < 400; ++i)
  {
    p.GenerateRandomSettings();
    // ASSERT, not EXPECT: the value indexes seen next, which has room for 0 to 3 only.
    ASSERT_GE(p.Value.GetValue(), 0);
    ASSERT_LE(p.Value.GetValue(), 3);
    seen[p.Value.GetValue()] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);
  TypeParam inverted;
  inverted.Options = TypeParam::RandomAllowed;
  inverted.Value.SetRange(5, 2);
  // Read after SetRange, so that only a change made by GenerateRandomSettings would show. With a
  // minimum of 5 above a maximum of 2 there is no value to draw.
  int before = inverted.Value.GetValue();
  inverted.GenerateRandomSettings();
  EXPECT_EQ(inverted.Value.GetValue(), before);
}

TEST(MParameterIntKinds, SignedTexts)
{
  Signed p;
  p.Value.SetRange(-3, 3);
  p.SetI(nullptr, "Shift", "", "", 0);
  p.Value.SetValue(2);
  EXPECT_EQ(Text(p.GetParameterValueText()), "+2");
  p.Value.SetValue(-3);
  EXPECT_EQ(Text(p.GetParameterValueText()), "-3");
  // The text comes from the ratio alone: the value still stands at -3.
  EXPECT_EQ(Text(p.GetParameterValueTextFrom01(1.0)), "+3");
  // The range is 6 wide and starts at -3, so "+2" is (2 + 3) / 6 and "-1" is (-1 + 3) / 6.
  EXPECT_DOUBLE_EQ(p.ParseParameterValueText("+2"), 5.0 / 6);
  EXPECT_DOUBLE_EQ(p.ParseParameterValueText("-1"), 2.0 / 6);
}

TEST(MParameterIntKinds, OffAtTheMinimum)
{
  OffAtMinimum p;
  p.Value.SetRange(0, 16);
  p.Value.SetEndText("Off");
  p.SetI(nullptr, "Steps", "", "", 0);
  EXPECT_EQ(Text(p.GetParameterValueText()), "Off");
  p.Value.SetValue(1);
  EXPECT_EQ(Text(p.GetParameterValueText()), "1");
  EXPECT_EQ(Text(p.GetParameterValueTextFrom01(0.0)), "Off");
  // 1e-10 of 16 rounds to 0, which is the minimum and so reads "Off".
  EXPECT_EQ(Text(p.GetParameterValueTextFrom01(1e-10)), "Off");
  EXPECT_EQ(Text(p.GetParameterValueTextFrom01(1.0 / 16)), "1");
  EXPECT_EQ(Text(p.GetParameterValueTextFrom01(1.0)), "16");
  EXPECT_DOUBLE_EQ(p.ParseParameterValueText("Off"), 0.0);
  EXPECT_DOUBLE_EQ(p.ParseParameterValueText("8"), 0.5);
}

TEST(MParameterIntKinds, OneBasedTexts)
{
  OneBased p;
  p.Value.SetRange(0, 7);
  p.SetI(nullptr, "Bank", "", "", 0);
  EXPECT_EQ(Text(p.GetParameterValueText()), "1");
  EXPECT_EQ(Text(p.GetParameterValueTextFrom01(1.0)), "8");
  // Texts are one above the stored value: "8" is 7, the maximum, and "4" is 3 of 7. "0" would be
  // -1 and is limited to 0.
  EXPECT_DOUBLE_EQ(p.ParseParameterValueText("8"), 1.0);
  EXPECT_DOUBLE_EQ(p.ParseParameterValueText("0"), 0.0);
  EXPECT_DOUBLE_EQ(p.ParseParameterValueText("4"), 3.0 / 7);
}
