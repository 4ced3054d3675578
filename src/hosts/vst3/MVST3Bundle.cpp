// The plug-in library's own unit. The adapter and the modular host are linked in whole (CMakeLists.txt); naming
// the product module's creation function here also states, in code, that the library carries that module.
#include "hosts/vst3/MVST3Entry.h"
#include "modular/MAudioPluginModule.h"

[[gnu::used]] static MModule* (*const KeepProductModule)(MStringT<60> const&) = &MCreateModuleInstance;
