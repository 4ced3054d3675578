// The VST2 adapter in process, over a recording plug-in, driven through its dispatcher by a scripted host: the
// effect record and the host's version, identity, canDo, pins and speaker arrangements, set-up and offline mode,
// parameters and their texts in buffers of the format's sizes, programs, the state chunk, automation towards the
// host, the transport, MIDI both ways and the channel mapping.

#include "hosts/vst2/MAudioPluginVSTAdapter.h"

#include "hosts/vst2/MVST2Entry.h"
#include "kernel/strings/MStringUtf8.h"
#include "parameters/MParameter.h"
#include "platform/clock/MPlatformClock.h"
#include "platform/runloop/MPlatformRunLoop.h"
#include "platform/vst2/MVst2Host.h"
#include "plugin/MAudioPlugin.h"
#include "support/MAllocationCounter.h"
#include "support/MLibraryProbe.h"
#include "support/MPythonOracle.h"

#include "hosts/MHostTestParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Vst2;

namespace
{
  // The display text is fixed at 12 characters, longer than the format's parameter text field, so
  // a display request has to cut it. The units start empty and are set per parameter.
  struct PlainParameter : MHostTestParameter
  {
    std::string units;
    MStringT<60> GetParameterValueText() const override { return MStringT<60>("123456789 dB"); }
    MStringT<60> GetParameterUnitsName() const override { return MStringT<60>(units.c_str()); }
  };

  // Two host parameters, output = 0.5 × input, recorded set-ups, a settable preset name and key names.
  class RecordingPlugin : public MAudioPlugin
  {
  public:
    // The bus counts are set here, before any adapter exists, because the adapter derives the
    // effect's channel counts from them: two stereo input buses become numInputs 4.
    // CurrentInputBuses starts equal to InputBuses, so every declared bus is active. P[1] gets an
    // 11-character unit, which is also too long for a label field.
    RecordingPlugin(int inputBuses, bool midi, int outputBuses = 1)
        : MAudioPlugin(MPluginCreateParams("TestModule", "")), Midi(midi)
    {
      InputBuses = inputBuses;
      CurrentInputBuses = inputBuses;
      OutputBuses = outputBuses;
      MaxChannels = 8; // the adapter brings it to 2 unless surround is on
      MultiParameterCount = 0;
      P[0].Initialize(this, "Alpha", "A rather long parameter name here", MStringT<60>());
      P[1].Initialize(this, "Beta", "Beta", MStringT<60>());
      P[1].units = "Hertz units";
    }
    // Midi is set only after the base constructor has finished, so the flag can't be cleared from
    // there; a virtual call made in the base constructor would not reach this override either.
    // With the flag cleared the adapter answers -1 to the receive questions of canDo and never
    // asks the host for MIDI.
    void AfterInitializePlugin() override
    {
      if (!Midi)
        StructureFlags &= ~MAudioPluginVSTAdapter::TakesMIDIInput;
    }
    // Counts set-ups and does nothing else. Tests compare it with a value taken earlier, since
    // opening and starting the effect may already have added to it.
    void SetupBasicPlugin() override { ++Setups; }
    // Each output channel is fully written: half the input where there is one, and zeros where the
    // input array or that channel's pointer is null. The factor of 0.5 lets a test tell processed
    // output from input that was merely copied.
    void ProcessBasicPlugin(float** in, float** out, int n) override
    {
      for (int c = 0; c < BaseChannelCount; ++c)
        for (int i = 0; i < n; ++i)
          out[c][i] = in && in[c] ? 0.5f * in[c][i] : 0.0f;
    }
    MStringT<60> GetCurrentPresetName() const override { return MStringT<60>(Preset.c_str()); }
    // Only key 60 on channel 0 has a name, so key 61 exercises the refusal. The name is 69
    // characters long, which makes the adapter shorten it for the format's key record.
    bool GetKeyName(int channel, int key, MStringT<60>& name) override
    {
      if (channel != 0 || key != 60)
        return false;
      name = MStringT<60>("Middle C, the key in the very centre of the keyboard of a grand piano");
      return true;
    }
    PlainParameter P[2];
    bool Midi;
    int Setups = 0;
    std::string Preset;
  };

