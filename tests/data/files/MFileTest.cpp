// Files and folders: tests of kind, sizes, times and permissions against Python's os.stat, folder and path
// creation, copies of files and trees (links included), deletion, temporary file names. Runs in the sandbox of
// MFileTestEnvironment.

#include "data/MFileTestEnvironment.h"

#include "data/files/MFile.h"
#include "kernel/system/MException.h"
#include "support/MPythonOracle.h"

#include "support/MUnprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace MFileTest;
namespace fs = std::filesystem;

namespace
{
  // Runs f and returns the message of the MException it throws ("" when it throws none).
  template<class F>
  std::string MessageOf(F&& f)
  {
    try
    {
      f();
    }
    catch (MException const& e)
    {
      return Text(e.GetMessage());
    }
    return std::string();
  }

  mode_t Umask()
  {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }

  unsigned ModeOf(std::string const& path)
  {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0xFFFFFFFFu;
  }

  std::string RandomBytes(std::size_t count, unsigned seed)
  {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
      c = char(random());
    return bytes;
  }

  std::string ReadFile(std::string const& path)
  {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }

  // Every path below root, relative, with a mark of its kind: "d:" folder, "f:" file with its content, "l:" link.
  std::set<std::string> Describe(std::string const& root)
  {
    std::set<std::string> items;
    for (auto const& entry : fs::recursive_directory_iterator(root))
    {
      std::string relative = fs::relative(entry.path(), root).string();
      if (entry.is_symlink())
        items.insert("l:" + relative);
      else if (entry.is_directory())
        items.insert("d:" + relative);
      else
        items.insert("f:" + relative + "=" + ReadFile(entry.path()));
    }
    return items;
  }
} // namespace

TEST(MFileTest, TestsOfExistenceAndKind)
{
  std::string work = Scratch("kinds");
  Tree().File("work/kinds/file.txt", "x");
  Tree().Folder("work/kinds/folder");
  Tree().Link("work/kinds/link-file", "file.txt");
  Tree().Link("work/kinds/link-folder", "folder");
  Tree().Link("work/kinds/dangling", "missing");
  struct Case
  {
    std::string path;
    bool exists, isFile, isDirectory;
  };
  Case const cases[] = {
    {"~", true, false, true},
    {"", true, false, true}, // the root
    {"/", true, false, true},
    {work + "/file.txt", true, true, false},
    {work + "\\file.txt", true, true, false},
    {work + "/folder/", true, false, true},
    {"work/kinds/folder", true, false, true}, // relative to the current folder
    {work + "/link-file", true, true, false},
    {work + "/link-folder", true, false, true},
    {work + "/dangling", false, false, false},
    {work + "/missing", false, false, false},
    {work + "/file.txt/below", false, false, false},
  };
  for (Case const& c : cases)
  {
    MStringT<60> path = Str(c.path);
    EXPECT_EQ(MFile::Exists(path), c.exists) << c.path;
    EXPECT_EQ(MFile::IsFile(path), c.isFile) << c.path;
    EXPECT_EQ(MFile::IsDirectory(path), c.isDirectory) << c.path;
    EXPECT_EQ(MFile::IsPathAccessible(path, 1), c.isDirectory) << c.path;
  }
  // A zero character inside a path never cuts it short into the path before it.
  MStringT<60> withZero = Str(work + "/file.txt");
  withZero << MChar(0) << "x";
  EXPECT_FALSE(MFile::Exists(withZero));
  EXPECT_EQ(MessageOf([&] { MFile::DeleteFile(withZero); }).rfind("There is no file", 0), 0u);
  EXPECT_EQ(MessageOf([&] { MFile::CreateDir(withZero); }).rfind("Could not create path", 0), 0u);
  EXPECT_EQ(MFile::GetFileSize(withZero), -1);
  EXPECT_TRUE(fs::is_regular_file(work + "/file.txt"));

  EXPECT_TRUE(MFile::IsHidden("/anything", ".profile"));
  EXPECT_TRUE(MFile::IsHidden("", "."));
  EXPECT_FALSE(MFile::IsHidden("/.hidden-folder", "visible"));
  EXPECT_FALSE(MFile::IsHidden("/x", ""));
}

