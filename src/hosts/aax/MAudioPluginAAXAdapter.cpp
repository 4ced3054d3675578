// The main-thread face of the AAX adapter: construction and initialisation, the host parameter model, the state
// chunk, notifications and the automation, bypass, latency and editor calls towards the host.

#include "hosts/aax/MAudioPluginAAXAdapter.h"

#include "data/buffers/MBuffer.h"
#include "hosts/aax/MAAXGUI.h"
#include "hosts/product/MHostGuard.h"
#include "kernel/strings/MStringUtf8.h"
#include "parameters/MParameter.h"
#include "plugin/MAudioPlugin.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace
{
  /// The 8-bit form of a text: characters below 256 as their code, others without their diacritic, cut to 8 bits.
  std::string Text8(MStringT<60> const& text, int maxChars = INT_MAX)
  {
    // A negative limit counts as 0 and gives an empty text, so a host length can be passed
    // straight in.
    int const n = std::min(text.GetLength(), std::max(0, maxChars));
    std::string out(std::size_t(n), '\0');
    for (int i = 0; i < n; ++i)
    {
      MChar c = text[i];
      // Only codes that do not fit a byte lose their diacritic, so code 233 stays the byte 0xE9. A
      // code still above 255 afterwards keeps just its low byte: 0x0416 becomes 0x16.
      if (c.Code >= 256)
        c = c.GetWithoutDiacritics();
      out[std::size_t(i)] = char(c.Code & 0xFF);
    }
    return out;
  }

  double Clamp01(double value) noexcept
  {
    return value >= 0.0 ? (value <= 1.0 ? value : 1.0) : 0.0; // NaN gives 0
  }

  /// The list an index must lie in before a parameter entry reads or writes the plug-in's parameter.
  enum class Bounds
  {
    Host,              // the host's list: names
    HostAndAutomation, // the host's list and the automation list: values, texts, steps
    Automation,        // the automation list: the host's confirmed values
  };

  /// Runs `body` with the plug-in's parameter lock tried once (a host thread never waits for the audio thread's
  /// hold) when it is free and `index` lies within `bounds`; false when nothing ran, so the caller answers empty or 0.
  template<class Body>
  bool WithParameter(MAudioPlugin& plugin, int index, Bounds bounds, Body&& body)
  {
    // The lock is taken before the bounds are checked, so the counts and the parameter that `body`
    // reaches belong to the same hold.
    MHostTryLock lock(plugin.GetOwnLock());
    if (!lock.Held() || index < 0)
      return false;
    // HostAndAutomation takes part in both this test and the next one, so its index has to be
    // below the smaller of the two counts.
    if (bounds != Bounds::Automation && index >= plugin.GetHostParameterCount())
      return false;
    if (bounds != Bounds::Host && index >= plugin.GetAutomationCount())
      return false;
    body();
    return true;
  }

  /// The edited value of a parameter the host lists; 0 while the lock is busy or outside the lists.
  double EditedValue(MAudioPlugin& plugin, int index)
  {
    // A change made while blocks run reaches the parameter with the next one.
    double value = 0.0;
    // A false answer leaves no usable number, so it reads as 0.0. Callers cannot tell that from a
    // parameter that really stands at 0.
    return plugin.GetHostValue(index, value) ? value : 0.0;
  }

  // The decimal text the host knows a plug-in parameter by; ParameterIndex turns it back into the
  // index. Sixteen characters hold any 32-bit int with its sign and the terminating zero. The text
  // lives inside the object, so the object must outlast the call that gets Text.
  struct Identifier
  {
    explicit Identifier(int index) { std::snprintf(Text, sizeof Text, "%d", index); }
    char Text[16];
  };

  // The automation-send counter raised for a scope; lowered after it, never below 0.
  class AutomationSend
  {
  public:
    // The counter is held by reference and must outlive this object. Being a count rather than a
    // flag, it lets scopes nest: the outer one still blocks after the inner one ends.
    explicit AutomationSend(std::atomic<std::int32_t>& count) noexcept : m_count(count) { m_count.fetch_add(1); }
    ~AutomationSend()
    {
      // fetch_sub returns the value before the subtraction. From 1 it gives 1 and leaves 0, so the
      // store changes nothing; from 0 it leaves -1, which the store lifts back to 0.
      if (m_count.fetch_sub(1) <= 0)
        m_count.store(0);
    }
    AutomationSend(AutomationSend const&) = delete;
    AutomationSend& operator=(AutomationSend const&) = delete;

  private:
    std::atomic<std::int32_t>& m_count;
  };
} // namespace

