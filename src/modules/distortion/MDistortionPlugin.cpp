#include "modules/distortion/MDistortionPlugin.h"

MDistortionPlugin::MDistortionPlugin(MPluginCreateParams const& params)
    : MEffectModule(params, "MDistortion", 1, 1,
                    {{"Distortion", MEffectModule::ParameterSpec::Number, 0.5, 0.0, 1.0},
                     {"Destroyer", MEffectModule::ParameterSpec::Number, 0.0, 0.0, 1.0},
                     {"DestroyerSH", MEffectModule::ParameterSpec::Number, 0.0, 0.0, 1.0},
                     {"EqEnabled", MEffectModule::ParameterSpec::Switch, 1.0, 0, 1},
                     {"PDestroyerSHLength", MEffectModule::ParameterSpec::Number, 0.5, 0.0, 1.0},
                     {"Reducer", MEffectModule::ParameterSpec::Number, 0.0, 0.0, 10.0}})
{
}

MDistortionPluginBasic::~MDistortionPluginBasic() = default;

MAudioPlugin& MDistortionPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MDistortionPluginBasic>(params, true);
}

MDistortionMBPlugin::MDistortionMBPlugin(MPluginCreateParams const& params)
    : MEffectModule(params, "MDistortionMB", 2, 1, {})
{
}

MDistortionMBPluginBasic::~MDistortionMBPluginBasic() = default;

MAudioPlugin& MDistortionMBPluginInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MDistortionMBPlugin>(params, false);
}
