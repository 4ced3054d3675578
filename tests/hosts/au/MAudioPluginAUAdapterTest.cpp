// The Audio Unit adapter core in process, driven as the platform's base classes would drive it, over a recording
// plug-in: creation and life, formats and channel configurations, every property with exact and short sizes,
// parameters and scheduled events, the state dictionary, the render call with and without transport answers, notes
// in, MIDI out as packet lists (read back with Python's struct and mido), gestures and latency notifications.

#include "hosts/au/MAudioPluginAUAdapter.h"

#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "parameters/MParameter.h"
#include "parameters/MParameterBool.h"
#include "plugin/MAudioPlugin.h"
#include "runtime/MModule.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include "hosts/MHostTestParameter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

using namespace MAU;

namespace
{
  // While HostName is empty this parameter reports no host name of its own, yet the plug-in still
  // lists Level and Long under names. A test that wants a particular host name assigns HostName
  // directly, and later name queries then return it.
  struct PlainParameter : MHostTestParameter
  {
    // 0.25 differs from the range ends 0 and 1 and from the default of 1 that on/off parameters
    // report, so a parameter info record holding 0.25 must have taken it from here. It is also
    // exact as a float, which allows an equality check.
    double GetParameterDefaultValue() const override { return 0.25; }
    MStringT<60> GetParameterUnitsName() const override { return "dB"; }
    bool HasParameterIDForHost() const override { return !HostName.IsEmpty(); }
    MStringT<60> GetParameterIDForHost(char) const override { return HostName; }
    MStringT<60> HostName;
  };

  // At 60 characters the name is longer than the 51 that fit the short name in ParameterInfo, so
  // ParameterListAndInfo can see the short name cut while the full name keeps all its characters.
  std::string const LongName(60, 'L');

  // The tests fill this aggregate by position, so the order of the fields matters. Options{2, 1,
  // 2, true} means two input buses, one to two channels and MIDI output; Options{0} means no input
  // bus with the other defaults. Swapping two fields would still compile and silently change what
  // those tests exercise.
  struct Options
  {
    int inputBuses = 2;
    int minChannels = 1;
    int maxChannels = 2;
    bool midiOut = false;
    // Tail and latency are in samples, tail first: Options{2, 1, 2, false, 4410, 441} has a tail
    // of 4410 and a latency of 441. A tail of -1 means endless, which the adapter reports as 1e10
    // seconds.
    int tail = 0;
    int latency = 0;
  };

  // Host parameters Level (continuous, "dB"), a 60-character name and an on/off Switch (default off); output =
  // 0.5 × input; records set-ups, notes, host-information changes and the level at each processing call.
  class RecordingPlugin : public MAudioPlugin
  {
  public:
    // The plug-in is created with new and handed to an adapter, which frees it. The options are
    // copied into Opt because AfterInitializePlugin, GetTailSamples and GetLatency still read them
    // after the constructor has returned.
    explicit RecordingPlugin(Options o = {}) : MAudioPlugin(MPluginCreateParams("TestModule", "")), Opt(o)
    {
      // The bus counts and channel limits have to be in place before an adapter is built over the
      // plug-in: they decide its element counts and its list of channel configurations.
      InputBuses = o.inputBuses;
      CurrentInputBuses = o.inputBuses;
      OutputBuses = 1;
      MinChannels = o.minChannels;
      MaxChannels = o.maxChannels;
      MultiParameterCount = 0;
      ControllerCount = 0;
      // The tests require at least three host parameters and look up Level and Switch with
      // GetParameterIndex, so a test that needs one of these should ask for its index instead of
      // assuming its place in the list.
      Level.Initialize(this, "Level", "Level", MStringT<60>());
      Long.Initialize(this, MStringT<60>(LongName.c_str()), "Long", MStringT<60>());
      Switch.SetB(this, "Switch", "Switch", "An on/off switch", 0, MParameterButtonType::Default, 0);
      // The room is reserved here, outside rendering, because the allocation test expects a render
      // to allocate nothing. The recording methods append only while there is capacity, so entries
      // after the 64th are left out and not recorded.
      Notes.reserve(64);
      Calls.reserve(64);
    }
    // The MIDI output flag is set or cleared explicitly, so the option decides the outcome
    // whatever the flag was when this is called. The adapter's MIDI output properties depend on
    // it.
    void AfterInitializePlugin() override
    {
      if (Opt.midiOut)
        StructureFlags |= MAudioPluginAUAdapter::ProducesMIDIOutput;
      else
        StructureFlags &= ~MAudioPluginAUAdapter::ProducesMIDIOutput;
    }
    void SetupBasicPlugin() override
    {
      // The count goes up before the throw, so a set-up that fails is counted as well. Tests
      // compare Setups with a value saved earlier, since building the adapter already runs at
      // least one set-up.
      ++Setups;
      if (ThrowOnSetup)
        throw std::runtime_error("set-up failed");
    }
    // Halving a float is exact here, so tests can compare output and input samples with equality.
    // A missing input table or a null channel entry gives silence, which covers a unit with no
    // input buses and the empty second entry of a mono input.
    void ProcessBasicPlugin(float** in, float** out, int n) override
    {
      // Position still holds the samples processed before this call, so Start is the call's first
      // sample counted from the plug-in's creation: two calls of 256 samples record 0 and 256. A
      // Position of 0 after a render shows that no samples reached the plug-in.
      if (Calls.size() < Calls.capacity())
        Calls.push_back({Position, Level.GetParameterProcessing()});
      Position += n;
      for (int c = 0; c < BaseChannelCount && c < 2; ++c)
        for (int i = 0; i < n; ++i)
          out[c][i] = in && in[c] ? 0.5f * in[c][i] : 0.0f;
      // Emit is sent again in each processing call until a test clears it. With two messages in
      // Emit, eight slices of one call each would queue sixteen messages.
      for (auto const& m : Emit)
      {
        // Status bytes are 0x80 and above, so the explicit casts are needed: brace initialization
        // would otherwise reject the narrowing from int to char. The fourth byte is a plain zero
        // after the three message bytes.
        char message[4] = {char(m[0]), char(m[1]), char(m[2]), 0};
        GenerateMIDIEvent(m[3], message);
      }
    }
    void ProcessNote(MMIDINoteParams& params) override
    {
      // The note is copied before the base class receives it by non-const reference, so the record
      // shows what the adapter delivered, unaffected by anything the base class does to it.
      if (Notes.size() < Notes.capacity())
        Notes.push_back(params);
      MAudioPlugin::ProcessNote(params);
    }
    void HostInfoChanged() override { ++HostInfoChanges; }
    MStringT<60> GetInputBusName(int bus) override
    {
      if (ThrowOnBusName)
        throw std::runtime_error("no bus names");
      return MAudioPlugin::GetInputBusName(bus);
    }
    // One flag serves all instances of the class, so a test that raises it must lower it again
    // before the next adapter is built; building an adapter asks for the bus names and would throw
    // once more.
    static inline bool ThrowOnBusName = false;
    // Throwing from here makes the settings impossible to write. SaveState then has to turn the
    // exception into an error code and leave the data entry out of the dictionary.
    void Store(MXmlStore& store) override
    {
      if (FailStore)
        throw MException("RecordingPlugin::Store", "the settings cannot be written", 0);
      MAudioPlugin::Store(store);
    }
    int GetTailSamples() override { return Opt.tail; }
    int GetLatency() override { return Opt.latency; }

    // Start is a sample count since the plug-in was created, and Level is the parameter's
    // processing value as read when that call began.
    struct Call
    {
      int Start;
      double Level;
    };
    Options Opt;
    PlainParameter Level;
    PlainParameter Long;
    MParameterBool Switch;
    int Setups = 0;
    bool ThrowOnSetup = false;
    bool FailStore = false;
    int HostInfoChanges = 0;
    int Position = 0;
    std::vector<Call> Calls;
    // Tests empty this with clear(), which keeps the vector's capacity, so recording goes on
    // without allocating.
    std::vector<MMIDINoteParams> Notes;
    /// Messages the next processing calls send: status, data 1, data 2, offset.
    std::vector<std::array<int, 4>> Emit;
  };

  // The host's side of the input buses: one stereo block of a ramp per bus.
  struct HostInput
  {
    // The factor c + 1 gives the channels different ramps: sample 150 of channel 2 is 3 × 0.001 ×
    // 50 = 0.15, and in channel 0 it is 0.05. The capacity must cover the largest slice a test
    // renders, because Supply hands out the pointers without looking at the frame count.
    explicit HostInput(std::uint32_t capacity = 4096)
        : channels(4, std::vector<float>(capacity))
    {
      for (std::size_t c = 0; c < channels.size(); ++c)
        for (std::size_t i = 0; i < capacity; ++i)
          channels[c][i] = float(c + 1) * 0.001f * float(i % 100);
    }
    // Supplies input by pointing the list's buffers at this object's channels, without copying.
    // Bus b, buffer k maps to channel 2b + k, so bus 1 gets channels 2 and 3; the modulo keeps
    // higher buses within the four channels. Tests can therefore compare the adapter's input table
    // with Channel(c) by address.
    static OSStatus Supply(void* user, std::uint32_t&, TimeStamp const&, std::uint32_t bus, std::uint32_t,
                           BufferList& list)
    {
      auto* self = static_cast<HostInput*>(user);
      // This counts calls, one for each bus pulled and not one for each channel, so a stereo main
      // input with an unconnected side chain adds 1 per slice.
      ++self->pulls;
      for (std::uint32_t k = 0; k < list.Count; ++k)
        list.Buffers[k].Data = self->channels[std::size_t(bus * 2 + k) % self->channels.size()].data();
      return NoErr;
    }
    float* Channel(int c) { return channels[std::size_t(c)].data(); }
    std::vector<std::vector<float>> channels;
    int pulls = 0;
  };

  struct MIDIReceiver
  {
    // The bytes are copied into lists, so a test can inspect them after the render without relying
    // on the adapter's own buffer. The count goes up before the keep check and therefore also
    // covers lists that are not stored.
    static OSStatus Receive(void* user, TimeStamp const&, std::uint32_t output, std::uint8_t const* list,
                            std::uint32_t size)
    {
      auto* self = static_cast<MIDIReceiver*>(user);
      ++self->received;
      if (!self->keep)
        return NoErr;
      self->lists.emplace_back(list, list + size);
      self->outputs.push_back(output);
      return NoErr;
    }
    std::vector<std::vector<std::uint8_t>> lists;
    std::vector<std::uint32_t> outputs;
    bool keep = true; ///< false: only counted, so the render allocates nothing on its behalf
    int received = 0;
  };

  // Only the address matters: it is the component identity given to the adapters and comes back as
  // the Unit of the gesture events. The value is not read.
  int ComponentInstance = 0;

  // An adapter over a fresh recording plug-in, its main input connected to a host supply.
  struct Fixture
  {
    // Members are initialized in declaration order, so plugin has to stay declared before adapter,
    // whose initializer dereferences it. The adapter then owns the plug-in and frees it, which
    // makes the raw pointer usable only while the adapter lives.
    explicit Fixture(Options o = {})
        : plugin(new RecordingPlugin(o)),
          adapter(std::make_unique<MAudioPluginAUAdapter>(*plugin, &ComponentInstance, false, FourCC("Test")))
    {
      // Without input buses there is no element 0 to connect. With two buses only the main input
      // is connected, so the side chain has no supply until a test gives it one.
      if (o.inputBuses > 0)
        adapter->SetInputCallback(0, &HostInput::Supply, &input);
    }
    // The flags go in with the silence bit set, so a test can tell from lastFlags that the adapter
    // cleared it. Only the sample time is marked valid in the time stamp.
    OSStatus Render(std::uint32_t frames = 256, double sampleTime = 0.0)
    {
      std::uint32_t flags = RenderOutputIsSilence;
      TimeStamp time;
      time.SampleTime = sampleTime;
      time.Flags = TimeStampSampleTimeValid;
      OSStatus r = adapter->Render(flags, time, frames);
      lastFlags = flags;
      return r;
    }
    // A fatal gtest assertion returns from the function it is in, which is why this helper returns
    // void. On failure it ends this helper but not the test that called it.
    void ConnectMIDIOutput()
    {
      MIDIOutputCallbackStruct callback{&MIDIReceiver::Receive, &midi};
      ASSERT_EQ(adapter->SetProperty(MIDIOutputCallbackProperty, GlobalScope, 0, &callback, sizeof callback), NoErr);
    }
    RecordingPlugin* plugin;
    std::unique_ptr<MAudioPluginAUAdapter> adapter;
    HostInput input;
    MIDIReceiver midi;
    std::uint32_t lastFlags = 0;
  };

