// The Audio Unit adapter core: creation and life, formats and channel configurations, the adapter's properties,
// parameters and the saved-state dictionary. Rendering and the MIDI traffic are in MAudioPluginAURender.cpp.

#include "hosts/au/MAudioPluginAUAdapter.h"

#include "data/buffers/MBuffer.h"
#include "data/streams/MMemoryStream.h"
#include "hosts/product/MHostGuard.h"
#include "hosts/product/MHostProduct.h"
#include "kernel/events/MRealtimeThread.h"
#include "kernel/strings/MStringUtf8.h"
#include "modular/MProductInfo.h"
#include "parameters/MParameter.h"
#include "plugin/MAudioPlugin.h"
#include "runtime/MGlobals.h"
#include "runtime/MModule.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

using namespace MAU;

namespace
{
  // The live adapters, for the address property's users.
  std::mutex LiveMutex;
  // The list is a function-local static, so it is constructed on the first call and needs no
  // start-up order. The reference comes back unlocked: each caller takes LiveMutex before calling
  // and holds it while it uses the list.
  std::vector<MAudioPluginAUAdapter const*>& LiveAdapters()
  {
    static std::vector<MAudioPluginAUAdapter const*> list;
    return list;
  }

  std::string Utf8(MStringT<60> const& text)
  {
    return MStringDetail::EncodeUtf8(text);
  }

  // Decodes by length rather than up to a terminator, so the string's own size decides where the
  // text ends.
  MStringT<60> FromUtf8(std::string const& text)
  {
    return MStringDetail::DecodeUtf8Lenient(text.data(), text.size());
  }

  // The plug-in's parameter lock, tried once: a read that finds it busy gives its empty value.
  class TryParameterLock : public MHostTryLock
  {
  public:
    // Construction may fail to get the lock without reporting it, so test Held() before touching
    // the parameter list. The lock belongs to this object, hence the short scopes around its uses.
    explicit TryParameterLock(MAudioPlugin& plugin) : MHostTryLock(plugin.GetOwnLock()) {}
  };

  // Copies the record out byte by byte, so the host's pointer needs no particular alignment. T has
  // to be trivially copyable; pointers inside the record are copied, not what they point to.
  template<class T>
  T ReadRecord(void const* data) noexcept
  {
    T value;
    std::memcpy(static_cast<void*>(&value), data, sizeof(T));
    return value;
  }

  // Writes exactly sizeof(T) bytes, so T must agree with the size GetPropertyInfo announces for
  // the property. That is why flags are cast to std::uint32_t at the calls: a plain bool would
  // fill one byte of the four promised.
  template<class T>
  void WriteRecord(void* data, T const& value) noexcept
  {
    std::memcpy(data, static_cast<void const*>(&value), sizeof(T));
  }

  // The names the known hosts go by.
  struct HostName
  {
    char const* Identifier;
    char const* Name;
  };
  // Matched by exact comparison in SetProperty; an identifier that is not in the table is shown as
  // the host sent it.
  constexpr HostName HostNames[] = {
      {"com.apple.logic.pro", "Logic"},
      {"com.apple.audio.aulab", "AULab"},
      {"com.motu.DigitalPerformer", "Digital Performer"},
      {"com.presonus.auhost", "Studio One"},
  };
} // namespace

// ---- Texts and the dictionary ---------------------------------------------------------------------------------------

Text* MAU::CreateText(std::string utf8)
{
  return new Text{std::move(utf8)};
}

void MAU::ReleaseText(Text* text) noexcept
{
  // Deleting null does nothing, so a record whose text was never set can be passed on as it is.
  delete text;
}

void MAU::ReleaseTextList(TextList* list) noexcept
{
  delete list;
}

// A linear search that returns a pointer into Entries, or null for a missing key. Adding an entry
// can reallocate the vector and leave the pointer dangling, so use it before the next Put.
DictionaryEntry const* Dictionary::Find(std::string const& key) const noexcept
{
  for (DictionaryEntry const& entry : Entries)
    if (entry.Key == key)
      return &entry;
  return nullptr;
}

// Finds or appends the entry for a key and hands it back with its value fields at their defaults.
// The reference lasts until another entry is appended.
DictionaryEntry& Dictionary::Slot(std::string const& key)
{
  for (DictionaryEntry& entry : Entries)
    if (entry.Key == key)
    {
      // Clearing the whole entry matters when a key changes type: a former Data entry rewritten as
      // a Number would otherwise keep its old bytes. The entry keeps its place in the order.
      entry = DictionaryEntry{};
      entry.Key = key;
      return entry;
    }
  Entries.push_back(DictionaryEntry{});
  Entries.back().Key = key;
  return Entries.back();
}

void Dictionary::PutNumber(std::string const& key, std::int32_t value)
{
  DictionaryEntry& entry = Slot(key);
  entry.Type = DictionaryEntry::Kind::Number;
  entry.Number = value;
}

void Dictionary::PutString(std::string const& key, std::string utf8)
{
  DictionaryEntry& entry = Slot(key);
  entry.Type = DictionaryEntry::Kind::String;
  entry.Text = std::move(utf8);
}

void Dictionary::PutData(std::string const& key, std::vector<std::uint8_t> bytes)
{
  DictionaryEntry& entry = Slot(key);
  entry.Type = DictionaryEntry::Kind::Data;
  entry.Bytes = std::move(bytes);
}

