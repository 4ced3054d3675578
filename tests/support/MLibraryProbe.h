#pragma once

// Reaches the audio-thread checks into a loaded plug-in library. A library loaded with RTLD_DEEPBIND looks its
// symbols up in its own dependencies first, so its calls to malloc go to the C library past the test program's
// counting functions, and the allocation counter never sees them. Attach rewrites the library's own dynamic
// relocations for the heap functions and for the functions that wait (mutex, read-write lock and condition waits,
// semaphore waits, sleeps, yields, futex waits), so that they pass through this program's counters however the
// library was bound. The counters count only on the thread that armed them.

#include <string>

namespace MLibraryProbe
{
  /// Routes the library that holds `address` (any of its functions or data) through the counters. False, with the
  /// reason in `why`, when its dynamic section cannot be read or a relocation cannot be written. Attaching twice is
  /// harmless. [main thread, before any of the library's threads run]
  bool Attach(void const* address, std::string& why);
} // namespace MLibraryProbe

/// Counts the waiting calls that attached libraries make on this thread while the counter lives.
class MWaitCounter
{
public:
  MWaitCounter();
  ~MWaitCounter();
  MWaitCounter(MWaitCounter const&) = delete;
  MWaitCounter& operator=(MWaitCounter const&) = delete;

  long long GetCount() const;
  /// The name of the first waiting function counted, or "" when none was.
  char const* GetFirst() const;
};
