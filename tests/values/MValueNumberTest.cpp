// Numeric values: ratio mapping and its rounding, texts and storage texts (checked against Python's formats), typed
// readings with and without a pattern, stepping, bound variables, definitions, storing, and the step value.
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/system/MException.h"
#include "values/MValueNumber.h"
#include "values/MValueUnits.h"

#include "support/MPythonOracle.h"
#include "values/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  using IntValue = MValueNumber<int, int, 1, 0>;
  using CharValue = MValueNumber<char, char, 1, 0>;
  using ShortValue = MValueNumber<short, int, 1, 0>;
  using Int64Value = MValueNumber<long long, long long, 1, 0>;
  using FloatValue = MValueNumber<float, double, 0, 0>;
  using DoubleValue = MValueNumber<double, double, 0, 0>;
  using KnobDoubleValue = MValueNumber<double, double, 0, 1>;

  using MValueTesting::Text;

  // Serves as an input and, in the span tables, as the mark for no span. It is unequal even to
  // itself, so results need isnan instead of EXPECT_EQ.
  double const NaN = std::numeric_limits<double>::quiet_NaN();
}

TEST(MValueNumber, IntegerRatioRoundsHalvesUpWithinTheRange)
{
  IntValue value(0, 0, 100);
  // On 0..100 the ratio 0.0149 gives 1.49 and reads 1, while 0.015 gives 1.5 and reads 2. The row
  // 0.005 tells the rounding rules apart: 0.5 goes up to 1, where ties to even would give 0.
  struct Case
  {
    double Ratio;
    int Expected;
  } cases[] = {{0.5, 50}, {0.004, 0}, {0.005, 1}, {0.0149, 1}, {0.015, 2}, {1, 100}, {0, 0}};
  for (Case c : cases)
  {
    value.SetRatio(c.Ratio);
    EXPECT_EQ(value.GetValue(), c.Expected) << c.Ratio;
  }
  // The array form stays continuous: 0.005 becomes half a step, not a whole number.
  float ratios[1] = {0.005f};
  // The array is input and output at once: ratios go in and values replace them in place.
  value.RatioToValueArray(ratios, 1);
  EXPECT_NEAR(ratios[0], 0.5f, 1e-5f);
}

TEST(MValueNumber, OutsideRatiosNeverReachAnIntegerCast)
{
  // Host and modulation ratios: not-a-number selects the minimum's side, huge ratios saturate and then clamp.
  IntValue value(7, -1000, 1000);
  // True because the stored 7 becomes -1000.
  EXPECT_TRUE(value.SetRatio(NaN));
  EXPECT_EQ(value.GetValue(), -1000);
  value.SetRatio(1e300);
  EXPECT_EQ(value.GetValue(), 1000);
  value.SetRatio(-1e300);
  EXPECT_EQ(value.GetValue(), -1000);
  // RatioToValue limits to the number type and not to the value's range, hence INT_MAX and not
  // 1000. The range is applied when SetRatio stores the result.
  EXPECT_EQ(value.RatioToValue(std::numeric_limits<double>::infinity()), INT_MAX);
  // The halved bounds keep the width of the range at LLONG_MAX, the largest that still fits the
  // type.
  Int64Value wide(0, LLONG_MIN / 2, LLONG_MAX / 2);
  EXPECT_EQ(wide.RatioToValue(1e30), LLONG_MAX);
  EXPECT_EQ(wide.RatioToValue(NaN), LLONG_MIN / 2);
  // 1e9 maps to about 2e11, beyond both short and int, and must stop at SHRT_MAX instead of
  // wrapping.
  ShortValue small(0, -100, 100);
  EXPECT_EQ(small.RatioToValue(1e9), SHRT_MAX);
  // In-range results are unchanged.
  EXPECT_EQ(small.RatioToValue(0.75), 50);
}

