// Byte buffers: owned and attached bytes, the range checks and the buffer objects' pool.
#include "data/buffers/MBuffer.h"

#include "kernel/system/MException.h"
#include "data/buffers/MDataGlobals.h"
#include "kernel/strings/MStringUtf8.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <new>
#include <string>

namespace
{
  // Runs body, which must throw MException with message and code 0.
  template<class Body>
  void ExpectDataError(Body&& body, char const* message)
  {
    try
    {
      body();
      ADD_FAILURE() << "no exception, expected \"" << message << "\"";
    }
    catch (MException const& e)
    {
      EXPECT_EQ(MStringDetail::EncodeUtf8(e.GetMessage()), message);
      EXPECT_EQ(e.GetCode(), 0);
      EXPECT_TRUE(e.GetContext().IsEmpty());
    }
  }

  MBuffer Owned(std::string const& bytes)
  {
    MBuffer buffer;
    buffer.Allocate(static_cast<long long>(bytes.size()));
    std::memcpy(buffer.GetData(), bytes.data(), bytes.size());
    return buffer;
  }
} // namespace

TEST(MBufferTest, EnsureAvailableAcceptsExactlyTheBytesPresent)
{
  MBuffer buffer = Owned("0123456789");
  long long const size = buffer.GetSize();
  struct Case
  {
    long long offset, count;
    bool ok;
  };
  Case const cases[] = {
      {0, size, true},  {0, 0, true},          {size, 0, true},           {3, size - 3, true},
      {0, size + 1, false}, {-1, 0, false},    {size + 1, 0, false},      {4, size - 3, false},
      {0, -1, false},   {5, -6, false},        // a negative count, even one that "fits" when added
      {LLONG_MAX, 1, false}, {1, LLONG_MAX, false}, {LLONG_MAX, LLONG_MAX, false}, // the sum would overflow
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " count " << c.count);
    if (c.ok)
      EXPECT_NO_THROW(buffer.EnsureAvailable(c.offset, c.count));
    else
      ExpectDataError([&] { buffer.EnsureAvailable(c.offset, c.count); }, "Data range not available.");
  }
  MBuffer empty;
  EXPECT_NO_THROW(empty.EnsureAvailable(0, 0));
  ExpectDataError([&] { empty.EnsureAvailable(0, 1); }, "Data range not available.");
}

TEST(MBufferTest, GetStringLength)
{
  MBuffer ab0 = Owned(std::string("ab\0", 3));
  EXPECT_EQ(ab0.GetStringLength(0), 2);
  EXPECT_EQ(ab0.GetStringLength(1), 1);
  EXPECT_EQ(ab0.GetStringLength(2), 0);
  ExpectDataError([&] { ab0.GetStringLength(3); }, "Invalid buffer GetStringLength call.");
  ExpectDataError([&] { ab0.GetStringLength(-1); }, "Invalid buffer GetStringLength call.");

  MBuffer ab = Owned("ab");
  ExpectDataError([&] { ab.GetStringLength(0); }, "Not a terminated string for GetStringLength.");
  ExpectDataError([&] { ab.GetStringLength(1); }, "Not a terminated string for GetStringLength.");

  MBuffer twoStrings = Owned(std::string("x\0yz\0", 5));
  EXPECT_EQ(twoStrings.GetStringLength(0), 1);
  EXPECT_EQ(twoStrings.GetStringLength(2), 2);

  MBuffer empty;
  ExpectDataError([&] { empty.GetStringLength(0); }, "Invalid buffer GetStringLength call.");
}

// The copy of an attached buffer owns its own bytes; neither destruction touches the other's memory. Run under
// AddressSanitizer, freeing the caller's stack bytes or double-freeing would abort the test.
TEST(MBufferTest, CopyOfAttachedBufferOwnsItsBytes)
{
  char caller[6] = "hello";
  {
    MBuffer* copy = nullptr;
    {
      MBuffer attached;
      attached.Attach(caller, 5);
      EXPECT_TRUE(attached.IsAttached());
      EXPECT_EQ(attached.GetData(), caller);
      copy = new MBuffer(attached);
    } // the attached source goes first: the caller's memory stays
    EXPECT_FALSE(copy->IsAttached());
    EXPECT_NE(copy->GetData(), static_cast<void*>(caller));
    ASSERT_EQ(copy->GetSize(), 5);
    EXPECT_EQ(std::memcmp(copy->GetData(), "hello", 5), 0);
    copy->GetBytes()[0] = 'j';
    EXPECT_STREQ(caller, "hello");
    delete copy; // frees the copy's bytes
  }
  EXPECT_STREQ(caller, "hello");

  // Copy and move assignment over every starting state.
  MBuffer owned = Owned("abc");
  MBuffer target;
  target.Attach(caller, 5);
  target = owned;
  EXPECT_FALSE(target.IsAttached());
  EXPECT_NE(target.GetData(), owned.GetData());
  EXPECT_EQ(std::string(static_cast<char const*>(target.GetData()), 3), "abc");
  MBuffer attached;
  attached.Attach(caller, 5);
  target = std::move(attached);
  EXPECT_TRUE(target.IsAttached());
  EXPECT_EQ(target.GetData(), caller);
  EXPECT_EQ(attached.GetData(), nullptr);
  EXPECT_FALSE(attached.IsAttached());
  MBuffer& alias = target;
  target = alias; // self-assignment keeps the bytes
  EXPECT_EQ(target.GetData(), caller);

  MBuffer emptyCopy{MBuffer()};
  EXPECT_EQ(emptyCopy.GetSize(), 0);
  EXPECT_FALSE(emptyCopy.IsAttached());
}