  // Turns the binary packet list into text for the Python script, two digits per byte with a
  // leading zero: 0x90 gives "90" and 5 gives "05". The third character in part is for the
  // terminator.
  std::string Hex(std::vector<std::uint8_t> const& bytes)
  {
    std::string text;
    char part[3];
    for (std::uint8_t b : bytes)
    {
      std::snprintf(part, sizeof part, "%02x", b);
      text += part;
    }
    return text;
  }

  // Takes over the reference that a property call handed out and releases it at the end of the
  // scope, also when an assertion leaves the test early. Copying is deleted because two holders
  // would release the same text twice.
  struct TextHolder
  {
    explicit TextHolder(Text* t) : text(t) {}
    ~TextHolder() { ReleaseText(text); }
    TextHolder(TextHolder const&) = delete;
    TextHolder& operator=(TextHolder const&) = delete;
    std::string const& Get() const { return text->Utf8; }
    Text* text;
  };
} // namespace

// ---- Creation and life ---------------------------------------------------------------------------------------------

TEST(MAudioPluginAUAdapter, ConstructionBindsThePluginAsAnEffectAt44100)
{
  // This test pins the state of an adapter before the host has set anything: identity, the default
  // rate of 44100, a first set-up already done, and elements that exist but do not count as
  // initialized until Initialize runs.
  Fixture f;
  EXPECT_EQ(f.adapter->GetComponentType(), FourCC("aumf"));
  EXPECT_EQ(f.adapter->GetComponentSubType(), FourCC("Test"));
  // 0x20800 is 133120 in decimal, the same number that SaveState writes under the "version" key.
  EXPECT_EQ(f.adapter->Version(), 0x20800u);
  EXPECT_TRUE(f.adapter->SupportsTail());
  EXPECT_FALSE(f.adapter->CanScheduleParameters());
  EXPECT_EQ(f.adapter->GetPlugin(), f.plugin);
  EXPECT_TRUE(f.adapter->HostInfo.Texts[0] == "AU");
  EXPECT_EQ(f.plugin->HostSampleRate, 44100.0);
  EXPECT_GE(f.plugin->Setups, 1);
  EXPECT_TRUE(f.adapter->GetPresetName() == "Default");
  EXPECT_EQ(f.adapter->GetElementCount(InputScope), 2u);
  EXPECT_EQ(f.adapter->GetElementCount(OutputScope), 1u);
  EXPECT_EQ(f.adapter->GetInitializedInputs(), 0u);

  // The third argument alone makes this an instrument: it changes the component type from "aumf"
  // to "aumu". The plug-in has no other owner here, as the adapter on the stack frees it.
  MAudioPluginAUAdapter instrument(*new RecordingPlugin(Options{0}), nullptr, true, FourCC("Inst"));
  EXPECT_EQ(instrument.GetComponentType(), FourCC("aumu"));
}

// The property returns the adapter's own address, and IsLive tells whether such an address still
// belongs to an existing adapter. After the block the pointer is compared but not dereferenced, so
// using the stale value here is fine.
TEST(MAudioPluginAUAdapter, LiveAdaptersAnswerTheirAddress)
{
  void* address = nullptr;
  {
    Fixture f;
    EXPECT_EQ(f.adapter->GetProperty(AdapterAddressProperty, GlobalScope, 0, &address, sizeof address), NoErr);
    EXPECT_EQ(address, f.adapter.get());
    EXPECT_TRUE(MAudioPluginAUAdapter::IsLive(address));
    // Four bytes are not enough for the 8-byte pointer, so the call is refused. The address read
    // before stays in the variable and is used again after the block.
    EXPECT_EQ(f.adapter->GetProperty(AdapterAddressProperty, GlobalScope, 0, &address, 4), InvalidPropertyValue);
  }
  EXPECT_FALSE(MAudioPluginAUAdapter::IsLive(address));
  // The count covers the whole process, so a zero here also requires that no earlier test left an
  // adapter alive.
  EXPECT_EQ(MAudioPluginAUAdapter::GetLiveCount(), 0);
}

TEST(MAudioPluginAUAdapter, AFailedCreationAnswersNullAndLeavesNothing)
{
  // This program links no module factory, so the module entry throws: null, with no adapter, plug-in or module
  // left (the sanitizer build's leak checker would see them).
  EXPECT_EQ(MAUDispatchCreateInstance(nullptr, "Vornhelm", "", false, FourCC("Vnhk")), nullptr);
  // Null names have to end the same way as usable ones: the creation function answers null and
  // lets no exception out to the host.
  EXPECT_EQ(MAUDispatchCreateInstance(nullptr, nullptr, nullptr, false, 0), nullptr);
  EXPECT_EQ(MAUCreateProductInstance(nullptr), nullptr);
  EXPECT_EQ(MAudioPluginAUAdapter::GetLiveCount(), 0);
  EXPECT_EQ(MGetModuleCount(), 0);
  // A host may pass the null of a failed creation straight on to the destroy function, so that
  // call has to accept null.
  MAUDispatchDestroyInstance(nullptr);
}

// ---- Channel configurations and formats ---------------------------------------------------------------------------

TEST(MAudioPluginAUAdapter, AConstructionThatThrowsAfterBindingFreesThePluginOnce)
{
  // The partial adapter's interface owns the plug-in once bound: the sanitizer build sees a leak or a double free.
  RecordingPlugin::ThrowOnBusName = true;
  // The constructor reports through bound whether it had taken over the plug-in before it threw.
  // Here it had, so the plug-in is already freed and the test must not delete it; with bound still
  // false it would belong to the caller.
  auto* plugin = new RecordingPlugin();
  bool bound = false;
  EXPECT_THROW(MAudioPluginAUAdapter(*plugin, nullptr, false, 0, nullptr, &bound), std::runtime_error);
  // EXPECT_THROW does not end the test when it fails, so this line is reached either way and the
  // shared flag cannot spoil the adapters of later tests.
  RecordingPlugin::ThrowOnBusName = false;
  EXPECT_TRUE(bound);
  EXPECT_EQ(MAudioPluginAUAdapter::GetLiveCount(), 0);
}

// The expected lists follow one pattern: the outputs run from the minimum to the maximum, and for
// each output count the inputs run from 1 up to that count. Limits 1 to 3 give 1-1, then 1-2 and
// 2-2, then 1-3, 2-3 and 3-3. Inputs do not exceed outputs, and a plug-in without input buses
// offers one pair, 0 in and the maximum out.
TEST(MAudioPluginAUAdapter, ChannelConfigurationsFollowThePluginsLimits)
{
  struct Case
  {
    Options options;
    std::vector<std::pair<int, int>> expected;
  };
  Case const cases[] = {
      {Options{2, 1, 2}, {{1, 1}, {1, 2}, {2, 2}}},
      {Options{2, 2, 2}, {{1, 2}, {2, 2}}},
      {Options{0, 1, 2}, {{0, 2}}},
      {Options{1, 1, 3}, {{1, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}, {3, 3}}},
  };
  for (Case const& c : cases)
  {
    Fixture f(c.options);
    ChannelInfo const* first = nullptr;
    std::uint32_t const count = f.adapter->SupportedNumChannels(&first);
    ASSERT_EQ(count, c.expected.size());
    for (std::size_t i = 0; i < count; ++i)
    {
      EXPECT_EQ(first[i].InChannels, c.expected[i].first) << i;
      EXPECT_EQ(first[i].OutChannels, c.expected[i].second) << i;
    }
    // The host keeps the pointer it is given, so the table must stay where it is: a second call
    // returns the same address. A null argument asks for the count alone.
    ChannelInfo const* second = nullptr;
    EXPECT_EQ(f.adapter->SupportedNumChannels(&second), count);
    EXPECT_EQ(first, second) << "computed once";
    EXPECT_EQ(f.adapter->SupportedNumChannels(nullptr), count);
  }
}

// SetStreamFormat accepts each of these formats, and it is Initialize that judges them. A refusal
// must come before any change, so the channel counts and the number of set-ups are recorded after
// the format is set and compared after Initialize.
TEST(MAudioPluginAUAdapter, InitializeRefusesLayoutsAndFormatsItCannotRender)
{
  // The returned function captures the format by value because it runs later, in the loop, when
  // the parameter of this lambda no longer exists.
  auto withOutput = [](StreamFormat format) {
    return [format](MAudioPluginAUAdapter& a) { return a.SetStreamFormat(OutputScope, 0, format); };
  };
  // The size fields are changed along with the flags, 2 bytes per frame and 16 bits per channel,
  // so the record describes valid integer audio and is refused for its sample type, not for
  // contradicting itself.
  StreamFormat int16 = StreamFormat::Float32(48000, 2);
  int16.FormatFlags = FormatIsSignedInteger | FormatIsPacked | FormatIsNonInterleaved;
  int16.BytesPerFrame = int16.BytesPerPacket = 2;
  int16.BitsPerChannel = 16;
  StreamFormat bigEndian = StreamFormat::Float32(48000, 2);
  bigEndian.FormatFlags |= FormatIsBigEndian;
  StreamFormat fixed = StreamFormat::Float32(48000, 2);
  // A non-zero count of fraction bits in this field of the flags marks fixed-point samples,
  // although the rest of the record still describes 32-bit floats.
  fixed.FormatFlags |= 24u << FormatFractionShift;
  StreamFormat packets = StreamFormat::Float32(48000, 2);
  packets.FramesPerPacket = 2;
  struct Case
  {
    char const* name;
    std::function<OSStatus(MAudioPluginAUAdapter&)> prepare;
    OSStatus expected;
  };
  // Interleaved floats pass Initialize and are turned down later by Render with
  // FormatNotSupported. The mono output fails in one case because both inputs keep their default
  // two channels, and more inputs than outputs is not an offered configuration.
  Case const cases[] = {
      {"3 outputs", withOutput(StreamFormat::Float32(48000, 3)), FormatNotSupported},
      {"16-bit integers", withOutput(int16), FormatNotSupported},
      {"big-endian floats", withOutput(bigEndian), FormatNotSupported},
      {"fixed point", withOutput(fixed), FormatNotSupported},
      {"2 frames per packet", withOutput(packets), FormatNotSupported},
      {"2 in, 1 out",
       [](MAudioPluginAUAdapter& a) { return a.SetStreamFormat(OutputScope, 0, StreamFormat::Float32(48000, 1)); },
       FormatNotSupported},
      {"interleaved floats", withOutput(StreamFormat::Float32(48000, 2, true)), NoErr},
      {"non-interleaved floats", withOutput(StreamFormat::Float32(48000, 2)), NoErr},
      {"mono", [](MAudioPluginAUAdapter& a) {
         // Both inputs become mono before the output does; with a stereo input left in place the
         // mono output would be refused as 2 in, 1 out.
         a.SetStreamFormat(InputScope, 0, StreamFormat::Float32(48000, 1));
         a.SetStreamFormat(InputScope, 1, StreamFormat::Float32(48000, 1));
         return a.SetStreamFormat(OutputScope, 0, StreamFormat::Float32(48000, 1));
       }, NoErr},
  };
  for (Case const& c : cases)
  {
    Fixture f;
    ASSERT_EQ(c.prepare(*f.adapter), NoErr) << c.name;
    int const inputs = f.adapter->GetInputChannels();
    int const outputs = f.adapter->GetOutputChannels();
    int const setups = f.plugin->Setups;
    EXPECT_EQ(f.adapter->Initialize(), c.expected) << c.name;
    EXPECT_EQ(f.adapter->IsInitialized(), c.expected == NoErr) << c.name;
    if (c.expected != NoErr)
    {
      EXPECT_EQ(f.adapter->GetInputChannels(), inputs) << c.name << ": the set-up is left as it was";
      EXPECT_EQ(f.adapter->GetOutputChannels(), outputs) << c.name;
      EXPECT_EQ(f.plugin->Setups, setups) << c.name;
      EXPECT_EQ(f.adapter->GetInitializedOutputs(), 0u) << c.name;
    }
  }
}

