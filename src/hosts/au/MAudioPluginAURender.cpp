// The render call of the Audio Unit adapter core and the traffic around it: the channel pointer tables, the
// transport from the host's callbacks, MIDI from the host queued for the next slice, MIDI from the plug-in sent as
// one packet list at the end of the slice, and the plug-in's gestures and latency reports. Nothing on the render
// path allocates or waits: the queues are reserved, and their locks are only tried there.

#include "hosts/au/MAudioPluginAUAdapter.h"

#include "hosts/product/MHostGuard.h"
#include "kernel/events/MRealtimeThread.h"
#include "plugin/MAudioPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace MAU;

namespace
{
  // Bytes of a channel message with this status (MIDI 1.0); 0 for what is not a channel message.
  int MessageLength(std::uint8_t status) noexcept
  {
    if (status < 0x80 || status >= 0xF0)
      return 0;
    int const kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
  }

  std::uint8_t Clamp7(float value) noexcept
  {
    if (!(value > 0.0f))
      return 0; // NaN too
    return value >= 127.0f ? 127 : std::uint8_t(value);
  }
} // namespace

MAU::BufferList const* MAudioPluginAUAdapter::GetOutputBuffers(std::uint32_t bus) const noexcept
{
  return bus < m_outputs.size() ? &m_outputs[bus].List : nullptr;
}

OSStatus MAudioPluginAUAdapter::Render(std::uint32_t& actionFlags, TimeStamp const& time, std::uint32_t frames)
{
  MRealtimeThread::Scope realtime;
  return MHostGuarded("MAudioPluginAUAdapter::Render", NoErr, [&]() -> OSStatus {
    std::size_t const inputBuses = m_inputs.size();
    std::size_t const outputBuses = m_outputs.size();
    if (inputBuses >= 1 && !m_inputs[0].Callback)
      return NoConnection;
    if (!m_initialized || inputBuses != m_inputElements.size() || outputBuses != m_outputElements.size() ||
        outputBuses == 0)
      return NoConnection;
    if (frames > m_maximumFrames)
      return TooManyFramesToProcess;
    int const m = m_channelsPerBus;
    std::fill(m_inputTable.begin(), m_inputTable.end(), nullptr);
    std::fill(m_outputTable.begin(), m_outputTable.end(), nullptr);

    // Pull the inputs: a further bus that cannot be pulled (a side chain the host left unconnected) carries the
    // main input's channels.
    for (std::size_t i = 0; i < inputBuses; ++i)
    {
      InputElement& e = *m_inputElements[i];
      OSStatus result = NoConnection;
      if (e.Callback)
      {
        // The host may have pointed the list elsewhere last time: it always starts at the element's own entries.
        e.List.Count = std::uint32_t(e.Buffers.size());
        e.List.Buffers = e.Buffers.data();
        for (Buffer& b : e.Buffers)
        {
          b.NumberChannels = e.Format.IsInterleaved() ? e.Format.ChannelsPerFrame : 1;
          b.DataByteSize = frames * 4 * b.NumberChannels;
          b.Data = nullptr;
        }
        result = e.Callback(e.User, actionFlags, time, std::uint32_t(i), frames, e.List);
        // A buffer the host did not fill, or filled short, is not read.
        if (result == NoErr)
          for (Buffer const& b : e.Buffers)
            if (!b.Data || b.DataByteSize < frames * 4 * b.NumberChannels)
              result = InvalidPropertyValue;
      }
      if (i == 0 && result != NoErr)
        return result;
      m_pulledInputs[i] = result == NoErr ? &e : m_inputElements[0];
    }
    for (std::size_t i = 0; i < inputBuses; ++i)
    {
      InputElement const& e = *m_pulledInputs[i];
      if (e.Format.IsInterleaved())
        return FormatNotSupported;
      int const channels = std::min(int(e.Buffers.size()), m);
      for (int c = 0; c < channels; ++c)
        m_inputTable[i * std::size_t(m) + std::size_t(c)] = static_cast<float*>(e.Buffers[std::size_t(c)].Data);
    }
    // The outputs always render into their own buffers.
    for (std::size_t j = 0; j < outputBuses; ++j)
    {
      OutputElement& e = *m_outputElements[j];
      if (e.Format.IsInterleaved())
        return FormatNotSupported;
      int const channels = std::min(int(e.Buffers.size()), m);
      for (std::size_t c = 0; c < e.Buffers.size(); ++c)
      {
        e.Buffers[c].NumberChannels = 1;
        e.Buffers[c].DataByteSize = frames * 4;
        e.Buffers[c].Data = e.Storage.data() + c * m_maximumFrames;
      }
      for (int c = 0; c < channels; ++c)
        m_outputTable[j * std::size_t(m) + std::size_t(c)] = static_cast<float*>(e.Buffers[std::size_t(c)].Data);
    }

    ReadTransport();
    ProcessNotes();
    ProcessAudio(m_inputTable.empty() ? nullptr : m_inputTable.data(), m_outputTable.data(), int(frames));
    SendMIDIOut(time);
    m_renderTime = time;
    actionFlags &= ~RenderOutputIsSilence;
    return NoErr;
  });
}

