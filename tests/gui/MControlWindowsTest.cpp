// System windows of controls on the headless window system: creation and the size step, keeping windows on the
// screen, showing, hiding and closing, owners, and modal runs driven by the headless modal loop's script.

#include "gui/support/MGuiTestBed.h"

#include "gui/MLayout.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MShowControlAsWindow.h"
#include "gui/controls/MWindowMenu.h"
#include "gui/controls/MWindows.h"
#include "kernel/strings/MStringUtf8.h"
#include "values/MContent.h"
#include "kernel/events/MEvent.h"
#include "platform/windowsystem/MPlatformModalLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
  /// Installs a modal script for one test and removes it afterwards.
  struct ScriptScope
  {
    // The script is global state. Left in place it would drive the modal loops of later tests with
    // references to locals that no longer exist.
    explicit ScriptScope(MPlatform::ModalScript script) { MPlatform::SetModalScript(std::move(script)); }
    ~ScriptScope() { MPlatform::SetModalScript({}); }
    // A copy would remove the script when it is destroyed, while the original scope still relies
    // on it.
    ScriptScope(ScriptScope const&) = delete;
    ScriptScope& operator=(ScriptScope const&) = delete;
  };

  // Gives the frame the headless backend holds, not the fields of the control, so tests can
  // compare the two. A window unknown to the backend gives a default rectangle.
  MPlatform::Rect FrameOf(MGuiTestBed& bed, MControl& window)
  {
    MPlatform::WindowState const* state = bed.Backend.GetWindow(MWindowSystemCocoa::GetSystemWindow(window));
    return state ? state->Frame : MPlatform::Rect();
  }

  /// A window under the root of `size`, with a system window made by MakeWindow at `position`.
  std::unique_ptr<MControl> NewDialog(MGuiTestBed& bed, char const* id, MVector2DT<int> size,
                                      MControl* owner = nullptr)
  {
    auto w = std::make_unique<MControl>(bed.Root(), MStringT<60>(id));
    // Fixed beforehand because MakeWindow takes neither position nor size when the position is (0,
    // 0). The size of (1, 1) passed below therefore has no effect.
    w->SetConstantSize(size);
    w->MakeWindow(owner, MStringT<60>(id), 1, MVector2DT<int>(0, 0), MVector2DT<int>(1, 1), 0);
    return w;
  }

  // Keeps the order and the repeats of the recorded calls, so a test can compare a sequence
  // without listing calls it does not care about.
  std::vector<std::string> Only(std::vector<std::string> const& calls, std::vector<std::string> const& names)
  {
    std::vector<std::string> kept;
    for (std::string const& c : calls)
      if (std::find(names.begin(), names.end(), c) != names.end())
        kept.push_back(c);
    return kept;
  }

  std::string MFileTextOf(MContent const& content) { return MStringDetail::EncodeUtf8(content.GetText()); }
  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }

  /// Runs a function from an event's handler.
  struct Hook : MEventTarget
  {
    // Must be set before the event fires, because calling an empty std::function throws.
    std::function<void()> Run;
    void OnNotify(MOnNotifyParams&) { Run(); }
    void OnClicked(MOnClickParams&) { Run(); }
  };
} // namespace

TEST(MControlWindows, RestoreAndCreateRoundUpToTheSizeStepFromTheScaleOrSetExplicitly)
{
  struct Case
  {
    double Scale;
    // A value of 0 leaves the step to be derived from the screen's scale; any other value is used
    // as it is.
    int Step;
    MVector2DT<int> Created;
  };
  // The requested size is 10 by 100. The width comes out as 16 even with a step of 1, so rounding
  // starts from 16 and 100: step 3 gives 18 and 102, while step 4 divides both and changes
  // nothing. A scale of 2.9 counts as 2, since a step of 3 would give 18 by 102.
  for (Case const& c : {Case{1.0, 0, {16, 100}}, Case{2.0, 0, {16, 100}}, Case{2.9, 0, {16, 100}},
                        Case{1.0, 3, {18, 102}}, Case{1.0, 4, {16, 100}}})
  {
    MGuiTestBed bed;
    // Right and bottom are the last pixels inside, so this screen is 1920 by 1080. Frames are
    // given in the same way throughout these tests.
    bed.Backend.SetScreens({MPlatform::Screen{{0, 0, 1919, 1079}, c.Scale}});
    MWindows::Instance->SizeStep = c.Step;
    SCOPED_TRACE(testing::Message() << "scale " << c.Scale << " step " << c.Step);
    auto editor = std::make_unique<MControl>(bed.Root(), MStringT<60>("Editor"));
    editor->StoreSize({10, 100});
    ASSERT_TRUE(editor->RestoreSystemWindow(1, 0));
    // The first call has made the system window already; another call refuses and reports false,
    // and does not replace it.
    EXPECT_FALSE(editor->RestoreSystemWindow(1, 0)) << "a second system window";
    EXPECT_EQ(editor->GetSize(), c.Created) << "the size is stored";
    EXPECT_EQ(FrameOf(bed, *editor).Width(), c.Created.x);
    EXPECT_EQ(FrameOf(bed, *editor).Height(), c.Created.y);
    EXPECT_EQ(editor->ControlType, 2) << "control type window";
    EXPECT_FALSE(editor->IsVisible()) << "hidden until shown";
    EXPECT_TRUE(MWindows::Instance->IsValidWindow(editor.get()));

    // CreateSystemWindow rounds the requested size the same way but leaves the size field alone.
    auto dialog = std::make_unique<MControl>(bed.Root(), MStringT<60>("Dialog"));
    dialog->StoreSize({10, 100});
    dialog->CreateSystemWindow(MStringT<60>("Dialog"), 1, {5, 5}, {10, 100}, nullptr, 0);
    // Here the control's field and the real frame may differ, whereas RestoreSystemWindow above
    // writes the rounded size back.
    EXPECT_EQ(dialog->GetSize(), MVector2DT<int>(10, 100));
    EXPECT_EQ(FrameOf(bed, *dialog).Width(), c.Created.x);
    EXPECT_EQ(FrameOf(bed, *dialog).Height(), c.Created.y);
  }
  MGuiTestBed bed;
  // The step falls back to 1 on the default screen and follows the scale as soon as the screens
  // change, so it is not fixed at start.
  EXPECT_EQ(MWindows::Instance->GetSizeStep(), 1);
  bed.Backend.SetScreens({MPlatform::Screen{{0, 0, 1919, 1079}, 2.0}});
  EXPECT_EQ(MWindows::Instance->GetSizeStep(), 2);
}

