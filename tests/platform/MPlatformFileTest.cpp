// The file layer: references that follow links, new-file-only creation that refuses anything at the name, and open
// files read, written, positioned and sized at their mark. Everything happens in a fresh temporary folder.
#include "platform/coreservices/MPlatformFile.h"

#include "support/MTemporaryFolder.h"

#include "support/MUnprivileged.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace MPlatform;
using MTest::TemporaryFolder;

namespace
{
  // The unnamed stream closes at the end of the statement, so the bytes can be read back by the
  // next call. Existing content is replaced.
  void Put(std::string const& path, std::string const& bytes)
  {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // A file that cannot be opened reads as empty, so compare with real bytes where its existence
  // matters.
  std::string Get(std::string const& path)
  {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Uses lstat, so a link gives its own mode and not its target's. Nothing at the path gives 0.
  mode_t ModeOf(std::string const& path)
  {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  // Holds the process-wide umask for a scope and puts the previous one back. Tests open a block
  // around it where the mask should cover only the creation.
  struct Umask
  {
    explicit Umask(mode_t mask) : previous(::umask(mask)) {}
    ~Umask() { ::umask(previous); }
    mode_t previous;
  };
} // namespace

TEST(MPlatformFileTest, ReferencesFollowLinks)
{
  TemporaryFolder folder;
  Put(folder / "file", "x");
  ASSERT_EQ(::mkdir((folder / "sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((folder / "sub").c_str(), (folder / "link-to-folder").c_str()), 0);
  ASSERT_EQ(::symlink((folder / "file").c_str(), (folder / "link-to-file").c_str()), 0);
  ASSERT_EQ(::symlink((folder / "nothing").c_str(), (folder / "dangling").c_str()), 0);
  struct Case
  {
    char const* name;
    FileResult result;
    bool isFolder;
  };
  // A path that runs through a plain file, file/below, counts as not found, just like a missing
  // name or a link to nothing.
  Case const cases[] = {{"file", FileResult::Ok, false},          {"sub", FileResult::Ok, true},
                        {"link-to-folder", FileResult::Ok, true}, {"link-to-file", FileResult::Ok, false},
                        {"dangling", FileResult::NotFound, false}, {"missing", FileResult::NotFound, false},
                        {"file/below", FileResult::NotFound, false}};
  for (Case const& c : cases)
  {
    FileReference reference;
    EXPECT_EQ(MakeFileReference((folder / c.name).c_str(), reference), c.result) << c.name;
    // After a failure the flag is not compared, so the false in those rows has no meaning.
    if (c.result == FileResult::Ok)
    {
      EXPECT_EQ(reference.IsFolder, c.isFolder) << c.name;
    }
  }
}

TEST(MPlatformFileTest, CreateNewFileOnlyAndDelete)
{
  TemporaryFolder folder;
  {
    // New files are readable and writable for all except what the mask takes: 0666 without 022 is
    // 0644, and without 077 below it is 0600.
    Umask mask(022);
    EXPECT_EQ(CreateNewFile((folder / "a").c_str()), FileResult::Ok);
    EXPECT_EQ(ModeOf(folder / "a"), 0644u);
  }
  {
    Umask mask(077);
    EXPECT_EQ(CreateNewFile((folder / "b").c_str()), FileResult::Ok);
    EXPECT_EQ(ModeOf(folder / "b"), 0600u);
  }
  // Gives the file content, so that a second creation which emptied it would show.
  Put(folder / "a", "kept");
  EXPECT_EQ(CreateNewFile((folder / "a").c_str()), FileResult::Exists);
  EXPECT_EQ(Get(folder / "a"), "kept");

  // Links at the name, to a file or to nothing, are never followed.
  Put(folder / "target", "target bytes");
  ASSERT_EQ(::symlink((folder / "target").c_str(), (folder / "planted").c_str()), 0);
  ASSERT_EQ(::symlink((folder / "would-be-created").c_str(), (folder / "dangling").c_str()), 0);
  EXPECT_EQ(CreateNewFile((folder / "planted").c_str()), FileResult::Exists);
  // The difficult case: an ordinary creating open would follow this link and make the file it
  // points to, which the exists check below would find.
  EXPECT_EQ(CreateNewFile((folder / "dangling").c_str()), FileResult::Exists);
  EXPECT_EQ(Get(folder / "target"), "target bytes");
  EXPECT_FALSE(std::filesystem::exists(folder / "would-be-created"));

  // A missing parent folder is reported, not created.
  EXPECT_EQ(CreateNewFile((folder / "missing/x").c_str()), FileResult::NotFound);
  EXPECT_EQ(DeleteFile((folder / "a").c_str()), FileResult::Ok);
  EXPECT_EQ(DeleteFile((folder / "a").c_str()), FileResult::NotFound);
  EXPECT_EQ(DeleteFile((folder / "planted").c_str()), FileResult::Ok); // the link, not its target
  EXPECT_EQ(Get(folder / "target"), "target bytes");
}

TEST(MPlatformFileTest, ForksReadWritePositionAndSize)
{
  TemporaryFolder folder;
  std::string const path = folder / "data";
  // OpenFork does not create, so the file has to exist first.
  ASSERT_EQ(CreateNewFile(path.c_str()), FileResult::Ok);
  FileFork fork;
  ASSERT_EQ(OpenFork(path.c_str(), ForkPermission::ReadWrite, fork), FileResult::Ok);
  // Starts at a value no call should give, so a count that was never filled in would show.
  long long actual = -1;
  EXPECT_EQ(WriteFork(fork, "0123456789", 10, actual), FileResult::Ok);
  EXPECT_EQ(actual, 10);
  long long value = -1;
  EXPECT_EQ(GetForkPosition(fork, value), FileResult::Ok);
  // Writing moved the mark by the bytes written, and the rows below start from there.
  EXPECT_EQ(value, 10);

  struct Case
  {
    ForkOrigin origin;
    long long offset;
    long long position;
  };
  // Each row starts from the mark the row before left, so their order matters: 3 from the start, 3
  // + 2 = 5, 10 - 4 = 6 from the end, and 6 - 6 = 0.
  Case const cases[] = {{ForkOrigin::Start, 3, 3}, {ForkOrigin::Mark, 2, 5}, {ForkOrigin::End, -4, 6},
                        {ForkOrigin::Mark, -6, 0}};
  for (Case const& c : cases)
  {
    EXPECT_EQ(SetForkPosition(fork, c.origin, c.offset), FileResult::Ok);
    EXPECT_EQ(GetForkPosition(fork, value), FileResult::Ok);
    EXPECT_EQ(value, c.position);
  }
  // One before the start is refused, and the mark stays at 0.
  EXPECT_EQ(SetForkPosition(fork, ForkOrigin::Mark, -1), FileResult::Failed);
  EXPECT_EQ(GetForkPosition(fork, value), FileResult::Ok);
  EXPECT_EQ(value, 0);

  char buffer[16] = {};
  EXPECT_EQ(SetForkPosition(fork, ForkOrigin::Start, 7), FileResult::Ok);
  // Only three of the sixteen bytes exist after position 7. They are delivered together with
  // EndOfFile, so a caller has to use the count even when the result is not Ok.
  EXPECT_EQ(ReadFork(fork, buffer, 16, actual), FileResult::EndOfFile); // the end apart from errors
  EXPECT_EQ(actual, 3);
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(ReadFork(fork, buffer, 16, actual), FileResult::EndOfFile);
  EXPECT_EQ(actual, 0);
  // Asking for nothing is Ok even at the end, where any larger request gives EndOfFile.
  EXPECT_EQ(ReadFork(fork, buffer, 0, actual), FileResult::Ok);

  // Cuts the file below the mark, which was at the old end of 10 after the reads.
  EXPECT_EQ(SetForkSize(fork, 4), FileResult::Ok);
  EXPECT_EQ(GetForkSize(fork, value), FileResult::Ok);
  EXPECT_EQ(value, 4);
  EXPECT_EQ(GetForkPosition(fork, value), FileResult::Ok);
  EXPECT_EQ(value, 10); // the mark stays
  // Growing from 4 to 6 adds two zero bytes, and the refused negative size after it changes
  // nothing.
  EXPECT_EQ(SetForkSize(fork, 6), FileResult::Ok);
  EXPECT_EQ(SetForkSize(fork, -1), FileResult::Failed);
  EXPECT_EQ(FlushFork(fork), FileResult::Ok);
  EXPECT_EQ(CloseFork(fork), FileResult::Ok);
  EXPECT_FALSE(fork.IsOpen());
  // Closing a closed fork succeeds, so clean-up code need not ask first.
  EXPECT_EQ(CloseFork(fork), FileResult::Ok);
  // The length is given because a string made from the literal alone would stop at the first zero
  // byte.
  EXPECT_EQ(Get(path), std::string("0123\0\0", 6));
}

TEST(MPlatformFileTest, PermissionsOfForks)
{
  TemporaryFolder folder;
  std::string const path = folder / "data";
  Put(path, "abc");
  FileFork fork;
  EXPECT_EQ(OpenFork((folder / "missing").c_str(), ForkPermission::Read, fork), FileResult::NotFound);
  // A failed open leaves the fork closed, so the same object can be used for the next attempt.
  EXPECT_FALSE(fork.IsOpen());
  EXPECT_EQ(OpenFork(folder.Path().c_str(), ForkPermission::Read, fork), FileResult::Failed); // a folder
  EXPECT_FALSE(fork.IsOpen());

  // A fork opened for reading refuses writes, and one opened for writing refuses reads.
  long long actual;
  ASSERT_EQ(OpenFork(path.c_str(), ForkPermission::Read, fork), FileResult::Ok);
  EXPECT_EQ(WriteFork(fork, "x", 1, actual), FileResult::Failed);
  CloseFork(fork);
  ASSERT_EQ(OpenFork(path.c_str(), ForkPermission::Write, fork), FileResult::Ok);
  char c;
  EXPECT_EQ(ReadFork(fork, &c, 1, actual), FileResult::Failed);
  EXPECT_EQ(WriteFork(fork, "X", 1, actual), FileResult::Ok); // in place: nothing was cut
  CloseFork(fork);
  EXPECT_EQ(Get(path), "Xbc");

  // Permission bits do not hold back a privileged user, so Denied can only be expected without
  // privileges.
  MTest::RunWithoutPrivileges([&] {
    ::chmod(path.c_str(), 0200);
    EXPECT_EQ(OpenFork(path.c_str(), ForkPermission::Read, fork), FileResult::Denied);
    ::chmod(path.c_str(), 0400);
    // Reading alone would be allowed by 0400; the missing half is enough to refuse both.
    EXPECT_EQ(OpenFork(path.c_str(), ForkPermission::ReadWrite, fork), FileResult::Denied);
    ::chmod(folder.Path().c_str(), 0500);
    // With 0500 the folder can be read and entered, but no name can be added to it.
    EXPECT_EQ(CreateNewFile((folder / "new").c_str()), FileResult::Denied);
    std::string temporary;
    // The temporary file is made in the folder of the path it is given, so the same folder mode
    // stops it.
    EXPECT_EQ(CreateTemporaryFork(path.c_str(), ForkPermission::Write, fork, temporary), FileResult::Denied);
  });
}

TEST(MPlatformFileTest, TemporaryForksAreUniqueBesideTheirFile)
{
  TemporaryFolder folder;
  std::string const path = folder / "song.preset";
  std::set<std::string> names;
  Umask mask(022);
  for (int i = 0; i < 20; ++i)
  {
    FileFork fork;
    std::string temporary;
    ASSERT_EQ(CreateTemporaryFork(path.c_str(), ForkPermission::Write, fork, temporary), FileResult::Ok);
    EXPECT_TRUE(fork.IsOpen());
    // Beside the file it belongs to, so a later rename onto that file stays within one folder.
    EXPECT_EQ(FolderOfPath(temporary), folder.Path());
    std::string name = temporary.substr(folder.Path().size() + 1);
    EXPECT_EQ(name.rfind(".song.preset.", 0), 0u) << name;
    // 13 characters of prefix, then 16 and 4 more, make 33. The name starts with a dot, which
    // hides it from ordinary listings.
    EXPECT_EQ(name.size(), std::string(".song.preset.").size() + 16 + 4) << name;
    // The temporary file has the mode of an ordinary new file, so one renamed into place is no
    // more closed than a file created directly.
    EXPECT_EQ(ModeOf(temporary), 0644u);
    names.insert(name);
    CloseFork(fork);
  }
  EXPECT_EQ(names.size(), 20u);
  // Only temporary names were made; the file they are meant for is not touched.
  EXPECT_FALSE(std::filesystem::exists(path));

  // A file name at the limit still leaves room for the temporary name's additions.
  std::string longName(255, 'n');
  FileFork fork;
  std::string temporary;
  // The full name with two dots and 20 more characters would have 277, over the usual limit of
  // 255, so success means the name part was shortened.
  EXPECT_EQ(CreateTemporaryFork((folder / longName).c_str(), ForkPermission::Write, fork, temporary), FileResult::Ok);
  CloseFork(fork);
  EXPECT_EQ(CreateTemporaryFork((folder / "missing/x").c_str(), ForkPermission::Write, fork, temporary),
            FileResult::NotFound);
}

TEST(MPlatformFileTest, RenameReplacesALinkAndNotItsTarget)
{
  TemporaryFolder folder;
  Put(folder / "target", "target bytes");
  Put(folder / "new", "new bytes");
  ASSERT_EQ(::symlink((folder / "target").c_str(), (folder / "name").c_str()), 0);
  // The rename acts on the name itself: the link goes, and its former target keeps its bytes.
  EXPECT_EQ(RenameFile((folder / "new").c_str(), (folder / "name").c_str()), FileResult::Ok);
  EXPECT_FALSE(std::filesystem::is_symlink(folder / "name"));
  EXPECT_EQ(Get(folder / "name"), "new bytes");
  EXPECT_EQ(Get(folder / "target"), "target bytes");
  EXPECT_EQ(FlushFolder(folder.Path().c_str()), FileResult::Ok);
  // The first rename moved this source away, so a second one finds nothing.
  EXPECT_EQ(RenameFile((folder / "new").c_str(), (folder / "other").c_str()), FileResult::NotFound);
}

TEST(MPlatformFileTest, FolderOfPath)
{
  struct Case
  {
    char const* path;
    char const* folder;
  };
  // The text before the last slash, with two edges: a slash at the very front stays as the root,
  // and a path without any slash, the empty one too, lies in the current folder.
  Case const cases[] = {{"/a/b/c", "/a/b"}, {"/file", "/"}, {"name", "."}, {"a/b", "a"}, {"/", "/"}, {"", "."}};
  for (Case const& c : cases)
    EXPECT_EQ(FolderOfPath(c.path), c.folder) << c.path;
}

TEST(MPlatformFileTest, CreateNewForkOpensWhatItCreatedAndNothingElse)
{
  TemporaryFolder folder;
  FileFork fork;
  {
    Umask mask(022);
    ASSERT_EQ(CreateNewFork((folder / "new").c_str(), ForkPermission::ReadWrite, fork), FileResult::Ok);
  }
  EXPECT_EQ(ModeOf(folder / "new"), 0644u);
  long long actual = 0;
  EXPECT_EQ(WriteFork(fork, "abc", 3, actual), FileResult::Ok);
  // Writing left the mark at 3, so reading has to go back first.
  EXPECT_EQ(SetForkPosition(fork, ForkOrigin::Start, 0), FileResult::Ok);
  char bytes[4] = {};
  // Four bytes are asked for and three exist, hence EndOfFile with a count of 3.
  EXPECT_EQ(ReadFork(fork, bytes, 4, actual), FileResult::EndOfFile);
  EXPECT_EQ(std::string(bytes, std::size_t(actual)), "abc");
  EXPECT_EQ(CloseFork(fork), FileResult::Ok);

  // Anything at the name, a file or a link to a file or to nothing, is refused and left as it was.
  Put(folder / "target", "target bytes");
  ASSERT_EQ(::symlink((folder / "target").c_str(), (folder / "planted").c_str()), 0);
  ASSERT_EQ(::symlink((folder / "would-be-created").c_str(), (folder / "dangling").c_str()), 0);
  for (char const* name : {"new", "planted", "dangling"})
  {
    EXPECT_EQ(CreateNewFork((folder / name).c_str(), ForkPermission::Write, fork), FileResult::Exists) << name;
    // A refused creation must not hand out a fork on the file that was in the way.
    EXPECT_FALSE(fork.IsOpen());
  }
  EXPECT_EQ(Get(folder / "new"), "abc");
  EXPECT_EQ(Get(folder / "target"), "target bytes");
  EXPECT_FALSE(std::filesystem::exists(folder / "would-be-created"));
  EXPECT_EQ(CreateNewFork((folder / "missing/x").c_str(), ForkPermission::Write, fork), FileResult::NotFound);
}
