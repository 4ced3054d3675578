// The VST3 adapter in process, over a recording plug-in: identity and faces, registered parameters and their
// values, units and MIDI mapping, buses and arrangements, set-up and activation, state through a chunked host
// stream, channel context, the process call (parameter points, notes, transport, audio), MIDI output, and MIDI
// reaching the plug-in's controller and note mappings.

#include "hosts/vst3/MAudioPluginVST3Adapter.h"

#include "kernel/events/MRealtimeThread.h"
#include "parameters/MParameter.h"
#include "platform/runloop/MPlatformRunLoop.h"
#include "platform/vst3/MVst3Host.h"
#include "plugin/MAudioPlugin.h"
#include "support/MAllocationCounter.h"
#include "support/MLibraryProbe.h"
#include "support/MPythonOracle.h"

#include "hosts/MHostTestParameter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <chrono>
#include <random>
#include <thread>
#include <string>
#include <vector>

using namespace MVst3;

namespace
{
  // The default of 0.3 has no exact binary form, so the registration test can tell a default
  // passed through single precision, double(0.3f), from the double 0.3.
  struct PlainParameter : MHostTestParameter
  {
    using MHostTestParameter::MHostTestParameter;
    double GetParameterDefaultValue() const override { return 0.3; }
  };

  // Three host parameters (continuous, 4 steps, continuous), a gain of 0.5 on the audio, recorded program changes
  // and set-ups.
  class RecordingPlugin : public MAudioPlugin
  {
  public:
    // The bus count picks the kind of plug-in under test: 0 gives an instrument, 1 an effect, 2 an
    // effect with a sidechain. The counts must be set before an adapter is initialised over the
    // plug-in, since the registered controller parameters and the reported buses follow from them.
    RecordingPlugin(int inputBuses, bool midi) : MAudioPlugin(MPluginCreateParams("TestModule", "")), Midi(midi)
    {
      InputBuses = inputBuses;
      CurrentInputBuses = inputBuses;
      MaxChannels = 2;
      // The host list is these three parameters, bypass and the MIDI controller slots: no multi-parameters.
      MultiParameterCount = 0;
      P[0].Initialize(this, "Alpha", "Alpha", MStringT<60>());
      P[1].Initialize(this, "Beta", "Beta", MStringT<60>());
      P[2].Initialize(this, "Gamma", "Gamma", MStringT<60>());
    }
    // With Midi false the flag goes away and the adapter then reports no event input bus, which
    // BusesAndArrangements checks with Fixture(1, false).
    void AfterInitializePlugin() override
    {
      if (!Midi)
        StructureFlags &= ~MAudioPluginVST3Adapter::TakesMIDIInput;
    }
    // Counting set-ups lets SetupActivationAndTail tell a host call that really set the plug-in up
    // from one that was merely accepted.
    void SetupBasicPlugin() override { ++Setups; }
    // A missing input, as a whole or for one channel, yields silence rather than a read through
    // null. The gain of 0.5 is a power of two, so scaled samples such as -0.25 to -0.125 come out
    // exact.
    void ProcessBasicPlugin(float** in, float** out, int n) override
    {
      for (int c = 0; c < BaseChannelCount; ++c)
        for (int i = 0; i < n; ++i)
          out[c][i] = in && in[c] ? 0.5f * in[c][i] : 0.0f;
    }
    // Recorded before the base class handles it, so the list keeps the order of arrival, including
    // two changes at the same offset.
    void ProcessProgramChange(int offset, double time, char channel, char program) override
    {
      Programs.push_back(program);
      MAudioPlugin::ProcessProgramChange(offset, time, channel, program);
    }
    // A tail of -1 reaches the host as 0xFFFFFFFF, the VST3 value for an endless tail; other
    // values pass through as sample counts.
    int GetTailSamples() override { return Tail; }
    // Beta is built with 5 and registered with a stepCount of 4, because VST3 counts the steps
    // between the values and not the values.
    PlainParameter P[3] = {PlainParameter(), PlainParameter(5), PlainParameter()};
    bool Midi;
    int Setups = 0;
    int Tail = -1;
    std::vector<int> Programs;
  };

  // An adapter over a fresh plug-in, initialised with a host application; released at the end.
  struct Fixture
  {
    // The fixture never deletes the plug-in itself: terminate and the last release of the adapter
    // are the whole teardown. A test must therefore not keep the plugin pointer beyond the
    // fixture.
    explicit Fixture(int inputBuses = 1, bool midi = true)
        : plugin(new RecordingPlugin(inputBuses, midi)), adapter(new MAudioPluginVST3Adapter(*plugin))
    {
      EXPECT_EQ(adapter->initialize(&host), kResultOk);
    }
    // The count must reach 0 here, so a test that leaves an extra reference on the adapter fails
    // in the destructor even if its own checks passed.
    ~Fixture()
    {
      adapter->terminate();
      EXPECT_EQ(adapter->release(), 0u);
    }
    // 1024 is the largest block announced to the plug-in. The blocks run after this call stay
    // below it, at 512 samples or fewer; a longer one would need a larger figure here.
    tresult Setup(double rate = 48000.0)
    {
      ProcessSetup setup{kRealtime, kSample32, 1024, rate};
      return adapter->setupProcessing(&setup);
    }
    // Copies the events under the queue's guard, so a test can inspect them without holding a
    // lock. Reading doesn't empty the queue; a test that runs several blocks and counts events per
    // block has to call ClearQueue between them.
    std::vector<MAudioPluginBase::MIDIEvent> Queue()
    {
      std::vector<MAudioPluginBase::MIDIEvent> events;
      MAudioPluginBase::MIDIQueueGuard guard(*plugin);
      for (int i = 0; i < plugin->GetMIDIQueue().GetCount(); ++i)
        events.push_back(plugin->GetMIDIQueue()[i]);
      return events;
    }
    // A block without audio buses: what it schedules stays queued for the test to read.
    void Block(int samples, IParameterChanges* changes, IEventList* in = nullptr, ProcessContext* context = nullptr,
               IEventList* out = nullptr)
    {
      // Zeroing leaves both bus counts at 0 and the lists a caller doesn't pass at null, so
      // process has to cope with absent lists and an absent context as well.
      ProcessData data;
      std::memset(&data, 0, sizeof data);
      data.numSamples = samples;
      data.inputParameterChanges = changes;
      data.inputEvents = in;
      data.outputEvents = out;
      data.processContext = context;
      EXPECT_EQ(adapter->process(&data), kResultOk);
    }
    MHostApplication host{"Test Host"};
    // Declared before adapter because members are initialised in declaration order and the
    // adapter's initialiser dereferences plugin.
    RecordingPlugin* plugin;
    MAudioPluginVST3Adapter* adapter;
  };

  // The limit of 128 matches String128, so the conversion stays inside the array even if the text
  // has no terminator.
  std::string Utf8(char16 const* text)
  {
    return Utf16ToUtf8(text, 128);
  }

  // Needed between blocks that have no audio buses, since what they schedule stays in the queue
  // and would be counted again with the next block.
  void ClearQueue(MAudioPluginBase& plugin)
  {
    MAudioPluginBase::MIDIQueueGuard guard(plugin);
    plugin.GetMIDIQueue().Clear(true);
  }

  // The event is zeroed first because its payload is a union with more fields than are set here;
  // without that, the remaining ones would hold indeterminate values. Channel and pitch aren't
  // checked, so tests can build notes out of range on purpose.
  Event NoteOn(int channel, int pitch, float velocity, int offset = 0)
  {
    Event e;
    std::memset(&e, 0, sizeof e);
    e.type = Event::kNoteOnEvent;
    e.sampleOffset = offset;
    e.noteOn.channel = std::int16_t(channel);
    e.noteOn.pitch = std::int16_t(pitch);
    e.noteOn.velocity = velocity;
    return e;
  }
} // namespace