TEST(MControlWindows, UpdateKeepsTooLargeWindowsOnTheScreenAndLeavesOthersWhereTheyAre)
{
  struct Case
  {
    MVector2DT<int> Position, Size;
    bool Bigger;
    MPlatform::Rect Expected;
  };
  // The screen is 800 by 600. A window larger than that is cut to the screen and moved to its
  // edge, unless the switch allows it. One of 300 by 200 stays at (700, 500) although it reaches
  // past the edge, since it would fit. The last case shows that each axis is judged alone: x and
  // width are corrected from an extreme left edge, y and height stay.
  for (Case const& c : {Case{{50, 50}, {900, 700}, false, {0, 0, 799, 599}},
                        Case{{50, 50}, {900, 700}, true, {50, 50, 949, 749}},
                        Case{{700, 500}, {300, 200}, false, {700, 500, 999, 699}},
                        Case{{-2147483000, 10}, {900, 100}, false, {0, 10, 799, 109}}})
  {
    MGuiTestBed bed;
    bed.Backend.SetScreens({MPlatform::Screen{{0, 0, 799, 599}, 1.0}});
    MWindows::AllowWindowsBiggerThanScreen = c.Bigger;
    auto w = std::make_unique<MControl>(bed.Root(), MStringT<60>("W"));
    w->CreateSystemWindow(MStringT<60>("W"), 1, {0, 0}, {20, 20}, nullptr, 0);
    // Position and size are only fields up to here. The update carries them to the system window
    // and writes the corrected rectangle back, which is why both sides are checked.
    w->SetPosition(c.Position);
    w->StoreSize(c.Size);
    w->UpdateSystemWindowPositionAndSize();
    // A static switch, so it is put back before the checks and not left on for the next case or
    // test.
    MWindows::AllowWindowsBiggerThanScreen = false;
    EXPECT_EQ(FrameOf(bed, *w), c.Expected) << c.Position.x << " " << c.Size.x;
    EXPECT_EQ(w->GetPosition(), MVector2DT<int>(c.Expected.Left, c.Expected.Top));
    EXPECT_EQ(w->GetSize(), MVector2DT<int>(c.Expected.Width(), c.Expected.Height()));
  }
}

TEST(MControlWindows, UpdateIgnoresACallFromInsideItself)
{
  struct Reentering : MControl
  {
    using MControl::MControl;
    // Runs during the update because the size changes there, and it calls the update again.
    // Without a guard the two would call each other without end.
    void AfterChangeSize(MVector2DT<int>, MVector2DT<int>) override
    {
      ++calls;
      UpdateSystemWindowPositionAndSize();
    }
    int calls = 0;
  };
  MGuiTestBed bed;
  Reentering w(&bed.Root(), MStringT<60>("W"));
  w.CreateSystemWindow(MStringT<60>("W"), 1, {0, 0}, {40, 40}, nullptr, 0);
  // Creating the window records calls of its own, which must not be counted as those of the
  // update.
  bed.Calls.clear();
  w.UpdateSystemWindowPositionAndSize();
  EXPECT_EQ(w.calls, 1);
  EXPECT_EQ(Only(bed.Calls, {"SetPositionAndSize"}).size(), 1u);
  // A guard left set would swallow this call and leave the counter at 1.
  w.UpdateSystemWindowPositionAndSize();
  EXPECT_EQ(w.calls, 2) << "the guard is released afterwards";
}

TEST(MControlWindows, MakeWindowTakesCaptionTypeOwnerPositionAndSizeAsSaid)
{
  MGuiTestBed bed;
  auto owner = NewDialog(bed, "Owner", {200, 100});
  auto made = std::make_unique<MControl>(bed.Root(), MStringT<60>("Made"));
  made->StoreSize({50, 60});
  made->SetPosition({7, 8});
  // Position (0, 0) means that the window keeps what it has, so both the stored (7, 8) and the
  // stored 50 by 60 survive and the 300 by 200 is ignored.
  made->MakeWindow(owner.get(), MStringT<60>("Made"), 1, {0, 0}, {300, 200}, 0);
  // No caption type was set before, so MakeWindow chooses the large one. The window placed below
  // sets Small first and keeps it.
  EXPECT_EQ(made->CaptionType, MCaptionType::Large);
  EXPECT_EQ(made->GetSize(), MVector2DT<int>(50, 60)) << "position (0, 0) takes no size";
  EXPECT_EQ(made->GetPosition(), MVector2DT<int>(7, 8));
  EXPECT_EQ(made->GetOwnerWindow(), owner.get());
  ASSERT_EQ(owner->GetOwnedWindows().size(), 1u);
  EXPECT_TRUE(made->GetFlag2(MControl::WindowFlag2::MovableByBackground));
  EXPECT_FALSE(made->GetFlag(MControl::Flag::TabStop));

  auto placed = std::make_unique<MControl>(bed.Root(), MStringT<60>("Placed"));
  placed->CaptionType = MCaptionType::Small;
  // One coordinate other than 0 is enough for the position and the size to be taken.
  placed->MakeWindow(&bed.Root(), MStringT<60>("Placed"), 1, {30, 0}, {300, 200}, 0);
  EXPECT_EQ(placed->CaptionType, MCaptionType::Small);
  EXPECT_EQ(placed->GetPosition(), MVector2DT<int>(30, 0));
  EXPECT_EQ(placed->GetSize(), MVector2DT<int>(300, 200));
  EXPECT_EQ(placed->GetOwnerWindow(), nullptr) << "the root is no owner";
  EXPECT_EQ(FrameOf(bed, *placed).Left, 30);
}

