// Window state files in the sandbox's user data folder: what a window writes when it hides and reads at its first
// initialisation, the sub-items of its children, hostile and damaged files, failed writes, and presets.

#include "gui/support/MGuiTestBed.h"

#include "MFileTestEnvironment.h"
#include "data/files/MFile.h"
#include "data/xml/MXmlItem.h"
#include "platform/windowsystem/MPlatformModal.h"
#include "platform/windowsystem/MPlatformModalLoop.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{
  using MFileTest::Str;
  using MFileTest::Text;

  // The ID also ends up in the name of the state file, so two windows made with the same ID share
  // one stored state.
  std::unique_ptr<MControl> NewWindow(MGuiTestBed& bed, char const* id, MVector2DT<int> size = {200, 100})
  {
    auto w = std::make_unique<MControl>(bed.Root(), MStringT<60>(id));
    w->SetConstantSize(size);
    w->MakeWindow(nullptr, MStringT<60>(id), 1, {0, 0}, {1, 1}, 0);
    return w;
  }

  // Gives an empty string for a file that can't be opened, so callers check for emptiness before
  // they compare contents.
  std::string ReadFile(std::string const& path)
  {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Joins the names in stored order, so a comparison checks the order of the attributes as well as
  // which ones exist.
  std::string AttributeNames(MXmlItem const& item)
  {
    std::string names;
    for (MAttribute const* a = item.GetAttributes().GetFirst(); a; a = a->GetNext())
      names += (names.empty() ? "" : " ") + Text(a->GetName().GetString());
    return names;
  }

  /// A control whose state is one attribute "v" when it has a value.
  struct Valued : MControl
  {
    using MControl::MControl;
    // Returns whether anything was written, keeping the base class's answer. With value 0 the
    // control adds nothing itself, which lets a test check that such a child leaves no sub-item.
    bool SaveState(MXmlItem& item) override
    {
      bool wrote = MControl::SaveState(item);
      if (value != 0)
      {
        item.SetAttribute("v", MVariant(value));
        wrote = true;
      }
      return wrote;
    }
    void LoadState(MXmlItem& item) override
    {
      MControl::LoadState(item);
      // HasAttribute selects the attribute that the GetAttribute call without a name then reads,
      // so the two belong together in this order. The -1 marks a load that found no "v".
      value = item.HasAttribute("v") ? item.GetAttribute().GetInt32() : -1;
    }
    // Differs from both the initial 0 and the -1 of a load without "v", so a test can tell which
    // path ran.
    void SetDefaultState() override { value = -2; }
    int value = 0;
  };
} // namespace

TEST(MControlStateFiles, HidingWritesOneZlibStreamOfMbxNamedAfterTheWindowAndShowingReadsItBack)
{
  MGuiTestBed bed;
  // The module's name is a folder in the expected path, so it is set before the path is asked for.
  bed.Module->SetModuleName(MStringT<60>("Tester"));
  auto w = NewWindow(bed, "Settings");
  std::string const path = Text(w->GetStateFileName());
  EXPECT_EQ(std::filesystem::path(path), std::filesystem::path(MFileTest::Tree().Path("user/Dravenor")) / "Tester" /
                                             "Window_Settings.winstate")
      << "the module's user data folder";
  w->Show();
  // The inclusive corners give 539 - 300 + 1 = 240 by 329 - 200 + 1 = 130, the size expected in
  // the file.
  w->SetWindowPositionAndSize(MRectT<int>(300, 200, 539, 329));
  w->Hide();
  ASSERT_TRUE(std::filesystem::exists(path));
  MXmlItem root;
  root.Load(Str(path));
  EXPECT_EQ(Text(root.GetName()), "ControlState");
  EXPECT_EQ(Text(root.GetAttribute("WindowPos", MStringT<60>())), "300,200");
  EXPECT_EQ(Text(root.GetAttribute("WindowSize", MStringT<60>())), "240,130");
  EXPECT_FALSE(root.HasAttribute("maximized"));

  ASSERT_TRUE(MPythonOracle::IsConfigured());
  // Decompresses the file independently of the program's own reader. `eof` shows that the stream
  // is complete, and an empty `unused_data` that nothing follows it.
  MPythonOracle oracle = MPythonOracle::Inline(
      "import sys, zlib\nd = open(sys.argv[1], 'rb').read()\no = zlib.decompressobj()\nr = o.decompress(d)\n"
      "assert o.eof and not o.unused_data, 'one whole zlib stream'\nprint(r[:4].hex())\n");
  oracle.Argument(path);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  EXPECT_EQ(oracle.Output(), "004d4258\n") << "MBX inside";

  // A new window of the same ID takes the stored place and size at its first initialisation.
  w.reset();
  // The first window is gone and this one is made with 200 × 100, so 240 × 130 can only come from
  // the file.
  auto again = NewWindow(bed, "Settings");
  again->Show();
  EXPECT_EQ(again->GetPosition(), MVector2DT<int>(300, 200));
  EXPECT_EQ(again->GetSize(), MVector2DT<int>(240, 130));
  EXPECT_TRUE(again->GetFlag2(MControl::StateFlag2::PositionRestored));
}