TEST(MAudioPluginAUAdapter, InitializeRunsThePluginAtTheOutputRateAndCleanupEmptiesTheElements)
{
  for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
    for (std::uint32_t channels : {1u, 2u})
    {
      Fixture f;
      // All three elements get the same rate and channel count, so the loop also proves that a
      // rate set on the output element reaches the plug-in as HostSampleRate.
      ASSERT_EQ(f.adapter->SetStreamFormat(InputScope, 0, StreamFormat::Float32(rate, channels)), NoErr);
      ASSERT_EQ(f.adapter->SetStreamFormat(InputScope, 1, StreamFormat::Float32(rate, channels)), NoErr);
      ASSERT_EQ(f.adapter->SetStreamFormat(OutputScope, 0, StreamFormat::Float32(rate, channels)), NoErr);
      EXPECT_TRUE(f.adapter->StreamFormatWritable(OutputScope, 0));
      ASSERT_EQ(f.adapter->Initialize(), NoErr) << rate << " " << channels;
      EXPECT_EQ(f.plugin->HostSampleRate, rate);
      EXPECT_EQ(f.adapter->GetInputChannels(), int(channels));
      EXPECT_EQ(f.adapter->GetOutputChannels(), int(channels));
      EXPECT_EQ(f.adapter->GetInitializedInputs(), 2u);
      EXPECT_EQ(f.adapter->GetInitializedOutputs(), 1u);
      // Formats are locked from Initialize until Cleanup. In between the adapter reports them as
      // not writable and refuses a change, so the layout chosen by Initialize cannot shift under a
      // running render.
      EXPECT_FALSE(f.adapter->StreamFormatWritable(OutputScope, 0));
      EXPECT_EQ(f.adapter->SetStreamFormat(OutputScope, 0, StreamFormat::Float32(rate, 1)), InvalidPropertyValue);
      EXPECT_EQ(f.Render(256), NoErr);
      f.adapter->Cleanup();
      EXPECT_EQ(f.adapter->GetInitializedInputs(), 0u);
      EXPECT_EQ(f.adapter->GetInitializedOutputs(), 0u);
      EXPECT_TRUE(f.adapter->StreamFormatWritable(OutputScope, 0));
      // After Cleanup the unit answers as it did before its first Initialize, although the input
      // callback is still set.
      EXPECT_EQ(f.Render(256), NoConnection);
    }
}

TEST(MAudioPluginAUAdapter, StreamFormatsAndSliceLimitsFromTheHostAreBounded)
{
  Fixture f;
  StreamFormat bad = StreamFormat::Float32(48000, 2);
  // With one output and two inputs the valid elements are output 0 and inputs 0 and 1, so output 1
  // and input 2 are the first ones past the end. The global scope has no stream format.
  EXPECT_EQ(f.adapter->SetStreamFormat(OutputScope, 1, bad), InvalidElement);
  EXPECT_EQ(f.adapter->SetStreamFormat(InputScope, 2, bad), InvalidElement);
  EXPECT_EQ(f.adapter->SetStreamFormat(GlobalScope, 0, bad), InvalidElement);
  // Zero, negative, not-a-number and infinite rates are all refused. After the loop bad still
  // holds the infinite rate, so the later checks build their own formats.
  for (double rate : {0.0, -44100.0, std::nan(""), HUGE_VAL})
  {
    bad.SampleRate = rate;
    EXPECT_EQ(f.adapter->SetStreamFormat(OutputScope, 0, bad), InvalidPropertyValue) << rate;
  }
  EXPECT_EQ(f.adapter->SetStreamFormat(OutputScope, 0, StreamFormat::Float32(48000, 0)), InvalidPropertyValue);
  EXPECT_EQ(f.adapter->SetStreamFormat(OutputScope, 0, StreamFormat::Float32(48000, 100000)), InvalidPropertyValue);
  EXPECT_EQ(f.adapter->SetMaximumFramesPerSlice(0), InvalidPropertyValue);
  EXPECT_EQ(f.adapter->SetMaximumFramesPerSlice(MAudioPluginAUAdapter::MaxFramesLimit + 1), InvalidPropertyValue);
  EXPECT_EQ(f.adapter->SetMaximumFramesPerSlice(512), NoErr);
  // Reading the format back shows that none of the refused calls changed it: the output still has
  // its two channels.
  StreamFormat format;
  EXPECT_EQ(f.adapter->GetStreamFormat(OutputScope, 0, format), NoErr);
  EXPECT_EQ(format.ChannelsPerFrame, 2u);
  EXPECT_EQ(f.adapter->SetInputCallback(5, &HostInput::Supply, nullptr), InvalidElement);
}

TEST(MAudioPluginAUAdapter, ResetRunsTheSetUpAndResetsTheRenderTimeEvenAfterAnException)
{
  Fixture f;
  ASSERT_EQ(f.adapter->Initialize(), NoErr);
  ASSERT_EQ(f.Render(128, 4096.0), NoErr);
  EXPECT_EQ(f.adapter->GetCurrentRenderTime().SampleTime, 4096.0);
  int const setups = f.plugin->Setups;
  // Reset runs exactly one set-up and puts the current render time back to -1, the value that
  // stands for no render yet.
  EXPECT_EQ(f.adapter->Reset(GlobalScope, 0), NoErr);
  EXPECT_EQ(f.plugin->Setups, setups + 1);
  EXPECT_EQ(f.adapter->GetCurrentRenderTime().SampleTime, -1.0);

  // Another render first moves the time to 8192. Without it the time would still be -1 from the
  // first reset, and the checks after the throwing set-up would pass even if that reset had done
  // nothing.
  ASSERT_EQ(f.Render(128, 8192.0), NoErr);
  f.plugin->ThrowOnSetup = true;
  // The plug-in's exception is kept from the host: Reset still answers NoErr, and the render time
  // and its flags are cleared although the set-up did not finish.
  EXPECT_EQ(f.adapter->Reset(GlobalScope, 0), NoErr);
  EXPECT_EQ(f.adapter->GetCurrentRenderTime().SampleTime, -1.0);
  EXPECT_EQ(f.adapter->GetCurrentRenderTime().Flags, 0u);
  f.plugin->ThrowOnSetup = false;
}

// ---- Properties ----------------------------------------------------------------------------------------------------

TEST(MAudioPluginAUAdapter, PropertyInfoAnswersSizesScopesAndRefusals)
{
  // The expected sizes are partly written as plain numbers so that a changed record layout is
  // noticed. Those that contain a pointer assume 64-bit pointers: a ParameterIDName is two 4-byte
  // numbers and an 8-byte pointer, 16 in all.
  struct Case
  {
    std::uint32_t id;
    Options options;
    OSStatus result;
    std::uint32_t size;
    bool writable;
  };
  // Some answers depend on the plug-in: the MIDI output information needs one that produces MIDI,
  // and the instrument count needs one without input buses. The host identifier and the MIDI
  // callback can be written with SetProperty, yet the information call does not know them.
  Case const cases[] = {
      {BypassEffectProperty, {}, NoErr, 4, true},
      {InPlaceProcessingProperty, {}, NoErr, 4, true},
      {OfflineRenderProperty, {}, NoErr, 4, true},
      {ParameterStringFromValueProperty, {}, NoErr, sizeof(ParameterStringFromValue), false},
      {ParameterIDNameProperty, {}, NoErr, 16, false},
      {AdapterAddressProperty, {}, NoErr, 8, false},
      {CocoaUIProperty, {}, InvalidProperty, 0, false}, // no view-info function given
      {MIDIOutputCallbackInfoProperty, {}, InvalidProperty, 0, false},
      {MIDIOutputCallbackInfoProperty, Options{2, 1, 2, true}, NoErr, 8, false},
      {InstrumentCountProperty, {}, InvalidProperty, 0, false},
      {InstrumentCountProperty, Options{0}, NoErr, 4, false},
      {HostIdentifierProperty, {}, InvalidProperty, 0, false},
      {MIDIOutputCallbackProperty, {}, InvalidProperty, 0, false},
      {12345, {}, InvalidProperty, 0, false},
  };
  for (Case const& c : cases)
  {
    Fixture f(c.options);
    std::uint32_t size = 0;
    bool writable = false;
    EXPECT_EQ(f.adapter->GetPropertyInfo(c.id, GlobalScope, 0, size, writable), c.result) << c.id;
    if (c.result == NoErr)
    {
      EXPECT_EQ(size, c.size) << c.id;
      EXPECT_EQ(writable, c.writable) << c.id;
    }
    // The same ids are asked for again on the input and output scopes. Even those known globally
    // are refused there, because these properties exist on the global scope alone.
    EXPECT_EQ(f.adapter->GetPropertyInfo(c.id, InputScope, 0, size, writable), InvalidProperty) << c.id;
    EXPECT_EQ(f.adapter->GetPropertyInfo(c.id, OutputScope, 0, size, writable), InvalidProperty) << c.id;
  }
  static_assert(sizeof(ParameterIDName) == 16);
}

TEST(MAudioPluginAUAdapter, TheViewPropertyIsFilledByTheCreatorsFunction)
{
  auto* plugin = new RecordingPlugin();
  // The function given to the constructor is what makes the view property exist;
  // PropertyInfoAnswersSizesScopesAndRefusals shows it refused without one. Each read calls the
  // function, which fills the record with new texts.
  MAudioPluginAUAdapter adapter(*plugin, nullptr, false, FourCC("Test"), [](CocoaViewInfo& info) {
    info.BundleLocation = CreateText("/bundle");
    info.ClassName = CreateText("ViewFactory");
    return NoErr;
  });
  std::uint32_t size = 0;
  // This starts as true so that the false checked below has to come from the call.
  bool writable = true;
  ASSERT_EQ(adapter.GetPropertyInfo(CocoaUIProperty, GlobalScope, 0, size, writable), NoErr);
  EXPECT_EQ(size, sizeof(CocoaViewInfo));
  EXPECT_FALSE(writable);
  CocoaViewInfo info;
  ASSERT_EQ(adapter.GetProperty(CocoaUIProperty, GlobalScope, 0, &info, sizeof info), NoErr);
  // The caller of the property owns both texts, and the holders release them.
  TextHolder bundle(info.BundleLocation), name(info.ClassName);
  EXPECT_EQ(bundle.Get(), "/bundle");
  EXPECT_EQ(name.Get(), "ViewFactory");
  EXPECT_EQ(adapter.SetProperty(CocoaUIProperty, GlobalScope, 0, &info, sizeof info), InvalidProperty);
}

