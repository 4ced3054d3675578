// Cutting paths into folder, name and extension, changing extensions and relative paths; relative paths of plain
// absolute paths against Python's posixpath.relpath.
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MPathFormat.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  // Encodes to UTF-8 so that results compare byte for byte with the char const* expectations and
  // failures print readably.
  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }
  // The length is passed along with the pointer, so decoding does not depend on a terminating
  // zero.
  MStringT<60> Str(std::string const& s) { return MStringDetail::DecodeUtf8Lenient(s.data(), s.size()); }
  using P = MPathFormat<0>;
} // namespace

TEST(MPathFormatCuttingTest, NamesFoldersAndExtensions)
{
  // One path with what each of the five cutting functions must return for it. nameNoExt and
  // pathNoExt are separate expectations because they can differ on the dot: "file." gives the name
  // "file" but the path "file.".
  struct Case
  {
    char const* path;
    char const* name;
    char const* folder;
    char const* extension;
    char const* nameNoExt;
    char const* pathNoExt;
  };
  // A path without a separator has the folder "/" rather than an empty one, and a path ending in a
  // separator has an empty name. The extension starts after the last dot of the name:
  // "file.tar.gz" gives "gz" and leaves "file.tar".
  Case const cases[] = {
      {"/Users/me/a.wav", "a.wav", "/Users/me", "wav", "a", "/Users/me/a"},
      {"a\\b/c", "b/c", "a", "", "b/c", "a\\b/c"}, // the backslash wins even with a slash behind it
      {"C:\\x.y\\file", "file", "C:\\x.y", "", "file", "C:\\x.y\\file"},
      {"name", "name", "/", "", "name", "name"},
      {"/folder/", "", "/folder", "", "", "/folder/"},
      {"/a.wav", "a.wav", "/", "wav", "a", "/a"},
      {"a.wav", "a.wav", "/", "wav", "a", "a"},
      {"", "", "/", "", "", ""},
      {"/", "", "/", "", "", "/"},
      {"/Users/me/", "", "/Users/me", "", "", "/Users/me/"},
      {"/x.y/file", "file", "/x.y", "", "file", "/x.y/file"}, // the dot is in a folder name
      {"file.tar.gz", "file.tar.gz", "/", "gz", "file.tar", "file.tar"},
      {"/x/file.tar.gz", "file.tar.gz", "/x", "gz", "file.tar", "/x/file.tar"},
      {".profile", ".profile", "/", "profile", "", ""},
      {"file.", "file.", "/", "", "file", "file."}, // a trailing dot: empty extension, the path keeps its dot
      {"/x/file.wav", "file.wav", "/x", "wav", "file", "/x/file"},
      {"dir\\", "", "dir", "", "", "dir\\"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.path);
    MStringT<60> path = Str(c.path);
    EXPECT_EQ(Text(P::ExtractFileName(path)), c.name);
    EXPECT_EQ(Text(P::ExtractPath(path)), c.folder);
    EXPECT_EQ(Text(P::ExtractExtension(path)), c.extension);
    EXPECT_EQ(Text(P::ExtractFileNameNoExt(path)), c.nameNoExt);
    EXPECT_EQ(Text(P::ExtractFilePathNoExt(path)), c.pathNoExt);
    EXPECT_EQ(Text(path), c.path); // arguments stay unchanged
  }
}

TEST(MPathFormatCuttingTest, ChangeExtension)
{
  struct Case
  {
    // The extension is given without its dot; ChangeExtension adds the dot even when the extension
    // is empty, so "song" with "" becomes "song.".
    char const* path;
    char const* extension;
    char const* result;
  };
  // Just the last dot of the name is replaced, "a.b.c" with "d" giving "a.b.d". A dot in a folder
  // does not count, so "/x.y/song" gets ".png" appended.
  Case const cases[] = {
      {"/x/song.wav", "png", "/x/song.png"},
      {"/x.y/song", "png", "/x.y/song.png"},
      {"song", "", "song."},
      {"song.wav", "", "song."},
      {"", "png", ".png"},
      {".profile", "bak", ".bak"},
      {"a.b.c", "d", "a.b.d"},
      {"C:\\x.y\\song", "png", "C:\\x.y\\song.png"},
      {"/x/", "png", "/x/.png"},
  };
  for (Case const& c : cases)
    EXPECT_EQ(Text(P::ChangeExtension(Str(c.path), Str(c.extension))), c.result) << c.path << " + " << c.extension;
}

TEST(MPathFormatCuttingTest, RelativePaths)
{
  struct Case
  {
    char const* path;
    char const* base;
    char const* result;
  };
  Case const cases[] = {
      {"/a/b/c/file", "/a/b/d", "../c/file"},
      {"/A/B", "/a/b", ""}, // equal apart from letter case
      {"/a/b/c", "/a/b", "c"},
      {"/a", "/a/b/c", "../.."},
      {"x/y", "/a", "x/y"}, // not even the first piece is shared
      {"/x/y", "/", "/x/y"},
      {"/x/y", "", "/x/y"},
      {"/x/y", "/a/b", "../../x/y"},
      {"/a/B/c", "/A/b", "c"},
      {"/a/b", "/a/b/", ""}, // a trailing '/' adds no piece
      {"/a//b", "/a/c", "../b"}, // an empty piece adds nothing
      {"rel/a", "rel/b", "../a"},
      {"/\xc3\xa9t\xc3\xa9/x", "/ete/y", "../x"}, // diacritics ignored
  };
  for (Case const& c : cases)
    EXPECT_EQ(Text(P::GetRelativePath(Str(c.path), Str(c.base))), c.result) << c.path << " to " << c.base;
}

// Plain absolute paths (no '.', '..' or empty pieces, one letter case): Python's relpath is the oracle.
TEST(MPathFormatCuttingTest, RelativePathsAgainstPython)
{
  // The seed is fixed and the raw mt19937 values are reduced with %, so the same pairs come up on
  // every run and platform.
  std::mt19937 random(5);
  // Builds one to four pieces from nine possible names: a, b or c, alone or followed by x or y. So
  // few names make shared beginnings frequent, and neighbours like "/a" and "/ax" catch a
  // comparison by characters instead of whole pieces.
  auto makePath = [&]
  {
    std::string path;
    int depth = 1 + int(random() % 4);
    for (int i = 0; i < depth; ++i)
    {
      path += '/';
      path += "abc"[random() % 3];
      if (random() % 2)
        path += "xy"[random() % 2];
    }
    return path;
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string input;
  while (pairs.size() < 400)
  {
    std::string a = makePath(), b = makePath();
    // Equal paths are left out because Python answers "." where GetRelativePath gives an empty
    // string.
    if (a == b)
      continue;
    pairs.emplace_back(a, b);
    // One pair a line, split by a space, which the generated paths never contain. The answers are
    // matched to the pairs by line order alone.
    input += a + " " + b + "\n";
  }
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  MPythonOracle oracle("tests/data/relpath_oracle.py");
  oracle.Input(input);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::string const& output = oracle.Output();
  std::istringstream lines(output);
  for (auto const& [a, b] : pairs)
  {
    // Declared inside the loop, so output that ends early leaves it empty and the pair fails
    // instead of being compared with the previous answer.
    std::string expected;
    std::getline(lines, expected);
    EXPECT_EQ(Text(P::GetRelativePath(Str(a), Str(b))), expected) << a << " to " << b;
  }
}
