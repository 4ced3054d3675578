#pragma once

// MRandT: the framework's pseudo-random generator, a 48-bit linear congruential generator (multiplier 0x5DEECE66D,
// addend 11) whose draws are bits 16..47 of the new state. Not for secrets: names that must not be guessed take
// MPlatform::GetRandomBytes.

#include <cstdint>

#include "platform/clock/MPlatformClock.h"

struct MRandBase
{
};

template <class Base, class Value>
class MRandT : public Base
{
public:
  /// A generator started from the given state (only its low 48 bits count).
  constexpr explicit MRandT(std::uint64_t seed) noexcept : state(seed & Mask) {}

  /// The next 32-bit draw. Not synchronised: a generator shared between threads gives each caller some draw,
  /// never a torn state on x86-64, but the sequence is then not reproducible. [any thread; no allocation]
  Value Next() noexcept
  {
    state = (state * Multiplier + Addend) & Mask;
    return static_cast<Value>(state >> 16);
  }

  /// The current state word.
  constexpr std::uint64_t GetState() const noexcept { return state; }
  /// Restarts the sequence from `seed` (low 48 bits).
  void SetState(std::uint64_t seed) noexcept { state = seed & Mask; }

  /// Milliseconds since the reference date of absolute times, truncated to an integer, low 32 bits: what the
  /// global generator starts from, so runs started at different milliseconds draw different sequences.
  static std::uint64_t ClockSeed() noexcept
  {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(MPlatform::GetAbsoluteTime() * 1000.0));
  }

  /// The framework-wide generator. An inline variable: every unit that includes this header shares the one
  /// object, seeded once from the clock at load time by whichever unit's initialiser reaches it first.
  static inline MRandT Global{ClockSeed()};

private:
  static constexpr std::uint64_t Multiplier = 0x5DEECE66DULL;
  static constexpr std::uint64_t Addend = 11;
  static constexpr std::uint64_t Mask = (std::uint64_t(1) << 48) - 1;

  std::uint64_t state;
};

/// The generator most of the framework draws from.
using MRand = MRandT<MRandBase, unsigned int>;
