/*
 * Gives a continuous parameter its defaults, no gain ramp and no modulation; EnableModulation must
 * run before AddParametersToPlugin for the processor's parameters to be listed too.
 */
#include "parameters/MParameterDoubleBase.h"

#include "parameters/MParameterOwner.h"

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
  if (m_modulation || !Owner)
    return;
  m_modulation = Owner->CreateModulation(manager, *this);
  // On a null result the flag stays untouched and a later call tries again.
  if (m_modulation)
    SetFlag(ModulationEnabled, true);
}

void MParameterDoubleBase::AddParametersToPlugin(MParameterRegistry& plugin, MStringT<60> const& section)
{
  plugin.AddParameter(*this, section);
  if (m_modulation)
    m_modulation->AddParametersToPlugin(plugin, section);
}