MAudioPluginAAXAdapter::MAudioPluginAAXAdapter(MAudioPlugin& plugin, bool* bound)
{
  // Bound first: from here on the interface owns the plug-in, whatever follows throws.
  SetPlugin(plugin, "AAX");
  // Set right after SetPlugin and before the next allocation, so a caller that catches an
  // exception from this constructor can tell that the plug-in is no longer its own to delete.
  if (bound)
    *bound = true;
  // The whole queue is allocated here, so that adding a packet later needs no allocation. The
  // number of packets in use is kept apart from the vector's size, in m_outCount.
  MIDIOutEvents.resize(MIDIOutCapacity);
  MHostGuarded("MAudioPluginAAXAdapter::MAudioPluginAAXAdapter", 0,
               [&]
               {
                 ConstructSteps();
                 return 0;
               });
  // Comes after the guarded steps, when the sample rate, channel layout and pointer array have
  // been set up.
  InterfaceInitialized();
}

void MAudioPluginAAXAdapter::ConstructSteps()
{
  MAudioPlugin& plugin = *GetPlugin();
  // TakesMIDI and ProducesMIDI test this copy, so a later change of the plug-in's StructureFlags
  // does not reach them.
  m_structure = plugin.StructureFlags;
  m_inputBuses = std::max(0, int(plugin.InputBuses));
  BaseChunkCount = 1;
  HostInfo.Texts[1] = MStringT<60>("ProTools");
  // A working rate before any controller is known; EffectInit replaces it when the host names a
  // usable one.
  SetSampleRate(44100.0);
  Setup(false);
  // A bus gets room for at least two channels, and for more when the plug-in declares more or the
  // current input is wider. ChannelsPerBus 1 with InputChannels 2 gives 2; ChannelsPerBus 6 gives
  // 6.
  m_channelsPerBus = std::max({2, int(plugin.ChannelsPerBus), int(InputChannels)});
  // At most two input buses get pointers, laid out bus after bus. Two buses of 2 channels give 4
  // null entries, and no input bus gives an empty array.
  m_inputPointers.assign(std::size_t(std::min(m_inputBuses, 2) * m_channelsPerBus), nullptr);
  // ReportLatency passes nothing to the controller before this is set.
  Initialized = true;
}

MAudioPluginAAXAdapter::~MAudioPluginAAXAdapter()
{
  // The host releases the editor object first; one still bound must not reach this adapter afterwards.
  if (GUI && GUI->Adapter == this)
    GUI->Adapter = nullptr;
  // Controller and transport are not deleted here: the adapter only borrows them from the host.
  GUI = nullptr;
}

std::int32_t MAudioPluginAAXAdapter::Initialize(MAAXController* controller, MAAXTransport* transport)
{
  // Both pointers are stored before EffectInit, because that already asks the controller for the
  // rate and stem formats. They are kept without ownership and must stay valid while the adapter
  // uses them; a null controller is checked for wherever it is used.
  m_controller = controller;
  m_transport = transport;
  return EffectInit();
}

