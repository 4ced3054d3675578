// Fuzz target: raw MIDI message streams from hosts through the decoder, the counters, the pedals and forwarding.
// After every few messages and at the end no counter may be negative, each channel's total must equal the sum of its
// notes' counts, and the summed tables (per note over the used channels, and the grand total) must match the
// per-channel tables, in the processor and in its sub-processor.
//
// Input: one control byte (bit 0: sub-processor enabled; bit 1: sustain enabled on the sub-processor; bits 2-7:
// its lowest note), one byte of its channel mask (bit c listens on channels c and c + 8), then three-byte messages.
#include "MFuzzSupport.h"
#include "audio/midi/MMIDI.h"

#include <cstdint>

using MFuzzSupport::Check;

namespace
{
  void CheckCounters(MMIDIProcessorBase const& p)
  {
    int total = 0;
    for (int c = 0; c < MMIDIProcessorBase::ChannelCount; ++c)
    {
      int perChannel = 0;
      for (int n = 0; n < MMIDIProcessorBase::NoteCount; ++n)
      {
        Check(p.GetHeldCount(c, n) >= 0);
        Check(p.GetReleasedWhileSustained(c, n) >= 0);
        Check(p.GetSostenutoLatched(c, n) >= 0);
        perChannel += p.GetHeldCount(c, n);
        if (!p.IsChannelUsed(c))
          Check(p.GetHeldCount(c, n) == 0 && p.GetReleasedWhileSustained(c, n) == 0);
      }
      Check(p.GetHeldPerChannel(c) == perChannel);
      if (p.IsChannelUsed(c))
        total += p.GetHeldPerChannel(c);
    }
    Check(p.GetHeldTotal() == total);
    for (int n = 0; n < MMIDIProcessorBase::NoteCount; ++n)
    {
      int held = 0, sustained = 0;
      for (int c = 0; c < MMIDIProcessorBase::ChannelCount; ++c)
        if (p.IsChannelUsed(c))
        {
          held += p.GetHeldCount(c, n);
          sustained += p.GetReleasedWhileSustained(c, n);
        }
      Check(p.GetHeldAllChannels(n) == held);
      Check(p.GetSustainedAllChannels(n) == sustained);
    }
    Check(p.panorama >= -1 && p.panorama <= 1);
    Check(p.pitchBend >= -1 && p.pitchBend < 1);
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size < 2)
    return 0;
  MMIDIProcessor processor, sub;
  processor.AddSubProcessor(sub);
  sub.SetEnabled((data[0] & 1) != 0);
  sub.sustainEnabled = (data[0] & 2) != 0;
  sub.lowestNote = static_cast<signed char>(data[0] >> 2);
  sub.channelMask = data[1] | static_cast<std::uint32_t>(data[1]) << 8;
  for (size_t at = 2; at + 3 <= size; at += 3)
  {
    char const message[3] = {static_cast<char>(data[at]), static_cast<char>(data[at + 1]),
                             static_cast<char>(data[at + 2])};
    processor.ProcessMIDIEvent(static_cast<int>(at), message);
    // The whole check walks every table: after every fourth message and at the end keeps the target fast.
    if ((at / 3) % 4 == 0)
    {
      CheckCounters(processor);
      CheckCounters(sub);
    }
  }
  CheckCounters(processor);
  CheckCounters(sub);
  return 0;
}