// Sizes come from the host, so the adapter checks them before it touches the memory. A refused
// write must store nothing and a refused read must leave the caller's record as it was.
TEST(MAudioPluginAUAdapter, EveryPropertyChecksItsRecordSize)
{
  Fixture f(Options{2, 1, 2, true});
  std::uint32_t value = 1;
  // Written: exactly the record's size, not less and not more.
  for (std::uint32_t id : {BypassEffectProperty, InPlaceProcessingProperty, OfflineRenderProperty})
  {
    // The variable has 4 bytes, so 3 is one too few and 8 would reach past its end. The refusal
    // has to come from the size alone, before the value is read.
    EXPECT_EQ(f.adapter->SetProperty(id, GlobalScope, 0, &value, 3), InvalidPropertyValue) << id;
    EXPECT_EQ(f.adapter->SetProperty(id, GlobalScope, 0, &value, 8), InvalidPropertyValue) << id;
    EXPECT_EQ(f.adapter->SetProperty(id, GlobalScope, 0, nullptr, 4), InvalidPropertyValue) << id;
    EXPECT_EQ(f.adapter->SetProperty(id, InputScope, 0, &value, 4), InvalidProperty) << id;
    EXPECT_EQ(f.adapter->SetProperty(id, GlobalScope, 0, &value, 4), NoErr) << id;
  }
  HostIdentifier host;
  EXPECT_EQ(f.adapter->SetProperty(HostIdentifierProperty, GlobalScope, 0, &host, sizeof host - 1),
            InvalidPropertyValue);
  MIDIOutputCallbackStruct callback{&MIDIReceiver::Receive, &f.midi};
  // Eight bytes cover the function pointer but not the user pointer behind it. Taking such a half
  // record would leave a callback with an unknown user value, so nothing is stored.
  EXPECT_EQ(f.adapter->SetProperty(MIDIOutputCallbackProperty, GlobalScope, 0, &callback, 8), InvalidPropertyValue);
  EXPECT_EQ(f.adapter->GetMIDIOutputCallback().Callback, nullptr);
  // Read-only properties are refused for writing; reading needs the record's room.
  EXPECT_EQ(f.adapter->SetProperty(ParameterIDNameProperty, GlobalScope, 0, &value, 4), InvalidProperty);
  // The 7 is a marker that shows whether a refused read wrote to the variable. The null name below
  // does the same job, and also shows that no text was created that nobody would release.
  std::uint32_t out = 7;
  EXPECT_EQ(f.adapter->GetProperty(BypassEffectProperty, GlobalScope, 0, &out, 2), InvalidPropertyValue);
  EXPECT_EQ(out, 7u);
  ParameterIDName name{0, 0, nullptr};
  EXPECT_EQ(f.adapter->GetProperty(ParameterIDNameProperty, GlobalScope, 0, &name, 8), InvalidPropertyValue);
  EXPECT_EQ(name.Name, nullptr);
  EXPECT_EQ(f.adapter->GetProperty(BypassEffectProperty, OutputScope, 0, &out, 4), InvalidProperty);
}

TEST(MAudioPluginAUAdapter, BypassChangesOnlyOnAChangeAndResetsAnInitializedUnit)
{
  Fixture f;
  ASSERT_EQ(f.adapter->Initialize(), NoErr);
  std::uint32_t value = 0;
  int setups = f.plugin->Setups;
  EXPECT_EQ(f.adapter->SetProperty(BypassEffectProperty, GlobalScope, 0, &value, 4), NoErr);
  EXPECT_EQ(f.plugin->Setups, setups) << "the state it already has: no reset";
  // Non-zero values all mean bypassed, and 7 is read back as 1. Sending 7 again is therefore no
  // change and runs no further set-up, which shows that the comparison is made on the state and
  // not on the raw number.
  value = 7;
  EXPECT_EQ(f.adapter->SetProperty(BypassEffectProperty, GlobalScope, 0, &value, 4), NoErr);
  EXPECT_EQ(f.plugin->Setups, setups + 1);
  std::uint32_t read = 0;
  EXPECT_EQ(f.adapter->GetProperty(BypassEffectProperty, GlobalScope, 0, &read, 4), NoErr);
  EXPECT_EQ(read, 1u);
  setups = f.plugin->Setups;
  EXPECT_EQ(f.adapter->SetProperty(BypassEffectProperty, GlobalScope, 0, &value, 4), NoErr);
  EXPECT_EQ(f.plugin->Setups, setups);
  // Once the unit is cleaned up the bypass value still changes, but no set-up runs for it.
  f.adapter->Cleanup();
  value = 0;
  EXPECT_EQ(f.adapter->SetProperty(BypassEffectProperty, GlobalScope, 0, &value, 4), NoErr);
  EXPECT_EQ(f.plugin->Setups, setups) << "not initialized: no reset";
  EXPECT_EQ(f.adapter->GetProperty(BypassEffectProperty, GlobalScope, 0, &read, 4), NoErr);
  EXPECT_EQ(read, 0u);
}

TEST(MAudioPluginAUAdapter, InPlaceAndOfflineFlags)
{
  Fixture f;
  std::uint32_t value = 1;
  std::uint32_t read = 9;
  EXPECT_EQ(f.adapter->SetProperty(InPlaceProcessingProperty, GlobalScope, 0, &value, 4), NoErr);
  EXPECT_TRUE(f.adapter->IsInPlace());
  EXPECT_EQ(f.adapter->GetProperty(InPlaceProcessingProperty, GlobalScope, 0, &read, 4), NoErr);
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(f.adapter->SetProperty(OfflineRenderProperty, GlobalScope, 0, &value, 4), NoErr);
  EXPECT_TRUE(f.plugin->IsOffline());
  EXPECT_EQ(f.adapter->GetProperty(OfflineRenderProperty, GlobalScope, 0, &read, 4), NoErr);
  EXPECT_EQ(read, 1u);
  value = 0;
  EXPECT_EQ(f.adapter->SetProperty(OfflineRenderProperty, GlobalScope, 0, &value, 4), NoErr);
  EXPECT_FALSE(f.plugin->IsOffline());

  // In-place processing renders into the input's buffers, and a unit without input buses has none,
  // so switching it on is refused. The same unit does answer the instrument count, which is 1.
  Fixture instrument(Options{0});
  value = 1;
  EXPECT_EQ(instrument.adapter->SetProperty(InPlaceProcessingProperty, GlobalScope, 0, &value, 4),
            InvalidPropertyValue);
  EXPECT_FALSE(instrument.adapter->IsInPlace());
  EXPECT_EQ(instrument.adapter->GetProperty(InstrumentCountProperty, GlobalScope, 0, &read, 4), NoErr);
  EXPECT_EQ(read, 1u);
}

TEST(MAudioPluginAUAdapter, TheHostIdentifierBecomesTheHostName)
{
  struct Case
  {
    char const* identifier;
    std::uint8_t major;
    char const* expected;
  };
  // Known identifiers become a product name, and others are kept as they are. The match is
  // case-sensitive, which is why the capitalized identifier stays untouched. A major version above
  // 0 is added after a space; 255 checks that the byte is written as an unsigned number.
  Case const cases[] = {
      {"com.apple.logic.pro", 10, "Logic 10"},
      {"com.apple.logic.pro", 0, "Logic"},
      {"com.apple.audio.aulab", 2, "AULab 2"},
      {"com.motu.DigitalPerformer", 0, "Digital Performer"},
      {"com.presonus.auhost", 5, "Studio One 5"},
      {"org.example.Host", 0, "org.example.Host"},
      {"COM.APPLE.LOGIC.PRO", 0, "COM.APPLE.LOGIC.PRO"},
      {"Ħost ☃", 255, "Ħost ☃ 255"},
  };
  for (Case const& c : cases)
  {
    Fixture f;
    Text name{c.identifier};
    // The minor version and stage bytes are non-zero on purpose: none of them may show up in the
    // name.
    HostIdentifier host{&name, NumVersion{c.major, 0x12, 0x80, 0}};
    EXPECT_EQ(f.adapter->SetProperty(HostIdentifierProperty, GlobalScope, 0, &host, sizeof host), NoErr);
    EXPECT_EQ(MStringDetail::EncodeUtf8(f.adapter->HostInfo.Texts[1]), c.expected);
    EXPECT_EQ(f.plugin->HostInfoChanges, 0) << "the plug-in is not told";
  }
}

TEST(MAudioPluginAUAdapter, MIDIOutputPropertiesNeedAPluginWithMIDIOutput)
{
  Fixture plain;
  TextList* list = nullptr;
  EXPECT_EQ(plain.adapter->GetProperty(MIDIOutputCallbackInfoProperty, GlobalScope, 0, &list, sizeof list),
            InvalidProperty);
  MIDIOutputCallbackStruct callback{&MIDIReceiver::Receive, &plain.midi};
  // A plug-in without MIDI output makes reading the information fail, but writing the callback
  // still answers NoErr. The host cannot tell from the result that the callback was ignored.
  EXPECT_EQ(plain.adapter->SetProperty(MIDIOutputCallbackProperty, GlobalScope, 0, &callback, sizeof callback), NoErr);
  EXPECT_EQ(plain.adapter->GetMIDIOutputCallback().Callback, nullptr) << "answers 0 and stores nothing";

  Fixture midi(Options{2, 1, 2, true});
  ASSERT_EQ(midi.adapter->GetProperty(MIDIOutputCallbackInfoProperty, GlobalScope, 0, &list, sizeof list), NoErr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Items, std::vector<std::string>{"MIDI Output"});
  // The list belongs to the caller once the property has returned it, so the test has to release
  // it.
  ReleaseTextList(list);
  EXPECT_EQ(midi.adapter->SetProperty(MIDIOutputCallbackProperty, GlobalScope, 0, &callback, sizeof callback), NoErr);
  EXPECT_EQ(midi.adapter->GetMIDIOutputCallback().Callback, &MIDIReceiver::Receive);
  EXPECT_EQ(midi.adapter->GetMIDIOutputCallback().User, &plain.midi);
}

TEST(MAudioPluginAUAdapter, ParameterTextsAndNames)
{
  Fixture f;
  std::uint32_t count = 0;
  f.adapter->GetParameterList(GlobalScope, nullptr, count);
  ASSERT_GE(count, 3u);
  float const half = 0.5f;
  struct Case
  {
    std::uint32_t id;
    float const* value;
    bool empty;
  };
  // A null value asks for the text of the parameter's current value. Unknown ids get an empty text
  // and NoErr, not an error. 0xFFFFFFFF is included because it would turn into -1 if the adapter
  // used it as a signed index.
  Case const cases[] = {{0, &half, false}, {0, nullptr, false}, {count, &half, true}, {0xFFFFFFFFu, nullptr, true}};
  for (Case const& c : cases)
  {
    ParameterStringFromValue record{c.id, c.value, nullptr};
    ASSERT_EQ(f.adapter->GetProperty(ParameterStringFromValueProperty, GlobalScope, 0, &record, sizeof record), NoErr);
    TextHolder text(record.String);
    ASSERT_NE(record.String, nullptr);
    if (c.empty)
      EXPECT_EQ(text.Get(), "") << c.id;
    else
    {
      MParameter& p = *f.plugin->GetAutomationParameter(0);
      std::string expected = MStringDetail::EncodeUtf8(c.value ? p.GetParameterValueTextFrom01(0.5)
                                                               : p.GetParameterValueText());
      EXPECT_EQ(text.Get(), expected);
    }
  }
  // The ids on both sides of the valid range, -1 and count, give an empty name. The record asks
  // for 3 characters, yet the full name comes back.
  for (std::int32_t id : {0, 1, -1, std::int32_t(count)})
  {
    ParameterIDName record{id, 3, nullptr};
    ASSERT_EQ(f.adapter->GetProperty(ParameterIDNameProperty, GlobalScope, 0, &record, sizeof record), NoErr);
    TextHolder text(record.Name);
    if (id < 0 || id >= std::int32_t(count))
      EXPECT_EQ(text.Get(), "") << id;
    else
      EXPECT_EQ(text.Get(), MStringDetail::EncodeUtf8(f.plugin->GetParameterIDForHost(id, 0)))
          << "the desired length is not applied";
  }
}