TEST(MValueNumber, SetRatioReportsTheStoredNumberAheadOfTheClamp)
{
  DoubleValue value(1.0, 0, 1);
  EXPECT_TRUE(value.SetRatio(1.5)) << "1.5 differs from 1 before EnsureRange puts it back";
  EXPECT_EQ(value.GetValue(), 1.0);
  // The clamp has already put 1.0 back, so the same ratio is no change.
  EXPECT_FALSE(value.SetRatio(1.0));
  // With an empty range the ratio would be 0 / 0, so 0 is given instead.
  DoubleValue flat(3.0, 3, 3);
  EXPECT_EQ(flat.GetRatio(), 0.0) << "minimum equal to maximum";
}

TEST(MValueNumber, TextsAndStorageTextsMatchThePrintfFormats)
{
  // 1e-6 and 9.99999e-7 lie on either side of the limit below which texts show zero. As a float,
  // 1e-6 is about 9.99999997e-07, so the float value drops below the limit where the double does
  // not.
  double const samples[] = {0.5, 1e-7, 0.123456789012, -0.25, 1.0 / 3, 1e-6, 9.99999e-7, 12345.678901234};
  std::ostringstream script;
  script << "for x in [";
  for (double x : samples)
    script << "float.fromhex('" << MOracleFormat::HexFloat(x) << "'),";
  // The pack and unpack round x to a float first, because FloatValue holds one. The three columns
  // are the shown text, the double's storage text and the float's storage text, in the order they
  // are read back below.
  script << "]:\n"
            "    import struct\n"
            "    f = struct.unpack('f', struct.pack('f', x))[0]\n"
            "    t4 = '%.4f' % x if abs(x) >= 1e-6 else '0.0000'\n"
            "    t8 = '%.8f' % f if abs(f) >= 1e-6 else '0.00000000'\n"
            "    print(t4, '%.10g' % x, t8)\n";
  MPythonOracle oracle = MPythonOracle::Inline(script.str());
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answers(oracle.Output());
  for (double x : samples)
  {
    std::string shown, stored, storedFloat;
    answers >> shown >> stored >> storedFloat;
    // The wide range keeps samples such as -0.25 and 12345.678901234 from being clamped before
    // they are formatted.
    DoubleValue d(x, -1e9, 1e9);
    FloatValue f(x, -1e9f, 1e9f);
    EXPECT_EQ(Text(d.GetText_()), shown) << x;
    EXPECT_EQ(Text(d.GetString()), stored) << x;
    EXPECT_EQ(Text(f.GetString()), storedFloat) << x;
  }
  // The cases users meet most, spelled out.
  DoubleValue half(0.5, 0, 1);
  EXPECT_EQ(Text(half.GetText_()), "0.5000");
  EXPECT_EQ(Text(half.GetString()), "0.5");
  EXPECT_EQ(Text(FloatValue(0.5, 0, 1).GetString()), "0.50000000");
  DoubleValue tiny(1e-7, 0, 1);
  // The shown text has four fixed decimals and loses this number; the storage text has ten
  // significant digits and keeps it.
  EXPECT_EQ(Text(tiny.GetText_()), "0.0000");
  EXPECT_EQ(Text(tiny.GetString()), "1e-07");
}

TEST(MValueNumber, StorageTextsRoundTrip)
{
  // Nine significant digits, so the ten of the storage text carry it through.
  DoubleValue d(0.123456789, 0, 1);
  DoubleValue d2(0.0, 0, 1);
  d2.ParseString(d.GetString());
  EXPECT_NEAR(d2.GetValue(), 0.123456789, 1e-12);
  Int64Value big(0, LLONG_MIN, LLONG_MAX);
  // The digits alone are one more than LLONG_MAX, so a reader that builds the positive number
  // first and negates it afterwards would overflow.
  big.ParseString("-9223372036854775808");
  EXPECT_EQ(big.GetValue(), LLONG_MIN);
  EXPECT_EQ(Text(big.GetString()), "-9223372036854775808");
}

