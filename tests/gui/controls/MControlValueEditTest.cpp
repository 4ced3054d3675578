// The value control's editing: intervals, ratios and steps, the default and its menu, saved state, the text-entry
// dialogs' names and captions, the capitals flag while painting, value bars through the software drawer, and the
// unit colour blend against Python.

#include "gui/support/MGuiTestBed.h"
#include "gui/support/MRecordingDrawer.h"

#include "data/xml/MXmlItem.h"
#include "gui/MLayout.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MControlValue.h"
#include "gui/controls/MStatic.h"
#include "gui/controls/MWindows.h"
#include "gui/controls/MEdit.h"
#include "gui/dialogs/MEditTextDialog.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "platform/windowsystem/MPlatformModal.h"
#include "support/MPythonOracle.h"
#include "values/MValueNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  // Encodes the whole string as UTF-8, so texts outside ASCII can be compared and printed as well.
  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }

  using Number = MValueNumber<double, double, 0, 0>;

  // Counts OnChange calls. The tests compare the running total, which shows both a missing
  // notification and one too many.
  struct Changes : MEventTarget
  {
    int count = 0;
    void On(MOnNotifyParams&) { ++count; }
  };

  // A value control under a bare root control, with a counter on its OnChange. No window or style
  // is set up, which is enough for tests of values and events.
  struct Fixture
  {
    // The control gets plain pointers. The tests declare their values before the fixture, so the
    // fixture is destroyed first and does not outlast them.
    explicit Fixture(MValue* value = nullptr, MValue* maximum = nullptr)
        : control(root, MStringT<60>("Value"), value, maximum)
    {
      control.OnChange.Add(&changes, &Changes::On);
    }
    MControl root;
    MControlValue control;
    Changes changes;
  };

  /// Answers menus with scripted ids and records their entries.
  struct MenuScript
  {
    explicit MenuScript(std::vector<long long> answers) : ids(std::move(answers))
    {
      // The handler is shared by the whole process and captures this object, so the script must
      // stay in place while it is installed. The handler it replaces is kept for the destructor to
      // put back.
      previous = MPlatform::SetMenuHandler([this](std::string_view, std::vector<MPlatform::MenuEntry> const& e) {
        // Overwritten on each menu, so a test sees the entries of the last one shown; the number
        // of menus is counted apart.
        entries = e;
        ++shown;
        if (next < ids.size())
          return ids[next++];
        // Once the script has run out, the answer is −1, the same id the tests use for a menu
        // closed without a choice.
        return -1LL;
      });
    }
    ~MenuScript() { MPlatform::SetMenuHandler(std::move(previous)); }
    std::vector<long long> ids;
    std::size_t next = 0;
    int shown = 0;
    std::vector<MPlatform::MenuEntry> entries;
    MPlatform::MenuHandler previous;
  };

  // Sets the switch for one block and restores the earlier value at its end, even when a failed
  // ASSERT leaves the test early. The switch is static, so a leftover value would reach later
  // tests.
  struct RightClickDefaultScope
  {
    explicit RightClickDefaultScope(char on) : old(MWindows::RightClickDefault.load())
    {
      MWindows::RightClickDefault.store(on);
    }
    ~RightClickDefaultScope() { MWindows::RightClickDefault.store(old); }
    char old;
  };
}