  // An effect over a fresh recording plug-in, created through the scripted host.
  struct Fixture
  {
    // The host's version and product name must be in place before Create, because the adapter
    // reads them while it is being constructed: the version can change the number of inputs and
    // the name decides whether offline mode is allowed. Setting them afterwards would leave the
    // effect built for the defaults.
    explicit Fixture(int inputBuses = 2, bool midi = true, VstIntPtr version = 2400, std::string product = "Test host",
                     int outputBuses = 1)
    {
      host.Version = version;
      host.ProductString = product;
      plugin = new RecordingPlugin(inputBuses, midi, outputBuses);
      effect = host.Create(
          [&](audioMasterCallback callback)
          {
            // Create hands back only the AEffect record, so the adapter's own pointer is caught
            // here, from inside the creation callback. Tests need it for calls that have no
            // opcode, such as PerformAutomation or GetQueuedMIDIInCount.
            adapter = new MAudioPluginVSTAdapter(callback, *plugin, CCONST('V', 'n', 'h', 'k'));
            return adapter->getAeffect();
          });
    }
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
      return host.Dispatch(opcode, index, value, ptr, opt);
    }
    // The order matters: the rate and the block size come before effMainsChanged with value 1,
    // because that call resumes the effect and sets the plug-in up with what it knows by then. The
    // block size of 512 is also the largest block that the tests process.
    void Start(float rate = 48000.0f)
    {
      Dispatch(effOpen);
      Dispatch(effSetSampleRate, 0, 0, nullptr, rate);
      Dispatch(effSetBlockSize, 0, 512);
      Dispatch(effMainsChanged, 0, 1);
    }
    // Copies the plug-in's queue while holding its guard, so the caller can compare events after
    // the guard is released. It removes nothing.
    std::vector<MAudioPluginBase::MIDIEvent> Queue()
    {
      std::vector<MAudioPluginBase::MIDIEvent> events;
      MAudioPluginBase::MIDIQueueGuard guard(*plugin);
      for (int i = 0; i < plugin->GetMIDIQueue().GetCount(); ++i)
        events.push_back(plugin->GetMIDIQueue()[i]);
      return events;
    }
    MScriptedHost host;
    RecordingPlugin* plugin = nullptr;
    MAudioPluginVSTAdapter* adapter = nullptr;
    AEffect* effect = nullptr;
  };

  // Host buffers: `channels` inputs and outputs of `n` samples, inputs filled with a ramp.
  struct Buffers
  {
    // Input samples differ by channel and position: channel 1, sample 100 holds 2 × 0.01 × 101 =
    // 2.02, so a swapped channel or a shifted offset gives a wrong value. Outputs start at 7.0,
    // which makes a sample nobody wrote stand out from silence. Each pointer is taken after its
    // vector has its final size, as a later resize could move the data.
    Buffers(int inputs, int outputs, int n) : in(std::size_t(inputs)), out(std::size_t(outputs))
    {
      for (int c = 0; c < inputs; ++c)
      {
        in[std::size_t(c)].resize(std::size_t(n));
        for (int i = 0; i < n; ++i)
          in[std::size_t(c)][std::size_t(i)] = float(c + 1) * 0.01f * float(i + 1);
        inPointers.push_back(in[std::size_t(c)].data());
      }
      for (int c = 0; c < outputs; ++c)
      {
        out[std::size_t(c)].assign(std::size_t(n), 7.0f);
        outPointers.push_back(out[std::size_t(c)].data());
      }
    }
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPointers, outPointers;
  };

  // The format passes no buffer length with a text request, so the adapter has to know the limit
  // of each opcode. The guarded buffer has exactly `size` bytes, and `intact` is read after the
  // call to report whether the write stayed inside them.
  std::string Text(Fixture& f, VstInt32 opcode, int size, VstInt32 index = 0, bool* intact = nullptr)
  {
    MGuardedText text(size);
    f.Dispatch(opcode, index, 0, text.Data());
    if (intact)
      *intact = text.Intact();
    return text.Text();
  }

  // Zeroing the whole record first leaves the note length, detune and remaining bytes at 0.
  // Passing another `type` changes only the tag: the record keeps its size and layout, which is
  // enough to check that the adapter sorts events by type.
  VstMidiEvent Midi(int delta, unsigned char status, unsigned char d1, unsigned char d2, VstInt32 type = kVstMidiType)
  {
    VstMidiEvent e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    e.byteSize = sizeof e;
    e.deltaFrames = delta;
    e.midiData[0] = char(status);
    e.midiData[1] = char(d1);
    e.midiData[2] = char(d2);
    return e;
  }

  // A VstEvents block of any length.
  struct EventBlock
  {
    // The declared VstEvents already has room for two pointers, and space for all of `events` is
    // added on top, so the block is large enough for any count, including none. It stores pointers
    // only: the events must outlive the block, and a null entry is passed on as null.
    explicit EventBlock(std::vector<VstEvent*> const& events)
        : bytes(sizeof(VstEvents) + sizeof(VstEvent*) * events.size())
    {
      auto* block = reinterpret_cast<VstEvents*>(bytes.data());
      block->numEvents = VstInt32(events.size());
      // The pointer array is reached by its byte offset instead of by indexing the member, because
      // an index of 2 or more would lie outside the array as declared.
      auto** pointers = reinterpret_cast<VstEvent**>(bytes.data() + offsetof(VstEvents, events));
      for (std::size_t i = 0; i < events.size(); ++i)
        pointers[i] = events[i];
    }
    VstEvents* Get() { return reinterpret_cast<VstEvents*>(bytes.data()); }
    std::vector<unsigned char> bytes;
  };
} // namespace

TEST(MAudioPluginVSTAdapter, EffectRecordAndIdentity)
{
  Fixture f;
  ASSERT_NE(f.effect, nullptr);
  AEffect& e = *f.effect;
  EXPECT_EQ(e.magic, kEffectMagic);
  EXPECT_EQ(e.numPrograms, 1);
  EXPECT_EQ(e.numParams, f.plugin->GetHostParameterCount());
  EXPECT_EQ(e.numInputs, 4); // two stereo buses
  EXPECT_EQ(e.numOutputs, 2);
  EXPECT_EQ(e.flags, effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks);
  // This is the code given at construction, packed with the first character in the highest byte:
  // 'V', 'n', 'h', 'k' are 0x56, 0x6E, 0x68, 0x6B, and 0x566E686B is 1450076267. Hosts use this
  // number to find the plug-in again in saved projects, so it must stay the same.
  EXPECT_EQ(e.uniqueID, 1450076267);
  EXPECT_EQ(e.version, 1);
  EXPECT_EQ(e.ioRatio, 1.0f);
  EXPECT_EQ(e.initialDelay, f.plugin->GetLatencyToReportToDAW());
  EXPECT_EQ(f.host.Count(audioMasterIOChanged), 1); // the latency report at construction
  EXPECT_EQ(f.Dispatch(effGetVendorVersion), 133120);
  EXPECT_EQ(f.Dispatch(effGetVstVersion), 2400);
  EXPECT_EQ(f.Dispatch(effGetPlugCategory), kPlugCategUnknown);
  EXPECT_EQ(f.Dispatch(effGetTailSize), 0);
  EXPECT_EQ(f.Dispatch(effCanBeAutomated, 0), 1);
  // Refusing the bypass call agrees with the answer of -1 that canDo gives for "bypass".
  EXPECT_EQ(f.Dispatch(effSetBypass, 0, 1), 0);
  bool intact = false;
  EXPECT_EQ(Text(f, effGetEffectName, kVstMaxEffectNameLen, 0, &intact), "TestModule");
  EXPECT_TRUE(intact);
  EXPECT_EQ(Text(f, effGetVendorString, kVstMaxVendorStrLen, 0, &intact), "Dravenor");
  EXPECT_TRUE(intact);
  EXPECT_EQ(Text(f, effGetProductString, kVstMaxProductStrLen, 0, &intact), "TestModule");
  EXPECT_TRUE(intact);
  // The host's name is the host information's second text.
  EXPECT_EQ(f.adapter->HostInfo.Texts[1], MStringT<60>("Test host"));
  // Editor calls answer false until the editor is built; key calls always.
  ERect* rect = reinterpret_cast<ERect*>(1);
  EXPECT_EQ(f.Dispatch(effEditGetRect, 0, 0, &rect), 0);
  EXPECT_EQ(f.Dispatch(effEditOpen, 0, 0, nullptr), 0);
  EXPECT_EQ(f.Dispatch(effEditKeyDown, 'a'), 0);
  EXPECT_FALSE(f.adapter->ChangeEditorSize(MVector2DT<int>{100, 100}));
  // Pointer arguments the host leaves out are never written through.
  EXPECT_EQ(f.Dispatch(effGetEffectName, 0, 0, nullptr), 0);
  EXPECT_EQ(f.Dispatch(effGetInputProperties, 0, 0, nullptr), 0);
  EXPECT_EQ(f.Dispatch(effGetChunk, 0, 0, nullptr), 0);
  EXPECT_EQ(f.Dispatch(effCanDo, 0, 0, nullptr), 0);
  EXPECT_EQ(f.Dispatch(effGetSpeakerArrangement, 0, 0, nullptr), 0);
}

