#pragma once

// The mixer module: sums a variable number of input lines, each with its own mute. So far the least the module grid
// needs: buses, a pass-through and the stored parameters (modules/MEffectModule.h).

#include "modules/MEffectModule.h"

class MMixerPlugin : public MEffectModule
{
public:
  explicit MMixerPlugin(MPluginCreateParams const& params);
};

/// The basic build: the same module, marked basic by its creator.
class MMixerPluginBasic final : public MMixerPlugin
{
public:
  using MMixerPlugin::MMixerPlugin;
  ~MMixerPluginBasic() override;
};

/// A new MMixerPlugin (basic build); the caller owns it.
MAudioPlugin& MMixerPluginBasicInterface(MPluginCreateParams& params);