TEST(MAudioPluginVST3Adapter, FacesShareOneCountAndTheConnectionPointIsRefused)
{
  Fixture f;
  // A recognisable non-null pointer shows whether a refused query writes to its out parameter. For
  // IConnectionPoint it must stay as it was, whereas the query for IPlugView further down must
  // replace it with null.
  void* untouched = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(f.adapter->queryInterface(IidBytes(Iid::IConnectionPoint), &untouched), kNoInterface);
  EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1234));
  Iid const faces[] = {Iid::IComponent,      Iid::IAudioProcessor, Iid::IMidiMapping, Iid::IInfoListener,
                       Iid::IEditController, Iid::IEditController2, Iid::IUnitInfo,   Iid::IPluginBase, Iid::FUnknown};
  for (Iid iid : faces)
  {
    void* face = nullptr;
    // The count is read afresh for each interface, so one unbalanced face is reported by its own
    // iteration and doesn't shift the results of the next.
    uint32 before = f.adapter->GetReferenceCount();
    ASSERT_EQ(f.adapter->queryInterface(IidBytes(iid), &face), kResultOk) << int(iid);
    EXPECT_EQ(f.adapter->GetReferenceCount(), before + 1);
    // Released through the face it came as: every face reaches the same count.
    EXPECT_EQ(static_cast<FUnknown*>(face)->release(), before);
  }
  void* none = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(f.adapter->queryInterface(IidBytes(Iid::IPlugView), &none), kNoInterface);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(f.adapter->initialize(&f.host), kResultOk); // a second initialize changes nothing
  EXPECT_TRUE(f.adapter->HostInfo.Texts[0] == MStringT<60>("VST3"));
  EXPECT_TRUE(f.adapter->HostInfo.Texts[1] == MStringT<60>("Test Host")); // the host application's name
  // Three plug-in parameters, bypass, and 130 controllers: the 128 MIDI controllers, then channel
  // pressure as 128 and pitch bend as 129. That makes 134.
  EXPECT_EQ(f.adapter->getParameterCount(), 3 + 1 + 130);
}

TEST(MAudioPluginVST3Adapter, EffectAndInstrumentRegisterTheirParametersInOrder)
{
  {
    // With an audio input the plug-in counts as an effect and gets one block of 130 controller
    // parameters, which the 16 MIDI channels share.
    Fixture effect(1);
    ASSERT_EQ(effect.adapter->getParameterCount(), 134);
    // Ids aren't indices: the plug-in's own parameters are numbered from 0, bypass is 32767 and
    // controllers start at 10000. Index 3 thus gives 32767 and index 4 gives 10000. Hosts store
    // ids in their projects, so changing these numbers would detach existing automation.
    ParamID const expected[] = {0, 1, 2, 32767, 10000, 10001};
    for (int i = 0; i < 6; ++i)
    {
      ParameterInfo info;
      ASSERT_EQ(effect.adapter->getParameterInfo(i, &info), kResultOk);
      EXPECT_EQ(info.id, expected[i]) << i;
    }
    ParameterInfo info;
    effect.adapter->getParameterInfo(0, &info);
    EXPECT_EQ(Utf8(info.title), "Alpha");
    EXPECT_EQ(info.stepCount, 0);
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate);
    EXPECT_EQ(info.defaultNormalizedValue, double(0.3f));
    effect.adapter->getParameterInfo(1, &info);
    EXPECT_EQ(info.stepCount, 4);
    effect.adapter->getParameterInfo(3, &info);
    EXPECT_EQ(Utf8(info.title), "Bypass");
    // 65537 is 65536 + 1, the VST3 flags for a bypass parameter and for one that can be automated.
    EXPECT_EQ(info.flags, 65537);
    EXPECT_EQ(info.stepCount, 1);
    // The offset of 4 skips the three plug-in parameters and bypass, which leaves controller 7.
    effect.adapter->getParameterInfo(4 + 7, &info);
    EXPECT_EQ(info.id, 10007u);
    EXPECT_EQ(Utf8(info.title), "MIDI CC 7");
    EXPECT_EQ(info.flags, 0);
    // Valid indices run from 0 to 133, so 134 is the first one past the end.
    EXPECT_EQ(effect.adapter->getParameterInfo(134, &info), kResultFalse);
    // On an effect the channel plays no part in the lookup: the first, second and last channel
    // lead to the same id for controller 7.
    for (MVst3::int16 channel : {0, 1, 15})
    {
      ParamID id = 0;
      EXPECT_EQ(effect.adapter->getMidiControllerAssignment(0, channel, 7, &id), kResultOk);
      EXPECT_EQ(id, 10007u);
    }
  }
  // Without an audio input the plug-in counts as an instrument, and each of the 16 channels gets
  // its own 130 controllers, 2080 in total.
  Fixture instrument(0);
  ASSERT_EQ(instrument.adapter->getParameterCount(), 3 + 1 + 2080);
  ParameterInfo info;
  // List order and id order differ here. The list goes controller by controller with 16 channels
  // in each, so controller 7 on channel index 1 sits at 4 + 7 * 16 + 1 = 117. Its id goes channel
  // by channel: 10000 + 1 * 130 + 7 = 10137. The title counts channels from one, hence "channel
  // 2".
  instrument.adapter->getParameterInfo(4 + 7 * 16 + 1, &info);
  EXPECT_EQ(info.id, 10137u);
  EXPECT_EQ(Utf8(info.title), "MIDI CC 7 channel 2");
  struct Case
  {
    // The accepted extremes are channel 15 with controller 129, which gives 10000 + 15 * 130 + 129
    // = 12079; the refused rows step just outside either range.
    int channel, controller;
    tresult result;
    ParamID id;
  } const cases[] = {{1, 7, kResultOk, 10137}, {15, 129, kResultOk, 12079}, {0, 0, kResultOk, 10000},
                     {16, 7, kResultFalse, 0}, {0, 130, kResultFalse, 0},     {0, -1, kResultFalse, 0}};
  for (Case const& c : cases)
  {
    // Starts at 0 so that the comparison below also shows that a refused lookup delivers no id.
    ParamID id = 0;
    EXPECT_EQ(instrument.adapter->getMidiControllerAssignment(0, MVst3::int16(c.channel), CtrlNumber(c.controller), &id),
              c.result)
        << c.channel << "/" << c.controller;
    EXPECT_EQ(id, c.id);
  }
}

TEST(MAudioPluginVST3Adapter, PendingValuesAnswerUntilTheNextBlock)
{
  Fixture f;
  // Writes the parameter behind the adapter's back. With no pending record for id 2, the query
  // answers from this edited value.
  f.plugin->P[2].edited = 0.9;
  EXPECT_EQ(f.adapter->getParamNormalized(2), 0.9);
  // The host's value is kept as a pending record and answers queries, but the parameter itself
  // stays at 0.9, as the query after the block shows.
  EXPECT_EQ(f.adapter->setParamNormalized(2, 0.25), kResultOk);
  EXPECT_EQ(f.adapter->getParamNormalized(2), 0.25);
  EXPECT_EQ(f.adapter->setParamNormalized(2, 0.5), kResultOk); // one record per id
  EXPECT_EQ(f.adapter->setParamNormalized(4242, 0.5), kResultFalse); // unregistered, still recorded
  // Two records remain from three calls: id 2, where 0.5 replaced 0.25, and the unregistered id
  // 4242.
  EXPECT_EQ(f.adapter->GetPendingCount(), 2);
  EXPECT_EQ(f.adapter->getParamNormalized(10005), 0.0);
  // Even a block of zero samples discards the pending records. It doesn't write them to the
  // parameters; real changes have to come through the parameter change list of process.
  f.Block(0, nullptr);
  EXPECT_EQ(f.adapter->GetPendingCount(), 0);
  EXPECT_EQ(f.adapter->getParamNormalized(2), 0.9);
  EXPECT_EQ(f.adapter->getParamNormalized(99), 0.0);

  String128 text;
  // For bypass the text follows the plug-in's present state and not the value passed in: 1.0 reads
  // "Off" while bypass is off, and 0.0 reads "On" once it is on.
  EXPECT_EQ(f.adapter->getParamStringByValue(32767, 1.0, text), kResultOk);
  EXPECT_EQ(Utf8(text), "Off");
  f.plugin->SetBypass(1);
  EXPECT_EQ(f.adapter->getParamStringByValue(32767, 0.0, text), kResultOk);
  EXPECT_EQ(Utf8(text), "On");
  EXPECT_EQ(f.adapter->getParamNormalized(32767), 1.0);
  // A controller parameter has no text of its own, so the normalised value is printed as it is.
  EXPECT_EQ(f.adapter->getParamStringByValue(10003, 0.5, text), kResultOk);
  EXPECT_EQ(Utf8(text), "0.5");
  EXPECT_EQ(f.adapter->getParamStringByValue(0, 0.5, nullptr), kInvalidArgument);
}

TEST(MAudioPluginVST3Adapter, UnitsProgramsAndPitchNames)
{
  Fixture f;
  UnitInfo unit;
  ASSERT_EQ(f.adapter->getUnitInfo(0, &unit), kResultOk);
  EXPECT_EQ(unit.id, 0);
  EXPECT_EQ(unit.parentUnitId, -1);
  // The list id equals the id of the parameter whose points become program changes, 32766; that
  // shared number is what ties the preset list to the parameter.
  EXPECT_EQ(unit.programListId, 32766);
  EXPECT_EQ(Utf8(unit.name), "Root");
  EXPECT_EQ(f.adapter->getUnitInfo(1, &unit), kResultFalse);
  ProgramListInfo list;
  ASSERT_EQ(f.adapter->getProgramListInfo(0, &list), kResultOk);
  EXPECT_EQ(list.programCount, 128);
  EXPECT_EQ(Utf8(list.name), "Presets");
  String128 name;
  ASSERT_EQ(f.adapter->getProgramName(32766, 5, name), kResultOk);
  // Program names are just the index as text. A wrong list id, as in the next query, is refused.
  EXPECT_EQ(Utf8(name), "5");
  EXPECT_EQ(f.adapter->getProgramName(1, 5, name), kResultFalse);
  EXPECT_EQ(f.adapter->hasProgramPitchNames(32766, 0), kResultFalse);
}

