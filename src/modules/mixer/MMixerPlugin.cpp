#include "modules/mixer/MMixerPlugin.h"

MMixerPlugin::MMixerPlugin(MPluginCreateParams const& params)
    : MEffectModule(params, "MMixer", 1, 1,
                    {{"Mute1", MEffectModule::ParameterSpec::Switch, 0.0, 0, 1},
                     {"Mute2", MEffectModule::ParameterSpec::Switch, 0.0, 0, 1},
                     {"Mute3", MEffectModule::ParameterSpec::Switch, 0.0, 0, 1},
                     {"Mute4", MEffectModule::ParameterSpec::Switch, 0.0, 0, 1},
                     {"Mute5", MEffectModule::ParameterSpec::Switch, 0.0, 0, 1},
                     {"Mute6", MEffectModule::ParameterSpec::Switch, 0.0, 0, 1}})
{
}

MMixerPluginBasic::~MMixerPluginBasic() = default;

MAudioPlugin& MMixerPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MMixerPluginBasic>(params, true);
}
