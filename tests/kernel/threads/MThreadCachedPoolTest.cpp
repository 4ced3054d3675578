// Thread-cached pools: reuse order on one thread, memory returned past the bounds, lists handed over by threads
// that end, releases in runs, and many threads allocating and releasing at once (ThreadSanitizer runs this test as
// well).
#include "kernel/threads/MThreadCachedPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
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

// ---- Slabs: what the heap sees ----------------------------------------------------------------------------------

namespace
{
  // Slabs from the global heap, counted per test, refused on demand.
  template<int Tag>
  struct CountingHeap
  {
    static inline std::atomic<int> Allocated{0};
    static inline std::atomic<int> Freed{0};
    static inline std::atomic<bool> Refuse{false};
    static void* Allocate(std::size_t bytes)
    {
      if (Refuse.load())
        throw std::bad_alloc();
      Allocated.fetch_add(1);
      return MPoolSlabHeap::Allocate(bytes);
    }
    static void Free(void* slab, std::size_t bytes) noexcept
    {
      Freed.fetch_add(1);
      MPoolSlabHeap::Free(slab, bytes);
    }
    static int Held() { return Allocated.load() - Freed.load(); }
  };
  template<int Tag>
  using CountedPool = MThreadCachedPoolT<Object<Tag>, 1024, CountingHeap<Tag>>;
  // Keeping 8 slabs, so that a test goes past the bound with a few hundred objects.
  template<int Tag>
  using SmallCountedPool = MThreadCachedPoolT<Object<Tag>, 1024, CountingHeap<Tag>, std::size_t(8) << 15>;

  // The empty slabs a thread of the pool keeps.
  template<class Pool, int Tag>
  constexpr int KeptSlabs()
  {
    return int(std::size_t(Pool::ThreadLimit) * sizeof(Object<Tag>) / Pool::SlabBytes);
  }
  // Objects that fill three slabs past those the thread keeps and half of one more, the last slab partly used.
  template<class Pool, int Tag>
  constexpr int PastTheBound()
  {
    return (KeptSlabs<Pool, Tag>() + 3) * Pool::ObjectsPerSlab + Pool::ObjectsPerSlab / 2;
  }

  // Objects of the pool stamped with their own address, so that an object handed out twice or overwritten by the
  // pool's own links shows.
  template<class T>
  void Stamp(void* object)
  {
    auto* words = static_cast<std::uint64_t*>(object);
    words[0] = reinterpret_cast<std::uintptr_t>(object);
    words[1] = ~words[0];
  }
  bool StampHolds(void const* object)
  {
    auto const* words = static_cast<std::uint64_t const*>(object);
    return words[0] == reinterpret_cast<std::uintptr_t>(object) && words[1] == ~words[0];
  }
} // namespace

TEST(MThreadCachedPoolTest, SlabsGoBackOnlyWhenAllTheirObjectsAreFreeAndPastTheBound)
{
  using P = CountedPool<10>;
  using Heap = CountingHeap<10>;
  int const perSlab = P::ObjectsPerSlab;
  int const kept = KeptSlabs<P, 10>();
  int const slabs = kept + 3;
  {
    P pool;
    std::vector<void*> objects;
    for (int i = 0; i < slabs * perSlab; ++i)
      objects.push_back(pool.Alloc());
    EXPECT_EQ(Heap::Allocated.load(), slabs) << "each slab is filled before the next is taken";
    // A slab's objects are handed out in address order, one after the other.
    for (int s = 0; s < slabs; ++s)
      for (int i = 1; i < perSlab; ++i)
        ASSERT_EQ(static_cast<char*>(objects[std::size_t(s * perSlab + i)]) -
                    static_cast<char*>(objects[std::size_t(s * perSlab + i - 1)]),
                  std::ptrdiff_t(sizeof(Object<10>)));

    // Every slab keeps one object in use: none may go back, however many free objects it holds.
    for (int s = 0; s < slabs; ++s)
      for (int i = 0; i < perSlab - 1; ++i)
        pool.Release(objects[std::size_t(s * perSlab + i)]);
    EXPECT_EQ(Heap::Freed.load(), 0);
    EXPECT_EQ(pool.GetBlockCount(), int(slabs * P::SlabBytes / 1024));

    // The last objects free their slabs: the thread keeps its bound, the rest go back.
    for (int s = 0; s < slabs; ++s)
      pool.Release(objects[std::size_t(s * perSlab + perSlab - 1)]);
    EXPECT_EQ(Heap::Freed.load(), slabs - kept);
    EXPECT_EQ(pool.GetBlockCount(), int(kept * P::SlabBytes / 1024));

    // The kept slabs serve first.
    objects.clear();
    for (int i = 0; i < kept * perSlab; ++i)
      objects.push_back(pool.Alloc());
    EXPECT_EQ(Heap::Allocated.load(), slabs);
    for (void* object : objects)
      pool.Release(object);
  }
  EXPECT_EQ(Heap::Held(), 0) << "the pool's destructor returns every slab";
}

