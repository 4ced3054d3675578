// Folder listings (the iterator with its special folders, file lists, drive lists), tree nodes from listing
// entries, and the choice of icons. Python's os.scandir is the set oracle. Runs in the sandbox of
// MFileTestEnvironment.

#include "data/MFileTestEnvironment.h"

#include "data/files/MFile.h"
#include "data/files/MFileFilter.h"
#include "kernel/strings/MStringList.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace MFileTest;
namespace fs = std::filesystem;
using S = MFile::SystemPath;

namespace
{
  struct Entry
  {
    std::string name;
    int directory, special, user;
    bool operator==(Entry const&) const = default;
    bool operator<(Entry const& other) const { return name < other.name; }
  };

  std::ostream& operator<<(std::ostream& out, Entry const& e)
  {
    return out << "{" << e.name << " " << e.directory << e.special << e.user << "}";
  }

  std::vector<Entry> Iterate(std::string const& path, char folders, char files, MFileFilterBase const* filter = nullptr)
  {
    std::vector<Entry> entries;
    MFile::Iterator iterator(Str(path), folders, files, filter);
    MFileDescriptor descriptor;
    while (iterator.GetNext(descriptor))
    {
      entries.push_back({Text(descriptor.Name), descriptor.IsDirectory, descriptor.IsSpecial, descriptor.IsUserFolder});
      descriptor.IsSpecial = descriptor.IsUserFolder = 0;
    }
    EXPECT_FALSE(iterator.GetNext(descriptor)); // and it stays at its end
    return entries;
  }

  std::vector<std::string> Texts(MStringList const& list)
  {
    std::vector<std::string> texts;
    for (int i = 0; i < list.GetCount(); ++i)
      texts.push_back(Text(list[i]));
    return texts;
  }

  std::vector<std::string> FileList(char folders, char files, std::string const& base, std::string const& path,
                                    char recursive, MFileFilterBase const* filter = nullptr,
                                    MFile::GetFileListProgress* progress = nullptr)
  {
    MStringList list;
    MFile::GetFileList(folders, files, Str(base), Str(path), recursive, list, filter, progress);
    return Texts(list);
  }

  // The entries os.scandir sees, as (name, folder without following links).
  std::vector<Entry> ScandirOracle(std::string const& folder)
  {
    MPythonOracle oracle("tests/data/file_oracle.py");
    EXPECT_TRUE(oracle.Input("scandir\t" + folder + "\n").Run()) << oracle.Error();
    std::istringstream answers(oracle.Output());
    std::vector<Entry> entries;
    std::string line;
    std::getline(answers, line);
    if (line == "missing")
      return entries;
    while (std::getline(answers, line))
      entries.push_back({line.substr(2), line[0] == 'd', 0, 0});
    return entries;
  }

  class SkipFolders : public MFile::GetFileListProgress
  {
  public:
    explicit SkipFolders(std::string suffix) : m_suffix(std::move(suffix)) {}
    bool OnDirectory(MStringT<60> const& folder) override
    {
      std::string text = Text(folder);
      asked.push_back(text);
      return text.size() < m_suffix.size() || text.compare(text.size() - m_suffix.size(), m_suffix.size(), m_suffix);
    }
    std::vector<std::string> asked;

  private:
    std::string m_suffix;
  };
} // namespace

TEST(MFileListTest, RootListsTheNineFoldersWhateverTheFlags)
{
  std::string home = Tree().Path("home");
  std::vector<Entry> const expected = {
    {"opt", 1, 1, 0},   {"usr", 1, 1, 0},  {"home", 1, 1, 0},
    {"media", 1, 1, 0}, {"mnt", 1, 1, 0},  {home, 1, 1, 1},
    {home + "/Schreibtisch", 1, 1, 1},     {home + "/Dokumente", 1, 1, 1},
    {Tree().Path("downloads"), 1, 1, 1},
  };
  MFileFilter wav("wav");
  EXPECT_EQ(Iterate("/", 1, 1), expected);
  EXPECT_EQ(Iterate("", 0, 0), expected);
  EXPECT_EQ(Iterate("\\", 0, 1, &wav), expected);
}

