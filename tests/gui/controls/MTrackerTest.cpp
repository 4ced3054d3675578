// The tracker: a press away from the handle jumps the value there and dragging follows; Ctrl or the middle button
// drags finely (4 steps per pixel over the DPI factor, the pointer held); the wheel, keys, Escape, the interval
// form's right button, the default menu, text entry on the handle, cursors and the help of both forms.
#include "gui/controls/MValueControls.h"

#include "gui/controls/MStyle.h"
#include "gui/controls/MSwitcher.h"
#include "gui/support/MRenderGui.h"
#include "gui/windowsystem/MWindowSystemCocoa.h"
#include "MValueControlsTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

namespace
{
  // Each interaction test feeds synthetic mouse, wheel and key events through a test bed into a
  // real window and reads the outcome from the value object bound to the tracker. That object
  // keeps a Position, which starts at 500 and runs from 0 to 1000 here, and a list of the relative
  // Steps it was asked to make, so jumps and fine moves can be told apart. Scene builds the usual
  // window, tracker and values; the case of a track without length builds its own. The last two
  // tests send no input: one renders a panel from a definition file and looks for colours, the
  // other reads style metrics.
  constexpr std::uint8_t Ctrl = MSystemEventParams::CommandKey;
  constexpr std::uint8_t Alt = MSystemEventParams::OptionKey;
  constexpr std::uint8_t Shift = MSystemEventParams::ShiftKey;

  /// A window with a tracker at (20, 20), 110 × 20: the placeholder handle is 10 px wide over a 100 px track, so
  /// a position x stands for the ratio (x − 5) / 100 and the handle of ratio r spans 100 r to 100 r + 9.
  struct Scene
  {
    // The bed is only referenced, so it has to exist before the scene and outlive it. A null
    // maximum gives the plain form, a real one the interval form.
    Scene(MGuiTestBed& b, bool interval = false, double dpi = 1.0) : bed(b)
    {
      // The scale is set before the window is made. Only the factor of a copy of screen 0 changes;
      // its other properties stay as the bed set them.
      if (dpi != 1.0)
      {
        MPlatform::Screen screen = bed.Backend.GetScreen(0);
        screen.BackingScale = dpi;
        bed.Backend.SetScreens({screen});
      }
      window = bed.NewWindow({300, 200});
      tracker = new MTracker(*window, MStringT<60>("Tracker"), &value, interval ? &maximum : nullptr);
      tracker->SetPosition({20, 20});
      tracker->SetSize({110, 20});
      bed.Open(*window);
      // The window takes its factor from its screen.
      if (dpi != 1.0)
        bed.System.UpdateDPIFactor(*window);
      // The counter is attached after opening, so it counts only what a test itself causes.
      tracker->OnChange.Add(&changes, &MChangeCounter::On);
      // 900 differs from the 500 of the value, so a test can see which of the two was changed.
      maximum.Position = 900;
    }
    /// A window position at tracker x and y.
    static MVector2DT<int> At(int x, int y = 10) { return {20 + x, 20 + y}; }
    MGuiTestBed& bed;
    MStepValue value;
    MStepValue maximum;
    // Declared after the two values, so it is destroyed before them; the tracker built on it was
    // given their addresses.
    std::unique_ptr<MControl> window;
    MTracker* tracker = nullptr;
    MChangeCounter changes;
  };
} // namespace

TEST(MTracker, APressAwayFromTheHandleJumpsThereAndDraggingFollows)
{
  MGuiTestBed bed;
  Scene s(bed);
  // At 500 the handle spans 50..59, so 85 is off it: (85 − 5) / 100 = 0.8, which is 800 of 1000.
  bed.Down(*s.window, Scene::At(85));
  EXPECT_EQ(s.value.Position, 800);
  EXPECT_TRUE(s.tracker->IsPositionDragging());
  EXPECT_EQ(s.changes.Count, 1);
  // (25 − 5) / 100 = 0.2 gives 200; the change of y plays no part in a position drag.
  bed.Move(*s.window, Scene::At(25, 15));
  EXPECT_EQ(s.value.Position, 200);
  // Beyond the ends the ratio is kept to 0..1.
  bed.Move(*s.window, Scene::At(-30));
  EXPECT_EQ(s.value.Position, 0);
  // (250 − 5) / 100 = 2.45, cut to 1. The point lies right of the tracker, yet its drag still
  // receives the move and the release.
  bed.Move(*s.window, Scene::At(250));
  EXPECT_EQ(s.value.Position, 1000);
  bed.Up(*s.window, Scene::At(250));
  EXPECT_FALSE(s.tracker->IsPositionDragging());
  bed.Move(*s.window, Scene::At(30));
  EXPECT_EQ(s.value.Position, 1000) << "moves without a drag change nothing";
  EXPECT_EQ(bed.Backend.GetPointerWarpCount(), 0) << "position drags never move the pointer";
}

