// The knob, rotator, value button and vertical slider: drags measured in units of 4 per pixel over the DPI factor
// (Python's rounding), steps through the divisor with the remainder carried, the pointer held at the anchor, the
// wheel, keys, Escape, text entry and the value-set menu on Shift-clicks, tempo taps, cursors and help.
#include "gui/controls/MValueControls.h"

#include "gui/MControlXmlLoader.h"
#include "gui/MLayout.h"
#include "gui/controls/MWindows.h"
#include "gui/windowsystem/MWindowSystemCocoa.h"
#include "platform/clock/MPlatformClock.h"
#include "support/MPythonOracle.h"
#include "MValueControlsTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
  // Puts a control into a headless window over a value that records the steps it receives, sends
  // it presses, moves, wheel turns and keys, and checks the steps, the change reports, the pointer
  // and the menus or dialogs that open. A drag keeps two things between moves, the anchor and the
  // remainder of units that made no full step. Expected drag steps come from the same arithmetic
  // written in Python. Ctrl and Alt are names for the Command and Option flags. Tablet mode is a
  // global switch, so a test that turns it on also turns it off.
  constexpr std::uint8_t Ctrl = MSystemEventParams::CommandKey;
  constexpr std::uint8_t Alt = MSystemEventParams::OptionKey;
  constexpr std::uint8_t Shift = MSystemEventParams::ShiftKey;

  /// A window (300 × 200) with one knob at (20, 20), 100 × 40, over a recording value.
  struct Scene
  {
    // The order matters: the screen gets its scale before the window opens on it, the value its
    // count before the knob is built over it, and the change counter is attached last, so nothing
    // reported during set-up is counted.
    Scene(MGuiTestBed& b, int count = 0, double dpi = 1.0) : bed(b)
    {
      if (dpi != 1.0)
      {
        MPlatform::Screen screen = bed.Backend.GetScreen(0);
        screen.BackingScale = dpi;
        bed.Backend.SetScreens({screen});
      }
      value.Count = count;
      window = bed.NewWindow({300, 200});
      knob = new MKnob(*window, MStringT<60>("Knob"), &value);
      knob->SetPosition({20, 20});
      knob->SetSize({100, 40});
      bed.Open(*window);
      // The window takes its factor from its screen.
      if (dpi != 1.0)
        bed.System.UpdateDPIFactor(*window);
      knob->OnChange.Add(&changes, &MChangeCounter::On);
    }
    MGuiTestBed& bed;
    // Declared before the window, so it outlives the window and the knob that points to it.
    MStepValue value;
    std::unique_ptr<MControl> window;
    MKnob* knob = nullptr;
    MChangeCounter changes;
  };

  /// Python's step counts of a series of drag moves: units round(4·d/f) (half to even, as the control rounds),
  /// the remainder carried with its sign, coarse drags of a continuous value times 4.
  std::vector<std::vector<int>> OracleSteps(std::string const& cases)
  {
    // An input line holds the factor, the divisor, 1 for a coarse drag or 0 for a fine one, and
    // then the moves in pixels. The quotient is cut towards zero, unlike Python's own // on
    // negatives: with divisor 200, moves of 30, 20, -30 and -30 px are 120, 80, -120 and -120
    // units and give 0, 1, 0 and -1 steps, with -40 carried on.
    MPythonOracle oracle = MPythonOracle::Inline(
        "import sys, math\n"
        "for line in sys.stdin:\n"
        "  f, div, coarse, *moves = line.split()\n"
        "  f, div, coarse = float(f), int(div), int(coarse)\n"
        "  rem, out = 0, []\n"
        "  for d in map(int, moves):\n"
        "    s = round(4 * d / f) + rem\n"
        "    q = int(math.copysign(abs(s) // div, s))\n"
        "    rem = s - q * div\n"
        "    if coarse and div <= 1: q *= 4\n"
        "    out.append(q)\n"
        "  print(' '.join(map(str, out)))\n");
    oracle.Input(cases);
    // EXPECT, because ASSERT cannot be used in a function that returns a value; the caller
    // compares the row count before it uses a row.
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<std::vector<int>> all;
    std::istringstream lines(oracle.Output());
    for (std::string line; std::getline(lines, line);)
    {
      std::istringstream in(line);
      std::vector<int> row;
      for (int v; in >> v;)
        row.push_back(v);
      all.push_back(row);
    }
    return all;
  }

  struct DragCase
  {
    double Dpi;
    int Count; // available values (0: continuous)
    bool Ctrl;
    std::vector<int> Moves; // pixels upwards per move
  };
} // namespace

