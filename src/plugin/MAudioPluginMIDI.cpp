#include "kernel/MDebugCheck.h"
#include "kernel/MException.h"
#include "plugin/MAudioPluginBase.h"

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
#if VH_DEBUG_CHECKS
  // The queue has no lock: the chain reading it on another thread at the same time would be a race.
  if (!GetProcessingLock().Enter(false, 1, true))
    MDebugCheckFailed("MIDI event queued while another thread processes the plug-in");
  else
    GetProcessingLock().Exit(1);
#endif
  if (MIDIThru)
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
  event.position = ScaledPosition(offset, SchedulingFactor, SchedulingOffset);
  event.status = std::uint8_t(data[0]);
  event.data1 = std::uint8_t(data[1]);
  event.data2 = std::uint8_t(data[2]);
  event.extra = std::uint8_t(data[3]);
  // A host that sends while nothing is processed loses the old events rather than growing the queue; the storage
  // reserved at construction holds the bound, so the append never allocates.
  if (m_midiQueue.GetCount() > MIDIQueueLimit)
    m_midiQueue.Clear(false, false);
  m_midiQueue.Add(event);
}

void MAudioPluginBase::SortMIDIQueue() noexcept
{
  MIDIEvent* events = m_midiQueue.GetData();
  int count = m_midiQueue.GetCount();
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
  }
}
