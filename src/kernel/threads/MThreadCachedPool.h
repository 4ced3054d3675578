#pragma once

// MThreadCachedPoolT: pools of fixed-size objects shared by threads (the data layer's XML items, attributes and
// buffer objects; the string blocks of the small size classes). Objects are carved from slabs: aligned blocks of
// SlabBytes taken from the heap, each holding objects of the one type behind a small header, so that an object's
// slab is found by masking its address. A slab belongs to one thread at a time, and that thread allocates from it
// and releases into it without lock or atomic operation: the slab it allocates from now keeps its free objects in
// the thread's own list (last released, first handed out), the others in their own lists. Objects are handed out
// in address order the first time, so a tree built at once lies together, and a Releaser gives many back at once (a
// tree's destruction): consecutive releases into one slab become one update of its list and count. A run of objects
// that lie one after another in a slab may also go back as a range (ReleaseRange), without a write into each object:
// the slab keeps such ranges in a list recorded in each range's first object, and hands them out in address order as
// it hands out objects never used, once its list of single objects is spent.
//
// Other threads' releases go onto an atomic list of the slab, which its thread takes back when it needs room. A
// slab whose objects are all free is kept by its thread (up to ThreadLimit objects' worth of memory, counting the
// slab it allocates from: KeptBytes, 8 MiB by default) and otherwise handed back to the heap. A thread that ends
// (or moves to another pool of the type) hands its slabs over: the empty ones join the pool's shared list (up to
// SharedLimit objects' worth, the rest go back to the heap), where a thread that needs a slab looks before the
// heap; the others become orphans, guarded by the pool's lock, and the first thread to release an object into one
// adopts it.
//
// Ownership: one pool object per type, built before its first use and destroyed after the last thread that used it
// has ended (the data layer's globals are; the string pools are never destroyed; the main thread's lists end before
// static objects are destroyed, and what it allocates or releases afterwards goes through the lock). The pool's
// destructor returns every slab. The constructor is constexpr, so a pool may be constant-initialised.
// GetBlockCount reports the memory of the slabs taken from the heap and not yet returned, in blocks of BlockSize
// bytes (rounded up), so 0 means nothing is held.
// Threads: Alloc and Release from any thread. A slab's owner pointer is written with release and read with
// acquire; the atomic list takes releases with release and is emptied with acquire; a slab's other fields belong
// to its owning thread, or to the pool's lock while the slab is orphaned or on the shared list. Not for the audio
// thread (a heap call may happen).

#include "kernel/threads/MLock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>

/// Where the pools' slabs come from: blocks of the global heap aligned to their size. Allocate throws
/// std::bad_alloc when the heap refuses.
struct MPoolSlabHeap
{
  static void* Allocate(std::size_t bytes) { return ::operator new(bytes, std::align_val_t(bytes)); }
  static void Free(void* slab, std::size_t bytes) noexcept { ::operator delete(slab, std::align_val_t(bytes)); }
};

template<class T, int BlockSize, class Heap = MPoolSlabHeap, std::size_t KeptBytes = std::size_t(8) << 20>
class MThreadCachedPoolT
{
  // The list a slab is on.
  enum class Place : unsigned char
  {
    Current, // the thread's slab to allocate from: its free objects are in the thread's list
    Partial, // the thread's, with free objects on its own lists (or objects it never handed out)
    Full,    // the thread's, every carved object taken (releases by other threads may wait on its atomic list)
    Empty,   // kept empty by the thread
    Shared,  // empty, on the pool's shared list
    Orphan,  // objects still in use, the thread gone: guarded by the pool's lock
  };

  struct Cache;
  static constexpr std::size_t ObjectAlign = alignof(T) > 64 ? alignof(T) : 64;

  // What the first object of a released range holds while the range is free: the next range of its list and where
  // the range ends.
  struct Range
  {
    void* Next;
    char* End;
  };
  // Objects too small to hold a Range go back one by one instead.
  static constexpr bool RangesRecorded = sizeof(T) >= sizeof(Range);

  // The header at the start of each slab.
  struct Slab
  {
    std::atomic<Cache*> Owner; // the thread whose lists hold the slab; null while orphaned or shared
    // Other threads' releases, a list through the objects; the Orphaned bit set while the lock guards the slab.
    std::atomic<std::uintptr_t> Remote;
    void* Free;   // released objects (the thread's, or under the lock)
    void* Ranges; // released ranges of objects (a Range in the first object of each), the thread's
    int Carved;   // objects handed out at least once, from the start of the slab (all, while current)
    int Taken;    // carved objects not on Free (those on the atomic list count until taken back)
    Slab* Previous;
    Slab* Next;
    Place Where;
  };