TEST(MAudioPluginVST3Adapter, BusesAndArrangements)
{
  // The second input bus is the sidechain; it is reported as an auxiliary bus, while the main one
  // is bus 0.
  Fixture f(2);
  EXPECT_EQ(f.adapter->getBusCount(kAudio, kInput), 2);
  EXPECT_EQ(f.adapter->getBusCount(kAudio, kOutput), 1);
  EXPECT_EQ(f.adapter->getBusCount(kEvent, kInput), 1);
  EXPECT_EQ(f.adapter->getBusCount(kEvent, kOutput), 0);
  // 7 is neither the audio nor the event media type; an unknown type counts as having no buses.
  EXPECT_EQ(f.adapter->getBusCount(7, kInput), 0);
  BusInfo info;
  ASSERT_EQ(f.adapter->getBusInfo(kAudio, kInput, 1, &info), kResultOk);
  EXPECT_EQ(Utf8(info.name), "Sidechain");
  EXPECT_EQ(info.busType, kAux);
  EXPECT_EQ(info.channelCount, 2);
  // Flag 1 is VST3's mark for a bus that is active by default, so the sidechain carries it too.
  EXPECT_EQ(info.flags, 1u);
  ASSERT_EQ(f.adapter->getBusInfo(kEvent, kInput, 0, &info), kResultOk);
  EXPECT_EQ(Utf8(info.name), "Midi In");
  EXPECT_EQ(info.channelCount, 16);
  EXPECT_EQ(f.adapter->getBusInfo(kAudio, kInput, 2, &info), kResultFalse);
  EXPECT_EQ(f.adapter->activateBus(kAudio, kInput, 5, 1), kResultFalse);
  EXPECT_EQ(f.adapter->activateBus(kAudio, kInput, 1, 1), kResultOk);

  // An arrangement is a bit mask with one bit per speaker: 3 is two channels, 7 is three, which
  // exceeds the plug-in's MaxChannels of 2, and 0 is a bus without channels.
  SpeakerArrangement stereo[2] = {3, 3}, mono = 1, empty[2] = {3, 0}, wide = 7;
  struct Case
  {
    // Pointer and count are separate so that rows can pair null with a positive count, or a valid
    // pointer with -1. The row with one input arrangement for two input buses is still accepted.
    SpeakerArrangement* in;
    int32 ins;
    SpeakerArrangement* out;
    int32 outs;
    tresult result;
  } const cases[] = {
      {stereo, 2, stereo, 1, kResultOk},     {empty, 2, stereo, 1, kResultFalse}, {&wide, 1, stereo, 1, kResultFalse},
      {stereo, 2, &wide, 1, kResultFalse},   {nullptr, 2, stereo, 1, kResultFalse}, {stereo, -1, stereo, 1, kResultFalse},
      {stereo, 2, nullptr, 1, kResultFalse}, {&mono, 1, &mono, 1, kResultOk},
  };
  // The rows run on one adapter and build on each other. The last row must stay an accepted one,
  // since the checks after the loop read the arrangement it leaves behind.
  for (Case const& c : cases)
    EXPECT_EQ(f.adapter->setBusArrangements(c.in, c.ins, c.out, c.outs), c.result) << &c - cases;
  // After the last accepted call: every bus first takes the first arrangement, then the i-th its own.
  SpeakerArrangement arrangement = 0;
  EXPECT_EQ(f.adapter->getBusArrangement(kInput, 0, &arrangement), kResultOk);
  EXPECT_EQ(arrangement, 1u);
  // The accepted call named a single input bus, yet the second reads mono as well, because the
  // first arrangement is spread over the buses before individual ones are applied.
  EXPECT_EQ(f.adapter->getBusArrangement(kInput, 1, &arrangement), kResultOk);
  EXPECT_EQ(arrangement, 1u);
  SpeakerArrangement mixed[2] = {3, 1};
  EXPECT_EQ(f.adapter->setBusArrangements(mixed, 2, stereo, 1), kResultOk);
  f.adapter->getBusArrangement(kInput, 1, &arrangement);
  EXPECT_EQ(arrangement, 1u);
  EXPECT_EQ(f.adapter->getBusArrangement(kInput, 9, &arrangement), kResultFalse);

  Fixture plain(1, false);
  EXPECT_EQ(plain.adapter->getBusCount(kEvent, kInput), 0);
}

TEST(MAudioPluginVST3Adapter, SetupActivationAndTail)
{
  Fixture f;
  EXPECT_EQ(f.adapter->canProcessSampleSize(kSample32), kResultOk);
  EXPECT_EQ(f.adapter->canProcessSampleSize(kSample64), kResultFalse);
  // Never activated: switching off is fine.
  EXPECT_EQ(f.adapter->setProcessing(0), kResultOk);
  EXPECT_EQ(f.adapter->setActive(0), kResultOk);
  // Set-ups are compared with a snapshot and not with fixed numbers, as initialisation may already
  // have caused some.
  int setups = f.plugin->Setups;
  // A request for 64-bit samples is refused before it gets as far as the plug-in: the set-up count
  // stays put. This agrees with canProcessSampleSize above.
  ProcessSetup wide{kRealtime, kSample64, 512, 48000.0};
  EXPECT_EQ(f.adapter->setupProcessing(&wide), kResultFalse);
  EXPECT_EQ(f.plugin->Setups, setups);
  // A rate of 100 Hz is answered with success but doesn't set the plug-in up. The processing mode
  // is still taken from the same call, so the plug-in is offline afterwards.
  ProcessSetup slow{kOffline, kSample32, 512, 100.0};
  EXPECT_EQ(f.adapter->setupProcessing(&slow), kResultOk);
  EXPECT_EQ(f.plugin->Setups, setups);
  EXPECT_TRUE(f.plugin->IsOffline());
  EXPECT_EQ(f.Setup(44100.0), kResultOk);
  EXPECT_GT(f.plugin->Setups, setups);
  setups = f.plugin->Setups;
  SpeakerArrangement mono = 1;
  ASSERT_EQ(f.adapter->setBusArrangements(&mono, 1, &mono, 1), kResultOk);
  EXPECT_EQ(f.adapter->setActive(1), kResultOk); // the full channel count changed: set up once
  int const afterFirst = f.plugin->Setups;
  EXPECT_GT(afterFirst, setups);
  // Activating again with the same channel counts must not cost another set-up.
  EXPECT_EQ(f.adapter->setActive(1), kResultOk);
  EXPECT_EQ(f.plugin->Setups, afterFirst);
  EXPECT_TRUE(f.adapter->IsActiveState());
  // Starting to process does set the plug-in up again, even though nothing changed since
  // activation.
  EXPECT_EQ(f.adapter->setProcessing(1), kResultOk);
  EXPECT_GT(f.plugin->Setups, afterFirst);
  f.plugin->Tail = -1;
  EXPECT_EQ(f.adapter->getTailSamples(), 0xFFFFFFFFu);
  f.plugin->Tail = 300;
  EXPECT_EQ(f.adapter->getTailSamples(), 300u);
}

