#pragma once

// Counts the heap allocations (malloc, realloc, calloc and operator new) that the constructing thread makes while
// the counter lives, and the string blocks it takes from the kernel's pools (which call the heap only now and then
// for a whole slab, counted as well). Under AddressSanitizer it uses the sanitizer's allocation hooks; otherwise it
// replaces the C library's allocation functions for the test program.

class MAllocationCounter
{
public:
  MAllocationCounter();
  ~MAllocationCounter();
  MAllocationCounter(MAllocationCounter const&) = delete;
  MAllocationCounter& operator=(MAllocationCounter const&) = delete;

  /// Allocations made on this thread since construction.
  long long GetCount() const;
  /// The largest single allocation among them, in bytes (a bound on what a decoder let itself take at once).
  long long GetLargest() const;
  /// The largest allocation but that one (the largest when it was made twice): what a decoder took beside its
  /// result.
  long long GetSecondLargest() const;

  /// False when no hook could be installed (the counts would always be 0).
  static bool IsAvailable();
};

#include <cstddef>

namespace MAllocationCounterDetail
{
  /// Counts one allocation of `size` bytes on this thread when a counter is armed there (the library probe's routes
  /// call it for the allocation functions the program does not replace itself).
  void Count(std::size_t size) noexcept;

  /// While one lives, this thread's allocations are not counted: a counted route's own inner call to malloc.
  class Quiet
  {
  public:
    Quiet() noexcept;
    ~Quiet();
    Quiet(Quiet const&) = delete;
    Quiet& operator=(Quiet const&) = delete;
  };
}