  // A thread's slabs of this type: plain data, so that it can be read at any time until the thread is gone.
  struct Cache
  {
    MThreadCachedPoolT* Owner;
    void* Free;    // the current slab's free objects
    char* Unused;  // the current slab's objects never handed out, up to UnusedEnd, or a released range taken up
    char* UnusedEnd;
    void* Ranges;  // the current slab's released ranges, taken up when Free and Unused are spent
    Slab* Current;
    Slab* Partial; // doubly linked
    Slab* Full;    // doubly linked
    Slab* Empty;   // singly linked
    int EmptyCount;
    int FullCount;
    long long RemoteMark; // the pool's count of other threads' releases when the full slabs were last searched
    bool Ended; // the thread's end has handed the slabs over: the lock serves the thread from then on
  };

public:
  /// Memory of free objects a thread keeps in its empty slabs (and the one it allocates from), as objects' worth
  /// (ThreadBytes of them, 64 at least); beyond it, an emptied slab goes back to the heap.
  static constexpr std::size_t ThreadBytes = KeptBytes;
  static constexpr int ThreadLimit = sizeof(T) * 64 < ThreadBytes ? int(ThreadBytes / sizeof(T)) : 64;
  /// Memory the shared list of empty slabs keeps at most (twice a thread's), as objects' worth.
  static constexpr int SharedLimit = 2 * ThreadLimit;
  /// Where a slab's first object lies: past the header, aligned for T and at least to a cache line.
  static constexpr std::size_t FirstObject = (sizeof(Slab) + ObjectAlign - 1) / ObjectAlign * ObjectAlign;
  /// Bytes of a slab (its alignment as well): 32 KiB, or the power of two that holds 16 objects. The C library
  /// serves an aligned block by taking its size plus its alignment: 32 KiB keeps that below the size from which it
  /// maps and unmaps every block on its own (128 KiB by default), which would cost page faults on every new slab.
  static constexpr std::size_t SlabBytes = []
  {
    std::size_t bytes = std::size_t(1) << 15;
    while (bytes < FirstObject + 16 * sizeof(T))
      bytes *= 2;
    return bytes;
  }();
  /// Objects one slab holds.
  static constexpr int ObjectsPerSlab = int((SlabBytes - FirstObject) / sizeof(T));

  constexpr MThreadCachedPoolT() noexcept = default;
  MThreadCachedPoolT(MThreadCachedPoolT const&) = delete;
  MThreadCachedPoolT& operator=(MThreadCachedPoolT const&) = delete;

  /// Returns every slab to the heap: the calling thread's, the shared list's and the orphans. (Other threads that
  /// used the pool have ended before: see Ownership.)
  ~MThreadCachedPoolT()
  {
    if (Cache* cache = Slot(); cache && cache->Owner == this)
    {
      HandOver(*cache);
      cache->Owner = nullptr;
    }
    while (Slab* slab = m_shared)
    {
      m_shared = slab->Next;
      FreeSlab(slab);
    }
    while (Slab* slab = m_orphans)
    {
      m_orphans = slab->Next;
      FreeSlab(slab);
    }
    m_sharedCount = 0;
    m_lockedSlab = nullptr;
  }