TEST(MBufferTest, ClearAndAttachOnAttachedMemory)
{
  char caller[4] = "xyz";
  MBuffer buffer = Owned("owned bytes");
  buffer.Attach(caller, 3); // frees the owned bytes first (a leak would fail under LeakSanitizer)
  EXPECT_TRUE(buffer.IsAttached());
  EXPECT_EQ(buffer.GetSize(), 3);
  buffer.Clear();
  EXPECT_STREQ(caller, "xyz");
  EXPECT_FALSE(buffer.IsAttached());
  EXPECT_EQ(buffer.GetData(), nullptr);
  EXPECT_EQ(buffer.GetSize(), 0);
}

// Allocate on an attached buffer never reallocates foreign memory, here a constant block like the built-in
// resources: it copies the kept bytes into fresh owned memory.
TEST(MBufferTest, AllocateOnAttachedBufferCopiesIntoOwnedMemory)
{
  static char const blob[] = "static blob";
  MBuffer grown;
  grown.Attach(const_cast<char*>(blob), 11);
  grown.Allocate(20);
  EXPECT_FALSE(grown.IsAttached());
  EXPECT_NE(grown.GetData(), static_cast<void const*>(blob));
  EXPECT_EQ(grown.GetSize(), 20);
  EXPECT_EQ(std::memcmp(grown.GetData(), "static blob", 11), 0);

  MBuffer shrunk;
  shrunk.Attach(const_cast<char*>(blob), 11);
  shrunk.Allocate(6);
  EXPECT_FALSE(shrunk.IsAttached());
  EXPECT_EQ(std::string(static_cast<char const*>(shrunk.GetData()), 6), "static");
  EXPECT_STREQ(blob, "static blob");
}

TEST(MBufferTest, AllocateResizesOwnedBytes)
{
  MBuffer buffer = Owned("abcdef");
  buffer.Allocate(100000);
  EXPECT_EQ(buffer.GetSize(), 100000);
  EXPECT_EQ(std::memcmp(buffer.GetData(), "abcdef", 6), 0);
  buffer.Allocate(2);
  EXPECT_EQ(std::string(static_cast<char const*>(buffer.GetData()), 2), "ab");
  buffer.Allocate(0);
  EXPECT_EQ(buffer.GetData(), nullptr);
  EXPECT_EQ(buffer.GetSize(), 0);

  // A refused size leaves the buffer as it was.
  MBuffer kept = Owned("keep");
  void* before = kept.GetData();
  EXPECT_THROW(kept.Allocate(-1), std::bad_alloc);
  EXPECT_THROW(kept.Allocate(LLONG_MAX), std::bad_alloc);
  EXPECT_EQ(kept.GetData(), before);
  EXPECT_EQ(kept.GetSize(), 4);
}

TEST(MBufferTest, AdoptAndReleaseHandHeapBlocksOver)
{
  void* block = std::malloc(8);
  std::memcpy(block, "12345678", 8);
  MBuffer buffer;
  buffer.Adopt(block, 8);
  EXPECT_FALSE(buffer.IsAttached());
  EXPECT_EQ(buffer.GetData(), block);
  void* back = buffer.Release();
  EXPECT_EQ(back, block);
  EXPECT_EQ(buffer.GetData(), nullptr);
  EXPECT_EQ(buffer.GetSize(), 0);
  std::free(back);

  char caller[2] = "a";
  MBuffer attached;
  attached.Attach(caller, 1);
  EXPECT_EQ(attached.Release(), nullptr); // attached bytes are not the buffer's to give away
  EXPECT_FALSE(attached.IsAttached());
}

// Buffer objects created with new come from the global pool: the last one deleted is the next one handed out.
TEST(MBufferTest, BufferObjectsComeFromThePoolLastReleasedFirst)
{
  MBuffer* a = new MBuffer;
  MBuffer* b = new MBuffer;
  MBuffer* c = new MBuffer;
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  delete b;
  delete c;
  MBuffer* first = new MBuffer;
  MBuffer* second = new MBuffer;
  EXPECT_EQ(first, c);
  EXPECT_EQ(second, b);
  EXPECT_EQ(first->GetData(), nullptr); // constructed afresh in the reused memory
  EXPECT_GE(MDataGlobals::BufferPool().GetBlockCount(), 1);
  delete a;
  delete first;
  delete second;
}
