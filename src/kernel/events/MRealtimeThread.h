#pragma once

#include <atomic>
#include <cstdint>

// The real-time mark of a thread: the audio entry marks the host's audio thread for the duration of a process call,
// and code that would otherwise take a lock or allocate (queued events) takes its wait-free path instead.
// The mark is thread-local, so reading it costs one load and needs no synchronisation.

class MRealtimeThread
{
public:
  /// Whether the calling thread is marked real-time. [any thread]
  static bool IsMarked() noexcept { return s_marked; }

  /// Marks or unmarks the calling thread. [any thread]
  static void Mark(bool marked) noexcept { s_marked = marked; }

  /// Marks the calling thread for a scope and restores the previous mark after it.
  class Scope
  {
  public:
    explicit Scope(bool marked = true) noexcept : m_previous(s_marked) { s_marked = marked; }
    ~Scope() { s_marked = m_previous; }
    Scope(Scope const&) = delete;
    Scope& operator=(Scope const&) = delete;

  private:
    bool m_previous;
  };

  /// Counts a lock entry that had to wait, when the calling thread is marked: the locks call it on their waiting
  /// path only, so tests and validators can hold the audio thread to never waiting. [any thread]
  static void NoteWait() noexcept
  {
    if (s_marked)
      s_waits.fetch_add(1, std::memory_order_relaxed);
  }
  /// Waiting lock entries of marked threads since the program started. [any thread]
  static std::uint64_t GetWaits() noexcept { return s_waits.load(std::memory_order_relaxed); }

private:
  static inline constinit thread_local bool s_marked = false;
  static inline constinit std::atomic<std::uint64_t> s_waits{0};
};