TEST(MAudioPluginVST3Adapter, StateTravelsThroughChunkedStreamsAndBadStreamsLoseNothing)
{
  // One adapter saves and another restores, so the bytes have to be sufficient by themselves and
  // can't lean on what the first plug-in still holds.
  Fixture f;
  f.plugin->P[0].edited = 0.125;
  MMemoryBStream saved;
  ASSERT_EQ(f.adapter->getState(&saved), kResultOk);
  ASSERT_GT(saved.Bytes.size(), 0u);

  Fixture g;
  // A host stream may deliver fewer bytes than asked for. The sizes range from one byte per read
  // up to 1 MiB, and setState has to keep reading until nothing more comes.
  for (int chunk : {1, 7, 4096, 1 << 20})
  {
    g.plugin->P[0].edited = 0.0;
    MMemoryBStream in(saved.Bytes);
    in.ChunkSize = chunk;
    ASSERT_EQ(g.adapter->setState(&in), kResultOk) << chunk;
  }
  // Exactly 4096 bytes read in two calls, the second delivering nothing.
  {
    // A length that is an exact multiple of the chunk is the edge case: after a full read the end
    // shows only when the next read returns nothing, hence two calls.
    std::vector<std::uint8_t> padded(4096, 0);
    MMemoryBStream in(padded);
    in.ChunkSize = 4096;
    EXPECT_EQ(g.adapter->setState(&in), kInternalError); // zeros are no state...
    EXPECT_EQ(in.ReadCalls, 2);                           // ...but the whole chunk was read
  }
  struct Bad
  {
    char const* what;
    // For failAt and virtualSize, -1 marks a row that doesn't use that kind of failure. The
    // oversized row claims 268435457 bytes, one more than 256 MiB, while holding just the real
    // ones.
    std::int64_t failAt;
    std::int64_t virtualSize;
    // How many bytes of the good state are kept. The truncated row keeps 9, which reads of 4
    // deliver as 4, 4 and 1.
    std::size_t keep;
    int chunk;
  } const bad[] = {
      {"truncated", -1, -1, 9, 4},
      {"read fails midway", 9, -1, saved.Bytes.size(), 4},
      {"beyond 256 MiB", -1, (std::int64_t(256) << 20) + 1, saved.Bytes.size(), 1 << 20},
      {"empty", -1, -1, 0, 4},
  };
  for (Bad const& b : bad)
  {
    std::vector<std::uint8_t> bytes(saved.Bytes.begin(), saved.Bytes.begin() + std::ptrdiff_t(b.keep));
    MMemoryBStream in(bytes);
    in.ChunkSize = b.chunk;
    in.FailReadsAt = b.failAt;
    in.VirtualSize = b.virtualSize;
    // Differs from the 0.125 inside the saved state, so even a partly applied restore would show
    // in the check below.
    g.plugin->P[0].edited = 0.75;
    EXPECT_EQ(g.adapter->setState(&in), kInternalError) << b.what;
    EXPECT_EQ(g.plugin->P[0].edited, 0.75) << b.what; // nothing applied
  }
  EXPECT_EQ(g.adapter->setState(nullptr), kInvalidArgument);
  MMemoryBStream failing;
  failing.FailWrites = true;
  EXPECT_EQ(f.adapter->getState(&failing), kResultFalse); // the host stream's own result
  // One object is both component and controller here, as the faces test shows, so state comes in
  // through setState alone.
  EXPECT_EQ(f.adapter->setComponentState(&saved), kNotImplemented);
}

TEST(MAudioPluginVST3Adapter, ChannelContextSwapsRedAndBlueAndBearsAFullName)
{
  Fixture f;
  MAttributeList list;
  list.setInt(ChannelContext::kChannelColorKey, 0xAA113355); // alpha AA, red 11, green 33, blue 55
  // 300 characters are far more than a String128 holds; the name has to arrive cut to 128 rather
  // than overrun it or be rejected.
  std::u16string longName(300, u'x');
  list.setString(ChannelContext::kChannelNameKey, longName.c_str());
  EXPECT_EQ(f.adapter->setChannelContextInfos(&list), kResultOk);
  EXPECT_EQ(f.adapter->ChannelColor, 0xAA553311u);
  EXPECT_EQ(f.adapter->ChannelName.GetLength(), 128);
  // A missing list is answered with kResultFalse, unlike the null pointers that other entries
  // answer with kInvalidArgument.
  EXPECT_EQ(f.adapter->setChannelContextInfos(nullptr), kResultFalse);
}

TEST(MAudioPluginVST3Adapter, ParameterPointsBecomeAutomationProgramsBypassAndMIDI)
{
  Fixture effect;
  effect.Setup();
  MParameterChanges changes;
  // Program points scale to 0..127: 1.0 gives 127, and 0.5 gives 63.5, which rounds to the even
  // 64. Both points share offset 0, and neither may swallow the other.
  changes.Add(32766, 0, 1.0);
  changes.Add(32766, 0, 0.5);
  // The switching point lies just above one half: 0.51 turns bypass on here, and exactly 0.5 turns
  // it off later in this test.
  changes.Add(32767, 0, 0.51);
  // Chosen so that scaling by 127 gives back 100. Ids 10128 and 10129 are controllers 128 and 129,
  // sent as channel pressure (0xD0) and pitch bend (0xE0) rather than as control changes.
  changes.Add(10007, 5, 100.0 / 127.0);
  changes.Add(10128, 6, 0.5);
  changes.Add(10129, 7, 0.5);
  changes.Add(10000 + 130 + 7, 8, 1.0); // a channel-2 controller is not registered on an effect
  changes.Add(10007, 9, std::nan(""));
  effect.Block(64, &changes);
  EXPECT_EQ(effect.plugin->Programs, (std::vector<int>{127, 64}));
  EXPECT_TRUE(effect.plugin->Bypass.GetState());
  auto queue = effect.Queue();
  // Four events remain: two for 10007 and one each for 10128 and 10129. Program and bypass points
  // never become queued MIDI, and the unregistered 10137 is dropped.
  ASSERT_EQ(queue.size(), 4u);
  EXPECT_EQ(queue[0].status, 0xB0);
  EXPECT_EQ(queue[0].data1, 7);
  EXPECT_EQ(queue[0].data2, 100);
  EXPECT_EQ(queue[0].extra, 1);
  // Queue by queue: both points of 10007 come first.
  EXPECT_EQ(queue[1].status, 0xB0);
  EXPECT_EQ(queue[1].data2, 0); // NaN taken as 0
  EXPECT_EQ(queue[2].status, 0xD0);
  EXPECT_EQ(queue[2].data1, 64); // 63.5 to even
  EXPECT_EQ(queue[3].status, 0xE0);
  // Pitch bend uses 14 bits: 0.5 * 16383 is 8191.5, rounded to 8192, which is 64 * 128 + 0. The
  // low seven bits go into data1 and the high seven into data2.
  EXPECT_EQ(queue[3].data1, 0); // 8191.5 to even: 8192
  EXPECT_EQ(queue[3].data2, 64);
  changes.Clear();
  changes.Add(32767, 0, 0.5);
  effect.Block(64, &changes);
  EXPECT_FALSE(effect.plugin->Bypass.GetState());

  Fixture instrument(0);
  instrument.Setup();
  changes.Clear();
  // Id 10389 is channel index 2 with controller 129, so the status is 0xE0 + 2. The full value
  // 16383 puts 0x7F in both data bytes. On an effect this id wouldn't be registered.
  changes.Add(10000 + 2 * 130 + 129, 0, 1.0);
  changes.Add(12080, 0, 1.0); // beyond the last registered controller
  instrument.Block(64, &changes);
  queue = instrument.Queue();
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].status, 0xE2);
  EXPECT_EQ(queue[0].data1, 0x7F);
  EXPECT_EQ(queue[0].data2, 0x7F);
}

TEST(MAudioPluginVST3Adapter, ZeroSampleCallsApplyTheirChanges)
{
  // Hosts call process with no samples to flush parameter changes while no audio runs, so such a
  // call must not return early.
  Fixture f;
  f.Setup();
  // The pending 0.7 and the point of 0.6 compete for the same parameter. The point is what reaches
  // it, and the pending record is gone afterwards.
  f.adapter->setParamNormalized(0, 0.7);
  MParameterChanges changes;
  changes.Add(0, 0, 0.6);
  changes.Add(32767, 0, 1.0);
  f.Block(0, &changes);
  EXPECT_EQ(f.plugin->P[0].edited, 0.6);
  EXPECT_TRUE(f.plugin->Bypass.GetState());
  EXPECT_EQ(f.adapter->GetPendingCount(), 0);
  // While the plug-in sends automation itself, host values for its parameters are dropped.
  f.plugin->AutomationBlockCount = 1;
  changes.Clear();
  changes.Add(0, 0, 0.2);
  changes.Add(32767, 0, 0.0);
  f.Block(0, &changes);
  EXPECT_EQ(f.plugin->P[0].edited, 0.6);
  EXPECT_FALSE(f.plugin->Bypass.GetState());
  // Balanced by hand because the test raised the count directly instead of going through
  // StartAutomation and FinishAutomation.
  f.plugin->AutomationBlockCount = 0;
}

