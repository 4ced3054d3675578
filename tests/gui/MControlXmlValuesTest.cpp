// The value types of GUI definitions: every registered name, in any letter case, makes its value class in its start
// set-up; definitions are applied on top, hostile numbers are ignored, an unknown name makes nothing and a missing
// "type" is an error.
#include "gui/MControlXmlLoader.h"

#include "audio/generators/MValueSignalGeneratorShape.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "kernel/system/MException.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/threads/MThread.h"
#include "values/MEnumerations.h"
#include "values/MValueEnum.h"
#include "values/MValueScales.h"
#include "values/MValueUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>

namespace
{
  // Converts to UTF-8 so that the expectations compare, and print on failure, an ordinary
  // std::string.
  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }

  /// The element of one "value" definition written as XML text.
  std::unique_ptr<MXmlItem> Element(std::string const& xml)
  {
    // Writing leaves the stream position behind the text, so it goes back to offset 0 before
    // LoadXML reads from it.
    MMemoryStream memory;
    memory.Write(xml.data(), static_cast<long long>(xml.size()));
    memory.Seek(0, MStream::SeekOrigin(0));
    auto item = std::make_unique<MXmlItem>();
    item->LoadXML(memory);
    return item;
  }

  // Takes ownership of the raw pointer that CreateValue returns; null, the answer to an unknown
  // type, passes through as an empty pointer. The XML element is destroyed on return, so the value
  // has to stand on its own afterwards.
  std::unique_ptr<MValue> Create(MControlXmlLoader const& loader, std::string const& xml)
  {
    std::unique_ptr<MXmlItem> item = Element(xml);
    return std::unique_ptr<MValue>(loader.CreateValue(*item));
  }

  /// The numeric members of any numeric kind, as doubles.
  struct Numbers
  {
    // The order of these members is the order of the brace lists in Read and in the test tables.
    // Everything is widened to double so that one comparison serves all kinds.
    double value, minimum, maximum, defaultValue, increment, largeIncrement;
  };

  // Matches N itself and classes derived from it. On a mismatch `out` stays untouched, which lets
  // ReadNumbers try one kind after another on the same object.
  template<class N>
  bool Read(MValue const& v, Numbers& out)
  {
    auto const* n = dynamic_cast<N const*>(&v);
    if (!n)
      return false;
    out = {double(n->GetValue()),     double(n->GetMinimum()),   double(n->GetMaximum()),
           double(n->GetDefaultValue()), double(n->GetIncrement()), double(n->GetLargeIncrement())};
    return true;
  }

  // The || chain stops at the first kind that fits. False means that none of the listed
  // instantiations fits, which the tests take as "not numeric"; a value class built on another
  // instantiation has to be added here before its row can pass.
  bool ReadNumbers(MValue const& v, Numbers& out)
  {
    return Read<MValueNumber<int, int, 1, 0>>(v, out) || Read<MValueNumber<long long, long long, 1, 0>>(v, out) ||
           Read<MValueNumber<short, int, 1, 0>>(v, out) || Read<MValueNumber<float, double, 0, 0>>(v, out) ||
           Read<MValueNumber<double, double, 0, 0>>(v, out) || Read<MValueNumber<double, double, 0, 1>>(v, out);
  }
}

TEST(MControlXmlValues, TheLoaderRegistersThirtyNames)
{
  MControlXmlLoader loader;
  // The 30 names are the 16 numeric and 14 enumeration rows of the next test's table, so a newly
  // registered name needs both this count and a row there.
  EXPECT_EQ(loader.GetValueCreatorCount(), 30);
  EXPECT_EQ(loader.GetCreatorCount(), 0);
  // The lookup is tried in capitals to show that letter case does not matter.
  EXPECT_NE(loader.GetValueCreator("INT32"), nullptr);
  EXPECT_NE(loader.GetValueCreator("int"), loader.GetValueCreator("int32")) << "two creators of one class";
}