TEST(MFileListTest, HomeFolderEndsWithTheUsersOwnFolder)
{
  // HOME is the sandbox's "home", so the user's folder name is "home", whatever /home holds.
  std::vector<Entry> entries = Iterate("/home", 1, 1);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back(), (Entry{"home", 1, 1, 1}));
  entries.pop_back();
  std::sort(entries.begin(), entries.end());
  if (MPythonOracle::IsConfigured())
  {
    EXPECT_EQ(entries, ScandirOracle("/home"));
  }
  // Without folders or files asked for, still the user's folder.
  EXPECT_EQ(Iterate("/HOME/", 0, 0), (std::vector<Entry>{{"home", 1, 1, 1}}));
}

TEST(MFileListTest, VolumeFoldersListOnlyFolders)
{
  for (char const* volumes : {"/media", "/mnt"})
  {
    EXPECT_TRUE(Iterate(volumes, 0, 1).empty()) << volumes;
    for (Entry const& e : Iterate(volumes, 1, 0))
      EXPECT_EQ(e.directory, 1) << volumes << "/" << e.name;
  }
}

TEST(MFileListTest, KindsFilterAndDotFiles)
{
  std::string work = Scratch("kinds");
  Tree().File("work/kinds/a.wav");
  Tree().File("work/kinds/b.txt");
  Tree().File("work/kinds/.DS_Store");
  Tree().File("work/kinds/.hidden.wav");
  Tree().Folder("work/kinds/c.wav");
  Tree().Folder("work/kinds/d");
  Tree().Link("work/kinds/up", "..");
  MFileFilter wav("wav");
  auto sorted = [](std::vector<Entry> entries) {
    std::sort(entries.begin(), entries.end());
    return entries;
  };
  // The filter applies to files only; dot files come; a link to a folder is a file (and the filter refuses it).
  EXPECT_EQ(sorted(Iterate(work, 0, 1, &wav)), (std::vector<Entry>{{".hidden.wav", 0, 0, 0}, {"a.wav", 0, 0, 0}}));
  EXPECT_EQ(sorted(Iterate(work, 1, 1, &wav)),
            (std::vector<Entry>{{".hidden.wav", 0, 0, 0}, {"a.wav", 0, 0, 0}, {"c.wav", 1, 0, 0}, {"d", 1, 0, 0}}));
  EXPECT_EQ(sorted(Iterate(work, 0, 1)),
            (std::vector<Entry>{{".DS_Store", 0, 0, 0}, {".hidden.wav", 0, 0, 0}, {"a.wav", 0, 0, 0},
                                {"b.txt", 0, 0, 0}, {"up", 0, 0, 0}}));
  EXPECT_TRUE(Iterate(work + "/missing", 1, 1).empty());
  EXPECT_TRUE(Iterate(work + "/a.wav", 1, 1).empty());

  // Real entries write only Name and IsDirectory.
  MFile::Iterator iterator(Str(work + "/d/.."), 1, 0, nullptr);
  MFileDescriptor descriptor;
  descriptor.IsSpecial = 1;
  descriptor.IsUserFolder = 1;
  ASSERT_TRUE(iterator.GetNext(descriptor));
  EXPECT_EQ(descriptor.IsSpecial, 1);
  EXPECT_EQ(descriptor.IsUserFolder, 1);
}

TEST(MFileListTest, IteratorAgainstPythonScandir)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter (VH_ORACLE_PYTHON)";
  std::string work = Scratch("scandir");
  for (char const* name : {"one", "tw\xC3\xB6 blank", ".dot", "x.flac"})
    Tree().File(std::string("work/scandir/") + name);
  Tree().Folder("work/scandir/folder");
  Tree().Link("work/scandir/link", "folder");
  for (std::string folder : {work, std::string("/usr/lib"), std::string("/etc"), std::string("/usr/bin")})
  {
    std::vector<Entry> ours = Iterate(folder, 1, 1);
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, ScandirOracle(folder)) << folder;
  }
}