TEST(MThreadCachedPoolTest, ObjectsReleasedByAnotherThreadAreTakenBack)
{
  using P = CountedPool<11>;
  using Heap = CountingHeap<11>;
  int const count = 3 * P::ObjectsPerSlab + 10;
  {
    P pool;
    std::vector<void*> objects;
    for (int i = 0; i < count; ++i)
    {
      objects.push_back(pool.Alloc());
      Stamp<Object<11>>(objects.back());
    }
    int const slabs = Heap::Allocated.load();
    EXPECT_EQ(slabs, 4);
    std::thread([&]
    {
      for (void* object : objects)
      {
        EXPECT_TRUE(StampHolds(object));
        pool.Release(object);
      }
    }).join();
    // This thread takes back what the other released before it asks the heap for more.
    std::set<void*> again;
    for (int i = 0; i < count; ++i)
      again.insert(pool.Alloc());
    EXPECT_EQ(int(again.size()), count);
    EXPECT_EQ(Heap::Allocated.load(), slabs);
    for (void* object : again)
      pool.Release(object);
  }
  EXPECT_EQ(Heap::Held(), 0);
}

TEST(MThreadCachedPoolTest, ThreadsThatEndLeaveTheirObjectsUsable)
{
  using P = CountedPool<12>;
  using Heap = CountingHeap<12>;
  int const count = 2 * P::ObjectsPerSlab + 5;
  {
    P pool;
    std::vector<void*> objects;
    std::thread([&]
    {
      for (int i = 0; i < count; ++i)
      {
        objects.push_back(pool.Alloc());
        Stamp<Object<12>>(objects.back());
      }
      // Every third object comes back from another thread while this one still lives.
      std::thread([&]
      {
        for (std::size_t i = 0; i < objects.size(); i += 3)
          pool.Release(objects[i]);
      }).join();
    }).join();
    EXPECT_EQ(Heap::Held(), 3) << "slabs with objects in use stay when their thread ends";

    // Another thread releases the rest (adopting the orphaned slabs) and hands the emptied slabs over at its end.
    std::thread([&]
    {
      for (std::size_t i = 0; i < objects.size(); ++i)
        if (i % 3)
        {
          EXPECT_TRUE(StampHolds(objects[i]));
          pool.Release(objects[i]);
        }
    }).join();
    EXPECT_EQ(Heap::Held(), 3);

    // A third thread is served from them without a heap call.
    std::thread([&]
    {
      std::set<void*> again;
      for (int i = 0; i < count; ++i)
        again.insert(pool.Alloc());
      EXPECT_EQ(int(again.size()), count);
      EXPECT_EQ(Heap::Allocated.load(), 3);
      for (void* object : again)
        pool.Release(object);
    }).join();
  }
  EXPECT_EQ(Heap::Held(), 0);
}

namespace
{
  // Destroyed after the pool's own end-of-thread object when built before the thread's first use of the pool, as
  // the main thread's static objects are.
  struct AfterTheEnd
  {
    CountedPool<13>* Pool = nullptr;
    std::vector<void*>* Survivors = nullptr;
    std::vector<void*> HeldFromBefore;
    ~AfterTheEnd()
    {
      if (!Pool)
        return;
      for (void* object : HeldFromBefore)
      {
        EXPECT_TRUE(StampHolds(object));
        Pool->Release(object);
      }
      std::set<void*> distinct;
      for (int i = 0; i < 300; ++i)
      {
        void* object = Pool->Alloc();
        Stamp<Object<13>>(object);
        if (i % 2)
          Pool->Release(object);
        else
        {
          distinct.insert(object);
          Survivors->push_back(object);
        }
      }
      EXPECT_EQ(distinct.size(), 150u) << "objects taken after the thread's end are distinct until released";
    }
  };
} // namespace