TEST(MControlWindows, ShowFocusesTheFirstFocusableControlAndShowsOwnedWindowsAgain)
{
  MGuiTestBed bed;
  auto w = NewDialog(bed, "Main", {200, 100});
  MControl label(w.get(), MStringT<60>("Label"));
  // Label is the first child, so it would get the focus if it could still be reached with Tab.
  label.SetFlag(MControl::Flag::TabStop, false);
  MControl field(w.get(), MStringT<60>("Field"));
  field.SetConstantSize({20, 20});
  label.SetConstantSize({20, 20});
  // Owned by the main window and shown before it, so the owner has to keep track of which of its
  // windows were on the screen.
  auto tool = NewDialog(bed, "Tool", {50, 50}, w.get());
  tool->Show();
  ASSERT_TRUE(tool->IsWindowVisible());
  w->Show();
  EXPECT_TRUE(w->IsWindowVisible());
  EXPECT_TRUE(w->IsVisible());
  EXPECT_EQ(w->GetFocusedControl(), &field);
  // Hides the tool along with its owner but remembers that it was shown, so the next Show brings
  // it back. CloseWindow, used further down, drops that memory.
  w->Hide();
  EXPECT_FALSE(w->IsWindowVisible());
  EXPECT_FALSE(tool->IsWindowVisible()) << "hiding the owner hides what it owns";
  w->Show();
  EXPECT_TRUE(tool->IsWindowVisible()) << "shown as a window: shown again with its owner";
  tool->CloseWindow();
  w->Hide();
  w->Show();
  EXPECT_FALSE(tool->IsWindowVisible()) << "a closed window stays closed";
}

TEST(MControlWindows, CloseWindowQueuesOnCloseAndEndsTheGuiWithTheLastVisibleWindowWhenSoSet)
{
  MGuiTestBed bed;
  auto a = NewDialog(bed, "A", {100, 100});
  auto b = NewDialog(bed, "B", {100, 100});
  int closes = 0;
  Hook hook;
  // Counts the handler's runs, which shows when the queued event is really delivered.
  hook.Run = [&] { ++closes; };
  a->OnClose.Add(&hook, &Hook::OnNotify);
  a->Show();
  b->Show();
  a->CloseWindow();
  EXPECT_EQ(bed.System.EndMWindowsCount, 0) << "switch off";
  EXPECT_EQ(closes, 0) << "queued";
  // CloseWindow only puts the event in the queue; the handler runs when the queue is emptied.
  bed.Drain();
  EXPECT_EQ(closes, 1);
  // The program is ended only if the switch is on and no other window is visible. Closing A while
  // B is still shown therefore leaves the count at 0, and closing B raises it to 1.
  MWindows::Instance->EndGUIWithLastWindow = true;
  a->Show();
  a->CloseWindow();
  EXPECT_EQ(bed.System.EndMWindowsCount, 0) << "B is still visible";
  b->CloseWindow();
  EXPECT_EQ(bed.System.EndMWindowsCount, 1);
  b->CloseWindow();
  EXPECT_EQ(bed.System.EndMWindowsCount, 1) << "an invisible window does not close again";
  // Put back because the switch belongs to the shared MWindows instance and not to one window.
  MWindows::Instance->EndGUIWithLastWindow = false;
}

TEST(MControlWindows, DoModalRunsItsStepsInOrderAndReturnsTheFirstEndModalValue)
{
  MGuiTestBed bed;
  auto lone = std::make_unique<MControl>(bed.Root(), MStringT<60>("Lone"));
  // The result is the value the Cancel button carries, so a caller that only knows Ok and Cancel
  // sees a run that never began as cancelled.
  EXPECT_EQ(lone->DoModal(), 2) << "no system window";

  auto owner = NewDialog(bed, "Owner", {300, 200});
  owner->Show();
  auto dialog = NewDialog(bed, "Dialog", {100, 80}, owner.get());
  dialog->SetFlag2(MControl::Flag2::CloseModalOnDeactivation, true);
  bool modalInside = false, cmodInside = true;
  // Starts as something that is not null, so the later check for null also proves that the script
  // ran.
  MControl* topModal = &bed.Root();
  // Set before the run, so the test can see it saved, cleared while the dialog runs, and put back
  // at the end.
  bed.Module->TopLevelModal = owner.get();
  // The script is called once per pass of the loop. The first pass only looks at the state in the
  // middle of the run, and the second one ends it. The lambda refers to the locals above, and
  // since the scope is declared after them, the script is removed before they go.
  ScriptScope script([&](MPlatform::WindowId, int pass) {
    if (pass == 0)
    {
      modalInside = dialog->GetFlag(MControl::Flag::Modal) && dialog->IsWindowVisible();
      cmodInside = dialog->GetFlag2(MControl::Flag2::CloseModalOnDeactivation);
      topModal = bed.Module->TopLevelModal;
      EXPECT_EQ(owner->GetTopLevelModalChild(), dialog.get());
      return true;
    }
    dialog->EndModal(MModalValue::Ok);
    // The first value wins: this second call must not turn Ok into No.
    dialog->EndModal(MModalValue::No);
    return true;
  });
  // Making the windows and showing the owner have recorded calls too; only those of the run are
  // compared.
  bed.Calls.clear();
  EXPECT_EQ(dialog->DoModal(), MModalValue::Ok);
  EXPECT_TRUE(modalInside);
  EXPECT_TRUE(cmodInside) << "set again after Show";
  EXPECT_EQ(topModal, nullptr) << "cleared for the run";
  EXPECT_EQ(bed.Module->TopLevelModal, owner.get()) << "and put back";
  EXPECT_EQ(Only(bed.Calls, {"Show", "DoModal", "EndModal", "Hide", "Activate"}),
            (std::vector<std::string>{"Show", "Activate", "DoModal", "EndModal", "Hide", "EndModal", "Hide",
                                      "Activate"}));
  EXPECT_FALSE(dialog->GetFlag(MControl::Flag::Modal));
  EXPECT_FALSE(dialog->IsWindowVisible());
  EXPECT_EQ(dialog->ModalResult, MModalValue::Ok) << "the second EndModal changed nothing";
  // The result belongs to the dialog alone and is not passed on to its owner.
  EXPECT_EQ(owner->ModalResult, 0);
  EXPECT_EQ(MPlatform::GetModalDepth(), 0);
  // A bare pointer to the owner, which is destroyed before the test bed, so it is cleared while
  // the owner still exists.
  bed.Module->TopLevelModal = nullptr;
}

