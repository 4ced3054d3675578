#include "modules/eqsplit/MEqSplitPlugin.h"

#include <iterator>

namespace
{
  constexpr char const* SplitQualities[] = {"Low", "Medium", "High", "Very high", "Extreme"};
}

MEqSplitPlugin::MEqSplitPlugin(MPluginCreateParams const& params)
    : MEffectModule(
          params, "MEqSplit", 1, 2,
          {{"Quality", MEffectModule::ParameterSpec::List, 2.0, 0, 0, SplitQualities, int(std::size(SplitQualities))}})
{
}

MEqSplitPluginBasic::~MEqSplitPluginBasic() = default;

MAudioPlugin& MEqSplitPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MEqSplitPluginBasic>(params, true);
}