// Drag arithmetic against Python: at factor 1 a plain 10 px drag is 160 increments (Ctrl 40), at
// factor 2 80 and 20; five values (divisor 200) step once after 30 + 20 px and the remainder carries downwards too.
TEST(MVerticalDragControls, DragStepsFollowThePythonRuleWithThePointerHeldAtTheAnchor)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
  // The case at factor 1.5 is about rounding: 7 px are 18.67 units, rounded to 19, which makes 76
  // increments. The last case never reaches a step: seven moves of 5 px at factor 2 gather 70
  // units, short of the divisor 142, and the -40 px move takes them to -10.
  std::vector<DragCase> const cases = {
      {1.0, 0, false, {10}},          {1.0, 0, true, {10}},           {2.0, 0, false, {10}},
      {2.0, 0, true, {10}},           {1.0, 5, false, {30, 20}},      {1.0, 5, false, {30, 20, -30, -30, -30, -30}},
      {1.5, 0, false, {7, -3, 1, 1}}, {1.0, 3, true, {100, 100, -1}}, {2.0, 7, false, {5, 5, 5, 5, 5, 5, 5, -40}},
  };
  std::string input;
  for (DragCase const& c : cases)
  {
    // Integer division: 5 values give divisor 200, 7 give 142, and a continuous value, count 0,
    // gets 1. The coarse flag is the opposite of Ctrl.
    input += std::to_string(c.Dpi) + " " + std::to_string(c.Count ? 1000 / c.Count : 1) + " " + (c.Ctrl ? "0" : "1");
    for (int d : c.Moves)
      input += " " + std::to_string(d);
    input += "\n";
  }
  std::vector<std::vector<int>> const expected = OracleSteps(input);
  ASSERT_EQ(expected.size(), cases.size());

  // Each case runs with pointer warps allowed and refused, since the steps must come out the same
  // whether or not the pointer can be put back.
  for (std::size_t k = 0; k < cases.size(); ++k)
    for (bool warps : {true, false})
    {
      DragCase const& c = cases[k];
      MGuiTestBed bed;
      bed.Backend.SetPointerWarpAllowed(warps);
      Scene s(bed, c.Count, c.Dpi);
      ASSERT_EQ(s.knob->GetStepDivisor(), c.Count ? 1000 / c.Count : 1);
      s.value.Position = 500;
      // In the knob's coordinates this is (40, 20), the last column of its square; one pixel
      // further right belongs to the text area.
      MVector2DT<int> const start{60, 40};
      bed.Down(*s.window, start, 0, c.Ctrl ? Ctrl : 0);
      ASSERT_TRUE(s.knob->IsDragging());
      MVector2DT<int> at = start;
      std::vector<int> got;
      for (int d : c.Moves)
      {
        // With warps the pointer went back to the anchor after the last move; without, it stayed where it was.
        MVector2DT<int> const from = warps ? start : at;
        at = MVector2DT<int>(from.x, from.y - d);
        // The list grows only when a step is made, so its length tells a move without a step,
        // noted as 0, from one that repeats the last count.
        std::size_t const before = s.value.Steps.size();
        int const changes = s.changes.Count;
        bed.Move(*s.window, at);
        got.push_back(s.value.Steps.size() > before ? s.value.Steps.back() : 0);
        // Every move that makes a step reports a change at once; one that makes none reports nothing.
        EXPECT_EQ(s.changes.Count - changes, got.back() != 0 ? 1 : 0);
      }
      EXPECT_EQ(got, expected[k]) << "case " << k << (warps ? " with warps" : " without warps");
      // The pointer is put back once per move, including the moves that make no step.
      EXPECT_EQ(bed.Backend.GetPointerWarpCount(), warps ? int(c.Moves.size()) : 0) << "case " << k;
      bed.Up(*s.window, at);
      EXPECT_FALSE(s.knob->IsDragging());
    }
}