TEST(MThreadCachedPoolTest, AThreadPastItsEndStillAllocatesAndReleases)
{
  using P = CountedPool<13>;
  using Heap = CountingHeap<13>;
  {
    P pool;
    std::vector<void*> survivors;
    std::thread([&]
    {
      thread_local AfterTheEnd late;
      late.Pool = &pool;
      late.Survivors = &survivors;
      for (int i = 0; i < 100; ++i)
      {
        void* object = pool.Alloc();
        Stamp<Object<13>>(object);
        late.HeldFromBefore.push_back(object);
      }
    }).join();
    ASSERT_EQ(survivors.size(), 150u);
    for (void* object : survivors)
    {
      EXPECT_TRUE(StampHolds(object));
      pool.Release(object);
    }
  }
  EXPECT_EQ(Heap::Held(), 0);
}

TEST(MThreadCachedPoolTest, ARefusedSlabThrowsAndLosesNothing)
{
  using P = CountedPool<14>;
  using Heap = CountingHeap<14>;
  {
    P pool;
    Heap::Refuse = true;
    EXPECT_THROW(pool.Alloc(), std::bad_alloc);
    EXPECT_EQ(pool.GetBlockCount(), 0);
    Heap::Refuse = false;

    std::vector<void*> objects;
    for (int i = 0; i < P::ObjectsPerSlab; ++i)
    {
      objects.push_back(pool.Alloc());
      Stamp<Object<14>>(objects.back());
    }
    Heap::Refuse = true;
    EXPECT_THROW(pool.Alloc(), std::bad_alloc) << "the slab is full and the heap refuses the next";
    EXPECT_EQ(pool.GetBlockCount(), int(P::SlabBytes / 1024));
    // A released object serves the next request without the heap.
    pool.Release(objects.back());
    EXPECT_EQ(pool.Alloc(), objects.back());
    Heap::Refuse = false;
    void* fresh = pool.Alloc();
    EXPECT_EQ(Heap::Allocated.load(), 2);
    for (void* object : objects)
      EXPECT_TRUE(object == objects.back() || StampHolds(object));
    pool.Release(fresh);
    for (void* object : objects)
      pool.Release(object);
  }
  EXPECT_EQ(Heap::Held(), 0);
}

namespace
{
  template<std::size_t Size, std::size_t Align>
  struct alignas(Align) Shaped
  {
    unsigned char Bytes[Size];
  };

  // Objects of the shape lie inside one slab each, aligned for the type, without overlapping, and are fully
  // writable (AddressSanitizer watches the slabs' bounds).
  template<class T>
  void CheckShape()
  {
    using P = MThreadCachedPoolT<T, 4096>;
    static_assert((P::SlabBytes & (P::SlabBytes - 1)) == 0 && P::SlabBytes >= 32768);
    static_assert(P::ObjectsPerSlab >= 16);
    P pool;
    std::vector<void*> objects;
    int const count = 2 * P::ObjectsPerSlab + 3;
    for (int i = 0; i < count; ++i)
    {
      void* object = pool.Alloc();
      std::memset(object, 0xA5, sizeof(T));
      objects.push_back(object);
    }
    std::vector<std::uintptr_t> addresses;
    for (void* object : objects)
    {
      auto address = reinterpret_cast<std::uintptr_t>(object);
      EXPECT_EQ(address % alignof(T), 0u) << sizeof(T);
      EXPECT_EQ(address / P::SlabBytes, (address + sizeof(T) - 1) / P::SlabBytes) << "inside one slab";
      addresses.push_back(address);
    }
    std::sort(addresses.begin(), addresses.end());
    for (std::size_t i = 1; i < addresses.size(); ++i)
      EXPECT_GE(addresses[i] - addresses[i - 1], sizeof(T));
    // Released in an order unlike the allocation's, then taken again: still distinct.
    for (std::size_t i = 0; i < objects.size(); i += 2)
      pool.Release(objects[i]);
    for (std::size_t i = 1; i < objects.size(); i += 2)
      pool.Release(objects[i]);
    std::set<void*> again;
    for (int i = 0; i < count; ++i)
      again.insert(pool.Alloc());
    EXPECT_EQ(int(again.size()), count);
    for (void* object : again)
      pool.Release(object);
  }
} // namespace

