#include "kernel/events/MEvent.h"

#include <memory>
#include <thread>
#include <utility>

namespace
{
  // Head of the list of live processors; constant-initialised, so processors built at load time can join it.
  constinit MEventProcessor* FirstProcessor = nullptr;

  /// The low bit of a target's records that marks a heap list (lists and events are at least pointer-aligned).
  constexpr std::uintptr_t ListTag = 1;

  template<class List>
  int IndexOf(List const& list, MEventBase const* event) noexcept
  {
    for (int i = 0; i < list.GetCount(); ++i)
      if (list[i] == event)
        return i;
    return -1;
  }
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
    return IndexOf(*list, &event) >= 0;
  return m_registered == reinterpret_cast<std::uintptr_t>(&event);
}

void MEventTarget::AddRegistration(MEventBase& event)
{
  if (EventList* list = RegisteredList())
    list->Add(&event);
  else if (m_registered == 0)
    m_registered = reinterpret_cast<std::uintptr_t>(&event);
  else
  {
    // The second event: both move to a heap list; on failure the one event stays recorded alone. Room for four at
    // once: an automation entry listens to two to four events, and growing the list step by step would treble
    // the heap calls of creating the product.
    auto made = std::make_unique<EventList>();
    made->AllocateSpecific(4);
    made->Add(reinterpret_cast<MEventBase*>(m_registered));
    made->Add(&event);
    m_registered = reinterpret_cast<std::uintptr_t>(made.release()) | ListTag;
  }
  ++m_registeredCount;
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
    int index = IndexOf(*list, &event);
    if (index < 0)
      return;
    list->Delete(index, false, true);
    --m_registeredCount;
    // The list stays down to one event, so a target that comes and goes between two events does not remake it.
    if (list->GetCount() == 0)
    {
      m_registered = 0;
      delete list;
    }
  }
  else if (m_registered == reinterpret_cast<std::uintptr_t>(&event))
  {
    m_registered = 0;
    m_registeredCount = 0;
  }
}

void MEventTarget::Clear()
{
  if (m_registeredCount == 0)
    return;
  MEventSynchronizer lock;
  // The records are taken whole first: each Delete then unregisters from empty records, where deleting entry 0 each
  // time would shift the rest down (quadratic for a host recorded with every module's events).
  std::unique_ptr<EventList> list(RegisteredList());
  MEventBase* single = list ? nullptr : reinterpret_cast<MEventBase*>(m_registered);
  m_registered = 0;
  m_registeredCount = 0;
  if (list)
  {
    for (int i = 0; i < list->GetCount(); ++i)
      (*list)[i]->Delete(this);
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