TEST(MVerticalDragControls, InTabletModeTheAnchorFollowsThePointer)
{
  MGuiTestBed bed;
  Scene s(bed);
  MWindows::EnableTabletMode = 1;
  bed.Down(*s.window, {60, 40});
  bed.Move(*s.window, {60, 30});
  bed.Move(*s.window, {60, 25});
  // Switched off before the checks, since the flag is global and would change how other tests
  // drag.
  MWindows::EnableTabletMode = 0;
  // 10 px give 10 · 4 · 4 = 160; the second move counts only the 5 px from the previous position,
  // 80, not the 15 px from the press.
  EXPECT_EQ(s.value.Steps, (std::vector<int>{160, 80}));
  EXPECT_EQ(bed.Backend.GetPointerWarpCount(), 0);
  // The anchor is in the knob's own coordinates, whose top edge is at 20 in the window.
  EXPECT_EQ(s.knob->GetAnchor().y, 25 - 20);
}

// The window system hides the pointer it holds at the anchor for as long as a drag lasts; presses that start no
// drag (text entry, tempo taps) and tablet mode leave it shown, and every release shows it again.
TEST(MVerticalDragControls, ThePointerIsHiddenWhileADragHoldsItAndShownWhenTheDragEnds)
{
  struct HideCase
  {
    char const* Name;
    int Button;
    std::uint8_t Modifiers;
    bool Tablet;
    bool Hidden;
  };
  for (HideCase const& c : std::vector<HideCase>{{"left", 0, 0, false, true},
                                                 {"middle", 2, 0, false, true},
                                                 {"Ctrl left", 0, Ctrl, false, true},
                                                 {"Shift left: text entry", 0, Shift, false, false},
                                                 {"Alt left: tempo tap", 0, Alt, false, false},
                                                 {"tablet mode", 0, 0, true, false}})
  {
    MGuiTestBed bed;
    Scene s(bed);
    MWindows::EnableTabletMode = c.Tablet ? 1 : 0;
    bed.Down(*s.window, {60, 40}, c.Button, c.Modifiers);
    EXPECT_EQ(bed.Backend.IsPointerHidden(), c.Hidden) << c.Name << " at the press";
    bed.Move(*s.window, {60, 30});
    EXPECT_EQ(bed.Backend.IsPointerHidden(), c.Hidden) << c.Name << " during the drag";
    bed.Up(*s.window, {60, 30}, c.Button, c.Modifiers);
    MWindows::EnableTabletMode = 0;
    EXPECT_FALSE(s.knob->IsDragging()) << c.Name;
    EXPECT_FALSE(bed.Backend.IsPointerHidden()) << c.Name << " after the release";
  }
}

// A drag that ends while its button is still held shows the pointer at once: a right press, or the window losing
// the focus to another one; the moves after it neither step the value nor hide the pointer again.
TEST(MVerticalDragControls, ADragEndedWithTheButtonHeldShowsThePointer)
{
  {
    MGuiTestBed bed;
    Scene s(bed);
    bed.Down(*s.window, {60, 40});
    bed.Move(*s.window, {60, 35});
    ASSERT_TRUE(bed.Backend.IsPointerHidden());
    bed.AnswerMenus({});
    // The buttons still held are passed along as flags, so the right press arrives while the left
    // one counts as down.
    bed.Down(*s.window, {60, 40}, 1, std::uint8_t(bed.Backend.GetButtons()));
    EXPECT_FALSE(s.knob->IsDragging());
    EXPECT_FALSE(bed.Backend.IsPointerHidden()) << "a right press ends the drag";
  }
  MGuiTestBed bed;
  Scene s(bed);
  std::unique_ptr<MControl> other = bed.MakeWindow({100, 100}, "Other");
  // The window has to hold the focus first; only then does giving it to the other window count as
  // losing it.
  bed.Backend.SetKeyWindow(MWindowSystemCocoa::GetSystemWindow(*s.window));
  bed.Down(*s.window, {60, 40});
  bed.Move(*s.window, {60, 35});
  ASSERT_TRUE(s.knob->IsDragging());
  ASSERT_TRUE(bed.Backend.IsPointerHidden());
  bed.Backend.SetKeyWindow(MWindowSystemCocoa::GetSystemWindow(*other));
  EXPECT_FALSE(s.knob->IsDragging()) << "losing the focus ends the drag";
  EXPECT_FALSE(bed.Backend.IsPointerHidden()) << "and shows the pointer";
  // Taken after the drag has ended, so the move below must add nothing to either count.
  std::size_t const steps = s.value.Steps.size();
  int const warps = bed.Backend.GetPointerWarpCount();
  bed.Move(*s.window, {60, 20});
  EXPECT_EQ(s.value.Steps.size(), steps);
  EXPECT_EQ(bed.Backend.GetPointerWarpCount(), warps);
  EXPECT_FALSE(bed.Backend.IsPointerHidden());
  bed.Up(*s.window, {60, 20});
  EXPECT_FALSE(bed.Backend.IsPointerHidden());
}