TEST(MControlValueEdit, AnIntervalOutOfOrderIsExchangedOnceWithOneChange)
{
  Number low(Number::Storage(7), 0, 10), high(Number::Storage(3), 0, 10);
  // The constructor receives 7 as the lower and 3 as the upper value and exchanges what they hold:
  // the ratios 0.7 and 0.3 become 0.3 and 0.7. The value objects themselves keep their roles.
  Fixture f(&low, &high);
  EXPECT_DOUBLE_EQ(low.GetRatio(), 0.3);
  EXPECT_DOUBLE_EQ(high.GetRatio(), 0.7);
  EXPECT_EQ(f.changes.count, 0) << "the constructor's exchange ran before the handler was added";
  low.SetValue(7);
  high.SetValue(3);
  // Setting the values directly does not put them in order; this call does. It notifies once for
  // the exchange, although two values change.
  f.control.ActualiseContent();
  EXPECT_EQ(f.changes.count, 1);
  EXPECT_DOUBLE_EQ(low.GetRatio(), 0.3);
  f.control.ActualiseContent();
  EXPECT_EQ(f.changes.count, 1) << "once: in order now";
  EXPECT_EQ(Text(f.control.GetText()), Text(low.GetText()) + " .. " + Text(high.GetText()));
  EXPECT_EQ(f.control.GetContent().GetTextFlagsBits(), 25);

  // With this option the same input of 7 and 3 is left alone, so no change is reported and the
  // count stays at 1.
  f.control.SetOption(MControlValue::Option::KeepOrder, true);
  low.SetValue(7);
  high.SetValue(3);
  f.control.ActualiseContent();
  EXPECT_EQ(f.changes.count, 1);
  EXPECT_DOUBLE_EQ(low.GetRatio(), 0.7) << "kept as they are";
}

TEST(MControlValueEdit, RatiosAreClampedAndStepsOfZeroDoNothing)
{
  Number v(Number::Storage(5), 0, 10);
  Fixture f(&v);
  // The order of the rows matters. The last one feeds in a value that is not a number and expects
  // the ratio to stay, which is 0.25 because the row before it set that.
  struct Case
  {
    double In, Out;
  } const cases[] = {{1.7, 1}, {-2, 0}, {std::numeric_limits<double>::infinity(), 1}, {0.25, 0.25},
                     {std::numeric_limits<double>::quiet_NaN(), 0.25}}; // not a number: the current ratio
  int expected = 0;
  for (Case const& k : cases)
  {
    f.control.SetRatio(k.In, 0);
    EXPECT_DOUBLE_EQ(v.GetRatio(), k.Out) << k.In;
    EXPECT_EQ(f.changes.count, ++expected) << "OnChange every time";
  }
  f.control.SetRatio(0.25, 0);
  EXPECT_EQ(f.changes.count, ++expected) << "also when the value was already there";
  f.control.Increase(0, 0);
  EXPECT_EQ(f.changes.count, expected) << "no steps: nothing";
  // The second argument picks the value to change: 0 is the value itself and 1 the maximum. The
  // fixture passes no maximum, so the call ends before OnChange, as SetRatio with 1 does below.
  f.control.Increase(3, 1);
  EXPECT_EQ(f.changes.count, expected) << "no maximum value: nothing";
  f.control.SetRatio(0.5, 1);
  EXPECT_EQ(f.changes.count, expected);
  f.control.Increase(1, 0);
  EXPECT_EQ(f.changes.count, ++expected);
  // The ratio of 0.25 in a range of 0 to 10 stood for 2.5. The test asks for an increase and
  // leaves the size of one step open.
  EXPECT_GT(v.GetValue(), 2.5);
}

