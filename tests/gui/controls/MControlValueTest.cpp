// The value control: values made by definitions (owned, freed on reload and with the control) or handed in (never
// freed), the shown text, cycling through and choosing from the list of available values, the text entry with the
// value's own reading, tempo taps, and the dragging kind's members.
#include "gui/controls/MControlValue.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "kernel/events/MEvent.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "platform/clock/MPlatformClock.h"
#include "platform/windowsystem/MPlatformModal.h"
#include "support/MXmlText.h"
#include "values/MValueMIDINote.h"
#include "values/MValueUnits.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

namespace
{
  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }

  struct Changes : MEventTarget
  {
    int count = 0;
    void On(MOnNotifyParams&) { ++count; }
  };

  /// A control under a root with its change events counted.
  struct Fixture
  {
    explicit Fixture(MValue* value = nullptr, MValue* maximum = nullptr)
        : control(root, MStringT<60>("Value"), value, maximum)
    {
      control.OnChange.Add(&changes, &Changes::On);
    }
    MControl root;
    MControlValue control;
    Changes changes;
  };

  using IntValue = MValueNumber<int, int, 1, 0>;
}

TEST(MControlValue, DefinitionsMakeOwnedValuesAndReloadsFreeThem)
{
  Fixture f;
  f.control.LoadDefinition(*MTest::ParseXml("<knob><value type=\"int\" min=\"0\" max=\"3\" value=\"2\"/>"
                                  "<maxvalue type=\"timems\"/></knob>"));
  ASSERT_NE(f.control.GetValue(), nullptr);
  ASSERT_NE(f.control.GetMaximumValue(), nullptr);
  EXPECT_TRUE(f.control.OwnsValues());
  EXPECT_EQ(Text(f.control.GetText()), "2 .. 1000 ms") << "an interval shows both texts";
  EXPECT_NE(dynamic_cast<MValueTimeMS*>(f.control.GetMaximumValue()), nullptr);

  // Loading again frees the first pair (the sanitizer build watches); an unknown type leaves that value null.
  f.control.LoadDefinition(*MTest::ParseXml("<knob><value type=\"double\"/><maxvalue type=\"nothing\"/></knob>"));
  ASSERT_NE(f.control.GetValue(), nullptr);
  EXPECT_EQ(f.control.GetMaximumValue(), nullptr);

  // A "maxvalue" without a type fails after the new "value" was made: no pointer to a freed value is left, and
  // the new value is owned (freed with the control).
  EXPECT_THROW(f.control.LoadDefinition(*MTest::ParseXml("<knob><value type=\"percents\"/><maxvalue min=\"1\"/></knob>")),
               MException);
  ASSERT_NE(f.control.GetValue(), nullptr);
  EXPECT_NE(dynamic_cast<MValuePercents*>(f.control.GetValue()), nullptr);
  EXPECT_EQ(f.control.GetMaximumValue(), nullptr);
  EXPECT_TRUE(f.control.OwnsValues());

  // A definition without value elements leaves the control without values.
  f.control.LoadDefinition(*MTest::ParseXml("<knob/>"));
  EXPECT_EQ(f.control.GetValue(), nullptr);
  EXPECT_EQ(Text(f.control.GetText()), "");
}

TEST(MControlValue, HandedValuesAreNeverFreed)
{
  auto value = std::make_unique<MValuePercents>();
  {
    Fixture f(value.get());
    EXPECT_FALSE(f.control.OwnsValues());
    f.control.LoadDefinition(*MTest::ParseXml("<knob><value type=\"int\"/></knob>")); // drops the handed value only
    EXPECT_NE(f.control.GetValue(), value.get());
    f.control.SetValues(value.get()); // frees the owned one
    EXPECT_FALSE(f.control.OwnsValues());
  }
  EXPECT_EQ(Text(value->GetText()), Text(MValuePercents().GetText())) << "still alive after the control";
}

TEST(MControlValue, ActualiseInvalidatesThenRebuildsTheText)
{
  MValueMIDINoteMinOff note(MValueMIDINoteMinOff::Storage(60), -1, 127);
  Fixture f(&note);
  EXPECT_EQ(Text(f.control.GetText()), "60 (C4)");
  note.SetValue(69);
  EXPECT_EQ(Text(f.control.GetText()), "60 (C4)") << "shown until actualised";
  int invalidations = f.control.GetInvalidateCount();
  f.control.Actualise();
  EXPECT_EQ(f.control.GetInvalidateCount(), invalidations + 1);
  EXPECT_EQ(Text(f.control.GetText()), "69 (A4)");
  EXPECT_EQ(Text(f.control.GetContent().GetText()), "69 (A4)");

  MContent label = f.control.GetLabelContent();
  EXPECT_EQ(Text(label.GetText()), "");
  EXPECT_EQ(label.GetTextFlagsBits(), 24) << "the plain-text options {3, 4}";
}

