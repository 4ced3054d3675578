// Fuzz target: what a VST2 host hands the effect. The input is read as a script of host calls through the
// dispatcher: process blocks (0 to 4096 samples, null buffers included) after event blocks (any type, null event
// pointers, any delta and bytes) and with any transport (NaN and infinities included), speaker arrangements of any
// count, chunks of any bytes and size, parameter values and texts into buffers of the format's sizes. Every call must
// return, the output stay finite, no write land outside the buffers and the inputs stay as they were.
#include "MFuzzSupport.h"
#include "hosts/product/MHostProduct.h"
#include "hosts/vst2/MAudioPluginVSTAdapter.h"
#include "platform/vst2/MVst2Host.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
  using MFuzzSupport::Check;
  using MFuzzSupport::Reader;
  using namespace Vst2;

  constexpr int Guard = 64;
  constexpr float Mark = -7777.0f;

  // Channels with guard samples on both sides.
  struct Channels
  {
    explicit Channels(int count) : data(std::size_t(count), std::vector<float>(4096 + 2 * Guard, Mark))
    {
      for (auto& c : data)
        pointers.push_back(c.data() + Guard);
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

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  MFuzzSupport::SilenceAlerts();
  Reader in{data, size};
  MScriptedHost host;
  host.Recording = false;
  AEffect* effect = host.Create(
      [](audioMasterCallback callback)
      {
        MAudioPlugin& plugin = MCreateHostProduct(MPluginCreateParams("Fuzz VST2", ""));
        auto* adapter = new MAudioPluginVSTAdapter(callback, plugin, CCONST('V', 'n', 'h', 'k'));
        return adapter->getAeffect();
      });
  Check(effect != nullptr);
  host.Dispatch(effOpen);
  host.Dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
  host.Dispatch(effSetBlockSize, 0, 4096);
  host.Dispatch(effMainsChanged, 0, 1);
  int const inputs = effect->numInputs;
  int const outputs = effect->numOutputs;
  Channels input(inputs), output(outputs);
  for (int c = 0; c < inputs; ++c)
    for (int i = 0; i < 4096; ++i)
      input.pointers[std::size_t(c)][i] = 0.25f * float((i * 7 + c) % 13) / 13.0f;
  std::vector<float> copy(input.pointers[0], input.pointers[0] + 4096);
  std::vector<VstMidiEvent> events(16);
  std::vector<unsigned char> block(sizeof(VstEvents) + 16 * sizeof(VstEvent*));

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
      effect->processReplacing(effect, buffers ? input.pointers.data() : nullptr,
                               buffers ? output.pointers.data() : nullptr, n);
      if (buffers)
        for (int c = 0; c < outputs; ++c)
          for (int i = 0; i < n; ++i)
            Check(std::isfinite(output.pointers[std::size_t(c)][i]));
      break;
    }
    case 2:
    {
      VstSpeakerArrangement arrangementIn{}, arrangementOut{};
      arrangementIn.numChannels = VstInt32(in.Word()) % 12;
      arrangementOut.numChannels = VstInt32(in.Word()) % 12;
      std::uint8_t which = in.Byte();
      host.Dispatch(effSetSpeakerArrangement, 0, which & 1 ? reinterpret_cast<VstIntPtr>(&arrangementIn) : 0,
                    which & 2 ? &arrangementOut : nullptr);
      if (which & 4)
        host.Dispatch(effMainsChanged, 0, 1);
      break;
    }
    case 3:
    {
      std::size_t length = in.Word() % (in.size - in.at + 1);
      std::vector<std::uint8_t> chunk(in.data + in.at, in.data + in.at + length);
      in.at += length;
      VstIntPtr claimed = in.Byte() % 4 ? VstIntPtr(chunk.size()) : VstIntPtr(std::int32_t(in.Word()) % 64);
      if (claimed > VstIntPtr(chunk.size()))
        claimed = VstIntPtr(chunk.size());
      VstIntPtr result = host.Dispatch(effSetChunk, in.Byte() % 2, claimed, chunk.empty() ? nullptr : chunk.data());
      Check(result == 0 || result == 1);
      void* saved = nullptr;
      host.Dispatch(effGetChunk, 0, 0, &saved);
      break;
    }
    case 4:
    {
      VstInt32 index = VstInt32(in.Word() % 16) - 2;
      effect->setParameter(effect, index, in.Float());
      float value = effect->getParameter(effect, index);
      Check(value >= 0.0f && value <= 1.0f);
      MGuardedText name(kVstParamNameBufferLen), display(kVstMaxParamStrLen), label(kVstMaxParamStrLen);
      host.Dispatch(effGetParamName, index, 0, name.Data());
      host.Dispatch(effGetParamDisplay, index, 0, display.Data());
      host.Dispatch(effGetParamLabel, index, 0, label.Data());
      Check(name.Intact() && display.Intact() && label.Intact());
      break;
    }
    default:
    {
      VstPinProperties pin;
      host.Dispatch(in.Byte() % 2 ? effGetInputProperties : effGetOutputProperties, VstInt32(in.Word() % 12) - 2, 0,
                    &pin);
      MGuardedText text(kVstMaxProgNameLen);
      host.Dispatch(effGetProgramName, 0, 0, text.Data());
      Check(text.Intact());
      break;
    }
    }
  }
  Check(input.GuardsIntact() && output.GuardsIntact());
  Check(std::memcmp(copy.data(), input.pointers[0], copy.size() * sizeof(float)) == 0);
  host.Dispatch(effMainsChanged, 0, 0);
  host.Close();
  return 0;
}
