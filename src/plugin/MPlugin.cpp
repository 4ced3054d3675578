#include "plugin/MPlugin.h"

#include "parameters/MParameter.h"
#include "plugin/modulation/MModulationProcessor.h"

MPlugin::~MPlugin() = default;

std::unique_ptr<MParameterModulation> MPlugin::CreateModulation(MModulationManager& manager,
                                                                MParameterWithGUI& parameter)
{
  return std::make_unique<MModulationProcessor>(manager, parameter, this);
}

void MPlugin::SetAnyChangeNotifyToAll(char on)
{
  for (int i = 0; i < m_parameters.GetCount(); ++i)
    m_parameters[i]->SetFlag(MParameter::MarkOwnerChanged, on != 0);
}
