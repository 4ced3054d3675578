#include "modules/ratio/MRatioPlugin.h"

#include <iterator>

namespace
{
  constexpr char const* RatioModes[] = {"Squared",     "Linear", "Constant power", "Transition", "Fade",
                                        "Fade smooth", "Cut",    "Cut smooth"};
}

MRatioPlugin::MRatioPlugin(MPluginCreateParams const& params)
    : MEffectModule(params, "MRatio", 2, 1,
                    {{"Ratio", MEffectModule::ParameterSpec::Number, 0.5, 0.0, 1.0},
                     {"Gain", MEffectModule::ParameterSpec::Number, 0.0, -24.0, 24.0},
                     {"Volume", MEffectModule::ParameterSpec::Number, 1.0, 0.0, 1.0},
                     {"Panorama", MEffectModule::ParameterSpec::Number, 0.0, -1.0, 1.0},
                     {"Mode", MEffectModule::ParameterSpec::List, 2.0, 0, 0, RatioModes, int(std::size(RatioModes))}})
{
}

MRatioPluginBasic::~MRatioPluginBasic() = default;

MAudioPlugin& MRatioPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MRatioPluginBasic>(params, true);
}

MRatioMBPlugin::MRatioMBPlugin(MPluginCreateParams const& params) : MEffectModule(params, "MRatioMB", 2, 1, {}) {}

MRatioMBPluginBasic::~MRatioMBPluginBasic() = default;

MAudioPlugin& MRatioMBPluginInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MRatioMBPlugin>(params, false);
}
