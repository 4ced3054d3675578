#include "modules/bandpass/MBandPass2Plugin.h"

MBandPass2Plugin::MBandPass2Plugin(MPluginCreateParams const& params)
    : MEffectModule(params, "MBandPass2", 1, 1,
                    {{"HPEnable", MEffectModule::ParameterSpec::Switch, 0.0, 0, 1},
                     {"LPEnable", MEffectModule::ParameterSpec::Switch, 0.0, 0, 1},
                     {"HPF", MEffectModule::ParameterSpec::Number, 1.30102999566, 1.0, 4.5},
                     {"LPF", MEffectModule::ParameterSpec::Number, 4.30102999566, 1.0, 4.5}})
{
}

MBandPass2PluginBasic::~MBandPass2PluginBasic() = default;

MAudioPlugin& MBandPass2PluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MBandPass2PluginBasic>(params, true);
}