TEST(MControlStateFiles, PositionAloneWritesOnlyItAndCollapsedAndReadsBothSeparators)
{
  MGuiTestBed bed;
  auto w = NewWindow(bed, "Pos");
  // Without the size, only the position and, because the window is collapsable, the collapsed
  // value remain to be written.
  w->SetFlag2(MControl::StateFlag2::SaveWindowSize, false);
  w->SetFlag(MControl::Flag::Collapsable, true);
  w->SetPosition({40, 50});
  MXmlItem item(MStringT<60>("ControlState"));
  EXPECT_TRUE(w->SaveState(item));
  EXPECT_EQ(AttributeNames(item), "collapsed WindowPos");
  EXPECT_EQ(item.GetSubItemCount(), 0);

  // A semicolon, a comma and a comma between spaces must all give the same two numbers.
  for (char const* text : {"120;80", "120,80", "120 , 80"})
  {
    MXmlItem stored(MStringT<60>("ControlState"));
    stored.SetAttribute("WindowPos", MVariant(MStringT<60>(text)));
    w->LoadState(stored);
    EXPECT_EQ(w->GetPosition(), MVector2DT<int>(120, 80)) << text;
    EXPECT_EQ(w->GetSize(), MVector2DT<int>(200, 100)) << "the size stays without WindowSize";
  }
  MXmlItem lone(MStringT<60>("ControlState"));
  lone.SetAttribute("WindowPos", MVariant(MStringT<60>("70")));
  w->LoadState(lone);
  EXPECT_EQ(w->GetPosition(), MVector2DT<int>(70, 0)) << "a missing number is 0";
}

TEST(MControlStateFiles, OnlyChildrenWithAnIdAndTheSwitchThatSavedSomethingLeaveSubItems)
{
  MGuiTestBed bed;
  auto w = NewWindow(bed, "Tree");
  Valued saved(w.get(), MStringT<60>("Saved"));
  saved.value = 7;
  // Each of the three children from here on fails exactly one condition: this one has nothing to
  // save, the next has a value but no ID, and the last has both but its switch is off.
  Valued empty(w.get(), MStringT<60>("Empty"));
  Valued anonymous(w.get(), MStringT<60>());
  anonymous.value = 3;
  Valued off(w.get(), MStringT<60>("Off"));
  off.value = 4;
  off.SetFlag2(MControl::StateFlag2::EnableSaveState, false);
  MXmlItem item(MStringT<60>("ControlState"));
  w->SaveState(item);
  ASSERT_EQ(item.GetSubItemCount(), 1);
  MXmlItem* sub = item.GetExistingSubItem(MStringT<60>("Saved"));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(AttributeNames(*sub), "v");

  // Clears the values so that the 7 must come from the item. The child with its switch off isn't
  // touched by the load at all: it keeps its 4 and doesn't get the default either.
  saved.value = empty.value = 0;
  w->LoadState(item);
  EXPECT_EQ(saved.value, 7);
  EXPECT_EQ(empty.value, -2) << "no sub-item: the default state";
  EXPECT_EQ(off.value, 4);

  // The parent's switch overrides the children: "Saved" holds 7 again and would otherwise leave a
  // sub-item.
  w->SetFlag2(MControl::StateFlag2::SaveSubControlState, false);
  MXmlItem flat(MStringT<60>("ControlState"));
  w->SaveState(flat);
  EXPECT_EQ(flat.GetSubItemCount(), 0);
}

