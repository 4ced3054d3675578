// The AAX adapter core in process: the description records for the product and for other channel limits, the
// information query, the host parameter model, the state chunk in both call orders, context fields and
// notifications, the process procedure over two instances with contexts built from a component's declared fields,
// the transport, MIDI both ways, and automation towards a host that echoes values back.

#include "hosts/aax/MAudioPluginAAXAdapter.h"

#include "gui/MControl.h"
#include "hosts/aax/MAAXEntry.h"
#include "hosts/aax/MAAXGUI.h"
#include "modular/MAudioPluginModule.h"
#include "parameters/MParameter.h"
#include "plugin/MAudioPlugin.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include "hosts/MHostTestParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// The product's module object sets the module factory from its unit's load-time initializer, as in the library.
[[gnu::used]] static MModule* (*const KeepProductModule)(MStringT<60> const&) = &MCreateModuleInstance;

namespace
{
  using PlainParameter = MHostTestParameter;

  // Two host parameters (continuous with a long name, five steps), output = 0.5 × input, MIDI in and out.
  class RecordingPlugin : public MAudioPlugin
  {
  public:
    explicit RecordingPlugin(int inputBuses = 2) : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      // Both the declared and the current bus count are set, so an instance made with 1 has no
      // side chain. Fixture passes the same number to the description, which keeps the plug-in and
      // its component in step.
      InputBuses = inputBuses;
      CurrentInputBuses = inputBuses;
      MaxChannels = 2;
      MultiParameterCount = 0;
      P[0].Initialize(this, "Alpha", "An extremely long parameter name for the host", MStringT<60>());
      P[1].Initialize(this, "Beta", "Beta", MStringT<60>());
    }
    void AfterInitializePlugin() override { StructureFlags |= MAudioPluginAAXAdapter::ProducesMIDIOutput; }
    void ProcessBasicPlugin(float** in, float** out, int n) override
    {
      // A missing input pointer gives zeros instead of leaving the output as it was. Fixture fills
      // its outputs with 7, so a test can tell silence from a block that did not run.
      for (int c = 0; c < BaseChannelCount; ++c)
        for (int i = 0; i < n; ++i)
          out[c][i] = in && in[c] ? 0.5f * in[c][i] : 0.0f;
      // Index 2 is the channel after the two main ones. Of each block only the first sample is
      // kept. The value -99 marks a null pointer, so a test that expects 0 also proves that the
      // plug-in was handed a real buffer of silence.
      if (Side)
        *Side = in && in[2] ? in[2][0] : -99.0f;
    }
    void HostInfoChanged() override { ++HostInfoChanges; }
    // The value counts come back as the host's step counts: 0 for the continuous parameter and 5
    // for the stepped one.
    PlainParameter P[2] = {PlainParameter(), PlainParameter(5)};
    // Optional tap owned by the test. While it is null, ProcessBasicPlugin does not look at the
    // side chain.
    float* Side = nullptr;
    int HostInfoChanges = 0;
  };

  // A host controller that records and, like a host, confirms values by calling back.
  struct Controller : MAAXController
  {
    std::int32_t GetSampleRate(float* rate) override
    {
      *rate = Rate;
      return 0;
    }
    std::int32_t GetInputStemFormat(std::uint32_t* format) override
    {
      *format = Input;
      return 0;
    }
    std::int32_t GetOutputStemFormat(std::uint32_t* format) override
    {
      *format = Output;
      return 0;
    }
    std::int32_t SetSignalLatency(std::int32_t samples) override
    {
      // Reports are kept in order, so a test can clear the list, cause one report and compare the
      // whole list, or look at the last one after a set-up that reports more than once.
      Latencies.push_back(samples);
      return 0;
    }
    std::int32_t TouchParameter(char const* id) override
    {
      Log.push_back(std::string("touch ") + id);
      return 0;
    }
    std::int32_t ReleaseParameter(char const* id) override
    {
      Log.push_back(std::string("release ") + id);
      return 0;
    }
    std::int32_t SetParameterValue(char const* id, double value) override
    {
      // The value is logged through std::to_string, with six decimals, so expected entries have to
      // be built the same way: 0.75 is logged as "set 1 0.750000".
      Log.push_back(std::string("set ") + id + " " + std::to_string(value));
      // The echo happens inside the adapter's own call, before this method returns. That is the
      // situation in which the adapter has to tell its own report from a new value of the host.
      if (Echo)
        Echo->UpdateParameterNormalizedValue(id, value);
      return 0;
    }
    float Rate = 48000.0f;
    std::uint32_t Input = 0x00010002u;
    std::uint32_t Output = 0x00010002u;
    std::vector<int> Latencies;
    std::vector<std::string> Log;
    MAudioPluginAAXAdapter* Echo = nullptr;
  };

  // A scripted host clock. Tests change the fields between blocks and see the result in the
  // adapter's Transport after the next Run.
  struct Transport : MAAXTransport
  {
    std::int32_t GetCurrentNativeSampleLocation(std::int64_t* location) override
    {
      *location = Location;
      // The location is written even when the call fails. A test that then expects -1 as the
      // sample position therefore proves that the adapter goes by the return code and not by the
      // output argument.
      return LocationFails ? -1 : 0;
    }
    std::int32_t GetCurrentTempo(double* tempo) override
    {
      *tempo = Tempo;
      return 0;
    }
    std::int32_t GetCurrentTickPosition(std::int64_t* ticks) override
    {
      *ticks = Ticks;
      return 0;
    }
    std::int32_t GetCurrentMeter(std::int32_t* numerator, std::int32_t* denominator) override
    {
      *numerator = Numerator;
      *denominator = Denominator;
      return 0;
    }
    std::int32_t GetCurrentLoopPosition(bool* looping, std::int64_t* start, std::int64_t* end) override
    {
      *looping = Looping;
      *start = LoopStart;
      *end = LoopEnd;
      return 0;
    }
    std::int32_t IsTransportPlaying(bool* playing) override
    {
      *playing = Playing;
      return 0;
    }
    std::int64_t Location = 4800;
    bool LocationFails = false;
    double Tempo = 120.0;
    // The tests count 960000 ticks to one beat, so 1920000 is position 2.0.
    std::int64_t Ticks = 0;
    std::int32_t Numerator = 4, Denominator = 4;
    bool Looping = false;
    std::int64_t LoopStart = 0, LoopEnd = 0;
    bool Playing = false;
  };

  // One type serves both directions: the input node hands out In and counts its reads, the output
  // node collects in Posted what the adapter sends.
  struct MidiNode : MAAXMidiNode
  {
    MAAXMidiStream* GetNodeBuffer() override
    {
      ++Reads;
      // The stream is pointed at In again on each call, so packets may be added between blocks.
      // Nothing removes them here: a packet left in In is offered again in the next block.
      Stream.BufferSize = std::uint32_t(In.size());
      Stream.Buffer = In.data();
      return &Stream;
    }
    std::int32_t PostMIDIPacket(MAAXMidiPacket* packet) override
    {
      // The packet is copied, because the pointer belongs to the caller. Growth of this vector
      // allocates memory, which a test that counts allocations must rule out beforehand.
      Posted.push_back(*packet);
      return 0;
    }
    std::vector<MAAXMidiPacket> In;
    std::vector<MAAXMidiPacket> Posted;
    MAAXMidiStream Stream;
    int Reads = 0;
  };

  // One instance with its host objects and a context built from a component's declared fields.
  struct Fixture
  {
    explicit Fixture(int inputBuses = 2) : plugin(new RecordingPlugin(inputBuses))
    {
      // The adapter has to exist before Build runs, since Build asks it to fill the private data
      // block.
      adapter = new MAudioPluginAAXAdapter(*plugin);
      EXPECT_EQ(adapter->Initialize(&controller, &transport), MAAX::Success);
      info.InputBuses = inputBuses;
      info.MIDIInput = true;
      info.MIDIOutput = true;
      MAAXEffectDescriptor effect;
      MAAXDescribeEffect(effect, info);
      // The descriptor is copied because the effect that holds it is a local of this constructor,
      // while Build reads the declared fields later. The last component has the highest channel
      // counts of the default limits.
      component = *effect.Components.back(); // stereo in, stereo out
      for (int c = 0; c < 3; ++c)
      {
        in[c].assign(512, 0.0f);
        // Each channel is a ramp with its own slope, so the first samples of channels 0, 1 and 2
        // are 0.001, 0.002 and 0.003. A value read from the wrong channel or sample shows at once.
        for (int i = 0; i < 512; ++i)
          in[c][std::size_t(i)] = 0.001f * float(i + 1) * float(c + 1);
        inPointers[c] = in[c].data();
      }
      for (int c = 0; c < 2; ++c)
      {
        // A start value that neither silence nor half of an input sample gives, so output that was
        // not written stands out.
        out[c].assign(512, 7.0f);
        outPointers[c] = out[c].data();
      }
      length = 512;
      sideIndex = 2;
      Build();
    }
    ~Fixture() { delete adapter; }
    // Every declared field gets its host object; the others stay null.
    void Build()
    {
      // The context holds addresses of this fixture's own members. Tests can therefore change
      // length or sideIndex without building again, but a copied or moved fixture would still
      // point into the old one.
      context = MAAXContext{};
      for (MAAXFieldDeclaration const& d : component.Fields)
      {
        // A reference to the slot itself, so each case below stores straight into the context.
        void*& field = context.Fields[d.Field];
        switch (d.What)
        {
        case MAAXFieldDeclaration::AudioIn:
          // The slot takes the array of channel pointers, not the samples. It has three entries:
          // two main channels and the side chain.
          field = inPointers;
          break;
        case MAAXFieldDeclaration::SideChainIn:
          // The side chain is passed as the address of an index into the input channel array, not
          // as audio. With the value 2 it selects in[2].
          field = &sideIndex;
          break;
        case MAAXFieldDeclaration::AudioOut:
          field = outPointers;
          break;
        case MAAXFieldDeclaration::AudioBufferLength:
          field = &length;
          break;
        case MAAXFieldDeclaration::PrivateData:
          // The adapter writes its own address into this block. The process procedure is given
          // nothing but contexts, so this is how it finds the instance. The declared size must fit
          // into the 16 bytes of privateBlock.
          EXPECT_EQ(adapter->ResetFieldData(d.Field, privateBlock, d.Size), MAAX::Success);
          field = privateBlock;
          break;
        case MAAXFieldDeclaration::MIDINode:
          // Type 0 is the input node and the other type the output node. The cast matters because
          // the slot is a void pointer: the address stored must be that of the MAAXMidiNode base,
          // the type through which a reader would use it.
          field = d.Type == 0 ? static_cast<MAAXMidiNode*>(&midiIn) : &midiOut;
          break;
        default:
          break;
        }
      }
    }
    void Run()
    {
      MAAXContext* list[] = {&context};
      // The list is a half-open range, so a single context is passed as begin and begin plus one.
      MAAXProcessCallback(list, list + 1);
    }
    RecordingPlugin* plugin;
    MAudioPluginAAXAdapter* adapter = nullptr;
    Controller controller;
    Transport transport;
    MAAXPluginInformation info;
    MAAXComponentDescriptor component;
    MAAXContext context;
    std::vector<float> in[3], out[2];
    float* inPointers[3];
    float* outPointers[2];
    std::int32_t length = 512;
    std::int32_t sideIndex = 2;
    // Aligned to 8 bytes because the adapter's address is stored at its start.
    alignas(8) unsigned char privateBlock[16];
    MidiNode midiIn, midiOut;
  };

  // Returns the value as text with six decimals, which is also the precision of the comparisons
  // made with it. The start value of -1 lies outside the normalized range, so an output argument
  // left unwritten is noticed.
  std::string Value(MAudioPluginAAXAdapter& a, char const* id)
  {
    double v = -1.0;
    EXPECT_EQ(a.GetParameterNormalizedValue(id, &v), MAAX::Success);
    return std::to_string(v);
  }

  // An effect descriptor that has no component descriptor to give on one call.
  struct FailingEffect : MAAXEffectDescriptor
  {
    // Counts requests from 0, so the default failOn of 1 refuses the second one and serves those
    // before and after it.
    int calls = 0;
    int failOn = 1;
    MAAXComponentDescriptor* NewComponentDescriptor() override
    {
      return calls++ == failOn ? nullptr : MAAXEffectDescriptor::NewComponentDescriptor();
    }
  };

  // A collection that cannot give an effect descriptor, for the path on which the whole
  // description must fail.
  struct EmptyCollection : MAAXCollection
  {
    MAAXEffectDescriptor* NewDescriptor() override { return nullptr; }
  };

  // A component reduced to what the tests compare: its channel counts and the distance of its
  // native identifier from the base "Dvrn".
  struct Component
  {
    int in, out;
    std::uint32_t offset;
  };

  std::vector<Component> Components(MAAXEffectDescriptor const& effect)
  {
    std::vector<Component> list;
    for (auto* c : effect.Components)
    {
      // The low 16 bits of a stem format are the channel count and the high bits tell layouts
      // apart: 0x00010002 gives 2 and 0x00120009 gives 9.
      std::uint32_t in = c->PropertyValue(MAAX::InputStemFormatProperty) & 0xFFFF;
      std::uint32_t out = c->PropertyValue(MAAX::OutputStemFormatProperty) & 0xFFFF;
      list.push_back({int(in), int(out), c->PropertyValue(MAAX::NativeIDProperty) - MAAX::FourCC("Dvrn")});
    }
    return list;
  }
} // namespace