TEST(MTracker, OnTheHandleOrWithShiftThePressMovesNothingAndTheReleaseOpensTheTextEntry)
{
  MGuiTestBed bed;
  Scene s(bed);
  bed.AnswerDialogs({});
  s.value.Position = 500; // the handle spans 50..59
  // A jump to 52 would give 470, so an unchanged 500 shows that the press on the handle was held
  // back. The text entry must wait for the release.
  bed.Down(*s.window, Scene::At(52));
  EXPECT_EQ(s.value.Position, 500);
  EXPECT_TRUE(bed.Dialogs.empty());
  bed.Up(*s.window, Scene::At(52));
  ASSERT_EQ(bed.Dialogs.size(), 1u);
  EXPECT_NE(bed.Dialogs[0].find("ValueByText"), std::string::npos);
  // 90 is off the handle and would set 850 without Shift.
  bed.Click(*s.window, Scene::At(90), 0, Shift);
  EXPECT_EQ(s.value.Position, 500);
  EXPECT_EQ(bed.Dialogs.size(), 2u);
  // Without text editing the handle is dragged like the rest of the track.
  s.tracker->SetOption(MControlValue::Option::TextEditing, false);
  // 55 is the centre of the handle: (55 − 5) / 100 = 0.5, so the jump lands on the 500 already
  // there. The drag flag, not the value, shows that the press now starts a drag.
  bed.Down(*s.window, Scene::At(55));
  EXPECT_EQ(s.value.Position, 500);
  EXPECT_TRUE(s.tracker->IsPositionDragging());
  bed.Up(*s.window, Scene::At(55));
  EXPECT_EQ(bed.Dialogs.size(), 2u);
}

TEST(MTracker, FineDragsMakeFourStepsPerPixelOverTheDPIFactorWithThePointerHeld)
{
  // Steps is Up × 4 / Dpi: 10 pixels make 40 steps at factor 1 and 20 at factor 2. A negative Up
  // moves down and gives negative steps.
  struct FineCase
  {
    double Dpi;
    int Button; // 0 with Ctrl, 2 the middle button
    int Up;
    int Steps;
  };
  for (FineCase const& c : std::vector<FineCase>{{1.0, 0, 10, 40}, {1.0, 2, 10, 40}, {2.0, 0, 10, 20},
                                                 {2.0, 2, 10, 20}, {1.0, 0, -3, -12}, {2.0, 2, 1, 2}})
  {
    // The factor is applied while the scene is built, so each case needs a fresh bed and scene.
    MGuiTestBed bed;
    Scene s(bed, false, c.Dpi);
    // A plain left press at 20 would jump to 150.
    bed.Down(*s.window, Scene::At(20), c.Button, c.Button == 0 ? Ctrl : 0);
    EXPECT_TRUE(s.tracker->IsFineDragging());
    EXPECT_EQ(s.value.Position, 500) << "a fine press does not jump";
    EXPECT_EQ(s.tracker->GetCursor({20, 10}, nullptr), MStdCursor::Hollow);
    // x moves by 20 as well, but only the vertical distance may count, as the single expected
    // entry in Steps shows.
    bed.Move(*s.window, Scene::At(40, 10 - c.Up));
    EXPECT_EQ(s.value.Steps, std::vector<int>{c.Steps}) << c.Dpi << " " << c.Button;
    EXPECT_EQ(bed.Backend.GetPointerWarpCount(), 1);
    EXPECT_EQ(s.tracker->GetDragPoint().y, 10) << "the pointer went back to the drag point";
    bed.Up(*s.window, Scene::At(40, 10 - c.Up), c.Button);
    EXPECT_FALSE(s.tracker->IsFineDragging());
  }
  // A back end that refuses the warp: the drag point follows the pointer.
  MGuiTestBed bed;
  // Refused before the press, so no move of this drag can put the pointer back.
  bed.Backend.SetPointerWarpAllowed(false);
  Scene s(bed);
  bed.Down(*s.window, Scene::At(20), 2);
  bed.Move(*s.window, Scene::At(20, 5));
  bed.Move(*s.window, Scene::At(20, 3));
  // Each move counts from the previous one: 10 to 5 is 5 × 4 = 20, then 5 to 3 is 2 × 4 = 8.
  // Measured from the press point, the second would be 28.
  EXPECT_EQ(s.value.Steps, (std::vector<int>{20, 8}));
  EXPECT_EQ(s.tracker->GetDragPoint().y, 3);
}

