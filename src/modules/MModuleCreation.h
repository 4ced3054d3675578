#pragma once

// How the effect modules' creators hand out a module: built whole, and a basic build marked as one (no
// multi-parameters, modulators or controllers of its own).

#include "plugin/MAudioPlugin.h"

#include <memory>

/// Marks `plugin` as a basic build. The creators named "BasicInterface" call it before they hand the module out.
inline void MMarkBasicModule(MAudioPlugin& plugin) noexcept
{
  plugin.StructureFlags |= MAudioPlugin::Basic;
}

/// Builds a module class and hands it out as the caller's; with `basic` it is marked a basic build first. An
/// exception of the construction frees the object and passes on.
template<class T>
MAudioPlugin& MCreateEffectModule(MPluginCreateParams& params, bool basic)
{
  auto module = std::make_unique<T>(params);
  if (basic)
    MMarkBasicModule(*module);
  return *module.release();
}