  /// Raw memory for one T, aligned for T: the object this thread released last into the slab it allocates from,
  /// else the next one of that slab, else one of another slab. Throws std::bad_alloc when the heap refuses a
  /// slab. [any thread]
  void* Alloc()
  {
    static_assert(sizeof(T) >= sizeof(void*), "a free object holds the free-list link in its first word");
    static_assert(ObjectsPerSlab >= 16);
    static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<Cache*>::is_always_lock_free);
    // Trees take one object per item and attribute: the common case stays small enough to inline.
    Cache& cache = ThisThread();
    if (cache.Owner == this) [[likely]]
    {
      if (void* object = cache.Free)
      {
        cache.Free = Next(object);
        return object;
      }
      // Objects never used are taken in address order without writing a link into each first.
      if (cache.Unused != cache.UnusedEnd) [[likely]]
      {
        void* object = cache.Unused;
        cache.Unused += sizeof(T);
        return object;
      }
    }
    return AllocSlow();
  }

  /// Returns an object whose destructor has run to its slab. Null does nothing. [any thread]
  void Release(void* object) noexcept
  {
    if (object && ReleaseOwn(object, object, 1)) [[likely]]
      return;
    ReleaseSlow(object);
  }

  /// Releases objects whose destructors have run, as Release does one by one, but each run of consecutive releases
  /// into one slab goes back in one step: destroying a tree releases its objects mostly in address order, so a slab's
  /// lists and counts are updated once per run instead of once per object. Each object's first word links it to the
  /// one released before it, as the free lists do. What it holds goes back at Flush and at its end; until then the
  /// objects are neither in use nor free. [one thread: the one that made it]
  class Releaser
  {
  public:
    explicit Releaser(MThreadCachedPoolT& pool) noexcept : m_pool(pool) {}
    ~Releaser() { Flush(); }
    Releaser(Releaser const&) = delete;
    Releaser& operator=(Releaser const&) = delete;

    /// count objects (at least 1) that lie one after another from first in one slab, as ReleaseRange takes them:
    /// nothing is written into them. A range that begins where the one before ended, or ends where it began, joins
    /// it, so that the attributes of a tree's items, released in the order they were made, go back as one range per
    /// slab.
    void ReleaseRange(void* first, int count) noexcept
    {
      char* begin = static_cast<char*>(first);
      char* end = begin + std::size_t(count) * sizeof(T);
      if (begin == m_rangeEnd) [[likely]]
      {
        m_rangeEnd = end;
        return;
      }
      if (end == m_rangeBegin)
      {
        m_rangeBegin = begin;
        return;
      }
      FlushRange();
      m_rangeBegin = begin;
      m_rangeEnd = end;
    }

    /// An object of the pool (not null).
    void Release(void* object) noexcept
    {
      // An empty run's null head shares no slab with an object: no slab lies at address 0.
      if (!SameSlab(object, m_head)) [[unlikely]]
      {
        FlushList();
        m_tail = object;
      }
      Next(object) = m_head;
      m_head = object;
      ++m_count;
    }

    void Flush() noexcept
    {
      FlushList();
      FlushRange();
    }

  private:
    void FlushList() noexcept
    {
      if (m_head)
        m_pool.ReleaseRun(m_head, m_tail, m_count);
      m_head = nullptr;
      m_count = 0;
    }

    void FlushRange() noexcept
    {
      if (m_rangeBegin)
        m_pool.ReleaseSpan(m_rangeBegin, m_rangeEnd);
      m_rangeBegin = m_rangeEnd = nullptr;
    }

    MThreadCachedPoolT& m_pool;
    void* m_head = nullptr; // last released; the run is linked from here to m_tail
    void* m_tail = nullptr; // first released
    int m_count = 0;
    char* m_rangeBegin = nullptr; // the objects of ReleaseRange not yet given back, in one slab
    char* m_rangeEnd = nullptr;
  };

  /// Returns count objects (at least 1) whose destructors have run and that lie one after another from first in one
  /// slab (each sizeof(T) behind the one before), as count calls of Release would, but without writing into each of
  /// them when the slab is this thread's: a range that ends where the slab's objects never used begin joins them,
  /// one that empties its slab resets it, and any other is recorded in its first object. Ranges of other threads'
  /// slabs, of orphans and of a thread past its end go back one by one. [any thread]
  void ReleaseRange(void* first, int count) noexcept
  {
    char* begin = static_cast<char*>(first);
    ReleaseSpan(begin, begin + std::size_t(count) * sizeof(T));
  }

  /// Memory of the slabs taken from the heap and not returned, in blocks of BlockSize bytes, rounded up.
  /// [any thread]
  int GetBlockCount() const noexcept
  {
    long long bytes = m_slabCount.load(std::memory_order_relaxed) * static_cast<long long>(SlabBytes);
    return int((bytes + BlockSize - 1) / BlockSize);
  }

  /// Objects one reported block stands for.
  static constexpr int ObjectsPerBlock() noexcept { return int(BlockSize / sizeof(T)) > 0 ? int(BlockSize / sizeof(T)) : 1; }