TEST(MControlWindows, AModalLoopWithNothingLeftEndsWithCancelAndLogsIt)
{
  MGuiTestBed bed;
  auto dialog = NewDialog(bed, "Dialog", {100, 80});
  MPlatform::ClearModalLog();
  // Neither a script nor a queued event is there to end the run, so the loop gives up by itself
  // and does not wait for ever.
  EXPECT_EQ(dialog->DoModal(), MModalValue::Cancel);
  ASSERT_EQ(MPlatform::GetModalLog().size(), 1u);
  EXPECT_NE(MPlatform::GetModalLog()[0].find("ended with cancel: nothing left to run"), std::string::npos);

  // Posted events keep the loop going: a click handler queued before the run ends the dialog from the queue.
  int clicks = 0;
  Hook hook;
  hook.Run = [&] {
    ++clicks;
    dialog->EndModal(MModalValue::Yes);
  };
  dialog->OnClick.Add(&hook, &Hook::OnClicked);
  ScriptScope script([&](MPlatform::WindowId, int pass) {
    if (pass == 0)
    {
      MOnClickParams p;
      p.Sender = dialog.get();
      // Puts the click in the global queue and does not call the handler directly, so the handler
      // runs only when the loop works through its events.
      dialog->OnClick.Execute(MEventProcessor::Global, p);
    }
    // False means that the script has nothing more to do. The run goes on all the same, as the
    // click is still waiting.
    return false;
  });
  // Emptied so that the check after the run shows that this run ended normally and logged nothing.
  MPlatform::ClearModalLog();
  EXPECT_EQ(dialog->DoModal(), MModalValue::Yes);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(MPlatform::GetModalLog().empty());

  // A script that never stops is cut off rather than hanging the test.
  MPlatform::SetModalScript([](MPlatform::WindowId, int) { return true; });
  // The loop limits the number of passes and then cancels. The scope above removes this script
  // too, because its destructor clears whatever script is installed at that time.
  EXPECT_EQ(dialog->DoModal(), MModalValue::Cancel);
  ASSERT_EQ(MPlatform::GetModalLog().size(), 1u);
  EXPECT_NE(MPlatform::GetModalLog()[0].find("too many passes"), std::string::npos);
}

TEST(MControlWindows, CloseEndsAModalLoopWithCancelAndClosesOwnedWindowsFirst)
{
  MGuiTestBed bed;
  auto dialog = NewDialog(bed, "Dialog", {100, 80});
  auto tool = NewDialog(bed, "Tool", {40, 40}, dialog.get());
  bool toolVisibleAfter = true;
  // The tool is shown on the first pass, when the dialog is already running, and the second pass
  // closes the dialog.
  ScriptScope script([&](MPlatform::WindowId, int pass) {
    if (pass == 0)
      tool->Show();
    else
    {
      dialog->Close();
      // Read directly after Close and still inside the run, so it shows that the owned window was
      // closed by that call and not by the clean-up after the loop.
      toolVisibleAfter = tool->IsWindowVisible();
    }
    return true;
  });
  EXPECT_EQ(dialog->DoModal(), MModalValue::Cancel);
  EXPECT_FALSE(toolVisibleAfter);
  EXPECT_TRUE(MPlatform::GetModalDepth() == 0);
}

TEST(MControlWindows, ShowModalReturnsAtOnceAndClosingOrEndModalSetsTheResult)
{
  MGuiTestBed bed;
  auto owner = NewDialog(bed, "Owner", {300, 200});
  owner->Show();
  auto dialog = NewDialog(bed, "Dialog", {100, 80}, owner.get());
  // No loop runs here: the call comes back with the window open, and a result of 0 means that no
  // answer has been given yet.
  dialog->ShowModal();
  EXPECT_TRUE(dialog->IsWindowVisible());
  EXPECT_EQ(owner->GetModalChild(), dialog.get());
  EXPECT_EQ(dialog->ModalResult, 0);
  dialog->Close();
  // Closing without an answer counts as Cancel, the same as in a DoModal run.
  EXPECT_EQ(dialog->ModalResult, MModalValue::Cancel);
  EXPECT_FALSE(dialog->IsWindowVisible());

  // Shows the same window again. The Cancel of the first round must be forgotten, since otherwise
  // the rule that the first value wins would block the Ok below.
  dialog->ShowModal();
  dialog->EndModal(MModalValue::Ok);
  dialog->EndModal(MModalValue::No);
  EXPECT_EQ(dialog->ModalResult, MModalValue::Ok);
  EXPECT_FALSE(dialog->IsWindowVisible());
  // The owner lets go of its modal child when the run ends, so it is free again for input and for
  // another dialog.
  EXPECT_EQ(owner->GetModalChild(), nullptr);
}

TEST(MControlWindows, MinimizableUnlessTheOwnerChainReachesAHostView)
{
  MGuiTestBed bed;
  auto editor = std::make_unique<MControl>(bed.Root(), MStringT<60>("Editor"));
  editor->StoreSize({200, 100});
  ASSERT_TRUE(editor->RestoreSystemWindow(1, 1));
  EXPECT_TRUE(editor->IsMinimizable());
  // Only its address is used, as a view handle that is not null.
  int hostView = 0;
  editor->SetSystemParent(&hostView, nullptr);
  EXPECT_TRUE(editor->GetFlag2(MControl::Flag2::HasSystemParent));
  EXPECT_FALSE(editor->IsMinimizable());
  auto dialog = NewDialog(bed, "Dialog", {100, 80}, editor.get());
  // Being modal is what makes the owner chain count. The same dialog over the same editor may be
  // minimized again as soon as the flag is off.
  dialog->SetFlag(MControl::Flag::Modal, true);
  EXPECT_FALSE(dialog->IsMinimizable()) << "a modal dialog over the editor in the host view";
  dialog->SetFlag(MControl::Flag::Modal, false);
  EXPECT_TRUE(dialog->IsMinimizable());
  // The local behind the handle is declared after the editor and goes before it, so the editor
  // lets go of the address first.
  editor->SetSystemParent(nullptr, nullptr);
  EXPECT_FALSE(editor->GetFlag2(MControl::Flag2::HasSystemParent));
}

TEST(MControlWindows, SetMenuPositionKeepsTheWindowInsideTheScreenOfThePoint)
{
  MGuiTestBed bed;
  // Two screens of 800 by 600 side by side, so the right edge of the first is not the end of the
  // desktop.
  bed.Backend.SetScreens({MPlatform::Screen{{0, 0, 799, 599}, 1.0}, MPlatform::Screen{{800, 0, 1599, 599}, 1.0}});
  auto menu = NewDialog(bed, "Menu", {100, 50});
  menu->StoreSize({100, 50});
  struct Case
  {
    MVector2DT<int> Point, Expected;
  };
  // The menu is 100 by 50. At (750, 580) it would reach past 800 and 600, so it moves back to
  // (700, 550) and does not spill onto the second screen. The point (805, 590) lies on the second
  // screen, where x fits and only y moves, to 550.
  for (Case const& c : {Case{{10, 10}, {10, 10}}, Case{{750, 580}, {700, 550}}, Case{{1590, 20}, {1500, 20}},
                        Case{{805, 590}, {805, 550}}})
  {
    menu->SetMenuPosition(c.Point);
    EXPECT_EQ(menu->GetPosition(), c.Expected) << c.Point.x << "," << c.Point.y;
    EXPECT_EQ(FrameOf(bed, *menu).Left, c.Expected.x);
  }
}

