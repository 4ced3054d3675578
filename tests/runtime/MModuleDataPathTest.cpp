// The module's data paths inside the file-test sandbox: the per-user root is user/Dravenor, the all-users root
// shared/Dravenor. Each test uses a module name of its own, since the roots persist across tests.
#include "data/MFileTestEnvironment.h"
#include "runtime/MModule.h"

#include "support/MUnprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
  using MFileTest::Str;
  using MFileTest::Text;
  using MFileTest::Tree;
  namespace fs = std::filesystem;

  std::string User(std::string const& below)
  {
    return Tree().Path("user/Dravenor" + below);
  }
  std::string Shared(std::string const& below)
  {
    return Tree().Path("shared/Dravenor" + below);
  }

  struct NamedModule
  {
    explicit NamedModule(char const* name) { Module.SetModuleName(Str(name)); }
    MModule Module;
  };
} // namespace

TEST(MModuleDataPathTest, PathsLieUnderTheirRootsAndFoldersAreCreated)
{
  NamedModule m("Placer");
  struct Case
  {
    char const* what;
    MStringT<60> path;
    std::string expected;
    std::string folder; // created by the call
  };
  Case const cases[] = {
      {"user sub-path", MModule::GetDataPath_User("Styles/Dark", 0), User("/Styles/Dark"), User("/Styles/Dark")},
      {"user root", MModule::GetDataPath_User("", 0), User(""), User("")},
      {"global sub-path", MModule::GetDataPath_Global("MStyles"), Shared("/MStyles"), Shared("/MStyles")},
      {"global root", MModule::GetDataPath_Global(""), Shared(""), Shared("")},
      {"user file", m.Module.GetDataPath_File_User("Window_1.winstate", 0), User("/Placer/Window_1.winstate"),
       User("/Placer")},
      {"global file", m.Module.GetDataPath_File_Global("Defaults.xml"), Shared("/Placer/Defaults.xml"),
       Shared("/Placer")},
      {"user root file", MModule::GetDataPath_File_User_RootLevel("GPU.xml", 0), User("/GPU.xml"), User("")},
      {"global root file", MModule::GetDataPath_File_Global_RootLevel("Presets.xml"), Shared("/Presets.xml"),
       Shared("")},
      // The sub-path is normalised: a backslash becomes '/' and a trailing '/' goes.
      {"normalised sub-path", MModule::GetDataPath_User("a\\b/c/", 0), User("/a/b/c"), User("/a/b/c")},
  };
  for (Case const& c : cases)
  {
    EXPECT_EQ(Text(c.path), c.expected) << c.what;
    EXPECT_TRUE(fs::is_directory(c.folder)) << c.what;
  }
  // Only folders are made; the files are the caller's to write.
  EXPECT_FALSE(fs::exists(User("/Placer/Window_1.winstate")));
  EXPECT_FALSE(fs::exists(Shared("/Presets.xml")));
}

TEST(MModuleDataPathTest, UserFolderFallsBackToTheAllUsersFolderOnlyWhenMissing)
{
  // Missing per-user folder with the flag: the all-users one, and the per-user one is not made.
  EXPECT_EQ(Text(MModule::GetDataPath_User("Fallback", 1)), Shared("/Fallback"));
  EXPECT_FALSE(fs::exists(User("/Fallback")));
  EXPECT_TRUE(fs::is_directory(Shared("/Fallback")));

  // Once the per-user folder exists it wins.
  Tree().Folder("user/Dravenor/Fallback");
  EXPECT_EQ(Text(MModule::GetDataPath_User("Fallback", 1)), User("/Fallback"));
}