// Only fine drags hold the pointer, and so hide it: a plain press follows the pointer and leaves it shown. A
// release, or the window losing the focus during the drag, shows it again and ends the fine drag.
TEST(MTracker, FineDragsHideThePointerUntilTheyEnd)
{
  struct HideCase
  {
    char const* Name;
    int Button;
    std::uint8_t Modifiers;
    bool Hidden;
  };
  for (HideCase const& c : std::vector<HideCase>{
           {"plain left", 0, 0, false}, {"Ctrl left", 0, Ctrl, true}, {"middle", 2, 0, true}})
  {
    MGuiTestBed bed;
    Scene s(bed);
    bed.Down(*s.window, Scene::At(20), c.Button, c.Modifiers);
    EXPECT_EQ(bed.Backend.IsPointerHidden(), c.Hidden) << c.Name << " at the press";
    bed.Move(*s.window, Scene::At(40, 5));
    EXPECT_EQ(bed.Backend.IsPointerHidden(), c.Hidden) << c.Name << " during the drag";
    bed.Up(*s.window, Scene::At(40, 5), c.Button, c.Modifiers);
    EXPECT_FALSE(bed.Backend.IsPointerHidden()) << c.Name << " after the release";
  }
  MGuiTestBed bed;
  Scene s(bed);
  // A second window is needed to take the focus away from the first.
  std::unique_ptr<MControl> other = bed.MakeWindow({100, 100}, "Other");
  // The tracker's window must be the key window before the press, or the later switch would not be
  // a loss of focus.
  bed.Backend.SetKeyWindow(MWindowSystemCocoa::GetSystemWindow(*s.window));
  bed.Down(*s.window, Scene::At(20), 2);
  bed.Move(*s.window, Scene::At(20, 5));
  ASSERT_TRUE(bed.Backend.IsPointerHidden());
  bed.Backend.SetKeyWindow(MWindowSystemCocoa::GetSystemWindow(*other));
  EXPECT_FALSE(s.tracker->IsFineDragging()) << "losing the focus ends the fine drag";
  EXPECT_FALSE(bed.Backend.IsPointerHidden());
  // The count is kept because the first move already made steps; the move after the loss of focus
  // must add none, although the button was not released.
  std::size_t const steps = s.value.Steps.size();
  bed.Move(*s.window, Scene::At(20, 0));
  EXPECT_EQ(s.value.Steps.size(), steps);
  EXPECT_FALSE(bed.Backend.IsPointerHidden());
  bed.Up(*s.window, Scene::At(20, 0), 2);
}