TEST(MControlWindows, OkCancelAndCloseButtonsTakeABottomStripFirstAndEndTheModalRun)
{
  MGuiTestBed bed;
  auto dialog = NewDialog(bed, "Dialog", {200, 100});
  // Made first, so that the button strip has a layout to be moved in front of. Layouts take their
  // space in order, and the strip should get its part before the rest.
  MLayoutTop::Create(*dialog);
  MButton* ok = nullptr;
  // Returns the Cancel button and hands out the Ok button through the pointer. Empty contents
  // stand for the standard texts, as the checks below show.
  MButton* cancel = dialog->CreateOkCancelButtons(0, &ok, MContent(), MContent());
  ASSERT_NE(ok, nullptr);
  ASSERT_EQ(dialog->GetLayouts().size(), 2u);
  auto* first = dynamic_cast<MLayoutSide*>(dialog->GetLayouts()[0].get());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetSide(), MSide::Bottom) << "the strip moved to the front";
  EXPECT_EQ(ok->GetParentLayout(), first);
  EXPECT_EQ(cancel->GetParentLayout(), first);
  EXPECT_EQ(MFileTextOf(ok->GetContent()), "Ok");
  EXPECT_EQ(MFileTextOf(cancel->GetContent()), "Cancel");
  EXPECT_EQ(ok->ModalValue, 1);
  EXPECT_EQ(cancel->ModalValue, 2);
  EXPECT_TRUE(ok->IsDefault());
  EXPECT_EQ(ok->Font, MStdFont::Bold);
  EXPECT_FALSE(cancel->IsDefault());
  EXPECT_EQ(ok->MinClientSizeY, 24);

  // Contents are not measured here: the buttons get a size of their own to be shown.
  ok->SetConstantSize({60, 24});
  cancel->SetConstantSize({60, 24});
  // The script clicks Ok: the run ends with its value; the Return key clicks the default button.
  {
    ScriptScope script([&](MPlatform::WindowId, int) {
      // Only the click ends the run: the button passes its ModalValue to the dialog, so returning
      // true afterwards does not keep the loop going.
      ok->Click();
      return true;
    });
    EXPECT_EQ(dialog->DoModal(), MModalValue::Ok);
  }
  {
    ScriptScope script([&](MPlatform::WindowId, int) {
      cancel->Click();
      return true;
    });
    EXPECT_EQ(dialog->DoModal(), MModalValue::Cancel);
  }
  {
    int consumed = -1;
    MControl* focused = nullptr;
    ScriptScope script([&](MPlatform::WindowId, int) {
      // Read before the key is sent, because the key ends the run. It shows that the default
      // button already has the focus when the dialog opens.
      focused = dialog->GetFocusedControl();
      consumed = bed.KeyDown(*dialog, 13);
      bed.KeyUp(*dialog, 13); // Return clicks on its release
      return true;
    });
    EXPECT_EQ(dialog->DoModal(), MModalValue::Ok);
    // The press alone already counts as handled, although the click follows only on the release.
    EXPECT_EQ(consumed, 1);
    EXPECT_EQ(focused, ok);
  }

  auto info = NewDialog(bed, "Info", {200, 100});
  MButton* close = info->CreateCloseButton(MContent());
  EXPECT_EQ(MFileTextOf(close->GetContent()), "Close");
  // The single button ends the run with 1, the value of Ok, so closing an information window is
  // not reported as a cancel.
  EXPECT_EQ(close->ModalValue, 1);
  EXPECT_TRUE(close->IsDefault());
  auto custom = NewDialog(bed, "Custom", {200, 100});
  MButton* apply = nullptr;
  custom->CreateOkCancelButtons(1, &apply, MContent(MStringT<60>("Apply"), MContent::TextOptions()), MContent());
  EXPECT_EQ(MFileTextOf(apply->GetContent()), "Apply");
  // With 1 as the first argument the Ok button is not the default one, unlike with the 0 used
  // above.
  EXPECT_FALSE(apply->IsDefault());
}

TEST(MControlWindows, AWindowMenuOpensAtThePointerWithinItsScreen)
{
  MGuiTestBed bed;
  auto owner = NewDialog(bed, "Owner", {300, 200});
  MWindowMenu menu(*owner, MStringT<60>("Menu"));
  EXPECT_EQ(menu.ControlType, MControlType::Menu);
  EXPECT_EQ(menu.CaptionType, MCaptionType::None);
  EXPECT_EQ(menu.GetOwnerWindow(), owner.get());
  menu.SetConstantSize({100, 50});
  MVector2DT<int> seen;
  ScriptScope script([&](MPlatform::WindowId, int) {
    // Taken during the run, as the menu is placed only when it opens and the place at the pointer
    // is not known before.
    seen = menu.GetPosition();
    return false;
  });
  bed.Backend.MovePointer(1900, 1070);
  EXPECT_EQ(menu.ExecuteModal(), MModalValue::Cancel);
  // The screen is 1920 by 1080 and the menu 100 by 50, so from (1900, 1070) it is moved back to
  // 1920 - 100 = 1820 and 1080 - 50 = 1030. The second run starts at a point with enough room and
  // keeps it.
  EXPECT_EQ(seen, MVector2DT<int>(1820, 1030));
  bed.Backend.MovePointer(40, 60);
  menu.ExecuteModal();
  EXPECT_EQ(seen, MVector2DT<int>(40, 60));
}

