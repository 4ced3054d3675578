// The stream base: the defaults of a kind that implements nothing, line reading and writing, filler, forward
// seeking, hexadecimal text, block copies and the error helpers.
#include "data/streams/MStream.h"
#include "data/streams/MMemoryStream.h"
#include "kernel/system/MException.h"

#include "data/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

using namespace StreamTest;

namespace
{
  class BareStream : public MStream
  {
  };
} // namespace

TEST(MStreamTest, DefaultsThrowNotImplementedWithCode1)
{
  BareStream s;
  char byte = 0;
  struct Case
  {
    char const* service;
    std::function<void()> call;
  };
  Case const cases[] = {
      {"return substream", [&] { s.GetStream(); }},
      {"write to stream", [&] { s.Write(&byte, 1); }},
      {"read from stream", [&] { s.Read(&byte, 1); }},
      {"get stream position", [&] { s.GetPosition(); }},
      {"flush stream", [&] { s.Flush(); }},
      {"end of stream test", [&] { s.Eof(); }},
      {"truncate stream", [&] { s.Truncate(); }},
      {"stream size detection", [&] { s.GetSize(); }},
      // Helpers reach the defaults too.
      {"write to stream", [&] { s.WriteLine("x"); }},
      {"read from stream", [&] { s.ReadLine(); }},
      {"get stream position", [&] { s.Seek(1, MStream::FromStart); }},
  };
  for (Case const& c : cases)
    ExpectError(c.call, std::string("Service \"") + c.service + "\" is not implemented.", 1);
  EXPECT_TRUE(s.IsOpen());
}

TEST(MStreamTest, ErrorHelpers)
{
  ExpectError([] { MStream::ThrowOperatorError(); }, "Could not read the required data from stream.", 256);
  ExpectError([] { MStreamReader::ThrowNoMoreData(); }, "No more data in source stream.", 256);
}

TEST(MStreamTest, StreamReaderRefillsWithOneReadAndEndsWithNoMoreData)
{
  ByteSource source("abcdefg");
  unsigned char buffer[4];
  MStreamReader reader{&source, buffer, sizeof buffer, 0, 0};
  reader.Refill();
  EXPECT_EQ(reader.Count, 4);
  EXPECT_EQ(reader.Position, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "abcd");
  reader.Position = 4;
  reader.Refill();
  EXPECT_EQ(reader.Count, 3);
  ExpectError([&] { reader.Refill(); }, "No more data in source stream.", 256);
  EXPECT_EQ(source.Reads, 3);
}

TEST(MStreamTest, WriteSpaceWritesZerosInPiecesOfAtMost1024)
{
  struct Case
  {
    long long count;
    std::vector<long long> calls;
  };
  Case const cases[] = {{0, {}}, {-5, {}}, {1, {1}}, {1024, {1024}}, {1025, {1024, 1}}, {3000, {1024, 1024, 952}}};
  for (Case const& c : cases)
  {
    ByteSink sink;
    sink.WriteSpace(c.count);
    EXPECT_EQ(sink.Calls, c.calls) << c.count;
    EXPECT_EQ(sink.Bytes, std::string(std::size_t(c.count > 0 ? c.count : 0), '\0'));
  }
}

TEST(MStreamTest, WriteTextAndWriteLine)
{
  ByteSink sink;
  sink.WriteText("plain");
  sink.WriteLine("a");
  MString wide("x");
  wide << MChar(0xE9) << MChar(0x20AC) << MChar(0xD83C) << MChar(0xDFB5) << MChar(0xDC00); // é € 🎵, a lone half
  sink.WriteLine(wide);
  sink.WriteLine(MString());
  EXPECT_EQ(sink.Bytes, "plaina\r\nx\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5\r\n\r\n");
}

