// The commands of a window's caption on the headless window system: maximize and un-maximize, minimizing the modal
// chain, closing with confirmation (MShowYesNo), the developer captures of a right click, and the modal child.

#include "gui/support/MGuiTestBed.h"

#include "MFileTestEnvironment.h"
#include "data/files/MFile.h"
#include "data/xml/MXmlItem.h"
#include "gui/MFont.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MCaptionButton.h"
#include "gui/dialogs/MDialogs.h"
#include "support/MPythonOracle.h"
#include "values/MContent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
  // Returns the backend's record of a window, or a default record when the backend knows none, so
  // a missing window fails a comparison instead of dereferencing null. The default is static
  // because a reference to it leaves the function.
  MPlatform::WindowState const& StateOf(MGuiTestBed& bed, MControl& window)
  {
    static MPlatform::WindowState const none;
    MPlatform::WindowState const* state = bed.Backend.GetWindow(MWindowSystemCocoa::GetSystemWindow(window));
    return state ? *state : none;
  }

  // Makes a window of 120 by 80 whose title equals its ID. The owner builds the chains that the
  // modal and minimize tests walk. Tests create owners first, so the returned pointers destroy
  // owned windows before their owners.
  std::unique_ptr<MControl> NewWindow(MGuiTestBed& bed, char const* id, MControl* owner = nullptr)
  {
    auto w = std::make_unique<MControl>(bed.Root(), MStringT<60>(id));
    w->SetConstantSize({120, 80});
    w->MakeWindow(owner, MStringT<60>(id), 1, {0, 0}, {1, 1}, 0);
    return w;
  }

  MContent Text(char const* text) { return MContent(MStringT<60>(text), MContent::TextOptions()); }
} // namespace

TEST(MControlCaption, MaximizeNeedsOneResizableDirectionAndGivesTheOldFrameBack)
{
  MGuiTestBed bed;
  // Edges are inclusive: 799 by 599 describes a screen of 800 by 600, and the maximized frame must
  // equal it exactly.
  bed.Backend.SetScreens({MPlatform::Screen{{0, 0, 799, 599}, 1.0}});
  auto w = NewWindow(bed, "W");
  w->SetWindowPositionAndSize(MRectT<int>(100, 100, 219, 179));
  // A copy, because StateOf hands out a reference into the backend's record and the frame changes
  // when the window is maximized.
  MPlatform::Rect const normal = StateOf(bed, *w).Frame;
  w->SetFlag2(MControl::Flag2::ResizableX, false);
  w->SetFlag2(MControl::Flag2::ResizableY, false);
  w->Maximize();
  EXPECT_FALSE(w->IsMaximized()) << "not resizable";
  w->SetFlag2(MControl::Flag2::ResizableY, true);
  MOnNotifyParams p;
  // The handler toggles: this call maximizes, and the same call further down restores the saved
  // frame.
  w->OnMaximizeHandler(p);
  EXPECT_TRUE(w->IsMaximized()) << "one direction suffices";
  EXPECT_EQ(StateOf(bed, *w).Frame, (MPlatform::Rect{0, 0, 799, 599}));
  // The point lies 5 pixels from the left edge, where a resize border would be looked for.
  EXPECT_EQ(w->IsResizePoint({5, 300}), 0) << "no resize borders while maximized";
  w->OnMaximizeHandler(p);
  EXPECT_FALSE(w->IsMaximized());
  EXPECT_EQ(StateOf(bed, *w).Frame, normal);
}