TEST(MAAXDescription, TheProductsEffectAndComponents)
{
  MAAXCollection collection;
  ASSERT_EQ(MAAXGetEffectDescriptions(collection), MAAX::Success);
  EXPECT_EQ(collection.EffectName, "Vornhelm");
  EXPECT_EQ(collection.ManufacturerName, "Dravenor");
  EXPECT_EQ(collection.PackageNames, std::vector<std::string>{"Vornhelm"});
  EXPECT_EQ(collection.PackageVersion, 0x00020800u);
  ASSERT_NE(collection.Effect, nullptr);
  EXPECT_EQ(collection.Effect->Names, std::vector<std::string>{"Vornhelm"});
  ASSERT_EQ(collection.Effect->ProcPtrs.size(), 2u);
  EXPECT_EQ(collection.Effect->ProcPtrs[0].second, 0);
  EXPECT_EQ(collection.Effect->ProcPtrs[1].second, 1);
  // The components follow from the plug-in's own information.
  MAAXPluginInformation info;
  ASSERT_EQ(MAAXDispatchGetPluginInformation("Vornhelm", "", info), MAAX::Success);
  EXPECT_EQ(info.InputBuses, 2); // the side chain
  EXPECT_EQ(info.MinChannels, 1);
  EXPECT_EQ(info.MaxChannels, 2);
  std::vector<Component> list = Components(*collection.Effect);
  ASSERT_EQ(list.size(), 3u);
  // The offset is out * (out - 1) / 2 + in - 1. That gives 0 for one in and one out, 1 for one in
  // and two out, and 1 + 1 = 2 for two in and two out.
  std::uint32_t const offsets[] = {0, 1, 2};
  int const ins[] = {1, 1, 2};
  int const outs[] = {1, 2, 2};
  for (std::size_t i = 0; i < 3; ++i)
  {
    EXPECT_EQ(list[i].in, ins[i]);
    EXPECT_EQ(list[i].out, outs[i]);
    EXPECT_EQ(list[i].offset, offsets[i]);
    MAAXComponentDescriptor const& c = *collection.Effect->Components[i];
    EXPECT_TRUE(c.Declares(MAAX::SideChainField));
    EXPECT_EQ(c.ProcessProc, &MAAXProcessCallback);
    std::vector<int> order;
    // Property identifiers are compared as a sequence, so an added, missing or reordered property
    // fails here even if the values checked below are right.
    for (auto const& p : c.Properties)
      order.push_back(p.first);
    EXPECT_EQ(order, (std::vector<int>{11, 12, 60, 51, 52, 13, 14, 304, 308}));
    EXPECT_EQ(c.PropertyValue(MAAX::ManufacturerIDProperty), MAAX::FourCC("Dvrn"));
    EXPECT_EQ(c.PropertyValue(MAAX::ProductIDProperty), MAAX::FourCC("Vnhk"));
    // The AudioSuite identifier moves by the same offset as the native one, so the two series stay
    // parallel.
    EXPECT_EQ(c.PropertyValue(MAAX::AudioSuiteIDProperty), 842350379u + offsets[i]);
    EXPECT_EQ(c.PropertyValue(60), 1u);
    EXPECT_EQ(c.PropertyValue(304), 1u);
    EXPECT_EQ(c.PropertyValue(308), 1u);
  }
  EXPECT_EQ(collection.Effect->Components[0]->PropertyValue(MAAX::InputStemFormatProperty), 0x00000001u);
  EXPECT_EQ(collection.Effect->Components[1]->PropertyValue(MAAX::OutputStemFormatProperty), 0x00010002u);
  // The editor object comes with the editors.
  EXPECT_EQ(MAAXDispatchCreateGUI("Vornhelm"), nullptr);
}