std::int32_t MAudioPluginAAXAdapter::EffectInit()
{
  // Takes the host's rate, builds the parameter list and then prepares the channel layout. It can
  // run again: the list is rebuilt from scratch, which invalidates every pointer FindParameter
  // gave out before.
  return MHostGuarded("MAudioPluginAAXAdapter::EffectInit", MAAX::Failure,
                      [&]
                      {
                        MAudioPlugin& plugin = *GetPlugin();
                        float rate = 0.0f;
                        // The rate set earlier stays in force when there is no controller, the
                        // query fails, or the answer is zero, negative, NaN or infinite. NaN
                        // already fails the comparison with 0; isfinite is needed for infinity.
                        if (m_controller && m_controller->GetSampleRate(&rate) == MAAX::Success && rate > 0.0f &&
                            std::isfinite(rate))
                        {
                          SetSampleRate(rate);
                          Setup(false);
                        }
                        m_parameters.clear();
                        // The bypass takes entry 0, so plug-in parameter i sits at i + 1 in this
                        // list. Entries are therefore looked up by identifier, not by plug-in
                        // index. Its 2 steps are off and on.
                        m_parameters.push_back(HostParameter{MasterBypassID, "Master Bypass", 0.0, 0.0, 2, 0});
                        int count = 0;
                        {
                          // The inner scope ends this hold before the loop, where WithParameter
                          // tries the same lock anew for each parameter.
                          MLockerT<1> lock(plugin.GetOwnLock(), true, 1);
                          count = plugin.GetHostParameterCount();
                        }
                        for (int i = 0; i < count; ++i)
                        {
                          // The entry is appended even if WithParameter runs nothing, so each
                          // index below the count keeps its identifier and its place in the list.
                          // It then has an empty name and the values from the struct.
                          HostParameter p;
                          p.ID = Identifier(i).Text;
                          WithParameter(plugin, i, Bounds::HostAndAutomation,
                                        [&]
                                        {
                                          MParameter* parameter = plugin.GetAutomationParameter(i);
                                          p.Name = Text8(parameter->GetParameterName(0), 32);
                                          // The value at initialisation serves as the default kept
                                          // in the list.
                                          p.Default = parameter->GetParameterEdited();
                                          int const steps = parameter->GetParameterValueCount();
                                          // A count of 0 or less leaves the struct's Steps 0 and
                                          // Type -1, which mark a continuous parameter.
                                          if (steps > 0)
                                          {
                                            p.Steps = steps;
                                            p.Type = 0;
                                          }
                                        });
                          p.Value = p.Default;
                          m_parameters.push_back(p);
                        }
                        // Runs last, so the channel setup already works with the host's rate.
                        PreparePlugin();
                        return MAAX::Success;
                      });
}

void MAudioPluginAAXAdapter::PreparePlugin()
{
  MHostGuarded("MAudioPluginAAXAdapter::PreparePlugin", 0,
               [&]
               {
                 MAudioPlugin& plugin = *GetPlugin();
                 // Both formats start as empty, so a missing controller, or a query that writes
                 // nothing, ends up as the empty format below.
                 std::uint32_t input = MAAX::EmptyStemFormat;
                 std::uint32_t output = MAAX::EmptyStemFormat;
                 if (m_controller)
                 {
                   m_controller->GetInputStemFormat(&input);
                   m_controller->GetOutputStemFormat(&output);
                 }
                 // The host's counts are brought into what the plug-in declares: an empty format gives no channels.
                 int const most = std::max(1, plugin.MaxChannels);
                 // The low 16 bits of a stem format are its channel count. With MaxChannels 2, a
                 // count of 6 becomes 2. A count of 0 stays 0 for the input, but the output is
                 // raised to 1, so there is always a channel to write to.
                 InputChannels = std::min(int(input & 0xFFFF), most);
                 OutputChannels = std::max(1, std::min(int(output & 0xFFFF), most));
                 SetChannels(InputChannels, OutputChannels);
                 Setup(false);
                 // InputChannels may just have changed, so the width per bus and the pointer array
                 // are computed again. The two belong together: the array's size is the bus count,
                 // at most 2, times this width.
                 m_channelsPerBus = std::max({2, int(plugin.ChannelsPerBus), int(InputChannels)});
                 m_inputPointers.assign(std::size_t(std::min(m_inputBuses, 2) * m_channelsPerBus), nullptr);
                 // The latency is asked for after Setup, so the figure belongs to the channels and
                 // rate now in force.
                 if (m_controller)
                   m_controller->SetSignalLatency(plugin.GetLatencyToReportToDAW());
                 return 0;
               });
}

std::int32_t MAudioPluginAAXAdapter::ResetFieldData(int fieldIndex, void* data, std::uint32_t size)
{
  // Other fields count as handled and their memory is left alone.
  if (fieldIndex != MAAX::PrivateDataField)
    return MAAX::Success;
  // The block must hold the adapter's address.
  if (!data || size < sizeof(MAudioPluginAAXAdapter*) || size < 8)
    return MAAX::Failure;
  // The host's block may be larger than a pointer, so the bytes behind the address become zero as
  // well.
  std::memset(data, 0, size);
  MAudioPluginAAXAdapter* self = this;
  // Copying the bytes of the pointer makes no demand on the alignment of the host's block.
  std::memcpy(data, &self, sizeof self);
  return MAAX::Success;
}

