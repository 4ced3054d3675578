#include "plugin/MAudioPlugin.h"

void MAudioPlugin::Store(MXmlStore& store)
{
  // The parameters come first, so the marker decides how everything after it is read.
  MPlugin::Store(store);
}