TEST(MControlWindows, PlaceWindowOverControlCentresOverItAndKeepsToTheScreen)
{
  MGuiTestBed bed;
  bed.Backend.SetScreens({MPlatform::Screen{{0, 0, 799, 599}, 1.0}});
  struct Case
  {
    MRectT<int> OwnerFrame;
    char Below;
    MVector2DT<int> Expected;
  };
  // The anchor is 40 by 10 at (50, 20) in the owner, the window 100 by 60. Centred, x is 100 + 50
  // + 20 - 50 = 120; y is 130 below the anchor, or 120 level with its top. In the third case (720,
  // 590) would run past the screen of 800 by 600 and becomes (700, 540).
  for (Case const& c : {Case{{100, 100, 399, 299}, 1, {100 + 50 + 20 - 50, 100 + 20 + 10}},
                        Case{{100, 100, 399, 299}, 0, {120, 120}},
                        Case{{700, 560, 799, 599}, 1, {700, 540}},
                        Case{{0, 0, 99, 99}, 1, {20, 30}}})
  {
    auto owner = NewDialog(bed, "Owner", {300, 200});
    // Otherwise showing the owner for the first time could move it to the centre, and the expected
    // positions depend on the frame set below.
    owner->SetFlag2(MControl::Flag2::MoveToScreenCenter, false);
    // Each case's owner goes while visible and would store its frame for the next one's first initialisation.
    owner->SetFlag2(MControl::Flag2::AutoSaveState, false);
    // Lets the owner take the smallest frame among the cases, which is 100 by 40.
    owner->SetMinimalSize({1, 1});
    owner->SetWindowPositionAndSize(c.OwnerFrame);
    MControl anchor(owner.get(), MStringT<60>("Anchor"));
    anchor.SetConstantSize({40, 10});
    anchor.SetPosition({50, 20});
    owner->Show();
    bed.Backend.MovePointer(c.OwnerFrame.left + 3, c.OwnerFrame.top + 4);
    auto pop = NewDialog(bed, "Pop", {100, 60});
    pop->PlaceWindowOverControl(anchor, c.Below);
    EXPECT_EQ(pop->GetPosition(), c.Expected) << c.OwnerFrame.left << " below " << int(c.Below);
    EXPECT_EQ(FrameOf(bed, *pop).Left, c.Expected.x);
    // A position derived from another control holds for this one occasion, so it must not be saved
    // as the window's own.
    EXPECT_FALSE(pop->GetFlag2(MControl::StateFlag2::SaveWindowPos));
  }
}

TEST(MControlWindows, APanelShownAsAWindowReturnsToItsLayoutIndexOrAsClientLayoutAtItsLastRectangle)
{
  MGuiTestBed bed;
  auto w = bed.NewWindow({300, 200});
  MLayoutSide& strip = MLayoutTop::Create(*w);
  MControl a(w.get(), MStringT<60>("A")), b(w.get(), MStringT<60>("B")), c(w.get(), MStringT<60>("C"));
  // B ends up in the middle of three, so a return to the end of the strip could be told from a
  // return to its old index.
  for (MControl* p : {&a, &b, &c})
  {
    p->SetConstantSize({40, 30});
    strip.Add(*p);
  }
  MControl client(w.get(), MStringT<60>("Client"));
  // The client control is in no strip. It is linked to the window in a different way, which needs
  // its own path for leaving and coming back.
  w->SetClientLayout(&client);
  bed.Open(*w);
  // Both values are set by hand so that the checks after Hide can show that they were saved and
  // restored while the control was a window.
  b.ControlType = 3;
  b.CaptionType = MCaptionType::Small;

  MShowControlAsWindow shown;
  shown.Show(b, *w, MStringT<60>("Tool"));
  EXPECT_TRUE(b.IsTopLevel());
  EXPECT_TRUE(b.HasSystemWindow());
  EXPECT_TRUE(b.IsWindowVisible());
  EXPECT_EQ(b.GetOwnerWindow(), w.get());
  EXPECT_EQ(Text(b.GetCaption()), "Tool");
  // The control has left the strip for as long as it is a window, and the others close up.
  EXPECT_EQ(strip.GetCount(), 2);
  // Right and bottom are inside the rectangle: 500 to 579 is 80 wide and 400 to 459 is 60 high,
  // the size expected when it is shown again.
  b.SetWindowPositionAndSize(MRectT<int>(500, 400, 579, 459));
  shown.Hide();
  EXPECT_EQ(b.GetParent(), w.get());
  EXPECT_FALSE(b.HasSystemWindow());
  EXPECT_TRUE(w->GetOwnedWindows().empty());
  ASSERT_EQ(strip.GetCount(), 3);
  EXPECT_EQ(strip.IndexOf(b), 1) << "back at its index";
  EXPECT_EQ(b.ControlType, 3);
  EXPECT_EQ(b.CaptionType, MCaptionType::Small);
  ASSERT_TRUE(shown.HasWindowRect);
  EXPECT_EQ(shown.WindowRect, MRectT<int>(500, 400, 579, 459));

  // The same helper still holds the rectangle of the last Hide, so the window opens where it was
  // left and not at a standard place.
  shown.Show(b, *w, MStringT<60>());
  EXPECT_EQ(b.GetPosition(), MVector2DT<int>(500, 400)) << "the remembered rectangle";
  EXPECT_EQ(b.GetSize(), MVector2DT<int>(80, 60));
  shown.Hide();

  shown.Show(client, *w, MStringT<60>("Client"));
  // The link is cleared while the client is a window, and Hide has to set it again, because there
  // is no index to return to.
  EXPECT_EQ(w->GetClientLayout(), nullptr);
  shown.Hide();
  EXPECT_EQ(w->GetClientLayout(), &client);
  EXPECT_EQ(shown.GetControl(), nullptr);
}

TEST(MControlWindows, UpdateWindowPositionAndSizeReadsTheSystemWindowBackAtLeastTheMinimalSize)
{
  MGuiTestBed bed;
  auto w = NewDialog(bed, "W", {100, 80});
  w->SetMinimalSize({60, 50});
  MPlatform::WindowId const id = MWindowSystemCocoa::GetSystemWindow(*w);
  // Changes the frame behind the control's back, as a user dragging the window would. The fields
  // of the control stay as they were until the update reads the frame.
  bed.Backend.SetFrame(id, MPlatform::Rect{30, 40, 159, 89});
  w->UpdateWindowPositionAndSize(0);
  EXPECT_EQ(w->GetPosition(), MVector2DT<int>(30, 40));
  EXPECT_EQ(w->GetSize(), MVector2DT<int>(100, 80)) << "the size only when asked";
  w->UpdateWindowPositionAndSize(1);
  // The frame is 159 - 30 + 1 = 130 wide and 89 - 40 + 1 = 50 high. The height just meets the
  // minimum of 50, so nothing is raised yet.
  EXPECT_EQ(w->GetSize(), MVector2DT<int>(130, 50));
  bed.Backend.SetFrame(id, MPlatform::Rect{30, 40, 49, 59});
  w->UpdateWindowPositionAndSize(1);
  EXPECT_EQ(w->GetSize(), MVector2DT<int>(60, 50)) << "raised to the minimal size";
}