TEST(MAudioPluginVST3Adapter, NotesAreCheckedBeforeTheyBecomeMIDI)
{
  Fixture f;
  f.Setup();
  MEventList events;
  // The offset of 3 is later than that of the notes behind it, yet this event comes out first: the
  // queue follows the order of the event list and isn't sorted by offset.
  Event first = NoteOn(1, 60, 0.5f, 3);
  events.addEvent(first);
  Event zero = NoteOn(0, 61, 0.0f);
  events.addEvent(zero);
  // Velocities are limited to 0..1 before scaling: 7.0 ends as 127, and the note off with -1.0
  // ends as 0.
  Event loud = NoteOn(0, 62, 7.0f);
  events.addEvent(loud);
  // Channel 16 and pitch 128 are the first values that don't fit into a MIDI message. Such notes
  // are dropped entirely; cutting them to their low bits would play a different note.
  Event badChannel = NoteOn(16, 60, 0.5f);
  events.addEvent(badChannel);
  Event badPitch = NoteOn(0, 128, 0.5f);
  events.addEvent(badPitch);
  Event off;
  std::memset(&off, 0, sizeof off);
  off.type = Event::kNoteOffEvent;
  off.noteOff.channel = 2;
  off.noteOff.pitch = 10;
  off.noteOff.velocity = -1.0f;
  events.addEvent(off);
  Event pressure;
  std::memset(&pressure, 0, sizeof pressure);
  pressure.type = Event::kPolyPressureEvent;
  pressure.polyPressure.channel = 3;
  pressure.polyPressure.pitch = 20;
  pressure.polyPressure.pressure = 1.0f;
  events.addEvent(pressure);
  // The data event holds just a pointer to these bytes, so the array has to stay alive until the
  // block has been processed.
  std::uint8_t const two[2] = {0xC5, 0x09};
  Event data;
  std::memset(&data, 0, sizeof data);
  data.type = Event::kDataEvent;
  data.data.size = 2;
  data.data.bytes = two;
  events.addEvent(data);
  // The size still says 2 while the pointer is null, so checking the size alone wouldn't be
  // enough.
  Event nullData = data;
  nullData.data.bytes = nullptr;
  events.addEvent(nullData);
  f.Block(64, nullptr, &events);
  auto queue = f.Queue();
  // Nine events go in. The bad channel, the bad pitch and the data event without bytes are
  // dropped, leaving six.
  ASSERT_EQ(queue.size(), 6u);
  EXPECT_EQ(queue[0].status, 0x91);
  EXPECT_EQ(queue[0].data2, 64); // 63.5 to even
  EXPECT_EQ(queue[1].status, 0x80); // a note on with velocity 0 is a note off
  EXPECT_EQ(queue[2].data2, 127);
  EXPECT_EQ(queue[3].status, 0x82);
  EXPECT_EQ(queue[3].data2, 0);
  EXPECT_EQ(queue[4].status, 0xA3);
  EXPECT_EQ(queue[4].data2, 127);
  EXPECT_EQ(queue[5].status, 0xC5);
  EXPECT_EQ(queue[5].data1, 9);
  EXPECT_EQ(queue[5].data2, 0); // zero-filled beyond the two bytes
}

TEST(MAudioPluginVST3Adapter, TransportFromTheContext)
{
  Fixture f;
  f.Setup();
  f.Block(16, nullptr);
  // Without a context the tempo reads -1, meaning unknown, and the time signature falls back to a
  // numerator of 4.
  EXPECT_EQ(f.adapter->Transport.tempo, -1);
  EXPECT_EQ(f.adapter->Transport.timeSignatureNumerator, 4);
  ProcessContext context;
  std::memset(&context, 0, sizeof context);
  context.state = ProcessContext::kTempoValid | ProcessContext::kBarPositionValid | ProcessContext::kPlaying |
                  ProcessContext::kProjectTimeMusicValid | ProcessContext::kCycleActive;
  context.tempo = 133.0;
  // Bar starts snap to a musical grid, which removes the rounding noise of hosts: 3.9999999
  // becomes 4.0 here, and 2.3 becomes 2.5 in the 6/8 block below.
  context.barPositionMusic = 3.9999999;
  context.projectTimeMusic = 5.5;
  context.projectTimeSamples = 4800;
  context.cycleStartMusic = 4.0;
  context.cycleEndMusic = 8.0;
  f.Block(16, nullptr, nullptr, &context);
  EXPECT_EQ(f.adapter->Transport.tempo, 133.0);
  EXPECT_EQ(f.adapter->Transport.barStart, 4.0);
  EXPECT_EQ(f.adapter->Transport.position, 5.5);
  EXPECT_EQ(f.adapter->Transport.cycleEnd, 8.0);
  EXPECT_EQ(f.adapter->Transport.flags & 1, 1);
  // This replaces the whole set of validity flags. The context still holds a tempo of 133, but
  // without kTempoValid it isn't used and the transport goes back to -1; nothing is carried over
  // from the block before.
  context.state = ProcessContext::kTimeSigValid | ProcessContext::kBarPositionValid;
  context.timeSigNumerator = 6;
  context.timeSigDenominator = 8;
  context.barPositionMusic = 2.3;
  f.Block(16, nullptr, nullptr, &context);
  EXPECT_EQ(f.adapter->Transport.barStart, 2.5);
  EXPECT_EQ(f.adapter->Transport.timeSignatureNumerator, 6);
  EXPECT_EQ(f.adapter->Transport.tempo, -1);
  // The sample position has no validity flag in VST3, so it is taken although no flag mentions it.
  EXPECT_EQ(f.adapter->Transport.samplePosition, 4800);
  // Both parts are marked valid but are unusable. They are raised to 1, so code that divides by
  // the denominator never meets zero or a negative number.
  context.timeSigNumerator = 0;
  context.timeSigDenominator = -3;
  f.Block(16, nullptr, nullptr, &context);
  EXPECT_EQ(f.adapter->Transport.timeSignatureNumerator, 1);
  EXPECT_EQ(f.adapter->Transport.timeSignatureDenominator, 1);
}

TEST(MAudioPluginVST3Adapter, MIDIOutputEventsAndTheirLimits)
{
  Fixture f;
  f.Setup();
  struct Case
  {
    // Messages are four bytes wide whatever their real length. Control change and pitch bend use
    // the legacy controller event, notes their own types, and the program change and the clock
    // byte 0xF8 travel as raw data.
    std::uint8_t bytes[4];
    uint16 type;
  } const cases[] = {
      {{0xB1, 0x07, 0x64, 0x00}, Event::kLegacyMIDICCOutEvent},
      {{0x92, 60, 0, 0}, Event::kNoteOnEvent},
      {{0x83, 61, 127, 0}, Event::kNoteOffEvent},
      {{0xE4, 0x01, 0x40, 0}, Event::kLegacyMIDICCOutEvent},
      {{0xC0, 0x05, 0, 0}, Event::kDataEvent},
      {{0xF8, 0, 0, 0}, Event::kDataEvent},
  };
  for (Case const& c : cases)
  {
    // Copied byte by byte because GenerateMIDIEvent takes char, which may be signed, while the
    // table holds values above 127.
    char message[4];
    std::memcpy(message, c.bytes, 4);
    f.adapter->GenerateMIDIEvent(5, message);
  }
  f.Block(16, nullptr); // no output list: the events stay
  EXPECT_EQ(f.adapter->GetQueuedMIDIOutCount(), 6);
  MEventList out;
  f.Block(16, nullptr, nullptr, nullptr, &out);
  ASSERT_EQ(out.Events.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i)
  {
    // The events come out in the order they were generated, so the table index is also the output
    // index.
    EXPECT_EQ(out.Events[i].type, cases[i].type) << i;
    EXPECT_EQ(out.Events[i].sampleOffset, 5);
  }
  EXPECT_EQ(out.Events[0].midiCCOut.controlNumber, 7);
  EXPECT_EQ(out.Events[0].midiCCOut.channel, 1);
  EXPECT_EQ(out.Events[0].midiCCOut.value, 100);
  EXPECT_EQ(out.Events[1].noteOn.velocity, 0.0f); // velocity 0 stays a note on
  EXPECT_EQ(out.Events[2].noteOff.velocity, 1.0f);
  // Pitch bend is reported as controller 129 with its two data bytes kept apart: 0x01 stays the
  // low part in value and 0x40 the high part in value2.
  EXPECT_EQ(out.Events[3].midiCCOut.controlNumber, 129);
  EXPECT_EQ(out.Events[3].midiCCOut.value2, 0x40);
  // The data event carries the full four bytes, padding included, not just the two a program
  // change needs.
  EXPECT_EQ(out.DataBytes[4], (std::vector<std::uint8_t>{0xC0, 0x05, 0, 0}));
  // The bytes of the data event stay valid after the call, until the next one.
  EXPECT_EQ(out.Events[4].data.bytes[1], 0x05);
  EXPECT_EQ(f.adapter->GetQueuedMIDIOutCount(), 0);

  char note[4] = {char(0x90), 60, 100, 0};
  // The queue is empty at this point, so exactly the last ten calls find it full. They are refused
  // and counted; older events aren't pushed out to make room.
  for (int i = 0; i < MAudioPluginVST3Adapter::MIDIOutCapacity + 10; ++i)
    f.adapter->GenerateMIDIEvent(i, note);
  EXPECT_EQ(f.adapter->GetQueuedMIDIOutCount(), MAudioPluginVST3Adapter::MIDIOutCapacity);
  EXPECT_EQ(f.adapter->GetDroppedMIDIOutCount(), 10u);
}