TEST(MAAXDescription, ChannelLimitsGiveThePartsRows)
{
  struct Case
  {
    // The limits apply to the output count: 2..2 drops one-to-one but keeps one in and two out. A
    // minimum above the maximum gives no component, and a minimum of 0 adds none with zero
    // channels.
    int min, max;
    std::vector<std::pair<int, int>> shapes;
    // From three channels up input and output are equal, so eight channels give 8 * 7 / 2 + 7 =
    // 35. The three shapes of the 9..16 row share the offset 36, so their native identifiers are
    // equal and only the stem formats tell them apart.
    std::vector<std::uint32_t> offsets;
  } const cases[] = {
      {1, 2, {{1, 1}, {1, 2}, {2, 2}}, {0, 1, 2}},
      {2, 2, {{1, 2}, {2, 2}}, {1, 2}},
      {3, 2, {}, {}},
      {1, 8, {{1, 1}, {1, 2}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}}, {0, 1, 2, 5, 9, 14, 20, 27, 35}},
      {3, 5, {{3, 3}, {4, 4}, {5, 5}}, {5, 9, 14}},
      {9, 16, {{4, 4}, {9, 9}, {16, 16}}, {36, 36, 36}},
      {0, 1, {{1, 1}}, {0}},
  };
  for (Case const& c : cases)
  {
    MAAXPluginInformation info;
    info.MinChannels = c.min;
    info.MaxChannels = c.max;
    MAAXEffectDescriptor effect;
    MAAXDescribeEffect(effect, info);
    std::vector<Component> list = Components(effect);
    // Names the limits in the message of a failing check, as all cases share the same lines.
    SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
    ASSERT_EQ(list.size(), c.shapes.size());
    for (std::size_t i = 0; i < list.size(); ++i)
    {
      EXPECT_EQ(list[i].in, c.shapes[i].first);
      EXPECT_EQ(list[i].out, c.shapes[i].second);
      EXPECT_EQ(list[i].offset, c.offsets[i]);
      EXPECT_FALSE(effect.Components[i]->Declares(MAAX::SideChainField)); // one input bus
    }
  }
  // Ambisonic stems.
  MAAXPluginInformation wide;
  wide.MinChannels = 9;
  wide.MaxChannels = 16;
  MAAXEffectDescriptor effect;
  MAAXDescribeEffect(effect, wide);
  // The low halves are 4, 9 and 16, the channel counts of these three components.
  std::uint32_t const stems[] = {0x000E0004u, 0x00120009u, 0x00130010u};
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(effect.Components[i]->PropertyValue(MAAX::OutputStemFormatProperty), stems[i]);
  EXPECT_EQ(MAAX::StemFormat(7, false), 0x000B0007u);
  // The flag picks the family of layouts. A count that the chosen family lacks gives the empty
  // format and not a near match: nine channels without the flag, two with it.
  EXPECT_EQ(MAAX::StemFormat(9, false), MAAX::EmptyStemFormat);
  EXPECT_EQ(MAAX::StemFormat(2, true), MAAX::EmptyStemFormat);
}

TEST(MAAXDescription, FieldsFollowBusesAndMIDI)
{
  MAAXPluginInformation info;
  // The first output bus is the main one, so three buses give two auxiliary stems, and their names
  // count from 2.
  info.OutputBuses = 3;
  MAAXEffectDescriptor plain;
  MAAXDescribeEffect(plain, info);
  MAAXComponentDescriptor const& c = *plain.Components[0];
  std::vector<std::string> aux;
  for (auto const& d : c.Fields)
    if (d.What == MAAXFieldDeclaration::AuxOutputStem)
    {
      aux.push_back(d.Name);
      EXPECT_EQ(d.Field, 0);
      // For an auxiliary stem, Size carries a stem format, here that of two channels, and not a
      // number of bytes.
      EXPECT_EQ(d.Size, 0x00010002u);
    }
  EXPECT_EQ(aux, (std::vector<std::string>{"Output 2", "Output 3"}));
  EXPECT_FALSE(c.Declares(MAAX::MIDIInField));
  EXPECT_FALSE(c.Declares(MAAX::MIDIOutField));
  // Field numbers are fixed and not packed. Without the MIDI fields 5 and 6 a gap is left, and
  // private data does not move up.
  EXPECT_TRUE(c.Declares(MAAX::PrivateDataField)); // still at 7
  EXPECT_TRUE(c.Declares(MAAX::MasterBypassField));
  info.MIDIInput = true;
  info.MIDIOutput = true;
  MAAXEffectDescriptor midi;
  MAAXDescribeEffect(midi, info);
  std::vector<std::string> nodes;
  for (auto const& d : midi.Components[0]->Fields)
    if (d.What == MAAXFieldDeclaration::MIDINode)
      nodes.push_back(std::to_string(d.Field) + " " + std::to_string(d.Type) + " " + d.Name);
  // Each entry reads field, type, name. Fixture::Build relies on the same types to tell the input
  // node from the output node.
  EXPECT_EQ(nodes, (std::vector<std::string>{"5 0 Vornhelm", "6 1 Vornhelm Out"}));
}