TEST(MStreamTest, LineReadingOverTheBaseReadsByteByByte)
{
  struct Case
  {
    char const* name;
    std::string bytes;
    std::vector<std::string> lines; // then ReadLine returns false
  };
  std::string const line255(255, 'q');
  std::string const line600(600, 'w');
  Case const cases[] = {
      {"crlf", std::string("a\r\nb"), {"a", "b"}},
      {"two line feeds give an empty line", "a\n\nb\n", {"a", "", "b"}},
      {"last line without a line feed", "x\ny", {"x", "y"}},
      {"empty stream", "", {}},
      {"a lone line feed", "\n", {""}},
      {"carriage returns anywhere vanish", "a\rb\r\n\r", {"ab"}},
      {"a zero byte ends a line", std::string("ab\0cd\n", 6), {"ab", "cd"}},
      {"255 bytes come back whole", line255 + "\nz", {line255, "z"}},
      {"255 bytes at the end", line255, {line255}},
      {"longer lines arrive in pieces", line600 + "\n", {line600}},
      {"bytes are widened, not decoded", "\xC3\xA9\n", {"\xC3\x83\xC2\xA9"}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    ByteSource source(c.bytes);
    MString line;
    for (std::string const& expected : c.lines)
    {
      ASSERT_TRUE(source.ReadLine(line));
      EXPECT_EQ(Utf8(line), expected);
    }
    EXPECT_FALSE(source.ReadLine(line));
    EXPECT_TRUE(line.IsEmpty());
  }
}

TEST(MStreamTest, ReadLineToBufferResults)
{
  char buffer[8];
  {
    ByteSource source("abcdefghij\nk");
    EXPECT_EQ(source.ReadLineToBuffer(buffer, 4), 1); // three bytes, then the buffer is full
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(source.Consumed(), 3); // the next byte was not looked at
    EXPECT_EQ(source.ReadLineToBuffer(buffer, 8), 1);
    EXPECT_STREQ(buffer, "defghij");
    EXPECT_EQ(source.ReadLineToBuffer(buffer, 8), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(source.ReadLineToBuffer(buffer, 8), 0);
    EXPECT_STREQ(buffer, "k");
    EXPECT_EQ(source.ReadLineToBuffer(buffer, 8), 2);
    EXPECT_STREQ(buffer, "");
  }
  {
    ByteSource source("abc");
    buffer[0] = 'x';
    EXPECT_EQ(source.ReadLineToBuffer(buffer, 1), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(source.ReadLineToBuffer(buffer, 0), 1); // nothing stored, nothing read
    EXPECT_EQ(source.Consumed(), 0);
  }
}

TEST(MStreamTest, ReadLineThrowsAtTheEnd)
{
  ByteSource source("only\n");
  EXPECT_EQ(Utf8(source.ReadLine()), "only");
  ExpectError([&] { source.ReadLine(); }, "Could not load a line from stream.", 256);
}

TEST(MStreamTest, BaseSeekSkipsForwardOnly)
{
  std::string const bytes = SampleBytes(5000);
  {
    PositionedSource s(bytes);
    s.Seek(10, MStream::FromCurrent);
    EXPECT_EQ(s.Consumed(), 10);
    s.Seek(3000, MStream::FromStart); // 2990 more, in pieces of at most 1024
    EXPECT_EQ(s.Consumed(), 3000);
    char c;
    s.Read(&c, 1);
    EXPECT_EQ(c, bytes[3000]);
    s.Seek(-100, MStream::FromEnd);
    EXPECT_EQ(s.Consumed(), 4900);
    s.Seek(0, MStream::FromCurrent);
    EXPECT_EQ(s.Consumed(), 4900);
    s.Seek(1000, MStream::FromCurrent); // past the end: stops when the data ends
    EXPECT_EQ(s.Consumed(), 5000);
    ExpectError([&] { s.Seek(10, MStream::FromStart); }, "Service \"backward seek in a stream\" is not implemented.",
                1);
    ExpectError([&] { s.Seek(-1, MStream::FromCurrent); }, "Service \"backward seek in a stream\" is not implemented.",
                1);
    ExpectError([&] { s.Seek(0, static_cast<MStream::SeekOrigin>(3)); }, "Invalid seek origin.", 2);
  }
  {
    ByteSource s(bytes); // no size: a seek from the end needs one
    ExpectError([&] { s.Seek(0, MStream::FromEnd); }, "Service \"stream size detection\" is not implemented.", 1);
    s.Seek(2048, MStream::FromCurrent);
    EXPECT_EQ(s.Reads, 2);
  }
}

TEST(MStreamTest, HexaString)
{
  EXPECT_EQ(Utf8(ByteSource(std::string("\x00\xAB", 2)).GetHexaString(0)), "00AB");
  std::string bytes;
  std::string expected;
  for (int i = 0; i < 300; ++i)
  {
    bytes.push_back(char(i * 7));
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", (i * 7) & 255);
    expected += pair;
  }
  // A source that hands out short pieces: every piece is appended, reading goes on until nothing comes.
  EXPECT_EQ(Utf8(ByteSource(bytes, 50).GetHexaString(0)), expected);
  EXPECT_EQ(Utf8(ByteSource("").GetHexaString(0)), "");
  PositionedSource positioned(bytes);
  EXPECT_EQ(Utf8(positioned.GetHexaString(0)), expected);
  ExpectError([&] { positioned.GetHexaString(1); }, "Service \"backward seek in a stream\" is not implemented.", 1);
}

TEST(MStreamTest, CopyToMovesPiecesOf65536)
{
  struct Case
  {
    std::size_t sourceSize;
    long long count;
    long long piece; // largest Read the source gives
    long long copied;
    std::vector<long long> writes;
  };
  Case const cases[] = {
      {70000, 100000, 1LL << 40, 70000, {65536, 4464}}, // a full piece, then a short one
      {200000, 100000, 1LL << 40, 100000, {65536, 34464}},
      {65536, 65536, 1LL << 40, 65536, {65536}},
      {70000, 0, 1LL << 40, 0, {}},
      {70000, -3, 1LL << 40, 0, {}},
      {0, 10, 1LL << 40, 0, {}},
      {70000, 100000, 1000, 1000, {1000}}, // a short read ends the copy
  };
  for (Case const& c : cases)
  {
    std::string bytes = SampleBytes(c.sourceSize);
    ByteSource source(bytes, c.piece);
    ByteSink sink;
    EXPECT_EQ(source.CopyTo(sink, c.count), c.copied);
    EXPECT_EQ(sink.Calls, c.writes);
    EXPECT_EQ(sink.Bytes, bytes.substr(0, std::size_t(c.copied)));

    // The same into memory streams: after bytes of its own (read straight into its block), and over them from the
    // middle, from the start and into attached memory (the general path). Each copy stops where the other does.
    std::string const head = "kept";
    struct Target
    {
      char const* name;
      long long from; // where the copy starts
      bool attached;
    };
    for (Target const& t : {Target{"at its end", 4, false}, Target{"in the middle", 2, false},
                            Target{"attached", 4, true}})
    {
      ByteSource again(bytes, c.piece);
      std::vector<unsigned char> room(std::size_t(4 + c.copied)); // exactly what the copy needs
      MMemoryStream memory;
      if (t.attached)
      {
        memory.Attach(room.data(), static_cast<long long>(room.size()));
        memory.SetSize(4);
      }
      memory.Write(head.data(), 4);
      memory.Seek(t.from, MStream::FromStart);
      EXPECT_EQ(again.CopyTo(memory, c.count), c.copied) << t.name;
      EXPECT_EQ(again.Consumed(), c.copied) << t.name;
      std::string expected = head.substr(0, std::size_t(t.from)) + bytes.substr(0, std::size_t(c.copied));
      if (expected.size() < head.size())
        expected += head.substr(expected.size());
      EXPECT_EQ(memory.GetPosition(), t.from + c.copied) << t.name;
      ASSERT_EQ(memory.GetSize(), static_cast<long long>(expected.size())) << t.name;
      EXPECT_EQ(std::string(reinterpret_cast<char const*>(memory.GetData()), expected.size()), expected) << t.name;
    }
  }
}

TEST(MStreamTest, CopyToAMemoryStreamAtItsEndFillsTheRoomItsBlockHas)
{
  // A 64 KiB read that grows the block, then one that fills the room it has (up to 4 MiB): 12 MiB + 5 bytes in 15
  // reads instead of 193, and the block no larger than 64 KiB pieces would have made it. A source that gives less
  // than a read asks still ends the copy there.
  struct Case
  {
    std::size_t sourceSize;
    long long count;
    long long piece; // largest Read the source gives
    long long copied;
    int reads;
    long long capacity;
  };
  Case const cases[] = {
      {(12u << 20) + 5, LLONG_MAX, 1LL << 40, (12LL << 20) + 5, 15, 16LL << 20},
      {(12u << 20) + 5, 3 << 20, 1LL << 40, 3LL << 20, 11, 4LL << 20},
      {1u << 20, LLONG_MAX, 1LL << 40, 1LL << 20, 8, 2LL << 20}, // the last read finds the end
      {1u << 20, LLONG_MAX, 100000, 65536 + 65536 + 100000, 3, 256LL << 10},
  };
  for (Case const& c : cases)
  {
    std::string const bytes = SampleBytes(c.sourceSize, 5);
    ByteSource source(bytes, c.piece);
    MMemoryStream memory;
    memory.Write("kept", 4);
    EXPECT_EQ(source.CopyTo(memory, c.count), c.copied);
    EXPECT_EQ(source.Reads, c.reads) << c.sourceSize << " " << c.count;
    EXPECT_EQ(memory.GetCapacity(), c.capacity);
    ASSERT_EQ(memory.GetSize(), 4 + c.copied);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(memory.GetData()), std::size_t(memory.GetSize())),
              "kept" + bytes.substr(0, std::size_t(c.copied)));
  }
}

TEST(MStreamTest, CopyToAMemoryStreamKeepsItsBytesWhenTheSourceFails)
{
  // A source that fills part of the room it is given and then throws: the memory stream keeps its size and bytes.
  struct Failing : MStream
  {
    long long Read(void* data, long long count) override
    {
      if (Calls++ == 1)
      {
        std::memset(data, 'x', std::size_t(count / 2));
        throw MException(MString(), "source broke", 0);
      }
      std::memset(data, 'a', std::size_t(count));
      return count;
    }
    int Calls = 0;
  };
  Failing source;
  MMemoryStream memory;
  memory.Write("head", 4);
  EXPECT_THROW(source.CopyTo(memory, 1 << 20), MException);
  EXPECT_EQ(memory.GetSize(), 4 + 65536);
  EXPECT_EQ(memory.GetPosition(), 4 + 65536);
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(memory.GetData()), 4), "head");
  EXPECT_EQ(memory.GetData()[4 + 65535], 'a');
}

