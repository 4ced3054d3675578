// The main-thread face of the VST2 adapter: creation, identity, pins and speaker arrangements, set-up, parameters,
// the one program, the state chunk and the notifications the plug-in sends to the host.

#include "hosts/vst2/MAudioPluginVSTAdapter.h"

#include "data/buffers/MBuffer.h"
#include "data/files/MCompany.h"
#include "hosts/product/MHostGuard.h"
#include "hosts/product/MHostProduct.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MMessageBox.h"
#include "parameters/MParameter.h"
#include "platform/clock/MPlatformClock.h"
#include "platform/runloop/MPlatformRunLoop.h"
#include "plugin/MAudioPlugin.h"
#include "runtime/MGlobals.h"
#include "runtime/MModule.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace Vst2
{
  namespace
  {
    /// The 8-bit form of a text: characters below 256 as their low byte, others without their diacritic; at most
    /// `maxChars` characters and the terminator written.
    void CopyText8(char* out, MStringT<60> const& text, int maxChars)
    {
      // The buffer must hold maxChars + 1 bytes, because the terminator comes on top: with
      // maxChars 31, a text of 40 characters gives 31 bytes and a zero in out[31]. A negative
      // maxChars counts as 0 and leaves an empty string.
      int const n = std::min(text.GetLength(), std::max(0, maxChars));
      for (int i = 0; i < n; ++i)
      {
        // Codes below 256 go out unchanged, so é (0xE9) stays the one byte 0xE9, while ř (0x159)
        // does not fit a byte and is reduced to r first.
        MChar c = text[i];
        if (c.Code >= 256)
          c = c.GetWithoutDiacritics();
        out[i] = char(c.Code & 0xFF);
      }
      out[n] = 0;
    }

    /// The text compared ignoring letter case and diacritics.
    bool SameName(MStringT<60> text, char const* name)
    {
      // The text is passed by value, so the caller's string keeps its diacritics. Only this side
      // is stripped: the name has to be given in plain ASCII, where its byte count is also its
      // character count.
      text.RemoveDiacritics();
      std::size_t const n = std::strlen(name);
      if (std::size_t(text.GetLength()) != n)
        return false;
      for (std::size_t i = 0; i < n; ++i)
      {
        unsigned short a = text[int(i)].Code;
        unsigned short b = static_cast<unsigned char>(name[i]);
        // Both sides are folded only below 128, since what tolower does above ASCII depends on the
        // locale and is undefined beyond the unsigned char range. Higher codes have to match
        // exactly.
        if (a < 128)
          a = static_cast<unsigned short>(std::tolower(a));
        if (b < 128)
          b = static_cast<unsigned short>(std::tolower(b));
        if (a != b)
          return false;
      }
      return true;
    }

    // The automation-send counter raised for a scope; lowered after it, never below 0.
    class AutomationSend
    {
    public:
      // A count rather than a flag, so overlapping sends work: two of them take it 0, 1, 2, 1, 0,
      // and setParameter stays muted until the last one ends.
      explicit AutomationSend(std::atomic<std::int32_t>& count) noexcept : m_count(count) { m_count.fetch_add(1); }
      ~AutomationSend()
      {
        // fetch_sub gives the value before the decrement, so 1 is the normal end of a single send.
        // A count left at -1 would make the next send raise it only to 0, which setParameter does
        // not see as a send.
        std::int32_t before = m_count.fetch_sub(1);
        if (before <= 0)
          m_count.store(0);
      }
      AutomationSend(AutomationSend const&) = delete;
      AutomationSend& operator=(AutomationSend const&) = delete;

    private:
      std::atomic<std::int32_t>& m_count;
    };
  } // namespace

  // The effect base starts with one program and no parameters; ConstructSteps fills in the real
  // counts once the plug-in is bound.
  MAudioPluginVSTAdapter::MAudioPluginVSTAdapter(audioMasterCallback audioMaster, MAudioPlugin& plugin,
                                                 VstInt32 uniqueID, bool* bound)
      : AudioEffectX(audioMaster, 1, 0)
  {
    // Bound first: from here on the interface owns the plug-in, whatever follows throws.
    SetPlugin(plugin, "VST");
    // Tells MCreateHostAdapter to let go of its own pointer if something below throws. Set any
    // earlier, a throw from SetPlugin would leave the plug-in with no owner to free it.
    if (bound)
      *bound = true;
    // Everything the audio thread touches is reserved before a host can process.
    MIDIOutEvents.resize(MIDIQueueCapacity);
    MIDIInEvents.resize(MIDIQueueCapacity);
    m_inTaken.resize(MIDIQueueCapacity);
    m_outTaken.resize(MIDIQueueCapacity);
    // Raw room for one VstEvents whose pointer array is longer than the struct declares: the
    // header, then one pointer for each event a full queue can hold.
    m_outBlock.resize(sizeof(VstEvents) + sizeof(VstEvent*) * MIDIQueueCapacity);
    try
    {
      // An MException here is shown to the user and the adapter is kept, with the steps after the
      // throw left undone; InterfaceInitialized still runs. Any other exception leaves the
      // constructor, and the interface base then frees the plug-in.
      ConstructSteps(uniqueID);
    }
    catch (MException const& e)
    {
      MShowMessageBox(e.GetMessage());
    }
    InterfaceInitialized();
  }

  // The order matters: MaxChannels gets its final value first, because the pin labels, the active
  // channel counts, the synth flag and the pointer tables are all computed from it.
  void MAudioPluginVSTAdapter::ConstructSteps(VstInt32 uniqueID)
  {
    MAudioPlugin& plugin = *GetPlugin();
    cEffect.numParams = plugin.GetHostParameterCount();
    VstInt32 const hostVersion = getMasterVersion();
    char product[256];
    // A host that does not answer leaves the zeroed buffer, which reads as an empty name. The last
    // byte is cleared again after the call, so strlen stops inside the buffer even when the host
    // filled all 256 bytes.
    std::memset(product, 0, sizeof product);
    CallHost(audioMasterGetProductString, 0, 0, product);
    product[255] = 0;
    HostInfo.Texts[1] = MStringDetail::DecodeUtf8Lenient(product, std::strlen(product));
    // In the host with this product name, Offline() returns false whatever process level it
    // reports. Letter case and accents in the name make no difference.
    OfflineAllowed = !SameName(HostInfo.Texts[1], "Dream II");
    // Hosts reporting 2299 or lower get two channels per bus when the plug-in has an input bus. A
    // plug-in without inputs keeps its channel count here, but the activation check below can
    // still set it to two.
    if (hostVersion <= 2299 && plugin.InputBuses >= 1)
      plugin.MaxChannels = 2;
    if (!MAudioPlugin::SurroundActivated.load() && !MAudioPlugin::AmbisonicsActivated.load())
      plugin.MaxChannels = 2;
    int const channels = plugin.MaxChannels;
    // Builds one label per pin, bus after bus, so pin index = bus * channels + channel. A bus
    // named "In" gives "In 1" and "In 2"; one named "In 2" gives "In 2 ch 1" and "In 2 ch 2",
    // because "In 2 1" would be hard to read.
    auto labels = [&](MStringList& list, int buses, bool input)
    {
      list.Clear();
      for (int b = 0; b < buses; ++b)
      {
        MStringT<60> base = input ? plugin.GetInputBusName(b) : plugin.GetOutputBusName(b);
        int const length = base.GetLength();
        bool const digit = length > 0 && base[length - 1].Code >= '0' && base[length - 1].Code <= '9';
        base << (digit ? " ch " : " ");
        for (int n = 1; n <= channels; ++n)
        {
          MStringT<60> label = base;
          label << n;
          list.Add(label);
        }
      }
    };
    labels(InputPinNames, plugin.InputBuses, true);
    labels(OutputPinNames, plugin.OutputBuses, false);
    ActiveInputChannels = channels * plugin.InputBuses;
    ActiveOutputChannels = channels * plugin.OutputBuses;
    FullChannelLayout = true;
    SetChannels(channels, channels);
    plugin.HostChannels = channels;
    // Hosts reporting 99 or lower are told of at least two inputs. Only the declared number is
    // raised: ActiveInputChannels keeps the real count, so an instrument without inputs declares 2
    // here and still has 0 active.
    VstInt32 inputs = ActiveInputChannels;
    if (hostVersion <= 99 && inputs < 2)
      inputs = 2;
    setNumInputs(inputs);
    setNumOutputs(ActiveOutputChannels);
    setUniqueID(uniqueID);
    canProcessReplacing(true);
    programsAreChunks(true);
    // Uses the plug-in's own input count, not the raised one, so an instrument is still marked as
    // a synth in a host that was told of two inputs. resume reads this flag back.
    isSynth(TakesMIDI() && plugin.InputBuses * channels == 0);
    ReportLatency(plugin.GetLatencyToReportToDAW());
    // From setEditor on, the effect base owns the editor and deletes it; the Editor member is only
    // a second pointer to it and must not be deleted here.
    Editor = new MEditor(this);
    setEditor(Editor);
    ReserveProcessing();
  }

  MAudioPluginVSTAdapter::~MAudioPluginVSTAdapter()
  {
    // The interface base destroys the plug-in; the effect base then deletes the editor.
    Editor = nullptr;
  }

  void MAudioPluginVSTAdapter::OnMainThreadCall()
  {
    MHostMainThreadCall();
  }

  bool MAudioPluginVSTAdapter::TakesMIDI() const
  {
    return (GetPlugin()->StructureFlags & TakesMIDIInput) != 0;
  }

  // Sizes the channel pointer tables for the widest bus, at least two channels, and sets every
  // entry to null. With 2 input buses, ChannelsPerBus 2 and MaxChannels 8, the input table gets 2
  // * 8 = 16 entries. The output table has room for one bus even when the plug-in has none. It can
  // allocate, so it belongs to set-up and not to a running block.
  void MAudioPluginVSTAdapter::ReserveProcessing()
  {
    MAudioPlugin& plugin = *GetPlugin();
    int const perBus = std::max({2, int(plugin.ChannelsPerBus), plugin.MaxChannels});
    m_inputPointers.assign(std::size_t(std::max(0, int(plugin.InputBuses)) * perBus), nullptr);
    m_outputPointers.assign(std::size_t(std::max(1, int(plugin.OutputBuses)) * perBus), nullptr);
  }

  // ---- Set-up --------------------------------------------------------------------------------------------------

  bool MAudioPluginVSTAdapter::Offline()
  {
    // The host is asked on each call, so setSampleRate and resume pick up a change between live
    // and offline work at their next run.
    return OfflineAllowed && getCurrentProcessLevel() == kVstProcessLevelOffline;
  }

  void MAudioPluginVSTAdapter::setSampleRate(float rate)
  {
    MHostGuarded("MAudioPluginVSTAdapter::setSampleRate", 0,
                 [&]
                 {
                   // The base stores whatever rate the host sends, even one the check below
                   // refuses; the plug-in then keeps its earlier rate.
                   AudioEffectX::setSampleRate(rate);
                   SetOffline(Offline() ? 1 : 0);
                   // NaN fails the comparison as a rate of 100 Hz or less does: nothing is set up.
                   if (rate > 100.0f && std::isfinite(rate))
                   {
                     // The rate goes in before Setup, so that Setup runs with the new one. The
                     // tables are sized last because Setup may change the channel counts they are
                     // computed from.
                     SetSampleRate(rate);
                     Setup(false);
                     ReserveProcessing();
                   }
                   return 0;
                 });
  }

  void MAudioPluginVSTAdapter::resume()
  {
    // The host's call before processing starts, so everything that depends on its current mode is
    // set up again here. The returned 0 only gives MHostGuarded a result type.
    MHostGuarded("MAudioPluginVSTAdapter::resume", 0,
                 [&]
                 {
                   // canDo answers -1 for a clear no, which would count as true in a plain test,
                   // hence the comparison with 1.
                   if ((cEffect.flags & effFlagsIsSynth) || canDo("receiveVstMidiEvent") == 1)
                     wantEvents(1);
                   SetOffline(Offline() ? 1 : 0);
                   Setup(false);
                   ReserveProcessing();
                   return 0;
                 });
  }

  // ---- Identity ------------------------------------------------------------------------------------------------

  bool MAudioPluginVSTAdapter::getEffectName(char* name)
  {
    return MHostGuarded("MAudioPluginVSTAdapter::getEffectName", false,
                        [&]
                        {
                          // The size constants of the SDK include the terminator, while CopyText8
                          // writes it on top of its limit, hence the - 1 here and in the calls
                          // below.
                          CopyText8(name, GetPlugin()->GetPluginNameVisual(), kVstMaxEffectNameLen - 1);
                          return true;
                        });
  }

  bool MAudioPluginVSTAdapter::getProductString(char* text)
  {
    return MHostGuarded("MAudioPluginVSTAdapter::getProductString", false,
                        [&]
                        {
                          CopyText8(text, GetPlugin()->GetPluginNameVisual(), kVstMaxProductStrLen - 1);
                          return true;
                        });
  }

  bool MAudioPluginVSTAdapter::getVendorString(char* text)
  {
    return MHostGuarded("MAudioPluginVSTAdapter::getVendorString", false,
                        [&]
                        {
                          CopyText8(text, MStringT<60>(MCompany), kVstMaxVendorStrLen - 1);
                          return true;
                        });
  }

  VstInt32 MAudioPluginVSTAdapter::getVendorVersion()
  {
    return 0x20800;
  }

  // Answers follow the VST convention: 1 for yes, -1 for no and 0 for a word not known here. The
  // MIDI answers come from the plug-in's structure flags, so they tell an instrument or MIDI
  // effect from a plain audio effect. Words are compared exactly, including letter case.
  VstInt32 MAudioPluginVSTAdapter::canDo(char const* text)
  {
    if (!text)
      return 0;
    auto is = [&](std::initializer_list<char const*> words)
    {
      for (char const* word : words)
        if (std::strcmp(text, word) == 0)
          return true;
      return false;
    };
    std::uint32_t const flags = GetPlugin()->StructureFlags;
    if (is({"receiveVstEvents", "receiveVstEvent", "receiveVstMidiEvents", "receiveVstMidiEvent"}))
      return (flags & TakesMIDIInput) ? 1 : -1;
    if (is({"sendVstEvents", "sendVstEvent", "sendVstMidiEvents", "sendVstMidiEvent"}))
      return (flags & ProducesMIDIOutput) ? 1 : -1;
    if (is({"midiProgramNames", "plugAsChannelInsert", "canMono", "plugAsSend", "receiveVstTimeInfo"}))
      return 1;
    if (is({"bypass"}))
      return -1;
    return 0;
  }

  bool MAudioPluginVSTAdapter::PinProperties(VstInt32 index, VstPinProperties* properties, int buses,
                                             MStringList const& names)
  {
    int const channels = GetPlugin()->MaxChannels;
    // Checked against the label list as well as the channel count: the labels were made during
    // construction, while MaxChannels is read now, and a construction cut short by an exception
    // may have left the list empty.
    if (!properties || index < 0 || index >= channels * buses || index >= names.GetCount())
      return false;
    CopyText8(properties->label, names[index], kVstMaxLabelLen - 1);
    // The arrangement describes the whole bus, so it depends on the channels per bus and not on
    // the index. Counts without a case of their own are reported as user defined.
    switch (channels)
    {
    case 1:
      properties->flags = kVstPinIsActive;
      properties->arrangementType = kSpeakerArrMono;
      break;
    case 2:
      properties->flags = kVstPinIsActive | kVstPinIsStereo;
      properties->arrangementType = kSpeakerArrStereo;
      break;
    case 8:
      properties->flags = kVstPinIsActive | kVstPinUseSpeaker;
      properties->arrangementType = kSpeakerArr80Music;
      break;
    default:
      properties->flags = kVstPinIsActive | kVstPinUseSpeaker;
      properties->arrangementType = kSpeakerArrUserDefined;
      break;
    }
    return true;
  }

  bool MAudioPluginVSTAdapter::getInputProperties(VstInt32 index, VstPinProperties* properties)
  {
    return MHostGuarded("MAudioPluginVSTAdapter::getInputProperties", false,
                        [&] { return PinProperties(index, properties, GetPlugin()->InputBuses, InputPinNames); });
  }

  bool MAudioPluginVSTAdapter::getOutputProperties(VstInt32 index, VstPinProperties* properties)
  {
    return MHostGuarded("MAudioPluginVSTAdapter::getOutputProperties", false,
                        [&] { return PinProperties(index, properties, GetPlugin()->OutputBuses, OutputPinNames); });
  }

  bool MAudioPluginVSTAdapter::setSpeakerArrangement(VstSpeakerArrangement* pluginInput,
                                                     VstSpeakerArrangement* pluginOutput)
  {
    // Both sides are checked before anything is stored, so a refused arrangement leaves the
    // previous counts in force.
    return MHostGuarded(
        "MAudioPluginVSTAdapter::setSpeakerArrangement", false,
        [&]
        {
          MAudioPlugin& plugin = *GetPlugin();
          int const channels = plugin.MaxChannels;
          // A negative count would map channels below the host's first.
          if (pluginInput && (pluginInput->numChannels < 0 || pluginInput->numChannels > plugin.InputBuses * channels))
            return false;
          if (pluginOutput &&
              (pluginOutput->numChannels < 0 || pluginOutput->numChannels > plugin.OutputBuses * channels))
            return false;
          // A side without an arrangement keeps its count.
          if (plugin.InputBuses <= 0)
            ActiveInputChannels = 0;
          else if (pluginInput)
            ActiveInputChannels = pluginInput->numChannels;
          if (pluginOutput)
            ActiveOutputChannels = pluginOutput->numChannels;
          // True only when the host connects every channel of every bus. With two stereo input
          // buses the full count is 4, so a host that connects 2 inputs gets false here, although
          // the main bus is complete.
          FullChannelLayout = ActiveInputChannels == plugin.InputBuses * channels &&
                              ActiveOutputChannels == plugin.OutputBuses * channels;
          // SetChannels takes the width of one bus, so the total is limited to that: 4 active
          // inputs on two stereo buses give 2. The output width is at least 1, even when the host
          // asks for 0 output channels.
          int const inputs = plugin.InputBuses > 0 ? std::min(int(ActiveInputChannels), channels) : 0;
          SetChannels(inputs, std::max(std::min(int(ActiveOutputChannels), channels), 1));
          return true;
        });
  }

  // No arrangement is offered. The host's pointers are cleared so that a host ignoring the false
  // result does not follow an old one.
  bool MAudioPluginVSTAdapter::getSpeakerArrangement(VstSpeakerArrangement** pluginInput,
                                                     VstSpeakerArrangement** pluginOutput)
  {
    if (pluginInput)
      *pluginInput = nullptr;
    if (pluginOutput)
      *pluginOutput = nullptr;
    return false;
  }

  // ---- Parameters ----------------------------------------------------------------------------------------------

  void MAudioPluginVSTAdapter::setParameter(VstInt32 index, float value)
  {
    MHostGuarded("MAudioPluginVSTAdapter::setParameter", 0,
                 [&]
                 {
                   // The host's value is handed over as an automation request instead of being
                   // written to the parameter directly. Calls that arrive while PerformAutomation
                   // is sending, or whose index is out of range, are dropped.
                   MAudioPlugin& plugin = *GetPlugin();
                   // The echo of the plug-in's own report.
                   if (plugin.AutomationBlockCount.load() > 0)
                     return 0;
                   if (index < 0 || index >= plugin.GetHostParameterCount())
                     return 0;
                   double const v = value >= 0.0f ? (value <= 1.0f ? double(value) : 1.0) : 0.0; // NaN gives 0
                   plugin.ProcessHostAutomationRequest(2147483647, index, v);
                   return 0;
                 });
  }

  float MAudioPluginVSTAdapter::getParameter(VstInt32 index)
  {
    return MHostGuarded("MAudioPluginVSTAdapter::getParameter", 0.0f,
                        [&]
                        {
                          // A change the host made while blocks run reaches the parameter with the next one.
                          double value = 0.0;
                          return GetPlugin()->GetHostValue(index, value) ? float(value) : 0.0f;
                        });
  }

  void MAudioPluginVSTAdapter::getParameterName(VstInt32 index, char* text)
  {
    // Cleared before the guarded part, so the host finds a terminated empty text even if the call
    // ends in an exception.
    text[0] = 0;
    MHostGuarded("MAudioPluginVSTAdapter::getParameterName", 0,
                 [&]
                 {
                   MAudioPlugin& plugin = *GetPlugin();
                   MStringT<60> name;
                   {
                     // Tried once, so a host asking for many names is not held up by a thread that
                     // keeps the plug-in's lock; it gets an empty text for that call. The name is
                     // taken out under the lock, then shortened and copied after its release.
                     MHostTryLock lock(plugin.GetOwnLock());
                     if (lock.Held() && index >= 0 && index < plugin.GetHostParameterCount())
                       name = plugin.GetParameterIDForHost(index, 0);
                   }
                   CopyText8(text, name.GetSmartShortened(ParameterNameLength), ParameterNameLength);
                   return 0;
                 });
  }

  void MAudioPluginVSTAdapter::getParameterDisplay(VstInt32 index, char* text)
  {
    text[0] = 0;
    MHostGuarded("MAudioPluginVSTAdapter::getParameterDisplay", 0,
                 [&]
                 {
                   MAudioPlugin& plugin = *GetPlugin();
                   MStringT<60> value;
                   {
                     MHostTryLock lock(plugin.GetOwnLock());
                     // The automation list can be shorter than the number of parameters shown to
                     // the host, so both limits apply before the list is indexed. With 100 host
                     // parameters and 3 in the list, index 5 gives an empty text.
                     if (lock.Held() && index >= 0 && index < plugin.GetHostParameterCount() &&
                         index < plugin.GetAutomationCount())
                       value = plugin.GetAutomationParameter(index)->GetParameterValueText();
                   }
                   CopyText8(text, value, ParameterTextLength);
                   return 0;
                 });
  }

  void MAudioPluginVSTAdapter::getParameterLabel(VstInt32 index, char* text)
  {
    text[0] = 0;
    MHostGuarded("MAudioPluginVSTAdapter::getParameterLabel", 0,
                 [&]
                 {
                   MAudioPlugin& plugin = *GetPlugin();
                   MStringT<60> units;
                   {
                     MHostTryLock lock(plugin.GetOwnLock());
                     // The same double limit as for the value text, and again an empty label when
                     // the lock is taken.
                     if (lock.Held() && index >= 0 && index < plugin.GetHostParameterCount() &&
                         index < plugin.GetAutomationCount())
                       units = plugin.GetAutomationParameter(index)->GetParameterUnitsName();
                   }
                   CopyText8(text, units, ParameterTextLength);
                   return 0;
                 });
  }

  VstInt32 MAudioPluginVSTAdapter::getAutomationState()
  {
    return MHostGuarded("MAudioPluginVSTAdapter::getAutomationState", VstInt32(kVstAutomationUnsupported),
                        [&]
                        {
                          MAudioPlugin& plugin = *GetPlugin();
                          // Waits for the lock, unlike the text calls above: a failed try would
                          // report automation as unsupported, which is a wrong answer rather than
                          // a blank one.
                          MLockerT<1> lock(plugin.GetOwnLock(), true, 1);
                          return plugin.GetHostParameterCount() >= 1 ? VstInt32(kVstAutomationReadWrite)
                                                                     : VstInt32(kVstAutomationUnsupported);
                        });
  }

  void MAudioPluginVSTAdapter::getProgramName(char* name)
  {
    name[0] = 0;
    MHostGuarded("MAudioPluginVSTAdapter::getProgramName", 0,
                 [&]
                 {
                   MStringT<60> preset = GetPlugin()->GetCurrentPresetName();
                   // Keeps only what follows the last tilde: "Bass~Deep~Sub 1" becomes "Sub 1".
                   // The search runs from the end and stops at the first hit; a name without a
                   // tilde stays whole, and one that ends in a tilde becomes empty.
                   for (int i = preset.GetLength() - 1; i >= 0; --i)
                     if (preset[i].Code == '~')
                     {
                       preset.Delete(0, i + 1);
                       break;
                     }
                   CopyText8(name, preset, kVstMaxProgNameLen - 1);
                   return 0;
                 });
  }

  // The host gets a pointer into ChunkStream, which stays owned by the adapter and holds the data
  // until the next getChunk clears it. That is why the stream is a member and not a local. The
  // preset flag is ignored: with a single program, bank and program have the same content. On
  // failure the pointer is null and the size 0.
  VstInt32 MAudioPluginVSTAdapter::getChunk(void** data, bool)
  {
    *data = nullptr;
    return MHostGuarded("MAudioPluginVSTAdapter::getChunk", VstInt32(0),
                        [&]
                        {
                          ChunkStream.Clear();
                          if (!SaveSettings(ChunkStream))
                            return VstInt32(0);
                          long long const size = ChunkStream.GetSize();
                          // The VST call returns the size as a 32-bit signed number, so a larger
                          // state is refused rather than reported with a wrapped size.
                          if (size <= 0 || size > 0x7FFFFFFF)
                            return VstInt32(0);
                          *data = ChunkStream.GetData();
                          return VstInt32(size);
                        });
  }

  // The counterpart of getChunk: LoadSettings reads what SaveSettings wrote, and the preset flag
  // is ignored here too. Returns 1 when the state was loaded, and 0 for missing or empty data, a
  // failed load or an exception.
  VstInt32 MAudioPluginVSTAdapter::setChunk(void* data, VstInt32 byteSize, bool)
  {
    if (!data || byteSize <= 0)
      return 0;
    return MHostGuarded("MAudioPluginVSTAdapter::setChunk", VstInt32(0),
                        [&]
                        {
                          MBuffer buffer;
                          buffer.Attach(data, byteSize);
                          return LoadSettings(buffer) ? VstInt32(1) : VstInt32(0);
                        });
  }

  bool MAudioPluginVSTAdapter::getMidiKeyName(VstInt32 channel, MidiKeyName* keyName)
  {
    return MHostGuarded("MAudioPluginVSTAdapter::getMidiKeyName", false,
                        [&]
                        {
                          // The struct works both ways: the host fills in the key number, and the
                          // name is written back into the same struct. False tells it that this
                          // key has no name of its own.
                          MStringT<60> name;
                          if (!GetPlugin()->GetKeyName(channel, keyName->thisKeyNumber, name))
                            return false;
                          CopyText8(keyName->keyName, name.GetSmartShortened(kVstMaxLabelLen), kVstMaxLabelLen - 1);
                          return true;
                        });
  }

  // ---- Towards the host ----------------------------------------------------------------------------------------

  void MAudioPluginVSTAdapter::StartAutomation(int index)
  {
    // Opens a gesture in the host that FinishAutomation closes with endEdit, so the value changes
    // sent in between can be recorded as one movement.
    beginEdit(index);
  }

  void MAudioPluginVSTAdapter::FinishAutomation(int index)
  {
    endEdit(index);
  }

  void MAudioPluginVSTAdapter::PerformAutomation(int index, double value)
  {
    // setParameterAutomated calls our setParameter first, which the raised counter turns into nothing.
    AutomationSend send(GetPlugin()->AutomationBlockCount);
    // For a single send the counter goes from 0 to 1, our setParameter returns at once, the host
    // is told the value, and the counter drops back to 0. A host that answers by calling
    // setParameter itself during the send is ignored in the same way.
    setParameterAutomated(index, float(value));
  }

  void MAudioPluginVSTAdapter::ChangeParameterValue(int index, double value)
  {
    PerformAutomation(index, value);
  }

  void MAudioPluginVSTAdapter::ReportLatency(int samples)
  {
    MHostGuarded("MAudioPluginVSTAdapter::ReportLatency", 0,
                 [&]
                 {
                   // The delay is stored in the effect structure before ioChanged, because that
                   // call is what makes the host read the structure again. ConstructSteps also
                   // comes through here, after the pin counts are set.
                   MAudioPluginInterface::ReportLatency(samples);
                   setInitialDelay(samples);
                   ioChanged();
                   return 0;
                 });
  }

  void MAudioPluginVSTAdapter::UpdateParameterNames()
  {
    // updateDisplay asks the host to read names, values and the program again, so the new texts
    // reach it through the get calls above. NotifyPresetChanged relies on the same request.
    MHostGuarded("MAudioPluginVSTAdapter::UpdateParameterNames", 0, [&] { return int(updateDisplay()); });
  }

  void MAudioPluginVSTAdapter::NotifyPresetChanged()
  {
    MHostGuarded("MAudioPluginVSTAdapter::NotifyPresetChanged", 0, [&] { return int(updateDisplay()); });
  }

  bool MAudioPluginVSTAdapter::ChangeEditorSize(MVector2DT<int>)
  {
    // No editor window exists yet, so there is never a displayed editor to resize.
    return false;
  }

  // ---- Editor --------------------------------------------------------------------------------------------------

  bool MAudioPluginVSTAdapter::MEditor::getRect(ERect** rect)
  {
    (void)rect;
    (void)EditorRect;
    return false;
  }

  bool MAudioPluginVSTAdapter::MEditor::open(void* parent)
  {
    systemWindow = parent;
    return false;
  }

  void MAudioPluginVSTAdapter::MEditor::close()
  {
    systemWindow = nullptr;
  }

  void MAudioPluginVSTAdapter::MEditor::idle()
  {
    // The due timers ran at the start of the host's idle call.
    (void)Adapter;
  }
} // namespace Vst2

// ---- Creation ----------------------------------------------------------------------------------------------------

Vst2::MAudioPluginVSTAdapter* MVST2DispatchCreateInstanceImpl(char const* name, char const* moduleName,
                                                              Vst2::VstInt32 uniqueID,
                                                              Vst2::audioMasterCallback audioMaster)
{
  // The host's C entry cannot let an exception through, so a failed creation comes back as null.
  // MCreateHostAdapter holds the module lock during the whole call and uses bound to decide who
  // frees the plug-in when the constructor throws.
  return MHostGuarded("VST Plugin main", static_cast<Vst2::MAudioPluginVSTAdapter*>(nullptr),
                      [&]() -> Vst2::MAudioPluginVSTAdapter* {
                        return MCreateHostAdapter(name, moduleName, [&](MAudioPlugin& plugin, bool* bound) {
                          return new Vst2::MAudioPluginVSTAdapter(audioMaster, plugin, uniqueID, bound);
                        });
                      });
}
