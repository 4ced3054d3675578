#include "kernel/MGlobals.h"

#include "kernel/MEvent.h"
#include "kernel/MEventSynchronizer.h"

#include <atomic>

namespace
{
  // Constant-initialised, so it reads false before any constructor of the load-time initialisers has run.
  constinit std::atomic<bool> MGlobalsInitialized{false};
}

// Load order within this unit: the globals first, then the global processor, which uses the event lock; they are
// destroyed in the reverse order.
MGlobals MGlobalsInstance;
MEventProcessor MEventProcessor::Global;

MGlobals::~MGlobals()
{
  Destroy();
}

void MGlobals::Initialize()
{
  if (MGlobalsInitialized.load(std::memory_order_acquire))
    return;
  // The second pool's threads would be started here; this library never gives it any.
  MGlobalsInitialized.store(true, std::memory_order_release);
}

void MGlobals::Destroy()
{
  MGlobalsInitialized.store(false, std::memory_order_release);
  for (MThreadPool* pool : {&ThreadPool, &ThreadPool2})
  {
    pool->DestroyThreads();
    pool->UnlinkAllTasks();
  }
  Codecs.Clear();
}

bool MGlobals::IsInitialized() noexcept
{
  return MGlobalsInitialized.load(std::memory_order_acquire);
}

MEventSynchronizer::MEventSynchronizer() noexcept : m_entered(MGlobalsInitialized.load(std::memory_order_acquire))
{
  if (m_entered)
    MGlobalsInstance.EventLock.Enter(true, 1, false);
}

MEventSynchronizer::~MEventSynchronizer()
{
  if (m_entered)
    MGlobalsInstance.EventLock.Exit(1);
}