TEST(MControlValueEdit, DefaultResetsOrShowsItsMenuAsTheSwitchAndCtrlDecide)
{
  Number v(Number::Storage(5), 0, 10);
  v.SetDefaultValue(2);
  Fixture f(&v);
  MSystemEventParams plain, ctrl, ctrlShift;
  ctrl.Flags = MSystemEventParams::CommandKey;
  ctrlShift.Flags = MSystemEventParams::CommandKey | MSystemEventParams::ShiftKey;
  {
    RightClickDefaultScope off(0);
    MenuScript menus({-1, -1});
    // Default answers true for a menu that was shown, even though the scripted −1 chose nothing
    // and the value stays at 5.
    EXPECT_TRUE(f.control.Default(&plain)) << "the menu was shown";
    EXPECT_EQ(menus.shown, 1);
    EXPECT_EQ(v.GetValue(), 5);
    EXPECT_TRUE(f.control.Default(&ctrlShift));
    EXPECT_EQ(menus.shown, 2) << "Ctrl with Shift is not Ctrl alone";
    // While the switch is off, Ctrl alone turns the behaviour round and resets at once; the menu
    // count stays at 2.
    EXPECT_TRUE(f.control.Default(&ctrl));
    EXPECT_EQ(menus.shown, 2);
    EXPECT_EQ(v.GetValue(), 2) << "Ctrl alone resets";
  }
  {
    // The opposite setting: a plain click resets without a menu, and Ctrl alone brings the menu
    // up.
    RightClickDefaultScope on(1);
    MenuScript menus({});
    // The value goes back to 5 before each attempt, since a control already at its default could
    // not show that a reset took place.
    v.SetValue(5);
    EXPECT_TRUE(f.control.Default(&plain));
    EXPECT_EQ(menus.shown, 0);
    EXPECT_EQ(v.GetValue(), 2);
    v.SetValue(5);
    f.control.Default(&ctrl);
    EXPECT_EQ(menus.shown, 1);
  }
  v.SetValue(5);
  int const before = f.changes.count;
  // Without event parameters there is no Ctrl key to look at, and the value is reset directly. The
  // result now tells whether the value changed: true going from 5 to 2, false when repeated at 2.
  EXPECT_TRUE(f.control.Default(nullptr));
  EXPECT_EQ(v.GetValue(), 2);
  EXPECT_FALSE(f.control.Default(nullptr)) << "already at the default";
  EXPECT_EQ(f.changes.count, before + 2) << "OnChange in both cases";
}

TEST(MControlValueEdit, TheDefaultMenuHasHelpOnlyWithAHelpText)
{
  Number v(Number::Storage(5), 0, 10);
  v.SetDefaultValue(1);
  Fixture f(&v);
  {
    // The scripted answer 1 is the id of the reset entry, so DefaultMenu goes on to reset the
    // value from 5 to 1.
    MenuScript menus({1});
    EXPECT_TRUE(f.control.DefaultMenu());
    ASSERT_EQ(menus.entries.size(), 1u);
    EXPECT_EQ(menus.entries[0].Title, "Default value");
    EXPECT_EQ(menus.entries[0].Description, "Resets the parameter to its default value.");
    EXPECT_EQ(menus.entries[0].Icon, int(MStdIcon::Reset));
    EXPECT_EQ(menus.entries[0].Id, 1);
    EXPECT_EQ(v.GetValue(), 1);
  }
  // The help text is what adds the second entry. The menu above was opened without one and had a
  // single entry.
  f.control.SetHelpMessage(MStringT<60>("Cutoff of the filter"));
  v.SetValue(5);
  {
    // Two menus follow. The answer 2 picks Help, which counts as handled but leaves the value at
    // 5; −1 picks nothing and makes DefaultMenu return false.
    MenuScript menus({2, -1});
    EXPECT_TRUE(f.control.DefaultMenu()) << "help chosen";
    ASSERT_EQ(menus.entries.size(), 2u);
    EXPECT_EQ(menus.entries[1].Title, "Help");
    EXPECT_EQ(menus.entries[1].Description, "Displays information about the parameter.");
    EXPECT_EQ(menus.entries[1].Icon, int(MStdIcon::Help));
    EXPECT_EQ(v.GetValue(), 5);
    EXPECT_FALSE(f.control.DefaultMenu()) << "nothing chosen";
    EXPECT_EQ(v.GetValue(), 5);
  }
}