TEST(MValueNumber, IntegerReadingTakesTheLeadingDigitsAndSaturates)
{
  // A reading takes an optional minus and then digits; a leading blank or plus ends it at once and
  // gives 0. Numbers too big for the type saturate before the range applies: 2147483648 becomes
  // INT_MAX and then 1000, where wrapping would end at -1000.
  struct Case
  {
    char const* Text;
    int Expected;
  } cases[] = {{"12abc", 12}, {"-7", -7}, {" 5", 0}, {"+5", 0}, {"", 0}, {"abc", 0}, {"-", 0},
               {"99999999999999999999999999", 1000}, {"-99999999999999999999999999", -1000}, {"2147483648", 1000}};
  for (Case c : cases)
  {
    // Starts at 3 so that an expected 0 proves the text was read as 0 and not ignored.
    IntValue value(3, -1000, 1000);
    value.SetText_(c.Text);
    EXPECT_EQ(value.GetValue(), c.Expected) << c.Text;
  }
  Int64Value wide(0, LLONG_MIN, LLONG_MAX);
  wide.SetText_("123456789012345678901234567890");
  EXPECT_EQ(wide.GetValue(), LLONG_MAX);
  ShortValue small(0, SHRT_MIN, SHRT_MAX);
  // Wrapping to 16 bits would give 4464.
  small.SetText_("70000");
  EXPECT_EQ(small.GetValue(), SHRT_MAX);
}

TEST(MValueNumber, EightBitValuesReadTruthValues)
{
  // In these cases an empty text or one that begins with 0 is false and other texts are true. That
  // makes "0.9" false but " 0", with its leading blank, true. Each loop starts from the opposite
  // value so that the write is visible.
  for (char const* text : {"", "0", "0.9", "00"})
  {
    CharValue value(1, 0, 1);
    value.ParseString(text);
    EXPECT_EQ(value.GetValue(), 0) << text;
  }
  for (char const* text : {"1", "yes", "-1", " 0", "7"})
  {
    CharValue value(0, 0, 1);
    value.SetText_(text);
    EXPECT_EQ(value.GetValue(), 1) << text;
  }
  CharValue a(5, 0, 127), b(0, 0, 127);
  // Here the value is 0 and the default 1, which differ as truth values.
  b.SetDefaultValue(1);
  EXPECT_TRUE(a.IsDefault()) << "default 5 taken from the storage";
  a.SetValue(3);
  EXPECT_TRUE(a.IsDefault()) << "both non-zero count as the same truth";
  EXPECT_FALSE(b.IsDefault());
}

TEST(MValueNumber, PatternsShowAndReadOnePlaceholder)
{
  IntValue integer(5, 0, 100);
  integer.SetFormat("{0} Hz");
  EXPECT_EQ(Text(integer.GetText_()), "5 Hz");
  EXPECT_TRUE(integer.SetText_("42 Hz"));
  EXPECT_EQ(integer.GetValue(), 42);
  EXPECT_FALSE(integer.SetText_("x Hz")) << "no number where the placeholder stands";
  EXPECT_EQ(integer.GetValue(), 42);
  // A failed reading gives ratio 0.0 and not the ratio of the current 42.
  EXPECT_EQ(integer.ParseRatioText("x Hz"), 0.0);

  DoubleValue number(0.5, 0, 1);
  // The digit after the point in the placeholder sets the decimals shown, here two instead of the
  // usual four.
  number.SetFormat("{0.2} Hz");
  EXPECT_EQ(Text(number.GetText_()), "0.50 Hz");
  // Unlike the integer kind, which refuses such a text and keeps its number, this one stores 0 and
  // reports the change from 0.5.
  EXPECT_TRUE(number.SetText_("x Hz")) << "a double reads no number as 0";
  EXPECT_EQ(number.GetValue(), 0.0);
  EXPECT_EQ(Text(number.GetString()), "0") << "the pattern plays no part in storing";

  DoubleValue broken(0.5, 0, 1);
  // The unclosed placeholder is accepted here; the exception comes only when a text is made from
  // it.
  broken.SetFormat("{0");
  EXPECT_THROW(broken.GetText_(), MException);
}

