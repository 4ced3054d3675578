#include "kernel/events/MEvent.h"

#include "kernel/system/MImmortal.h"
#include "kernel/threads/MThreadCachedPool.h"

#include <iterator>
#include <memory>
#include <thread>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define VH_EVENT_POOL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VH_EVENT_POOL_POISON 1
#endif
#endif
#ifndef VH_EVENT_POOL_POISON
#define VH_EVENT_POOL_POISON 0
#else
#include <sanitizer/asan_interface.h>
#endif

namespace
{
  // Head of the list of live processors; constant-initialised, so processors built at load time can join it.
  constinit MEventProcessor* FirstProcessor = nullptr;

  /// The low bit of a target's records that marks a heap list (lists and events are at least pointer-aligned).
  constexpr std::uintptr_t ListTag = 1;

  int IndexOf(MEventBase* const* items, int count, MEventBase const* event) noexcept
  {
    for (int i = 0; i < count; ++i)
      if (items[i] == event)
        return i;
    return -1;
  }
}

// ---- Blocks -------------------------------------------------------------------------------------------------------

namespace
{
  // Creating the product gives some 60,000 events and targets a block each (an automation entry's handlers, its
  // list of the events it listens to), nearly all of one to four items: those come from slabs of four size classes
  // instead of one heap call each. Larger blocks go to the heap.
  template<std::size_t Bytes>
  struct RawBlock
  {
    alignas(16) unsigned char Storage[Bytes];
  };

  constexpr std::size_t BlockClasses[] = {48, 80, 144, 272};
  // Free memory a thread keeps in emptied slabs, all classes together; past it emptied slabs go back to the heap.
  constexpr std::size_t ThreadKeptBytes = std::size_t(256) << 10;

  template<std::size_t Bytes>
  using BlockPool = MThreadCachedPoolT<RawBlock<Bytes>, 1024, MPoolSlabHeap, ThreadKeptBytes / std::size(BlockClasses)>;

  // Events are made by static initialisers and destroyed by static destructors, on any thread.
  constinit MImmortalT<BlockPool<BlockClasses[0]>> Pool48;
  constinit MImmortalT<BlockPool<BlockClasses[1]>> Pool80;
  constinit MImmortalT<BlockPool<BlockClasses[2]>> Pool144;
  constinit MImmortalT<BlockPool<BlockClasses[3]>> Pool272;

