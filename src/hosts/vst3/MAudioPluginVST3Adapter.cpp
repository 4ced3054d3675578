/*
 * Carries one VST3 instance through its life around a single plug-in: creation, interface lookup,
 * reference counting, bus layout, processing set-up, saved state and channel details from the
 * host. The constructor binds the plug-in, initialize builds the buses and the parameter list from
 * it, and terminate drops what the host lent until a later initialize rebuilds it. Bus queries and
 * changes go through one lookup that picks a list by media type and direction. ReentryGuard is
 * shared by activation, processing and latency reports, so a set-up that calls back through the
 * host does not start a second one. Work that runs plug-in code is wrapped in MVST3Guarded, whose
 * second argument is the answer given when that work throws.
 */
#include "hosts/vst3/MAudioPluginVST3Adapter.h"

#include "data/buffers/MBuffer.h"
#include "data/streams/MMemoryStream.h"
#include "hosts/product/MHostProduct.h"
#include "hosts/vst3/MAudioPluginVST3Guard.h"
#include "kernel/strings/MStringUtf8.h"
#include "platform/clock/MPlatformClock.h"
#include "platform/runloop/MPlatformRunLoop.h"
#include "plugin/MAudioPlugin.h"
#include "runtime/MGlobals.h"
#include "runtime/MModule.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace MVst3;

// The order matters: the MIDI queue gets its full size first, then SetPlugin runs the plug-in's
// initialisation, which may already call back into this object. ReserveProcessing comes last
// because it reads the bus counts of the bound plug-in.
MAudioPluginVST3Adapter::MAudioPluginVST3Adapter(MAudioPlugin& plugin, bool* bound)
{
  // Everything the audio thread touches is reserved before a host can call process.
  MIDIOutEvents.resize(MIDIOutCapacity);
  m_midiOutBytes.resize(MIDIOutCapacity);
  m_midiDeliveredBytes.resize(MIDIOutCapacity);
  // Sixteen is a starting capacity, not a limit: setParamNormalized appends past it when more
  // different ids are waiting.
  PendingParamValues.reserve(16);
  SetPlugin(plugin, "VST3");
  // From here the interface owns the plug-in, whatever throws next.
  if (bound)
    *bound = true;
  ReserveProcessing();
}

// Covers a host that drops its last reference without calling terminate. terminate sets both
// pointers to null after releasing them, so neither is released twice.
MAudioPluginVST3Adapter::~MAudioPluginVST3Adapter()
{
  if (ComponentHandler)
    ComponentHandler->release();
  if (m_hostContext)
    m_hostContext->release();
}

// The entries that use this call it before their argument checks, so even a rejected call runs the
// due timers, and before they take ReentryGuard or a lock.
void MAudioPluginVST3Adapter::PumpTimers() noexcept
{
  MHostMainThreadCall();
}

// ---- FUnknown ------------------------------------------------------------------------------------------------------

tresult MAudioPluginVST3Adapter::queryInterface(TUID const iid, void** obj)
{
  if (!obj)
    return kInvalidArgument;
  void* face = nullptr;
  // Component and controller are this one object: a host must not try to connect them.
  if (SameIid(iid, Iid::IConnectionPoint))
    return kNoInterface;
  // Each interface is a separate base with its own address inside the object, so the cast must
  // name the exact face before the pointer becomes void*. IPluginBase and FUnknown are reachable
  // through several bases; answering both with the IEditController face gives a host one stable
  // identity to compare.
  if (SameIid(iid, Iid::IComponent))
    face = static_cast<IComponent*>(this);
  else if (SameIid(iid, Iid::IAudioProcessor))
    face = static_cast<IAudioProcessor*>(this);
  else if (SameIid(iid, Iid::IMidiMapping))
    face = static_cast<IMidiMapping*>(this);
  else if (SameIid(iid, Iid::IInfoListener))
    face = static_cast<ChannelContext::IInfoListener*>(this);
  else if (SameIid(iid, Iid::IEditController) || SameIid(iid, Iid::IPluginBase) || SameIid(iid, Iid::FUnknown))
    face = static_cast<IEditController*>(this);
  else if (SameIid(iid, Iid::IEditController2))
    face = static_cast<IEditController2*>(this);
  else if (SameIid(iid, Iid::IUnitInfo))
    face = static_cast<IUnitInfo*>(this);
  // An unknown id takes no reference and clears the output, so the caller cannot go on with a
  // stale pointer.
  if (!face)
  {
    *obj = nullptr;
    return kNoInterface;
  }
  addRef();
  *obj = face;
  return kResultOk;
}