TEST(MControlCaption, MinimizingAModalDialogMinimizesItsOwnersUpToTheFirstNonModalOne)
{
  MGuiTestBed bed;
  auto main = NewWindow(bed, "Main");
  auto first = NewWindow(bed, "First", main.get());
  auto second = NewWindow(bed, "Second", first.get());
  auto other = NewWindow(bed, "Other");
  // The chain runs from Second over First to Main. Only the first two are modal, so the walk has
  // to include Main and stop there, and "Other", which owns nothing and has no owner, stays as it
  // was.
  first->SetFlag(MControl::Flag::Modal, true);
  second->SetFlag(MControl::Flag::Modal, true);
  MOnNotifyParams p;
  second->OnMinimizeHandler(p);
  EXPECT_TRUE(StateOf(bed, *second).Minimized);
  EXPECT_TRUE(StateOf(bed, *first).Minimized);
  EXPECT_TRUE(StateOf(bed, *main).Minimized) << "the first non-modal window is minimized too";
  EXPECT_FALSE(StateOf(bed, *other).Minimized);

  MGuiTestBed hosted;
  auto editor = NewWindow(hosted, "Editor");
  int view = 0;
  // The integer serves only as an address for the host's view. One hosted window in the chain is
  // enough to leave the whole chain alone, including the dialog that was asked to minimize.
  editor->SetSystemParent(&view, nullptr);
  auto dialog = NewWindow(hosted, "Dialog", editor.get());
  dialog->SetFlag(MControl::Flag::Modal, true);
  dialog->OnMinimizeHandler(p);
  EXPECT_FALSE(StateOf(hosted, *dialog).Minimized) << "the chain holds a window in a host's view";
  EXPECT_FALSE(StateOf(hosted, *editor).Minimized);
}

TEST(MControlCaption, ClosingAsksFirstWithTheSwitchAndKeepsTheWindowOnNo)
{
  MGuiTestBed bed;
  std::string title, kind, text;
  int answer = 0;
  // Replaces the process-wide dialog handler with one that notes the request and returns "answer".
  // It captures locals by reference, so the previous handler must be put back before the test
  // ends.
  auto previous = MPlatform::SetDialogHandler([&](MPlatform::DialogRequest const& r) {
    kind = r.Kind;
    title = r.Title;
    text = r.Text;
    return answer;
  });
  auto w = NewWindow(bed, "App");
  w->Show();
  MOnNotifyParams p;
  w->SetFlag(MControl::CaptionFlag::AskBeforeClose, true);
  // Any answer other than 1 counts as no; 4 stands in for such a value, and the window stays
  // visible.
  answer = 4;
  w->OnCloseHandler(p);
  EXPECT_EQ(kind, "YesNo");
  EXPECT_EQ(title, "Question");
  EXPECT_EQ(text, "Are you sure you want to close the application?");
  EXPECT_TRUE(w->IsWindowVisible()) << "only 1 is yes";
  answer = 1;
  w->OnCloseHandler(p);
  EXPECT_FALSE(w->IsWindowVisible());
  // Emptied so that a question asked by mistake would show. The window is shown again because the
  // confirmed close has just hidden it.
  kind.clear();
  w->Show();
  w->SetFlag(MControl::CaptionFlag::AskBeforeClose, false);
  w->OnCloseHandler(p);
  EXPECT_TRUE(kind.empty()) << "no question without the switch";
  EXPECT_FALSE(w->IsWindowVisible());

  // The answer is still 1 from above, so this one is a yes. The last argument becomes the dialog's
  // title.
  EXPECT_TRUE(MShowYesNo(*w, Text("Save?"), 1, MStringT<60>("Preset")));
  EXPECT_EQ(title, "Preset");
  // Without a handler no one answers the question, which must count as no.
  MPlatform::SetDialogHandler({});
  EXPECT_FALSE(MShowYesNo(*w, Text("Save?"), 1, MStringT<60>())) << "no answer is no";
  MPlatform::SetDialogHandler(std::move(previous));
}

