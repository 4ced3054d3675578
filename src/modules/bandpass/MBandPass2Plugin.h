#pragma once

// The band-pass module: a high-pass and a low-pass filter, each switchable. So far the least the module grid needs:
// buses, a pass-through and the stored parameters (modules/MEffectModule.h).

#include "modules/MEffectModule.h"

class MBandPass2Plugin : public MEffectModule
{
public:
  explicit MBandPass2Plugin(MPluginCreateParams const& params);
};

/// The basic build: the same module, marked basic by its creator.
class MBandPass2PluginBasic final : public MBandPass2Plugin
{
public:
  using MBandPass2Plugin::MBandPass2Plugin;
  ~MBandPass2PluginBasic() override;
};

/// A new MBandPass2Plugin (basic build); the caller owns it.
MAudioPlugin& MBandPass2PluginBasicInterface(MPluginCreateParams& params);
