// Thread-cached pools: reuse order on one thread, memory returned past the bounds, lists handed over by threads
// that end, and many threads allocating and releasing at once (ThreadSanitizer runs this test as well).
#include "data/MThreadCachedPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace
{
  // One object type per test: a thread's list belongs to the type's one pool.
  template<int Tag>
  struct Object
  {
    std::uint64_t Words[4];
  };
  // 1024-byte blocks of 32-byte objects: GetBlockCount counts 32 objects a block.
  template<int Tag>
  using Pool = MThreadCachedPoolT<Object<Tag>, 1024>;
} // namespace

TEST(MThreadCachedPoolTest, OneThreadReusesLastInFirstOut)
{
  Pool<1> pool;
  EXPECT_EQ(pool.GetBlockCount(), 0);
  void* a = pool.Alloc();
  EXPECT_EQ(pool.GetBlockCount(), int(Pool<1>::SlabBytes / 1024)) << "one slab is taken from the heap at once";
  void* b = pool.Alloc();
  void* c = pool.Alloc();
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % alignof(std::max_align_t), 0u);
  pool.Release(a);
  pool.Release(c);
  pool.Release(b);
  pool.Release(nullptr); // ignored
  EXPECT_EQ(pool.Alloc(), b);
  EXPECT_EQ(pool.Alloc(), c);
  EXPECT_EQ(pool.Alloc(), a);
  void* fresh = pool.Alloc();
  EXPECT_TRUE(fresh != a && fresh != b && fresh != c);
  for (void* object : {a, b, c, fresh})
    pool.Release(object);
}

TEST(MThreadCachedPoolTest, MemoryPastTheBoundsGoesBackToTheHeap)
{
  Pool<2> pool;
  int const burst = 10 * Pool<2>::ThreadLimit;
  std::vector<void*> objects;
  for (int i = 0; i < burst; ++i)
    objects.push_back(pool.Alloc());
  std::set<void*> distinct(objects.begin(), objects.end());
  EXPECT_EQ(distinct.size(), objects.size());
  EXPECT_GE(pool.GetBlockCount(), burst / 32);
  for (void* object : objects)
    pool.Release(object);
  // The thread keeps at most ThreadLimit free objects; the rest of the burst is returned.
  EXPECT_LE(pool.GetBlockCount(), (Pool<2>::ThreadLimit + 31) / 32);
  EXPECT_GE(pool.GetBlockCount(), 1);

  // A thread that ends hands its list over; the shared list keeps at most SharedLimit objects.
  std::thread([&]
  {
    std::vector<void*> held;
    for (int i = 0; i < burst; ++i)
      held.push_back(pool.Alloc());
    for (void* object : held)
      pool.Release(object);
  }).join();
  EXPECT_LE(pool.GetBlockCount(), (Pool<2>::ThreadLimit + Pool<2>::SharedLimit + 31) / 32);

  // Another thread draws from the shared list before it calls the heap (the ended thread left at least half its
  // limit there).
  int before = pool.GetBlockCount();
  std::thread([&]
  {
    std::vector<void*> held;
    for (int i = 0; i < Pool<2>::ThreadLimit / 2; ++i)
      held.push_back(pool.Alloc());
    EXPECT_EQ(pool.GetBlockCount(), before) << "served from what the ended thread left";
    for (void* object : held)
      pool.Release(object);
  }).join();
}

// Threads allocate, stamp, check and release objects at once, some released by another thread than the one that
// allocated them: an object handed to two threads at a time, or a lost release, shows as a foreign stamp.
TEST(MThreadCachedPoolTest, ThreadsShareAPool)
{
  Pool<3> pool;
  constexpr int Threads = 8;
  constexpr int Rounds = 20000;
  std::atomic<int> clashes{0};
  std::vector<std::vector<void*>> handedOver(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&, t]
    {
      std::vector<Object<3>*> held;
      for (int r = 0; r < Rounds; ++r)
      {
        auto* o = static_cast<Object<3>*>(pool.Alloc());
        o->Words[1] = std::uint64_t(t);
        o->Words[2] = std::uint64_t(r);
        held.push_back(o);
        if (held.size() == 7 || r == Rounds - 1)
        {
          for (Object<3>* h : held)
            if (h->Words[1] != std::uint64_t(t))
              clashes.fetch_add(1);
          for (std::size_t i = 0; i + 1 < held.size(); ++i)
            pool.Release(held[i]);
          handedOver[std::size_t(t)].push_back(held.back()); // released later by another thread
          held.clear();
        }
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(clashes.load(), 0);
  std::thread([&]
  {
    for (std::vector<void*> const& list : handedOver)
      for (void* object : list)
        pool.Release(object);
  }).join();
  EXPECT_LE(pool.GetBlockCount(), (Pool<3>::SharedLimit + 31) / 32 + 1);
}
