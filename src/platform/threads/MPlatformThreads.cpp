#include "platform/threads/MPlatformThreads.h"

#include <sched.h>
#include <thread>
#include <unistd.h>

namespace MPlatform
{
  namespace
  {
    std::atomic<int> HardwareThreadOverride{0};
  }

  // Zero until the thread first asks: gettid is a system call, and lock entry asks on every call.
  constinit thread_local std::uint32_t Detail::ThreadNumber = 0;

  void SpinLock(SpinWord& word) noexcept
  {
    for (;;)
    {
      if (SpinTry(word))
        return;
      // Spin a while with the pause hint, then let another thread run: the holder may be waiting for this core.
      for (int i = 0; i < 1000 && word.load(std::memory_order_relaxed) != 0; ++i)
        Pause();
      if (word.load(std::memory_order_relaxed) != 0)
        sched_yield();
    }
  }

  std::uint32_t Detail::FetchThreadNumber() noexcept
  {
    std::uint32_t number = static_cast<std::uint32_t>(gettid());
    // A thread id is positive; keep the "never 0" promise even if that ever changed.
    if (number == 0)
      number = 0x80000000u;
    ThreadNumber = number;
    return number;
  }

  void YieldProcessor() noexcept
  {
    sched_yield();
  }

  int HardwareThreadCount() noexcept
  {
    if (int forced = HardwareThreadOverride.load(std::memory_order_relaxed); forced > 0)
      return forced;
    unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int>(count) : 1;
  }

  void SetHardwareThreadCountForTesting(int count) noexcept
  {
    HardwareThreadOverride.store(count > 0 ? count : 0, std::memory_order_relaxed);
  }

  void SetUserInteractiveClass(pthread_attr_t&) noexcept
  {
  }
} // namespace MPlatform