TEST(MControlCaption, ControlShiftRightClickWritesAScreenshotThatPillowReadsAndOptionTheStructure)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  struct Window : MControl
  {
    using MControl::MControl;
    // Counts the calls and writes nothing, so the test can tell the structure command from the
    // screenshot command.
    bool GenerateControlStructure() override
    {
      ++dumps;
      return true;
    }
    int dumps = 0;
  };
  MGuiTestBed bed;
  // The ID contains a path separator on purpose: used unchanged in a file name, it would point to
  // another folder.
  Window w(&bed.Root(), MStringT<60>("../Dialog"));
  w.SetConstantSize({120, 60});
  w.MakeWindow(nullptr, MStringT<60>("Dialog"), 1, {0, 0}, {1, 1}, 0);
  MControl panel(&w, MStringT<60>("Panel"));
  panel.SetConstantSize({20, 10});
  panel.ControlType = 3;
  // An Ok/Cancel dialog: the buttons get sizes of their own, as contents are not measured here.
  MButton* ok = nullptr;
  // The function returns the Cancel button and hands back Ok through the pointer. The test does
  // not delete either of them.
  MButton* cancel = w.CreateOkCancelButtons(0, &ok, MContent(), MContent());
  ok->SetConstantSize({50, 20});
  cancel->SetConstantSize({50, 20});
  w.Show();
  // The capture is compared with the back buffer, so the window has to be painted before the
  // click.
  bed.Paint(w);
  bed.SaveScreenshotIfAsked(w, "OkCancelDialog");
  std::filesystem::path const expected =
      std::filesystem::path(MFileTest::Text(MFile::GetLogPath(MStringT<60>("Screenshot_.._Dialog.png"))));
  // A file left by an earlier run would satisfy the exists check below and hide a capture that
  // wrote nothing.
  std::filesystem::remove(expected);
  MOnNotifyParams p;
  // The button bits are 0x10 for control, 0x40 for shift and 0x20 for option.
  bed.Backend.SetButtons(0x10);
  w.OnControlCaptionRHandler(p);
  EXPECT_FALSE(std::filesystem::exists(expected)) << "control alone does nothing";
  // With option added, the structure is written in place of the screenshot, so the counter goes up
  // and still no file exists.
  bed.Backend.SetButtons(0x10 | 0x40 | 0x20);
  w.OnControlCaptionRHandler(p);
  EXPECT_EQ(w.dumps, 1);
  EXPECT_FALSE(std::filesystem::exists(expected));
  bed.Backend.SetButtons(0x10 | 0x40);
  w.OnControlCaptionRHandler(p);
  EXPECT_EQ(w.dumps, 1);
  ASSERT_TRUE(std::filesystem::exists(expected)) << "the ID's \"/\" stays inside the log folder";

  MBitmap const shot = bed.Screenshot(w);
  // Four bytes for each of 120 × 60 pixels, 28,800 bytes in all, in the RGBA order the script
  // converts to.
  std::string want(reinterpret_cast<char const*>(shot.GetPixels()), std::size_t(120) * 60 * 4);
  MPythonOracle oracle = MPythonOracle::Inline(
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGBA')\n"
      "sys.stdout.write('%d %d\\n' % im.size)\nsys.stdout.buffer.write(im.tobytes())\n");
  oracle.Argument(expected.string());
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::string const head = "120 60\n";
  ASSERT_EQ(oracle.Output().substr(0, head.size()), head);
  // Compared inside EXPECT_TRUE so that a mismatch does not print thousands of binary bytes.
  EXPECT_TRUE(oracle.Output().substr(head.size()) == want) << "Pillow reads the back buffer back";
}

TEST(MControlCaption, SafeFileNamePartsKeepOrdinaryIdsAndDefuseHostileOnes)
{
  struct Case
  {
    char const* Id;
    char const* Name;
  };
  // Slashes of both kinds and control characters become "_", while blanks and dots inside a name
  // stay. A name that is just "." or ".." would mean a folder, so it gets "_" in front; "../x"
  // needs none, because it is an ordinary name once its slash is replaced. An empty ID stays
  // empty.
  for (Case const& c : {Case{"Settings", "Settings"}, Case{"Mix Bus.2", "Mix Bus.2"}, Case{"../x", ".._x"},
                        Case{"a\\b/c", "a_b_c"}, Case{"..", "_.."}, Case{".", "_."}, Case{"a\nb\x7f", "a_b_"},
                        Case{"", ""}})
    EXPECT_EQ(MFileTest::Text(MControl::SafeFileNamePart(MStringT<60>(c.Id))), c.Name) << c.Id;
}

TEST(MControlCaption, TheModalChildIsFoundThroughANonModalOwnedWindow)
{
  MGuiTestBed bed;
  auto main = NewWindow(bed, "Main");
  auto tool = NewWindow(bed, "Tool", main.get());
  auto dialog = NewWindow(bed, "Dialog", tool.get());
  main->Show();
  tool->Show();
  // Owning a visible window is not enough; "Tool" is not modal and must not be reported.
  EXPECT_EQ(main->GetModalChild(), nullptr);
  // ShowModal returns here while the dialog is still open, so the test can look at the owner
  // before EndModal closes it.
  dialog->ShowModal();
  EXPECT_EQ(main->GetModalChild(), dialog.get());
  // With a single modal window, the nearest and the topmost modal child are the same.
  EXPECT_EQ(main->GetTopLevelModalChild(), dialog.get());
  dialog->EndModal(MModalValue::Ok);
  EXPECT_EQ(main->GetModalChild(), nullptr);
}

