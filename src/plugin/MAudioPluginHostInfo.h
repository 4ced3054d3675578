#pragma once

// MAudioPluginHostInfo: what the host tells about itself (its name, version and the like), filled by the host
// adapters; the plug-in window shows it.

#include "kernel/strings/MString.h"

struct MAudioPluginHostInfo
{
  /// Five texts, empty until an adapter fills them.
  MStringT<60> Texts[5];
};