TEST(MThreadCachedPoolTest, ObjectsOfEveryShapeAreAlignedAndApart)
{
  CheckShape<Shaped<8, 8>>();       // just the link
  CheckShape<Shaped<40, 8>>();      // not a multiple of 16
  CheckShape<Shaped<160, 16>>();    // an attribute's size
  CheckShape<Shaped<64, 64>>();     // a cache line
  CheckShape<Shaped<256, 256>>();   // aligned beyond the header
  CheckShape<Shaped<5000, 8>>();    // a slab larger than the smallest
  CheckShape<Shaped<40000, 4096>>(); // page-aligned and larger than the smallest slab
}

// Threads pass objects to each other through a queue and end while the objects they took live on in the queue;
// the next round's threads release them. A lost release, an object handed out twice or a link written over an
// object in use shows as a broken stamp; the slabs all come back to the heap with the pool.
TEST(MThreadCachedPoolTest, ObjectsOutliveTheThreadsThatTookThem)
{
  using P = CountedPool<15>;
  using Heap = CountingHeap<15>;
  {
    P pool;
    std::mutex guard;
    std::vector<void*> queue;
    std::atomic<int> broken{0};
    for (int round = 0; round < 4; ++round)
    {
      std::vector<std::thread> threads;
      for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t]
        {
          std::vector<void*> mine;
          for (int i = 0; i < 6000; ++i)
          {
            void* object = pool.Alloc();
            Stamp<Object<15>>(object);
            if ((i + t) % 3 == 0)
            {
              std::lock_guard<std::mutex> lock(guard);
              queue.push_back(object);
            }
            else
              mine.push_back(object);
            if (i % 5 == 0)
            {
              void* other = nullptr;
              {
                std::lock_guard<std::mutex> lock(guard);
                if (!queue.empty())
                {
                  other = queue[std::size_t(i) % queue.size()];
                  queue[std::size_t(i) % queue.size()] = queue.back();
                  queue.pop_back();
                }
              }
              if (other)
              {
                if (!StampHolds(other))
                  broken.fetch_add(1);
                pool.Release(other);
              }
            }
            if (mine.size() > 50)
            {
              for (void* held : mine)
              {
                if (!StampHolds(held))
                  broken.fetch_add(1);
                pool.Release(held);
              }
              mine.clear();
            }
          }
          for (void* held : mine)
            pool.Release(held);
        });
      for (std::thread& thread : threads)
        thread.join();
    }
    EXPECT_FALSE(queue.empty()) << "objects of ended threads are still in use";
    for (void* object : queue)
    {
      if (!StampHolds(object))
        broken.fetch_add(1);
      pool.Release(object);
    }
    EXPECT_EQ(broken.load(), 0);
  }
  EXPECT_EQ(Heap::Held(), 0);
}

// ---- Releases in runs ---------------------------------------------------------------------------------------------

namespace
{
  // Where an object lies, as (slab in order of first appearance, index in its slab): two pools given the same calls
  // give the same places, whatever addresses the heap hands out.
  template<class P>
  class Places
  {
  public:
    std::pair<int, int> Of(void* object)
    {
      auto address = reinterpret_cast<std::uintptr_t>(object);
      std::uintptr_t slab = address & ~std::uintptr_t(P::SlabBytes - 1);
      auto found = m_slabs.try_emplace(slab, int(m_slabs.size())).first;
      return {found->second, int((address - slab - P::FirstObject) / sizeof(Object<0>))};
    }

  private:
    std::map<std::uintptr_t, int> m_slabs;
  };