TEST(MAudioPluginVST3Adapter, AudioReachesThePlugInAndProcessAllocatesNothing)
{
  Fixture f(2);
  f.Setup();
  f.adapter->setActive(1);
  f.adapter->setProcessing(1);
  int const n = 512;
  // Separate guarded buffers for input and output, so Check can report writes outside the audio
  // and the inputs can be tested for being left alone.
  MGuardedBuffers main(2, n), side(2, n), out(2, n);
  for (int i = 0; i < n; ++i)
  {
    // The two channels differ in size and sign, so swapped or merged channels would give wrong
    // output.
    main.Channel(0)[i] = 0.5f;
    main.Channel(1)[i] = -0.25f;
  }
  AudioBusBuffers ins[2], outs[1];
  std::memset(ins, 0, sizeof ins);
  std::memset(outs, 0, sizeof outs);
  ins[0].numChannels = 2;
  ins[0].channelBuffers32 = main.Pointers();
  ins[1].numChannels = 2;
  ins[1].channelBuffers32 = side.Pointers();
  outs[0].numChannels = 2;
  outs[0].channelBuffers32 = out.Pointers();
  MParameterChanges changes;
  // The recording lists belong to the test but run inside the counted section. Without reserved
  // space their own growth would count as allocations made by process.
  changes.Queues.reserve(8);
  MEventList events, output;
  events.Events.reserve(8);
  output.Events.reserve(64);
  output.DataBytes.reserve(64);
  ProcessData data;
  std::memset(&data, 0, sizeof data);
  data.numSamples = n;
  data.numInputs = 2;
  data.numOutputs = 1;
  data.inputs = ins;
  data.outputs = outs;
  data.inputParameterChanges = &changes;
  data.inputEvents = &events;
  data.outputEvents = &output;
  // Allocations made the first time a block runs are allowed. These rounds get them over with
  // before counting starts.
  for (int warm = 0; warm < 2; ++warm)
    ASSERT_EQ(f.adapter->process(&data), kResultOk);
  EXPECT_FLOAT_EQ(out.Channel(0)[n - 1], 0.25f);
  EXPECT_FLOAT_EQ(out.Channel(1)[n - 1], -0.125f);
  // Added after the warm-up and left in the lists, so each of the 20 counted blocks handles a
  // plug-in parameter, a controller point and a note again.
  changes.Add(0, 10, 0.5);
  changes.Add(10007, 3, 0.5);
  Event note = NoteOn(0, 60, 0.5f, 4);
  events.addEvent(note);
  {
    std::string why;
    ASSERT_TRUE(MLibraryProbe::Attach(reinterpret_cast<void const*>(&MLibraryProbe::Attach), why)) << why;
    MAllocationCounter counter;
    MWaitCounter waiting;
    for (int block = 0; block < 20; ++block)
      f.adapter->process(&data);
    // Where allocations can't be counted, that check is skipped, while the one for waits still
    // applies.
    if (MAllocationCounter::IsAvailable())
    {
      EXPECT_EQ(counter.GetCount(), 0);
    }
    EXPECT_EQ(waiting.GetCount(), 0) << waiting.GetFirst();
  }
  EXPECT_TRUE(main.Check());
  EXPECT_TRUE(out.Check());
  EXPECT_EQ(main.Channel(0)[0], 0.5f); // inputs unchanged
}

TEST(MAudioPluginVST3Adapter, EditsTowardsTheHost)
{
  Fixture f;
  f.adapter->ReportLatency(17); // no handler: only recorded
  EXPECT_EQ(f.adapter->GetHostLatency(), 17);
  MComponentHandler handler;
  ASSERT_EQ(f.adapter->setComponentHandler(&handler), kResultOk);
  // One reference belongs to the test and one to the adapter.
  EXPECT_EQ(handler.References, 2u);
  f.adapter->StartAutomation(1);
  f.adapter->PerformAutomation(1, 0.25);
  f.adapter->FinishAutomation(1);
  f.adapter->SendBypassAutomation(1);
  f.adapter->ReportLatency(20);
  f.adapter->UpdateParameterNames();
  // The letters stand for begin, perform, end and restart. r8 is VST3's latency flag from
  // ReportLatency; r20 is 4 + 16, parameter values and titles changed, from UpdateParameterNames,
  // and only by chance the same figure as the latency reported. The bypass edit arrives without a
  // begin and end around it.
  EXPECT_EQ(handler.Calls, (std::vector<std::string>{"b1", "p1=0.25", "e1", "p32767=1", "r8", "r20"}));
  // Start and finish must cancel out. A count left above zero would make process ignore the host's
  // values for the plug-in's parameters.
  EXPECT_EQ(f.plugin->AutomationBlockCount.load(), 0);
  // A latency report from inside activation does not reach the host; one from set-up does.
  handler.Calls.clear();
  // Changing the channel count is what makes the following activation set the plug-in up; without
  // it there would be no latency report to hold back.
  SpeakerArrangement mono = 1;
  ASSERT_EQ(f.adapter->setBusArrangements(&mono, 1, &mono, 1), kResultOk);
  f.adapter->setActive(1); // sets up (the channel count changed) and reports latency inside the guard
  EXPECT_TRUE(handler.Calls.empty());
  f.Setup(44100.0);
  EXPECT_EQ(handler.Calls, (std::vector<std::string>{"r8"}));
  f.adapter->terminate(); // forgets the handler and gives its reference back
  EXPECT_EQ(handler.References, 1u);
  EXPECT_EQ(f.adapter->GetComponentHandler(), nullptr);
  // Brings the adapter back to the initialised state, so the fixture's own terminate has a
  // matching initialize.
  EXPECT_EQ(f.adapter->initialize(&f.host), kResultOk);
}

TEST(MAudioPluginVST3Adapter, MIDIBytesMatchPythonsRoundingAndMidoReadsThem)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  Fixture f;
  f.Setup();
  // Ties of each scale, their neighbours, the ends and values outside 0..1.
  std::vector<double> values = {0.0, 1.0, -0.5, 1.5, 0.5, 63.5 / 127.0, 64.5 / 127.0, 8191.5 / 16383.0,
                                std::nextafter(0.5, 1.0), std::nextafter(0.5, 0.0), 1.0 / 254.0, 0.999};
  // A fixed seed, so a failing value turns up again on the next run.
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 40; ++i)
    values.push_back(unit(random));
  std::string rows;
  char const* kinds[] = {"cc7", "at", "pb"};
  ParamID const ids[] = {10007, 10128, 10129};
  // Each value gets its own block and must produce exactly one event, so a row can be matched to
  // its input without doubt.
  for (int k = 0; k < 3; ++k)
    for (double v : values)
    {
      MParameterChanges changes;
      changes.Add(ids[k], 0, v);
      f.Block(8, &changes);
      auto queue = f.Queue();
      EXPECT_EQ(queue.size(), 1u);
      // EXPECT_EQ doesn't leave the loop, so without this the row below would read from an empty
      // vector.
      if (queue.empty())
        continue;
      // The value is written as a hexadecimal float, which keeps every bit. A decimal form could
      // shift a tie by one bit and make the oracle round the other way.
      rows += std::string(kinds[k]) + " " + MOracleFormat::HexFloat(v) + " " + std::to_string(queue[0].status) + " " +
              std::to_string(queue[0].data1) + " " + std::to_string(queue[0].data2) + "\n";
      ClearQueue(*f.plugin);
    }
  for (double v : values)
  {
    // Event velocities are floats, so the value is narrowed first and the row holds the narrowed
    // number. Writing v instead would have the oracle judge a value the adapter never received.
    float velocity = float(std::clamp(v, 0.0, 1.0));
    MEventList events;
    Event note = NoteOn(0, 60, velocity);
    events.addEvent(note);
    f.Block(8, nullptr, &events);
    auto queue = f.Queue();
    EXPECT_EQ(queue.size(), 1u);
    if (queue.empty())
      continue;
    rows += "note " + MOracleFormat::HexFloat(double(velocity)) + " " + std::to_string(queue[0].status) + " " +
            std::to_string(queue[0].data1) + " " + std::to_string(queue[0].data2) + "\n";
    ClearQueue(*f.plugin);
  }
  MPythonOracle oracle("tests/hosts/vst3/midi_oracle.py");
  oracle.Input(rows);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  // 52 values over three controller kinds and notes make 208 rows when nothing was skipped; the
  // script answers with one verdict for them together.
  EXPECT_EQ(oracle.Output(), "ok\n");
}

