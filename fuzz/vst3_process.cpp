// Fuzz target: what a VST3 host hands the adapter. The input is read as a script of host calls: process blocks
// (0 to 4096 samples, null buffers included) carrying parameter points (any id, offset and value, NaN and
// infinities included) and events (any type, channel, pitch, velocity, and data events whose size and bytes come
// from the input), state chunks read in pieces, values and texts. Every call must return, the output stay finite,
// no write land outside the buffers and the inputs stay as they were.
#include "MFuzzSupport.h"
#include "hosts/product/MHostProduct.h"
#include "hosts/vst3/MAudioPluginVST3Adapter.h"
#include "platform/vst3/MVst3Host.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
  using MFuzzSupport::Check;
  using MFuzzSupport::Reader;
  using namespace MVst3;

  ParamID const Ids[] = {0, 1, 2, 7, 32766, 32767, 10000, 10007, 10128, 10129, 10130, 12079, 0xFFFFFFFFu, 9999};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  MFuzzSupport::SilenceAlerts();
  Reader in{data, size};
  MAudioPlugin& plugin = MCreateHostProduct(MPluginCreateParams("Fuzz VST3", ""));
  auto* adapter = new MAudioPluginVST3Adapter(plugin);
  MHostApplication host;
  adapter->initialize(&host);
  ProcessSetup setup{kRealtime, kSample32, 4096, 48000.0};
  adapter->setupProcessing(&setup);
  adapter->setActive(1);
  adapter->setProcessing(1);
  MGuardedBuffers mainIn(2, 4096), side(2, 4096), out(2, 4096);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 4096; ++i)
      mainIn.Channel(c)[i] = 0.25f * float((i * 7 + c) % 13) / 13.0f;
  std::vector<float> copy(mainIn.Channel(0), mainIn.Channel(0) + 4096);
  AudioBusBuffers buses[3];
  std::memset(buses, 0, sizeof buses);
  buses[0] = {2, 0, {mainIn.Pointers()}};
  buses[1] = {2, 0, {side.Pointers()}};
  buses[2] = {2, 0, {out.Pointers()}};
  std::vector<std::uint8_t> payload(in.data, in.data + in.size);

  for (int steps = 0; in.More() && steps < 64; ++steps)
  {
    switch (in.Byte() % 4)
    {
    case 0:
    case 1:
    {
      int n = int(in.Word() % 4097);
      MParameterChanges changes;
      for (int p = in.Byte() % 8; p > 0; --p)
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
      adapter->process(&call);
      if (buffers)
        for (int c = 0; c < 2; ++c)
          for (int i = 0; i < n; ++i)
            Check(std::isfinite(out.Channel(c)[i]));
      break;
    }
    case 2:
    {
      std::size_t length = in.Word() % (in.size - in.at + 1);
      MMemoryBStream stream(std::vector<std::uint8_t>(in.data + in.at, in.data + in.at + length));
      stream.ChunkSize = 1 + int(in.Byte() % 64);
      in.at += length;
      adapter->setState(&stream);
      break;
    }
    default:
    {
      ParamID id = Ids[in.Byte() % (sizeof Ids / sizeof Ids[0])];
      double value = in.Double();
      adapter->setParamNormalized(id, value);
      String128 text;
      adapter->getParamStringByValue(id, value, text);
      ParamValue back = 0;
      adapter->getParamValueByString(id, text, &back);
      adapter->getParamNormalized(id);
      break;
    }
    }
  }
  Check(mainIn.Check() && side.Check() && out.Check());
  Check(std::memcmp(copy.data(), mainIn.Channel(0), copy.size() * sizeof(float)) == 0);
  adapter->setProcessing(0);
  adapter->setActive(0);
  adapter->terminate();
  Check(adapter->release() == 0);
  return 0;
}
