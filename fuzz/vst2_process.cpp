// Fuzz target: what a VST2 host hands the effect. The input is read as a script of host calls through the
// dispatcher: process blocks (0 to 4096 samples, null buffers included) after event blocks (any type, null event
// pointers, any delta and bytes) and with any transport (NaN and infinities included), speaker arrangements of any
// count, chunks of any bytes and size, parameter values and texts into buffers of the format's sizes. Every call must
// return, the output stay finite, no write land outside the buffers and the inputs stay as they were.
//
// The effect is made once per process (making the product takes far longer than a script) and put back after every
// input as a host would: the parameters it set given their values as made, the queued MIDI played out, suspended,
// the state chunk it saved when made loaded again when the effect then saves another one (looked at only after
// parameters, events, chunks or arrangements), its first speaker arrangement, resumed, and its output channels
// marked again (a block leaves those it was not given as they were), and what blocks leave that none of this undoes
// gets its values as made (MFuzzBlockTraces.h); so each input runs on the same effect as it does alone, which a test
// of the replay build checks.
#include "MFuzzBlockTraces.h"
#include "MFuzzObserve.h"
#include "MFuzzSupport.h"
#include "hosts/product/MHostProduct.h"
#include "hosts/vst2/MAudioPluginVSTAdapter.h"
#include "plugin/MAudioPlugin.h"
#include "platform/vst2/MVst2Host.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
  using MFuzzSupport::Check;
  using MFuzzSupport::Reader;
  using namespace Vst2;

  constexpr int Guard = 64;
  // Scripts set parameters -2 to 13.
  constexpr int Settable = 14;
  constexpr float Mark = -7777.0f;

  // Channels with guard samples on both sides.
  struct Channels
  {
    explicit Channels(int count) : data(std::size_t(count), std::vector<float>(4096 + 2 * Guard, Mark))
    {
      for (auto& c : data)
        pointers.push_back(c.data() + Guard);
    }
    /// Every sample back to the mark: a block may leave channels it was not given alone.
    void Clear()
    {
      for (auto& c : data)
        std::fill(c.begin(), c.end(), Mark);
    }
    bool GuardsIntact() const
    {
      for (auto const& c : data)
        for (int i = 0; i < Guard; ++i)
          if (c[std::size_t(i)] != Mark || c[c.size() - 1 - std::size_t(i)] != Mark)
            return false;
      return true;
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
  };
} // namespace

namespace
{
  struct Session
  {
    MScriptedHost host;
    AEffect* effect = nullptr;
    MAudioPluginVSTAdapter* adapter = nullptr;
    int inputs = 0;
    int outputs = 0;
    int activeInputs = 0;
    int activeOutputs = 0;
    std::unique_ptr<Channels> input, output;
    std::vector<float> copy;
    std::vector<std::uint8_t> state;
    // The host values of the parameters an input can set, as made.
    std::vector<double> values;
    std::vector<VstMidiEvent> events = std::vector<VstMidiEvent>(16);
    std::vector<unsigned char> block = std::vector<unsigned char>(sizeof(VstEvents) + 16 * sizeof(VstEvent*));
    std::unique_ptr<MFuzzBlockTraces::Record> traces;

    Session()
    {
      host.Recording = false;
      MFuzzBlockTraces::Record::SeedRandom();
      effect = host.Create(
          [this](audioMasterCallback callback)
          {
            MAudioPlugin& plugin = MCreateHostProduct(MPluginCreateParams("Fuzz VST2", ""));
            adapter = new MAudioPluginVSTAdapter(callback, plugin, CCONST('V', 'n', 'h', 'k'));
            return adapter->getAeffect();
          });
      Check(effect != nullptr);
      host.Dispatch(effOpen);
      host.Dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
      host.Dispatch(effSetBlockSize, 0, 4096);
      inputs = effect->numInputs;
      outputs = effect->numOutputs;
      activeInputs = adapter->GetActiveInputChannels();
      activeOutputs = adapter->GetActiveOutputChannels();
      void* saved = nullptr;
      VstIntPtr const size = host.Dispatch(effGetChunk, 0, 0, &saved);
      Check(size > 0 && saved != nullptr);
      state.assign(static_cast<std::uint8_t*>(saved), static_cast<std::uint8_t*>(saved) + size);
      MAudioPlugin& plugin = *adapter->GetPlugin();
      for (int i = 0; i < Settable && i < plugin.GetHostParameterCount(); ++i)
      {
        double value = 0.0;
        Check(plugin.GetHostValue(i, value));
        values.push_back(value);
      }
      host.Dispatch(effMainsChanged, 0, 1);
      traces = std::make_unique<MFuzzBlockTraces::Record>(plugin);
      input = std::make_unique<Channels>(inputs);
      output = std::make_unique<Channels>(outputs);
      for (int c = 0; c < inputs; ++c)
        for (int i = 0; i < 4096; ++i)
          input->pointers[std::size_t(c)][i] = 0.25f * float((i * 7 + c) % 13) / 13.0f;
      if (inputs > 0)
        copy.assign(input->pointers[0], input->pointers[0] + 4096);
    }

