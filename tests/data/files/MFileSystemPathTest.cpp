// System folders: the folder mapping, the user's folders from user-dirs.dirs, the environment overrides, creation of
// missing folders and the log folder's error. Runs in the sandbox of MFileTestEnvironment.

#include "data/MFileTestEnvironment.h"

#include "data/files/MFile.h"
#include "data/files/MUserFolders.h"
#include "kernel/system/MException.h"

#include "support/MUnprivileged.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

using namespace MFileTest;
using S = MFile::SystemPath;

namespace
{
  // Sets or clears environment variables for a scope and restores them afterwards.
  class ScopedEnvironment
  {
  public:
    // A null value removes the variable, while "" sets it to an empty text; the tests below use
    // both. Returning the object lets calls be chained.
    ScopedEnvironment& Set(char const* name, char const* value)
    {
      char const* old = std::getenv(name);
      // The old value is copied before the change, because setenv and unsetenv may invalidate the
      // pointer from getenv. An empty optional means the variable was unset, which differs from
      // set but empty.
      m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
      return *this;
    }
    ~ScopedEnvironment()
    {
      // Backwards, so that the oldest value wins when a name was set twice in one scope. With HOME
      // set to "home/" and then removed, the list holds the original and then "home/"; the
      // original is put back last.
      for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
        if (it->second)
          setenv(it->first.c_str(), it->second->c_str(), 1);
        else
          unsetenv(it->first.c_str());
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
  };