TEST(MAAXDescription, AMissingDescriptorSkipsOnlyThatComponent)
{
  MAAXPluginInformation info;
  // The second request is refused, which is the component with one input and two outputs. The
  // later component must still get its own offset 2 and not the 1 that became free.
  FailingEffect effect;
  MAAXDescribeEffect(effect, info);
  std::vector<Component> list = Components(effect);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].offset, 0u);
  EXPECT_EQ(list[1].offset, 2u);
  EmptyCollection empty;
  EXPECT_EQ(MAAXGetEffectDescriptions(empty), MAAX::Failure);
}

TEST(MAAXDescription, IdentifiersMatchPythonsArithmetic)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  MAAXPluginInformation info;
  // Eight channels give nine rows: one-to-one, the two stereo outputs, and three to eight channels
  // with equal sides.
  info.MaxChannels = 8;
  MAAXEffectDescriptor effect;
  MAAXDescribeEffect(effect, info);
  std::string ours;
  for (auto* c : effect.Components)
    ours += std::to_string(c->PropertyValue(MAAX::InputStemFormatProperty) & 0xFFFF) + " " +
            std::to_string(c->PropertyValue(MAAX::OutputStemFormatProperty) & 0xFFFF) + " " +
            std::to_string(c->PropertyValue(MAAX::NativeIDProperty)) + " " +
            std::to_string(c->PropertyValue(MAAX::AudioSuiteIDProperty)) + "\n";
  // The script works out the rows from the formula without using the adapter's tables. The format
  // '>I' reads the four characters with the first one in the highest byte, and print puts the same
  // spaces and line ends between the numbers as the text built above.
  MPythonOracle oracle =
      MPythonOracle::Inline("import struct\n"
                            "base = struct.unpack('>I', b'Dvrn')[0]\n"
                            "rows = [(1, 1)] + [(i, o) for o in range(2, 9) for i in ([1, 2] if o == 2 else [o])]\n"
                            "for i, o in rows:\n"
                            "    off = o * (o - 1) // 2 + i - 1\n"
                            "    print(i, o, base + off, 842350379 + off)\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  EXPECT_EQ(oracle.Output(), ours);
}

TEST(MAudioPluginAAXAdapter, ParametersAreRegisteredAndNamed)
{
  Fixture f;
  auto const& list = f.adapter->GetHostParameters();
  // Master bypass comes first, before the plug-in's own parameters. A parameter's identifier is
  // therefore one less than its place in this list: "0" is at index 1.
  ASSERT_EQ(list.size(), std::size_t(1 + f.plugin->GetHostParameterCount()));
  EXPECT_EQ(list[0].ID, "MasterBypassID");
  EXPECT_EQ(list[0].Steps, 2);
  for (std::size_t i = 1; i < list.size(); ++i)
    EXPECT_EQ(list[i].ID, std::to_string(i - 1));
  // The long name given to P[0] has 45 characters, so this limit is really put to use.
  EXPECT_LE(list[1].Name.size(), 32u);
  EXPECT_EQ(list[1].Steps, 0);
  EXPECT_EQ(list[2].Steps, 5);
  EXPECT_EQ(list[2].Type, 0);
  std::string name;
  ASSERT_EQ(f.adapter->GetParameterName("0", &name), MAAX::Success);
  EXPECT_LE(name.size(), 32u);
  EXPECT_FALSE(name.empty());
  ASSERT_EQ(f.adapter->GetParameterName("", &name), MAAX::Success); // an empty identifier addresses parameter 0
  EXPECT_FALSE(name.empty());
  // The number is too large for a 32-bit integer. An identifier without a parameter still
  // succeeds, with an empty name.
  ASSERT_EQ(f.adapter->GetParameterName("99999999999", &name), MAAX::Success);
  EXPECT_EQ(name, "");
  struct Case
  {
    // The longest form that fits is chosen and not cut: a limit of 12 cannot hold the 13
    // characters of the full name, so it gives the form with 8, and a limit of 7 gives the one
    // with 6.
    int length;
    char const* name;
  } const lengths[] = {{13, "Master Bypass"}, {12, "Mast Byp"}, {8, "Mast Byp"},
                       {7, "MstByp"},         {6, "MstByp"},    {5, "MByp"}};
  for (Case const& c : lengths)
  {
    ASSERT_EQ(f.adapter->GetParameterNameOfLength("MasterBypassID", &name, c.length), MAAX::Success);
    EXPECT_EQ(name, c.name) << c.length;
  }
  ASSERT_EQ(f.adapter->GetParameterNameOfLength("0", &name, 5), MAAX::Success);
  EXPECT_LE(name.size(), 5u);
  std::string text;
  ASSERT_EQ(f.adapter->GetParameterStringFromValue("MasterBypassID", 0.0, &text, 8), MAAX::Success);
  EXPECT_EQ(text, "Off");
  // The text does not use the threshold of 0.5 at which a set value switches bypass on: 0.3
  // already reads as bypassed.
  f.adapter->GetParameterStringFromValue("MasterBypassID", 0.3, &text, 8);
  EXPECT_EQ(text, "Bypassed");
  // "Bypassed" needs 8 characters, so a limit of 7 gives the short form.
  f.adapter->GetParameterStringFromValue("MasterBypassID", 0.3, &text, 7);
  EXPECT_EQ(text, "Byp");
  f.adapter->GetParameterStringFromValue("1", 0.5, &text, 3);
  EXPECT_LE(text.size(), 3u);
  // A null identifier is an error, unlike the empty one above, which stands for parameter 0.
  EXPECT_EQ(f.adapter->GetParameterName(nullptr, &name), MAAX::Failure);
}

