// Moving and deleting whole items: Rename never replaces (the data at the target stays), moves folders within and
// across file systems (EXDEV injected), and Delete removes folders without following the links inside them.
// Python's os, shutil and hashlib check the trees; everything runs in the file sandbox.

#include "data/MFileTestEnvironment.h"
#include "data/files/MFile.h"
#include "kernel/system/MException.h"
#include "platform/coreservices/MPlatformFileTree.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using namespace MFileTest;

namespace
{
  // Turns the outcome of a call into one string for a single EXPECT_EQ. Only MException is caught;
  // another exception type leaves the helper and fails the test. A call that throws nothing yields
  // a text that none of the expected messages equals.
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
    return "(no exception)";
  }

  /// Runs the tree oracle over the requests; its answer.
  std::string Ask(std::string const& requests)
  {
    MPythonOracle oracle("tests/data/file_tree_oracle.py");
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a failed run
    // the output is still returned and the caller goes on.
    EXPECT_TRUE(oracle.Input(requests).Run()) << oracle.Error();
    return oracle.Output();
  }
  std::string TreeOf(std::string const& path) { return Ask("tree\t" + path + "\n"); }
  bool Exists(std::string const& path) { return Ask("exists\t" + path + "\n") == "1\n"; }

  /// A tree with a file, an empty folder, a nested file with other permissions, a link to a folder outside it and
  /// a dangling link.
  void MakeTree(std::string const& relative, std::string const& outside)
  {
    Tree().File(relative + "/a.txt", "alpha");
    Tree().Folder(relative + "/empty");
    // The length is given because the text starts with a zero byte, where a plain char pointer
    // would end. Four control bytes, a space, six letters and the literal's own closing zero make
    // 12.
    Tree().File(relative + "/sub/b.bin", std::string("\0\1\2\3 binary", 12));
    // The umask does not touch chmod, so the mode is exactly 0600, and a move that gave its new
    // files default permissions would change the tree's answer.
    chmod(Tree().Path(relative + "/sub/b.bin").c_str(), 0600);
    Tree().Link(relative + "/sub/out", outside);
    Tree().Link(relative + "/dangling", "nowhere/at/all");
  }

  // An injected error outlives the scope that set it. The destructor ends it after each loop pass,
  // also when an ASSERT or an exception leaves early; otherwise it could reach renames of later
  // tests.
  struct InjectionGuard
  {
    ~InjectionGuard() { MPlatform::InjectMoveRenameErrorForTesting(0, 0); }
  };
}

TEST(MFileMoveDelete, RenameOntoAnExistingItemThrowsAndLeavesBoth)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  std::string const work = Scratch("rename-existing");
  Tree().File("work/rename-existing/from.txt", "source");
  Tree().File("work/rename-existing/to.txt", "target");
  Tree().Link("work/rename-existing/link", "missing-target");
  Tree().Folder("work/rename-existing/folder");
  // The link points at nothing: a check that follows links would find that name free, so Rename
  // has to see the link itself.
  struct Case
  {
    char const* From;
    char const* To;
  } const cases[] = {{"from.txt", "to.txt"}, {"from.txt", "link"}, {"from.txt", "folder"}, {"folder", "to.txt"}};
  for (int inject = 0; inject < 2; ++inject)
    for (Case const& c : cases)
    {
      InjectionGuard guard;
      // Across file systems, too: the copy never starts over an existing item.
      if (inject)
        MPlatform::InjectMoveRenameErrorForTesting(EXDEV);
      std::string const from = work + "/" + c.From;
      std::string const to = work + "/" + c.To;
      // Covers the whole work folder, so a lost source or a half-made copy shows as well as a
      // changed target.
      std::string const before = TreeOf(work);
      EXPECT_EQ(MessageOf([&] { MFile::Rename(Str(from), Str(to)); }),
                "Could not rename file \"" + from + "\" to \"" + to + "\".")
        << c.From << " " << c.To << " " << inject;
      EXPECT_EQ(TreeOf(work), before) << c.From << " " << c.To << " " << inject;
    }
  EXPECT_EQ(Tree().Read("work/rename-existing/to.txt"), "target");
  // The guard of the last pass is gone, so no error is injected here. A missing source gives the
  // same message as an occupied target.
  std::string const missing = work + "/nothing";
  EXPECT_EQ(MessageOf([&] { MFile::Rename(Str(missing), Str(work + "/x")); }),
            "Could not rename file \"" + missing + "\" to \"" + work + "/x\".");
}

