// Enumerated values: the ratio bands with ties to even, index → ratio → index for every enumeration, names and
// unknown names, stepping without wrap-around, definitions, the bound form, storing by name, and the unnamed
// cursor entries.
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/threads/MThread.h"
#include "values/MEnumerations.h"
#include "values/MValueEnum.h"

#include "support/MPythonOracle.h"
#include "values/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>
#include <string>

namespace
{
  using MValueTesting::Text;

  // Carries a list of types and no data. ForEach calls f once for each type in the list, from left
  // to right, so a test body written once runs for every listed enumeration.
  template<class... E>
  struct Enumerations
  {
    template<class F>
    static void ForEach(F f)
    {
      (f.template operator()<E>(), ...);
    }
  };

  // The fourteen enumerations that values are made of.
  using All = Enumerations<MStdIcon, MStdBitmap, MStdCursor, MStdFont, MStdColor, MHorizontalObjectLayout,
                           MVerticalObjectLayout, MLocale::Language, MLocale::Country, MThread::Priority, MControlType,
                           MCaptionType, MModalValue, MCheckBoxState>;
}

// With 4 captions the index is ratio * 4 - 0.5, rounded with ties to even and then limited to
// 0..3. So 0.25 gives 0.5 and index 0, 0.5 gives 1.5 and index 2, and 0.75 gives 2.5 and again
// index 2. Rounding halves up would move 0.25 to "small" and 0.75 to "large".
TEST(MValueEnum, RatioBandsTieToEven)
{
  MValueEnumT<MCaptionType> value;
  struct Case
  {
    double Ratio;
    char const* Name;
  } cases[] = {{0.25, "none"},  {0.3, "small"},  {0.5, "normal"}, {0.75, "normal"},
               {1.0, "large"},  {-0.5, "none"},  {1.5, "large"},  {std::numeric_limits<double>::quiet_NaN(), "none"},
               {1e300, "large"}, {-1e300, "none"}};
  for (Case c : cases)
  {
    value.SetRatio(c.Ratio);
    EXPECT_EQ(Text(value.GetText_()), c.Name) << c.Ratio;
    EXPECT_EQ(Text(value.GetRatioText(c.Ratio)), c.Name) << c.Ratio;
  }
}

TEST(MValueEnum, IndexRatioIndexForEveryEnumeration)
{
  All::ForEach([]<class E>() {
    MValueEnumT<E> value;
    int n = MValueEnumT<E>::Count;
    EXPECT_EQ(value.GetAvailableValueCount(), n);
    // Ratios are spread over n - 1 steps, so the first entry sits at 0 and the last at 1.
    for (int i = 0; i < n; ++i)
    {
      value.SetAvailableValue(i);
      double ratio = value.GetRatio();
      // The comparison is exact on purpose: the ratio is i times the rounded reciprocal, which can
      // differ in the last bit from i / (n - 1).
      EXPECT_EQ(ratio, i * (1.0 / (n - 1)));
      // Moves the value away first, so that the index checked below must come from the ratio and
      // not from the earlier SetAvailableValue.
      value.SetRatio(0);
      value.SetRatio(ratio);
      EXPECT_EQ(int(value.GetValue()), i) << n << " " << i;
    }
    // The last entry has to reach exactly 1.0 although the reciprocal is rounded. For some
    // divisors the product falls just short, 49 * (1.0 / 49) for example, so an enumeration of 50
    // entries needs a look here.
    EXPECT_EQ(MValueEnumT<E>::RatioOf(n - 1), 1.0);
  });
  MValueEnumT<MStdFont> font;
  font.SetAvailableValue(5);
  EXPECT_EQ(font.GetRatio(), 5 * (1.0 / 7));
  EXPECT_EQ(font.GetRatio(), std::nextafter(5.0 / 7, 0.0)) << "one unit in the last place below 5 / 7";
}

TEST(MValueEnum, NamesAndUnknownNames)
{
  MValueEnumT<MHorizontalObjectLayout> layout;
  EXPECT_EQ(layout.GetValue(), MHorizontalObjectLayout::Left) << "index 0 when made";
  layout.SetDefault();
  EXPECT_EQ(Text(layout.GetText_()), "Center");
  EXPECT_EQ(layout.GetRatio(), 0.5);
  // Names match without regard to case, but the text shown afterwards is the entry's own spelling.
  EXPECT_TRUE(layout.SetText_("right"));
  EXPECT_EQ(Text(layout.GetText_()), "Right");
  // An unknown name selects the default entry; it does not keep the "Right" set just before.
  layout.SetText_(" Right");
  EXPECT_EQ(Text(layout.GetText_()), "Center") << "texts are not trimmed";
  // Back to "Right", so that the empty text below has something to change.
  layout.SetText_("Right");
  layout.SetText_("");
  EXPECT_EQ(Text(layout.GetText_()), "Center");
  layout.SetRatio(0.5);
  EXPECT_EQ(Text(layout.GetText_()), "Center");

  MValueEnumT<MModalValue> modal;
  // ParseRatioText finds the entry by name and gives its ratio, without a change to the value
  // being asked for.
  EXPECT_EQ(modal.ParseRatioText("yes"), 0.75);
  MValueEnumT<MThread::Priority> priority;
  // An empty text falls back to index 3 of the 7 priorities, and 3 * (1.0 / 6) is 0.5.
  EXPECT_EQ(priority.ParseRatioText(""), 0.5);
  EXPECT_EQ(priority.GetDefaultIndex(), 3) << "the fallback from ParseString when no constant is declared";

  MValueEnumT<MCaptionType> caption;
  caption.SetText_("2");
  EXPECT_EQ(Text(caption.GetText_()), "none") << "\"2\" is an unknown name, not an index";
  MValueEnumT<MStdIcon> icons;
  EXPECT_EQ(icons.GetAvailableValueCount(), 139);
  EXPECT_EQ(Text(icons.GetAvailableValueContent(138).GetText()), "controlitem");
  EXPECT_EQ(Text(icons.GetAvailableValueContent(132).GetText()), "bypass");
  EXPECT_EQ(icons.GetAvailableValueContent(132).GetOptions(), MContent::TextOptions());
}

