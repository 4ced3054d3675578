// The console stream over handles it never closes.
#include "data/MStdFileStream.h"

#include "StreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace StreamTest;

TEST(MConsoleStreamTest, ReadsInputWritesOutputAndLeavesTheHandlesOpen)
{
  std::FILE* input = std::tmpfile();
  std::FILE* output = std::tmpfile();
  ASSERT_TRUE(input && output);
  std::fputs("first line\nsecond", input);
  std::rewind(input);
  {
    MConsoleStream console(input, output);
    EXPECT_TRUE(console.IsOpen());
    EXPECT_EQ(Utf8(console.ReadLine()), "first line");
    char buffer[16];
    EXPECT_EQ(console.Read(buffer, 16), 6); // until the input ends
    EXPECT_EQ(std::string(buffer, 6), "second");
    EXPECT_EQ(console.Read(buffer, 16), 0);
    console.Write("out", 3);
    console.WriteLine(" put");
    console.Write("", 0);
  }
  // Both handles are still open and usable.
  EXPECT_EQ(std::fputs("!", output), 1);
  std::rewind(output);
  char text[32] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, output), 10u);
  EXPECT_STREQ(text, "out put\r\n!");
  std::fclose(input);
  std::fclose(output);

  MConsoleStream broken(nullptr, nullptr);
  EXPECT_FALSE(broken.IsOpen());
  char c;
  EXPECT_EQ(broken.Read(&c, 1), 0);
  ExpectError([&] { broken.Write("x", 1); }, "Error writing to file \"\". Probably the disk is full.", 256);
}
