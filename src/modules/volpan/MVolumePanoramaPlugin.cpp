#include "modules/volpan/MVolumePanoramaPlugin.h"

MVolumePanoramaPlugin::MVolumePanoramaPlugin(MPluginCreateParams const& params)
    : MEffectModule(params, "MVolumePanorama", 1, 1,
                    {{"Gain", MEffectModule::ParameterSpec::Number, 0.0, -24.0, 24.0},
                     {"Volume", MEffectModule::ParameterSpec::Number, 1.0, 0.0, 1.0},
                     {"Panorama", MEffectModule::ParameterSpec::Number, 0.0, -1.0, 1.0}})
{
}

MVolumePanoramaPluginBasic::~MVolumePanoramaPluginBasic() = default;

MAudioPlugin& MVolumePanoramaPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MVolumePanoramaPluginBasic>(params, true);
}
