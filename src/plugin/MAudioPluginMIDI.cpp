#include "plugin/MAudioPluginBase.h"

#include <climits>
#include <cstdint>
#include <cstring>

void MAudioPluginBase::ScheduleMIDIEvent(int offset, char* data)
{
  if (!data)
    return;
  // 64-bit, then clamped: a hostile offset must not wrap into an early position.
  std::int64_t position = std::int64_t(offset) * SchedulingFactor + SchedulingOffset;
  if (position > 2147483646)
    position = 2147483646;
  if (position < INT_MIN)
    position = INT_MIN;
  if (MIDIQueue.GetCount() >= MIDIQueueBound)
    MIDIQueue.Clear(false, false);
  MIDIEvent event;
  event.Position = std::int32_t(position);
  std::memcpy(event.Data, data, 4);
  MIDIQueue.Add(event);
}
