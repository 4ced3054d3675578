/*
 * Checks how paths are completed and joined, and how names from the system are decoded into
 * strings and back into the same bytes. The results depend on HOME and the current folder, which
 * belong to the whole process, so two scope guards set them and restore them when a block ends.
 * Folders made for a test are removed only after the guard has left them.
 */
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MPathFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }

  // Sets an environment variable for the scope of a test and restores it afterwards.
  class ScopedEnvironment
  {
  public:
    ScopedEnvironment(char const* name, char const* value) : m_name(name)
    {
      // The old value is copied before the change, since setenv may invalidate the pointer getenv
      // returned.
      if (char const* old = std::getenv(name))
      {
        m_had = true;
        m_old = old;
      }
      // A null value means the variable is to be absent during the scope.
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
    ~ScopedEnvironment()
    {
      if (m_had)
        setenv(m_name.c_str(), m_old.c_str(), 1);
      else
        unsetenv(m_name.c_str());
    }

  private:
    std::string m_name;
    std::string m_old;
    // Tells a variable that was unset from one that was set to an empty text, so that each is
    // restored as it was.
    bool m_had = false;
  };

  // Changes the current folder for the scope of a test.
  class ScopedFolder
  {
  public:
    // The old folder is read in the initializer, before the body changes it.
    explicit ScopedFolder(std::filesystem::path const& folder) : m_old(std::filesystem::current_path())
    {
      std::filesystem::current_path(folder);
    }
    ~ScopedFolder() { std::filesystem::current_path(m_old); }

  private:
    std::filesystem::path m_old;
  };
}

TEST(MPathFormat, GetCorrectPath)
{
  ScopedEnvironment home("HOME", "/home/tester");
  ScopedFolder folder("/tmp");
  struct Case
  {
    MString path;
    char const* expected;
  };
  // One trailing slash is dropped, so "/a//" keeps the other, and a lone "/" stays. The tilde
  // counts only at the start and is replaced by HOME as it stands, which turns "~x" into
  // "/home/testerx". A relative path gets the current folder in front, and its ".." is left in
  // place.
  Case const cases[] = {
    {"", "/"},
    {"/", "/"},
    {"//", "/"},
    {"/a//", "/a/"},
    {"\\Users\\x\\a", "/Users/x/a"},
    {"~", "/home/tester"},
    {"~/x/", "/home/tester/x"},
    {"~x", "/home/testerx"},
    {"a", "/tmp/a"},
    {"a/../b/", "/tmp/a/../b"},
    {MString(u"\u00e9/~"), "/tmp/\xC3\xA9/~"},
  };
  for (Case const& c : cases)
    EXPECT_EQ(Text(MPathFormat<0>::GetCorrectPath(c.path)), c.expected) << Text(c.path);
  {
    // The folder and the path are joined with a slash even when the folder already ends in one.
    ScopedFolder root("/");
    EXPECT_EQ(Text(MPathFormat<0>::GetCorrectPath("a")), "//a");
  }
  {
    // With HOME unset the tilde becomes nothing. The result for "~" stays empty, unlike an empty
    // argument, which gives "/".
    ScopedEnvironment noHome("HOME", nullptr);
    EXPECT_EQ(Text(MPathFormat<0>::GetCorrectPath("~")), "");
    EXPECT_EQ(Text(MPathFormat<0>::GetCorrectPath("~/x")), "/x");
  }
}