TEST(MVerticalDragControls, AKnobOfADefinitionHasDivisorOneAndItsLabel)
{
  MGuiTestBed bed;
  auto window = bed.NewWindow({300, 200});
  window->LoadDefinition(*ParseXml("<w><top><knob label=\"Gain\"><value type=\"int\" min=\"0\" max=\"4\"/></knob>"
                                   "<rotator/><valuebutton/><vtracker/></top></w>"));
  // The top element adds no level of its own: the four controls are direct children of the window,
  // in the order of the definition.
  ASSERT_EQ(window->GetChildCount(), 4);
  auto* knob = dynamic_cast<MKnob*>(&window->GetChild(0));
  ASSERT_NE(knob, nullptr);
  ASSERT_NE(knob->GetValue(), nullptr);
  EXPECT_EQ(knob->GetValue()->GetAvailableValueCount(), 5);
  // A knob built in code over a value with five choices has 1000 / 5 = 200; the one from a
  // definition stays at 1 although its value has five choices, 0 to 4.
  EXPECT_EQ(knob->GetStepDivisor(), 1);
  EXPECT_EQ(MStringDetail::EncodeUtf8(knob->GetLabelContent().GetText()), "Gain");
  EXPECT_EQ(knob->GetLabelContent().GetTextFlagsBits(), 25);
  EXPECT_EQ(knob->ControlType, MControlType::Knob);
  auto* rotator = dynamic_cast<MRotator*>(&window->GetChild(1));
  ASSERT_NE(rotator, nullptr);
  EXPECT_EQ(rotator->ControlType, MControlType::Rotator);
  EXPECT_EQ(rotator->Font, MStdFont::Large1);
  EXPECT_NE(dynamic_cast<MValueButton*>(&window->GetChild(2)), nullptr);
  auto* slider = dynamic_cast<MVTracker*>(&window->GetChild(3));
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->MinClientSizeY, 80);
  // The style's least knob: a 32-unit square and 64 units of text.
  int w = 0, h = 0;
  knob->GetMinimalClientAreaSize(w, h);
  EXPECT_EQ(w, 96);
  EXPECT_EQ(h, 32);
  EXPECT_EQ(knob->DetectResizability(), 1);
}

TEST(MVerticalDragControls, TheWheelStepsFourPerNotchAndShiftPassesItOn)
{
  struct WheelCase
  {
    int Delta;
    std::uint8_t Flags;
    int Steps; // 0: none
  };
  // A notch is 120. Part of a notch counts as a whole one in its direction, so 60 and 119 step 4
  // and -1 steps -4, while 360 is three notches and steps 12.
  for (WheelCase const& c : std::vector<WheelCase>{{60, 0, 4},
                                                   {119, 0, 4},
                                                   {120, 0, 4},
                                                   {360, 0, 12},
                                                   {-240, 0, -8},
                                                   {-1, 0, -4},
                                                   {360, Shift, 0},
                                                   {360, Ctrl, 0},
                                                   {360, Alt, 0}})
  {
    MGuiTestBed bed;
    Scene s(bed);
    bed.Send(*s.window, 10, {60, 40}, c.Flags, 0, c.Delta);
    EXPECT_EQ(s.value.Total(), c.Steps) << c.Delta << " " << int(c.Flags);
    // Several notches in one event make one report, not one per notch.
    EXPECT_EQ(s.changes.Count, c.Steps != 0 ? 1 : 0);
  }
}

