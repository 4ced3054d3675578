#include "plugin/modulation/MAudioPluginHostSync.h"

MAudioPluginHostSync::MAudioPluginHostSync()
{
  Phase.Value.SetRange(0.0, 1.0);
  Phase.Value.SetDefaultValue(0.0);
  Phase.Value.SetValue(0.0);
  Phase.InitializeByEdited();
}

double MAudioPluginHostSync::GetPhase() const
{
  return (SyncOptions & WithPhase) != 0 ? Phase.GetProcessingValue() : 0.0;
}