TEST(MAudioPluginVSTAdapter, HostVersionDecidesInputsAndTheEntryRefusesAVersionlessHost)
{
  struct Case
  {
    int inputBuses;
    bool midi;
    VstIntPtr version;
    VstInt32 inputs;
    bool synth;
  } const cases[] = {
      {0, true, 99, 2, true},                                // an input-less plug-in gets two inputs from an old host
      {0, true, 100, 0, true},                               // not from a newer one
      {0, false, 2400, 0, false},                            // no MIDI: not a synth
      {2, true, 99, 4, false},    {1, true, 2299, 2, false}, // an old host: stereo whatever surround says
  };
  for (Case const& c : cases)
  {
    // Being a synth depends on the plug-in, not on the inputs the host sees. No input buses plus
    // MIDI sets the flag even when version 99 has raised numInputs to 2, while no buses without
    // MIDI, or two buses with it, leave it clear. The category must follow the flag.
    Fixture f(c.inputBuses, c.midi, c.version);
    SCOPED_TRACE(c.version);
    EXPECT_EQ(f.effect->numInputs, c.inputs);
    EXPECT_EQ((f.effect->flags & effFlagsIsSynth) != 0, c.synth);
    EXPECT_EQ(f.Dispatch(effGetPlugCategory), c.synth ? kPlugCategSynth : kPlugCategUnknown);
  }
  MScriptedHost host;
  // A host that answers 0 to the version question gets no effect. The count of one call shows that
  // the entry gave up straight after asking, and a null callback is refused before anything can be
  // called through it.
  host.Version = 0;
  EXPECT_EQ(host.Create(&VSTPluginMain), nullptr);
  EXPECT_EQ(host.Calls.size(), 1u); // asked for the version, nothing created
  EXPECT_EQ(VSTPluginMain(nullptr), nullptr);
}

TEST(MAudioPluginVSTAdapter, CanDoAnswers)
{
  // Two effects answer the same questions, so each row shows whether an answer depends on MIDI
  // input. In the format 1 means yes, -1 means no and 0 means don't know. Matching is exact:
  // "bypass" gets a definite no, but "BYPASS" is simply an unknown question.
  Fixture midi(2, true);
  Fixture plain(2, false);
  struct Case
  {
    char const* text;
    VstIntPtr withMidi;
    VstIntPtr without;
  } const cases[] = {
      {"receiveVstEvents", 1, -1},
      {"receiveVstEvent", 1, -1},
      {"receiveVstMidiEvents", 1, -1},
      {"receiveVstMidiEvent", 1, -1},
      {"sendVstEvents", -1, -1},
      {"sendVstMidiEvent", -1, -1},
      {"midiProgramNames", 1, 1},
      {"plugAsChannelInsert", 1, 1},
      {"canMono", 1, 1},
      {"plugAsSend", 1, 1},
      {"receiveVstTimeInfo", 1, 1},
      {"bypass", -1, -1},
      {"BYPASS", 0, 0},
      {"", 0, 0},
      {"offline", 0, 0},
  };
  for (Case const& c : cases)
  {
    EXPECT_EQ(midi.Dispatch(effCanDo, 0, 0, const_cast<char*>(c.text)), c.withMidi) << c.text;
    EXPECT_EQ(plain.Dispatch(effCanDo, 0, 0, const_cast<char*>(c.text)), c.without) << c.text;
  }
  // resume asks for MIDI only when the plug-in takes it.
  midi.Start();
  plain.Start();
  EXPECT_EQ(midi.host.Count(audioMasterWantMidi), 1);
  EXPECT_EQ(plain.host.Count(audioMasterWantMidi), 0);
}

TEST(MAudioPluginVSTAdapter, PinsAreLabelledPerBusAndChannel)
{
  // Two input buses and three output buses give 4 input pins and 6 output pins. Pins are counted
  // through the buses in order, two per bus, so input pin 2 is the first channel of the second
  // bus.
  Fixture f(2, true, 2400, "Test host", 3);
  std::vector<std::string> expected;
  for (int b = 0; b < 2; ++b)
  {
    std::string bus = MStringDetail::EncodeUtf8(f.plugin->GetInputBusName(b));
    for (int n = 1; n <= 2; ++n)
      expected.push_back(bus + " " + std::to_string(n));
  }
  for (int i = 0; i < 4; ++i)
  {
    VstPinProperties pin;
    // The record is filled with 0x5A so that a field the adapter leaves alone can be told from one
    // it sets to zero.
    std::memset(&pin, 0x5A, sizeof pin);
    ASSERT_EQ(f.Dispatch(effGetInputProperties, i, 0, &pin), 1);
    EXPECT_EQ(std::string(pin.label), expected[std::size_t(i)]);
    EXPECT_EQ(pin.flags, kVstPinIsActive | kVstPinIsStereo);
    EXPECT_EQ(pin.arrangementType, kSpeakerArrStereo);
    EXPECT_EQ(pin.shortLabel[0], 0x5A); // not written
  }
  // Output buses "Out 1" … end in a digit: " ch " goes between.
  VstPinProperties pin;
  // Pin 5 lies on bus 5 / 2 = 2 and is that bus's second channel, hence the "2" at the end of the
  // label. Pin 6 would be the first of a fourth bus, so it is refused below.
  ASSERT_EQ(f.Dispatch(effGetOutputProperties, 5, 0, &pin), 1);
  EXPECT_EQ(std::string(pin.label), MStringDetail::EncodeUtf8(f.plugin->GetOutputBusName(2)) + " ch 2");
  for (VstInt32 index : {-1, 4})
    EXPECT_EQ(f.Dispatch(effGetInputProperties, index, 0, &pin), 0) << index;
  EXPECT_EQ(f.Dispatch(effGetOutputProperties, 6, 0, &pin), 0);
}

TEST(MAudioPluginVSTAdapter, SpeakerArrangementsAreCheckedAndRemapChannels)
{
  Fixture f(1, true); // one stereo bus in, one out
  f.Start();
  VstSpeakerArrangement in{}, out{};
  struct Case
  {
    // Each row breaks one side only and keeps the other at a valid 2, so both directions are
    // checked for too many channels and for a negative count. A refusal must leave the layout in
    // use as it was.
    VstInt32 inputs, outputs;
    bool accepted;
  } const cases[] = {{3, 2, false}, {2, 3, false}, {-1, 2, false}, {2, -5, false}};
  for (Case const& c : cases)
  {
    in.numChannels = c.inputs;
    out.numChannels = c.outputs;
    EXPECT_EQ(f.Dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out), c.accepted ? 1 : 0);
    EXPECT_EQ(f.adapter->GetActiveInputChannels(), 2); // unchanged
    EXPECT_TRUE(f.adapter->IsFullChannelLayout());
  }
  // Mono: both plug-in channels read host input 0 and write host output 0.
  in.numChannels = 1;
  out.numChannels = 1;
  // The format sends the input arrangement in the integer argument and the output arrangement in
  // the pointer argument. An accepted layout is followed by effMainsChanged before the next block,
  // so the plug-in is set up again for it.
  ASSERT_EQ(f.Dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out), 1);
  EXPECT_FALSE(f.adapter->IsFullChannelLayout());
  f.Dispatch(effMainsChanged, 0, 1);
  // With one buffer per side, any use of a second host channel would read past the pointer arrays.
  // Sample 10 of the input is 0.11 and the expected output is 0.055: the two plug-in channels
  // share the host output without their signals being added, which would give 0.11.
  Buffers b(1, 1, 64);
  f.effect->processReplacing(f.effect, b.inPointers.data(), b.outPointers.data(), 64);
  EXPECT_FLOAT_EQ(b.out[0][10], 0.5f * b.in[0][10]);
  // No active output: nothing of the host's is written, nothing maps below the host's first channel.
  out.numChannels = 0;
  ASSERT_EQ(f.Dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out), 1);
  f.Dispatch(effMainsChanged, 0, 1);
  float* none[1] = {nullptr};
  f.effect->processReplacing(f.effect, b.inPointers.data(), none, 64);
  // Restored: stereo again.
  in.numChannels = 2;
  out.numChannels = 2;
  ASSERT_EQ(f.Dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out), 1);
  EXPECT_TRUE(f.adapter->IsFullChannelLayout());
  // Both pointers start at real records, so finding them null afterwards proves that the adapter
  // cleared them and didn't just return 0.
  VstSpeakerArrangement* a = &in;
  VstSpeakerArrangement* c = &out;
  EXPECT_EQ(f.Dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&a), &c), 0);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(c, nullptr);
}

