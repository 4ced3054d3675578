#include "kernel/MGlobals.h"

#include "data/MBuiltInResources.h"
#include "data/MMemoryStream.h"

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
  if (MModuleResourceBuffer && MModuleResourceBufferSize > 0)
  {
    // In place: the blob is constant data of the program, so it outlives the library. Nothing writes through the
    // stream or the library.
    MMemoryStream blob;
    blob.Attach(const_cast<unsigned char*>(MModuleResourceBuffer), MModuleResourceBufferSize);
    ResourceLibrary.Load(blob);
  }
  // The second pool's threads would be started here; this library never gives it any.
  MGlobalsInitialized.store(true, std::memory_order_release);
}

void MGlobals::Destroy()
{
  MGlobalsInitialized.store(false, std::memory_order_release);
  // Also run by the destructor before any member goes: the index tree's items and attributes return to their pools
  // while the pools still exist.
  ResourceLibrary.Clear();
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