TEST(MControlValueEdit, SavedStateSelectsOrStoresTheValues)
{
  Number v(Number::Storage(5), 0, 10);
  v.SetDefaultValue(1);
  Fixture f(&v);
  MXmlItem saved(MString("state"));
  EXPECT_TRUE(f.control.SaveState(saved));
  // An ASSERT, because the loop below reads this sub-item through the returned pointer.
  ASSERT_NE(saved.GetExistingSubItem(MStringT<60>("Value")), nullptr);
  v.SetValue(9);
  f.control.LoadState(saved);
  EXPECT_EQ(v.GetValue(), 5);

  // The value's attributes held directly in the item still restore.
  MXmlItem direct(MString("state"));
  // Copies the attributes one level up, from the "Value" sub-item into the item itself, to build
  // the second layout that LoadState accepts.
  for (MAttribute const* a = saved.GetExistingSubItem(MStringT<60>("Value"))->GetAttributes().GetFirst(); a;
       a = a->GetNext())
    direct.SetAttribute(a->GetName(), a->GetValue());
  // Moved away from 5 again, so a LoadState that did nothing would be noticed.
  v.SetValue(9);
  f.control.LoadState(direct);
  EXPECT_EQ(v.GetValue(), 5);

  // "selected" chooses an available value and ignores "Value"; an index outside the entries is ignored.
  MValueNumber<int, int, 1, 0> list(MValueNumber<int, int, 1, 0>::Storage(0), 0, 5);
  // The list runs from 0 to 5 and so has six entries, with valid indices 0 to 5.
  Fixture g(&list);
  MXmlItem selected(MString("state"));
  selected.SetAttribute(MStringAndHashT<24>("selected"), MVariant(3));
  // GetSubItem is used on an item that has no "Value" yet, so it has to create one. The 1 stored
  // there competes with the selected 3 and must lose.
  selected.GetSubItem(MStringT<60>("Value"))->SetAttribute(MStringAndHashT<24>("value"), MVariant(1));
  g.control.LoadState(selected);
  EXPECT_EQ(list.GetValue(), 3);
  // One index below the first entry, the first one past the last, and a very large one. The value
  // stays at 3, not at the nearest valid entry.
  for (int bad : {-1, 6, 1 << 30})
  {
    selected.SetAttribute(MStringAndHashT<24>("selected"), MVariant(bad));
    g.control.LoadState(selected);
    EXPECT_EQ(list.GetValue(), 3) << bad;
  }
}

TEST(MControlValueEdit, TheTextDialogsAreNamedAndCaptionedAfterTheValue)
{
  MGuiTestBed bed;
  auto window = bed.NewWindow({200, 100});
  Number v(Number::Storage(5), 0, 10), top(Number::Storage(8), 0, 10);
  auto& control = *new MControlValue(*window, MStringT<60>("Cutoff"), &v, nullptr);
  auto& label = *new MLabel(*window, MStringT<60>("CutoffLabel"), MContent(MStringT<60>("Cutoff"), {3, 4}), 0);
  // The text of the linked label supplies the part after the colon in the dialog titles checked
  // below.
  control.SetLabel(&label);
  bed.Open(*window);
  std::vector<std::string> seen;
  // The handler stands in for the dialog and notes what it was asked to show, so nothing waits for
  // a user. It refers to a local list and has to be removed before the test ends.
  MPlatform::DialogHandler previous = MPlatform::SetDialogHandler([&](MPlatform::DialogRequest const& r) {
    seen.push_back(std::string(r.Kind) + "|" + std::string(r.Title) + "|" + std::string(r.Text));
    return 0;
  });
  EXPECT_FALSE(control.ShowEditText(1)) << "no maximum value: nothing opens";
  EXPECT_TRUE(seen.empty());
  control.ShowEditText(0);
  // Adding a maximum is what lets the second ShowEditText open. The same call with 1 returned
  // false before.
  control.SetValues(&v, &top);
  control.ShowEditText(1);
  // Restored before the ASSERT, which could leave the test early with the handler still pointing
  // at locals.
  MPlatform::SetDialogHandler(previous);
  ASSERT_EQ(seen.size(), 2u);
  // The two values use different dialog kinds and captions: "ValueByText" for the value and
  // "EditDialog" for the maximum. Both start with the current text of the value they edit.
  EXPECT_EQ(seen[0], "ValueByText|Enter new value : Cutoff|" + Text(v.GetText()));
  EXPECT_EQ(seen[1], "EditDialog|Enter new maximum value : Cutoff|" + Text(top.GetText()));
}