// The adapter compares a new context name with the one it holds and tells the plug-in only about a
// real change, so a host may repeat the call at no cost. The non-ASCII text also checks the way
// from UTF-8 into the adapter's string and back.
TEST(MAudioPluginAUAdapter, TheSameContextNameTwiceTellsThePluginOnceAndKeepsItsText)
{
  Fixture f;
  Text name{"Вокал — 声"};
  EXPECT_EQ(f.adapter->SetContextName(&name), NoErr);
  EXPECT_EQ(f.adapter->SetContextName(&name), NoErr);
  EXPECT_EQ(f.plugin->HostInfoChanges, 1);
  EXPECT_EQ(MStringDetail::EncodeUtf8(f.adapter->ChannelName), "Вокал — 声");
  Text other{"Drums"};
  EXPECT_EQ(f.adapter->SetContextName(&other), NoErr);
  EXPECT_EQ(f.plugin->HostInfoChanges, 2);
  EXPECT_EQ(f.adapter->SetContextName(nullptr), NoErr);
  EXPECT_EQ(f.plugin->HostInfoChanges, 2) << "an absent name changes nothing";
}

TEST(MAudioPluginAUAdapter, LatencyAndTailInSeconds)
{
  Fixture f(Options{2, 1, 2, false, 4410, 441});
  // Samples are divided by the plug-in's host rate: 441 / 44100 is 0.01 seconds of latency and
  // 4410 / 44100 is 0.1 seconds of tail.
  EXPECT_DOUBLE_EQ(f.adapter->GetLatency(), 441.0 / 44100.0);
  EXPECT_DOUBLE_EQ(f.adapter->GetTailTime(), 0.1);
  f.plugin->HostSampleRate = 0.0;
  EXPECT_DOUBLE_EQ(f.adapter->GetLatency(), 441.0) << "divides by 1 at rate 0";
  EXPECT_DOUBLE_EQ(f.adapter->GetTailTime(), 4410.0);
  Fixture endless(Options{2, 1, 2, false, -1});
  EXPECT_EQ(endless.adapter->GetTailTime(), 1e10);
}

// ---- Parameters ----------------------------------------------------------------------------------------------------

TEST(MAudioPluginAUAdapter, ParameterListAndInfo)
{
  Fixture f;
  int const n = f.plugin->GetHostParameterCount();
  ASSERT_GE(n, 3);
  // The extra last entry keeps its 999, which proves that the adapter writes exactly n ids and
  // nothing behind them.
  std::vector<std::uint32_t> list(std::size_t(n) + 1, 999);
  std::uint32_t count = 0;
  EXPECT_EQ(f.adapter->GetParameterList(GlobalScope, list.data(), count), NoErr);
  ASSERT_EQ(count, std::uint32_t(n));
  for (int i = 0; i < n; ++i)
    EXPECT_EQ(list[std::size_t(i)], std::uint32_t(i));
  EXPECT_EQ(list[std::size_t(n)], 999u);
  count = 0;
  EXPECT_EQ(f.adapter->GetParameterList(InputScope, list.data(), count), NoErr);
  EXPECT_EQ(count, 0u) << "the input scope has no parameters";

  for (int i = 0; i < n; ++i)
  {
    ParameterInfo info;
    ASSERT_EQ(f.adapter->GetParameterInfo(GlobalScope, std::uint32_t(i), info), NoErr);
    MParameter& p = *f.plugin->GetAutomationParameter(i);
    std::string const full = MStringDetail::EncodeUtf8(f.plugin->GetParameterIDForHost(i, 0));
    EXPECT_EQ(info.CFName, full);
    // The short name is a fixed character array that must keep its terminator, so it is cut at 51
    // characters, while CFName carries the full text.
    EXPECT_EQ(std::string(info.Name), full.substr(0, 51));
    EXPECT_EQ(info.MinValue, 0.0f);
    EXPECT_EQ(info.MaxValue, 1.0f);
    EXPECT_NE(info.Flags & ParameterFlagIsReadable, 0u);
    EXPECT_NE(info.Flags & ParameterFlagIsWritable, 0u);
    EXPECT_NE(info.Flags & ParameterFlagHasCFNameString, 0u);
    EXPECT_NE(info.Flags & ParameterFlagValuesHaveStrings, 0u);
    EXPECT_EQ(info.Flags & ParameterFlagIsHighResolution, 0u);
    if (&p == &f.plugin->Switch)
    {
      EXPECT_EQ(info.Unit, BooleanUnit);
      EXPECT_EQ(info.DefaultValue, 1.0f) << "on/off parameters default to 1 whatever their own default";
    }
    else if (&p == &f.plugin->Long)
    {
      EXPECT_EQ(full, LongName);
      EXPECT_EQ(std::strlen(info.Name), 51u);
      EXPECT_EQ(info.Unit, CustomUnit);
    }
    else if (&p == &f.plugin->Level)
    {
      EXPECT_EQ(info.Unit, CustomUnit);
      EXPECT_EQ(info.UnitName, "dB");
      EXPECT_EQ(info.DefaultValue, 0.25f);
    }
  }
  ParameterInfo info;
  EXPECT_EQ(f.adapter->GetParameterInfo(GlobalScope, std::uint32_t(n), info), InvalidParameter);
  EXPECT_EQ(f.adapter->GetParameterInfo(InputScope, 0, info), InvalidParameter);
  f.plugin->HighResolutionAutomation = true;
  ASSERT_EQ(f.adapter->GetParameterInfo(GlobalScope, 0, info), NoErr);
  EXPECT_NE(info.Flags & ParameterFlagIsHighResolution, 0u);
}

TEST(MAudioPluginAUAdapter, ANameBeyondLatinOneLosesItsDiacriticsInTheShortName)
{
  Fixture f;
  int const index = f.plugin->GetParameterIndex(f.plugin->Level);
  ASSERT_GE(index, 0);
  // The 8-bit name keeps Latin-1 as it is and takes the base letter of what lies beyond.
  f.plugin->Level.HostName = MStringDetail::DecodeUtf8Lenient("\xC5\x9Ctrength \xC3\xA9", 12);
  ParameterInfo info;
  ASSERT_EQ(f.adapter->GetParameterInfo(GlobalScope, std::uint32_t(index), info), NoErr);
  EXPECT_EQ(info.CFName, "\xC5\x9Ctrength \xC3\xA9");
  // The short name is one byte per character. The accented e exists in Latin-1 and becomes the
  // single byte E9, while the circumflexed S does not and is reduced to its base letter.
  EXPECT_EQ(std::string(info.Name), "Strength \xE9");
}

TEST(MAudioPluginAUAdapter, SetParameterClampsAndRefusesUnknownIds)
{
  Fixture f;
  int const level = f.plugin->GetParameterIndex(f.plugin->Level);
  std::uint32_t const n = std::uint32_t(f.plugin->GetHostParameterCount());
  struct Case
  {
    float value;
    float expected;
  };
  // Values outside 0 to 1 are moved to the nearer end and not-a-number becomes 0. The value 0.375
  // has an exact binary form, so it survives the way through the plug-in unchanged and can be
  // compared with equality.
  for (Case c : {Case{1.7f, 1.0f}, Case{-0.2f, 0.0f}, Case{0.375f, 0.375f}, Case{std::nanf(""), 0.0f}})
  {
    EXPECT_EQ(f.adapter->SetParameter(std::uint32_t(level), GlobalScope, 0, c.value, 0), NoErr);
    float read = -1.0f;
    EXPECT_EQ(f.adapter->GetParameter(std::uint32_t(level), GlobalScope, 0, read), NoErr);
    EXPECT_EQ(read, c.expected) << c.value;
  }
  // The count itself is the first id past the end. Parameters live on the global scope alone, so
  // even a valid id is refused on the others.
  EXPECT_EQ(f.adapter->SetParameter(n, GlobalScope, 0, 0.5f, 0), InvalidParameter);
  EXPECT_EQ(f.adapter->SetParameter(0, OutputScope, 0, 0.5f, 0), InvalidParameter);
  float read = 0.0f;
  EXPECT_EQ(f.adapter->GetParameter(n, GlobalScope, 0, read), InvalidParameter);
  EXPECT_EQ(f.adapter->GetParameter(0, InputScope, 0, read), InvalidParameter);
}

TEST(MAudioPluginAUAdapter, AnImmediateScheduledEventReachesThePluginAtItsOffsetAndARampIsIgnored)
{
  Fixture f;
  ASSERT_EQ(f.adapter->Initialize(), NoErr);
  int const level = f.plugin->GetParameterIndex(f.plugin->Level);
  ASSERT_EQ(f.Render(512), NoErr); // the first slice: values before it apply at once
  MAudioPluginAUAdapter::ParameterEvent ramp{std::uint32_t(level), GlobalScope, 0, true, 0, 0.9f};
  EXPECT_EQ(f.adapter->ScheduleParameters(&ramp, 1), NoErr);
  // Both forms of nothing scheduled are accepted: no state for this parameter, or a state without
  // entries.
  MAudioPluginBase::InterpolationState const* state = f.plugin->FindInterpolationState(level);
  EXPECT_TRUE(state == nullptr || state->count == 0) << "a ramp is ignored";
  MAudioPluginAUAdapter::ParameterEvent immediate{std::uint32_t(level), GlobalScope, 0, false, 200, 0.75f};
  EXPECT_EQ(f.adapter->ScheduleParameters(&immediate, 1), NoErr);
  state = f.plugin->FindInterpolationState(level);
  ASSERT_NE(state, nullptr);
  ASSERT_GE(state->count, 1);
  // The event is the newest slot and carries offset 200, so it waits for the next slice. That
  // slice has 512 samples and goes past the offset, so the processing value has become 0.75 when
  // the render returns.
  EXPECT_EQ(state->slots[state->count - 1].position, 200) << "scheduled at its offset in the next slice";
  EXPECT_EQ(state->slots[state->count - 1].value, 0.75);
  ASSERT_EQ(f.Render(512), NoErr);
  EXPECT_EQ(f.plugin->Level.processing, 0.75);
  EXPECT_EQ(f.adapter->ScheduleParameters(nullptr, 1), InvalidParameter);
}

// ---- State dictionary ----------------------------------------------------------------------------------------------

TEST(MAudioPluginAUAdapter, SavedStateHoldsTheKeysInOrderAndRoundTrips)
{
  Fixture f;
  // Despite its name, this variable holds the index of Switch. Switch is off by default, so
  // setting it to 1 puts something into the saved data that a fresh plug-in would not have.
  std::uint32_t const level = std::uint32_t(f.plugin->GetParameterIndex(f.plugin->Switch));
  f.adapter->SetParameter(level, GlobalScope, 0, 1.0f, 0);
  Dictionary saved;
  ASSERT_EQ(f.adapter->SaveState(saved), NoErr);
  std::vector<std::string> keys;
  for (auto const& e : saved.Entries)
    keys.push_back(e.Key);
  // The order of the keys is checked as well.
  // RestoreRefusesMissingOrMistypedDataAndStillTakesTheName relies on "data" being last, as it
  // removes that entry with pop_back.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "type", "subtype", "manufacturer", "name", "data"}));
  std::int32_t number = 0;
  EXPECT_TRUE(saved.GetNumber("version", number));
  EXPECT_EQ(number, 133120);
  EXPECT_TRUE(saved.GetNumber("type", number));
  EXPECT_EQ(std::uint32_t(number), FourCC("aumf"));
  EXPECT_TRUE(saved.GetNumber("subtype", number));
  EXPECT_EQ(std::uint32_t(number), FourCC("Test"));
  EXPECT_TRUE(saved.GetNumber("manufacturer", number));
  EXPECT_EQ(std::uint32_t(number), 0x4476726Eu) << "\"Dvrn\" big-endian";
  std::string name;
  EXPECT_TRUE(saved.GetString("name", name));
  EXPECT_EQ(name, "Default");
  std::vector<std::uint8_t> const* data = nullptr;
  ASSERT_TRUE(saved.GetData("data", data));
  EXPECT_FALSE(data->empty());

  // Another preset name and other identity numbers are accepted; the settings come back.
  Dictionary edited = saved;
  edited.PutString("name", "Warm ☀");
  edited.PutNumber("version", 1);
  edited.PutNumber("manufacturer", 42);
  // The parameter is moved away from its saved value first, so the 1 read after the restore must
  // have come from the dictionary.
  f.adapter->SetParameter(level, GlobalScope, 0, 0.0f, 0);
  EXPECT_EQ(f.adapter->RestoreState(edited), NoErr);
  float read = 0.0f;
  f.adapter->GetParameter(level, GlobalScope, 0, read);
  EXPECT_EQ(read, 1.0f);
  EXPECT_EQ(MStringDetail::EncodeUtf8(f.adapter->GetPresetName()), "Warm ☀");
  Dictionary again;
  ASSERT_EQ(f.adapter->SaveState(again), NoErr);
  ASSERT_TRUE(again.GetString("name", name));
  EXPECT_EQ(name, "Warm ☀");
}

