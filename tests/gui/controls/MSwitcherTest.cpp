// The switcher: its repeat buttons, the Up and Down keys and the wheel step the value; a left release inside or
// Return opens the value-set menu; a step that changes nothing reports nothing; the right click's default menu or
// reset; without a value it does nothing; cursor and help.
#include "gui/controls/MSwitcher.h"

#include "gui/MLayout.h"
#include "gui/controls/MRepeaterButton.h"
#include "gui/controls/MWindows.h"
#include "platform/runloop/MPlatformRunLoop.h"
#include "MValueControlsTestSupport.h"

#include <gtest/gtest.h>

namespace
{
  constexpr std::uint8_t Ctrl = MSystemEventParams::CommandKey;
  constexpr std::uint8_t Alt = MSystemEventParams::OptionKey;
  constexpr std::uint8_t Shift = MSystemEventParams::ShiftKey;

  /// A window with a switcher at (20, 20), 120 × 20, over a recording value of 5 available values.
  struct Scene
  {
    Scene(MGuiTestBed& b, bool withValue = true, char buttons = 1) : bed(b)
    {
      value.Count = 5;
      value.SetListFlag(true);
      window = bed.NewWindow({300, 100});
      switcher = new MSwitcher(*window, MStringT<60>("Switcher"), withValue ? &value : nullptr, buttons);
      // Constant sizes: the test bed's windows detect no minimal sizes.
      switcher->SetPosition({20, 20});
      switcher->SetConstantSize({120, 20});
      for (MControl* button : {(MControl*)switcher->GetUpButton(), (MControl*)switcher->GetDownButton()})
        if (button)
          button->SetConstantSize({12, 20});
      bed.Open(*window);
      switcher->OnChange.Add(&changes, &MChangeCounter::On);
    }
    /// The window position of a point of a child button (its centre).
    MVector2DT<int> Centre(MControl& c) const
    {
      MVector2DT<int> const o = c.GetAbsoluteOrigin();
      MVector2DT<int> const s = c.GetEffectiveSize();
      return {o.x + s.x / 2, o.y + s.y / 2};
    }
    MGuiTestBed& bed;
    MStepValue value;
    std::unique_ptr<MControl> window;
    MSwitcher* switcher = nullptr;
    MChangeCounter changes;
  };
} // namespace

TEST(MSwitcher, ItsRepeatButtonsStepTheValueWhileHeld)
{
  MGuiTestBed bed;
  Scene s(bed);
  ASSERT_EQ(s.switcher->GetChildCount(), 2);
  MRepeaterButton* up = s.switcher->GetUpButton();
  MRepeaterButton* down = s.switcher->GetDownButton();
  ASSERT_NE(up, nullptr);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(MStringDetail::EncodeUtf8(up->GetName()), "Right");
  EXPECT_EQ(MStringDetail::EncodeUtf8(down->GetName()), "Left");
  EXPECT_EQ(up->ControlType, MControlType::Nobackground);
  EXPECT_EQ(s.switcher->GetLayouts().size(), 2u) << "a right-side layout per button";
  EXPECT_EQ(s.switcher->ControlType, MControlType::Switcher);
  EXPECT_TRUE(s.switcher->GetFlag(MControl::Flag::TabStop));

  // Through the window: the buttons sit at the right end; a click on each is one UpDown step.
  EXPECT_GT(up->GetAbsoluteOrigin().x, down->GetAbsoluteOrigin().x) << "the up button's strip is the outer one";
  bed.Click(*s.window, s.Centre(*up));
  bed.Click(*s.window, s.Centre(*down));
  bed.Drain();
  EXPECT_EQ(s.value.UpDowns, (std::vector<int>{1, -1}));
  s.value.UpDowns.clear();
  s.changes.Count = 0;
  // Clicked in code: the same.
  up->Push({0, 0});
  up->Unpush();
  down->Push({0, 0});
  down->Unpush();
  EXPECT_EQ(s.value.UpDowns, (std::vector<int>{1, -1}));
  EXPECT_EQ(s.changes.Count, 2);
  // Held for one second: the press and two repetitions.
  s.value.UpDowns.clear();
  MPlatform::SetAbsoluteTimeForTesting(3000.0);
  up->Push({0, 0});
  for (int i = 1; i <= 1000; ++i)
  {
    MPlatform::SetAbsoluteTimeForTesting(3000.0 + i / 1000.0);
    MPlatform::RunDueTimers(3000.0 + i / 1000.0 + 1e-6);
  }
  up->Unpush();
  EXPECT_EQ(s.value.UpDowns, (std::vector<int>{1, 1, 1}));
  // At the end of the range nothing changes and nothing is reported or repainted.
  s.value.Position = 1000;
  int const changes = s.changes.Count;
  int const repaints = s.switcher->GetInvalidateCount();
  up->Push({0, 0});
  up->Unpush();
  EXPECT_EQ(s.changes.Count, changes);
  EXPECT_EQ(s.switcher->GetInvalidateCount(), repaints);
}

