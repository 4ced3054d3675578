/*
 * Gives the time as seconds from the 2001 reference date, taken from the system clock unless a
 * test moment is set. Both getters first load one shared atomic word: zero sends them to the
 * clock, any other value is turned back into a double and returned. The test functions store,
 * advance or clear that word, so readers on other threads follow without a lock.
 */
#include "platform/clock/MPlatformClock.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <time.h>

namespace MPlatform
{
  namespace
  {
    // The bits of the test moment; 0 means no test clock.
    std::atomic<std::uint64_t> testMoment{0};
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

    // Encodes a moment so that it cannot be mistaken for the "not set" word; the comparison also
    // catches -0.0.
    std::uint64_t BitsOf(double seconds) noexcept
    {
      // +0.0 has all bits clear and would read as "not set".
      if (seconds == 0.0)
        seconds = std::numeric_limits<double>::denorm_min();
      std::uint64_t bits;
      std::memcpy(&bits, &seconds, sizeof bits);
      return bits;
    }

    double SecondsOf(std::uint64_t bits) noexcept
    {
      double seconds;
      std::memcpy(&seconds, &bits, sizeof seconds);
      return seconds;
    }

    // Example: a clock reading of 978307201 s and 500000000 ns gives 1.5.
    double SystemTime(clockid_t clock = CLOCK_REALTIME) noexcept
    {
      timespec now{};
      clock_gettime(clock, &now);
      // Whole seconds are shifted before the fraction is added, so the fraction keeps its nanosecond digits.
      return (double(now.tv_sec) - AbsoluteTimeEpochOffset) + double(now.tv_nsec) * 1e-9;
    }
  } // namespace

  double GetAbsoluteTime() noexcept
  {
    std::uint64_t bits = testMoment.load(std::memory_order_relaxed);
    return bits ? SecondsOf(bits) : SystemTime();
  }

  double GetAbsoluteTimeCoarse() noexcept
  {
    std::uint64_t bits = testMoment.load(std::memory_order_relaxed);
    return bits ? SecondsOf(bits) : SystemTime(CLOCK_REALTIME_COARSE);
  }

  void SetAbsoluteTimeForTesting(double seconds) noexcept
  {
    testMoment.store(BitsOf(seconds), std::memory_order_relaxed);
  }

  void AdvanceAbsoluteTimeForTesting(double seconds) noexcept
  {
    std::uint64_t bits = testMoment.load(std::memory_order_relaxed);
    for (;;)
    {
      double base = bits ? SecondsOf(bits) : SystemTime();
      // A failed exchange reloads `bits`, so the sum is redone from the newest moment and
      // concurrent advances add up instead of overwriting each other.
      if (testMoment.compare_exchange_weak(bits, BitsOf(base + seconds), std::memory_order_relaxed))
        return;
    }
  }

  void ReleaseAbsoluteTimeForTesting() noexcept
  {
    testMoment.store(0, std::memory_order_relaxed);
  }

  bool IsAbsoluteTimeForTesting() noexcept
  {
    return testMoment.load(std::memory_order_relaxed) != 0;
  }
} // namespace MPlatform
