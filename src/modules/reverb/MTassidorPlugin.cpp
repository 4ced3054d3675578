#include "modules/reverb/MTassidorPlugin.h"

MTassidorPlugin::MTassidorPlugin(MPluginCreateParams const& params)
    : MEffectModule(params, "MTassidor", 1, 1,
                    {{"DryWet", MEffectModule::ParameterSpec::Number, 0.3, 0.0, 1.0},
                     {"DampHigh", MEffectModule::ParameterSpec::Number, 0.5, 0.0, 1.0},
                     {"DampLow", MEffectModule::ParameterSpec::Number, 0.5, 0.0, 1.0},
                     {"Length", MEffectModule::ParameterSpec::Number, 0.5, 0.0, 1.0}})
{
}

MTassidorPluginBasic::~MTassidorPluginBasic() = default;

MAudioPlugin& MTassidorPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MTassidorPluginBasic>(params, true);
}