TEST(MSwitcher, TheWheelAndKeysStepAndModifiersPassTheWheelOn)
{
  struct WheelCase
  {
    int Delta;
    std::uint8_t Flags;
    int Steps; // 0: none
  };
  for (WheelCase const& c : std::vector<WheelCase>{
           {119, 0, 1}, {-1, 0, -1}, {120, 0, 1}, {360, 0, 3}, {-240, 0, -2}, {360, Shift, 0}, {360, Alt, 0},
           {360, Ctrl, 0}})
  {
    MGuiTestBed bed;
    Scene s(bed);
    bed.Send(*s.window, 10, {30, 30}, c.Flags, 0, c.Delta);
    EXPECT_EQ(s.value.Total(), c.Steps) << c.Delta << " " << int(c.Flags);
    EXPECT_EQ(s.changes.Count, c.Steps != 0 ? 1 : 0);
  }
  MGuiTestBed bed;
  Scene s(bed, true, 0);
  EXPECT_EQ(s.switcher->GetChildCount(), 0);
  s.switcher->SetFocus();
  EXPECT_EQ(bed.KeyDown(*s.window, MSystemEventParams::KeyUp), 1);
  EXPECT_EQ(bed.KeyDown(*s.window, MSystemEventParams::KeyDown), 1);
  EXPECT_EQ(bed.KeyDown(*s.window, MSystemEventParams::KeyDown), 1);
  EXPECT_EQ(bed.KeyUp(*s.window, MSystemEventParams::KeyDown), 1);
  EXPECT_EQ(s.value.UpDowns, (std::vector<int>{1, -1, -1}));
  // A wheel step at the end of the range changes nothing and reports nothing.
  s.value.Position = 0;
  int const changes = s.changes.Count;
  bed.Send(*s.window, 10, {30, 30}, 0, 0, -120);
  EXPECT_EQ(s.changes.Count, changes);
}

TEST(MSwitcher, ALeftReleaseInsideOrReturnOpensTheValueSetMenuAlsoWithoutButtons)
{
  for (char buttons : {char(1), char(0)})
  {
    MGuiTestBed bed;
    Scene s(bed, true, buttons);
    bed.AnswerMenus({});
    EXPECT_EQ(bed.Down(*s.window, {30, 30}), 1);
    EXPECT_TRUE(bed.MenuTitles.empty()) << "the press opens nothing";
    bed.Up(*s.window, {30, 30});
    EXPECT_EQ(bed.MenuTitles.size(), 1u);
    s.switcher->SetFocus();
    bed.KeyDown(*s.window, MSystemEventParams::KeyReturn);
    EXPECT_EQ(bed.MenuTitles.size(), 2u);
    EXPECT_EQ(bed.KeyUp(*s.window, MSystemEventParams::KeyReturn), 1);
  }
}