TEST(MValueEnum, SteppingHasNoWrapAround)
{
  MValueEnumT<MStdFont> font;
  font.SetAvailableValue(7);
  font.SetChanged(false);
  // The return value tells whether the index moved, while the changed flag is set even when the
  // step is stopped at the end of the list. Callers can't use one in place of the other.
  EXPECT_FALSE(font.UpDown(1, 0));
  EXPECT_EQ(font.GetValue(), 7);
  EXPECT_TRUE(font.GetChanged());
  font.SetAvailableValue(0);
  EXPECT_FALSE(font.UpDown(-1, 5));
  EXPECT_EQ(font.GetValue(), 0);
  // Four counts make one step: 8 moves from 2 to 4 and 12 from 2 to 5. A small count other than
  // zero still moves, as 3 goes from 2 to 3. The INT_MIN and INT_MAX rows require the sum to be
  // limited without integer overflow.
  struct Case
  {
    int Amount, From, To;
  } cases[] = {{3, 2, 3}, {8, 2, 4}, {-5, 2, 1}, {0, 2, 2}, {12, 2, 5}, {100, 2, 7}, {-100, 2, 0},
               {INT_MIN, 2, 0}, {INT_MAX, 2, 7}};
  for (Case c : cases)
  {
    font.SetAvailableValue(c.From);
    font.Increase(c.Amount);
    EXPECT_EQ(font.GetValue(), c.To) << c.Amount;
  }
  font.SetAvailableValue(3);
  // Cleared so that the flag seen below can only come from setting the same index again.
  font.SetChanged(false);
  EXPECT_FALSE(font.SetAvailableValue(3));
  EXPECT_TRUE(font.GetChanged());
}

TEST(MValueEnum, Definitions)
{
  // A definition with only a value makes that value the default too.
  MXmlItem onlyValue("value");
  onlyValue.SetAttribute("value", MVariant("small"));
  MValueEnumT<MCaptionType> a;
  a.LoadDefinition(onlyValue);
  EXPECT_EQ(a.GetValue(), MCaptionType::Small);
  EXPECT_TRUE(a.IsDefault());

  // With only a default, the value starts there instead of at index 0.
  MXmlItem onlyDefault("value");
  onlyDefault.SetAttribute("default", MVariant("large"));
  MValueEnumT<MCaptionType> b;
  b.LoadDefinition(onlyDefault);
  EXPECT_EQ(b.GetValue(), MCaptionType::Large);
  EXPECT_EQ(b.GetDefaultIndex(), MCaptionType::Large);

  MXmlItem both("value");
  both.SetAttribute("default", MVariant("large"));
  both.SetAttribute("value", MVariant("normal"));
  both.SetAttribute("id", MVariant("Caption"));
  MValueEnumT<MCaptionType> c;
  c.LoadDefinition(both);
  EXPECT_EQ(c.GetValue(), MCaptionType::Normal);
  EXPECT_EQ(c.GetDefaultIndex(), MCaptionType::Large);
  EXPECT_EQ(Text(c.GetStorageKey()), "Caption");

  MXmlItem digit("value");
  digit.SetAttribute("value", MVariant("2"));
  MValueEnumT<MCaptionType> d;
  d.LoadDefinition(digit);
  EXPECT_EQ(d.GetValue(), MCaptionType::None);

  // With neither attribute the value stays at index 0 and the default at 31, so a freshly loaded
  // value is not at its default until SetDefault is called.
  MXmlItem empty("value");
  MValueEnumT<MLocale::Language> language;
  language.LoadDefinition(empty);
  EXPECT_EQ(language.GetValue(), 0);
  EXPECT_EQ(language.GetDefaultIndex(), 31);
  EXPECT_FALSE(language.IsDefault());
  language.SetDefault();
  EXPECT_EQ(Text(language.GetText_()), "English");
}