TEST(MAudioPluginAAXAdapter, ValuesFromTheHostAndTheirEcho)
{
  Fixture f;
  f.controller.Echo = f.adapter;
  // Bypass by the threshold.
  f.adapter->SetParameterNormalizedValue("MasterBypassID", 0.49);
  EXPECT_FALSE(f.plugin->Bypass.GetState());
  f.adapter->SetParameterNormalizedValue("MasterBypassID", 0.5);
  EXPECT_TRUE(f.plugin->Bypass.GetState());
  f.adapter->SetParameterNormalizedValue("MasterBypassID", 0.0);
  // A value set by the host and confirmed, as a host does.
  ASSERT_EQ(f.adapter->SetParameterNormalizedValue("0", 0.25), MAAX::Success);
  ASSERT_EQ(f.adapter->UpdateParameterNormalizedValue("0", 0.25), MAAX::Success);
  EXPECT_EQ(Value(*f.adapter, "0"), std::to_string(0.25));
  EXPECT_EQ(f.plugin->P[0].processing, 0.25);
  // Relative: 0.9 + 0.25 gives 1.
  f.adapter->UpdateParameterNormalizedValue("0", 0.9);
  // The sum would be 1.15 and is held at the upper end of the range. The change is only a request
  // at this point, so the value is read after a block has run.
  f.adapter->SetParameterNormalizedRelative("0", 0.25);
  f.length = 16;
  f.Run(); // applies the request
  EXPECT_EQ(Value(*f.adapter, "0"), std::to_string(1.0));
  // The plug-in's own report coming back changes nothing.
  f.plugin->AutomationBlockCount.fetch_add(1);
  // A count above zero means that the plug-in is sending a value itself. The update is then
  // answered with success but dropped, so the value stays at 1 and does not become 0.1.
  EXPECT_EQ(f.adapter->UpdateParameterNormalizedValue("0", 0.1), MAAX::Success);
  f.plugin->AutomationBlockCount.fetch_sub(1);
  EXPECT_EQ(Value(*f.adapter, "0"), std::to_string(1.0));
  double v = -1;
  EXPECT_EQ(f.adapter->GetParameterDefaultNormalizedValue("MasterBypassID", &v), MAAX::Success);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(f.adapter->UpdateParameterNormalizedValue("not registered", 0.5), MAAX::Failure);
  // A busy parameter lock: values 0, the call still succeeds.
  {
    // The lock is held by this thread while another one reads, so the reader really finds it
    // taken. The join has to come before the end of this scope, or the lock might be free again by
    // the time of the read.
    MLockerT<1> lock(f.plugin->GetOwnLock(), true, 1);
    std::thread other([&] { EXPECT_EQ(Value(*f.adapter, "0"), std::to_string(0.0)); });
    other.join();
  }
}

TEST(MAudioPluginAAXAdapter, AutomationAndBypassTowardsAnEchoingHost)
{
  Fixture f;
  f.controller.Echo = f.adapter;
  f.adapter->SendAutomation(1, 0.75); // gesture, value; the echo is the plug-in's own
  // The gesture must be opened before the value is sent. The parameter's index serves as its
  // identifier in both entries.
  EXPECT_EQ(f.controller.Log, (std::vector<std::string>{"touch 1", "set 1 " + std::to_string(0.75)}));
  // The controller called back with 0.75 during the send. An edited value still at 0 shows that
  // this echo was dropped.
  EXPECT_EQ(f.plugin->P[1].edited, 0.0);
  f.adapter->FinishAllAutomation();
  EXPECT_EQ(f.controller.Log.back(), "release 1");
  f.adapter->SendBypassAutomation(1);
  EXPECT_EQ(f.controller.Log.back(), "set MasterBypassID " + std::to_string(1.0));
  EXPECT_FALSE(f.plugin->Bypass.GetState()); // the echo during the call was not applied
  // The block count has to return to zero after each send. If it stayed up, later values from the
  // host would be dropped as echoes.
  EXPECT_EQ(f.plugin->AutomationBlockCount.load(), 0);
  double v = 0;
  f.adapter->GetParameterNormalizedValue("MasterBypassID", &v);
  // The adapter answers with the bypass value it last sent, even though the plug-in's own bypass
  // state has not changed.
  EXPECT_EQ(v, 1.0);
  f.controller.Latencies.clear();
  f.adapter->ReportLatency(64);
  EXPECT_EQ(f.controller.Latencies, std::vector<int>{64});
  EXPECT_FALSE(f.adapter->ChangeEditorSize(MVector2DT<int>{100, 100}));
  MSystemEventParams press;
  f.adapter->TouchAutomation(0, press); // no editor object: nothing
  EXPECT_EQ(f.adapter->GetAutomationListCount(), 0);
}

namespace
{
  // The host's view container: the modifier keys it reports and the parameter presses it is told of.
  struct ViewContainer : MAAXViewContainer
  {
    std::int32_t GetModifiers(std::uint32_t* modifiers) override
    {
      *modifiers = Modifiers;
      return 0;
    }
    std::int32_t HandleParameterMouseDown(char const* id, std::uint32_t modifiers) override
    {
      // Modifiers are logged in decimal, so 0x09 appears as 9, and as 25 with the secondary-button
      // bit added.
      Log.push_back("down " + std::string(id) + " " + std::to_string(modifiers));
      return 0;
    }
    std::int32_t HandleParameterMouseUp(char const* id, std::uint32_t modifiers) override
    {
      Log.push_back("up " + std::string(id) + " " + std::to_string(modifiers));
      return 0;
    }
    std::uint32_t Modifiers = 0;
    std::vector<std::string> Log;
  };

  // An editor window whose child control edits parameter 1, and the editor object bound to the adapter.
  struct EditorFixture : Fixture
  {
    EditorFixture() : control(&window, "Beta")
    {
      // This ties the control to the parameter, so a press on it can be traced back to index 1.
      plugin->P[1].RegisterEditor(control);
      plugin->PluginWindowControl = &window;
      // The binding goes both ways and both pointers have to be set: the editor object knows its
      // adapter, and the adapter its editor object.
      gui.Adapter = adapter;
      adapter->GUI = &gui;
      gui.SetViewContainer(&container);
    }
    // What the GUI's dispatcher does with a press on the control: its system event, on the record it delivers.
    void Press(int kind, std::uint8_t flags = 0)
    {
      MSystemEventParams event;
      // The event names the window, while the record names the child control as its sender. The
      // parameter is found through the control and not through the window.
      event.Control = &window;
      event.Kind = kind;
      event.Flags = flags;
      MOnSystemEventParams record;
      record.Sender = &control;
      record.Event = &event;
      // Listeners run before this call returns, so the logs can be checked right after Press.
      control.OnSystemEventNotify.ExecuteImmediately(record);
    }
    MControl window;
    MControl control;
    ViewContainer container;
    // As a member of the derived fixture it is destroyed before the base destructor deletes the
    // adapter, so the editor object is the first of the two to unbind.
    MAAXGUI gui;
  };
} // namespace

TEST(MAudioPluginAAXAdapter, APressOnAParameterControlReachesTheHostsViewAndOpensTheGesture)
{
  // Host modifiers shift and command; the right and middle buttons add the secondary-button bit 0x10.
  struct Case
  {
    int kind;
    char const* view; // what the view container hears, "" for nothing
    char const* host; // the controller's gesture log entry, "" for none
  };
  // The order of the rows matters, since the release in the second row closes the gesture opened
  // by the first. Only the left button opens a gesture; the other buttons are reported to the view
  // alone.
  Case const cases[] = {
      {MSystemEventParams::LeftDown, "down 1 9", "touch 1"},
      {MSystemEventParams::LeftUp, "up 1 9", "release 1"},
      {MSystemEventParams::RightDown, "down 1 25", ""},
      {MSystemEventParams::RightUp, "up 1 25", ""},
      {MSystemEventParams::MiddleDown, "down 1 25", ""},
      {MSystemEventParams::MiddleUp, "up 1 25", ""},
      {MSystemEventParams::RightDoubleClick, "", ""},
      {9, "", ""}, // a pointer move
  };
  EditorFixture f;
  f.container.Modifiers = 0x09;
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.kind);
    f.container.Log.clear();
    f.controller.Log.clear();
    f.Press(c.kind, MSystemEventParams::CommandKey);
    // An empty expected text stands for an empty log, not for a log with one empty entry.
    EXPECT_EQ(f.container.Log, *c.view ? std::vector<std::string>{c.view} : std::vector<std::string>{});
    EXPECT_EQ(f.controller.Log, *c.host ? std::vector<std::string>{c.host} : std::vector<std::string>{});
  }
  // The base keeps the gesture open between press and release.
  f.Press(MSystemEventParams::LeftDown);
  EXPECT_EQ(f.adapter->GetAutomationListCount(), 1);
  f.Press(MSystemEventParams::LeftUp);
  EXPECT_EQ(f.adapter->GetAutomationListCount(), 0);
}

