#pragma once

// The crossover module: splits its input into bands on consecutive output lines. So far the least the module grid
// needs: buses, a pass-through and the stored parameters (modules/MEffectModule.h).

#include "modules/MEffectModule.h"

class MCrossoverPlugin : public MEffectModule
{
public:
  explicit MCrossoverPlugin(MPluginCreateParams const& params);
};

/// The basic build: the same module, marked basic by its creator.
class MCrossoverPluginBasic final : public MCrossoverPlugin
{
public:
  using MCrossoverPlugin::MCrossoverPlugin;
  ~MCrossoverPluginBasic() override;
};

/// A new MCrossoverPlugin (basic build); the caller owns it.
MAudioPlugin& MCrossoverPluginBasicInterface(MPluginCreateParams& params);
