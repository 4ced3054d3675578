// The buffered writer: when fixed fields and blocks pass to the stream, little-endian fields, what destruction
// passes, and errors during destruction.
#include "data/streams/MStreamWriter.h"

#include "data/streams/MMemoryStream.h"

#include "data/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace StreamTest;

TEST(MStreamWriterTest, FixedFieldsAreLittleEndianAndPassWhenTheBufferIsNearlyFull)
{
  ByteSink sink;
  {
    MStreamWriter writer(sink, 16);
    writer.AppendField('s');                          // 1 pending
    writer.AppendField(std::int32_t(0x01020304));     // 5
    writer.AppendField(std::uint16_t(0xBEEF));        // 7
    writer.AppendField(3.5);                          // 7 < 16 - 8: 15
    EXPECT_TRUE(sink.Calls.empty());
    writer.AppendField(char(1)); // 15 >= 16 - 1: the 15 pending bytes go first
    EXPECT_EQ(sink.Calls, std::vector<long long>{15});
    EXPECT_EQ(writer.GetPending(), 1);
    writer.AppendField(std::int64_t(-2)); // 1 < 16 - 8: stays
    EXPECT_EQ(writer.GetPending(), 9);
  } // destruction passes the rest with one Write
  EXPECT_EQ(sink.Calls, (std::vector<long long>{15, 9}));
  double const value = 3.5;
  std::string expected = std::string("s\x04\x03\x02\x01\xEF\xBE", 7) + std::string(reinterpret_cast<char const*>(&value), 8) +
                         "\x01" + std::string(8, '\xFF');
  expected[16] = '\xFE';
  EXPECT_EQ(sink.Bytes, expected);
}

TEST(MStreamWriterTest, BlocksThatDoNotFitGoStraightToTheStream)
{
  ByteSink sink;
  MStreamWriter writer(sink, 16);
  writer.AppendBlock("abcde", 5);
  writer.AppendBlock("fghijklmno", 10); // 15 < 16: copied
  EXPECT_TRUE(sink.Calls.empty());
  writer.AppendBlock("p", 1); // 16 is not below 16: pending first, then the block
  EXPECT_EQ(sink.Calls, (std::vector<long long>{15, 1}));
  std::string const large(100, 'L');
  writer.AppendBlock(large.data(), 100);
  EXPECT_EQ(sink.Calls, (std::vector<long long>{15, 1, 100}));
  writer.AppendBlock("", 0);
  writer.Flush();
  writer.Flush();
  EXPECT_EQ(sink.Calls.size(), 3u);
  EXPECT_EQ(sink.Bytes, "abcdefghijklmnop" + large);
}

TEST(MStreamWriterTest, BorrowedBufferAndTinyCapacities)
{
  ByteSink sink;
  unsigned char buffer[4];
  {
    MStreamWriter writer(sink, buffer, sizeof buffer);
    writer.AppendField(std::int16_t(0x0102));
    writer.AppendField(std::int32_t(0x03040506)); // larger than the buffer: goes out directly
    writer.AppendBlock("xy", 2);
  } // the borrowed buffer is not freed (the sanitizer would report it)
  EXPECT_EQ(sink.Bytes, std::string("\x02\x01\x06\x05\x04\x03xy", 8));

  ByteSink small;
  {
    MStreamWriter writer(small, 1); // raised to 8 bytes
    writer.AppendField(std::uint64_t(0x0807060504030201ull));
    writer.AppendField('!');
  }
  EXPECT_EQ(small.Bytes, "\x01\x02\x03\x04\x05\x06\x07\x08!");
}

TEST(MStreamWriterTest, DestructionReportsAWriteErrorUnlessAnExceptionUnwinds)
{
  ByteSink sink;
  sink.FailAfter = 0;
  ExpectError(
      [&] {
        MStreamWriter writer(sink);
        writer.AppendBlock("abc", 3);
      },
      "sink full", 256);

  // While another exception unwinds, the failing Write is dropped instead of ending the process.
  try
  {
    MStreamWriter writer(sink);
    writer.AppendBlock("abc", 3);
    throw std::runtime_error("first");
  }
  catch (std::runtime_error const& e)
  {
    EXPECT_STREQ(e.what(), "first");
  }
  EXPECT_TRUE(sink.Bytes.empty());
}

TEST(MStreamWriterTest, InPlaceOverAMemoryStreamGivesTheBuffersBytesAndShowsThemOnlyWhenPassed)
{
  // One sequence of every kind of append, through a writer of its own buffer over a sink and in place over a
  // memory stream that already holds bytes: the same bytes, and pending bytes stay out of the stream's size.
  auto write = [](MStreamWriter& writer)
  {
    for (int i = 0; i < 3000; ++i)
    {
      writer.AppendField(static_cast<char>('a' + i % 26));
      writer.AppendField(std::int32_t(i * 7919));
      std::string block(std::size_t(i % 50), static_cast<char>('A' + i % 26));
      writer.AppendBlock(block.data(), static_cast<long long>(block.size()));
      if (unsigned char* room = writer.Room(5))
      {
        std::memcpy(room, "room!", 5);
        writer.Commit(i % 6);
      }
      if (i % 500 == 0)
      {
        std::string large(std::size_t(3000 + i), 'L'); // larger than any buffer: straight to the stream
        writer.AppendBlock(large.data(), static_cast<long long>(large.size()));
      }
    }
  };
  ByteSink sink;
  {
    MStreamWriter writer(sink, 64);
    write(writer);
  }
  MMemoryStream memory;
  memory.Write("held", 4);
  {
    MStreamWriter writer(memory, MStreamWriter::InPlace, 64);
    writer.AppendBlock("xyz", 3);
    EXPECT_EQ(writer.GetPending(), 3);
    EXPECT_EQ(memory.GetSize(), 4);
    write(writer);
    writer.Flush();
    EXPECT_EQ(writer.GetPending(), 0);
    EXPECT_EQ(memory.GetSize(), 7 + static_cast<long long>(sink.Bytes.size()));
    writer.AppendField('!');
  } // destruction passes the last byte
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(memory.GetData()), std::size_t(memory.GetSize())),
            "heldxyz" + sink.Bytes + "!");
  EXPECT_EQ(memory.GetPosition(), memory.GetSize());
  // Room for more than the chunk grows the block instead of refusing.
  MMemoryStream grown;
  {
    MStreamWriter writer(grown, MStreamWriter::InPlace, 16);
    unsigned char* room = writer.Room(1000);
    ASSERT_NE(room, nullptr);
    std::memset(room, 'r', 1000);
    writer.Commit(1000);
  }
  EXPECT_EQ(grown.GetSize(), 1000);
  EXPECT_EQ(grown.GetData()[999], 'r');
}