// On false the caller's value is left untouched, so it can be preset with a default.
bool Dictionary::GetNumber(std::string const& key, std::int32_t& value) const
{
  DictionaryEntry const* entry = Find(key);
  if (!entry || entry->Type != DictionaryEntry::Kind::Number)
    return false;
  value = entry->Number;
  return true;
}

bool Dictionary::GetString(std::string const& key, std::string& utf8) const
{
  DictionaryEntry const* entry = Find(key);
  if (!entry || entry->Type != DictionaryEntry::Kind::String)
    return false;
  utf8 = entry->Text;
  return true;
}

// Lends a pointer to the stored bytes instead of copying them. It stays usable only while the
// dictionary lives and its entries are not changed.
bool Dictionary::GetData(std::string const& key, std::vector<std::uint8_t> const*& bytes) const
{
  DictionaryEntry const* entry = Find(key);
  if (!entry || entry->Type != DictionaryEntry::Kind::Data)
    return false;
  bytes = &entry->Bytes;
  return true;
}

// ---- Creation and life -----------------------------------------------------------------------------------------------

MAudioPluginAUAdapter::MAudioPluginAUAdapter(MAudioPlugin& plugin, void* componentInstance, bool instrument,
                                             std::uint32_t subType, CocoaViewInfoFunction viewInfo, bool* bound)
    : m_componentInstance(componentInstance), m_componentType(instrument ? MusicDeviceType : MusicEffectType),
      m_componentSubType(subType), m_viewInfo(viewInfo)
{
  // Binding first: from here on the interface's destructor owns the plug-in, also when a later step throws. The
  // binding takes the instance's one module reference; the interface's destructor releases it.
  SetPlugin(plugin, "AU");
  // Reported at once after the binding, so that if a later line throws, the creating code can tell
  // that the plug-in already has an owner and must not be freed a second time.
  if (bound)
    *bound = true;
  m_listeners.reserve(8);
  // The adapter listens to its own context name: SetContextName stores the text, PropertyChanged
  // calls the dispatcher, and that ends in ProcessContextName.
  AddPropertyListener(ContextNameProperty, &ContextNameDispatcher, this);
  // A negative bus count is raised to 0 before the cast; as a std::size_t it would turn into an
  // enormous size. Initialize applies the same rule, so the two counts can be compared there.
  m_inputs.resize(std::size_t(std::max(0, int(plugin.InputBuses))));
  m_outputs.resize(std::size_t(std::max(0, int(plugin.OutputBuses))));
  for (std::size_t i = 0; i < m_inputs.size(); ++i)
    m_inputs[i].Name = plugin.GetInputBusName(int(i));
  for (std::size_t i = 0; i < m_outputs.size(); ++i)
    m_outputs[i].Name = plugin.GetOutputBusName(int(i));
  // The name SaveState writes until RestoreState brings another one.
  m_presetName = "Default";
  m_packetList.reserve(PacketListCapacity);
  // The same rate a default StreamFormat carries. Initialize replaces it with the rate of output
  // 0.
  SetSampleRate(44100.0);
  Setup(false);
  InterfaceInitialized();
  // Registering comes last because a constructor that throws does not run its own destructor; an
  // address listed earlier would then stay in the list after the object was gone.
  std::lock_guard<std::mutex> lock(LiveMutex);
  LiveAdapters().push_back(this);
}