TEST(MModuleDataPathTest, MissingUserFileIsSeededOnceFromTheAllUsersCopy)
{
  NamedModule m("Seeder");
  Tree().File("shared/Dravenor/Seeder/Config.xml", "factory");
  Tree().File("shared/Dravenor/Root.cfg", "root factory");
  Tree().File("shared/Dravenor/Seeder/Presets/Bass/Deep.preset", "deep");

  // Without the flag nothing is copied.
  EXPECT_EQ(Text(m.Module.GetDataPath_File_User("Config.xml", 0)), User("/Seeder/Config.xml"));
  EXPECT_FALSE(fs::exists(User("/Seeder/Config.xml")));

  EXPECT_EQ(Text(m.Module.GetDataPath_File_User("Config.xml", 1)), User("/Seeder/Config.xml"));
  EXPECT_EQ(Tree().Read("user/Dravenor/Seeder/Config.xml"), "factory");
  EXPECT_EQ(Text(MModule::GetDataPath_File_User_RootLevel("Root.cfg", 1)), User("/Root.cfg"));
  EXPECT_EQ(Tree().Read("user/Dravenor/Root.cfg"), "root factory");
  // A folder is copied with its contents.
  EXPECT_EQ(Text(m.Module.GetDataPath_File_User("Presets", 1)), User("/Seeder/Presets"));
  EXPECT_EQ(Tree().Read("user/Dravenor/Seeder/Presets/Bass/Deep.preset"), "deep");

  // The user's own changes survive a newer all-users copy.
  Tree().File("user/Dravenor/Seeder/Config.xml", "mine");
  Tree().File("shared/Dravenor/Seeder/Config.xml", "factory 2");
  m.Module.GetDataPath_File_User("Config.xml", 1);
  EXPECT_EQ(Tree().Read("user/Dravenor/Seeder/Config.xml"), "mine");
}

TEST(MModuleDataPathTest, FailuresAreSwallowedAndThePathIsReturned)
{
  NamedModule m("Blocked");
  // No all-users copy: the path, and no file.
  MStringT<60> path;
  EXPECT_NO_THROW(path = m.Module.GetDataPath_File_User("Nowhere.xml", 1));
  EXPECT_EQ(Text(path), User("/Blocked/Nowhere.xml"));
  EXPECT_FALSE(fs::exists(User("/Blocked/Nowhere.xml")));
  EXPECT_NO_THROW(path = MModule::GetDataPath_File_User_RootLevel("Nowhere.xml", 1));
  EXPECT_EQ(Text(path), User("/Nowhere.xml"));

  // A file where the module's folders belong: neither can be made, the paths come back all the same.
  NamedModule f("FileInTheWay");
  Tree().File("user/Dravenor/FileInTheWay", "x");
  Tree().File("shared/Dravenor/FileInTheWay", "x");
  EXPECT_NO_THROW(path = f.Module.GetDataPath_File_User("State.xml", 1));
  EXPECT_EQ(Text(path), User("/FileInTheWay/State.xml"));
  EXPECT_NO_THROW(path = f.Module.GetDataPath_File_Global("State.xml"));
  EXPECT_EQ(Text(path), Shared("/FileInTheWay/State.xml"));
  EXPECT_NO_THROW(path = MModule::GetDataPath_User("FileInTheWay/Sub", 0));
  EXPECT_EQ(Text(path), User("/FileInTheWay/Sub"));
}

TEST(MModuleDataPathTest, WriteProtectedAllUsersRootIsNoError)
{
  MModule::GetDataPath_Global("");
  MTest::RunWithoutPrivileges([&] {
    ASSERT_EQ(::chmod(Shared("").c_str(), 0555), 0);
    MStringT<60> path;
    EXPECT_NO_THROW(path = MModule::GetDataPath_Global("Fonts"));
    EXPECT_NO_THROW(MModule::GetDataPath_User("Locked", 1));
    ::chmod(Shared("").c_str(), 0755);
    EXPECT_EQ(Text(path), Shared("/Fonts"));
    EXPECT_FALSE(fs::exists(Shared("/Fonts")));
  });
  ::chmod(Shared("").c_str(), 0755);
}
