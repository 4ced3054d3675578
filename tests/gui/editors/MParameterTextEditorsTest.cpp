// The editors of text parameters in the file sandbox, driven as a user would (selections, typing, the check box,
// drops, the favourites menu through the modal layer's injected choice); "FavoriteDirectories.xml" checked with
// xmllint and Python's xml.etree.

#include "data/MFileTestEnvironment.h"
#include "data/files/MFileFilter.h"
#include "gui/MLayout.h"
#include "gui/editors/MParameterTextEditors.h"
#include "gui/support/MGuiTestBed.h"
#include "parameters/ParameterTestSupport.h"
#include "platform/windowsystem/MPlatformModal.h"
#include "plugin/MAudioPlugin.h"
#include "runtime/MModule.h"
#include "runtime/MRegisteredModule.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
  using MFileTest::Str;
  using MParameterTesting::Text;
  namespace fs = std::filesystem;

  // Builds a scratch folder holding a "dir" subfolder, with each named file in it containing just
  // the four bytes "RIFF". It returns the folder above "dir", so texts relative to the base begin
  // with "dir/", as in "dir/a.wav".
  std::string Folder(std::string const& name, std::vector<std::string> const& files)
  {
    std::string base = MFileTest::Scratch(name);
    fs::create_directories(base + "/dir");
    for (auto const& file : files)
      std::ofstream(base + "/dir/" + file) << "RIFF";
    return base;
  }

  using MModuleTesting::RegisteredModule;

  // Counts notifications. The parameter's events accept handlers of an MEventTarget, hence the
  // base class.
  struct Counter : MEventTarget
  {
    int calls = 0;
    void On(MOnNotifyParams&) { ++calls; }
  };

  /// A plug-in owning one text parameter of `kind`, its editor made under a window control.
  struct Editor
  {
    // The counter is attached after SetT, so the initial text is already in place when counting
    // starts. `made` keeps the result of the creation call, which is 1 for each kind of editor;
    // `label` and `type` are filled in by that same call.
    Editor(std::string const& base, char const* text, int kind, char const* module = "TextEditorModule")
        : plugin(MPluginCreateParams(module, ""))
    {
      p.SetBaseFolder(Str(base));
      p.SetT(&plugin, "File", "ConvolutionFile", "Choose the impulse response.", Str(text), kind,
             &MFileFilter::Audio);
      p.OnEditedChange.Add(&edits, &Counter::On);
      made = p.CreateParameterEditorNoLabel(window, label, &type);
    }
    // Dereferences the pointer that the creation call stored in `label`, so it may be used only
    // once an editor has been made.
    MControl& Control() const { return *label.Pointer; }

    // The order of these members matters, because they are destroyed from the last to the first:
    // the window goes before its parent `top`, both go before the parameter, and the parameter
    // goes before the plug-in whose address it was given.
    MAudioPlugin plugin;
    MParameterText p;
    MControl top;
    MControl window{&top, MStringT<60>("Window")};
    MPtr<MControl, false> label;
    MParameterControlType::Enum type = MParameterControlType::Default;
    int made = 0;
    Counter edits;
  };

  /// Answers the next menus with `choices` in turn and records what they showed.
  struct Menus
  {
    // Answers are consumed in order, one for each menu, whatever the menu shows.
    explicit Menus(std::vector<long long> answers) : choices(std::move(answers))
    {
      // Both handlers capture `this`, so the object has to stay where it was constructed until its
      // destructor takes them out again.
      previous = MPlatform::SetMenuHandler(
          [this](std::string_view title, std::vector<MPlatform::MenuEntry> const& entries)
          {
            titles.emplace_back(title);
            std::vector<std::string> texts;
            // An entry is flattened to "title#id" and a separator to "-", so a whole menu compares
            // as one list of strings, for example {"dir/a.wav#0", "-", "Create new
            // favorite#10000"}.
            for (auto const& entry : entries)
              texts.push_back(entry.Separator ? "-" : entry.Title + "#" + std::to_string(entry.Id));
            shown.push_back(texts);
            // Once the answers are used up the menu is closed with -1. With answers {10000}, the
            // first menu gets 10000 and a second one would get -1.
            long long choice = next < choices.size() ? choices[next] : -1;
            ++next;
            return choice;
          });
      previousDialog = MPlatform::SetDialogHandler(
          [this](MPlatform::DialogRequest const& request)
          {
            // A dialog is kept as "kind: text" and answered with 0, so an error ends up in the
            // list instead of stopping the test.
            errors.push_back(std::string(request.Kind) + ": " + std::string(request.Text));
            return 0;
          });
    }
    // Puts the earlier handlers back. Without this a menu opened later would call a lambda whose
    // captured object is gone. Nested instances have to end in reverse order, which block scope
    // gives.
    ~Menus()
    {
      MPlatform::SetMenuHandler(std::move(previous));
      MPlatform::SetDialogHandler(std::move(previousDialog));
    }
    std::vector<long long> choices;
    std::size_t next = 0;
    std::vector<std::string> titles;
    std::vector<std::vector<std::string>> shown;
    std::vector<std::string> errors;
    MPlatform::MenuHandler previous;
    MPlatform::DialogHandler previousDialog;
  };

  // Checks the favourites file with tools independent of the library and returns one line for the
  // root and one for each entry: tag, quoted path, Global. The quotes keep an empty path visible
  // as ''. A file that xmllint rejects raises in the script because of check=True, and the error
  // text is returned in place of a listing, so the caller's comparison fails and shows the cause.
  std::string FavouritesListing(std::string const& path)
  {
    MPythonOracle oracle = MPythonOracle::Inline(
        "import sys, subprocess, xml.etree.ElementTree as ET\n"
        "subprocess.run(['xmllint', '--noout', sys.argv[1]], check=True)\n"
        "root = ET.parse(sys.argv[1]).getroot()\n"
        "print(root.tag)\n"
        "for d in root: print(d.tag, repr(d.get('Path')), d.get('Global'))\n");
    EXPECT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
    oracle.Argument(path);
    if (!oracle.Run())
      return "oracle failed: " + oracle.Error();
    return oracle.Output();
  }
} // namespace

