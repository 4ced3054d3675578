#include "platform/clock/MPlatformClock.h"

#include <time.h>

namespace MPlatform
{
  double GetAbsoluteTime() noexcept
  {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Whole seconds are shifted before the fraction is added, so the fraction keeps its nanosecond digits.
    return (double(now.tv_sec) - AbsoluteTimeEpochOffset) + double(now.tv_nsec) * 1e-9;
  }
} // namespace MPlatform