TEST(MValueNumber, IncreaseAndUpDown)
{
  // For integers four counts make one increment: 8 gives 2 and -9 gives -2. A small count still
  // moves by one, as 3 does. INT_MIN must run to the minimum without overflow.
  struct Case
  {
    int Count;
    int Expected;
  } increases[] = {{3, 1}, {5, 1}, {8, 2}, {-3, -1}, {-9, -2}, {0, 0}, {INT_MIN, -1000}};
  for (Case c : increases)
  {
    IntValue value(0, -1000, 1000);
    value.SetIncrements(1, 10);
    value.Increase(c.Count);
    EXPECT_EQ(value.GetValue(), c.Expected) << c.Count;
  }
  DoubleValue d(0.0, 0, 1);
  d.SetIncrements(0.00025, 0.0025);
  // Floating point kinds take a full increment for each count, so 5 counts are 5 * 0.00025 with no
  // division by four.
  d.Increase(5);
  EXPECT_NEAR(d.GetValue(), 5 * 0.00025, 1e-15);

  // Each shift doubles the increment until the large increment caps it: shift 3 gives 8, shift 4
  // would give 16 and stops at 10. Shift 40, wider than an int, gives 10 as well, and a negative
  // shift counts as none.
  struct UpDownCase
  {
    int Count, Shift, Expected;
  } updowns[] = {{1, 3, 8}, {1, 4, 10}, {-2, 0, -2}, {1, 40, 10}, {2, -1, 2}};
  for (UpDownCase c : updowns)
  {
    IntValue value(0, -100, 100);
    value.SetIncrements(1, 10);
    value.UpDown(c.Count, c.Shift);
    EXPECT_EQ(value.GetValue(), c.Expected) << c.Count << " " << c.Shift;
  }
  // The knob-stepping instance moves the ratio: 4000 counts cross the whole range.
  KnobDoubleValue knob(0.0, 0, 10);
  // 2000 of 4000 counts is half the range, 5.0; the next 4000 would lead to 15 and are clamped to
  // 10.
  knob.Increase(2000);
  EXPECT_NEAR(knob.GetValue(), 5.0, 1e-12);
  knob.Increase(4000);
  EXPECT_EQ(knob.GetValue(), 10.0);
}

TEST(MValueNumber, BoundVariablesAreWrittenAndOutliveTheValue)
{
  double variable = 0.25;
  {
    DoubleValue value(DoubleValue::Storage::Bind(variable), 0, 1);
    EXPECT_TRUE(value.IsBound());
    EXPECT_EQ(value.GetDefaultValue(), 0.25);
    value.SetRatio(0.75);
    EXPECT_EQ(variable, 0.75);
    // Written behind the value's back: the ratio must follow, so the value can't keep a copy of
    // the number.
    variable = 0.5;
    EXPECT_EQ(value.GetRatio(), 0.5);
    // Copying a bound value binds the copy to the same variable, whereas the copy of an own value
    // further down gets a number of its own.
    DoubleValue copy(value);
    EXPECT_TRUE(copy.IsBound());
  }
  EXPECT_EQ(variable, 0.5);
  int outOfRange = 500;
  IntValue clamped(IntValue::Storage::Bind(outOfRange), 0, 100);
  EXPECT_EQ(outOfRange, 100) << "construction clamps the bound variable";
  DoubleValue own(0.5, 0, 1);
  DoubleValue ownCopy(own);
  ownCopy.SetRatio(1);
  EXPECT_EQ(own.GetValue(), 0.5) << "a copy of an own value owns its number";
}

TEST(MValueNumber, DefinitionsSetRangeDefaultAndIncrements)
{
  MXmlItem item("value");
  item.SetAttribute("min", MVariant(0));
  item.SetAttribute("max", MVariant(100));
  IntValue integer;
  integer.LoadDefinition(item);
  // With no value and no default given, the value starts at the minimum.
  EXPECT_EQ(integer.GetValue(), 0);
  EXPECT_EQ(integer.GetIncrement(), 1);
  EXPECT_EQ(integer.GetLargeIncrement(), 10);
  DoubleValue number;
  number.LoadDefinition(item);
  // For floating point kinds the increments follow the range: 100 / 4000 is 0.025 and 100 / 400 is
  // 0.25. The integer kind gets 1 and 10 here.
  EXPECT_DOUBLE_EQ(number.GetIncrement(), 0.025);
  EXPECT_DOUBLE_EQ(number.GetLargeIncrement(), 0.25);
  EXPECT_EQ(Text(number.GetStorageKey()), "value");

  // The default is given as text and the value as a number, and both forms have to be read.
  item.SetAttribute("default", MVariant("5"));
  item.SetAttribute("value", MVariant(7));
  item.SetAttribute("id", MVariant("Gain"));
  IntValue both;
  both.LoadDefinition(item);
  EXPECT_EQ(both.GetValue(), 7);
  EXPECT_EQ(both.GetDefaultValue(), 5);
  EXPECT_EQ(Text(both.GetStorageKey()), "Gain");

  // A value given alone also becomes the default, so the freshly loaded value counts as being at
  // its default.
  MXmlItem onlyValue("value");
  onlyValue.SetAttribute("max", MVariant(100));
  onlyValue.SetAttribute("value", MVariant(7));
  IntValue single;
  single.LoadDefinition(onlyValue);
  EXPECT_EQ(single.GetDefaultValue(), 7);
  EXPECT_TRUE(single.IsDefault());
}