// ---- Parameters ----------------------------------------------------------------------------------------------------

int MAudioPluginAAXAdapter::ParameterIndex(char const* id) noexcept
{
  // Reads leading digits only: "12" and "12x" both give 12, and "MasterBypassID" gives 0. Callers
  // must therefore test for the bypass first, or it would act on plug-in parameter 0. A minus sign
  // is no digit either, so the result is never negative.
  long long index = 0;
  for (char const* p = id; p && *p >= '0' && *p <= '9'; ++p)
  {
    index = index * 10 + (*p - '0');
    // The wider type lets the excess be seen before the int overflows: "9999999999" ends as
    // INT_MAX. No int count is greater than that, so the bounds checks refuse it.
    if (index > INT_MAX)
      return INT_MAX;
  }
  return int(index);
}

MAudioPluginAAXAdapter::HostParameter* MAudioPluginAAXAdapter::FindParameter(char const* id)
{
  // Compares the exact text, while ParameterIndex compares by number: "07" finds no entry here but
  // still means index 7. `id` must not be null. The result points into the vector and holds until
  // EffectInit rebuilds it.
  for (HostParameter& p : m_parameters)
    if (p.ID == id)
      return &p;
  return nullptr;
}

std::int32_t MAudioPluginAAXAdapter::GetParameterName(char const* id, std::string* name)
{
  return ParameterName("MAudioPluginAAXAdapter::GetParameterName", id, name, 32);
}

std::int32_t MAudioPluginAAXAdapter::GetParameterNameOfLength(char const* id, std::string* name, int length)
{
  return ParameterName("MAudioPluginAAXAdapter::GetParameterNameOfLength", id, name, length);
}

std::int32_t MAudioPluginAAXAdapter::ParameterName(char const* context, char const* id, std::string* name, int length)
{
  if (!id || !name)
    return MAAX::Failure;
  return MHostGuarded(
      context, MAAX::Failure,
      [&]
      {
        // The thresholds are the lengths of the forms: "Master Bypass" has 13 characters, "Mast
        // Byp" 8 and "MstByp" 6. A limit of 10 therefore gives "Mast Byp".
        if (std::strcmp(id, MasterBypassID) == 0)
        {
          *name = length >= 13 ? "Master Bypass" : length >= 8 ? "Mast Byp" : length >= 6 ? "MstByp" : "MByp";
          return MAAX::Success;
        }
        MAudioPlugin& plugin = *GetPlugin();
        int const i = ParameterIndex(id);
        MStringT<60> text;
        // With the lock busy or the index outside the host's list the text stays empty, and the
        // call still succeeds with an empty name.
        WithParameter(plugin, i, Bounds::Host, [&] { text = plugin.GetParameterIDForHost(i, 0); });
        // The limit is applied twice: the shortening picks a readable form, and Text8 then cuts
        // whatever might still be longer.
        int const keep = std::max(0, length);
        *name = Text8(text.GetSmartShortened(keep), keep);
        return MAAX::Success;
      });
}

std::int32_t MAudioPluginAAXAdapter::GetParameterDefaultNormalizedValue(char const* id, double* value)
{
  if (!id || !value)
    return MAAX::Failure;
  // The bypass is off by default, whatever its current state, so it must not fall through to the
  // current value as the other parameters do.
  if (std::strcmp(id, MasterBypassID) == 0)
  {
    *value = 0.0;
    return MAAX::Success;
  }
  // A plug-in parameter's default is its current value.
  return GetParameterNormalizedValue(id, value);
}

std::int32_t MAudioPluginAAXAdapter::GetParameterStringFromValue(char const* id, double value, std::string* text,
                                                                 int maxLength)
{
  if (!id || !text)
    return MAAX::Failure;
  return MHostGuarded(
      "MAudioPluginAAXAdapter::GetParameterStringFromValue", MAAX::Failure,
      [&]
      {
        if (std::strcmp(id, MasterBypassID) == 0)
        {
          *text = value == 0.0 ? "Off" : maxLength >= 8 ? "Bypassed" : "Byp";
          return MAAX::Success;
        }
        MAudioPlugin& plugin = *GetPlugin();
        int const i = ParameterIndex(id);
        MStringT<60> shown;
        // The text is made for the value passed in; the parameter itself is not set. The index
        // must lie in both lists, because GetAutomationParameter is reached with an index that
        // came from the host.
        WithParameter(plugin, i, Bounds::HostAndAutomation,
                      [&] { shown = plugin.GetAutomationParameter(i)->GetParameterValueTextFrom01(Clamp01(value)); });
        *text = Text8(shown, maxLength);
        return MAAX::Success;
      });
}