TEST(MControlValueEdit, ValueTextsKeepTheirCaseWhileTheFlagIsRestoredAlsoWhenPaintingThrows)
{
  Number v(Number::Storage(5), 0, 10);
  Fixture f(&v);
  f.control.SetSize({40, 10});
  f.control.ExecuteLayout();
  // Looks into the middle of a paint. Painting asks the drawer for its clip rectangle, and that
  // query is used to read the control's flag at that moment and, on request, to fail.
  struct Probe : MRecordingDrawer
  {
    MControl* control = nullptr;
    // Starts as true, so the check for false also fails if the paint did not reach GetClipRect at
    // all.
    bool sawCapitals = true;
    bool fail = false;
    int GetMetrics(MStyleMetrics::Enum) override { return 0; }
    MRectT<int> GetClipRect() const override
    {
      // GetClipRect is const in the base class, so storing the observation needs the cast. The
      // probe object itself is not const, which makes the write valid.
      const_cast<Probe*>(this)->sawCapitals = control->GetFlag(MControlContent::CapitalsFlag);
      if (fail)
        throw MException(MStringT<60>(), MStringT<60>("paint failed"), 0);
      return MRectT<int>(0, 0, 100, 100);
    }
  } d;
  d.control = &f.control;
  f.control.SetFlag(MControlContent::CapitalsFlag, true);
  f.control.Paint(d);
  EXPECT_FALSE(d.sawCapitals) << "the content paints without capitals";
  EXPECT_TRUE(f.control.GetFlag(MControlContent::CapitalsFlag)) << "restored";
  d.fail = true;
  // The exception has to pass through Paint to the caller, and the flag must be back by then. A
  // restore placed as a plain statement after the painting would be skipped here.
  EXPECT_THROW(f.control.Paint(d), MException);
  EXPECT_TRUE(f.control.GetFlag(MControlContent::CapitalsFlag)) << "restored when painting throws";
}

