// The audio-thread face of the VST2 adapter: the transport from the host's time information, the MIDI queued by
// effProcessEvents, the host's channels mapped onto the plug-in's buses, and the MIDI the plug-in produced sent
// back after the block. Nothing here allocates or waits: both queue locks are only tried.

#include "hosts/product/MHostGuard.h"
#include "hosts/vst2/MAudioPluginVSTAdapter.h"
#include "kernel/events/MRealtimeThread.h"
#include "plugin/MAudioPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vst2
{
  void MAudioPluginVSTAdapter::process(float** inputs, float** outputs, VstInt32 sampleFrames)
  {
    processReplacing(inputs, outputs, sampleFrames);
  }

  int MAudioPluginVSTAdapter::GetQueuedMIDIInCount()
  {
    MLockerT<1> lock(MIDIInLock, true, 1);
    return m_inCount;
  }

  int MAudioPluginVSTAdapter::GetQueuedMIDIOutCount()
  {
    MLockerT<1> lock(MIDIOutLock, true, 1);
    return m_outCount;
  }

  void MAudioPluginVSTAdapter::ReadTransport()
  {
    ClearTransport();
    MMIDIState& t = Transport;
    bool const offline = GetPlugin()->IsOffline();
    VstTimeInfo const* info = getTimeInfo(TimeInfoFilter);
    if (info)
    {
      // Non-finite host values are taken as absent.
      if (std::isfinite(info->samplePos) && !(offline && info->samplePos <= 1e-10) &&
          std::fabs(info->samplePos) < 9.0e18)
        t.samplePosition = std::int64_t(std::nearbyint(info->samplePos));
      if ((info->flags & kVstTempoValid) && std::isfinite(info->tempo) && info->tempo > 1.0)
        t.tempo = info->tempo;
      if ((info->flags & kVstPpqPosValid) && std::isfinite(info->ppqPos) && !(offline && info->ppqPos <= 1e-10))
        t.position = info->ppqPos;
      int denominator = 4;
      if ((info->flags & kVstTimeSigValid) && info->timeSigNumerator != 0)
      {
        t.timeSignatureNumerator = info->timeSigNumerator;
        t.timeSignatureDenominator = info->timeSigDenominator;
        denominator = info->timeSigDenominator;
      }
      if ((info->flags & kVstBarsValid) && std::isfinite(info->barStartPos))
      {
        int f = denominator / 4;
        if (f < 2)
          f = 1;
        t.barStart = std::nearbyint(info->barStartPos * f) / f;
      }
      if (std::isfinite(info->cycleStartPos) && std::isfinite(info->cycleEndPos) &&
          info->cycleEndPos - info->cycleStartPos > 1e-10)
      {
        t.cycleStart = info->cycleStartPos;
        t.cycleEnd = info->cycleEndPos;
      }
      if (offline || (info->flags & kVstTransportPlaying))
        t.flags = static_cast<unsigned char>(t.flags | 1);
    }
    else if (offline)
      t.flags = static_cast<unsigned char>(t.flags | 1);
  }

  bool MAudioPluginVSTAdapter::processEvents(VstEvents* events)
  {
    if (!events || events->numEvents <= 0)
      return true;
    return MHostGuarded("MAudioPluginVSTAdapter::processEvents", true,
                        [&]
                        {
                          MHostTryLock lock(MIDIInLock);
                          // The format declares two entries; the host's block holds numEvents of them, so they
                          // are read through a pointer to its array, never by indexing the declared one.
                          VstEvent* const* list = events->events;
                          for (VstInt32 i = 0; i < events->numEvents; ++i)
                          {
                            VstEvent const* e = list[i];
                            if (!e || e->type != kVstMidiType)
                              continue;
                            if (!lock.Held() || m_inCount >= int(MIDIInEvents.size()))
                            {
                              m_droppedIn.fetch_add(1, std::memory_order_relaxed);
                              continue;
                            }
                            std::memcpy(&MIDIInEvents[std::size_t(m_inCount++)], e, sizeof(VstMidiEvent));
                          }
                          return true;
                        });
  }

  void MAudioPluginVSTAdapter::ProcessNotes()
  {
    MAudioPlugin& plugin = *GetPlugin();
    // MIDI reaches the plug-in's queue only while its busy lock is ours (set-up and state loads rewrite the queue
    // under it); otherwise the events wait for the next block.
    MHostTryLock busy(plugin.GetBusyLock());
    if (!busy.Held())
      return;
    int taken = 0;
    {
      MHostTryLock lock(MIDIInLock);
      if (!lock.Held())
        return;
      taken = m_inCount;
      std::copy_n(MIDIInEvents.begin(), taken, m_inTaken.begin());
      m_inCount = 0;
    }
    for (int i = 0; i < taken; ++i)
    {
      VstMidiEvent& e = m_inTaken[std::size_t(i)];
      plugin.ScheduleMIDIEvent(std::max(0, int(e.deltaFrames)), e.midiData);
    }
  }

  void MAudioPluginVSTAdapter::GenerateMIDIEvent(int sampleOffset, char* bytes)
  {
    if (!bytes)
      return;
    VstMidiEvent e;
    std::memset(&e, 0, sizeof e);
    e.type = kVstMidiType;
    e.byteSize = VstInt32(sizeof(VstMidiEvent));
    e.deltaFrames = sampleOffset;
    std::memcpy(e.midiData, bytes, 4);
    // A real-time thread never waits; elsewhere the lock is held only for copies.
    bool const wait = !MRealtimeThread::IsMarked();
    if (!MIDIOutLock.Enter(wait, 1, false))
    {
      m_droppedOut.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    if (m_outCount < int(MIDIOutEvents.size()))
      MIDIOutEvents[std::size_t(m_outCount++)] = e;
    else
      m_droppedOut.fetch_add(1, std::memory_order_relaxed);
    MIDIOutLock.Exit(1);
  }

  void MAudioPluginVSTAdapter::SendNotes()
  {
    int taken = 0;
    {
      MHostTryLock lock(MIDIOutLock);
      if (!lock.Held())
        return; // a block later
      taken = m_outCount;
      std::copy_n(MIDIOutEvents.begin(), taken, m_outTaken.begin());
      m_outCount = 0;
    }
    if (taken == 0)
      return;
    auto* block = reinterpret_cast<VstEvents*>(m_outBlock.data());
    block->numEvents = taken;
    block->reserved = 0;
    // The pointers run on past the record's declared two, into the space reserved behind it.
    auto** pointers = reinterpret_cast<VstEvent**>(m_outBlock.data() + offsetof(VstEvents, events));
    for (int i = 0; i < taken; ++i)
      pointers[i] = reinterpret_cast<VstEvent*>(&m_outTaken[std::size_t(i)]);
    sendVstEventsToHost(block);
  }

  void MAudioPluginVSTAdapter::MapBuses(float** host, std::vector<float*>& mapped, int buses, int perBus,
                                        int hostPerBus, int active, bool input)
  {
    std::fill(mapped.begin(), mapped.end(), nullptr);
    for (int b = 0; b < buses; ++b)
    {
      float** bus = mapped.data() + std::size_t(b * perBus);
      int const s = b * hostPerBus;
      // With no active channel on this side there is nothing of the host's to map onto: the core's scratch
      // serves the bus.
      if (active <= 0)
        continue;
      if (input && s >= active)
        continue;
      int const first = std::min(s, active - 1);
      if (!host[first])
        continue;
      int const direct = std::min(hostPerBus, perBus);
      for (int k = 0; k < direct; ++k)
        bus[k] = host[std::min(s + k, active - 1)];
      for (int k = direct; k < perBus; ++k)
        bus[k] = bus[direct > 0 ? direct - 1 : 0];
    }
  }

  void MAudioPluginVSTAdapter::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames)
  {
    if (!outputs || sampleFrames <= 0)
      return;
    MRealtimeThread::Scope realtime;
    MHostGuarded("MAudioPluginVSTAdapter::processReplacing", 0,
                 [&]
                 {
                   MAudioPlugin& plugin = *GetPlugin();
                   SetOfflineAndInitialize(Offline() ? 1 : 0);
                   ReadTransport();
                   ProcessNotes();
                   // The layout set-up published: a state load on the main thread may be rewriting the members.
                   MAudioPlugin::MProcessingLayout const& layout = plugin.Layout;
                   int const perBus = layout.Slots.load(std::memory_order_relaxed);
                   int const hostPerBus = layout.HostChannels.load(std::memory_order_relaxed);
                   int const inBuses = std::max(0, layout.InputBuses.load(std::memory_order_relaxed));
                   int const outBuses = std::max(0, layout.OutputBuses.load(std::memory_order_relaxed));
                   if (FullChannelLayout && (hostPerBus == perBus || (inBuses == 1 && outBuses == 1)))
                     ProcessAudio(inputs, outputs, sampleFrames);
                   else if (perBus > 0 && std::size_t(inBuses * perBus) <= m_inputPointers.size() &&
                            std::size_t(outBuses * perBus) <= m_outputPointers.size())
                   {
                     if (inputs)
                       MapBuses(inputs, m_inputPointers, inBuses, perBus, hostPerBus, ActiveInputChannels, true);
                     else
                       std::fill(m_inputPointers.begin(), m_inputPointers.end(), nullptr);
                     MapBuses(outputs, m_outputPointers, outBuses, perBus, hostPerBus, ActiveOutputChannels, false);
                     ProcessAudio(m_inputPointers.empty() ? nullptr : m_inputPointers.data(), m_outputPointers.data(),
                                  sampleFrames);
                   }
                   SendNotes();
                   return 0;
                 });
  }
} // namespace Vst2