TEST(MSwitcher, WithoutAValueNothingStepsOrOpens)
{
  MGuiTestBed bed;
  Scene s(bed, false);
  bed.AnswerMenus({});
  s.switcher->SetFocus();
  EXPECT_EQ(bed.KeyDown(*s.window, MSystemEventParams::KeyUp), 1) << "consumed";
  EXPECT_EQ(bed.Send(*s.window, 10, {30, 30}, 0, 0, 120), 1);
  s.switcher->GetUpButton()->Push({0, 0});
  s.switcher->GetUpButton()->Unpush();
  bed.Click(*s.window, {30, 30});
  EXPECT_EQ(s.changes.Count, 0);
  EXPECT_TRUE(bed.MenuTitles.empty());
  // The cursor is the base's without a value, "link" with one.
  EXPECT_EQ(s.switcher->GetCursor({5, 5}, nullptr), s.switcher->MControl::GetCursor({5, 5}, nullptr));
  s.switcher->SetValues(&s.value);
  EXPECT_EQ(s.switcher->GetCursor({5, 5}, nullptr), MStdCursor::Link);
}

TEST(MSwitcher, ARightClickShowsTheDefaultMenuOrResetsAsTheSwitchSays)
{
  MGuiTestBed bed;
  Scene s(bed);
  s.value.Default = 250;
  bed.AnswerMenus({});
  bed.Click(*s.window, {30, 30}, 1);
  EXPECT_EQ(bed.MenuTitles.size(), 1u);
  EXPECT_EQ(s.value.Position, 500);
  bed.Click(*s.window, {30, 30}, 1, Ctrl);
  EXPECT_EQ(bed.MenuTitles.size(), 1u);
  EXPECT_EQ(s.value.Position, 250);
  MWindows::RightClickDefault = 1;
  s.value.Position = 1;
  bed.Click(*s.window, {30, 30}, 1);
  EXPECT_EQ(s.value.Position, 250) << "swapped: a plain click resets";
  bed.Click(*s.window, {30, 30}, 1, Ctrl);
  EXPECT_EQ(bed.MenuTitles.size(), 2u);
  MWindows::RightClickDefault = 0;
}

TEST(MSwitcher, HelpAndTheDefinitionElement)
{
  MGuiTestBed bed;
  Scene s(bed);
  MXmlItem item(MStringT<60>("help"));
  s.switcher->GetHelpInfo(item);
  EXPECT_EQ(MStringDetail::EncodeUtf8(item.GetAttribute("controlname", MStringT<60>())), "Switcher");
  EXPECT_EQ(MStringDetail::EncodeUtf8(item.GetAttribute("control", MStringT<60>())),
            "Switcher is an alternative to a tracker or knob control, but it has a limited set of values.");
  EXPECT_EQ(HelpItems(item),
            (std::vector<std::string>{
                "<control>Left mouse button</control> shows a menu with list of all possible values. This function "
                "might be unavailable in certain cases when the number of possible values is too high.",
                "<control>Right mouse button</control> shows a menu with additional options. Hold "
                "<control>ctrl/cmd</control> to select the default value.",
                "<control>Up</control> and <control>Down</control> arrow keys, <control>buttons</control> in the "
                "control and <control>mouse-wheel</control> increase or decrease the value."}));

  auto window = bed.NewWindow({300, 100});
  window->LoadDefinition(*ParseXml("<w><top><switcher><value type=\"int\" min=\"0\" max=\"3\"/></switcher></top></w>"));
  ASSERT_EQ(window->GetChildCount(), 1);
  auto* loaded = dynamic_cast<MSwitcher*>(&window->GetChild(0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_NE(loaded->GetValue(), nullptr);
  EXPECT_NE(loaded->GetUpButton(), nullptr);
  EXPECT_EQ(loaded->GetChildCount(), 2);
}