uint32 MAudioPluginVST3Adapter::addRef()
{
  return m_refs.AddRef();
}

uint32 MAudioPluginVST3Adapter::release()
{
  // The count is copied to a local because no member may be read after the delete. The destructor
  // is private, so the last release is the way the object ends.
  uint32 left = m_refs.Release();
  if (left == 0)
    delete this;
  return left;
}

// ---- IPluginBase ---------------------------------------------------------------------------------------------------

tresult MAudioPluginVST3Adapter::initialize(FUnknown* context)
{
  PumpTimers();
  // A repeated call before terminate succeeds and changes nothing, so the context is not
  // referenced twice.
  if (m_initialized)
    return kResultOk;
  m_initialized = true;
  // This reference is held until terminate or the destructor gives it back.
  if (context)
  {
    context->addRef();
    m_hostContext = context;
  }
  MVST3Guarded("MAudioPluginVST3Adapter::initialize", 0, [&] {
    if (context)
    {
      void* object = nullptr;
      // A successful query hands over a reference of its own, which the release below returns once
      // the name has been read.
      if (context->queryInterface(IidBytes(Iid::IHostApplication), &object) == kResultOk && object)
      {
        auto* host = static_cast<IHostApplication*>(object);
        String128 name = {};
        if (host->getName(name) == kResultOk)
        {
          // The field holds 128 units, so forcing the last one to zero bounds the text even when
          // the host filled it completely.
          name[127] = 0;
          std::string utf8 = Utf16ToUtf8(name, 128);
          // Text 0 is the format's name (SetPlugin), text 1 the host's.
          HostInfo.Texts[1] = MStringDetail::DecodeUtf8Lenient(utf8.data(), utf8.size());
        }
        host->release();
      }
    }
    // Two speaker bits match the two channels passed to SetChannels. Both arrangements must be set
    // before CreateChannels, which copies them into every bus it makes.
    InputArrangement = 3;
    OutputArrangement = 3;
    InResizeView = false;
    SetChannels(2, 2);
    CreateChannels();
    EventInputs.clear();
    EventOutputs.clear();
    MAudioPlugin& plugin = *GetPlugin();
    // The structure word is tested bit by bit: a value of 6 contains 2 and 4 and gives both event
    // buses, while a value of 1 gives neither and leaves both lists empty.
    if ((plugin.StructureFlags & TakesMIDIInput) != 0)
      EventInputs.push_back(MBus{kEvent, kInput, "Midi In", kMain, BusInfo::kDefaultActive, false, 0, 16});
    if ((plugin.StructureFlags & ProducesMIDIOutput) != 0)
      EventOutputs.push_back(MBus{kEvent, kOutput, "Midi Out", kMain, BusInfo::kDefaultActive, false, 0, 16});
    InitializeEditController();
    Setup(false);
    ReserveProcessing();
    return 0;
  });
  InterfaceInitialized();
  return kResultOk;
}

tresult MAudioPluginVST3Adapter::terminate()
{
  PumpTimers();
  // Only the registrations and host references go; the plug-in stays bound and the object lives
  // until its count reaches zero. Clearing m_initialized at the end lets the next initialize do
  // its full work again.
  m_parameters.RemoveAll();
  if (ComponentHandler)
    ComponentHandler->release();
  ComponentHandler = nullptr;
  if (m_hostContext)
    m_hostContext->release();
  m_hostContext = nullptr;
  m_initialized = false;
  return kResultOk;
}

// ---- Buses ---------------------------------------------------------------------------------------------------------

void MAudioPluginVST3Adapter::CreateChannels()
{
  MAudioPlugin& plugin = *GetPlugin();
  // The lists are rebuilt from nothing, so activation states and individual arrangements stored in
  // the old entries are lost. Callers that need them must write them again afterwards.
  AudioInputs.clear();
  AudioOutputs.clear();
  // The second input, index 1, is announced as auxiliary and the other inputs as main. Every bus
  // starts with the shared arrangement.
  for (int i = 0; i < plugin.InputBuses; ++i)
    AudioInputs.push_back(MBus{kAudio, kInput, MStringDetail::EncodeUtf8(plugin.GetInputBusName(i)),
                               i == 1 ? kAux : kMain, BusInfo::kDefaultActive, false, InputArrangement, 0});
  for (int i = 0; i < plugin.OutputBuses; ++i)
    AudioOutputs.push_back(MBus{kAudio, kOutput, MStringDetail::EncodeUtf8(plugin.GetOutputBusName(i)), kMain,
                                BusInfo::kDefaultActive, false, OutputArrangement, 0});
}

