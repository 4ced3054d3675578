#pragma once

// The dynamics-restoring multi-effect module (two inputs: the signal and its reference). So far the least the module
// grid needs: buses, a pass-through and the stored parameters (modules/MEffectModule.h).

#include "modules/MEffectModule.h"

class MBrovanePlugin : public MEffectModule
{
public:
  explicit MBrovanePlugin(MPluginCreateParams const& params);
};

/// The basic build: the same module, marked basic by its creator.
class MBrovanePluginBasic final : public MBrovanePlugin
{
public:
  using MBrovanePlugin::MBrovanePlugin;
  ~MBrovanePluginBasic() override;
};

/// A new MBrovanePlugin (basic build); the caller owns it.
MAudioPlugin& MBrovanePluginBasicInterface(MPluginCreateParams& params);
