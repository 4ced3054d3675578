// The audio-thread face of the AAX adapter and the entry functions: the process procedure over the host's
// contexts, one block with its transport and MIDI, the MIDI output queue, and the information query and creation.

#include "hosts/aax/MAAXEntry.h"
#include "hosts/aax/MAudioPluginAAXAdapter.h"
#include "hosts/product/MHostGuard.h"
#include "hosts/product/MHostProduct.h"
#include "kernel/events/MRealtimeThread.h"
#include "modular/MProductInfo.h"
#include "plugin/MAudioPlugin.h"
#include "runtime/MGlobals.h"
#include "runtime/MModule.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

// Refills Transport for one block. Clearing first keeps the last block's values from surviving:
// without a transport, or where a value below is not stored, the cleared one stands.
void MAudioPluginAAXAdapter::GetPlaybackInfo()
{
  ClearTransport();
  MMIDIState& t = Transport;
  if (!m_transport)
    return;
  std::int64_t location = 0;
  if (m_transport->GetCurrentNativeSampleLocation(&location) == MAAX::Success)
    t.samplePosition = location;
  // The −1 is never stored unless the host reports success with it, and a NaN or infinite tempo is
  // dropped.
  double tempo = -1.0;
  if (m_transport->GetCurrentTempo(&tempo) == MAAX::Success && std::isfinite(tempo))
    t.tempo = tempo;
  // From here on the result codes are not looked at; the starting values of the locals stand in
  // when the host writes nothing, such as tick 0 and a 4/4 meter.
  std::int64_t ticks = 0;
  m_transport->GetCurrentTickPosition(&ticks);
  // Ticks become quarter notes: 1,440,000 ticks are 1.5.
  t.position = double(ticks) * (1.0 / MAAX::TicksPerQuarter);
  std::int32_t numerator = 4;
  std::int32_t denominator = 4;
  m_transport->GetCurrentMeter(&numerator, &denominator);
  // Besides replacing an unusable meter, this keeps the remainder below from dividing by zero.
  if (numerator <= 0 || denominator <= 0)
  {
    numerator = 4;
    denominator = 4;
  }
  t.timeSignatureNumerator = numerator;
  t.timeSignatureDenominator = denominator;
  // The bar start counts whole quarter notes of the meter's numerator; the denominator plays no part.
  std::int64_t const p = std::int64_t(t.position);
  // At position 9.5 with numerator 4, p is 9 and the bar starts at 8; with numerator 6 it starts
  // at 6.
  t.barStart = double(p - p % numerator);
  bool looping = false;
  std::int64_t start = 0;
  std::int64_t end = 0;
  m_transport->GetCurrentLoopPosition(&looping, &start, &end);
  // Without a loop the cycle fields keep their cleared values.
  if (looping)
  {
    t.cycleStart = double(start) / MAAX::TicksPerQuarter;
    t.cycleEnd = double(end) / MAAX::TicksPerQuarter;
  }
  bool playing = false;
  m_transport->IsTransportPlaying(&playing);
  if (playing)
    t.flags = static_cast<unsigned char>(t.flags | 1);
}