// Every type name (written in mixed case) without further attributes: the class made and its start set-up.
TEST(MControlXmlValues, EveryTypeNameMakesItsClassInItsStartSetUp)
{
  // The logarithmic frequency holds log10 of the hertz figure: 20 becomes about 1.301 and 20000
  // about 4.301. Its range is therefore 3 wide and its increment 3 × 0.00025 = 0.00075.
  double const log440 = std::log10(440.0), log20 = std::log10(20.0), log20000 = std::log10(20000.0);
  struct Row
  {
    char const* type;
    // A std::type_info cannot be copied, so the row refers to it; the object lives until the
    // program ends.
    std::type_info const& cls;
    bool numeric;
    // For floating kinds the increments are the range times 0.00025 and 0.0025: 20 to 20000 spans
    // 19980 and gives 4.995 and 49.95. Integer kinds expect 1 and 10 here. Enumeration rows leave
    // this zeroed and it is not compared.
    Numbers start; // numeric kinds: value, range, default, increments after the range step
    // The expected GetListFlag: true in the integer and enumeration rows, false in the floating
    // ones.
    bool list;
  };
  // The increments are those the range step recomputes from the range.
  Row const rows[] = {
      {"int", typeid(MValueNumber<int, int, 1, 0>), true, {0, 0, 1, 0, 1, 10}, true},
      {"Int32", typeid(MValueNumber<int, int, 1, 0>), true, {0, 0, 1, 0, 1, 10}, true},
      {"INT64", typeid(MValueNumber<long long, long long, 1, 0>), true, {0, 0, 1, 0, 1, 10}, true},
      {"int16", typeid(MValueNumber<short, int, 1, 0>), true, {0, 0, 1, 0, 1, 10}, true},
      {"Float", typeid(MValueNumber<float, double, 0, 0>), true, {0, 0, 1, 0, 0.00025f, 0.0025f}, false},
      {"double", typeid(MValueNumber<double, double, 0, 0>), true, {0, 0, 1, 0, 0.00025, 0.0025}, false},
      {"StepDouble", typeid(MValueStepDouble), true, {0, 0, 1, 0, 0.00025, 0.0025}, false},
      {"percents", typeid(MValuePercents), true, {0, 0, 1, 0, 0.00025, 0.0025}, false},
      {"SignalGeneratorShape", typeid(MValueSignalGeneratorShape), true, {5, 0, 15, 5, 0.00375, 0.0375}, false},
      {"frequency", typeid(MValueScaleLogT<MValueFrequencyLinear>), true, {20, 20, 20000, 0, 4.995, 49.95}, false},
      {"FREQUENCYLOG", typeid(MValueFrequencyLog), true,
       {log440, log20, log20000, log440, (log20000 - log20) * 0.00025, (log20000 - log20) * 0.0025}, false},
      {"frequencyLinear", typeid(MValueFrequencyLinear), true, {1000, 20, 20000, 1000, 4.995, 49.95}, false},
      {"volume", typeid(MValueVolume), true, {1, 0, 1, 1, 0.00025, 0.0025}, false},
      {"panorama", typeid(MValuePanorama), true, {0, -1, 1, 0, 0.0005, 0.005}, false},
      {"pitch", typeid(MValuePitch), true, {0, -12, 12, 0, 0.006, 0.06}, false},
      {"TimeMS", typeid(MValueTimeMS), true, {1, 0, 1, 1, 0.00025, 0.0025}, false},
      {"stdicon", typeid(MValueEnumT<MStdIcon>), false, {}, true},
      {"stdbitmap", typeid(MValueEnumT<MStdBitmap>), false, {}, true},
      {"stdcursor", typeid(MValueEnumT<MStdCursor>), false, {}, true},
      {"stdfont", typeid(MValueEnumT<MStdFont>), false, {}, true},
      {"StdColor", typeid(MValueEnumT<MStdColor>), false, {}, true},
      {"horizontalobjectlayout", typeid(MValueEnumT<MHorizontalObjectLayout>), false, {}, true},
      {"verticalobjectlayout", typeid(MValueEnumT<MVerticalObjectLayout>), false, {}, true},
      {"Language", typeid(MValueEnumT<MLocale::Language>), false, {}, true},
      {"country", typeid(MValueEnumT<MLocale::Country>), false, {}, true},
      {"threadpriority", typeid(MValueEnumT<MThread::Priority>), false, {}, true},
      {"controltype", typeid(MValueEnumT<MControlType>), false, {}, true},
      {"captiontype", typeid(MValueEnumT<MCaptionType>), false, {}, true},
      {"modalvalue", typeid(MValueEnumT<MModalValue>), false, {}, true},
      {"CheckBoxState", typeid(MValueEnumT<MCheckBoxState>), false, {}, true},
  };
  MControlXmlLoader loader;
  for (Row const& row : rows)
  {
    SCOPED_TRACE(row.type);
    std::unique_ptr<MValue> value = Create(loader, std::string("<value type=\"") + row.type + "\"/>");
    // Stops the test here, because the next line dereferences the pointer.
    ASSERT_NE(value, nullptr);
    MValue& v = *value;
    // typeid on a reference to a polymorphic object gives its dynamic class, so this demands
    // exactly that class, where the casts in Read would also accept a derived one.
    EXPECT_EQ(typeid(v), row.cls);
    // Without an "id" attribute the storage key is "value"; the "ink" definition further down
    // shows the attribute replacing it.
    EXPECT_EQ(Text(v.GetStorageKey()), "value");
    EXPECT_EQ(v.GetListFlag(), row.list);
    Numbers n{};
    // Checks both directions: a numeric row must be readable, and an enumeration must not pass for
    // a number.
    ASSERT_EQ(ReadNumbers(v, n), row.numeric);
    if (!row.numeric)
      continue;
    EXPECT_NEAR(n.value, row.start.value, 1e-12);
    EXPECT_NEAR(n.minimum, row.start.minimum, 1e-12);
    EXPECT_NEAR(n.maximum, row.start.maximum, 1e-12);
    EXPECT_NEAR(n.defaultValue, row.start.defaultValue, 1e-12);
    // The wider tolerance leaves room for increments held as float, where neighbouring values near
    // 0.0025 lie about 2.3e-10 apart.
    EXPECT_NEAR(n.increment, row.start.increment, 1e-9);
    EXPECT_NEAR(n.largeIncrement, row.start.largeIncrement, 1e-9);
  }
  // The enumerations start at index 0 with the fallback as their default.
  std::unique_ptr<MValue> color = Create(loader, "<value type=\"stdcolor\"/>");
  EXPECT_EQ(Text(color->GetText()), "text");
  // "Green" is found despite its capital, and the text comes back in the registered spelling.
  std::unique_ptr<MValue> chosen = Create(loader, "<value type=\"stdcolor\" value=\"Green\" id=\"ink\"/>");
  EXPECT_EQ(Text(chosen->GetText()), "green");
  EXPECT_EQ(Text(chosen->GetStorageKey()), "ink");
  // Moves away from green first; otherwise SetDefault would have nothing visible to restore.
  chosen->SetText_("red");
  chosen->SetDefault();
  EXPECT_EQ(Text(chosen->GetText()), "green") << "\"value\" without \"default\" becomes the default";
}