TEST(MFileTest, SizesTimesAndModesAgainstPythonStat)
{
  std::string work = Scratch("stat");
  Tree().File("work/stat/empty");
  Tree().File("work/stat/data", RandomBytes(70000, 1));
  Tree().Folder("work/stat/folder");
  Tree().Link("work/stat/link", "data");
  EXPECT_EQ(MFile::GetFileSize(Str(work + "/missing")), -1);
  EXPECT_EQ(MFile::GetFileSize(Str(work + "/folder")), -1);
  EXPECT_EQ(MFile::GetFileSize(Str(work + "/empty")), 0);

  // A known modification time: 2001-02-03 04:05:06 UTC is 981173106 seconds after 1970.
  timespec const times[2] = {{1700000000, 0}, {981173106, 999999999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (work + "/data").c_str(), times, 0), 0);
  MDateTime created, modified, accessed;
  modified.Time.Microsecond = 77;
  MFile::GetFileTime(Str(work + "/data"), &created, &modified, &accessed);
  EXPECT_EQ(Text(modified.GetString()), "2001-02-03 04:05:06");
  EXPECT_EQ(modified.Time.Microsecond, 77); // left alone
  EXPECT_EQ(Text(accessed.GetString()), "2023-11-14 22:13:20");
  EXPECT_GT(created.Compare(modified), 0); // made now, back-dated modification
  MFile::GetFileTime(Str(work + "/data"), nullptr, nullptr, nullptr);

  MDateTime untouched(MDate(1999, 9, 9), MTime(9, 9, 9, 9));
  MDateTime probe = untouched;
  std::string missing = work + "/missing";
  EXPECT_EQ(MessageOf([&] { MFile::GetFileTime(Str(missing), &probe, &probe, &probe); }),
            "Cannot retrieve file time of  \"" + missing + "\".");
  EXPECT_EQ(MessageOf([&] { MFile::GetFileTime(Str(missing), nullptr, nullptr, nullptr); }),
            "Cannot retrieve file time of  \"" + missing + "\".");
  EXPECT_EQ(probe.Compare(untouched), 0);

  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter (VH_ORACLE_PYTHON)";
  std::string input;
  char const* names[] = {"empty", "data", "folder", "link"};
  for (char const* name : names)
    input += std::string("stat\t") + work + "/" + name + "\ntimes\t" + work + "/" + name + "\n";
  MPythonOracle oracle("tests/data/file_oracle.py");
  ASSERT_TRUE(oracle.Input(input).Run()) << oracle.Error();
  std::istringstream answers(oracle.Output());
  for (char const* name : names)
  {
    long long size, mtime, atime;
    unsigned permissions;
    int isDir;
    std::string modifiedText, accessedText;
    ASSERT_TRUE(static_cast<bool>(answers >> size >> mtime >> atime >> permissions >> isDir >> modifiedText >>
                                  accessedText));
    MStringT<60> path = Str(work + "/" + name);
    EXPECT_EQ(MFile::GetFileSize(path), isDir ? -1 : size) << name;
    MDateTime m, a;
    MFile::GetFileTime(path, nullptr, &m, &a);
    std::string expectedModified = modifiedText.replace(10, 1, " ");
    std::string expectedAccessed = accessedText.replace(10, 1, " ");
    EXPECT_EQ(Text(m.GetString()), expectedModified) << name;
    EXPECT_EQ(Text(a.GetString()), expectedAccessed) << name;
  }
}