TEST(MControlValueEdit, ValueBarsGrowFromTheOriginInBothOrientations)
{
  MGuiTestBed bed;
  auto window = bed.NewWindow({120, 80});
  Number uni(Number::Storage(25), 0, 100), bi(Number::Storage(75), 0, 100), centre(Number::Storage(50), 0, 100);
  bi.SetOriginRatio(0.5);
  centre.SetOriginRatio(0.5);
  // The sides along the bar are 41 pixels long, so a ratio runs over 40 steps and lands on whole
  // pixels: 0.75 × 40 = 30. A vertical bar counts from the bottom: 40 − 0.25 × 40 = 30.
  struct Row
  {
    Number* value;
    bool horizontal;
    MRectT<int> place;
  } const rows[] = {
      {&uni, true, MRectT<int>(0, 0, 40, 9)},      // 0 → 0.25: x 0 … 10
      {&bi, true, MRectT<int>(0, 20, 40, 29)},     // 0.5 → 0.75: x 20 … 30
      {&uni, false, MRectT<int>(60, 0, 69, 40)},   // from the bottom: y 40 … 30
      {&bi, false, MRectT<int>(80, 0, 89, 40)},    // 0.5 → 0.75: y 20 … 10
      {&centre, true, MRectT<int>(0, 40, 40, 49)}, // at the origin: one column
  };
  std::vector<MControlValue*> controls;
  for (Row const& r : rows)
  {
    auto* c = new MControlValue(*window, MStringT<60>("V"), r.value, nullptr);
    c->ControlType = MControlType::Nobackground;
    // The bar is drawn with this alpha. At 255 it covers the background completely, so its pixels
    // can be compared with plain black.
    c->ButtonAlpha = 255;
    c->SetOption(MControlValue::Option::HorizontalBar, r.horizontal);
    c->SetPosition({r.place.left, r.place.top});
    c->SetSize({r.place.right - r.place.left + 1, r.place.bottom - r.place.top + 1});
    controls.push_back(c);
  }
  // This control gets no ButtonAlpha. It shows the same value as the first row, so an empty bar
  // here is down to the alpha and not to the value.
  auto* none = new MControlValue(*window, MStringT<60>("N"), &uni, nullptr);
  none->ControlType = MControlType::Nobackground;
  none->SetPosition({0, 60});
  none->SetSize({41, 10});
  bed.Open(*window);
  window->Invalidate();
  bed.Paint(*window);
  std::uint32_t const green = MTestStyle::ColorOf(MControlType::Window).GetWord();
  std::uint32_t const bar = MColor(0, 0, 0, 255).GetWord();
  // These rectangles are relative to the control, while the pixel check below uses window
  // coordinates. The third bar, (0, 30, 9, 40), sits in a control at (60, 0) and appears there as
  // (60, 30, 69, 40).
  EXPECT_EQ(controls[0]->GetValueBarRect(controls[0]->GetClientRect()), (MRectT<int>(0, 0, 10, 9)));
  EXPECT_EQ(controls[1]->GetValueBarRect(controls[1]->GetClientRect()), (MRectT<int>(20, 0, 30, 9)));
  EXPECT_EQ(controls[2]->GetValueBarRect(controls[2]->GetClientRect()), (MRectT<int>(0, 30, 9, 40)));
  EXPECT_EQ(controls[3]->GetValueBarRect(controls[3]->GetClientRect()), (MRectT<int>(0, 10, 9, 20)));
  // Value and origin are both 0.5, so the bar starts and ends at 0.5 × 40 = 20. It stays one
  // column wide instead of vanishing.
  EXPECT_EQ(controls[4]->GetValueBarRect(controls[4]->GetClientRect()), (MRectT<int>(20, 0, 20, 9)));
  EXPECT_TRUE(none->GetValueBarRect(none->GetClientRect()).IsEmpty()) << "button alpha 0: no bar";
  // The first entry covers the whole window with the background colour and later entries override
  // it. Pixels outside the bars are thus checked too, including the area of the control without a
  // bar.
  int const wrong = bed.CountWrongPixels(
      *window, 120, 80,
      {{MRectT<int>(0, 0, 119, 79), green},
       {MRectT<int>(0, 0, 10, 9), bar},
       {MRectT<int>(20, 20, 30, 29), bar},
       {MRectT<int>(60, 30, 69, 40), bar},
       {MRectT<int>(80, 10, 89, 20), bar},
       {MRectT<int>(20, 40, 20, 49), bar}});
  EXPECT_EQ(wrong, 0);
}