TEST(MControlValue, CyclingWrapsThroughTheList)
{
  IntValue value(IntValue::Storage(3), 0, 3); // four entries, list flag set
  ASSERT_TRUE(value.GetListFlag());
  Fixture f(&value);
  EXPECT_TRUE(f.control.CycleValue(1));
  EXPECT_EQ(value.GetValue(), 0);
  EXPECT_EQ(Text(f.control.GetText()), "0");
  EXPECT_TRUE(f.control.CycleValue(-1));
  EXPECT_EQ(value.GetValue(), 3);
  EXPECT_EQ(f.changes.count, 2);
  EXPECT_TRUE(f.control.CycleValue(-6));
  EXPECT_EQ(value.GetValue(), 1);
  // The extreme steps: 64-bit arithmetic and a non-negative remainder.
  f.control.CycleValue(INT_MAX); // 1 + 2147483647 = 2147483648 ≡ 0 (mod 4)
  EXPECT_EQ(value.GetValue(), 0);
  f.control.CycleValue(INT_MIN); // −2147483648 ≡ 0 (mod 4)
  EXPECT_EQ(value.GetValue(), 0);
  EXPECT_FALSE(f.control.CycleValue(4)) << "a full turn changes nothing";

  // No cycling without the list flag, with a second value, or over an empty list.
  IntValue wide(IntValue::Storage(0), 0, 1000);
  ASSERT_FALSE(wide.GetListFlag());
  Fixture unlisted(&wide);
  EXPECT_FALSE(unlisted.control.CycleValue(1));
  IntValue maximum(IntValue::Storage(0), 0, 3);
  Fixture pair(&value, &maximum);
  EXPECT_FALSE(pair.control.CycleValue(1));
  MValueNumber<double, double, 0, 0> continuous;
  continuous.SetListFlag(true); // a list flag over no entries
  Fixture empty(&continuous);
  EXPECT_FALSE(empty.control.CycleValue(1));
  EXPECT_EQ(unlisted.changes.count + pair.changes.count + empty.changes.count, 0);
}

TEST(MControlValue, TheValueSetMenuChoosesAnEntry)
{
  IntValue value(IntValue::Storage(0), -1, 2);
  Fixture f(&value);
  std::vector<std::string> titles;
  long long answer = 2;
  MPlatform::MenuHandler previous =
      MPlatform::SetMenuHandler([&](std::string_view, std::vector<MPlatform::MenuEntry> const& entries) {
        titles.clear();
        for (MPlatform::MenuEntry const& e : entries)
          titles.push_back(e.Title);
        return answer;
      });
  EXPECT_TRUE(f.control.OpenValueEditor()) << "a listed value opens its menu";
  EXPECT_EQ(titles, (std::vector<std::string>{"-1", "0", "1", "2"}));
  EXPECT_EQ(value.GetValue(), 1) << "entry 2";
  EXPECT_EQ(f.changes.count, 1);
  answer = -1;
  EXPECT_FALSE(f.control.ShowValueSetMenu());
  EXPECT_EQ(value.GetValue(), 1);
  MPlatform::SetMenuHandler(previous);
}

TEST(MControlValue, TextEntryReadsTheConfirmedText)
{
  struct Entry final : MValueTextEntry
  {
    bool EnterText(MControl&, MValue& value, MStringT<60>& text, Request const&) override
    {
      seen = Text(text);
      opened = &value;
      text = typed;
      return confirm;
    }
    std::string seen;
    MValue* opened = nullptr;
    MStringT<60> typed;
    bool confirm = true;
  } entry;
  MValueTextEntry* installed = MValueTextEntry::Install(&entry);
  ASSERT_NE(installed, nullptr) << "the dialogs install their entry at load";

  MValueTimeMS time;
  Fixture f(&time);
  entry.typed = "250";
  EXPECT_TRUE(f.control.OpenValueEditor()) << "a continuous value opens the text entry";
  EXPECT_EQ(entry.seen, Text(MValueTimeMS().GetText()));
  EXPECT_EQ(entry.opened, &time);
  EXPECT_DOUBLE_EQ(time.GetValue(), 0.25);
  EXPECT_EQ(f.changes.count, 1);
  entry.typed = "500";
  entry.confirm = false;
  EXPECT_FALSE(f.control.EnterValueByText());
  EXPECT_DOUBLE_EQ(time.GetValue(), 0.25);
  MValueTextEntry::Install(installed);

  // The installed entry opens "ValueByText" with the value's text; confirming it unchanged keeps an off note off.
  MValueMIDINoteMinOff note(MValueMIDINoteMinOff::Storage(-1), -1, 127);
  Fixture off(&note);
  std::string kind, title, shown;
  MPlatform::DialogHandler previous = MPlatform::SetDialogHandler([&](MPlatform::DialogRequest const& request) {
    kind = request.Kind;
    title = request.Title;
    shown = request.Text;
    return 1;
  });
  EXPECT_FALSE(off.control.EnterValueByText());
  EXPECT_EQ(kind, "ValueByText");
  EXPECT_EQ(title, "Enter new value");
  EXPECT_EQ(shown, "Off");
  EXPECT_EQ(note.GetValue(), -1);
  MPlatform::SetDialogHandler(previous);
}