TEST(MVerticalDragControls, EscapeRestoresTheStartAndTheDragGoesOnHomeAndEndWithoutOne)
{
  MGuiTestBed bed;
  Scene s(bed);
  bed.Down(*s.window, {60, 40});
  bed.Move(*s.window, {60, 30});
  EXPECT_EQ(s.value.Position, 660);
  // The return value 1 means that the knob took the key; the key's release is taken as well.
  EXPECT_EQ(bed.KeyDown(*s.window, MSystemEventParams::KeyEscape), 1);
  EXPECT_EQ(s.value.Position, 500);
  EXPECT_EQ(bed.KeyUp(*s.window, MSystemEventParams::KeyEscape), 1);
  EXPECT_TRUE(s.knob->IsDragging());
  // The same point works twice because the pointer was put back at (60, 40) after the first move,
  // so this is again 10 px upwards.
  bed.Move(*s.window, {60, 30});
  EXPECT_EQ(s.value.Position, 660) << "the drag went on from the anchor";
  bed.KeyDown(*s.window, MSystemEventParams::KeyBackspace);
  EXPECT_EQ(s.value.Position, 500);
  bed.Up(*s.window, {60, 40});

  // Without a drag: Home and End reach the ends, the arrows step 10 (1 with Ctrl), Backspace is not the knob's.
  EXPECT_EQ(bed.KeyDown(*s.window, MSystemEventParams::KeyHome), 1);
  EXPECT_EQ(s.value.Position, 0);
  bed.KeyDown(*s.window, MSystemEventParams::KeyEnd);
  EXPECT_EQ(s.value.Position, 1000);
  bed.KeyDown(*s.window, MSystemEventParams::KeyDown);
  bed.KeyDown(*s.window, MSystemEventParams::KeyLeft, Ctrl);
  EXPECT_EQ(s.value.Position, 989);
  bed.KeyDown(*s.window, MSystemEventParams::KeyUp, Ctrl);
  EXPECT_EQ(s.value.Position, 990);
  int const changes = s.changes.Count;
  EXPECT_EQ(bed.KeyDown(*s.window, MSystemEventParams::KeyBackspace), 0);
  EXPECT_EQ(s.changes.Count, changes);
}

TEST(MVerticalDragControls, ShiftClicksOpenTheValueSetMenuForFewValuesElseTheTextEntry)
{
  struct TextCase
  {
    int Count;
    bool List;
    bool Maximum;
    bool MenuOption;
    bool Menu; // else the text entry
  };
  // The menu needs four things at once: a count of values that is not 0 and at most 500, the list
  // flag, no second value, and the option switched on. The first two rows satisfy them, and each
  // later row breaks one.
  for (TextCase const& c : std::vector<TextCase>{{3, true, false, true, true},
                                                 {500, true, false, true, true},
                                                 {501, true, false, true, false},
                                                 {0, true, false, true, false},
                                                 {3, false, false, true, false},
                                                 {3, true, true, true, false},
                                                 {3, true, false, false, false}})
  {
    MGuiTestBed bed;
    Scene s(bed, c.Count);
    s.value.SetListFlag(c.List);
    MStepValue maximum;
    if (c.Maximum)
      s.knob->SetValues(&s.value, &maximum);
    s.knob->SetOption(MControlValue::Option::ValueSetMenu, c.MenuOption);
    bed.AnswerMenus({});
    bed.AnswerDialogs({});
    // (30, 40) lies on the knob's square, so it is Shift and not the text area that asks for the
    // entry.
    bed.Down(*s.window, {30, 40}, 0, Shift);
    EXPECT_FALSE(s.knob->IsDragging());
    EXPECT_TRUE(bed.MenuTitles.empty() && bed.Dialogs.empty()) << "the press opens nothing";
    bed.Up(*s.window, {30, 40}, 0, Shift);
    EXPECT_EQ(bed.MenuTitles.size(), c.Menu ? 1u : 0u) << c.Count;
    ASSERT_EQ(bed.Dialogs.size(), c.Menu ? 0u : 1u) << c.Count;
    if (!c.Menu)
    {
      EXPECT_NE(bed.Dialogs[0].find("ValueByText"), std::string::npos) << bed.Dialogs[0];
    }
    // The text area right of the knob's square opens it without Shift too; a double click also.
    bed.Click(*s.window, {100, 40});
    bed.Send(*s.window, MSystemEventParams::LeftDoubleClick, {30, 40}, 0x01);
    bed.Up(*s.window, {30, 40});
    // One for the Shift click, one for the click on the text and one for the double click; whether
    // each is a menu or a dialog depends on the row, so the two are added.
    EXPECT_EQ(bed.MenuTitles.size() + bed.Dialogs.size(), 3u) << c.Count;
  }
}

