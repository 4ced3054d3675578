#pragma once

// MPluginCreateParams: what every plug-in constructor is handed. The module is looked up by the module ID at
// construction of the record; a plug-in keeps a copy, and the modules (sub-plug-ins) of one instance are made with
// their host's copy, so every plug-in of an instance carries the same module and texts.

#include "kernel/strings/MString.h"

class MModule;

struct MPluginCreateParams
{
  /// Stores both texts and looks the module up (MGetModuleByID); a module ID no module is registered under gives
  /// a null module, and the plug-in still constructs. [host threads; takes the module lock]
  MPluginCreateParams(MStringT<60> moduleID, MStringT<60> description);

  /// The module registered under ModuleID when the record was made, or null. Not owned.
  MModule* Module = nullptr;
  /// The ID the plug-in's module is registered under; also the plug-in's first ID and display name.
  MStringT<60> ModuleID;
  /// The plug-in's description.
  MStringT<60> Description;
};