TEST(MFileMoveDelete, RenameMovesFilesAndFoldersWithinAndAcrossFileSystems)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  std::string const work = Scratch("rename-move");
  Tree().Folder("work/rename-move/outside");
  Tree().File("work/rename-move/outside/keep.txt", "kept");
  Tree().Folder("work/rename-move/into");
  for (int inject = 0; inject < 2; ++inject)
  {
    InjectionGuard guard;
    // Each pass has its own name, since Rename refuses an existing target and the first pass
    // leaves its result in "into".
    std::string const name = inject ? "copied" : "renamed";
    MakeTree("work/rename-move/" + name, work + "/outside");
    Tree().File("work/rename-move/" + name + ".txt", "file " + name);
    std::string const tree = TreeOf(work + "/" + name);
    std::string const file = TreeOf(work + "/" + name + ".txt");
    std::string const outside = TreeOf(work + "/outside");

    // EXDEV is what rename reports when the two paths lie on different file systems, so this pass
    // needs no second mount.
    if (inject)
      MPlatform::InjectMoveRenameErrorForTesting(EXDEV, 2);
    MFile::Rename(Str(work + "/" + name), Str(work + "/into/" + name));
    MFile::Rename(Str(work + "/" + name + ".txt"), Str(work + "/into/" + name + ".txt"));

    EXPECT_FALSE(Exists(work + "/" + name)) << name;
    EXPECT_FALSE(Exists(work + "/" + name + ".txt")) << name;
    EXPECT_EQ(TreeOf(work + "/into/" + name), tree) << name << ": names, kinds, modes, bytes and link targets";
    EXPECT_EQ(TreeOf(work + "/into/" + name + ".txt"), file) << name;
    EXPECT_EQ(TreeOf(work + "/outside"), outside) << name << ": a link's target is never entered";
  }
}

TEST(MFileMoveDelete, DeleteRemovesAFolderAndItsContentsButNothingItsLinksPointTo)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  std::string const work = Scratch("delete");
  Tree().Folder("work/delete/outside/deep");
  Tree().File("work/delete/outside/deep/precious.txt", "precious");
  Tree().File("work/delete/lone.txt", "lone");
  MakeTree("work/delete/tree", work + "/outside");
  Tree().Link("work/delete/tree/file-link", work + "/outside/deep/precious.txt");
  Tree().Link("work/delete/folder-link", work + "/outside");
  std::string const outside = TreeOf(work + "/outside");

  MFile::Delete(Str(work + "/tree"));
  EXPECT_FALSE(Exists(work + "/tree"));
  MFile::Delete(Str(work + "/folder-link"));
  EXPECT_FALSE(Exists(work + "/folder-link")) << "a link is removed as the link";
  MFile::Delete(Str(work + "/lone.txt"));
  EXPECT_FALSE(Exists(work + "/lone.txt"));
  EXPECT_EQ(TreeOf(work + "/outside"), outside);

  // DeleteFile never takes a folder; Delete does.
  Tree().File("work/delete/folder/inner.txt", "x");
  std::string const folder = work + "/folder";
  EXPECT_EQ(MessageOf([&] { MFile::DeleteFile(Str(folder)); }), "There is no file \"" + folder + "\".");
  EXPECT_TRUE(Exists(folder + "/inner.txt"));
  DeleteHelper(Str(folder));
  EXPECT_FALSE(Exists(folder));
  // Deleting what is already gone is an error, not a quiet success.
  EXPECT_EQ(MessageOf([&] { MFile::Delete(Str(folder)); }), "Could not delete object \"" + folder + "\".");
}