MBusList* MAudioPluginVST3Adapter::BusList(MediaType type, BusDirection dir) noexcept
{
  // Null means an unknown media type or direction. Callers test for it before they check the index
  // against the list's size.
  if (type == kAudio)
    return dir == kInput ? &AudioInputs : dir == kOutput ? &AudioOutputs : nullptr;
  if (type == kEvent)
    return dir == kInput ? &EventInputs : dir == kOutput ? &EventOutputs : nullptr;
  return nullptr;
}

tresult MAudioPluginVST3Adapter::getControllerClassId(TUID)
{
  return kNotImplemented;
}

tresult MAudioPluginVST3Adapter::setIoMode(IoMode)
{
  return kNotImplemented;
}

int32 MAudioPluginVST3Adapter::getBusCount(MediaType type, BusDirection dir)
{
  MBusList* list = BusList(type, dir);
  return list ? int32(list->size()) : 0;
}

tresult MAudioPluginVST3Adapter::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo* bus)
{
  if (!bus)
    return kInvalidArgument;
  MBusList* list = BusList(type, dir);
  if (!list || index < 0 || index >= int32(list->size()))
    return kResultFalse;
  bus->mediaType = type;
  bus->direction = dir;
  return (*list)[std::size_t(index)].GetInfo(*bus) ? kResultOk : kResultFalse;
}

tresult MAudioPluginVST3Adapter::getRoutingInfo(RoutingInfo*, RoutingInfo*)
{
  return kNotImplemented;
}

tresult MAudioPluginVST3Adapter::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
  MBusList* list = BusList(type, dir);
  if (!list || index < 0 || index >= int32(list->size()))
    return kResultFalse;
  (*list)[std::size_t(index)].Active = state != 0;
  return kResultOk;
}

tresult MAudioPluginVST3Adapter::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                     SpeakerArrangement* outputs, int32 numOuts)
{
  PumpTimers();
  // A count without its array, or a negative count, would be read out of bounds.
  if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
    return kResultFalse;
  MAudioPlugin& plugin = *GetPlugin();
  // The extremes start so that an empty list leaves them untouched: with no inputs minIn stays at
  // 2147483647 and maxIn at 0. Inputs of 2 and 1 speakers give minIn 1 and maxIn 2.
  int minIn = 2147483647, maxIn = 0, minOut = 2147483647, maxOut = 0;
  for (int32 i = 0; i < numIns; ++i)
  {
    minIn = std::min(minIn, SpeakerCount(inputs[i]));
    maxIn = std::max(maxIn, SpeakerCount(inputs[i]));
  }
  for (int32 i = 0; i < numOuts; ++i)
  {
    minOut = std::min(minOut, SpeakerCount(outputs[i]));
    maxOut = std::max(maxOut, SpeakerCount(outputs[i]));
  }
  // Everything is checked before any member changes, so a refused layout leaves the current one in
  // place. An input without speakers is refused only if the plug-in has input buses.
  if (maxIn > plugin.MaxChannels || (plugin.InputBuses > 0 && minIn <= 0) || maxOut > plugin.MaxChannels ||
      minOut <= 0)
    return kResultFalse;
  return MVST3Guarded("MAudioPluginVST3Adapter::setBusArrangements", tresult(kResultFalse), [&] {
    // The first arrangement becomes the default that CreateChannels gives to all buses of that
    // direction. The loops below then put the host's own value on each bus it described, so they
    // must run after the rebuild; entries beyond the existing buses are ignored there.
    if (numIns > 0)
      InputArrangement = inputs[0];
    if (numOuts > 0)
      OutputArrangement = outputs[0];
    CreateChannels();
    SetChannels(maxIn, maxOut);
    for (int32 i = 0; i < numIns && i < int32(AudioInputs.size()); ++i)
      AudioInputs[std::size_t(i)].Arrangement = inputs[i];
    for (int32 i = 0; i < numOuts && i < int32(AudioOutputs.size()); ++i)
      AudioOutputs[std::size_t(i)].Arrangement = outputs[i];
    return tresult(kResultOk);
  });
}

tresult MAudioPluginVST3Adapter::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement* arr)
{
  if (!arr)
    return kInvalidArgument;
  MBusList* list = BusList(kAudio, dir);
  if (!list || index < 0 || index >= int32(list->size()))
    return kResultFalse;
  *arr = (*list)[std::size_t(index)].Arrangement;
  return kResultOk;
}