TEST(MAudioPluginAUAdapter, ASaveThatCannotWriteTheSettingsFailsWithoutData)
{
  Fixture f;
  f.plugin->FailStore = true;
  Dictionary saved;
  EXPECT_EQ(f.adapter->SaveState(saved), InvalidPropertyValue);
  // A state without the data entry cannot pass for a complete one: restoring it is refused instead
  // of quietly applying nothing.
  EXPECT_EQ(saved.Find("data"), nullptr);
  f.plugin->FailStore = false;
  EXPECT_EQ(f.adapter->RestoreState(saved), InvalidPropertyValue) << "a restore of it is refused";
}

TEST(MAudioPluginAUAdapter, RestoreRefusesMissingOrMistypedDataAndStillTakesTheName)
{
  Fixture f;
  std::uint32_t const level = std::uint32_t(f.plugin->GetParameterIndex(f.plugin->Switch));
  f.adapter->SetParameter(level, GlobalScope, 0, 1.0f, 0);
  Dictionary saved;
  ASSERT_EQ(f.adapter->SaveState(saved), NoErr);
  // The saved dictionary has the switch on and the plug-in now has it off, so a case that applied
  // any of its settings would show up as a 1.
  f.adapter->SetParameter(level, GlobalScope, 0, 0.0f, 0);

  // The name is handled before and apart from the data, so it changes even when the restore fails.
  // A name of the wrong type counts as empty. Each case starts from a copy of the saved
  // dictionary, which is why later rows expect "Default" again.
  struct Case
  {
    char const* what;
    std::function<void(Dictionary&)> change;
    OSStatus result;
    char const* name;
  };
  Case const cases[] = {
      {"no data", [](Dictionary& d) {
         d.Entries.pop_back();
         d.PutString("name", "Kept");
       }, InvalidPropertyValue, "Kept"},
      {"data as text", [](Dictionary& d) { d.PutString("data", "abc"); }, InvalidPropertyValue, "Default"},
      {"name as a number", [](Dictionary& d) {
         d.PutNumber("name", 5);
         d.PutString("data", "x");
       }, InvalidPropertyValue, ""},
      {"garbage data", [](Dictionary& d) { d.PutData("data", {1, 2, 3, 4, 5}); }, InvalidPropertyValue, "Default"},
      {"empty data", [](Dictionary& d) { d.PutData("data", {}); }, InvalidPropertyValue, "Default"},
      {"truncated data", [](Dictionary& d) {
         std::vector<std::uint8_t> const* bytes = nullptr;
         d.GetData("data", bytes);
         // The bytes are copied into a vector of their own first, because PutData replaces the
         // very entry that the pointer leads to.
         std::vector<std::uint8_t> half(bytes->begin(), bytes->begin() + std::ptrdiff_t(bytes->size() / 2));
         d.PutData("data", half);
       }, InvalidPropertyValue, "Default"},
  };
  for (Case const& c : cases)
  {
    Dictionary d = saved;
    c.change(d);
    EXPECT_EQ(f.adapter->RestoreState(d), c.result) << c.what;
    EXPECT_EQ(MStringDetail::EncodeUtf8(f.adapter->GetPresetName()), c.name) << c.what;
    float read = 0.0f;
    f.adapter->GetParameter(level, GlobalScope, 0, read);
    EXPECT_EQ(read, 0.0f) << c.what << ": nothing applied";
  }
}

// ---- Render ------------------------------------------------------------------------------------------------------------

TEST(MAudioPluginAUAdapter, RenderRefusesAnUninitializedUnconnectedOrInterleavedUnit)
{
  {
    Fixture f;
    EXPECT_EQ(f.Render(), NoConnection) << "before Initialize";
    ASSERT_EQ(f.adapter->Initialize(), NoErr);
    // A null callback disconnects the input. The unit is still initialized, so this is the second
    // of the two separate causes of NoConnection.
    f.adapter->SetInputCallback(0, nullptr, nullptr);
    EXPECT_EQ(f.Render(), NoConnection) << "main input unconnected";
    EXPECT_EQ(f.plugin->Position, 0);
  }
  {
    Fixture f;
    ASSERT_EQ(f.adapter->SetStreamFormat(InputScope, 0, StreamFormat::Float32(44100, 2, true)), NoErr);
    ASSERT_EQ(f.adapter->Initialize(), NoErr);
    EXPECT_EQ(f.Render(), FormatNotSupported);
    EXPECT_EQ(f.plugin->Position, 0) << "the plug-in is not called";
  }
  {
    Fixture f;
    ASSERT_EQ(f.adapter->SetStreamFormat(OutputScope, 0, StreamFormat::Float32(44100, 2, true)), NoErr);
    ASSERT_EQ(f.adapter->Initialize(), NoErr);
    EXPECT_EQ(f.Render(), FormatNotSupported);
  }
  {
    Fixture f;
    ASSERT_EQ(f.adapter->SetMaximumFramesPerSlice(256), NoErr);
    ASSERT_EQ(f.adapter->Initialize(), NoErr);
    // One frame over the limit is refused as a whole, not split or shortened, while a slice of
    // exactly the limit is rendered.
    EXPECT_EQ(f.Render(257), TooManyFramesToProcess);
    EXPECT_EQ(f.Render(256), NoErr);
  }
  {
    // A host that hands back no buffer for the main input fails the pull.
    Fixture f;
    ASSERT_EQ(f.adapter->Initialize(), NoErr);
    // This callback reports success but leaves the data pointers empty, so the adapter must check
    // the buffers and not just the result. An error code from the callback, in contrast, is passed
    // on unchanged.
    f.adapter->SetInputCallback(0, [](void*, std::uint32_t&, TimeStamp const&, std::uint32_t, std::uint32_t,
                                      BufferList&) { return NoErr; }, nullptr);
    EXPECT_EQ(f.Render(), InvalidPropertyValue);
    f.adapter->SetInputCallback(0, [](void*, std::uint32_t&, TimeStamp const&, std::uint32_t, std::uint32_t,
                                      BufferList&) { return OSStatus(-50); }, nullptr);
    EXPECT_EQ(f.Render(), -50) << "the main input's error is the render's";
    EXPECT_EQ(f.plugin->Position, 0);
  }
}

TEST(MAudioPluginAUAdapter, RenderFillsTheTablesAndTheOutputsOwnBuffers)
{
  Fixture f;
  ASSERT_EQ(f.adapter->Initialize(), NoErr);
  int const m = f.adapter->GetChannelsPerBus();
  ASSERT_GE(m, 2);
  ASSERT_EQ(f.Render(256), NoErr);
  EXPECT_EQ(f.lastFlags & RenderOutputIsSilence, 0u) << "the output-is-silence flag is cleared";
  EXPECT_EQ(f.input.pulls, 1) << "the side chain has no supply";
  // The table is ordered by bus with m entries for each: channel c of bus b is at b × m + c, so
  // the side chain's left channel is entry m. Since this is a reference, the checks after the
  // second render see the refreshed table.
  auto const& in = f.adapter->GetInputTable();
  ASSERT_EQ(in.size(), std::size_t(2 * m));
  // The side chain left unconnected carries the main input's channels.
  EXPECT_EQ(in[0], f.input.Channel(0));
  EXPECT_EQ(in[1], f.input.Channel(1));
  EXPECT_EQ(in[std::size_t(m)], f.input.Channel(0));
  EXPECT_EQ(in[std::size_t(m) + 1], f.input.Channel(1));
  BufferList const* out = f.adapter->GetOutputBuffers(0);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->Count, 2u);
  for (int c = 0; c < 2; ++c)
  {
    // The plug-in's output pointers are the output element's own buffers, so the host reads what
    // was rendered without another copy. The byte size follows the slice, 256 frames of 4 bytes
    // each.
    auto const* samples = static_cast<float const*>(out->Buffers[c].Data);
    EXPECT_EQ(f.adapter->GetOutputTable()[std::size_t(c)], samples);
    EXPECT_NE(samples, f.input.Channel(c)) << "outputs keep their own buffers";
    EXPECT_EQ(out->Buffers[c].DataByteSize, 256u * 4);
    for (int i = 0; i < 256; ++i)
      ASSERT_EQ(samples[i], 0.5f * f.input.Channel(c)[i]) << c << " " << i;
  }
  EXPECT_EQ(f.adapter->GetOutputBuffers(1), nullptr);

  // A connected side chain brings its own channels; in place still renders into the outputs' own buffers.
  std::uint32_t on = 1;
  // Switching in-place on and connecting the side chain are tested in one render: the side chain's
  // entries move from the main input's channels to channels 2 and 3 of the supply.
  f.adapter->SetProperty(InPlaceProcessingProperty, GlobalScope, 0, &on, 4);
  f.adapter->SetInputCallback(1, &HostInput::Supply, &f.input);
  ASSERT_EQ(f.Render(256), NoErr);
  EXPECT_EQ(in[std::size_t(m)], f.input.Channel(2));
  EXPECT_EQ(in[std::size_t(m) + 1], f.input.Channel(3));
  EXPECT_NE(out->Buffers[0].Data, static_cast<void*>(f.input.Channel(0)));
}

TEST(MAudioPluginAUAdapter, AMonoInputFillsEntryZeroOnly)
{
  Fixture f;
  // The output keeps its two channels, so this is the 1 in, 2 out configuration. The missing
  // second input is shown to the plug-in as a null entry, so a plug-in has to check for it before
  // reading.
  ASSERT_EQ(f.adapter->SetStreamFormat(InputScope, 0, StreamFormat::Float32(48000, 1)), NoErr);
  ASSERT_EQ(f.adapter->Initialize(), NoErr);
  ASSERT_EQ(f.Render(128), NoErr);
  auto const& in = f.adapter->GetInputTable();
  EXPECT_EQ(in[0], f.input.Channel(0));
  EXPECT_EQ(in[1], nullptr);
}

