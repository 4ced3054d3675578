// Memory streams: growth by powers of two, reading, seeking and line reading over the block, sizes, handing the
// block over, and attached memory that is never reallocated.
#include "data/streams/MMemoryStream.h"

#include "data/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace StreamTest;

namespace
{
  std::string Contents(MMemoryStream const& s)
  {
    return std::string(reinterpret_cast<char const*>(s.GetData()), std::size_t(s.GetSize()));
  }
} // namespace

TEST(MMemoryStreamTest, CapacityGrowsByPowersOfTwo)
{
  struct Case
  {
    std::vector<long long> writes;
    std::vector<long long> capacities;
  };
  Case const cases[] = {
      {{1, 3, 4, 1}, {1, 4, 8, 16}},
      {{10, 1}, {10, 16}},
      {{1, 1}, {1, 2}}, // below 3 the need itself
      {{2, 1}, {2, 4}},
      {{16, 16, 1}, {16, 32, 64}},
      {{0, 5}, {0, 5}},
  };
  for (Case const& c : cases)
  {
    MMemoryStream s;
    std::string expected;
    for (std::size_t i = 0; i < c.writes.size(); ++i)
    {
      std::string piece = SampleBytes(std::size_t(c.writes[i]), unsigned(i + 7));
      s.Write(piece.data(), c.writes[i]);
      expected += piece;
      EXPECT_EQ(s.GetCapacity(), c.capacities[i]) << "after write " << i;
    }
    EXPECT_EQ(Contents(s), expected);
    EXPECT_EQ(s.GetPosition(), s.GetSize());
  }
}

TEST(MMemoryStreamTest, WritingInsideTheDataOverwritesAndGrowsOnlyPastTheEnd)
{
  MMemoryStream s;
  s.Write("abcdef", 6);
  s.Seek(2, MStream::FromStart);
  s.Write("XY", 2);
  EXPECT_EQ(Contents(s), "abXYef");
  EXPECT_EQ(s.GetCapacity(), 6);
  s.Write("Z12", 3);
  EXPECT_EQ(Contents(s), "abXYZ12");
  EXPECT_EQ(s.GetCapacity(), 8);
  // A piece of the stream's own block written onto its end survives the block moving.
  s.Seek(0, MStream::FromEnd);
  s.Write(s.GetData(), s.GetSize());
  EXPECT_EQ(Contents(s), "abXYZ12abXYZ12");
}

TEST(MMemoryStreamTest, ErrorsLeaveTheStreamUnchanged)
{
  MMemoryStream s;
  s.Write("abc", 3);
  ExpectError([&] { s.Write("x", -1); }, "Trying to write a block of negative size.", 0);
  char buffer[4];
  ExpectError([&] { s.Read(buffer, -1); }, "Trying to read a block of negative size.", 0);
  ExpectError([&] { s.ReadLineToBuffer(buffer, -1); }, "Trying to read a string of negative size.", 0);
  ExpectError([&] { s.Seek(0, static_cast<MStream::SeekOrigin>(-1)); }, "Invalid seek origin.", 2);
  ExpectError([&] { s.SetSize(-1); }, "Trying to set a negative size.", 0);
  ExpectError([&] { s.Write("x", LLONG_MAX); }, "Memory stream cannot grow to the requested size.", 0);
  s.Seek(1, MStream::FromStart);
  ExpectError([&] { s.Write("x", (1LL << 62) + 1); }, "Memory stream cannot grow to the requested size.", 0);
  EXPECT_EQ(Contents(s), "abc");
  EXPECT_EQ(s.GetPosition(), 1);
  EXPECT_EQ(s.GetCapacity(), 3);
}