  // Orders of release over objects allocated in a row: indices into the allocation order, with -1 for a flush.
  std::vector<std::vector<int>> ReleaseOrders(int count, int perSlab)
  {
    std::vector<std::vector<int>> orders;
    std::vector<int> order;
    for (int i = 0; i < count; ++i)
      order.push_back(i);
    orders.push_back(order); // address order, across slab ends
    std::reverse(order.begin(), order.end());
    orders.push_back(order);
    order.clear();
    for (int i = 0; i < perSlab; ++i) // two slabs in turn
      for (int s = 0; s * perSlab + i < count; s += 2)
      {
        order.push_back(s * perSlab + i);
        if ((s + 1) * perSlab + i < count)
          order.push_back((s + 1) * perSlab + i);
      }
    orders.push_back(order);
    order.clear();
    for (int i = 0; i < count; ++i) // all but the last of each slab, then those: no slab empties before the end
      if (i % perSlab != perSlab - 1)
        order.push_back(i);
    for (int i = perSlab - 1; i < count; i += perSlab)
      order.push_back(i);
    orders.push_back(order);
    order.clear();
    for (int i = 0; i < count; ++i)
      order.push_back(i);
    std::uint32_t state = 12345;
    for (int i = count - 1; i > 0; --i) // shuffled, with flushes between
    {
      state = state * 1664525u + 1013904223u;
      std::swap(order[std::size_t(i)], order[std::size_t(state >> 8) % std::size_t(i + 1)]);
    }
    for (std::size_t i = 7; i < order.size(); i += 40)
      order.insert(order.begin() + std::ptrdiff_t(i), -1);
    orders.push_back(order);
    return orders;
  }
} // namespace

// Whatever the order, releasing through a Releaser leaves each pool as releasing one object at a time does: the same
// slabs go back to the heap, the same objects come out again in the same order, and no slab is taken twice.
TEST(MThreadCachedPoolTest, ReleasesInRunsLeaveThePoolAsReleasesOneByOne)
{
  using One = SmallCountedPool<16>;
  using Runs = SmallCountedPool<17>;
  using OneHeap = CountingHeap<16>;
  using RunsHeap = CountingHeap<17>;
  static_assert(One::ObjectsPerSlab == Runs::ObjectsPerSlab && One::ThreadLimit == Runs::ThreadLimit);
  int const perSlab = One::ObjectsPerSlab;
  int const count = PastTheBound<One, 16>();
  std::vector<std::vector<int>> const orders = ReleaseOrders(count, perSlab);
  for (std::size_t o = 0; o < orders.size(); ++o)
  {
    {
      One one;
      Runs runs;
      Places<One> onePlaces;
      Places<Runs> runsPlaces;
      std::vector<void*> oneObjects;
      std::vector<void*> runsObjects;
      for (int i = 0; i < count; ++i)
      {
        oneObjects.push_back(one.Alloc());
        runsObjects.push_back(runs.Alloc());
        ASSERT_EQ(onePlaces.Of(oneObjects.back()), runsPlaces.Of(runsObjects.back()));
      }
      // Half the order released, then a few objects taken in between, then the rest.
      std::vector<int> const& order = orders[o];
      std::size_t const half = order.size() / 2;
      {
        Runs::Releaser released(runs);
        for (std::size_t i = 0; i < half; ++i)
          if (order[i] < 0)
            released.Flush();
          else
          {
            one.Release(oneObjects[std::size_t(order[i])]);
            released.Release(runsObjects[std::size_t(order[i])]);
          }
      }
      std::vector<void*> oneAgain;
      std::vector<void*> runsAgain;
      for (int i = 0; i < perSlab + 3; ++i)
      {
        oneAgain.push_back(one.Alloc());
        runsAgain.push_back(runs.Alloc());
        ASSERT_EQ(onePlaces.Of(oneAgain.back()), runsPlaces.Of(runsAgain.back())) << "order " << o << ", " << i;
      }
      EXPECT_EQ(OneHeap::Freed.load(), RunsHeap::Freed.load()) << "order " << o;
      {
        Runs::Releaser released(runs);
        for (std::size_t i = half; i < order.size(); ++i)
          if (order[i] >= 0)
          {
            one.Release(oneObjects[std::size_t(order[i])]);
            released.Release(runsObjects[std::size_t(order[i])]);
          }
        for (std::size_t i = 0; i < oneAgain.size(); ++i)
        {
          one.Release(oneAgain[i]);
          released.Release(runsAgain[i]);
        }
      }
      EXPECT_EQ(OneHeap::Freed.load(), RunsHeap::Freed.load()) << "order " << o;
      EXPECT_EQ(one.GetBlockCount(), runs.GetBlockCount()) << "order " << o;
      EXPECT_EQ(OneHeap::Allocated.load(), RunsHeap::Allocated.load()) << "order " << o;
      // The kept slabs serve the next burst in the same order.
      for (int i = 0; i < 2 * perSlab; ++i)
        ASSERT_EQ(onePlaces.Of(one.Alloc()), runsPlaces.Of(runs.Alloc())) << "order " << o << ", " << i;
    }
    EXPECT_EQ(OneHeap::Held(), 0);
    EXPECT_EQ(RunsHeap::Held(), 0);
  }
}