std::int32_t MAudioPluginAAXAdapter::GetParameterNormalizedValue(char const* id, double* value)
{
  if (!id || !value)
    return MAAX::Failure;
  return MHostGuarded("MAudioPluginAAXAdapter::GetParameterNormalizedValue", MAAX::Failure,
                      [&]
                      {
                        if (std::strcmp(id, MasterBypassID) == 0)
                        {
                          // The bypass has no plug-in index, so its state is read from the
                          // adapter's list. Before EffectInit has filled that list, the answer is
                          // 0.
                          HostParameter* bypass = FindParameter(MasterBypassID);
                          *value = bypass ? bypass->Value : 0.0;
                          return MAAX::Success;
                        }
                        MAudioPlugin& plugin = *GetPlugin();
                        int const i = ParameterIndex(id);
                        *value = EditedValue(plugin, i);
                        return MAAX::Success;
                      });
}

std::int32_t MAudioPluginAAXAdapter::SetParameterNormalizedValue(char const* id, double value)
{
  if (!id)
    return MAAX::Failure;
  return MHostGuarded("MAudioPluginAAXAdapter::SetParameterNormalizedValue", MAAX::Failure,
                      [&]
                      {
                        MAudioPlugin& plugin = *GetPlugin();
                        double const v = Clamp01(value);
                        // The list entry takes the value at once, ahead of the plug-in, and for
                        // the bypass this is the value GetParameterNormalizedValue returns.
                        if (HostParameter* p = FindParameter(id))
                          p->Value = v;
                        if (std::strcmp(id, MasterBypassID) == 0)
                        {
                          // The plug-in knows only on and off: 0.5 and above switch the bypass on,
                          // while anything lower, or NaN, switches it off.
                          plugin.SetBypass(value >= 0.5 ? 1 : 0);
                          return MAAX::Success;
                        }
                        int const i = ParameterIndex(id);
                        // Only the upper bound needs a test, since ParameterIndex never returns a
                        // negative number. The value goes in as a request instead of being written
                        // to the parameter here.
                        if (i < plugin.GetHostParameterCount())
                          plugin.ProcessHostAutomationRequest(2147483647, i, v);
                        return MAAX::Success;
                      });
}

std::int32_t MAudioPluginAAXAdapter::SetParameterNormalizedRelative(char const* id, double delta)
{
  if (!id)
    return MAAX::Failure;
  return MHostGuarded("MAudioPluginAAXAdapter::SetParameterNormalizedRelative", MAAX::Failure,
                      [&]
                      {
                        // A relative move has no effect on the bypass, yet it is answered as a
                        // success.
                        if (std::strcmp(id, MasterBypassID) == 0)
                          return MAAX::Success;
                        MAudioPlugin& plugin = *GetPlugin();
                        int const i = ParameterIndex(id);
                        // The sum is limited to the range as well: 0.9 moved by 0.25 gives 1.0,
                        // not 1.15.
                        double const v = Clamp01(EditedValue(plugin, i) + delta);
                        if (i < plugin.GetHostParameterCount())
                          plugin.ProcessHostAutomationRequest(2147483647, i, v);
                        if (HostParameter* p = FindParameter(id))
                          p->Value = v;
                        return MAAX::Success;
                      });
}

