// The real-time entry of the VST3 adapter: host parameter changes (sample-accurate for the plug-in's own, as MIDI
// for the controller parameters, at once for bypass and program), the values set since the last block, the
// transport, incoming notes, the audio, and the MIDI the plug-in produced. Nothing here allocates or waits: the
// two locks are only tried, and what finds one busy waits for the next block.

#include "hosts/vst3/MAudioPluginVST3Adapter.h"

#include "hosts/vst3/MAudioPluginVST3Guard.h"
#include "kernel/events/MRealtimeThread.h"
#include "plugin/MAudioPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace MVst3;

namespace
{

  double Clamp01(double value) noexcept
  {
    return value >= 0.0 ? (value <= 1.0 ? value : 1.0) : 0.0; // NaN gives 0
  }

  int Round(double value) noexcept
  {
    return int(std::nearbyint(value)); // to nearest, ties to even
  }

  // Packs one channel message for the plug-in's queue. Nothing is masked here, so callers must
  // pass a status with the channel already added and data bytes in 0..127.
  void Schedule(MAudioPlugin& plugin, int offset, int status, int data1, int data2)
  {
    char message[4] = {char(status), char(data1), char(data2), 1};
    plugin.ScheduleMIDIEvent(offset, message);
  }
} // namespace

// Routes each point by its queue's parameter id: program, bypass, controller range, then the
// plug-in's own parameters. `midi` is false while the caller doesn't hold the plug-in's busy lock;
// program and controller points are then dropped, while bypass and the plug-in's own parameters
// are still applied.
void MAudioPluginVST3Adapter::ApplyParameterChanges(IParameterChanges& changes, int samples, bool midi)
{
  MAudioPlugin& plugin = *GetPlugin();
  int32 const queues = changes.getParameterCount();
  int const controllerIds = m_controllerIds;
  for (int32 q = 0; q < queues; ++q)
  {
    IParamValueQueue* queue = changes.getParameterData(q);
    if (!queue)
      continue;
    ParamID const id = queue->getParameterId();
    int32 const points = queue->getPointCount();
    for (int32 p = 0; p < points; ++p)
    {
      int32 offset = 0;
      ParamValue raw = 0.0;
      if (queue->getPoint(p, offset, raw) != kResultOk)
        continue;
      // Keeps the offset inside the block; a call without samples forces it to 0.
      offset = std::clamp(offset, int32(0), int32(std::max(samples, 0)));
      // A point on the last sample is moved to the block's end: with 64 samples, offset 63 becomes
      // 64, while 62 stays.
      if (samples > 0 && offset == samples - 1)
        offset = samples;
      double const value = Clamp01(raw);
      // The try sits inside the loop so that an MException costs one point and the rest of the
      // changes still apply.
      try
      {
        if (id == ProgramListId)
        {
          if (!midi)
            continue;
          // Splits 0..1 into 128 equal steps: 0.5 gives 64. Exactly 1.0 would give 128, hence the
          // limit of 127.
          int program = std::min(127, int(std::floor(value * 128.0)));
          plugin.ProcessProgramChange(0, Transport.position, 0, char(program));
        }
        else if (id == BypassId)
          plugin.SetBypass(raw > 0.5 ? 1 : 0);
        else if (id >= FirstControllerId)
        {
          // Controller ids are laid out channel by channel, ControllersPerChannel to a channel, so
          // the quotient is the channel and the remainder the controller number. The first id of
          // the second block is channel 1, controller 0.
          int const relative = int(id - FirstControllerId);
          if (relative >= controllerIds || !midi)
            continue; // not a registered controller, or the plug-in is being set up
          int const channel = relative / ControllersPerChannel;
          int const controller = relative % ControllersPerChannel;
          if (controller == kAfterTouch)
            Schedule(plugin, offset, 0xD0 + channel, Round(value * 127.0), 0);
          else if (controller == kPitchBend)
          {
            // Scales to the 14-bit bend range. The centre 0.5 gives 8191.5, which rounds to the
            // even 8192, the MIDI centre; it's sent low seven bits first, as 0 and 64.
            int bend = Round(value * 16383.0);
            Schedule(plugin, offset, 0xE0 + channel, bend & 0x7F, (bend >> 7) & 0x7F);
          }
          else
            Schedule(plugin, offset, 0xB0 + channel, controller, std::min(127, Round(value * 127.0)));
        }
        else if (plugin.AutomationBlockCount.load(std::memory_order_relaxed) <= 0)
          plugin.ProcessHostAutomationRequest(offset, int(id), value);
      }
      catch (MException const&)
      {
        // this point is skipped
      }
    }
  }
}

