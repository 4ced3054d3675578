/*
 * One atomic pointer decides how a failed check ends: with a hook set, MDebugCheckFailed returns
 * and its caller runs on; without one, the process aborts.
 */
#include "kernel/system/MDebugCheck.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace
{
  std::atomic<MDebugCheckHook> Hook{nullptr};
}

void MDebugCheckFailed(char const* reason) noexcept
{
  if (MDebugCheckHook hook = Hook.load(std::memory_order_acquire))
  {
    hook(reason);
    return;
  }
  std::fprintf(stderr, "Vornhelm debug check failed: %s\n", reason);
  std::abort();
}

MDebugCheckHook MSetDebugCheckHook(MDebugCheckHook hook) noexcept
{
  return Hook.exchange(hook, std::memory_order_acq_rel);
}