TEST(MMemoryStreamTest, ReadAndSeekStayInsideTheData)
{
  MMemoryStream s;
  s.Write("0123456789", 10);
  struct Case
  {
    long long offset;
    MStream::SeekOrigin origin;
    long long position;
  };
  Case const cases[] = {
      {-5, MStream::FromStart, 0}, {4, MStream::FromStart, 4},   {3, MStream::FromCurrent, 7},
      {99, MStream::FromCurrent, 10}, {-3, MStream::FromEnd, 7}, {5, MStream::FromEnd, 10},
      {LLONG_MIN, MStream::FromEnd, 0}, {LLONG_MAX, MStream::FromEnd, 10}, {-11, MStream::FromEnd, 0},
  };
  for (Case const& c : cases)
  {
    s.Seek(c.offset, c.origin);
    EXPECT_EQ(s.GetPosition(), c.position) << c.offset << " from " << c.origin;
  }
  s.Seek(7, MStream::FromStart);
  char buffer[8] = {};
  EXPECT_EQ(s.Read(buffer, 8), 3);
  EXPECT_STREQ(buffer, "789");
  EXPECT_TRUE(s.Eof());
  EXPECT_EQ(s.Read(buffer, 8), 0);
  EXPECT_EQ(s.Read(buffer, 0), 0);
  s.Flush();
  EXPECT_TRUE(s.IsOpen());
}

TEST(MMemoryStreamTest, LineReadingScansTheBlock)
{
  MMemoryStream s;
  std::string const text = std::string("a\r\nb\n\nc\0dropped\nlast", 20);
  s.Write(text.data(), static_cast<long long>(text.size()));
  s.Seek(0, MStream::FromStart);
  std::vector<std::string> lines;
  MString line;
  while (s.ReadLine(line))
    lines.push_back(Utf8(line));
  // A zero byte is stored by the memory version, so it cuts the text of that line and the rest of it goes.
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "c", "last"}));

  char buffer[4];
  s.Seek(0, MStream::FromStart);
  EXPECT_EQ(s.ReadLineToBuffer(buffer, 0), 0);
  EXPECT_EQ(s.GetPosition(), 0);
  s.Seek(0, MStream::FromEnd);
  EXPECT_EQ(s.ReadLineToBuffer(buffer, 4), 2);
  EXPECT_STREQ(buffer, "");

  MMemoryStream longLine;
  std::string const bytes = std::string(255, 'q') + "\n" + std::string(300, 'r');
  longLine.Write(bytes.data(), static_cast<long long>(bytes.size()));
  longLine.Seek(0, MStream::FromStart);
  EXPECT_EQ(Utf8(longLine.ReadLine()), std::string(255, 'q'));
  EXPECT_EQ(Utf8(longLine.ReadLine()), std::string(300, 'r'));
  EXPECT_FALSE(longLine.ReadLine(line));
  longLine.Seek(0, MStream::FromStart);
  EXPECT_EQ(longLine.ReadLineToBuffer(buffer, 4), 1);
  EXPECT_STREQ(buffer, "qqq");
  EXPECT_EQ(longLine.GetPosition(), 3); // right after the last stored byte

  // Carriage returns alone after the last line feed: the block scan reports one more, empty line (it ended data
  // without a line feed), where the byte-by-byte base stored nothing and reports the end.
  MMemoryStream crTail;
  crTail.Write("x\n\r\r", 4);
  crTail.Seek(0, MStream::FromStart);
  EXPECT_EQ(Utf8(crTail.ReadLine()), "x");
  ASSERT_TRUE(crTail.ReadLine(line));
  EXPECT_TRUE(line.IsEmpty());
  EXPECT_FALSE(crTail.ReadLine(line));
}

