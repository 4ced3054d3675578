// A module registered for one test: tests that need the module's per-user data folders (configuration files,
// favourites) share it.
#pragma once

#include "runtime/MModule.h"

namespace MModuleTesting
{
  /// A module registered under `id` (its folder named so), released at the end; the module factory in place
  /// before is restored.
  struct RegisteredModule
  {
    explicit RegisteredModule(char const* id)
    {
      previous = MModuleHooks::SetFactory(
          [](MStringT<60> const& moduleID) -> MModule*
          {
            auto* module = new MModule();
            module->SetModuleID(moduleID);
            module->SetModuleName(moduleID);
            return module;
          });
      Module = MCreateModule(id);
      MModuleAddRef(*Module);
    }
    ~RegisteredModule()
    {
      MModuleDecRef(*Module);
      MModuleHooks::SetFactory(previous);
    }
    RegisteredModule(RegisteredModule const&) = delete;
    RegisteredModule& operator=(RegisteredModule const&) = delete;
    MModule* Module = nullptr;
    MModuleHooks::Factory previous = nullptr;
  };
} // namespace MModuleTesting
