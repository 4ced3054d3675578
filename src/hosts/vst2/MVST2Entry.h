#pragma once

// The exported entry functions of the VST2 face of the plug-in library (unmangled names).

#include "platform/vst2/MVst2.h"

#define VH_VST2_EXPORT __attribute__((visibility("default")))

namespace Vst2
{
  class MAudioPluginVSTAdapter;
}

extern "C"
{
  /// Asks the host for its version (0: it cannot load VST2 effects, null is returned), then creates the product's
  /// effect; its record, or null. [main thread]
  VH_VST2_EXPORT Vst2::AEffect* VSTPluginMain(Vst2::audioMasterCallback audioMaster);
  /// Creates one adapter with its plug-in; null when anything throws (nothing is left behind).
  VH_VST2_EXPORT Vst2::MAudioPluginVSTAdapter* MVST2DispatchCreateInstance(char const* name, char const* moduleName,
                                                                           Vst2::VstInt32 uniqueID,
                                                                           Vst2::audioMasterCallback audioMaster);
}