TEST(MControlValueEdit, TheUnitColourBlendAgreesWithPython)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  // Alpha levels at both ends and around the middle. With three base colours, three unit colours
  // and five multipliers they give 3 × 3 × 6 × 5 = 270 rows.
  std::vector<int> const levels = {0, 1, 127, 128, 254, 255};
  std::ostringstream in;
  std::vector<std::vector<int>> rows;
  for (int b : {0, 90, 255})
    for (int t : {0, 200, 255})
      for (int ta : levels)
        for (int m : {0, 1, 128, 255, 256 + 64})
        {
          // The other channels are derived so that they differ from one another and a mix-up would
          // show: b = 90 gives the base (90, 165, 45), and t = 200 gives (200, 66, 55). The last
          // multiplier, 320, lies beyond a byte.
          rows.push_back({b, 255 - b, b / 2, t, t / 3, 255 - t, ta, m});
          in << "unitblend";
          for (int x : rows.back())
            in << ' ' << x;
          in << '\n';
        }
  MPythonOracle oracle("tests/gui/controls/content_controls_oracle.py");
  oracle.Input(in.str());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream out(oracle.Output());
  // Walks the rows in the order they were sent and takes one answer line per row.
  for (auto const& r : rows)
  {
    auto u8 = [](int x) { return static_cast<unsigned char>(x); };
    // The base alpha of 77 is not part of the request. It is set here to show that the blend
    // changes the three colour channels alone.
    MColor const c = MControlValue::BlendUnitColor(MColor(u8(r[0]), u8(r[1]), u8(r[2]), 77),
                                                   MColor(u8(r[3]), u8(r[4]), u8(r[5]), u8(r[6])), r[7]);
    std::string expected;
    std::getline(out, expected);
    std::ostringstream ours;
    ours << int(c.R) << ' ' << int(c.G) << ' ' << int(c.B);
    EXPECT_EQ(ours.str(), expected);
    EXPECT_EQ(c.A, 77) << "the base alpha stays";
  }
}

TEST(MControlValueEdit, TheTextDialogForcesTheArrowAndTheWindowsCursorComesBackAfterwards)
{
  MGuiTestBed bed;
  auto window = bed.NewWindow({200, 100});
  Number v(Number::Storage(5), 0, 10);
  auto& control = *new MControlValue(*window, MStringT<60>("Gain"), &v, nullptr);
  control.SetPosition({10, 10});
  control.SetSize({60, 20});
  auto& button = *new MButton(*window, MStringT<60>("Go"), MContent(MStringT<60>("Go"), {3, 4}));
  button.SetPosition({100, 10});
  button.SetSize({60, 20});
  bed.Open(*window);
  window->SetFlag(MControl::Flag::WindowActive, true);
  // The point lies inside the button, which covers 100 to 159 by 10 to 29. The link cursor is
  // needed as a starting point, so that both the change to the arrow and the return can be seen.
  bed.Move(*window, {120, 20});
  ASSERT_EQ(bed.Cursor(*window), MStdCursor::Link) << "the button's pointing hand";
  // A starting value the handler is expected to overwrite. If no dialog opened, it would remain
  // and the arrow check would fail.
  int during = -2;
  MPlatform::DialogHandler previous = MPlatform::SetDialogHandler([&](MPlatform::DialogRequest const&) {
    // The cursor is read inside the handler, the one moment at which the dialog counts as open.
    during = bed.Cursor(*window);
    return 0;
  });
  control.ShowEditText(0);
  MPlatform::SetDialogHandler(previous);
  EXPECT_EQ(during, MStdCursor::Arrow) << "the arrow while the dialog is open";
  EXPECT_EQ(bed.Cursor(*window), MStdCursor::Link) << "the controls' cursor again";
  {
    // The arrow lasts as long as this object lives, and the end of the block brings the link
    // cursor back. The object is given the button, yet the cursor of the whole window changes.
    MNormalCursor arrow(button);
    EXPECT_EQ(bed.Cursor(*window), MStdCursor::Arrow);
  }
  EXPECT_EQ(bed.Cursor(*window), MStdCursor::Link);
}