TEST(MControlStateFiles, MaximizedIsRestoredOnlyWithTheButtonExpandedAndResizableBothWays)
{
  struct Case
  {
    bool Button, Collapsed, BothWays, Maximized;
  };
  // The first row meets every condition, and each later row breaks just one of them, so a wrong
  // result points to that condition.
  for (Case const& c : {Case{true, false, true, true}, Case{false, false, true, false},
                        Case{true, true, true, false}, Case{true, false, false, false}})
  {
    MGuiTestBed bed;
    auto w = NewWindow(bed, "Max");
    w->SetFlag2(MControl::Flag2::ResizableX, true);
    w->SetFlag2(MControl::Flag2::ResizableY, c.BothWays);
    w->CaptionButtonsShown = c.Button ? 2 : 0;
    if (c.Collapsed)
    {
      w->SetFlag(MControl::Flag::Collapsable, true);
      w->SetCollapsedValue(1);
    }
    MXmlItem stored(MStringT<60>("ControlState"));
    stored.SetAttribute("maximized", MVariant(1));
    // Stores the collapsed value the window already has, so that loading doesn't expand the
    // collapsed window and spoil that row.
    stored.SetAttribute("collapsed", MVariant(static_cast<signed char>(c.Collapsed ? 1 : 0)));
    stored.SetAttribute("WindowPos", MVariant(MStringT<60>("33,44")));
    w->LoadState(stored);
    EXPECT_EQ(w->IsMaximized(), c.Maximized) << c.Button << c.Collapsed << c.BothWays;
    // The stored position is applied only when the window isn't maximized, so exactly one of the
    // two outcomes holds in each row.
    EXPECT_EQ(w->GetPosition() == MVector2DT<int>(33, 44), !c.Maximized);
  }
}

TEST(MControlStateFiles, ACancelledDialogThatSavesOnlyWhenNotCancelledWritesNothing)
{
  for (bool onlyWhenNotCancelled : {true, false})
  {
    MGuiTestBed bed;
    auto w = NewWindow(bed, "Dialog");
    // Removes a file left by an earlier run, which would otherwise look like one written by this
    // dialog. A missing file is no error here.
    std::filesystem::remove(Text(w->GetStateFileName()));
    w->SetFlag2(MControl::WindowFlag2::SaveOnlyWhenNotCancelled, onlyWhenNotCancelled);
    // Both passes end with Cancel, so the flag alone decides whether the file appears.
    EXPECT_EQ(w->DoModal(), MModalValue::Cancel);
    EXPECT_EQ(std::filesystem::exists(Text(w->GetStateFileName())), !onlyWhenNotCancelled);
  }
  MGuiTestBed bed;
  auto w = NewWindow(bed, "Quiet");
  w->SetFlag2(MControl::Flag2::AutoSaveState, false);
  w->Show();
  w->Hide();
  EXPECT_FALSE(std::filesystem::exists(Text(w->GetStateFileName()))) << "without autosavestate";
}

