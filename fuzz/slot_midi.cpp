// Fuzz target: host MIDI byte streams through a modular host whose slots carry random MIDI screens and trigger
// settings (probability, note-on and note-off triggers with every velocity rule, controller and pedal triggers),
// with blocks processed in between so the modules play the scheduled note-offs, and the test clock moving. Hostile
// note numbers also reach a slot's filter directly. Nothing may read or write out of bounds (the sanitizers watch),
// no counter of the host or a module may become negative or disagree with its tables, and the recorded note-on
// velocities stay within 0..1. After each block the channels its messages reached are walked, at the end all.
//
// Input: per slot (three) five bytes: trigger switches, TVOBy and MIDIChannel, TCC, probability and rate, note
// range start; then four-byte events: three message bytes and a clock step in 50 ms units. A status byte of 0xF0
// and above hands data byte 1 to the first slot's ProcessNote as a raw note number instead.
#include "MFuzzSupport.h"
#include "kernel/system/MRandom.h"
#include "modular/MAudioPluginModular.h"
#include "platform/clock/MPlatformClock.h"
#include "plugin/MAudioPlugin.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
  using MFuzzSupport::Check;
  using Slot = MAudioPluginModular::MModularSubPlugin;

  struct Module : MAudioPlugin
  {
    explicit Module(MPluginCreateParams const& params) : MAudioPlugin(params) { StructureFlags |= Basic; }
  };

  MAudioPlugin& ModuleCreator(MPluginCreateParams& params)
  {
    return *new Module(params);
  }

  struct Grid : MAudioPluginModular
  {
    Grid() : MAudioPluginModular(MPluginCreateParams("FuzzSlotMIDI", ""))
    {
      descriptors.Add(new MPluginDescriptor(MStringT<60>("One"), MStringT<60>("One"), MStringT<60>("One"),
                                            MStringT<60>("Fuzz"), ModuleCreator, 1, 1, 1));
      InitializePlugin();
      HostSampleRate = 8000.0;
      Setup();
    }
    ~Grid() override { DestroyPlugin(); }
  };

  void CheckChannel(MMIDIProcessorBase const& p, int c)
  {
    int perChannel = 0;
    for (int n = 0; n < MMIDIProcessorBase::NoteCount; ++n)
    {
      int const held = p.GetHeldCount(c, n);
      Check(held >= 0 && p.GetReleasedWhileSustained(c, n) >= 0 && p.GetSostenutoLatched(c, n) >= 0);
      perChannel += held;
    }
    Check(p.GetHeldPerChannel(c) == perChannel);
  }

  /// The channels in `channels` (a bit each) walked note by note; the grand total from the channels' totals.
  void CheckCounters(MMIDIProcessorBase const& p, unsigned channels)
  {
    int total = 0;
    for (int c = 0; c < MMIDIProcessorBase::ChannelCount; ++c)
    {
      if (channels >> c & 1)
        CheckChannel(p, c);
      if (p.IsChannelUsed(c))
        total += p.GetHeldPerChannel(c);
    }
    Check(p.GetHeldTotal() == total);
  }

  /// Every processor's tables on `channels`, and the recorded velocities.
  void CheckAll(Grid& grid, Slot* const* slots, int count, unsigned channels)
  {
    CheckCounters(grid, channels);
    for (int i = 0; i < count; ++i)
      CheckCounters(*slots[i]->plugin, channels);
    for (int n = 0; n < MMIDIProcessorBase::NoteCount; ++n)
      Check(grid.noteOnVelocities[n] >= 0.0f && grid.noteOnVelocities[n] <= 1.0f);
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  constexpr int SlotCount = 3;
  constexpr size_t Header = 5 * SlotCount;
  if (size < Header)
    return 0;
  MPlatform::MTestClock clock(1000.0);
  MRand::ScopedState seed(MRand::Global, 0x5EED);
  Grid grid;
  Slot* slots[SlotCount] = {
      grid.PutPlugin(MVector2DT<int>(0, 0), *grid.GetPluginDescriptorByID(MStringT<60>("One")), 0),
      grid.PutPlugin(MVector2DT<int>(0, 1), *grid.GetPluginDescriptorByID(MStringT<60>("One")), 0),
      grid.PutPlugin(MVector2DT<int>(1, 0), *grid.GetPluginDescriptorByID(MStringT<60>("One")), 0),
  };
  for (int i = 0; i < SlotCount; ++i)
  {
    uint8_t const* b = data + 5 * i;
    Slot& s = *slots[i];
    s.TNoteOn = b[0] & 1;
    s.TNoteOff = b[0] >> 1 & 1;
    s.TVOOverride = b[0] >> 2 & 1;
    s.TSustainOn = b[0] >> 3 & 1;
    s.TSustainOff = b[0] >> 4 & 1;
    s.TCCOn = b[0] >> 5 & 1;
    s.TCCOff = b[0] >> 6 & 1;
    s.EnableMIDIInput = b[0] >> 7 & 1 ? 0 : 1;
    s.TVOBy = b[1] % 4; // 3 is outside the list
    s.MIDIChannel = b[1] >> 2;
    s.TCC = b[2];
    s.TProbability = b[3] < 128 ? 1.0 : (b[3] - 128) / 127.0;
    s.TVOIncPerSec = static_cast<int8_t>(b[3]) / 16.0;
    s.NoteMin = int(b[4]) - 64;
    s.NoteMax = s.NoteMin + 100;
  }
  grid.ProcessGrid(false);

  constexpr int Samples = 256;
  std::vector<float> buffers(4 * Samples, 0.0f);
  float* in[2] = {buffers.data(), buffers.data() + Samples};
  float* out[2] = {buffers.data() + 2 * Samples, buffers.data() + 3 * Samples};
  int events = 0;
  // The channels a block's messages reached (the slots may pass them on to their own channel): only those are
  // walked note by note after each block, every channel at the end.
  unsigned slotChannels = 0;
  for (Slot* slot : slots)
    slotChannels |= 1u << (slot->MIDIChannel & 15) | 1u << ((slot->MIDIChannel - 1) & 15);
  unsigned touched = slotChannels;
  for (size_t at = Header; at + 4 <= size; at += 4)
  {
    touched |= 1u << (data[at] & 15);
    char const message[3] = {static_cast<char>(data[at]), static_cast<char>(data[at + 1]),
                             static_cast<char>(data[at + 2])};
    if (data[at] >= 0xF0)
    {
      MMIDINoteParams raw;
      raw.note = static_cast<signed char>(data[at + 1]);
      raw.kind = data[at + 2] & 1;
      raw.velocity = (data[at + 2] & 0x7F) / 127.0;
      static_cast<MMIDIFilter&>(*slots[0]).ProcessNote(raw);
    }
    else
      grid.ProcessMIDIEvent(0, message);
    clock.AdvanceMilliseconds(50.0 * data[at + 3]);
    if (++events % 16 == 0)
    {
      grid.ProcessBasicPlugin(in, out, Samples);
      CheckAll(grid, slots, SlotCount, touched);
      touched = slotChannels;
    }
  }
  for (int block = 0; block < 40; ++block)
    grid.ProcessBasicPlugin(in, out, Samples);
  CheckAll(grid, slots, SlotCount, 0xFFFFu);
  for (float const x : buffers)
    Check(std::isfinite(x));
  return 0;
}