// The kind passed to SetT decides the editor: 2 gives the file selector, 1 the directory edit and
// 0 the multi-line text edit.
TEST(MParameterTextEditors, EachKindGetsItsEditor)
{
  std::string base = Folder("kinds", {"a.wav", "b.wav"});
  Editor file(base, "dir/b.wav", 2);
  ASSERT_EQ(file.made, 1);
  auto* selector = dynamic_cast<ParameterEditCustomFileSelector*>(&file.Control());
  ASSERT_NE(selector, nullptr);
  EXPECT_EQ(file.type, MParameterControlType::Enum(3));
  EXPECT_EQ(file.p.Editor, selector);
  EXPECT_EQ(Text(selector->GetName()), "ConvolutionFile");
  EXPECT_EQ(Text(selector->GetHelpMessage()), "Choose the impulse response.");
  EXPECT_TRUE(selector->AcceptsDroppedFiles());
  // Making the selector also lets its parent window accept drops, but the change goes no further
  // up than that.
  EXPECT_TRUE(file.window.AcceptsDroppedFiles());
  EXPECT_FALSE(file.top.AcceptsDroppedFiles()) << "a window under the root has no parent";
  EXPECT_EQ(selector->MinClientSizeX, 400);
  EXPECT_EQ(selector->GetMinVisibleRows(), 8);
  EXPECT_TRUE(selector->GetOptions().Contains(3) && selector->GetOptions().Contains(5));
  auto& layouts = selector->GetLayouts();
  ASSERT_EQ(layouts.size(), 1u);
  auto* bottom = dynamic_cast<MLayoutSide*>(layouts.front().get());
  ASSERT_NE(bottom, nullptr);
  EXPECT_EQ(bottom->GetSide(), MSide::Bottom);
  ASSERT_EQ(bottom->GetCount(), 2);
  EXPECT_EQ(Text(bottom->GetControl(0).GetName()), "CustomPath");
  EXPECT_EQ(Text(bottom->GetControl(1).GetName()), "Favourites");
  EXPECT_EQ(selector->GetFavouritesButton().Icon, 109);
  EXPECT_EQ(Text(selector->GetCustomPathBox().GetContent().GetText()), "Custom path");

  Editor directory(base, "/Users/me/Music", 1);
  auto* edit = dynamic_cast<ParameterEditCustomDirectoryEdit*>(&directory.Control());
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(directory.type, MParameterControlType::Enum(2)) << "GUI bit 0x04 is set from construction";
  // The leading slash belongs to the root, not to the edit. "/Users/me/Music" is shown as
  // "Users/me/Music", and typing "Users/me/Samples" stores "/Users/me/Samples".
  EXPECT_EQ(Text(edit->GetEdit().GetText()), "Users/me/Music") << "relative to the root /";
  edit->GetEdit().Type(Str("Users/me/Samples"));
  EXPECT_EQ(Text(directory.p.GetText()), "/Users/me/Samples");
  EXPECT_EQ(directory.edits.calls, 1);

  Editor plain(base, "Some words", 0);
  auto* text = dynamic_cast<ParameterEditCustomEdit*>(&plain.Control());
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->IsMultiLine());
  EXPECT_EQ(Text(text->GetText()), "Some words");
  text->Type(Str("Other words"));
  EXPECT_EQ(Text(plain.p.GetText()), "Other words");
  EXPECT_EQ(plain.edits.calls, 1);
  // The deferred edited event refreshes the editor from the text.
  plain.p.SetText(Str("Loaded"));
  plain.p.OnEditedDeferred.ExecuteImmediately(MOnNotifyParams{});
  EXPECT_EQ(Text(text->GetText()), "Loaded");
}

