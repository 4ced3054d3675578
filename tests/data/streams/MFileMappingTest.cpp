// The read-only mapped stream: reading and seeking inside the file, and the three open errors (an empty file, a
// folder and a fifo included: none of them may map or block).
#include "data/streams/MFileMapping.h"

#include "data/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <sys/stat.h>

using namespace StreamTest;

namespace
{
  MString PathText(std::string const& utf8)
  {
    return MStringDetail::DecodeUtf8Lenient(utf8.data(), utf8.size());
  }
} // namespace

TEST(MFileMappingTest, ReadsAndSeeksInsideTheFile)
{
  TemporaryFolder folder;
  std::string const bytes = SampleBytes(10000, 3);
  std::string const path = folder / "library.mrf";
  WriteFile(path, bytes);
  MFileMapping mapping;
  EXPECT_FALSE(mapping.IsOpen());
  mapping.Open(PathText(path));
  EXPECT_TRUE(mapping.IsOpen());
  EXPECT_EQ(mapping.GetSize(), 10000);
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(mapping.GetData()), 10000), bytes);
  std::string piece(100, '\0');
  EXPECT_EQ(mapping.Read(piece.data(), 100), 100);
  EXPECT_EQ(piece, bytes.substr(0, 100));
  // 50 before the end is position 9950, so a request for 100 bytes gets the last 50.
  mapping.Seek(-50, MStream::FromEnd);
  EXPECT_EQ(mapping.Read(piece.data(), 100), 50);
  EXPECT_EQ(piece.substr(0, 50), bytes.substr(9950));
  EXPECT_TRUE(mapping.Eof());
  EXPECT_EQ(mapping.Read(piece.data(), 100), 0);

  // Seeks clamp to the file and saturate instead of overflowing.
  struct Case
  {
    long long Offset;
    MStream::SeekOrigin Origin;
    long long Position;
  };
  // The cases run in order on one mapping, and the last depends on the one before it: from
  // position 123, adding LLONG_MAX would overflow, so the result saturates and is clamped to the
  // size 10000. LLONG_MAX from the end overflows in the same way, while LLONG_MIN lands below zero
  // and becomes 0.
  Case const cases[] = {{-5, MStream::FromStart, 0},         {20000, MStream::FromStart, 10000},
                        {LLONG_MAX, MStream::FromEnd, 10000}, {LLONG_MIN, MStream::FromEnd, 0},
                        {123, MStream::FromStart, 123},       {LLONG_MAX, MStream::FromCurrent, 10000}};
  for (Case const& c : cases)
  {
    mapping.Seek(c.Offset, c.Origin);
    EXPECT_EQ(mapping.GetPosition(), c.Position) << c.Offset;
  }
  // An origin outside the enumeration is an error here, whereas MFileStream takes it as an offset
  // from the start.
  ExpectError([&] { mapping.Seek(0, MStream::SeekOrigin(3)); }, "Invalid seek origin.", 2);
  ExpectError([&] { mapping.Read(piece.data(), -1); }, "Trying to read a block of negative size.", 0);
  ExpectError([&] { mapping.Write("x", 1); }, "Service \"write to stream\" is not implemented.", 1);
  ExpectError([&] { mapping.Truncate(); }, "Service \"truncate stream\" is not implemented.", 1);

  // Clear brings back the state before Open: size 0, and reads return 0 instead of throwing.
  mapping.Clear();
  EXPECT_FALSE(mapping.IsOpen());
  EXPECT_EQ(mapping.GetSize(), 0);
  EXPECT_EQ(mapping.Read(piece.data(), 10), 0);
}

TEST(MFileMappingTest, WhatCannotBeMappedFailsWithThePath)
{
  TemporaryFolder folder;
  std::string const empty = folder / "empty.mrf";
  WriteFile(empty, "");
  std::string const fifo = folder / "fifo";
  // Opening a fifo for reading normally waits for a writer, and none ever comes here, so an Open
  // that did not guard against this would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string const missing = folder / "missing.mrf";
  struct Case
  {
    std::string Path;
    std::string Message;
  };
  // The path decides between two messages: a missing file fails at opening, while the other three
  // exist and fail at the mapping step. The code is 0 for all four.
  Case const cases[] = {{empty, "Could not map file " + empty + " to memory."},
                        {folder.Path(), "Could not map file " + folder.Path() + " to memory."},
                        {fifo, "Could not map file " + fifo + " to memory."},
                        {missing, "Could not open file " + missing + " for mapping."}};
  for (Case const& c : cases)
  {
    MFileMapping mapping;
    ExpectError([&] { mapping.Open(PathText(c.Path)); }, c.Message, 0);
    EXPECT_FALSE(mapping.IsOpen());
    EXPECT_EQ(mapping.GetSize(), 0);
  }

  // A failed open drops what was mapped before.
  std::string const full = folder / "full.mrf";
  WriteFile(full, "abc");
  MFileMapping mapping;
  mapping.Open(PathText(full));
  // The mapping still holds "abc" when this Open fails. Afterwards the read must return 0 and not
  // the "a" of the old file, so a caller cannot mistake old contents for the new file's.
  EXPECT_THROW(mapping.Open(PathText(empty)), MException);
  EXPECT_FALSE(mapping.IsOpen());
  char c;
  EXPECT_EQ(mapping.Read(&c, 1), 0);
}