TEST(MControlValueEdit, ALabelMadeForTheControlNamesItsValue)
{
  MControl root;
  MControl parent(root, MStringT<60>("P"));
  Number v(Number::Storage(5), 0, 10);
  auto& control = *new MControlValue(parent, MStringT<60>("Gain"), &v, nullptr);
  // The control's own id, "Gain", is not used as a substitute when no label is linked.
  EXPECT_EQ(Text(control.GetValueName(0)), "") << "without a label: the label content's empty text";
  // One call does several things, checked below: it makes the label, names it after the control's
  // id ("Gain" becomes "GainLabel"), links the two and places both in a new grid of their parent.
  MLabel* label = MCreateLabelForControl(MContent(MStringT<60>("Output gain"), {3, 4}), control);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(Text(label->GetID()), "GainLabel");
  EXPECT_EQ(label->LayoutRatio, (MVector2DT<int>(0, 0)));
  EXPECT_EQ(control.LayoutRatio.x, 100);
  EXPECT_EQ(control.GetLabel(), label);
  ASSERT_EQ(parent.GetLayouts().size(), 1u) << "a new two-column grid";
  EXPECT_NE(dynamic_cast<MLayoutGrid*>(parent.GetLayouts()[0].get()), nullptr);
  EXPECT_EQ(label->GetParentLayout(), parent.GetLayouts()[0].get());
  EXPECT_EQ(control.GetParentLayout(), parent.GetLayouts()[0].get());
  EXPECT_EQ(Text(control.GetValueName(0)), "Output gain");
}

TEST(MControlValueEdit, TheEditDialogOpensWithoutBlockingAndDeliversTheConfirmedText)
{
  MGuiTestBed bed;
  auto window = bed.MakeWindow({300, 200});
  struct Receiver : MEventTarget
  {
    void On(MOnStringParams& p) { texts.push_back(Text(p.Text)); }
    std::vector<std::string> texts;
  } receiver;
  // The call returns the open dialog, and the test takes ownership of it. It is declared after the
  // window and the receiver, so it is destroyed before both.
  std::unique_ptr<MEditTextDialog> dialog(MShowEditText(*window, MStringT<60>("Enter new maximum value"),
                                                        MStringT<60>("12 ms"), &receiver, &Receiver::On, 1,
                                                        MCharFilter::All));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Text(dialog->GetID()), "EditDialog");
  EXPECT_TRUE(dialog->IsTopLevel()) << "a window of its own";
  EXPECT_EQ(dialog->GetOwnerWindow(), window.get());
  EXPECT_EQ(dialog->ModalResult, 0) << "shown, not ended: the call did not block";
  EXPECT_TRUE(dialog->IsWindowVisible());
  EXPECT_EQ(Text(dialog->GetText()), "12 ms");
  ASSERT_NE(dialog->GetCancelButton(), nullptr);
  EXPECT_EQ(dialog->GetCancelButton()->ModalValue, MModalValue::Cancel);
  EXPECT_TRUE(dialog->GetOkButton()->IsDefault());
  // Typing replaces the initial text and does not add to it: "12 ms" becomes "15 ms".
  dialog->GetEditor().Type(MStringT<60>("15 ms"));
  dialog->GetOkButton()->Click(MVector2DT<int>());
  // The text has arrived as soon as Click returns; no queue has to be drained first.
  EXPECT_EQ(receiver.texts, (std::vector<std::string>{"15 ms"}));
  EXPECT_EQ(dialog->ModalResult, MModalValue::Ok);

  // Cancelled: nothing delivered; without Cancel there is only Ok.
  std::unique_ptr<MEditTextDialog> other(MShowEditText(*window, MStringT<60>("Edit"), MStringT<60>("a"), &receiver,
                                                       &Receiver::On, 1, MCharFilter::All));
  other->GetCancelButton()->Click(MVector2DT<int>());
  EXPECT_EQ(other->ModalResult, MModalValue::Cancel);
  // The count is still the one from the first dialog, so Cancel passed nothing on to the shared
  // receiver.
  EXPECT_EQ(receiver.texts.size(), 1u);
  // Built directly with 0 where the calls above pass 1. That argument decides whether there is a
  // Cancel button; Ok exists either way.
  MEditTextDialog plain(*window, MStringT<60>("EditDialog"), MStringT<60>("Edit"), MStringT<60>("b"), 0,
                        MCharFilter::All);
  EXPECT_EQ(plain.GetCancelButton(), nullptr);
  EXPECT_NE(plain.GetOkButton(), nullptr);
}