void MAudioPluginVST3Adapter::ReadTransport(ProcessContext const* context)
{
  // Clearing first means that a field the host doesn't mark valid keeps its cleared value and not
  // the one from the previous block.
  ClearTransport();
  MMIDIState& t = Transport;
  if (!context)
    return;
  uint32 const state = context->state;
  if ((state & ProcessContext::kTempoValid) && context->tempo > 1.0 && std::isfinite(context->tempo))
    t.tempo = context->tempo;
  if ((state & ProcessContext::kProjectTimeMusicValid) && std::isfinite(context->projectTimeMusic))
    t.position = context->projectTimeMusic;
  if (state & ProcessContext::kTimeSigValid)
  {
    // The lower limit of 1 keeps a zero or negative signature from the host out of the transport.
    t.timeSignatureNumerator = std::max(1, int(context->timeSigNumerator));
    t.timeSignatureDenominator = std::max(1, int(context->timeSigDenominator));
  }
  if ((state & ProcessContext::kBarPositionValid) && std::isfinite(context->barPositionMusic))
  {
    // Snaps the bar start to the grid of the signature's denominator, in quarter notes, to remove
    // host rounding noise. With a denominator of 8, f is 2, so 3.4999 becomes 6.9998, then 7, then
    // 3.5. Denominators below 4 divide to 0, so f is held at 1.
    int const f = std::max(1, t.timeSignatureDenominator / 4);
    t.barStart = std::nearbyint(context->barPositionMusic * f) / f;
  }
  t.samplePosition = context->projectTimeSamples;
  // An empty or reversed cycle is ignored, leaving the cleared cycle bounds.
  if ((state & ProcessContext::kCycleActive) && context->cycleEndMusic - context->cycleStartMusic > 1e-10)
  {
    t.cycleStart = context->cycleStartMusic;
    t.cycleEnd = context->cycleEndMusic;
  }
  if (state & ProcessContext::kPlaying)
    t.flags = static_cast<unsigned char>(t.flags | 1);
}

// Turns host events into MIDI messages for the plug-in's queue. The caller must hold the plug-in's
// busy lock; event types without a case are ignored.
void MAudioPluginVST3Adapter::ScheduleInputEvents(IEventList& events)
{
  MAudioPlugin& plugin = *GetPlugin();
  int32 const count = events.getEventCount();
  for (int32 i = 0; i < count; ++i)
  {
    Event e;
    // Zeroed for each event, so nothing from an earlier one can be read if the host fills only
    // part of it.
    std::memset(&e, 0, sizeof e);
    if (events.getEvent(i, e) != kResultOk)
      continue;
    int const offset = std::max(0, int(e.sampleOffset));
    switch (e.type)
    {
    case Event::kNoteOnEvent:
    case Event::kNoteOffEvent:
    {
      bool const on = e.type == Event::kNoteOnEvent;
      int const channel = on ? e.noteOn.channel : e.noteOff.channel;
      int const pitch = on ? e.noteOn.pitch : e.noteOff.pitch;
      // The channel is added to the status byte, so 16 would turn a note-on 0x90 into 0xA0, a
      // different message.
      if (channel < 0 || channel > 15 || pitch < 0 || pitch > 127)
        break;
      int const velocity = Round(double(Clamp01(on ? e.noteOn.velocity : e.noteOff.velocity)) * 127.0);
      // MIDI reads a note-on with velocity 0 as a note-off, so one is sent as such: velocity 0.003
      // scales to 0.381 and rounds to 0, while 0.004 gives 0.508 and stays a note-on with 1.
      int const status = (on && velocity != 0 ? 0x90 : 0x80) + channel;
      Schedule(plugin, offset, status, pitch, velocity);
      break;
    }
    case Event::kPolyPressureEvent:
      if (e.polyPressure.channel < 0 || e.polyPressure.channel > 15 || e.polyPressure.pitch < 0 ||
          e.polyPressure.pitch > 127)
        break;
      Schedule(plugin, offset, 0xA0 + e.polyPressure.channel, e.polyPressure.pitch,
               Round(Clamp01(e.polyPressure.pressure) * 127.0));
      break;
    case Event::kDataEvent:
    {
      if (!e.data.bytes)
        break;
      // The queue takes four bytes: shorter data leaves the rest zero, and of longer data only the
      // first four are passed on.
      char message[4] = {0, 0, 0, 0};
      std::memcpy(message, e.data.bytes, std::min<uint32>(e.data.size, 4));
      plugin.ScheduleMIDIEvent(offset, message);
      break;
    }
    default:
      break;
    }
  }
}

