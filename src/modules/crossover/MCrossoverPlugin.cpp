#include "modules/crossover/MCrossoverPlugin.h"

#include <iterator>

namespace
{
  constexpr char const* CrossoverTypes[] = {"Analog",     "Analog LP",  "Linear-phase", "Hybrid",          "Level",
                                            "Panorama",   "Mid/Side",   "Spectrum",     "Tonal/Transient", "Reserved 1",
                                            "Reserved 2", "Reserved 3", "Reserved 4"};
}

MCrossoverPlugin::MCrossoverPlugin(MPluginCreateParams const& params)
    : MEffectModule(
          params, "MCrossover", 1, 2,
          {{"Crossover", MEffectModule::ParameterSpec::List, 0.0, 0, 0, CrossoverTypes, int(std::size(CrossoverTypes))},
           {"BandLimit1", MEffectModule::ParameterSpec::Number, 3.0, 1.0, 4.5},
           {"Smoothing", MEffectModule::ParameterSpec::Number, 0.0, 0.0, 1.0},
           {"LevelValue", MEffectModule::ParameterSpec::Number, -20.0, -100.0, 0.0}})
{
}

MCrossoverPluginBasic::~MCrossoverPluginBasic() = default;

MAudioPlugin& MCrossoverPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MCrossoverPluginBasic>(params, true);
}