TEST(MFileTest, Permissions)
{
  std::string work = Scratch("permissions");
  Tree().File("work/permissions/f");
  MFile::SetFilePermissions(Str(work + "/f"), 0600);
  EXPECT_EQ(ModeOf(work + "/f"), 0600u);
  MFile::SetFilePermissions(Str(work + "/f"), 0x10000 | 0640); // only the low 16 bits count
  EXPECT_EQ(ModeOf(work + "/f"), 0640u);
  MFile::SetFilePermissions(Str(work + "/missing"), 0600); // nothing, no report
  EXPECT_FALSE(fs::exists(work + "/missing"));
  // Someone else's file cannot be changed.
  MTest::RunWithoutPrivileges(
      [] {
        EXPECT_EQ(MessageOf([] { MFile::SetFilePermissions("/etc/passwd", 0666); }),
                  "Cannot change file attributes for \"/etc/passwd\".");
      },
      MTest::Unprivileged::Nobody);
}

TEST(MFileTest, CreatingFoldersAndPaths)
{
  std::string work = Scratch("create");
  mode_t mask = Umask();

  // Three levels of which only the first exists.
  Tree().Folder("work/create/a");
  std::string deep = work + "/a/b/c";
  MFile::CreatePath(Str(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(ModeOf(work + "/a/b"), 0755u & ~mask);
  EXPECT_EQ(ModeOf(deep), 0755u & ~mask);
  MFile::CreatePath(Str(deep)); // again: nothing happens
  MFile::CreatePath("");

  // An existing folder is not touched.
  ASSERT_EQ(::chmod(deep.c_str(), 0700), 0);
  MFile::CreateDir(Str(deep));
  EXPECT_EQ(ModeOf(deep), 0700u);

  // A step that exists as a file fails, naming that step; the steps before it stay made.
  Tree().File("work/create/x/blocker");
  std::string blocked = work + "/x/blocker/y/z";
  EXPECT_EQ(MessageOf([&] { MFile::CreatePath(Str(blocked)); }),
            "Could not create path \"" + work + "/x/blocker\".");
  EXPECT_EQ(MessageOf([&] { MFile::CreateDir(Str(work + "/none/sub")); }),
            "Could not create path \"" + work + "/none/sub\".");
  EXPECT_FALSE(fs::exists(work + "/none"));

  // A trailing separator and relative paths name the same folders.
  MFile::CreateDir(Str(work + "/trailing/"));
  EXPECT_TRUE(fs::is_directory(work + "/trailing"));
  MFile::CreatePath("work/create/relative/path");
  EXPECT_TRUE(fs::is_directory(work + "/relative/path"));
  // Only '/' separates the steps: a path written with '\' needs its parent already.
  MFile::CreatePath(Str(work + "\\trailing\\inner"));
  EXPECT_TRUE(fs::is_directory(work + "/trailing/inner"));
  EXPECT_EQ(MessageOf([&] { MFile::CreatePath(Str(work + "\\p\\q")); }),
            "Could not create path \"" + work + "\\p\\q\".");
  EXPECT_FALSE(fs::exists(work + "/p"));
}

TEST(MFileTest, CopyingFiles)
{
  std::string work = Scratch("copyfile");
  mode_t mask = Umask();
  for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(65535), std::size_t(65536),
                           std::size_t(65537), std::size_t(300000)})
  {
    std::string name = "src" + std::to_string(size);
    std::string bytes = RandomBytes(size, unsigned(size));
    Tree().File("work/copyfile/" + name, bytes);
    ASSERT_EQ(::chmod((work + "/" + name).c_str(), 0700), 0);
    MFile::CopyFile(Str(work + "/" + name), Str(work + "/dst" + std::to_string(size)));
    EXPECT_EQ(ReadFile(work + "/dst" + std::to_string(size)), bytes) << size;
    EXPECT_EQ(ModeOf(work + "/dst" + std::to_string(size)), 0644u & ~mask) << size;
  }
  // Onto an existing file, and onto itself: the content is whole afterwards.
  MFile::CopyFile(Str(work + "/src1"), Str(work + "/dst300000"));
  EXPECT_EQ(ReadFile(work + "/dst300000"), ReadFile(work + "/src1"));
  std::string before = ReadFile(work + "/src65537");
  MFile::CopyFile(Str(work + "/src65537"), Str(work + "/src65537"));
  EXPECT_EQ(ReadFile(work + "/src65537"), before);

  std::string missing = work + "/missing";
  EXPECT_EQ(MessageOf([&] { MFile::CopyFile(Str(missing), Str(work + "/x")); }),
            "File \"" + missing + "\" could not be opened. Make sure that it exists.");
  std::string nowhere = work + "/no/such/folder";
  EXPECT_EQ(MessageOf([&] { MFile::CopyFile(Str(work + "/src1"), Str(nowhere)); }),
            "File \"" + nowhere + "\" could not be created. Make sure there is no write-protected file already "
                                  "existing.");
  // Copy of a file is CopyFile.
  MFile::Copy(Str(work + "/src65536"), Str(work + "/copied"));
  EXPECT_EQ(ReadFile(work + "/copied"), ReadFile(work + "/src65536"));
}