std::int32_t MAudioPluginAAXAdapter::UpdateParameterNormalizedValue(char const* id, double value)
{
  if (!id)
    return MAAX::Failure;
  // The list is updated before the echo test below, so it also follows values that the plug-in
  // itself reported.
  HostParameter* p = FindParameter(id);
  // An identifier the list does not know answers Failure, but the plug-in is still offered the
  // value further down.
  std::int32_t const base = p ? MAAX::Success : MAAX::Failure;
  if (p)
    p->Value = Clamp01(value);
  return MHostGuarded("MAudioPluginAAXAdapter::UpdateParameterNormalizedValue", base,
                      [&]
                      {
                        MAudioPlugin& plugin = *GetPlugin();
                        // The plug-in's own report coming back.
                        if (plugin.AutomationBlockCount.load() > 0)
                          return MAAX::Success;
                        double const v = Clamp01(value);
                        if (std::strcmp(id, MasterBypassID) == 0)
                        {
                          plugin.SetBypass(v >= 0.5 ? 1 : 0);
                          return base;
                        }
                        // The confirmed value is written straight to the parameter, not sent as a
                        // request, so the index is checked against the automation list only.
                        int const i = ParameterIndex(id);
                        WithParameter(plugin, i, Bounds::Automation,
                                      [&]
                                      {
                                        MParameter* parameter = plugin.GetAutomationParameter(i);
                                        // The processing value follows only if SetParameterEdited
                                        // returned true.
                                        if (parameter->SetParameterEdited(v) && i < plugin.GetAutomationCount())
                                          parameter->SetParameterProcessing(v);
                                      });
                        return base;
                      });
}

// ---- State chunk ---------------------------------------------------------------------------------------------------

std::int32_t MAudioPluginAAXAdapter::GetNumberOfChunks(std::int32_t* count)
{
  if (!count)
    return MAAX::Failure;
  *count = BaseChunkCount + 1;
  return MAAX::Success;
}

std::int32_t MAudioPluginAAXAdapter::GetChunkIDFromIndex(std::int32_t index, std::uint32_t* id)
{
  if (!id)
    return MAAX::Failure;
  // With BaseChunkCount 1 the host sees two chunks: index 0 is the parameter chunk and index 1 the
  // adapter's own. Any other index is refused.
  if (index == BaseChunkCount)
  {
    *id = ChunkID;
    return MAAX::Success;
  }
  if (index == 0)
  {
    *id = ParameterChunkID;
    return MAAX::Success;
  }
  return MAAX::InvalidChunkIndex;
}

std::int32_t MAudioPluginAAXAdapter::GetChunkSize(std::uint32_t id, std::uint32_t* size)
{
  if (!size)
    return MAAX::Failure;
  // The parameter chunk is listed by GetChunkIDFromIndex, but this adapter supplies no data for
  // it, so it answers Failure. An identifier it does not know answers InvalidChunkIndex instead.
  if (id != ChunkID)
    return id == ParameterChunkID ? MAAX::Failure : MAAX::InvalidChunkIndex;
  return MHostGuarded("MAudioPluginAAXAdapter::GetChunkSize", MAAX::Failure,
                      [&]
                      {
                        // Emptied first, so that an earlier state nobody collected is not left in
                        // front of this one.
                        ChunkStream.Clear();
                        // Forgotten before saving, so a failed save cannot leave an older size for
                        // GetChunk to rely on.
                        m_answeredSize = -1;
                        // The chunk header holds the size as a signed 32-bit number, so a larger
                        // state could not be described to the host.
                        if (!SaveSettings(ChunkStream) || ChunkStream.GetSize() > 0x7FFFFFFF)
                        {
                          // GetChunk reuses any stream that is not empty, so a partial save must
                          // not stay behind.
                          ChunkStream.Clear();
                          return MAAX::Failure;
                        }
                        // The stream is kept, so GetChunk delivers exactly the bytes measured here
                        // even if a parameter changes in between.
                        m_answeredSize = ChunkStream.GetSize();
                        *size = std::uint32_t(m_answeredSize);
                        return MAAX::Success;
                      });
}

