// Fuzz target: a host state chunk handed to the host interface. LoadSettings either applies it (every value then in
// range and never NaN, and a saved chunk loads back to the same values) or refuses it with an error shown, leaving
// the plug-in as it was.
#include "MFuzzSupport.h"
#include "data/MBuffer.h"
#include "data/MMemoryStream.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "platform/windowsystem/MPlatformAlert.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginInterface.h"
#include "values/MValueUnits.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
  using MFuzzSupport::Check;

  struct Plugin : MAudioPlugin
  {
    MParameterDoubleT<MValuePercents> Mix;
    MParameterBool Switch;
    Plugin() : MAudioPlugin(MPluginCreateParams("Fuzz Chunk", ""))
    {
      LFOCount = 2; // the modulators' sections are read too
      Mix.SetD(this, "Mix", "Mix", "");
      Switch.SetB(this, "Switch", "Switch", "", 0, MParameterButtonType::Default, 0);
    }
  };

  struct Interface : MAudioPluginInterface
  {
    void StartAutomation(int) override {}
    void PerformAutomation(int, double) override {}
    void FinishAutomation(int) override {}
    void GenerateMIDIEvent(int, char*) override {}
  };

  int alerts = 0;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  static bool quiet = []
  {
    MPlatform::SetAlertHandler([](std::string_view) { ++alerts; });
    return true;
  }();
  (void)quiet;

  Interface host;
  auto* plugin = new Plugin();
  host.SetPlugin(*plugin, "VST");
  plugin->Mix.SetParameterEdited(0.375);

  MBuffer buffer;
  buffer.Allocate((long long)size);
  if (size > 0)
    std::memcpy(buffer.GetData(), data, size);
  int before = alerts;
  bool loaded = host.LoadSettings(buffer);
  double mix = plugin->Mix.GetEditedValue();
  if (!loaded)
  {
    Check(alerts == before + 1);
    Check(mix == 0.375);
    return 0;
  }
  Check(std::isfinite(mix) && mix >= 0.0 && mix <= 1.0);

  MMemoryStream chunk;
  Check(host.SaveSettings(chunk));
  Interface again;
  auto* copy = new Plugin();
  again.SetPlugin(*copy, "VST");
  MBuffer saved;
  saved.Allocate(chunk.GetSize());
  std::memcpy(saved.GetData(), chunk.GetData(), std::size_t(chunk.GetSize()));
  Check(again.LoadSettings(saved));
  Check(copy->Mix.GetEditedValue() == mix);
  Check(copy->Switch.GetState() == plugin->Switch.GetState());
  return 0;
}