// Every line read in place, beside a model of the rules (carriage returns dropped, a zero ends the line's text and the
// rest of that line goes, carriage returns alone at the end give one empty line), at lengths around the 255-byte
// pieces the other streams read in, where a zero once lost only the rest of its piece.
TEST(MMemoryStreamTest, ReadLineCutsAtAZeroAtEveryLineLength)
{
  auto model = [](std::string const& bytes) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < bytes.size())
    {
      std::size_t feed = bytes.find('\n', at);
      std::size_t end = feed == std::string::npos ? bytes.size() : feed;
      std::string line;
      for (std::size_t i = at; i < end && bytes[i] != '\0'; ++i)
        if (bytes[i] != '\r')
          line += bytes[i];
      lines.push_back(line);
      at = feed == std::string::npos ? bytes.size() : feed + 1;
    }
    return lines;
  };
  std::string const zero(1, '\0');
  std::vector<std::string> const texts = {
    "",
    "\n",
    "\r\r",
    "a\r\nb",
    "c" + zero + std::string(300, 'x') + "\nlast",
    std::string(254, 'p') + zero + std::string(10, 'y') + "\r\n" + zero + "\n",
    std::string(600, 'q') + "\r" + zero + "tail",
    "one" + zero + "\r\r\ntwo\r",
  };
  for (std::string const& text : texts)
  {
    MMemoryStream s;
    s.Attach(const_cast<char*>(text.data()), static_cast<long long>(text.size()));
    std::vector<std::string> lines;
    MString line;
    while (s.ReadLine(line))
      lines.push_back(Utf8(line));
    EXPECT_EQ(lines, model(text)) << "text of " << text.size() << " bytes";
    EXPECT_EQ(s.GetPosition(), static_cast<long long>(text.size()));
  }
}

TEST(MMemoryStreamTest, SetSizeNeverShrinksTheBlockAndZeroesNewBytes)
{
  MMemoryStream s;
  s.SetSize(5);
  EXPECT_EQ(s.GetCapacity(), 5);
  EXPECT_EQ(Contents(s), std::string(5, '\0'));
  s.Seek(0, MStream::FromEnd);
  s.SetSize(2); // below the position: the position follows
  EXPECT_EQ(s.GetPosition(), 2);
  EXPECT_EQ(s.GetCapacity(), 5);
  s.Write("xyz", 3);
  s.SetSize(9);
  EXPECT_EQ(s.GetCapacity(), 16);
  EXPECT_EQ(Contents(s), std::string("\0\0xyz\0\0\0\0", 9));
  s.SetSize(0);
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetCapacity(), 16);
}

TEST(MMemoryStreamTest, GetMBufferAndDetachHandsTheTrimmedBlockOver)
{
  MMemoryStream s;
  s.Write("abcde", 5); // capacity 5
  s.Write("f", 1);     // capacity 8
  MBuffer buffer = s.GetMBufferAndDetach();
  EXPECT_FALSE(buffer.IsAttached());
  ASSERT_EQ(buffer.GetSize(), 6);
  EXPECT_EQ(std::string(static_cast<char const*>(buffer.GetData()), 6), "abcdef");
  EXPECT_EQ(s.GetCapacity(), 0);
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetPosition(), 0);
  EXPECT_EQ(s.GetData(), nullptr);

  MMemoryStream empty;
  MBuffer none = empty.GetMBufferAndDetach();
  EXPECT_EQ(none.GetSize(), 0);
  EXPECT_EQ(none.GetData(), nullptr);

  // The stream takes the block back as an attached view and as owned memory again.
  MMemoryStream view;
  view.Attach(buffer);
  EXPECT_TRUE(view.IsAttached());
  EXPECT_EQ(view.GetData(), buffer.GetData());
  EXPECT_EQ(Contents(view), "abcdef");
}