TEST(MValueNumber, AvailableValuesOfIntegerKinds)
{
  IntValue value(0, 0, 3);
  EXPECT_EQ(value.GetAvailableValueCount(), 4);
  EXPECT_TRUE(value.GetListFlag());
  value.SetAvailableValue(2);
  EXPECT_EQ(value.GetValue(), 2);
  EXPECT_EQ(Text(value.GetAvailableValueContent(2).GetText()), "2");
  // Index 4 of a range 0..3 is ratio 4 / 3.
  value.SetAvailableValue(4);
  EXPECT_EQ(value.GetValue(), 3) << "beyond the list the ratio above 1 is clamped";
  EXPECT_FALSE(IntValue(0, 0, 100).GetListFlag());
  EXPECT_EQ(DoubleValue(0.0, 0, 3).GetAvailableValueCount(), 0);
  // Both bounds count: 19 - 10 + 1 is 10.
  EXPECT_EQ(Int64Value(0, 10, 19).GetAvailableValueCount(), 10);
  EXPECT_EQ(IntValue(0, INT_MIN, INT_MAX).GetAvailableValueCount(), INT_MAX) << "no overflow";
  EXPECT_EQ(Int64Value(0, LLONG_MIN, LLONG_MAX).GetAvailableValueCount(), INT_MAX) << "no overflow";
  EXPECT_EQ(Int64Value(0, 0, 1LL << 32).GetAvailableValueCount(), INT_MAX) << "not truncated to 32 bits";
  // These two rows pin the cap exactly. The bounds 5 and INT_MAX + 4 hold INT_MAX values, and one
  // fewer gives INT_MAX - 1, so the limit may not set in early.
  EXPECT_EQ(Int64Value(0, 5, INT_MAX + 4LL).GetAvailableValueCount(), INT_MAX);
  EXPECT_EQ(Int64Value(0, 5, INT_MAX + 3LL).GetAvailableValueCount(), INT_MAX - 1);
}

TEST(MValueNumber, StoringLeavesDefaultsOutAndLoadsThemBack)
{
  MXmlItem item("settings");
  DoubleValue value(0.25, 0, 1);
  value.SetStorageKey("Mix");
  {
    // The block destroys the store before the item is examined.
    MXmlStore save(MXmlStore::Saving, item);
    value.Store(save);
  }
  EXPECT_FALSE(item.HasAttribute("Mix")) << "a value at its default stores nothing";
  value.SetRatio(0.75);
  {
    MXmlStore save(MXmlStore::Saving, item);
    value.Store(save);
  }
  ASSERT_TRUE(item.HasAttribute("Mix"));
  // Reads the attribute that HasAttribute just found, so the check above has to come first.
  EXPECT_EQ(Text(item.GetAttribute().GetString()), "0.75");

  DoubleValue loaded(0.25, 0, 1);
  loaded.SetStorageKey("Mix");
  MXmlStore load(0, item);
  loaded.Store(load);
  EXPECT_EQ(loaded.GetValue(), 0.75);

  MXmlItem empty("settings");
  MXmlStore loadEmpty(0, empty);
  // The value still holds 0.75 from the load before, so 0.25 shows that it was reset and not left
  // alone.
  loaded.Store(loadEmpty);
  EXPECT_EQ(loaded.GetValue(), 0.25) << "a missing attribute calls SetDefault";

  MXmlItem bad("settings");
  bad.SetAttribute("Mix", MVariant("7.5"));
  MXmlStore loadBad(0, bad);
  loaded.Store(loadBad);
  EXPECT_EQ(loaded.GetValue(), 1.0) << "loaded texts are clamped";
}

