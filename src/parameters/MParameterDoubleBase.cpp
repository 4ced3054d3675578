#include "parameters/MParameterDoubleBase.h"

#include "plugin/MAudioPluginBase.h"
#include "plugin/modulation/MModulationProcessor.h"

MParameterDoubleBase::MParameterDoubleBase() noexcept = default;

MParameterDoubleBase::~MParameterDoubleBase() = default;

bool MParameterDoubleBase::ProcessGainParameter(int, double& start, double& step, double)
{
  start = 0.0;
  step = 0.0;
  return false;
}

void MParameterDoubleBase::EnableModulation(MModulationManager& manager)
{
  if (m_modulation)
    return;
  m_modulation = std::make_unique<MModulationProcessor>(manager, *this, Owner);
  SetFlag(ModulationEnabled, true);
}

void MParameterDoubleBase::AddParametersToPlugin(MAudioPluginBase& plugin, MStringT<60> const& section)
{
  plugin.AddParameter(*this, section);
  if (m_modulation)
    m_modulation->AddParametersToPlugin(plugin, section);
}