// Converts one four-byte message from the plug-in into a host event and queues it for
// DeliverMIDIOut. The event is built before the lock is tried, so the lock covers only the
// storing. `data` must have four readable bytes.
void MAudioPluginVST3Adapter::GenerateMIDIEvent(int offset, char* data)
{
  if (!data)
    return;
  MVST3Guarded("MAudioPluginVST3Adapter::GenerateMIDIEvent", 0, [&] {
    Event e;
    std::memset(&e, 0, sizeof e);
    e.busIndex = 0;
    e.sampleOffset = offset;
    auto const status = static_cast<std::uint8_t>(data[0]);
    auto const d1 = static_cast<std::uint8_t>(data[1]);
    auto const d2 = static_cast<std::uint8_t>(data[2]);
    auto const d3 = static_cast<std::uint8_t>(data[3]);
    int const channel = status & 0x0F;
    bool dataEvent = false;
    switch (status & 0xF0)
    {
    case 0x80:
      e.type = Event::kNoteOffEvent;
      // The two note structs order their fields differently: velocity comes third here, but after
      // the tuning in NoteOnEvent. The -1 in both means that the note has no id.
      e.noteOff = NoteOffEvent{std::int16_t(channel), std::int16_t(d1 & 0x7F), float(d2 & 0x7F) / 127.0f, -1, 0.0f};
      break;
    case 0x90:
      e.type = Event::kNoteOnEvent;
      e.noteOn = NoteOnEvent{std::int16_t(channel), std::int16_t(d1 & 0x7F), 0.0f, float(d2 & 0x7F) / 127.0f, 0, -1};
      break;
    case 0xB0:
      e.type = Event::kLegacyMIDICCOutEvent;
      e.midiCCOut = LegacyMIDICCOutEvent{std::uint8_t(d1 & 0x7F), std::int8_t(channel), std::int8_t(d2 & 0x7F),
                                         std::int8_t(d3 & 0x7F)};
      break;
    case 0xE0:
      e.type = Event::kLegacyMIDICCOutEvent;
      // The low seven bits go in the first value and the high seven in the second, the same order
      // as incoming bends.
      e.midiCCOut = LegacyMIDICCOutEvent{std::uint8_t(kPitchBend), std::int8_t(channel), std::int8_t(d1 & 0x7F),
                                         std::int8_t(d2 & 0x7F)};
      break;
    default:
      // Other statuses, such as program change 0xC0 or channel pressure 0xD0, travel as raw bytes.
      e.type = Event::kDataEvent;
      dataEvent = true;
      break;
    }
    // The audio thread only tries: a busy lock drops the event and counts it, as a full list does.
    MTryLocker lock(MIDIOutLock, 1, !MRealtimeThread::IsMarked());
    if (!lock.Held() || m_midiOutCount >= int(MIDIOutEvents.size()))
    {
      m_droppedMIDIOut.fetch_add(1, std::memory_order_relaxed);
      return 0;
    }
    // One slot number indexes both the event and its bytes, so m_midiOutBytes needs at least as
    // many entries as MIDIOutEvents, the only size checked above.
    std::size_t const slot = std::size_t(m_midiOutCount++);
    if (dataEvent)
    {
      std::memcpy(m_midiOutBytes[slot].data(), data, 4);
      e.data.size = 4;
      e.data.type = DataEvent::kMidiSysEx;
      e.data.bytes = nullptr; // pointed at the delivered copy when handed over
    }
    MIDIOutEvents[slot] = e;
    return 0;
  });
}

int MAudioPluginVST3Adapter::GetQueuedMIDIOutCount()
{
  MLockerT<1> lock(MIDIOutLock, true, 1);
  return m_midiOutCount;
}

