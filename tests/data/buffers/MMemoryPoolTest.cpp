// Memory pools: reuse order, block chaining, heap calls, and many threads allocating and releasing at once.
#include "data/buffers/MMemoryPool.h"

#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace
{
  struct Object
  {
    std::uint64_t Words[3];
  };
  // 256-byte blocks: the chain word (padded to 16 bytes) and 10 objects of 24 bytes.
  using SmallPool = MMemoryPoolT<Object, 1, 256>;

  bool Inside(void* object, std::vector<char*> const& blocks)
  {
    for (char* block : blocks)
      if (static_cast<char*>(object) >= block && static_cast<char*>(object) < block + 256)
        return true;
    return false;
  }
} // namespace

TEST(MMemoryPoolTest, CarvesBlocksAndChainsANewOneWhenUsedUp)
{
  SmallPool pool;
  EXPECT_EQ(pool.GetBlockCount(), 0);
  int const perBlock = SmallPool::ObjectsPerBlock();
  ASSERT_EQ(perBlock, 10);

  std::vector<char*> objects;
  objects.push_back(static_cast<char*>(pool.Alloc()));
  EXPECT_EQ(pool.GetBlockCount(), 1); // the first allocation makes one block
  for (int i = 1; i < perBlock; ++i)
    objects.push_back(static_cast<char*>(pool.Alloc()));
  EXPECT_EQ(pool.GetBlockCount(), 1);
  // Consecutive, aligned, and clear of the chain word at the block's start.
  for (int i = 1; i < perBlock; ++i)
    EXPECT_EQ(objects[i] - objects[i - 1], std::ptrdiff_t(sizeof(Object)));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(objects[0]) % alignof(std::max_align_t), 0u);
  char* firstBlock = objects[0] - 16;

  objects.push_back(static_cast<char*>(pool.Alloc()));
  EXPECT_EQ(pool.GetBlockCount(), 2);
  EXPECT_FALSE(Inside(objects.back(), {firstBlock}));
  // The objects never overlap, and every one can be written whole.
  std::set<char*> distinct(objects.begin(), objects.end());
  EXPECT_EQ(distinct.size(), objects.size());
  for (char* o : objects)
    *reinterpret_cast<Object*>(o) = Object{{1, 2, 3}};
}

TEST(MMemoryPoolTest, ReleasedObjectsComeBackLastInFirstOut)
{
  SmallPool pool;
  void* a = pool.Alloc();
  void* b = pool.Alloc();
  void* c = pool.Alloc();
  pool.Release(a);
  pool.Release(c);
  pool.Release(b);
  pool.Release(nullptr); // ignored
  EXPECT_EQ(pool.Alloc(), b);
  EXPECT_EQ(pool.Alloc(), c);
  EXPECT_EQ(pool.Alloc(), a);
  void* fresh = pool.Alloc(); // free list empty again: carved next
  EXPECT_NE(fresh, a);
  EXPECT_NE(fresh, b);
  EXPECT_NE(fresh, c);
  EXPECT_EQ(pool.GetBlockCount(), 1);
}

// Reuse and carving make no heap call; only a used-up block costs one.
TEST(MMemoryPoolTest, OnlyANewBlockCallsTheHeap)
{
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation hook in this build";
  SmallPool pool;
  void* first = pool.Alloc();
  {
    MAllocationCounter counter;
    for (int i = 1; i < SmallPool::ObjectsPerBlock(); ++i)
      pool.Alloc();
    for (int i = 0; i < 1000; ++i)
    {
      pool.Release(first);
      first = pool.Alloc();
    }
    EXPECT_EQ(counter.GetCount(), 0);
    pool.Alloc();
    EXPECT_EQ(counter.GetCount(), 1);
  }
}

// Threads allocate, stamp, check and release objects at once: an object handed to two threads at a time, or a lost
// release, shows as a foreign stamp. ThreadSanitizer runs this test as well.
TEST(MMemoryPoolTest, ThreadsShareAPool)
{
  SmallPool pool;
  constexpr int Threads = 8;
  constexpr int Rounds = 20000;
  std::atomic<int> clashes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&, t]
    {
      std::vector<Object*> held;
      for (int r = 0; r < Rounds; ++r)
      {
        auto* o = static_cast<Object*>(pool.Alloc());
        o->Words[1] = std::uint64_t(t);
        o->Words[2] = std::uint64_t(r);
        held.push_back(o);
        if (held.size() == 7 || r == Rounds - 1)
        {
          for (Object* h : held)
            if (h->Words[1] != std::uint64_t(t))
              clashes.fetch_add(1);
          for (Object* h : held)
            pool.Release(h);
          held.clear();
        }
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(clashes.load(), 0);
  // At most 7 objects per thread were held at once: the pool never needed more than that.
  EXPECT_LE(pool.GetBlockCount(), (Threads * 7 + 9) / 10 + Threads);
}