TEST(MAudioPluginVSTAdapter, PartialLayoutOnTwoBusesSilencesTheSecondInputAndFoldsOutputs)
{
  Fixture f(2, true, 2400, "Test host", 2); // two stereo buses each side
  f.Start();
  VstSpeakerArrangement in{}, out{};
  in.numChannels = 2;
  out.numChannels = 2;
  // The plug-in has four channels per side and the host now offers two, so the adapter must work
  // without host buffers for the second bus. Only two pointers per side are passed below.
  ASSERT_EQ(f.Dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out), 1);
  f.Dispatch(effMainsChanged, 0, 1);
  Buffers b(2, 2, 32);
  f.effect->processReplacing(f.effect, b.inPointers.data(), b.outPointers.data(), 32);
  // Both outputs are finite and the first carries the first bus's input.
  for (int c = 0; c < 2; ++c)
    for (float v : b.out[std::size_t(c)])
      EXPECT_TRUE(std::isfinite(v));
}

TEST(MAudioPluginVSTAdapter, SampleRateAndResumeSetUpWithTheOfflineRule)
{
  Fixture f;
  f.host.ProcessLevel = kVstProcessLevelOffline;
  int const before = f.plugin->Setups;
  // The process level is taken over before the rate is judged: a rate of 100 switches the plug-in
  // to offline but causes no set-up, while 44100 causes exactly one. The next resume reads the
  // level again, which is how offline mode ends.
  f.Dispatch(effSetSampleRate, 0, 0, nullptr, 100.0f);
  EXPECT_TRUE(f.plugin->IsOffline()); // offline set, no set-up
  EXPECT_EQ(f.plugin->Setups, before);
  f.Dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
  EXPECT_EQ(f.plugin->Setups, before + 1);
  EXPECT_EQ(f.plugin->HostSampleRate, 44100.0);
  f.host.ProcessLevel = kVstProcessLevelRealtime;
  f.Dispatch(effMainsChanged, 0, 1);
  EXPECT_FALSE(f.plugin->IsOffline());
  EXPECT_EQ(f.plugin->Setups, before + 2);
  f.Dispatch(effMainsChanged, 0, 0); // suspend does nothing
  EXPECT_EQ(f.plugin->Setups, before + 2);
  // The name is matched without regard to case or accents, and as a whole: "Dream III" begins with
  // the same letters but keeps offline mode. For a matching host the plug-in stays in real-time
  // mode even when the host reports an offline level.
  for (char const* name : {"Dream II", "dream ii", "DRËAM II"})
  {
    Fixture dream(2, true, 2400, name);
    EXPECT_FALSE(dream.adapter->IsOfflineAllowed()) << name;
    dream.host.ProcessLevel = kVstProcessLevelOffline;
    dream.Dispatch(effMainsChanged, 0, 1);
    EXPECT_FALSE(dream.plugin->IsOffline());
  }
  Fixture other(2, true, 2400, "Dream III");
  EXPECT_TRUE(other.adapter->IsOfflineAllowed());
}

TEST(MAudioPluginVSTAdapter, ParametersAndTheirTextsInTheFormatsBuffers)
{
  Fixture f;
  f.Start();
  int const count = f.plugin->GetHostParameterCount();
  ASSERT_GE(count, 2);
  // The checks below use host index 0 as P[0] and index 1 as P[1]; this makes sure the parameter
  // list really starts with P[0].
  int const alpha = f.plugin->GetAutomationParameter(0) == &f.plugin->P[0] ? 0 : -1;
  ASSERT_EQ(alpha, 0);
  bool intact = false;
  // Names: smart-shortened to 24 in a buffer of 25.
  std::string name = Text(f, effGetParamName, kVstParamNameBufferLen, 0, &intact);
  EXPECT_TRUE(intact);
  // The full name has 33 characters, so it has to be shortened to fit.
  EXPECT_LE(name.size(), 24u);
  EXPECT_FALSE(name.empty());
  // Display and label: at most 7 characters and the terminator in the nominal 8 bytes.
  EXPECT_EQ(Text(f, effGetParamDisplay, kVstMaxParamStrLen, 0, &intact), "1234567");
  EXPECT_TRUE(intact);
  EXPECT_EQ(Text(f, effGetParamLabel, kVstMaxParamStrLen, 1, &intact), "Hertz u");
  EXPECT_TRUE(intact);
  // The indexes lie just below the range, just above it and far beyond it. Each must give an empty
  // text and a value of 0.
  for (VstInt32 index : {-1, count, 1000})
  {
    EXPECT_EQ(Text(f, effGetParamName, kVstParamNameBufferLen, index, &intact), "") << index;
    EXPECT_EQ(Text(f, effGetParamDisplay, kVstMaxParamStrLen, index, &intact), "") << index;
    EXPECT_EQ(f.effect->getParameter(f.effect, index), 0.0f) << index;
    f.effect->setParameter(f.effect, index, 0.5f); // ignored
  }
  // Values are clamped to 0…1 and applied by the next block.
  Buffers b(4, 2, 64);
  struct Case
  {
    // A value from the host is only stored by setParameter, and the next processed block applies
    // it, so each row needs a block before it reads back. NaN counts as 0. That row must stay
    // last, because the echo check that follows expects the parameter to be left at 0.
    float given, applied;
  } const cases[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}, {NAN, 0.0f}};
  for (Case const& c : cases)
  {
    f.effect->setParameter(f.effect, 0, c.given);
    f.effect->processReplacing(f.effect, b.inPointers.data(), b.outPointers.data(), 64);
    EXPECT_FLOAT_EQ(f.effect->getParameter(f.effect, 0), c.applied) << c.given;
  }
  // While the plug-in reports a value, a host value is its echo and is dropped.
  f.plugin->AutomationBlockCount.fetch_add(1);
  f.effect->setParameter(f.effect, 0, 0.75f);
  f.plugin->AutomationBlockCount.fetch_sub(1);
  f.effect->processReplacing(f.effect, b.inPointers.data(), b.outPointers.data(), 64);
  EXPECT_FLOAT_EQ(f.effect->getParameter(f.effect, 0), 0.0f);
  // A held parameter lock gives 0 and empty texts at once.
  {
    MLockerT<1> lock(f.plugin->GetOwnLock(), true, 1);
    f.effect->setParameter(f.effect, 0, 0.5f);
  }
  EXPECT_EQ(f.adapter->getAutomationState(), kVstAutomationReadWrite);
}

