#pragma once

// MPresetManagerState: which preset a preset manager shows as current, saved with the state of what it serves (a
// plug-in or a parameter group) so a reloaded instance shows the same preset name.

#include "kernel/strings/MString.h"

class MXmlStore;

class MPresetManagerState
{
public:
  /// "CurrentPresetID" and "CurrentPresetName", each written only when set (−1 and empty are "none"), loaded with
  /// those defaults when absent. [main thread]
  void Store(MXmlStore& store);

  int CurrentPresetID = -1;
  MStringT<60> CurrentPresetName;
};
