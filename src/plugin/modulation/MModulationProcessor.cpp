#include "plugin/modulation/MModulationProcessor.h"

#include "data/xml/MXmlStore.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterOwner.h"
#include "values/MValueUnits.h"

#include <cmath>

namespace
{
  using DepthParameter = MParameterDoubleT<MValuePercentsCO>;
}

MModulationProcessor::MModulationProcessor(MModulationManager& manager, MParameterWithGUI& parameter, MPlugin* plugin)
  : m_manager(manager), m_parameter(parameter), m_plugin(plugin)
{
  auto depth = std::make_unique<DepthParameter>(std::in_place, MValuePercentsCO::Storage(0.0), -1.0, 1.0);
  // "~": the depth travels in the modulated parameter's own settings, not as a parameter of the plug-in.
  depth->SetD(nullptr, "Modulation Depth", "~", "");
  depth->InsertSectionName(parameter.GetParameterName(0));
  m_depth = std::move(depth);
}

MModulationProcessor::~MModulationProcessor() = default;

void MModulationProcessor::AddParametersToPlugin(MParameterRegistry& plugin, MStringT<60> const& section)
{
  plugin.AddParameter(*m_depth, section);
}

void MModulationProcessor::Store(MXmlStore& store)
{
  store.Store("Enabled", Enabled, true);
  store.Store("Circular", Circular, false);
  store.Store("Count", SourceCount, 0);
  // A hostile count must not size anything later: a negative one is no source.
  if (SourceCount < 0)
    SourceCount = 0;
}

double MModulationProcessor::GetModulationValue(MVoiceInfo const& voice, int count) const noexcept
{
  (void)voice;
  (void)count;
  return 0.0;
}

double MModulationProcessor::GetModulationValue(double ratio, MVoiceInfo const& voice, int count) const noexcept
{
  if (SourceCount <= 0 && !IsAnalogDriftEnabled())
    return ratio;
  double const m = GetModulationValue(voice, count);
  double const moved = Domain == LinearFrequencyDomain ? AddLinearFrequency(ratio, m) : ratio + m;
  return KeepInRange(moved, Circular);
}

void MModulationProcessor::GenerateModulation(MVoiceInfo const& voice, float* ratios, int count) const noexcept
{
  if (count <= 0)
    return;
  // Sources are constant over a block until per-sample sources exist.
  double const modulation = GetModulationValue(voice, count);
  bool const frequency = Domain == LinearFrequencyDomain;
  for (int k = 0; k < count; ++k)
  {
    // A NaN ratio (the knob curves pass one through) would survive the clamp as NaN: it counts as 0.
    double ratio = std::isnan(ratios[k]) ? 0.0 : double(ratios[k]);
    double moved = frequency ? AddLinearFrequency(ratio, modulation) : ratio + modulation;
    ratios[k] = float(KeepInRange(moved, Circular));
  }
}
