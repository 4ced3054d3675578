#pragma once

// The distortion module and its multiband twin. So far the least the module grid needs: buses, a pass-through and the
// stored parameters (modules/MEffectModule.h).

#include "modules/MEffectModule.h"

class MDistortionPlugin : public MEffectModule
{
public:
  explicit MDistortionPlugin(MPluginCreateParams const& params);
};

/// The basic build: the same module, marked basic by its creator.
class MDistortionPluginBasic final : public MDistortionPlugin
{
public:
  using MDistortionPlugin::MDistortionPlugin;
  ~MDistortionPluginBasic() override;
};

/// A new MDistortionPlugin (basic build); the caller owns it.
MAudioPlugin& MDistortionPluginBasicInterface(MPluginCreateParams& params);

class MDistortionMBPlugin : public MEffectModule
{
public:
  explicit MDistortionMBPlugin(MPluginCreateParams const& params);
};

/// The basic build: the same module, marked basic by its creator.
class MDistortionMBPluginBasic final : public MDistortionMBPlugin
{
public:
  using MDistortionMBPlugin::MDistortionMBPlugin;
  ~MDistortionMBPluginBasic() override;
};

/// A new MDistortionMBPlugin; the caller owns it.
MAudioPlugin& MDistortionMBPluginInterface(MPluginCreateParams& params);