TEST(MTracker, TheWheelAndKeysStepTheValueOrWithAltTheMaximum)
{
  MGuiTestBed bed;
  Scene s(bed, true);
  // A delta of 120 makes 4 steps, so −360 makes −12. The third event, with Alt, adds nothing to
  // either list.
  bed.Send(*s.window, 10, Scene::At(50), 0, 0, 120);
  bed.Send(*s.window, 10, Scene::At(50), 0, 0, -360);
  bed.Send(*s.window, 10, Scene::At(50), Alt, 0, 360);
  EXPECT_EQ(s.value.Steps, (std::vector<int>{4, -12}));
  EXPECT_TRUE(s.maximum.Steps.empty()) << "the wheel never moves the maximum";

  s.tracker->SetFocus();
  // Removes the wheel's steps so that the next check lists those of the keys alone.
  s.value.Steps.clear();
  // An arrow key makes 10 steps and with Ctrl 1; Right and Up count up, Left and Down count down.
  // Alt sends the same step to the maximum, so Alt and Ctrl with Left gives it −1.
  bed.KeyDown(*s.window, MSystemEventParams::KeyRight);
  bed.KeyDown(*s.window, MSystemEventParams::KeyRight, Ctrl);
  bed.KeyDown(*s.window, MSystemEventParams::KeyDown);
  bed.KeyDown(*s.window, MSystemEventParams::KeyUp, Alt);
  bed.KeyDown(*s.window, MSystemEventParams::KeyLeft, Alt | Ctrl);
  EXPECT_EQ(s.value.Steps, (std::vector<int>{10, 1, -10}));
  EXPECT_EQ(s.maximum.Steps, (std::vector<int>{10, -1}));
  // Home and End set the position outright instead of stepping, so the checks read Position.
  bed.KeyDown(*s.window, MSystemEventParams::KeyHome);
  bed.KeyDown(*s.window, MSystemEventParams::KeyEnd, Alt);
  EXPECT_EQ(s.value.Position, 0);
  EXPECT_EQ(s.maximum.Position, 1000);
  // The release is reported as handled too, although the key acted on its press.
  EXPECT_EQ(bed.KeyUp(*s.window, MSystemEventParams::KeyHome), 1);
}

TEST(MTracker, EscapeDuringADragRestoresThePressRatioAndTheDragGoesOn)
{
  MGuiTestBed bed;
  Scene s(bed);
  s.value.Position = 300;
  // The ratio to restore, 0.3, is the one from before the jump to 800. The handle is at 30..39, so
  // this press is off it.
  bed.Down(*s.window, Scene::At(85));
  bed.Move(*s.window, Scene::At(95));
  EXPECT_EQ(s.value.Position, 900);
  EXPECT_EQ(bed.KeyDown(*s.window, MSystemEventParams::KeyEscape), 1);
  EXPECT_EQ(s.value.Position, 300);
  EXPECT_TRUE(s.tracker->IsPositionDragging());
  bed.Move(*s.window, Scene::At(65));
  EXPECT_EQ(s.value.Position, 600);
  // Backspace restores like Escape, and a second restore in the same drag still returns to 300,
  // not to 600 or 900.
  bed.KeyDown(*s.window, MSystemEventParams::KeyBackspace);
  EXPECT_EQ(s.value.Position, 300);
  bed.Up(*s.window, Scene::At(65));
  // A middle-button drag restores the ratio of the last left press.
  s.value.Position = 50;
  bed.Down(*s.window, Scene::At(20), 2);
  bed.Move(*s.window, Scene::At(20, 5));
  bed.KeyDown(*s.window, MSystemEventParams::KeyEscape);
  // The result is 300 rather than 50: the middle press did not replace the ratio kept by the left
  // press above.
  EXPECT_EQ(s.value.Position, 300);
  bed.Up(*s.window, Scene::At(20, 5), 2);
}

TEST(MTracker, TheIntervalFormSetsTheMaximumWithTheRightButton)
{
  MGuiTestBed bed;
  Scene s(bed, true);
  bed.Down(*s.window, Scene::At(75), 1);
  EXPECT_EQ(s.maximum.Position, 700);
  EXPECT_EQ(s.value.Position, 500);
  // The move names no button; the tracker goes on with the maximum because the right press started
  // the drag.
  bed.Move(*s.window, Scene::At(85));
  EXPECT_EQ(s.maximum.Position, 800);
  bed.Up(*s.window, Scene::At(85), 1);
  EXPECT_FALSE(s.tracker->IsPositionDragging());
  EXPECT_EQ(s.maximum.Position, 800);
}

TEST(MTracker, ARightPressWithoutAMaximumOpensTheDefaultMenuOrResets)
{
  MGuiTestBed bed;
  Scene s(bed);
  s.value.Default = 42;
  // The answer has to be ready before the press, since the press itself opens the menu. Choice 1
  // sets the default.
  bed.AnswerMenus({1});
  bed.Down(*s.window, Scene::At(90), 1);
  ASSERT_EQ(bed.MenuTitles.size(), 1u);
  EXPECT_EQ(s.value.Position, 42);
  bed.Up(*s.window, Scene::At(90), 1);
  EXPECT_EQ(bed.MenuTitles.size(), 1u) << "the release does nothing";
  // Moved off 42, so that the reset by Ctrl and the right button shows. It opens no menu, and the
  // count of titles stays at 1.
  s.value.Position = 5;
  bed.Click(*s.window, Scene::At(90), 1, Ctrl);
  EXPECT_EQ(s.value.Position, 42);
  EXPECT_EQ(bed.MenuTitles.size(), 1u);
}