void MAudioPluginAUAdapter::ReadTransport()
{
  ClearTransport();
  MMIDIState& t = Transport;
  HostCallbacks const& host = m_hostCallbacks;
  if (host.BeatAndTempo)
  {
    // What a callback leaves unwritten reads as "unknown".
    double beat = -1.0;
    double tempo = 0.0;
    if (host.BeatAndTempo(host.User, &beat, &tempo) != CallbackUnavailable)
    {
      if (tempo > 0.0 && std::isfinite(tempo))
        t.tempo = tempo;
      if (std::isfinite(beat))
        t.position = beat;
    }
  }
  if (host.MusicalTimeLocation)
  {
    std::uint32_t toNextBeat = 0;
    float numerator = 4.0f;
    std::uint32_t denominator = 4;
    double downBeat = 0.0;
    if (host.MusicalTimeLocation(host.User, &toNextBeat, &numerator, &denominator, &downBeat) != CallbackUnavailable)
    {
      // A meter below 1 would make the bar length zero or undefined: taken as 4, as the other adapters do.
      t.timeSignatureNumerator = numerator >= 1.0f && numerator < 1024.0f ? int(numerator) : 4;
      t.timeSignatureDenominator = denominator >= 1 && denominator < 1024 ? int(denominator) : 4;
    }
  }
  if (host.TransportState)
  {
    bool playing = false;
    bool changed = false;
    double sample = -1.0;
    bool cycling = false;
    double cycleStart = 0.0;
    double cycleEnd = 0.0;
    if (host.TransportState(host.User, &playing, &changed, &sample, &cycling, &cycleStart, &cycleEnd) !=
        CallbackUnavailable)
    {
      if (playing)
        t.flags = static_cast<unsigned char>(t.flags | 1);
      if (changed)
        t.flags = static_cast<unsigned char>(t.flags | 4);
      if (cycling && std::isfinite(cycleStart) && std::isfinite(cycleEnd) && cycleEnd - cycleStart > 1e-10)
      {
        t.cycleStart = cycleStart;
        t.cycleEnd = cycleEnd;
      }
      if (std::isfinite(sample) && std::fabs(sample) < 9.0e18)
        t.samplePosition = std::int64_t(std::llround(sample));
    }
  }
  double const barLength = t.timeSignatureNumerator * 4.0 / t.timeSignatureDenominator;
  t.barStart = barLength * std::floor(t.position / barLength);
}

