#include "plugin/MPlugin.h"

#include "parameters/MParameter.h"

MPlugin::~MPlugin() = default;

void MPlugin::SetAnyChangeNotifyToAll(char on)
{
  for (int i = 0; i < m_parameters.GetCount(); ++i)
    m_parameters[i]->SetFlag(MParameter::MarkOwnerChanged, on != 0);
}