  std::string Get(S::Enum value) { return Text(S::Get(value)); }
  // The answer follows the environment at the time of the call and no folder is made, so the tests
  // that change variables ask this and not Get.
  std::string Compute(S::Enum value) { return Text(S::Compute(value)); }
} // namespace

TEST(MFileSystemPathTest, FoldersOfTheSandboxExistAfterGet)
{
  MTestTree const& tree = Tree();
  std::string home = tree.Path("home");
  struct Case
  {
    S::Enum value;
    std::string folder;
  };
  // "Schreibtisch", "Dokumente" and "Filme" show that user-dirs.dirs was read, since the fallback
  // names are Desktop, Documents and Videos. Logs has no entry of its own there: it follows the
  // desktop.
  Case const cases[] = {
    {S::Home, home},
    {S::GlobalData, tree.Path("shared/Dravenor")},
    {S::GlobalData7, tree.Path("shared/Dravenor")},
    {S::GlobalData9, tree.Path("shared/Dravenor")},
    {S::GlobalData13, tree.Path("shared/Dravenor")},
    {S::GlobalData14, tree.Path("shared/Dravenor")},
    {S::UserData, tree.Path("user/Dravenor")},
    {S::UserData8, tree.Path("user/Dravenor")},
    {S::UserData10, tree.Path("user/Dravenor")},
    {S::SharedDocuments, tree.Path("shared/Dravenor/Documents")},
    {S::Documents, home + "/Dokumente"},
    {S::Desktop11, home + "/Schreibtisch"},
    {S::Desktop, home + "/Schreibtisch"},
    {S::Downloads, tree.Path("downloads")},
    {S::Music, home + "/Music"},
    {S::Movies, home + "/Filme"},
    {S::Pictures, home + "/Pictures"},
    {S::Temporary, tree.Path("tmp")},
    {S::Logs, home + "/Schreibtisch/Logs"},
  };
  for (Case const& c : cases)
  {
    // Get comes first because it creates the folder that is_directory looks for below.
    EXPECT_EQ(Get(c.value), c.folder) << "value " << int(c.value);
    EXPECT_EQ(Compute(c.value), c.folder) << "value " << int(c.value);
    EXPECT_TRUE(std::filesystem::is_directory(c.folder)) << c.folder;
  }
  // The system's own folders are only computed here: creating them would write outside the sandbox.
  EXPECT_EQ(Compute(S::Applications), "/usr/share/applications");
  EXPECT_EQ(Compute(S::SystemFolder), "/usr/lib");
  EXPECT_EQ(Compute(S::Fonts), "/usr/share/fonts");
  // Numbers outside the enumeration give an empty text, not an exception.
  EXPECT_EQ(Text(S::Get(S::Enum(22))), "");
  EXPECT_EQ(Text(S::Get(S::Enum(-1))), "");
}

TEST(MFileSystemPathTest, DefaultsWithoutOverrides)
{
  MTestTree const& tree = Tree();
  std::string home = tree.Path("home");
  {
    // Without the overrides: XDG_DATA_HOME plus the firm, and the build's all-users folder.
    ScopedEnvironment environment;
    // One override is removed and the other is empty: both count as not given.
    environment.Set("VORNHELM_USER_DATA", nullptr).Set("VORNHELM_SHARED_DATA", "");
    EXPECT_EQ(Compute(S::UserData), tree.Path("data/Dravenor"));
    EXPECT_EQ(Compute(S::GlobalData), "/usr/local/share/Dravenor");
    EXPECT_EQ(Compute(S::SharedDocuments), "/usr/local/share/Dravenor/Documents");
    // XDG_DATA_HOME unset, empty or relative: ~/.local/share.
    for (char const* data : {static_cast<char const*>(nullptr), "", "relative/data"})
    {
      // Nested, so XDG_DATA_HOME is restored after each round while the outer scope keeps
      // VORNHELM_USER_DATA unset; that override would otherwise decide the result.
      ScopedEnvironment inner;
      inner.Set("XDG_DATA_HOME", data);
      EXPECT_EQ(Compute(S::UserData), home + "/.local/share/Dravenor") << (data ? data : "(unset)");
    }
  }
  {
    // Without user-dirs.dirs every user folder takes its usual name in the home folder.
    ScopedEnvironment environment;
    environment.Set("XDG_CONFIG_HOME", tree.Path("no-config").c_str()).Set("TMPDIR", nullptr);
    EXPECT_EQ(Compute(S::Desktop), home + "/Desktop");
    EXPECT_EQ(Compute(S::Documents), home + "/Documents");
    EXPECT_EQ(Compute(S::Downloads), home + "/Downloads");
    EXPECT_EQ(Compute(S::Movies), home + "/Videos");
    EXPECT_EQ(Compute(S::Logs), home + "/Desktop/Logs");
    EXPECT_EQ(Compute(S::Temporary), "/tmp");
  }
  {
    // XDG_CONFIG_HOME unset: ~/.config/user-dirs.dirs.
    ScopedEnvironment environment;
    environment.Set("XDG_CONFIG_HOME", nullptr);
    // The fallback name shows that the file under the former XDG_CONFIG_HOME, which says
    // "Schreibtisch", is no longer read.
    EXPECT_EQ(Compute(S::Desktop), home + "/Desktop");
  }
  {
    // A trailing '/' of HOME does not double the separator; HOME unset puts the folders at the root.
    ScopedEnvironment environment;
    environment.Set("HOME", (home + "/").c_str());
    EXPECT_EQ(Compute(S::Documents), home + "/Dokumente");
    // XDG_CONFIG_HOME goes too, or its file would still supply "Dokumente". With an empty home, ""
    // + "/Documents" gives the folder at the root.
    environment.Set("HOME", nullptr).Set("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(Compute(S::Home), "");
    EXPECT_EQ(Compute(S::Documents), "/Documents");
  }
}

TEST(MFileSystemPathTest, UserFoldersFileSyntax)
{
  std::string const text = "# XDG_MUSIC_DIR=\"$HOME/commented\"\n"
                           "  XDG_DESKTOP_DIR = \"$HOME/Desk top\"\n"
                           "XDG_DOCUMENTS_DIR=\"$HOME/first\"\n"
                           "XDG_DOCUMENTS_DIR=\"$HOME/second\"\n"
                           "XDG_DOWNLOAD_DIR=\"relative/ignored\"\n"
                           "XDG_PICTURES_DIR=\"/abs/Bil\\\"der\\\\x\"\n"
                           "XDG_VIDEOS_DIR=\"$HOME\"\n"
                           "XDG_TEMPLATES_DIR=\"$HOMEx/not-home\"\n"
                           "XDG_PUBLICSHARE_DIR=\"$HOME/unterminated\n"
                           "XDG_MUSIC_DIRX=\"$HOME/longer-key\"\n"
                           "XDG_MUSIC_DIR=\"$HOME/Mus\xC3\xADk\"";
  MStringT<60> home("/home/me");
  struct Case
  {
    char const* key;
    char const* folder;
  };
  // Of two entries for a key the later wins. A relative path, a missing closing quote and "$HOME"
  // running on into "x" give an empty text. In the file the pictures entry reads /abs/Bil\"der\\x,
  // and removing the escapes leaves /abs/Bil"der\x. The last line counts although no newline ends
  // it.
  Case const cases[] = {
    {"XDG_DESKTOP_DIR", "/home/me/Desk top"},
    {"XDG_DOCUMENTS_DIR", "/home/me/second"},
    {"XDG_DOWNLOAD_DIR", ""},
    {"XDG_PICTURES_DIR", "/abs/Bil\"der\\x"},
    {"XDG_VIDEOS_DIR", "/home/me"},
    {"XDG_TEMPLATES_DIR", ""},
    {"XDG_PUBLICSHARE_DIR", ""},
    {"XDG_MUSIC_DIR", "/home/me/Mus\xC3\xADk"},
    {"XDG_OTHER_DIR", ""},
  };
  for (Case const& c : cases)
    EXPECT_EQ(Text(MUserFolders::Find(text, c.key, home)), c.folder) << c.key;
  EXPECT_EQ(Text(MUserFolders::Find("", "XDG_DESKTOP_DIR", home)), "");
  // The text ends right after the key, and in the next call right after the opening quote; the
  // search must stop there and find nothing.
  EXPECT_EQ(Text(MUserFolders::Find("XDG_DESKTOP_DIR", "XDG_DESKTOP_DIR", home)), "");
  EXPECT_EQ(Text(MUserFolders::Find("XDG_DESKTOP_DIR=\"", "XDG_DESKTOP_DIR", home)), "");
}

TEST(MFileSystemPathTest, MissingFoldersAreCreatedAgain)
{
  std::string music = Get(S::Music);
  std::filesystem::remove_all(music);
  // The second Get must look at the disk again: knowing the path from the first call is not
  // enough.
  EXPECT_EQ(Get(S::Music), music);
  EXPECT_TRUE(std::filesystem::is_directory(music));
  struct stat info;
  ASSERT_EQ(::stat(music.c_str(), &info), 0);
  // The umask can only be read by setting it, so it is 0 for a moment and then put back. With a
  // umask of 022 the folder is expected to have 0755, with 077 it is 0700.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 07777, 0755u & ~mask);
}

TEST(MFileSystemPathTest, LogFolderErrorReachesTheCaller)
{
  std::string desktop = Get(S::Desktop);
  std::string logs = Get(S::Logs);
  ASSERT_EQ(logs, desktop + "/Logs");
  EXPECT_EQ(Text(MFile::GetLogPath("run.log")), logs + "/run.log");

  // A desktop that is a file cannot take the log folder: the creation error names the failing step.
  std::filesystem::remove_all(desktop);
  Tree().File("home/Schreibtisch", "not a folder");
  try
  {
    S::Get(S::Logs);
    ADD_FAILURE() << "no exception";
  }
  catch (MException const& e)
  {
    // The path is created step by step, so the message names the desktop, the first step that
    // fails, and not the Logs folder below it.
    EXPECT_EQ(Text(e.GetMessage()), "Could not create path \"" + desktop + "\".");
  }
  EXPECT_THROW(MFile::GetLogPath("run.log"), MException);
  EXPECT_EQ(Get(S::Desktop), desktop); // the same failure is quiet for every other folder
  // Frees the name again, so that the next Get can create both the desktop and Logs, and later
  // tests find a folder there.
  std::filesystem::remove(desktop);
  EXPECT_EQ(Get(S::Logs), logs);
  EXPECT_TRUE(std::filesystem::is_directory(logs));
}

TEST(MFileSystemPathTest, ReadOnlyDesktopNamesTheLogFolder)
{
  std::string desktop = Get(S::Desktop);
  std::string logs = desktop + "/Logs";
  // An existing Logs folder would leave nothing to create, and the read-only desktop would go
  // unnoticed.
  std::filesystem::remove_all(logs);
  MTest::RunWithoutPrivileges([&] {
    // Mode 0555 does not stop root, hence the run without privileges. A failed ASSERT leaves only
    // the lambda, so the chmod after it still restores the desktop.
    ASSERT_EQ(::chmod(desktop.c_str(), 0555), 0);
    try
    {
      S::Get(S::Logs);
      ADD_FAILURE() << "no exception";
    }
    catch (MException const& e)
    {
      // Here the desktop exists and only the last step fails, so the message names Logs.
      EXPECT_EQ(Text(e.GetMessage()), "Could not create path \"" + logs + "\".");
    }
    EXPECT_EQ(Get(S::Desktop), desktop);
  });
  ::chmod(desktop.c_str(), 0755);
}