TEST(MFileListTest, FileListsNamesPathsAndSorting)
{
  std::string work = Scratch("lists");
  for (char const* name : {"track10.wav", "track2.wav", "track 10.wav", "track 2.wav", "Zeta.txt", "alpha.txt"})
    Tree().File(std::string("work/lists/") + name);
  Tree().File("work/lists/sub/inner.wav");
  Tree().File("work/lists/sub/deeper/deep.wav");
  Tree().Link("work/lists/sub/loop", ".."); // a link to its own parent
  MFileFilter wav("wav");

  // Bare names in natural order: a number at a word's start compares by value, one inside a word as text.
  std::vector<std::string> const bare = {"alpha.txt",  "sub",        "track 2.wav", "track 10.wav",
                                         "track10.wav", "track2.wav", "Zeta.txt"};
  EXPECT_EQ(FileList(1, 1, work, work, 0), bare);
  EXPECT_EQ(FileList(1, 1, work + "/", work, 0), bare); // one trailing '/' of the base is dropped

  // An empty base gives full normalised paths.
  std::vector<std::string> full;
  for (std::string const& name : bare)
    full.push_back(work + "/" + name);
  EXPECT_EQ(FileList(1, 1, "", work + "/", 0), full);
  EXPECT_EQ(FileList(1, 1, "", "work/lists", 0), full); // relative to the current folder

  // Recursive: paths relative to the base; the link to the parent is a file and is not entered.
  EXPECT_EQ(FileList(0, 1, work, work, 1, &wav),
            (std::vector<std::string>{"sub/deeper/deep.wav", "sub/inner.wav", "track 2.wav", "track 10.wav",
                                      "track10.wav", "track2.wav"}));
  EXPECT_EQ(FileList(1, 1, Tree().Path("work"), work + "/sub", 1),
            (std::vector<std::string>{"lists/sub/deeper", "lists/sub/deeper/deep.wav", "lists/sub/inner.wav",
                                      "lists/sub/loop"}));
  EXPECT_EQ(FileList(1, 0, work, work, 1), (std::vector<std::string>{"sub", "sub/deeper"}));

  // What the list held before is sorted with the rest.
  MStringList list;
  list.Add("zz");
  list.Add("/aa");
  MFile::GetFileList(0, 1, "", Str(work + "/sub"), 0, list, &wav, nullptr);
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"/aa", work + "/sub/inner.wav", "zz"}));

  // A file is listed alone, relative to the base, when files are asked for and the filter takes it.
  EXPECT_EQ(FileList(1, 1, work, work + "/sub/inner.wav", 0), (std::vector<std::string>{"sub/inner.wav"}));
  EXPECT_EQ(FileList(1, 1, "", work + "/sub/inner.wav", 0), (std::vector<std::string>{work + "/sub/inner.wav"}));
  EXPECT_TRUE(FileList(1, 0, work, work + "/sub/inner.wav", 0).empty());
  EXPECT_TRUE(FileList(1, 1, work, work + "/alpha.txt", 0, &wav).empty());
  EXPECT_TRUE(FileList(1, 1, work, work + "/missing", 1).empty());

  // The progress object may skip a folder of the walk.
  SkipFolders skip("/deeper");
  EXPECT_EQ(FileList(1, 1, work, work + "/sub", 1, nullptr, &skip),
            (std::vector<std::string>{"sub/deeper", "sub/inner.wav", "sub/loop"}));
  EXPECT_EQ(skip.asked, (std::vector<std::string>{work + "/sub", work + "/sub/deeper"}));
}

TEST(MFileListTest, DriveListHoldsMountPointsInOrder)
{
  MStringList list;
  list.Add("/media/zz-before");
  MFile::GetDriveList(list);
  std::vector<std::string> drives = Texts(list);
  ASSERT_FALSE(drives.empty());
  for (std::size_t i = 0; i < drives.size(); ++i)
  {
    EXPECT_TRUE(drives[i].rfind("/media/", 0) == 0 || drives[i].rfind("/mnt/", 0) == 0) << drives[i];
    if (i > 0)
    {
      EXPECT_LE(MStringList::CompareAlphaNum(Str(drives[i - 1]), Str(drives[i])), 0);
    }
  }
  // Every mount point of the table below /media or /mnt is there.
  std::ifstream table("/proc/self/mounts");
  std::string device, point, rest;
  while (table >> device >> point && std::getline(table, rest))
    if ((point.rfind("/media/", 0) == 0 || point.rfind("/mnt/", 0) == 0) && point.find('\\') == std::string::npos)
    {
      EXPECT_NE(std::find(drives.begin(), drives.end(), point), drives.end()) << point;
    }
}

