#pragma once

// The reverb module. So far the least the module grid needs: buses, a pass-through and the stored parameters
// (modules/MEffectModule.h).

#include "modules/MEffectModule.h"

class MTassidorPlugin : public MEffectModule
{
public:
  explicit MTassidorPlugin(MPluginCreateParams const& params);
};

/// The basic build: the same module, marked basic by its creator.
class MTassidorPluginBasic final : public MTassidorPlugin
{
public:
  using MTassidorPlugin::MTassidorPlugin;
  ~MTassidorPluginBasic() override;
};

/// A new MTassidorPlugin (basic build); the caller owns it.
MAudioPlugin& MTassidorPluginBasicInterface(MPluginCreateParams& params);
