// The directory tree over a folder made for the test: hidden names, the sort order, folder settings, paths and
// sub-paths, re-reading on reopening, the root's label, the saved selection and the definition element.

#include "gui/dialogs/MDirectoryTreeControl.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "gui/MControlXmlLoader.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MPathFormat.h"
#include "runtime/MGlobals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
  std::string Text(MStringT<60> const& s)
  {
    return MStringDetail::EncodeUtf8(s);
  }
  MStringT<60> Str(std::string const& s)
  {
    return MStringDetail::DecodeUtf8Lenient(s.data(), s.size());
  }

  /// root/{A/{sub/}, b/, c/, .hidden/, file.txt, .dotfile}; c's settings give priority -1 and a bold label, b's
  /// "normal", A's an unknown font.
  struct Folder
  {
    // The process id keeps test processes that run side by side apart; Folder objects within one
    // process share this path.
    fs::path Root = fs::temp_directory_path() / ("vh_dirtree_" + std::to_string(::getpid()));
    Folder()
    {
      // Clears what an interrupted run with the same process id may have left, so the listing
      // starts from known contents.
      fs::remove_all(Root);
      for (char const* d : {"A/sub", "b", "c", ".hidden"})
        fs::create_directories(Root / d);
      std::ofstream(Root / "file.txt") << "x";
      std::ofstream(Root / ".dotfile") << "x";
      // The settings files come after the folders, because ofstream creates no missing
      // directories.
      std::ofstream(Root / "c/.dirsettings") << "<settings priority=\"-1\" font=\"bold\"/>";
      std::ofstream(Root / "b/.dirsettings") << "<settings font=\"normal\"/>";
      std::ofstream(Root / "A/.dirsettings") << "<settings font=\"nosuchfont\"/>";
    }
    ~Folder() { fs::remove_all(Root); }
    MStringT<60> Path() const { return Str(Root.string()); }
  };

  // Joins the display names of the direct children with single spaces, as in "A b c". It reads
  // only what the node already holds and opens nothing, so a closed folder gives an empty text.
  std::string Children(MDirectoryTreeDynamic const& node)
  {
    std::string text;
    for (auto const& child : node.Children)
      text += (text.empty() ? "" : " ") + Text(child->DisplayName);
    return text;
  }

  struct Scene
  {
    // Member order matters: the folder must exist before the tree reads it and the window before
    // the tree is built on it. Destruction runs in reverse, so the files on disk go last.
    Folder F;
    MGuiTestBed Bed;
    std::unique_ptr<MControl> Window = Bed.MakeWindow({200, 200});
    MDirectoryTreeControl* Tree;
    Scene(char files, char details)
        : Tree(new MDirectoryTreeControl(*Window, MStringT<60>("Tree"), F.Path(), files, details))
    {
    }
  };
} // namespace

TEST(MDirectoryTreeControl, ListsVisibleEntriesInTheirOrder)
{
  struct Case
  {
    char Files, Details;
    char const* Children;
  };
  Case const cases[] = {
      // Names without case; hidden folders never listed.
      {0, 0, "A b c"},
      // The settings' priority -1 puts c first, but only when details are shown.
      {0, 1, "c A b"},
      // Files ahead of folders; a file starting with a dot is listed.
      {1, 0, ".dotfile file.txt A b c"},
  };
  for (Case const& c : cases)
  {
    Scene s(c.Files, c.Details);
    ASSERT_NE(s.Tree->Root, nullptr);
    EXPECT_TRUE(s.Tree->Root->IsOpen());
    // The char switches are cast to int so that a failure prints 0 or 1 instead of control
    // characters.
    EXPECT_EQ(Children(*s.Tree->Root), c.Children) << int(c.Files) << int(c.Details);
    EXPECT_EQ(s.Tree->FixedItemHeight, c.Details ? 18 : 0);
  }
  Scene s(0, 1);
  // With details shown the order is "c A b", so kids[0] is c, kids[1] is A and kids[2] is b.
  auto& kids = s.Tree->Root->Children;
  EXPECT_EQ(kids[0]->Font, int(MStdFont::Bold));
  EXPECT_EQ(kids[0]->Priority, -1);
  EXPECT_EQ(kids[1]->Font, 0) << "an unknown font";
  EXPECT_EQ(kids[2]->Font, 0) << "\"normal\"";
  EXPECT_EQ(kids[1]->Children.size(), 0u) << "closed folders are not read";
  EXPECT_TRUE(kids[1]->HasSubItems());
  EXPECT_FALSE(kids[2]->HasSubItems()) << "b has no sub-folder";
  EXPECT_EQ(kids[0]->Next, kids[1].get());
  EXPECT_EQ(kids[2]->Previous, kids[1].get());
  Scene plain(0, 0);
  // Here Children[0] is A; its font of -1 means settings were not read, unlike the 0 above, where
  // they were read but named no known font.
  EXPECT_EQ(plain.Tree->Root->Children[0]->Font, -1) << "without details no settings are read";
}