std::int32_t MAudioPluginAAXAdapter::GetChunk(std::uint32_t id, MAAXPlugInChunk* chunk)
{
  if (!chunk)
    return MAAX::Failure;
  if (id != ChunkID)
    return id == ParameterChunkID ? MAAX::Failure : MAAX::InvalidChunkIndex;
  return MHostGuarded("MAudioPluginAAXAdapter::GetChunk", MAAX::Failure,
                      [&]
                      {
                        // Normally the stream still holds what GetChunkSize saved. It is empty
                        // when that was not called, or when an earlier GetChunk already delivered
                        // it, and then the state is saved afresh.
                        if (ChunkStream.GetSize() == 0 && !SaveSettings(ChunkStream))
                          return MAAX::Failure;
                        long long const size = ChunkStream.GetSize();
                        // The host's area holds what GetChunkSize answered, or what its size field says without one.
                        long long const room =
                            m_answeredSize >= 0 ? m_answeredSize : std::max<long long>(0, chunk->Size);
                        // A fresh save can outgrow the host's area: with 1000 bytes answered and
                        // 1200 saved now, nothing is copied. The stream is cleared so that the
                        // next call starts from a new save.
                        if (size > room)
                        {
                          ChunkStream.Clear();
                          return MAAX::Failure;
                        }
                        // The cast loses nothing: the size is at most `room`, and both sources of
                        // `room` fit a signed 32-bit number.
                        chunk->Size = std::int32_t(size);
                        // Data is the first byte of a tail that runs on past the struct. It begins
                        // at offset 56, after six 4-byte fields and 32 name characters; sizeof
                        // would also count the padding behind Data and miss that start.
                        char* area = reinterpret_cast<char*>(chunk) + offsetof(MAAXPlugInChunk, Data);
                        std::memcpy(area, ChunkStream.GetData(), std::size_t(size));
                        ChunkStream.Clear();
                        return MAAX::Success;
                      });
}

std::int32_t MAudioPluginAAXAdapter::SetChunk(std::uint32_t id, MAAXPlugInChunk const* chunk)
{
  if (!chunk)
    return MAAX::InvalidChunkData;
  if (id != ChunkID)
    return id == ParameterChunkID ? MAAX::Failure : MAAX::InvalidChunkIndex;
  // The size is refused before it is used as a length, so an empty or negative chunk never reaches
  // LoadSettings.
  if (chunk->Size <= 0)
    return MAAX::InvalidChunkData;
  return MHostGuarded("MAudioPluginAAXAdapter::SetChunk", MAAX::InvalidChunkData,
                      [&]
                      {
                        MBuffer buffer;
                        // The data begins at the same offset at which GetChunk wrote it. The
                        // const_cast is there because Attach is handed a pointer to non-const
                        // characters.
                        char const* area = reinterpret_cast<char const*>(chunk) + offsetof(MAAXPlugInChunk, Data);
                        buffer.Attach(const_cast<char*>(area), chunk->Size);
                        return LoadSettings(buffer) ? MAAX::Success : MAAX::InvalidChunkData;
                      });
}

// ---- Notifications -------------------------------------------------------------------------------------------------

std::int32_t MAudioPluginAAXAdapter::NotificationReceived(std::uint32_t type, void const* data, std::uint32_t size)
{
  MHostGuarded("MAudioPluginAAXAdapter::NotificationReceived", 0,
               [&]
               {
                 if (type == EnteringOffline)
                   SetOfflineAndInitialize(1);
                 else if (type == LeavingOffline)
                   SetOfflineAndInitialize(0);
                 else if ((type == TrackName || type == SideChainName) && data)
                 {
                   char const* bytes = static_cast<char const*>(data);
                   // Stops at the terminating zero or after `size` bytes, so a name without a zero
                   // is not read past its end.
                   std::size_t const n = strnlen(bytes, size);
                   MStringT<60> text;
                   text.PrepareToModifyAndResize(int(n));
                   // The buffer is sized before the loop writes to it, and the length is set
                   // afterwards. Going through unsigned char keeps bytes above 127 positive where
                   // char is signed: 0xE9 becomes code 233, not a negative one.
                   for (std::size_t i = 0; i < n; ++i)
                     text.GetWritableBuffer()[i] = MChar(static_cast<unsigned char>(bytes[i]));
                   text.SetLength(int(n));
                   MStringT<60>& target = type == TrackName ? ChannelName : HostInfo.Texts[4];
                   // A host may repeat the same name; the plug-in is told only when the text
                   // differs.
                   if (!(text == target))
                   {
                     target = text;
                     GetPlugin()->HostInfoChanged();
                   }
                 }
                 return 0;
               });
  // Notifications of unknown type, and names without data, are also answered with Success.
  return MAAX::Success;
}

// ---- Towards the host ----------------------------------------------------------------------------------------------

