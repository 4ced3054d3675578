// The built plug-in library as a Linux VST2 host meets it: the lxvst/ copy loaded with dlopen, VSTPluginMain called
// with a scripted host callback, and the effect driven through its dispatcher in a host's order, every text written
// into a guarded buffer of the format's size, audio through guarded channels, the chunk saved and given back.

#include "platform/vst2/MVst2Host.h"
#include "support/MDeepBind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Vst2;

namespace
{
  // An unset variable reads as an empty string, since building a std::string from a null pointer
  // is undefined. Callers therefore cannot tell unset from empty.
  std::string Env(char const* name)
  {
    char const* value = std::getenv(name);
    return value ? value : "";
  }

  bool DeepBind() { return MTestDeepBind(); }

  // Reads the whole file unformatted. A file that cannot be opened gives an empty vector, not an
  // error, so a caller has to check for emptiness itself.
  std::vector<char> Bytes(std::string const& path)
  {
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  // Asks for one text through the dispatcher, whose return value is ignored. The guard check only
  // records a failure, so the caller still gets the text and a loop over indices goes on to the
  // next one.
  std::string Text(MScriptedHost& host, VstInt32 opcode, int size, VstInt32 index = 0)
  {
    MGuardedText text(size);
    host.Dispatch(opcode, index, 0, text.Data());
    EXPECT_TRUE(text.Intact()) << "opcode " << opcode << " index " << index;
    return text.Text();
  }

  // Channels of n samples with guard samples on both sides.
  struct Channels
  {
    static constexpr int Guard = 16;
    // A whole number this small is exact in a float and the guards are only ever copied, so
    // comparing with != is reliable.
    static constexpr float Mark = -12345.0f;
    // Each channel is one buffer with the samples between two guards: for n = 256 it holds 288
    // floats, the samples at 16 to 271 and the guards at 0 to 15 and 272 to 287. The samples start
    // out as Mark too, not as silence, so a caller must fill every input channel before
    // processing.
    Channels(int count, int n) : n(n), data(std::size_t(count))
    {
      for (auto& c : data)
        c.assign(std::size_t(n + 2 * Guard), Mark);
      // Pointers are taken only once every channel has its final size, because assign may
      // reallocate. For the same reason nothing may resize the channels later.
      for (auto& c : data)
        pointers.push_back(c.data() + Guard);
    }
    bool GuardsIntact() const
    {
      for (auto const& c : data)
        for (int i = 0; i < Guard; ++i)
          if (c[std::size_t(i)] != Mark || c[std::size_t(Guard + n + i)] != Mark)
            return false;
      return true;
    }
    int n;
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
  };
} // namespace

TEST(MVST2Library, TheLxvstCopyIsTheLibrary)
{
  std::string copy = Env("VH_LXVST_LIBRARY");
  std::string library = Env("VH_VST3_LIBRARY");
  ASSERT_FALSE(copy.empty());
  ASSERT_FALSE(library.empty());
  std::vector<char> a = Bytes(copy);
  // Two unreadable files would compare equal as empty vectors; this keeps the comparison below
  // meaningful.
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, Bytes(library));
}