namespace
{
  // Releases what it holds through a Releaser when its thread ends, after the pool has served the thread's end.
  struct ReleasedLate
  {
    CountedPool<18>* Pool = nullptr;
    std::vector<void*> Objects;
    ~ReleasedLate()
    {
      if (!Pool)
        return;
      CountedPool<18>::Releaser released(*Pool);
      for (void* object : Objects)
      {
        EXPECT_TRUE(StampHolds(object));
        released.Release(object);
      }
    }
  };
} // namespace

// Runs of objects of other threads' slabs, of orphans and of a thread past its end go back one by one: nothing is
// lost or handed out twice, and every slab comes back.
TEST(MThreadCachedPoolTest, ReleasesInRunsIntoOtherThreadsSlabsAndOrphans)
{
  using P = CountedPool<18>;
  using Heap = CountingHeap<18>;
  int const count = 3 * P::ObjectsPerSlab + 10;
  {
    P pool;
    std::vector<void*> objects;
    std::thread([&]
    {
      for (int i = 0; i < count; ++i)
      {
        objects.push_back(pool.Alloc());
        Stamp<Object<18>>(objects.back());
      }
      // A third released in runs by another thread while this one lives, onto the slabs' atomic lists.
      std::thread([&]
      {
        P::Releaser released(pool);
        for (std::size_t i = 0; i < objects.size(); i += 3)
        {
          EXPECT_TRUE(StampHolds(objects[i]));
          released.Release(objects[i]);
        }
      }).join();
    }).join();
    EXPECT_EQ(Heap::Held(), 4) << "slabs with objects in use stay when their thread ends";

    // The next thread adopts the orphans with the first release of a run into each; another third goes at its end,
    // past the pool's end of the thread.
    std::thread([&]
    {
      thread_local ReleasedLate late;
      late.Pool = &pool;
      P::Releaser released(pool);
      for (std::size_t i = 0; i < objects.size(); ++i)
        if (i % 3 == 1)
        {
          EXPECT_TRUE(StampHolds(objects[i]));
          released.Release(objects[i]);
        }
        else if (i % 3 == 2)
          late.Objects.push_back(objects[i]);
    }).join();
    EXPECT_EQ(Heap::Held(), 4);

    // Everything came back: a thread takes count distinct objects without a heap call.
    std::thread([&]
    {
      std::set<void*> again;
      for (int i = 0; i < count; ++i)
        again.insert(pool.Alloc());
      EXPECT_EQ(int(again.size()), count);
      EXPECT_EQ(Heap::Allocated.load(), 4);
      P::Releaser released(pool);
      for (void* object : again)
        released.Release(object);
    }).join();
  }
  EXPECT_EQ(Heap::Held(), 0);
}

namespace
{
  // Ranges over objects allocated in a row, as (first index, count), each within one slab, in an order of release:
  // lengths 1 to 7 in address order, the same in reverse, every other one first and then the rest (no slab empties
  // in the first half), and whole slabs.
  std::vector<std::pair<int, int>> ReleaseRanges(int order, int count, int perSlab)
  {
    std::vector<std::pair<int, int>> ranges;
    if (order == 3)
    {
      for (int i = 0; i < count; i += perSlab)
        ranges.push_back({i, std::min(perSlab, count - i)});
      return ranges;
    }
    for (int i = 0, k = 0; i < count; ++k)
    {
      int length = std::min({1 + k % 7, perSlab - i % perSlab, count - i});
      ranges.push_back({i, length});
      i += length;
    }
    if (order == 1)
      std::reverse(ranges.begin(), ranges.end());
    if (order == 2)
    {
      std::vector<std::pair<int, int>> odd;
      std::vector<std::pair<int, int>> even;
      for (std::size_t r = 0; r < ranges.size(); ++r)
        (r % 2 ? odd : even).push_back(ranges[r]);
      ranges = even;
      ranges.insert(ranges.end(), odd.begin(), odd.end());
    }
    return ranges;
  }
} // namespace

