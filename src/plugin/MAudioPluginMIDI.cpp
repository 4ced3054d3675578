#include "kernel/system/MDebugCheck.h"
#include "kernel/system/MException.h"
#include "kernel/threads/MRelaxed.h"
#include "plugin/MAudioPluginBase.h"

#include "kernel/threads/MRelaxed.h"
#include "platform/threads/MPlatformThreads.h"

#include <cstdint>

std::int32_t MAudioPluginBase::ScaledPosition(int offset, int factor, int shift) noexcept
{
  std::int64_t position = std::int64_t(offset) * factor + shift;
  if (position > std::int64_t(EndOfBlockOffset) - 1)
    return EndOfBlockOffset - 1;
  if (position < INT32_MIN)
    return INT32_MIN;
  return std::int32_t(position);
}

void MAudioPluginBase::ScheduleMIDIEvent(int offset, char* data)
{
  MIDIQueueGuard guard(*this);
  TakeMIDIQueueClearRequest();
  // Read without the plug-in's locks: set-up and loads change them while MIDI arrives.
  if (MRelaxedLoad(MIDIThru))
  {
    try
    {
      GenerateMIDIEvent(offset, data);
    }
    catch (MException const&)
    {
      return;
    }
    catch (...)
    {
      MReportSystemException("ScheduleMIDIEvent");
      return;
    }
  }
  MIDIEvent event;
  event.position = ScaledPosition(offset, MRelaxedLoad(SchedulingFactor), MRelaxedLoad(SchedulingOffset));
  event.status = std::uint8_t(data[0]);
  event.data1 = std::uint8_t(data[1]);
  event.data2 = std::uint8_t(data[2]);
  event.extra = std::uint8_t(data[3]);
  // A host that sends while nothing is processed loses the old events rather than growing the queue; the storage
  // holds the bound, so the append never allocates. Held off, it only counts what it would hold.
  MIDIQueue* const queue = m_midiQueue.load(std::memory_order_acquire);
  int const held = (queue ? queue->GetCount() : 0) + m_countedMIDIEvents;
  if (held > MIDIQueueLimit)
  {
    m_droppedMIDIEvents.fetch_add(std::uint64_t(held), std::memory_order_relaxed);
    if (queue)
      queue->Clear(false, false);
    m_countedMIDIEvents = 0;
  }
  if (queue)
    queue->Add(event);
  else
    ++m_countedMIDIEvents;
}

MAudioPluginBase::MIDIQueue MAudioPluginBase::NoMIDIQueue;

void MAudioPluginBase::MakeMIDIQueue()
{
  if (m_midiQueueStorage)
    return;
  auto queue = std::make_unique<MIDIQueue>();
  // The whole inline room is taken here, so the storage never changes and queueing on the audio thread never
  // allocates.
  queue->AllocateUp(MIDIQueueLimit + 1);
  m_midiQueueStorage = std::move(queue);
  m_midiQueue.store(m_midiQueueStorage.get(), std::memory_order_release);
}

void MAudioPluginBase::HoldMIDIQueueUntilSetUp() noexcept
{
  if (m_setUpOnce || !m_midiQueueStorage)
    return;
  m_countedMIDIEvents += m_midiQueueStorage->GetCount();
  m_midiQueue.store(nullptr, std::memory_order_release);
  m_midiQueueStorage.reset();
}

[[gnu::noinline]] void MAudioPluginBase::MergeSortMIDIQueue() noexcept
{
  // The scratch is the queue's bound (8 kB) on the stack, only on this path: no module holds it on the heap. The
  // queue never holds more (ScheduleMIDIEvent empties it first).
  alignas(MIDIQueue::ScratchAlignment) unsigned char scratch[sizeof(MIDIEvent) * std::size_t(MIDIQueueLimit + 1)];
  MIDIQueue& queue = Queue();
  if (queue.GetSortScratchBytes() > sizeof scratch)
  {
    // Not reached while the bound holds; ordered all the same.
    MIDIEvent* events = queue.GetData();
    for (int i = 1; i < queue.GetCount(); ++i)
    {
      MIDIEvent const event = events[i];
      int j = i;
      for (; j > 0 && event.position < events[j - 1].position; --j)
        events[j] = events[j - 1];
      events[j] = event;
    }
    return;
  }
  queue.MergeSortWith([](MIDIEvent const& a, MIDIEvent const& b)
                            { return a.position < b.position ? -1 : (a.position > b.position ? 1 : 0); },
                            static_cast<void*>(scratch));
}

void MAudioPluginBase::SortMIDIQueue() noexcept
{
  MIDIQueueGuard guard(*this);
  TakeMIDIQueueClearRequest();
  MIDIEvent* events = Queue().GetData();
  int count = Queue().GetCount();
  // Hosts deliver nearly in order, where an insertion sort is the fastest; a queue far from order (more moves than
  // a few per event) is finished by a merge sort over scratch on the stack, which orders equally.
  long long budget = 8LL * count;
  for (int i = 1; i < count; ++i)
  {
    MIDIEvent event = events[i];
    int j = i;
    // Strictly smaller only: equal positions keep the order the host gave.
    while (j > 0 && event.position < events[j - 1].position)
    {
      events[j] = events[j - 1];
      --j;
    }
    events[j] = event;
    budget -= i - j;
    if (budget < 0)
    {
      MergeSortMIDIQueue();
      return;
    }
  }
}

MAudioPluginBase::MIDIQueueGuard::MIDIQueueGuard(MAudioPluginBase& plugin) noexcept : m_plugin(plugin)
{
#if VH_DEBUG_CHECKS
  std::uint32_t self = MPlatform::CurrentThreadNumber();
  std::uint32_t user = 0;
  if (m_plugin.m_midiQueueThread.compare_exchange_strong(user, self, std::memory_order_acq_rel))
    m_outer = true;
  else if (user != self)
    MDebugCheckFailed("the MIDI queue is used by two threads at once");
#endif
}

MAudioPluginBase::MIDIQueueGuard::~MIDIQueueGuard()
{
  if (m_outer)
    m_plugin.m_midiQueueThread.store(0, std::memory_order_release);
}
