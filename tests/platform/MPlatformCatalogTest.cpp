/*
 * Builds small trees of files, folders and links, then compares what the catalog calls report with
 * a second source: a Python helper process, a direct stat, or literal values. Requests to the
 * helper go out as lines of text and its answers are matched by position, so request order and
 * check order have to agree. Folder walks pass through one listing helper that sorts, which makes
 * both sides comparable. Parts needing the interpreter skip themselves when none is configured,
 * after the checks placed before them have run. Mount points and random bytes are tested without
 * it.
 */
#include "platform/coreservices/MPlatformCatalog.h"
#include "platform/coreservices/MPlatformFolder.h"
#include "platform/libc/MPlatformRandom.h"
#include "support/MPythonOracle.h"
#include "support/MTestTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using MPlatform::FileResult;

namespace
{
  // Sets the umask for a scope.
  class ScopedUmask
  {
  public:
    // umask returns the mask it replaces, so setting and saving are one call. The mask belongs to
    // the whole process; unless the destructor put it back, later tests would create files with
    // other modes.
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }

  private:
    mode_t m_old;
  };

  // Returns name and is-folder pairs in sorted order, since a folder hands out its entries in no
  // fixed order. A path that cannot be opened gives an empty list, the same as an empty folder.
  std::vector<std::pair<std::string, bool>> List(std::string const& path)
  {
    std::vector<std::pair<std::string, bool>> entries;
    MPlatform::FolderIterator folder;
    if (folder.Open(path.c_str()) != FileResult::Ok)
      return entries;
    std::string name;
    unsigned flags;
    while (folder.Next(name, flags))
      entries.emplace_back(name, (flags & MPlatform::NodeIsFolder) != 0);
    std::sort(entries.begin(), entries.end());
    return entries;
  }
} // namespace

TEST(MPlatformCatalogTest, CatalogInfoAgainstPythonStat)
{
  MTestTree tree;
  tree.File("data.bin", std::string(12345, 'x'));
  tree.File("empty");
  tree.Folder("folder");
  tree.Link("link-to-file", "data.bin");
  tree.Link("link-to-folder", "folder");
  tree.Link("dangling", "nothing-here");
  // An explicit mode keeps the permission comparison from depending on the umask the tests run
  // under.
  ASSERT_EQ(::chmod(tree.Path("data.bin").c_str(), 0640), 0);
  char const* names[] = {"data.bin", "empty", "folder", "link-to-file", "link-to-folder", "dangling", "missing"};
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter (VH_ORACLE_PYTHON)";
  std::string input;
  // Two requests for each name, the following one first: seven names make fourteen answer lines,
  // read back below in the same order.
  for (char const* name : names)
    input += "stat\t" + tree.Path(name) + "\nlstat\t" + tree.Path(name) + "\n";
  MPythonOracle oracle("tests/data/file_oracle.py");
  ASSERT_TRUE(oracle.Input(input).Run()) << oracle.Error();
  std::istringstream answers(oracle.Output());
  for (char const* name : names)
    for (bool follow : {true, false})
    {
      std::string line;
      ASSERT_TRUE(static_cast<bool>(std::getline(answers, line)));
      MPlatform::CatalogInfo info;
      FileResult result = MPlatform::GetCatalogInfo(tree.Path(name).c_str(), follow, info);
      // A dangling link takes both branches: followed, there is nothing to stat; not followed, the
      // link itself is described.
      if (line == "missing")
      {
        EXPECT_EQ(result, FileResult::NotFound) << name << " follow " << follow;
        continue;
      }
      ASSERT_EQ(result, FileResult::Ok) << name << " follow " << follow;
      std::istringstream fields(line);
      long long size, mtime, atime;
      unsigned permissions;
      // An answer to a following request has no link field, so zero stays and a followed link must
      // not be reported as a link.
      int isDir, isLink = 0;
      fields >> size >> mtime >> atime >> permissions >> isDir;
      if (!follow)
        fields >> isLink;
      EXPECT_EQ(info.DataSize, size) << name;
      EXPECT_EQ(info.ContentModDate, mtime) << name;
      EXPECT_EQ(info.AccessDate, atime) << name;
      EXPECT_EQ(info.Permissions, permissions) << name;
      EXPECT_EQ((info.NodeFlags & MPlatform::NodeIsFolder) != 0, isDir != 0) << name;
      EXPECT_EQ(info.IsSymbolicLink, isLink != 0) << name;
      // Birth time or, where the file system keeps none, the modification time: never after it for a fresh file.
      EXPECT_GT(info.CreationDate, 0) << name;
      EXPECT_LE(info.CreationDate, info.ContentModDate) << name;
    }
}

