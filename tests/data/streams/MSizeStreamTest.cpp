// Size windows: reads and writes never pass the window's end, seekable windows move the inner stream, others only
// accept the position they are at; an owned inner stream goes with the window.
#include "data/streams/MMemoryStream.h"
#include "data/streams/MSizeStream.h"

#include "data/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

#include <string>

using namespace StreamTest;

namespace
{
  class CountedStream : public MMemoryStream
  {
  public:
    explicit CountedStream(int& alive) : m_alive(alive) { ++m_alive; }
    ~CountedStream() override { --m_alive; }

  private:
    int& m_alive;
  };
} // namespace

TEST(MSizeStreamTest, ReadsAndWritesStopAtTheWindowsEnd)
{
  MMemoryStream inner;
  std::string const bytes = "0123456789abcdefghij";
  inner.Write(bytes.data(), 20);
  inner.Seek(0, MStream::FromStart);

  MSizeStream window;
  window.Open(&inner, 10, 0, 0);
  char buffer[32] = {};
  EXPECT_EQ(window.Read(buffer, 20), 10);
  EXPECT_EQ(std::string(buffer, 10), "0123456789");
  EXPECT_TRUE(window.Eof());
  EXPECT_EQ(window.Read(buffer, 20), 0);
  EXPECT_EQ(inner.GetPosition(), 10);

  MMemoryStream target;
  MSizeStream writer;
  writer.Open(&target, 10, 0, 0);
  ExpectError([&] { writer.Write("ABCDEFGHIJKL", 12); }, "The stream cannot be written, because its size is out of range.",
              256);
  EXPECT_EQ(target.GetSize(), 10); // the part that fitted stays
  EXPECT_EQ(writer.GetPosition(), 10);
  EXPECT_EQ(writer.GetSize(), 10);
  ExpectError([&] { writer.Write("x", 1); }, "The stream cannot be written, because its size is out of range.", 256);
  writer.Write("", 0);
}

TEST(MSizeStreamTest, SeekableWindowStartsAtTheInnerPosition)
{
  MMemoryStream inner;
  inner.Write("0123456789abcdefghij", 20);
  inner.Seek(5, MStream::FromStart);
  MSizeStream window;
  window.Open(&inner, 10, 1, 0);
  struct Case
  {
    long long offset;
    MStream::SeekOrigin origin;
    long long position;
  };
  Case const cases[] = {{3, MStream::FromStart, 3},  {-1, MStream::FromCurrent, 2}, {-4, MStream::FromEnd, 6},
                        {-50, MStream::FromStart, 0}, {50, MStream::FromCurrent, 10}, {2, MStream::FromEnd, 10}};
  for (Case const& c : cases)
  {
    window.Seek(c.offset, c.origin);
    EXPECT_EQ(window.GetPosition(), c.position);
    EXPECT_EQ(inner.GetPosition(), 5 + c.position);
  }
  window.Seek(2, MStream::FromStart);
  char buffer[4] = {};
  EXPECT_EQ(window.Read(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "789");
  ExpectError([&] { window.Seek(0, static_cast<MStream::SeekOrigin>(5)); }, "Invalid seek origin.", 2);
  EXPECT_EQ(window.GetStream(), &inner);

  // A window as large as positions go (a size read from a damaged file): its seeks saturate, never overflow.
  MSizeStream huge;
  huge.Open(&inner, LLONG_MAX, 1, 0);
  huge.Seek(LLONG_MAX, MStream::FromStart);
  EXPECT_EQ(huge.GetPosition(), LLONG_MAX);
  EXPECT_EQ(inner.GetPosition(), 20); // the memory stream clamps to its end
  huge.Seek(LLONG_MIN, MStream::FromCurrent);
  EXPECT_EQ(huge.GetPosition(), 0);
}

TEST(MSizeStreamTest, UnseekableWindowAcceptsOnlyItsOwnPosition)
{
  MMemoryStream inner;
  inner.Write("0123456789", 10);
  inner.Seek(4, MStream::FromStart);
  MSizeStream window;
  window.Open(&inner, 5, 0, 0);
  char c;
  window.Read(&c, 1);
  window.Read(&c, 1);
  EXPECT_EQ(c, '5');
  window.Seek(2, MStream::FromCurrent); // equal to the position: nothing happens, whatever the origin
  window.Seek(2, MStream::FromStart);
  window.Seek(2, static_cast<MStream::SeekOrigin>(9));
  EXPECT_EQ(inner.GetPosition(), 6);
  ExpectError([&] { window.Seek(0, MStream::FromCurrent); }, "Seeking operation is forbidden for the size-stream.", 256);
  ExpectError([&] { window.Seek(3, MStream::FromCurrent); }, "Seeking operation is forbidden for the size-stream.", 256);
}

TEST(MSizeStreamTest, OwnedInnerStreamGoesWithTheWindow)
{
  int alive = 0;
  {
    MSizeStream window;
    window.Open(new CountedStream(alive), 4, 0, 1);
    EXPECT_TRUE(window.IsOpen());
    window.Open(new CountedStream(alive), 4, 0, 1); // a new Open closes the previous window
    EXPECT_EQ(alive, 1);
    window.Close();
    EXPECT_EQ(alive, 0);
    EXPECT_FALSE(window.IsOpen());
    // A closed window is an empty one.
    char c;
    EXPECT_EQ(window.Read(&c, 1), 0);
    EXPECT_EQ(window.GetSize(), 0);
    window.Open(new CountedStream(alive), 4, 1, 1);
  }
  EXPECT_EQ(alive, 0);

  CountedStream kept(alive);
  {
    MSizeStream window;
    window.Open(&kept, 4, 0, 0);
    window.Flush();
  }
  EXPECT_EQ(alive, 1);
}