tresult MAudioPluginVST3Adapter::canProcessSampleSize(int32 symbolicSampleSize)
{
  return symbolicSampleSize == kSample32 ? kResultOk : kResultFalse;
}

uint32 MAudioPluginVST3Adapter::getLatencySamples()
{
  return MVST3Guarded("MAudioPluginVST3Adapter::getLatencySamples", uint32(0), [&] {
    // Clamping comes before the cast because a negative int would turn into a huge latency: -1
    // would read as 4294967295 samples.
    return uint32(std::max(0, GetPlugin()->GetLatencyToReportToDAW()));
  });
}

uint32 MAudioPluginVST3Adapter::getTailSamples()
{
  return MVST3Guarded("MAudioPluginVST3Adapter::getTailSamples", uint32(0), [&] {
    int tail = GetPlugin()->GetFull_TailSamples();
    // A negative tail is the plug-in's way to say that its sound does not end by itself.
    return tail < 0 ? kInfiniteTail : uint32(tail);
  });
}

void MAudioPluginVST3Adapter::ReserveProcessing()
{
  // Takes a private copy of the layout and sizes the pointer arrays to match. With 2 channels per
  // bus and 2 input buses there are 4 input pointers; an instrument gets none, while outputs have
  // room for at least one bus.
  MAudioPlugin& plugin = *GetPlugin();
  m_channelsPerBus = std::max(2, int(plugin.ChannelsPerBus));
  m_inputBuses = std::max(0, int(plugin.InputBuses));
  m_outputBuses = std::max(1, int(plugin.OutputBuses));
  // Must agree with the ids registered by InitializeEditController: 130 for an effect, 16 * 130 =
  // 2080 for an instrument.
  m_controllerIds = (IsInstrument() ? 16 : 1) * ControllersPerChannel;
  m_inputPointers.assign(std::size_t(m_inputBuses * m_channelsPerBus), nullptr);
  m_outputPointers.assign(std::size_t(m_outputBuses * m_channelsPerBus), nullptr);
}

tresult MAudioPluginVST3Adapter::setupProcessing(ProcessSetup* setup)
{
  PumpTimers();
  if (!setup)
    return kInvalidArgument;
  if (canProcessSampleSize(setup->symbolicSampleSize) != kResultOk)
    return kResultFalse;
  return MVST3Guarded("MAudioPluginVST3Adapter::setupProcessing", tresult(kResultOk), [&] {
    // The offline mode is set before the rate check, so it takes effect even when the rate is
    // ignored.
    SetOffline(setup->processMode == kOffline ? 1 : 0);
    // NaN fails the comparison and changes nothing, as a rate of 100 Hz or less does.
    if (setup->sampleRate > 100.0 && std::isfinite(setup->sampleRate))
    {
      // Setup follows the new rate so that the plug-in prepares itself with it.
      SetSampleRate(setup->sampleRate);
      Setup(false);
    }
    ReserveProcessing();
    return tresult(kResultOk);
  });
}

tresult MAudioPluginVST3Adapter::setActive(TBool state)
{
  PumpTimers();
  bool on = state != 0;
  std::int32_t expected = 0;
  // Whoever changes the guard from 0 to 1 may run Setup. A nested call, for example from a host
  // reacting while Setup runs, finds 1 and only records the wanted state.
  if (ReentryGuard.compare_exchange_strong(expected, 1))
  {
    // Only the change from off to on runs Setup; a repeated activation does not. IsActive is
    // written afterwards, so it still reads false during that work.
    if (on && !IsActive)
      MVST3Guarded("MAudioPluginVST3Adapter::setActive", 0, [&] {
        Setup(true);
        return 0;
      });
    IsActive = on;
    ReentryGuard.store(0);
  }
  else
    IsActive = on;
  return kResultOk;
}

tresult MAudioPluginVST3Adapter::setProcessing(TBool state)
{
  PumpTimers();
  bool on = state != 0;
  std::int32_t expected = 0;
  // This is the same guard setActive uses, so neither call can start a Setup inside the other's.
  // Here Setup receives false, where activation passes true.
  if (ReentryGuard.compare_exchange_strong(expected, 1))
  {
    if (on && !IsProcessing)
      MVST3Guarded("MAudioPluginVST3Adapter::setProcessing", 0, [&] {
        Setup(false);
        return 0;
      });
    IsProcessing = on;
    ReentryGuard.store(0);
  }
  else
    IsProcessing = on;
  return kResultOk;
}