TEST(MPlatformCatalogTest, PermissionsAndFolderCreation)
{
  MTestTree tree;
  tree.File("f");
  EXPECT_EQ(MPlatform::SetPermissions(tree.Path("f").c_str(), 0100604), FileResult::Ok); // only 07777 is taken
  struct stat info;
  ASSERT_EQ(::stat(tree.Path("f").c_str(), &info), 0);
  // st_mode also holds the file type, so it is masked before comparing. Of 0100604 the type bit
  // 0100000 falls away and 0604 is left.
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(MPlatform::SetPermissions(tree.Path("none").c_str(), 0644), FileResult::NotFound);

  // Folders are 0755 under the umask, never more.
  for (mode_t mask : {mode_t(022), mode_t(077), mode_t(0)})
  {
    ScopedUmask scoped(mask);
    // to_string writes the mask in decimal, so the folders are made18, made63 and made0. The last
    // one is used again below.
    std::string name = "made" + std::to_string(mask);
    ASSERT_EQ(MPlatform::CreateFolder(tree.Root().c_str(), name.c_str()), FileResult::Ok);
    ASSERT_EQ(::stat(tree.Path(name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // 0755 becomes 0755 under 022, 0700 under 077 and 0755 under 0: even with an open mask, group
    // and others get no write permission.
    EXPECT_EQ(info.st_mode & 07777, 0755u & ~mask) << "umask " << mask;
  }
  // The name is taken in both cases, once by a folder and once by a plain file; neither is reused
  // or replaced.
  EXPECT_EQ(MPlatform::CreateFolder(tree.Root().c_str(), "made0"), FileResult::Exists);
  EXPECT_EQ(MPlatform::CreateFolder(tree.Root().c_str(), "f"), FileResult::Exists);
  EXPECT_EQ(MPlatform::CreateFolder(tree.Path("none").c_str(), "x"), FileResult::NotFound);
  // A parent that is a plain file is reported like a parent that is missing.
  EXPECT_EQ(MPlatform::CreateFolder(tree.Path("f").c_str(), "x"), FileResult::NotFound);
  // A name is one piece: nothing may escape the parent.
  for (char const* bad : {"", ".", "..", "a/b", "../escape"})
    EXPECT_EQ(MPlatform::CreateFolder(tree.Path("made0").c_str(), bad), FileResult::Failed) << bad;
  // The refused names must leave nothing behind in the folder either.
  EXPECT_EQ(List(tree.Path("made0")).size(), 0u);
}

TEST(MPlatformCatalogTest, FolderWalkAgainstPythonScandir)
{
  MTestTree tree;
  tree.File("walk/a.wav");
  tree.File("walk/.hidden");
  tree.File("walk/n\xC3\xA4me with blank");
  tree.Folder("walk/sub");
  // Points at a real folder, so a walk that looked through links would flag it as one.
  tree.Link("walk/up", "..");
  tree.Link("walk/to-file", "a.wav");
  tree.Link("walk/dangling", "nowhere");
  std::vector<std::pair<std::string, bool>> entries = List(tree.Path("walk"));
  std::vector<std::pair<std::string, bool>> expected = {
    {".hidden", false}, {"a.wav", false},   {"dangling", false},
    {"n\xC3\xA4me with blank", false}, {"sub", true}, {"to-file", false}, {"up", false}};
  EXPECT_EQ(entries, expected); // links are never folders; "." and ".." never come
  EXPECT_TRUE(List(tree.Path("missing")).empty());
  EXPECT_TRUE(List(tree.Path("walk/a.wav")).empty());

  MPlatform::FolderIterator closed;
  std::string name;
  unsigned flags;
  // An iterator that was never opened has no entries; Next says so instead of needing an Open
  // first.
  EXPECT_FALSE(closed.Next(name, flags));
  EXPECT_EQ(closed.Open(tree.Path("walk/a.wav").c_str()), FileResult::NotFound);

  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter (VH_ORACLE_PYTHON)";
  // The two system folders add names the test did not choose. Each folder is read twice, once by
  // each side, so its contents must hold still in between.
  for (std::string folder : {tree.Path("walk"), tree.Path("walk/sub"), std::string("/usr/lib"), std::string("/etc")})
  {
    MPythonOracle oracle("tests/data/file_oracle.py");
    ASSERT_TRUE(oracle.Input("scandir\t" + folder + "\n").Run()) << oracle.Error();
    std::istringstream answers(oracle.Output());
    std::size_t count;
    answers >> count;
    // Drops the line break left behind the count. Otherwise the first getline would give an empty
    // line, and substr(2) on that throws.
    answers.ignore(1);
    std::vector<std::pair<std::string, bool>> python;
    std::string line;
    while (std::getline(answers, line))
      python.emplace_back(line.substr(2), line[0] == 'd');
    std::sort(python.begin(), python.end());
    // Catches cut output, or a name that spread over two lines, before the entries are compared.
    EXPECT_EQ(python.size(), count);
    EXPECT_EQ(List(folder), python) << folder;
  }
}

TEST(MPlatformCatalogTest, MountPointsBelowFolders)
{
  MTestTree tree;
  // Each row tests a rule: sysfs lies under neither folder, \040 is the table's octal escape for a
  // blank, /mnt/data comes twice but is wanted once, /mnt is not below itself, and /mntx/other
  // only shares its first letters with /mnt.
  tree.File("mounts", "sysfs /sys sysfs rw 0 0\n"
                      "/dev/sdb1 /media/me/USB\\040Stick vfat rw 0 0\n"
                      "/dev/sdc1 /mnt/data ext4 rw 0 0\n"
                      "/dev/sdc1 /mnt/data ext4 rw 0 0\n"
                      "tmpfs /mnt tmpfs rw 0 0\n"
                      "/dev/sdd1 /mntx/other ext4 rw 0 0\n"
                      "/dev/sde1 /media/me/deep/er ext4 rw 0 0\n");
  std::vector<std::string> points;
  MPlatform::GetMountPoints({"/media", "/mnt"}, points, tree.Path("mounts").c_str());
  // The order is that of the table, not of the folders asked for: otherwise /media/me/deep/er
  // would come before /mnt/data.
  std::vector<std::string> expected = {"/media/me/USB Stick", "/mnt/data", "/media/me/deep/er"};
  EXPECT_EQ(points, expected);
  MPlatform::GetMountPoints({"/media"}, points, tree.Path("no-table").c_str());
  // A table that cannot be read leaves the caller's list as it was, with the three points of the
  // call before.
  EXPECT_EQ(points.size(), 3u);
}

TEST(MPlatformCatalogTest, RandomBytesDiffer)
{
  // Both start as zeros, so two calls that succeed without writing would compare equal and fail
  // the test.
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_TRUE(MPlatform::GetRandomBytes(a, sizeof a));
  ASSERT_TRUE(MPlatform::GetRandomBytes(b, sizeof b));
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  EXPECT_TRUE(MPlatform::GetRandomBytes(a, 0));
}