TEST(MTracker, ATrackNoLongerThanTheHandleKeepsTheValue)
{
  MGuiTestBed bed;
  auto window = bed.NewWindow({300, 200});
  MStepValue value;
  auto* tracker = new MTracker(*window, MStringT<60>("Short"), &value);
  tracker->SetPosition({20, 20});
  // As wide as the handle, 10 pixels, which leaves a track of length 0 and no ratio to compute;
  // RatioAt answers NaN.
  tracker->SetSize({10, 20});
  bed.Open(*window);
  // The press below falls on the handle and would otherwise lead to the text entry instead of a
  // drag.
  tracker->SetOption(MControlValue::Option::TextEditing, false);
  EXPECT_TRUE(std::isnan(tracker->RatioAt({3, 3})));
  MChangeCounter changes;
  tracker->OnChange.Add(&changes, &MChangeCounter::On);
  // The NaN ratio must not reach the value, which stays at 500, while OnChange still fires once.
  bed.Down(*window, {25, 25});
  EXPECT_EQ(value.Position, 500);
  EXPECT_EQ(changes.Count, 1) << "the operation still reports";
  bed.Up(*window, {25, 25});
}

TEST(MTracker, CursorsAndTheHelpOfBothForms)
{
  MGuiTestBed bed;
  Scene s(bed);
  EXPECT_EQ(s.tracker->GetCursor({55, 5}, nullptr), MStdCursor::Link) << "on the handle";
  // Compared with the base class's own answer, so the test does not fix which cursor that is.
  EXPECT_EQ(s.tracker->GetCursor({5, 5}, nullptr), s.tracker->MControl::GetCursor({5, 5}, nullptr))
      << "the base's choice";
  // GetCursor gets no modifiers as an argument, so Shift is set as the back end's current state.
  // It is cleared afterwards so that the next checks depend on the handle alone.
  bed.Backend.SetButtons(Shift);
  EXPECT_EQ(s.tracker->GetCursor({5, 5}, nullptr), MStdCursor::Link);
  bed.Backend.SetButtons(0);
  // The press sets 850 and the handle moves to 85..94, so 90 is now on it and 10 is not.
  bed.Down(*s.window, Scene::At(90));
  EXPECT_EQ(s.tracker->GetCursor({90, 5}, nullptr), MStdCursor::Link) << "the handle followed the value";
  EXPECT_EQ(s.tracker->GetCursor({10, 5}, nullptr), MStdCursor::Arrow);
  bed.Up(*s.window, Scene::At(90));

  // Items is the expected number of help entries. Text editing adds one to the plain form, 6 to 7,
  // and two to the interval form, 6 to 8.
  struct HelpCase
  {
    bool Interval;
    bool Text;
    char const* Name;
    std::size_t Items;
  };
  for (HelpCase const& c : std::vector<HelpCase>{{false, true, "Tracker", 7},
                                                 {false, false, "Tracker", 6},
                                                 {true, true, "Interval tracker", 8},
                                                 {true, false, "Interval tracker", 6}})
  {
    // Lives for one round only, while the tracker is given its address; the next SetValues call
    // replaces it.
    MStepValue maximum;
    s.tracker->SetValues(&s.value, c.Interval ? &maximum : nullptr);
    s.tracker->SetOption(MControlValue::Option::TextEditing, c.Text);
    MXmlItem item(MStringT<60>("help"));
    s.tracker->GetHelpInfo(item);
    EXPECT_EQ(MStringDetail::EncodeUtf8(item.GetAttribute("controlname", MStringT<60>())), c.Name);
    EXPECT_EQ(MStringDetail::EncodeUtf8(item.GetAttribute("control", MStringT<60>())),
              "Slider is an alternative to knob control, which is used by dragging the handle horizontally. This way "
              "it is quicker to set the value roughly, but fine tuning is needed to get higher accuracy.");
    std::vector<std::string> const items = HelpItems(item);
    // Stops the test on a wrong count, because items[0] and items.back() need a list that is not
    // empty.
    ASSERT_EQ(items.size(), c.Items) << c.Name;
    if (c.Interval)
    {
      EXPECT_EQ(items[0], "<control>Click and drag using the left mouse button</control> to change the bottom limit.");
      EXPECT_EQ(items.back(), "<control>Alt + press then release</control> measures the time between the press and "
                              "the release and applies it as time/frequency tap. Usable only for certain values of "
                              "course.");
    }
    else
    {
      // This text differs from the interval form's by one word, "as a time/frequency tap", so the
      // two expectations cannot share a string.
      EXPECT_EQ(items.back(), "<control>Alt + press then release</control> measures the time between the press and "
                              "the release and applies it as a time/frequency tap. Usable only for certain values of "
                              "course.");
    }
  }
  // Binds the tracker to the scene's value alone, as the maximum of the last round no longer
  // exists.
  s.tracker->SetValues(&s.value);
}