// ---- State ---------------------------------------------------------------------------------------------------------

tresult MAudioPluginVST3Adapter::setState(IBStream* state)
{
  PumpTimers();
  if (!state)
    return kInvalidArgument;
  return MVST3Guarded("MAudioPluginVST3Adapter::setState", tresult(kInternalError), [&] {
    // The whole stream is collected before LoadSettings sees any of it. A 10000-byte state arrives
    // as 4096, 4096 and 1808 bytes if the host fills each piece, and the next read of 0 ends the
    // loop.
    MMemoryStream memory;
    char piece[4096];
    std::int64_t total = 0;
    for (;;)
    {
      int32 got = 0;
      tresult result = state->read(piece, int32(sizeof piece), &got);
      // A failed read or a count outside the piece ends the stream; what came before it is the chunk.
      if (result != kResultOk || got <= 0)
        break;
      // A count larger than the piece cannot be true, and trusting it would make Write read past
      // the array.
      if (got > int32(sizeof piece))
        return tresult(kInternalError);
      total += got;
      if (total > MaxStateBytes)
        return tresult(kInternalError);
      memory.Write(piece, got);
    }
    MBuffer buffer = memory.GetMBufferAndDetach();
    return LoadSettings(buffer) ? tresult(kResultOk) : tresult(kInternalError);
  });
}

tresult MAudioPluginVST3Adapter::getState(IBStream* state)
{
  PumpTimers();
  if (!state)
    return kInvalidArgument;
  return MVST3Guarded("MAudioPluginVST3Adapter::getState", tresult(kInternalError), [&] {
    MMemoryStream memory;
    if (!SaveSettings(memory))
      return tresult(kInternalError);
    long long size = memory.GetSize();
    // IBStream takes a 32-bit signed count, so a larger size would be cut by the cast below.
    if (size > 0x7FFFFFFF)
      return tresult(kInternalError);
    int32 written = 0;
    return state->write(memory.GetData(), int32(size), &written);
  });
}

tresult MAudioPluginVST3Adapter::setComponentState(IBStream*)
{
  return kNotImplemented;
}

// ---- Channel context -----------------------------------------------------------------------------------------------

tresult MAudioPluginVST3Adapter::setChannelContextInfos(IAttributeList* list)
{
  PumpTimers();
  if (!list)
    return kResultFalse;
  return MVST3Guarded("MAudioPluginVST3Adapter::setChannelContextInfos", tresult(kResultOk), [&] {
    bool changed = false;
    // The host is told 256 bytes, which is 128 units of two bytes; the 129th unit leaves room for
    // a terminator.
    TChar name[129] = {};
    if (list->getString(ChannelContext::kChannelNameKey, name, 256) == kResultOk)
    {
      name[128] = 0; // a host that fills the whole field leaves no terminator
      std::string utf8 = Utf16ToUtf8(name, 128);
      MStringT<60> text = MStringDetail::DecodeUtf8Lenient(utf8.data(), utf8.size());
      if (!(text == ChannelName))
      {
        ChannelName = text;
        changed = true;
      }
    }
    int64 color = 0;
    if (list->getInt(ChannelContext::kChannelColorKey, color) == kResultOk)
    {
      std::uint32_t c = std::uint32_t(color);
      // Swaps the lowest and third bytes and keeps the other two: 0xFF112233 becomes 0xFF332211.
      std::uint32_t swapped = (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
      if (swapped != ChannelColor)
      {
        ChannelColor = swapped;
        changed = true;
      }
    }
    // The plug-in hears once about both values, and not at all when the host repeats what is
    // already stored. An attribute the host does not supply keeps its old value.
    if (changed)
      GetPlugin()->HostInfoChanged();
    return tresult(kResultOk);
  });
}

// ---- Creation ------------------------------------------------------------------------------------------------------

FUnknown* MVST3DispatchCreateInstanceImpl(void*, char const* pluginName, char const* moduleName)
{
  // The maker passes `bound` on to the constructor, which is how the creating code learns who must
  // delete the plug-in after a throw. The cast through IAudioProcessor picks one of the several
  // FUnknown bases.
  return MVST3Guarded("VST3 Plugin main", static_cast<FUnknown*>(nullptr), [&]() -> FUnknown* {
    return static_cast<IAudioProcessor*>(MCreateHostAdapter(
        pluginName, moduleName, [](MAudioPlugin& plugin, bool* bound) { return new MAudioPluginVST3Adapter(plugin, bound); }));
  });
}
