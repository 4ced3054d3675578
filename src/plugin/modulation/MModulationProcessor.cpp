#include "plugin/modulation/MModulationProcessor.h"

#include "data/MXmlStore.h"

MModulationProcessor::MModulationProcessor(MModulationManager& manager, MParameterWithGUI& parameter, MPlugin* plugin)
  : m_manager(manager), m_parameter(parameter), m_plugin(plugin)
{
}

MModulationProcessor::~MModulationProcessor() = default;

void MModulationProcessor::AddParametersToPlugin(MAudioPluginBase&, MStringT<60> const&)
{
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