// Hands the queued events to the host in the order they were generated. If the lock is busy the
// count is left alone, so they remain queued.
void MAudioPluginVST3Adapter::DeliverMIDIOut(IEventList& events)
{
  MTryLocker lock(MIDIOutLock);
  if (!lock.Held())
    return; // a block later
  for (int i = 0; i < m_midiOutCount; ++i)
  {
    // Works on a copy, so the pointer set below never enters the queue.
    Event e = MIDIOutEvents[std::size_t(i)];
    if (e.type == Event::kDataEvent)
    {
      // The host reads the bytes after this call returns: they stay in the delivered copy until the next one.
      m_midiDeliveredBytes[std::size_t(i)] = m_midiOutBytes[std::size_t(i)];
      e.data.bytes = m_midiDeliveredBytes[std::size_t(i)].data();
    }
    events.addEvent(e);
  }
  // Reset under the same lock as the loop, so an event queued from another thread can't be
  // discarded between the two.
  m_midiOutCount = 0;
}

// The order matters: parameter changes and notes are queued before the audio is processed, and
// produced MIDI is delivered after it, so that it can leave in the same call.
tresult MAudioPluginVST3Adapter::process(ProcessData* call)
{
  if (!call)
    return kInvalidArgument;
  ProcessData& data = *call;
  // Marks this thread as real-time for the whole call; GenerateMIDIEvent checks the mark to decide
  // whether it may wait for its lock.
  MRealtimeThread::Scope realtime;
  // An exception caught by the guard ends the block early, and the host still receives kResultOk.
  return MVST3Guarded("MAudioPluginVST3Adapter::process", tresult(kResultOk), [&] {
    int const samples = data.numSamples;
    // MIDI reaches the plug-in's queue only while its busy lock is ours: set-up and state loads hold it while
    // they rewrite the queue and its scheduling factors (and a load clears MIDI anyway), so what arrives then is
    // dropped, as the audio passes dry meanwhile.
    MTryLocker busy(GetPlugin()->GetBusyLock());
    if (data.inputParameterChanges)
      ApplyParameterChanges(*data.inputParameterChanges, std::max(samples, 0), busy.Held());
    {
      // Done before the return for calls without samples, so a flush clears these values too. If
      // the lock is busy, they stay for a later call.
      MTryLocker lock(PendingParamLock);
      if (lock.Held())
        PendingParamValues.clear(); // keeps its storage
    }
    // Hosts flush parameter changes in calls without samples; those are applied above and end the call.
    if (samples <= 0)
      return tresult(kResultOk);
    ReadTransport(data.processContext);
    if (data.inputEvents && busy.Held())
      ScheduleInputEvents(*data.inputEvents);
    // The pointer tables are only checked here, as growing them would allocate. If either is too
    // short for the bus layout, the audio step is skipped.
    if ((data.numInputs > 0 || data.numOutputs > 0) &&
        m_outputPointers.size() >= std::size_t(m_outputBuses * m_channelsPerBus) &&
        m_inputPointers.size() >= std::size_t(m_inputBuses * m_channelsPerBus))
    {
      int const perBus = m_channelsPerBus;
      // Channels the host doesn't supply must read as null and not as pointers from an earlier
      // block.
      std::fill(m_inputPointers.begin(), m_inputPointers.end(), nullptr);
      std::fill(m_outputPointers.begin(), m_outputPointers.end(), nullptr);
      int const inBuses = m_inputBuses;
      int const outBuses = m_outputBuses;
      for (int b = 0; b < inBuses && b < data.numInputs && data.inputs; ++b)
      {
        AudioBusBuffers const& bus = data.inputs[b];
        if (!bus.channelBuffers32 || bus.numChannels <= 0)
          continue;
        // The table is flat, perBus entries to a bus: with perBus 2, bus 1 channel 0 is entry 2.
        // Host channels beyond perBus are left out, since they would run into the next bus's
        // entries.
        for (int k = 0; k < bus.numChannels && k < perBus; ++k)
          m_inputPointers[std::size_t(b * perBus + k)] = bus.channelBuffers32[k];
      }
      for (int b = 0; b < outBuses && b < data.numOutputs && data.outputs; ++b)
      {
        AudioBusBuffers const& bus = data.outputs[b];
        if (!bus.channelBuffers32 || bus.numChannels <= 0)
          continue;
        for (int k = 0; k < bus.numChannels && k < perBus; ++k)
          m_outputPointers[std::size_t(b * perBus + k)] = bus.channelBuffers32[k];
      }
      ProcessAudio(m_inputPointers.empty() ? nullptr : m_inputPointers.data(), m_outputPointers.data(), samples);
    }
    // Calls without samples return earlier, so MIDI queued by then waits for the next block with
    // audio.
    if (data.outputEvents)
      DeliverMIDIOut(*data.outputEvents);
    return tresult(kResultOk);
  });
}