TEST(MControlStateFiles, HostileAndDamagedFilesAreRefusedOrKeptOnTheScreen)
{
  MGuiTestBed bed;
  // A single screen of 800 × 600 makes the corrected frames below predictable.
  bed.Backend.SetScreens({MPlatform::Screen{{0, 0, 799, 599}, 1.0}});
  auto w = NewWindow(bed, "Hostile");
  w->SetPosition({10, 20});
  std::string const path = Text(w->GetStateFileName());
  // Opening the stream truncates the file, so each content fully replaces the one before, and the
  // last pass leaves an empty file.
  for (std::string const& bytes : {std::string("garbage"), std::string("\x78\x9c\x01\x02", 4), std::string()})
  {
    std::ofstream(path, std::ios::binary) << bytes;
    // Without an item, LoadState returns true for an error. The window must then keep the place
    // and size it had, with no part of the file applied.
    EXPECT_TRUE(w->LoadState()) << "refused";
    EXPECT_EQ(w->GetPosition(), MVector2DT<int>(10, 20));
    EXPECT_EQ(w->GetSize(), MVector2DT<int>(200, 100));
  }
  struct Case
  {
    char const *Pos, *Size;
    MPlatform::Rect Frame;
  };
  // Numbers too large for an int must not wrap. In the first row the width is cut to the screen's
  // 800 and the height of 5 is raised to the window's 100. In the second, x = -5000 becomes 0 and
  // y = 7000 becomes 600 - 200 = 400, which keeps the whole window visible. In the third, a
  // negative size falls back to 200 × 100.
  for (Case const& c : {Case{"99999999999999999999,-99999999999", "9223372036854775807;5", {0, 0, 799, 99}},
                        Case{"-5000,7000", "300,200", {0, 400, 299, 599}},
                        Case{"100,100", "-9223372036854775807,-3", {100, 100, 299, 199}}})
  {
    MXmlItem stored(MStringT<60>("ControlState"));
    stored.SetAttribute("WindowPos", MVariant(MStringT<60>(c.Pos)));
    stored.SetAttribute("WindowSize", MVariant(MStringT<60>(c.Size)));
    // Writes a well-formed file, so the extreme values get past the format checks and reach the
    // code that reads the numbers.
    stored.SaveMBX(Str(path), 1);
    EXPECT_FALSE(w->LoadState());
    MPlatform::WindowState const* state = bed.Backend.GetWindow(MWindowSystemCocoa::GetSystemWindow(*w));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->Frame, c.Frame) << c.Pos << " " << c.Size;
  }
}