TEST(MAudioPluginVST3Adapter, APointOnTheLastSampleLandsAtTheBlockEnd)
{
  Fixture f;
  f.Setup();
  int const n = 512;
  MGuardedBuffers in(2, n), out(2, n);
  for (int i = 0; i < n; ++i)
    in.Channel(0)[i] = in.Channel(1)[i] = 0.5f; // sound: a sleeping plug-in takes every value at once
  AudioBusBuffers buses[2];
  std::memset(buses, 0, sizeof buses);
  buses[0] = {2, 0, {in.Pointers()}};
  buses[1] = {2, 0, {out.Pointers()}};
  ProcessData data;
  std::memset(&data, 0, sizeof data);
  data.numSamples = n;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = buses;
  data.outputs = buses + 1;
  f.adapter->process(&data); // the first block: values before it apply at once
  // Two offsets separate the rule from its exception: a point at 300 stays there, while one at
  // 511, the last sample of 512, moves to 512. The values 0.511 and 0.3 differ as well, so both
  // are real changes.
  for (int offset : {511, 300})
  {
    MParameterChanges changes;
    changes.Add(0, offset, offset / 1000.0);
    f.Block(n, &changes); // no buffers: the point stays scheduled for the test to read
    MAudioPluginBase::InterpolationState const* state = f.plugin->FindInterpolationState(0);
    ASSERT_NE(state, nullptr) << offset;
    // The newest point is the last of the filled slots, at count - 1.
    EXPECT_EQ(state->slots[state->count - 1].position, offset == 511 ? 512 : 300);
    // A block with audio buffers works off the scheduled point before the next offset is tried.
    f.adapter->process(&data);
  }
}