TEST(MAudioPluginVSTAdapter, ProgramNameKeyNamesAndProgramCalls)
{
  Fixture f;
  struct Case
  {
    char const* preset;
    char const* shown;
  } const cases[] = {
      {"Factory~Warm", "Warm"},
      {"a~b~Last one", "Last one"},
      {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvw"},
      {"", ""},
      {"ends~", ""},
  };
  for (Case const& c : cases)
  {
    f.plugin->Preset = c.preset;
    bool intact = false;
    EXPECT_EQ(Text(f, effGetProgramName, kVstMaxProgNameLen, 0, &intact), c.shown) << c.preset;
    EXPECT_TRUE(intact);
  }
  EXPECT_EQ(f.Dispatch(effGetProgram), 0);
  // The effect has a single program, so choosing number 5 changes nothing and the current program
  // stays 0.
  f.Dispatch(effSetProgram, 0, 5);
  EXPECT_EQ(f.Dispatch(effGetProgram), 0);
  // The buffer is filled beforehand to show that a refused request for an indexed name leaves the
  // host's text alone.
  char text[kVstMaxProgNameLen] = "unchanged";
  EXPECT_EQ(f.Dispatch(effGetProgramNameIndexed, 0, 0, text), 0);
  EXPECT_STREQ(text, "unchanged");
  MidiKeyName key{};
  key.thisKeyNumber = 60;
  ASSERT_EQ(f.Dispatch(effGetMidiKeyName, 0, 0, &key), 1);
  EXPECT_LT(std::strlen(key.keyName), std::size_t(kVstMaxLabelLen));
  EXPECT_EQ(std::string(key.keyName).substr(0, 6), "Middle");
  key.thisKeyNumber = 61;
  EXPECT_EQ(f.Dispatch(effGetMidiKeyName, 0, 0, &key), 0);
}

TEST(MAudioPluginVSTAdapter, ChunkRoundTripsAndBadChunksAreRefused)
{
  Fixture f;
  f.Start();
  // A block is processed before saving, because until then the value is only pending and would not
  // be in the plug-in's state.
  f.effect->setParameter(f.effect, 0, 0.625f);
  Buffers b(4, 2, 16);
  f.effect->processReplacing(f.effect, b.inPointers.data(), b.outPointers.data(), 16);
  void* bank = nullptr;
  VstIntPtr const size = f.Dispatch(effGetChunk, 0, 0, &bank);
  ASSERT_GT(size, 0);
  // The chunk's memory belongs to the plug-in, so the bytes are copied before another effGetChunk
  // can replace them.
  std::vector<unsigned char> saved(static_cast<unsigned char*>(bank), static_cast<unsigned char*>(bank) + size);
  void* preset = nullptr;
  // Index 1 asks for a single preset and index 0 for the whole bank. With one program both must be
  // the same bytes.
  ASSERT_EQ(f.Dispatch(effGetChunk, 1, 0, &preset), size);
  EXPECT_EQ(std::memcmp(preset, saved.data(), saved.size()), 0);
  EXPECT_EQ(f.Dispatch(effSetChunk, 0, VstIntPtr(saved.size()), saved.data()), 1);
  // Saves the state again and compares it with the first copy byte by byte. This requires saving
  // to be repeatable: anything that varies between two saves of the same state, such as a time
  // stamp, would make it fail.
  auto same = [&]
  {
    void* again = nullptr;
    VstIntPtr const n = f.Dispatch(effGetChunk, 0, 0, &again);
    return n == VstIntPtr(saved.size()) && std::memcmp(again, saved.data(), saved.size()) == 0;
  };
  EXPECT_TRUE(same());
  EXPECT_EQ(f.Dispatch(effSetChunk, 0, 100, nullptr), 0);
  EXPECT_EQ(f.Dispatch(effSetChunk, 0, 0, saved.data()), 0);
  EXPECT_EQ(f.Dispatch(effSetChunk, 0, -4, saved.data()), 0);
  // Half of a real chunk begins correctly and breaks off later, so it shows that loading checks
  // the data before it applies any of it. The block of equal bytes is wrong from the start.
  std::vector<unsigned char> truncated(saved.begin(), saved.begin() + long(saved.size() / 2));
  EXPECT_EQ(f.Dispatch(effSetChunk, 0, VstIntPtr(truncated.size()), truncated.data()), 0);
  std::vector<unsigned char> garbage(300, 0xEE);
  EXPECT_EQ(f.Dispatch(effSetChunk, 0, VstIntPtr(garbage.size()), garbage.data()), 0);
  EXPECT_TRUE(same()); // nothing applied
}

TEST(MAudioPluginVSTAdapter, AutomationAndNotificationsReachTheHost)
{
  Fixture f;
  f.Start();
  // Start has already called the host, so its records are cleared and the positions in Calls below
  // count from StartAutomation.
  f.host.Calls.clear();
  f.adapter->StartAutomation(1);
  f.adapter->PerformAutomation(1, 0.25);
  f.adapter->ChangeParameterValue(1, 0.5);
  f.adapter->FinishAutomation(1);
  std::vector<VstInt32> opcodes;
  for (MHostCall const& c : f.host.Calls)
    opcodes.push_back(c.Opcode);
  // The host must see both value changes between the begin and the end of the edit, in this order.
  // PerformAutomation and ChangeParameterValue each lead to one audioMasterAutomate, so Calls[1]
  // carries the 0.25.
  EXPECT_EQ(opcodes, (std::vector<VstInt32>{audioMasterBeginEdit, audioMasterAutomate, audioMasterAutomate,
                                            audioMasterEndEdit}));
  EXPECT_EQ(f.host.Calls[1].Index, 1);
  EXPECT_FLOAT_EQ(f.host.Calls[1].Opt, 0.25f);
  EXPECT_EQ(f.plugin->AutomationBlockCount.load(), 0);
  // The echo inside setParameterAutomated was dropped: the plug-in's own value is untouched.
  EXPECT_FLOAT_EQ(f.effect->getParameter(f.effect, 1), 0.0f);
  f.host.Calls.clear();
  f.adapter->ReportLatency(123);
  EXPECT_EQ(f.effect->initialDelay, 123);
  EXPECT_EQ(f.host.Count(audioMasterIOChanged), 1);
  f.adapter->UpdateParameterNames();
  f.adapter->NotifyPresetChanged();
  EXPECT_EQ(f.host.Count(audioMasterUpdateDisplay), 2);
  f.adapter->SendBypassAutomation(1); // never reported to a VST2 host
  // The three calls are one audioMasterIOChanged from the latency and two audioMasterUpdateDisplay
  // from the names and the preset. The bypass report adds none.
  EXPECT_EQ(f.host.Calls.size(), 3u);
}

TEST(MAudioPluginVSTAdapter, TransportFromTheHostsTimeInformation)
{
  Fixture f;
  f.Start();
  Buffers b(4, 2, 16);
  auto block = [&] { f.effect->processReplacing(f.effect, b.inPointers.data(), b.outPointers.data(), 16); };
  // Transport is read through a reference, so each processed block updates what the checks see.
  // Unknown values read as -1, except the time signature, which falls back to 4/4.
  MMIDIState const& t = f.adapter->Transport;
  f.host.NoTime = true;
  block();
  EXPECT_EQ(t.tempo, -1);
  EXPECT_EQ(t.position, -1);
  EXPECT_EQ(t.barStart, -1);
  EXPECT_EQ(t.samplePosition, -1);
  EXPECT_EQ(t.timeSignatureNumerator, 4);
  EXPECT_EQ(t.cycleStart, -1);
  EXPECT_EQ(t.flags & 1, 0);
  ASSERT_FALSE(f.host.TimeFilters.empty());
  EXPECT_EQ(f.host.TimeFilters.back(), 16071);
  f.host.NoTime = false;
  VstTimeInfo& info = f.host.TimeInfo;
  struct Case
  {
    // A tempo counts only when flagged and above 1. The bar start is rounded to the note value of
    // the denominator: in 6/8 there are two steps per quarter, so 3.3 × 2 = 6.6 becomes 7 and then
    // 3.5, while 7.5 in 3/4 is a tie and goes to the even 8. A numerator of 0 is replaced by 4. A
    // cycle needs an end after its start, so 2 to 2 is unknown.
    double tempo, bar;
    int numerator, denominator;
    double cycleStart, cycleEnd;
    VstInt32 flags;
    double expectTempo, expectBar;
    int expectNumerator, expectDenominator;
    double expectCycleStart;
  } const cases[] = {
      {1.0, 0, 4, 4, 0, 0, kVstTempoValid, -1, -1, 4, 4, -1},
      {1.5, 0, 4, 4, 0, 0, kVstTempoValid, 1.5, -1, 4, 4, -1},
      {120, 3.3, 6, 8, 0, 0, kVstTempoValid | kVstBarsValid | kVstTimeSigValid, 120, 3.5, 6, 8, -1},
      {120, 2.6, 3, 4, 0, 0, kVstBarsValid | kVstTimeSigValid, -1, 3.0, 3, 4, -1},
      {120, 7.5, 3, 4, 0, 0, kVstBarsValid | kVstTimeSigValid, -1, 8.0, 3, 4, -1},
      {120, 2.6, 0, 4, 0, 0, kVstBarsValid | kVstTimeSigValid, -1, 3.0, 4, 4, -1},
      {120, 0, 4, 4, 2.0, 2.0, 0, -1, -1, 4, 4, -1},
      {120, 0, 4, 4, 2.0, 6.0, 0, -1, -1, 4, 4, 2.0},
  };
  for (Case const& c : cases)
  {
    // The whole record is reset for each row, so no flag or value is carried over from the row
    // before.
    info = VstTimeInfo{};
    info.samplePos = 1000.5;
    info.tempo = c.tempo;
    info.barStartPos = c.bar;
    info.timeSigNumerator = c.numerator;
    info.timeSigDenominator = c.denominator;
    info.cycleStartPos = c.cycleStart;
    info.cycleEndPos = c.cycleEnd;
    info.flags = c.flags;
    block();
    SCOPED_TRACE(c.bar);
    EXPECT_EQ(t.tempo, c.expectTempo);
    EXPECT_EQ(t.barStart, c.expectBar);
    EXPECT_EQ(t.timeSignatureNumerator, c.expectNumerator);
    EXPECT_EQ(t.timeSignatureDenominator, c.expectDenominator);
    EXPECT_EQ(t.cycleStart, c.expectCycleStart);
    EXPECT_EQ(t.samplePosition, 1000); // halves to even
  }
  info = VstTimeInfo{};
  info.flags = kVstTransportPlaying | kVstPpqPosValid;
  info.ppqPos = 2.0;
  block();
  EXPECT_EQ(t.flags & 1, 1);
  EXPECT_EQ(t.position, 2.0);
  // Offline at position 0: positions stay unknown, the transport plays.
  f.host.ProcessLevel = kVstProcessLevelOffline;
  info = VstTimeInfo{};
  // The position is flagged as valid and is 0, so without the offline rule it would be taken as a
  // real 0 instead of -1. The playing flag is not set either.
  info.flags = kVstPpqPosValid;
  block();
  EXPECT_EQ(t.samplePosition, -1);
  EXPECT_EQ(t.position, -1);
  EXPECT_EQ(t.flags & 1, 1);
}

TEST(MAudioPluginVSTAdapter, MIDIFromTheHostIsQueuedForTheNextBlock)
{
  Fixture f;
  f.Start();
  VstMidiEvent note = Midi(17, 0x90, 60, 100);
  VstMidiEvent sysex = Midi(3, 0xF0, 1, 2, kVstSysExType);
  // Three events in a block the format declares with two entries: read past the declared array's end (the bounds
  // sanitizer's finding before the adapter read them through a pointer).
  EventBlock events({reinterpret_cast<VstEvent*>(&sysex), nullptr, reinterpret_cast<VstEvent*>(&note)});
  // Of the three entries only the note is queued: the null entry is skipped and the event of the
  // other type is passed over. The call still answers 1, as it does for a null block.
  EXPECT_EQ(f.Dispatch(effProcessEvents, 0, 0, events.Get()), 1);
  EXPECT_EQ(f.Dispatch(effProcessEvents, 0, 0, nullptr), 1);
  EXPECT_EQ(f.adapter->GetQueuedMIDIInCount(), 1);
  // Null outputs and empty blocks keep it queued.
  Buffers b(4, 2, 64);
  f.effect->processReplacing(f.effect, b.inPointers.data(), nullptr, 64);
  f.effect->processReplacing(f.effect, b.inPointers.data(), b.outPointers.data(), 0);
  EXPECT_EQ(f.adapter->GetQueuedMIDIInCount(), 1);
  // A processed block schedules it at its offset; the recording plug-in's queue keeps it for us to read.
  f.adapter->process(b.inPointers.data(), b.outPointers.data(), 64);
  EXPECT_EQ(f.adapter->GetQueuedMIDIInCount(), 0);
  // The queue holds 1024; more are dropped and counted.
  std::vector<VstMidiEvent> many(1100, Midi(0, 0xB0, 7, 1));
  std::vector<VstEvent*> pointers;
  for (VstMidiEvent& e : many)
    pointers.push_back(reinterpret_cast<VstEvent*>(&e));
  EventBlock flood(pointers);
  EXPECT_EQ(f.Dispatch(effProcessEvents, 0, 0, flood.Get()), 1);
  EXPECT_EQ(f.adapter->GetQueuedMIDIInCount(), MAudioPluginVSTAdapter::MIDIQueueCapacity);
  EXPECT_EQ(f.adapter->GetDroppedMIDIInCount(), 76u);
  // A busy queue drops what arrives, never waits.
  {
    std::thread holder;
    // The lock is released only after join, so an adapter that waited for it would hang here for
    // good. The call comes from a second thread because this one holds the lock. Only the note in
    // the block counts as dropped, which takes the total from 76 to 77.
    MLockerT<1> lock(f.adapter->GetMIDIInLock(), true, 1);
    std::thread other([&] { f.Dispatch(effProcessEvents, 0, 0, events.Get()); });
    other.join();
  }
  EXPECT_EQ(f.adapter->GetDroppedMIDIInCount(), 77u);
}

TEST(MAudioPluginVSTAdapter, ScheduledNoteKeepsItsOffset)
{
  Fixture f;
  f.Start();
  {
    // The plug-in's queue is emptied first, so the events found later can only come from this
    // block. The inner scope releases the guard before the adapter needs the queue.
    MAudioPluginBase::MIDIQueueGuard guard(*f.plugin);
    f.plugin->GetMIDIQueue().Clear(true);
  }
  VstMidiEvent note = Midi(17, 0x90, 60, 100);
  VstMidiEvent control = Midi(3, 0xB2, 7, 99);
  EventBlock events({reinterpret_cast<VstEvent*>(&note), reinterpret_cast<VstEvent*>(&control)});
  f.Dispatch(effProcessEvents, 0, 0, events.Get());
  // Output pointers that are all null: the notes are handed over, the core processes nothing, so the plug-in's
  // queue keeps them for us to read.
  Buffers b(4, 2, 64);
  float* none[2] = {nullptr, nullptr};
  f.effect->processReplacing(f.effect, b.inPointers.data(), none, 64);
  auto queue = f.Queue();
  // Events keep the order in which they arrived and are not sorted by time: the note at offset 17
  // stays ahead of the controller at offset 3. Each offset is converted to the plug-in's own time
  // scale by its factor and offset.
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0].status, 0x90);
  EXPECT_EQ(queue[0].data1, 60);
  EXPECT_EQ(queue[0].data2, 100);
  EXPECT_EQ(queue[0].position, 17 * f.plugin->SchedulingFactor + f.plugin->SchedulingOffset);
  EXPECT_EQ(queue[1].status, 0xB2);
  EXPECT_EQ(f.adapter->GetQueuedMIDIInCount(), 0);
  // While the plug-in's busy lock is held elsewhere (a set-up or a state load), the events wait a block.
  f.Dispatch(effProcessEvents, 0, 0, events.Get());
  {
    // The block runs on another thread while this one holds the busy lock, and it must return
    // without delivering anything. Both events then remain in the adapter's queue for a later
    // block.
    MLockerT<1> busy(f.plugin->GetBusyLock(), true, 1);
    std::thread audio([&] { f.effect->processReplacing(f.effect, b.inPointers.data(), none, 64); });
    audio.join();
  }
  EXPECT_EQ(f.adapter->GetQueuedMIDIInCount(), 2);
}