TEST(MFileTest, CopyingTrees)
{
  std::string work = Scratch("copytree");
  MTestTree const& tree = Tree();
  tree.File("work/copytree/src/a.wav", "A");
  tree.File("work/copytree/src/.hidden", "H");
  tree.File("work/copytree/src/sub/deeper/b.txt", "B");
  tree.Folder("work/copytree/src/empty");
  tree.File("work/copytree/outside/target.txt", "T");
  tree.Folder("work/copytree/outside/folder");
  tree.Link("work/copytree/src/to-file", "../outside/target.txt");
  tree.Link("work/copytree/src/to-folder", "../outside/folder");
  tree.Link("work/copytree/src/sub/up", ".."); // a link to its own parent
  MFile::Copy(Str(work + "/src"), Str(work + "/dst"));
  std::set<std::string> expected = {"f:a.wav=A",   "f:.hidden=H", "d:sub",       "d:sub/deeper",
                                    "f:sub/deeper/b.txt=B",       "d:empty",     "f:to-file=T"};
  EXPECT_EQ(Describe(work + "/dst"), expected);

  // A source that is itself a link to a folder is copied as that folder.
  tree.Link("work/copytree/linked-src", "src/sub");
  MFile::Copy(Str(work + "/linked-src"), Str(work + "/dst2"));
  EXPECT_EQ(Describe(work + "/dst2"), (std::set<std::string>{"d:deeper", "f:deeper/b.txt=B"}));

  // Into a folder of its own source: the copy ends and holds what the source held when it began.
  MFile::Copy(Str(work + "/src/sub"), Str(work + "/src/sub/inner"));
  EXPECT_EQ(Describe(work + "/src/sub/inner"), (std::set<std::string>{"d:deeper", "f:deeper/b.txt=B"}));
}

TEST(MFileTest, CopyGoesInNaturalOrderAndKeepsWhatWasDone)
{
  std::string work = Scratch("copyorder");
  for (char const* name : {"track 10", "track 2", "track 3"})
    Tree().File(std::string("work/copyorder/src/") + name, name);
  // A link to nothing cannot be opened: the copy stops there, and what came before it in natural order stays.
  Tree().Link("work/copyorder/src/track 5", "nowhere");
  std::string message = MessageOf([&] { MFile::Copy(Str(work + "/src"), Str(work + "/dst")); });
  EXPECT_EQ(message, "File \"" + work + "/src/track 5\" could not be opened. Make sure that it exists.");
  EXPECT_TRUE(fs::exists(work + "/dst/track 2"));
  EXPECT_TRUE(fs::exists(work + "/dst/track 3"));
  EXPECT_FALSE(fs::exists(work + "/dst/track 10"));
}

