// MAudioPlugin's load report: the errors a load collects for the user, shown once it ends.

#include "plugin/MAudioPlugin.h"

void MAudioPlugin::AddLoadErrorMessage(MStringT<60> const& message, MStringT<60> const& context)
{
  MPluginShared& record = GetRootRecord();
  if (!record.LoadErrors.IsEmpty())
    record.LoadErrors << "\n\n";
  else
    record.LoadErrorContext = context;
  record.LoadErrors << message;
}