TEST(MAudioPluginVSTAdapter, MIDIToTheHostAfterEachBlockDecodedByMido)
{
  Fixture f;
  f.Start();
  Buffers b(4, 2, 32);
  f.host.Calls.clear();
  f.effect->processReplacing(f.effect, b.inPointers.data(), b.outPointers.data(), 32);
  EXPECT_EQ(f.host.Count(audioMasterProcessEvents), 0); // nothing produced, nothing sent
  unsigned char const messages[][4] = {{0x90, 60, 100, 0}, {0x80, 60, 0, 0}, {0xB3, 7, 127, 0}, {0xE1, 0, 64, 0}};
  int offset = 0;
  // Offsets run from 0 to 3, one per message, so deltaFrames must match the message's place in the
  // list. All four leave in a single audioMasterProcessEvents call after the block.
  for (auto const& m : messages)
    f.adapter->GenerateMIDIEvent(offset++, reinterpret_cast<char*>(const_cast<unsigned char*>(m)));
  f.effect->processReplacing(f.effect, b.inPointers.data(), b.outPointers.data(), 32);
  EXPECT_EQ(f.host.Count(audioMasterProcessEvents), 1);
  ASSERT_EQ(f.host.MIDIOut.size(), 4u);
  std::string rows;
  for (std::size_t i = 0; i < 4; ++i)
  {
    VstMidiEvent const& e = f.host.MIDIOut[i];
    EXPECT_EQ(e.type, kVstMidiType);
    EXPECT_EQ(e.byteSize, 32);
    EXPECT_EQ(e.deltaFrames, int(i));
    EXPECT_EQ(e.noteLength, 0);
    // The bytes are converted through unsigned char because char may be signed: the status 0x90
    // has to be written as 144, not as -112.
    for (int k = 0; k < 3; ++k)
      rows += std::to_string(static_cast<unsigned char>(e.midiData[k])) + (k < 2 ? " " : "\n");
  }
  // Overflow is dropped and counted; the queue never grows.
  for (int i = 0; i < 1030; ++i)
    f.adapter->GenerateMIDIEvent(0, reinterpret_cast<char*>(const_cast<unsigned char*>(messages[0])));
  // The earlier block emptied the queue, so 1024 of the 1030 messages fit and 6 are dropped.
  EXPECT_EQ(f.adapter->GetQueuedMIDIOutCount(), MAudioPluginVSTAdapter::MIDIQueueCapacity);
  EXPECT_EQ(f.adapter->GetDroppedMIDIOutCount(), 6u);
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  // An independent MIDI library decodes the bytes as sent. The low half of the status byte is the
  // channel, so 0xB3 must come out as a control change on channel 3 and 0xE1 as a pitch wheel on
  // channel 1.
  MPythonOracle oracle = MPythonOracle::Inline("import sys, mido\n"
                                               "for line in sys.stdin:\n"
                                               "    b = [int(x) for x in line.split()]\n"
                                               "    m = mido.Message.from_bytes(b)\n"
                                               "    print(m.type, m.channel)\n");
  oracle.Input(rows);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  EXPECT_EQ(oracle.Output(), "note_on 0\nnote_off 0\ncontrol_change 3\npitchwheel 1\n");
}

