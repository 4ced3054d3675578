#pragma once

// MTemp: scratch memory for the audio paths. A caller keeps an MTemp on its stack for the bytes it needs; the block
// comes from a pool of its size class and goes back there when the MTemp ends, so once the largest simultaneous
// demand of each class has been met no request of 64 KiB or less reaches the system allocator. Five pools serve
// 256 * 4^n bytes (n = 0 to 4); one more serves larger requests with blocks of the requested size.
//
// Sharing: the pools are process-wide statics built at load. Each has its own lock, held only for the few pointer
// operations of a take, a give-back or a close; blocks are allocated, resized and freed after the lock is left, so
// no holder ever waits for the system allocator. No two pool locks are ever held together. A held block belongs to
// its holder alone. The lock is a spin lock that its holders keep for a handful of instructions, which is why the
// audio thread may take it. Set-up code calls Reserve for the scratch its processing will hold at once, so the
// audio thread never allocates.

#include "kernel/threads/MLock.h"

#include <cstddef>

class MTemp
{
public:
  /// One scratch block: links of its pool's free list (both null while held), the memory, the size class (0 to 4,
  /// -1 for the unlimited pool) and the usable bytes.
  struct MBlock
  {
    MBlock* Previous = nullptr;
    MBlock* Next = nullptr;
    unsigned char* Data = nullptr;
    int SizeClass = 0;
    int Capacity = 0;
  };

  /// One pool: a doubly linked list of free blocks, newest at the head, with its count and its own lock.
  class MPipeline
  {
  public:
    MPipeline() noexcept;
    /// Frees the free blocks (process exit); Close does nothing from then on.
    ~MPipeline();
    MPipeline(MPipeline const&) = delete;
    MPipeline& operator=(MPipeline const&) = delete;

    /// Number of free blocks. [any thread; a snapshot taken under the lock]
    int GetFreeCount();

  private:
    friend class MTemp;
    void PushFront(MBlock* block) noexcept;
    void Unlink(MBlock* block) noexcept;
    /// Empties the pool under its lock and returns its former chain.
    MBlock* DetachAll() noexcept;
    /// Frees a detached chain (no lock).
    static void FreeChain(MBlock* chain) noexcept;

    MBlock* m_head = nullptr;
    MBlock* m_tail = nullptr;
    int m_count = 0;
    /// At most the smallest capacity of the free blocks (exact after a walk by Reserve): a request no larger is
    /// served by every free block, so Reserve counts without walking the list, which holds one block per live
    /// reservation of its size and would make reserving quadratic in the reservations.
    int m_minCapacity = 2147483647;
    MLock m_lock;
  };

  /// Number of sized pools.
  static constexpr int SizeClassCount = 5;
  /// Largest request a sized pool serves: 65,536 bytes.
  static constexpr int LargestSizedRequest = 65536;

  /// The sized pools, indexed by size class.
  static MPipeline Pipelines[SizeClassCount];
  /// The pool of requests above 64 KiB.
  static MPipeline PipelineUnlimited;

  /// Holds a block of at least `size` bytes (GetBuffer). [any thread; takes one pool lock; allocates only when the
  /// pool has no fitting free block]
  explicit MTemp(int size);
  /// Gives the block back to its pool. [any thread; takes one pool lock]
  ~MTemp();
  MTemp(MTemp const&) = delete;
  MTemp& operator=(MTemp const&) = delete;

  /// The next `count` elements of T from the block; the caller's request covers everything it takes.
  template<class T>
  T* Take(int count) noexcept
  {
    T* result = reinterpret_cast<T*>(m_cursor);
    m_cursor += sizeof(T) * static_cast<std::size_t>(count);
    m_remaining -= static_cast<int>(sizeof(T)) * count;
    return result;
  }

  /// The held block.
  MBlock* GetBlock() const noexcept { return m_block; }

  /// A block of at least `size` bytes, out of its pool or new, links cleared. Requests of 2 bytes or less (negative
  /// included) take class 0. Above 64 KiB: the first free block large enough, else the largest free block resized
  /// to exactly `size`, else a new block of exactly `size`. Throws std::bad_alloc when the system has no memory;
  /// the pools are then as before. [any thread; takes one pool lock; allocates outside it]
  static MBlock* GetBuffer(int size);

  /// Makes sure the pool of `bytes` holds at least `count` free blocks that serve a request of `bytes`, so that the
  /// next `count` simultaneous requests of that class allocate nothing: adds new blocks, or in the unlimited pool
  /// first grows the largest smaller ones. Throws std::bad_alloc when the system has no memory (blocks made before
  /// stay in the pool). [set-up / main thread; allocates]
  static void Reserve(int bytes, int count);

  /// Puts a block taken with GetBuffer back at the head of its pool. [any thread; takes one pool lock]
  static void GiveBack(MBlock* block) noexcept;

  /// Frees every free block of the five sized pools, then of the unlimited pool, each under its own lock, leaving
  /// the pools empty; held blocks are not touched. Does nothing once the pools have been destroyed at exit. Runs
  /// when a module is destroyed. [any thread; takes the pool locks one after another]
  static void Close() noexcept;

  /// The size class of a request: the smallest n with size <= 256 * 4^n, -1 above 64 KiB.
  static int GetSizeClass(int size) noexcept;

private:
  /// Resizes a held block's data to exactly `size` bytes; false (block unchanged) when the system has no memory.
  static bool Resize(MBlock* block, int size) noexcept;

  MBlock* m_block;
  unsigned char* m_cursor;
  int m_remaining;
};