TEST(MPathFormat, AppendPath)
{
  struct Case
  {
    MString base, part;
    char const* expected;
  };
  // Leading ".." parts of the second path climb the base: "/a/b" with "../../c" loses b, then a,
  // and gives "/c". When nothing is left to climb, or the base itself ends in "..", they are kept.
  // Only a whole ".." counts, so "..d" and "..x" are ordinary names. One slash is taken off the
  // start of the second path, which is why "//b" still leaves two.
  Case const cases[] = {
    {"/a", "b", "/a/b"},
    {"/a/", "/b", "/a/b"},
    {"/a", "//b", "/a//b"},
    {"/a/b", "../c", "/a/c"},
    {"/a/b", "../../c", "/c"},
    {"/a", "../../c", "/../c"},
    {"/a/b", "..", "/a/"},
    {"a", "../b", "b"},
    {"../", "../x", "../../x"},
    {"..", "..", "../.."},
    {"../", "c", "../c"},
    {"x/..", "../y", "x/../../y"},
    {"/", "b", "/b"},
    {"/", "/b", "/b"},
    {"/", "", ""},
    {"\\", "b", "\\b"}, // a single backslash as base keeps it
    {"", "x", "x"},
    {"/a", "", "/a"},
    {"/a", "\\", "/a"},
    {"/a", "/", "/a"},
    {"/a/b/c", "../..d", "/a/b/..d"},
    {"/a/b/c", "..x/y", "/a/b/c/..x/y"},
  };
  for (Case const& c : cases)
    EXPECT_EQ(Text(MPathFormat<0>::AppendPath(c.base, c.part)), c.expected)
      << Text(c.base) << " + " << Text(c.part);
}

TEST(MPathFormat, EnvironmentAndCurrentFolderAreDecodedFromUtf8)
{
  ScopedEnvironment home("HOME", "/home/\xC3\xA9l\xC3\xA8ve");
  MString expanded = MPathFormat<0>::GetCorrectPath("~/Music");
  // Characters, not bytes: 6 for "/home/", 5 for the name and 6 for "/Music". The UTF-8 form has
  // 19 bytes.
  EXPECT_EQ(expanded.GetLength(), 17);
  EXPECT_EQ(expanded[6].Code, 0x00E9);
  EXPECT_EQ(Text(expanded), "/home/\xC3\xA9l\xC3\xA8ve/Music"); // the same bytes go back to the file system

  {
    // Bytes of an invalid sequence are widened one to one.
    ScopedEnvironment broken("VH_TEST_BROKEN", "a\xE9z\xC3");
    // E9 opens a three-byte sequence but is followed by z, and C3 stands at the end without its
    // second byte, so each becomes the character of its own value.
    MString value = MGetEnvVariable("VH_TEST_BROKEN");
    ASSERT_EQ(value.GetLength(), 4);
    EXPECT_EQ(value[1].Code, 0xE9);
    EXPECT_EQ(value[3].Code, 0xC3);
  }
  EXPECT_TRUE(MGetEnvVariable("VH_TEST_SURELY_NOT_SET").IsEmpty());
  {
    // A 16-bit name is narrowed through the diacritics table.
    ScopedEnvironment plain("VH_TEST_E", "found");
    EXPECT_EQ(Text(MGetEnvVariable(MString(u"VH_TEST_\u0112"))), "found"); // U+0112 is E with macron
  }

  std::filesystem::path folder = std::filesystem::temp_directory_path() / "vh_path_\xE2\x82\xAC_test";
  std::filesystem::create_directories(folder);
  {
    ScopedFolder inside(folder);
    MString current = MPathFormat<0>::GetCurrentPath();
    EXPECT_EQ(Text(current), folder.string());
    // The character index equals the byte index only while everything before the euro sign is
    // ASCII, the temporary folder's path included.
    EXPECT_EQ(current.SearchCST(MString(u"\u20ac")), int(folder.string().find("\xE2")));
  }
  std::filesystem::remove(folder);

  // A current folder deeper than the first 256-byte buffer still reads.
  std::filesystem::path deep = std::filesystem::temp_directory_path();
  // Twelve names of 40 letters with their slashes add 492 characters, while each name stays short
  // enough for common file systems.
  for (int i = 0; i < 12; ++i)
    deep /= std::string(40, char('a' + i));
  std::filesystem::create_directories(deep);
  {
    ScopedFolder inside(deep);
    EXPECT_EQ(Text(MPathFormat<0>::GetCurrentPath()), deep.string());
  }
  // Removing the topmost folder takes the whole chain with it; the guard has already moved out of
  // it.
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / std::string(40, 'a'));
}