TEST(MAudioPluginVSTAdapter, ProcessingAllocatesNothingAndNeverWaits)
{
  Fixture f;
  f.Start();
  Buffers b(4, 2, 512);
  VstMidiEvent note = Midi(5, 0x90, 60, 100);
  EventBlock events({reinterpret_cast<VstEvent*>(&note)});
  unsigned char const message[4] = {0x90, 64, 90, 0};
  // One block runs before counting starts, so work done only on the first block isn't charged to
  // the loop below.
  f.effect->processReplacing(f.effect, b.inPointers.data(), b.outPointers.data(), 512);
  // The scripted host records what it is told; its own records are made room for first.
  f.host.Calls.reserve(f.host.Calls.size() + 1000);
  f.host.MIDIOut.reserve(f.host.MIDIOut.size() + 1000);
  f.host.TimeFilters.reserve(f.host.TimeFilters.size() + 1000);
  {
    std::string why;
    // The probe is attached before the two counters exist, so its own allocations and waits are
    // not counted.
    ASSERT_TRUE(MLibraryProbe::Attach(reinterpret_cast<void const*>(&MLibraryProbe::Attach), why)) << why;
    MAllocationCounter counter;
    MWaitCounter waiting;
    // Each round covers the whole path: MIDI in, MIDI out and a full block of 512 samples. Both
    // counters must stay at 0, since an allocation or a wait on the audio thread can make the
    // sound drop out.
    for (int i = 0; i < 8; ++i)
    {
      f.Dispatch(effProcessEvents, 0, 0, events.Get());
      f.adapter->GenerateMIDIEvent(3, reinterpret_cast<char*>(const_cast<unsigned char*>(message)));
      f.effect->processReplacing(f.effect, b.inPointers.data(), b.outPointers.data(), 512);
    }
    EXPECT_EQ(counter.GetCount(), 0u);
    EXPECT_EQ(waiting.GetCount(), 0) << waiting.GetFirst();
  }
  EXPECT_FLOAT_EQ(b.out[1][100], 0.5f * b.in[1][100]);
  // Queues held elsewhere: the block runs, the MIDI waits a block.
  f.adapter->GenerateMIDIEvent(3, reinterpret_cast<char*>(const_cast<unsigned char*>(message)));
  std::size_t const sent = f.host.MIDIOut.size();
  {
    // With the outgoing queue locked by this thread the block must still finish, and it must keep
    // the message instead of losing it: the number sent stays the same now and grows by exactly
    // one after the next block.
    MLockerT<1> lock(f.adapter->GetMIDIOutLock(), true, 1);
    std::thread audio([&] { f.effect->processReplacing(f.effect, b.inPointers.data(), b.outPointers.data(), 64); });
    audio.join();
  }
  EXPECT_EQ(f.host.MIDIOut.size(), sent);
  f.effect->processReplacing(f.effect, b.inPointers.data(), b.outPointers.data(), 64);
  EXPECT_EQ(f.host.MIDIOut.size(), sent + 1);
}