TEST(MDirectoryTreeControl, PathsSubPathsAndReopening)
{
  Scene s(0, 0);
  MDirectoryTreeControl& t = *s.Tree;
  // Without details A sorts first. The reference stays usable through the toggles below, which
  // drop A's children but not A itself.
  MDirectoryTreeDynamic& a = *t.Root->Children[0];
  EXPECT_EQ(t.GetRootPath(), s.F.Path());
  EXPECT_EQ(Text(t.GetSubPath(t.Root)), "");
  EXPECT_EQ(Text(t.GetSubPath(&a)), "A");
  EXPECT_EQ(Text(t.GetPath(&a)), Text(s.F.Path()) + "/A");
  EXPECT_EQ(t.GetPath(nullptr), s.F.Path());

  struct Case
  {
    char const* SubPath;
    char Nearest;
    char const* Found; // sub-path of the node, or "-" for none
  };
  // "a/SUB" matches without regard to case and answers with the names on disk, "A/sub".
  // "A/missing" stops at A when Nearest is 1 and finds nothing when it is 0.
  Case const cases[] = {{"a/SUB", 0, "A/sub"}, {"A/missing", 1, "A"}, {"A/missing", 0, "-"},
                        {"A/", 1, "A"},        {"", 0, ""},           {"zz", 1, ""}};
  for (Case const& c : cases)
  {
    MDirectoryTreeDynamic* node = t.GetSubPathItem(Str(c.SubPath), c.Nearest);
    // A null node is written as "-", which no folder in this test is called, so a miss cannot pass
    // for a match.
    EXPECT_EQ(node ? Text(node->GetSubPath()) : std::string("-"), c.Found) << c.SubPath;
  }

  // Takes a full path, unlike SetSelectedSubPath. Selecting A/sub also opens A, and the first
  // toggle below relies on that to close it.
  t.SetSelectedPath(MPathFormat<0>::AppendPath(s.F.Path(), MStringT<60>("A/sub")), 0);
  ASSERT_NE(t.Selected, nullptr);
  EXPECT_EQ(Text(t.Selected->GetSubPath()), "A/sub");
  EXPECT_GE(t.GetRowOf(t.Selected), 0) << "its ancestors were opened";

  // Closing drops the sub-items; reopening reads the disk again.
  fs::create_directories(s.F.Root / "A/new");
  t.ToggleOpenItem(a);
  EXPECT_EQ(a.Children.size(), 0u);
  // The node of A/sub was dropped with A's children, so the selection must move to a node that
  // still exists.
  EXPECT_EQ(t.Selected, &a) << "the selection below moved up";
  t.ToggleOpenItem(a);
  // "new" was created while A was open, so it can appear only because reopening lists the folder
  // afresh.
  EXPECT_EQ(Children(a), "new sub");
}

TEST(MDirectoryTreeControl, TheRootsLabel)
{
  Scene s(0, 0);
  MDirectoryTreeControl& t = *s.Tree;
  EXPECT_EQ(Text(t.GetItemContent(*t.Root, 0).GetText()), "Root");
  EXPECT_EQ(t.GetItemContent(*t.Root, 0).GetFont(), int(MStdFont::Italic));
  struct Case
  {
    std::string Path;
    char Label;
    std::string Shown;
  };
  std::string const sub = Text(s.F.Path()) + "/A";
  // Label 1 shows the path itself, except for "/", which still reads "Root"; label 0 gives "Root"
  // for the same sub-folder.
  Case const cases[] = {{"/", 1, "Root"}, {sub, 1, sub}, {sub, 0, "Root"}};
  for (Case const& c : cases)
  {
    t.SetRootPath(Str(c.Path), 0, c.Label);
    EXPECT_EQ(Text(t.GetItemContent(*t.Root, 0).GetText()), c.Shown) << c.Path;
    EXPECT_EQ(Text(t.GetRootPath()), c.Path);
  }
  // The last case leaves the root at A, whose one folder is sub; its settings file is not listed
  // because files are off.
  EXPECT_EQ(Children(*t.Root), "sub");
}

TEST(MDirectoryTreeControl, TheSavedSelectionFallsBackToTheDeepestRemainingFolder)
{
  Scene s(0, 0);
  MDirectoryTreeControl& t = *s.Tree;
  t.SetSelectedSubPath(MStringT<60>("A/sub"), 0);
  MXmlItem state;
  EXPECT_TRUE(t.SaveState(state));
  // Moves the selection away, so that finding A/sub again must come from LoadState.
  t.SetSelectedSubPath(MStringT<60>(""), 0);
  t.LoadState(state);
  ASSERT_NE(t.Selected, nullptr);
  EXPECT_EQ(Text(t.Selected->GetSubPath()), "A/sub");
  // The tree still holds a node for A/sub from the load before. Ending at A shows that loading
  // does not settle for that node once the folder is gone from disk.
  fs::remove_all(s.F.Root / "A/sub");
  t.LoadState(state);
  EXPECT_EQ(Text(t.Selected->GetSubPath()), "A");
}

TEST(MDirectoryTreeControl, TheDefinitionElementShowsTheWholeFileSystem)
{
  MGuiTestBed bed;
  // The loader is set up before the window loads a definition that names the directorytree
  // element.
  MGlobalsInstance.CreateControlXmlLoader();
  auto window = bed.MakeWindow({200, 200});
  MMemoryStream memory;
  std::string const xml = "<window><directorytree showroot=\"0\"/></window>";
  memory.Write(xml.data(), static_cast<long long>(xml.size()));
  // Writing leaves the stream at its end, so it is rewound for LoadXML to read the text from the
  // start.
  memory.Seek(0, MStream::SeekOrigin(0));
  MXmlItem item;
  item.LoadXML(memory);
  window->LoadDefinition(item);
  auto* tree = dynamic_cast<MDirectoryTreeControl*>(&window->GetChild(0));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(Text(tree->GetRootPath()), "/");
  EXPECT_FALSE(tree->GetTreeFlag(MDirectoryTreeControl::ShowRoot));
  EXPECT_FALSE(tree->Root->ShowFiles);
  EXPECT_TRUE(tree->Root->ShowDetails);
  // This lists the real root of the machine running the test, so it needs at least one visible
  // folder there.
  EXPECT_FALSE(tree->Root->Children.empty());
}
