#pragma once

// MThreadCachedPoolT: the shared pools of XML items, attributes and buffer objects. Each thread keeps its own
// last-in, first-out list of free objects of the type, so allocating and releasing take no lock; a thread's list
// that grows past ThreadLimit objects returns half of them to the heap. A thread that ends hands its list to the
// pool's shared list, which keeps at most SharedLimit objects (the rest go back to the heap) and from which a
// thread whose list is empty takes up to Batch objects in one locked move. Objects come one by one from the global
// operator new, whose own per-thread caches serve them without contention, so memory a burst needed is returned.
//
// Ownership: one pool object per type, built before its first use and destroyed after the last thread that used it
// has ended (the data layer's globals are; the main thread's lists end before static objects are destroyed).
// GetBlockCount reports the objects taken from the heap and not yet returned, counted in blocks of BlockSize bytes
// (rounded up), so 0 means nothing is held.
// Threads: Alloc and Release from any thread; a thread's list is its own, the shared list is guarded by an MLock
// held only while pointers move. Not for the audio thread (a heap call may happen).

#include "kernel/MLock.h"

#include <atomic>
#include <cstddef>
#include <new>

template<class T, int BlockSize>
class MThreadCachedPoolT
{
public:
  /// Free objects a thread keeps (ThreadBytes of them, 64 at least); beyond it, half of them go back to the heap.
  static constexpr std::size_t ThreadBytes = std::size_t(8) << 20;
  static constexpr int ThreadLimit = sizeof(T) * 64 < ThreadBytes ? int(ThreadBytes / sizeof(T)) : 64;
  /// Objects the shared list keeps at most (twice a thread's); beyond it they are returned to the heap.
  static constexpr int SharedLimit = 2 * ThreadLimit;
  /// Objects a thread takes from the shared list at once.
  static constexpr int Batch = 64;

  MThreadCachedPoolT() noexcept = default;
  MThreadCachedPoolT(MThreadCachedPoolT const&) = delete;
  MThreadCachedPoolT& operator=(MThreadCachedPoolT const&) = delete;

  /// Returns the shared list's objects and the calling thread's list to the heap. (Other threads that used the pool
  /// have ended before: see Ownership.)
  ~MThreadCachedPoolT()
  {
    Cache& cache = ThisThread();
    if (cache.Owner == this)
    {
      FreeChain(cache.Head);
      cache.Head = nullptr;
      cache.Count = 0;
      cache.Owner = nullptr;
    }
    FreeChain(m_shared);
    m_shared = nullptr;
  }

  /// Raw memory for one T, aligned for T: the object this thread released last, else one of the shared list, else a
  /// new one from the heap. Throws std::bad_alloc when the heap refuses. [any thread]
  void* Alloc()
  {
    static_assert(sizeof(T) >= sizeof(void*), "a released object holds the free-list link in its first word");
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "objects come from the default allocation");
    // Trees take one object per item and attribute: the common case stays small enough to inline.
    Cache& cache = ThisThread();
    if (cache.Owner == this && cache.Head) [[likely]]
    {
      void* object = cache.Head;
      cache.Head = Next(object);
      --cache.Count;
      return object;
    }
    return AllocSlow();
  }

  /// Returns an object whose destructor has run to this thread's list. Null does nothing. [any thread]
  void Release(void* object) noexcept
  {
    Cache& cache = ThisThread();
    if (cache.Owner == this && object && cache.Count < ThreadLimit) [[likely]]
    {
      Next(object) = cache.Head;
      cache.Head = object;
      ++cache.Count;
      return;
    }
    ReleaseSlow(object);
  }

  /// Objects taken from the heap and not returned, in blocks of BlockSize bytes, rounded up. [any thread]
  int GetBlockCount() const noexcept
  {
    long long objects = m_heapObjects.load(std::memory_order_relaxed);
    return int((objects + ObjectsPerBlock() - 1) / ObjectsPerBlock());
  }

  /// Objects one reported block stands for.
  static constexpr int ObjectsPerBlock() noexcept { return int(BlockSize / sizeof(T)) > 0 ? int(BlockSize / sizeof(T)) : 1; }

