#include "modules/dynamics/MBrovanePlugin.h"

#include <iterator>

namespace
{
  constexpr char const* BrovaneModes[] = {"Mix",
                                          "Frequency modulation",
                                          "Frequency modulation (abs)",
                                          "Ring modulation",
                                          "Frequency shift",
                                          "Maximization",
                                          "Convolution",
                                          "Sync",
                                          "Matching",
                                          "Matching (no boost)",
                                          "Ducking"};
}

MBrovanePlugin::MBrovanePlugin(MPluginCreateParams const& params)
    : MEffectModule(
          params, "MBrovane", 2, 1,
          {{"Mode", MEffectModule::ParameterSpec::List, 8.0, 0, 0, BrovaneModes, int(std::size(BrovaneModes))},
           {"Range", MEffectModule::ParameterSpec::Number, 0.0, 0.0, 200.0},
           {"SideChain", MEffectModule::ParameterSpec::Switch, 0.0, 0, 1},
           {"EnableAmp", MEffectModule::ParameterSpec::Switch, 1.0, 0, 1},
           {"EnableComp", MEffectModule::ParameterSpec::Switch, 1.0, 0, 1},
           {"EnableConvolution", MEffectModule::ParameterSpec::Switch, 1.0, 0, 1}})
{
}

MBrovanePluginBasic::~MBrovanePluginBasic() = default;

MAudioPlugin& MBrovanePluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MBrovanePluginBasic>(params, true);
}