    /// Back to the effect as made. `stateChanged`: parameters were set or a chunk loaded (loading the first chunk
    /// sets the effect up again); `layoutChanged`: an arrangement was set; `played`: a block reached it (one without
    /// output buffers or samples returns at once), whose traces a suspend and resume clear. Setting the product up is what an input costs most, so it is done
    /// once, and only when one of them calls for it.
    /// `parametersSet`: setParameter was called. Blocks may change parameters too (MIDI controllers), and both
    /// land through requests that wait for a block or for the main thread; so whatever reached the effect is played
    /// out and saved first, and the saved chunk, not the input's calls, says whether a reload is needed.
    /// `eventsSent`: events were handed over; blocks without them and without parameters change nothing saved.
    void Reset(bool stateChanged, bool parametersSet, bool layoutChanged, bool played, bool eventsSent)
    {
      host.NoTime = false;
      host.TimeInfo = VstTimeInfo{};
      host.ProcessLevel = kVstProcessLevelRealtime;
      // Any call into a block, one of no samples too, leaves the block time and the thread's floating-point control.
      traces->Settle();
      if (!stateChanged && !layoutChanged && !played && !eventsSent)
        return;
      // Loading the state again costs about three set-ups; the values as made, sent back in full precision, most
      // often leave the state as saved, which the comparison below confirms.
      if (parametersSet)
        for (std::size_t i = 0; i < values.size(); ++i)
          adapter->GetPlugin()->ProcessHostAutomationRequest(2147483647, int(i), values[i]);
      // Events and parameter requests queued for a block that never came: left waiting, a request would land
      // on the reloaded state.
      if (parametersSet || adapter->GetQueuedMIDIInCount() > 0)
      {
        effect->processReplacing(effect, input->pointers.data(), output->pointers.data(), 64);
        traces->Settle();
        played = true;
      }
      // Saving runs the main thread's pending work and is far cheaper than loading; the suspend and resume below
      // still clear what was played. Blocks alone need neither.
      if (stateChanged || parametersSet || layoutChanged || eventsSent)
      {
        if (StateAsMade())
        {
          played = played || stateChanged;
          stateChanged = false;
        }
        else
          stateChanged = true;
      }
      if (stateChanged)
      {
        Check(host.Dispatch(effSetChunk, 0, VstIntPtr(state.size()), state.data()) == 1);
        // A reload that leaves the state otherwise would carry this input into the next one.
        Check(StateAsMade());
      }
      if (played)
        traces->PutBack();
      if (layoutChanged || (played && !stateChanged))
      {
        host.Dispatch(effMainsChanged, 0, 0);
        if (layoutChanged)
        {
          VstSpeakerArrangement in{}, out{};
          in.numChannels = activeInputs;
          out.numChannels = activeOutputs;
          host.Dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out);
        }
        host.Dispatch(effMainsChanged, 0, 1);
      }
      output->Clear();
    }

    /// The chunk the effect saves now is the one it saved when made.
    bool StateAsMade()
    {
      void* saved = nullptr;
      VstIntPtr const size = host.Dispatch(effGetChunk, 0, 0, &saved);
      return saved != nullptr && size == VstIntPtr(state.size()) && std::memcmp(saved, state.data(), state.size()) == 0;
    }

