// Fuzz target: a host state chunk handed to the product. LoadSettings either applies it or refuses it with an error
// shown; either way every public multi-parameter and both A/B arrays stay finite and in range, the oversampling
// exponent stays one the oversampler offers, and the product's state saved after the load loads into a fresh
// product to the same A/B arrays, side and exponent.
#include "MFuzzSupport.h"
#include "data/buffers/MBuffer.h"
#include "data/streams/MMemoryStream.h"
#include "modular/MCustomPlugin.h"
#include "plugin/MAudioPluginInterface.h"
#include "plugin/MCustomPluginData.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
  using MFuzzSupport::Check;

  using Interface = MAudioPluginNullInterface;

  /// A product bound to its own interface, made once (creating the graph per input would starve the fuzzer) and
  /// put back after every input that changed it by loading the state it saved when made, so each input replays
  /// alone.
  struct Bound
  {
    Interface host;
    MCustomPlugin* plugin = nullptr;
    MBuffer made;
    Bound()
    {
      MPluginCreateParams params("Vornhelm", "");
      plugin = dynamic_cast<MCustomPlugin*>(MAudioPlugin::CreatePlugin(params));
      host.SetPlugin(*plugin, "VST");
      MMemoryStream chunk;
      Check(host.SaveSettings(chunk));
      made.Allocate(chunk.GetSize());
      std::memcpy(made.GetData(), chunk.GetData(), std::size_t(chunk.GetSize()));
    }
    void Reset() { Check(host.LoadSettings(made)); }
    /// Whether the product saves what it saved when made; saving costs a fraction of a load.
    bool AsMade()
    {
      MMemoryStream chunk;
      Check(host.SaveSettings(chunk));
      return chunk.GetSize() == made.GetSize() &&
             std::memcmp(chunk.GetData(), made.GetData(), std::size_t(made.GetSize())) == 0;
    }
  };

  void Load(Bound& bound, void const* data, std::size_t size, bool& loaded)
  {
    MBuffer buffer;
    buffer.Allocate((long long)size);
    if (size > 0)
      std::memcpy(buffer.GetData(), data, size);
    loaded = bound.host.LoadSettings(buffer);
  }

  void CheckSound(MCustomPlugin& plugin)
  {
    MAudioPlugin::MCustomPluginData& data = *plugin.CustomData;
    Check(data.ABIndex == 0 || data.ABIndex == 1);
    int const exponent = data.OversamplingValue.GetValue();
    Check(exponent >= 0 && exponent <= MCustomPlugin::HighestStoredOversamplingExponent);
    for (int side = 0; side < 2; ++side)
    {
      Check(data.ABValues[side].GetCount() == 7);
      for (int i = 0; i < data.ABValues[side].GetCount(); ++i)
        Check(std::isfinite(data.ABValues[side][i]));
    }
    for (int i = 0; i < 7; ++i)
    {
      auto const& value = plugin.MultiParameters.GetItem(i).Value;
      double const v = double(value.GetProcessingValue());
      Check(v >= double(value.Value.GetMinimum()) && v <= double(value.Value.GetMaximum()));
    }
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  MFuzzSupport::SilenceAlerts();
  static Bound first;
  static Bound second;

  bool loaded = false;
  Load(first, data, size, loaded);
  CheckSound(*first.plugin);
  if (!loaded)
  {
    // A refused state should leave the product as it was; put it back if it did not.
    if (!first.AsMade())
      first.Reset();
    return 0;
  }
  struct Reset
  {
    ~Reset()
    {
      first.Reset();
      second.Reset();
    }
  } reset;

  MMemoryStream chunk;
  Check(first.host.SaveSettings(chunk));
  Load(second, chunk.GetData(), std::size_t(chunk.GetSize()), loaded);
  Check(loaded);
  CheckSound(*second.plugin);
  MAudioPlugin::MCustomPluginData& a = *first.plugin->CustomData;
  MAudioPlugin::MCustomPluginData& b = *second.plugin->CustomData;
  Check(a.ABIndex == b.ABIndex);
  Check(a.OversamplingValue.GetValue() == b.OversamplingValue.GetValue());
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < 7; ++i)
      Check(a.ABValues[side][i] == b.ABValues[side][i]);
  return 0;
}