// The text "dir/b.wav" is split under the base folder into the sub path "dir" and the selected
// file "b.wav"; a selection made in the control is joined back the same way.
TEST(MParameterTextEditors, TheFileSelectorFollowsTheTextAndReportsSelections)
{
  std::string base = Folder("selector", {"a.wav", "b.wav", "c.wav"});
  Editor e(base, "dir/b.wav", 2);
  auto& selector = dynamic_cast<ParameterEditCustomFileSelector&>(e.Control());
  selector.Initialize();
  EXPECT_EQ(Text(selector.GetRootPath()), base);
  EXPECT_EQ(Text(selector.GetSubPath()), "dir");
  EXPECT_EQ(selector.GetEntryCount(), 3);
  EXPECT_EQ(Text(selector.GetSelectedFileName()), "b.wav");
  selector.SelectFile(Str("c.wav"));
  EXPECT_EQ(Text(e.p.GetText()), "dir/c.wav");
  EXPECT_DOUBLE_EQ(e.p.GetParameterEdited(), 1.0);
  // One selection gives one notification. The count also shows that Initialize, run after the
  // counter was attached, did not report an edit.
  EXPECT_EQ(e.edits.calls, 1);
  // A folder without a file selected: the text is the folder.
  selector.SelectFolder(Str("dir"));
  EXPECT_EQ(Text(e.p.GetText()), "dir");
  // The custom path switch re-roots the selector at "/" and takes the selection from there.
  e.p.SetText(Str("dir/a.wav"));
  selector.GetCustomPathBox().Toggle();
  EXPECT_TRUE(e.p.GetCustomPath());
  EXPECT_EQ(Text(selector.GetRootPath()), "/");
}

