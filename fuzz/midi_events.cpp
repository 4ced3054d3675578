// Fuzz target: raw MIDI message streams from hosts through the decoder, the counters, the pedals and forwarding.
// No counter may be negative, each channel's total must equal the sum of its notes' counts, and the summed tables
// (per note over the used channels, and the grand total) must match the per-channel tables, in the processor and in
// its sub-processor: after every message for the tables it reaches, at the end for all.
//
// Input: one control byte (bit 0: sub-processor enabled; bit 1: sustain enabled on the sub-processor; bits 2-7:
// its lowest note), one byte of its channel mask (bit c listens on channels c and c + 8), then three-byte messages.
#include "MFuzzSupport.h"
#include "audio/midi/MMIDI.h"

#include <cstdint>

using MFuzzSupport::Check;

namespace
{
  /// One channel's tables: no count negative, the channel's total the sum of its notes, nothing held on a channel
  /// not in use.
  void CheckChannel(MMIDIProcessorBase const& p, int c)
  {
    int perChannel = 0;
    bool const used = p.IsChannelUsed(c);
    for (int n = 0; n < MMIDIProcessorBase::NoteCount; ++n)
    {
      int const held = p.GetHeldCount(c, n);
      int const released = p.GetReleasedWhileSustained(c, n);
      Check(held >= 0 && released >= 0 && p.GetSostenutoLatched(c, n) >= 0);
      perChannel += held;
      if (!used)
        Check(held == 0 && released == 0);
    }
    Check(p.GetHeldPerChannel(c) == perChannel);
  }

  /// One note's summed tables over the used channels.
  void CheckNote(MMIDIProcessorBase const& p, int n)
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

  /// The grand total and the controller values.
  void CheckTotals(MMIDIProcessorBase const& p)
  {
    int total = 0;
    for (int c = 0; c < MMIDIProcessorBase::ChannelCount; ++c)
      if (p.IsChannelUsed(c))
        total += p.GetHeldPerChannel(c);
    Check(p.GetHeldTotal() == total);
    Check(p.panorama >= -1 && p.panorama <= 1);
    Check(p.pitchBend >= -1 && p.pitchBend < 1);
  }

  void CheckCounters(MMIDIProcessorBase const& p)
  {
    for (int c = 0; c < MMIDIProcessorBase::ChannelCount; ++c)
      CheckChannel(p, c);
    for (int n = 0; n < MMIDIProcessorBase::NoteCount; ++n)
      CheckNote(p, n);
    CheckTotals(p);
  }

  /// After one message: the tables it can have changed (its channel's and its note's) and the totals; the whole
  /// walk of every table, a hundred times as long, comes at the end.
  void CheckAfter(MMIDIProcessorBase const& p, unsigned char status, unsigned char note)
  {
    if (status >= 0x80 && status < 0xF0)
      CheckChannel(p, status & 0x0F);
    CheckNote(p, note & 0x7F);
    CheckTotals(p);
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
    CheckAfter(processor, data[at], data[at + 1]);
    CheckAfter(sub, data[at], data[at + 1]);
  }
  CheckCounters(processor);
  CheckCounters(sub);
  return 0;
}