TEST(MControlCaption, ACaptionButtonClickTakesTheCheckedStateMarksTheUserAndRunsItsEventAtOnce)
{
  struct Listener : MEventTarget
  {
    void OnClicked(MOnItemParams<MCaptionButton*>& p)
    {
      ++clicks;
      sender = p.Sender;
      button = p.Value;
      // Read inside the event, to show that the new state is already set when listeners run. The
      // start value of -1 tells a missing call from state 0.
      stateSeen = p.Value->GetState();
    }
    int clicks = 0;
    void* sender = nullptr;
    MCaptionButton* button = nullptr;
    char stateSeen = -1;
  } listener;
  MGuiTestBed bed;
  auto w = NewWindow(bed, "Panel");
  w->ColorizeColor = MColor(10, 20, 30, 40);
  auto* button = new MCaptionButton(MStringT<60>("Enable"));
  char shared = 0;
  // The button's state is bound to an outside variable, so a click must write through to "shared"
  // and not only to the button.
  button->State = MTypeStorage<char, char>::Bind(shared);
  button->OnClick.Add(&listener, &Listener::OnClicked);
  w->AddUserCaptionButton(button);
  ASSERT_EQ(w->GetCaptionButtons().size(), 1u);
  EXPECT_EQ(button->Owner, w.get());
  EXPECT_EQ(button->Color.A, 40) << "the colourisation colour";

  MControl styleControl(w.get(), MStringT<60>("EnableButton"));
  // The link ties the clicked control to its caption button. The handler receives only the control
  // as Sender and finds the button and the checked state through this tag.
  auto* link = new MCaptionButtonLink;
  link->Button = button;
  link->Checked = true;
  styleControl.Tags.Set(MCaptionButton::LinkTag, 2, link);
  MOnNotifyParams p;
  p.Sender = &styleControl;
  w->OnCaptionButtonClickHandler(p);
  EXPECT_EQ(listener.clicks, 1) << "at once";
  EXPECT_EQ(listener.sender, w.get());
  EXPECT_EQ(listener.button, button);
  EXPECT_EQ(listener.stateSeen, 1);
  EXPECT_EQ(shared, 1) << "the shared state follows";
  EXPECT_EQ(button->SetByUser, 1);
  // The link is changed in place after it was handed to the tags, and a second click must bring
  // the state back to 0 and run the event again.
  link->Checked = false;
  w->OnCaptionButtonClickHandler(p);
  EXPECT_EQ(shared, 0);
  EXPECT_EQ(listener.clicks, 2);
}

TEST(MControlCaption, CaptionButtonStatesRoundTripThroughTheStateItem)
{
  MGuiTestBed bed;
  auto w = NewWindow(bed, "Panel");
  auto* saved = new MCaptionButton(MStringT<60>("Presets"));
  // Only a button with this switch takes part in saving. The other one has the same state, so its
  // missing attribute is due to the switch alone.
  saved->SaveStateEnabled = true;
  saved->SetState(1);
  auto* unsaved = new MCaptionButton(MStringT<60>("Copy"));
  unsaved->SetState(1);
  w->AddUserCaptionButton(saved);
  w->AddUserCaptionButton(unsaved);
  MXmlItem item(MStringT<60>("ControlState"));
  w->SaveState(item);
  ASSERT_TRUE(item.HasAttribute("Presets"));
  // GetAttribute takes no name here and reads the attribute that HasAttribute has just found, so
  // the two calls must stay in this order.
  EXPECT_EQ(item.GetAttribute().GetInt32(), 1);
  EXPECT_FALSE(item.HasAttribute("Copy"));
  // Both states are reset so that loading has something to change: the saved one returns to 1, the
  // other stays 0.
  saved->SetState(0);
  unsaved->SetState(0);
  w->LoadState(item);
  EXPECT_EQ(saved->GetState(), 1);
  EXPECT_EQ(unsaved->GetState(), 0);
  MXmlItem empty(MStringT<60>("ControlState"));
  w->LoadState(empty);
  EXPECT_EQ(saved->GetState(), 1) << "kept without the attribute";
}