TEST(MControlWindows, AModalWindowThatClosesOnDeactivationEndsWithCancelWhenItBecomesInactive)
{
  struct Case
  {
    char const* name;
    bool closesOnDeactivation;
    bool modalChildShown;
    // Passed on as the argument of the event: 0 when the window becomes inactive, 1 when it
    // becomes active.
    unsigned activated;
    bool expectEnded;
  };
  // The window is ended only if the switch is on, the event says inactive and the window has no
  // visible modal child. Each of the other rows changes one of these conditions, so a failing row
  // names the rule that broke.
  Case const cases[] = {
      {"closes on deactivation", true, false, 0, true},
      {"switch off", false, false, 0, false},
      {"a visible modal child of its own", true, true, 0, false},
      {"becoming active", true, false, 1, false},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    MGuiTestBed bed;
    auto owner = NewDialog(bed, "Owner", {300, 200});
    owner->Show();
    auto dialog = NewDialog(bed, "Dialog", {100, 80}, owner.get());
    dialog->SetFlag2(MControl::Flag2::CloseModalOnDeactivation, c.closesOnDeactivation);
    dialog->ShowModal();
    // Showing must keep the switch as it was set; if it were lost, the cases that expect nothing
    // to happen would pass for the wrong reason.
    ASSERT_EQ(dialog->GetFlag2(MControl::Flag2::CloseModalOnDeactivation), c.closesOnDeactivation);
    std::unique_ptr<MControl> child;
    if (c.modalChildShown)
    {
      child = NewDialog(bed, "Child", {50, 40}, dialog.get());
      // A modal child takes the active state away from the dialog. That loss is caused by the
      // dialog's own child and must not cancel the dialog underneath.
      child->ShowModal();
    }
    EXPECT_EQ(dialog->ModalResult, 0) << "showing and activating end nothing";

    MSystemEventParams e;
    e.Control = dialog.get();
    e.Kind = 18;
    e.Argument = c.activated;
    // Goes straight to the dispatcher, so the rule is tested apart from the window system. The
    // next test covers the way through the backend.
    dialog->EventDispatcher(e);
    EXPECT_EQ(dialog->ModalResult, c.expectEnded ? MModalValue::Cancel : 0);
    EXPECT_EQ(dialog->IsWindowVisible(), !c.expectEnded);
    EXPECT_TRUE(owner->IsWindowVisible()) << "only the modal window ends";
  }
}

TEST(MControlWindows, LosingTheKeyWindowToAnotherWindowEndsAModalWindowThatClosesOnDeactivation)
{
  MGuiTestBed bed;
  auto owner = NewDialog(bed, "Owner", {300, 200});
  owner->Show();
  auto other = NewDialog(bed, "Other", {100, 80});
  other->Show();
  auto dialog = NewDialog(bed, "Dialog", {100, 80}, owner.get());
  dialog->SetFlag2(MControl::Flag2::CloseModalOnDeactivation, true);
  dialog->ShowModal();
  // If the dialog were not the key window to begin with, the change below would take nothing from
  // it and prove nothing.
  ASSERT_EQ(bed.Backend.GetKeyWindow(), MWindowSystemCocoa::GetSystemWindow(*dialog));
  ASSERT_EQ(dialog->ModalResult, 0);
  // Makes another window the key window in the backend, which has to reach the dialog as a
  // deactivation and end it.
  bed.Backend.ChangeKeyWindow(MWindowSystemCocoa::GetSystemWindow(*other));
  EXPECT_EQ(dialog->ModalResult, MModalValue::Cancel);
  EXPECT_FALSE(dialog->IsWindowVisible());
}

TEST(MControlWindows, DestroyingAVisibleWindowClosesItAndEveryWindowItOwns)
{
  MGuiTestBed bed;
  auto owner = NewDialog(bed, "Owner", {300, 200});
  owner->Show();
  auto tool = NewDialog(bed, "Tool", {100, 80}, owner.get());
  tool->Show();
  // Owner, Tool and Palette form a chain, and the middle one is destroyed first, so the effect has
  // to be seen in both directions.
  auto palette = NewDialog(bed, "Palette", {60, 40}, tool.get());
  palette->Show();
  ASSERT_EQ(bed.Backend.GetKeyWindow(), MWindowSystemCocoa::GetSystemWindow(*palette));

  // A visible owned window that goes closes first: its owned window with it, then its owner is activated.
  bed.Calls.clear();
  tool.reset();
  // The palette is only closed and detached: its object belongs to this test and lives on, with
  // its system window.
  EXPECT_FALSE(palette->IsWindowVisible());
  EXPECT_EQ(palette->GetOwnerWindow(), nullptr);
  EXPECT_EQ(bed.Backend.GetKeyWindow(), MWindowSystemCocoa::GetSystemWindow(*owner));
  std::vector<std::string> const calls = Only(bed.Calls, {"Hide", "Activate"});
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "Hide") << "the owned window is hidden first";
  EXPECT_EQ(calls.back(), "Activate") << "the owner is activated last";

  // A hidden owner still closes the windows it owns that are on the screen.
  auto second = NewDialog(bed, "Second", {100, 80}, owner.get());
  second->Show();
  owner->Hide();
  // Hiding the owner has hidden this window as well. Showing it again gives the case that is
  // wanted: a visible window whose owner is hidden.
  second->Show();
  ASSERT_TRUE(second->IsWindowVisible());
  ASSERT_FALSE(owner->IsWindowVisible());
  owner.reset();
  EXPECT_FALSE(second->IsWindowVisible());
  EXPECT_EQ(second->GetOwnerWindow(), nullptr);
  EXPECT_EQ(MWindows::Instance->GetWindows().size(), 2u) << "Palette and Second keep their system windows";
}