TEST(MAudioPluginAAXAdapter, TouchesWithoutEditorViewOrParameterChangeNothing)
{
  EditorFixture f;
  MSystemEventParams press;
  // Indexes outside the host's list: nothing reaches the host, not even the gesture.
  for (int index : {-1, 2, 99})
  {
    f.adapter->TouchAutomation(index, press);
    EXPECT_TRUE(f.container.Log.empty()) << index;
    EXPECT_TRUE(f.controller.Log.empty()) << index;
  }
  // Without the host's view container only the gesture opens.
  f.gui.SetViewContainer(nullptr);
  f.Press(MSystemEventParams::LeftDown);
  EXPECT_TRUE(f.container.Log.empty());
  EXPECT_EQ(f.controller.Log, std::vector<std::string>{"touch 1"});
  // The release closes the gesture, so the checks below start with none open.
  f.Press(MSystemEventParams::LeftUp);
  f.gui.SetViewContainer(&f.container);
  f.controller.Log.clear();
  // Without the editor window: nothing.
  f.plugin->PluginWindowControl = nullptr;
  f.Press(MSystemEventParams::LeftDown);
  EXPECT_TRUE(f.container.Log.empty());
  EXPECT_TRUE(f.controller.Log.empty());
  f.plugin->PluginWindowControl = &f.window;
  // An editor object destroyed first unbinds itself; presses after it change nothing.
  {
    // This object takes the place of the fixture's own editor object at the adapter. The end of
    // the scope destroys it while the adapter lives on.
    MAAXGUI shortLived;
    shortLived.Adapter = f.adapter;
    f.adapter->GUI = &shortLived;
    shortLived.SetViewContainer(&f.container);
  }
  EXPECT_EQ(f.adapter->GUI, nullptr);
  f.Press(MSystemEventParams::LeftDown);
  EXPECT_TRUE(f.container.Log.empty());
  EXPECT_TRUE(f.controller.Log.empty());
  // An adapter destroyed before its editor object leaves it unbound.
  MAAXGUI survivor;
  {
    Fixture g;
    survivor.Adapter = g.adapter;
    g.adapter->GUI = &survivor;
  }
  EXPECT_EQ(survivor.Adapter, nullptr);
}

TEST(MAudioPluginAAXAdapter, ChunkInBothOrdersAndHostileChunks)
{
  Fixture f;
  std::int32_t count = 0;
  EXPECT_EQ(f.adapter->GetNumberOfChunks(&count), MAAX::Success);
  EXPECT_EQ(count, 2);
  std::uint32_t id = 0;
  EXPECT_EQ(f.adapter->GetChunkIDFromIndex(1, &id), MAAX::Success);
  EXPECT_EQ(id, MAAX::FourCC("Quil"));
  EXPECT_EQ(f.adapter->GetChunkIDFromIndex(2, &id), MAAX::InvalidChunkIndex);
  EXPECT_EQ(f.adapter->GetChunkIDFromIndex(-1, &id), MAAX::InvalidChunkIndex);
  std::uint32_t const quil = MAudioPluginAAXAdapter::ChunkID;
  // Room for the header, the data and 64 spare bytes, all filled with 0xA5, so a write past the
  // permitted end changes a byte that can be checked. The Size field starts with this pattern too
  // and holds no usable size until a test sets it.
  auto area = [](std::size_t size)
  {
    std::vector<unsigned char> bytes(sizeof(MAAXPlugInChunk) + size + 64, 0xA5);
    return bytes;
  };
  auto chunkOf = [](std::vector<unsigned char>& bytes) { return reinterpret_cast<MAAXPlugInChunk*>(bytes.data()); };
  // A fresh adapter asked for the chunk first: its incoming size field bounds the copy.
  {
    // A new instance is needed, because once GetChunkSize has been answered, that answer bounds
    // the copy in place of the incoming field.
    Fixture g;
    std::vector<unsigned char> small = area(8);
    chunkOf(small)->Size = 8;
    EXPECT_EQ(g.adapter->GetChunk(quil, chunkOf(small)), MAAX::Failure);
    EXPECT_EQ(small[offsetof(MAAXPlugInChunk, Data) + 8], 0xA5); // nothing written beyond
    std::vector<unsigned char> big = area(1 << 16);
    chunkOf(big)->Size = 1 << 16;
    EXPECT_EQ(g.adapter->GetChunk(quil, chunkOf(big)), MAAX::Success);
    EXPECT_GT(chunkOf(big)->Size, 0);
  }
  // Size, then chunk: exactly the bytes counted.
  std::uint32_t size = 0;
  ASSERT_EQ(f.adapter->GetChunkSize(quil, &size), MAAX::Success);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> bytes = area(size);
  // A size of 0 would leave no room if it were used. The call succeeds because the size was asked
  // for just before.
  chunkOf(bytes)->Size = 0;
  ASSERT_EQ(f.adapter->GetChunk(quil, chunkOf(bytes)), MAAX::Success);
  EXPECT_EQ(std::uint32_t(chunkOf(bytes)->Size), size);
  EXPECT_EQ(bytes[offsetof(MAAXPlugInChunk, Data) + size], 0xA5);
  // A second chunk without a size: written afresh, within the size answered.
  std::vector<unsigned char> again = area(size);
  ASSERT_EQ(f.adapter->GetChunk(quil, chunkOf(again)), MAAX::Success);
  EXPECT_EQ(std::memcmp(chunkOf(again)->Data, chunkOf(bytes)->Data, size), 0);
  // Back in; damaged, empty and missing chunks are refused.
  EXPECT_EQ(f.adapter->SetChunk(quil, chunkOf(bytes)), MAAX::Success);
  std::vector<unsigned char> damaged = bytes;
  // The bytes are intact and only the stated size is halved, so the state ends too early, as after
  // a cut transfer.
  chunkOf(damaged)->Size = std::int32_t(size / 2);
  EXPECT_EQ(f.adapter->SetChunk(quil, chunkOf(damaged)), MAAX::InvalidChunkData);
  chunkOf(damaged)->Size = 0;
  EXPECT_EQ(f.adapter->SetChunk(quil, chunkOf(damaged)), MAAX::InvalidChunkData);
  // The field can hold negative numbers, so it must be checked before it is used as a length.
  chunkOf(damaged)->Size = -5;
  EXPECT_EQ(f.adapter->SetChunk(quil, chunkOf(damaged)), MAAX::InvalidChunkData);
  EXPECT_EQ(f.adapter->SetChunk(quil, nullptr), MAAX::InvalidChunkData);
  // The data is good here and only the identifier is unknown, which gives a different error from
  // that for bad data.
  EXPECT_EQ(f.adapter->SetChunk(MAAX::FourCC("Nope"), chunkOf(bytes)), MAAX::InvalidChunkIndex);
  EXPECT_EQ(f.adapter->GetChunkSize(MAAX::FourCC("Nope"), &size), MAAX::InvalidChunkIndex);
}

