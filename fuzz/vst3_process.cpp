// Fuzz target: what a VST3 host hands the adapter. The input is read as a script of host calls: process blocks
// (0 to 4096 samples, null buffers included) carrying parameter points (any id, offset and value, NaN and
// infinities included) and events (any type, channel, pitch, velocity, and data events whose size and bytes come
// from the input), state chunks read in pieces, values and texts. Every call must return, the output stay finite,
// no write land outside the buffers and the inputs stay as they were.
//
// The adapter is made once per process (making the product takes far longer than a script) and put back after
// every input as a host would: the values it sent given their values as made (to the controller, and to the
// processor in the changes of a call without samples, as hosts flush them), processing stops, the state it saved
// when made is loaded again when it then saves another one, processing starts (the set-up, like a load, drops the
// MIDI the input left queued), and what blocks leave that neither undoes gets its values as made
// (MFuzzBlockTraces.h); so each input runs on the same adapter as it does alone, which a test of the replay build
// checks.
#include "MFuzzBlockTraces.h"
#include "MFuzzObserve.h"
#include "MFuzzSupport.h"
#include "hosts/product/MHostProduct.h"
#include "hosts/vst3/MAudioPluginVST3Adapter.h"
#include "platform/vst3/MVst3Host.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
  using MFuzzSupport::Check;
  using MFuzzSupport::Reader;
  using namespace MVst3;

  ParamID const Ids[] = {0, 1, 2, 7, 32766, 32767, 10000, 10007, 10128, 10129, 10130, 12079, 0xFFFFFFFFu, 9999};
} // namespace

namespace
{
  struct Session
  {
    MHostApplication host;
    MAudioPluginVST3Adapter* adapter = nullptr;
    MGuardedBuffers mainIn{2, 4096}, side{2, 4096}, out{2, 4096};
    std::vector<float> copy;
    AudioBusBuffers buses[3];
    std::vector<std::uint8_t> state;
    // The values as made of the ids scripts send that are parameters or the bypass (not controllers).
    std::vector<std::pair<ParamID, ParamValue>> values;
    std::unique_ptr<MFuzzBlockTraces::Record> traces;

    Session()
    {
      MFuzzBlockTraces::Record::SeedRandom();
      MAudioPlugin& plugin = MCreateHostProduct(MPluginCreateParams("Fuzz VST3", ""));
      adapter = new MAudioPluginVST3Adapter(plugin);
      adapter->initialize(&host);
      ProcessSetup setup{kRealtime, kSample32, 4096, 48000.0};
      adapter->setupProcessing(&setup);
      MMemoryBStream saved;
      Check(adapter->getState(&saved) == kResultOk && !saved.Bytes.empty());
      state = saved.Bytes;
      for (ParamID id : Ids)
        if (id < MAudioPluginVST3Adapter::FirstControllerId || id == MAudioPluginVST3Adapter::BypassId)
          values.emplace_back(id, adapter->getParamNormalized(id));
      adapter->setActive(1);
      adapter->setProcessing(1);
      traces = std::make_unique<MFuzzBlockTraces::Record>(*adapter->GetPlugin());
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
          mainIn.Channel(c)[i] = 0.25f * float((i * 7 + c) % 13) / 13.0f;
      copy.assign(mainIn.Channel(0), mainIn.Channel(0) + 4096);
      std::memset(buses, 0, sizeof buses);
      buses[0] = {2, 0, {mainIn.Pointers()}};
      buses[1] = {2, 0, {side.Pointers()}};
      buses[2] = {2, 0, {out.Pointers()}};
    }

    /// A block of `samples` (none: the changes alone are applied, as a host flushes them).
    void PlayBlock(MParameterChanges* changes = nullptr, int samples = 64)
    {
      ProcessData call;
      std::memset(&call, 0, sizeof call);
      call.numSamples = samples;
      call.numInputs = 2;
      call.numOutputs = 1;
      call.inputs = buses;
      call.outputs = buses + 2;
      call.inputParameterChanges = changes;
      adapter->process(&call);
      // The put-back's own work runs in the thread's floating-point control as made, as the input's did.
      traces->Settle();
    }

