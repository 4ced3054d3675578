#pragma once

// MMemoryPoolT: fixed-size objects carved from blocks of BlockSize bytes, released objects reused last in, first out.
//
// Ownership: the pool owns its blocks; they are chained through their first machine word and freed only when the
// pool is destroyed, so a pool only grows. A released object's first machine word links it into the free list.
// Locking (Locking = 1): the pool's MLock guards the four pointers and is held only while they move. A new block is
// allocated before the lock is taken, so a thread that finds the lock taken waits a few instructions at most, and
// a heap call never runs under it.
//
// T may be an incomplete type where the pool is declared; it must be complete where Alloc is called.

#include "kernel/threads/MLock.h"
#include "kernel/threads/MSynchronizer.h"

#include <cstddef>
#include <new>

template<class T, int Locking, int BlockSize>
class MMemoryPoolT
{
public:
  /// An empty pool: no block, no free object. Allocates nothing.
  MMemoryPoolT() noexcept = default;
  MMemoryPoolT(MMemoryPoolT const&) = delete;
  MMemoryPoolT& operator=(MMemoryPoolT const&) = delete;

  /// Frees every block of the chain. Objects still handed out become invalid.
  ~MMemoryPoolT()
  {
    void* block = m_blocks;
    while (block)
    {
      void* previous = *static_cast<void**>(block);
      ::operator delete[](block);
      block = previous;
    }
  }

  /// Raw memory for one T, aligned for T; the caller constructs the object in it. The object released last comes
  /// back first; otherwise the next object of the current block; a used-up block is followed by a new one, chained
  /// to it. [any thread] No heap call except for a new block (BlockSize bytes); throws std::bad_alloc when the heap
  /// refuses it, leaving the pool unchanged.
  void* Alloc()
  {
    static_assert(sizeof(T) >= sizeof(void*), "a released object holds the free-list link in its first word");
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "blocks come from the default array allocation");
    static_assert(FirstObject + sizeof(T) <= std::size_t(BlockSize), "a block must hold at least one object");
    {
      Locker locker(m_lock);
      if (void* object = TakeWithoutHeap())
        return object;
    }
    char* fresh = static_cast<char*>(::operator new[](std::size_t(BlockSize)));
    void* object = nullptr;
    {
      Locker locker(m_lock);
      // Another thread may have released an object or chained a block meanwhile; then the fresh block is not needed.
      object = TakeWithoutHeap();
      if (!object)
      {
        *reinterpret_cast<void**>(fresh) = m_blocks;
        m_blocks = fresh;
        m_next = fresh + FirstObject;
        m_end = fresh + BlockSize - sizeof(T) + 1;
        object = m_next;
        m_next += sizeof(T);
        fresh = nullptr;
      }
    }
    ::operator delete[](fresh); // null when the block was chained
    return object;
  }

  /// Returns an object whose destructor has run to the free list; its memory is neither cleared nor given back to
  /// the heap. Null does nothing. [any thread] No heap call.
  void Release(void* object) noexcept
  {
    if (!object)
      return;
    Locker locker(m_lock);
    *static_cast<void**>(object) = m_free;
    m_free = object;
  }

  /// Number of blocks in the chain (walks it). For tests and diagnostics. [any thread]
  int GetBlockCount() const noexcept
  {
    Locker locker(m_lock);
    int count = 0;
    for (void* block = m_blocks; block; block = *static_cast<void**>(block))
      ++count;
    return count;
  }

  /// Objects one block holds.
  static constexpr int ObjectsPerBlock() noexcept { return int((BlockSize - FirstObject) / sizeof(T)); }

private:
  // The first object lies behind the chain word, at T's alignment.
  static constexpr std::size_t RoundUp(std::size_t n, std::size_t a) noexcept { return (n + a - 1) / a * a; }
  static constexpr std::size_t FirstObject = RoundUp(sizeof(void*), alignof(std::max_align_t));

  // Locking 0 makes a pool without locking; the framework's pools all lock.
  class Locker
  {
  public:
    explicit Locker(MLock& lock) noexcept : m_held(Locking ? &lock : nullptr)
    {
      if (m_held)
        m_held->Enter(true, 1, false);
    }
    ~Locker()
    {
      if (m_held)
        m_held->Exit(1);
    }
    Locker(Locker const&) = delete;
    Locker& operator=(Locker const&) = delete;

  private:
    MLock* m_held;
  };

  // Under the lock: the head of the free list, else the next object of the current block, else null.
  void* TakeWithoutHeap() noexcept
  {
    if (m_free)
    {
      void* object = m_free;
      m_free = *static_cast<void**>(object);
      return object;
    }
    if (m_next < m_end)
    {
      void* object = m_next;
      m_next += sizeof(T);
      return object;
    }
    return nullptr;
  }

  void* m_blocks = nullptr;
  char* m_next = nullptr;
  char* m_end = nullptr;
  void* m_free = nullptr;
  mutable MLock m_lock;
};