TEST(MParameterTextEditors, ADropUsesTheFirstExistingAcceptedFile)
{
  std::string base = Folder("drop", {"a.wav", "b.wav", "notes.txt"});
  std::string sibling = Folder("drop-sibling", {"x.wav"});
  std::string outside = MFileTest::Tree().Path("home/drops");
  fs::create_directories(outside);
  std::ofstream(outside + "/y.wav") << "RIFF";
  Editor e(base, "dir/a.wav", 2);
  auto& selector = dynamic_cast<ParameterEditCustomFileSelector&>(e.Control());
  // The cases share one editor and run in this order without a reset. The last three expect the
  // text and flag that the "elsewhere" case left behind, which is how they show that nothing
  // changed. The first and third cases drop two acceptable files in opposite orders, so the
  // outcome tells which of the two was used.
  struct Case
  {
    char const* what;
    std::vector<std::string> files;
    std::string text;
    bool custom;
  } const cases[] = {
      {"inside the base: relative", {base + "/dir/b.wav", outside + "/y.wav"}, "dir/b.wav", false},
      // The base folder's text is a prefix of the sibling's: a relative text with ".." that names the file.
      {"a sibling sharing the prefix", {sibling + "/dir/x.wav"}, "../drop-sibling/dir/x.wav", false},
      {"elsewhere: a custom path", {outside + "/y.wav", base + "/dir/a.wav"}, outside + "/y.wav", true},
      {"missing: ignored", {base + "/dir/gone.wav"}, outside + "/y.wav", true},
      {"filtered: ignored", {base + "/dir/notes.txt"}, outside + "/y.wav", true},
      {"nothing dropped", {}, outside + "/y.wav", true},
  };
  for (Case const& c : cases)
  {
    MStringList files;
    for (auto const& f : c.files)
      files.Add(Str(f));
    // The result is false whether or not the drop was used, so the effect can only be read from
    // the parameter's text and flag.
    EXPECT_FALSE(selector.AcceptFiles(files)) << c.what;
    EXPECT_EQ(Text(e.p.GetText()), c.text) << c.what;
    EXPECT_EQ(e.p.GetCustomPath(), c.custom) << c.what;
    // Picks the sibling case by the first letter of its description; another description starting
    // with "a" would run this check too. The full path has the ".." resolved, so it names the
    // sibling folder directly.
    if (c.what[0] == 'a')
    {
      EXPECT_EQ(Text(e.p.GetTFullPath()), sibling + "/dir/x.wav");
    }
  }
  EXPECT_EQ(Text(selector.GetRootPath()), "/") << "initialised again under the custom root";
  // The queued change arrives with the GUI tick: the selection under the new root gives the same text back.
  MParameterTesting::DrainGlobal();
  EXPECT_EQ(Text(e.p.GetText()), outside + "/y.wav");
  EXPECT_TRUE(e.p.GetCustomPath());
  // A relative drop with ".." steps survives its queued change too.
  MStringList files;
  // The selector is rooted at "/" when this drop arrives, so it also has to go back to the base
  // folder and clear the custom flag.
  files.Add(Str(sibling + "/dir/x.wav"));
  selector.AcceptFiles(files);
  MParameterTesting::DrainGlobal();
  EXPECT_EQ(Text(e.p.GetText()), "../drop-sibling/dir/x.wav");
  EXPECT_FALSE(e.p.GetCustomPath());
}