TEST(MControlStateFiles, AFailedWriteKeepsTheOldState)
{
  MGuiTestBed bed;
  auto w = NewWindow(bed, "Kept");
  w->SetPosition({11, 12});
  // Without an item, SaveState returns true when writing failed. This is the opposite sense of
  // SaveState(item), which returns true when something was written.
  ASSERT_FALSE(w->SaveState());
  std::string const path = Text(w->GetStateFileName());
  std::string const before = ReadFile(path);
  ASSERT_FALSE(before.empty());
  // Files may not grow past a few bytes: the new file's write fails (also for root), as a full disk would.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  // Ignoring the signal is what turns an oversized write into an ordinary error, because by
  // default SIGXFSZ ends the process.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Lowers only the soft limit. The hard limit stays as it was, so the old value can be set again
  // without privileges.
  small.rlim_cur = 8;
  setrlimit(RLIMIT_FSIZE, &small);
  // Changes the state, so that a write that wrongly succeeded would alter the file's contents.
  w->SetPosition({500, 400});
  // The result is kept and checked only after the limit and the signal handler are back. The limit
  // covers the whole process, so it would also hit a test log written to a file.
  bool const failed = w->SaveState();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_TRUE(failed) << "the error is swallowed and reported";
  EXPECT_EQ(ReadFile(path), before);
  // The dot after "winstate" matters: it matches names with a further suffix but not the state
  // file itself.
  for (auto const& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
    EXPECT_EQ(entry.path().string().find(".winstate.") , std::string::npos) << "no temporary file left: " << entry.path();
}

TEST(MControlStateFiles, PresetsNeverMoveOrResizeTheWindowNorChangeTheCollapsedValue)
{
  MGuiTestBed bed;
  auto w = NewWindow(bed, "Preset");
  w->SetFlag(MControl::Flag::Collapsable, true);
  Valued child(w.get(), MStringT<60>("Child"));
  // Shown first, so that the position and size noted next are those after the first initialisation
  // and not values it would still change.
  w->Show();
  MVector2DT<int> const position = w->GetPosition(), size = w->GetSize();
  MXmlItem preset(MStringT<60>("Preset"));
  // GetSubItem creates a sub-item that doesn't exist yet, whereas GetExistingSubItem, used
  // elsewhere here, gives null.
  MXmlItem* state = preset.GetSubItem(MStringT<60>("state"));
  state->SetAttribute("WindowPos", MVariant(MStringT<60>("5,5")));
  state->SetAttribute("WindowSize", MVariant(MStringT<60>("400,300")));
  state->SetAttribute("collapsed", MVariant(static_cast<signed char>(1)));
  // The child's value is the one part of this preset that must arrive, which shows that the state
  // was read and not skipped as a whole.
  state->GetSubItem(MStringT<60>("Child"))->SetAttribute("v", MVariant(9));
  w->LoadPreset(preset, nullptr);
  EXPECT_EQ(w->GetPosition(), position);
  EXPECT_EQ(w->GetSize(), size);
  EXPECT_FALSE(w->IsCollapsed());
  EXPECT_EQ(child.value, 9);
  EXPECT_TRUE(w->GetFlag2(MControl::StateFlag2::SaveWindowPos)) << "switches restored";

  MXmlItem bare(MStringT<60>("Preset"));
  // A preset without a state resets the child to its default and doesn't leave the 9 from the
  // preset before.
  w->LoadPreset(bare, nullptr);
  EXPECT_EQ(child.value, -2) << "no state: defaults";
}

TEST(MControlStateFiles, SavingAPresetNamesItThroughTheModalLayerThenWritesTheStateWithItsChildren)
{
  MGuiTestBed bed;
  auto w = NewWindow(bed, "Preset");
  w->SetFlag(MControl::Flag::Collapsable, true);
  // Turned off to show that saving a preset includes the children regardless, and that the
  // window's own setting is still off afterwards.
  w->SetFlag2(MControl::StateFlag2::SaveSubControlState, false);
  Valued child(w.get(), MStringT<60>("Child"));
  child.SetFlag2(MControl::StateFlag2::EnableSaveState, true);
  child.value = 5;
  w->Show();

  std::vector<std::string> asked;
  int answer = 0;
  // The handler captures `answer` by reference, so changing it later changes the reply: 0 cancels
  // and 1 accepts. Each request is recorded before it is answered.
  auto previous = MPlatform::SetDialogHandler(
      [&](MPlatform::DialogRequest const& r)
      {
        asked.push_back(std::string(r.Kind) + "|" + std::string(r.Title) + "|" + std::string(r.Text));
        return answer;
      });
  MXmlItem cancelled(MStringT<60>("Preset"));
  EXPECT_FALSE(w->SavePreset(cancelled, 1, *w, 0, MStringT<60>()));
  EXPECT_EQ(cancelled.GetAttributeCount(), 0);
  EXPECT_EQ(cancelled.GetExistingSubItem(MStringT<60>("state")), nullptr) << "a cancelled save writes nothing";

  answer = 1;
  MXmlItem preset(MStringT<60>("Preset"));
  EXPECT_TRUE(w->SavePreset(preset, 1, *w, 0, MStringT<60>()));
  // The cancelled save asked too, so the accepted one is the second entry.
  ASSERT_EQ(asked.size(), 2u);
  // The handler only accepts and never edits the text, so the proposed "Preset 2" becomes the
  // stored name.
  EXPECT_EQ(asked[1], "PresetName|Information|Enter the name of the new preset\nPreset 2");
  EXPECT_EQ(Text(preset.GetAttribute("name", MStringT<60>())), "Preset 2");
  EXPECT_TRUE(preset.HasAttribute("info"));
  MXmlItem* state = preset.GetExistingSubItem(MStringT<60>("state"));
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->HasAttribute("collapsed"));
  MXmlItem* saved = state->GetExistingSubItem(MStringT<60>("Child"));
  ASSERT_NE(saved, nullptr) << "children are saved for the preset";
  ASSERT_TRUE(saved->HasAttribute("v"));
  EXPECT_EQ(saved->GetAttribute().GetInt32(), 5);
  EXPECT_FALSE(w->GetFlag2(MControl::StateFlag2::SaveSubControlState)) << "switch restored";

  // Silent: nothing asked, the name kept; the preset loads back into the child.
  MXmlItem over(MStringT<60>("Preset"));
  over.SetAttribute("name", MVariant(MStringT<60>("Mine")));
  // The name already in the item wins over the "Other" passed in, and the count of requests stays
  // at two.
  EXPECT_TRUE(w->SavePreset(over, 0, *w, 1, MStringT<60>("Other")));
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(Text(over.GetAttribute("name", MStringT<60>())), "Mine");
  // Cleared after saving, so the 5 must come back from the preset.
  child.value = 0;
  w->LoadPreset(over, nullptr);
  EXPECT_EQ(child.value, 5);
  // The handler refers to locals of this test, so it must be replaced before they go out of scope.
  MPlatform::SetDialogHandler(std::move(previous));
}

