// Fuzz target: a host state chunk handed to the host interface. LoadSettings either applies it (every value then in
// range and never NaN, and a saved chunk loads back to the same values) or refuses it with an error shown, leaving
// the plug-in as it was. Each input goes to a whole-state plug-in and to one whose state is its multi-parameters
// alone, whose values must then be in range as well, and to a whole-state plug-in with a side-chain input.
#include "MFuzzSupport.h"
#include "data/buffers/MBuffer.h"
#include "data/streams/MMemoryStream.h"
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
    Plugin(bool multiParametersOnly, int inputs) : MAudioPlugin(MPluginCreateParams("Fuzz Chunk", ""))
    {
      LFOCount = 2; // the modulators' sections are read too
      InputBuses = inputs; // with a side-chain input the modulators read their "SideChain" switch
      if (multiParametersOnly)
        HostingFlags |= MultiParametersOnlyState;
      Mix.SetD(this, "Mix", "Mix", "");
      Switch.SetB(this, "Switch", "Switch", "", 0, MParameterButtonType::Default, 0);
    }
  };

  using Interface = MAudioPluginNullInterface;

  int alerts = 0;

  bool MultiParametersInRange(MAudioPlugin& plugin)
  {
    for (int i = 0; i < plugin.MultiParameters.GetCount(); ++i)
    {
      auto const& value = plugin.MultiParameters.GetItem(i).Value;
      double const v = double(value.GetProcessingValue());
      if (!(v >= double(value.Value.GetMinimum()) && v <= double(value.Value.GetMaximum())))
        return false;
    }
    return true;
  }

  void Exercise(std::uint8_t const* data, std::size_t size, bool multiParametersOnly, int inputs = 1)
  {
    Interface host;
    auto* plugin = new Plugin(multiParametersOnly, inputs);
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
      return;
    }
    Check(std::isfinite(mix) && mix >= 0.0 && mix <= 1.0);
    if (multiParametersOnly)
      Check(MultiParametersInRange(*plugin));

    MMemoryStream chunk;
    Check(host.SaveSettings(chunk));
    Interface again;
    auto* copy = new Plugin(multiParametersOnly, inputs);
    again.SetPlugin(*copy, "VST");
    MBuffer saved;
    saved.Allocate(chunk.GetSize());
    std::memcpy(saved.GetData(), chunk.GetData(), std::size_t(chunk.GetSize()));
    Check(again.LoadSettings(saved));
    if (!multiParametersOnly)
    {
      Check(copy->Mix.GetEditedValue() == mix);
      Check(copy->Switch.GetState() == plugin->Switch.GetState());
      return;
    }
    // That state holds the multi-parameters alone.
    for (int i = 0; i < plugin->MultiParameters.GetCount(); ++i)
      Check(copy->MultiParameters.GetItem(i).Value.GetProcessingValue() ==
            plugin->MultiParameters.GetItem(i).Value.GetProcessingValue());
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  static bool quiet = []
  {
    MPlatform::SetAlertHandler([](std::string_view) { ++alerts; });
    return true;
  }();
  (void)quiet;
  Exercise(data, size, false);
  Exercise(data, size, true);
  Exercise(data, size, false, 2);
  return 0;
}
