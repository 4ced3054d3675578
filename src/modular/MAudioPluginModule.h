#pragma once

// MAudioPluginModule: the product's module object, the MModule that the kernel creates once per module name
// through MCreateModuleInstance. This unit sets the kernel's module factory when the library is loaded (see
// runtime/MModule.h), so any program that links the product's module reaches it from MCreateModule.

#include "gui/controls/MWindowsModule.h"

class MAudioPluginModule : public MWindowsModule
{
public:
  /// The GUI module, then the product's software name (SoftwareNameInitialization).
  MAudioPluginModule();
  ~MAudioPluginModule() override;

  /// Fills the bundle path, when still empty, with the path of the library file that holds this code (the running
  /// program when the product is linked into it), then runs the base's Initialize. [under the module lock]
  void Initialize() override;

  /// Sets the software name to "ZovEdavire", clears both style settings switches and makes modal windows close
  /// when the host window loses the focus; returns 0. Its argument is not read.
  int SoftwareNameInitialization(int unused);
};

/// Makes the product's module object for `name`, its module ID set through SetModuleID; the caller owns it. An
/// exception of the construction frees the object and passes on. [under the module lock: MCreateModule]
MModule* MCreateModuleInstance(MStringT<60> const& name);
