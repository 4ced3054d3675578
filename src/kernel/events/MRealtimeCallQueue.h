#pragma once

// A bounded queue of raised event calls that real-time threads fill without locks or allocation and the thread
// that drains an event processor empties.
//
// Ownership: the processor owns the queue and its cells (allocated once, at construction; a processor that needs
// more room replaces the whole queue off the real-time threads). Any number of threads push; pops run under the
// event lock in practice, but the queue itself allows several poppers.
// Memory orders: every cell carries a sequence number. A pusher claims a cell by a relaxed compare-exchange of the
// push position, writes the call and publishes it with a release store of the sequence; a popper reads the sequence
// with acquire before it copies the call out, and hands the cell back with a release store. Pushers never wait: a
// full queue makes Push return false.

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>

class MEventBase;

class MRealtimeCallQueue
{
public:
  /// Largest record a queued call may carry, in bytes.
  static constexpr std::size_t MaxRecordSize = 64;

  /// One call: the event, the form of the raise (Execute, ExecuteOnce, ExecuteOnceNoCheck) and the record's bytes.
  struct Call
  {
    MEventBase* Event;
    int Form;
    alignas(std::max_align_t) unsigned char Record[MaxRecordSize];
  };

  /// A queue holding up to `capacity` calls (rounded up to a power of two, at least 2). Allocates.
  explicit MRealtimeCallQueue(int capacity);
  MRealtimeCallQueue(MRealtimeCallQueue const&) = delete;
  MRealtimeCallQueue& operator=(MRealtimeCallQueue const&) = delete;

  /// Appends a call; false when the queue is full. [any thread, audio thread included] Lock-free: never waits for
  /// another thread (a contended claim is retried), never allocates.
  bool Push(MEventBase* event, int form, void const* record, std::size_t size) noexcept;

  /// Takes the oldest published call into `call`; false when there is none. [any thread] Never allocates.
  bool Pop(Call& call) noexcept;

  /// The number of cells.
  int GetCapacity() const noexcept { return static_cast<int>(m_mask + 1); }

private:
  struct Cell
  {
    std::atomic<std::size_t> Sequence;
    Call Value;
  };
  static_assert(std::atomic<std::size_t>::is_always_lock_free);

  std::unique_ptr<Cell[]> m_cells;
  std::size_t m_mask;
  // Apart, so pushers and the popper do not share a cache line.
  alignas(64) std::atomic<std::size_t> m_pushPosition{0};
  alignas(64) std::atomic<std::size_t> m_popPosition{0};
};