MAudioPluginAUAdapter::~MAudioPluginAUAdapter()
{
  // The address leaves the list before members and base class are destroyed, so IsLive stops
  // confirming the adapter before its parts go away.
  std::lock_guard<std::mutex> lock(LiveMutex);
  auto& list = LiveAdapters();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Compares addresses and never dereferences the argument, so a stale pointer may be asked about.
// The lock ends with the call: the answer describes that moment and does not keep the adapter
// alive.
bool MAudioPluginAUAdapter::IsLive(void const* address)
{
  std::lock_guard<std::mutex> lock(LiveMutex);
  auto const& list = LiveAdapters();
  return std::find(list.begin(), list.end(), address) != list.end();
}

int MAudioPluginAUAdapter::GetLiveCount()
{
  std::lock_guard<std::mutex> lock(LiveMutex);
  return int(LiveAdapters().size());
}

MAudioPluginAUAdapter* MAUDispatchCreateInstance(void* componentInstance, char const* pluginName,
                                                 char const* moduleName, bool instrument, std::uint32_t subType,
                                                 CocoaViewInfoFunction viewInfo)
{
  // The null pointer is the guard's fallback value, so callers have to expect null instead of an
  // adapter.
  return MHostGuarded("AU Plugin main", static_cast<MAudioPluginAUAdapter*>(nullptr), [&]() -> MAudioPluginAUAdapter* {
    return MCreateHostAdapter(pluginName, moduleName, [&](MAudioPlugin& plugin, bool* bound) {
      // `bound` is handed through to the constructor, which sets it as soon as the plug-in has an
      // owner.
      return new MAudioPluginAUAdapter(plugin, componentInstance, instrument, subType, viewInfo, bound);
    });
  });
}

MAudioPluginAUAdapter* MAUCreateProductInstance(void* componentInstance)
{
  // The product is created with the instrument flag off, so its component type is MusicEffectType.
  return MAUDispatchCreateInstance(componentInstance, MProductInfo::Name, "", false,
                                   MProductInfo::FourCC(MProductInfo::ProductCode));
}

void MAUDispatchDestroyInstance(MAudioPluginAUAdapter* adapter)
{
  delete adapter;
}

// An unknown scope has 0 elements, so the stream format calls refuse it through their ordinary
// element test, since no index is below 0.
std::uint32_t MAudioPluginAUAdapter::GetElementCount(std::uint32_t scope) const noexcept
{
  if (scope == GlobalScope)
    return 1;
  if (scope == InputScope)
    return std::uint32_t(m_inputs.size());
  if (scope == OutputScope)
    return std::uint32_t(m_outputs.size());
  return 0;
}

// Works in two halves: all checks come first and change nothing, then buffers, element lists and
// tables are sized and the plug-in is set up. A refused format therefore leaves the earlier
// buffers as they were.
OSStatus MAudioPluginAUAdapter::Initialize()
{
  return MHostGuarded("MAudioPluginAUAdapter::Initialize", InvalidParameter, [&]() -> OSStatus {
    MAudioPlugin& plugin = *GetPlugin();
    int const inputBuses = std::max(0, int(plugin.InputBuses));
    int const outputBuses = std::max(0, int(plugin.OutputBuses));
    int const maxChannels = plugin.MaxChannels;
    // The elements were sized in the constructor from the bus counts of that time, so a plug-in
    // whose counts differ now is refused instead of being indexed past the vectors. At least one
    // output is required, which also makes m_outputs[0] below valid.
    if (std::size_t(inputBuses) != m_inputs.size() || std::size_t(outputBuses) != m_outputs.size() ||
        outputBuses < 1)
      return InvalidParameter; // an element the bus layout needs is missing
    int largestIn = 0;
    int largestOut = 0;
    for (int i = 0; i < inputBuses; ++i)
    {
      int const channels = int(m_inputs[std::size_t(i)].Format.ChannelsPerFrame);
      if (channels < 1 || channels > maxChannels)
        return FormatNotSupported;
      largestIn = std::max(largestIn, channels);
    }
    for (int j = 0; j < outputBuses; ++j)
    {
      int const channels = int(m_outputs[std::size_t(j)].Format.ChannelsPerFrame);
      if (channels < 1 || channels > maxChannels)
        return FormatNotSupported;
      // An output may not be narrower than the input of the same index: 1 in and 2 out passes, 2
      // in and 1 out does not. Outputs without a matching input are not compared.
      if (j < inputBuses && int(m_inputs[std::size_t(j)].Format.ChannelsPerFrame) > channels)
        return FormatNotSupported;
      largestOut = std::max(largestOut, channels);
    }
    StreamFormat const& f = m_outputs[0].Format;
    bool const interleaved = f.IsInterleaved();
    // Accepts 4-byte native float samples in either layout. Two channels give 4 bytes per frame
    // when non-interleaved, or 8 when interleaved, where 8 / 2 is again 4. Three interleaved
    // channels in 8 bytes fail because 8 % 3 is not 0. The zero-channel test must stay ahead of
    // the modulo and the division, which rely on short-circuiting.
    if (f.FormatID != LinearPCMFormat || f.FramesPerPacket != 1 || f.BytesPerFrame != f.BytesPerPacket ||
        f.ChannelsPerFrame == 0 || (interleaved && f.BytesPerFrame % f.ChannelsPerFrame != 0) ||
        (f.FormatFlags & FormatIsBigEndian) != 0 ||
        (interleaved ? f.BytesPerFrame / f.ChannelsPerFrame : f.BytesPerFrame) != 4 || f.BitsPerChannel != 32 ||
        (f.FormatFlags & FormatIsFloat) == 0 || (f.FormatFlags & FormatIsSignedInteger) != 0 ||
        (f.FormatFlags & FormatFractionMask) != 0)
      return FormatNotSupported;

    // Everything Render touches is sized here, so a slice never allocates.
    for (InputElement& e : m_inputs)
    {
      // Inputs get buffer entries but no sample memory here: Data starts null. Interleaved input
      // needs one entry, otherwise there is one per channel.
      e.Buffers.assign(e.Format.IsInterleaved() ? 1 : e.Format.ChannelsPerFrame, Buffer{});
      e.List.Count = std::uint32_t(e.Buffers.size());
      // Points into the vector just sized, so resizing Buffers later without refreshing List would
      // leave a dangling pointer.
      e.List.Buffers = e.Buffers.data();
    }
    for (OutputElement& e : m_outputs)
    {
      std::uint32_t const channels = e.Format.ChannelsPerFrame;
      // Room for the largest slice in each channel: 2 channels at 512 frames take 1024 floats. The
      // cast comes first so the product is computed in std::size_t.
      e.Storage.assign(std::size_t(channels) * m_maximumFrames, 0.0f);
      bool const inter = e.Format.IsInterleaved();
      e.Buffers.assign(inter ? 1 : channels, Buffer{});
      for (std::size_t c = 0; c < e.Buffers.size(); ++c)
      {
        e.Buffers[c].NumberChannels = inter ? channels : 1;
        // Non-interleaved channels lie one after another: with 512 frames, channel 1 starts at
        // float 512. An interleaved bus has only c = 0, whose buffer spans the whole storage.
        e.Buffers[c].Data = e.Storage.data() + c * m_maximumFrames;
      }
      e.List.Count = std::uint32_t(e.Buffers.size());
      e.List.Buffers = e.Buffers.data();
    }
    // These lists hold pointers to the elements in m_inputs and m_outputs, so those vectors must
    // not be resized while the lists are filled. They are cleared first because Initialize can run
    // again without Cleanup.
    m_inputElements.clear();
    m_pulledInputs.clear();
    m_outputElements.clear();
    for (InputElement& e : m_inputs)
      m_inputElements.push_back(&e);
    // Starts out with every input; the copy also gives the list capacity for all of them.
    m_pulledInputs = m_inputElements;
    for (OutputElement& e : m_outputs)
      m_outputElements.push_back(&e);
    m_packetList.assign(PacketListCapacity, 0);

    // The plug-in learns the rate and the widest input and output before Setup runs, the same
    // order of rate, then setup, as in the constructor.
    SetSampleRate(f.SampleRate);
    SetChannels(largestIn, largestOut);
    Setup(false);
    // The tables follow the plug-in's channels per bus, the layout its processing reads them with.
    int const perBus = std::max(1, int(plugin.ChannelsPerBus));
    m_channelsPerBus = perBus;
    // One pointer per channel of each bus: 2 buses with 2 channels per bus make 4 entries, all
    // null until filled. The minimum of 1 per bus keeps the table from being empty when there are
    // buses.
    m_inputTable.assign(std::size_t(inputBuses * perBus), nullptr);
    m_outputTable.assign(std::size_t(outputBuses * perBus), nullptr);
    // Set only after everything is sized. From here StreamFormatWritable and
    // SetMaximumFramesPerSlice refuse changes, which keeps the buffers in step with the formats
    // and the frame limit.
    m_initialized = true;
    return NoErr;
  });
}

// Empties the element lists and makes formats and slice size writable again. The sample storage
// stays allocated until the next Initialize resizes it.
void MAudioPluginAUAdapter::Cleanup()
{
  m_outputElements.clear();
  m_inputElements.clear();
  m_pulledInputs.clear();
  m_initialized = false;
}

void MAudioPluginAUAdapter::ResetRenderTime() noexcept
{
  m_renderTime = TimeStamp{};
  // Negative rather than the default 0, because 0 is a position a first slice can really have.
  m_renderTime.SampleTime = -1.0;
}

OSStatus MAudioPluginAUAdapter::Reset(std::uint32_t, std::uint32_t)
{
  // The guard's result is not used: the render time is cleared after the setup in either case and
  // the host is told NoErr.
  MHostGuarded("MAudioPluginAUAdapter::Reset", 0, [&] {
    Setup(false);
    return 0;
  });
  ResetRenderTime();
  return NoErr;
}

// Builds the list on the first call and keeps it, so the pointer handed out stays valid for the
// adapter's life and later changes to the plug-in's limits do not show. Passing null asks for the
// count alone.
std::uint32_t MAudioPluginAUAdapter::SupportedNumChannels(ChannelInfo const** out)
{
  if (m_channelInfos.empty())
  {
    MAudioPlugin& plugin = *GetPlugin();
    int const n = std::clamp(int(plugin.MaxChannels), 1, int(MaxChannelsLimit));
    if (plugin.InputBuses <= 0)
      m_channelInfos.push_back(ChannelInfo{0, std::int16_t(n)});
    else if (plugin.MinChannels == 2 && n == 2)
    {
      // A plug-in fixed to stereo still offers mono input, with stereo output.
      m_channelInfos.push_back(ChannelInfo{1, 2});
      m_channelInfos.push_back(ChannelInfo{2, 2});
    }
    else
      for (int o = 1; o <= n; ++o)
        for (int i = 1; i <= o; ++i)
          m_channelInfos.push_back(ChannelInfo{std::int16_t(i), std::int16_t(o)});
  }
  if (out)
    *out = m_channelInfos.data();
  return std::uint32_t(m_channelInfos.size());
}

bool MAudioPluginAUAdapter::StreamFormatWritable(std::uint32_t, std::uint32_t) const noexcept
{
  return !m_initialized;
}

OSStatus MAudioPluginAUAdapter::SetStreamFormat(std::uint32_t scope, std::uint32_t element,
                                                StreamFormat const& format)
{
  // The global scope has one element but no stream format, so it is excluded by name. After this
  // test the scope can only be input or output, which the plain else further down depends on.
  if (element >= GetElementCount(scope) || scope == GlobalScope)
    return InvalidElement;
  if (!StreamFormatWritable(scope, element))
    return InvalidPropertyValue;
  // Bounds on what the host can make the adapter allocate or divide by; the layout checks are Initialize's.
  if (format.FormatID != LinearPCMFormat || format.ChannelsPerFrame == 0 ||
      format.ChannelsPerFrame > MaxChannelsLimit || !std::isfinite(format.SampleRate) || format.SampleRate <= 0.0)
    return InvalidPropertyValue;
  if (scope == InputScope)
    m_inputs[element].Format = format;
  else
    m_outputs[element].Format = format;
  return NoErr;
}

OSStatus MAudioPluginAUAdapter::GetStreamFormat(std::uint32_t scope, std::uint32_t element,
                                                StreamFormat& format) const
{
  if (element >= GetElementCount(scope) || scope == GlobalScope)
    return InvalidElement;
  format = scope == InputScope ? m_inputs[element].Format : m_outputs[element].Format;
  return NoErr;
}

OSStatus MAudioPluginAUAdapter::SetInputCallback(std::uint32_t element, InputCallback callback, void* user)
{
  if (element >= m_inputs.size())
    return InvalidElement;
  m_inputs[element].Callback = callback;
  // Removing a callback also drops its user pointer, so nothing of the host's is kept.
  m_inputs[element].User = callback ? user : nullptr;
  return NoErr;
}

OSStatus MAudioPluginAUAdapter::SetMaximumFramesPerSlice(std::uint32_t frames)
{
  // Output storage was sized from the old value, so the slice size is fixed while initialized.
  if (m_initialized)
    return InvalidPropertyValue;
  if (frames == 0 || frames > MaxFramesLimit)
    return InvalidPropertyValue;
  m_maximumFrames = frames;
  return NoErr;
}

void MAudioPluginAUAdapter::AddPropertyListener(std::uint32_t property, PropertyListener listener, void* user)
{
  // Null listeners are dropped here, which is why PropertyChanged calls without testing. The same
  // listener added twice is told twice.
  if (listener)
    m_listeners.push_back(Listener{property, listener, user});
}

void MAudioPluginAUAdapter::PropertyChanged(std::uint32_t property, std::uint32_t scope, std::uint32_t element)
{
  // Walks by index and copies each entry, because a listener may add another one while it runs,
  // and the reallocation would invalidate iterators and references. The size is read anew each
  // round, so such an addition is reached in the same pass.
  for (std::size_t i = 0; i < m_listeners.size(); ++i)
  {
    Listener const l = m_listeners[i];
    if (l.Property == property)
      l.Function(l.User, this, property, scope, element);
  }
}

OSStatus MAudioPluginAUAdapter::SetContextName(Text const* name)
{
  // Null clears the stored name. Listeners are told even if the text is unchanged;
  // ProcessContextName does the comparing.
  m_contextName = name ? FromUtf8(name->Utf8) : MStringT<60>();
  PropertyChanged(ContextNameProperty, GlobalScope, 0);
  return NoErr;
}

void MAudioPluginAUAdapter::ContextNameDispatcher(void* user, void*, std::uint32_t, std::uint32_t, std::uint32_t)
{
  // `user` is the `this` that the constructor registered together with this function.
  static_cast<MAudioPluginAUAdapter*>(user)->ProcessContextName();
}

void MAudioPluginAUAdapter::ProcessContextName()
{
  MHostGuarded("MAudioPluginAUAdapter::ProcessContextNameDispatcher", 0, [&] {
    // The plug-in is told only about a new, non-empty name, so clearing the context name leaves
    // the last channel name standing.
    if (!m_contextName.IsEmpty() && !(m_contextName == ChannelName))
    {
      ChannelName = m_contextName;
      GetPlugin()->HostInfoChanged();
    }
    return 0;
  });
}

// A refused event does not stop the ones after it, and the last error is what the host gets. Null
// events are accepted when the count is 0.
OSStatus MAudioPluginAUAdapter::ScheduleParameters(ParameterEvent const* events, std::uint32_t count)
{
  if (count > 0 && !events)
    return InvalidParameter;
  OSStatus result = NoErr;
  // Hosts schedule a slice's events on the render thread, just before the slice: they are scheduled at once, at
  // their offsets, and never wait.
  MRealtimeThread::Scope realtime;
  for (std::uint32_t i = 0; i < count; ++i)
  {
    ParameterEvent const& e = events[i];
    if (e.Ramped)
      continue;
    OSStatus const r = SetParameter(e.Parameter, e.Scope, e.Element, e.Value, e.BufferOffset);
    if (r != NoErr)
      result = r;
  }
  return result;
}

// ---- Properties ------------------------------------------------------------------------------------------------------

bool MAudioPluginAUAdapter::HasMIDIOutput() const
{
  return (GetPlugin()->StructureFlags & ProducesMIDIOutput) != 0;
}

// The gate for GetProperty: it decides which properties can be read and how many bytes each needs.
// The host identifier and the MIDI output callback can only be written, so here they fall to the
// default.
OSStatus MAudioPluginAUAdapter::GetPropertyInfo(std::uint32_t id, std::uint32_t scope, std::uint32_t,
                                                std::uint32_t& size, bool& writable)
{
  if (scope != GlobalScope)
    return InvalidProperty;
  MAudioPlugin& plugin = *GetPlugin();
  switch (id)
  {
  case BypassEffectProperty:
  case InPlaceProcessingProperty:
  case OfflineRenderProperty:
    size = 4;
    writable = true;
    return NoErr;
  case CocoaUIProperty:
    if (!m_viewInfo)
      return InvalidProperty;
    size = sizeof(CocoaViewInfo);
    writable = false;
    return NoErr;
  case ParameterStringFromValueProperty:
    size = sizeof(ParameterStringFromValue);
    writable = false;
    return NoErr;
  case ParameterIDNameProperty:
    size = sizeof(ParameterIDName);
    writable = false;
    return NoErr;
  case MIDIOutputCallbackInfoProperty:
    if (!HasMIDIOutput())
      return InvalidProperty;
    // The host receives a pointer to a list, so the size is that of the pointer, not of the list.
    size = sizeof(TextList*);
    writable = false;
    return NoErr;
  case InstrumentCountProperty:
    if (plugin.InputBuses > 0)
      return InvalidProperty;
    size = 4;
    writable = false;
    return NoErr;
  case AdapterAddressProperty:
    size = sizeof(void*);
    writable = false;
    return NoErr;
  default:
    return InvalidProperty;
  }
}

OSStatus MAudioPluginAUAdapter::GetProperty(std::uint32_t id, std::uint32_t scope, std::uint32_t element, void* data,
                                            std::uint32_t size)
{
  std::uint32_t need = 0;
  bool writable = false;
  // This call filters out what the plug-in does not offer before the switch below is reached; the
  // Cocoa case, for one, calls m_viewInfo without testing it again.
  OSStatus const info = GetPropertyInfo(id, scope, element, need, writable);
  if (info != NoErr)
    return info;
  // A larger buffer is accepted here and only the needed bytes are written, whereas SetProperty
  // insists on the exact size.
  if (!data || size < need)
    return InvalidPropertyValue;
  return MHostGuarded("MAudioPluginAUAdapter::GetProperty", InvalidProperty, [&]() -> OSStatus {
    MAudioPlugin& plugin = *GetPlugin();
    switch (id)
    {
    case BypassEffectProperty:
      WriteRecord(data, std::uint32_t(plugin.Bypass.GetState() ? 1 : 0));
      return NoErr;
    case InPlaceProcessingProperty:
      WriteRecord(data, std::uint32_t(m_inPlace ? 1 : 0));
      return NoErr;
    case OfflineRenderProperty:
      WriteRecord(data, std::uint32_t(plugin.IsOffline() ? 1 : 0));
      return NoErr;
    case CocoaUIProperty:
    {
      CocoaViewInfo record;
      // On an error the function's own code goes to the host and its buffer is left as it was.
      OSStatus const r = m_viewInfo(record);
      if (r != NoErr)
        return r;
      WriteRecord(data, record);
      return NoErr;
    }
    case ParameterStringFromValueProperty:
    {
      // The record goes both ways: id and value are read from it, then the whole is written back
      // with only the text pointer replaced.
      auto record = ReadRecord<ParameterStringFromValue>(data);
      MStringT<60> text;
      int const count = HostParameterCount();
      if (record.ParameterID < std::uint32_t(count))
      {
        TryParameterLock lock(plugin);
        // The count is tested again under this lock, because HostParameterCount released its own
        // on return and the list may have shrunk since. If the lock is busy, the host gets an
        // empty text with NoErr.
        if (lock.Held() && int(record.ParameterID) < plugin.GetAutomationCount())
        {
          MParameter const& p = *plugin.GetAutomationParameter(int(record.ParameterID));
          // A supplied value is on the host's 0 to 1 scale, not in the parameter's own units.
          text = record.Value ? p.GetParameterValueTextFrom01(double(*record.Value)) : p.GetParameterValueText();
        }
      }
      // Runs after the lock's scope has ended, so the allocation does not hold up users of the
      // parameter list. The host owns the text from here.
      record.String = CreateText(Utf8(text));
      WriteRecord(data, record);
      return NoErr;
    }
    case ParameterIDNameProperty:
    {
      auto record = ReadRecord<ParameterIDName>(data);
      MStringT<60> name;
      // The id is signed in this record, so negative values need their own test.
      if (record.ParameterID >= 0 && record.ParameterID < HostParameterCount())
      {
        TryParameterLock lock(plugin);
        if (lock.Held())
          name = plugin.GetParameterIDForHost(record.ParameterID, 0);
      }
      record.Name = CreateText(Utf8(name));
      WriteRecord(data, record);
      return NoErr;
    }
    case MIDIOutputCallbackInfoProperty:
      // Each read allocates a new list, which the receiver releases with ReleaseTextList.
      WriteRecord(data, new TextList{{"MIDI Output"}});
      return NoErr;
    case InstrumentCountProperty:
      WriteRecord(data, std::uint32_t(1));
      return NoErr;
    case AdapterAddressProperty:
      // The address is that of the adapter object itself, the same value LiveAdapters stores, so a
      // receiver can check it with IsLive before casting it back.
      WriteRecord(data, static_cast<void*>(this));
      return NoErr;
    default:
      return InvalidProperty;
    }
  });
}

OSStatus MAudioPluginAUAdapter::SetBypassProperty(std::uint32_t value)
{
  MAudioPlugin& plugin = *GetPlugin();
  char const on = value != 0 ? 1 : 0;
  // Writing the state already in force returns early, so a host that repeats the value causes no
  // reset. Any non-zero value counts as on.
  if ((plugin.Bypass.GetState() ? 1 : 0) == on)
    return NoErr;
  // The processing state and render time are reset before the switch takes effect; uninitialized,
  // there is no render in progress to reset.
  if (m_initialized)
    Reset(GlobalScope, 0);
  plugin.SetBypass(on);
  return NoErr;
}

OSStatus MAudioPluginAUAdapter::SetProperty(std::uint32_t id, std::uint32_t scope, std::uint32_t, void const* data,
                                            std::uint32_t size)
{
  if (scope != GlobalScope)
    return InvalidProperty;
  // Every record written is checked for its exact size before it is read.
  std::uint32_t need = 0;
  switch (id)
  {
  case BypassEffectProperty:
  case InPlaceProcessingProperty:
  case OfflineRenderProperty:
    need = 4;
    break;
  case HostIdentifierProperty:
    need = sizeof(HostIdentifier);
    break;
  case MIDIOutputCallbackProperty:
    need = sizeof(MIDIOutputCallbackStruct);
    break;
  default:
    return InvalidProperty;
  }
  if (!data || size != need)
    return InvalidPropertyValue;
  return MHostGuarded("MAudioPluginAUAdapter::SetProperty", InvalidProperty, [&]() -> OSStatus {
    MAudioPlugin& plugin = *GetPlugin();
    switch (id)
    {
    case BypassEffectProperty:
      return SetBypassProperty(ReadRecord<std::uint32_t>(data));
    case InPlaceProcessingProperty:
      // Without an input bus there is nothing to process in place, so the setting is refused.
      if (plugin.InputBuses <= 0)
        return InvalidPropertyValue;
      m_inPlace = ReadRecord<std::uint32_t>(data) != 0;
      return NoErr;
    case OfflineRenderProperty:
      SetOfflineAndInitialize(ReadRecord<std::uint32_t>(data) != 0 ? 1 : 0);
      return NoErr;
    case HostIdentifierProperty:
    {
      auto const record = ReadRecord<HostIdentifier>(data);
      // Copies the characters, as the text object stays the host's. A null name gives an empty
      // string.
      std::string name = record.HostName ? record.HostName->Utf8 : std::string();
      for (HostName const& known : HostNames)
        if (name == known.Identifier)
        {
          name = known.Name;
          break;
        }
      // Appends the major version when there is one: "com.presonus.auhost" with major 5 becomes
      // "Studio One 5", and with major 0 just "Studio One".
      if (record.HostVersion.MajorRevision != 0)
        name += " " + std::to_string(unsigned(record.HostVersion.MajorRevision));
      HostInfo.Texts[1] = FromUtf8(name);
      return NoErr;
    }
    case MIDIOutputCallbackProperty:
      // A plug-in without MIDI output accepts the callback with NoErr but does not store it.
      if (HasMIDIOutput())
      {
        // The render thread reads the callback only under this lock.
        MLockerT<1> lock(m_midiOutLock, true, 1);
        m_midiOutput = ReadRecord<MIDIOutputCallbackStruct>(data);
      }
      return NoErr;
    default:
      return InvalidProperty;
    }
  });
}

// ---- Parameters ------------------------------------------------------------------------------------------------------

int MAudioPluginAUAdapter::HostParameterCount()
{
  MAudioPlugin& plugin = *GetPlugin();
  // The lock covers both counts so that they describe the same list. It is released on return, so
  // code that goes on to use an index tests it again under its own lock.
  MLockerT<1> lock(plugin.GetOwnLock(), true, 1);
  return std::min(plugin.GetHostParameterCount(), plugin.GetAutomationCount());
}

OSStatus MAudioPluginAUAdapter::GetParameterList(std::uint32_t scope, std::uint32_t* list, std::uint32_t& count)
{
  if (scope != GlobalScope)
    return NoErr;
  int const n = HostParameterCount();
  // The count is reported with or without a list, so a host can ask first with null and then pass
  // an array of that many entries. The ids are simply 0 to n - 1.
  count = std::uint32_t(n);
  if (list)
    for (int i = 0; i < n; ++i)
      list[i] = std::uint32_t(i);
  return NoErr;
}

OSStatus MAudioPluginAUAdapter::GetParameterInfo(std::uint32_t scope, std::uint32_t id, ParameterInfo& info)
{
  if (scope != GlobalScope || id >= std::uint32_t(HostParameterCount()))
    return InvalidParameter;
  return MHostGuarded("MAudioPluginAUAdapter::GetParameterInfo", InvalidParameter, [&]() -> OSStatus {
    MAudioPlugin& plugin = *GetPlugin();
    int const i = int(id);
    info = ParameterInfo{};
    MStringT<60> name;
    MStringT<60> units;
    double defaultValue = 0.0;
    bool onOff = false;
    {
      TryParameterLock lock(plugin);
      // If the lock is busy or the list has shrunk, the record still goes out, with empty name and
      // units and the defaults set above.
      if (lock.Held() && i < plugin.GetAutomationCount())
      {
        name = plugin.GetParameterIDForHost(i, 0);
        MParameter const& p = *plugin.GetAutomationParameter(i);
        units = p.GetParameterUnitsName();
        defaultValue = p.GetParameterDefaultValue();
        int const type = p.GetParameterType();
        // These two type numbers are the ones reported to the host as boolean.
        onOff = type == 4 || type == 7;
      }
    }
    info.CFName = Utf8(name);
    // One byte is kept for the terminator: a 60-character name is cut to 51, with the zero at
    // index 51. CFName carries the full name.
    int const length = std::min(name.GetLength(), int(sizeof info.Name) - 1);
    for (int c = 0; c < length; ++c)
    {
      // Fits each character into one byte: codes up to 255 pass unchanged, higher ones are tried
      // without their diacritics, and what is still above 255 becomes '?'. One character always
      // gives one byte, so the length computed above holds.
      MChar ch = name[c];
      if (ch.Code > 255)
        ch = ch.GetWithoutDiacritics();
      info.Name[c] = ch.Code > 255 ? '?' : char(ch.Code);
    }
    info.Name[length] = 0;
    info.Unit = onOff ? BooleanUnit : CustomUnit;
    info.UnitName = Utf8(units);
    info.MinValue = 0.0f;
    info.MaxValue = 1.0f;
    info.DefaultValue = onOff ? 1.0f : float(defaultValue);
    info.Flags = ParameterFlagIsReadable | ParameterFlagIsWritable | ParameterFlagIsElementMeta |
                 ParameterFlagHasCFNameString | ParameterFlagCFNameRelease | ParameterFlagValuesHaveStrings;
    if (plugin.HighResolutionAutomation)
      info.Flags |= ParameterFlagIsHighResolution;
    return NoErr;
  });
}

OSStatus MAudioPluginAUAdapter::GetParameter(std::uint32_t id, std::uint32_t scope, std::uint32_t, float& value)
{
  if (scope != GlobalScope || id >= std::uint32_t(HostParameterCount()))
    return InvalidParameter;
  MAudioPlugin& plugin = *GetPlugin();
  // A change made while blocks run reaches the parameter with the next one; 0 while the list is rebuilt.
  double read = 0.0;
  value = plugin.GetHostValue(int(id), read) ? float(read) : 0.0f;
  return NoErr;
}

OSStatus MAudioPluginAUAdapter::SetParameter(std::uint32_t id, std::uint32_t scope, std::uint32_t, float value,
                                             std::uint32_t bufferOffset)
{
  MAudioPlugin& plugin = *GetPlugin();
  // The count is read without waiting: this call may come from the render thread (scheduled events).
  int count = -1;
  {
    TryParameterLock lock(plugin);
    if (lock.Held())
      count = std::min(plugin.GetHostParameterCount(), plugin.GetAutomationCount());
  }
  // A count of -1 means unknown, so the id cannot be called invalid then; the scope is checked
  // either way. Testing the sign first keeps -1 from being cast to 4294967295.
  if (scope != GlobalScope || (count >= 0 && id >= std::uint32_t(count)))
    return InvalidParameter;
  if (count < 0)
    return NoErr; // the list is being rebuilt: dropped like any request that finds the lock busy
  // NaN needs its own case because std::clamp compares, every comparison with NaN is false, and
  // NaN would come out again. Other values are limited: 1.7 becomes 1.0.
  double const clamped = std::isnan(value) ? 0.0 : std::clamp(double(value), 0.0, 1.0);
  // Offsets beyond the int range are capped before the cast; 0xFFFFFFFF would otherwise arrive as
  // -1.
  int const offset = int(std::min<std::uint32_t>(bufferOffset, 0x7FFFFFFF));
  plugin.ProcessHostAutomationRequest(offset, int(id), clamped);
  return NoErr;
}

double MAudioPluginAUAdapter::GetLatency()
{
  return MHostGuarded("MAudioPluginAUAdapter::GetLatency", 0.0, [&] {
    MAudioPlugin& plugin = *GetPlugin();
    // Samples become seconds: 441 samples at 44100 Hz report 0.01. The lower bound of 1.0 avoids
    // dividing by a rate of zero.
    return double(plugin.GetLatencyToReportToDAW()) / std::max(plugin.HostSampleRate, 1.0);
  });
}

double MAudioPluginAUAdapter::GetTailTime()
{
  return MHostGuarded("MAudioPluginAUAdapter::GetTailTime", 1e10, [&] {
    MAudioPlugin& plugin = *GetPlugin();
    int const tail = plugin.GetFull_TailSamples();
    // A negative tail is reported as 1e10 seconds, in effect endless, which is also the guard's
    // fallback. Otherwise samples are divided by the rate, so 22050 at 44100 Hz gives 0.5.
    return tail < 0 ? 1e10 : double(tail) / std::max(plugin.HostSampleRate, 1.0);
  });
}

// ---- State -----------------------------------------------------------------------------------------------------------

OSStatus MAudioPluginAUAdapter::SaveState(Dictionary& out)
{
  // Cleared outside the guard, so entries the caller's dictionary held before cannot pass for part
  // of this save.
  out = Dictionary{};
  return MHostGuarded("MAudioPluginAUAdapter::SaveState", NoErr, [&]() -> OSStatus {
    out.PutNumber("version", StateVersion);
    // The dictionary stores signed numbers, so codes are cast; the 32 bits are kept, though a
    // first byte of 0x80 or more reads as negative.
    out.PutNumber("type", std::int32_t(m_componentType));
    out.PutNumber("subtype", std::int32_t(m_componentSubType));
    out.PutNumber("manufacturer", std::int32_t(MProductInfo::FourCC(MProductInfo::ManufacturerCode)));
    out.PutString("name", Utf8(m_presetName));
    MMemoryStream stream;
    // A chunk that could not be written is a failed save, not an empty one: a host that kept the dictionary would
    // otherwise restore nothing without a word. The dictionary then has no "data", which a restore refuses.
    if (!SaveSettings(stream))
      return InvalidPropertyValue;
    unsigned char const* bytes = stream.GetData();
    long long const size = stream.GetSize();
    // A size of 0 or less yields an empty range. "data" is then present but empty, which
    // RestoreState tells apart from a missing entry.
    out.PutData("data", std::vector<std::uint8_t>(bytes, bytes + (size > 0 ? size : 0)));
    return NoErr;
  });
}

OSStatus MAudioPluginAUAdapter::RestoreState(Dictionary const& in)
{
  return MHostGuarded("MAudioPluginAUAdapter::RestoreState", NoErr, [&]() -> OSStatus {
    std::string name;
    // A dictionary without a name leaves the preset name empty instead of keeping the former one.
    m_presetName = in.GetString("name", name) ? FromUtf8(name) : MStringT<60>();
    std::vector<std::uint8_t> const* bytes = nullptr;
    // `bytes` points into the caller's dictionary and is used only during this call. A missing or
    // wrongly typed entry is refused here, while an empty one goes on to LoadSettings, which
    // decides.
    if (!in.GetData("data", bytes))
      return InvalidPropertyValue;
    MMemoryStream stream;
    if (!bytes->empty())
      stream.Write(bytes->data(), static_cast<long long>(bytes->size()));
    MBuffer buffer = stream.GetMBufferAndDetach();
    return LoadSettings(buffer) ? NoErr : InvalidPropertyValue;
  });
}
