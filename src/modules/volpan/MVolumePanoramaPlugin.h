#pragma once

// The volume and panorama module. So far the least the module grid needs: buses, a pass-through and the stored
// parameters (modules/MEffectModule.h).

#include "modules/MEffectModule.h"

class MVolumePanoramaPlugin : public MEffectModule
{
public:
  explicit MVolumePanoramaPlugin(MPluginCreateParams const& params);
};

/// The basic build: the same module, marked basic by its creator.
class MVolumePanoramaPluginBasic final : public MVolumePanoramaPlugin
{
public:
  using MVolumePanoramaPlugin::MVolumePanoramaPlugin;
  ~MVolumePanoramaPluginBasic() override;
};

/// A new MVolumePanoramaPlugin (basic build); the caller owns it.
MAudioPlugin& MVolumePanoramaPluginBasicInterface(MPluginCreateParams& params);
