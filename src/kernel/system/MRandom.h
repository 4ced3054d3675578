#pragma once

// MRandT: the framework's pseudo-random generator, a 48-bit linear congruential generator (multiplier 0x5DEECE66D,
// addend 11) whose draws are bits 16..47 of the new state. Not for secrets: names that must not be guessed take
// MPlatform::GetRandomBytes.
//
// Threads: the state is one atomic word advanced by compare-and-swap, so two threads drawing from one generator
// (the global one: a randomizer on the GUI thread while another instance draws on a host thread) each get a
// distinct step of the one sequence and never a torn or repeated state. Relaxed order suffices: the state is the
// only data the generator publishes. A single thread sees exactly the plain recurrence.

#include <atomic>
#include <cstdint>

#include "platform/clock/MPlatformClock.h"

struct MRandBase
{
};

template <class Base, class Value>
class MRandT : public Base
{
  static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "draws must not take a lock");

public:
  /// A generator started from the given state (only its low 48 bits count).
  constexpr explicit MRandT(std::uint64_t seed) noexcept : m_state(seed & Mask) {}
  MRandT(MRandT const&) = delete;
  MRandT& operator=(MRandT const&) = delete;

  /// The next 32-bit draw: the state steps once and bits 16..47 of the new state come back. [any thread; lock-free,
  /// no allocation]
  Value Next() noexcept
  {
    std::uint64_t state = m_state.load(std::memory_order_relaxed);
    std::uint64_t next;
    do
      next = Step(state);
    while (!m_state.compare_exchange_weak(state, next, std::memory_order_relaxed, std::memory_order_relaxed));
    return static_cast<Value>(next >> 16);
  }

  /// `count` draws at once into `out`: the state steps `count` times in one compare-and-swap, so the draws are
  /// consecutive steps of the one sequence (a single thread gets exactly what `count` calls of Next give). Nothing
  /// for a count below 1. [any thread; lock-free, no allocation]
  void Next(Value* out, int count) noexcept
  {
    if (count < 1)
      return;
    std::uint64_t state = m_state.load(std::memory_order_relaxed);
    std::uint64_t next;
    do
    {
      // Four interleaved chains, each a step of four (the same states as four single steps, exactly, modulo 2^48),
      // so the multiplies do not wait on each other.
      std::uint64_t lane[4];
      next = state;
      int const first = count < 4 ? count : 4;
      for (int i = 0; i < first; ++i)
      {
        next = Step(next);
        lane[i] = next;
        out[i] = static_cast<Value>(next >> 16);
      }
      int i = 4;
      for (; i + 4 <= count; i += 4)
        for (int l = 0; l < 4; ++l)
        {
          lane[l] = StepFour(lane[l]);
          out[i + l] = static_cast<Value>(lane[l] >> 16);
        }
      if (count > 4)
        next = lane[3];
      for (; i < count; ++i)
      {
        next = Step(next);
        out[i] = static_cast<Value>(next >> 16);
      }
    } while (!m_state.compare_exchange_weak(state, next, std::memory_order_relaxed, std::memory_order_relaxed));
  }

  /// Steps the state `count` times in one compare-and-swap and returns the state before them, for a caller that
  /// makes the draws itself: draw i is bits 16..47 of the state i + 1 steps on, exactly what Next(out, count) would
  /// have written. A count below 1 steps nothing. [any thread; lock-free, no allocation]
  std::uint64_t Advance(int count) noexcept
  {
    // The count steps as one affine map x·m + a (modulo 2^48), composed from the maps of 1, 2, 4, ... steps.
    std::uint64_t m = 1, a = 0, pm = Multiplier, pa = Addend;
    for (unsigned c = count < 1 ? 0u : unsigned(count); c != 0; c >>= 1)
    {
      if (c & 1)
      {
        m = (m * pm) & Mask;
        a = (a * pm + pa) & Mask;
      }
      pa = (pa * pm + pa) & Mask;
      pm = (pm * pm) & Mask;
    }
    std::uint64_t state = m_state.load(std::memory_order_relaxed);
    while (!m_state.compare_exchange_weak(state, (state * m + a) & Mask, std::memory_order_relaxed,
                                          std::memory_order_relaxed))
    {
    }
    return state;
  }

  /// The state that follows `state` (the recurrence itself, for callers that predict draws).
  static constexpr std::uint64_t Step(std::uint64_t state) noexcept { return (state * Multiplier + Addend) & Mask; }
  /// Four steps at once: state·M⁴ + A·(M³ + M² + M + 1), modulo 2^48.
  static constexpr std::uint64_t StepFour(std::uint64_t state) noexcept
  {
    return (state * MultiplierFour + AddendFour) & Mask;
  }

  /// The current state word. [any thread]
  std::uint64_t GetState() const noexcept { return m_state.load(std::memory_order_relaxed); }
  /// Restarts the sequence from `seed` (low 48 bits). Tests use it on the global generator to replay a known
  /// sequence (see ScopedState). [any thread]
  void SetState(std::uint64_t seed) noexcept { m_state.store(seed & Mask, std::memory_order_relaxed); }

  /// Test hook: sets a generator's state for the lifetime of the object and puts the previous state back after.
  class ScopedState
  {
  public:
    ScopedState(MRandT& generator, std::uint64_t seed) noexcept : m_generator(generator), m_saved(generator.GetState())
    {
      generator.SetState(seed);
    }
    ~ScopedState() { m_generator.SetState(m_saved); }
    ScopedState(ScopedState const&) = delete;
    ScopedState& operator=(ScopedState const&) = delete;

  private:
    MRandT& m_generator;
    std::uint64_t m_saved;
  };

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
  static constexpr std::uint64_t MultiplierFour = (Multiplier * Multiplier * Multiplier * Multiplier) & Mask;
  static constexpr std::uint64_t AddendFour =
      (Addend * (Multiplier * Multiplier * Multiplier + Multiplier * Multiplier + Multiplier + 1)) & Mask;

  std::atomic<std::uint64_t> m_state;
};

/// The generator most of the framework draws from.
using MRand = MRandT<MRandBase, unsigned int>;
static_assert(MRand::StepFour(12345) == MRand::Step(MRand::Step(MRand::Step(MRand::Step(12345)))));