private:
  // Alloc when this thread's list is empty or another pool's (or the thread has ended).
  [[gnu::noinline]] void* AllocSlow()
  {
    Cache& cache = Adopt();
    if (cache.Ended)
      return NewObject();
    if (!cache.Head)
      Refill(cache);
    if (!cache.Head)
      NewBatch(cache);
    void* object = cache.Head;
    cache.Head = Next(object);
    --cache.Count;
    return object;
  }

  // Release of null, to another pool's list, after the thread's end, or past the list's limit.
  [[gnu::noinline]] void ReleaseSlow(void* object) noexcept
  {
    if (!object)
      return;
    Cache& cache = Adopt();
    if (cache.Ended)
    {
      Next(object) = nullptr;
      FreeChain(object);
      return;
    }
    Next(object) = cache.Head;
    cache.Head = object;
    if (++cache.Count > ThreadLimit)
      Trim(cache, ThreadLimit / 2);
  }

  // A thread's free list of this type: plain data, so that it can be read at any time until the thread is gone.
  struct Cache
  {
    MThreadCachedPoolT* Owner;
    void* Head;
    int Count;
    bool Ended; // the thread's end has handed the list over: the heap serves the thread from then on
  };

  // Hands the thread's list to its owner when the thread ends (the main thread: before static objects are
  // destroyed), and marks it ended: what the thread still allocates or releases afterwards, as the main thread's
  // static destructors do, goes straight to and from the heap.
  struct EndOfThread
  {
    ~EndOfThread()
    {
      Cache& cache = ThisThread();
      if (cache.Owner && cache.Head)
        cache.Owner->Spill(cache, 0);
      cache.Owner = nullptr;
      cache.Ended = true;
    }
  };

  static Cache& ThisThread() noexcept
  {
    thread_local Cache cache{nullptr, nullptr, 0, false};
    return cache;
  }

  // Fills the thread's empty list with Batch new objects, counted at once so that threads rarely touch the
  // shared count; keeps what it made when the heap refuses part of the batch, and throws only for none.
  void NewBatch(Cache& cache)
  {
    int made = 0;
    try
    {
      for (; made < Batch; ++made)
      {
        void* object = ::operator new(sizeof(T));
        Next(object) = cache.Head;
        cache.Head = object;
      }
    }
    catch (std::bad_alloc const&)
    {
      if (made == 0)
        throw;
    }
    cache.Count += made;
    m_heapObjects.fetch_add(made, std::memory_order_relaxed);
  }

  void* NewObject()
  {
    void* object = ::operator new(sizeof(T));
    m_heapObjects.fetch_add(1, std::memory_order_relaxed);
    return object;
  }

  static void*& Next(void* object) noexcept { return *static_cast<void**>(object); }

  // This thread's list, first emptied into its old owner when another pool object of the type used it last.
  Cache& Adopt() noexcept
  {
    Cache& cache = ThisThread();
    if (cache.Owner != this && !cache.Ended)
    {
      thread_local EndOfThread end; // registered with the thread's first use of a pool of the type
      (void)end;
      if (cache.Owner && cache.Head)
        cache.Owner->Spill(cache, 0);
      cache.Owner = this;
    }
    return cache;
  }

  // Returns the thread's newest objects to the heap until keep are left, without the lock (the heap's per-thread
  // caches take them). The newest go: they are the ones a walk reaches first.
  void Trim(Cache& cache, int keep) noexcept
  {
    long long freed = 0;
    while (cache.Count > keep)
    {
      void* object = cache.Head;
      cache.Head = Next(object);
      --cache.Count;
      ::operator delete(object);
      ++freed;
    }
    m_heapObjects.fetch_sub(freed, std::memory_order_relaxed);
  }

  // Moves the thread's objects beyond keep to the shared list; what exceeds the shared limit goes to the heap.
  void Spill(Cache& cache, int keep) noexcept
  {
    int moving = cache.Count - keep;
    if (moving <= 0)
      return;
    void* first = cache.Head;
    void* last = first;
    for (int i = 1; i < moving; ++i)
      last = Next(last);
    cache.Head = Next(last);
    cache.Count = keep;
    void* surplus = nullptr;
    {
      MLockerFast locker(m_lock);
      int room = SharedLimit - m_sharedCount;
      if (room >= moving)
      {
        Next(last) = m_shared;
        m_shared = first;
        m_sharedCount += moving;
        first = nullptr;
      }
      else
      {
        // The first room objects join the shared list, the rest leave the lock for the heap.
        void* end = nullptr;
        void* p = first;
        for (int i = 0; i < room; ++i)
        {
          end = p;
          p = Next(p);
        }
        if (end)
        {
          Next(end) = m_shared;
          m_shared = first;
          m_sharedCount += room;
        }
        surplus = p;
        Next(last) = nullptr;
      }
    }
    if (surplus)
      FreeChain(surplus);
  }

  // Takes up to Batch objects of the shared list into the thread's empty list.
  void Refill(Cache& cache) noexcept
  {
    if (m_sharedCount == 0) // racy peek; a miss only means a heap call
      return;
    MLockerFast locker(m_lock);
    void* first = m_shared;
    if (!first)
      return;
    void* last = first;
    int taken = 1;
    while (taken < Batch && Next(last))
    {
      last = Next(last);
      ++taken;
    }
    m_shared = Next(last);
    m_sharedCount -= taken;
    Next(last) = nullptr;
    cache.Head = first;
    cache.Count = taken;
  }

  // Returns a null-terminated chain to the heap.
  void FreeChain(void* object) noexcept
  {
    long long freed = 0;
    while (object)
    {
      void* next = Next(object);
      ::operator delete(object);
      object = next;
      ++freed;
    }
    m_heapObjects.fetch_sub(freed, std::memory_order_relaxed);
  }

  // Holds the lock for the scope; the lock guards only the shared list's pointer and count.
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

  // The shared list and its lock on one cache line, the count of heap objects on another, so that neither shares
  // a line with its neighbours.
  alignas(64) void* m_shared = nullptr;
  std::atomic<int> m_sharedCount{0};
  MLock m_lock;
  alignas(64) std::atomic<long long> m_heapObjects{0};
  char m_padding[64 - sizeof(std::atomic<long long>)] = {};
};
