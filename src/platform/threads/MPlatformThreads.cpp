#include "platform/threads/MPlatformThreads.h"

#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace MPlatform
{
  namespace
  {
    std::atomic<int> HardwareThreadOverride{0};
    std::atomic<bool> RefuseRealTime{false};

    int CurrentNice() noexcept
    {
      errno = 0;
      int const nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
      return errno == 0 ? nice : 0;
    }

    /// The lowest nice level an unprivileged thread may set: 20 − RLIMIT_NICE (−20 with an unlimited limit).
    int LowestPermittedNice() noexcept
    {
      rlimit limit{};
      if (getrlimit(RLIMIT_NICE, &limit) != 0)
        return 20;
      if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 40)
        return -20;
      return 20 - static_cast<int>(limit.rlim_cur);
    }

    /// Sets the calling thread's nice level to `target`; a raise in priority the system refuses goes as far as
    /// RLIMIT_NICE permits instead, never below the priority the thread has. Returns the level it then has.
    int SetNice(int target) noexcept
    {
      id_t const self = static_cast<id_t>(gettid());
      int const now = CurrentNice();
      if (target == now || setpriority(PRIO_PROCESS, self, target) == 0)
        return CurrentNice();
      int const permitted = LowestPermittedNice();
      if (target < now && permitted < now)
        setpriority(PRIO_PROCESS, self, std::max(target, permitted));
      return CurrentNice();
    }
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

  int CurrentProcessor() noexcept
  {
    return sched_getcpu();
  }

  std::uint64_t GetCurrentThreadProcessors() noexcept
  {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
      return 0;
    std::uint64_t mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu)
      if (CPU_ISSET(cpu, &set))
        mask |= std::uint64_t(1) << cpu;
    return CPU_COUNT(&set) == __builtin_popcountll(mask) ? mask : 0;
  }

  bool SetCurrentThreadProcessors(std::uint64_t mask) noexcept
  {
    if (mask == 0)
      return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 64; ++cpu)
      if (mask & (std::uint64_t(1) << cpu))
        CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof(set), &set) == 0;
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

  ThreadScheduling SetCurrentThreadPriority(int level, int aboveRealTimePriority) noexcept
  {
    static constexpr int Nices[PriorityLevelCount] = {19, 10, 5, 0, -5, -10, -20};
    if (level < 0 || level >= PriorityLevelCount || level == PriorityNormal)
      return GetCurrentThreadScheduling();
    if (level == PriorityCritical)
    {
      int const lowest = sched_get_priority_min(SCHED_FIFO);
      sched_param parameters{};
      parameters.sched_priority = std::max(lowest, aboveRealTimePriority - 1);
      int error = EPERM;
      if (!RefuseRealTime.load(std::memory_order_relaxed))
        error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
      if (error == 0)
        return GetCurrentThreadScheduling();
      ThreadScheduling fallback;
      fallback.Nice = SetNice(-20);
      fallback.Fallback = true;
      fallback.Error = error;
      return fallback;
    }
    // A level below normal only lowers the thread: in a process started at a higher nice level (a niced host or
    // build) it must not run ahead of its creator, which a privileged caller could otherwise make it do.
    SetNice(level < PriorityNormal ? std::max(Nices[level], CurrentNice()) : Nices[level]);
    return GetCurrentThreadScheduling();
  }

  ThreadScheduling GetCurrentThreadScheduling() noexcept
  {
    ThreadScheduling result;
    int policy = SCHED_OTHER;
    sched_param parameters{};
    if (pthread_getschedparam(pthread_self(), &policy, &parameters) == 0 && (policy == SCHED_FIFO || policy == SCHED_RR))
    {
      result.RealTime = true;
      result.RealTimePriority = parameters.sched_priority;
    }
    result.Nice = CurrentNice();
    return result;
  }

  void RefuseRealTimeForTesting(bool refuse) noexcept
  {
    RefuseRealTime.store(refuse, std::memory_order_relaxed);
  }
} // namespace MPlatform