void MAudioPluginAAXAdapter::StartAutomation(int index)
{
  // Opens the gesture that FinishAutomation closes with the same identifier. A negative index is
  // dropped here because its text, such as "-1", would name no parameter.
  if (m_controller && index >= 0)
    m_controller->TouchParameter(Identifier(index).Text);
}

void MAudioPluginAAXAdapter::PerformAutomation(int index, double value)
{
  if (index < 0)
    return;
  Identifier id(index);
  // Stored before the host is called, since the host may confirm the value inside
  // SetParameterValue. Storing it afterwards could overwrite what the host had just confirmed.
  if (HostParameter* p = FindParameter(id.Text))
    p->Value = Clamp01(value);
  if (m_controller)
    m_controller->SetParameterValue(id.Text, value);
}

void MAudioPluginAAXAdapter::FinishAutomation(int index)
{
  if (m_controller && index >= 0)
    m_controller->ReleaseParameter(Identifier(index).Text);
}

void MAudioPluginAAXAdapter::SendBypassAutomation(char bypassed)
{
  // Raised outside the guarded body, so it covers the whole call to the host. If the host confirms
  // the value within that call, UpdateParameterNormalizedValue sees a count above 0 and does not
  // set the bypass a second time. The destructor lowers it on every way out.
  AutomationSend send(GetPlugin()->AutomationBlockCount);
  MHostGuarded("MAudioPluginAAXAdapter::SendBypassAutomation", 0,
               [&]
               {
                 double const value = bypassed ? 1.0 : 0.0;
                 if (HostParameter* p = FindParameter(MasterBypassID))
                   p->Value = value;
                 if (m_controller)
                   m_controller->SetParameterValue(MasterBypassID, value);
                 return 0;
               });
}

void MAudioPluginAAXAdapter::ReportLatency(int samples)
{
  MHostGuarded("MAudioPluginAAXAdapter::ReportLatency", 0,
               [&]
               {
                 // The base class hears of the latency in any case; the host is told only when
                 // there is a controller and construction has finished.
                 MAudioPluginInterface::ReportLatency(samples);
                 if (Initialized && m_controller)
                   m_controller->SetSignalLatency(samples);
                 return 0;
               });
}

void MAudioPluginAAXAdapter::TouchAutomation(int index, MSystemEventParams& event)
{
  MHostGuarded("MAudioPluginAAXAdapter::TouchAutomation", 0,
               [&]
               {
                 MAudioPlugin& plugin = *GetPlugin();
                 if (!GUI || !plugin.PluginWindowControl)
                   return 0;
                 int count = 0;
                 {
                   // Held only to read the count. The lock is free again before the host's
                   // container is called, which may call back into the adapter.
                   MLockerT<1> lock(plugin.GetOwnLock(), true, 1);
                   count = plugin.GetHostParameterCount();
                 }
                 if (index < 0 || index >= count)
                   return 0;
                 int const kind = event.Kind;
                 MAAXViewContainer* container = GUI->GetViewContainer();
                 if (container && kind >= MSystemEventParams::LeftDown && kind <= MSystemEventParams::MiddleUp)
                 {
                   // Starts at 0, so a container that fails to fill it in adds no stray modifier
                   // bits.
                   std::uint32_t modifiers = 0;
                   container->GetModifiers(&modifiers);
                   // The host hears of the button only through this bit: right and middle both add
                   // 0x10, so modifiers of 0x01 become 0x11. The two cannot be told apart.
                   if (kind != MSystemEventParams::LeftDown && kind != MSystemEventParams::LeftUp)
                     modifiers |= MAAXViewContainer::SecondaryButton;
                   Identifier const id(index);
                   // Relies on the order of the kinds: those up to MiddleDown are presses, the
                   // rest up to MiddleUp are releases. A new kind placed between them would be
                   // sorted wrongly.
                   if (kind <= MSystemEventParams::MiddleDown)
                     container->HandleParameterMouseDown(id.Text, modifiers);
                   else
                     container->HandleParameterMouseUp(id.Text, modifiers);
                 }
                 // Reached without a container and for other event kinds too, so the base handles
                 // its gesture even when the host was not told.
                 MAudioPluginInterface::TouchAutomation(index, event);
                 return 0;
               });
}

bool MAudioPluginAAXAdapter::ChangeEditorSize(MVector2DT<int>)
{
  // Without an editor object there is no host view to resize.
  return false;
}