TEST(MMemoryStreamTest, AttachedMemoryIsReadAndWrittenInPlaceAndNeverGrows)
{
  static unsigned char blob[8] = {'r', 'e', 's', 'o', 'u', 'r', 'c', 'e'};
  unsigned char const original[8] = {'r', 'e', 's', 'o', 'u', 'r', 'c', 'e'};
  {
    MMemoryStream s;
    s.Write("owned", 5);
    s.Attach(blob, 8); // the owned block is freed (the leak checker would see it otherwise)
    EXPECT_TRUE(s.IsAttached());
    EXPECT_EQ(s.GetSize(), 8);
    EXPECT_EQ(s.GetCapacity(), 8);
    EXPECT_EQ(s.GetPosition(), 0);
    char buffer[8];
    EXPECT_EQ(s.Read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "res");

    // Past the capacity: an error, and nothing is written, not even the part that would fit.
    s.Seek(6, MStream::FromStart);
    ExpectError([&] { s.Write("XYZ", 3); }, "Memory stream is attached and cannot grow.", 256);
    ExpectError([&] { s.SetSize(9); }, "Memory stream is attached and cannot grow.", 256);
    EXPECT_EQ(std::memcmp(blob, original, 8), 0);
    EXPECT_EQ(s.GetPosition(), 6);
    EXPECT_EQ(s.GetSize(), 8);
    EXPECT_EQ(s.GetData(), blob);

    // Inside the capacity the caller's memory is written.
    s.Write("CE", 2);
    EXPECT_EQ(blob[6], 'C');
    s.SetSize(4);
    EXPECT_EQ(s.GetSize(), 4);
    s.SetSize(8);
    EXPECT_EQ(blob[4], 0); // bytes that become valid again are zero
    std::memcpy(blob, original, 8);

    MBuffer handed = s.GetMBufferAndDetach();
    EXPECT_TRUE(handed.IsAttached());
    EXPECT_EQ(handed.GetData(), blob);
    EXPECT_EQ(handed.GetSize(), 8);
    EXPECT_FALSE(s.IsAttached());
  } // neither the stream nor the buffer frees the blob
  EXPECT_EQ(std::memcmp(blob, original, 8), 0);

  MMemoryStream cleared;
  cleared.Attach(blob, 8);
  cleared.Clear();
  EXPECT_FALSE(cleared.IsAttached());
  cleared.Write("new", 3); // owning again: grows from nothing
  EXPECT_EQ(cleared.GetCapacity(), 3);
  EXPECT_EQ(std::memcmp(blob, original, 8), 0);
}

TEST(MMemoryStreamTest, ReserveMakesRoomAndAdvanceMakesItValid)
{
  MMemoryStream s;
  s.Write("abc", 3);
  unsigned char* room = s.Reserve(6); // 9 bytes needed: the block grows to 16 by the growth rule
  EXPECT_EQ(s.GetCapacity(), 16);
  EXPECT_EQ(room, s.GetData() + 3);
  EXPECT_EQ(s.GetSize(), 3);
  EXPECT_EQ(s.GetPosition(), 3);
  std::memcpy(room, "defg", 4);
  EXPECT_EQ(Contents(s), "abc"); // the room is not data until advanced over
  s.Advance(4);
  EXPECT_EQ(Contents(s), "abcdefg");
  EXPECT_EQ(s.GetPosition(), 7);
  EXPECT_EQ(s.Reserve(9), s.GetData() + 7); // fits: no growth
  EXPECT_EQ(s.GetCapacity(), 16);

  // Inside the data the position moves and the size only past the end.
  s.Seek(2, MStream::FromStart);
  std::memcpy(s.Reserve(2), "XY", 2);
  s.Advance(2);
  EXPECT_EQ(Contents(s), "abXYefg");
  EXPECT_EQ(s.GetPosition(), 4);

  ExpectError([&] { s.Reserve(-1); }, "Trying to write a block of negative size.", 0);
  ExpectError([&] { s.Reserve(LLONG_MAX); }, "Memory stream cannot grow to the requested size.", 0);
  char block[4];
  MMemoryStream attached;
  attached.Attach(block, sizeof block);
  EXPECT_EQ(attached.Reserve(4), reinterpret_cast<unsigned char*>(block));
  ExpectError([&] { attached.Reserve(5); }, "Memory stream is attached and cannot grow.", 256);
  EXPECT_TRUE(attached.IsAttached());
  EXPECT_EQ(Contents(s), "abXYefg");
}