// A definition of knobs, a rotator, a value button, a switcher, trackers and a vertical slider renders as a panel
// (render_gui writes the same one as a PNG); each control shows in its type's colour of the test style.
TEST(MTracker, APanelOfValueControlsRendersFromADefinition)
{
  char const* source = std::getenv("VH_SOURCE_DIR");
  // The test has to stop here if the variable is unset, since a std::string must not be built from
  // a null pointer.
  ASSERT_NE(source, nullptr);
  std::ifstream file(std::string(source) + "/tests/gui/data/render_gui_value_controls.xml");
  ASSERT_TRUE(file);
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  std::string const xml((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  MGuiTestBed bed;
  // The process id keeps test processes running at the same time from writing and removing each
  // other's file.
  std::string const out = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                          "/value_controls_panel_" + std::to_string(::getpid()) + ".png";
  std::unique_ptr<MControl> window = RenderGui(bed, xml, MVector2DT<int>(320, 160), out);
  // The file can go at once, because the checks below read the pixels of the returned window.
  std::remove(out.c_str());
  bed.SaveScreenshotIfAsked(*window, "value_controls_panel");
  // The low byte of each colour word is set to 255 here and in the lookup, so colours match by
  // their other three bytes. The set tells only that a colour occurs, not where.
  std::set<std::uint32_t> colours;
  for (MColor const& c : bed.Snapshot(*window))
    colours.insert(c.GetWord() | 0xFFu);
  for (int type : {MControlType::Knob, MControlType::Rotator, MControlType::Value, MControlType::Switcher,
                   MControlType::Tracker, MControlType::Vtracker})
    EXPECT_TRUE(colours.count(MTestStyle::ColorOf(type).GetWord() | 0xFFu)) << "control type " << type;
}

TEST(MTracker, TheValueTextMetricsOfTheStyle)
{
  MBaseStyle style;
  MControl root;
  MValueButton button(root, MStringT<60>("Button"));
  MSwitcher switcher(root, MStringT<60>("Switcher"));
  MTracker tracker(root, MStringT<60>("Tracker"));
  // The casts give the three pointers one common type, which a braced list in a range-based for
  // needs.
  for (MControlValue const* c : {static_cast<MControlValue const*>(&button), static_cast<MControlValue const*>(&switcher),
                                 static_cast<MControlValue const*>(&tracker)})
  {
    EXPECT_EQ(style.GetMetrics(MStyleMetrics::Enum(c->UnitAlphaMetric)), 255);
    EXPECT_EQ(style.GetMetrics(MStyleMetrics::Enum(c->UnitColorizeMetric)), 0);
  }
  // The tracker and the switcher name separate metrics, so a style can change the unit text of one
  // without the other.
  EXPECT_NE(tracker.UnitAlphaMetric, switcher.UnitAlphaMetric);
  EXPECT_EQ(button.UnitAlphaMetric, MStyleMetrics::UnitAlphaValueButton);
  EXPECT_EQ(button.ButtonAlpha, -1);
  EXPECT_EQ(button.ContentAlpha, 180);
  style.SetMetrics(MStyleMetrics::UnitAlphaTracker, 128);
  // The control loop above read the default 255 from this metric; the stored 128 now takes its
  // place.
  EXPECT_EQ(style.GetMetrics(MStyleMetrics::UnitAlphaTracker), 128);
  EXPECT_EQ(style.GetMetrics(MStyleMetrics::DefGridLayoutSpace), 8);
}