TEST(MControlWindows, FirstInitializationLeavesAMaximizedStateTheWindowMayNotKeep)
{
  struct Case
  {
    char const* name;
    unsigned char buttons;
    bool resizableX, resizableY, collapsed;
    bool staysMaximized;
  };
  // A maximized state stays if the window has a Maximize button, can be resized both ways and is
  // not collapsed. It also stays if the window cannot be resized at all, even without a button.
  // Each of the other rows breaks one of the conditions.
  Case const cases[] = {
      {"Maximize button, resizable both ways", 2, true, true, false, true},
      {"no Maximize button", 0, true, true, false, false},
      {"resizable one way only", 2, true, false, false, false},
      {"collapsed", 2, true, true, true, false},
      {"not resizable at all", 0, false, false, false, true},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    MGuiTestBed bed;
    auto w = NewDialog(bed, "Max", {200, 100});
    w->CaptionButtonsShown = c.buttons;
    w->SetFlag2(MControl::Flag2::ResizableX, c.resizableX);
    w->SetFlag2(MControl::Flag2::ResizableY, c.resizableY);
    if (c.collapsed)
    {
      // The control has to be collapsable before a collapsed value is set on it.
      w->SetFlag(MControl::Flag::Collapsable, true);
      w->SetCollapsedValue(1);
    }
    bed.System.Maximize(*w);
    // The test is about leaving this state, so it has to be reached first.
    ASSERT_TRUE(w->IsMaximized());
    // Imitates a move that is still going on. It has to end together with the maximized state, and
    // it must be left alone if the window stays maximized.
    w->SetFlag2(MControl::MoveFlag2::Moving, true);
    w->FirstInitialize();
    EXPECT_EQ(w->IsMaximized(), c.staysMaximized);
    EXPECT_EQ(w->GetFlag2(MControl::MoveFlag2::Moving), c.staysMaximized) << "a move in progress ends with it";
    EXPECT_FALSE(bed.Captured(*w));
  }
}

TEST(MControlWindows, DroppedFilesReachOnlyTheWindowAModalRunLeavesOpen)
{
  /// Takes every drop that reaches it and counts the files.
  struct Taker : MControl
  {
    Taker(MControl& parent, MVector2DT<int> size) : MControl(parent, MStringT<60>("Taker"))
    {
      // As large as its window, so a pointer anywhere inside the window meets it.
      SetConstantSize(size);
      SetAcceptsDroppedFiles(true);
    }
    bool AcceptFiles(MStringList& files) override
    {
      taken += files.GetCount();
      return true;
    }
    int taken = 0;
  };
  MGuiTestBed bed;
  auto owner = NewDialog(bed, "Owner", {200, 100});
  auto* ownerTaker = new Taker(*owner, {200, 100});
  // The mark on the child does not reach the window by itself; this call looks for it and lets the
  // window take drops.
  owner->DetectAcceptFiles();
  owner->Show();
  // PerformAcceptFiles gets no position, so the pointer has to be put over the window before each
  // drop. Five pixels inside the corner is within the taker.
  auto over = [&](MControl& window) {
    MRectT<int> const frame = bed.System.GetPositionAndSize(window);
    bed.Backend.SetPointer(frame.left + 5, frame.top + 5);
  };
  MStringList files;
  files.Add(MStringT<60>("a.wav"));
  over(*owner);
  EXPECT_TRUE(owner->PerformAcceptFiles(files));

  auto dialog = NewDialog(bed, "Dialog", {120, 80}, owner.get());
  // From here on the owner is blocked, while the windows that the dialog owns are still open to
  // drops.
  dialog->ShowModal();
  auto tool = NewDialog(bed, "Tool", {100, 60}, dialog.get());
  auto* toolTaker = new Taker(*tool, {100, 60});
  tool->DetectAcceptFiles();
  tool->Show();
  over(*owner);
  EXPECT_FALSE(owner->PerformAcceptFiles(files)) << "the owner is behind a modal window";
  over(*tool);
  EXPECT_TRUE(tool->PerformAcceptFiles(files)) << "a window the modal window owns takes drops";
  EXPECT_EQ(toolTaker->taken, 1);

  // The module's modal run: only its window takes drops.
  bed.Module->TopLevelModal = tool.get();
  EXPECT_TRUE(tool->PerformAcceptFiles(files));
  // The module's rule is stricter than that of a modal window: the tool is refused here although
  // the dialog in question owns it.
  bed.Module->TopLevelModal = dialog.get();
  EXPECT_FALSE(tool->PerformAcceptFiles(files));
  bed.Module->TopLevelModal = nullptr;

  // Nothing may be left of the modal state, so the tool is hidden and the dialog closed before the
  // owner is tried again.
  tool->Hide();
  dialog->Close();
  over(*owner);
  EXPECT_TRUE(owner->PerformAcceptFiles(files)) << "the modal window closed";
  // The first and the last drop, with one file each; a refused drop must not reach the taker at
  // all.
  EXPECT_EQ(ownerTaker->taken, 2);
}

TEST(MControlWindows, WhileTheModuleRunsAModalControlOnlyItsOwnWindowBecomesActive)
{
  MGuiTestBed bed;
  auto owner = NewDialog(bed, "Owner", {300, 200});
  owner->Show();
  auto other = NewDialog(bed, "Other", {100, 80});
  other->Show();
  auto dialog = NewDialog(bed, "Dialog", {100, 80}, owner.get());
  // A plain child without a system window, used below to show that activating it stands for
  // activating its window.
  auto* inner = new MControl(dialog.get(), MStringT<60>("Inner"));
  dialog->Show();
  auto key = [&] { return bed.Backend.GetKeyWindow(); };
  auto idOf = [](MControl& w) { return MWindowSystemCocoa::GetSystemWindow(w); };

  bed.Module->TopLevelModal = dialog.get();
  // The request is turned down because the module is running another window; the key stays with
  // the dialog and this window does not even get its active flag.
  other->Activate();
  EXPECT_EQ(key(), idOf(*dialog)) << "another window asks in vain";
  EXPECT_FALSE(other->GetFlag(MControl::Flag::WindowActive));
  // Hands over the key in the backend without asking the control, so the next Activate has
  // something to win back.
  bed.Backend.ChangeKeyWindow(idOf(*other));
  inner->Activate();
  EXPECT_EQ(key(), idOf(*dialog)) << "a control of the modal window activates its window";
  bed.Backend.ChangeKeyWindow(idOf(*other));
  // Cleared by hand, so that the flag checked below can only come from the Activate that follows.
  dialog->SetFlag(MControl::Flag::WindowActive, false);
  dialog->Activate();
  EXPECT_EQ(key(), idOf(*dialog));
  EXPECT_TRUE(dialog->GetFlag(MControl::Flag::WindowActive));

  // The restriction hangs on this pointer alone, so clearing it is enough to let the other window
  // become active.
  bed.Module->TopLevelModal = nullptr;
  other->Activate();
  EXPECT_EQ(key(), idOf(*other)) << "the run over, any window may become active";
}