    /// Back to the adapter as made. `stateChanged`: values were set or a state loaded (loading the first state sets
    /// the product up again); `played`: a block reached it, whose traces a deactivation and activation clear.
    /// Setting the product up is what an input costs most, so it is done once, and only when one of them calls
    /// for it.
    /// `valuesSet`: parameter values were sent (a save applies those still waiting for a block); they are sent
    /// back first. Whatever leaves the state as saved needs no reload.
    void Reset(bool stateChanged, bool valuesSet, bool played)
    {
      // The input's blocks leave the block time and the thread's floating-point control.
      traces->Settle();
      if (stateChanged && valuesSet)
      {
        // Loading the state again costs about three set-ups; the values as made, sent back, most often leave the
        // state as saved, which the comparison below confirms. As a host relays an edit, each goes to the
        // controller and, in a call's changes, to the processor: values that a call's changes set reach the
        // processor no other way. A call without samples applies them and plays nothing, which the set-up below
        // would undo.
        MParameterChanges changes;
        for (auto const& [id, value] : values)
        {
          adapter->setParamNormalized(id, value);
          changes.Add(id, 0, value);
        }
        PlayBlock(&changes, 0);
        played = true;
      }
      if (stateChanged && StateAsMade())
      {
        // Saving is far cheaper than loading; the deactivation below still clears what was played.
        stateChanged = false;
        played = true;
      }
      if (stateChanged)
      {
        // Values set on the controller side reach the processor with the next block.
        PlayBlock();
        MMemoryBStream component(state);
        Check(adapter->setState(&component) == kResultOk);
        MMemoryBStream controller(state);
        adapter->setComponentState(&controller);
        // A reload that leaves the state otherwise would carry this input into the next one.
        Check(StateAsMade());
      }
      if (played)
        traces->PutBack();
      if (played && !stateChanged)
      {
        adapter->setProcessing(0);
        adapter->setActive(0);
        adapter->setActive(1);
        adapter->setProcessing(1);
      }
    }

    /// The state the adapter saves now is the one it saved when made.
    bool StateAsMade()
    {
      MMemoryBStream now;
      return adapter->getState(&now) == kResultOk && now.Bytes == state;
    }

    /// With VH_FUZZ_SEEDS naming a folder: scripts that load a state the adapter saved with its parameters in one
    /// of several settings, then play a block, one file each.
    void WriteSeeds()
    {
      char const* folder = std::getenv("VH_FUZZ_SEEDS");
      if (!folder)
        return;
      int32 const count = adapter->getParameterCount();
      for (int setting = 0; setting < 5; ++setting)
      {
        // The values reach the processor in a block, as a host sends them.
        MParameterChanges changes;
        for (int32 i = 0; i < count && setting > 0; ++i)
        {
          ParameterInfo info{};
          if (adapter->getParameterInfo(i, &info) != kResultOk)
            continue;
          changes.Add(info.id, 0,
                      setting == 1   ? 0.0
                      : setting == 2 ? 1.0
                      : setting == 3 ? (i % 2 ? 0.75 : 0.25)
                                     : double((i * 37 + 11) % 100) / 99.0);
        }
        PlayBlock(&changes);
        MMemoryBStream saved;
        Check(adapter->getState(&saved) == kResultOk && !saved.Bytes.empty());
        std::uint32_t const size = std::uint32_t(saved.Bytes.size());
        // The state (its first byte also sets the size of the pieces it is read in, and the script goes on one
        // byte after it), then a block of 512 samples.
        std::vector<std::uint8_t> script = {2};
        for (int b = 3; b >= 0; --b)
          script.push_back(std::uint8_t(size >> (8 * b)));
        script.insert(script.end(), saved.Bytes.begin(), saved.Bytes.end());
        script.insert(script.end(), {0, 0, 0, 0, 2, 0, 0, 0, 1});
        std::string const path = std::string(folder) + "/state_" + std::to_string(setting);
        if (std::FILE* file = std::fopen(path.c_str(), "wb"))
        {
          std::fwrite(script.data(), 1, script.size(), file);
          std::fclose(file);
        }
        Reset(true, true, true);
      }
    }
  };
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  MFuzzSupport::SilenceAlerts();
  // Never destroyed: the adapter outlives every input, and the process ends without terminating it.
  static Session* const session = []
  {
    auto* made = new Session();
    made->WriteSeeds();
    return made;
  }();
  Session& s = *session;
  Reader in{data, size};
  MAudioPluginVST3Adapter* const adapter = s.adapter;
  MGuardedBuffers& out = s.out;
  AudioBusBuffers* const buses = s.buses;
  std::vector<std::uint8_t> payload(in.data, in.data + in.size);
  bool stateChanged = false;
  bool valuesSet = false;
  bool played = false;