TEST(MVerticalDragControls, WithoutTextEditingADoubleClickDragsAndShiftDoesNothing)
{
  MGuiTestBed bed;
  Scene s(bed, 3);
  // With three values and the list flag a Shift click would open the menu, so the empty logs below
  // are due to the option being off.
  s.value.SetListFlag(true);
  s.knob->SetOption(MControlValue::Option::TextEditing, false);
  bed.AnswerMenus({});
  bed.AnswerDialogs({});
  bed.Send(*s.window, MSystemEventParams::LeftDoubleClick, {30, 40}, 0x01);
  EXPECT_TRUE(s.knob->IsDragging());
  bed.Up(*s.window, {30, 40});
  bed.Click(*s.window, {30, 40}, 0, Shift);
  EXPECT_TRUE(bed.MenuTitles.empty());
  EXPECT_TRUE(bed.Dialogs.empty());
}

TEST(MVerticalDragControls, AnAltTapOf250MsAppliesAQuarterSecond)
{
  MGuiTestBed bed;
  Scene s(bed);
  MStepValue maximum;
  // Two values are needed to see which one a tap goes to; a time of -1 further down means that no
  // tap has reached that value.
  s.knob->SetValues(&s.value, &maximum);
  bed.Down(*s.window, {60, 40}, 0, Alt);
  EXPECT_FALSE(s.knob->IsDragging());
  bed.AdvanceTime(250);
  bed.Up(*s.window, {60, 40}, 0, Alt);
  // The value receives seconds: 250 ms between press and release are 0.25.
  EXPECT_NEAR(s.value.TimeSet, 0.25, 1e-6);
  EXPECT_EQ(maximum.TimeSet, -1);
  // Alt with the right button taps the second value.
  bed.Down(*s.window, {60, 40}, 1, Alt);
  bed.AdvanceTime(500);
  bed.Up(*s.window, {60, 40}, 1, Alt);
  EXPECT_NEAR(maximum.TimeSet, 0.5, 1e-6);
}

TEST(MVerticalDragControls, ARightClickShowsTheDefaultMenuOrResetsWithCtrl)
{
  MGuiTestBed bed;
  Scene s(bed);
  s.value.Default = 123;
  // Answers are used up in order: -1 closes the first menu without a choice, 1 picks the entry
  // "Default value" in the second.
  bed.AnswerMenus({-1, 1});
  bed.Down(*s.window, {60, 40}, 1);
  EXPECT_TRUE(bed.MenuTitles.empty()) << "the press does nothing";
  bed.Up(*s.window, {60, 40}, 1);
  ASSERT_EQ(bed.MenuTitles.size(), 1u);
  EXPECT_EQ(s.value.Position, 500) << "closed without a choice";
  bed.Click(*s.window, {60, 40}, 1);
  EXPECT_EQ(s.value.Position, 123) << "\"Default value\"";
  // Moved off 123, or the reset below could not be seen.
  s.value.Position = 7;
  bed.Click(*s.window, {60, 40}, 1, Ctrl);
  EXPECT_EQ(bed.MenuTitles.size(), 2u);
  EXPECT_EQ(s.value.Position, 123) << "Ctrl alone resets at once";
  // A right press ends a drag.
  bed.Down(*s.window, {60, 40});
  bed.Down(*s.window, {60, 40}, 1, Ctrl);
  EXPECT_FALSE(s.knob->IsDragging());
}

