#include "plugin/modulation/MModulationProcessor.h"

MModulationProcessor::MModulationProcessor(MModulationManager& manager, MParameterWithGUI& parameter, MPlugin* plugin)
  : m_manager(manager), m_parameter(parameter), m_plugin(plugin)
{
}

MModulationProcessor::~MModulationProcessor() = default;

void MModulationProcessor::AddParametersToPlugin(MAudioPluginBase&, MStringT<60> const&)
{
}
