#include "modules/spectral/MSpectralPlugins.h"

MS_MorphPlugin::MS_MorphPlugin(MPluginCreateParams const& params)
    : MEffectModule(params, "MMorph", 2, 1,
                    {{"Ratio", MEffectModule::ParameterSpec::Number, 0.5, 0.0, 1.0},
                     {"DryRange", MEffectModule::ParameterSpec::Number, 0.0, 0.0, 1.0},
                     {"Swap", MEffectModule::ParameterSpec::Switch, 0.0, 0, 1}})
{
}

MS_MorphPluginBasic::~MS_MorphPluginBasic() = default;

MAudioPlugin& MMorphPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MS_MorphPluginBasic>(params, true);
}

MAudioPlugin& MMorphPluginInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MS_MorphPlugin>(params, false);
}

MS_TransformerPlugin::MS_TransformerPlugin(MPluginCreateParams const& params)
    : MEffectModule(params, "MTransformer", 1, 1,
                    {{"Blur", MEffectModule::ParameterSpec::Number, 0.0, 0.0, 1.0},
                     {"KeepPhase", MEffectModule::ParameterSpec::Switch, 1.0, 0, 1},
                     {"Variate", MEffectModule::ParameterSpec::Number, 0.0, 0.0, 1.0},
                     {"Smearing", MEffectModule::ParameterSpec::Number, 0.0, 0.0, 1.0},
                     {"PitchShift", MEffectModule::ParameterSpec::Number, 0.0, -48.0, 48.0},
                     {"FreqShift", MEffectModule::ParameterSpec::Number, 0.0, -1.0, 1.0}})
{
}

MS_TransformerPluginBasic::~MS_TransformerPluginBasic() = default;

MAudioPlugin& MTransformerPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MS_TransformerPluginBasic>(params, true);
}

MAudioPlugin& MTransformerPluginInterface(MPluginCreateParams& params)
{
  // The full build also takes a side-chain.
  MAudioPlugin& plugin = MCreateEffectModule<MS_TransformerPlugin>(params, false);
  plugin.InputBuses = plugin.CurrentInputBuses = 2;
  return plugin;
}