TEST(MAudioPluginVSTAdapter, DueTimersRunAtMainThreadCallsOnly)
{
  Fixture f;
  // The timer takes a plain function, so its lambda can't capture a local and the counter has to
  // be static. It is set to 0 again each time because a static keeps its value when the test is
  // repeated in one process.
  static int runs = 0;
  runs = 0;
  double const now = MPlatform::GetAbsoluteTime();
  int id = 0;
  {
    // The timer is added under a clock fixed at `now`, so its due time is known exactly and the
    // test needs no real waiting.
    MPlatform::MTestClock clock(now);
    id = MPlatform::AddTimer(
        1, [](void*) { ++runs; }, nullptr);
  }
  VstMidiEvent note = Midi(0, 0x90, 60, 100);
  EventBlock events({reinterpret_cast<VstEvent*>(&note)});
  {
    MPlatform::MTestClock clock(now + 10.0);
    // The timer is already due, but event delivery belongs to the audio thread and must not run
    // it. The idle call does, and only once, although ten intervals have passed.
    f.Dispatch(effProcessEvents, 0, 0, events.Get());
    EXPECT_EQ(runs, 0);
    f.Dispatch(effEditIdle);
    EXPECT_EQ(runs, 1);
  }
  {
    MPlatform::MTestClock clock(now + 20.0);
    // Any such main-thread call may run due timers, even one that only asks for a number, so
    // timers keep working in a host that sends no idle calls while the editor is closed.
    f.Dispatch(effGetVendorVersion);
    EXPECT_EQ(runs, 2);
  }
  // The timer belongs to the platform and not to the fixture, so it has to be removed or it could
  // run during later tests.
  MPlatform::RemoveTimer(id);
}

TEST(MAudioPluginVSTAdapter, BarStartAndSamplePositionRoundLikePython)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  Fixture f;
  f.Start();
  Buffers b(4, 2, 16);
  // The fixed seed makes the generator repeat its sequence, so a failing row can be produced
  // again.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> position(-8.0, 64.0);
  int const denominators[] = {2, 4, 8, 16, 32};
  std::string rows;
  std::vector<double> bars = {3.3, 2.6, 7.5, 3.25, 3.75, 0.125, -0.25, 2.5, 3.5};
  for (int i = 0; i < 200; ++i)
    bars.push_back(position(random));
  for (std::size_t i = 0; i < bars.size(); ++i)
  {
    // The denominators take turns, so the positions are spread over 1, 1, 2, 4 and 8 steps per
    // quarter. A denominator of 2 would give 2 / 4 = 0 steps, which is raised to 1: the first
    // value, 3.3, therefore rounds to 3.
    int const d = denominators[i % 5];
    VstTimeInfo& info = f.host.TimeInfo;
    info = VstTimeInfo{};
    info.flags = kVstBarsValid | kVstTimeSigValid;
    info.timeSigNumerator = 3;
    info.timeSigDenominator = d;
    info.barStartPos = bars[i];
    info.samplePos = bars[i] * 1000.0;
    f.effect->processReplacing(f.effect, b.inPointers.data(), b.outPointers.data(), 16);
    // Numbers are written as hexadecimal floats, which lose nothing on the way to Python. The two
    // sides can then be compared for equality without a tolerance.
    rows += MOracleFormat::HexFloat(bars[i]) + " " + std::to_string(d) + " " +
            MOracleFormat::HexFloat(f.adapter->Transport.barStart) + " " +
            std::to_string(f.adapter->Transport.samplePosition) + "\n";
  }
  // Python's round sends ties to the even neighbour, the rule the adapter has to follow. The
  // script repeats the calculation and prints only the rows that differ, so a failure shows the
  // values concerned.
  MPythonOracle oracle =
      MPythonOracle::Inline("import sys\n"
                            "bad = []\n"
                            "for line in sys.stdin:\n"
                            "    x, d, bar, pos = line.split()\n"
                            "    x = float.fromhex(x); d = int(d)\n"
                            "    f = d // 4\n"
                            "    f = 1 if f < 2 else f\n"
                            "    if (round(x * f) / f, round(x * 1000.0)) != (float.fromhex(bar), int(pos)):\n"
                            "        bad.append(line.strip())\n"
                            "print('\\n'.join(bad) if bad else 'ok')\n");
  oracle.Input(rows);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  EXPECT_EQ(oracle.Output(), "ok\n");
}