TEST(MFileTest, DeletingFiles)
{
  std::string work = Scratch("delete");
  Tree().File("work/delete/f", "x");
  Tree().File("work/delete/folder/inner", "y");
  Tree().Link("work/delete/link", "f");
  MFile::DeleteFile(Str(work + "/link"));
  EXPECT_FALSE(fs::is_symlink(work + "/link"));
  EXPECT_TRUE(fs::exists(work + "/f")); // the link goes, not its target
  MFile::DeleteFile(Str(work + "/f"));
  EXPECT_FALSE(fs::exists(work + "/f"));
  for (std::string path : {work + "/folder", work + "/f"})
    EXPECT_EQ(MessageOf([&] { MFile::DeleteFile(Str(path)); }), "There is no file \"" + path + "\".");
  EXPECT_TRUE(fs::exists(work + "/folder/inner"));
}

TEST(MFileTest, TemporaryFileNames)
{
  std::string temporary = Text(MFile::SystemPath::Get(MFile::SystemPath::Temporary));
  ASSERT_EQ(temporary, Tree().Path("tmp"));
  mode_t mask = Umask();

  // Reuse: the name without a number first; a stale file of that name is removed and the name used again.
  std::string first = Text(MFile::GetTemporaryFileName(1, ".jpg"));
  EXPECT_EQ(first, temporary + "/.jpg");
  EXPECT_TRUE(fs::is_regular_file(first));
  EXPECT_EQ(fs::file_size(first), 0u);
  EXPECT_EQ(ModeOf(first), 0644u & ~mask);
  Tree().File("tmp/.jpg", "stale");
  EXPECT_EQ(Text(MFile::GetTemporaryFileName(1, ".jpg")), first);
  EXPECT_EQ(fs::file_size(first), 0u);

  // A name that cannot be freed (a folder) moves on. A link planted at a name is removed like a stale file, and
  // what it points to is never written; one that points nowhere (so seems free) only moves the search on.
  fs::remove(first);
  fs::create_directory(first);
  Tree().File("work/victim", "keep");
  Tree().Link("tmp/1.jpg", Tree().Path("work/victim"));
  EXPECT_EQ(Text(MFile::GetTemporaryFileName(1, ".jpg")), temporary + "/1.jpg");
  EXPECT_FALSE(fs::is_symlink(temporary + "/1.jpg"));
  EXPECT_EQ(Tree().Read("work/victim"), "keep");
  fs::remove(temporary + "/1.jpg");
  Tree().Link("tmp/1.jpg", Tree().Path("work/not-there"));
  EXPECT_EQ(Text(MFile::GetTemporaryFileName(1, ".jpg")), temporary + "/2.jpg");
  EXPECT_FALSE(fs::exists(Tree().Path("work/not-there")));

  // Random numbers: unique names in the temporary folder, each file made.
  std::set<std::string> names;
  auto isNumberName = [](std::string const& name) {
    std::size_t digits = name.size() >= 4 ? name.size() - 4 : 0;
    std::size_t start = !name.empty() && name[0] == '-' ? 1 : 0;
    if (name.size() < 5 || name.compare(digits, 4, ".wav") != 0 || digits <= start)
      return false;
    return name.find_first_not_of("0123456789", start) == digits;
  };
  for (int i = 0; i < 200; ++i)
  {
    std::string path = Text(MFile::GetTemporaryFileName(0, ".wav"));
    ASSERT_EQ(path.compare(0, temporary.size() + 1, temporary + "/"), 0) << path;
    std::string name = path.substr(temporary.size() + 1);
    EXPECT_TRUE(isNumberName(name)) << name;
    EXPECT_TRUE(fs::is_regular_file(path));
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 200u);

  // A temporary folder that takes no file is an error, not an endless search.
  fs::remove_all(temporary);
  Tree().File("tmp", "a file where the folder was");
  std::string message = MessageOf([] { MFile::GetTemporaryFileName(0, ".jpg"); });
  EXPECT_NE(message.find("could not be created"), std::string::npos) << message;
  EXPECT_NE(MessageOf([] { MFile::GetTemporaryFileName(1, ".jpg"); }), "");
  fs::remove(temporary);
  fs::create_directory(temporary);
}