namespace
{
  // The values are chosen so that each conversion shows: a beat inside a bar, a numerator other
  // than 4, and a sample position with a fraction.
  struct Transport
  {
    OSStatus beatResult = NoErr;
    double beat = 9.5;
    double tempo = 120.0;
    float numerator = 3.0f;
    std::uint32_t denominator = 4;
    bool playing = true;
    bool changed = true;
    double sample = 44100.4;
    bool cycling = true;
    double cycleStart = 4.0;
    double cycleEnd = 8.0;
    HostCallbacks Callbacks()
    {
      // The user pointer is this object, so it must outlive each render made with these callbacks.
      // The lambdas capture nothing, since they must convert to plain function pointers, and reach
      // the object through that pointer.
      HostCallbacks c;
      c.User = this;
      c.BeatAndTempo = [](void* user, double* beat, double* tempo) {
        auto* t = static_cast<Transport*>(user);
        *beat = t->beat;
        *tempo = t->tempo;
        return t->beatResult;
      };
      c.MusicalTimeLocation = [](void* user, std::uint32_t*, float* numerator, std::uint32_t* denominator, double*) {
        auto* t = static_cast<Transport*>(user);
        *numerator = t->numerator;
        *denominator = t->denominator;
        return NoErr;
      };
      c.TransportState = [](void* user, bool* playing, bool* changed, double* sample, bool* cycling, double* start,
                            double* end) {
        auto* t = static_cast<Transport*>(user);
        *playing = t->playing;
        *changed = t->changed;
        *sample = t->sample;
        *cycling = t->cycling;
        *start = t->cycleStart;
        *end = t->cycleEnd;
        return NoErr;
      };
      return c;
    }
  };
} // namespace

TEST(MAudioPluginAUAdapter, TransportFromTheHostsCallbacks)
{
  Fixture f;
  ASSERT_EQ(f.adapter->Initialize(), NoErr);
  ASSERT_EQ(f.Render(64), NoErr);
  // The reference stays bound to the adapter's transport record, which each render refreshes, so
  // all later checks read the newest values through it.
  MMIDIState const& t = f.adapter->Transport;
  EXPECT_EQ(t.tempo, -1.0) << "no callbacks";
  EXPECT_EQ(t.position, -1.0);
  EXPECT_EQ(t.timeSignatureNumerator, 4);
  EXPECT_EQ(t.timeSignatureDenominator, 4);
  // The bar start is the position rounded down to a whole bar: without an answer the position is
  // -1 and the bar 4 quarters long, which gives -4.
  EXPECT_EQ(t.barStart, -4.0);
  EXPECT_EQ(t.samplePosition, -1);
  EXPECT_EQ(t.cycleStart, -1.0);
  EXPECT_EQ(t.flags & 7, 0);

  Transport host;
  f.adapter->SetHostCallbacks(host.Callbacks());
  ASSERT_EQ(f.Render(64), NoErr);
  EXPECT_EQ(t.tempo, 120.0);
  EXPECT_EQ(t.position, 9.5);
  EXPECT_EQ(t.timeSignatureNumerator, 3);
  // Beat 9.5 in bars of 3 quarters lies in the bar from 9 to 12, so the bar starts at 9. With the
  // fallback of 4/4 in a case below it would be 8.
  EXPECT_EQ(t.barStart, 9.0) << "bars of 3 quarter notes";
  EXPECT_EQ(t.samplePosition, 44100);
  EXPECT_EQ(t.cycleStart, 4.0);
  EXPECT_EQ(t.cycleEnd, 8.0);
  EXPECT_EQ(t.flags & 7, 5);

  struct Case
  {
    char const* what;
    std::function<void(Transport&)> change;
    std::function<void(MMIDIState const&)> check;
  };
  // Each case changes a fresh transport, so no case depends on the one before. In 6/8 a bar is 6 ×
  // 4 / 8 = 3 quarters, which puts the bar start at 9 for beat 9.5. The stopped transport still
  // reports a cycle, yet its three low flag bits are expected to be clear.
  Case const cases[] = {
      {"a cycle whose end equals its start", [](Transport& h) { h.cycleEnd = h.cycleStart; },
       [](MMIDIState const& s) {
         EXPECT_EQ(s.cycleStart, -1.0);
         EXPECT_EQ(s.cycleEnd, -1.0);
       }},
      {"a zero numerator and denominator", [](Transport& h) {
         h.numerator = 0.0f;
         h.denominator = 0;
       }, [](MMIDIState const& s) {
         EXPECT_EQ(s.timeSignatureNumerator, 4);
         EXPECT_EQ(s.timeSignatureDenominator, 4);
         EXPECT_EQ(s.barStart, 8.0);
       }},
      {"6/8", [](Transport& h) {
         h.numerator = 6.9f;
         h.denominator = 8;
       }, [](MMIDIState const& s) {
         EXPECT_EQ(s.timeSignatureNumerator, 6) << "truncated";
         EXPECT_EQ(s.barStart, 9.0);
       }},
      {"a beat callback that fails without answering", [](Transport& h) { h.beatResult = -50; },
       [](MMIDIState const& s) { EXPECT_EQ(s.tempo, 120.0); }},
      {"no tempo and an unavailable beat", [](Transport& h) {
         h.tempo = 0.0;
         h.beatResult = CallbackUnavailable;
       }, [](MMIDIState const& s) {
         EXPECT_EQ(s.tempo, -1.0);
         EXPECT_EQ(s.position, -1.0);
       }},
      {"a stopped transport", [](Transport& h) {
         h.playing = false;
         h.changed = false;
         h.sample = std::nan("");
       }, [](MMIDIState const& s) {
         EXPECT_EQ(s.flags & 7, 0);
         EXPECT_EQ(s.samplePosition, -1);
       }},
  };
  for (Case const& c : cases)
  {
    Transport changed;
    c.change(changed);
    // The adapter now points to the transport of this pass, which lives until the end of the loop
    // body. The next pass installs its own before it renders.
    f.adapter->SetHostCallbacks(changed.Callbacks());
    ASSERT_EQ(f.Render(64), NoErr) << c.what;
    SCOPED_TRACE(c.what);
    c.check(t);
  }
}

// ---- Notes in, MIDI out ----------------------------------------------------------------------------------------------

TEST(MAudioPluginAUAdapter, NotesFromTheHostReachThePluginAtTheNextSlice)
{
  Fixture f;
  ASSERT_EQ(f.adapter->Initialize(), NoErr);
  std::uint32_t id = 0;
  // The pitch and velocity are fractions and are cut to whole numbers: 60.7 gives note 60, which
  // is also the id returned, and 100.2 gives 100, which the plug-in receives as 100 / 127.
  EXPECT_EQ(f.adapter->StartNote(1, 5, &id, 10, {2, 60.7f, 100.2f}), NoErr);
  EXPECT_EQ(id, 60u);
  EXPECT_EQ(f.adapter->MIDIEvent(0x91, 64, 90, 20), NoErr);
  EXPECT_EQ(f.adapter->StopNote(5, 60, 30), NoErr);
  // The three calls only fill the queue. The plug-in sees them during the next render, in the
  // order in which they arrived.
  EXPECT_EQ(f.adapter->GetQueuedNoteCount(), 3);
  ASSERT_EQ(f.Render(64), NoErr);
  EXPECT_EQ(f.adapter->GetQueuedNoteCount(), 0);
  ASSERT_EQ(f.plugin->Notes.size(), 3u);
  EXPECT_EQ(f.plugin->Notes[0].note, 60);
  EXPECT_EQ(f.plugin->Notes[0].channel, 0) << "MIDI channel 1";
  EXPECT_EQ(f.plugin->Notes[0].kind, 1);
  EXPECT_NEAR(f.plugin->Notes[0].velocity, 100.0 / 127.0, 1e-9);
  EXPECT_EQ(f.plugin->Notes[1].note, 64);
  EXPECT_EQ(f.plugin->Notes[1].channel, 1);
  EXPECT_EQ(f.plugin->Notes[2].note, 60);
  EXPECT_EQ(f.plugin->Notes[2].kind, 0);

  // Notes index per-note tables: out-of-range pitches and velocities are clamped, never wrapped.
  struct Case
  {
    float pitch;
    float velocity;
    std::uint32_t note;
  };
  // The cases cover too high, too low, not-a-number and a fraction just under 128. Wrapping 300 to
  // seven bits would give 44; the expected result is the upper limit, 127.
  for (Case c : {Case{300.0f, 500.0f, 127}, Case{-5.0f, -1.0f, 0}, Case{std::nanf(""), 64.0f, 0},
                 Case{127.9f, 1.0f, 127}})
  {
    EXPECT_EQ(f.adapter->StartNote(0, 0, &id, 0, {2, c.pitch, c.velocity}), NoErr);
    EXPECT_EQ(id, c.note) << c.pitch;
  }
  // Stopping a note takes the same way as starting one, so its pitch of 1000 has to be limited
  // too. The loop below checks all the notes that arrive, including this one.
  EXPECT_EQ(f.adapter->StopNote(0, 1000, 0), NoErr);
  f.plugin->Notes.clear();
  ASSERT_EQ(f.Render(64), NoErr);
  ASSERT_FALSE(f.plugin->Notes.empty());
  for (auto const& note : f.plugin->Notes)
    EXPECT_LE(note.note, 127);
}

TEST(MAudioPluginAUAdapter, TheNoteQueueIsBoundedAndWaitsWhileItsLockIsBusy)
{
  Fixture f;
  ASSERT_EQ(f.adapter->Initialize(), NoErr);
  // Six more events than the queue holds: they are refused and counted, and the queue does not
  // grow. The mask keeps the controller value within the seven bits of a MIDI data byte.
  for (int i = 0; i < MAudioPluginAUAdapter::QueueCapacity + 6; ++i)
    f.adapter->MIDIEvent(0xB0, 7, std::uint32_t(i & 0x7F), 0);
  EXPECT_EQ(f.adapter->GetQueuedNoteCount(), MAudioPluginAUAdapter::QueueCapacity);
  EXPECT_EQ(f.adapter->GetDroppedNoteCount(), 6u);
  ASSERT_EQ(f.Render(64), NoErr);
  EXPECT_EQ(f.adapter->GetQueuedNoteCount(), 0);

  f.adapter->StartNote(0, 0, nullptr, 0, {2, 48.0f, 90.0f});
  // The phase makes the order certain: the thread sets 1 once it holds the lock, and the test sets
  // 2 to let it go. Waiting for 1 ensures that the render really meets a busy lock.
  std::atomic<int> phase{0};
  std::thread holder([&] {
    MLockerT<1> lock(f.adapter->GetNoteLock(), true, 1);
    phase = 1;
    while (phase.load() != 2)
      std::this_thread::yield();
  });
  while (phase.load() != 1)
    std::this_thread::yield();
  f.plugin->Notes.clear();
  // If the render waited for the lock it would hang here, because the thread lets go only after
  // the render has returned. The note stays queued and arrives with the next slice.
  ASSERT_EQ(f.Render(64), NoErr) << "the render does not wait";
  EXPECT_TRUE(f.plugin->Notes.empty());
  phase = 2;
  holder.join();
  EXPECT_EQ(f.adapter->GetQueuedNoteCount(), 1);
  ASSERT_EQ(f.Render(64), NoErr);
  ASSERT_EQ(f.plugin->Notes.size(), 1u);
  EXPECT_EQ(f.plugin->Notes[0].note, 48);
}

TEST(MAudioPluginAUAdapter, MIDIOutputReachesTheHostAsOnePacketListPerSlice)
{
  // The expected text is produced by a Python script, so without a configured interpreter the test
  // is skipped, not failed.
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  Fixture f(Options{2, 1, 2, true});
  f.ConnectMIDIOutput();
  ASSERT_EQ(f.adapter->Initialize(), NoErr);
  // Two channel messages, a program change, and two that are not channel messages (dropped).
  f.plugin->Emit = {{0x90, 60, 100, 5}, {0xB3, 7, 64, 17}, {0xC1, 12, 0, 30}, {0xF0, 1, 2, 3}, {0x40, 1, 2, 3}};
  ASSERT_EQ(f.Render(64), NoErr);
  // Emit would be sent again by the next slice. Clearing it lets the last render show that a slice
  // without messages sends no list at all, not an empty one.
  f.plugin->Emit.clear();
  ASSERT_EQ(f.midi.lists.size(), 1u);
  EXPECT_EQ(f.midi.outputs[0], 0u);
  std::vector<std::uint8_t> const& list = f.midi.lists[0];
  // Sized exactly: the count, then 10 + 3, 10 + 3 and 10 + 2 bytes.
  EXPECT_EQ(list.size(), 4u + 13 + 13 + 12);
  MPythonOracle oracle("tests/hosts/au/packet_list_oracle.py");
  oracle.Input(Hex(list));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  // Each packet carries its offset within the slice as its time. Channels are counted from 0, so
  // status B3 is channel 3. The two messages whose status is not a channel message are missing
  // from the list.
  EXPECT_EQ(oracle.Output(), "5 note_on 0 60 100\n17 control_change 3 7 64\n30 program_change 1 12 0\nsize ok\n");

  ASSERT_EQ(f.Render(64), NoErr);
  EXPECT_EQ(f.midi.lists.size(), 1u) << "nothing pending: no list";
}