TEST(MValueNumber, NotANumberBecomesTheMinimum)
{
  DoubleValue value(0.5, -1, 1);
  // Not-a-number compares false with both bounds, so a clamp made only of "less than minimum" and
  // "greater than maximum" would let it through.
  value.ParseString("nan");
  EXPECT_EQ(value.GetValue(), -1.0);
  FloatValue f(0.5, 0, 1);
  f.SetText_("1e60");
  EXPECT_EQ(f.GetValue(), 1.0f) << "a float reading beyond the float range saturates, then clamps";
}

TEST(MValueNumber, ArrayFormsEqualTheScalarMapping)
{
  FloatValue f(0.0, -2, 6);
  DoubleValue d(0.0, -2, 6);
  std::vector<float> floats;
  std::vector<double> doubles;
  // Steps of 1/64 are exact in float and in double, so both forms start from the same ratio and
  // any difference comes from the mapping itself.
  for (int i = 0; i <= 64; ++i)
  {
    floats.push_back(float(i / 64.0));
    doubles.push_back(i / 64.0);
  }
  f.RatioToValueArray(floats.data(), int(floats.size()));
  d.RatioToValueArray(doubles.data(), int(doubles.size()));
  for (int i = 0; i <= 64; ++i)
  {
    EXPECT_NEAR(floats[i], f.RatioToValue(i / 64.0), 1e-6f) << i;
    EXPECT_NEAR(doubles[i], d.RatioToValue(i / 64.0), 1e-15) << i;
  }
}

TEST(MValueStepDouble, SnapsToItsStepAndIgnoresUnusableSteps)
{
  MValueStepDouble value(0.0, 0, 1);
  value.SetStep(0.25);
  // 0.3 / 0.25 is 1.2 and rounds to one step; 0.9 / 0.25 is 3.6 and rounds to four.
  value.SetText_("0.3");
  EXPECT_EQ(value.GetValue(), 0.25);
  value.SetText_("0.9");
  EXPECT_EQ(value.GetValue(), 1.0);
  // 1e-320 is positive and finite, but its reciprocal overflows to infinity. Each refused step
  // leaves the earlier 0.25 in force.
  for (double bad : {0.0, -0.5, NaN, std::numeric_limits<double>::infinity(), 1e-320})
  {
    value.SetStep(bad);
    EXPECT_EQ(value.GetStep(), 0.25) << bad;
  }
  value.SetText_("0.6");
  EXPECT_EQ(value.GetValue(), 0.5);

  MXmlItem item("value");
  item.SetAttribute("max", MVariant(2));
  item.SetAttribute("step", MVariant(0.5));
  MValueStepDouble defined;
  defined.LoadDefinition(item);
  // The step 0.5 came from the definition: 0.8 / 0.5 is 1.6, which rounds to two steps.
  defined.SetText_("0.8");
  EXPECT_EQ(defined.GetValue(), 1.0);
  MXmlItem zero("value");
  zero.SetAttribute("step", MVariant(0));
  // Loaded into the same object on purpose, so that the earlier step of 0.5 is there to be kept.
  defined.LoadDefinition(zero);
  EXPECT_EQ(defined.GetStep(), 0.5) << "a step of 0 in a definition is ignored";
}

TEST(MValueNumber, VisualStepsSnapTheDrawnRatioOfFloatingPointKinds)
{
  DoubleValue value(0.3, 0, 1);
  EXPECT_EQ(value.GetRatioVisual(), 0.3);
  // Five positions leave four intervals, so the drawn ratios are 0, 0.25, 0.5, 0.75 and 1. 0.3 * 4
  // is 1.2 and draws at 0.25. Only drawing is affected, as GetRatio below still gives the exact
  // ratio.
  value.SetVisualStepCount(5);
  EXPECT_EQ(value.GetRatioVisual(), 0.25);
  value.SetValue(0.375);
  EXPECT_EQ(value.GetRatioVisual(), 0.5) << "1.5 steps ties to the even step";
  EXPECT_EQ(value.GetRatio(), 0.375);
  IntValue integer(1, 0, 3);
  integer.SetVisualStepCount(2);
  EXPECT_DOUBLE_EQ(integer.GetRatioVisual(), 1.0 / 3) << "integer kinds draw their own ratio";
}