TEST(MFileListTest, TreeNodesFromEntries)
{
  static int destroyed = 0;
  struct Counted : MDirectoryTreeBase::Attachment
  {
    ~Counted() override { ++destroyed; }
  };
  MFile::Iterator root("/", 1, 1, nullptr);
  MFileDescriptor descriptor;
  std::vector<std::pair<std::string, std::string>> nodes;
  while (root.GetNext(descriptor))
  {
    MDirectoryTreeBase node(descriptor);
    nodes.emplace_back(Text(node.Path), Text(node.DisplayName));
    EXPECT_EQ(node.IsDirectory, 1);
    EXPECT_EQ(node.IsSpecial, 1);
    EXPECT_EQ(node.IsUserFolder, descriptor.IsUserFolder);
    EXPECT_EQ(node.ObjectMode, 0);
    EXPECT_EQ(node.Object, nullptr);
    EXPECT_EQ(node.Flags, 0u);
  }
  ASSERT_EQ(nodes.size(), 9u);
  EXPECT_EQ(nodes[0], (std::pair<std::string, std::string>{"opt", "opt"}));
  EXPECT_EQ(nodes[5], (std::pair<std::string, std::string>{Tree().Path("home"), "home"}));
  EXPECT_EQ(nodes[6].second, "Schreibtisch");

  MFileDescriptor plain;
  plain.Name = "a/b";
  {
    MDirectoryTreeBase node(plain);
    EXPECT_EQ(Text(node.DisplayName), "a/b"); // only synthesized entries are cut
    node.ObjectMode = 2;
    node.Object = new Counted;
  }
  EXPECT_EQ(destroyed, 1);
  {
    Counted kept;
    MDirectoryTreeBase node(plain);
    node.Object = &kept; // mode 0: not owned
  }
  EXPECT_EQ(destroyed, 2); // only `kept` itself
}

TEST(MFileListTest, DescriptorInitialize)
{
  MPlatform::CatalogInfo folder, file;
  folder.NodeFlags = MPlatform::NodeIsFolder;
  MFileDescriptor d;
  d.Name = "kept";
  EXPECT_EQ(d.Initialize(0, folder), 1);
  EXPECT_EQ(d.IsDirectory, 1);
  EXPECT_EQ(d.Initialize(0, file), 0);
  EXPECT_EQ(d.IsDirectory, 0);
  EXPECT_EQ(d.Initialize(1, file), 0); // a volume entry is a folder, but the flag bit is reported as it is
  EXPECT_EQ(d.IsDirectory, 1);
  EXPECT_EQ(Text(d.Name), "kept");
}

TEST(MFileListTest, IconsOfFoldersAndFiles)
{
  using K = MFile::IconKind;
  std::string work = Scratch("icons");
  Tree().Folder("work/icons/plain/sub");
  Tree().File("work/icons/themed/.directoryicon", "png");
  Tree().Folder("work/icons/themed/child/grandchild");
  Tree().File("work/icons/themed/own/.directoryicon", "png");
  Tree().File("work/icons/files/noext");
  MStringT<60> icon;
  struct Case
  {
    std::string path;
    K kind;
    std::string icon;
  };
  std::string home = Text(S::Get(S::Home));
  Case const cases[] = {
    {work + "/plain/sub", K::Folder, ""},
    {work + "/themed", K::DirectoryIcon, work + "/themed/.directoryicon"},
    {work + "/themed/child/grandchild", K::DirectoryIcon, work + "/themed/.directoryicon"},
    {work + "/themed/own", K::DirectoryIcon, work + "/themed/own/.directoryicon"}, // the nearest wins
    {home, K::Home, ""},
    {Text(S::Get(S::Documents)), K::Documents, ""},
    {Text(S::Get(S::Downloads)), K::Downloads, ""},
    {Text(S::Get(S::Desktop)), K::Desktop, ""},
    {work + "/files/LOOP.WAV", K::FileAudio, ""}, // missing files count by their extension too
    {work + "/files/photo.JPEG", K::FileImage, ""},
    {work + "/files/manual.pdf", K::FileText, ""},
    {work + "/files/noext", K::File, ""},
    {work + "/files/archive.tar.gz", K::File, ""},
  };
  for (Case const& c : cases)
  {
    icon = MStringT<60>();
    EXPECT_EQ(MFile::FindFileIcon(Str(c.path), icon), c.kind) << c.path;
    EXPECT_EQ(Text(icon), c.icon) << c.path;
  }
}
