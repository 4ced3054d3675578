#pragma once

// A fault the audio-thread checks must report, planted only at a test's request through the library's exported
// VornhelmPlantAudioThreadFault: while planted, every process call makes one heap allocation and enters one
// blocking lock. It proves that the checks see into the loaded library however the host bound it. Unplanted, a
// process call pays one relaxed load.

#include <atomic>

namespace MPlantedFault
{
  enum Kind : int
  {
    Allocation = 1,
    LockWait = 2
  };

  extern std::atomic<int> Planted;

  /// Makes what `kinds` asks for: out of line, so the common path stays one load. [audio thread, under test]
  void Commit(int kinds) noexcept;

  /// Called at the start of every process call. [audio thread]
  inline void Run() noexcept
  {
    if (int const kinds = Planted.load(std::memory_order_relaxed))
      Commit(kinds);
  }
} // namespace MPlantedFault
