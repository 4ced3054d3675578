#include "kernel/events/MEventSynchronizer.h"

#include "kernel/threads/MLock.h"

#include <atomic>
#include <new>

namespace
{
  // Constant-initialised, so it reads false before any load-time constructor has run.
  constinit std::atomic<bool> Active{false};
}

MLock& MEventSynchronizer::GetLock() noexcept
{
  // Built in static storage on first use and never destroyed: handlers may still be unlinked after every other
  // load-time object has gone.
  alignas(MLock) static unsigned char storage[sizeof(MLock)];
  static MLock* const lock = new (storage) MLock();
  return *lock;
}

void MEventSynchronizer::SetActive(bool active) noexcept
{
  if (active)
    GetLock();
  Active.store(active, std::memory_order_release);
}

bool MEventSynchronizer::IsActive() noexcept
{
  return Active.load(std::memory_order_acquire);
}

MEventSynchronizer::MEventSynchronizer() noexcept : m_entered(Active.load(std::memory_order_acquire))
{
  if (m_entered)
    GetLock().Enter(true, 1, false);
}

MEventSynchronizer::~MEventSynchronizer()
{
  if (m_entered)
    GetLock().Exit(1);
}