TEST(MControlXmlValues, StartSetUpsThatControlsRelyOn)
{
  MControlXmlLoader loader;
  std::unique_ptr<MValue> plain = Create(loader, "<value type=\"double\"/>");
  // A value made from a bare definition has to print the same text as one that is
  // default-constructed in code.
  EXPECT_EQ(Text(plain->GetText()), Text(MValueNumber<double, double, 0, 0>().GetText()));
  EXPECT_EQ(plain->GetRatio(), 0);

  // A frequency starts at 20 Hz with the default 0, so restoring the default clamps back to 20.
  std::unique_ptr<MValue> frequency = Create(loader, "<value type=\"frequency\"/>");
  // A cast to a reference throws std::bad_cast on the wrong class, so no null check is needed.
  auto& f = dynamic_cast<MValueScaleLogT<MValueFrequencyLinear>&>(*frequency);
  // Goes to the top of the range first, so that the later 20 can come from SetDefault alone and
  // not from the start state.
  f.SetRatio(1);
  EXPECT_NEAR(f.GetValue(), 20000, 1e-9);
  f.SetDefault();
  EXPECT_EQ(f.GetValue(), 20);
  // 2000 Hz is two of the three decades above 20 Hz, so the ratio is 2/3; a linear scale would
  // give about 0.099.
  EXPECT_NEAR(f.ValueToRatio(2000), std::log(100.0) / std::log(1000.0), 1e-12) << "a logarithmic knob";

  std::unique_ptr<MValue> panorama = Create(loader, "<value type=\"panorama\" min=\"-1\" max=\"1\"/>");
  // The origin is the ratio of the centre position: 0 lies halfway between -1 and 1.
  EXPECT_EQ(panorama->GetOrigin(), 0.5);

  std::unique_ptr<MValue> stepped = Create(loader, "<value type=\"stepdouble\" step=\"0.5\" min=\"0\" max=\"2\"/>");
  // 0.8 is 1.6 steps of 0.5 and goes to the nearest step, 2, hence 1.0; cutting off would give
  // 0.5. Multiples of 0.5 are exact in binary, so plain equality works.
  stepped->SetText_("0.8");
  EXPECT_EQ(dynamic_cast<MValueStepDouble&>(*stepped).GetValue(), 1.0);

  std::unique_ptr<MValue> shape = Create(loader, "<value type=\"signalgeneratorshape\"/>");
  // The cast shows that the shape is a kind of stepped double, although its exact class is its
  // own.
  EXPECT_EQ(dynamic_cast<MValueStepDouble&>(*shape).GetStep(), 0.01);

  std::unique_ptr<MValue> count = Create(loader, "<value type=\"int\" min=\"-5\" max=\"5\" value=\"3\"/>");
  EXPECT_EQ(Text(count->GetText()), "3");
  // Both ends count: 5 - (-5) + 1 = 11.
  EXPECT_EQ(count->GetAvailableValueCount(), 11);
}

