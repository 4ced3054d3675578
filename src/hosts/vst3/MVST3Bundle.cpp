// The plug-in library's own unit. The product's module object sets the module factory from a load-time
// initializer of its unit; naming its creation function here keeps that unit in the library.
#include "hosts/vst3/MVST3Entry.h"
#include "modular/MAudioPluginModule.h"

[[gnu::used]] static MModule* (*const KeepProductModule)(MStringT<60> const&) = &MCreateModuleInstance;
