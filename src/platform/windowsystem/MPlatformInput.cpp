#include "platform/windowsystem/MPlatformInput.h"

#include <atomic>

namespace
{
  // Relaxed: the state is a snapshot the reader takes once; nothing else is published with it.
  std::atomic<int> ButtonState{0};
  static_assert(std::atomic<int>::is_always_lock_free);
} // namespace

int MPlatform::GetButtons() noexcept
{
  return ButtonState.load(std::memory_order_relaxed);
}

int MPlatform::SetButtons(int state) noexcept
{
  return ButtonState.exchange(state, std::memory_order_relaxed);
}