TEST(MAudioPluginAUAdapter, MIDIOutputWithoutACallbackIsDroppedAndTheQueueIsBounded)
{
  Fixture f(Options{2, 1, 2, true});
  ASSERT_EQ(f.adapter->Initialize(), NoErr);
  char message[4] = {char(0x90), 60, 100, 0};
  // Without a callback a message is dropped at once. It is not kept for a host that connects
  // later, so the count below starts from zero.
  f.adapter->GenerateMIDIEvent(0, message);
  EXPECT_EQ(f.adapter->GetQueuedMIDIOutCount(), 0) << "no callback: dropped";
  f.ConnectMIDIOutput();
  for (int i = 0; i < MAudioPluginAUAdapter::QueueCapacity + 3; ++i)
    f.adapter->GenerateMIDIEvent(i % 64, message);
  EXPECT_EQ(f.adapter->GetQueuedMIDIOutCount(), MAudioPluginAUAdapter::QueueCapacity);
  EXPECT_EQ(f.adapter->GetDroppedMIDIOutCount(), 3u);

  // A busy queue waits for the next slice.
  std::atomic<int> phase{0};
  std::thread holder([&] {
    MLockerT<1> lock(f.adapter->GetMIDIOutLock(), true, 1);
    phase = 1;
    while (phase.load() != 2)
      std::this_thread::yield();
  });
  while (phase.load() != 1)
    std::this_thread::yield();
  ASSERT_EQ(f.Render(64), NoErr);
  // With the output queue's lock held the render sends nothing and keeps the messages. The
  // following slice delivers the whole queue in one list, so the list must have room for a full
  // queue.
  EXPECT_TRUE(f.midi.lists.empty());
  phase = 2;
  holder.join();
  ASSERT_EQ(f.Render(64), NoErr);
  ASSERT_EQ(f.midi.lists.size(), 1u);
  std::uint32_t packets = 0;
  // The packet count is in the first four bytes of a byte array, so it is copied out and not read
  // through a cast pointer. Each note takes 13 bytes, which fixes the total size.
  std::memcpy(&packets, f.midi.lists[0].data(), 4);
  EXPECT_EQ(packets, std::uint32_t(MAudioPluginAUAdapter::QueueCapacity));
  EXPECT_EQ(f.midi.lists[0].size(), 4u + 13u * MAudioPluginAUAdapter::QueueCapacity);
  EXPECT_EQ(f.adapter->GetQueuedMIDIOutCount(), 0);
}

TEST(MAudioPluginAUAdapter, RenderAllocatesNothingAfterInitializeWithMIDIInAndOut)
{
  // Without a working counter the zero at the end would prove nothing, so the test fails here
  // instead.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Fixture f(Options{2, 1, 2, true});
  f.ConnectMIDIOutput();
  // The receiver's own vectors would allocate during the render and be counted, so it only counts
  // the lists it gets.
  f.midi.keep = false;
  Transport host;
  f.adapter->SetHostCallbacks(host.Callbacks());
  ASSERT_EQ(f.adapter->Initialize(), NoErr);
  f.plugin->Emit = {{0x90, 60, 100, 5}, {0x80, 60, 0, 40}};
  std::uint32_t const level = std::uint32_t(f.plugin->GetParameterIndex(f.plugin->Level));
  // The first slice runs outside the measurement, and received is set back after it, so the final
  // 8 stands for one list in each measured slice.
  ASSERT_EQ(f.Render(512), NoErr); // the first slice after set-up
  f.midi.received = 0;
  long long allocations = 0;
  {
    MAllocationCounter counter;
    for (int slice = 0; slice < 8; ++slice)
    {
      f.adapter->MIDIEvent(0x90, std::uint32_t(40 + slice), 100, 3);
      f.adapter->SetParameter(level, GlobalScope, 0, 0.1f * float(slice), std::uint32_t(slice * 10));
      f.Render(512);
    }
    // The count is taken while the counter still exists and checked after the block, so the check
    // itself is not measured. The results of the renders are not asserted in the loop; the eight
    // received lists show that each slice ran.
    allocations = counter.GetCount();
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(f.midi.received, 8);
}

// ---- Gestures and latency --------------------------------------------------------------------------------------------

namespace
{
  // The sink is a plain function with a user pointer, so the static method turns that pointer back
  // into the log and stores the event.
  struct EventLog
  {
    static void Record(void* user, Event const& e) { static_cast<EventLog*>(user)->events.push_back(e); }
    std::vector<Event> events;
  };

  // The calls are kept as property, scope and element, while unit holds only the value of the
  // latest call.
  struct ListenerLog
  {
    static void Record(void* user, void* unit, std::uint32_t property, std::uint32_t scope, std::uint32_t element)
    {
      auto* self = static_cast<ListenerLog*>(user);
      self->unit = unit;
      self->calls.push_back({property, scope, element});
    }
    void* unit = nullptr;
    std::vector<std::array<std::uint32_t, 3>> calls;
  };
} // namespace

TEST(MAudioPluginAUAdapter, GesturesReachTheEventSinkAndLatencyReportsTellTheListener)
{
  Fixture f;
  EventLog log;
  SetEventSink(&EventLog::Record, &log);
  f.adapter->StartAutomation(2);
  f.adapter->PerformAutomation(2, 0.5);
  f.adapter->FinishAutomation(2);
  f.adapter->SendBypassAutomation(1);
  // The sink is shared by all adapters and holds a pointer to the local log, so it is taken back
  // before the test ends. The gesture after it shows that events without a sink are dropped.
  SetEventSink(nullptr, nullptr);
  f.adapter->StartAutomation(3);
  ASSERT_EQ(log.events.size(), 3u) << "bypass posts nothing; no sink, no events";
  std::uint32_t const types[] = {BeginParameterChangeGestureEvent, ParameterValueChangeEvent,
                                 EndParameterChangeGestureEvent};
  for (std::size_t i = 0; i < 3; ++i)
  {
    EXPECT_EQ(log.events[i].Type, types[i]);
    // Events name the component instance given at creation, which is how a host knows the unit,
    // whereas property listeners are passed the adapter itself.
    EXPECT_EQ(log.events[i].Unit, &ComponentInstance);
    EXPECT_EQ(log.events[i].ParameterID, 2u);
    EXPECT_EQ(log.events[i].Scope, GlobalScope);
    EXPECT_EQ(log.events[i].Element, 0u);
  }
  // Spells out the numbers behind the three event types, since the comparison above would still
  // pass if the constants changed.
  EXPECT_EQ(std::vector<std::uint32_t>({types[0], types[1], types[2]}),
            std::vector<std::uint32_t>({1u, 0u, 2u}));

  ListenerLog listener;
  f.adapter->AddPropertyListener(LatencyProperty, &ListenerLog::Record, &listener);
  f.adapter->ReportLatency(128);
  EXPECT_EQ(f.adapter->GetHostLatency(), 128);
  ASSERT_EQ(listener.calls.size(), 1u);
  EXPECT_EQ(listener.calls[0], (std::array<std::uint32_t, 3>{LatencyProperty, GlobalScope, 0}));
  EXPECT_EQ(listener.unit, f.adapter.get());
}

// With no input bus there is nothing to pull, so the missing callback is no error, unlike for an
// effect. Notes still reach the plug-in, and its output is silence because it is given no input to
// halve.
TEST(MAudioPluginAUAdapter, AUnitWithoutInputBusesRendersWithoutPulling)
{
  Fixture f(Options{0});
  ASSERT_EQ(f.adapter->Initialize(), NoErr);
  EXPECT_EQ(f.adapter->GetInputChannels(), 0);
  EXPECT_TRUE(f.adapter->GetInputTable().empty());
  EXPECT_EQ(f.adapter->StartNote(0, 0, nullptr, 0, {2, 64.0f, 90.0f}), NoErr);
  ASSERT_EQ(f.Render(128), NoErr);
  EXPECT_EQ(f.input.pulls, 0);
  ASSERT_EQ(f.plugin->Notes.size(), 1u);
  BufferList const* out = f.adapter->GetOutputBuffers(0);
  ASSERT_NE(out, nullptr);
  for (std::uint32_t c = 0; c < out->Count; ++c)
    for (int i = 0; i < 128; ++i)
      ASSERT_EQ(static_cast<float const*>(out->Buffers[c].Data)[i], 0.0f);
}

TEST(MAudioPluginAUAdapter, AHostThatRepointsTheInputListDoesNotKeepItAcrossSlices)
{
  Fixture f;
  ASSERT_EQ(f.adapter->Initialize(), NoErr);
  // Both are static because the callback below must capture nothing, and because the list still
  // points to this array after the callback has returned.
  static Buffer hostOwned[2];
  static std::vector<float> samples(4096, 0.25f);
  hostOwned[0].Data = hostOwned[1].Data = samples.data();
  hostOwned[0].DataByteSize = hostOwned[1].DataByteSize = 4096 * 4;
  // The host hands its own buffer array (allowed by the list's form); the adapter reads it for this slice only.
  f.adapter->SetInputCallback(0, [](void*, std::uint32_t&, TimeStamp const&, std::uint32_t, std::uint32_t,
                                    BufferList& list) {
    list.Buffers = hostOwned;
    return NoErr;
  }, nullptr);
  // The adapter looks at its own buffer entries, which the callback left empty when it swapped the
  // array pointer, so this slice fails.
  EXPECT_EQ(f.Render(64), InvalidPropertyValue) << "its own entries were left empty";
  f.adapter->SetInputCallback(0, &HostInput::Supply, &f.input);
  // The list is set up again for each slice. If the pointer to the host's array had survived,
  // Supply would have filled that array instead, and this render would fail too.
  EXPECT_EQ(f.Render(64), NoErr);
  EXPECT_EQ(f.adapter->GetInputTable()[0], f.input.Channel(0));
}

TEST(MAudioPluginAUAdapter, MIDIOutputQueuedBeforeTheHostTookItsCallbackBackIsDropped)
{
  Fixture f(Options{2, 1, 2, true});
  f.ConnectMIDIOutput();
  ASSERT_EQ(f.adapter->Initialize(), NoErr);
  char message[4] = {char(0x90), 60, 100, 0};
  f.adapter->GenerateMIDIEvent(0, message);
  // A zeroed record disconnects MIDI output while a message is still waiting in the queue.
  MIDIOutputCallbackStruct none{};
  ASSERT_EQ(f.adapter->SetProperty(MIDIOutputCallbackProperty, GlobalScope, 0, &none, sizeof none), NoErr);
  ASSERT_EQ(f.Render(64), NoErr);
  // The render empties the queue even with nobody to receive it. Otherwise the old note would go
  // out, in the wrong slice, as soon as a callback is connected again.
  EXPECT_EQ(f.adapter->GetQueuedMIDIOutCount(), 0);
  f.ConnectMIDIOutput();
  ASSERT_EQ(f.Render(64), NoErr);
  EXPECT_TRUE(f.midi.lists.empty()) << "nothing stale is sent later";
}