// The span kept with the range is the bounds' difference where every rounding and denormal mode gives the same
// difference, else not a number, and follows every way the range is set.
TEST(MValueNumber, LinearSpanFollowsTheRangeWhereEveryModeAgrees)
{
  struct SpanCase
  {
    double minimum, maximum, span; // span NaN: none kept
  };
  // The difference is taken in double even for float bounds: 2^28 - 1 needs 28 bits, too many for
  // a float, and is kept. From 2^-40 to 2^22 would need 62 bits, more than a double's 53, so no
  // span is kept. A bound of 2^99 is still accepted, 2^100 is not.
  SpanCase const floats[] = {{0.0, 1.0, 1.0},
                             {-1.0, 1.0, 2.0},
                             {0.25, 0.25, NaN}, // empty: x − x is −0 when rounding down
                             {1.0, 0x1p28, 0x1p28 - 1.0},
                             {0.0, 0x1p99, 0x1p99},
                             {0.0, 0x1p100, NaN},
                             {-0x1p100, 0.0, NaN},
                             {1e-45, 1.0, NaN}, // denormal float bound
                             {0x1p-40, 0x1p22, NaN}, // the difference would round
                             {0.0, INFINITY, NaN},
                             {NaN, 1.0, NaN}};
  SpanCase const doubles[] = {{0.0, 1.0, 1.0},
                              {-2.5, 7.5, 10.0},
                              {1e-310, 1.0, NaN}, // denormal bound
                              {0x1p-1022, 0x1p-1022 + 0x1p-1074, NaN}, // denormal difference
                              {1.0 / 3.0, 1.0, NaN}, // the difference would round
                              {0.0, 0x1p99, 0x1p99},
                              {-0x1p100, 1.0, NaN}};
  auto expectSpan = [](double span, double expected, char const* how, SpanCase const& c) {
    if (std::isnan(expected))
      EXPECT_TRUE(std::isnan(span)) << how << " " << c.minimum << ".." << c.maximum << ": " << span;
    else
      EXPECT_EQ(span, expected) << how << " " << c.minimum << ".." << c.maximum;
  };
  // The first argument only carries the type; the values under test are built inside, once for
  // each way a range can be set.
  auto check = [&](auto value, SpanCase const& c) {
    using V = decltype(value);
    using T = typename V::Type;
    V made(typename V::Storage(T(0)), T(c.minimum), T(c.maximum));
    expectSpan(made.GetLinearSpan(), c.span, "made", c);
    V copy(made);
    expectSpan(copy.GetLinearSpan(), c.span, "copied", c);
    // Starts with the default range and its span of 1.0, so a span left over from before SetRange
    // would show.
    V ranged;
    ranged.SetRange(T(c.minimum), T(c.maximum));
    expectSpan(ranged.GetLinearSpan(), c.span, "SetRange", c);
    if (std::isfinite(c.minimum) && std::isfinite(c.maximum)) // definitions ignore numbers that are not finite
    {
      MXmlItem item("value");
      item.SetAttribute("min", MVariant(c.minimum));
      item.SetAttribute("max", MVariant(c.maximum));
      V defined;
      defined.LoadDefinition(item);
      expectSpan(defined.GetLinearSpan(), c.span, "LoadDefinition", c);
    }
  };
  for (SpanCase const& c : floats)
    check(FloatValue(), c);
  for (SpanCase const& c : doubles)
    check(DoubleValue(), c);
  EXPECT_EQ(FloatValue().GetLinearSpan(), 1.0) << "the default range 0..1";
  EXPECT_TRUE(std::isnan(IntValue().GetLinearSpan())) << "integer kinds keep none";
  EXPECT_EQ(MValuePanorama().GetLinearSpan(), 2.0) << "kinds that set their own range";
  EXPECT_EQ(MValueFrequencyLinear().GetLinearSpan(), 19980.0);
}