// Ranges released at once leave each pool as releasing their objects one at a time does, slab for slab: the same
// slabs go back to the heap and serve the same allocations, every object comes out again once, and the objects of a
// range are not written into (its first holds the range while it is free).
TEST(MThreadCachedPoolTest, RangesReleasedAtOnceLeaveThePoolAsReleasesOneByOne)
{
  using One = SmallCountedPool<19>;
  using Ranges = SmallCountedPool<20>;
  using OneHeap = CountingHeap<19>;
  using RangesHeap = CountingHeap<20>;
  int const perSlab = One::ObjectsPerSlab;
  int const kept = KeptSlabs<One, 19>();
  int const count = PastTheBound<One, 19>();
  for (int order = 0; order < 4; ++order)
    for (bool throughReleaser : {false, true})
    {
      {
        One one;
        Ranges ranges;
        Places<One> onePlaces;
        Places<Ranges> rangesPlaces;
        std::vector<void*> oneObjects;
        std::vector<void*> rangesObjects;
        for (int i = 0; i < count; ++i)
        {
          oneObjects.push_back(one.Alloc());
          rangesObjects.push_back(ranges.Alloc());
          Stamp<Object<20>>(rangesObjects.back());
        }
        std::vector<std::pair<int, int>> const releases = ReleaseRanges(order, count, perSlab);
        std::vector<int> live(std::size_t(count / perSlab + 1), perSlab);
        auto release = [&](std::size_t from, std::size_t to)
        {
          Ranges::Releaser released(ranges);
          for (std::size_t r = from; r < to; ++r)
          {
            auto [first, length] = releases[r];
            for (int i = first; i < first + length; ++i)
              one.Release(oneObjects[std::size_t(i)]);
            if (throughReleaser)
              released.ReleaseRange(rangesObjects[std::size_t(first)], length);
            else
              ranges.ReleaseRange(rangesObjects[std::size_t(first)], length);
            live[std::size_t(first / perSlab)] -= length;
          }
        };
        std::size_t const half = releases.size() / 2;
        release(0, half);
        for (std::size_t r = 0; r < half; ++r)
        {
          auto [first, length] = releases[r];
          if (live[std::size_t(first / perSlab)] == 0) // an empty slab may have gone back to the heap
            continue;
          for (int i = first + 1; i < first + length; ++i)
            ASSERT_TRUE(StampHolds(rangesObjects[std::size_t(i)])) << order << " " << i;
        }
        EXPECT_EQ(OneHeap::Freed.load(), RangesHeap::Freed.load()) << order;

        // A few objects taken in between come from the same slabs; then the rest goes back.
        std::vector<void*> oneAgain;
        std::vector<void*> rangesAgain;
        for (int i = 0; i < perSlab + 3; ++i)
        {
          oneAgain.push_back(one.Alloc());
          rangesAgain.push_back(ranges.Alloc());
          ASSERT_EQ(onePlaces.Of(oneAgain.back()).first, rangesPlaces.Of(rangesAgain.back()).first)
              << order << " " << i;
        }
        release(half, releases.size());
        for (std::size_t i = 0; i < oneAgain.size(); ++i)
        {
          one.Release(oneAgain[i]);
          ranges.Release(rangesAgain[i]);
        }
        EXPECT_EQ(OneHeap::Freed.load(), RangesHeap::Freed.load()) << order;
        EXPECT_EQ(one.GetBlockCount(), ranges.GetBlockCount()) << order;

        // The kept slabs serve the next objects in the same order, and as many objects as were taken come out
        // again, once each, with as many slabs from the heap (which may hand either pool an address it had before).
        std::set<void*> again;
        for (int i = 0; i < count; ++i)
        {
          void* object = ranges.Alloc();
          again.insert(object);
          void* oneObject = one.Alloc();
          if (i < kept * perSlab)
          {
            ASSERT_EQ(onePlaces.Of(oneObject).first, rangesPlaces.Of(object).first) << order << " " << i;
          }
        }
        EXPECT_EQ(int(again.size()), count) << order;
        EXPECT_EQ(OneHeap::Allocated.load(), RangesHeap::Allocated.load()) << order;
      }
      EXPECT_EQ(OneHeap::Held(), 0);
      EXPECT_EQ(RangesHeap::Held(), 0);
    }
}