private:
  static constexpr std::uintptr_t Orphaned = 1;
  static constexpr int ThreadSlabs =
    std::size_t(ThreadLimit) * sizeof(T) >= 2 * SlabBytes ? int(std::size_t(ThreadLimit) * sizeof(T) / SlabBytes) : 1;
  static constexpr int SharedSlabs =
    std::size_t(SharedLimit) * sizeof(T) >= SlabBytes ? int(std::size_t(SharedLimit) * sizeof(T) / SlabBytes) : 1;

  static Slab* SlabOf(void* object) noexcept
  {
    return reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(object) & ~std::uintptr_t(SlabBytes - 1));
  }
  static bool SameSlab(void const* a, void const* b) noexcept
  {
    return (reinterpret_cast<std::uintptr_t>(a) ^ reinterpret_cast<std::uintptr_t>(b)) < SlabBytes;
  }
  static void*& Next(void* object) noexcept { return *static_cast<void**>(object); }
  static Range& RangeAt(void* first) noexcept { return *static_cast<Range*>(first); }
  static int ObjectsIn(char const* begin, char const* end) noexcept
  {
    return int(std::size_t(end - begin) / sizeof(T));
  }
  static char* ObjectAt(Slab* slab, int index) noexcept
  {
    return reinterpret_cast<char*>(slab) + FirstObject + std::size_t(index) * sizeof(T);
  }

  // Hands the thread's slabs to its pool when the thread ends (the main thread: before static objects are
  // destroyed), frees its lists and marks it ended.
  struct EndOfThread
  {
    ~EndOfThread()
    {
      Cache*& slot = Slot();
      Cache* cache = slot;
      if (!cache || cache == &EndedCache)
        return;
      if (cache->Owner)
        cache->Owner->HandOver(*cache);
      slot = &EndedCache;
      static_assert(std::is_trivially_destructible_v<Cache>);
      std::free(cache);
    }
  };

  // The thread-local part is one pointer to lists on the heap, made by the thread's first allocation: so a library
  // holding pools keeps its thread-local storage small, and a thread that never allocates (an audio thread) never
  // makes them.
  static Cache*& Slot() noexcept
  {
    thread_local constinit Cache* cache = nullptr;
    return cache;
  }
  // What an ended thread reads: everything goes through the lock.
  static inline Cache EndedCache{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 0, 0, 0, true};

  // This thread's lists, made on first use; the ended ones after the thread's end, and also when the heap refuses
  // the lists (the lock then serves the thread).
  static Cache& ThisThread() noexcept
  {
    if (Cache* cache = Slot()) [[likely]]
      return *cache;
    return MakeThisThread();
  }
  [[gnu::noinline]] static Cache& MakeThisThread() noexcept
  {
    // From the C heap, not operator new: a program may replace some forms of operator new and delete and not
    // others, and the lists must be freed by the allocator that made them.
    void* memory = std::malloc(sizeof(Cache));
    if (!memory)
      return EndedCache;
    Cache* cache = new (memory) Cache{};
    thread_local EndOfThread end; // registered with the thread's first use of a pool of the type
    (void)end;
    Slot() = cache;
    return *cache;
  }

  // This thread's lists, first handed to their old owner when another pool object of the type used them last.
  void Adopt(Cache& cache) noexcept
  {
    if (cache.Owner == this || cache.Ended)
      return;
    if (cache.Owner)
      cache.Owner->HandOver(cache);
    cache.Owner = this;
    cache.RemoteMark = m_remoteReleases.load(std::memory_order_relaxed);
  }

  [[gnu::noinline]] void* AllocSlow()
  {
    Cache& cache = ThisThread();
    Adopt(cache);
    if (cache.Ended)
      return AllocLocked();
    if (!cache.Free && cache.Unused == cache.UnusedEnd)
      Refill(cache);
    if (void* object = cache.Free)
    {
      cache.Free = Next(object);
      return object;
    }
    void* object = cache.Unused;
    cache.Unused += sizeof(T);
    return object;
  }

  // Refills the thread's list when the current slab has neither free nor unused objects: with those other threads
  // released into it, else with the free and unused objects of another slab.
  void Refill(Cache& cache)
  {
    for (;;)
    {
      if (Slab* slab = cache.Current)
      {
        if (TakeRange(cache))
          return;
        if (slab->Remote.load(std::memory_order_relaxed))
        {
          // Taken counted them already: they move from the atomic list to the thread's.
          cache.Free = reinterpret_cast<void*>(slab->Remote.exchange(0, std::memory_order_acquire));
          return;
        }
        slab->Where = Place::Full;
        Link(cache.Full, slab);
        ++cache.FullCount;
        cache.Current = nullptr;
      }
      Slab* slab = NextSlab(cache); // may throw: the lists stay whole
      // Its free and unused objects move to the thread, which counts them as taken until it gives them back.
      slab->Where = Place::Current;
      cache.Current = slab;
      cache.Free = slab->Free;
      slab->Free = nullptr;
      cache.Ranges = slab->Ranges;
      slab->Ranges = nullptr;
      cache.Unused = ObjectAt(slab, slab->Carved);
      cache.UnusedEnd = ObjectAt(slab, ObjectsPerSlab);
      slab->Carved = ObjectsPerSlab;
      slab->Taken = ObjectsPerSlab;
      if (cache.Free || cache.Unused != cache.UnusedEnd || TakeRange(cache))
        return;
    }
  }

  // The current slab's next released range becomes the objects the thread hands out in address order.
  static bool TakeRange(Cache& cache) noexcept
  {
    void* first = cache.Ranges;
    if (!first)
      return false;
    Range const range = RangeAt(first);
    cache.Ranges = range.Next;
    cache.Unused = static_cast<char*>(first);
    cache.UnusedEnd = range.End;
    return true;
  }

  // A slab with room for the thread: one with free objects, else one of the full ones other threads released
  // into, else an empty one (the thread's, the shared list's, a new one).
  Slab* NextSlab(Cache& cache)
  {
    if (Slab* slab = cache.Partial)
    {
      Unlink(cache.Partial, slab);
      return slab;
    }
    // Searching the full slabs costs one look at each: done only once other threads have released (into any slab)
    // at least as many objects as there are full slabs, which keeps it constant time per release.
    long long remote = m_remoteReleases.load(std::memory_order_relaxed);
    if (remote - cache.RemoteMark >= (cache.FullCount > 0 ? cache.FullCount : 1))
    {
      cache.RemoteMark = remote;
      CollectFull(cache);
      if (Slab* slab = cache.Partial)
      {
        Unlink(cache.Partial, slab);
        return slab;
      }
    }
    if (Slab* slab = cache.Empty)
    {
      cache.Empty = slab->Next;
      --cache.EmptyCount;
      return slab;
    }
    Slab* slab = TakeShared();
    if (!slab)
      slab = NewSlab();
    Reset(slab);
    slab->Remote.store(0, std::memory_order_relaxed);
    slab->Owner.store(&cache, std::memory_order_release);
    return slab;
  }

  // Takes back what other threads released into the full slabs.
  void CollectFull(Cache& cache) noexcept
  {
    Slab* slab = cache.Full;
    while (slab)
    {
      Slab* next = slab->Next;
      if (slab->Remote.load(std::memory_order_relaxed))
      {
        TakeRemote(slab, 0);
        Unlink(cache.Full, slab);
        --cache.FullCount;
        if (slab->Taken == 0)
          Retire(cache, slab);
        else
        {
          slab->Where = Place::Partial;
          Link(cache.Partial, slab);
        }
      }
      slab = next;
    }
  }

  // Moves the atomic list onto the slab's own list, leaving `mark` in its place.
  static void TakeRemote(Slab* slab, std::uintptr_t mark) noexcept
  {
    void* object = reinterpret_cast<void*>(slab->Remote.exchange(mark, std::memory_order_acq_rel) & ~Orphaned);
    while (object)
    {
      void* next = Next(object);
      Next(object) = slab->Free;
      slab->Free = object;
      --slab->Taken;
      object = next;
    }
  }

  // A release into a slab of the thread that is not its current one gave the slab its first free object or took
  // its last one.
  [[gnu::noinline]] void ReleasedIntoOwnSlab(Cache& cache, Slab* slab) noexcept
  {
    if (slab->Where == Place::Full)
    {
      Unlink(cache.Full, slab);
      --cache.FullCount;
    }
    else
      Unlink(cache.Partial, slab);
    if (slab->Taken == 0)
      Retire(cache, slab);
    else
    {
      slab->Where = Place::Partial;
      Link(cache.Partial, slab);
    }
  }

  // An empty slab of the thread, on no list: kept while the thread holds less than its bound, else returned.
  void Retire(Cache& cache, Slab* slab) noexcept
  {
    if (cache.EmptyCount + (cache.Current ? 1 : 0) < ThreadSlabs)
    {
      Reset(slab);
      slab->Where = Place::Empty;
      slab->Next = cache.Empty;
      cache.Empty = slab;
      ++cache.EmptyCount;
      return;
    }
    slab->Owner.store(nullptr, std::memory_order_relaxed);
    FreeSlab(slab);
  }

  // Puts objects of one slab, linked from head to tail, on the free list of the slab when it is this thread's, and
  // returns false, doing nothing, when it is another thread's or an orphan or the thread has ended.
  [[gnu::always_inline]] bool ReleaseOwn(void* head, void* tail, int count) noexcept
  {
    Cache* lists = Slot();
    if (!lists) [[unlikely]]
      return false;
    Cache& cache = *lists;
    Slab* slab = SlabOf(head);
    if (slab == cache.Current) [[likely]]
    {
      Next(tail) = cache.Free;
      cache.Free = head;
      return true;
    }
    if (slab->Owner.load(std::memory_order_acquire) != &cache)
      return false;
    // Destroying a tree releases into many slabs of this thread: each leaves this path once when it gains its first
    // free object and once when it empties.
    Next(tail) = slab->Free;
    slab->Free = head;
    slab->Taken -= count;
    if (slab->Taken <= 0 || slab->Where != Place::Partial) [[unlikely]]
      ReleasedIntoOwnSlab(cache, slab);
    return true;
  }

  // A Releaser's run: objects of one slab linked from head to tail, tail released first.
  [[gnu::noinline]] void ReleaseRun(void* head, void* tail, int count) noexcept
  {
    if (ReleaseOwn(head, tail, count))
      return;
    // Another thread's slab, an orphan (which the first release adopts) or a thread past its end: one by one.
    for (void* object = head; count-- > 0;)
    {
      void* next = Next(object);
      Release(object);
      object = next;
    }
  }

  // ReleaseRange's objects from begin up to end, of one slab.
  [[gnu::noinline]] void ReleaseSpan(char* begin, char* end) noexcept
  {
    if (ReleaseOwnSpan(begin, end))
      return;
    for (char* object = begin; object != end; object += sizeof(T))
      Release(object);
  }

  // ReleaseOwn for a range of objects, which it leaves unwritten where it can; false, doing nothing, as ReleaseOwn.
  bool ReleaseOwnSpan(char* begin, char* end) noexcept
  {
    Cache* lists = Slot();
    if (!lists)
      return false;
    Cache& cache = *lists;
    Slab* slab = SlabOf(begin);
    if (slab == cache.Current)
    {
      // The current slab counts every object as taken while the thread's lists hold its free ones.
      if (end == cache.Unused)
        cache.Unused = begin;
      else if (begin == cache.UnusedEnd)
        cache.UnusedEnd = end;
      else if constexpr (RangesRecorded)
        Record(cache.Ranges, begin, end);
      else
        return false;
      return true;
    }
    if (slab->Owner.load(std::memory_order_acquire) != &cache)
      return false;
    int const count = ObjectsIn(begin, end);
    // Objects from Carved on count as never handed out: a range that reaches them moves Carved back instead.
    bool const reachesCarved = end == ObjectAt(slab, slab->Carved);
    if (!RangesRecorded && !reachesCarved && slab->Taken > count)
      return false;
    slab->Taken -= count;
    if (slab->Taken > 0)
    {
      if (reachesCarved)
        slab->Carved = ObjectsIn(ObjectAt(slab, 0), begin);
      else
        Record(slab->Ranges, begin, end);
      if (slab->Where == Place::Partial)
        return true;
    }
    ReleasedIntoOwnSlab(cache, slab);
    return true;
  }

  // Puts the free range from begin up to end at the head of a list of ranges.
  static void Record(void*& list, char* begin, char* end) noexcept
  {
    if constexpr (RangesRecorded)
    {
      RangeAt(begin) = Range{list, end};
      list = begin;
    }
  }

  // Null, an object of another thread's slab or of an orphan.
  [[gnu::noinline]] void ReleaseSlow(void* object) noexcept
  {
    if (!object)
      return;
    Slab* slab = SlabOf(object);
    std::uintptr_t head = slab->Remote.load(std::memory_order_relaxed);
    for (;;)
    {
      if (head & Orphaned)
      {
        if (ReleaseIntoOrphan(slab, object))
          return;
        head = slab->Remote.load(std::memory_order_relaxed);
        continue;
      }
      Next(object) = reinterpret_cast<void*>(head);
      if (slab->Remote.compare_exchange_weak(head, reinterpret_cast<std::uintptr_t>(object), std::memory_order_release,
                                             std::memory_order_relaxed))
        break;
    }
    m_remoteReleases.fetch_add(1, std::memory_order_relaxed);
  }

  // Under the lock: the thread adopts the orphan and releases the object as its own; a thread that has ended
  // releases it in place, and returns the slab once it is empty. False when the slab was adopted meanwhile.
  bool ReleaseIntoOrphan(Slab* slab, void* object) noexcept
  {
    Cache& cache = ThisThread();
    Adopt(cache);
    Slab* returned = nullptr;
    {
      MLockerFast locker(m_lock);
      if (!(slab->Remote.load(std::memory_order_relaxed) & Orphaned))
        return false;
      Next(object) = slab->Free;
      slab->Free = object;
      --slab->Taken;
      if (cache.Ended)
      {
        if (slab->Taken > 0)
          return true;
        UnlinkOrphan(slab);
        if (!KeepShared(slab))
          returned = slab;
      }
      else
      {
        UnlinkOrphan(slab);
        slab->Remote.store(0, std::memory_order_relaxed);
        slab->Owner.store(&cache, std::memory_order_release);
      }
    }
    if (returned)
      FreeSlab(returned);
    else if (!cache.Ended)
    {
      if (slab->Taken == 0)
        Retire(cache, slab);
      else
      {
        slab->Where = Place::Partial;
        Link(cache.Partial, slab);
      }
    }
    return true;
  }

  // After the thread's end: objects of an orphan slab the pool keeps for this, under the lock.
  [[gnu::noinline]] void* AllocLocked()
  {
    MLockerFast locker(m_lock);
    Slab* slab = m_lockedSlab;
    if (!slab || (!slab->Free && slab->Carved == ObjectsPerSlab))
    {
      slab = TakeSharedLocked();
      if (!slab)
        slab = NewSlab();
      Reset(slab);
      slab->Owner.store(nullptr, std::memory_order_relaxed);
      slab->Remote.store(Orphaned, std::memory_order_relaxed);
      LinkOrphan(slab);
      m_lockedSlab = slab;
    }
    void* object;
    if (slab->Free)
    {
      object = slab->Free;
      slab->Free = Next(object);
    }
    else
      object = ObjectAt(slab, slab->Carved++);
    ++slab->Taken;
    return object;
  }

  // Gives every slab of the thread to the pool: the empty ones to the shared list (the rest to the heap), the others
  // become orphans. The lock is held while the atomic lists are closed, so a releasing thread that finds a slab
  // orphaned finds it on the orphan list.
  void HandOver(Cache& cache) noexcept
  {
    if (Slab* slab = cache.Current)
    {
      for (void* object = cache.Free; object;)
      {
        void* next = Next(object);
        Next(object) = slab->Free;
        slab->Free = object;
        --slab->Taken;
        object = next;
      }
      cache.Free = nullptr;
      for (void* first = cache.Ranges; first;)
      {
        void* next = RangeAt(first).Next;
        RangeAt(first).Next = slab->Ranges;
        slab->Ranges = first;
        slab->Taken -= ObjectsIn(static_cast<char*>(first), RangeAt(first).End);
        first = next;
      }
      cache.Ranges = nullptr;
      // The objects the thread would hand out next: the slab's end, which counts as never handed out again, or a
      // range taken up (only objects that hold a Range make ranges).
      int unused = ObjectsIn(cache.Unused, cache.UnusedEnd);
      if (cache.UnusedEnd == ObjectAt(slab, ObjectsPerSlab))
        slab->Carved -= unused;
      else if (unused > 0)
        Record(slab->Ranges, cache.Unused, cache.UnusedEnd);
      slab->Taken -= unused;
      cache.Unused = cache.UnusedEnd = nullptr;
      Link(cache.Partial, slab);
      cache.Current = nullptr;
    }
    Slab* surplus = nullptr;
    {
      MLockerFast locker(m_lock);
      for (Slab* list : {cache.Partial, cache.Full})
        while (Slab* slab = list)
        {
          list = slab->Next;
          slab->Owner.store(nullptr, std::memory_order_release);
          TakeRemote(slab, Orphaned);
          if (slab->Taken > 0)
            LinkOrphan(slab);
          else if (!KeepShared(slab))
          {
            slab->Next = surplus;
            surplus = slab;
          }
        }
      while (Slab* slab = cache.Empty)
      {
        cache.Empty = slab->Next;
        slab->Owner.store(nullptr, std::memory_order_relaxed);
        if (!KeepShared(slab))
        {
          slab->Next = surplus;
          surplus = slab;
        }
      }
    }
    cache.Partial = cache.Full = nullptr;
    cache.EmptyCount = cache.FullCount = 0;
    while (Slab* slab = surplus)
    {
      surplus = slab->Next;
      FreeSlab(slab);
    }
  }

  // Under the lock: an empty slab joins the shared list if it has room.
  bool KeepShared(Slab* slab) noexcept
  {
    if (m_sharedCount >= SharedSlabs)
      return false;
    slab->Where = Place::Shared;
    slab->Next = m_shared;
    m_shared = slab;
    ++m_sharedCount;
    return true;
  }

  Slab* TakeShared() noexcept
  {
    if (m_sharedCount == 0) // racy peek; a miss only means a heap call
      return nullptr;
    MLockerFast locker(m_lock);
    return TakeSharedLocked();
  }

  Slab* TakeSharedLocked() noexcept
  {
    Slab* slab = m_shared;
    if (slab)
    {
      m_shared = slab->Next;
      --m_sharedCount;
    }
    return slab;
  }

  Slab* NewSlab()
  {
    void* memory = Heap::Allocate(SlabBytes);
    m_slabCount.fetch_add(1, std::memory_order_relaxed);
    Slab* slab = new (memory) Slab;
    slab->Owner.store(nullptr, std::memory_order_relaxed);
    slab->Remote.store(0, std::memory_order_relaxed);
    return slab;
  }

  void FreeSlab(Slab* slab) noexcept
  {
    slab->~Slab();
    Heap::Free(slab, SlabBytes);
    m_slabCount.fetch_sub(1, std::memory_order_relaxed);
  }

  static void Reset(Slab* slab) noexcept
  {
    slab->Free = nullptr;
    slab->Ranges = nullptr;
    slab->Carved = 0;
    slab->Taken = 0;
    slab->Previous = slab->Next = nullptr;
  }

  static void Link(Slab*& head, Slab* slab) noexcept
  {
    slab->Previous = nullptr;
    slab->Next = head;
    if (head)
      head->Previous = slab;
    head = slab;
  }

  static void Unlink(Slab*& head, Slab* slab) noexcept
  {
    if (slab->Previous)
      slab->Previous->Next = slab->Next;
    else
      head = slab->Next;
    if (slab->Next)
      slab->Next->Previous = slab->Previous;
    slab->Previous = slab->Next = nullptr;
  }

  // Under the lock.
  void LinkOrphan(Slab* slab) noexcept
  {
    slab->Where = Place::Orphan;
    Link(m_orphans, slab);
  }

  void UnlinkOrphan(Slab* slab) noexcept
  {
    Unlink(m_orphans, slab);
    if (m_lockedSlab == slab)
      m_lockedSlab = nullptr;
  }

  // Holds the lock for the scope; the lock guards the shared list, the orphans and their slabs.
  class MLockerFast
  {
  public:
    explicit MLockerFast(MLock& lock) noexcept : m_held(lock) { m_held.Enter(true, 1, false); }
    ~MLockerFast() { m_held.Exit(1); }
    MLockerFast(MLockerFast const&) = delete;
    MLockerFast& operator=(MLockerFast const&) = delete;

  private:
    MLock& m_held;
  };

  // The locked lists on one cache line, the counters every thread writes on another.
  alignas(64) Slab* m_shared = nullptr;
  std::atomic<int> m_sharedCount{0};
  MLock m_lock;
  Slab* m_orphans = nullptr;
  Slab* m_lockedSlab = nullptr; // the orphan that threads after their end allocate from
  alignas(64) std::atomic<long long> m_slabCount{0};
  std::atomic<long long> m_remoteReleases{0};
  char m_padding[64 - 2 * sizeof(std::atomic<long long>)] = {};
};
