#pragma once

// The spectral splitter: odd and even harmonics on two output lines. So far the least the module grid needs: buses, a
// pass-through and the stored parameters (modules/MEffectModule.h).

#include "modules/MEffectModule.h"

class MEqSplitPlugin : public MEffectModule
{
public:
  explicit MEqSplitPlugin(MPluginCreateParams const& params);
};

/// The basic build: the same module, marked basic by its creator.
class MEqSplitPluginBasic final : public MEqSplitPlugin
{
public:
  using MEqSplitPlugin::MEqSplitPlugin;
  ~MEqSplitPluginBasic() override;
};

/// A new MEqSplitPlugin (basic build); the caller owns it.
MAudioPlugin& MEqSplitPluginBasicInterface(MPluginCreateParams& params);
