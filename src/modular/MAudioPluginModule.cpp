/*
 * Supplies the product's module object: loading the library registers MCreateModuleInstance as the
 * kernel's factory, the constructor applies the product-wide settings, and Initialize finds the
 * bundle path.
 */
#include "modular/MAudioPluginModule.h"

#include "gui/MControl.h"
#include "kernel/strings/MStringUtf8.h"
#include "platform/bundle/MPlatformBundle.h"

#include <memory>

namespace
{
  // Nothing reads this value; it exists so that its initializer calls SetFactory during static
  // initialization.
  [[maybe_unused]] bool const FactoryHooked = []
  {
    MModuleHooks::SetFactory(&MCreateModuleInstance);
    return true;
  }();
}

MAudioPluginModule::MAudioPluginModule()
{
  SoftwareNameInitialization(0);
}

MAudioPluginModule::~MAudioPluginModule() = default;

void MAudioPluginModule::Initialize()
{
  if (GetBundlePath().IsEmpty())
  {
    // An address inside this library: the loader knows the file it was mapped from.
    std::string path = MPlatform::GetLibraryPath(reinterpret_cast<void const*>(&MCreateModuleInstance));
    if (!path.empty())
      SetBundlePath(MStringDetail::DecodeUtf8Lenient(path.data(), path.size()));
  }
  // The base comes last, so it starts with the bundle path already filled in where one was found.
  MModule::Initialize();
}

int MAudioPluginModule::SoftwareNameInitialization(int)
{
  SetSoftwareName("ZovEdavire");
  PerModuleStyleSettings = false;
  SaveStyleSettingsAtStart = false;
  MControl::CloseModalWindowsOnDeactivation = true;
  return 0;
}

MModule* MCreateModuleInstance(MStringT<60> const& name)
{
  auto module = std::make_unique<MAudioPluginModule>();
  module->SetModuleID(name);
  return module.release();
}