TEST(MStreamTest, ReadAllLinesPutsALineFeedBeforeEachLine)
{
  struct Case
  {
    char const* Bytes;
    int Count;
    char const* Text;
  };
  Case const cases[] = {{"x\ny", 2, "\nx\ny"},       {"x\r\ny\r\n", 2, "\nx\ny"}, {"x\ny\nz", 2, "\nx\ny"},
                        {"x\ny", 5, "\nx\ny"},        {"x\ny", 0, ""},             {"x\ny", -3, ""},
                        {"", 2, ""},                  {"\n\n", 3, "\n\n"}};
  for (Case const& c : cases)
  {
    ByteSource source(c.Bytes);
    EXPECT_EQ(Utf8(source.ReadAllLines(c.Count)), c.Text) << c.Bytes << " " << c.Count;
  }
}

TEST(MStreamTest, GetStringTurnsZeroBytesIntoLineFeedsAndDropsControlCharacters)
{
  std::string bytes("a\0b\r\nc\td\x01\x08\x0B\x1F\x7F", 13);
  bytes += std::string(600, 'z'); // several pieces of 256
  {
    ByteSource source(bytes);
    EXPECT_EQ(Utf8(source.GetString(0)), "a\nb\nc\td\x7F" + std::string(600, 'z'));
  }
  {
    PositionedSource source("skip\nkeep"); // seeks the base way: forward only, from 0
    EXPECT_EQ(Utf8(source.GetString(1)), "skip\nkeep");
    ExpectError([&] { source.GetString(1); }, "Service \"backward seek in a stream\" is not implemented.", 1);
  }
  {
    ByteSource source("\xE9");
    EXPECT_EQ(Utf8(source.GetString(0)), "\xC3\xA9"); // a byte is a character, not UTF-8
  }
}

TEST(MStreamTest, BaseSeekDistancesSaturate)
{
  std::string const bytes = SampleBytes(3000);
  PositionedSource s(bytes);
  s.Seek(LLONG_MAX, MStream::FromEnd); // would overflow: reads to the end and stops
  EXPECT_EQ(s.Consumed(), 3000);
  ExpectError([&] { s.Seek(LLONG_MIN, MStream::FromEnd); }, "Service \"backward seek in a stream\" is not implemented.",
              1);
  ExpectError([&] { s.Seek(LLONG_MIN, MStream::FromStart); },
              "Service \"backward seek in a stream\" is not implemented.", 1);
  s.Seek(LLONG_MAX, MStream::FromStart);
  EXPECT_EQ(s.Consumed(), 3000);
}
