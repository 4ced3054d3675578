#pragma once

// Address space straight from the operating system (anonymous mappings), for large audio buffers that should not
// come from the heap.

#include <cstdint>

namespace MPlatform
{
  /// The size of a memory page in bytes, as the system reports it (sysconf). [any thread]
  std::uint64_t GetPageSize() noexcept;

  /// A new private mapping of `bytes` bytes (a whole number of pages), readable, writable and zero-filled; null when
  /// `bytes` is 0 or the system refuses. [any thread; a system call]
  void* ReserveMemory(std::uint64_t bytes) noexcept;

  /// Returns a range made by ReserveMemory (or part of one, whole pages) to the system. [any thread; a system call]
  void ReleaseMemory(void* address, std::uint64_t bytes) noexcept;
} // namespace MPlatform