TEST(MAudioPluginVST3Adapter, MainThreadEntriesRunTheDueTimers)
{
  Fixture f;
  // Static because a lambda that is passed as a plain function pointer can't capture a local
  // variable.
  static int ticks = 0;
  int id = MPlatform::AddTimer(1, [](void*) { ++ticks; }, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Reset after the pause, so just the ticks caused by the calls below are counted.
  ticks = 0;
  f.adapter->getParamNormalized(0);
  // Several periods passed during the pause, yet the timer fires once: missed periods aren't made
  // up for.
  EXPECT_EQ(ticks, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  MMemoryBStream state;
  f.adapter->getState(&state);
  EXPECT_EQ(ticks, 2);
  f.Block(16, nullptr); // never from the audio entry
  EXPECT_EQ(ticks, 2);
  // The timer is registered with the platform and not with the fixture, so it would outlive this
  // test if it weren't removed.
  MPlatform::RemoveTimer(id);
}

TEST(MAudioPluginVST3Adapter, ValueQueriesNeverWaitForTheParameterLock)
{
  Fixture f;
  f.plugin->P[0].edited = 0.4;
  // A handshake between the threads: 1 means the lock is held, 2 allows its release. The holder
  // lets go only after the queries have returned, so a query that waited would hang the test
  // instead of passing late.
  std::atomic<int> phase{0};
  std::thread holder([&] {
    MLockerT<1> lock(f.plugin->GetOwnLock(), true, 1);
    phase = 1;
    while (phase.load() != 2)
      std::this_thread::yield();
  });
  while (phase.load() != 1)
    std::this_thread::yield();
  // While the lock is taken the answer is 0.0, not the 0.4 stored in the parameter; the last line
  // shows that the real value returns once the lock is free.
  EXPECT_EQ(f.adapter->getParamNormalized(0), 0.0);
  String128 text;
  EXPECT_EQ(f.adapter->getParamStringByValue(0, 0.5, text), kResultOk);
  // The text query reports success with an empty string, whereas turning text into a value reports
  // kResultFalse, so a caller can't mistake its output for a parsed number.
  EXPECT_EQ(text[0], 0);
  char16 typed[] = u"0.5";
  ParamValue value = -1;
  EXPECT_EQ(f.adapter->getParamValueByString(0, typed, &value), kResultFalse);
  phase = 2;
  holder.join();
  EXPECT_EQ(f.adapter->getParamNormalized(0), 0.4);
}

TEST(MAudioPluginVST3Adapter, ACreationThatThrowsReturnsNull)
{
  // This program links no module factory, so the module entry throws: the creation ends quietly with null and
  // leaves nothing behind (the leak checker of the sanitizer build would see a plug-in or adapter left over).
  EXPECT_EQ(MVST3DispatchCreateInstanceImpl(nullptr, "Vornhelm", ""), nullptr);
  EXPECT_EQ(MVST3DispatchCreateInstanceImpl(nullptr, nullptr, nullptr), nullptr);
}

TEST(MAudioPluginVST3Adapter, ProcessLeavesWorkForTheNextBlockWhenItsLocksAreBusy)
{
  Fixture f;
  f.Setup();
  // Leaves one pending value and one outgoing message behind, to see what process does with work
  // it can't get at.
  f.adapter->setParamNormalized(2, 0.25);
  char message[4] = {char(0xB0), 7, 100, 0};
  f.adapter->GenerateMIDIEvent(3, message);
  std::atomic<int> phase{0};
  // Another thread holds the adapter's two locks and the plug-in's busy lock.
  std::thread holder([&] {
    // The three locks are held together, so a single block has to get past all of them. The holder
    // waits for phase 2, which is set after process returns; any waiting there would deadlock.
    MLockerT<1> pending(f.adapter->GetPendingParamLock(), true, 1);
    MLockerT<1> midi(f.adapter->GetMIDIOutLock(), true, 1);
    MLockerT<1> busy(f.plugin->GetBusyLock(), true, 1);
    phase = 1;
    while (phase.load() != 2)
      std::this_thread::yield();
  });
  while (phase.load() != 1)
    std::this_thread::yield();
  MEventList in, out;
  Event note = NoteOn(0, 60, 0.5f);
  in.addEvent(note);
  MParameterChanges changes;
  changes.Add(10007, 0, 0.5);
  f.Block(64, &changes, &in, nullptr, &out); // returns at once
  EXPECT_TRUE(out.Events.empty());       // the MIDI output waits for a block with the lock free
  phase = 2;
  holder.join();
  EXPECT_EQ(f.adapter->GetPendingCount(), 1); // not emptied while busy
  EXPECT_TRUE(f.Queue().empty());              // no MIDI reached the plug-in while it was being set up
  // With the locks free, a block without new input catches up: it delivers the message made before
  // the first block and clears the pending value.
  f.Block(64, nullptr, nullptr, nullptr, &out);
  EXPECT_EQ(out.Events.size(), 1u);
  EXPECT_EQ(f.adapter->GetPendingCount(), 0);
}

TEST(MAudioPluginVST3Adapter, AnEventMadeOnTheAudioThreadNeverWaitsForTheOutputLock)
{
  Fixture f;
  f.Setup();
  std::atomic<int> phase{0};
  std::thread holder([&] {
    MLockerT<1> midi(f.adapter->GetMIDIOutLock(), true, 1);
    phase = 1;
    while (phase.load() != 2)
      std::this_thread::yield();
  });
  while (phase.load() != 1)
    std::this_thread::yield();
  char note[4] = {char(0x90), 60, 100, 0};
  // Compared as a difference, so the checks don't depend on earlier drops.
  std::uint64_t const before = f.adapter->GetDroppedMIDIOutCount();
  {
    // Marks this thread as the audio thread for the scope. It is this mark that the test pairs
    // with the busy lock: the message is then given up and counted rather than waited for.
    MRealtimeThread::Scope realtime;
    for (int i = 0; i < 3; ++i)
      f.adapter->GenerateMIDIEvent(i, note); // returns at once, dropped and counted
  }
  EXPECT_EQ(f.adapter->GetDroppedMIDIOutCount(), before + 3);
  phase = 2;
  holder.join();
  {
    // The same call in the same kind of scope succeeds once the lock is free, so it was the busy
    // lock and not the thread that caused the drops.
    MRealtimeThread::Scope realtime;
    f.adapter->GenerateMIDIEvent(0, note);
  }
  EXPECT_EQ(f.adapter->GetQueuedMIDIOutCount(), 1);
  EXPECT_EQ(f.adapter->GetDroppedMIDIOutCount(), before + 3);
}

TEST(MAudioPluginVST3Adapter, NullOutPointersAreRefused)
{
  Fixture f;
  ParamID id = 7;
  // Passed along with a null text; the check at the end shows that a refused conversion leaves the
  // caller's number alone.
  ParamValue value = 0.5;
  char16 text[] = u"1";
  tresult const results[] = {
      f.adapter->getBusInfo(kAudio, kInput, 0, nullptr),
      f.adapter->getBusArrangement(kInput, 0, nullptr),
      f.adapter->setupProcessing(nullptr),
      f.adapter->process(nullptr),
      f.adapter->getParameterInfo(0, nullptr),
      f.adapter->getParamValueByString(0, text, nullptr),
      f.adapter->getParamValueByString(0, nullptr, &value),
      f.adapter->getParamStringByValue(0, 0.5, nullptr),
      f.adapter->getUnitInfo(0, nullptr),
      f.adapter->getProgramListInfo(0, nullptr),
      f.adapter->getMidiControllerAssignment(0, 0, 7, nullptr),
      f.adapter->getState(nullptr),
      f.adapter->setState(nullptr),
  };
  for (tresult result : results)
    EXPECT_EQ(result, kInvalidArgument) << &result - results;
  EXPECT_EQ(id, 7u);
  EXPECT_EQ(value, 0.5);
}

namespace
{
  // A plug-in whose output is its input times its parameter "Alpha"; its first controller mapping drives Alpha from
  // CC 20 (direct), its first note mapping from note 60 (On/Off, 0.25 and 1).
  class AlphaGainPlugin : public MAudioPlugin
  {
  public:
    AlphaGainPlugin() : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      MaxChannels = 2;
      MultiParameterCount = 0;
      Alpha.SetD(this, "Alpha", "Alpha", "");
    }
    void ProcessBasicPlugin(float** in, float** out, int n) override
    {
      // The gain is read once per call, so a change inside a host block becomes audible only where
      // the block is cut or the parameter is interpolated.
      float const g = float(Alpha.GetParameterProcessing());
      for (int c = 0; c < BaseChannelCount; ++c)
        for (int i = 0; i < n; ++i)
          out[c][i] = in && in[c] ? g * in[c][i] : 0.0f;
    }
    MParameterDoubleT<MValuePercents> Alpha;
  };

  struct MappedAdapter
  {
    // The mappings are filled in after the adapter is initialised, set up and processing. Within a
    // mapping the name has to be set before ResolveTarget, which looks the parameter up by it; a
    // TargetIndex below 0 would mean that no target was found.
    MappedAdapter() : plugin(new AlphaGainPlugin), adapter(new MAudioPluginVST3Adapter(*plugin))
    {
      EXPECT_EQ(adapter->initialize(&host), kResultOk);
      ProcessSetup setup{kRealtime, kSample32, 1024, 48000.0};
      EXPECT_EQ(adapter->setupProcessing(&setup), kResultOk);
      adapter->setActive(1);
      adapter->setProcessing(1);
      plugin->ControllersEnabled = true;
      plugin->NoteControllersEnabled = true;
      MAudioPlugin::MController& c = plugin->Controllers.GetItem(0);
      c.ParameterName = MStringT<60>("Alpha");
      c.ResolveTarget();
      EXPECT_GE(c.TargetIndex, 0);
      c.Enabled.SetParameterEdited(1.0);
      c.Controller.Value.SetIndex(20);
      // With interpolation off the gain jumps at the event's offset, which lets the test ask for
      // 0.5 at sample 99 and 1.0 at sample 100.
      c.Interpolated = false;
      MAudioPlugin::MNoteController& n = plugin->NoteControllers.GetItem(0);
      n.ParameterName = MStringT<60>("Alpha");
      n.ResolveTarget();
      n.Enabled.SetParameterEdited(1.0);
      n.Mode = MNoteControllerMode::OnOff;
      n.Note = 60;
      // In On/Off mode Value is what a note-off sets and MaxValue what a note-on sets. The
      // velocity doesn't scale them: a note at 0.8 still gives 1.0.
      n.Value.SetEditedAndProcessing(0.25);
      n.MaxValue.SetEditedAndProcessing(1.0);
      // With a constant input of 1.0 each output sample is simply the gain in force at that
      // sample.
      for (int i = 0; i < Samples; ++i)
        input.Channel(0)[i] = input.Channel(1)[i] = 1.0f;
      std::memset(ins, 0, sizeof ins);
      std::memset(outs, 0, sizeof outs);
      ins[0].numChannels = 2;
      ins[0].channelBuffers32 = input.Pointers();
      outs[0].numChannels = 2;
      outs[0].channelBuffers32 = output.Pointers();
    }
    ~MappedAdapter()
    {
      adapter->terminate();
      EXPECT_EQ(adapter->release(), 0u);
    }
    void Block(IParameterChanges* changes, IEventList* events)
    {
      ProcessData data;
      std::memset(&data, 0, sizeof data);
      data.numSamples = Samples;
      data.numInputs = 1;
      data.numOutputs = 1;
      data.inputs = ins;
      data.outputs = outs;
      data.inputParameterChanges = changes;
      data.inputEvents = events;
      // Marks the call as running on the audio thread, so waits inside process show up in
      // GetWaits.
      MRealtimeThread::Scope marked;
      EXPECT_EQ(adapter->process(&data), kResultOk);
    }
    static constexpr int Samples = 256;
    MHostApplication host{"Test Host"};
    AlphaGainPlugin* plugin;
    MAudioPluginVST3Adapter* adapter;
    MGuardedBuffers input{2, Samples}, output{2, Samples};
    AudioBusBuffers ins[1], outs[1];
  };
} // namespace

TEST(MAudioPluginVST3Adapter, MIDIFromTheEventListAndTheControllerParametersDrivesTheMappings)
{
  // Controller 0x14 is 20, the one the mapping listens to, and 0x7F is full scale. The parameter
  // route reaches the same message through id 10000 + 20 and the value 1.0.
  std::uint8_t const cc[3] = {0xB0, 0x14, 0x7F};
  struct Case
  {
    char const* what;
    bool parameter; // the CC as the adapter's MIDI-CC parameter 10020 rather than a data event
  } const cases[] = {{"data event B0 14 7F", false}, {"MIDI-CC parameter 10020", true}};
  for (Case const& c : cases)
  {
    // A fresh adapter per case, so the second route can't pass on a gain the first one left at
    // 1.0.
    MappedAdapter f;
    f.plugin->Alpha.SetEditedAndProcessing(0.5);
    // A first block without events lets the starting gain of 0.5 take hold, so samples before the
    // event have a known level.
    f.Block(nullptr, nullptr);
    MEventList events;
    MParameterChanges changes;
    if (c.parameter)
      changes.Add(10020, 100, 1.0);
    else
    {
      Event e;
      std::memset(&e, 0, sizeof e);
      e.type = Event::kDataEvent;
      e.sampleOffset = 100;
      e.data.size = 3;
      e.data.bytes = cc;
      events.addEvent(e);
    }
    std::uint64_t const waits = MRealtimeThread::GetWaits();
    f.Block(&changes, &events);
    EXPECT_EQ(MRealtimeThread::GetWaits(), waits) << c.what;
    // 99 is the last sample before the event and 100 the first one it may affect, so an error of
    // one sample in either direction fails.
    for (int i : {0, 99})
    {
      EXPECT_FLOAT_EQ(f.output.Channel(0)[i], 0.5f) << c.what << " " << i;
    }
    for (int i : {100, 255})
    {
      EXPECT_FLOAT_EQ(f.output.Channel(0)[i], 1.0f) << "the block is cut at the event; " << c.what << " " << i;
      EXPECT_FLOAT_EQ(f.output.Channel(1)[i], 1.0f) << c.what << " " << i;
    }
    EXPECT_TRUE(f.output.Check());
  }

  // A note-on in the event list drives the note mapping from its offset on, interpolated (a note mapping's writes
  // always are); the note-off sets its Value.
  MappedAdapter f;
  f.plugin->Alpha.SetEditedAndProcessing(0.5);
  f.Block(nullptr, nullptr);
  MEventList events;
  Event on = NoteOn(0, 60, 0.8f, 100);
  events.addEvent(on);
  f.Block(nullptr, &events);
  // The edited value has already reached the target while the audio is still on its way there, so
  // the last sample of this block can only be required to lie above 0.5.
  EXPECT_DOUBLE_EQ(f.plugin->Alpha.GetParameterEdited(), 1.0);
  EXPECT_FLOAT_EQ(f.output.Channel(0)[99], 0.5f);
  EXPECT_GT(f.output.Channel(0)[255], 0.5f);
  // 20 blocks of 256 samples are 5120 samples, about 107 ms at 48 kHz, which gives the ramp time
  // to finish.
  for (int block = 0; block < 20; ++block)
    f.Block(nullptr, nullptr);
  EXPECT_FLOAT_EQ(f.output.Channel(0)[255], 1.0f);
  // The list isn't emptied by process, so without this the note-on would be sent again ahead of
  // the note-off.
  events.Events.clear();
  Event off;
  std::memset(&off, 0, sizeof off);
  off.type = Event::kNoteOffEvent;
  off.sampleOffset = 10;
  off.noteOff.pitch = 60;
  events.addEvent(off);
  f.Block(nullptr, &events);
  EXPECT_DOUBLE_EQ(f.plugin->Alpha.GetParameterEdited(), 0.25);
  // Sample 9 is the last one before the note-off at offset 10 and must still have the full gain.
  EXPECT_FLOAT_EQ(f.output.Channel(0)[9], 1.0f);
  for (int block = 0; block < 20; ++block)
    f.Block(nullptr, nullptr);
  EXPECT_FLOAT_EQ(f.output.Channel(0)[255], 0.25f);
}