TEST(MValueEnum, BoundFormAndStoring)
{
  // Declared outside the block so that it outlives the value bound to it; 9 is no valid color
  // index.
  MStdColor::Enum color = static_cast<MStdColor::Enum>(9);
  {
    MValueEnumT<MStdColor> value(color);
    EXPECT_EQ(color, MStdColor::Blue) << "the bound variable is clamped at once";
    value.SetText_("RED");
    EXPECT_EQ(color, MStdColor::Red);

    MXmlItem item("settings");
    value.SetStorageKey("Color");
    value.SetDefault();
    {
      // The inner block ends the store's life before the item is read.
      MXmlStore save(MXmlStore::Saving, item);
      value.Store(save);
    }
    EXPECT_FALSE(item.HasAttribute("Color")) << "the default (shape) stores nothing";
    value.SetText_("green");
    {
      MXmlStore save(MXmlStore::Saving, item);
      value.Store(save);
    }
    ASSERT_TRUE(item.HasAttribute("Color"));
    // GetAttribute takes no name and relies on the HasAttribute call just above, so the two must
    // stay in this order.
    EXPECT_EQ(Text(item.GetAttribute().GetString()), "green");
    // Changed to blue first, so that green can only come from the load.
    value.SetText_("blue");
    MXmlStore load(0, item);
    value.Store(load);
    EXPECT_EQ(color, MStdColor::Green);
    // Loading from an item without the attribute resets the value to its default, and the bound
    // variable with it.
    MXmlItem missing("settings");
    MXmlStore loadMissing(0, missing);
    value.Store(loadMissing);
    EXPECT_EQ(color, MStdColor::Shape);
  }
  EXPECT_EQ(color, MStdColor::Shape) << "the variable keeps its index when the value goes";
}

TEST(MValueEnum, CursorEntriesWithoutNamesShowNothing)
{
  MValueEnumT<MStdCursor> cursor;
  EXPECT_EQ(cursor.GetAvailableValueCount(), 16);
  EXPECT_EQ(Text(cursor.GetAvailableValueContent(13).GetText()), "hollow");
  // The list has 16 entries but names only up to index 13; the last two are valid choices with an
  // empty text.
  EXPECT_EQ(Text(cursor.GetAvailableValueContent(14).GetText()), "");
  EXPECT_EQ(Text(cursor.GetAvailableValueContent(15).GetText()), "");
  EXPECT_EQ(Text(cursor.GetAvailableValueContent(-1).GetText()), "");
  EXPECT_EQ(Text(cursor.GetAvailableValueContent(99).GetText()), "");
  cursor.SetRatio(1);
  EXPECT_EQ(Text(cursor.GetText_()), "");
  EXPECT_EQ(Text(cursor.GetRatioText(1)), "");
  cursor.SetAvailableValue(1000);
  EXPECT_EQ(Text(cursor.GetText_()), "") << "an index outside the names shows the empty text";
  cursor.EnsureRange();
  // The clamp goes by the entry count, so it ends at the unnamed entry 15 and not at the last
  // name.
  EXPECT_EQ(cursor.GetValue(), 15);
  EXPECT_EQ(MStdCursor::ParseString("HOLLOW"), MStdCursor::Hollow);
  EXPECT_EQ(MStdCursor::ParseString(""), MStdCursor::Arrow);
}

TEST(MValueEnum, RatioBandsMatchPythonsRound)
{
  // Band boundaries (k ÷ N) and points around them, for several counts; Python's round() ties to even.
  std::vector<double> ratios;
  // For a count of n, the ratio k / n gives k - 0.5, which is a tie, and the offsets of 1e-12 land
  // on either side of it. At k = 0 and k = n they also fall just outside 0..1 and exercise the
  // clamp.
  for (int n : {3, 4, 5, 7, 25, 139, 241})
    for (int k = 0; k <= n; ++k)
      for (double d : {-1e-12, 0.0, 1e-12})
        ratios.push_back(double(k) / n + d);
  std::ostringstream script;
  script << "rs = [";
  // Hexadecimal floats hand Python the same bits; a shortened decimal could fall on the other side
  // of a tie.
  for (double r : ratios)
    script << "float.fromhex('" << MOracleFormat::HexFloat(r) << "'),";
  script << "]\n"
            "for n in (4, 5, 7, 139, 241):\n"
            "    print(' '.join(str(min(max(round(r * n - 0.5), 0), n - 1)) for r in rs))\n";
  MPythonOracle oracle = MPythonOracle::Inline(script.str());
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answers(oracle.Output());
  auto check = [&]<class E>() {
    for (double r : ratios)
    {
      // Once the answers run out the read leaves -1, which is no index, so short output fails the
      // comparison.
      int expected = -1;
      answers >> expected;
      EXPECT_EQ(MValueEnumT<E>::IndexOfRatio(r), expected) << MValueEnumT<E>::Count << " " << r;
    }
  };
  // Each call consumes one line of answers from the shared stream, so this order must match the
  // counts 4, 5, 7, 139, 241 in the script.
  check.operator()<MCaptionType>();
  check.operator()<MStdBitmap>();
  check.operator()<MThread::Priority>();
  check.operator()<MStdIcon>();
  check.operator()<MLocale::Country>();
}