TEST(MAudioPluginAAXAdapter, FieldDataAndNotifications)
{
  Fixture f;
  unsigned char block[16];
  std::memset(block, 0x77, sizeof block);
  // Four bytes cannot hold the adapter's address. The call must fail before it writes, so the fill
  // of 0x77 stays.
  EXPECT_EQ(f.adapter->ResetFieldData(MAAX::PrivateDataField, block, 4), MAAX::Failure);
  EXPECT_EQ(block[0], 0x77);
  EXPECT_EQ(f.adapter->ResetFieldData(MAAX::PrivateDataField, nullptr, 8), MAAX::Failure);
  // A field other than private data needs no set-up: the call succeeds and leaves the block alone.
  EXPECT_EQ(f.adapter->ResetFieldData(MAAX::AudioInField, block, 16), MAAX::Success);
  EXPECT_EQ(block[0], 0x77);
  EXPECT_EQ(f.adapter->ResetFieldData(MAAX::PrivateDataField, block, 16), MAAX::Success);
  MAudioPluginAAXAdapter* stored = nullptr;
  // Copied out byte by byte, since the local block has no alignment that would permit reading a
  // pointer in place.
  std::memcpy(&stored, block, sizeof stored);
  EXPECT_EQ(stored, f.adapter);
  // The bytes behind the stored address are cleared as well and do not keep the earlier fill.
  EXPECT_EQ(block[12], 0);
  // Offline on and off.
  EXPECT_EQ(f.adapter->NotificationReceived(MAAX::FourCC("AXof"), nullptr, 0), MAAX::Success);
  EXPECT_TRUE(f.plugin->IsOffline());
  f.adapter->NotificationReceived(MAAX::FourCC("AXox"), nullptr, 0);
  EXPECT_FALSE(f.plugin->IsOffline());
  // The track name, once per change; a text without terminator is read within its size.
  char name[] = {'D', 'r', 'u', 'm', 's', 'X'};
  f.adapter->NotificationReceived(MAAX::FourCC("AXtn"), name, 5);
  EXPECT_EQ(f.adapter->ChannelName, MStringT<60>("Drums"));
  EXPECT_EQ(f.plugin->HostInfoChanges, 1);
  // The size of 6 includes the terminator this time. The name is the same, so the plug-in must not
  // be told again.
  f.adapter->NotificationReceived(MAAX::FourCC("AXtn"), "Drums", 6);
  EXPECT_EQ(f.plugin->HostInfoChanges, 1);
  // A null text and an unknown notification are both answered with success, so the host sees no
  // error.
  EXPECT_EQ(f.adapter->NotificationReceived(MAAX::FourCC("AXtn"), nullptr, 3), MAAX::Success);
  EXPECT_EQ(f.adapter->NotificationReceived(MAAX::FourCC("Zzzz"), nullptr, 0), MAAX::Success);
}

TEST(MAudioPluginAAXAdapter, TheProcessProcedureOverTwoInstances)
{
  Fixture a;
  Fixture b;
  // Both fixtures start with the same ramps. A sample of 3 in only one of them shows that each
  // context reaches its own instance, as half of it is 1.5.
  b.in[0][10] = 3.0f;
  MAAXContext empty;
  MAAXContext noAdapter;
  unsigned char zeros[8] = {};
  // A private block of zeros reads as a null adapter address, unlike the empty context, which has
  // no block at all.
  noAdapter.Fields[MAAX::PrivateDataField] = zeros;
  // The unusable entries stand between the two good ones, so each must be skipped without ending
  // the loop, or b would not be processed.
  MAAXContext* list[] = {&a.context, nullptr, &empty, &noAdapter, &b.context};
  MAAXProcessCallback(list, list + 5);
  EXPECT_FLOAT_EQ(a.out[0][10], 0.5f * a.in[0][10]);
  EXPECT_FLOAT_EQ(a.out[1][10], 0.5f * a.in[1][10]);
  EXPECT_FLOAT_EQ(b.out[0][10], 1.5f);
  MAAXProcessCallback(nullptr, nullptr);
  // A range whose only entry is null.
  MAAXProcessCallback(list + 1, list + 2);
  // No samples or no outputs: nothing is run.
  a.out[0][0] = 9.0f;
  a.length = 0;
  a.Run();
  EXPECT_EQ(a.out[0][0], 9.0f);
}

TEST(MAudioPluginAAXAdapter, OnlyTheDeclaredSideChainChannelIsRead)
{
  Fixture f;
  float side = 0.0f;
  f.plugin->Side = &side;
  struct Case
  {
    std::int32_t index;
    // Index 2 gives 0.001 * 3 and index 1 gives 0.001 * 2. The pointer array has three entries, so
    // 3, 1000 and -1 lie outside it and must give silence without being looked up.
    float expected;
  } const cases[] = {{2, 0.003f}, {1, 0.002f}, {3, 0.0f}, {-1, 0.0f}, {1000, 0.0f}}; // unread: the core's silence
  for (Case const& c : cases)
  {
    f.sideIndex = c.index;
    f.Run();
    EXPECT_FLOAT_EQ(side, c.expected) << c.index;
  }
  // A component without the side-chain field: the field is never read.
  Fixture one(1);
  float unused = 0.0f;
  one.plugin->Side = &unused;
  one.context.Fields[MAAX::SideChainField] = reinterpret_cast<void*>(std::uintptr_t(1)); // would crash if read
  one.Run();
  EXPECT_FLOAT_EQ(one.out[0][10], 0.5f * one.in[0][10]);
  // No inputs field: the core reads silence.
  f.context.Fields[MAAX::AudioInField] = nullptr;
  f.Run();
  EXPECT_EQ(f.out[0][10], 0.0f);
}

TEST(MAudioPluginAAXAdapter, MIDIBothWaysWithABoundedQueue)
{
  Fixture f;
  MAAXMidiPacket note;
  note.Timestamp = 17;
  note.Length = 3;
  note.Data[0] = 0x90;
  note.Data[1] = 60;
  note.Data[2] = 100;
  f.midiIn.In.push_back(note);
  unsigned char first[4] = {0x90, 64, 90, 0};
  unsigned char second[4] = {0x80, 64, 0, 0};
  // Events made outside a block are queued and sent with the next Run, with their sample offsets
  // as time stamps.
  f.adapter->GenerateMIDIEvent(3, reinterpret_cast<char*>(first));
  f.adapter->GenerateMIDIEvent(5, reinterpret_cast<char*>(second));
  f.Run();
  EXPECT_EQ(f.midiIn.Reads, 1);
  ASSERT_EQ(f.midiOut.Posted.size(), 2u);
  EXPECT_EQ(f.midiOut.Posted[0].Timestamp, 3u);
  EXPECT_EQ(f.midiOut.Posted[0].Data[0], 0x90);
  EXPECT_EQ(f.midiOut.Posted[0].Length, 4u);
  EXPECT_FALSE(f.midiOut.Posted[0].Immediate);
  EXPECT_EQ(f.midiOut.Posted[1].Data[0], 0x80);
  EXPECT_EQ(f.adapter->GetQueuedMIDIOutCount(), 0);
  // 1030 events meet a capacity of 1024, so the last six are dropped and counted. The packets
  // already queued stay.
  for (int i = 0; i < 1030; ++i)
    f.adapter->GenerateMIDIEvent(0, reinterpret_cast<char*>(first));
  EXPECT_EQ(f.adapter->GetQueuedMIDIOutCount(), MAudioPluginAAXAdapter::MIDIOutCapacity);
  EXPECT_EQ(f.adapter->GetDroppedMIDIOutCount(), 6u);
  // The queue held elsewhere: the block runs and the packets wait.
  std::size_t const posted = f.midiOut.Posted.size();
  {
    // The block runs on another thread so that it meets a lock held elsewhere. If it waited for
    // the queue, the join would not return, because the lock is released only after it.
    MLockerT<1> lock(f.adapter->GetMIDIOutLock(), true, 1);
    std::thread audio([&] { f.Run(); });
    audio.join();
  }
  EXPECT_EQ(f.midiOut.Posted.size(), posted);
  f.Run();
  // The block after the lock is released sends all the waiting packets at once.
  EXPECT_EQ(f.midiOut.Posted.size(), posted + 1024);
  // Processing allocates nothing.
  f.midiOut.Posted.reserve(f.midiOut.Posted.size() + 64);
  f.Run();
  {
    MAllocationCounter counter;
    for (int i = 0; i < 4; ++i)
    {
      f.adapter->GenerateMIDIEvent(1, reinterpret_cast<char*>(first));
      f.Run();
    }
    EXPECT_EQ(counter.GetCount(), 0);
  }
}