TEST(MControlXmlValues, UnknownAndMissingTypes)
{
  MControlXmlLoader loader;
  EXPECT_EQ(Create(loader, "<value type=\"knobvalue\" min=\"3\"/>"), nullptr) << "nothing is reported";
  // An empty "type" is present and is handled as an unknown name, giving null; the missing
  // attribute below throws instead.
  EXPECT_EQ(Create(loader, "<value type=\"\"/>"), nullptr);
  try
  {
    // The failure after this call is reached if nothing is thrown. An exception other than
    // MException leaves the handler unused and fails the test through the framework.
    Create(loader, "<value min=\"0\" max=\"1\"/>");
    ADD_FAILURE() << "a value without a type";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(Text(e.GetMessage()), "Could not find required attribute (type).");
  }
}

// Definitions are outside input: numbers that are not finite count as absent, and doubles beyond the float range
// saturate, so no value, range or default becomes NaN or infinite.
TEST(MControlXmlValues, HostileNumbersAreIgnoredOrSaturated)
{
  MControlXmlLoader loader;
  struct Row
  {
    char const* xml;
    Numbers expected;
  };
  // Each float is exactly representable as a double, so the saturated limits can be compared with
  // plain equality.
  constexpr double floatMax = double(std::numeric_limits<float>::max());
  // In the second row -inf and NaN are dropped, so the minimum stays 0 and the value 2 also
  // becomes the default; the range of 4 gives the increments 0.001 and 0.01. In the float row
  // -1e300 saturates to -floatMax, which is kept as the default, while the value itself is clamped
  // to the minimum 0.
  Row const rows[] = {
      {"<value type=\"double\" min=\"nan\" max=\"inf\" value=\"1e999\"/>", {0, 0, 1, 0, 0.00025, 0.0025}},
      {"<value type=\"double\" min=\"-inf\" max=\"4\" default=\"NaN\" value=\"2\"/>", {2, 0, 4, 2, 0.001, 0.01}},
      {"<value type=\"int\" min=\"-1e999\" max=\"1e999\" value=\"inf\"/>", {0, 0, 1, 0, 1, 10}},
      // "value" without "default" sets the default before the range clamps the value.
      {"<value type=\"float\" max=\"1e300\" value=\"-1e300\"/>", {0, 0, floatMax, -floatMax, 0, 0}},
      {"<value type=\"frequency\" min=\"nan\" max=\"inf\"/>", {20, 20, 20000, 0, 4.995, 49.95}},
      {"<value type=\"timems\" default=\"1e999\" value=\"0.25\"/>", {0.25, 0, 1, 0.25, 0.00025, 0.0025}},
  };
  for (Row const& row : rows)
  {
    SCOPED_TRACE(row.xml);
    std::unique_ptr<MValue> value = Create(loader, row.xml);
    ASSERT_NE(value, nullptr);
    Numbers n{};
    ASSERT_TRUE(ReadNumbers(*value, n));
    // Covers the increments too, which matters for the float row, where this is their sole check.
    for (double x : {n.value, n.minimum, n.maximum, n.defaultValue, n.increment, n.largeIncrement})
      EXPECT_TRUE(std::isfinite(x)) << x;
    EXPECT_EQ(n.value, row.expected.value);
    EXPECT_EQ(n.minimum, row.expected.minimum);
    EXPECT_EQ(n.maximum, row.expected.maximum);
    EXPECT_EQ(n.defaultValue, row.expected.defaultValue);
    // An expected increment of 0 marks a row whose increments are not compared, as with the range
    // that reaches the largest float.
    if (row.expected.increment > 0)
    {
      EXPECT_NEAR(n.increment, row.expected.increment, 1e-9);
      EXPECT_NEAR(n.largeIncrement, row.expected.largeIncrement, 1e-9);
    }
    // The ratio and the text are derived from value and range, so they too have to survive the bad
    // input.
    EXPECT_TRUE(std::isfinite(value->GetRatio()));
    EXPECT_FALSE(value->GetText().IsEmpty());
  }
}

// A logarithmic knob over a range that is not positive keeps its last valid scale: every ratio it reports stays a
// number.
TEST(MControlXmlValues, ALogarithmicKnobOverABadRangeReportsNumbers)
{
  MControlXmlLoader loader;
  // Three ways to spoil the scale: a minimum of 0, which has no finite logarithm, a range that is
  // wholly negative, and positive ends in reverse order.
  for (char const* xml : {"<value type=\"frequency\" min=\"0\"/>", "<value type=\"frequency\" min=\"-5\" max=\"-1\"/>",
                          "<value type=\"frequency\" min=\"100\" max=\"10\"/>"})
  {
    SCOPED_TRACE(xml);
    std::unique_ptr<MValue> value = Create(loader, xml);
    EXPECT_TRUE(std::isfinite(value->GetRatio()));
    EXPECT_TRUE(std::isfinite(value->GetRatioVisual()));
    // The argument -3 has no real logarithm either, so the conversion must cope with a bad value
    // as well as a bad range.
    EXPECT_TRUE(std::isfinite(value->ValueToRatio(-3)));
  }
}
