// The console stream over handles it never closes.
#include "data/streams/MStdFileStream.h"

#include "data/StreamTestSupport.h"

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
  // The handle was just written to, so it has to be repositioned before the console can read from
  // the first byte.
  std::rewind(input);
  {
    MConsoleStream console(input, output);
    EXPECT_TRUE(console.IsOpen());
    EXPECT_EQ(Utf8(console.ReadLine()), "first line");
    char buffer[16];
    // ReadLine has taken "first line" and its line feed and nothing more, so 6 of the 16 requested
    // bytes remain.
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
  // "out", " put" and the line feed make 8 bytes, the "!" makes 9; the empty write added none.
  EXPECT_EQ(std::fread(text, 1, sizeof text, output), 9u);
  EXPECT_STREQ(text, "out put\n!"); // the console ends a line with a line feed alone
  std::fclose(input);
  std::fclose(output);

  // Without handles a read just reports the end of input, but a write throws, with an empty file
  // name in the message.
  MConsoleStream broken(nullptr, nullptr);
  EXPECT_FALSE(broken.IsOpen());
  char c;
  EXPECT_EQ(broken.Read(&c, 1), 0);
  ExpectError([&] { broken.Write("x", 1); }, "Error writing to file \"\". Probably the disk is full.", 256);
}

TEST(MConsoleStreamTest, LinesComeFromTheCLineReaderCutAtTheirLastCarriageReturnAndLineFeed)
{
  std::FILE* input = std::tmpfile();
  ASSERT_TRUE(input);
  // A line longer than the 255 bytes of a piece arrives as several lines.
  std::string const longLine(300, 'x');
  // Text after a carriage return inside a line is dropped, not returned as the next line:
  // "mid\rdle" gives "mid" and "dle" is gone. The 300 x arrive as 255 and 45, and "end" counts as
  // a line although no line feed follows it.
  std::string const text = "a\r\nb\n\nlast\r" "\n" "mid\rdle\n" + longLine + "\nend";
  std::fwrite(text.data(), 1, text.size(), input);
  std::rewind(input);
  MConsoleStream console(input, nullptr);
  std::string const expected[] = {"a", "b", "", "last", "mid", std::string(255, 'x'), std::string(45, 'x'), "end"};
  for (std::string const& line : expected)
  {
    MString read;
    ASSERT_TRUE(console.ReadLine(read));
    EXPECT_EQ(Utf8(read), line);
  }
  MString none;
  // The false return tells the end of input from an empty line, which returned true above.
  EXPECT_FALSE(console.ReadLine(none));
  std::fclose(input);

  MConsoleStream closed(nullptr, nullptr);
  char buffer[8];
  // Unlike Read, which returns 0 without an input handle, reading a line throws.
  ExpectError([&] { closed.ReadLineToBuffer(buffer, 8); }, "File stream is not initialized.", 258);
}

TEST(MConsoleStreamTest, TextIsWrittenAsUtf8AndAsciiIsUnchanged)
{
  std::FILE* output = std::tmpfile();
  ASSERT_TRUE(output);
  {
    MConsoleStream console(nullptr, output);
    console.WriteText(MStringDetail::DecodeUtf8Lenient("plain ", 6));
    // The literal is split before "e" because a hex escape takes in all hex digits that follow,
    // and "e" is one.
    std::string const accented = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC";
    console.WriteLine(MStringDetail::DecodeUtf8Lenient(accented.data(), accented.size()));
    console.WriteLine("literal");
  }
  // The console leaves the handle open, so its text may still sit in the C buffer; it is flushed
  // and the handle rewound before reading back.
  std::fflush(output);
  std::rewind(output);
  char text[64] = {};
  std::size_t n = std::fread(text, 1, sizeof text, output);
  EXPECT_EQ(std::string(text, n), "plain Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\nliteral\n");
  std::fclose(output);
}