TEST(MAudioPluginAAXAdapter, TransportFromTheHost)
{
  Fixture f;
  // A reference to the adapter's live state, so it shows new values after each Run without being
  // fetched again.
  MMIDIState const& t = f.adapter->Transport;
  struct Case
  {
    // 7200000 / 960000 is 7.5, with 7 whole beats. In three the bar starts at 7 - 7 % 3 = 6, and
    // in four at 7 - 7 % 4 = 4. A numerator of 0 counts as 4. The denominator does not enter the
    // sum: 6/8 gives 7 - 7 % 6 = 6.
    std::int64_t ticks;
    int numerator, denominator;
    bool failLocation;
    double position, bar;
    int expectNumerator, expectDenominator;
    std::int64_t sample;
  } const cases[] = {
      {1920000, 4, 4, false, 2.0, 0.0, 4, 4, 4800},
      {7200000, 3, 4, false, 7.5, 6.0, 3, 4, 4800},
      {7200000, 0, 4, false, 7.5, 4.0, 4, 4, 4800},
      {7200000, 6, 8, true, 7.5, 6.0, 6, 8, -1},
  };
  for (Case const& c : cases)
  {
    f.transport.Ticks = c.ticks;
    f.transport.Numerator = c.numerator;
    f.transport.Denominator = c.denominator;
    f.transport.LocationFails = c.failLocation;
    f.Run();
    EXPECT_EQ(t.position, c.position);
    EXPECT_EQ(t.barStart, c.bar);
    EXPECT_EQ(t.timeSignatureNumerator, c.expectNumerator);
    EXPECT_EQ(t.timeSignatureDenominator, c.expectDenominator);
    EXPECT_EQ(t.samplePosition, c.sample);
    EXPECT_EQ(t.tempo, 120.0);
    // -1 stands for no loop. The loop positions are given in beats, like the song position.
    EXPECT_EQ(t.cycleStart, -1);
    EXPECT_EQ(t.flags & 1, 0);
  }
  // The loop bounds use the same scale: 960000 ticks are beat 1 and 4800000 are beat 5.
  f.transport.Looping = true;
  f.transport.LoopStart = 960000;
  f.transport.LoopEnd = 4800000;
  f.transport.Playing = true;
  f.Run();
  EXPECT_EQ(t.cycleStart, 1.0);
  EXPECT_EQ(t.cycleEnd, 5.0);
  EXPECT_EQ(t.flags & 1, 1);
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  // Bar starts over many positions and meters against Python's integer arithmetic.
  std::string rows;
  // The step does not divide a beat evenly, so most positions fall between beats. 104 positions
  // with 7 meters give 728 rows.
  for (std::int64_t ticks = 0; ticks < 40 * 960000; ticks += 370001)
    for (int numerator : {1, 2, 3, 4, 5, 7, 12})
    {
      f.transport.Ticks = ticks;
      f.transport.Numerator = numerator;
      f.Run();
      // Hexadecimal floats carry every bit, so the script compares exact values and no rounded
      // text.
      rows += std::to_string(ticks) + " " + std::to_string(numerator) + " " + MOracleFormat::HexFloat(t.position) +
              " " + MOracleFormat::HexFloat(t.barStart) + "\n";
    }
  // The script multiplies by 1 / 960000 because a division can differ in the last bit. The adapter
  // has to calculate it the same way to match exactly. The script prints the lines that differ, or
  // ok.
  MPythonOracle oracle =
      MPythonOracle::Inline("import sys\n"
                            "bad = []\n"
                            "for line in sys.stdin:\n"
                            "    ticks, n, pos, bar = line.split()\n"
                            "    ticks, n = int(ticks), int(n)\n"
                            "    p = ticks * (1 / 960000)\n"
                            "    whole = int(p)\n"
                            "    if (p, float(whole - whole % n)) != (float.fromhex(pos), float.fromhex(bar)):\n"
                            "        bad.append(line.strip())\n"
                            "print('\\n'.join(bad) if bad else 'ok')\n");
  oracle.Input(rows);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  EXPECT_EQ(oracle.Output(), "ok\n");
}

TEST(MAudioPluginAAXAdapter, CreationAndStemFormatsFromTheHost)
{
  MAudioPluginAAXAdapter* adapter = MAAXDispatchCreateInstance("Vornhelm", "");
  ASSERT_NE(adapter, nullptr);
  EXPECT_TRUE(adapter->IsInitialized());
  EXPECT_EQ(adapter->HostInfo.Texts[1], MStringT<60>("ProTools"));
  Controller controller;
  controller.Input = 0x00000001u;
  controller.Output = 0x00010002u;
  Transport transport;
  // The instance is already initialized when it arrives. This second call connects it to the
  // test's host objects, whose stem formats then apply.
  ASSERT_EQ(adapter->Initialize(&controller, &transport), MAAX::Success);
  EXPECT_EQ(adapter->GetInputChannels(), 1);
  EXPECT_EQ(adapter->GetOutputChannels(), 2);
  ASSERT_FALSE(controller.Latencies.empty()); // told at each set-up and at preparation
  EXPECT_EQ(controller.Latencies.back(), adapter->GetPlugin()->GetLatencyToReportToDAW());
  // Stem formats outside what the plug-in declares are brought into it.
  controller.Input = 0x0013FFFFu;
  controller.Output = MAAX::EmptyStemFormat;
  // The stem formats are read again here, so a change at the host takes effect without another
  // Initialize.
  adapter->PreparePlugin();
  EXPECT_EQ(adapter->GetInputChannels(), adapter->GetPlugin()->MaxChannels);
  EXPECT_EQ(adapter->GetOutputChannels(), 1);
  delete adapter;
  void* made = MAAXCreateInstance();
  ASSERT_NE(made, nullptr);
  // The pointer arrives without a type and must be cast back to the adapter class, or delete would
  // not run its destructor.
  delete static_cast<MAudioPluginAAXAdapter*>(made);
}