TEST(MVerticalDragControls, TextAreasAndCursors)
{
  MGuiTestBed bed;
  Scene s(bed);
  // The knob's square is 40 px wide (its height); right of it is text.
  for (auto [x, y, text] : std::vector<std::tuple<int, int, bool>>{
           {0, 0, false}, {40, 10, false}, {41, 10, true}, {99, 39, true}, {100, 10, false}, {50, 40, false}})
    EXPECT_EQ(s.knob->IsTextArea({x, y}), text) << x << "," << y;
  // The cursor announces what a press would do: a drag over the square, text entry over the text.
  // Holding Shift gives the square the text cursor, and with text editing off the text area shows
  // the drag cursor too.
  EXPECT_EQ(s.knob->GetCursor({10, 10}, nullptr), MStdCursor::Arrowud);
  EXPECT_EQ(s.knob->GetCursor({60, 10}, nullptr), MStdCursor::Link);
  s.knob->StartDragging({10, 10});
  EXPECT_EQ(s.knob->GetCursor({10, 10}, nullptr), MStdCursor::Hollow);
  s.knob->FinishDragging();
  bed.Backend.SetButtons(Shift);
  EXPECT_EQ(s.knob->GetCursor({10, 10}, nullptr), MStdCursor::Link);
  bed.Backend.SetButtons(0);
  s.knob->SetOption(MControlValue::Option::TextEditing, false);
  EXPECT_EQ(s.knob->GetCursor({60, 10}, nullptr), MStdCursor::Arrowud);

  // Through the active window: the pointer over the knob's square shows "arrowud".
  s.window->SetFlag(MControl::Flag::WindowActive, true);
  bed.Move(*s.window, {30, 30});
  EXPECT_EQ(bed.Cursor(*s.window), MStdCursor::Arrowud);

  // A vertical slider's text area is its handle only (the placeholder handle: 10 px high, at the value's ratio).
  MVTracker* slider = new MVTracker(*s.window, MStringT<60>("Slider"), &s.value);
  slider->SetPosition({150, 20});
  // With a height of 110 the 10 px handle has 100 px to travel: at position 0 it covers rows 100
  // to 109, at position 1000 rows 0 to 9.
  slider->SetSize({20, 110});
  // The slider joined after the window was opened, so it is initialised here before its areas are
  // asked for.
  s.window->InitializeAllControls();
  s.value.Position = 0;
  EXPECT_TRUE(slider->IsTextArea({5, 109}));
  EXPECT_TRUE(slider->IsTextArea({5, 100}));
  EXPECT_FALSE(slider->IsTextArea({5, 99}));
  s.value.Position = 1000;
  EXPECT_TRUE(slider->IsTextArea({0, 0}));
  EXPECT_FALSE(slider->IsTextArea({5, 50}));
}