// Runs one block in a fixed order: transport and incoming MIDI first, so the plug-in has them when
// ProcessAudio runs, and outgoing MIDI last, so events made during the block can leave with it.
void MAudioPluginAAXAdapter::Process(MAAXContext const& context)
{
  // Marks the thread for the whole block. GenerateMIDIEvent checks this mark and then does not
  // wait for its lock.
  MRealtimeThread::Scope realtime;
  MHostGuarded("MAudioPluginAAXAdapter::Process", 0,
               [&]
               {
                 MAudioPlugin& plugin = *GetPlugin();
                 std::int32_t const* length = context.BufferLength();
                 float* const* outputs = context.Outputs();
                 int const n = length ? *length : 0;
                 // A block without length or outputs ends before anything is read or sent, so
                 // queued MIDI output stays for a later block.
                 if (n <= 0 || !outputs)
                   return 0;
                 GetPlaybackInfo();
                 if (TakesMIDI())
                 {
                   // Host MIDI reaches the plug-in's queue only while its busy lock is ours (set-up and state loads
                   // rewrite the queue under it); what arrives meanwhile is dropped, as the audio passes dry.
                   MHostTryLock busy(plugin.GetBusyLock());
                   MAAXMidiNode* node = context.MIDIIn();
                   MAAXMidiStream* stream = node ? node->GetNodeBuffer() : nullptr;
                   if (busy.Held() && stream && stream->Buffer)
                     for (std::uint32_t i = 0; i < stream->BufferSize; ++i)
                     {
                       MAAXMidiPacket& packet = stream->Buffer[i];
                       // The plug-in gets a local copy, so the host's packet cannot be changed
                       // through the pointer.
                       char bytes[4];
                       std::memcpy(bytes, packet.Data, 4);
                       // The unsigned timestamp is capped before the cast, since a value above the
                       // int range would turn negative.
                       plugin.ScheduleMIDIEvent(int(std::min<std::uint32_t>(packet.Timestamp, 2147483646u)), bytes);
                     }
                 }
                 // At most two buses are passed on: the main input and one side chain.
                 int const buses = std::min(m_inputBuses, 2);
                 int const perBus = m_channelsPerBus;
                 float** inputs = nullptr;
                 // Each bus takes perBus slots: two stereo buses need 4, with the main channels in
                 // 0 and 1 and the side chain from 2. If the array is too small, inputs stays
                 // null. The array is reused, so nothing is allocated here.
                 if (buses > 0 && std::size_t(buses * perBus) <= m_inputPointers.size())
                 {
                   // The host's pointers hold for this block only, so old ones are wiped; channels
                   // not filled below stay null.
                   std::fill(m_inputPointers.begin(), m_inputPointers.end(), nullptr);
                   float* const* host = context.Inputs();
                   // A host with more channels than a bus has slots must not spill into the side
                   // chain's slots.
                   int const main = std::min(int(InputChannels), perBus);
                   if (host)
                     for (int k = 0; k < main; ++k)
                       m_inputPointers[std::size_t(k)] = host[k];
                   // The side-chain field names one channel of the host's array, which holds the main channels and then
                   // the side chain: an index outside that array is not read.
                   std::int32_t const* side = m_inputBuses >= 2 ? context.SideChain() : nullptr;
                   // An index equal to InputChannels is valid, because the side chain sits right
                   // after the main channels: with two of them, 2 is the side chain. Only the
                   // first slot of the second bus is filled.
                   if (buses == 2 && host && side && *side >= 0 && *side <= InputChannels)
                     m_inputPointers[std::size_t(perBus)] = host[*side];
                   inputs = m_inputPointers.data();
                 }
                 // The cast only drops const from the array of output pointers; the samples were
                 // writable already.
                 ProcessAudio(inputs, const_cast<float**>(outputs), n);
                 if (ProducesMIDI())
                 {
                   MAAXMidiNode* node = context.MIDIOut();
                   // The audio thread only tries the lock. If it is taken, or there is no node,
                   // the count is not reset and the events wait for a later block with their
                   // timestamps unchanged.
                   MHostTryLock lock(MIDIOutLock);
                   if (node && lock.Held())
                   {
                     for (int i = 0; i < m_outCount; ++i)
                       node->PostMIDIPacket(&MIDIOutEvents[std::size_t(i)]);
                     m_outCount = 0;
                   }
                 }
                 return 0;
               });
}