  for (int steps = 0; in.More() && steps < 64; ++steps)
  {
    switch (in.Byte() % 4)
    {
    case 0:
    case 1:
    {
      int n = int(in.Word() % 4097);
      MParameterChanges changes;
      for (int p = in.Byte() % 8; p > 0; --p, stateChanged = valuesSet = true)
        changes.Add(Ids[in.Byte() % (sizeof Ids / sizeof Ids[0])], std::int32_t(in.Word()), in.Double());
      MEventList events, output;
      for (int e = in.Byte() % 8; e > 0; --e)
      {
        Event event;
        std::memset(&event, 0, sizeof event);
        event.type = std::uint16_t(in.Byte() % 9);
        event.sampleOffset = std::int32_t(in.Word());
        event.noteOn.channel = std::int16_t(in.Word());
        event.noteOn.pitch = std::int16_t(in.Word());
        float value;
        std::uint32_t bits = in.Word();
        std::memcpy(&value, &bits, 4);
        event.noteOn.velocity = value;
        event.noteOff.velocity = value;
        event.polyPressure.pressure = value;
        if (event.type == Event::kDataEvent)
        {
          event.data.size = in.Word() % 16;
          event.data.bytes = in.Byte() % 4 ? payload.data() + (in.at % payload.size()) : nullptr;
          if (event.data.bytes && std::size_t(event.data.bytes - payload.data()) + event.data.size > payload.size())
            event.data.size = std::uint32_t(payload.size() - std::size_t(event.data.bytes - payload.data()));
        }
        events.addEvent(event);
      }
      ProcessData call;
      std::memset(&call, 0, sizeof call);
      call.numSamples = n;
      bool buffers = n > 0 && in.Byte() % 5 != 0;
      call.numInputs = buffers ? 2 : 0;
      call.numOutputs = buffers ? 1 : 0;
      call.inputs = buffers ? buses : nullptr;
      call.outputs = buffers ? buses + 2 : nullptr;
      call.inputParameterChanges = &changes;
      call.inputEvents = &events;
      call.outputEvents = &output;
      // A call without samples applies its changes and returns.
      played = played || n > 0;
      adapter->process(&call);
      if (buffers)
        for (int c = 0; c < 2; ++c)
        {
          for (int i = 0; i < n; ++i)
            Check(std::isfinite(out.Channel(c)[i]));
          MFuzzObserve::Bytes(out.Channel(c), std::size_t(n) * sizeof(float));
        }
      break;
    }
    case 2:
    {
      // The word is read before the bytes left are counted (in one expression the order is the compiler's).
      std::size_t const word = in.Word();
      std::size_t length = word % (in.size - in.at + 1);
      stateChanged = true;
      MMemoryBStream stream(std::vector<std::uint8_t>(in.data + in.at, in.data + in.at + length));
      stream.ChunkSize = 1 + int(in.Byte() % 64);
      in.at += length;
      MFuzzObserve::Value(adapter->setState(&stream));
      break;
    }
    default:
    {
      ParamID id = Ids[in.Byte() % (sizeof Ids / sizeof Ids[0])];
      double value = in.Double();
      stateChanged = valuesSet = true;
      adapter->setParamNormalized(id, value);
      String128 text{};
      MFuzzObserve::Value(adapter->getParamStringByValue(id, value, text));
      ParamValue back = 0;
      MFuzzObserve::Value(adapter->getParamValueByString(id, text, &back));
      MFuzzObserve::Value(back);
      MFuzzObserve::Value(adapter->getParamNormalized(id));
      MFuzzObserve::Bytes(text, sizeof text);
      break;
    }
    }
  }
  Check(s.mainIn.Check() && s.side.Check() && out.Check());
  Check(std::memcmp(s.copy.data(), s.mainIn.Channel(0), s.copy.size() * sizeof(float)) == 0);
  MFuzzSupport::Uncounted([&] { s.Reset(stateChanged, valuesSet, played); });
  return 0;
}