TEST(MParameterTextEditors, FavouritesAreCreatedChosenAndDeleted)
{
  // The favourites button needs the module that the plug-in names, so it has to be registered for
  // as long as the editor is used.
  RegisteredModule module("TextEditorModule");
  std::string base = Folder("favourites", {"a.wav", "b.wav"});
  Editor e(base, "dir/a.wav", 2);
  auto& selector = dynamic_cast<ParameterEditCustomFileSelector&>(e.Control());
  std::string const file = Text(ParameterEditCustomFileSelector::GetFavouritesPath(e.p));
  EXPECT_EQ(file, MFileTest::Tree().Path("user/Dravenor/TextEditorModule/FavoriteDirectories.xml"));
  // The favourites path depends on the module and not on the scratch folder, so a file left by an
  // earlier run would add entries to the first menu.
  fs::remove(file);
  {
    // Id 10000 is the last entry in both of its forms: it creates a favourite when the current
    // text is not in the list and deletes it when it is. The text changes between the two clicks,
    // so both of them create.
    Menus menus({10000, 10000});
    selector.GetFavouritesButton().Click();
    e.p.SetTextAndCustomPath(Str("/elsewhere/dir/b.wav"), true);
    selector.GetFavouritesButton().Click();
    ASSERT_EQ(menus.shown.size(), 2u);
    EXPECT_EQ(menus.titles[0], "FavoriteDirectoriesMenu");
    // Without favourites the menu has no separator: a menu never starts with one.
    EXPECT_EQ(menus.shown[0], (std::vector<std::string>{"Create new favorite#10000"}));
    // Ids count the favourites from 0 in file order. The list holds only "dir/a.wav" here, because
    // the menu is built before the second favourite is added.
    EXPECT_EQ(menus.shown[1], (std::vector<std::string>{"dir/a.wav#0", "-", "Create new favorite#10000"}));
    EXPECT_TRUE(menus.errors.empty());
  }
  EXPECT_EQ(FavouritesListing(file), "FavoriteDirectories\n"
                                     "Dir 'dir/a.wav' 0\n"
                                     "Dir '/elsewhere/dir/b.wav' 1\n");
  {
    // Choosing a favourite sets text and flag; closing the menu changes nothing.
    Menus menus({0, -1});
    // Id 0 brings back the first favourite although the text was "/elsewhere/dir/b.wav" with the
    // custom flag set; both values come from the stored entry.
    selector.GetFavouritesButton().Click();
    EXPECT_EQ(Text(e.p.GetText()), "dir/a.wav");
    EXPECT_FALSE(e.p.GetCustomPath());
    selector.GetFavouritesButton().Click();
    EXPECT_EQ(Text(e.p.GetText()), "dir/a.wav");
    EXPECT_EQ(menus.shown[1].back(), "Delete this favorite#10000");
  }

  // A "Dir" holding its path as its value, an empty path shown as "default", and the same path twice: deleting
  // removes the later one.
  std::ofstream(file, std::ios::trunc) << "<FavoriteDirectories><Dir Path=\"dir/a.wav\" Global=\"0\"/>"
                                          "<Dir>/from/value.wav</Dir><Dir Path=\"\"/>"
                                          "<Dir Path=\"dir/a.wav\" Global=\"1\"/></FavoriteDirectories>";
  {
    // The file was rewritten while the editor stayed alive, and the menu shows the new content, so
    // the list is read again on a click. The current text "dir/a.wav" matches entries 0 and 3.
    Menus menus({10000});
    selector.GetFavouritesButton().Click();
    EXPECT_EQ(menus.shown[0], (std::vector<std::string>{"dir/a.wav#0", "/from/value.wav#1", "default#2",
                                                        "dir/a.wav#3", "-", "Delete this favorite#10000"}));
  }
  // Entry 3 is gone and entry 0 stays. Saving also evens out the rest: the path held as a value
  // becomes a Path attribute, a missing Global becomes 0, and the entry shown as "default" keeps
  // its empty path.
  EXPECT_EQ(FavouritesListing(file), "FavoriteDirectories\n"
                                     "Dir 'dir/a.wav' 0\n"
                                     "Dir '/from/value.wav' 0\n"
                                     "Dir '' 0\n");

  // A damaged file is no favourites.
  std::ofstream(file, std::ios::trunc) << "<FavoriteDirectories><Dir Path=";
  {
    // Closing the menu limits this step to reading; nothing is written over the damaged file.
    Menus menus({-1});
    selector.GetFavouritesButton().Click();
    EXPECT_EQ(menus.shown[0], (std::vector<std::string>{"Create new favorite#10000"}));
  }
}