TEST(MControlStateFiles, AStateThatChangesTheStyleRunsTheFirstInitializationAgainWithTheNewStyle)
{
  MGuiTestBed bed;
  bed.Module->SetModuleName(MStringT<60>("Tester"));
  {
    // Leaves a state file behind for the second window to load. The block ends this window before
    // another one with the same ID is made.
    auto w = NewWindow(bed, "Restyled");
    w->Show();
    w->Hide();
  }
  // Declared before the window that will use it, so it is destroyed after that window.
  MTestStyle other;
  /// Takes `next` as its style when its state loads, and notes the style every control initialisation sees.
  struct Restyled : MControl
  {
    using MControl::MControl;
    // Switches the style from inside the load, while the window's first initialisation is still
    // running. With a null `next` it is a plain load.
    void LoadState(MXmlItem& item) override
    {
      MControl::LoadState(item);
      ++loads;
      if (next)
        SetStyle(next);
    }
    void InitializeControl() override
    {
      // Noted before the base class runs, so the entry is the style that this initialisation
      // starts with.
      seen.push_back(GetMainStyle());
      MControl::InitializeControl();
    }
    void GetMinimalClientAreaSize(int& width, int& height) override
    {
      // Each call records the style in use, so a repeated size detection can be recognised
      // although the size is always 200 × 100.
      detected.push_back(GetMainStyle());
      width = 200;
      height = 100;
    }
    MStyle* next = nullptr;
    int loads = 0;
    std::vector<MStyle*> seen;
    std::vector<MStyle*> detected;
  };
  Restyled w(&bed.Root(), MStringT<60>("Restyled"));
  w.MakeWindow(nullptr, MStringT<60>("Restyled"), 1, {0, 0}, {1, 1}, 0);
  w.next = &other;
  // The window must start with the bed's style, or the switch during loading would prove nothing.
  ASSERT_EQ(w.GetMainStyle(), &bed.Style);
  w.Show();
  // The initialisation starts again but the load doesn't. A second load would call SetStyle once
  // more in the middle of the repeated run.
  EXPECT_EQ(w.loads, 1) << "the state loads once";
  EXPECT_EQ(w.GetMainStyle(), &other);
  ASSERT_FALSE(w.detected.empty());
  // Only the last detection has to use the new style, since an earlier one may have run before the
  // state was loaded. Control initialisation is stricter: every entry in `seen` is checked.
  EXPECT_EQ(w.detected.back(), &other) << "the minimal size was detected again with the new style";
  EXPECT_TRUE(w.GetFlag(26)) << "and counts as detected";
  ASSERT_FALSE(w.seen.empty());
  for (MStyle* s : w.seen)
    EXPECT_EQ(s, &other) << "no control was initialised with the old style";
  // The two flags together show that the repeated initialisation ran to its end and didn't stop
  // halfway.
  EXPECT_TRUE(w.GetFlag(MControl::Flag::WindowInitialized));
  EXPECT_FALSE(w.GetFlag(MControl::Flag::FirstInitializing));
}