// Ranges of other threads' slabs, of orphans and of a thread past its end go back one by one: nothing is lost or
// handed out twice, and every slab comes back.
TEST(MThreadCachedPoolTest, RangesOfOtherThreadsSlabsAndOrphans)
{
  using P = CountedPool<21>;
  using Heap = CountingHeap<21>;
  int const perSlab = P::ObjectsPerSlab;
  int const count = 3 * perSlab + 10;
  // Ranges that go back at the end of a thread, after the pool's end of it.
  struct Late
  {
    P* Pool = nullptr;
    std::vector<std::pair<void*, int>> Ranges;
    ~Late()
    {
      for (auto [first, length] : Ranges)
        Pool->ReleaseRange(first, length);
    }
  };
  {
    P pool;
    std::vector<void*> objects;
    // The last slab, the one the first thread allocates from, is left out of the ranges: that thread gives two ranges
    // of it back, takes the rest of the slab and some of the second range, and then ends.
    std::vector<std::pair<int, int>> ranges = ReleaseRanges(0, 3 * perSlab, perSlab);
    std::vector<void*> rest;
    std::thread(
        [&]
        {
          for (int i = 0; i < count; ++i)
            objects.push_back(pool.Alloc());
          pool.ReleaseRange(objects[std::size_t(3 * perSlab + 2)], 3);
          pool.ReleaseRange(objects[std::size_t(3 * perSlab + 6)], 2);
          for (int i = 0; i < perSlab - 10 + 1; ++i)
            rest.push_back(pool.Alloc());
          for (int i : {1, 5, 8, 9})
            rest.push_back(objects[std::size_t(3 * perSlab + i)]);
          // A quarter released in ranges by this thread into its own slabs (the one it allocates from too), which it
          // hands over at its end; another by another thread while this one lives, onto the slabs' atomic lists.
          for (std::size_t r = 0; r < ranges.size(); r += 4)
            pool.ReleaseRange(objects[std::size_t(ranges[r].first)], ranges[r].second);
          std::thread(
              [&]
              {
                P::Releaser released(pool);
                for (std::size_t r = 1; r < ranges.size(); r += 4)
                  released.ReleaseRange(objects[std::size_t(ranges[r].first)], ranges[r].second);
              })
              .join();
        })
        .join();
    EXPECT_EQ(Heap::Held(), 4);

    // The next thread adopts the orphans with the first range into each; another quarter goes at its end.
    std::thread(
        [&]
        {
          thread_local Late late;
          late.Pool = &pool;
          for (std::size_t r = 2; r < ranges.size(); r += 4)
            pool.ReleaseRange(objects[std::size_t(ranges[r].first)], ranges[r].second);
          for (std::size_t r = 3; r < ranges.size(); r += 4)
            late.Ranges.push_back({objects[std::size_t(ranges[r].first)], ranges[r].second});
        })
        .join();
    EXPECT_EQ(Heap::Held(), 4);

    // Everything came back: a thread adopts the last slab, still in use, and takes the other objects of all four
    // slabs without a heap call.
    std::thread(
        [&]
        {
          for (void* object : rest)
            pool.Release(object);
          std::set<void*> again;
          for (int i = 0; i < 4 * perSlab - 1; ++i)
            again.insert(pool.Alloc());
          EXPECT_EQ(int(again.size()), 4 * perSlab - 1);
          again.insert(objects[std::size_t(3 * perSlab)]);
          EXPECT_EQ(Heap::Allocated.load(), 4);
          for (void* object : again)
            pool.Release(object);
        })
        .join();
    // And all four slabs came back empty once that thread ended.
    std::thread(
        [&]
        {
          std::set<void*> again;
          for (int i = 0; i < 4 * perSlab; ++i)
            again.insert(pool.Alloc());
          EXPECT_EQ(int(again.size()), 4 * perSlab);
          EXPECT_EQ(Heap::Allocated.load(), 4);
          for (void* object : again)
            pool.Release(object);
        })
        .join();
  }
  EXPECT_EQ(Heap::Held(), 0);
}
