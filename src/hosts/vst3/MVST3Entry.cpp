// The exported entry functions of the VST3 library: the factory, the Linux module entry and exit, and the bundle
// entry pair. Only these names are exported (a version script hides everything else).

#include "hosts/vst3/MVST3Entry.h"

#include "data/files/MCompany.h"
#include "hosts/vst3/MAudioPluginVST3Adapter.h"
#include "modular/MProductInfo.h"
#include "plugin/MPlantedFault.h"

#include <atomic>
#include <cstring>
#include <mutex>

using namespace MVst3;

namespace
{
  std::mutex FactoryMutex;
  MPluginFactory* TheFactory = nullptr;

  void ForgetFactory(MPluginFactory* factory)
  {
    // Runs inside release() of the last reference, which no caller of GetPluginFactory holds the mutex for.
    std::lock_guard<std::mutex> lock(FactoryMutex);
    if (TheFactory == factory)
      TheFactory = nullptr;
  }

  FUnknown* CreateInstance(void*)
  {
    return MVST3CreateInstance(nullptr);
  }
} // namespace

FUnknown* MVST3CreateInstance(void* context)
{
  (void)context;
  return MVST3DispatchCreateInstance(nullptr, MProductInfo::Name, "");
}

extern "C" {

VH_VST3_EXPORT IPluginFactory* GetPluginFactory()
{
  std::lock_guard<std::mutex> lock(FactoryMutex);
  if (TheFactory)
  {
    TheFactory->addRef();
    return TheFactory;
  }
  PFactoryInfo info;
  std::memset(&info, 0, sizeof info);
  CopyAscii(info.vendor, sizeof info.vendor, MCompany);
  CopyAscii(info.url, sizeof info.url, MCompanyWWW);
  CopyAscii(info.email, sizeof info.email, MCompanyEmail);
  info.flags = PFactoryInfo::kUnicode;
  PClassInfo2 cls;
  std::memset(&cls, 0, sizeof cls);
  std::memcpy(cls.cid, MProductInfo::Vst3ClassId, 16);
  cls.cardinality = PClassInfo::kManyInstances;
  CopyAscii(cls.category, sizeof cls.category, "Audio Module Class");
  CopyAscii(cls.name, sizeof cls.name, MProductInfo::Name);
  cls.classFlags = 0;
  CopyAscii(cls.subCategories, sizeof cls.subCategories, MProductInfo::Vst3Category);
  CopyAscii(cls.version, sizeof cls.version, MProductInfo::Version);
  CopyAscii(cls.sdkVersion, sizeof cls.sdkVersion, "VST 3.6.5");
  TheFactory = new MPluginFactory(info, cls, &CreateInstance);
  TheFactory->OnLastRelease = &ForgetFactory;
  return TheFactory;
}

VH_VST3_EXPORT FUnknown* MVST3DispatchCreateInstance(void* context, char const* pluginName, char const* moduleName)
{
  return MVST3DispatchCreateInstanceImpl(context, pluginName, moduleName);
}

VH_VST3_EXPORT bool bundleEntry()
{
  return true;
}

VH_VST3_EXPORT bool bundleExit()
{
  return true;
}

VH_VST3_EXPORT bool ModuleEntry(void* sharedLibraryHandle)
{
  (void)sharedLibraryHandle;
  return true;
}

VH_VST3_EXPORT bool ModuleExit()
{
  return true;
}

VH_VST3_EXPORT void VornhelmPlantAudioThreadFault(int kinds)
{
  MPlantedFault::Planted.store(kinds, std::memory_order_relaxed);
}

} // extern "C"