  // A freed block is poisoned past the pool's link word, so that the address sanitizer still sees its use.
  inline void Unpoison([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) noexcept
  {
#if VH_EVENT_POOL_POISON
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#endif
  }

  inline void Poison([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) noexcept
  {
#if VH_EVENT_POOL_POISON
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + sizeof(void*), bytes - sizeof(void*));
#endif
  }
}

void* MEventBlocks::Allocate(std::size_t bytes)
{
  void* block;
  std::size_t pooled;
  if (bytes <= BlockClasses[0])
    block = Pool48.Object.Alloc(), pooled = BlockClasses[0];
  else if (bytes <= BlockClasses[1])
    block = Pool80.Object.Alloc(), pooled = BlockClasses[1];
  else if (bytes <= BlockClasses[2])
    block = Pool144.Object.Alloc(), pooled = BlockClasses[2];
  else if (bytes <= BlockClasses[3])
    block = Pool272.Object.Alloc(), pooled = BlockClasses[3];
  else
    return ::operator new(bytes);
  Unpoison(block, pooled);
  return block;
}

void MEventBlocks::Free(void* block, std::size_t bytes) noexcept
{
  if (bytes <= BlockClasses[0])
    Poison(block, BlockClasses[0]), Pool48.Object.Release(block);
  else if (bytes <= BlockClasses[1])
    Poison(block, BlockClasses[1]), Pool80.Object.Release(block);
  else if (bytes <= BlockClasses[2])
    Poison(block, BlockClasses[2]), Pool144.Object.Release(block);
  else if (bytes <= BlockClasses[3])
    Poison(block, BlockClasses[3]), Pool272.Object.Release(block);
  else
    ::operator delete(block);
}

// ---- MEventTarget -------------------------------------------------------------------------------------------------

MEventTarget::~MEventTarget()
{
  Clear();
}

MEventTarget::EventList* MEventTarget::RegisteredList() const noexcept
{
  return (m_registered & ListTag) != 0 ? reinterpret_cast<EventList*>(m_registered & ~ListTag) : nullptr;
}

bool MEventTarget::IsRegistered(MEventBase const& event) const noexcept
{
  if (EventList const* list = RegisteredList())
    return IndexOf(list->Items(), list->Count, &event) >= 0;
  return m_registered == reinterpret_cast<std::uintptr_t>(&event);
}

void MEventTarget::AddRegistration(MEventBase& event)
{
  EventList* list = RegisteredList();
  if (list == nullptr && m_registered == 0)
    m_registered = reinterpret_cast<std::uintptr_t>(&event);
  else if (list == nullptr || list->Count == list->Capacity)
  {
    // The second event moves both to a heap list, with room for four at once: an automation entry listens to two
    // to four events, and growing the list step by step would treble the heap calls of creating the product. A
    // full list is replaced by one of twice the room. On failure the records stay as they were.
    int const capacity = list ? 2 * list->Capacity : 4;
    auto* made = static_cast<EventList*>(MEventBlocks::Allocate(EventList::Bytes(capacity)));
    made->Capacity = capacity;
    if (list)
    {
      std::memcpy(made->Items(), list->Items(), std::size_t(list->Count) * sizeof(MEventBase*));
      made->Count = list->Count;
      MEventBlocks::Free(list, EventList::Bytes(list->Capacity));
    }
    else
    {
      made->Items()[0] = reinterpret_cast<MEventBase*>(m_registered);
      made->Count = 1;
    }
    made->Items()[made->Count++] = &event;
    m_registered = reinterpret_cast<std::uintptr_t>(made) | ListTag;
  }
  else
    list->Items()[list->Count++] = &event;
}

int MEventTarget::GetRegisteredEventCount() const
{
  MEventSynchronizer lock;
  if (EventList const* list = RegisteredList())
    return list->Count;
  return m_registered != 0 ? 1 : 0;
}

void MEventTarget::RegisterEvent(MEventBase& event)
{
  MEventSynchronizer lock;
  if (!IsRegistered(event))
    AddRegistration(event);
}

void MEventTarget::RegisterNewEvent(MEventBase& event)
{
  MEventSynchronizer lock;
#if VH_DEBUG_CHECKS
  if (IsRegistered(event))
    MDebugCheckFailed("an event recorded twice with one target");
#endif
  AddRegistration(event);
}

void MEventTarget::UnRegisterEvent(MEventBase& event)
{
  MEventSynchronizer lock;
  if (EventList* list = RegisteredList())
  {
    int index = IndexOf(list->Items(), list->Count, &event);
    if (index < 0)
      return;
    // The others keep their order.
    MEventBase** items = list->Items();
    std::memmove(items + index, items + index + 1, std::size_t(list->Count - index - 1) * sizeof(MEventBase*));
    --list->Count;
    // The list stays down to one event, so a target that comes and goes between two events does not remake it.
    if (list->Count == 0)
    {
      m_registered = 0;
      MEventBlocks::Free(list, EventList::Bytes(list->Capacity));
    }
  }
  else if (m_registered == reinterpret_cast<std::uintptr_t>(&event))
    m_registered = 0;
}

void MEventTarget::Clear()
{
  if (m_registered == 0)
    return;
  MEventSynchronizer lock;
  // The records are taken whole first: each Delete then unregisters from empty records, where deleting entry 0 each
  // time would shift the rest down (quadratic for a host recorded with every module's events).
  EventList* const list = RegisteredList();
  MEventBase* single = list ? nullptr : reinterpret_cast<MEventBase*>(m_registered);
  m_registered = 0;
  if (list)
  {
    // Freed however the deletes end: a handler list cannot throw on deletion, but the block must not leak.
    struct FreeOnExit
    {
      EventList* List;
      ~FreeOnExit() { MEventBlocks::Free(List, EventList::Bytes(List->Capacity)); }
    } const owner{list};
    for (int i = 0; i < list->Count; ++i)
      list->Items()[i]->Delete(this);
  }
  else if (single)
    single->Delete(this);
}

// ---- MEventProcessor ----------------------------------------------------------------------------------------------

MEventProcessor::MEventProcessor(int realtimeCapacity)
    : m_realtime(new MRealtimeCallQueue(realtimeCapacity)), m_realtimeBase(realtimeCapacity < 2 ? 2 : realtimeCapacity)
{
  MEventSynchronizer lock;
  m_nextProcessor = FirstProcessor;
  if (FirstProcessor)
    FirstProcessor->m_previousProcessor = this;
  FirstProcessor = this;
}

MEventProcessor::~MEventProcessor()
{
  MEventSynchronizer lock;
  // Real-time calls are dropped too; their events must stop counting them.
  MRealtimeCallQueue* realtime = m_realtime.load(std::memory_order_acquire);
  MRealtimeCallQueue::Call call;
  while (realtime->Pop(call))
    call.Event->m_realtimeInFlight.fetch_sub(1, std::memory_order_acq_rel);
  delete realtime;
  for (int i = 0; i < m_queue.GetCount(); ++i)
    m_queue[i]->DropPendingFor(*this);
  m_queue.Clear(true, true);
  if (m_previousProcessor)
    m_previousProcessor->m_nextProcessor = m_nextProcessor;
  else
    FirstProcessor = m_nextProcessor;
  if (m_nextProcessor)
    m_nextProcessor->m_previousProcessor = m_previousProcessor;
}

void MEventProcessor::ExecuteEvent(MEventBase& event)
{
  MEventSynchronizer lock;
  m_queue.Add(&event);
}

void MEventProcessor::UnRegisterEvent(MEventBase& event)
{
  MEventSynchronizer lock;
  for (int i = m_queue.GetCount() - 1; i >= 0; --i)
    if (m_queue[i] == &event)
      m_queue.Delete(i, true, false);
}

int MEventProcessor::GetQueuedCount() const
{
  MEventSynchronizer lock;
  return m_queue.GetCount();
}

void MEventProcessor::ExecuteEvents()
{
  int count;
  {
    MEventSynchronizer lock;
    DrainRealtimeCalls();
    count = m_queue.GetCount();
  }
  for (int i = 0; i < count; ++i)
  {
    MEventBase* event;
    {
      MEventSynchronizer lock;
      if (m_queue.GetCount() == 0)
        return;
      event = m_queue[0];
      m_queue.Delete(0, true, false);
    }
    event->ExecutePendingEvent();
  }
}

bool MEventProcessor::PushRealtimeCall(MEventBase& event, int form, void const* record, std::size_t size) noexcept
{
  // Announced before the queue is read: a replacing thread that saw no pusher swapped the pointer before this load.
  m_realtimePushers.fetch_add(1, std::memory_order_seq_cst);
  bool pushed = m_realtime.load(std::memory_order_seq_cst)->Push(&event, form, record, size);
  m_realtimePushers.fetch_sub(1, std::memory_order_release);
  if (!pushed)
    m_overflows.fetch_add(1, std::memory_order_relaxed);
  return pushed;
}

void MEventProcessor::DrainRealtimeCalls()
{
  DrainRealtimeCalls(*m_realtime.load(std::memory_order_acquire));
}

void MEventProcessor::DrainRealtimeCalls(MRealtimeCallQueue& queue)
{
  MRealtimeCallQueue::Call call;
  while (queue.Pop(call))
    call.Event->QueueRealtimeCall(*this, call.Form, call.Record);
}

void MEventProcessor::AddRealtimeSource()
{
#if VH_DEBUG_CHECKS
  if (MRealtimeThread::IsMarked())
    MDebugCheckFailed("a real-time source declared on a real-time thread, where the queue cannot grow");
#endif
  MEventSynchronizer lock;
  int needed = m_realtimeBase + m_realtimeSources + 1;
  MRealtimeCallQueue* old = m_realtime.load(std::memory_order_acquire);
  if (old->GetCapacity() < needed)
  {
    // Doubling keeps the replacements few while many parameters are made.
    int capacity = old->GetCapacity() * 2 > needed ? old->GetCapacity() * 2 : needed;
    auto* grown = new MRealtimeCallQueue(capacity);
    m_realtime.exchange(grown, std::memory_order_seq_cst);
    // Pushes in progress may still write into the old queue; they finish without waiting for anything.
    while (m_realtimePushers.load(std::memory_order_seq_cst) != 0)
      std::this_thread::yield();
    // Its calls are older than any in the new queue: they go through the locked path first.
    DrainRealtimeCalls(*old);
    delete old;
  }
  ++m_realtimeSources;
}

void MEventProcessor::RemoveRealtimeSource() noexcept
{
  MEventSynchronizer lock;
  if (m_realtimeSources > 0)
    --m_realtimeSources;
}

int MEventProcessor::GetRealtimeCapacity() const noexcept
{
  return m_realtime.load(std::memory_order_acquire)->GetCapacity();
}

void MEventProcessor::DrainAllRealtimeCalls()
{
  MEventSynchronizer lock;
  for (MEventProcessor* processor = FirstProcessor; processor; processor = processor->m_nextProcessor)
    processor->DrainRealtimeCalls();
}