TEST(MVerticalDragControls, HelpTextsOfTheThreeKinds)
{
  MGuiTestBed bed;
  Scene s(bed);
  // Declared after the scene, so both are destroyed before the window they belong to.
  MValueButton button(*s.window, MStringT<60>("Button"));
  MVTracker slider(*s.window, MStringT<60>("Slider"));
  struct HelpCase
  {
    MControlValueVerticalDragging* Control;
    char const* Name;
    char const* Start;
  };
  for (HelpCase const& c : std::vector<HelpCase>{{s.knob, "Knob", "Knob simulates physical knobs"},
                                                 {&button, "Value button", "Value button is an alternative"},
                                                 {&slider, "Vertical slider", "Vertical slider is used in special"}})
  {
    MXmlItem item(MStringT<60>("help"));
    c.Control->GetHelpInfo(item);
    EXPECT_EQ(MStringDetail::EncodeUtf8(item.GetAttribute("controlname", MStringT<60>())), c.Name);
    EXPECT_EQ(MStringDetail::EncodeUtf8(item.GetAttribute("control", MStringT<60>())).rfind(c.Start, 0), 0u);
    std::vector<std::string> const items = HelpItems(item);
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0], "<control>Click and drag using the left mouse button</control> to change the value.");
    EXPECT_EQ(items[4], "<control>Esc or Backspace keys</control> restore the original value when either one is "
                        "pressed during dragging.");
    EXPECT_EQ(items[5].rfind("<control>Shift + left mouse button</control> or <control>double-click", 0), 0u);
    EXPECT_EQ(items[6], "<control>Alt + press then release</control> measures the time between the press and the "
                        "release and applies it as time/frequency tap. Usable only for certain values of course.");
    c.Control->SetOption(MControlValue::Option::TextEditing, false);
    // A fresh item, so the entries of the first call are not counted; without text editing one of
    // the seven goes.
    MXmlItem without(MStringT<60>("help"));
    c.Control->GetHelpInfo(without);
    EXPECT_EQ(HelpItems(without).size(), 6u);
  }
}

TEST(MVerticalDragControls, KnobBuildersLabelOneCentredLineAndPlaceTheKnobInTheLastLayoutOrANewGrid)
{
  // Counts its own destruction through a reference, so the counter must be declared outside the
  // scope that destroys the window.
  struct Counted : MStepValue
  {
    explicit Counted(int& d) : deleted(d) {}
    ~Counted() override { ++deleted; }
    int& deleted;
  };
  MGuiTestBed bed;
  int deleted = 0;
  {
    auto window = bed.NewWindow({300, 200});
    MStepValue shared;
    // The last argument tells whether the knob owns the value: 0 leaves it to the caller, 1
    // further down has the knob delete it.
    MKnob* plain = window->CreateKnob(MStringT<60>("Gain"), MStringT<60>("GainKnob"), &shared, 0);
    EXPECT_EQ(MStringDetail::EncodeUtf8(plain->GetID()), "GainKnob");
    EXPECT_EQ(plain->GetValue(), &shared);
    EXPECT_EQ(MStringDetail::EncodeUtf8(plain->GetLabelContent().GetText()), "Gain");
    EXPECT_EQ(plain->GetLabelContent().GetTextFlagsBits(), 25);
    EXPECT_TRUE(window->GetLayouts().empty()) << "CreateKnob places nothing";

    // No layout yet: a two-column grid that the knob spans; the caller's content keeps its flags.
    MContent label(MStringT<60>("Mix"), MContent::TextOptions());
    MKnob* labelled = window->CreateLabelKnob(label, MStringT<60>("MixKnob"), new Counted(deleted), 1);
    // The builder changes the flags for the knob only: the caller's label stays at 24 and is used
    // again for a later knob.
    EXPECT_EQ(label.GetTextFlagsBits(), 24);
    EXPECT_EQ(labelled->GetLabelContent().GetTextFlagsBits(), 25);
    ASSERT_EQ(window->GetLayouts().size(), 1u);
    auto* grid = dynamic_cast<MLayoutGrid*>(window->GetLayouts().back().get());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetColumns(), 2);
    EXPECT_EQ(grid->GetCell(0, 0), labelled);
    EXPECT_EQ(MLayoutGrid::GetHSpan(*labelled), 2);

    // With a layout the builders add to the last one.
    MKnob* added = window->CreateKnobAdd(MStringT<60>("Tone"), MStringT<60>(), nullptr, 0);
    // Cells are addressed by row and column. The first knob fills both columns of row 0, so the
    // next two land in row 1.
    EXPECT_EQ(grid->GetCell(1, 0), added);
    MKnob* again = window->CreateLabelKnob(label, MStringT<60>(), nullptr, 0);
    EXPECT_EQ(grid->GetCell(1, 1), again);
    EXPECT_EQ(window->GetLayouts().size(), 1u);
    EXPECT_EQ(deleted, 0);
  }
  // The window takes its knobs with it, and the one owned value is deleted exactly once; while the
  // window stood the count was still 0.
  EXPECT_EQ(deleted, 1) << "the owned value goes with its knob";
}
