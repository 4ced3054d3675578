#include "modules/stereo/MStereoConversionPlugins.h"

MLR2MSPlugin::MLR2MSPlugin(MPluginCreateParams const& params) : MEffectModule(params, "MLR2MS", 1, 2, {}) {}

MLR2MSPluginBasic::~MLR2MSPluginBasic() = default;

MAudioPlugin& MLR2MSPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MLR2MSPluginBasic>(params, true);
}

MMS2LRPlugin::MMS2LRPlugin(MPluginCreateParams const& params) : MEffectModule(params, "MMS2LR", 2, 1, {}) {}

MMS2LRPluginBasic::~MMS2LRPluginBasic() = default;

MAudioPlugin& MMS2LRPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MMS2LRPluginBasic>(params, true);
}

MLR2LandRPlugin::MLR2LandRPlugin(MPluginCreateParams const& params) : MEffectModule(params, "MLR2LandR", 1, 2, {}) {}

MLR2LandRPluginBasic::~MLR2LandRPluginBasic() = default;

MAudioPlugin& MLR2LandRPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MLR2LandRPluginBasic>(params, true);
}

MLandR2LRPlugin::MLandR2LRPlugin(MPluginCreateParams const& params) : MEffectModule(params, "MLandR2LR", 2, 1, {}) {}

MLandR2LRPluginBasic::~MLandR2LRPluginBasic() = default;

MAudioPlugin& MLandR2LRPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MLandR2LRPluginBasic>(params, true);
}
