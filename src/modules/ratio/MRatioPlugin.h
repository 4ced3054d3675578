#pragma once

// The ratio module, which blends its input and side-chain, and its multiband twin. So far the least the module grid
// needs: buses, a pass-through and the stored parameters (modules/MEffectModule.h).

#include "modules/MEffectModule.h"

class MRatioPlugin : public MEffectModule
{
public:
  explicit MRatioPlugin(MPluginCreateParams const& params);
};

/// The basic build: the same module, marked basic by its creator.
class MRatioPluginBasic final : public MRatioPlugin
{
public:
  using MRatioPlugin::MRatioPlugin;
  ~MRatioPluginBasic() override;
};

/// A new MRatioPlugin (basic build); the caller owns it.
MAudioPlugin& MRatioPluginBasicInterface(MPluginCreateParams& params);

class MRatioMBPlugin : public MEffectModule
{
public:
  explicit MRatioMBPlugin(MPluginCreateParams const& params);
};

/// The basic build: the same module, marked basic by its creator.
class MRatioMBPluginBasic final : public MRatioMBPlugin
{
public:
  using MRatioMBPlugin::MRatioMBPlugin;
  ~MRatioMBPluginBasic() override;
};

/// A new MRatioMBPlugin; the caller owns it.
MAudioPlugin& MRatioMBPluginInterface(MPluginCreateParams& params);