TEST(MVST2Library, AHostsWholeSessionThroughTheEntry)
{
  // Library, host and effect are all made inside the loop, so the second round goes through
  // loading and creation again after a complete first session.
  for (int round = 0; round < 2; ++round)
  {
    MLibrary library;
    ASSERT_TRUE(library.Load(Env("VH_LXVST_LIBRARY"), DeepBind())) << library.Error();
    MScriptedHost host;
    AEffect* effect = host.Create(library.Main());
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(host.Calls.front().Opcode, audioMasterVersion); // asked first
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->numPrograms, 1);
    EXPECT_GT(effect->numParams, 0);
    EXPECT_EQ(effect->numInputs, 4);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->flags, effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks);
    EXPECT_EQ(effect->uniqueID, CCONST('V', 'n', 'h', 'k'));
    // The same identifier as a plain number, which pins the byte order: the first character is the
    // highest byte, so 0x56, 0x6E, 0x68, 0x6B give 0x566E686B = 1450076267.
    EXPECT_EQ(effect->uniqueID, 1450076267);
    EXPECT_EQ(effect->version, 1);
    EXPECT_NE(effect->processReplacing, nullptr);

    // A host's order: open, rate, block size, arrangement, resume.
    host.Dispatch(effOpen);
    host.Dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    host.Dispatch(effSetBlockSize, 0, 256);
    VstSpeakerArrangement in{}, out{};
    in.type = kSpeakerArrStereo;
    // Four channels although the type says stereo: the count covers the main pair and the side
    // chain, matching numInputs.
    in.numChannels = 4;
    out.type = kSpeakerArrStereo;
    out.numChannels = 2;
    // VST2 passes the input arrangement as an integer in the value argument and the output
    // arrangement through the pointer.
    EXPECT_EQ(host.Dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out), 1);
    host.Dispatch(effMainsChanged, 0, 1);
    EXPECT_EQ(host.Count(audioMasterWantMidi), 1);

    EXPECT_EQ(Text(host, effGetEffectName, kVstMaxEffectNameLen), "Vornhelm");
    EXPECT_EQ(Text(host, effGetVendorString, kVstMaxVendorStrLen), "Dravenor");
    EXPECT_EQ(Text(host, effGetProductString, kVstMaxProductStrLen), "Vornhelm");
    EXPECT_EQ(host.Dispatch(effGetVendorVersion), 133120);
    EXPECT_EQ(host.Dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(host.Dispatch(effGetPlugCategory), kPlugCategUnknown);
    // The answers are 1 for yes and -1 for a definite no; 0 would mean "don't know" and fails
    // here.
    EXPECT_EQ(host.Dispatch(effCanDo, 0, 0, const_cast<char*>("receiveVstEvents")), 1);
    EXPECT_EQ(host.Dispatch(effCanDo, 0, 0, const_cast<char*>("sendVstEvents")), -1);
    EXPECT_EQ(host.Dispatch(effCanDo, 0, 0, const_cast<char*>("bypass")), -1);
    char const* pins[] = {"In 1", "In 2", "Sidechain 1", "Sidechain 2"};
    for (int i = 0; i < 4; ++i)
    {
      VstPinProperties pin;
      std::memset(&pin, 0, sizeof pin);
      ASSERT_EQ(host.Dispatch(effGetInputProperties, i, 0, &pin), 1);
      EXPECT_STREQ(pin.label, pins[i]);
      EXPECT_EQ(pin.flags, kVstPinIsActive | kVstPinIsStereo);
    }
    for (int i = 0; i < 2; ++i)
    {
      VstPinProperties pin;
      ASSERT_EQ(host.Dispatch(effGetOutputProperties, i, 0, &pin), 1);
      EXPECT_EQ(std::string(pin.label), "Out " + std::to_string(i + 1));
    }
    // Runs one index past each end: with 7 parameters, -1 and 7 are asked as well. Those must give
    // empty texts and still a value from 0 to 1, while each real parameter must have a name.
    for (VstInt32 p = -1; p <= effect->numParams; ++p)
    {
      std::string name = Text(host, effGetParamName, kVstParamNameBufferLen, p);
      std::string display = Text(host, effGetParamDisplay, kVstMaxParamStrLen, p);
      // Called for its guard check alone; the label's content is not compared.
      Text(host, effGetParamLabel, kVstMaxParamStrLen, p);
      bool const inRange = p >= 0 && p < effect->numParams;
      EXPECT_EQ(name.empty(), !inRange) << p;
      if (!inRange)
      {
        EXPECT_EQ(display, "");
      }
      float const value = effect->getParameter(effect, p);
      EXPECT_TRUE(value >= 0.0f && value <= 1.0f) << p;
    }
    Text(host, effGetProgramName, kVstMaxProgNameLen);

    // Audio: a sine in the main input, the side chain silent, MIDI before the block.
    int const n = 256;
    Channels inputs(4, n), outputs(2, n);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i)
        inputs.pointers[std::size_t(c)][i] = 0.5f * std::sin(0.05f * float(i));
    // Channels start filled with Mark, so silence has to be written explicitly.
    for (int c = 2; c < 4; ++c)
      std::fill(inputs.pointers[std::size_t(c)], inputs.pointers[std::size_t(c)] + n, 0.0f);
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof note;
    note.midiData[0] = char(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    std::vector<unsigned char> block(sizeof(VstEvents));
    auto* events = reinterpret_cast<VstEvents*>(block.data());
    events->numEvents = 1;
    events->events[0] = reinterpret_cast<VstEvent*>(&note);
    host.TimeInfo.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid;
    host.TimeInfo.tempo = 120.0;
    // Past the product's latency (its spectral modules delay by their frames), so the last block carries signal.
    for (int b = 0; b < 48; ++b)
    {
      // Events go in ahead of the block they belong to. The same note-on is sent before each
      // block, with no note-off between.
      EXPECT_EQ(host.Dispatch(effProcessEvents, 0, 0, events), 1);
      effect->processReplacing(effect, inputs.pointers.data(), outputs.pointers.data(), n);
      host.TimeInfo.samplePos += n;
    }
    EXPECT_TRUE(inputs.GuardsIntact());
    EXPECT_TRUE(outputs.GuardsIntact());
    // The outputs are overwritten by each block, so this measures the last one only. Finiteness is
    // asserted per sample because an infinite sum would pass the check for more than zero.
    double energy = 0.0;
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i)
      {
        float v = outputs.pointers[std::size_t(c)][i];
        ASSERT_TRUE(std::isfinite(v));
        energy += double(v) * v;
      }
    EXPECT_GT(energy, 0.0);

    // The chunk goes back in; hostile chunks are refused.
    void* data = nullptr;
    VstIntPtr const size = host.Dispatch(effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    // The pointer leads to memory the plug-in owns, so the bytes are copied before further calls
    // can change it.
    std::vector<unsigned char> chunk(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    // Index 1 means a single program and 0 the whole bank: the chunk saved as a bank is also
    // accepted as a program.
    EXPECT_EQ(host.Dispatch(effSetChunk, 1, VstIntPtr(chunk.size()), chunk.data()), 1);
    std::vector<unsigned char> half(chunk.begin(), chunk.begin() + long(chunk.size() / 2));
    EXPECT_EQ(host.Dispatch(effSetChunk, 0, VstIntPtr(half.size()), half.data()), 0);
    EXPECT_EQ(host.Dispatch(effSetChunk, 0, 16, nullptr), 0);
    // The data is valid here and only the size is wrong; converted to an unsigned type, -1 would
    // become a huge length.
    EXPECT_EQ(host.Dispatch(effSetChunk, 0, -1, chunk.data()), 0);

    host.Dispatch(effMainsChanged, 0, 0);
    host.Close();
  }
}

