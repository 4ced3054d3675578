// The exported entry functions of the VST2 face of the plug-in library.

#include "hosts/vst2/MVST2Entry.h"

#include "hosts/vst2/MAudioPluginVSTAdapter.h"
#include "modular/MProductInfo.h"

using namespace Vst2;

extern "C"
{

  VH_VST2_EXPORT AEffect* VSTPluginMain(audioMasterCallback audioMaster)
  {
    if (!audioMaster)
      return nullptr;
    // A host that answers 0 cannot load VST2 effects.
    if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
      return nullptr;
    MAudioPluginVSTAdapter* adapter = MVST2DispatchCreateInstance(
        MProductInfo::Name, "", VstInt32(MProductInfo::FourCC(MProductInfo::ProductCode)), audioMaster);
    return adapter ? adapter->getAeffect() : nullptr;
  }

  VH_VST2_EXPORT MAudioPluginVSTAdapter* MVST2DispatchCreateInstance(char const* name, char const* moduleName,
                                                                     VstInt32 uniqueID, audioMasterCallback audioMaster)
  {
    return MVST2DispatchCreateInstanceImpl(name, moduleName, uniqueID, audioMaster);
  }

} // extern "C"