TEST(MControlValue, ATempoTapSetsTheTimeBetweenItsPressAndItsRelease)
{
  MPlatform::MTestClock clock(1000.0);
  MValueTimeMS time;
  MValueFrequencyLinear rate;
  // Kept in order: the pair is no interval, so the control does not exchange their ratios.
  Fixture f;
  f.control.SetOption(MControlValue::Option::KeepOrder, true);
  f.control.SetValues(&time, &rate);
  EXPECT_FALSE(f.control.ProcessTempoTap(true, false));
  clock.AdvanceMilliseconds(500);
  EXPECT_TRUE(f.control.ProcessTempoTap(false, false));
  EXPECT_NEAR(time.GetValue(), 0.5, 1e-9) << "SetTime(0.5)";
  EXPECT_EQ(f.changes.count, 1);
  clock.AdvanceMilliseconds(250);
  EXPECT_FALSE(f.control.ProcessTempoTap(false, false)) << "a second release after one tap does nothing";
  EXPECT_EQ(f.changes.count, 1);

  // The press of one control and the release of another: the last press wins; the maximum value takes it.
  Fixture other;
  other.control.SetOption(MControlValue::Option::KeepOrder, true);
  other.control.SetValues(&time, &rate);
  f.control.ProcessTempoTap(true, true);
  clock.AdvanceMilliseconds(100);
  other.control.ProcessTempoTap(true, true);
  clock.AdvanceMilliseconds(250);
  EXPECT_TRUE(f.control.ProcessTempoTap(false, true)) << "the second value: a period of 0.25 s is 4 Hz";
  EXPECT_NEAR(rate.GetValue(), 20.0, 1e-9) << "limited to its range";
  EXPECT_NEAR(time.GetValue(), 0.5, 1e-9);

  MValueFrequencyLinear free(MValueFrequencyLinear::Storage(100.0), 0.1, 1000.0);
  Fixture single(&free);
  single.control.ProcessTempoTap(true, true);
  clock.AdvanceMilliseconds(250);
  EXPECT_TRUE(single.control.ProcessTempoTap(false, true)) << "without a second value the first takes the tap";
  EXPECT_NEAR(free.GetValue(), 4.0, 1e-9);

  // A clock set back between press and release applies nothing.
  single.control.ProcessTempoTap(true, false);
  MPlatform::MTestClock earlier(999.0);
  int const changes = single.changes.count;
  EXPECT_FALSE(single.control.ProcessTempoTap(false, false));
  EXPECT_NEAR(free.GetValue(), 4.0, 1e-9);
  EXPECT_EQ(single.changes.count, changes);
  EXPECT_EQ(MControlValue::TempoTapLast, 0) << "the tap is forgotten";
}

TEST(MControlValue, AControlWithoutAValueShowsAndDoesNothing)
{
  MPlatform::MTestClock clock(50.0);
  Fixture f;
  EXPECT_EQ(Text(f.control.GetText()), "");
  EXPECT_FALSE(f.control.OpenValueEditor());
  EXPECT_FALSE(f.control.CycleValue(1));
  EXPECT_FALSE(f.control.ShowValueSetMenu());
  EXPECT_FALSE(f.control.EnterValueByText());
  f.control.ProcessTempoTap(true, false);
  clock.AdvanceMilliseconds(100);
  EXPECT_FALSE(f.control.ProcessTempoTap(false, false));
  f.control.Actualise();
  EXPECT_EQ(Text(f.control.GetText()), "");
  EXPECT_EQ(f.changes.count, 0);
}

TEST(MControlValueVerticalDragging, HelpNoTextAreaAndTheDraggingBit)
{
  MControl root;
  MControlValueVerticalDragging knob(root, MStringT<60>("Knob"));
  EXPECT_TRUE(knob.HasHelpInfo());
  EXPECT_FALSE(knob.IsTextArea(MVector2DT<int>(0, 0)));
  EXPECT_FALSE(knob.IsTextArea(MVector2DT<int>(-5, 1000)));
  knob.StartDragging();
  EXPECT_EQ(knob.GetDragState() & 1, 1);
  knob.FinishDragging();
  EXPECT_EQ(knob.GetDragState(), 0);
}