TEST(MControlCaption, CaptionContentReplacesTheTextUntilTheCaptionIsSetAgain)
{
  MGuiTestBed bed;
  auto w = bed.MakeWindow({200, 100}, "Titled");
  w->SetCaption(MStringT<60>("Plain"), MCaptionType::Normal);
  // Without a content of its own, the caption answers one built from its text. Flags 24 are 8 +
  // 16, bits 3 and 4.
  MContent const fromText = w->GetCaptionContent();
  EXPECT_FALSE(w->HasCaptionContent());
  EXPECT_TRUE(fromText.GetText() == MStringT<60>("Plain"));
  EXPECT_EQ(fromText.GetTextFlagsBits(), 24) << "centred vertically on one line";

  MContent shown(MStringT<60>("Shown"), MStdIcon::Enum(1), 0);
  w->SetCaptionContent(shown);
  EXPECT_TRUE(w->HasCaptionContent());
  MContent copy = w->GetCaptionContent();
  EXPECT_TRUE(copy.GetText() == MStringT<60>("Shown"));
  EXPECT_TRUE(w->GetCaptionText() == MStringT<60>("Plain")) << "the text stays beneath";
  // Changes the copy only. Asking the window again must still give "Shown", although contents
  // share their state until one of them is changed.
  copy.SetTextValue(MStringT<60>("Changed"));
  EXPECT_TRUE(w->GetCaptionContent().GetText() == MStringT<60>("Shown")) << "callers get a copy";

  // Setting the caption again, even unchanged, drops the content; so does an empty content.
  w->SetCaption(MStringT<60>("Plain"), MCaptionType::Normal);
  EXPECT_FALSE(w->HasCaptionContent());
  w->SetCaptionContent(shown);
  // Setting an empty content works as a removal, so HasCaptionContent turns false and the caption
  // falls back to its text.
  w->SetCaptionContent(MContent());
  EXPECT_FALSE(w->HasCaptionContent());
  w->SetCaptionContent(shown);
  // The window goes with its content set (nothing leaks under the sanitizers).
}

TEST(MControlCaption, TheFontObjectComesFromTheStyleForTheFontFieldAndTheState)
{
  MGuiTestBed bed;
  /// Answers fonts from its own table and notes what it was asked.
  struct FontStyle : MTestStyle
  {
    MFont& GetFont(MStdFont::Enum font, MControl* control, MControlState::Set state) override
    {
      asked.push_back({int(font), control, state});
      // The mask keeps the index within the eight fonts whatever value is asked for.
      return fonts[int(font) & 7];
    }
    struct Ask
    {
      int Font;
      MControl* Control;
      int State;
    };
    std::vector<Ask> asked;
    MFont fonts[8];
  };
  // Declared before the window, so it is destroyed after it. The window is still detached from it
  // on the last line.
  FontStyle style;
  auto w = bed.MakeWindow({200, 100}, "Fonts");
  auto* c = new MControl(*w, MStringT<60>("Label"));
  // The style is set on the window, yet the label's requests must reach it, so the child finds its
  // style through the parent.
  w->SetStyle(&style);
  EXPECT_EQ(&c->GetFontObject(), &style.fonts[0]) << "normal at first";
  c->SetFont(MStdFont::Bold);
  EXPECT_EQ(c->Font, MStdFont::Bold);
  EXPECT_EQ(&c->GetFontObject(), &style.fonts[int(MStdFont::Bold)]);
  // Stops the test when nothing was recorded, since back() on an empty vector is undefined.
  ASSERT_FALSE(style.asked.empty());
  EXPECT_EQ(style.asked.back().Control, c);
  EXPECT_EQ(style.asked.back().State, c->GetControlState());
  c->SetEnabled(0);
  // The returned font does not matter here; the call is made for the request it records. Bit 0 of
  // the state is the enabled bit.
  c->GetFontObject();
  EXPECT_EQ(style.asked.back().State & 1, 0) << "a disabled control asks for its disabled font";
  // The cast gives the null pointer a type, so the overload that takes a style pointer is the one
  // called.
  w->SetStyle(static_cast<MStyle*>(nullptr));
}