void MAudioPluginAUAdapter::QueueNote(std::int32_t offset, std::uint8_t status, std::uint8_t data1,
                                      std::uint8_t data2)
{
  MLockerT<1> lock(m_noteLock, true, 1);
  if (m_noteCount >= QueueCapacity)
  {
    m_droppedNotes.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  Note& n = m_notes[std::size_t(m_noteCount++)];
  n.Offset = offset;
  n.Bytes[0] = status;
  n.Bytes[1] = data1;
  n.Bytes[2] = data2;
  n.Bytes[3] = 0;
}

int MAudioPluginAUAdapter::GetQueuedNoteCount()
{
  MLockerT<1> lock(m_noteLock, true, 1);
  return m_noteCount;
}

void MAudioPluginAUAdapter::ProcessNotes()
{
  int count = 0;
  {
    MHostTryLock lock(m_noteLock);
    if (!lock.Held())
      return; // a host thread is queueing: the notes move at the next slice
    count = m_noteCount;
    std::copy(m_notes.begin(), m_notes.begin() + count, m_notesTaken.begin());
    m_noteCount = 0;
  }
  MHostGuarded("MAudioPluginAUAdapter::ProcessNotes", 0, [&] {
    MAudioPlugin& plugin = *GetPlugin();
    for (int i = 0; i < count; ++i)
    {
      Note const& n = m_notesTaken[std::size_t(i)];
      char message[4];
      std::memcpy(message, n.Bytes, 4);
      plugin.ScheduleMIDIEvent(n.Offset, message);
    }
    return 0;
  });
}

OSStatus MAudioPluginAUAdapter::MIDIEvent(std::uint32_t status, std::uint32_t data1, std::uint32_t data2,
                                          std::uint32_t offset)
{
  return MHostGuarded("MAudioPluginAUAdapter::MIDIEvent", NoErr, [&] {
    QueueNote(std::int32_t(std::min<std::uint32_t>(offset, 0x7FFFFFFF)), std::uint8_t(status),
              std::uint8_t(data1), std::uint8_t(data2));
    return NoErr;
  });
}

OSStatus MAudioPluginAUAdapter::StartNote(std::uint32_t, std::uint32_t, std::uint32_t* noteInstanceID,
                                          std::uint32_t offset, NoteParams const& params)
{
  return MHostGuarded("MAudioPluginAUAdapter::StartNote", NoErr, [&] {
    // Notes index per-note tables: clamped to the MIDI range rather than wrapped.
    std::uint8_t const note = Clamp7(params.Pitch);
    std::uint8_t const velocity = Clamp7(params.Velocity);
    if (noteInstanceID)
      *noteInstanceID = note;
    QueueNote(std::int32_t(std::min<std::uint32_t>(offset, 0x7FFFFFFF)), 0x90, note, velocity);
    return NoErr;
  });
}

OSStatus MAudioPluginAUAdapter::StopNote(std::uint32_t, std::uint32_t noteInstanceID, std::uint32_t offset)
{
  return MHostGuarded("MAudioPluginAUAdapter::StopNote", NoErr, [&] {
    std::uint8_t const note = std::uint8_t(std::min<std::uint32_t>(noteInstanceID, 127));
    QueueNote(std::int32_t(std::min<std::uint32_t>(offset, 0x7FFFFFFF)), 0x80, note, 0);
    return NoErr;
  });
}

void MAudioPluginAUAdapter::GenerateMIDIEvent(int offset, char* data)
{
  if (!data)
    return;
  auto const status = static_cast<std::uint8_t>(data[0]);
  // Only channel messages have a packet form here.
  if (MessageLength(status) == 0)
    return;
  MLockerT<1> lock(m_midiOutLock, true, 1);
  if (!m_midiOutput.Callback)
    return;
  if (m_midiOutCount >= QueueCapacity)
  {
    m_droppedMIDIOut.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  Note& n = m_midiOut[std::size_t(m_midiOutCount++)];
  n.Offset = std::max(0, offset);
  std::memcpy(n.Bytes, data, 4);
}

int MAudioPluginAUAdapter::GetQueuedMIDIOutCount()
{
  MLockerT<1> lock(m_midiOutLock, true, 1);
  return m_midiOutCount;
}

void MAudioPluginAUAdapter::SendMIDIOut(TimeStamp const& time)
{
  MHostTryLock lock(m_midiOutLock);
  if (!lock.Held() || m_midiOutCount == 0)
    return; // busy: sent at the end of the next slice
  if (!m_midiOutput.Callback)
  {
    m_midiOutCount = 0; // the host took its callback back: nobody to send to
    return;
  }
  // The list is built in the buffer Initialize reserved for a full queue, and handed over at its exact size.
  std::uint8_t* out = m_packetList.data();
  std::size_t size = 4;
  std::uint32_t packets = 0;
  for (int i = 0; i < m_midiOutCount; ++i)
  {
    Note const& n = m_midiOut[std::size_t(i)];
    int const length = MessageLength(n.Bytes[0]);
    if (length == 0 || size + 10 + std::size_t(length) > m_packetList.size())
      continue;
    std::uint64_t const stamp = std::uint64_t(n.Offset);
    std::uint16_t const bytes = std::uint16_t(length);
    std::memcpy(out + size, &stamp, 8);
    std::memcpy(out + size + 8, &bytes, 2);
    std::memcpy(out + size + 10, n.Bytes, std::size_t(length));
    size += 10 + std::size_t(length);
    ++packets;
  }
  std::memcpy(out, &packets, 4);
  m_midiOutCount = 0;
  if (packets > 0)
    m_midiOutput.Callback(m_midiOutput.User, time, 0, out, std::uint32_t(size));
}

// ---- From the plug-in --------------------------------------------------------------------------------------------------

void MAudioPluginAUAdapter::PostParameterEvent(std::uint32_t type, int index)
{
  if (index < 0)
    return;
  Event e;
  e.Type = type;
  e.Unit = m_componentInstance;
  e.ParameterID = std::uint32_t(index);
  e.Scope = GlobalScope;
  e.Element = 0;
  PostEvent(e);
}

void MAudioPluginAUAdapter::StartAutomation(int index)
{
  PostParameterEvent(BeginParameterChangeGestureEvent, index);
}

void MAudioPluginAUAdapter::PerformAutomation(int index, double)
{
  // The value is not sent: listeners read it back through GetParameter.
  PostParameterEvent(ParameterValueChangeEvent, index);
}

void MAudioPluginAUAdapter::FinishAutomation(int index)
{
  PostParameterEvent(EndParameterChangeGestureEvent, index);
}

void MAudioPluginAUAdapter::ReportLatency(int latency)
{
  MAudioPluginInterface::ReportLatency(latency);
  MHostGuarded("MAudioPluginAUAdapter::ReportLatency", 0, [&] {
    PropertyChanged(LatencyProperty, GlobalScope, 0);
    return 0;
  });
}

// ---- The process-wide event sink ---------------------------------------------------------------------------------

namespace
{
  std::atomic<EventSink> Sink{nullptr};
  std::atomic<void*> SinkUser{nullptr};
} // namespace

void MAU::SetEventSink(EventSink sink, void* user) noexcept
{
  SinkUser.store(user, std::memory_order_relaxed);
  Sink.store(sink, std::memory_order_release);
}

void MAU::PostEvent(Event const& event) noexcept
{
  EventSink const sink = Sink.load(std::memory_order_acquire);
  if (sink)
    sink(SinkUser.load(std::memory_order_relaxed), event);
}