    /// With VH_FUZZ_SEEDS naming a folder: scripts that load a state chunk the effect saved with its parameters in
    /// one of several settings, then play a block, one file each.
    void WriteSeeds()
    {
      char const* folder = std::getenv("VH_FUZZ_SEEDS");
      if (!folder)
        return;
      int const count = effect->numParams;
      for (int setting = 0; setting < 5; ++setting)
      {
        for (int i = 0; i < count && setting > 0; ++i)
          effect->setParameter(effect, i,
                               setting == 1 ? 0.0f
                                            : setting == 2 ? 1.0f
                                                           : setting == 3 ? (i % 2 ? 0.75f : 0.25f)
                                                                          : float((i * 37 + 11) % 100) / 99.0f);
        // The requests reach the plug-in with a block.
        effect->processReplacing(effect, input->pointers.data(), output->pointers.data(), 64);
        void* saved = nullptr;
        VstIntPtr const size = host.Dispatch(effGetChunk, 0, 0, &saved);
        Check(size > 0 && saved != nullptr);
        std::vector<std::uint8_t> script = {3};
        for (int b = 3; b >= 0; --b)
          script.push_back(std::uint8_t(std::uint32_t(size) >> (8 * b)));
        script.insert(script.end(), static_cast<std::uint8_t*>(saved), static_cast<std::uint8_t*>(saved) + size);
        script.insert(script.end(), {1, 0});
        // A block of 512 samples with no events and a playing transport at 120 beats a minute.
        script.insert(script.end(), {0, 0, 1, 1});
        auto number = [&](double v)
        {
          std::uint64_t bits;
          std::memcpy(&bits, &v, 8);
          for (int b = 7; b >= 0; --b)
            script.push_back(std::uint8_t(bits >> (8 * b)));
        };
        for (double v : {0.0, 0.0, 120.0, 0.0, 0.0, 0.0})
          number(v);
        script.insert(script.end(), {0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 2, 2, 0, 0, 2, 0, 1});
        std::string const path = std::string(folder) + "/state_" + std::to_string(setting);
        if (std::FILE* file = std::fopen(path.c_str(), "wb"))
        {
          std::fwrite(script.data(), 1, script.size(), file);
          std::fclose(file);
        }
        Reset(true, true, false, true, false);
      }
    }
  };
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  MFuzzSupport::SilenceAlerts();
  // Never destroyed: the effect outlives every input, and the process ends without closing it.
  static Session* const session = []
  {
    auto* made = new Session();
    made->WriteSeeds();
    return made;
  }();
  Session& s = *session;
  Reader in{data, size};
  MScriptedHost& host = s.host;
  AEffect* const effect = s.effect;
  int const outputs = s.outputs;
  Channels& input = *s.input;
  Channels& output = *s.output;
  std::vector<VstMidiEvent>& events = s.events;
  std::vector<unsigned char>& block = s.block;
  bool stateChanged = false;
  bool parametersSet = false;
  bool layoutChanged = false;
  bool played = false;
  bool eventsSent = false;

  for (int steps = 0; in.More() && steps < 64; ++steps)
  {
    switch (in.Byte() % 6)
    {
    case 0:
    case 1:
    {
      // Events, then a block.
      auto* list = reinterpret_cast<VstEvents*>(block.data());
      int const count = in.Byte() % 17;
      list->numEvents = in.Byte() % 8 == 0 ? -int(in.Byte()) : count;
      auto** pointers = reinterpret_cast<VstEvent**>(block.data() + offsetof(VstEvents, events));
      for (int e = 0; e < count; ++e)
      {
        VstMidiEvent& event = events[std::size_t(e)];
        for (std::size_t b = 0; b < sizeof event; ++b)
          reinterpret_cast<unsigned char*>(&event)[b] = in.Byte();
        event.type = in.Byte() % 3 ? kVstMidiType : VstInt32(in.Word());
        pointers[e] = in.Byte() % 8 ? reinterpret_cast<VstEvent*>(&event) : nullptr;
      }
      eventsSent = eventsSent || count > 0;
      host.Dispatch(effProcessEvents, 0, 0, list);
      VstTimeInfo& t = host.TimeInfo;
      host.NoTime = in.Byte() % 4 == 0;
      t.samplePos = in.Double();
      t.ppqPos = in.Double();
      t.tempo = in.Double();
      t.barStartPos = in.Double();
      t.cycleStartPos = in.Double();
      t.cycleEndPos = in.Double();
      t.timeSigNumerator = VstInt32(in.Word());
      t.timeSigDenominator = VstInt32(in.Word());
      t.flags = VstInt32(in.Word());
      host.ProcessLevel = in.Byte() % 5;
      int const n = int(in.Word() % 4097);
      bool const buffers = in.Byte() % 5 != 0;
      played = played || (buffers && n > 0);
      effect->processReplacing(effect, buffers ? input.pointers.data() : nullptr,
                               buffers ? output.pointers.data() : nullptr, n);
      if (buffers)
        for (int c = 0; c < outputs; ++c)
        {
          for (int i = 0; i < n; ++i)
            Check(std::isfinite(output.pointers[std::size_t(c)][i]));
          MFuzzObserve::Bytes(output.pointers[std::size_t(c)], std::size_t(n) * sizeof(float));
        }
      break;
    }
    case 2:
    {
      VstSpeakerArrangement arrangementIn{}, arrangementOut{};
      arrangementIn.numChannels = VstInt32(in.Word()) % 12;
      arrangementOut.numChannels = VstInt32(in.Word()) % 12;
      std::uint8_t which = in.Byte();
      layoutChanged = true;
      host.Dispatch(effSetSpeakerArrangement, 0, which & 1 ? reinterpret_cast<VstIntPtr>(&arrangementIn) : 0,
                    which & 2 ? &arrangementOut : nullptr);
      if (which & 4)
        host.Dispatch(effMainsChanged, 0, 1);
      break;
    }
    case 3:
    {
      // The word is read before the bytes left are counted (in one expression the order is the compiler's).
      std::size_t const word = in.Word();
      std::size_t length = word % (in.size - in.at + 1);
      std::vector<std::uint8_t> chunk(in.data + in.at, in.data + in.at + length);
      in.at += length;
      VstIntPtr claimed = in.Byte() % 4 ? VstIntPtr(chunk.size()) : VstIntPtr(std::int32_t(in.Word()) % 64);
      if (claimed > VstIntPtr(chunk.size()))
        claimed = VstIntPtr(chunk.size());
      stateChanged = true;
      VstIntPtr result = host.Dispatch(effSetChunk, in.Byte() % 2, claimed, chunk.empty() ? nullptr : chunk.data());
      Check(result == 0 || result == 1);
      MFuzzObserve::Value(result);
      void* saved = nullptr;
      VstIntPtr const savedSize = host.Dispatch(effGetChunk, 0, 0, &saved);
      if (saved && savedSize > 0)
        MFuzzObserve::Bytes(saved, std::size_t(savedSize));
      break;
    }
    case 4:
    {
      VstInt32 index = VstInt32(in.Word() % (Settable + 2)) - 2;
      stateChanged = parametersSet = true;
      effect->setParameter(effect, index, in.Float());
      float value = effect->getParameter(effect, index);
      Check(value >= 0.0f && value <= 1.0f);
      MGuardedText name(kVstParamNameBufferLen), display(kVstMaxParamStrLen), label(kVstMaxParamStrLen);
      host.Dispatch(effGetParamName, index, 0, name.Data());
      host.Dispatch(effGetParamDisplay, index, 0, display.Data());
      host.Dispatch(effGetParamLabel, index, 0, label.Data());
      Check(name.Intact() && display.Intact() && label.Intact());
      MFuzzObserve::Value(value);
      for (MGuardedText const* text : {&name, &display, &label})
      {
        std::string const written = text->Text();
        MFuzzObserve::Bytes(written.data(), written.size());
      }
      break;
    }
    default:
    {
      VstPinProperties pin{};
      VstIntPtr const found = host.Dispatch(in.Byte() % 2 ? effGetInputProperties : effGetOutputProperties,
                                            VstInt32(in.Word() % 12) - 2, 0, &pin);
      MGuardedText text(kVstMaxProgNameLen);
      host.Dispatch(effGetProgramName, 0, 0, text.Data());
      Check(text.Intact());
      MFuzzObserve::Value(found);
      MFuzzObserve::Bytes(pin.label, std::strlen(pin.label));
      MFuzzObserve::Value(pin.flags);
      MFuzzObserve::Value(pin.arrangementType);
      std::string const program = text.Text();
      MFuzzObserve::Bytes(program.data(), program.size());
      break;
    }
    }
  }
  Check(input.GuardsIntact() && output.GuardsIntact());
  if (!s.copy.empty())
    Check(std::memcmp(s.copy.data(), input.pointers[0], s.copy.size() * sizeof(float)) == 0);
  MFuzzSupport::Uncounted([&] { s.Reset(stateChanged, parametersSet, layoutChanged, played, eventsSent); });
  return 0;
}
