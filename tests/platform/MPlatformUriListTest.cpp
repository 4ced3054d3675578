// The file paths of a dropped "text/uri-list": only file URIs of this host, decoded strictly.
#include "platform/x11/MPlatformUriList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(MPlatformUriList, OnlySoundFileUrisOfThisHostGiveTheirPaths)
{
  struct Case
  {
    std::string list;
    // The expected paths in the order of the list. Empty means that every line is refused.
    std::vector<std::string> paths;
  };
  // Lines may end in CRLF or LF, and the last may have no ending. Scheme and host ignore case.
  // Escapes become raw bytes, so %C3%BC turns into the two UTF-8 bytes of one letter. A bad line
  // is dropped on its own, and its neighbours still give their paths.
  Case const cases[] = {
      {"file:///tmp/a%20b/K%C3%BChl.wav\r\n", {"/tmp/a b/K\xC3\xBChl.wav"}},
      {"# a comment\r\nfile:///x\r\n\r\nfile:///y", {"/x", "/y"}},
      {"file:///x\nfile:///y\n", {"/x", "/y"}},
      {"file://localhost/y\r\nFILE://LOCALHOST/z\r\n", {"/y", "/z"}},
      {"file://thishost/z\r\n", {"/z"}},
      {"file://ThisHost/z\r\n", {"/z"}},
      {"file://otherhost/z\r\n", {}},
      {"http://example.com/a\r\nsmb://server/share\r\n", {}},
      {"file:///a%2Fb\r\n", {"/a/b"}},
      {"file:///bad%2\r\nfile:///bad%\r\nfile:///bad%zz\r\nfile:///bad%g0\r\n", {}},
      {"file:///nul%00x\r\n", {}},
      {"file:relative\r\nfile://\r\nfile:\r\nfile://host\r\n", {}},
      {"file:///a?query\r\nfile:///a#fragment\r\n", {}},
      {std::string("file:///a\tb\r\nfile:///c\x7F\r\nfile:///d", 33) + std::string("\0e", 2), {}},
      {"file:///%E2%82%AC\r\nnot a uri\r\nfile:///ok", {"/\xE2\x82\xAC", "/ok"}},
      {"", {}},
  };
  // The host name is passed in, so the results do not depend on the machine that runs the test.
  for (Case const& c : cases)
    EXPECT_EQ(MPlatform::ParseFileUriList(c.list, "thishost"), c.paths) << c.list;
  // Without a host name only "localhost" and the empty host count.
  EXPECT_EQ(MPlatform::ParseFileUriList("file://thishost/z\nfile:///w", ""), std::vector<std::string>{"/w"});
  // The name differs from machine to machine, so the test can only ask for one that is not empty.
  EXPECT_FALSE(MPlatform::GetHostName().empty());
}