TEST(MVST2Library, AHostThatCannotLoadVST2GetsNothing)
{
  MLibrary library;
  ASSERT_TRUE(library.Load(Env("VH_LXVST_LIBRARY"), DeepBind())) << library.Error();
  MScriptedHost host;
  // Must be set before Create, as the entry asks for the version while it runs.
  host.Version = 0;
  EXPECT_EQ(host.Create(library.Main()), nullptr);
  // The refusal comes straight after the version query, with no other callback made.
  EXPECT_EQ(host.Calls.size(), 1u);
}

TEST(MVST2Library, TheProductShowsItsSevenParametersInOrder)
{
  MLibrary library;
  ASSERT_TRUE(library.Load(Env("VH_LXVST_LIBRARY"), DeepBind())) << library.Error();
  MScriptedHost host;
  AEffect* effect = host.Create(library.Main());
  ASSERT_NE(effect, nullptr);
  // Asserted, since the loop below indexes the seven names by parameter number.
  ASSERT_EQ(effect->numParams, 7);
  // The host form names the group after the name, as over VST3.
  char const* const names[] = {"A/B (Control)",    "Mode (Control)",     "Dry/Wet (Control)", "Invert (Control)",
                               "A Gain (Channels)", "B Gain (Channels)", "Out Gain (Channels)"};
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(Text(host, effGetParamName, kVstParamNameBufferLen, i), names[i]) << i;
  // The displays within the format's 8 bytes: "Mode" by its mode's name, following the value the host sets.
  host.Dispatch(effOpen);
  EXPECT_EQ(Text(host, effGetParamDisplay, kVstMaxParamStrLen, 1), "Filter");
  effect->setParameter(effect, 1, 13.0f / 15.0f);
  // No block has run since the value was set, so the display must follow setParameter by itself.
  EXPECT_EQ(Text(host, effGetParamDisplay, kVstMaxParamStrLen, 1), "Pitch");
  effect->setParameter(effect, 6, 0.75f);
  std::string const gain = Text(host, effGetParamDisplay, kVstMaxParamStrLen, 6);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test:
  // "+12.0" passes, while "12" gives npos.
  EXPECT_EQ(gain.rfind("+12", 0), 0u) << gain;
  host.Close();
}