TEST(MParameterTextEditors, FavouritesWithoutAModuleShowTheError)
{
  std::string base = Folder("no-module", {"a.wav"});
  Editor e(base, "dir/a.wav", 2, "NoModuleForFavourites");
  auto& selector = dynamic_cast<ParameterEditCustomFileSelector&>(e.Control());
  // No answers are needed, since the click has to stop at the error dialog before any menu opens.
  // The name "NoModuleForFavourites" is not registered here.
  Menus menus({});
  selector.GetFavouritesButton().Click();
  EXPECT_TRUE(menus.shown.empty());
  ASSERT_EQ(menus.errors.size(), 1u);
  EXPECT_EQ(menus.errors[0], "Error: The parameter has no module for its favourites.");
}

TEST(MParameterTextEditors, ASystemWindowHoldingTheEditorsIsDestroyedCleanly)
{
  // Editors of all three kinds in a painted system window, the pointer and focus on their inner controls; the
  // window goes first, then the parameters: nothing may point at a deleted control (AddressSanitizer would report).
  MGuiTestBed bed;
  std::string base = Folder("destroyed", {"a.wav"});
  MAudioPlugin plugin(MPluginCreateParams("TextEditorModule", ""));
  MParameterText file, directory, text;
  file.SetBaseFolder(Str(base));
  file.SetT(&plugin, "File", "FileParam", "", Str("dir/a.wav"), 2, &MFileFilter::Audio);
  directory.SetT(&plugin, "Dir", "DirParam", "", Str("/tmp"), 1, &MFileFilter::Audio);
  text.SetT(&plugin, "Text", "TextParam", "", Str("hello"), 0, &MFileFilter::Audio);
  auto window = bed.MakeWindow({600, 400});
  MPtr<MControl, false> labels[3];
  MParameterControlType::Enum type = MParameterControlType::Default;
  ASSERT_EQ(file.CreateParameterEditorNoLabel(*window, labels[0], &type), 1);
  ASSERT_EQ(directory.CreateParameterEditorNoLabel(*window, labels[1], &type), 1);
  ASSERT_EQ(text.CreateParameterEditorNoLabel(*window, labels[2], &type), 1);
  auto* selector = dynamic_cast<ParameterEditCustomFileSelector*>(file.Editor);
  ASSERT_NE(selector, nullptr);
  EXPECT_EQ(&selector->GetCustomPathBox().GetWindow(), window.get());
  window->FirstInitialize();
  bed.Paint(*window);
  // Hover, capture, focus and the post-event entry are separate places where the window can
  // remember a control. Each is pointed at a control inside the selector, so that destroying the
  // window has to clear them all.
  selector->GetFavouritesButton().SetHoverPath();
  selector->GetFavouritesButton().SetCapturePath();
  selector->GetCustomPathBox().SetFocusPath();
  window->AddPostEventControl(selector->GetFavouritesButton());
  window->ActualiseControlChain();
  // Three editors, two controls inside the file selector and one inside the directory edit give
  // six.
  EXPECT_EQ(window->GetSubControlTotalCount(), 3 + 2 + 1) << "the selector's check box and button, the edit's edit";

  // The id is fetched first because the window can no longer be asked once it is reset.
  auto id = MWindowSystemCocoa::GetSystemWindow(*window);
  window.reset();
  EXPECT_EQ(bed.Backend.GetWindow(id), nullptr);
  // Destroying an editor clears the pointer in its parameter. The parameters outlive the window
  // here, so a pointer left set would lead their destructors to a deleted control.
  EXPECT_EQ(file.Editor, nullptr);
  EXPECT_EQ(directory.Editor, nullptr);
  EXPECT_EQ(text.Editor, nullptr);
}