// Queues one event for Process to post. `bytes` must have 4 readable bytes even for a shorter
// message, since 4 are always copied. A negative offset becomes 0. The packet is built before the
// lock is taken, which keeps the hold short.
void MAudioPluginAAXAdapter::GenerateMIDIEvent(int sampleOffset, char* bytes)
{
  if (!bytes)
    return;
  MAAXMidiPacket packet;
  packet.Timestamp = std::uint32_t(std::max(0, sampleOffset));
  packet.Length = 4;
  std::memcpy(packet.Data, bytes, 4);
  packet.Immediate = false;
  // A real-time thread never waits; elsewhere the lock is held only for copies.
  if (!MIDIOutLock.Enter(!MRealtimeThread::IsMarked(), 1, false))
  {
    // The counter is atomic because this path runs without the lock; relaxed order is enough for a
    // plain tally.
    m_dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // A full queue drops the new event and keeps the older ones in order.
  if (m_outCount < int(MIDIOutEvents.size()))
    MIDIOutEvents[std::size_t(m_outCount++)] = packet;
  else
    m_dropped.fetch_add(1, std::memory_order_relaxed);
  // Pairs with the Enter above by hand, so a return added between the two would leave the lock
  // held.
  MIDIOutLock.Exit(1);
}

int MAudioPluginAAXAdapter::GetQueuedMIDIOutCount()
{
  // The count is read under the same lock that guards its changes in Process and
  // GenerateMIDIEvent.
  MLockerT<1> lock(MIDIOutLock, true, 1);
  return m_outCount;
}

// ---- Entry functions -----------------------------------------------------------------------------------------------


std::int32_t MAAXDispatchGetPluginInformationImplementation(char const* pluginName, char const* moduleName,
                                                            MAAXPluginInformation& info)
{
  return MHostGuarded("AAX Plugin information", MAAX::Failure,
                      [&]
                      {
                        // Declared before the plug-in, so it is destroyed after it and the entry
                        // scope covers the plug-in's whole life.
                        MHostEntryScope entry(pluginName, moduleName);
                        MHostProductPtr plugin(&MCreateHostProduct(entry.Params()));
                        // The buses, channels and flags are read only after initialisation. If it
                        // throws, `info` has not been written yet.
                        plugin->InitializePlugin();
                        // The count is reduced to 1 or 2, so 0 gives 1 and 5 gives 2; a value of 2
                        // is what adds the side-chain field to the components.
                        info.InputBuses = plugin->InputBuses >= 2 ? 2 : 1;
                        info.OutputBuses = plugin->OutputBuses;
                        info.MinChannels = plugin->MinChannels;
                        info.MaxChannels = plugin->MaxChannels;
                        info.MIDIInput = (plugin->StructureFlags & MAudioPluginAAXAdapter::TakesMIDIInput) != 0;
                        info.MIDIOutput = (plugin->StructureFlags & MAudioPluginAAXAdapter::ProducesMIDIOutput) != 0;
                        return MAAX::Success;
                      });
}

MAudioPluginAAXAdapter* MAAXDispatchCreateImplementation(char const* pluginName, char const* moduleName)
{
  // The cast gives the failure value the same pointer type that the lambda returns.
  return MHostGuarded("AAX Plugin main", static_cast<MAudioPluginAAXAdapter*>(nullptr),
                      [&]() -> MAudioPluginAAXAdapter* {
                        return MCreateHostAdapter(pluginName, moduleName, [](MAudioPlugin& plugin, bool* bound) {
                          return new MAudioPluginAAXAdapter(plugin, bound);
                        });
                      });
}

void* MAAXCreateInstance()
{
  // The adapter's address becomes a void pointer here, so a caller must cast it back to
  // MAudioPluginAAXAdapter itself, not to a base class.
  return MAAXDispatchCreateImplementation(MProductInfo::Name, "");
}

void* MAAXCreateGUI()
{
  return MAAXDispatchCreateGUI(MProductInfo::Name);
}

// C linkage keeps these names unmangled, so none of them can be overloaded.
extern "C"
{

  std::int32_t MAAXDispatchGetPluginInformation(char const* pluginName, char const* moduleName,
                                                MAAXPluginInformation& info)
  {
    return MAAXDispatchGetPluginInformationImplementation(pluginName, moduleName, info);
  }

  MAudioPluginAAXAdapter* MAAXDispatchCreateInstance(char const* pluginName, char const* moduleName)
  {
    return MAAXDispatchCreateImplementation(pluginName, moduleName);
  }

  void* MAAXDispatchCreateGUI(char const* pluginName)
  {
    // The editor object comes with the editors; until then there is none to make.
    (void)pluginName;
    return nullptr;
  }

  void MAAXProcessCallback(MAAXContext* const* first, MAAXContext* const* last)
  {
    if (!first || !last)
      return;
    // This guard spans the whole loop, while Process has its own for each block, so an exception
    // inside one adapter's block does not cost the remaining contexts theirs.
    MHostGuarded("MAudioPluginAAXAdapter::MAAXProcessCallback", 0,
                 [&]
                 {
                   for (MAAXContext* const* it = first; it < last; ++it)
                   {
                     MAAXContext const* context = *it;
                     if (!context || !context->PrivateData())
                       continue;
                     MAudioPluginAAXAdapter* adapter = nullptr;
                     // The private data is raw bytes holding a pointer; copying them avoids
                     // assumptions about alignment and type. The 8-byte field declared in
                     // MAAXDescribeAlgorithmComponent must stay large enough for it.
                     std::memcpy(&adapter, context->PrivateData(), sizeof adapter);
                     if (adapter)
                       adapter->Process(*context);
                   }
                   return 0;
                 });
  }

} // extern "C"
